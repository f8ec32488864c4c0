/*
 * Decides whether a group may sound for a note, and which groups a latch keyswitch silences.
 * Group::rebuildTriggers turns the stored conditions into trigger objects built in place in the
 * group's slots, and must run after a change to the record or a new round-robin block. Evaluation
 * then walks the slots and combines the answers of the active triggers, which read the part's
 * state through TriggerInputs and the round-robin block they were bound to. The latch state is
 * kept apart, in each group's mutedByLatch, which the Part functions at the end derive from the
 * groups' latch keys or from a played key.
 */
#include "engine/GroupTrigger.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

#include "engine/Group.h"
#include "engine/Part.h"

namespace klvn::engine
{
namespace
{
// Macro and controller triggers occupy runs of consecutive ids, so the distance from the first id
// of the run is the number itself: id 12 is macro 3, id 99 is controller 74.
constexpr int32_t firstMacro = static_cast<int32_t>(GroupTriggerID::MACRO);
constexpr int32_t firstMidiCC = static_cast<int32_t>(GroupTriggerID::MIDICC);

/// A rounded (or floored, or ceiled) argument as a 32-bit integer without undefined conversions.
int32_t saturated(double v) noexcept
{
    // This test has to come before the clamp, which lets NaN through, and casting NaN to an
    // integer is undefined.
    if (std::isnan(v))
        return 0;
    constexpr double lowest = std::numeric_limits<int32_t>::min();
    // Both limits are exact in a double. In a float the upper one would round up to 2147483648,
    // which no longer fits the result type.
    constexpr double highest = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::clamp(v, lowest, highest));
}

float finiteOrZero(float v) noexcept
{
    // Infinities pass through unchanged. NaN must go because every ordered comparison with it is
    // false, so neither sorting nor a range test would work.
    return std::isnan(v) ? 0.f : v;
}

/// The two values in ascending order, by value.
template <typename T> std::pair<T, T> sorted(T a, T b) noexcept
{
    // Returns copies because std::minmax would hand back references to the parameters, which end
    // with the call.
    return a <= b ? std::pair{a, b} : std::pair{b, a};
}

std::pair<int32_t, int32_t> roundedSorted(const std::array<float, 2>& args) noexcept
{
    return sorted(roundTriggerArgument(args[0]), roundTriggerArgument(args[1]));
}

template <typename T>
T* build(void* placement, GroupTriggerID id, const RoundRobinBlock& rr,
         const GroupTrigger::Storage& s) noexcept
{
    // Every kind is built through this template, so a trigger that outgrows a slot stops the build
    // instead of writing past its placement.
    static_assert(sizeof(T) <= GroupTrigger::placementBytes);
    static_assert(alignof(T) <= GroupTrigger::placementAlign);
    return ::new (placement) T(id, rr, s);
}
} // namespace

// Position 0 matches no cyclic trigger, whose positions start at 1, so after a reset these
// triggers are false until a position is set.
void RoundRobinBlock::reset() noexcept
{
    for (auto& mode : sets)
        mode.fill(RoundRobinSetState{});
}

// ---- The trigger kinds --------------------------------------------------------------------------

GTMacro::GTMacro(GroupTriggerID id, const RoundRobinBlock& rr, const Storage& s) noexcept
    : GroupTrigger(id, rr, s), macroIndex(static_cast<int32_t>(id) - firstMacro)
{
}

void GTMacro::storageAdjusted() noexcept
{
    std::tie(lo, hi) = sorted(finiteOrZero(storage.args[0]), finiteOrZero(storage.args[1]));
}

bool GTMacro::value(const TriggerInputs& inputs, const Group&, int16_t, int16_t) const noexcept
{
    // The index needs no check here, because makeTrigger builds this kind only for ids from
    // firstMacro to lastMacroTrigger.
    const float v = inputs.macros[static_cast<std::size_t>(macroIndex)].value;
    return lo <= v && v <= hi;
}

