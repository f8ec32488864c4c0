/*
 * Value updates of zone and group storage records: single members (envelopes, modulators,
 * processors, audio sources, mapping, outputs) and whole modulation records, and the end of an
 * edit gesture.
 *
 * Every update runs the same way on the serialization thread, engine mutex held:
 *  1. check the client-supplied entry index, byte position and value against the record's
 *     writable members (utils/MemberWrites.h); a request that fails is refused with
 *     std::invalid_argument, which the message boundary logs and reports, before anything is
 *     recorded or written;
 *  2. record undo (continuous-edit mode, so the updates of one gesture coalesce);
 *  3. copy the target address set; an empty set ends the update;
 *  4. hand the writes to the audio thread as a kind-1 callback pair. The audio half walks only its
 *     copy of the set, skips addresses that no longer name a zone or group, writes and then runs
 *     the zone or group callback; it allocates nothing and does not log. The serial half (the
 *     reply) runs back on the serialization thread.
 * Float writes to a zone that sounds go through the zone's value lag; float writes to a single
 * record of an active group (its output, its audio sources) through the group's edit ramp, over
 * 20 blocks at every rate. The entries of a group's indexed records take a float at once.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>

#include <fmt/format.h>
#include <tao/json/value.hpp>

#include "engine/Engine.h"
#include "messaging/MessageController.h"
#include "client/ClientMessageDeclaration.h"
#include "protocol/EngineToClientMessageId.h"
#include "protocol/PayloadConversion.h"
#include "modulation/ModulatorStorage.h"
#include "selection/SelectionManager.h"
#include "undo_manager/UndoCaptures.h"
#include "utils/MemberWrites.h"
#include "json_records/ModulatorStorageJson.h"

namespace klvn::messaging::client
{
using ZoneAddress = engine::ZoneAddress;

/// Serialization thread, after the writes; may be empty.
using ReplyCallback = std::function<void(const engine::Engine&)>;
/// Audio thread, right after the writes, with the copied target set; may be empty. Must not
/// allocate, lock or log.
/// The zones or groups an edit writes, in the selection's order. A list rather than a copy of the
/// selection's hash set: it is copied once per edit into the audio half, which then only walks it.
using TargetList = std::vector<engine::ZoneAddress>;
using TargetsCallback = std::function<void(engine::Engine&, const TargetList&)>;
/// The selected zones (groups) of the selected part as a list.
template <typename Spec> TargetList targetListOf(const engine::Engine& engine)
{
    const auto& set = undo::targetsOf<Spec>(engine);
    return TargetList(set.begin(), set.end());
}

template <typename V> using IndexedMemberUpdate = std::tuple<bool, std::uint64_t, std::int64_t, V>;
template <typename V> using MemberUpdate = std::tuple<std::int64_t, V>;

namespace detail
{
/// Throws std::invalid_argument unless `index` names an entry of the record kind's array and
/// `position` a writable member of V's kind that accepts `value`.
template <typename Spec, typename V>
void checkMemberUpdate(std::uint64_t index, std::int64_t position, V value)
{
    using Record = typename Spec::record_t;
    if (Spec::count > 1 && index >= Spec::count)
        throw std::invalid_argument(fmt::format("Invalid entry index {} for {} (0 to {})", index,
                                                MemberMetaDataRecordInfo<Record>::typeName,
                                                Spec::count - 1));
    const auto check = checkMemberWrite<Record>(position, value);
    if (check != MemberWriteCheck::OK)
        throw std::invalid_argument(fmt::format("Refused write at position {} of {}: {}", position,
                                                MemberMetaDataRecordInfo<Record>::typeName,
                                                memberWriteCheckText(check)));
}

/// Writes an already checked member. With `lagged`, a float glides: a zone's through its value
/// lag (at once while no voice sounds), a group's through its edit ramp while the group is active
/// (at once otherwise).
template <typename Spec, typename V>
void writeCheckedMember(typename Spec::owner_t& owner, std::size_t index, std::int64_t position,
                        V value, bool lagged) noexcept
{
    auto& record = Spec::entry(owner, index);
    if constexpr (std::is_same_v<V, float>)
    {
        if (lagged)
        {
            auto* member =
                reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(&record) + position);
            if constexpr (Spec::forZone)
            {
                owner.setFloatMemberLagged(member, value);
                return;
            }
            else if (owner.hasActiveModulators())
            {
                owner.startEditRamp(member, value);
                return;
            }
        }
    }
    writeMember(record, position, value);
}

template <typename Spec> std::int32_t captureIndex(std::uint64_t index)
{
    return Spec::count > 1 ? static_cast<std::int32_t>(index) : -1;
}

/// The zone routine: undo, copy of the selected zones, kind-1 pair writing entry `index`.
template <typename Spec, typename V>
void updateZoneIndexedMemberValue(const std::tuple<std::uint64_t, std::int64_t, V>& update,
                                  engine::Engine& engine, MessageController& controller,
                                  ReplyCallback reply, TargetsCallback zoneCallback,
                                  bool lagged = true)
{
    static_assert(Spec::forZone);
    const auto [index, position, value] = update;
    checkMemberUpdate<Spec, V>(index, position, value);
    undo::captureUndo<Spec>(engine, captureIndex<Spec>(index), undo::UndoHistory::CONTINUOUS_EDIT);
    TargetList targets = targetListOf<Spec>(engine);
    if (targets.empty())
        return;
    const auto entry = Spec::count > 1 ? static_cast<std::size_t>(index) : std::size_t{0};
    controller.postAudioAndReplyCallbacksUnlocked(
        [targets = std::move(targets), entry, position, value, lagged,
         zoneCallback = std::move(zoneCallback)](engine::Engine& e)
        {
            for (const auto& a : targets)
                if (auto* zone = e.zoneAt(a.part, a.group, a.zone))
                    writeCheckedMember<Spec, V>(*zone, entry, position, value, lagged);
            if (zoneCallback)
                zoneCallback(e, targets);
        },
        std::move(reply));
}

/// The group routine: as the zone routine for the selected groups. Floats glide through the
/// group's edit ramp only when `lagged`.
template <typename Spec, typename V>
void updateGroupIndexedMemberValue(const std::tuple<std::uint64_t, std::int64_t, V>& update,
                                   engine::Engine& engine, MessageController& controller,
                                   ReplyCallback reply, TargetsCallback groupCallback,
                                   bool lagged = false)
{
    static_assert(!Spec::forZone);
    const auto [index, position, value] = update;
    checkMemberUpdate<Spec, V>(index, position, value);
    undo::captureUndo<Spec>(engine, captureIndex<Spec>(index), undo::UndoHistory::CONTINUOUS_EDIT);
    TargetList targets = targetListOf<Spec>(engine);
    if (targets.empty())
        return;
    const auto entry = Spec::count > 1 ? static_cast<std::size_t>(index) : std::size_t{0};
    controller.postAudioAndReplyCallbacksUnlocked(
        [targets = std::move(targets), entry, position, value, lagged,
         groupCallback = std::move(groupCallback)](engine::Engine& e)
        {
            for (const auto& a : targets)
                if (auto* group = e.groupAt(a.part, a.group))
                    writeCheckedMember<Spec, V>(*group, entry, position, value, lagged);
            if (groupCallback)
                groupCallback(e, targets);
        },
        std::move(reply));
}

/// The router: the zone routine for `forZone`, else the group routine. The entries of a group's
/// indexed records (envelopes, modulators, processor slots) take a float at once.
template <typename ZoneSpec, typename GroupSpec, typename V>
void updateZoneOrGroupIndexedMemberValue(const IndexedMemberUpdate<V>& payload,
                                         engine::Engine& engine, MessageController& controller,
                                         ReplyCallback reply, TargetsCallback zoneCallback,
                                         TargetsCallback groupCallback)
{
    const auto& [forZone, index, position, value] = payload;
    if (forZone)
        updateZoneIndexedMemberValue<ZoneSpec, V>({index, position, value}, engine, controller,
                                                  std::move(reply), std::move(zoneCallback));
    else
        updateGroupIndexedMemberValue<GroupSpec, V>({index, position, value}, engine, controller,
                                                    std::move(reply), std::move(groupCallback));
}

/// The serial half that resends the lead data of one side.
ReplyCallback leadDataReply(engine::Engine& engine, bool forZone);
} // namespace detail

/// One member of a single zone record (output, audio source) of the selected zones.
template <typename Spec, typename V>
void updateZoneMemberValue(const MemberUpdate<V>& payload, engine::Engine& engine,
                           MessageController& controller, ReplyCallback reply = {})
{
    const auto& [position, value] = payload;
    detail::updateZoneIndexedMemberValue<Spec, V>({0, position, value}, engine, controller,
                                                  std::move(reply), {});
}

/// One member of a single group record (output, audio source) of the selected groups; a float
/// glides over the edit ramp of a group that is active. `hook` runs on the audio thread for each
/// written group with the position and the value's size, also when the write only started the
/// ramp.
template <typename Spec, typename V>
void updateGroupMemberValue(const MemberUpdate<V>& payload, engine::Engine& engine,
                            MessageController& controller,
                            void (*hook)(engine::Group&, std::int64_t, std::int64_t) noexcept)
{
    const auto& [position, value] = payload;
    TargetsCallback after;
    if (hook)
        after = [hook, position](engine::Engine& e, const TargetList& targets)
        {
            for (const auto& a : targets)
                if (auto* g = e.groupAt(a.part, a.group))
                    hook(*g, position, static_cast<std::int64_t>(sizeof(V)));
        };
    detail::updateGroupIndexedMemberValue<Spec, V>({0, position, value}, engine, controller, {},
                                                   std::move(after), true);
}

/// False when `size` bytes at `position` overlap the root key and the key and velocity ranges
/// (bytes 0 to 17 of the zone mapping record): those are written to the lead zone only.
constexpr bool mappingGate(std::int64_t position, std::int64_t size) noexcept
{
    return !(position <= 17 && position + size > 0);
}

/// One mapping member: the lead zone always (when valid), the other selected zones when `gate`
/// allows. With mapping undo; floats reach a sounding zone through its value lag, as in the
/// other forms.
template <typename Spec, typename V>
void updateZoneMemberValueGated(const MemberUpdate<V>& payload, engine::Engine& engine,
                                MessageController& controller,
                                bool (*gate)(std::int64_t, std::int64_t) noexcept,
                                ReplyCallback reply = {})
{
    static_assert(Spec::forZone && Spec::count == 1);
    const auto [position, value] = payload;
    detail::checkMemberUpdate<Spec, V>(0, position, value);
    undo::captureUndo<Spec>(engine, -1, undo::UndoHistory::CONTINUOUS_EDIT);
    const auto lead = engine.selectionManager->leadZoneOfSelectedPart();
    TargetList targets;
    const bool withLead = lead.isValidZoneIn(engine);
    if (withLead)
        targets.push_back(lead);
    if (!gate || gate(position, static_cast<std::int64_t>(sizeof(V))))
        for (const auto& a : undo::targetsOf<Spec>(engine))
            if (!withLead || !(a == lead))
                targets.push_back(a);
    if (targets.empty())
        return;
    controller.postAudioAndReplyCallbacksUnlocked(
        [targets = std::move(targets), position, value](engine::Engine& e)
        {
            for (const auto& a : targets)
                if (auto* zone = e.zoneAt(a.part, a.group, a.zone))
                    detail::writeCheckedMember<Spec, V>(*zone, 0, position, value, true);
        },
        std::move(reply));
}

inline bool mappingGateFn(std::int64_t position, std::int64_t size) noexcept
{
    return mappingGate(position, size);
}

// ---- Messages 13 to 28, 38 to 47 and 52 to 54
// --------------------------------------------------------

/// 13: ends an edit gesture (placeholder payload).
KLVN_CLIENT_MESSAGE(EndEdit, bool);
KLVN_CLIENT_MESSAGE(UpdateZoneOrGroupEGFloatValue, IndexedMemberUpdate<float>);
KLVN_CLIENT_MESSAGE(UpdateZoneOrGroupEGBoolValue, IndexedMemberUpdate<bool>);
KLVN_CLIENT_MESSAGE(UpdateZoneOrGroupModStorageFloatValue, IndexedMemberUpdate<float>);
KLVN_CLIENT_MESSAGE(UpdateZoneOrGroupModStorageBoolValue, IndexedMemberUpdate<bool>);
KLVN_CLIENT_MESSAGE(UpdateZoneOrGroupModStorageInt16TValue, IndexedMemberUpdate<std::int16_t>);
KLVN_CLIENT_MESSAGE(DoFullAdsrStorageUpdateForGroupsOrZones,
                    std::tuple<bool, std::int32_t, modulation::modulators::AdsrStorage>);
KLVN_CLIENT_MESSAGE(DoFullModStorageUpdateForGroupsOrZones,
                    std::tuple<bool, std::int32_t, modulation::ModulatorStorage>);
KLVN_CLIENT_MESSAGE(DoMiscmodUpdate, std::tuple<bool, modulation::MiscSourceStorage>);
KLVN_CLIENT_MESSAGE(DoAudioModUpdate, std::tuple<bool, modulation::AudioSourceStorage>);
KLVN_CLIENT_MESSAGE(UpdateAudiomodStorageElement, std::tuple<bool, std::int64_t, float>);
KLVN_CLIENT_MESSAGE(UpdateZoneMappingFloatValue, MemberUpdate<float>);
KLVN_CLIENT_MESSAGE(UpdateZoneMappingInt16TValue, MemberUpdate<std::int16_t>);
KLVN_CLIENT_MESSAGE(UpdateZoneMappingBoolValue, MemberUpdate<bool>);
KLVN_CLIENT_MESSAGE(UpdateZoneVariantsInt16TValue, MemberUpdate<std::int16_t>);
KLVN_CLIENT_MESSAGE(UpdateZoneOutputFloatValue, MemberUpdate<float>);
KLVN_CLIENT_MESSAGE(UpdateZoneOutputInt16TValue, MemberUpdate<std::int16_t>);
KLVN_CLIENT_MESSAGE(UpdateZoneOutputInt16TValueThenRefresh, MemberUpdate<std::int16_t>);
KLVN_CLIENT_MESSAGE(UpdateGroupOutputFloatValue, MemberUpdate<float>);
KLVN_CLIENT_MESSAGE(UpdateGroupOutputInt16TValue, MemberUpdate<std::int16_t>);
KLVN_CLIENT_MESSAGE(UpdateGroupOutputInt32TValue, MemberUpdate<std::int32_t>);
KLVN_CLIENT_MESSAGE(UpdateGroupOutputBoolValue, MemberUpdate<bool>);
KLVN_CLIENT_MESSAGE(UpdateZoneOrGroupProcessorFloatValue, IndexedMemberUpdate<float>);
KLVN_CLIENT_MESSAGE(UpdateZoneOrGroupProcessorBoolValue, IndexedMemberUpdate<bool>);
KLVN_CLIENT_MESSAGE(UpdateZoneOrGroupProcessorInt32TValue, IndexedMemberUpdate<std::int32_t>);

/// Operations of messages 19 to 22: replace one whole record of every target.
void doFullAdsrStorageUpdateForGroupsOrZones(
    const DoFullAdsrStorageUpdateForGroupsOrZones::payload_t& payload, engine::Engine& engine,
    MessageController& controller);
void doFullModStorageUpdateForGroupsOrZones(
    const DoFullModStorageUpdateForGroupsOrZones::payload_t& payload, engine::Engine& engine,
    MessageController& controller);
void doMiscmodUpdate(const DoMiscmodUpdate::payload_t& payload, engine::Engine& engine,
                     MessageController& controller);
void doAudioModUpdate(const DoAudioModUpdate::payload_t& payload, engine::Engine& engine,
                      MessageController& controller);
/// Message 54's operation.
void updateProcessorIntValue(const IndexedMemberUpdate<std::int32_t>& payload,
                             engine::Engine& engine, MessageController& controller);
} // namespace klvn::messaging::client
