// Speed of the sample browser's folder scan: a generated tree of 100 folders with 100 tiny WAV
// files each (10,000 loadable files, and one text file per folder the scan passes over), scanned
// into a fresh database until the scanner and the writer are idle, and the rescan of the same,
// unchanged tree into the database that already holds its rows. Wall time (the scan runs on the
// browser's own threads); files per second counts the WAV files. The tree is written once and
// stays in the page cache, so these are warm-cache figures. Figures only.
#include "browser/BrowserDB.h"
#include "engine/Engine.h"
#include "messaging/MessageController.h"

#include "ScratchEngine.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;

constexpr int folderCount = 100;
constexpr int filesPerFolder = 100;
constexpr std::int64_t sampleFileCount = folderCount * filesPerFolder;

const fs::path& scratch()
{
    static const fs::path p =
        fs::temp_directory_path() / ("kelvane-browser-scan-bench-" + std::to_string(::getpid()));
    return p;
}

void put(std::vector<char>& b, std::uint32_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b.push_back(static_cast<char>(v >> (8 * i)));
}

// A 16-bit mono WAV of eight frames whose samples differ per file, so every digest differs.
std::vector<char> tinyWav(std::uint32_t seed)
{
    constexpr std::uint32_t frames = 8, dataSize = frames * 2;
    std::vector<char> h;
    for (char c : {'R', 'I', 'F', 'F'})
        h.push_back(c);
    put(h, 36 + dataSize, 4);
    for (char c : {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '})
        h.push_back(c);
    put(h, 16, 4);
    put(h, 1, 2);
    put(h, 1, 2);
    put(h, 48000, 4);
    put(h, 48000 * 2, 4);
    put(h, 2, 2);
    put(h, 16, 2);
    for (char c : {'d', 'a', 't', 'a'})
        h.push_back(c);
    put(h, dataSize, 4);
    for (std::uint32_t f = 0; f < frames; ++f)
        put(h, (seed * 2654435761u + f * 40503u) & 0xffffu, 2);
    return h;
}

// The tree to scan, written on first use.
const fs::path& sampleTree()
{
    static const fs::path root = []
    {
        const auto r = scratch() / "library";
        for (int d = 0; d < folderCount; ++d)
        {
            const auto folder = r / ("folder" + std::to_string(d));
            fs::create_directories(folder);
            std::ofstream(folder / "readme.txt") << "not a sample";
            for (int f = 0; f < filesPerFolder; ++f)
            {
                const auto bytes = tinyWav(static_cast<std::uint32_t>(d * filesPerFolder + f));
                std::ofstream(folder / ("s" + std::to_string(f) + ".wav"), std::ios::binary)
                    .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            }
        }
        return r;
    }();
    return root;
}

// Takes the folder's name when built, so the name outlives this object's destructor.
struct Cleanup
{
    Cleanup() { scratch(); }
    ~Cleanup()
    {
        std::error_code ec;
        fs::remove_all(scratch(), ec);
    }
} cleanup;

std::int64_t sampleRowCount(const fs::path& databaseFolder)
{
    std::int64_t n = -1;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2((databaseFolder / "KLVNBrowser.db").c_str(), &db, SQLITE_OPEN_READONLY,
                        nullptr) == SQLITE_OK)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM SampleInfo", -1, &statement, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            n = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return n;
}

// A stopped engine's message controller collects the scan's progress messages; they are
// dropped between runs so the queue does not grow.
struct Harness
{
    Harness() { engine->messageController->stop(); }

    void dropMessages()
    {
        std::lock_guard guard(engine->messageController->inboundMutex);
        engine->messageController->inboundQueue.clear();
    }

    std::unique_ptr<klvn::browser::BrowserDB> freshDatabase(const fs::path& folder)
    {
        std::error_code ec;
        fs::remove_all(folder, ec);
        fs::create_directories(folder);
        return std::make_unique<klvn::browser::BrowserDB>(folder, *engine->messageController);
    }

    // One scan of the tree, from the request until every row is written.
    static double timedScan(klvn::browser::BrowserDB& db)
    {
        const auto start = std::chrono::steady_clock::now();
        db.rescanBrowserLocation(sampleTree());
        db.waitUntilIdle();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    std::unique_ptr<klvn::engine::Engine> engine{
        klvn::benchmarks::makeScratchEngine(scratch() / "engine", 1234u)};
};

bool checkRows(benchmark::State& state, const fs::path& folder)
{
    const auto rows = sampleRowCount(folder);
    if (rows == sampleFileCount)
        return true;
    state.SkipWithError(("the database holds " + std::to_string(rows) + " sample rows, not " +
                         std::to_string(sampleFileCount))
                            .c_str());
    return false;
}

void setRate(benchmark::State& state)
{
    state.counters["files_per_s"] = benchmark::Counter(
        static_cast<double>(sampleFileCount * state.iterations()), benchmark::Counter::kIsRate);
}

// The first scan of the tree into a new database file (its schema already set up).
void BM_ScanIntoFreshDatabase(benchmark::State& state)
{
    sampleTree();
    Harness harness;
    const auto folder = scratch() / "database";
    for (auto _ : state)
    {
        auto db = harness.freshDatabase(folder);
        db->waitUntilIdle();
        state.SetIterationTime(Harness::timedScan(*db));
        db.reset();
        harness.dropMessages();
        if (!checkRows(state, folder))
            return;
    }
    setRate(state);
}
BENCHMARK(BM_ScanIntoFreshDatabase)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// A rescan of the unchanged tree: every file digested again and its row written over.
void BM_RescanUnchangedTree(benchmark::State& state)
{
    sampleTree();
    Harness harness;
    const auto folder = scratch() / "database";
    auto db = harness.freshDatabase(folder);
    Harness::timedScan(*db);
    harness.dropMessages();
    for (auto _ : state)
    {
        state.SetIterationTime(Harness::timedScan(*db));
        harness.dropMessages();
    }
    db.reset();
    if (checkRows(state, folder))
        setRate(state);
}
BENCHMARK(BM_RescanUnchangedTree)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
} // namespace
