/*
 * Applies the editor's changes to single members or whole records of the selected zones and
 * groups. A request is checked, its old state goes to the undo history, and the write is posted to
 * the audio thread as a list of addresses, with an optional reply that sends data back to the
 * client. Whole records share `replaceWholeRecord`; single members go through update helpers
 * chosen by a zone and a group spec. Oversampling and processor switches or integers also need
 * prepared objects, which are built on the serialization side before the audio half runs.
 */
#include "client/ValueUpdateMessages.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "engine/Group.h"
#include "engine/ProcessorSlotEdits.h"
#include "messaging/ClientSend.h"
#include "client/ProcessorMessages.h"
#include "selection/SelectionPayloads.h"
#include "utils/Logging.h"

namespace klvn::messaging::client
{
namespace
{
/// Throws std::invalid_argument when a writable member of a whole record holds a value the
/// member does not accept (a flag other than 0 or 1, a number outside its range, a float that is
/// not finite), so that a replaced record is as sound as one built member by member.
template <typename Record> void checkRecordValues(const Record& record)
{
    // The record is read as raw bytes at the positions given by its member table, so one loop
    // serves different record types. The copies with memcpy avoid reading a number through a
    // pointer of the wrong type.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
    for (const auto& m : recordMembers<Record>())
    {
        // Members that are not writable are not checked, so a record is not refused for what they
        // hold.
        if (!m.writable)
            continue;
        double v{0};
        bool finite{true};
        switch (m.kind)
        {
        case MemberKind::BOOL:
            // Read as a byte and not as a bool: a bool holding 2 has no defined value in C++,
            // whereas the byte can be compared and refused below.
            v = bytes[m.position];
            break;
        case MemberKind::INT16:
        {
            std::int16_t x;
            std::memcpy(&x, bytes + m.position, sizeof x);
            v = x;
            break;
        }
        case MemberKind::INT32:
        {
            std::int32_t x;
            std::memcpy(&x, bytes + m.position, sizeof x);
            v = x;
            break;
        }
        case MemberKind::INT64:
        {
            std::int64_t x;
            std::memcpy(&x, bytes + m.position, sizeof x);
            // A double holds integers exactly up to 2^53; a larger value may be rounded before it
            // is compared with the limits.
            v = static_cast<double>(x);
            break;
        }
        case MemberKind::FLOAT:
        {
            float x;
            std::memcpy(&x, bytes + m.position, sizeof x);
            // NaN has to be caught here, since `v < minimum` and `v > maximum` are both false for
            // it and the range test would let it through.
            finite = std::isfinite(x);
            v = x;
            break;
        }
        case MemberKind::BYTES:
            // Continues the loop over the members, not just the switch, so raw byte blocks skip
            // the range test.
            continue;
        }
        // A flag must be exactly 0 or 1 whatever limits the table gives. A flag byte of 2, for
        // example, makes `flagOk` false and the record is refused.
        const bool flagOk = m.kind != MemberKind::BOOL || v == 0 || v == 1;
        if (!finite || !flagOk || v < m.minimum || v > m.maximum)
            throw std::invalid_argument(
                fmt::format("Refused {}: the member at position {} holds {}",
                            MemberMetaDataRecordInfo<Record>::typeName, m.position, v));
    }
}

// One overload per record type lets `replaceWholeRecord` pick the check from the type of its
// argument. A new record type used there needs an overload here.
void checkWholeRecord(const modulation::modulators::AdsrStorage& r)
{
    checkRecordValues(r);
}
void checkWholeRecord(const modulation::ModulatorStorage& r)
{
    checkRecordValues(r);
}
void checkWholeRecord(const modulation::AudioSourceStorage& r)
{
    checkRecordValues(r);
}
void checkWholeRecord(const modulation::MiscSourceStorage& r)
{
    // This record is checked by parts: its phasors have a member table of their own, while for the
    // random sources the style is tested by hand.
    for (const auto& phasor : r.phasors)
        checkRecordValues(phasor);
    // The cast lets a negative stored number be seen. `ter` itself is accepted and is the upper
    // limit, so a style added after it would be refused until this test is changed.
    for (const auto& random : r.randoms)
        if (static_cast<std::int32_t>(random.style) < 0 ||
            random.style > modulation::modulators::RandomStorage::Style::ter)
            throw std::invalid_argument(
                "Refused klvn::modulation::MiscSourceStorage: unknown random style");
}

/// Checks the index, records undo, copies the targets and hands the replacement of entry
/// `index` (single records: -1) to the audio thread; `groupAfter` runs there after the group
/// writes.
template <typename ZoneSpec, typename GroupSpec>
void replaceWholeRecord(bool forZone, std::int32_t index, const typename ZoneSpec::record_t& record,
                        engine::Engine& engine, MessageController& controller,
                        TargetsCallback groupAfter, ReplyCallback reply)
{
    // One `record` is written to zones or groups alike, so both specs must store the same type.
    static_assert(std::is_same_v<typename ZoneSpec::record_t, typename GroupSpec::record_t>);
    constexpr auto count = ZoneSpec::count;
    // Single records pass -1 and skip this test. For several entries the sign is tested before the
    // cast, because -1 as std::size_t would be a huge number. With a count of 4, indexes 0 to 3
    // pass and 4 throws.
    if (count > 1 && (index < 0 || static_cast<std::size_t>(index) >= count))
        throw std::invalid_argument(
            fmt::format("Invalid entry index {} (0 to {})", index, count - 1));
    // Comes before the capture, so a refused record leaves no undo step behind.
    checkWholeRecord(record);

    // CONTINUOUS_EDIT marks these captures as parts of a running edit, in contrast to the
    // BEGIN_EDIT captures that open a gesture.
    const auto captured = count > 1 ? index : -1;
    if (forZone)
        undo::captureUndo<ZoneSpec>(engine, captured, undo::UndoHistory::CONTINUOUS_EDIT);
    else
        undo::captureUndo<GroupSpec>(engine, captured, undo::UndoHistory::CONTINUOUS_EDIT);
    TargetList targets = forZone ? targetListOf<ZoneSpec>(engine) : targetListOf<GroupSpec>(engine);
    // With nothing selected there is nothing to write, and the reply is not sent either.
    if (targets.empty())
        return;
    const auto entry = count > 1 ? static_cast<std::size_t>(index) : std::size_t{0};
    // The closure owns its target list and a copy of the record, since the payload may be gone
    // when it runs. It holds addresses instead of pointers and looks them up on the audio thread,
    // so a zone or group removed in between is skipped.
    controller.postAudioAndReplyCallbacksUnlocked(
        [targets = std::move(targets), forZone, entry, record,
         groupAfter = std::move(groupAfter)](engine::Engine& e)
        {
            // A glide into the replaced record would go on writing over the new one.
            const auto replace = [&](auto& owner, auto& live)
            {
                // The address and size limit this to glides inside the replaced record; it must
                // come before the assignment.
                undo::detail::cancelValueLagInside(owner, &live, sizeof(live));
                live = record;
            };
            for (const auto& a : targets)
            {
                if (forZone)
                {
                    if (auto* zone = e.zoneAt(a.part, a.group, a.zone))
                        replace(*zone, ZoneSpec::entry(*zone, entry));
                }
                else if (auto* group = e.groupAt(a.part, a.group))
                    replace(*group, GroupSpec::entry(*group, entry));
            }
            // Runs once, after every group has its new record, so a rebuild reads the new values.
            // Zones get no such step, even when a callback was passed.
            if (!forZone && groupAfter)
                groupAfter(e, targets);
        },
        std::move(reply));
}

// Builds a callback for the audio thread that sets up modulator `index` again in each target group
// and then rebuilds the group's modulation. The order matters: the rebuild should find the
// modulator already in its new form. The index is captured by value because the callback outlives
// this call.
TargetsCallback reinitialiseGroupModulator(std::int32_t index)
{
    return [index](engine::Engine& e, const TargetList& targets)
    {
        for (const auto& a : targets)
            if (auto* g = e.groupAt(a.part, a.group))
            {
                g->initializeModulator(index);
                g->rebuildModulation();
            }
    };
}

// Gives an empty reply when the condition is false, so ordinary member writes do not send the
// lead's data back to the editor.
ReplyCallback replyWhen(bool condition, engine::Engine& engine, bool forZone)
{
    return condition ? detail::leadDataReply(engine, forZone) : ReplyCallback{};
}
} // namespace

ReplyCallback detail::leadDataReply(engine::Engine& engine, bool forZone)
{
    // The callback receives a const engine, but sending lead data needs a mutable one, hence the
    // captured pointer. The engine must still exist when the reply runs.
    auto* target = &engine;
    return [target, forZone](const engine::Engine&)
    { target->selectionManager->sendLeadDataFor(*target, forZone); };
}

void EndEdit::executeOnSerialization(const payload_t&, engine::Engine& engine, MessageController&)
{
    // The gesture is closed first; then the lead zone and the lead group are sent, so the editor
    // ends up showing what the engine holds.
    engine.undoHistory->endEditGesture();

    auto& sm = *engine.selectionManager;
    // The two leads are tested separately: a missing zone does not keep the group's data from
    // being sent.
    if (const auto lead = sm.leadZoneOfSelectedPart(); lead.isValidZoneIn(engine))
        sm.sendSelectedZonesEditData(engine, lead.part, lead.group, lead.zone);
    // Zone -1 marks the address as the group itself.
    if (const auto lead = sm.leadGroupOfSelectedPart(); lead.isValidGroupIn(engine))
        sm.sendSelectedZonesEditData(engine, lead.part, lead.group, -1);
}

void UpdateZoneOrGroupEGFloatValue::executeOnSerialization(const payload_t& p,
                                                           engine::Engine& engine,
                                                           MessageController& controller)
{
    // No reply and no follow-up on the groups: the new value is written and the editor is not told
    // again.
    detail::updateZoneOrGroupIndexedMemberValue<undo::ZoneEgSpec, undo::GroupEgSpec, float>(
        p, engine, controller, {}, {}, {});
}

void UpdateZoneOrGroupEGBoolValue::executeOnSerialization(const payload_t& p,
                                                          engine::Engine& engine,
                                                          MessageController& controller)
{
    const auto& [forZone, index, position, value] = p;
    // A write at position 41 is answered with the lead's data, and other positions get no reply.
    // The literal is a byte offset into the envelope record, so a change of that record's layout
    // has to be carried over to it.
    detail::updateZoneOrGroupIndexedMemberValue<undo::ZoneEgSpec, undo::GroupEgSpec, bool>(
        p, engine, controller, replyWhen(position == 41, engine, forZone), {}, {});
}

void UpdateZoneOrGroupModStorageFloatValue::executeOnSerialization(const payload_t& p,
                                                                   engine::Engine& engine,
                                                                   MessageController& controller)
{
    detail::updateZoneOrGroupIndexedMemberValue<undo::ZoneModStorageSpec, undo::GroupModStorageSpec,
                                                float>(p, engine, controller, {}, {}, {});
}

void UpdateZoneOrGroupModStorageBoolValue::executeOnSerialization(const payload_t& p,
                                                                  engine::Engine& engine,
                                                                  MessageController& controller)
{
    const auto& [forZone, index, position, value] = p;
    // Positions 16 and 180 are byte offsets into the modulator record and bind this handler to its
    // layout. A switch written at either one makes the editor receive the lead's data again.
    detail::updateZoneOrGroupIndexedMemberValue<undo::ZoneModStorageSpec, undo::GroupModStorageSpec,
                                                bool>(
        p, engine, controller, replyWhen(position == 16 || position == 180, engine, forZone), {},
        {});
}

void UpdateZoneOrGroupModStorageInt16TValue::executeOnSerialization(const payload_t& p,
                                                                    engine::Engine& engine,
                                                                    MessageController& controller)
{
    const auto& [forZone, index, position, value] = p;
    // The group callback is passed for every position, while the reply depends on the position: 0
    // or 2 sends the lead's data. The callback sets up the modulator anew, because a group keeps
    // running modulator state beside the stored record.
    detail::updateZoneOrGroupIndexedMemberValue<undo::ZoneModStorageSpec, undo::GroupModStorageSpec,
                                                std::int16_t>(
        p, engine, controller, replyWhen(position == 0 || position == 2, engine, forZone), {},
        reinitialiseGroupModulator(static_cast<std::int32_t>(index)));
}

void DoFullAdsrStorageUpdateForGroupsOrZones::executeOnSerialization(const payload_t& p,
                                                                     engine::Engine& engine,
                                                                     MessageController& controller)
{
    doFullAdsrStorageUpdateForGroupsOrZones(p, engine, controller);
}

void DoFullModStorageUpdateForGroupsOrZones::executeOnSerialization(const payload_t& p,
                                                                    engine::Engine& engine,
                                                                    MessageController& controller)
{
    doFullModStorageUpdateForGroupsOrZones(p, engine, controller);
}

void DoMiscmodUpdate::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                             MessageController& controller)
{
    doMiscmodUpdate(p, engine, controller);
}