GTMIDI1CC::GTMIDI1CC(GroupTriggerID id, const RoundRobinBlock& rr, const Storage& s) noexcept
    : GroupTrigger(id, rr, s), controller(static_cast<int32_t>(id) - firstMidiCC)
{
}

void GTMIDI1CC::storageAdjusted() noexcept
{
    // The range widens to whole controller steps: args 31.4 and 64.2 admit values 31 to 65.
    const auto [a, b] = sorted(finiteOrZero(storage.args[0]), finiteOrZero(storage.args[1]));
    // Rounding outward happens before the division by 127, while the arguments are still in
    // controller steps. An infinite argument saturates to the integer limit and so leaves that end
    // open.
    lo = midi1Unit(saturated(std::floor(static_cast<double>(a))));
    hi = midi1Unit(saturated(std::ceil(static_cast<double>(b))));
}

bool GTMIDI1CC::value(const TriggerInputs& inputs, const Group&, int16_t, int16_t) const noexcept
{
    const float v = controller == channelPressureNumber
                        ? inputs.part.channelPressure
                        : inputs.part.midiControllers[static_cast<std::size_t>(controller)];
    return lo <= v && v <= hi;
}

// The answer is the plain key match. isLatchKey uses it as it stands, while evaluateTriggers
// inverts it. The argument is read at each call, so this kind has no fields to refresh.
bool GTKeyswitchLatch::value(const TriggerInputs&, const Group&, int16_t,
                             int16_t key) const noexcept
{
    // A key outside 0..127 is no latch key, also for a search with no key (-1).
    const int32_t k = roundTriggerArgument(storage.args[0]);
    return k >= 0 && k <= 127 && k == key;
}

bool GTKeyswitchMomentary::value(const TriggerInputs& inputs, const Group&, int16_t channel,
                                 int16_t) const noexcept
{
    const int32_t k = roundTriggerArgument(storage.args[0]);
    // As unsigned, a negative channel (a search for no particular channel) is above 15 too.
    if (static_cast<uint16_t>(channel) > 15 || k < 0 || k > 127)
        return true;
    // The test above keeps both indexes inside the table of 16 channels by 128 keys.
    return inputs.heldKeys[static_cast<std::size_t>(channel)][static_cast<std::size_t>(k)];
}

void GTProgramChange::storageAdjusted() noexcept
{
    // Rounding comes before sorting, and both ends count: arguments 5.4 and 2.6 give the range 3
    // to 5.
    std::tie(lo, hi) = roundedSorted(storage.args);
}

bool GTProgramChange::value(const TriggerInputs& inputs, const Group&, int16_t,
                            int16_t) const noexcept
{
    return lo <= inputs.part.programChange && inputs.part.programChange <= hi;
}

void GTPitchBend::storageAdjusted() noexcept
{
    // The ends are on the signed scale of the part's bend, where 0 is the centre, so arguments
    // -8192 and 0 cover the lower half and the wheel at rest.
    std::tie(lo, hi) = roundedSorted(storage.args);
}

bool GTPitchBend::value(const TriggerInputs& inputs, const Group&, int16_t, int16_t) const noexcept
{
    return lo <= inputs.part.pitchBend && inputs.part.pitchBend <= hi;
}

GTRoundRobin::GTRoundRobin(GroupTriggerID id, const RoundRobinBlock& rr, const Storage& s) noexcept
    : GroupTrigger(id, rr, s)
{
}

void GTRoundRobin::storageAdjusted() noexcept
{
    // The three round-robin ids are consecutive, so the difference is 0, 1 or 2 and serves
    // directly as the first index into the block's sets.
    mode = static_cast<int32_t>(triggerId) - static_cast<int32_t>(GroupTriggerID::RR_CYCLIC);
    // value uses this as an array index without a further check, so the clamp must stay.
    set = std::clamp(roundTriggerArgument(storage.args[0]), 0, RoundRobinBlock::setCount - 1);
    position = std::clamp(roundTriggerArgument(storage.args[1]), 1, 100);
}

