// The edit screen's sidebar on a part of 5,000 zones in 50 groups: building it up to its first
// painted frame, one scroll frame of the zone list (a step of 40 rows, then the list painted),
// and the rebuild after a structure message.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "HeadlessJuce.h"
#include "ScratchEngine.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Zone.h"
#include "messaging/MessageController.h"

#include "editor-impl/KLVNEditor.h"
#include "edit-screen-ui/PartGroupSidebar.h"
#include "engine/Patch.h"

namespace
{
using namespace klvn;
using ui::app::edit_screen::PartGroupSidebar;

// An editor that has read the engine's full refresh of the 5,000-zone part.
struct FiveThousandZones
{
    FiveThousandZones()
    {
        klvn::benchmarks::startHeadlessJuce();
        const auto folder = std::filesystem::temp_directory_path() / "kelvane-sidebar-bench";
        engine = benchmarks::makeScratchEngine(folder, 1);
        // With the controller stopped, this constructor moves the messages along itself, through
        // the two drain calls at its end.
        engine->messageController->stop();
        auto& part = *engine->patch->parts[0];
        for (int g = 0; g < 50; ++g)
        {
            auto group = std::make_unique<engine::Group>();
            for (int z = 0; z < 100; ++z)
            {
                auto zone = std::make_unique<engine::Zone>();
                // The zone is pushed straight into the vector rather than through addZone, so its
                // engine pointer is set by hand. The pointer is non-owning.
                zone->engine = engine.get();
                group->zones.push_back(std::move(zone));
            }
            part.groups.push_back(std::move(group));
        }
        editor = std::make_unique<ui::app::KLVNEditor>(*engine->messageController, nullptr);
        {
            // The lock covers only the sending and ends with this block, because the drain that
            // follows takes the engine mutex itself for each record.
            std::lock_guard guard(engine->engineMutex);
            engine->sendFullRefreshToClient();
        }
        engine->messageController->drainAudioToSerialRing();
        editor->drainInbox();
    }
    std::unique_ptr<engine::Engine> engine;
    // Declared after the engine so that it is destroyed first: it was built on a reference to the
    // engine's message controller.
    std::unique_ptr<ui::app::KLVNEditor> editor;
};

FiveThousandZones& fiveThousandZones()
{
    // Built on the first call and shared by all three benchmarks, which call this ahead of their
    // timed loops, so filling the part is not in their figures.
    static FiveThousandZones rig;
    return rig;
}

std::unique_ptr<PartGroupSidebar> openedSidebar(ui::app::KLVNEditor& editor)
{
    auto sidebar = std::make_unique<PartGroupSidebar>(&editor);
    sidebar->setBounds(0, 0, 196, 740);
    // Carries out the pending refresh at once, so the rows are there before a caller paints,
    // scrolls or counts them.
    sidebar->processPendingRefresh();
    return sidebar;
}

void BM_SidebarBuildsOn5000Zones(benchmark::State& state)
{
    auto& rig = fiveThousandZones();
    for (auto _ : state)
    {
        auto sidebar = openedSidebar(*rig.editor);
        const auto frame = sidebar->createComponentSnapshot(sidebar->getLocalBounds());
        benchmark::DoNotOptimize(frame.getWidth());
        // 50 group rows plus 50 * 100 zone rows make 5050, so a sidebar built from an incomplete
        // refresh is reported as an error.
        if (sidebar->zoneSidebar->listWidget->rows.visibleCount() != 5050)
            state.SkipWithError("the rows are not the engine's");
        state.PauseTiming();
        sidebar.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SidebarBuildsOn5000Zones)->Unit(benchmark::kMillisecond);

void BM_SidebarScrollFrameOn5000Zones(benchmark::State& state)
{
    auto& rig = fiveThousandZones();
    auto sidebar = openedSidebar(*rig.editor);
    auto& widget = *sidebar->zoneSidebar->listWidget;
    const int bottom = widget.innards->getHeight() - widget.viewport->getMaximumVisibleHeight();
    int y = 0;
    for (auto _ : state)
    {
        // A step is 40 rows of 15 pixels, 600 in all, and goes back to the top when it would pass
        // the bottom. With a bottom of 1500, y runs 600, 1200, 0.
        y = y + 40 * 15 > bottom ? 0 : y + 40 * 15;
        widget.viewport->setViewPosition(0, y);
        const auto frame = widget.createComponentSnapshot(widget.getLocalBounds());
        benchmark::DoNotOptimize(frame.getWidth());
    }
}
BENCHMARK(BM_SidebarScrollFrameOn5000Zones)->Unit(benchmark::kMillisecond);

void BM_SidebarStructureRebuildOn5000Zones(benchmark::State& state)
{
    auto& rig = fiveThousandZones();
    auto sidebar = openedSidebar(*rig.editor);
    for (auto _ : state)
    {
        // The same sidebar serves every iteration, so the figure holds the notification and the
        // refresh, without construction or painting.
        sidebar->onStructureChanged();
        sidebar->processPendingRefresh();
        benchmark::DoNotOptimize(sidebar->entryRebuilds);
    }
}
BENCHMARK(BM_SidebarStructureRebuildOn5000Zones)->Unit(benchmark::kMillisecond);
} // namespace
