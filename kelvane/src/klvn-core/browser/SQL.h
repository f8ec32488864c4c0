/*
 * A thin layer over SQLite for the browser database: the two exception types that carry the
 * result code, a connection handle that closes itself, and a prepared statement.
 *
 * Connections are opened without SQLite's own mutexing, so each is used by one thread only. Every
 * plug-in instance in every process shares the user's one database: a connection waits for a
 * lock another connection holds, up to the busy timeout it was opened with, before it sees result
 * 5 or 6.
 *
 * Threads: whichever thread owns the connection.
 */
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace klvn::browser::SQL
{
/// Text: title "[" code "]: " message.
class Exception : public std::runtime_error
{
  public:
    Exception(std::string_view title, int code, std::string_view message);
    /// Title "SQL Error" with the connection's current error code and message.
    explicit Exception(sqlite3* db);

    int code;

  protected:
    Exception(std::string_view title, sqlite3* db);
};

/// The busy and locked results (5 and 6); title "SQL Locked Error".
class LockedException : public Exception
{
  public:
    explicit LockedException(sqlite3* db);
};

/// Raises `LockedException` for results 5 and 6, `Exception` for any other nonzero result.
void throwForResult(sqlite3* db, int result);

/// An open connection or none; closes on destruction and on `close`.
class Connection
{
  public:
    Connection() = default;
    ~Connection() { close(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    /// Opens `utf8Path` with the open flags; on failure the error text is SQLite's message, the
    /// half-open handle is closed and false is returned.
    /// `busyTimeoutMilliseconds` is the longest wait for a lock held elsewhere.
    bool open(const std::string& utf8Path, int flags, std::string& errorText,
              int busyTimeoutMilliseconds);
    void close() noexcept;
    bool isOpen() const noexcept { return db != nullptr; }
    sqlite3* handle() const noexcept { return db; }

    /// Runs a script of statements; returns SQLite's result and, when nonzero, its message.
    int execute(const std::string& sql, std::string& errorText);

  private:
    sqlite3* db{nullptr};
};

class Statement
{
  public:
    /// Prepares the whole text; failure raises "SQL Error" with the result code and the message
    /// "Unable to prepare statement [" sql "]".
    Statement(sqlite3* db, const std::string& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    /// True when a row is ready, false when done; any other result raises.
    bool step();
    /// The column's text (from 0), empty for a null value.
    std::string columnText(int index) const;
    /// Parameters count from 1; text is copied by SQLite.
    void bindText(int index, std::string_view text);
    void bindInt(int index, std::int32_t value);
    void bindInt64(int index, std::int64_t value);
    void finalize();

  private:
    sqlite3* db;
    sqlite3_stmt* statement{nullptr};
};
} // namespace klvn::browser::SQL