bool GTRoundRobin::value(const TriggerInputs&, const Group& group, int16_t, int16_t) const noexcept
{
    const auto& state =
        roundRobinBlock.sets[static_cast<std::size_t>(mode)][static_cast<std::size_t>(set)];
    if (mode == 0)
        return state.position == position;
    // For random and shuffle the position argument plays no part; whoever made the choice has
    // stored the identity index of one group.
    return state.chosenIndex == group.id.index;
}

void GTDice::storageAdjusted() noexcept
{
    // NaN becomes 0 before the clamp, which would otherwise return it unchanged.
    const auto unit = [](float v) { return std::clamp(finiteOrZero(v), 0.f, 1.f); };
    std::tie(lo, hi) = sorted(unit(storage.args[0]), unit(storage.args[1]));
}

bool GTDice::value(const TriggerInputs&, const Group&, int16_t, int16_t) const noexcept
{
    const float d = roundRobinBlock.diceValue;
    // The open upper end lets neighbouring ranges share a border: with 0 to 0.5 and 0.5 to 1, a
    // dice value of 0.5 picks the second alone. Equal arguments match nothing.
    return lo <= d && d < hi;
}

GroupTrigger* GroupTrigger::makeTrigger(GroupTriggerID id, const RoundRobinBlock& rr,
                                        const Storage& s, void* placement) noexcept
{
    const auto v = static_cast<int32_t>(id);
    switch (id)
    {
    case GroupTriggerID::KEYSWITCH_LATCH:
        return build<GTKeyswitchLatch>(placement, id, rr, s);
    case GroupTriggerID::KEYSWITCH_MOMENTARY:
        return build<GTKeyswitchMomentary>(placement, id, rr, s);
    case GroupTriggerID::PROGRAM_CHANGE:
        return build<GTProgramChange>(placement, id, rr, s);
    case GroupTriggerID::PITCH_BEND:
        return build<GTPitchBend>(placement, id, rr, s);
    case GroupTriggerID::RR_CYCLIC:
    case GroupTriggerID::RR_RANDOM:
    case GroupTriggerID::RR_SHUFFLE:
        return build<GTRoundRobin>(placement, id, rr, s);
    case GroupTriggerID::DICE:
        return build<GTDice>(placement, id, rr, s);
    default:
        break;
    }
    // The two runs of ids are tested as ranges after the switch, which handles the kinds that have
    // ids of their own.
    if (v >= firstMacro && v <= lastMacroTrigger)
        return build<GTMacro>(placement, id, rr, s);
    if (v >= firstMidiCC && v <= lastMidiCCTrigger)
        return build<GTMIDI1CC>(placement, id, rr, s);
    return nullptr;
}

// ---- Slots --------------------------------------------------------------------------------------

GroupTriggerSlots::~GroupTriggerSlots()
{
    for (int i = 0; i < slotCount; ++i)
        clear(i);
}

// The trigger lives in the slot's own bytes, so it is ended by an explicit destructor call and
// never by delete. The null pointer keeps a later clear or the slots' destructor from destroying
// it twice.
void GroupTriggerSlots::clear(int i) noexcept
{
    auto& t = triggers[static_cast<std::size_t>(i)];
    if (t)
        t->~GroupTrigger();
    t = nullptr;
}

GroupTrigger* GroupTriggerSlots::emplace(int i, GroupTriggerID id,
                                         const RoundRobinBlock& roundRobinBlock,
                                         const GroupTrigger::Storage& storage) noexcept
{
    // The old trigger must end first, since the new one is built in the same bytes.
    clear(i);
    const auto s = static_cast<std::size_t>(i);
    triggers[s] = GroupTrigger::makeTrigger(id, roundRobinBlock, storage, placements[s].bytes);
    return triggers[s];
}

// ---- A group's triggers -------------------------------------------------------------------------

