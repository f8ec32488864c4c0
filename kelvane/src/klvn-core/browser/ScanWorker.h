/*
 * klvn::browser::ScanWorker: walks the folders added to the sample browser on a thread of its
 * own and hands one information row per loadable file to the database writer.
 *
 * Directory items always run before file items, so a scan lists its whole folder tree before it
 * digests any file. Symbolic links are followed, but each scan lists a folder (known by its device
 * and inode) at most once, so links that loop back, or two links to one folder, add no rows.
 * Progress goes to the editor as client message 107 at the start and end of a scan and when the
 * queue length changed by 21 or more.
 *
 * Threads: `scanPath` from any thread; the items run on the scan thread; built and destroyed on
 * the engine's owning thread.
 */
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace klvn::messaging
{
class MessageController;
}

namespace klvn::browser
{
class WriterWorker;

/// A file's last-write time in whole minutes since 1601-01-01 00:00:00 UTC (the unit the browser
/// database stores).
std::int32_t fileTimeMinutes(std::filesystem::file_time_type time);

class ScanWorker
{
  public:
    struct EnQAble
    {
        virtual ~EnQAble() = default;
        virtual void go(ScanWorker& scanner) = 0;
    };

    /// The (device, inode) pairs of the folders one scan has listed; only the scan thread uses it.
    using VisitedFolders = std::set<std::pair<std::uint64_t, std::uint64_t>>;

    /// Lists one directory unless its scan listed it already: sub-directories queue as
    /// directories of the same scan, loadable files newer than the threshold (minutes since 1601)
    /// as files.
    struct ScanDir final : EnQAble
    {
        ScanDir(std::filesystem::path p, std::uint64_t t, std::shared_ptr<VisitedFolders> v)
            : path(std::move(p)), threshold(t), visited(std::move(v))
        {
        }
        void go(ScanWorker& scanner) override;
        std::filesystem::path path;
        std::uint64_t threshold;
        std::shared_ptr<VisitedFolders> visited;
    };

    /// Digests one file and queues its row on the writer.
    struct ScanFile final : EnQAble
    {
        explicit ScanFile(std::filesystem::path p) : path(std::move(p)) {}
        void go(ScanWorker& scanner) override;
        std::filesystem::path path;
    };

    /// Starts the scan thread. Throws a resource-unavailable system error when it cannot.
    ScanWorker(WriterWorker& writer, messaging::MessageController& controller);
    /// Stops and joins the thread (a running item finishes first) and drops queued items unrun.
    ~ScanWorker();
    ScanWorker(const ScanWorker&) = delete;
    ScanWorker& operator=(const ScanWorker&) = delete;

    /// Queues a scan of the folder tree at `path` for files newer than `threshold`.
    void scanPath(const std::filesystem::path& path, std::uint64_t threshold);
    /// Waits until both queues are empty and no item runs (tests).
    void waitUntilIdle();
    /// As `waitUntilIdle`, giving up after `timeout`; false when the scan was still busy (tests).
    bool waitUntilIdleFor(std::chrono::milliseconds timeout);

    WriterWorker& writer;
    messaging::MessageController& controller;

  private:
    void queueDirectory(std::unique_ptr<ScanDir> item);
    void queueFile(std::unique_ptr<ScanFile> item);
    bool isIdleOrStopping() const; // under the mutex
    void run();

    std::thread thread;
    std::mutex mutex;
    std::condition_variable condition;
    std::condition_variable idleCondition;
    std::deque<std::unique_ptr<EnQAble>> directories; // guarded by mutex
    std::deque<std::unique_ptr<EnQAble>> files;       // guarded by mutex
    bool working{false};                              // guarded by mutex
    std::atomic<bool> keepRunning{true};
};
} // namespace klvn::browser
