/*
 * The record kinds of the payload undo steps and their capture and store functions.
 *
 * Zone and group record kinds copy one entry of a record array (or one whole record) of each zone
 * or group they are given; the capture function takes the selected zones, or the selected groups,
 * of the selected part. The key is the display name, "/" and the entry index ("Zone Envelope/2";
 * -1 for single records), so that the value updates of one edit gesture coalesce into the step
 * stored when the gesture began.
 *
 * The mixer and part record kinds reuse the three address fields: bus effects (part, bus, slot; a
 * bus below 0 names a part's own slot), bus sends (bus in the group field, read as 16 bits; above
 * 20 the main bus) and part configurations (part). Their index is only the caller's key number.
 *
 * Threads: capture and store functions on the serialization thread, engine mutex held. The
 * write-back hooks run on the audio thread (see PayloadUndoableItem.h).
 */
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/BusEffect.h"
#include "engine/Engine.h"
#include "engine/Patch.h"
#include "engine/Zone.h"
#include "selection/SelectionManager.h"
#include "undo_manager/PayloadUndoableItem.h"
#include "undo_manager/UndoHistory.h"

namespace klvn::undo
{
/// What the editor is sent after zone record kinds restore: the lead zone's data when the selected
/// part's lead zone exists, then the selected part's zone mapping summary. Serialization thread.
void leadZoneRefresh(engine::Engine& engine);
/// The lead group's data when the selected part's lead group exists. Serialization thread.
void leadGroupRefresh(engine::Engine& engine);

namespace detail
{
/// Defaults of the write-back hooks.
struct SpecHooks
{
    static constexpr bool validIndex(std::int32_t) noexcept { return true; }
    template <typename Payload>
    static void beforeRestore(engine::Engine&, const Address&, std::int32_t,
                              const Payload&) noexcept
    {
    }
    template <typename Payload> static void write(Payload& live, const Payload& p) noexcept
    {
        live = p;
    }
    static void afterRestore(engine::Engine&, const Address&, std::int32_t) noexcept {}
};

/// A zone's value lag (a group's edit ramp) whose destination lies inside `record` is cancelled,
/// so that it does not overwrite the record on the next block. Audio thread.
void cancelValueLagInside(engine::Zone& zone, const void* record, std::size_t size) noexcept;
void cancelValueLagInside(engine::Group& group, const void* record, std::size_t size) noexcept;

template <typename Record, typename Owner, std::size_t Count, Record& (*Entry)(Owner&, std::size_t)>
struct StorageSpec : SpecHooks
{
    using record_t = Record;
    using Payload = Record;
    using owner_t = Owner;
    static constexpr bool forZone = std::is_same_v<Owner, engine::Zone>;
    /// Entries per owner; 1 for a single record, which is captured with index -1.
    static constexpr std::size_t count = Count;
    static record_t& entry(owner_t& o, std::size_t i) { return Entry(o, i); }

    static constexpr bool validIndex(std::int32_t index) noexcept
    {
        return count == 1 || (index >= 0 && static_cast<std::size_t>(index) < count);
    }

    static owner_t* ownerAt(engine::Engine& engine, const Address& a) noexcept
    {
        if constexpr (forZone)
            return engine.zoneAt(a.part, a.group, a.zone);
        else
            return engine.groupAt(a.part, a.group);
    }

    static Payload* payloadIn(engine::Engine& engine, const Address& a, std::int32_t index) noexcept
    {
        if (!validIndex(index))
            return nullptr;
        auto* owner = ownerAt(engine, a);
        if (!owner)
            return nullptr;
        return &Entry(*owner, count > 1 ? static_cast<std::size_t>(index) : std::size_t{0});
    }

    static void beforeRestore(engine::Engine& engine, const Address& a, std::int32_t index,
                              const Payload&) noexcept
    {
        if (auto* owner = ownerAt(engine, a))
            cancelValueLagInside(*owner, payloadIn(engine, a, index), sizeof(Payload));
    }