void Group::rebuildTriggers(const RoundRobinBlock& partRoundRobinBlock) noexcept
{
    auto& c = triggerConditions;
    // The summary fields go back to their defaults first, because the loop below only ever sets
    // them for entries it finds.
    c.hasLatch = false;
    c.rrKind = 0;
    c.rrSet = 0;
    c.rrPosition = 1;
    bool allNone = true;
    for (int i = 0; i < GroupTriggerSlots::slotCount; ++i)
    {
        const auto s = static_cast<std::size_t>(i);
        const auto& entry = c.storage[s];
        if (entry.id == GroupTriggerID::NONE)
        {
            triggerSlots.clear(i);
            continue;
        }
        // Inactive entries and ids without a trigger count here too. They merely rule out the
        // shortcut in evaluateTriggers, whose loop then skips them.
        allNone = false;
        const auto v = static_cast<int32_t>(entry.id);
        if (entry.id == GroupTriggerID::KEYSWITCH_LATCH)
            c.hasLatch = true;
        // The first active round-robin entry wins. With cyclic on set 3, position 2 in one slot
        // and shuffle in a later one, the record keeps cyclic, 3 and 2.
        if (c.active[s] && c.rrKind == 0 && v >= static_cast<int32_t>(GroupTriggerID::RR_CYCLIC) &&
            v <= static_cast<int32_t>(GroupTriggerID::RR_SHUFFLE))
        {
            c.rrKind = v;
            c.rrSet = static_cast<int16_t>(
                std::clamp(roundTriggerArgument(entry.args[0]), 0, RoundRobinBlock::setCount - 1));
            c.rrPosition =
                static_cast<int16_t>(std::clamp(roundTriggerArgument(entry.args[1]), 1, 100));
        }
        // A kept trigger of the same id is bound to the block the group had; the part may be a
        // new one, so the trigger is rebuilt whenever the block differs.
        auto* t = triggerSlots[i];
        if (!t || t->id() != entry.id || !t->isBoundTo(partRoundRobinBlock))
            t = triggerSlots.emplace(i, entry.id, partRoundRobinBlock, entry);
        // Kept triggers need this as much as new ones: their id is the same but the arguments may
        // have changed, and the ranges are cached. The pointer is null for an id without a
        // trigger.
        if (t)
            t->storageAdjusted();
    }
    c.noConditions = allNone;
}

bool Group::evaluateTriggers(const TriggerInputs& inputs, int16_t channel, int16_t key,
                             bool withRoundRobin) const noexcept
{
    const auto& c = triggerConditions;
    if (c.noConditions)
        return true;
    bool result = true;
    // Every active slot is evaluated, in order; the conjunctions are not consulted.
    for (int i = 0; i < GroupTriggerSlots::slotCount; ++i)
    {
        const auto* t = triggerSlots[i];
        if (!t || !c.active[static_cast<std::size_t>(i)])
            continue;
        // A skipped trigger counts as fulfilled.
        if (!withRoundRobin && t->isRoundRobin())
            continue;
        // For a latch keyswitch the comparison inverts the answer: with latch key 36, a note on 36
        // gives true != true and fails the group, while a note on 60 passes.
        result = result & (t->value(inputs, *this, channel, key) != t->isKeyswitch());
    }
    return result;
}

bool Group::triggerValue(const TriggerInputs& inputs, int16_t channel, int16_t key) const noexcept
{
    return evaluateTriggers(inputs, channel, key, true);
}

// Dice triggers still take part, as isRoundRobin covers just the three round-robin ids.
bool Group::triggerValueWithoutRoundRobin(const TriggerInputs& inputs, int16_t channel,
                                          int16_t key) const noexcept
{
    return evaluateTriggers(inputs, channel, key, false);
}

bool Group::isLatchKey(const TriggerInputs& inputs, int16_t channel, int16_t key) const noexcept
{
    for (int i = 0; i < GroupTriggerSlots::slotCount; ++i)
    {
        const auto* t = triggerSlots[i];
        if (t && triggerConditions.active[static_cast<std::size_t>(i)] &&
            t->id() == GroupTriggerID::KEYSWITCH_LATCH && t->value(inputs, *this, channel, key))
            return true;
    }
    return false;
}

