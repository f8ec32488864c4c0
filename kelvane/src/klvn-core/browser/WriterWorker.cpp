/*
 * Runs queued work items on one background thread and keeps the browser database's schema current.
 * enqueue adds at the back, even before start; start puts the set-up item at the front and
 * launches run, which takes up to 50 items at a time, passes those that write the database to
 * runBatch as one transaction and then runs the others. A batch that finds the database locked
 * goes back to the front of the queue. The mutex guards the queue and the idle and set-up flags;
 * wake rouses the worker and idleCondition the waiters.
 */
#include "browser/WriterWorker.h"
#include "infrastructure/PathText.h"

#include <algorithm>
#include <ctime>
#include <system_error>
#include <tuple>
#include <utility>

#include <sqlite3.h>

#include "messaging/ClientMessageCodec.h"
#include "messaging/MessageController.h"
#include "utils/Logging.h"

namespace klvn::browser
{
namespace
{
constexpr std::size_t maxBatchItems{50};
constexpr std::int32_t maxLockAttemptsBeforeDrop{8};

constexpr int readWriteFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
constexpr int readOnlyFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;
// The longest a connection waits for another process's lock before a write is retried later or
// a read gives up: at most one retry unit.
constexpr std::chrono::milliseconds maxBusyWait{3000};

// Tables the sampler no longer keeps are dropped too; BrowserLocations is user data and survives
// a rebuild.
const std::string setupScript = R"sql(DROP TABLE IF EXISTS "DebugJunk";
DROP TABLE IF EXISTS "DebugLog";
DROP TABLE IF EXISTS "Version";
DROP TABLE IF EXISTS "Favorites";
DROP TABLE IF EXISTS "IndexedDeviceLocations";
DROP TABLE IF EXISTS "SampleInfo";
DROP INDEX IF EXISTS "SampleInfoPath";
DROP INDEX IF EXISTS "SampleInfoMD5";
CREATE TABLE "Version" (
    id integer primary key,
    schema_version varchar(256)
);
CREATE TABLE DebugLog (
    id integer primary key,
    time varchar(256),
    since integer,
    msg varchar(2048)
);
CREATE TABLE SampleInfo (
    id integer primary key,
    path varchar(2048),
    format varchar(32),
    md5 varchar(64),
    size integer,
    mtime integer
);
CREATE INDEX SampleInfoPath ON SampleInfo (path);
CREATE INDEX SampleInfoMD5 ON SampleInfo (md5);
-- We create these tables only if missing of course since it is user data
CREATE TABLE IF NOT EXISTS BrowserLocations (
    id integer primary key,
    path varchar(2048),
    isIndexed bool
);
)sql";

std::string localTimeText()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[256];
    const auto length = std::strftime(buffer, sizeof buffer, "%c", &local);
    return std::string(buffer, length);
}

// Counts from midnight UTC: 2025-01-02 00:30 gives 1470, and a clock set before 2025 gives a
// negative number.
std::int32_t minutesSince2025()
{
    using namespace std::chrono;
    constexpr auto epoch2025 = sys_days{year{2025} / January / 1};
    return static_cast<std::int32_t>(
        duration_cast<minutes>(system_clock::now() - epoch2025).count());
}

} // namespace

// The pair is the scan length, then the writer length. Each worker fills in its own and passes -1
// for the other.
void sendBrowserWorkerStatus(std::pair<std::int32_t, std::int32_t> lengths,
                             messaging::MessageController& controller)
{
    controller.queueMessageFromClient(messaging::client::encodeClientMessage(
        messaging::client::ClientToEngineMessageId::BrowserWorkerStatus,
        std::make_tuple(lengths.first, lengths.second)));
}

// The busy timeout is the retry unit capped at 3 seconds: 10,000 ms gives 3,000 and 200 ms stays
// 200. Nothing is opened or started here.
WriterWorker::WriterWorker(const std::filesystem::path& userDirectory,
                           messaging::MessageController& c, std::chrono::milliseconds retryUnit)
    : databasePath(userDirectory / browserDatabaseFileName),
      databasePathUtf8(infrastructure::pathToUtf8(databasePath)), controller(c),
      lockRetryUnit(retryUnit),
      busyTimeoutMilliseconds(static_cast<int>(std::min(retryUnit, maxBusyWait).count()))
{
}

