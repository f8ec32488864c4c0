/*
 * Joins a writer worker, a scan worker and a read path into one browser database. Changes are
 * queued on the writer and folders go to the scanner, which is built on the writer and so must not
 * outlive it. Reads run on the caller's thread through a read-only connection obtained from the
 * writer.
 */
#include "browser/BrowserDB.h"

#include <sqlite3.h>

#include "browser/SQL.h"
#include "browser/ScanWorker.h"
#include "browser/WriterWorker.h"
#include "messaging/MessageController.h"

namespace klvn::browser
{
// The writer is built from the userDirectory member, since the parameter has been moved from, so
// that member must stay declared before writer.
BrowserDB::BrowserDB(std::filesystem::path directory, messaging::MessageController& c,
                     std::chrono::milliseconds lockRetryUnit)
    : userDirectory(std::move(directory)), controller(c),
      writer(std::make_unique<WriterWorker>(userDirectory, c, lockRetryUnit))
{
    writer->start();
    scanner = std::make_unique<ScanWorker>(*writer, controller);
}

BrowserDB::~BrowserDB()
{
    scanner.reset();
    writer.reset();
}

void BrowserDB::writeDebugMessage(const std::string& text)
{
    writer->enqueue(std::make_unique<WriterWorker::EnQDebugMsg>(text));
}

void BrowserDB::addRemoveBrowserLocation(const std::filesystem::path& path, bool isIndexed,
                                         bool add)
{
    writer->enqueue(std::make_unique<WriterWorker::EnQBrowserLocation>(path, isIndexed, add));
    if (isIndexed && add)
        scanner->scanPath(path, 0);
}

void BrowserDB::rescanBrowserLocation(const std::filesystem::path& path)
{
    scanner->scanPath(path, 0);
}

std::vector<std::pair<std::filesystem::path, bool>> BrowserDB::getBrowserLocations()
{
    std::vector<std::pair<std::filesystem::path, bool>> locations;
    auto* db = writer->getReadOnlyDB(writer->isSetUp());
    try
    {
        // With no connection the prepare fails with SQLite's misuse code.
        SQL::Statement select(db, "SELECT path FROM BrowserLocations;");
        while (select.step())
        {
            const auto text = select.columnText(0);
            // Going through u8string makes the path read the stored bytes as UTF-8 whatever the
            // platform's narrow encoding is.
            locations.emplace_back(std::filesystem::path(std::u8string(text.begin(), text.end())),
                                   true);
        }
        select.finalize();
    }
    catch (const SQL::Exception& e)
    {
        // An extended SQLite code keeps its primary code in the low byte: 517 & 0xff = 5, which is
        // SQLITE_BUSY.
        const int primary = e.code & 0xff;
        // Leaving the try block has already destroyed the statement, so none is open on the
        // connection when it is closed here.
        if (writer->deferReadUntilSetUp(primary == SQLITE_BUSY || primary == SQLITE_LOCKED))
            writer->closeReadOnlyDB(); // it may keep the schema it saw before the set-up
        else
            controller.reportErrorToClient("Database Error", e.what());
    }
    return locations;
}

bool BrowserDB::writerRunning() const
{
    return writer && writer->isRunning();
}

void BrowserDB::waitUntilIdle()
{
    // The scanner goes first because it can still give the writer work.
    scanner->waitUntilIdle();
    writer->waitUntilIdle();
}
} // namespace klvn::browser
