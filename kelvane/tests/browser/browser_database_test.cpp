// The browser database: schema set-up and rebuild, the writer's batches, lock retries and
// failure reports, locations, and the scan worker's rows and progress.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "browser/BrowserDB.h"
#include "browser/ScanWorker.h"
#include "browser/WriterWorker.h"
#include "browser_test_support.h"
#include "infrastructure/MD5.h"
#include "utils/Logging.h"

using namespace klvn;
using namespace klvn::test;
namespace fs = std::filesystem;
using browser::WriterWorker;

namespace
{
using Rows = std::vector<std::vector<std::string>>;

// Cells come back as text, so the expectations in these tests write numbers as strings, such as
// "1011" or "0".
Rows rows(const fs::path& db, const std::string& sql)
{
    return sqliteRows(db, sql);
}

// The table name is spliced into the SQL as it stands, so pass plain table names only. A query
// that gives no row reads as 0, which also keeps r[0][0] from being read out of range.
std::size_t rowCount(const fs::path& db, const std::string& table)
{
    const auto r = rows(db, "SELECT count(*) FROM " + table);
    return r.empty() ? 0 : std::stoul(r[0][0]);
}

// A connection of another process-like owner holding the write lock until released.
struct WriteLockHolder
{
    // The file must exist beforehand: the open flags leave out SQLITE_OPEN_CREATE, so a missing
    // file leaves `locked` false. That is why the tests first run a database to idle on the folder
    // and then assert `locked`.
    explicit WriteLockHolder(const fs::path& file)
    {
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        // EXCLUSIVE takes the lock at the BEGIN itself. A plain BEGIN would wait for the first
        // statement, and the writer under test would find the file free.
        locked =
            sqlite3_exec(db, "BEGIN EXCLUSIVE TRANSACTION", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    // Can be called repeatedly: the pointer is null after the first call, so an explicit release
    // followed by the destructor closes the connection once. The transaction wrote nothing, so its
    // COMMIT changes no row and just gives up the lock.
    void release()
    {
        if (db)
        {
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(db);
        }
        db = nullptr;
    }
    ~WriteLockHolder() { release(); }
    sqlite3* db{nullptr};
    // Outcome of the BEGIN in the constructor. release() does not clear it, so it tells whether
    // the lock was ever taken, not whether it is held now.
    bool locked{false};
};

// Holds the write lock until the test releases it, or at the latest after `patience`, so that a
// writer that waits for the lock fails the test instead of hanging it.
struct LockHeldForTheTest
{
    // The members are initialised in the order of their declaration, so the lock is already taken,
    // or has failed, before the watchdog thread starts.
    LockHeldForTheTest(const fs::path& file, std::chrono::seconds patience)
        : holder(file), watchdog(
                            [this, patience]
                            {
                                std::unique_lock lock(mutex);
                                // The predicate makes this right even if release() sets `done`
                                // before the thread gets here: the wait then returns true at once.
                                // It returns false only when the patience has run out with `done`
                                // still unset.
                                if (released.wait_for(lock, patience, [this] { return done; }))
                                    return;
                                // Runs with the mutex held, so stillHeld() sees either the lock in
                                // place or `gaveUp` set, and never the state in between.
                                holder.release();
                                gaveUp = true;
                            })
    {
    }
    /// False when the watchdog had to release it.
    bool stillHeld()
    {
        // `gaveUp` is written by the watchdog thread, hence the lock for reading it.
        std::lock_guard guard(mutex);
        return !gaveUp;
    }
    // Ends the watchdog first and frees the lock second. Call it at most once by hand, since
    // joining a thread that has been joined already throws.
    void release()
    {
        {
            // The inner scope gives the mutex back before the join below. The watchdog needs it to
            // leave its wait, so joining while holding it would deadlock.
            std::lock_guard guard(mutex);
            done = true;
        }
        released.notify_all();
        // After the join no other thread touches `holder`, so the two possible releases cannot
        // overlap. If the watchdog gave up earlier, the release that follows does nothing.
        watchdog.join();
        holder.release();
    }
    ~LockHeldForTheTest()
    {
        // An ASSERT that fails leaves the test early, before its own release(). Destroying a
        // std::thread that is still joinable would end the whole program, so the destructor does
        // the release in that case.
        if (watchdog.joinable())
            release();
    }

    WriteLockHolder holder;
    std::mutex mutex;
    std::condition_variable released;
    bool done{false};
    bool gaveUp{false};
    // Must stay the last member: the thread uses the holder, the mutex, the condition variable and
    // both flags as soon as it starts, so they have to be constructed before it.
    std::thread watchdog;
};

// The log keeps only its latest lines, so an offset into it does not last: a test logs a mark of
// its own and reads what follows the mark.
std::string logMark()
{
    // The counter makes each mark unique within the process, and the closing full stop keeps mark
    // 1 from matching inside mark 10: "mark 1." does not occur in "mark 10.".
    static int count = 0;
    auto mark = "browser test mark " + std::to_string(++count) + ".";
    KLVN_LOG_WARNING(mark);
    return mark;
}

std::string logAfter(const std::string& mark)
{
    const auto log = getFullLog();
    // The returned text starts with the mark itself. It is empty once the mark has dropped out of
    // the log, so a search for some text in it then finds nothing.
    const auto at = log.rfind(mark);
    return at == std::string::npos ? std::string{} : log.substr(at);
}

// Waits, at most 30 s, for the log after the mark to hold the text.
bool logShows(const std::string& mark, const std::string& text)
{
    // The writer logs from its own thread, so the text may appear at any moment. The loop makes
    // 3000 tries 10 ms apart and returns at the first one that sees it.
    for (int i = 0; i < 3000; ++i)
    {
        if (logAfter(mark).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

struct BrowserDatabase : ::testing::Test, BrowserFixture
{
    // Each call uses the fixture's one folder, so a later open() meets the file an earlier one
    // left. The default of 1 ms between lock retries keeps a full run of failed attempts short.
    std::unique_ptr<browser::BrowserDB>
    open(std::chrono::milliseconds retry = std::chrono::milliseconds(1))
    {
        return std::make_unique<browser::BrowserDB>(folder.path, controller(), retry);
    }
};
} // namespace

TEST_F(BrowserDatabase, ANewFileGetsTheSchemaAndAReopenKeepsEveryRow)
{
    {
        // The scope ends this database before the file is read and reopened. Waiting for idle
        // comes first because writes still queued at destruction can be lost, as the test with the
        // locked file shows.
        auto db = open();
        db->writeDebugMessage("first start");
        db->addRemoveBrowserLocation("/music/loops", false, true);
        db->waitUntilIdle();
    }
    const auto file = databaseFile();
    Rows tables = rows(file, "SELECT type, name FROM sqlite_master ORDER BY type, name");
    // The query lists every object in the file, so this also fails if a column gains AUTOINCREMENT
    // or a unique text key, for which SQLite adds a table or an index of its own. "index" sorts
    // before "table".
    const Rows expected{{"index", "SampleInfoMD5"},    {"index", "SampleInfoPath"},
                        {"table", "BrowserLocations"}, {"table", "DebugLog"},
                        {"table", "SampleInfo"},       {"table", "Version"}};
    EXPECT_EQ(tables, expected);
    EXPECT_EQ(rows(file, "SELECT schema_version FROM Version"), (Rows{{"1011"}}));

    {
        auto db = open();
        db->writeDebugMessage("second start");
        db->waitUntilIdle();
    }
    // Both rows are there only if the second start found the version it expects and left the
    // tables alone.
    EXPECT_EQ(rows(file, "SELECT msg FROM DebugLog ORDER BY id"),
              (Rows{{"first start"}, {"second start"}}));
    // The stored 0 is the `false` passed as the second argument, which asks for the location not
    // to be indexed.
    EXPECT_EQ(rows(file, "SELECT path, isIndexed FROM BrowserLocations"),
              (Rows{{"/music/loops", "0"}}));
    const auto since = rows(file, "SELECT since FROM DebugLog");
    EXPECT_GT(std::stol(since[0][0]), 0); // minutes since 2025
    EXPECT_TRUE(reportTitles(takeMessages()).empty());
}

TEST_F(BrowserDatabase, AnOtherSchemaVersionRebuildsButKeepsTheLocations)
{
    // Two ways for the version check to fail: a version row with another value, and no version
    // table to read at all. Both must end in the same rebuild.
    for (const char* damage : {"UPDATE Version SET schema_version = '1010'", "DROP TABLE Version"})
    {
        {
            auto db = open();
            db->addRemoveBrowserLocation("/kept", false, true);
            db->writeDebugMessage("gone");
            db->writer->enqueue(
                std::make_unique<WriterWorker::EnQAddSampleInfo>("/s/a.wav", "ab", 5, 10));
            db->waitUntilIdle();
        }
        // A plain SQLite connection alters the file behind the database's back. No BrowserDB is
        // open at this point, so nothing competes for the lock.
        sqlite3* raw = nullptr;
        sqlite3_open(databaseFile().c_str(), &raw);
        ASSERT_EQ(sqlite3_exec(raw, damage, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);

        // The temporary lives until the end of the statement, so the rebuild is finished before
        // the object is destroyed and the file is read.
        open()->waitUntilIdle();
        const auto file = databaseFile();
        EXPECT_EQ(rowCount(file, "SampleInfo"), 0u) << damage;
        EXPECT_EQ(rowCount(file, "DebugLog"), 0u) << damage;
        EXPECT_EQ(rows(file, "SELECT schema_version FROM Version"), (Rows{{"1011"}})) << damage;
        // The passes share one file. The first leaves one "/kept" row; the second adds the path
        // again to the row that was kept, which gives two. So the count is a lower bound and the
        // paths are compared with DISTINCT.
        EXPECT_GE(rowCount(file, "BrowserLocations"), 1u) << damage;
        EXPECT_EQ(rows(file, "SELECT DISTINCT path FROM BrowserLocations"), (Rows{{"/kept"}}));
    }
}

TEST_F(BrowserDatabase, LocationsAreStoredAsUtf8RemovedByExactPathAndReadBack)
{
    auto db = open();
    EXPECT_TRUE(db->getBrowserLocations().empty());
    const fs::path unusual(u8"/samples/Glöckchen ♪");
    db->addRemoveBrowserLocation(unusual, false, true);
    db->addRemoveBrowserLocation("/samples/other", false, true);
    // The same path again is stored as a second row, and the form with a trailing slash below
    // counts as a path of its own. With the unusual name that makes four rows.
    db->addRemoveBrowserLocation("/samples/other", false, true);
    db->addRemoveBrowserLocation("/samples/other/", false, true);
    db->waitUntilIdle();
    auto stored = db->getBrowserLocations();
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored[0].first, unusual);
    for (const auto& [path, flag] : stored)
        EXPECT_TRUE(flag);

    // One removal takes both equal rows and leaves the path with the trailing slash: 4 - 2 = 2.
    db->addRemoveBrowserLocation("/samples/other", false, false);
    db->waitUntilIdle();
    stored = db->getBrowserLocations();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1].first, fs::path("/samples/other/"));
}

TEST_F(BrowserDatabase, RowsCommitInBatchesOfFiftyWithOneStatusPerBatch)
{
    open()->waitUntilIdle(); // the file with its schema
    // Drops what the first database sent, so the statuses checked below come from this writer
    // alone.
    takeMessages();
    // Queued before the writer starts, the rows and the set-up check form one backlog of 120.
    WriterWorker writer(folder.path, controller());
    for (int i = 0; i < 119; ++i)
        writer.enqueue(std::make_unique<WriterWorker::EnQAddSampleInfo>(
            "/s/" + std::to_string(i) + ".wav", "", i, i));
    writer.start();
    writer.waitUntilIdle();
    EXPECT_EQ(rowCount(databaseFile(), "SampleInfo"), 119u);
    // Message 107 carries a pair: the scan's remaining items first, the writer's second. -1 fills
    // the side that the sender says nothing about.
    const auto statuses = payloadsWithId(takeMessages(), 107);
    // A batch takes at most 50 of the 120 entries, and each status gives what is left after it:
    // 120 - 50 = 70, 70 - 50 = 20, and the last 20 leave 0.
    const std::vector<tao::json::value> expected{tao::json::value::array({-1, 70}),
                                                 tao::json::value::array({-1, 20}),
                                                 tao::json::value::array({-1, 0})};
    EXPECT_EQ(statuses, expected);
}

TEST_F(BrowserDatabase, AHeldWriteLockIsRetriedThenTheBatchIsDroppedWithOneReport)
{
    open()->waitUntilIdle();
    takeMessages();
    auto db = open(std::chrono::milliseconds(1));
    db->waitUntilIdle(); // the writer's set-up is not holding the lock
    WriteLockHolder holder(databaseFile());
    ASSERT_TRUE(holder.locked);
    // The mark is taken after the lock and before the write, so the attempts found after it belong
    // to this batch.
    const auto mark = logMark();
    db->writer->enqueue(
        std::make_unique<WriterWorker::EnQAddSampleInfo>("/s/locked.wav", "", 1, 1));
    db->waitUntilIdle();
    const auto log = logAfter(mark);
    // Ten tries in all, numbered 0 to 9. Each one is logged, but the editor gets a single report
    // once the last has failed.
    for (int attempt = 0; attempt <= 9; ++attempt)
        EXPECT_NE(log.find("Browser database locked for writing, attempt " +
                           std::to_string(attempt) + ": SQL Locked Error[5]"),
                  std::string::npos)
            << attempt;
    EXPECT_EQ(log.find("attempt 10"), std::string::npos);
    EXPECT_EQ(reportTitles(takeMessages()), std::vector<std::string>{"Browser Database Locked"});

    // Once the lock goes, the next batch writes and counts from 0 again.
    holder.release();
    db->writer->enqueue(std::make_unique<WriterWorker::EnQAddSampleInfo>("/s/free.wav", "", 1, 1));
    db->waitUntilIdle();
    // The row that met the lock is gone for good: it is not kept and written along with the next
    // batch.
    EXPECT_EQ(rows(databaseFile(), "SELECT path FROM SampleInfo"), (Rows{{"/s/free.wav"}}));
    EXPECT_TRUE(reportTitles(takeMessages()).empty());
}

TEST_F(BrowserDatabase, ALockReleasedDuringTheRetriesLosesNothing)
{
    open()->waitUntilIdle();
    // At 20 ms between tries, ten attempts span roughly 180 ms. The lock goes after about 50 ms,
    // so a few attempts fail and a later one still has room to succeed.
    auto db = open(std::chrono::milliseconds(20));
    db->waitUntilIdle();
    WriteLockHolder holder(databaseFile());
    ASSERT_TRUE(holder.locked);
    for (int i = 0; i < 3; ++i)
        db->writer->enqueue(std::make_unique<WriterWorker::EnQAddSampleInfo>(
            "/s/" + std::to_string(i) + ".wav", "", 1, 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    holder.release();
    db->waitUntilIdle();
    EXPECT_EQ(rowCount(databaseFile(), "SampleInfo"), 3u);
}

TEST_F(BrowserDatabase, ALockedFileHoldsUpNeitherStartNorShutDownAndWritesQueuedMeanwhileLand)
{
    open()->waitUntilIdle();
    sqlite3* raw = nullptr;
    sqlite3_open(databaseFile().c_str(), &raw);
    // With an old version in the file the next start has to rebuild, so the set-up itself needs
    // the write lock and not just the rows queued after it.
    ASSERT_EQ(
        sqlite3_exec(raw, "UPDATE Version SET schema_version = '1010'", nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(raw);
    takeMessages();
    // Attempt 0 is the first failed try. Seeing it proves that the writer has met the lock and is
    // now between retries.
    const std::string lockedLine = "Browser database locked for writing, attempt 0";

    LockHeldForTheTest lock(databaseFile(), std::chrono::seconds(60));
    ASSERT_TRUE(lock.holder.locked);
    {
        // Retries two minutes apart, longer than the lock is held at most: neither construction
        // nor destruction may wait for them.
        const auto mark = logMark();
        auto db = open(std::chrono::minutes(2));
        // Had the constructor waited for the lock, the watchdog would have released it after 60 s
        // and this would be false. The check after the scope does the same for the destructor.
        EXPECT_TRUE(lock.stillHeld());
        db->writeDebugMessage("dropped unwritten at shut-down");
        // Without this wait the object could be destroyed before the writer has tried the lock at
        // all, and the shut-down in the middle of a retry pause would go untested.
        ASSERT_TRUE(logShows(mark, lockedLine));
    }
    EXPECT_TRUE(lock.stillHeld());

    // A new mark is needed because the attempt 0 line of the first database is still in the log
    // and would satisfy the wait at once.
    const auto mark = logMark();
    auto db = open(std::chrono::milliseconds(20));
    db->writeDebugMessage("queued while locked");
    db->addRemoveBrowserLocation("/queued/location", false, true);
    db->writer->enqueue(
        std::make_unique<WriterWorker::EnQAddSampleInfo>("/queued/a.wav", "ab", 3, 4));
    // A read that meets the lock before the set-up is not an error; the editor reads again later.
    EXPECT_TRUE(db->getBrowserLocations().empty());
    ASSERT_TRUE(logShows(mark, lockedLine));
    EXPECT_TRUE(lock.stillHeld());
    lock.release();
    db->waitUntilIdle();

    const auto file = databaseFile();
    EXPECT_EQ(rows(file, "SELECT schema_version FROM Version"), (Rows{{"1011"}}));
    // Just the second message: the one queued on the first database went with its shut-down and
    // must not turn up here.
    EXPECT_EQ(rows(file, "SELECT msg FROM DebugLog"), (Rows{{"queued while locked"}}));
    EXPECT_EQ(rows(file, "SELECT path FROM BrowserLocations WHERE path LIKE '/queued/%'"),
              (Rows{{"/queued/location"}}));
    EXPECT_EQ(rows(file, "SELECT path, md5 FROM SampleInfo"), (Rows{{"/queued/a.wav", "ab"}}));
    const auto messages = takeMessages();
    EXPECT_TRUE(reportTitles(messages).empty());
    // The messages reach back to the takeMessages() before the lock, so they cover both databases.
    // A location was written and a read met the lock, yet the editor is asked to refresh once.
    EXPECT_EQ(payloadsWithId(messages, 104).size(), 1u);
}

TEST_F(BrowserDatabase, AnUnopenableFileIsReportedOnceUntilAnOpenSucceeds)
{
    // The parent folders do not exist, so the file can be neither created nor opened. Construction
    // must still succeed, and the reads must come back empty.
    const auto missingFolder = folder.path / "no" / "such" / "folder";
    {
        browser::BrowserDB db(missingFolder, controller());
        db.writeDebugMessage("dropped");
        db.waitUntilIdle();
        EXPECT_TRUE(db.getBrowserLocations().empty());
    }
    const auto messages = takeMessages();
    // The queued message and the read both meet the file that cannot be opened, but the editor
    // sees one report.
    EXPECT_EQ(reportTitles(messages), std::vector<std::string>{"Browser Database Error"});
    const auto report = payloadsWithId(messages, 132).at(0).get_array().at(2).get_string();
    // rfind with position 0 tests for a prefix. The text after it is the database's own error
    // wording, which is left out of the comparison.
    EXPECT_EQ(report.rfind("Unable to open the browser database '" +
                               (missingFolder / "KLVNBrowser.db").string() + "'. The error was '",
                           0),
              0u);
    EXPECT_NE(getFullLog().find("' read only. The error was '"), std::string::npos);
}

TEST_F(BrowserDatabase, ASampleRowReplacesTheOldRowOfItsPath)
{
    auto db = open();
    // The numbers after the digest are the modification time and then the size: 7 and 5 here, 8
    // and 2^32 + 6 in the second write.
    db->writer->enqueue(
        std::make_unique<WriterWorker::EnQAddSampleInfo>("/s/Kick.WAV", "aa", 7, 5));
    db->writer->enqueue(std::make_unique<WriterWorker::EnQAddSampleInfo>(
        "/s/Kick.WAV", "bb", 8, (std::int64_t{1} << 32) + 6));
    db->writer->enqueue(std::make_unique<WriterWorker::EnQAddSampleInfo>("/s/noext", "", 9, 1));
    db->waitUntilIdle();
    // The size 2^32 + 6 = 4294967302 would come back as 6 if it passed through 32 bits anywhere.
    // The format keeps the case of the file name, and a name without an extension stores an empty
    // one.
    EXPECT_EQ(
        rows(databaseFile(), "SELECT path, format, md5, size, mtime FROM SampleInfo ORDER BY id"),
        (Rows{{"/s/Kick.WAV", ".WAV", "bb", "4294967302", "8"}, {"/s/noext", "", "", "1", "9"}}));
}

namespace
{
struct Scanning : BrowserDatabase
{
    // Sorted by path so that the result does not depend on the order in which the scan met the
    // files.
    Rows sampleRows()
    {
        return rows(databaseFile(),
                    "SELECT path, format, md5, size, mtime FROM SampleInfo ORDER BY path");
    }
};
} // namespace

TEST_F(Scanning, AFolderTreeIsListedBeforeItsFilesAndEveryLoadableFileGetsOneRow)
{
    const auto root = folder.path / "library";
    // Of these entries four give rows. The text file is not loadable, and "folder.wav" is a
    // directory in spite of its name.
    writeFile(root / "top.wav", "abc");
    writeFile(root / "notes.txt", "not a sample");
    writeFile(root / "one" / "bank.SF2", "sf");
    writeFile(root / "one" / "empty.flac", "");
    writeFile(root / "two" / "set.klp", "part");
    fs::create_directories(root / "two" / "folder.wav");
    auto db = open();
    // The second argument asks for indexing, so adding the location also scans it without a
    // separate rescan call.
    db->addRemoveBrowserLocation(root, true, true);
    db->waitUntilIdle();

    const auto found = sampleRows();
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0][0], (root / "one" / "bank.SF2").string());
    EXPECT_EQ(found[0][1], ".SF2");
    EXPECT_EQ(found[1][0], (root / "one" / "empty.flac").string());
    EXPECT_EQ(found[1][2], ""); // empty files are not digested
    EXPECT_EQ(found[1][3], "0");
    EXPECT_EQ(found[2][0], (root / "top.wav").string());
    EXPECT_EQ(found[2][2], "900150983cd24fb0d6963f7d28e17f72"); // MD5 of "abc"
    EXPECT_EQ(found[2][3], "3");
    EXPECT_EQ(found[3][0], (root / "two" / "set.klp").string());
    const auto minutesNow = browser::fileTimeMinutes(fs::file_time_type::clock::now());
    // The file was written moments ago, so its stored time must be close to now. The margin of 2
    // allows for a minute boundary passing in between.
    EXPECT_NEAR(std::stol(found[2][4]), minutesNow, 2);
    // 1601 to 2026 is about 223 million minutes.
    EXPECT_GT(minutesNow, 223'000'000);

    // A rescan of the unchanged folder leaves the same rows.
    db->rescanBrowserLocation(root);
    db->waitUntilIdle();
    // The comparison covers digest, size and time as well as the number of rows, so a duplicate or
    // a changed value fails it.
    EXPECT_EQ(sampleRows(), found);
}

TEST_F(Scanning, AnUnreadableFolderIsLoggedAndTheOtherScansGoOn)
{
    writeFile(folder.path / "good" / "a.wav", "x");
    auto db = open();
    const auto mark = logMark();
    db->rescanBrowserLocation(folder.path / "missing");
    // Queued behind the missing folder, so its row shows that the failure did not stop the
    // scanner.
    db->rescanBrowserLocation(folder.path / "good");
    db->waitUntilIdle();
    EXPECT_NE(logAfter(mark).find("Skipping unreadable directory '" +
                                  (folder.path / "missing").string() + "': "),
              std::string::npos);
    EXPECT_EQ(sampleRows().size(), 1u);
}

TEST_F(Scanning, AHundredFilesReportProgressAtTheStartEveryTwentyOneItemsAndTheEnd)
{
    const auto root = folder.path / "hundred";
    for (int i = 0; i < 100; ++i)
        writeFile(root / ("s" + std::to_string(i) + ".wav"), std::to_string(i));
    auto db = open();
    takeMessages();
    db->rescanBrowserLocation(root);
    db->waitUntilIdle();
    std::vector<tao::json::value> scanStatuses;
    for (const auto& p : payloadsWithId(takeMessages(), 107))
        if (p.get_array().at(1).as<int>() == -1)
            scanStatuses.push_back(p);
    std::vector<tao::json::value> expected;
    // After the first item 99 remain; each further 21 give 78, 57, 36 and 15. Fewer than 21 are
    // then left, and the end reports 0.
    for (int n : {99, 78, 57, 36, 15, 0})
        expected.push_back(tao::json::value::array({n, -1}));
    EXPECT_EQ(scanStatuses, expected);
    EXPECT_EQ(sampleRows().size(), 100u);
}

TEST_F(Scanning, LinkedFoldersAreListedOnceSoLoopsEndAndEveryFileHasOneRow)
{
    const auto root = folder.path / "linked";
    const auto outside = folder.path / "elsewhere";
    struct Case
    {
        const char* name;
        // Run for each case after the base tree has been written, since the links need "sub" to
        // exist. The lambdas refer to the local paths, so they are valid only within this test.
        std::function<void()> makeLinks;
        std::vector<fs::path> expected; // the real file behind every row
    };
    const std::vector<Case> cases{
        {"a link back to the scanned folder",
         [&] { fs::create_directory_symlink(root, root / "sub" / "loop"); },
         {root / "a.wav", root / "sub" / "b.wav"}},
        {"two links back to the scanned folder, side by side",
         [&]
         {
             fs::create_directory_symlink(root, root / "loop1");
             fs::create_directory_symlink(root, root / "loop2");
         },
         {root / "a.wav", root / "sub" / "b.wav"}},
        {"two folders linking to each other",
         [&]
         {
             fs::create_directories(root / "other");
             fs::create_directory_symlink(root / "other", root / "sub" / "toOther");
             fs::create_directory_symlink(root / "sub", root / "other" / "toSub");
         },
         {root / "a.wav", root / "sub" / "b.wav"}},
        {"a link to a sibling folder and one to a folder outside the tree",
         [&]
         {
             writeFile(outside / "o.wav", "o");
             fs::create_directory_symlink(root / "sub", root / "toSub");
             fs::create_directory_symlink(outside, root / "sub" / "out");
         },
         {root / "a.wav", root / "sub" / "b.wav", outside / "o.wav"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // remove_all deletes a link itself and does not follow it, so the folder outside the tree
        // has to be removed separately.
        fs::remove_all(root);
        fs::remove_all(outside);
        // The previous case's database was destroyed at the end of its pass, so the file can go
        // and each case starts without old rows.
        fs::remove(databaseFile());
        writeFile(root / "a.wav", "a");
        writeFile(root / "sub" / "b.wav", "b");
        c.makeLinks();
        auto db = open();
        db->rescanBrowserLocation(root);
        // The scanner feeds the writer, so it has to finish first: an idle writer says nothing
        // while the scan can still queue rows. The time limit turns an endless loop through the
        // links into a failed assertion.
        ASSERT_TRUE(db->scanner->waitUntilIdleFor(std::chrono::seconds(20)));
        db->writer->waitUntilIdle();
        // Which link a file is reached through depends on the listing order; the file behind
        // each row does not.
        std::vector<fs::path> files;
        // canonical() resolves the links, so "toSub/b.wav" and "sub/b.wav" become the same path.
        // Duplicates are kept, and a file recorded twice therefore makes the lists differ.
        for (const auto& row : sampleRows())
            files.push_back(fs::canonical(row[0]));
        // The expected paths are resolved too, because the temporary folder may itself be reached
        // through a link.
        std::vector<fs::path> expected;
        for (const auto& path : c.expected)
            expected.push_back(fs::canonical(path));
        std::sort(files.begin(), files.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(files, expected);
    }
}

TEST_F(Scanning, ATreeOfThousandsOfFilesIsRecordedCompletely)
{
    const auto root = folder.path / "thousands";
    constexpr int folders = 40;
    constexpr int filesPerFolder = 75;
    // f / 8 puts eight folders under each parent, so the 40 folders lie under d0 to d4. The
    // content f * 75 + i runs from 0 to 2999 without repeats, which gives each file its own
    // digest.
    for (int f = 0; f < folders; ++f)
        for (int i = 0; i < filesPerFolder; ++i)
            writeFile(root / ("d" + std::to_string(f / 8)) / ("f" + std::to_string(f)) /
                          ("s" + std::to_string(i) + ".wav"),
                      std::to_string(f * filesPerFolder + i));
    auto db = open();
    db->rescanBrowserLocation(root);
    ASSERT_TRUE(db->scanner->waitUntilIdleFor(std::chrono::seconds(60)));
    db->writer->waitUntilIdle();
    EXPECT_EQ(rowCount(databaseFile(), "SampleInfo"), std::size_t{folders * filesPerFolder});
    // 40 * 75 = 3000. The distinct counts show that no file was recorded twice in place of another
    // and that no digest ended up on the wrong number of rows.
    EXPECT_EQ(
        rows(databaseFile(), "SELECT count(DISTINCT path), count(DISTINCT md5) FROM SampleInfo"),
        (Rows{{"3000", "3000"}}));
}