WriterWorker::~WriterWorker()
{
    {
        // Setting the flag under the mutex keeps the worker from missing the wake between its test
        // and its sleep. The connections are closed only after the join, as the worker may use the
        // read-write one until then; items still queued are dropped unrun.
        std::lock_guard guard(mutex);
        keepRunning = false;
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
    queue.clear();
    readWrite.close();
    readOnly.close();
}

void WriterWorker::start()
{
    if (started)
        return;
    started = true;
    {
        // Queued before the thread runs, so the first time the thread finds its queue empty the
        // set-up is over; items queued before `start` still come after it.
        std::lock_guard guard(mutex);
        queue.push_front(std::make_unique<EnQSetup>());
    }
    try
    {
        thread = std::thread([this] { run(); });
    }
    catch (const std::system_error&)
    {
        // Undoes both steps, so that start can be called again without queueing the set-up twice.
        // The set-up item is still at the front, because enqueue adds at the back.
        started = false;
        {
            std::lock_guard guard(mutex);
            queue.pop_front();
        }
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "Unable to start the browser database writer");
    }
    controller.addClientThread(thread.get_id());
}

bool WriterWorker::isSetUp()
{
    std::lock_guard guard(mutex);
    return setUp;
}

// Returns true when the caller must leave its read for later. Testing setUp and storing the
// request under one lock means run either sees the request when it ends the set-up, or has ended
// it already and this returns false. A later call with false doesn't cancel an earlier request.
bool WriterWorker::deferReadUntilSetUp(bool readAgain)
{
    std::lock_guard guard(mutex);
    if (setUp)
        return false;
    readAgainWhenSetUp = readAgainWhenSetUp || readAgain;
    return true;
}

void WriterWorker::enqueue(std::unique_ptr<EnQAble> item)
{
    if (!item)
        return;
    {
        std::lock_guard guard(mutex);
        queue.push_back(std::move(item));
    }
    wake.notify_all();
}

void WriterWorker::waitUntilIdle()
{
    std::unique_lock lock(mutex);
    // idle stays true after enqueue until the worker wakes, so the queue is tested too. Before
    // start, or once stopping, the wait returns at once.
    idleCondition.wait(lock,
                       [this] { return (idle && queue.empty()) || !keepRunning || !started; });
}

void WriterWorker::queueClientMessage(messaging::client::ClientToEngineMessageId id, bool payload)
{
    controller.queueMessageFromClient(messaging::client::encodeClientMessage(id, payload));
}

void WriterWorker::report(const std::string& title, const std::string& message, int line)
{
    controller.queueErrorReportFromWorker(title, message, __FILE__, line);
}

// Opens on first use and then hands out the same handle, which readOnly still owns. A failure
// isn't remembered, so the next call tries again. Without the create flag a missing file is a
// failure, not a new empty database.
sqlite3* WriterWorker::getReadOnlyDB(bool reportFailure)
{
    if (readOnly.isOpen())
        return readOnly.handle();
    std::string error;
    if (!readOnly.open(databasePathUtf8, readOnlyFlags, error, busyTimeoutMilliseconds))
    {
        if (reportFailure)
            KLVN_LOG_WARNING("Unable to open the browser database '" + databasePathUtf8 +
                             "' read only. The error was '" + error + "'.");
        return nullptr;
    }
    return readOnly.handle();
}

// The outcome shows in readWrite.isOpen, which run tests. While opening keeps failing only the
// first failure is reported; a success arms the report again.
void WriterWorker::openReadWriteDB()
{
    std::string error;
    if (readWrite.open(databasePathUtf8, readWriteFlags, error, busyTimeoutMilliseconds))
    {
        openFailureReported = false;
        return;
    }
    if (!openFailureReported)
    {
        report("Browser Database Error",
               "Unable to open the browser database '" + databasePathUtf8 + "'. The error was '" +
                   error + "'.",
               __LINE__);
        openFailureReported = true;
    }
}