void DoAudioModUpdate::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                              MessageController& controller)
{
    doAudioModUpdate(p, engine, controller);
}

void doFullAdsrStorageUpdateForGroupsOrZones(
    const DoFullAdsrStorageUpdateForGroupsOrZones::payload_t& payload, engine::Engine& engine,
    MessageController& controller)
{
    const auto& [forZone, index, record] = payload;
    // The envelope needs no rebuild on the group, so `groupAfter` is empty; the reply refreshes
    // the editor, as many members changed at once.
    replaceWholeRecord<undo::ZoneEgSpec, undo::GroupEgSpec>(
        forZone, index, record, engine, controller, {}, detail::leadDataReply(engine, forZone));
}

void doFullModStorageUpdateForGroupsOrZones(
    const DoFullModStorageUpdateForGroupsOrZones::payload_t& payload, engine::Engine& engine,
    MessageController& controller)
{
    const auto& [forZone, index, record] = payload;
    // In contrast to the envelope record, a new modulator record also makes the target groups set
    // up that modulator again.
    replaceWholeRecord<undo::ZoneModStorageSpec, undo::GroupModStorageSpec>(
        forZone, index, record, engine, controller, reinitialiseGroupModulator(index),
        detail::leadDataReply(engine, forZone));
}

void doMiscmodUpdate(const DoMiscmodUpdate::payload_t& payload, engine::Engine& engine,
                     MessageController& controller)
{
    const auto& [forZone, record] = payload;
    auto* target = &engine;
    // Counted now, on the serialization thread, so that the reply knows how many groups were
    // addressed. For zones the count is 0 and the loop in the reply does nothing.
    const auto groupCount =
        forZone ? std::size_t{0} : undo::targetsOf<undo::GroupMiscModSpec>(engine).size();
    replaceWholeRecord<undo::ZoneMiscModSpec, undo::GroupMiscModSpec>(
        forZone, -1, record, engine, controller, {},
        [target, forZone, groupCount](const engine::Engine&)
        {
            // The group's running phasor and random sources are not rebuilt from the new record
            // yet; said here rather than from the audio half, which must not log.
            for (std::size_t i = 0; i < groupCount; ++i)
                KLVN_LOG_WARNING("Probably need to restart something here");
            // Random kinds name the random sources and set their polarity: the lead's matrix
            // metadata goes out again.
            auto& sm = *target->selectionManager;
            // The metadata is sent for the same side that was edited, the lead zone's or the lead
            // group's.
            if (forZone)
                sm.sendLeadZoneMatrixMetadata(*target);
            else
                sm.sendLeadGroupMatrixMetadata(*target);
        });
}

