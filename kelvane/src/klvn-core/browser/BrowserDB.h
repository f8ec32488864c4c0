/*
 * klvn::browser::BrowserDB: the sample browser's database in the user-data directory, with its
 * writer and scan workers.
 *
 * Construction starts the writer, which sets the schema up first on its own thread (construction
 * does not wait for it, so a database locked by another process never holds up the host), then
 * starts the scanner; destruction stops the scanner first (so nothing more reaches the writer),
 * then the writer.
 *
 * Threads: built and destroyed on the engine's owning thread; `writeDebugMessage` and the
 * location operations from any thread; `getBrowserLocations` on the editor's thread.
 */
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace klvn::messaging
{
class MessageController;
}

namespace klvn::browser
{
class ScanWorker;
class WriterWorker;

class BrowserDB
{
  public:
    /// `lockRetryUnit`: the writer's wait after its first locked attempt (tests shorten it).
    BrowserDB(std::filesystem::path userDirectory, messaging::MessageController& controller,
              std::chrono::milliseconds lockRetryUnit = std::chrono::seconds(3));
    ~BrowserDB();

    BrowserDB(const BrowserDB&) = delete;
    BrowserDB& operator=(const BrowserDB&) = delete;

    /// Queues one DebugLog row.
    void writeDebugMessage(const std::string& text);
    /// Queues the row's insertion or removal; adding an indexed location also scans it.
    void addRemoveBrowserLocation(const std::filesystem::path& path, bool isIndexed, bool add);
    void rescanBrowserLocation(const std::filesystem::path& path);
    /// The stored locations, each with the flag true. Read on the calling thread; a read failure
    /// is reported to the editor and the rows read so far are returned. Before the writer has set
    /// the database up, a failure is not reported: a missing file or table holds no location yet,
    /// and a locked one is read again by the editor once the set-up is done.
    std::vector<std::pair<std::filesystem::path, bool>> getBrowserLocations();

    /// True while the writer thread runs.
    bool writerRunning() const;
    /// Waits until the scanner and then the writer have no work left (tests).
    void waitUntilIdle();

    const std::filesystem::path userDirectory;
    messaging::MessageController& controller;
    std::unique_ptr<WriterWorker> writer;
    std::unique_ptr<ScanWorker> scanner;
};
} // namespace klvn::browser
