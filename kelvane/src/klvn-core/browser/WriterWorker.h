/*
 * klvn::browser::WriterWorker: the one thread that writes the browser database.
 *
 * Work items queue from any thread and run on the writer thread in batches of up to 50, the
 * database items of a batch inside one immediate transaction. A write lock held by another
 * process puts the batch back and retries after 3, 6, ... seconds; after ten locked attempts the
 * batch is dropped with one report. Nobody waits for those retries: `start` only queues the schema
 * set-up (ahead of everything else) and returns, items queued meanwhile wait their turn, and the
 * destructor ends a retry wait at once. Failures reach the editor as error reports through the
 * serialization thread. Reads go through a separate read-only connection on the caller's thread.
 *
 * Threads: `enqueue` from any thread; `getReadOnlyDB` on one reading thread (the editor's);
 * everything else on the writer thread. Built and destroyed on the engine's owning thread.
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
#include <string>
#include <thread>
#include <utility>

#include "browser/SQL.h"
#include "protocol/ClientToEngineMessageId.h"

namespace klvn::messaging
{
class MessageController;
}

namespace klvn::browser
{
/// The database file inside the user-data directory.
inline constexpr const char* browserDatabaseFileName{"KLVNBrowser.db"};
inline constexpr const char* browserSchemaVersion{"1011"};

/// Client message 107 (scan-queue length, writer-queue length), -1 for the worker not reporting.
void sendBrowserWorkerStatus(std::pair<std::int32_t, std::int32_t> lengths,
                             messaging::MessageController& controller);

class WriterWorker
{
  public:
    struct EnQAble
    {
        explicit EnQAble(bool writes) : writesDatabase(writes) {}
        virtual ~EnQAble() = default;
        /// The item's work, on the writer thread; database items find the read-write connection
        /// open inside a transaction.
        virtual void go(WriterWorker& writer) = 0;
        const bool writesDatabase;
    };

    /// Checks the schema and rebuilds it when it is not the current version.
    struct EnQSetup final : EnQAble
    {
        EnQSetup() : EnQAble(true) {}
        void go(WriterWorker& writer) override;
    };

    /// One DebugLog row.
    struct EnQDebugMsg final : EnQAble
    {
        explicit EnQDebugMsg(std::string m) : EnQAble(true), message(std::move(m)) {}
        void go(WriterWorker& writer) override;
        std::string message;
    };

    /// Adds or removes one BrowserLocations row.
    struct EnQBrowserLocation final : EnQAble
    {
        EnQBrowserLocation(std::filesystem::path p, bool indexed, bool a)
            : EnQAble(true), path(std::move(p)), isIndexed(indexed), add(a)
        {
        }
        void go(WriterWorker& writer) override;
        std::filesystem::path path;
        bool isIndexed;
        bool add;
    };

    /// Replaces the SampleInfo row of one file.
    struct EnQAddSampleInfo final : EnQAble
    {
        EnQAddSampleInfo(std::filesystem::path p, std::string digest, std::int32_t minute,
                         std::int64_t bytes)
            : EnQAble(true), path(std::move(p)), md5(std::move(digest)), mtime(minute), size(bytes)
        {
        }
        void go(WriterWorker& writer) override;
        std::filesystem::path path;
        std::string md5;
        std::int32_t mtime;
        std::int64_t size;
    };

    /// Queues a client message to the serialization thread after the database items before it.
    /// `Id` is the client message's id; the one instance used is `EnQRequestBrowserUpdate`.
    template <messaging::client::ClientToEngineMessageId Id, typename Payload>
    struct EnQClientCallback final : EnQAble
    {
        explicit EnQClientCallback(Payload p) : EnQAble(false), payload(std::move(p)) {}
        void go(WriterWorker& writer) override { writer.queueClientMessage(Id, payload); }
        Payload payload;
    };
    /// The editor re-reads the browser locations.
    using EnQRequestBrowserUpdate =
        EnQClientCallback<messaging::client::ClientToEngineMessageId::RequestBrowserUpdate, bool>;

    /// `lockRetryUnit` is the wait after the first locked attempt (the n-th waits n units); each
    /// connection also waits up to one unit (at most 3 s) for a lock another process holds.
    WriterWorker(const std::filesystem::path& userDirectory,
                 messaging::MessageController& controller,
                 std::chrono::milliseconds lockRetryUnit = std::chrono::seconds(3));
    /// Stops and joins the thread (a lock-retry wait ends at once), drops queued items unrun and
    /// closes both connections.
    ~WriterWorker();
    WriterWorker(const WriterWorker&) = delete;
    WriterWorker& operator=(const WriterWorker&) = delete;

    /// Queues the schema set-up in front of every item and starts the thread, without waiting for
    /// either; does nothing the second time.
    void start();
    /// Takes ownership and queues the item at the back.
    void enqueue(std::unique_ptr<EnQAble> item);
    /// Waits until the queue is empty and the thread waits for work (tests and shutdown checks).
    void waitUntilIdle();
    bool isRunning() const noexcept { return keepRunning.load() && started; }
    /// True once the set-up has run (or was dropped) and the queue ran empty for the first time.
    bool isSetUp();
    /// For a read of the database that failed before the writer is set up: false when it is set up
    /// by now (the failure stands). Otherwise true, and when `readAgain` the editor is asked to
    /// re-read the browser locations (client message 104) once the set-up is done.
    bool deferReadUntilSetUp(bool readAgain);

    /// The read-only connection, opened on first use; null when it cannot be opened (logged when
    /// `reportFailure`). The next call tries again.
    sqlite3* getReadOnlyDB(bool reportFailure);
    /// Closes the read-only connection (on its reading thread); the next read opens it again.
    void closeReadOnlyDB() noexcept { readOnly.close(); }
    /// Writer thread: opens the read-write connection, reporting the first failure.
    void openReadWriteDB();
    sqlite3* readWriteDB() const noexcept { return readWrite.handle(); }

    const std::filesystem::path databasePath;
    const std::string databasePathUtf8;
    messaging::MessageController& controller;

    /// Encodes a client message with a boolean payload and queues it to the serialization thread.
    void queueClientMessage(messaging::client::ClientToEngineMessageId id, bool payload);

  private:
    void run();
    void runBatch(std::deque<std::unique_ptr<EnQAble>>& databaseItems, std::int32_t& lockAttempts);
    void report(const std::string& title, const std::string& message, int line);

    std::chrono::milliseconds lockRetryUnit;
    int busyTimeoutMilliseconds; // each connection's wait for a lock held elsewhere
    bool started{false};
    std::atomic<bool> idle{false};
    bool openFailureReported{false};
    bool writeFailureReported{false};
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idleCondition;
    std::deque<std::unique_ptr<EnQAble>> queue; // guarded by mutex
    bool setUp{false};                          // guarded by mutex
    bool readAgainWhenSetUp{false};             // guarded by mutex
    std::atomic<bool> keepRunning{true};
    SQL::Connection readOnly;
    SQL::Connection readWrite;
};
} // namespace klvn::browser
