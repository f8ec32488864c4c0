/*
 * Client-to-engine messages 62 to 145 (except those built with the connection and engine-state
 * messages: 116, 125, 132, 134 and 145): loading samples and container elements, structure edits
 * of zones, groups and parts, mute and solo, tuning and MIDI settings, notes from the editor's
 * keyboard, bus effects and sends, the sample browser, debug actions, macros, editor-only
 * selection state, part configuration and names, missing-sample resolution, undo and redo, and the
 * sample path request.
 *
 * Each type names its id, its payload type and `executeOnSerialization`, which runs on the
 * serialization thread with the engine mutex held (see ClientMessageDispatch.h). The payload is
 * decoded whole before anything runs, so a malformed payload changes nothing. Paths travel as
 * UTF-8 texts and are converted to file-system paths; a path is only ever opened as the file kind
 * its message names.
 *
 * Operations whose records are not built yet report "<operation>(<decoded arguments>) is not yet
 * available" through the dispatch boundary, after the entry's own checks have run.
 */
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <tao/json.hpp>

#include "engine/Engine.h"
#include "protocol/PayloadConversion.h"
#include "sample/compound/CompoundElement.h"
#include "undo_manager/UndoItems.h"
#include "json/bus_effect_storage_json.h"
#include "json/bus_send_storage_json.h"
#include "json/macro_json.h"
#include "json/missing_resolution_json.h"
#include "json/part_configuration_json.h"
#include "json/part_names_json.h"
#include "json/zone_address_json.h"
#include "json/compound_element_json.h"
#include "json/sample_file_address_json.h"