// ---- The part's latch keyswitch state -----------------------------------------------------------

namespace
{
/// The latch key that plays by default: the part's default keyswitch when some group has it as
/// its latch key, else the first latch key of the part's groups, else -1.
int32_t defaultLatchSelection(const Part& part) noexcept
{
    const int32_t wanted = part.configuration.defaultKeyswitch;
    int32_t first = -1;
    for (const auto& g : part.groups)
    {
        const int32_t k = g->triggerConditions.latchKey();
        if (k < 0)
            continue;
        // A negative default never gets this far, so it falls back to the first latch key. With
        // latch keys 24 and 26, a default of 26 gives 26 and a default of 30 gives 24.
        if (k == wanted)
            return wanted;
        if (first < 0)
            first = k;
    }
    return first;
}

void muteLatchGroupsExcept(Part& part, int32_t selected) noexcept
{
    for (auto& g : part.groups)
    {
        const int32_t k = g->triggerConditions.latchKey();
        // Groups without a latch key are never muted, and a selection of -1 unmutes every group.
        g->mutedByLatch = selected >= 0 && k >= 0 && k != selected;
    }
}
} // namespace

void Part::applyDefaultKeyswitch() noexcept
{
    muteLatchGroupsExcept(*this, defaultLatchSelection(*this));
}

// Keeps the player's selection across changes to the groups. With latch keys 24 (the default) and
// 26, and 26 playing, 26 stays selected; once its last group is gone, no unmuted latch group is
// left and 24 takes over. The flags are all read before muteLatchGroupsExcept rewrites them.
void Part::updateKeyswitchState() noexcept
{
    const int32_t d = defaultLatchSelection(*this);
    int32_t first = -1;
    bool hit = false;
    for (const auto& g : groups)
    {
        const int32_t k = g->triggerConditions.latchKey();
        if (k < 0 || g->mutedByLatch)
            continue;
        if (first < 0)
            first = k;
        hit = hit || k == d;
    }
    // The latch key that plays now stays selected while some group still has it.
    muteLatchGroupsExcept(*this, first < 0 || hit ? d : first);
}

bool Part::applyLatchKeyswitchNote(const TriggerInputs& inputs, int16_t channel,
                                   int16_t key) noexcept
{
    bool changed = false;
    for (auto& g : groups)
    {
        // A key that is no group's latch key mutes every group with hasLatch set, so the caller
        // has to pass a key that is one.
        const bool muted = g->triggerConditions.hasLatch && !g->isLatchKey(inputs, channel, key);
        // The comparison must precede the assignment, and the loop runs to the end because every
        // group needs its new flag.
        changed = changed || muted != g->mutedByLatch;
        g->mutedByLatch = muted;
    }
    return changed;
}

void Part::keyswitchKeyStates(std::array<int32_t, 128>& out) const noexcept
{
    // Collected over all groups before anything is written, since several groups can share a key:
    // one unmuted group is enough to show it as selected.
    std::array<bool, 128> latch{}, playing{}, keyswitch{};
    for (const auto& g : groups)
    {
        const auto& c = g->triggerConditions;
        for (int32_t k = 0; k < 128; ++k)
        {
            const auto s = static_cast<std::size_t>(k);
            latch[s] = latch[s] || c.hasLatchKeyInStorage(k);
            keyswitch[s] = keyswitch[s] || c.isKeyswitchKey(k);
        }
        const int32_t k = c.latchKey();
        if (k >= 0 && k < 128 && !g->mutedByLatch)
            playing[static_cast<std::size_t>(k)] = true;
    }
    for (std::size_t k = 0; k < out.size(); ++k)
    {
        // Latch takes precedence for a key that also serves as another kind of keyswitch.
        if (latch[k])
            out[k] = playing[k] ? keyswitchLatchSelected : keyswitchLatchMuted;
        else
            out[k] = keyswitch[k] ? keyswitchMomentary : keyswitchNone;
    }
}
} // namespace klvn::engine
