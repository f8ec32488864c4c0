/*
 * Walks folder trees one queued item at a time on a background thread. scanPath seeds the
 * directory queue with a root; running a directory item queues its sub-folders and loadable files,
 * and running a file item digests the file and passes a row to the writer. The mutex guards both
 * queues and the working flag; condition wakes the scan thread and idleCondition wakes the
 * waiters. The writer and the controller are held by reference, so both must outlive the scan
 * thread.
 */
#include "browser/ScanWorker.h"
#include "infrastructure/PathText.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>

#include "browser/Browser.h"
#include "browser/WriterWorker.h"
#include "infrastructure/FileNotFound.h"
#include "infrastructure/MD5.h"
#include "messaging/MessageController.h"
#include "utils/Logging.h"

namespace klvn::browser
{
namespace
{
// Status messages: the start and end of a scan, and changes of more than 20 items.
constexpr std::int64_t statusStep{21};

/// True the first time a scan reaches the folder at `path` (through any chain of links); a folder
/// whose identity cannot be read counts as new, and listing it reports why.
bool firstVisit(const std::filesystem::path& path, ScanWorker::VisitedFolders& visited)
{
    struct stat info
    {
    };
    // stat follows links, so a link and its target give the same device and inode pair and count
    // as one folder.
    if (::stat(path.c_str(), &info) != 0)
        return true;
    return visited
        .emplace(static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino))
        .second;
}
} // namespace

std::int32_t fileTimeMinutes(std::filesystem::file_time_type time)
{
    using namespace std::chrono;
    // 11,644,473,600 seconds lie between 1601-01-01 and 1970-01-01.
    constexpr std::int64_t secondsFrom1601To1970{11'644'473'600};
    // The epoch of file_clock differs between standard libraries, so the time goes through the
    // system clock, which counts from 1970, before the offset is added.
    const auto sinceUnix = duration_cast<seconds>(file_clock::to_sys(time).time_since_epoch());
    const std::int64_t totalSeconds = sinceUnix.count() + secondsFrom1601To1970;
    // Part minutes are cut off: 90 seconds past 1970-01-01 gives 11,644,473,690 / 60 =
    // 194,074,561.
    return static_cast<std::int32_t>(totalSeconds / 60);
}

ScanWorker::ScanWorker(WriterWorker& w, messaging::MessageController& c) : writer(w), controller(c)
{
    try
    {
        // Started in the body, not in the initialiser list, because members that run uses, such as
        // the mutex and keepRunning, are declared after thread and must be built first.
        thread = std::thread([this] { run(); });
    }
    catch (const std::system_error&)
    {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "Unable to start the browser scan worker");
    }
    controller.addClientThread(thread.get_id());
}

ScanWorker::~ScanWorker()
{
    {
        // keepRunning is atomic, yet it changes under the mutex: otherwise the scan thread could
        // test it, miss the notify and then sleep, and join would never return.
        std::lock_guard guard(mutex);
        keepRunning = false;
    }
    condition.notify_all();
    if (thread.joinable())
        thread.join();
    files.clear();
    directories.clear();
}

void ScanWorker::scanPath(const std::filesystem::path& path, std::uint64_t threshold)
{
    // Each call gets its own visited set, so scanning the same tree again lists it again.
    queueDirectory(std::make_unique<ScanDir>(path, threshold, std::make_shared<VisitedFolders>()));
}

void ScanWorker::queueDirectory(std::unique_ptr<ScanDir> item)
{
    {
        std::lock_guard guard(mutex);
        directories.push_back(std::move(item));
    }
    condition.notify_all();
}

void ScanWorker::queueFile(std::unique_ptr<ScanFile> item)
{
    {
        std::lock_guard guard(mutex);
        files.push_back(std::move(item));
    }
    condition.notify_all();
}

void ScanWorker::waitUntilIdle()
{
    std::unique_lock lock(mutex);
    idleCondition.wait(lock, [this] { return isIdleOrStopping(); });
}

bool ScanWorker::waitUntilIdleFor(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex);
    return idleCondition.wait_for(lock, timeout, [this] { return isIdleOrStopping(); });
}

bool ScanWorker::isIdleOrStopping() const
{
    // An item being run is in neither queue, so working has to be tested as well. Stopping ends
    // the wait too, so that no waiter is left hanging.
    return (!working && directories.empty() && files.empty()) || !keepRunning;
}

