// Opening the editor on the play screen, which holds one macro editor for each of the 16 macros
// of each of the 16 parts: the editor built, the engine's full refresh (every macro's state
// among it) read, the play screen chosen and its first frame painted.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <mutex>

#include "HeadlessJuce.h"
#include "ScratchEngine.h"
#include "messaging/MessageController.h"

#include "editor-impl/KLVNEditor.h"
#include "play-screen/PlayScreen.h"
#include "engine/Patch.h"

namespace
{
using namespace klvn;

void BM_EditorOpensWithThePlayScreens256MacroEditors(benchmark::State& state)
{
    benchmarks::startHeadlessJuce();
    const auto folder = std::filesystem::temp_directory_path() / "kelvane-macro-editor-bench";
    auto engine = benchmarks::makeScratchEngine(folder, 1);
    engine->messageController->stop();
    // Every part active, so that the play screen shows a row of macros for each.
    for (auto& part : engine->patch->parts)
        part->configuration.active = true;
    for (auto _ : state)
    {
        auto editor = std::make_unique<ui::app::KLVNEditor>(*engine->messageController, nullptr);
        {
            std::lock_guard guard(engine->engineMutex);
            engine->sendFullRefreshToClient();
        }
        engine->messageController->drainAudioToSerialRing();
        editor->drainInbox();
        editor->setActiveScreen(0);
        const auto frame = editor->createComponentSnapshot(editor->getLocalBounds());
        benchmark::DoNotOptimize(frame.getWidth());
        if (!editor->playScreen || editor->inboundMessagesDropped() != 0)
            state.SkipWithError("the play screen or the refresh is missing");
        state.PauseTiming();
        editor.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EditorOpensWithThePlayScreens256MacroEditors)->Unit(benchmark::kMillisecond);
} // namespace
