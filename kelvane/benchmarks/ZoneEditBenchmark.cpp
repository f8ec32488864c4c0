// One zone-member edit end to end on the serialization thread: decoding client message 38 (a
// zone output value), the handler, the undo capture of every selected zone's output record, the
// hand-off of the write to the audio thread and the replies to a client that takes the encoded
// bytes. The part holds 1,000 zones in one group, all selected.
//
// AudioStopped: both halves run at once inside the dispatch. AudioRunning: the write waits for
// the next block; each iteration also renders that block and runs the serialization pass that
// sends the replies. A client is attached, so every reply is encoded (message 38 itself sends
// none; a value drag's editor already shows the value).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include <tao/json/msgpack/to_string.hpp>
#include <tao/json/value.hpp>

#include "ScratchEngine.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Patch.h"
#include "engine/Zone.h"
#include "messaging/MessageController.h"
#include "client/ClientMessageDispatch.h"
#include "selection/SelectionManager.h"

using namespace klvn;

namespace
{
constexpr int zoneCount{1000};

struct ZoneEditFixture
{
    ZoneEditFixture()
    {
        engine = benchmarks::makeScratchEngine(
            std::filesystem::temp_directory_path() / "klvn_zone_edit_benchmark", 1);
        auto& controller = *engine->messageController;
        controller.stop();
        controller.registerClient([this](const std::string& bytes) { sentBytes += bytes.size(); });

        auto group = std::make_unique<engine::Group>();
        for (int z = 0; z < zoneCount; ++z)
            group->zones.push_back(std::make_unique<engine::Zone>());
        engine->patch->parts[0]->addGroup(std::move(group));

        auto& sm = *engine->selectionManager;
        sm.selectedPart = 0;
        for (int z = 0; z < zoneCount; ++z)
            sm.selectedZones[0].insert({0, 0, z});
        sm.selectedGroups[0] = {{0, 0, -1}};
        sm.leadZone[0] = {0, 0, 0};
        sm.leadGroup[0] = {0, 0, -1};
    }

    // Message 38 writing `value` to the zone output record's member at byte 4 (pan).
    static std::string panMessage(double value)
    {
        return tao::json::msgpack::to_string(
            tao::json::value{{"id", 38}, {"object", tao::json::value::array({4, value})}});
    }

    void dispatch(const std::string& encoded)
    {
        std::lock_guard guard(engine->engineMutex);
        messaging::client::dispatchClientMessage(encoded, *engine, *engine->messageController);
    }

    std::unique_ptr<engine::Engine> engine;
    std::atomic<std::size_t> sentBytes{0};
};

void ZoneMemberEdit(benchmark::State& state)
{
    const bool running = state.range(0) != 0;
    ZoneEditFixture f;
    auto& controller = *f.engine->messageController;
    controller.audioRunningSnapshot = running;
    const std::string messages[2] = {ZoneEditFixture::panMessage(0.25),
                                     ZoneEditFixture::panMessage(-0.25)};
    std::size_t i = 0;
    for (auto _ : state)
    {
        f.dispatch(messages[i++ & 1]);
        if (running)
        {
            f.engine->renderBlock();
            controller.drainAudioToSerialRing();
        }
    }
    benchmark::DoNotOptimize(f.sentBytes.load());
    state.counters["zones"] = zoneCount;
    state.SetLabel(running ? "audio running" : "audio stopped");
}
BENCHMARK(ZoneMemberEdit)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
} // namespace
