/*
 * klvn::engine::GroupTrigger: the running form of one trigger condition of a group, built from
 * the group's `GroupTriggerConditions` record, and the fixed storage in which a group keeps its
 * four triggers.
 *
 * A trigger answers, for one note (channel and key), whether its condition holds. It reads the
 * part's MIDI state (controllers, channel pressure, pitch bend, last program change), the part's
 * macros, the held-key table of the voice manager and the part's round-robin block (round-robin
 * positions and choices, then the dice value). The first three come with each evaluation as a
 * `TriggerInputs`; the round-robin block is bound when the trigger is built.
 *
 * Threads: triggers are built by `Group::rebuildTriggers`, which runs where the conditions record
 * is changed (the audio half of a callback pair, or while audio is stopped). They are built in
 * place in the group's `GroupTriggerSlots`, so building and evaluating allocate nothing, and the
 * evaluation takes no lock: it may run on the audio thread.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "json_records/GroupTriggerConditions.h"
#include "json_records/Macro.h"

namespace klvn::engine
{
class Group;
class Part;

/// The state of one round-robin set of a part, for one mode.
struct RoundRobinSetState
{
    int32_t position{0};     // cyclic: the position that plays now (0: none yet)
    int32_t chosenIndex{-1}; // random and shuffle: identity index of the chosen group
    int32_t chosenKind{4};   // and its identity kind (groups are kind 4)
    uint32_t usedMask{0};    // shuffle: the members that played in the current cycle
};

/// A part's round-robin state (3 modes, cyclic, random and shuffle, by 32 sets) followed by the
/// part's dice value for the current note. Round-robin and dice triggers hold a reference to it.
struct RoundRobinBlock
{
    static constexpr int modeCount{3};
    static constexpr int setCount{32};

    std::array<std::array<RoundRobinSetState, setCount>, modeCount> sets{};
    float diceValue{0.f}; // the part's random value in [0, 1) for the current note

    /// Every set back to position 0, no chosen group, nothing used. The dice value stays.
    void reset() noexcept;
};

/// Per MIDI channel (0..15) and key (0..127): true while the key is held. The voice manager
/// marks the key of every note-on on channels 0..15 before the zone search.
using HeldKeyTable = std::array<std::array<bool, 128>, 16>;

/// What an evaluation reads besides the round-robin block: the group's part, that part's
/// macros and the voice manager's held keys.
struct TriggerInputs
{
    const Part& part;
    const std::array<Macro, 16>& macros;
    const HeldKeyTable& heldKeys;
};

/// A MIDI 1.0 data value (0..127) as the part stores it: divided by 127. Controller values are
/// stored and controller ranges derived through this one function, so the two compare exactly.
constexpr float midi1Unit(int32_t value) noexcept
{
    return static_cast<float>(value) / 127.f;
}

class GroupTrigger
{
  public:
    using Storage = GroupTriggerConditions::TriggerStorage;

    GroupTrigger(GroupTriggerID id, const RoundRobinBlock& roundRobinBlock,
                 const Storage& storage) noexcept
        : roundRobinBlock(roundRobinBlock), storage(storage), triggerId(id)
    {
    }
    virtual ~GroupTrigger() = default;
    GroupTrigger(const GroupTrigger&) = delete;
    GroupTrigger& operator=(const GroupTrigger&) = delete;

    /// Whether the condition holds for a note of `key` on `channel` in `group`.
    virtual bool value(const TriggerInputs& inputs, const Group& group, int16_t channel,
                       int16_t key) const noexcept = 0;
    /// True only for the latch keyswitch.
    virtual bool isKeyswitch() const noexcept { return false; }
    /// Re-reads the storage entry into the trigger's own fields.
    virtual void storageAdjusted() noexcept {}

    GroupTriggerID id() const noexcept { return triggerId; }
    /// The trigger reads this round-robin block.
    bool isBoundTo(const RoundRobinBlock& block) const noexcept
    {
        return &roundRobinBlock == &block;
    }
    bool isRoundRobin() const noexcept
    {
        return triggerId == GroupTriggerID::RR_CYCLIC || triggerId == GroupTriggerID::RR_RANDOM ||
               triggerId == GroupTriggerID::RR_SHUFFLE;
    }

    /// Room that every trigger kind fits in.
    static constexpr std::size_t placementBytes{64};
    static constexpr std::size_t placementAlign{alignof(std::max_align_t)};

    /// Builds the trigger of `id` in `placement` (at least `placementBytes` bytes, aligned to
    /// `placementAlign`) and returns it, or returns null and builds nothing for an id that has no
    /// trigger (0, negative or above 153). The new trigger has not run `storageAdjusted` yet.
    static GroupTrigger* makeTrigger(GroupTriggerID id, const RoundRobinBlock& roundRobinBlock,
                                     const Storage& storage, void* placement) noexcept;

  protected:
    const RoundRobinBlock& roundRobinBlock;
    const Storage& storage;
    GroupTriggerID triggerId;
};

/// The part's macro n (id 9 + n) within [lo, hi], the arguments sorted.
class GTMacro final : public GroupTrigger
{
  public:
    GTMacro(GroupTriggerID id, const RoundRobinBlock& rr, const Storage& s) noexcept;
    bool value(const TriggerInputs& inputs, const Group& group, int16_t channel,
               int16_t key) const noexcept override;
    void storageAdjusted() noexcept override;

    int32_t macroIndex;
    float lo{0.f}, hi{1.f};
};

/// The part's controller n (id 25 + n; 128 is channel pressure) within
/// [floor(min(args)) / 127, ceil(max(args)) / 127].
class GTMIDI1CC final : public GroupTrigger
{
  public:
    static constexpr int32_t channelPressureNumber{128};

    GTMIDI1CC(GroupTriggerID id, const RoundRobinBlock& rr, const Storage& s) noexcept;
    bool value(const TriggerInputs& inputs, const Group& group, int16_t channel,
               int16_t key) const noexcept override;
    void storageAdjusted() noexcept override;

    int32_t controller;
    float lo{0.f}, hi{1.f};
};

/// A latch keyswitch on key round(args[0]): true for that key (never for a key outside 0..127).
/// Being a keyswitch, it passes the evaluation for every other key; the latch state itself is the
/// group's `mutedByLatch`.
class GTKeyswitchLatch final : public GroupTrigger
{
  public:
    using GroupTrigger::GroupTrigger;
    bool value(const TriggerInputs& inputs, const Group& group, int16_t channel,
               int16_t key) const noexcept override;
    bool isKeyswitch() const noexcept override { return true; }
};

/// A momentary keyswitch on key round(args[0]): true while that key is held on the note's
/// channel; always true on channels above 15 and for a key outside 0..127.
class GTKeyswitchMomentary final : public GroupTrigger
{
  public:
    using GroupTrigger::GroupTrigger;
    bool value(const TriggerInputs& inputs, const Group& group, int16_t channel,
               int16_t key) const noexcept override;
};

/// The part's last program change within [lo, hi] = the rounded arguments sorted.
class GTProgramChange final : public GroupTrigger
{
  public:
    using GroupTrigger::GroupTrigger;
    bool value(const TriggerInputs& inputs, const Group& group, int16_t channel,
               int16_t key) const noexcept override;
    void storageAdjusted() noexcept override;

    int32_t lo{0}, hi{0};
};

/// The part's pitch bend (raw value - 8192) within [lo, hi] = the rounded arguments sorted.
class GTPitchBend final : public GroupTrigger
{
  public:
    using GroupTrigger::GroupTrigger;
    bool value(const TriggerInputs& inputs, const Group& group, int16_t channel,
               int16_t key) const noexcept override;
    void storageAdjusted() noexcept override;

    int32_t lo{0}, hi{0};
};

/// Round robin (ids 5, 6, 7: cyclic, random, shuffle) on set clamp(round(args[0]), 0, 31) at
/// position clamp(round(args[1]), 1, 100). Cyclic: the set's current position is this one;
/// random and shuffle: the set's chosen group is this group.
class GTRoundRobin final : public GroupTrigger
{
  public:
    GTRoundRobin(GroupTriggerID id, const RoundRobinBlock& rr, const Storage& s) noexcept;
    bool value(const TriggerInputs& inputs, const Group& group, int16_t channel,
               int16_t key) const noexcept override;
    void storageAdjusted() noexcept override;

    int32_t mode{0}; // 0 cyclic, 1 random, 2 shuffle
    int32_t set{0};
    int32_t position{1};
};

/// The part's dice value within [lo, hi) = the arguments clamped to 0..1 and sorted.
class GTDice final : public GroupTrigger
{
  public:
    using GroupTrigger::GroupTrigger;
    bool value(const TriggerInputs& inputs, const Group& group, int16_t channel,
               int16_t key) const noexcept override;
    void storageAdjusted() noexcept override;

    float lo{0.f}, hi{1.f};
};

/// The four trigger slots of a group: each holds at most one trigger, built in storage of its
/// own. Neither copied nor moved (the triggers refer to the group's record); the destructor
/// destroys what the slots hold.
class GroupTriggerSlots
{
  public:
    static constexpr int slotCount{GroupTriggerConditions::conditionCount};

    GroupTriggerSlots() = default;
    ~GroupTriggerSlots();
    GroupTriggerSlots(const GroupTriggerSlots&) = delete;
    GroupTriggerSlots& operator=(const GroupTriggerSlots&) = delete;

    /// The trigger in slot i (0..3), or null.
    GroupTrigger* operator[](int i) const noexcept { return triggers[static_cast<std::size_t>(i)]; }
    /// Destroys the trigger of slot i, if any.
    void clear(int i) noexcept;
    /// Replaces the trigger of slot i by a new one of `id` (none for an id without trigger).
    GroupTrigger* emplace(int i, GroupTriggerID id, const RoundRobinBlock& roundRobinBlock,
                          const GroupTrigger::Storage& storage) noexcept;

  private:
    struct alignas(GroupTrigger::placementAlign) Placement
    {
        std::byte bytes[GroupTrigger::placementBytes];
    };
    std::array<Placement, slotCount> placements{};
    std::array<GroupTrigger*, slotCount> triggers{};
};
} // namespace klvn::engine