void doAudioModUpdate(const DoAudioModUpdate::payload_t& payload, engine::Engine& engine,
                      MessageController& controller)
{
    const auto& [forZone, record] = payload;
    // -1 selects the single-record path, and both callbacks are empty: nothing is rebuilt and
    // nothing is sent back.
    replaceWholeRecord<undo::ZoneAudioModSpec, undo::GroupAudioModSpec>(forZone, -1, record, engine,
                                                                        controller, {}, {});
}

void UpdateAudiomodStorageElement::executeOnSerialization(const payload_t& p,
                                                          engine::Engine& engine,
                                                          MessageController& controller)
{
    const auto& [forZone, position, value] = p;
    // The flag has done its work in choosing the side, so position and value are packed again into
    // the two-part payload of the single-side helpers.
    if (forZone)
        updateZoneMemberValue<undo::ZoneAudioModSpec, float>({position, value}, engine, controller);
    else
        updateGroupMemberValue<undo::GroupAudioModSpec, float>({position, value}, engine,
                                                               controller, nullptr);
}

void UpdateZoneMappingFloatValue::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                                         MessageController& controller)
{
    // The three mapping handlers share `mappingGateFn`; this one and the bool one add no reply.
    updateZoneMemberValueGated<undo::ZoneMappingSpec, float>(p, engine, controller, &mappingGateFn);
}

