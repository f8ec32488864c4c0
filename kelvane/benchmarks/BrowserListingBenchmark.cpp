// The browser's file list on a folder of 10,000 samples: the directory walk and sort alone, and the
// whole re-listing of the pane's list (walk, sort, rows made for the ones in view, the directory
// stored), as each navigation does on the user-interface thread. JUCE runs without a display.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "HeadlessJuce.h"
#include "browser-ui-model/BrowserFileList.h"
#include "browser-ui/BrowserPane.h"
#include "editor-responses/EditorSends.h"
#include "ScratchEngine.h"

namespace
{
namespace fs = std::filesystem;
using namespace klvn::ui::app::browser_ui;

constexpr int fileCount{10000};

// Temporary tree shared by both benchmarks: the constructor writes it and the destructor deletes
// it with everything later put under root.
struct Folder
{
    Folder()
    {
        // The process id keeps two runs at the same time out of each other's folders.
        root = fs::temp_directory_path() / ("kelvane-listing-bench-" + std::to_string(::getpid()));
        fs::create_directories(root / "samples");
        // Each temporary stream creates its file and closes it at once, leaving zero-length files
        // named "Take 0.wav" to "Take 9999.wav".
        for (int i = 0; i < fileCount; ++i)
            std::ofstream(root / "samples" / ("Take " + std::to_string(i) + ".wav"));
    }
    ~Folder()
    {
        // With an error code, a failed removal is ignored; an exception leaving a destructor would
        // end the program.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
};

Folder& folder()
{
    // Built on the first call and kept until exit. Both benchmarks call this before their timed
    // loops, so writing the files is never measured.
    static Folder f;
    return f;
}

void BM_ListDirectory(benchmark::State& state)
{
    const auto samples = folder().root / "samples";
    for (auto _ : state)
    {
        // The listing is destroyed at the end of each pass, so freeing its entries is part of the
        // measured time.
        auto listing = listDirectory(samples, samples);
        benchmark::DoNotOptimize(listing.entries.data());
    }
    state.counters["files"] = fileCount;
}
BENCHMARK(BM_ListDirectory)->Unit(benchmark::kMillisecond);

// The pane's editor: the engine's send queue, emptied after each listing.
struct Host : BrowserPaneHost
{
    explicit Host(const fs::path& scratch)
        : engine(klvn::benchmarks::makeScratchEngine(scratch, 1)), sends(*engine->messageController)
    {
        engine->messageController->stop();
    }
    klvn::ui::app::EditorSends& sendPath() override { return sends; }
    klvn::ui::app::EngineCopies& uiState() override { return copies; }
    klvn::infrastructure::DefaultsProvider* userDefaults() override { return nullptr; }
    std::vector<LocationEntry> listBrowserLocations() override { return {}; }
    void revealFolder(const fs::path&) override {}
    void chooseDirectory(std::function<void(std::vector<fs::path>)>) override {}
    juce::Colour themeColour(const std::string&) override { return juce::Colours::grey; }
    void showMenu(juce::PopupMenu, std::function<void(int)>) override {}
    void displayError(const std::string&, const std::string&) override {}
    std::vector<klvn::sample::compound::CompoundElement>
    listContainerContents(const fs::path&) override
    {
        return {};
    }
    // Must stay declared before sends, which is constructed from this engine's message controller
    // and has to be destroyed first.
    std::unique_ptr<klvn::engine::Engine> engine;
    klvn::ui::app::EditorSends sends;
    klvn::ui::app::EngineCopies copies;
};

void BM_FileListRelisting(benchmark::State& state)
{
    klvn::benchmarks::startHeadlessJuce();
    const auto samples = folder().root / "samples";
    // The engine's scratch folder sits beside "samples", not inside it, so its files don't add
    // rows to the listing.
    Host host(folder().root / "scratch");
    // Declared after host, so the pane is destroyed while its host still exists.
    BrowserPane pane(host);
    pane.setBounds(0, 0, 300, 800);
    auto& list = *pane.devicesPane->fileList;
    for (auto _ : state)
    {
        list.showLocation(samples);
        state.PauseTiming();
        // The lock lasts to the end of the loop body, so it is released before the next
        // showLocation call.
        std::lock_guard lock(host.engine->messageController->inboundMutex);
        host.engine->messageController->inboundQueue.clear();
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(list.entries.size());
    state.counters["row_components"] = static_cast<double>(list.rowComponents.size());
}
BENCHMARK(BM_FileListRelisting)->Unit(benchmark::kMillisecond);
} // namespace
