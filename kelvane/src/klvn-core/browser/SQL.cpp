/*
 * Wraps SQLite connections and prepared statements so that handles are released by destructors and
 * statement errors arrive as exceptions. Connection reports failure through return values and an
 * error text, whereas Statement throws. A Statement borrows the raw connection, which must stay
 * open for as long as the statement lives. Its usual course is to prepare, bind, step until false,
 * then finalize.
 */
#include "browser/SQL.h"

#include <sqlite3.h>

namespace klvn::browser::SQL
{
namespace
{
// Code 5 with the title "SQL Error" gives "SQL Error[5]: " followed by the message.
std::string exceptionText(std::string_view title, int code, std::string_view message)
{
    std::string text(title);
    text += '[';
    text += std::to_string(code);
    text += "]: ";
    text += message;
    return text;
}

// Lets an exception be built from a null connection, which has no error state of its own to ask.
int connectionCode(sqlite3* db)
{
    return db ? sqlite3_errcode(db) : SQLITE_MISUSE;
}
const char* connectionMessage(sqlite3* db)
{
    return db ? sqlite3_errmsg(db) : "no connection";
}
} // namespace

Exception::Exception(std::string_view title, int c, std::string_view message)
    : std::runtime_error(exceptionText(title, c, message)), code(c)
{
}

Exception::Exception(sqlite3* db) : Exception("SQL Error", db) {}

// Code and message are read from the connection's latest error, so throw before making another
// call on it.
Exception::Exception(std::string_view title, sqlite3* db)
    : Exception(title, connectionCode(db), connectionMessage(db))
{
}

LockedException::LockedException(sqlite3* db) : Exception("SQL Locked Error", db) {}

// Gives lock conflicts their own type, so a caller can catch them apart from other errors.
void throwForResult(sqlite3* db, int result)
{
    if (result == SQLITE_OK)
        return;
    if (result == SQLITE_BUSY || result == SQLITE_LOCKED)
        throw LockedException(db);
    throw Exception(db);
}

bool Connection::open(const std::string& utf8Path, int flags, std::string& errorText,
                      int busyTimeoutMilliseconds)
{
    // Reopening drops the earlier connection first, so after a failed open the object holds none.
    close();
    sqlite3* opened = nullptr;
    const int result = sqlite3_open_v2(utf8Path.c_str(), &opened, flags, nullptr);
    if (result == SQLITE_OK)
    {
        db = opened;
        sqlite3_busy_timeout(db, busyTimeoutMilliseconds);
        return true;
    }
    // SQLite can hand back a handle even when opening fails. Its message is copied before the
    // close frees it, and closing a null handle does nothing.
    errorText = opened ? sqlite3_errmsg(opened) : sqlite3_errstr(result);
    sqlite3_close(opened);
    return false;
}

// SQLite refuses to close a connection with unfinalized statements, and the pointer is cleared
// whatever the result, so destroy the statements first.
void Connection::close() noexcept
{
    if (db)
        sqlite3_close(db);
    db = nullptr;
}

int Connection::execute(const std::string& sql, std::string& errorText)
{
    char* message = nullptr;
    const int result = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    // errorText is written only on failure. The message belongs to SQLite and is copied before it
    // is freed.
    if (result != SQLITE_OK)
        errorText = message ? message : sqlite3_errstr(result);
    sqlite3_free(message);
    return result;
}

Statement::Statement(sqlite3* connection, const std::string& sql) : db(connection)
{
    if (!db) // SQLite itself would not check this
        throw Exception("SQL Error", SQLITE_MISUSE, "Unable to prepare statement [" + sql + "]");
    const int result =
        sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr);
    if (result != SQLITE_OK)
    {
        // The destructor does not run when a constructor throws, so the clean-up has to happen
        // here.
        sqlite3_finalize(statement);
        statement = nullptr;
        throw Exception("SQL Error", result, "Unable to prepare statement [" + sql + "]");
    }
}

Statement::~Statement()
{
    if (statement)
        sqlite3_finalize(statement); // a failure here changes nothing the caller can act on
}

// A lock also arrives as a plain Exception here, so callers tell it by its code, as
// BrowserDB::getBrowserLocations does.
bool Statement::step()
{
    if (!statement)
        throw Exception("SQL Error", -1, "Statement not initialized in step");
    const int result = sqlite3_step(statement);
    if (result == SQLITE_ROW)
        return true;
    if (result == SQLITE_DONE)
        return false;
    throw Exception(db);
}

std::string Statement::columnText(int index) const
{
    if (!statement)
        return {};
    // The text is fetched before its length, so that the byte count is for the UTF-8 form. The
    // result is copied because SQLite's pointer lasts only until the next step or finalize. A NULL
    // column gives an empty string.
    const auto* text = sqlite3_column_text(statement, index);
    if (!text)
        return {};
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<std::size_t>(sqlite3_column_bytes(statement, index)));
}

void Statement::bindText(int index, std::string_view text)
{
    if (!statement)
        throw Exception("SQL Error", -1, "Statement not initialized in bind");
    // SQLITE_TRANSIENT makes SQLite copy the text, so the view may end before the step. Parameters
    // count from 1, unlike the columns in columnText, which count from 0.
    if (sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK)
        throw Exception(db);
}

void Statement::bindInt(int index, std::int32_t value)
{
    if (!statement)
        throw Exception("SQL Error", -1, "Statement not initialized in bind");
    if (sqlite3_bind_int(statement, index, value) != SQLITE_OK)
        throw Exception(db);
}

void Statement::bindInt64(int index, std::int64_t value)
{
    if (!statement)
        throw Exception("SQL Error", -1, "Statement not initialized in bind");
    if (sqlite3_bind_int64(statement, index, value) != SQLITE_OK)
        throw Exception(db);
}

// Reports an error left by the last step, which the destructor would ignore. The pointer is
// cleared before any throw, so the destructor does not finalize it twice; a second call does
// nothing.
void Statement::finalize()
{
    const int result = sqlite3_finalize(statement);
    statement = nullptr;
    if (result != SQLITE_OK)
        throw Exception(db);
}
} // namespace klvn::browser::SQL