void UpdateZoneMappingInt16TValue::executeOnSerialization(const payload_t& p,
                                                          engine::Engine& engine,
                                                          MessageController& controller)
{
    auto* target = &engine;
    // An integer change in the mapping is followed by the whole part's zone mapping. The selected
    // part is read when the reply runs, so it is the part selected at that moment.
    updateZoneMemberValueGated<undo::ZoneMappingSpec, std::int16_t>(
        p, engine, controller, &mappingGateFn,
        [target](const engine::Engine&)
        { sendPartZoneMappingToClient(*target, target->selectionManager->selectedPart); });
}

void UpdateZoneMappingBoolValue::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                                        MessageController& controller)
{
    updateZoneMemberValueGated<undo::ZoneMappingSpec, bool>(p, engine, controller, &mappingGateFn);
}

void UpdateZoneVariantsInt16TValue::executeOnSerialization(const payload_t& p,
                                                           engine::Engine& engine,
                                                           MessageController& controller)
{
    updateZoneMemberValue<undo::ZoneVariantsSpec, std::int16_t>(p, engine, controller);
}

void UpdateZoneOutputFloatValue::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                                        MessageController& controller)
{
    updateZoneMemberValue<undo::ZoneOutputInfoSpec, float>(p, engine, controller);
}

void UpdateZoneOutputInt16TValue::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                                         MessageController& controller)
{
    updateZoneMemberValue<undo::ZoneOutputInfoSpec, std::int16_t>(p, engine, controller);
}

