#include "json/PartJson.h"
#include <tao/json.hpp>

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "engine/Engine.h"
#include "engine/Part.h"
#include "engine/Patch.h"
#include "json/BusEffectStorageJson.h"
#include "json/JsonRules.h"
#include "json/MacroJson.h"
#include "json/PartConfigurationJson.h"
#include "json/PartNamesJson.h"
#include "json/StreamContext.h"
#include "json/ZoneGroupJson.h"

namespace klvn::json
{
namespace
{
engine::Engine* engineOfPart(const engine::Part& part) noexcept
{
    return part.parentPatch ? part.parentPatch->parentEngine : nullptr;
}

bool slotIsPart(std::int16_t slot) noexcept
{
    return slot >= 0 && slot < engine::Engine::numParts;
}
} // namespace

tao::json::value partToJson(const engine::Part& part)
{
    tao::json::value v = tao::json::empty_object;
    v["config"] = partConfigurationToJson(part.configuration);
    v["names"] = partNamesToJson(part.names);
    tao::json::value groups = tao::json::empty_array;
    for (const auto& g : part.groups)
        if (g)
            groups.get_array().push_back(groupToJson(*g));
    v["groups"] = std::move(groups);
    PartMacros macros{};
    if (const auto* engine = engineOfPart(part); engine && slotIsPart(part.partNumber))
        for (std::int16_t m = 0; m < engine::Engine::macrosPerPart; ++m)
            macros[static_cast<std::size_t>(m)] = engine->macroSnapshot(part.partNumber, m);
    v["macros"] = macrosToJson(macros);
    v["partEffectStorage"] = busEffectStorageArrayToJson(part.partEffectStorage);
    if (streamContext().reason == StreamReason::PART)
    {
        v["streamingVersion"] = static_cast<std::uint64_t>(currentStreamVersion);
        v["streamedForPart"] = true;
    }
    return v;
}

void partFromJson(const tao::json::value& v, engine::Part& part)
{
    (void)v.get_object();
    part.groups.clear();

    std::optional<ScopedVersionedRead> versioned;
    if (flagOr(v, "streamedForPart", false))
        versioned.emplace(numberOr<std::uint64_t>(v, "streamingVersion", 0));

    if (const auto* config = v.find("config"))
        partConfigurationFromJson(*config, part.configuration);
    if (const auto* names = v.find("names"))
        partNamesFromJson(*names, part.names);

    auto* engine = engineOfPart(part);
    if (const auto* macrosValue = v.find("macros");
        macrosValue && engine && slotIsPart(part.partNumber))
    {
        PartMacros macros{};
        for (std::int16_t m = 0; m < engine::Engine::macrosPerPart; ++m)
            macros[static_cast<std::size_t>(m)] = engine->macroSnapshot(part.partNumber, m);
        macrosFromJson(*macrosValue, macros);
        for (std::int16_t m = 0; m < engine::Engine::macrosPerPart; ++m)
        {
            auto& macro = macros[static_cast<std::size_t>(m)];
            // A macro lives where its slot is, whatever the document says.
            macro.part = part.partNumber;
            macro.index = m;
            engine->replaceMacro(part.partNumber, m, macro);
        }
    }

    if (const auto* slots = v.find("partEffectStorage"))
    {
        part.partEffectStorage.fill(engine::BusEffectStorage{});
        const auto& elements = slots->get_array();
        const auto n = std::min(elements.size(), part.partEffectStorage.size());
        for (std::size_t i = 0; i < n; ++i)
            busEffectStorageFromJson(elements[i], part.partEffectStorage[i]);
    }

    const auto* groups = v.find("groups");
    if (!groups)
        throw std::out_of_range("JSON object key \"groups\" not found");
    for (const auto& element : groups->get_array())
    {
        part.addGroup(std::make_unique<engine::Group>());
        groupFromJson(element, *part.groups.back());
    }
    // The effects follow the stored slots; keyswitch, channel and round-robin state start over.
    part.initializeAfterUnstream(engine);
}
} // namespace klvn::json
