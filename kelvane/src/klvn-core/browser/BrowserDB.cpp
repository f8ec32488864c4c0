#include "browser/BrowserDB.h"

#include <utility>

namespace klvn::browser
{
BrowserDB::BrowserDB(std::filesystem::path directory, messaging::MessageController& c)
    : userDirectory(std::move(directory)), controller(c)
{
    running = true;
    writer = std::thread([this] { writerLoop(); });
}

BrowserDB::~BrowserDB()
{
    {
        std::lock_guard guard(mutex);
        stopping = true;
    }
    wake.notify_all();
    if (writer.joinable())
        writer.join();
}

void BrowserDB::writeDebugMessage(const std::string& text)
{
    {
        std::lock_guard guard(mutex);
        pending.push_back(text);
    }
    wake.notify_all();
}

std::vector<std::string> BrowserDB::writtenDebugMessages() const
{
    std::unique_lock lock(mutex);
    // Rows queued before this call are written first.
    wake.wait(lock, [this] { return pending.empty() || !running; });
    return written;
}

bool BrowserDB::writerRunning() const
{
    std::lock_guard guard(mutex);
    return running;
}

void BrowserDB::writerLoop()
{
    std::unique_lock lock(mutex);
    while (!stopping)
    {
        wake.wait(lock, [this] { return stopping || !pending.empty(); });
        while (!stopping && !pending.empty())
        {
            written.push_back(std::move(pending.front()));
            pending.pop_front();
        }
        wake.notify_all();
    }
    running = false;
    wake.notify_all();
}
} // namespace klvn::browser
