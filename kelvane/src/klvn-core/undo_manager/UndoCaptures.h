/*
 * Undo captures of the zone and group storage records that value edits change.
 *
 * A capture copies one entry of a record array (or one whole record) of every selected zone, or
 * of every selected group, of the selected part into a `PayloadUndoableItem` and stores it under
 * a key made of the record kind and the entry index ("Zone Envelope/2"), so that the value
 * updates of one edit gesture coalesce into the step stored when the gesture began.
 *
 * Each record kind is a Spec: the record type, whether zones or groups own it, how many entries
 * the owner holds, the key prefix and how to reach entry i of an owner.
 *
 * Threads: serialization thread, engine mutex held.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/Engine.h"
#include "selection/SelectionManager.h"
#include "undo_manager/UndoHistory.h"

namespace klvn::undo
{
namespace detail
{
template <typename Record, typename Owner, std::size_t Count, Record& (*Entry)(Owner&, std::size_t)>
struct StorageSpec
{
    using record_t = Record;
    using owner_t = Owner;
    static constexpr bool forZone = std::is_same_v<Owner, engine::Zone>;
    /// Entries per owner; 1 for a single record, which is captured with index -1.
    static constexpr std::size_t count = Count;
    static record_t& entry(owner_t& o, std::size_t i) { return Entry(o, i); }
};

inline modulation::modulators::AdsrStorage& zoneEg(engine::Zone& z, std::size_t i)
{
    return z.egStorage[i];
}
inline modulation::modulators::AdsrStorage& groupEg(engine::Group& g, std::size_t i)
{
    return g.egStorage[i];
}
inline modulation::ModulatorStorage& zoneMod(engine::Zone& z, std::size_t i)
{
    return z.modulatorStorage[i];
}
inline modulation::ModulatorStorage& groupMod(engine::Group& g, std::size_t i)
{
    return g.modulatorStorage[i];
}
inline modulation::MiscSourceStorage& zoneMisc(engine::Zone& z, std::size_t)
{
    return z.miscSourceStorage;
}
inline modulation::MiscSourceStorage& groupMisc(engine::Group& g, std::size_t)
{
    return g.miscSourceStorage;
}
inline modulation::AudioSourceStorage& zoneAudio(engine::Zone& z, std::size_t)
{
    return z.audioSourceStorage;
}
inline modulation::AudioSourceStorage& groupAudio(engine::Group& g, std::size_t)
{
    return g.audioSourceStorage;
}
inline dsp::processor::ProcessorStorage& zoneProc(engine::Zone& z, std::size_t i)
{
    return z.processorStorage[i];
}
inline dsp::processor::ProcessorStorage& groupProc(engine::Group& g, std::size_t i)
{
    return g.processorStorage[i];
}
inline engine::Zone::ZoneMappingData& zoneMapping(engine::Zone& z, std::size_t)
{
    return z.mapping;
}
inline engine::Zone::Variants& zoneVariants(engine::Zone& z, std::size_t)
{
    return z.variantData;
}
inline engine::Zone::ZoneOutputInfo& zoneOutput(engine::Zone& z, std::size_t)
{
    return z.outputInfo;
}
inline engine::Group::GroupOutputInfo& groupOutput(engine::Group& g, std::size_t)
{
    return g.outputInfo;
}
} // namespace detail

#define KLVN_UNDO_SPEC(Name, Record, Owner, Count, Entry, Prefix)                                  \
    struct Name : detail::StorageSpec<Record, Owner, Count, &detail::Entry>                        \
    {                                                                                              \
        static constexpr std::string_view keyPrefix{Prefix};                                       \
    }

KLVN_UNDO_SPEC(ZoneEgSpec, modulation::modulators::AdsrStorage, engine::Zone, 5, zoneEg,
               "Zone Envelope/");
KLVN_UNDO_SPEC(GroupEgSpec, modulation::modulators::AdsrStorage, engine::Group, 5, groupEg,
               "Group Envelope/");
KLVN_UNDO_SPEC(ZoneModStorageSpec, modulation::ModulatorStorage, engine::Zone, 4, zoneMod,
               "Zone Modulator/");
KLVN_UNDO_SPEC(GroupModStorageSpec, modulation::ModulatorStorage, engine::Group, 4, groupMod,
               "Group Modulator/");
KLVN_UNDO_SPEC(ZoneMiscModSpec, modulation::MiscSourceStorage, engine::Zone, 1, zoneMisc,
               "Zone MiscMod/");
KLVN_UNDO_SPEC(GroupMiscModSpec, modulation::MiscSourceStorage, engine::Group, 1, groupMisc,
               "Group MiscMod/");
KLVN_UNDO_SPEC(ZoneAudioModSpec, modulation::AudioSourceStorage, engine::Zone, 1, zoneAudio,
               "Zone AudioMod/");
KLVN_UNDO_SPEC(GroupAudioModSpec, modulation::AudioSourceStorage, engine::Group, 1, groupAudio,
               "Group AudioMod/");
KLVN_UNDO_SPEC(ZoneProcessorSpec, dsp::processor::ProcessorStorage, engine::Zone, 4, zoneProc,
               "Zone Processor/");
KLVN_UNDO_SPEC(GroupProcessorSpec, dsp::processor::ProcessorStorage, engine::Group, 4, groupProc,
               "Group Processor/");
KLVN_UNDO_SPEC(ZoneMappingSpec, engine::Zone::ZoneMappingData, engine::Zone, 1, zoneMapping,
               "Zone Mapping/");
KLVN_UNDO_SPEC(ZoneVariantsSpec, engine::Zone::Variants, engine::Zone, 1, zoneVariants,
               "Zone Variants/");
KLVN_UNDO_SPEC(ZoneOutputInfoSpec, engine::Zone::ZoneOutputInfo, engine::Zone, 1, zoneOutput,
               "Zone Output/");
KLVN_UNDO_SPEC(GroupOutputInfoSpec, engine::Group::GroupOutputInfo, engine::Group, 1, groupOutput,
               "Group Output/");
#undef KLVN_UNDO_SPEC

/// One undo step of a Spec: entry `index` of each captured owner as it was.
template <typename Spec> class PayloadUndoableItem : public UndoableItem
{
  public:
    using Address = selection::SelectionManager::ZoneAddress;
    std::int32_t index{-1};
    std::vector<std::pair<Address, typename Spec::record_t>> entries;
};

/// The selected zones (Spec::forZone) or groups of the selected part.
template <typename Spec>
const selection::SelectionManager::AddressSet& targetsOf(const engine::Engine& engine)
{
    const auto& sm = *engine.selectionManager;
    return Spec::forZone ? sm.selectedZonesOfSelectedPart() : sm.selectedGroupsOfSelectedPart();
}

template <typename Spec>
typename Spec::owner_t* ownerAt(engine::Engine& engine,
                                const selection::SelectionManager::ZoneAddress& a)
{
    if constexpr (Spec::forZone)
        return engine.zoneAt(a.part, a.group, a.zone);
    else
        return engine.groupAt(a.part, a.group);
}

/// The capture of one Spec. Nothing when the selected part has no selected owners or `index`
/// names no entry (single records take -1). In continuous-edit mode with the key current only
/// the host is told the project changed.
template <typename Spec>
void captureUndo(engine::Engine& engine, std::int32_t index, UndoHistory::StoreMode mode)
{
    const auto& targets = targetsOf<Spec>(engine);
    if (targets.empty())
        return;
    if (Spec::count > 1 && (index < 0 || static_cast<std::size_t>(index) >= Spec::count))
        return;
    const std::string key = std::string(Spec::keyPrefix) + std::to_string(index);
    auto& history = engine.undoHistory;
    if (mode == UndoHistory::CONTINUOUS_EDIT && history.holdsCoalescingKey() &&
        history.currentCoalescingKey() == key)
    {
        engine.messageController->postUndoRedoRefresh();
        return;
    }
    auto item = std::make_unique<PayloadUndoableItem<Spec>>();
    item->index = index;
    const auto entryIndex = Spec::count > 1 ? static_cast<std::size_t>(index) : std::size_t{0};
    for (const auto& a : targets)
        if (auto* owner = ownerAt<Spec>(engine, a))
            item->entries.emplace_back(a, Spec::entry(*owner, entryIndex));
    history.storeUndoStepWithKey(engine, std::move(item), key, mode);
}

inline void captureZoneEgUndo(engine::Engine& e, std::int32_t i, UndoHistory::StoreMode m)
{
    captureUndo<ZoneEgSpec>(e, i, m);
}
inline void captureGroupEgUndo(engine::Engine& e, std::int32_t i, UndoHistory::StoreMode m)
{
    captureUndo<GroupEgSpec>(e, i, m);
}
inline void captureZoneModStorageUndo(engine::Engine& e, std::int32_t i, UndoHistory::StoreMode m)
{
    captureUndo<ZoneModStorageSpec>(e, i, m);
}
inline void captureGroupModStorageUndo(engine::Engine& e, std::int32_t i, UndoHistory::StoreMode m)
{
    captureUndo<GroupModStorageSpec>(e, i, m);
}
inline void captureZoneMiscModUndo(engine::Engine& e, std::int32_t i, UndoHistory::StoreMode m)
{
    captureUndo<ZoneMiscModSpec>(e, i, m);
}
inline void captureGroupMiscModUndo(engine::Engine& e, std::int32_t i, UndoHistory::StoreMode m)
{
    captureUndo<GroupMiscModSpec>(e, i, m);
}
inline void captureZoneProcessorUndo(engine::Engine& e, std::int32_t slot, UndoHistory::StoreMode m)
{
    captureUndo<ZoneProcessorSpec>(e, slot, m);
}
inline void captureGroupProcessorUndo(engine::Engine& e, std::int32_t slot,
                                      UndoHistory::StoreMode m)
{
    captureUndo<GroupProcessorSpec>(e, slot, m);
}
inline void captureZoneVariantsUndo(engine::Engine& e, std::int32_t i, UndoHistory::StoreMode m)
{
    captureUndo<ZoneVariantsSpec>(e, i, m);
}
} // namespace klvn::undo
