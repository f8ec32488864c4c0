// Fuzzes the engine state reader with any bytes: the first byte chooses JSON text (even) or
// msgpack (odd), the rest is the state, loaded as the host restores one. The bytes are parsed
// first, as the loader does before it touches the engine: an input that does not parse is
// refused there and never reaches the engine. Every parsed input meets the same engine, which
// holds a starting state with parts, groups, zones, a missing sample, macros, buses, a selection
// and tabs. A refused state must leave the engine saving exactly the starting state; after an
// accepted one the starting document is read back in (without parsing it again or refreshing the
// editor) and must give the starting state again, so that each input runs alone and a crash
// reproduces from its input. The check the plug-in runs before it hands a state to the engine
// must agree with the engine on every input: it passes exactly the states the engine loads.
// Nothing may crash, read out of bounds or hang. One engine, in a folder of its own, serves
// every input.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <tao/json/value.hpp>

#include "engine/Engine.h"
#include "infrastructure/PlatformPaths.h"
#include "messaging/MessageController.h"
#include "client/EngineServicesFactory.h"
#include "test_support/ScratchFolder.h"
#include "json/EngineState.h"
#include "json_records/StreamContext.h"

namespace
{
// The starting state: two parts, one with two groups (a zone over a sample file that is not
// there, a zone with a filter), macros, a bus effect and level, the lead zone selected, tabs
// and editor texts.
constexpr std::string_view startingState = R"({
 "dawExtraState": {"editedColormap": "map", "kbmContents": "", "sclContents": ""},
 "patch": {
  "busses": {"mainBus": {"busSendStorage": {"level": 0.5}},
             "auxBusses": [{"busEffectStorage": [{"t": "reverb1"}]}]},
  "parts": [
   {"config": {"a": true, "c": -1, "pv": 32}, "names": {"nm": "Keys"},
    "macros": [{"nm": "Bright", "v": 0.25}, {"nm": "Soft", "v": 0.75}],
    "groups": [
     {"name": "Low",
      "zones": [
       {"givenName": "A", "mappingData": {"rootKey": 60, "keyR": {"ks": 0, "ke": 63}},
        "processorStorage": [{}, {}, {}, {}],
        "variantData": {"variants": [{"active": true,
          "id": {"a": [-1, -1, -1], "m": "0123456789abcdef0123456789abcdef", "p": 1}}]}},
       {"givenName": "B", "mappingData": {"rootKey": 72, "keyR": {"ks": 64, "ke": 127}},
        "processorStorage": [{"type": "filt-cytomic", "isActive": true, "mix": 1.0,
                                "floatParams": [-9.9, 0, 0.7, 0, 0, 0, 0, 0, 0],
                                "intParams": [0, 0, 0, 0, 0]}, {}, {}, {}]}
      ]},
     {"name": "High", "zones": []}
    ]},
   {"config": {"a": true, "c": 3}, "names": {"nm": "Pad"}, "groups": [{"name": "Pad", "zones": []}]}
  ]},
 "runtimeConfig": {"tm": {"e": "12t"}, "of": {"e": "mpe"}, "ma": true, "pa": false},
 "sampleManager": {"sampleAddresses": [[
   {"a": [-1, -1, -1], "m": "0123456789abcdef0123456789abcdef", "p": 1},
   {"type": "wav", "path": "/nonexistent/kelvane-fuzz/a.wav", "md5sum": "",
    "preset": -1, "instrument": -1, "region": -1}]]},
 "selectionManager": {"selectedPart": 0,
   "state": [{"zones": [{"p": 0, "g": 0, "z": 1}], "groups": [{"p": 0, "g": 0, "z": -1}],
              "leadZone": {"p": 0, "g": 0, "z": 1}, "leadGroup": {"p": 0, "g": 0, "z": -1},
              "collapsedGroups": [1]}],
   "files": {"name": "Fuzz", "multi": {"p": "/nonexistent/fuzz.klm", "mono": false}},
   "tabs": {"main_screen": "multi", "multi.pgz": "zone"}},
 "streamingVersion": 539365396
})";

struct Rig
{
    std::unique_ptr<klvn::engine::Engine> engine;
    tao::json::value startDocument; // the starting state as parsed
    tao::json::value startSaved;    // the starting state as the engine saves it
};

// The saved document, compared as a value: the same check as comparing the saved text.
tao::json::value saved(klvn::engine::Engine& e)
{
    klvn::json::ScopedStreamReason reason(klvn::json::StreamReason::DAW);
    return klvn::json::engineStateToJson(e);
}

void resetToStart(Rig& rig)
{
    klvn::json::ScopedStreamReason reason(klvn::json::StreamReason::DAW);
    klvn::json::engineStateFromJson(rig.startDocument, *rig.engine);
    rig.engine->purgeUnreferencedSamples();
}

Rig& rig()
{
    static Rig r = []
    {
        // Made before the rig, so that it outlives the engine and is removed after it.
        static const instruments::test::ScratchFolder scratch("klvn-state-fuzz");
        const auto& dir = scratch.dir;
        std::filesystem::create_directories(dir / "host" / "plugins");
        std::filesystem::create_directories(dir / "docs");
        std::filesystem::create_directories(dir / "tmp");
        auto services = klvn::messaging::client::makeEngineServices();
        services.options.rngSeed = 1u;
        services.options.userDataFileSystem =
            std::make_shared<klvn::infrastructure::PlatformUserDataFileSystem>(
                dir / "host" / "plugins" / "kelvane.clap", dir / "docs", dir / "tmp");
        Rig made;
        made.engine = std::make_unique<klvn::engine::Engine>(std::move(services));
        made.engine->messageController->stop();
        std::lock_guard guard(made.engine->engineMutex);
        made.startDocument = klvn::json::parseStream(startingState, false);
        {
            klvn::json::ScopedStreamReason reason(klvn::json::StreamReason::DAW);
            klvn::json::unstreamEngineState(*made.engine, startingState, false);
        }
        resetToStart(made);
        made.startSaved = saved(*made.engine);
        return made;
    }();
    return r;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool msgpack = data[0] & 1;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    tao::json::value document;
    try
    {
        document = klvn::json::parseStream(input, msgpack);
    }
    catch (const std::exception&)
    {
        return 0; // not a state: the loader refuses it before the engine is touched
    }
    auto& r = rig();
    auto& engine = *r.engine;
    klvn::json::ScopedStreamReason reason(klvn::json::StreamReason::DAW);
    bool checked = true;
    try
    {
        klvn::json::checkEngineState(document);
    }
    catch (const std::exception&)
    {
        checked = false;
    }
    std::lock_guard guard(engine.engineMutex);
    try
    {
        klvn::json::unstreamEngineState(engine, document);
    }
    catch (const std::exception&)
    {
        if (checked)
            std::abort(); // the check passed a state the engine refuses
        if (saved(engine) != r.startSaved)
            std::abort(); // a refused state changed the engine
        return 0;
    }
    if (!checked)
        std::abort(); // the check refused a state the engine loads
    // The next input must meet the starting state and nothing that this one left behind.
    resetToStart(r);
    if (saved(engine) != r.startSaved)
        std::abort(); // an accepted state outlived the load of the starting state
    return 0;
}