void UpdateZoneOutputInt16TValueThenRefresh::executeOnSerialization(const payload_t& p,
                                                                    engine::Engine& engine,
                                                                    MessageController& controller)
{
    // The same write as the handler above, with the lead zone's data sent afterwards.
    updateZoneMemberValue<undo::ZoneOutputInfoSpec, std::int16_t>(
        p, engine, controller, detail::leadDataReply(engine, true));
}

void UpdateGroupOutputFloatValue::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                                         MessageController& controller)
{
    // The hook receives the group, the byte position and the size of the member, as the direct
    // call in `updateGroupOversampleMode` shows, so the group can react to the member that
    // changed.
    updateGroupMemberValue<undo::GroupOutputInfoSpec, float>(p, engine, controller,
                                                             &engine::Group::onOutputInfoChanged);
}

namespace
{
// The oversampling mode of the selected groups: each group's processors at the new rate are
// prepared here (their pool blocks allocated on this side) and installed by the audio half, which
// writes the mode and rebuilds the group at once; the blocks the pool did not need are freed
// here afterwards.
void updateGroupOversampleMode(std::int16_t mode, engine::Engine& engine)
{
    using Spec = undo::GroupOutputInfoSpec;
    constexpr auto position =
        static_cast<std::int64_t>(offsetof(engine::Group::GroupOutputInfo, oversample));
    // Captured before anything is prepared, while the groups still hold the old mode.
    undo::captureUndo<Spec>(engine, -1, undo::UndoHistory::CONTINUOUS_EDIT);
    using Changes = std::vector<std::pair<ZoneAddress, engine::Group::OversampleChange>>;
    // Shared by both callbacks: the audio half works on the prepared changes and the reply clears
    // them. The reply's copy keeps the list alive, so the audio half is not the one to free it.
    auto changes = std::make_shared<Changes>();
    for (const auto& a : targetListOf<Spec>(engine))
        if (const auto* group = engine.groupAt(a.part, a.group))
            changes->emplace_back(a, group->prepareOversampleChange(mode));
    // Without a group there is nothing to install, so no callback is posted.
    if (changes->empty())
        return;
    engine.messageController->postAudioAndReplyCallbacks(
        [changes](engine::Engine& e)
        {
            // Groups are looked up again here. If one has gone, its prepared change stays in the
            // list and is released by the reply.
            for (auto& [a, change] : *changes)
                if (auto* group = e.groupAt(a.part, a.group))
                {
                    group->applyOversampleChange(change);
                    // The ordinary member write is bypassed, so the hook is called by hand with
                    // the same position and a size of two bytes.
                    engine::Group::onOutputInfoChanged(*group, position, sizeof(std::int16_t));
                }
        },
        [changes](const engine::Engine&) { changes->clear(); });
}
} // namespace

