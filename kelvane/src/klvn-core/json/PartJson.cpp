/*
 * Turns a part into its JSON document and back, and swaps a whole part of an engine for a stored
 * one. Writing builds the part without groups first and then appends them. The reading entry
 * points share one routine, which checks the groups, clears the old ones, and then reads the
 * sample list, configuration, names, macros, effect slots, groups and selection in that order.
 * Macros, samples and selection belong to the engine rather than the part, so a part outside an
 * engine skips them and a separate check reads them into throwaway records. Replacement reads into
 * a fresh part and rolls the engine back on failure.
 */
#include "json/PartJson.h"
#include <tao/json/value.hpp>

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "engine/BusEffect.h"
#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Patch.h"
#include "json_records/BusEffectStorageJson.h"
#include "json_records/JsonRules.h"
#include "json/LoadRollback.h"
#include "json_records/MacroJson.h"
#include "json/PartConfigurationJson.h"
#include "json/PartNamesJson.h"
#include "json_records/SampleFileAddressJson.h"
#include "json/SelectionStateJson.h"
#include "json_records/StreamContext.h"
#include "json/ZoneGroupJson.h"
#include "messaging/MessageController.h"
#include "sample/SampleManager.h"

namespace klvn::json
{
namespace
{
// Null both for a part outside a patch and for one whose patch has no engine. Callers test the
// result and leave out whatever the engine holds.
engine::Engine* engineOfPart(const engine::Part& part) noexcept
{
    return part.parentPatch ? part.parentPatch->parentEngine : nullptr;
}

// The slot is signed, so both ends are tested: a negative number would otherwise turn into a huge
// index once it is cast to std::size_t.
bool slotIsPart(std::int16_t slot) noexcept
{
    return slot >= 0 && slot < engine::Engine::numParts;
}

// Without an engine or a sample manager the result is an empty array, so the key is still written
// and a reader finds a list.
tao::json::value samplesUsedByPartToJson(const engine::Part& part)
{
    const auto* engine = engineOfPart(part);
    if (!engine || !engine->sampleManager)
        return tao::json::empty_array;
    return sampleAddressPairsToJson(
        engine->sampleManager->getSampleAddressesFor(part.getSamplesUsedByPart()));
}

// Works in two passes over a local copy: every macro is snapshotted, the reader runs over the
// copy, and only then are the engine's macros replaced. If the reader throws, no macro of the
// engine has changed yet.
void readPartMacros(const tao::json::value& macrosValue, engine::Engine& engine, std::int16_t slot)
{
    PartMacros macros{};
    for (std::int16_t m = 0; m < engine::Engine::macrosPerPart; ++m)
        macros[static_cast<std::size_t>(m)] = engine.macroSnapshot(slot, m);
    macrosFromJson(macrosValue, macros);
    for (std::int16_t m = 0; m < engine::Engine::macrosPerPart; ++m)
    {
        auto& macro = macros[static_cast<std::size_t>(m)];
        // A macro lives where its slot is, whatever the document says.
        macro.part = slot;
        macro.index = m;
        engine.replaceMacro(slot, m, macro);
    }
}
} // namespace

// Null entries in the part's group list are skipped, so the stored array can be shorter than the
// list and holds no gaps.
tao::json::value partToJson(const engine::Part& part)
{
    auto v = partToJsonWithoutGroups(part);
    auto& groups = v["groups"].get_array();
    for (const auto& g : part.groups)
        if (g)
            groups.push_back(groupToJson(*g));
    return v;
}

tao::json::value partToJsonWithoutGroups(const engine::Part& part)
{
    tao::json::value v = tao::json::empty_object;
    v["config"] = partConfigurationToJson(part.configuration);
    v["names"] = partNamesToJson(part.names);
    v["groups"] = tao::json::empty_array;
    PartMacros macros{};
    // A part in no engine, or with a number outside the slots, still stores a full set of macros,
    // at their default values.
    if (const auto* engine = engineOfPart(part); engine && slotIsPart(part.partNumber))
        for (std::int16_t m = 0; m < engine::Engine::macrosPerPart; ++m)
        {
            // A macro in mid-glide is stored where the glide ends.
            auto& macro = macros[static_cast<std::size_t>(m)];
            macro = engine->macroSnapshot(part.partNumber, m);
            macro.value = part.macroValueToStore(m);
        }
    v["macros"] = macrosToJson(macros);
    v["partEffectStorage"] = busEffectStorageArrayToJson(part.partEffectStorage);
    // These keys go only into a document that must stand on its own; a part stored for another
    // reason leaves its version and samples to the surrounding document.
    if (streamContext().reason == StreamReason::PART)
    {
        v["streamingVersion"] = static_cast<std::uint64_t>(currentStreamVersion);
        v["streamedForPart"] = true;
        v["samplesUsedByPart"] = samplesUsedByPartToJson(part);
        const auto* engine = engineOfPart(part);
        if (engine && engine->serviceEntryPoints().partSelectionToJson)
            v["selection"] =
                engine->serviceEntryPoints().partSelectionToJson(*engine, part.partNumber);
    }
    return v;
}

namespace
{
// `groupsRead`: the part's groups read already (null: read from "groups"); `trial`: the part is
// only a trial of a load and never plays, so its effects are not built.
void readPart(const tao::json::value& v, engine::Part& part,
              std::vector<std::unique_ptr<engine::Group>>* groupsRead, bool trial)
{
    (void)v.get_object();
    const bool listing = streamContext().reason == StreamReason::LISTING;
    // A document without its groups is refused before the part loses anything.
    const tao::json::value* groups = nullptr;
    if (!listing)
    {
        groups = v.find("groups");
        if (!groups)
            throw std::out_of_range("JSON object key \"groups\" not found");
        (void)groups->get_array();
    }
    // From here on the part changes. A later exception leaves it without its old groups, which is
    // why a caller that must keep the old part reads into a fresh one.
    part.groups.clear();

    auto* engine = engineOfPart(part);
    // A stand-alone part document carries its own version, under which everything in it is
    // read, its sample list included.
    std::optional<ScopedVersionedRead> versioned;
    // The version scope is held in an optional of the whole function, so it outlives this block
    // and covers configuration, names, slots and groups too. It closes on the early return and on
    // an exception alike.
    if (flagOr(v, "streamedForPart", false))
    {
        const auto version = numberOr<std::uint64_t>(v, "streamingVersion", 0);
        versioned.emplace(version);
        if (!listing && engine)
        {
            if (engine->messageController)
                warnIfNewerStream(*engine->messageController, version);
            SampleAddressPairs samples;
            if (const auto* used = v.find("samplesUsedByPart"))
                sampleAddressPairsFromJson(*used, samples);
            // Samples are restored before the groups are read further down, so that they are in
            // the manager by the time the zones arrive. A document without a list passes an empty
            // one.
            if (engine->sampleManager)
                engine->sampleManager->restoreFromSampleAddressesAndIDs(samples);
            engine->onPartConfigurationUpdated();
        }
    }

    if (isVersionedReadAtMost(lastStreamWithTopLevelChannel))
    {
        std::int16_t channel = part.configuration.channel;
        // A channel outside -1..15 becomes -1: 15 is kept, 16 and -2 both turn into -1. Without
        // the key the configuration keeps its channel.
        if (readIfPresent(v, "channel", channel))
            part.configuration.channel = channel >= -1 && channel <= 15 ? channel : -1;
    }
    else if (const auto* config = v.find("config"))
        partConfigurationFromJson(*config, part.configuration);
    if (const auto* names =
            v.find(isVersionedReadAtMost(lastStreamWithNamesInConfig) ? "config" : "names"))
        partNamesFromJson(*names, part.names);

    if (const auto* macrosValue = v.find("macros");
        macrosValue && engine && slotIsPart(part.partNumber))
        readPartMacros(*macrosValue, *engine, part.partNumber);

    // Reset first, because fewer elements than slots may be stored: with two elements, slots 0 and
    // 1 are read and the others stay at their defaults. Without the key, all are cleared.
    part.partEffectStorage.fill(engine::BusEffectStorage{});
    if (const auto* slots = v.find("partEffectStorage"))
    {
        const auto& elements = slots->get_array();
        const auto n = std::min(elements.size(), part.partEffectStorage.size());
        for (std::size_t i = 0; i < n; ++i)
            busEffectStorageFromJson(elements[i], part.partEffectStorage[i]);
    }

    // Must come before the group loop: under LISTING the pointer to the stored groups was never
    // set, and the loop would dereference null.
    if (listing)
        return;
    if (groupsRead)
    {
        for (auto& group : *groupsRead)
        {
            // The group joins the part before it is finished, since finishing depends on the
            // engine the part sits in. Outside an engine this step is left out.
            part.addGroup(std::move(group));
            if (engine)
                finishGroupRead(*part.groups.back());
        }
        // The moved-from entries are null pointers by now; clearing hands the caller an empty
        // vector instead of a row of nulls.
        groupsRead->clear();
    }
    else
    {
        for (const auto& element : groups->get_array())
        {
            part.addGroup(std::make_unique<engine::Group>());
            groupFromJson(element, *part.groups.back());
        }
    }
    // The part's remembered selection, pointed at the slot it is read into.
    if (const auto* selection = v.find("selection");
        selection && engine && engine->serviceEntryPoints().replacePartSelectionFromJson)
        engine->serviceEntryPoints().replacePartSelectionFromJson(*engine, part.partNumber,
                                                                  *selection);
    // The effects follow the stored slots; keyswitch, channel and round-robin state start over.
    if (!trial)
        part.initializeAfterUnstream(engine);
}
} // namespace

void partFromJson(const tao::json::value& v, engine::Part& part)
{
    readPart(v, part, nullptr, false);
}

void partFromJson(const tao::json::value& v, engine::Part& part,
                  std::vector<std::unique_ptr<engine::Group>>& groupsRead)
{
    readPart(v, part, &groupsRead, false);
}

void partTrialFromJson(const tao::json::value& v, engine::Part& part,
                       std::vector<std::unique_ptr<engine::Group>>* groupsRead)
{
    readPart(v, part, groupsRead, true);
}

void checkPartEngineRecords(const tao::json::value& v)
{
    (void)v.get_object();
    // The conditions here mirror those of the real read: under LISTING neither the sample list nor
    // the selection is read, so faults in them raise nothing.
    const bool listing = streamContext().reason == StreamReason::LISTING;
    std::optional<ScopedVersionedRead> versioned;
    if (flagOr(v, "streamedForPart", false))
    {
        versioned.emplace(numberOr<std::uint64_t>(v, "streamingVersion", 0));
        SampleAddressPairs samples;
        if (const auto* used = v.find("samplesUsedByPart"); used && !listing)
            sampleAddressPairsFromJson(*used, samples);
    }
    if (const auto* macrosValue = v.find("macros"))
    {
        PartMacros macros{};
        macrosFromJson(*macrosValue, macros);
    }
    if (const auto* selection = v.find("selection"); selection && !listing)
    {
        SelectionState state;
        selectionStateFromJson(*selection, state);
    }
}

void replacePartFromJson(const tao::json::value& v, engine::Engine& engine, std::int16_t slot)
{
    // Refused before any voice is stopped, so a bad slot has no effect on the engine.
    if (!slotIsPart(slot))
        throw std::out_of_range("part slot out of range");
    auto& current = engine.patch->parts[static_cast<std::size_t>(slot)];
    engine.stopAllSounds();
    // Set up before the read, because reading writes straight into the engine's samples, macros
    // and selection, and not just into the fresh part.
    LoadRollback rollback(engine, slot);
    const engine::BusEffectLoadReport refusedEffects(engine);
    auto fresh = std::make_unique<engine::Part>(slot);
    // This link lets the read find the engine; without it the macros, samples and selection of the
    // document would be skipped.
    fresh->parentPatch = engine.patch.get();
    // Keys absent from the document leave these fields alone, so the copies decide what the new
    // part then shows.
    fresh->configuration = current->configuration;
    fresh->names = current->names;
    // Needed before the read, which ends by building the part's effects.
    fresh->setSampleRate(engine.patch->sampleRate, engine.patch->sampleRateInv);
    try
    {
        partFromJson(v, *fresh);
    }
    catch (...)
    {
        // The half-read part is destroyed before the engine's state is put back; the slot still
        // holds the old part, as it is only assigned after a full read.
        fresh.reset();
        rollback.restore();
        throw;
    }
    current = std::move(fresh);
    engine.patch->markPartLive(slot);
    engine.markTreeChanged();
}
} // namespace klvn::json