    static void notifyAfterRestore(engine::Engine& engine, const std::vector<Address>&)
    {
        if constexpr (forZone)
            leadZoneRefresh(engine);
        else
            leadGroupRefresh(engine);
    }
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
inline voice::modulation::VoiceRoutingTable::Routing& zoneRow(engine::Zone& z, std::size_t i)
{
    return z.routingTable.routes[i];
}
inline modulation::GroupRoutingTable::Routing& groupRow(engine::Group& g, std::size_t i)
{
    return g.routingTable.routes[i];
}
inline voice::modulation::VoiceRoutingTable& zoneTable(engine::Zone& z, std::size_t)
{
    return z.routingTable;
}
inline modulation::GroupRoutingTable& groupTable(engine::Group& g, std::size_t)
{
    return g.routingTable;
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
inline engine::GroupTriggerConditions& groupTriggers(engine::Group& g, std::size_t)
{
    return g.triggerConditions;
}
} // namespace detail

#define KLVN_UNDO_SPEC(Name, Record, Owner, Count, Entry, Display)                                 \
    struct Name : detail::StorageSpec<Record, Owner, Count, &detail::Entry>                        \
    {                                                                                              \
        static constexpr std::string_view displayName{Display};                                    \
    }
#define KLVN_UNDO_SPEC_WITH_HOOKS(Name, Record, Owner, Count, Entry, Display)                      \
    struct Name : detail::StorageSpec<Record, Owner, Count, &detail::Entry>                        \
    {                                                                                              \
        static constexpr std::string_view displayName{Display};                                    \
        static void afterRestore(engine::Engine& engine, const Address& a,                         \
                                 std::int32_t index) noexcept;                                     \
        static void notifyAfterRestore(engine::Engine& engine, const std::vector<Address>& list);  \
    }

/// A zone's variants; after the write-back each of the 16 slots takes the sample its identity
/// names again (looked up on the serialization side) and the zone's playing voices re-read
/// their bounds. The structure goes to the client with the lead zone's data: a zone without a
/// name of its own is listed under its first sample's.
struct ZoneVariantsSpec
    : detail::StorageSpec<engine::Zone::Variants, engine::Zone, 1, &detail::zoneVariants>
{
    static constexpr std::string_view displayName{"Zone Samples"};
    using Resolved = std::array<std::shared_ptr<sample::Sample>, engine::Zone::maxVariantsPerZone>;
    static Resolved resolve(engine::Engine& engine, const Address& a, std::int32_t,
                            const Payload& p);
    static void afterRestoreWith(engine::Engine& engine, const Address& a, std::int32_t,
                                 Resolved& resolved) noexcept;
    static void notifyAfterRestore(engine::Engine& engine, const std::vector<Address>& list);
};
KLVN_UNDO_SPEC(ZoneMappingSpec, engine::Zone::ZoneMappingData, engine::Zone, 1, zoneMapping,
               "Zone Mapping");
KLVN_UNDO_SPEC(ZoneOutputInfoSpec, engine::Zone::ZoneOutputInfo, engine::Zone, 1, zoneOutput,
               "Zone Output");
/// A group's output record; a restored oversampling mode brings the group's processors at the
/// new rate (prepared on the serialization side) and rebuilds them in the audio half.
struct GroupOutputInfoSpec
    : detail::StorageSpec<engine::Group::GroupOutputInfo, engine::Group, 1, &detail::groupOutput>
{
    static constexpr std::string_view displayName{"Group Output"};
    using Resolved = engine::Group::OversampleChange;
    static Resolved resolve(engine::Engine& engine, const Address& a, std::int32_t,
                            const Payload& p);
    static void afterRestoreWith(engine::Engine& engine, const Address& a, std::int32_t,
                                 Resolved& resolved) noexcept;
    static void notifyAfterRestore(engine::Engine& engine, const std::vector<Address>& list);
};
KLVN_UNDO_SPEC(ZoneEgSpec, modulation::modulators::AdsrStorage, engine::Zone, 5, zoneEg,
               "Zone Envelope");
KLVN_UNDO_SPEC(GroupEgSpec, modulation::modulators::AdsrStorage, engine::Group, 5, groupEg,
               "Group Envelope");
KLVN_UNDO_SPEC(ZoneModStorageSpec, modulation::ModulatorStorage, engine::Zone, 4, zoneMod,
               "Zone Modulator");
KLVN_UNDO_SPEC_WITH_HOOKS(GroupModStorageSpec, modulation::ModulatorStorage, engine::Group, 4,
                          groupMod, "Group Modulator");
KLVN_UNDO_SPEC(ZoneMiscModSpec, modulation::MiscSourceStorage, engine::Zone, 1, zoneMisc,
               "Zone MiscMod");
KLVN_UNDO_SPEC(GroupMiscModSpec, modulation::MiscSourceStorage, engine::Group, 1, groupMisc,
               "Group MiscMod");
KLVN_UNDO_SPEC(ZoneAudioModSpec, modulation::AudioSourceStorage, engine::Zone, 1, zoneAudio,
               "Zone AudioMod");
KLVN_UNDO_SPEC(GroupAudioModSpec, modulation::AudioSourceStorage, engine::Group, 1, groupAudio,
               "Group AudioMod");
namespace detail
{
/// One processor slot of a zone or a group. The restored slot takes the stored type again, its
/// storage and a description for it, prepared on the serialization side and installed after the
/// write-back (a group slot's new running processor is built there, from blocks the edit
/// brought along).
template <typename Owner, dsp::processor::ProcessorStorage& (*Entry)(Owner&, std::size_t)>
struct ProcessorSlotSpec : StorageSpec<dsp::processor::ProcessorStorage, Owner, 4, Entry>
{
    using Base = StorageSpec<dsp::processor::ProcessorStorage, Owner, 4, Entry>;
    using Resolved = typename Owner::ProcessorSlotsEdit;
    static Resolved resolve(engine::Engine& engine, const Address& a, std::int32_t index,
                            const typename Base::Payload& p)
    {
        const auto* owner = Base::ownerAt(engine, a);
        if (!owner)
            return {};
        const std::array<std::pair<std::int32_t, typename Base::Payload>, 1> slot{{{index, p}}};
        return owner->prepareRestoredProcessors(slot);
    }
    static void afterRestoreWith(engine::Engine& engine, const Address& a, std::int32_t,
                                 Resolved& resolved) noexcept
    {
        if (auto* owner = Base::ownerAt(engine, a))
            owner->applyProcessorSlotsEdit(resolved);
    }
};
} // namespace detail
struct ZoneProcessorSpec : detail::ProcessorSlotSpec<engine::Zone, &detail::zoneProc>
{
    static constexpr std::string_view displayName{"Zone Processor"};
};
struct GroupProcessorSpec : detail::ProcessorSlotSpec<engine::Group, &detail::groupProc>
{
    static constexpr std::string_view displayName{"Group Processor"};
};
namespace detail
{
/// After a routing row or table of a zone is written back, the zone recomputes which sources its
/// voices compute; a group rebuilds its modulation.
template <typename Record, typename Owner, std::size_t Count, Record& (*Entry)(Owner&, std::size_t)>
struct RoutingSpec : StorageSpec<Record, Owner, Count, Entry>
{
    static void afterRestore(engine::Engine& engine, const Address& a, std::int32_t) noexcept
    {
        if (auto* owner = StorageSpec<Record, Owner, Count, Entry>::ownerAt(engine, a))
        {
            if constexpr (std::is_same_v<Owner, engine::Zone>)
                owner->onRoutingChanged();
            else
                owner->rebuildModulation();
        }
    }
};
} // namespace detail

/// One routing row (0..17) of a zone's voice matrix, written back whole, so an extra payload the
/// live row carries goes with it.
struct ZoneModRowSpec
    : detail::RoutingSpec<voice::modulation::VoiceRoutingTable::Routing, engine::Zone,
                          voice::modulation::MatrixConfig::maxRoutings, &detail::zoneRow>
{
    static constexpr std::string_view displayName{"Zone Mod Matrix Row"};
};
namespace detail
{
/// A group's rows written back: a row in use needs the group's matrix, made on the serialization
/// side for a group that holds none and adopted by the audio half (what it does not adopt is
/// freed by the serial half).
template <typename Record, std::size_t Count, Record& (*Entry)(engine::Group&, std::size_t)>
struct GroupRoutingSpec : RoutingSpec<Record, engine::Group, Count, Entry>
{
    using Base = RoutingSpec<Record, engine::Group, Count, Entry>;
    using Resolved = std::unique_ptr<modulation::GroupMatrix>;
    static Resolved resolve(engine::Engine& engine, const Address& a, std::int32_t, const Record& p)
    {
        const auto* group = Base::ownerAt(engine, a);
        return group ? group->matrixForRows(p) : nullptr;
    }
    static void afterRestoreWith(engine::Engine& engine, const Address& a, std::int32_t,
                                 Resolved& resolved) noexcept
    {
        if (auto* group = Base::ownerAt(engine, a))
        {
            group->adoptMatrix(resolved);
            group->rebuildModulation();
        }
    }
};
} // namespace detail

/// One routing row of a group's matrix.
struct GroupModRowSpec
    : detail::GroupRoutingSpec<modulation::GroupRoutingTable::Routing,
                               modulation::GroupMatrixConfig::maxRoutings, &detail::groupRow>
{
    static constexpr std::string_view displayName{"Group Mod Matrix Row"};
};
/// The 18 rows of a zone's voice matrix (index -1), as a row reorder found them. Written back (the
/// reorder undone or redone), they are the live rows in another order, a row on another row's
/// depth naming it where it stands: before the write, the zone's sounding voices follow their rows
/// to the places they are written to, as at the reorder itself (no block runs between the two).
/// Rows written back that are not the live ones in another order leave the voices as they are.
struct ZoneModTableSpec
    : detail::RoutingSpec<voice::modulation::VoiceRoutingTable, engine::Zone, 1, &detail::zoneTable>
{
    using Base = detail::RoutingSpec<voice::modulation::VoiceRoutingTable, engine::Zone, 1,
                                     &detail::zoneTable>;
    static constexpr std::string_view displayName{"Zone Mod Matrix"};
    static void beforeRestore(engine::Engine& engine, const Address& a, std::int32_t index,
                              const Payload& p) noexcept;
};
/// The 18 rows of a group's matrix (index -1).
struct GroupModTableSpec
    : detail::GroupRoutingSpec<modulation::GroupRoutingTable, 1, &detail::groupTable>
{
    static constexpr std::string_view displayName{"Group Mod Matrix"};
};
/// The stored fields of a group's trigger conditions; after the write-back the group's triggers
/// are rebuilt (which re-derives the derived fields) and its part's keyswitch state updated.
struct GroupTriggerConditionsSpec
    : detail::StorageSpec<engine::GroupTriggerConditions, engine::Group, 1, &detail::groupTriggers>
{
    static constexpr std::string_view displayName{"Group Trigger Conditions"};
    static void write(Payload& live, const Payload& p) noexcept;
    static void afterRestore(engine::Engine& engine, const Address& a, std::int32_t) noexcept;
    static void notifyAfterRestore(engine::Engine& engine, const std::vector<Address>& list);
};
#undef KLVN_UNDO_SPEC
#undef KLVN_UNDO_SPEC_WITH_HOOKS

/// One effect slot of a bus (address: part -1 or any, bus in the group field, slot in the zone
/// field), or of a part (bus below 0, the part 0..15 in the part field). A restore that changes
/// the slot's type also replaces its running effect: the new one is built over the restored
/// settings on the serialization side, swapped in by the audio half and the old one deleted by
/// the serial half; a restore of the same type keeps the running effect, which reads the restored
/// values.
struct BusEffectSpec : detail::SpecHooks
{
    using Payload = engine::BusEffectStorage;
    static constexpr bool forZone = false;
    static constexpr std::string_view displayName{"Bus Effect"};
    /// The effect to install (null: an empty slot) when `replace` is set; after the audio half
    /// the effect it took out.
    struct Resolved
    {
        bool replace{false};
        std::unique_ptr<engine::BusEffect> effect;
    };
    static Payload* payloadIn(engine::Engine& engine, const Address& a, std::int32_t) noexcept;
    static Resolved resolve(engine::Engine& engine, const Address& a, std::int32_t,
                            const Payload& p);
    static void afterRestoreWith(engine::Engine& engine, const Address& a, std::int32_t,
                                 Resolved& resolved) noexcept;
    static void notifyAfterRestore(engine::Engine& engine, const std::vector<Address>& list);
};

/// The send storage of one bus (bus in the group field, as 16 bits; negative names nothing).
struct BusSendSpec : detail::SpecHooks
{
    using Payload = engine::Bus::BusSendStorage;
    static constexpr bool forZone = false;
    static constexpr std::string_view displayName{"Bus Send"};
    static Payload* payloadIn(engine::Engine& engine, const Address& a, std::int32_t) noexcept;
    static void afterRestore(engine::Engine& engine, const Address& a, std::int32_t) noexcept;
    static void notifyAfterRestore(engine::Engine& engine, const std::vector<Address>& list);
};

/// The configuration of one part (part field, 0..15). After the write-back the voice limits and
/// the solo muting of every part follow the restored records, as after an edit.
struct PartConfigSpec : detail::SpecHooks
{
    using Payload = engine::Part::PartConfiguration;
    static constexpr bool forZone = false;
    static constexpr std::string_view displayName{"Part Configuration"};
    static Payload* payloadIn(engine::Engine& engine, const Address& a, std::int32_t) noexcept;
    static void afterRestore(engine::Engine& engine, const Address&, std::int32_t) noexcept
    {
        engine.onPartConfigurationUpdated();
    }
    static void notifyAfterRestore(engine::Engine& engine, const std::vector<Address>& list);
};

/// The names of one part (part field, 0..15). The audio thread never reads names, so they are
/// written back on the serialization thread; each address's part then gets its names sent.
struct PartNamesSpec : detail::SpecHooks
{
    using Payload = engine::Part::PartNames;
    static constexpr bool forZone = false;
    static constexpr bool restoreOnSerial = true;
    static constexpr std::string_view displayName{"Part Names"};
    static Payload* payloadIn(engine::Engine& engine, const Address& a, std::int32_t) noexcept;
    static void notifyAfterRestore(engine::Engine& engine, const std::vector<Address>& list);
};

/// The capture function of a zone or group record kind: the selected zones (groups) of the selected
/// part, in the set's order, handed to `storeUndo`.
template <typename Spec> const engine::AddressSet& targetsOf(const engine::Engine& engine)
{
    const auto& sm = *engine.selectionManager;
    return Spec::forZone ? sm.selectedZonesOfSelectedPart() : sm.selectedGroupsOfSelectedPart();
}

template <typename Spec>
void captureUndo(engine::Engine& engine, std::int32_t index, std::int32_t mode)
{
    const auto& targets = targetsOf<Spec>(engine);
    if (targets.empty())
        return;
    storeUndo<Spec>(engine, std::vector<Address>(targets.begin(), targets.end()), index, mode);
}

// The capture and store functions of each record kind. They are defined in UndoCaptures.cpp, so
// that the steps' templates are instantiated once rather than in every unit that stores a step.
// The record kinds captured from the selection as well as stored from a list of targets:
#define KLVN_UNDO_RECORD_KINDS(X)                                                                  \
    X(ZoneVariantsSpec, ZoneVariants)                                                              \
    X(ZoneMappingSpec, ZoneMapping)                                                                \
    X(ZoneOutputInfoSpec, ZoneOutputInfo)                                                          \
    X(GroupOutputInfoSpec, GroupOutputInfo)                                                        \
    X(ZoneEgSpec, ZoneEg)                                                                          \
    X(GroupEgSpec, GroupEg)                                                                        \
    X(ZoneModStorageSpec, ZoneModStorage)                                                          \
    X(GroupModStorageSpec, GroupModStorage)                                                        \
    X(ZoneMiscModSpec, ZoneMiscMod)                                                                \
    X(GroupMiscModSpec, GroupMiscMod)                                                              \
    X(ZoneAudioModSpec, ZoneAudioMod)                                                              \
    X(GroupAudioModSpec, GroupAudioMod)                                                            \
    X(ZoneProcessorSpec, ZoneProcessor)                                                            \
    X(GroupProcessorSpec, GroupProcessor)                                                          \
    X(GroupTriggerConditionsSpec, GroupTriggerConditions)                                          \
    X(ZoneModRowSpec, ZoneModRow)                                                                  \
    X(GroupModRowSpec, GroupModRow)                                                                \
    X(ZoneModTableSpec, ZoneModTable)                                                              \
    X(GroupModTableSpec, GroupModTable)
// The record kinds stored from a list of targets the caller gathers, never captured.
#define KLVN_UNDO_STORED_RECORD_KINDS(X)                                                           \
    X(BusEffectSpec, BusEffect)                                                                    \
    X(BusSendSpec, BusSend)                                                                        \
    X(PartConfigSpec, PartConfig)                                                                  \
    X(PartNamesSpec, PartNames)
#define KLVN_UNDO_STORE(Spec, Name)                                                                \
    void store##Name##Undo(engine::Engine& e, const std::vector<Address>& list,                    \
                           std::int32_t index, std::int32_t mode);
#define KLVN_UNDO_CAPTURE_AND_STORE(Spec, Name)                                                    \
    KLVN_UNDO_STORE(Spec, Name)                                                                    \
    void capture##Name##Undo(engine::Engine& e, std::int32_t index, std::int32_t mode);
KLVN_UNDO_RECORD_KINDS(KLVN_UNDO_CAPTURE_AND_STORE)
KLVN_UNDO_STORED_RECORD_KINDS(KLVN_UNDO_STORE)
#undef KLVN_UNDO_CAPTURE_AND_STORE
#undef KLVN_UNDO_STORE

/// The packed number of an effect slot: bits 16 to 23 part + 1, bits 8 to 15 bus + 1, bits 0 to
/// 7 the slot; a zero byte stands for -1.
constexpr std::int32_t packBusEffectAddress(std::int32_t part, std::int32_t bus,
                                            std::int32_t slot) noexcept
{
    return (((part + 1) & 0xFF) << 16) | (((bus + 1) & 0xFF) << 8) | (slot & 0xFF);
}
/// (part, bus, slot) of a packed number.
constexpr Address unpackBusEffectAddress(std::int32_t packed) noexcept
{
    return {((packed >> 16) & 0xFF) - 1, ((packed >> 8) & 0xFF) - 1, packed & 0xFF};
}
/// The key number of a bus-send step: ((bus + 1) << 8) | 255, kept to 16 bits.
constexpr std::int32_t busSendKeyNumber(std::int32_t bus) noexcept
{
    return static_cast<std::int32_t>(static_cast<std::uint16_t>(bus * 256 + 511));
}
} // namespace klvn::undo