void UpdateGroupOutputInt16TValue::executeOnSerialization(const payload_t& p,
                                                          engine::Engine& engine,
                                                          MessageController& controller)
{
    const auto& [position, value] = p;
    // The oversampling mode cannot be written like other members, since the processors must be
    // rebuilt for the new rate.
    if (position == static_cast<std::int64_t>(offsetof(engine::Group::GroupOutputInfo, oversample)))
    {
        // The special path skips the usual helper and therefore its check, so the check is made
        // here, before the undo capture. The index is 0 because this record has no numbered
        // entries.
        detail::checkMemberUpdate<undo::GroupOutputInfoSpec, std::int16_t>(0, position, value);
        updateGroupOversampleMode(value, engine);
        return;
    }
    updateGroupMemberValue<undo::GroupOutputInfoSpec, std::int16_t>(
        p, engine, controller, &engine::Group::onOutputInfoChanged);
}

void UpdateGroupOutputInt32TValue::executeOnSerialization(const payload_t& p,
                                                          engine::Engine& engine,
                                                          MessageController& controller)
{
    updateGroupMemberValue<undo::GroupOutputInfoSpec, std::int32_t>(
        p, engine, controller, &engine::Group::onOutputInfoChanged);
}

void UpdateGroupOutputBoolValue::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                                        MessageController& controller)
{
    updateGroupMemberValue<undo::GroupOutputInfoSpec, bool>(p, engine, controller,
                                                            &engine::Group::onOutputInfoChanged);
}

void UpdateZoneOrGroupProcessorFloatValue::executeOnSerialization(const payload_t& p,
                                                                  engine::Engine& engine,
                                                                  MessageController& controller)
{
    // Unlike the bool and int32 handlers below, a float write needs no slot rebuild and makes no
    // `ProcessorMemberFollowUp`.
    detail::updateZoneOrGroupIndexedMemberValue<undo::ZoneProcessorSpec, undo::GroupProcessorSpec,
                                                float>(p, engine, controller, {}, {}, {});
}

namespace
{
using ProcessorStorage = dsp::processor::ProcessorStorage;

// What a processor slot of the selected zones or groups rebuilds after the editor wrote one of
// its members: the integer-change rebuild of integer `intIndex` (-1: another member) or, with
// `keytrack`, the keytrack refresh; then one refresh of the slot. Worked out before the write is
// handed over (which may run at once while audio is stopped), so that the old values are known;
// run after it.
class ProcessorMemberFollowUp
{
  public:
    // Prepares the edits but does not throw for a bad index or value: it returns with both
    // pointers empty, and `schedule` then does nothing. Refusing the request is left to the update
    // helper that is called next.
    template <typename V>
    ProcessorMemberFollowUp(engine::Engine& engine, bool forZone, std::uint64_t index,
                            std::int64_t position, V value, std::int32_t intIndex, bool keytrack)
    {
        const auto slot = static_cast<std::int32_t>(index);
        // The comparison is unsigned and uses the full 64 bits, so a number that the cast above
        // has cut down cannot slip through.
        if (index >= static_cast<std::uint64_t>(engine::Zone::processorsPerZone))
            return;
        if (checkMemberWrite<ProcessorStorage>(position, value) != MemberWriteCheck::OK)
            return;
        // Works on a copy of the slot's storage, so the live processor is untouched while the
        // change is prepared.
        const auto prepare = [&](const auto& owner)
        {
            auto storage = owner.processorStorage[static_cast<std::size_t>(slot)];
            // Read before the new value is written into the copy; otherwise old and new would be
            // equal. For a member that is no integer parameter, 0 is passed.
            const auto old =
                intIndex >= 0 ? storage.intParams[static_cast<std::size_t>(intIndex)] : 0;
            writeMember(storage, position, value);
            return owner.prepareProcessorMemberChange(slot, storage, intIndex, old, keytrack);
        };
        if (forZone)
            zoneEdits = prepareFor<engine::Zone, undo::ZoneProcessorSpec>(engine, prepare, slot);
        else
            groupEdits = prepareFor<engine::Group, undo::GroupProcessorSpec>(engine, prepare, slot);
    }

    // Call this after the member update, so that the rebuild follows the write it belongs to. At
    // most one of the two pointers is set, as the constructor fills one side.
    void schedule(engine::Engine& engine)
    {
        if (zoneEdits)
            engine::scheduleProcessorSlotEdits(engine, std::move(zoneEdits));
        if (groupEdits)
            engine::scheduleProcessorSlotEdits(engine, std::move(groupEdits));
    }

  private:
    template <typename Owner, typename Spec, typename Prepare>
    static std::shared_ptr<engine::ProcessorSlotEdits<Owner>>
    prepareFor(engine::Engine& engine, const Prepare& prepare, std::int32_t slot)
    {
        auto edits = std::make_shared<engine::ProcessorSlotEdits<Owner>>();
        // `prepare` is applied to the targets of the same spec that the member update uses, so
        // both halves address the same zones or groups.
        edits->add(engine, undo::targetsOf<Spec>(engine), prepare);
        // Asks for one refresh of this slot, however many targets were added; -1 leaves the second
        // place empty.
        edits->refreshSlots = {slot, -1};
        return edits;
    }

    std::shared_ptr<engine::ZoneProcessorEdits> zoneEdits;
    std::shared_ptr<engine::GroupProcessorEdits> groupEdits;
};
} // namespace

void UpdateZoneOrGroupProcessorBoolValue::executeOnSerialization(const payload_t& p,
                                                                 engine::Engine& engine,
                                                                 MessageController& controller)
{
    // A slot's description follows its keytrack switch; the editor is told once per slot.
    const auto& [forZone, index, position, value] = p;
    // Must be built before the update, which may already replace the old value. -1 says that no
    // integer parameter changes, and `true` asks for the keytrack refresh.
    ProcessorMemberFollowUp followUp(engine, forZone, index, position, value, -1, true);
    detail::updateZoneOrGroupIndexedMemberValue<undo::ZoneProcessorSpec, undo::GroupProcessorSpec,
                                                bool>(p, engine, controller, {}, {}, {});
    followUp.schedule(engine);
}

void UpdateZoneOrGroupProcessorInt32TValue::executeOnSerialization(const payload_t& p,
                                                                   engine::Engine& engine,
                                                                   MessageController& controller)
{
    updateProcessorIntValue(p, engine, controller);
}

void updateProcessorIntValue(const IndexedMemberUpdate<std::int32_t>& payload,
                             engine::Engine& engine, MessageController& controller)
{
    const auto& [forZone, index, position, value] = payload;
    // Which integer parameter the bytes are (-1: another member, which only rebuilds), so that
    // the slot's processor can reshape its floats from the old value to the new one.
    using Storage = dsp::processor::ProcessorStorage;
    // Turns a byte position into a parameter number, with four bytes per integer. At 8 bytes past
    // `first` the result is 2; at 6 bytes it is -1, as no integer starts there. The test for a
    // negative offset is needed because -4 % 4 is 0 too, and the member before the array would
    // look like a parameter.
    constexpr auto first = static_cast<std::int64_t>(offsetof(Storage, intParams));
    constexpr auto count = static_cast<std::int64_t>(dsp::processor::maxProcessorIntParams);
    const std::int64_t offset = position - first;
    const auto intIndex = offset >= 0 && offset % 4 == 0 && offset / 4 < count
                              ? static_cast<std::int32_t>(offset / 4)
                              : std::int32_t{-1};
    // Same order as for the bool: take the old values, write, then schedule. Here `false` leaves
    // the keytrack refresh out, and `intIndex` selects the integer rebuild.
    ProcessorMemberFollowUp followUp(engine, forZone, index, position, value, intIndex, false);
    detail::updateZoneOrGroupIndexedMemberValue<undo::ZoneProcessorSpec, undo::GroupProcessorSpec,
                                                std::int32_t>(payload, engine, controller, {}, {},
                                                              {});
    followUp.schedule(engine);
}

} // namespace klvn::messaging::client
