// Speed of the structure edits, end to end through the client messages on the serialization
// thread (decode, undo capture, copies, hand-off, replies), with audio stopped so that each audio
// half runs at once.
//
// CopyAndPasteZones: copying 500 zones of a group to the clipboard (message 77), then pasting
// them into another group (message 75). CopyZonesInPlace: the same 500 zones copied in front of
// a zone of another group in one request (message 135). Each iteration's paste is undone outside
// the timing, so every iteration starts from the same tree.
#include <benchmark/benchmark.h>

#include <tao/json/msgpack/to_string.hpp>
#include <tao/json/value.hpp>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "ScratchEngine.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Zone.h"
#include "messaging/MessageController.h"
#include "client/ClientMessageDispatch.h"
#include "engine/Patch.h"

using namespace klvn;
using tao::json::value;

namespace
{
constexpr int zoneCount = 500;

struct Tree
{
    std::unique_ptr<engine::Engine> e = benchmarks::makeScratchEngine(
        std::filesystem::temp_directory_path() / "kelvane-structure-benchmark", 17);

    Tree()
    {
        e->messageController->stop();
        auto& part = *e->patch->parts[0];
        for (int g = 0; g < 2; ++g)
        {
            auto group = std::make_unique<engine::Group>();
            for (int z = 0; z < (g == 0 ? zoneCount : 1); ++z)
            {
                auto zone = std::make_unique<engine::Zone>();
                zone->name = "Zone " + std::to_string(z);
                zone->mapping.keyboardRange = {static_cast<std::int16_t>(z % 128),
                                               static_cast<std::int16_t>(z % 128), 0, 0};
                group->addZone(std::move(zone));
            }
            part.addGroup(std::move(group));
        }
    }

    void send(std::int32_t id, const value& payload)
    {
        const auto bytes = tao::json::msgpack::to_string(value{{"id", id}, {"object", payload}});
        {
            std::lock_guard guard(e->engineMutex);
            messaging::client::dispatchClientMessage(bytes, *e, *e->messageController);
        }
        // The drain takes the engine mutex for each record itself.
        e->messageController->drainAudioToSerialRing();
    }

    value sources() const
    {
        value list = tao::json::empty_array;
        for (int z = 0; z < zoneCount; ++z)
            list.push_back(value{{"p", 0}, {"g", 0}, {"z", z}});
        return list;
    }
};

void CopyAndPasteZones(benchmark::State& state)
{
    Tree t;
    const auto sources = t.sources();
    for (auto _ : state)
    {
        t.send(77, sources);
        t.send(75, value{{"p", 0}, {"g", 1}, {"z", 0}});
        state.PauseTiming();
        t.send(128, true);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * zoneCount);
}
BENCHMARK(CopyAndPasteZones)->Unit(benchmark::kMillisecond)->Iterations(3);

void CopyZonesInPlace(benchmark::State& state)
{
    Tree t;
    const auto payload = value::array({t.sources(), value{{"p", 0}, {"g", 1}, {"z", 0}}, true});
    for (auto _ : state)
    {
        t.send(135, payload);
        state.PauseTiming();
        t.send(128, true);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * zoneCount);
}
BENCHMARK(CopyZonesInPlace)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace
