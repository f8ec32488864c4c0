/*
 * klvn::engine::GroupTriggerConditions: the per-group record that decides when a group's zones
 * may sound: four trigger conditions (a kind and two arguments each) with their active flags and
 * the three conjunctions between them, the voice-creation mode of the group, the release
 * countdown, the one-per-key flag and the structure-consistency flag the editor shows.
 *
 * The record is plain and trivially copyable: the editor keeps whole copies, messages and undo
 * steps carry it whole. The derived members at its end are recomputed by the engine from the
 * conditions whenever the group's triggers are rebuilt; they never travel in a stored document.
 *
 * The stream names of the three enumerations and the display labels of the trigger kinds live
 * here, once. Name lookups use tables built on first use (thread-safe static initialisation) and
 * only read afterwards; every function here may be called on any thread, the audio thread
 * included, except that the first call of a name-to-value function builds its table.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace klvn::engine
{
/// What a trigger condition tests. Values 9..24 are macros 0..15 (value - 9), values 25..153
/// MIDI 1.0 controllers 0..128 (value - 25; 128 is channel pressure).
enum class GroupTriggerID : int32_t
{
    NONE = 0,
    KEYSWITCH_LATCH = 1,
    KEYSWITCH_MOMENTARY = 2,
    PROGRAM_CHANGE = 3,
    PITCH_BEND = 4,
    RR_CYCLIC = 5,
    RR_RANDOM = 6,
    RR_SHUFFLE = 7,
    DICE = 8,
    MACRO = 9,   // first macro kind
    MIDICC = 25, // first controller kind
};

inline constexpr int32_t lastMacroTrigger{24};
inline constexpr int32_t lastMidiCCTrigger{153};

/// When the group's voices start.
enum class VoiceCreationMode : int32_t
{
    ON_NOTE_ON = 0,
    ON_NOTE_OFF = 1, // release trigger
    ON_PEDAL_UP = 2, // when the sustain pedal is released
};

/// "n", "ksL", "ksM", "pgm", "pbnd", "rr", "rrR", "rrS", "dice", "macro0".."macro15",
/// "midcc0".."midcc128"; "n" for any other value.
std::string toStringGroupTriggerID(GroupTriggerID id);
/// The kind with that stream name; NONE for any other name, the empty one included.
GroupTriggerID fromStringGroupTriggerID(std::string_view name);
/// "NONE", "KSWITCH", "KSW/MOM", "PROGRAM", "PBEND", "RR/CYC", "RR/RND", "RR/SHF", "DICE/KEY",
/// "MACRO 1".."MACRO 16", "MIDICC 0".."MIDICC 128"; "ERROR" for any other value.
std::string getGroupTriggerDisplayName(GroupTriggerID id);

/// "on", "off", "pedalup"; "on" for any other value.
std::string_view toStringVoiceCreationMode(VoiceCreationMode mode) noexcept;
/// ON_NOTE_ON for any name not in the list.
VoiceCreationMode fromStringVoiceCreationMode(std::string_view name);

/// A trigger argument rounded to the nearest integer, halves away from zero; a value beyond the
/// 32-bit range saturates and one that is not a number reads as 0.
int32_t roundTriggerArgument(float value) noexcept;

struct GroupTriggerConditions
{
    static constexpr int conditionCount{4};

    /// How neighbouring conditions are joined; stored and shown, not evaluated.
    enum class Conjunction : int32_t
    {
        AND = 0,
        OR = 1,
        AND_NOT = 2,
        OR_NOT = 3,
    };
    /// "a", "o", "a!", "o!"; "a" for any other value.
    static std::string_view toStringConjunction(Conjunction c) noexcept;
    /// AND for any name not in the list.
    static Conjunction fromStringConjunction(std::string_view name);

    /// One condition: its kind and two arguments whose meaning the kind fixes (a low and a high
    /// bound, a key, or a round-robin set and position).
    struct TriggerStorage
    {
        GroupTriggerID id{GroupTriggerID::NONE};
        std::array<float, 2> args{0.f, 0.f};
    };

    std::array<TriggerStorage, conditionCount> storage{};
    std::array<bool, conditionCount> active{true, true, true, true};
    std::array<Conjunction, conditionCount - 1> conjunctions{Conjunction::AND, Conjunction::AND,
                                                             Conjunction::AND};
    VoiceCreationMode voiceCreationMode{VoiceCreationMode::ON_NOTE_ON};
    float releaseCountdown{5.f}; // seconds
    bool onePerKey{false};
    /// Set by the engine when the lead group's record is sent: every selected group has the same
    /// condition structure as the lead.
    bool sameStructure{true};

    // Derived from `storage` and `active` when the triggers are rebuilt; not streamed.
    bool noConditions{true};
    bool hasLatch{false};
    int32_t rrKind{0}; // 0 none, else the first active round-robin kind (5, 6 or 7)
    int16_t rrSet{0};
    int16_t rrPosition{1};

    // Questions about the stored conditions (any thread; they read `storage` and `active` only).

    /// Some active entry is a latch keyswitch on `key` (round(args[0]) equals it).
    bool hasLatchKeyInStorage(int32_t key) const noexcept;
    /// Some active entry is a latch or momentary keyswitch on `key`.
    bool isKeyswitchKey(int32_t key) const noexcept;
    /// The key of the first active latch keyswitch entry, -1 when there is none.
    int16_t latchKey() const noexcept;
    /// Some active entry is a latch or momentary keyswitch.
    bool hasActiveKeyswitch() const noexcept;
    /// The two records have one condition structure: the same four ids, active flags, voice
    /// creation mode and conjunctions. Arguments, release countdown and one-per-key may differ.
    bool hasSameStructure(const GroupTriggerConditions& other) const noexcept;
};

static_assert(std::is_trivially_copyable_v<GroupTriggerConditions>);
} // namespace klvn::engine