void ScanWorker::run()
{
    std::int64_t lastReported = 0;
    while (keepRunning)
    {
        std::unique_ptr<EnQAble> item;
        std::int64_t remaining = 0;
        {
            std::unique_lock lock(mutex);
            condition.wait(lock, [this]
                           { return !keepRunning || !directories.empty() || !files.empty(); });
            if (!keepRunning)
                break;
            auto& from = directories.empty() ? files : directories;
            item = std::move(from.front());
            from.pop_front();
            // The counts as the item is taken; what it queues shows in the next count.
            remaining = static_cast<std::int64_t>(directories.size() + files.size());
            // Set under the same lock as the pop, so a waiter can't see empty queues while the
            // item has yet to run.
            working = true;
        }
        if (!keepRunning)
            break;
        // An exception leaving the thread function would end the process, so a failed item is
        // logged and the loop goes on.
        try
        {
            item->go(*this);
        }
        catch (const std::exception& e)
        {
            KLVN_LOG_WARNING(std::string("Scan work item threw: ") + e.what());
        }
        item.reset();
        {
            std::lock_guard guard(mutex);
            working = false;
        }
        idleCondition.notify_all();

        // Starting from 0, counts of 5, 20, 26 and 0 send 5, 26 and 0: 20 is only 15 away from the
        // last one sent. A scan whose count never leaves 0 sends nothing.
        if (remaining != lastReported && (remaining == 0 || lastReported == 0 ||
                                          std::abs(remaining - lastReported) >= statusStep))
        {
            sendBrowserWorkerStatus({static_cast<std::int32_t>(remaining), -1}, controller);
            lastReported = remaining;
        }
    }
    std::lock_guard guard(mutex);
    working = false;
    idleCondition.notify_all();
}

void ScanWorker::ScanDir::go(ScanWorker& scanner)
{
    namespace fs = std::filesystem;
    if (!firstVisit(path, *visited))
        return;
    std::vector<fs::path> found;
    // An error ends the listing of this folder only; sub-folders already queued and files already
    // found stay in the scan.
    try
    {
        for (fs::directory_iterator it(path), end; it != end; ++it)
        {
            const auto status = it->status(); // follows symbolic links
            if (fs::is_directory(status))
                scanner.queueDirectory(std::make_unique<ScanDir>(it->path(), threshold, visited));
            else if (fs::is_regular_file(status) && Browser::isLoadableFile(it->path()))
            {
                const auto minute = fileTimeMinutes(fs::last_write_time(it->path()));
                // Strictly newer: with a threshold of 194,074,561 a file from that same minute is
                // left out and one from the next minute is taken.
                if (static_cast<std::uint64_t>(static_cast<std::int64_t>(minute)) > threshold)
                    found.push_back(it->path());
            }
        }
    }
    catch (const fs::filesystem_error& e)
    {
        KLVN_LOG_WARNING("Skipping unreadable directory '" + infrastructure::pathToUtf8(path) +
                         "': " + e.what());
    }
    for (auto& file : found)
        scanner.queueFile(std::make_unique<ScanFile>(std::move(file)));
}

void ScanWorker::ScanFile::go(ScanWorker& scanner)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const auto status = fs::status(path, error);
    if (status.type() == fs::file_type::not_found)
        return; // removed since its folder was listed
    if (error)
    {
        if (infrastructure::meansFileNotFound(error))
            return;
        KLVN_LOG_WARNING("Skipping unreadable file '" + infrastructure::pathToUtf8(path) +
                         "': " + error.message());
        return;
    }
    auto digest = infrastructure::MD5::hexDigestOfFile(path);
    const auto size = fs::file_size(path, error);
    if (error)
    {
        KLVN_LOG_WARNING("Skipping unreadable file '" + infrastructure::pathToUtf8(path) +
                         "': " + error.message());
        return;
    }
    const auto written = fs::last_write_time(path, error);
    if (error)
    {
        KLVN_LOG_WARNING("Skipping unreadable file '" + infrastructure::pathToUtf8(path) +
                         "': " + error.message());
        return;
    }
    scanner.writer.enqueue(std::make_unique<WriterWorker::EnQAddSampleInfo>(
        path, std::move(digest), fileTimeMinutes(written), static_cast<std::int64_t>(size)));
}
} // namespace klvn::browser