void WriterWorker::run()
{
    std::int32_t lockAttempts = 0;
    std::size_t lastReportedLength = 0;
    while (keepRunning)
    {
        std::deque<std::unique_ptr<EnQAble>> databaseItems;
        std::deque<std::unique_ptr<EnQAble>> otherItems;
        std::size_t stillQueued = 0;
        {
            std::unique_lock lock(mutex);
            while (keepRunning && queue.empty())
            {
                // With nothing left to do the connection is closed, so the file isn't held open
                // between bursts of work; the next batch that writes opens it again.
                readWrite.close();
                if (!setUp)
                {
                    // The first empty queue ends the set-up, whether it worked or not. A read put
                    // off by deferReadUntilSetUp is asked for again here, once, as exchange clears
                    // the request.
                    setUp = true;
                    if (std::exchange(readAgainWhenSetUp, false))
                        queueClientMessage(
                            messaging::client::ClientToEngineMessageId::RequestBrowserUpdate, true);
                }
                idle = true;
                idleCondition.notify_all();
                wake.wait(lock);
                idle = false;
            }
            if (!keepRunning)
                break;
            const auto take = std::min(maxBatchItems, queue.size());
            for (std::size_t i = 0; i < take; ++i)
            {
                // Order is kept within each kind but not between them: if one non-database item is
                // followed by two database items, the two run first.
                auto item = std::move(queue.front());
                queue.pop_front();
                (item->writesDatabase ? databaseItems : otherItems).push_back(std::move(item));
            }
            stillQueued = queue.size();
        }

        if (!databaseItems.empty())
        {
            if (!readWrite.isOpen())
                openReadWriteDB();
            if (readWrite.isOpen())
                runBatch(databaseItems, lockAttempts);
            databaseItems.clear();
        }

        for (auto& item : otherItems)
        {
            try
            {
                item->go(*this);
            }
            catch (const std::exception& e)
            {
                KLVN_LOG_WARNING(std::string("Browser writer item threw: ") + e.what());
            }
            item.reset();
        }

        if (keepRunning && stillQueued != lastReportedLength)
        {
            sendBrowserWorkerStatus({-1, static_cast<std::int32_t>(stillQueued)}, controller);
            lastReportedLength = stillQueued;
        }
    }
    // Wake a `waitUntilIdle` still waiting on a thread that is going away.
    std::lock_guard guard(mutex);
    idleCondition.notify_all();
}

// Needs readWrite open. However it returns, items is empty: the work was committed, put back on
// the queue or dropped.
void WriterWorker::runBatch(std::deque<std::unique_ptr<EnQAble>>& items, std::int32_t& lockAttempts)
{
    try
    {
        std::string error;
        // IMMEDIATE takes the write lock at the start, so a lock held by another process shows up
        // here, before any item has run, and the whole batch can be put back.
        const int begin = readWrite.execute("BEGIN IMMEDIATE TRANSACTION", error);
        SQL::throwForResult(readWrite.handle(), begin);
        while (!items.empty())
        {
            try
            {
                items.front()->go(*this);
            }
            catch (...)
            {
                // The connection stays open, so the transaction must be closed; SQLite doesn't
                // nest transactions and the next BEGIN would fail.
                readWrite.execute("ROLLBACK TRANSACTION", error);
                throw;
            }
            items.pop_front();
        }
        if (const int end = readWrite.execute("END TRANSACTION", error); end != SQLITE_OK)
        {
            SQL::Exception failure(readWrite.handle()); // the text before the rollback clears it
            readWrite.execute("ROLLBACK TRANSACTION", error);
            // The low byte is the primary result code: an extended code such as 261 gives 261 &
            // 255 = 5, which is busy.
            if ((end & 0xff) == SQLITE_BUSY || (end & 0xff) == SQLITE_LOCKED)
            {
                // Another process kept reading past the busy timeout: this batch's writes are
                // skipped rather than reported.
                KLVN_LOG_WARNING(std::string("Browser database busy, writes skipped: ") +
                                 failure.what());
                lockAttempts = 0;
                return;
            }
            // failure is a plain Exception, so this lands in the last handler, which drops the
            // batch, and not in the retry for locks.
            throw failure;
        }
        writeFailureReported = false;
        lockAttempts = 0;
    }
    catch (const SQL::LockedException& e)
    {
        KLVN_LOG_WARNING("Browser database locked for writing, attempt " +
                         std::to_string(lockAttempts) + ": " + e.what());
        // Attempts 0 to 8 put the batch back; the tenth failure in a row finds 9 here and drops
        // it.
        if (lockAttempts > maxLockAttemptsBeforeDrop)
        {
            report("Browser Database Locked",
                   "The browser database is locked and unwritable after multiple attempts. Most "
                   "likely another Kelvane instance has exclusive write access.",
                   __LINE__);
            lockAttempts = 0;
            items.clear();
            return;
        }
        std::unique_lock lock(mutex);
        while (!items.empty())
        {
            // Taking from the back and pushing to the front keeps the order: items 1, 2, 3 go in
            // as 3, 2, 1 and stand before newer work as 1, 2, 3.
            queue.push_front(std::move(items.back()));
            items.pop_back();
        }
        // The wait grows by one unit each time: a 3-second unit gives 3, 6, 9 and so on up to 27
        // seconds after the ninth failure. Waiting releases the mutex, so enqueue isn't blocked.
        ++lockAttempts;
        // New items do not end the wait; stopping does.
        wake.wait_for(lock, lockRetryUnit * lockAttempts, [this] { return !keepRunning.load(); });
    }
    catch (const SQL::Exception& e)
    {
        if (!writeFailureReported)
        {
            report("Browser Database Error",
                   std::string("Unable to write to the browser database. ") + e.what(), __LINE__);
            writeFailureReported = true;
        }
        items.clear();
    }
}