namespace klvn::messaging::client
{
using ZoneAddress = engine::ZoneAddress;

template <> struct PayloadConversion<ZoneAddress>
{
    static ZoneAddress fromJson(const tao::json::value& v)
    {
        ZoneAddress a;
        json::readZoneAddress(v, a);
        return a;
    }
};

template <> struct PayloadConversion<sample::compound::CompoundElement>
{
    static sample::compound::CompoundElement fromJson(const tao::json::value& v)
    {
        sample::compound::CompoundElement e;
        json::readCompoundElement(v, e);
        return e;
    }
};

template <> struct PayloadConversion<sample::Sample::SampleFileAddress>
{
    static sample::Sample::SampleFileAddress fromJson(const tao::json::value& v)
    {
        sample::Sample::SampleFileAddress a;
        json::readSampleFileAddress(v, a);
        return a;
    }
};

/// Part, then group, then zone.
struct ZoneAddressOrder
{
    bool operator()(const ZoneAddress& a, const ZoneAddress& b) const noexcept
    {
        return std::tie(a.part, a.group, a.zone) < std::tie(b.part, b.group, b.zone);
    }
};
using ZoneAddressSet = std::set<ZoneAddress, ZoneAddressOrder>;

/// A list read as a set: sorted, duplicates dropped.
template <typename T, typename Order> struct PayloadConversion<std::set<T, Order>>
{
    static std::set<T, Order> fromJson(const tao::json::value& v)
    {
        std::set<T, Order> out;
        for (const auto& e : v.get_array())
            out.insert(PayloadConversion<T>::fromJson(e));
        return out;
    }
};

/// The stored enumeration form {"e": name}; older streams keep the name under the qualified type
/// name. An unknown name reads as the enumeration's default.
template <> struct PayloadConversion<engine::Engine::TuningMode>
{
    static engine::Engine::TuningMode fromJson(const tao::json::value& v);
};
template <> struct PayloadConversion<engine::Engine::TuningZoneResolution>
{
    static engine::Engine::TuningZoneResolution fromJson(const tao::json::value& v);
};
template <> struct PayloadConversion<engine::Engine::OmniFlavor>
{
    static engine::Engine::OmniFlavor fromJson(const tao::json::value& v);
};

#define KLVN_CLIENT_MESSAGE(Name, Id, ...)                                                         \
    struct Name                                                                                    \
    {                                                                                              \
        static constexpr std::int32_t id{Id};                                                      \
        using payload_t = __VA_ARGS__;                                                             \
        static void executeOnSerialization(const payload_t& payload, engine::Engine& engine,       \
                                           MessageController& controller);                         \
    }

using I16 = std::int16_t;
using I32 = std::int32_t;
using sample::compound::CompoundElement;

// Loading samples and container elements.
KLVN_CLIENT_MESSAGE(LoadSampleIntoSelectedPartAndGroup, 62, std::string);
KLVN_CLIENT_MESSAGE(LoadSampleIntoSelectedPartAndGroupWithRanges, 63,
                    std::tuple<std::string, I32, I32, I32, I32, I32>);
KLVN_CLIENT_MESSAGE(LoadSamplesIntoNewZoneAsVariants, 64,
                    std::tuple<std::vector<std::string>, I32, I32, I32, I32, I32>);
KLVN_CLIENT_MESSAGE(LoadSampleIntoGroup, 65, std::tuple<std::string, I32, I32>);
KLVN_CLIENT_MESSAGE(LoadSamplesIntoZone, 66, std::tuple<std::string, I32, I32, I32, I32>);
KLVN_CLIENT_MESSAGE(AutoLoadSampleIntoLeadZone, 67, std::string);
KLVN_CLIENT_MESSAGE(LoadCompoundElementIntoSelectedPartAndGroup, 68,
                    std::tuple<CompoundElement, I32, I32, I32, I32, I32>);
KLVN_CLIENT_MESSAGE(LoadCompoundElementIntoZone, 69,
                    std::tuple<CompoundElement, I32, I32, I32, I32>);
// Zones, groups and parts.
KLVN_CLIENT_MESSAGE(CreateGroupIn, 70, I32);
KLVN_CLIENT_MESSAGE(MoveZonesFromTo, 71, std::tuple<ZoneAddressSet, ZoneAddress>);
KLVN_CLIENT_MESSAGE(RemoveZone, 72, ZoneAddress);
KLVN_CLIENT_MESSAGE(DuplicateZone, 73, ZoneAddress);
KLVN_CLIENT_MESSAGE(CopyZone, 74, ZoneAddress);
KLVN_CLIENT_MESSAGE(PasteZone, 75, ZoneAddress);
KLVN_CLIENT_MESSAGE(DuplicateZones, 76, std::vector<ZoneAddress>);
KLVN_CLIENT_MESSAGE(CopyZones, 77, std::vector<ZoneAddress>);
/// [part, group, key start, key end, velocity start, velocity end]; exactly six numbers.
KLVN_CLIENT_MESSAGE(CreateEmptyZone, 78, std::array<I32, 6>);
KLVN_CLIENT_MESSAGE(RemoveSelectedZones, 79, bool);
KLVN_CLIENT_MESSAGE(DeleteGroupsByIndex, 80, ZoneAddress);
KLVN_CLIENT_MESSAGE(DeleteAllGroupsInPart, 81, I32);
KLVN_CLIENT_MESSAGE(DeleteSelectedGroups, 82, bool);
/// [source, target]: target zone -1 swaps the two groups, 0 or more moves the source after the
/// target.
KLVN_CLIENT_MESSAGE(MoveGroupTo, 83, std::tuple<ZoneAddress, ZoneAddress>);
KLVN_CLIENT_MESSAGE(DuplicateGroup, 84, ZoneAddress);
KLVN_CLIENT_MESSAGE(CopyGroup, 85, ZoneAddress);
KLVN_CLIENT_MESSAGE(PasteGroup, 86, ZoneAddress);
KLVN_CLIENT_MESSAGE(DuplicateGroups, 87, std::vector<ZoneAddress>);
KLVN_CLIENT_MESSAGE(CopyGroups, 88, std::vector<ZoneAddress>);
KLVN_CLIENT_MESSAGE(CopyPart, 89, I16);
KLVN_CLIENT_MESSAGE(PastePart, 90, I16);
KLVN_CLIENT_MESSAGE(ClearPart, 91, I32);
KLVN_CLIENT_MESSAGE(RenameZone, 92, std::tuple<ZoneAddress, std::string>);
KLVN_CLIENT_MESSAGE(RenameGroup, 93, std::tuple<ZoneAddress, std::string>);
/// [part, group, solo, value, mode].
KLVN_CLIENT_MESSAGE(MuteOrSoloGroup, 94, std::tuple<I32, I32, bool, bool, I32>);
// Tuning, MIDI and sounds.
KLVN_CLIENT_MESSAGE(ApplyTuningStatus, 95,
                    std::tuple<engine::Engine::TuningMode, engine::Engine::TuningZoneResolution>);
KLVN_CLIENT_MESSAGE(ApplySclKbm, 96, std::tuple<std::string, std::string>);
/// [key, velocity 0..1, on].
KLVN_CLIENT_MESSAGE(ProcessMidiFromGui, 97, std::tuple<I32, float, bool>);
KLVN_CLIENT_MESSAGE(ArmNoteLearn, 98, bool);
// Bus effects and sends: bus -1 the part's effect slots, 0 main, 1..16 part buses, 17..20 aux.
KLVN_CLIENT_MESSAGE(SetBusEffectToType, 99, std::tuple<I32, I32, I32, I32>);
KLVN_CLIENT_MESSAGE(SetBusEffectStorage, 100, std::tuple<I32, I32, I32, engine::BusEffectStorage>);
KLVN_CLIENT_MESSAGE(SetBusSendStorage, 101, std::tuple<I32, engine::Bus::BusSendStorage>);
// The sample browser.
KLVN_CLIENT_MESSAGE(AddBrowserDeviceLocation, 102, std::tuple<std::string, bool>);
KLVN_CLIENT_MESSAGE(RescanBrowserLocation, 103, std::string);
KLVN_CLIENT_MESSAGE(RequestBrowserUpdate, 104, bool);
KLVN_CLIENT_MESSAGE(RemoveBrowserDeviceLocation, 105, std::string);
/// [action 0 stop / 1 load and start / 2 amplitude, amplitude, sample file address].
KLVN_CLIENT_MESSAGE(PreviewBrowserSample, 106,
                    std::tuple<I32, float, sample::Sample::SampleFileAddress>);
KLVN_CLIENT_MESSAGE(BrowserWorkerStatus, 107, std::tuple<I32, I32>);
// Debugging.
KLVN_CLIENT_MESSAGE(DebugAction, 108, std::string);
KLVN_CLIENT_MESSAGE(RaiseDebugMessageBox, 109, I32);
/// true ends every voice at once, false releases every voice.
KLVN_CLIENT_MESSAGE(StopSounds, 110, bool);
// Macros.
KLVN_CLIENT_MESSAGE(UpdateMacroFullState, 111, std::tuple<I16, I16, engine::Macro>);
KLVN_CLIENT_MESSAGE(UpdateMacroValue, 112, std::tuple<I16, I16, float>);
KLVN_CLIENT_MESSAGE(ApplyMpeTuningAwareness, 113, bool);
KLVN_CLIENT_MESSAGE(ApplyPitchBendTuningAwareness, 114, bool);
KLVN_CLIENT_MESSAGE(ApplyOmniFlavor, 115, engine::Engine::OmniFlavor);
/// [begin, part, macro index].
KLVN_CLIENT_MESSAGE(MacroBeginEndEdit, 117, std::tuple<bool, I16, I16>);
// Editor state, part configuration and names.
KLVN_CLIENT_MESSAGE(UpdateOtherTabSelection, 118, std::tuple<std::string, std::string>);
KLVN_CLIENT_MESSAGE(SetGroupCollapsed, 119, std::tuple<I32, I32, bool>);
KLVN_CLIENT_MESSAGE(SetAllGroupsCollapsed, 120, std::tuple<I32, bool>);
KLVN_CLIENT_MESSAGE(UpdatePartFullConfig, 121, std::tuple<I16, engine::Part::PartConfiguration>);
KLVN_CLIENT_MESSAGE(UpdatePartNames, 122, std::tuple<I16, engine::Part::PartNames>);
// Missing samples, parts, undo and the larger structure edits.
/// 123: [work item as listed in message 37, chosen file path].
KLVN_CLIENT_MESSAGE(ApplyMissingResolution, 123,
                    std::tuple<engine::MissingResolutionWorkItem, std::string>);
KLVN_CLIENT_MESSAGE(ApplyMissingResolutions, 124,
                    std::vector<std::tuple<engine::MissingResolutionWorkItem, std::string>>);
KLVN_CLIENT_MESSAGE(ActivateNextPart, 126, bool);
KLVN_CLIENT_MESSAGE(DeactivatePart, 127, I32);
KLVN_CLIENT_MESSAGE(Undo, 128, bool);
KLVN_CLIENT_MESSAGE(Redo, 129, bool);
KLVN_CLIENT_MESSAGE(SetEditedColormap, 130, std::string);
/// [[path, root key, key start, key end, velocity start, velocity end, file-mapping flag]...,
/// part, group].
KLVN_CLIENT_MESSAGE(
    LoadSamplesIntoPartAndGroup, 131,
    std::tuple<std::vector<std::tuple<std::string, I32, I32, I32, I32, I32, bool>>, I32, I32>);
/// [[path, variant]..., [element, variant]..., part, group, zone].
KLVN_CLIENT_MESSAGE(LoadSampleSetIntoZone, 133,
                    std::tuple<std::vector<std::tuple<std::string, I32>>,
                               std::vector<std::tuple<CompoundElement, I32>>, I32, I32, I32>);
KLVN_CLIENT_MESSAGE(MoveZonesTo, 135, std::tuple<std::vector<ZoneAddress>, ZoneAddress, bool>);
KLVN_CLIENT_MESSAGE(MoveGroupsTo, 136, std::tuple<I16, std::vector<I32>, I32, bool>);
KLVN_CLIENT_MESSAGE(MoveZonesToNewGroups, 137, std::tuple<std::vector<ZoneAddress>, bool, bool>);
KLVN_CLIENT_MESSAGE(DeleteZonesWithMissingSamples, 138, I16);
KLVN_CLIENT_MESSAGE(ApplyZoneBatchOp, 139, std::tuple<std::vector<ZoneAddress>, I32>);
KLVN_CLIENT_MESSAGE(SetLinkZoneSelection, 140, std::tuple<std::vector<ZoneAddress>, bool>);
KLVN_CLIENT_MESSAGE(PasteGroupAt, 141, ZoneAddress);
KLVN_CLIENT_MESSAGE(InitializePart, 142, I16);
KLVN_CLIENT_MESSAGE(DuplicatePart, 143, I16);
KLVN_CLIENT_MESSAGE(RequestSamplePath, 144, std::tuple<ZoneAddress, I32>);

#undef KLVN_CLIENT_MESSAGE

/// Every message type of this file, for the handler table.
using ClientMessages62to145 = std::tuple<
    LoadSampleIntoSelectedPartAndGroup, LoadSampleIntoSelectedPartAndGroupWithRanges,
    LoadSamplesIntoNewZoneAsVariants, LoadSampleIntoGroup, LoadSamplesIntoZone,
    AutoLoadSampleIntoLeadZone, LoadCompoundElementIntoSelectedPartAndGroup,
    LoadCompoundElementIntoZone, CreateGroupIn, MoveZonesFromTo, RemoveZone, DuplicateZone,
    CopyZone, PasteZone, DuplicateZones, CopyZones, CreateEmptyZone, RemoveSelectedZones,
    DeleteGroupsByIndex, DeleteAllGroupsInPart, DeleteSelectedGroups, MoveGroupTo, DuplicateGroup,
    CopyGroup, PasteGroup, DuplicateGroups, CopyGroups, CopyPart, PastePart, ClearPart, RenameZone,
    RenameGroup, MuteOrSoloGroup, ApplyTuningStatus, ApplySclKbm, ProcessMidiFromGui, ArmNoteLearn,
    SetBusEffectToType, SetBusEffectStorage, SetBusSendStorage, AddBrowserDeviceLocation,
    RescanBrowserLocation, RequestBrowserUpdate, RemoveBrowserDeviceLocation, PreviewBrowserSample,
    BrowserWorkerStatus, DebugAction, RaiseDebugMessageBox, StopSounds, UpdateMacroFullState,
    UpdateMacroValue, ApplyMpeTuningAwareness, ApplyPitchBendTuningAwareness, ApplyOmniFlavor,
    MacroBeginEndEdit, UpdateOtherTabSelection, SetGroupCollapsed, SetAllGroupsCollapsed,
    UpdatePartFullConfig, UpdatePartNames, ApplyMissingResolution, ApplyMissingResolutions,
    ActivateNextPart, DeactivatePart, Undo, Redo, SetEditedColormap, LoadSamplesIntoPartAndGroup,
    LoadSampleSetIntoZone, MoveZonesTo, MoveGroupsTo, MoveZonesToNewGroups,
    DeleteZonesWithMissingSamples, ApplyZoneBatchOp, SetLinkZoneSelection, PasteGroupAt,
    InitializePart, DuplicatePart, RequestSamplePath>;

namespace detail
{
template <typename Tuple, typename... Ms> struct TupleWithImpl;
template <typename... As, typename... Ms> struct TupleWithImpl<std::tuple<As...>, Ms...>
{
    using type = std::tuple<Ms..., As...>;
};
} // namespace detail
/// `Ms...` followed by the types of `Tuple`: how the handler table adds a file's message list.
template <typename Tuple, typename... Ms>
using TupleWith = typename detail::TupleWithImpl<Tuple, Ms...>::type;

// ---- Operations with logic of their own ---------------------------------------------------------

/// Mute and solo modes of message 94.
enum class MuteSoloMode : std::int32_t
{
    SINGLE = 0,        // the group alone (also every unknown mode)
    WITH_SELECTED = 1, // the group, and every selected group when it is one of them
    EXCLUSIVE = 2,     // toggle: the group alone has the flag, or nobody has it
    RANGE = 3          // from the group to the nearest group that already has the value
};

/// The flags of a part's groups after a mute or solo edit of `group` (within `flags`).
/// `selected` holds indices of the part's selected groups; indices outside the part are ignored.
/// Pure; any thread.
std::vector<bool> muteOrSoloFlags(const std::vector<bool>& flags,
                                  const std::vector<std::int32_t>& selected, std::int32_t group,
                                  bool value, std::int32_t mode);

/// Message 94 on the part's groups: part 0..15 and a group of the part, else nothing. Stores the
/// changed groups' output records for undo, writes the flags in a kind-1 audio half and answers
/// with 8 and 18 (also when nothing changed). Serialization thread, engine mutex held.
void doMuteOrSoloGroup(engine::Engine& engine, MessageController& controller, std::int32_t part,
                       std::int32_t group, bool solo, bool value, std::int32_t mode);

/// Message 83: when `isGroupMoveRequest` holds, stores the part's group order for undo, then a
/// kind-2 audio half ends every voice and swaps the groups (target zone < 0) or moves the source
/// group directly after the target; the serial half sends 8 and 28. Serialization thread.
void moveGroupTo(engine::Engine& engine, MessageController& controller, const ZoneAddress& source,
                 const ZoneAddress& target);

/// Message 83's conditions: source part 0..15, both groups present, different, same part.
bool isGroupMoveRequest(const ZoneAddress& source, const ZoneAddress& target) noexcept;
} // namespace klvn::messaging::client
