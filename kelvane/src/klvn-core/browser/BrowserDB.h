/*
 * klvn::browser::BrowserDB: the sample browser's database in the user-data directory, with the
 * worker thread that writes to it.
 *
 * This holds what the engine's construction and shutdown need of it: it is built with the
 * user-data directory, starts its writer thread at once, takes debug-log rows for that thread,
 * and stops and joins the thread when destroyed. The database file, its tables and the scanner
 * join with the browser.
 *
 * Threads: built and destroyed on the host's main thread; `writeDebugMessage` from any thread.
 */
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace klvn::messaging
{
class MessageController;
}

namespace klvn::browser
{
class BrowserDB
{
  public:
    BrowserDB(std::filesystem::path userDirectory, messaging::MessageController& controller);
    /// Stops the writer thread and joins it; rows not yet written are dropped.
    ~BrowserDB();

    BrowserDB(const BrowserDB&) = delete;
    BrowserDB& operator=(const BrowserDB&) = delete;

    /// Queues one debug-log row for the writer thread.
    void writeDebugMessage(const std::string& text);

    /// The debug-log rows written so far, oldest first.
    std::vector<std::string> writtenDebugMessages() const;
    /// True while the writer thread runs.
    bool writerRunning() const;

    const std::filesystem::path userDirectory;

  private:
    void writerLoop();

    messaging::MessageController& controller;
    mutable std::mutex mutex;
    mutable std::condition_variable wake;
    std::deque<std::string> pending;  // guarded by mutex
    std::vector<std::string> written; // guarded by mutex
    bool stopping{false};             // guarded by mutex
    bool running{false};              // guarded by mutex
    std::thread writer;
};
} // namespace klvn::browser
