#include "json/EngineState.h"
#include <tao/json.hpp>

#include <exception>
#include <memory>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>
#include <tao/json/events/from_string.hpp>
#include <tao/json/events/to_value.hpp>
#include <tao/json/msgpack.hpp>

#include "engine/Engine.h"
#include "protocol/BoundedValueBuilder.h"
#include "json/MacroJson.h"
#include "json/PatchBussesJson.h"
#include "json/StreamContext.h"
#include "protocol/PayloadConversion.h"
#include "utils/Logging.h"

namespace klvn::json
{
namespace
{
using EngineMacros = std::array<PartMacros, engine::Engine::numParts>;

// The macros of a blank patch: every part's macros at their defaults.
EngineMacros blankMacros()
{
    EngineMacros macros{};
    for (std::size_t p = 0; p < macros.size(); ++p)
    {
        for (std::size_t m = 0; m < macros[p].size(); ++m)
        {
            auto& macro = macros[p][m];
            macro.part = static_cast<std::int16_t>(p);
            macro.index = static_cast<std::int16_t>(m);
            macro.name = engine::Macro::defaultName(static_cast<int>(m));
        }
    }
    return macros;
}

const tao::json::value* member(const tao::json::value::object_t& o, const char* key)
{
    const auto it = o.find(key);
    return it == o.end() ? nullptr : &it->second;
}

tao::json::value partToJson(const engine::Engine& engine, std::int16_t part)
{
    PartMacros macros;
    for (std::int16_t m = 0; m < engine::Engine::macrosPerPart; ++m)
        macros[static_cast<std::size_t>(m)] = engine.macroSnapshot(part, m);
    return tao::json::value{{"groups", tao::json::empty_array}, {"macros", macrosToJson(macros)}};
}

void partFromJson(const tao::json::value& v, std::size_t part, EngineMacros& macros)
{
    const auto& o = v.get_object();
    if (const auto* x = member(o, "macros"))
    {
        auto& partMacros = macros[part];
        macrosFromJson(*x, partMacros);
        for (std::size_t m = 0; m < partMacros.size(); ++m)
        {
            // A macro lives where its slot is, whatever a damaged document says.
            partMacros[m].part = static_cast<std::int16_t>(part);
            partMacros[m].index = static_cast<std::int16_t>(m);
        }
    }
}

// A document newer than this build is read as far as it is understood; the user is told.
void warnIfNewerStream(engine::Engine& engine, std::uint64_t version)
{
    if (version <= currentStreamVersion)
        return;
    engine.messageController->reportWarningToClient(
        "Saved by a newer Kelvane",
        fmt::format("This was saved by a newer version of Kelvane (stream version {}) than this "
                    "one ({}). Some "
                    "settings may not load. Update Kelvane to load it fully.",
                    streamVersionText(version), streamVersionText(currentStreamVersion)),
        "src/klvn-core/json/engine_traits", 77);
}
} // namespace

std::string streamVersionText(std::uint64_t version)
{
    return fmt::format("{:04x}-{:02x}-{:02x}", (version >> 16) & 0xFFFF, (version >> 8) & 0xFF,
                       version & 0xFF);
}

std::string toText(const tao::json::value& v, bool pretty)
{
    return pretty ? tao::json::to_string(v, 3) : tao::json::to_string(v);
}

tao::json::value parseStream(std::string_view bytes, bool msgpack)
{
    protocol::BoundedValueBuilder builder(maxDocumentNesting, "document");
    if (msgpack)
    {
        if (bytes.empty())
            throw std::runtime_error("empty msgpack stream");
        tao::json::msgpack::events::from_string(builder, bytes.data(), bytes.size());
    }
    else
    {
        tao::json::events::from_string(builder, bytes.data(), bytes.size());
    }
    return std::move(builder.value);
}

tao::json::value engineStateToJson(const engine::Engine& engine)
{
    if (streamContext().reason == StreamReason::IN_PROCESS)
        KLVN_LOG_WARNING("Engine is streaming for state 'IN_PROCESS'");

    tao::json::value parts = tao::json::empty_array;
    for (std::int16_t p = 0; p < engine::Engine::numParts; ++p)
        parts.get_array().push_back(partToJson(engine, p));

    return tao::json::value{
        {"patch", tao::json::value{{"busses", bussesToJson(engine.patch->busses)},
                                   {"parts", std::move(parts)}}},
        {"streamingVersion", currentStreamVersion},
        {"streamingVersionHumanReadable", streamVersionText(currentStreamVersion)}};
}

void engineStateFromJson(const tao::json::value& document, engine::Engine& engine)
{
    const auto& o = document.get_object();
    std::uint64_t version{0};
    if (const auto* x = member(o, "streamingVersion"))
        version = static_cast<std::uint32_t>(messaging::client::payloadFromJson<std::int32_t>(*x));
    KLVN_LOG_ALWAYS("Unstreaming engine state. Stream version : " + streamVersionText(version));
    warnIfNewerStream(engine, version);

    ScopedVersionedRead versioned(version);
    auto macros = blankMacros();
    // The mixer is read into a bus set of its own (at its defaults, as after a reset) and only
    // installed once the whole document has been read.
    auto busses = std::make_unique<engine::Patch::Busses>();
    if (const auto* patch = member(o, "patch"))
    {
        if (const auto* stored = member(patch->get_object(), "busses");
            stored && streamContext().reason != StreamReason::LISTING)
            bussesFromJson(*stored, *busses);
        const auto* partsValue = member(patch->get_object(), "parts");
        if (!partsValue)
            throw std::runtime_error("JSON object key \"parts\" not found in \"patch\"");
        const auto& parts = partsValue->get_array();
        const auto n = std::min<std::size_t>(parts.size(), engine::Engine::numParts);
        for (std::size_t p = 0; p < n; ++p)
        {
            if (!parts[p].is_null())
                partFromJson(parts[p], p, macros);
        }
    }

    // Everything has been read: only now does the engine change. The buses take the stored
    // settings and rebuild their effects from them.
    auto& live = engine.patch->busses;
    live.mainBus.busSendStorage = busses->mainBus.busSendStorage;
    live.mainBus.busEffectStorage = busses->mainBus.busEffectStorage;
    for (std::size_t b = 0; b < live.partBusses.size(); ++b)
    {
        live.partBusses[b].busSendStorage = busses->partBusses[b].busSendStorage;
        live.partBusses[b].busEffectStorage = busses->partBusses[b].busEffectStorage;
    }
    for (std::size_t b = 0; b < live.auxBusses.size(); ++b)
    {
        live.auxBusses[b].busSendStorage = busses->auxBusses[b].busSendStorage;
        live.auxBusses[b].busEffectStorage = busses->auxBusses[b].busEffectStorage;
    }
    live.initializeAfterUnstream(&engine);
    for (std::size_t p = 0; p < macros.size(); ++p)
    {
        for (std::size_t m = 0; m < macros[p].size(); ++m)
        {
            engine.replaceMacro(static_cast<std::int16_t>(p), static_cast<std::int16_t>(m),
                                macros[p][m]);
        }
    }
}

std::string streamEngineState(const engine::Engine& engine, bool pretty)
{
    return toText(engineStateToJson(engine), pretty);
}

void unstreamEngineState(engine::Engine& engine, std::string_view bytes, bool msgpack)
{
    const auto document = parseStream(bytes, msgpack);
    engineStateFromJson(document, engine);
    engine.sendFullRefreshToClient();
}
} // namespace klvn::json