// Rebuilds the tables unless Version holds a row with the wanted schema. A new file has no Version
// table, so preparing the select throws, which counts as not current.
void WriterWorker::EnQSetup::go(WriterWorker& writer)
{
    auto* db = writer.readWriteDB();
    bool current = false;
    try
    {
        SQL::Statement select(db, "SELECT * FROM Version");
        while (select.step())
            if (select.columnText(1) == browserSchemaVersion)
                current = true;
        // The select has to end before the script runs, since SQLite won't drop a table that a
        // running statement still reads.
        select.finalize();
    }
    catch (const SQL::Exception&)
    {
        current = false;
    }
    if (current)
        return;
    try
    {
        std::string error;
        int result = writer.readWrite.execute(setupScript, error);
        if (result != SQLITE_OK)
            throw SQL::Exception("SQL Error", result, error);
        // The next start compares this text with browserSchemaVersion; the two must change
        // together, or the tables are rebuilt at each start.
        result = writer.readWrite.execute(
            R"sql(INSERT INTO VERSION ("schema_version") VALUES ("1011"))sql", error);
        if (result != SQLITE_OK)
            throw SQL::Exception("SQL Error", result, error);
    }
    catch (const SQL::Exception& e)
    {
        writer.report("Browser Database Error",
                      std::string("Unable to set up the browser database. ") + e.what(), __LINE__);
    }
}

// An SQL error is caught inside the item, so it costs this one message and the batch goes on.
void WriterWorker::EnQDebugMsg::go(WriterWorker& writer)
{
    try
    {
        SQL::Statement insert(
            writer.readWriteDB(),
            R"sql(INSERT INTO DebugLog ("time", "since", "msg") VALUES (?1, ?2, ?3))sql");
        insert.bindText(1, localTimeText());
        insert.bindInt(2, minutesSince2025());
        insert.bindText(3, message);
        insert.step();
        insert.finalize();
    }
    catch (const SQL::Exception& e)
    {
        KLVN_LOG_WARNING(std::string("Unable to write browser database debug message: ") +
                         e.what());
    }
}

void WriterWorker::EnQBrowserLocation::go(WriterWorker& writer)
{
    const auto pathText = infrastructure::pathToUtf8(path);
    try
    {
        if (add)
        {
            SQL::Statement insert(
                writer.readWriteDB(),
                R"sql(INSERT INTO BrowserLocations  ("path", "isIndexed") VALUES (?1, ?2))sql");
            insert.bindText(1, pathText);
            insert.bindInt(2, isIndexed ? 1 : 0);
            insert.step();
            insert.finalize();
        }
        else
        {
            // The comparison is on the exact text, so a location is removed only when spelled as
            // it was added. Finding no such row isn't an error.
            SQL::Statement remove(writer.readWriteDB(),
                                  "DELETE FROM BrowserLocations WHERE path==?1");
            remove.bindText(1, pathText);
            remove.step();
            remove.finalize();
        }
    }
    catch (const SQL::Exception& e)
    {
        writer.report("Browser Database Error",
                      std::string(add ? "Unable to add browser location '"
                                      : "Unable to remove browser location '") +
                          pathText + "'. " + e.what(),
                      __LINE__);
    }
}

void WriterWorker::EnQAddSampleInfo::go(WriterWorker& writer)
{
    const auto pathText = infrastructure::pathToUtf8(path);
    try
    {
        // The index on path is not unique, so inserting alone would add a second row on a rescan;
        // deleting first leaves one row per path.
        SQL::Statement remove(writer.readWriteDB(), "DELETE FROM SampleInfo WHERE path==?1");
        remove.bindText(1, pathText);
        remove.step();
        remove.finalize();

        SQL::Statement insert(
            writer.readWriteDB(),
            R"sql(INSERT INTO SampleInfo  ("path", "format", "md5", "size", "mtime") VALUES (?1, ?2, ?3, ?4, ?5))sql");
        insert.bindText(1, pathText);
        // The extension keeps its dot, so kick.wav is stored with the format .wav.
        insert.bindText(2, infrastructure::pathToUtf8(path.extension()));
        insert.bindText(3, md5);
        insert.bindInt64(4, size); // files can pass 4 GiB
        insert.bindInt(5, mtime);
        insert.step();
        insert.finalize();
    }
    catch (const SQL::Exception& e)
    {
        KLVN_LOG_WARNING(std::string("Unable to insert into SampleInfo: ") + e.what());
    }
}
} // namespace klvn::browser
