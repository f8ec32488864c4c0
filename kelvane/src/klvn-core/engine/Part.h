/*
 * klvn::engine::Part: one of the 16 parts of the patch, with its configuration, macros and
 * groups.
 *
 * This header holds the part's configuration and names records. Editor messages replace it whole,
 * and the part cards describe its members through the member table
 * (engine/PartMemberMetadata.cpp), which is keyed by byte position; the positions are fixed by
 * the static_asserts below.
 */
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "json_records/BusEffectStorage.h"
#include "engine/Group.h"
#include "engine/GroupTrigger.h"
#include "json_records/Macro.h"
#include "protocol/MappingRanges.h"
#include "engine/ObjectID.h"
#include "engine/ZoneAddress.h"
#include "utils/MemberMetadata.h"
#include "utils/MoveableOnly.h"
#include "utils/SampleRateSupport.h"
#include "nxa/voicemanager/RestingControllers.h"
#include "voice/ZoneContext.h"

namespace klvn::engine
{
class BusEffect;
struct BusEffectSlots;
class Engine;
class Patch;

class Part : public voice::PartContext, public MoveableOnly<Part>
{
  public:
    /// A part for slot `partNumber` (0..15) with its own identity (the next part index): part 0
    /// is active, and each part answers the MIDI channel of its own number.
    explicit Part(int16_t partNumber = 0);
    /// Deletes its groups in list order.
    virtual ~Part();

    /// The part's display name and a second, longer free text, each a zero-terminated field
    /// written with a bounded copy.
    struct PartNames
    {
        static constexpr std::size_t nameBytes{256};
        static constexpr std::size_t blurbBytes{2048};
        std::array<char, nameBytes> name{'D', 'e', 'f', 'a', 'u', 'l',
                                         't', ' ', 'P', 'a', 'r', 't'};
        std::array<char, blurbBytes> blurb{};
    };

    /// One zone of the part as the mapping display lists it (engine-to-client message 28).
    struct ZoneMappingItem
    {
        ZoneAddress address{};
        KeyboardRange keyboardRange{};
        VelocityRange velocityRange{};
        std::string name;
        int32_t features{0}; // a sum of the feature flags below
    };
    /// An active variant of the zone plays a sample that is missing.
    static constexpr int32_t zoneFeatureMissingSample{1};
    /// The zone's group selects all its zones together.
    static constexpr int32_t zoneFeatureLinkedSelection{64};

    /// One item per zone, groups in order and zones in order within each group; `partIndex` is
    /// this part's position in the engine, carried in every address. Serialization thread,
    /// engine mutex held.
    std::vector<ZoneMappingItem> getZoneMappingSummary(int16_t partIndex) const;

    /// The distinct sample identities named by any variant slot (active or not) of any zone of
    /// the part; unset identities (digest text shorter than two characters, or starting with
    /// "x") are left out. The order is not defined. Serialization thread, engine mutex held.
    std::vector<SampleID> getSamplesUsedByPart() const;

    PartNames names{};
    std::vector<std::unique_ptr<Group>> groups;

    // ---- MIDI state: written by the note handling on the audio thread, read by the groups'
    // trigger conditions.

    /// The controllers before any message, each `midi1Unit` of its resting value.
    static constexpr std::array<float, 128> restingMidiControllers() noexcept
    {
        std::array<float, 128> values{};
        for (std::size_t cc = 0; cc < values.size(); ++cc)
            values[cc] = midi1Unit(nxa::voicemanager::restingControllerValue(cc));
        return values;
    }

    /// Round-robin positions and choices of the part's groups, then the dice value of the
    /// current note.
    RoundRobinBlock roundRobin{};
    /// MIDI 1.0 controllers 0..127 as `midi1Unit` of their values, from their resting values.
    std::array<float, 128> midiControllers{restingMidiControllers()};
    /// Channel pressure as `midi1Unit` of its value; trigger conditions read it as controller 128.
    float channelPressure{0.f};
    /// Raw MIDI pitch bend minus 8192.
    int16_t pitchBend{0};
    /// The last program change the voice manager stored for the part.
    int16_t programChange{0};

    /// Round-robin state back to its reset values (after the part was rebuilt from a stream).
    void resetRoundRobinState() noexcept { roundRobin.reset(); }

    /// A value that moves to a new target over blocks and writes itself into a destination.
    struct Lag
    {
        float current{0.f};
        float target{0.f};
        float step{0.f};
        float blockCount{1.f};
        float rate{1.f}; // 1 / blockCount: the share of the distance covered per block
        bool active{false};
        bool setImmediately{true}; // the next target is taken at once
        float* destination{nullptr};
    };
    /// The channel pitch bend's smoothing towards `smoothedPitchBend`.
    Lag pitchBendLag{};
    /// Lags that move; the part block advances them (`advanceLags`). Fixed room, no allocation.
    static constexpr std::size_t maxActiveLags{4};
    std::array<Lag*, maxActiveLags> activeLags{};
    std::size_t activeLagCount{0};

    /// A new channel pitch bend, raw MIDI value 0..16383: stores `pitchBend` and moves the bend
    /// lag towards (value - 8192) / 8192. Audio thread.
    void setPitchBendValue(int32_t value) noexcept;
    /// Whether `setPitchBendValue(value)` would change nothing the voices read, in this block or
    /// later ones: the raw bend is the same, and the lag rests on the value's target (not moving,
    /// no jump pending) and has written it into `smoothedPitchBend`. Such a call only puts the
    /// resting lag on the active list, whose next block writes the same value again and drops it.
    bool restsOnPitchBend(int32_t value) const noexcept;
    /// One block of every active lag (current moves by step, landing on the target), written to
    /// its destination; finished lags leave the list. Audio thread, once per part block.
    void advanceLags() noexcept;
    /// Every lag on the list lands on its target at once and the list empties (after a rate
    /// change, or before a state is stored).
    void finishLags() noexcept;

    // ---- Round robin (note search, audio thread) ------------------------------------------------

    /// For a note-on: the round-robin sets the note fires, one 32-bit mask per mode (cyclic,
    /// random, shuffle), bit s for set s. A set fires when some group of it with a round-robin
    /// condition, not a pedal-up group and not muted by latch, passes its other conditions and
    /// has a zone holding (zoneKeyBase + keyOffset, velocity127). A negative zone key or velocity
    /// fires nothing, and so does a note that is an active latch key of the part.
    std::array<uint32_t, 3> collectFiringRoundRobinSets(const Engine& engine, int16_t channel,
                                                        int32_t zoneKeyBase, int16_t key,
                                                        int32_t velocity127,
                                                        int32_t keyOffset) const noexcept;
    /// Advances the fired sets: cyclic to the next member position (wrapping), random to a
    /// member drawn from the engine's generator, shuffle to a member not played in this cycle.
    /// A shuffle set of more than 32 groups shuffles its first 32 and has a warning logged.
    void shuffleRoundRobinGroups(Engine& engine, const std::array<uint32_t, 3>& masks) noexcept;

    // ---- Latch keyswitch state over the part's groups (where the groups' conditions or the part's
    // configuration change: an audio half, or while audio is stopped). Allocate nothing.

    /// After the default keyswitch changed: the groups whose latch key is the selected one (the
    /// default when some group has it, else the first latch key of the part) play; the other
    /// latch groups are muted.
    void applyDefaultKeyswitch() noexcept;
    /// After trigger conditions changed: keeps the latch key that plays now when one still does,
    /// else selects as `applyDefaultKeyswitch` does.
    void updateKeyswitchState() noexcept;
    /// A note that is a latch key of the part: each latch group plays when the key is one of its
    /// latch keys and is muted otherwise; groups without latch play. Returns whether any group's
    /// `mutedByLatch` changed.
    bool applyLatchKeyswitchNote(const TriggerInputs& inputs, int16_t channel,
                                 int16_t key) noexcept;
    /// Codes of the editor's keyboard, per key: 2 a latch key that plays now, 1 a latch key that
    /// does not, 3 only a momentary keyswitch key, 0 no keyswitch.
    static constexpr int32_t keyswitchNone{0};
    static constexpr int32_t keyswitchLatchMuted{1};
    static constexpr int32_t keyswitchLatchSelected{2};
    static constexpr int32_t keyswitchMomentary{3};
    void keyswitchKeyStates(std::array<int32_t, 128>& out) const noexcept;

    // ---- Identity, place in the tree and sample rate --------------------------------------------

    /// Kind 3; assigned at construction, never changed.
    const ObjectID id{ObjectID::next(ObjectID::partKind)};
    /// The slot, 0..15.
    const int16_t partNumber{0};
    /// The part's line in the engine structure: "Part ch=OMNI" on every channel (-1), else
    /// "Part ch=" and the channel plus one.
    std::string structureName() const;
    /// The owning patch; set by the patch when it stores the part.
    Patch* parentPatch{nullptr};

    /// Appends a group: sets its part and gives it the part's rate when it differs. Returns the
    /// new group count.
    std::size_t addGroup(std::unique_ptr<Group> group);
    /// Inserts a group at min(`index`, group count): sets its part and gives it the part's rate
    /// when it differs. Returns the new group count.
    std::size_t insertGroup(std::unique_ptr<Group> group, std::size_t index);

    /// Hands the rate to every group in list order, lands the moving lags, sets the macro glide's
    /// rate so that a glide lasts about 1/120 s and tells each part effect of the new rate.
    void onSampleRateChanged() override;

    // ---- Group list (audio half of a callback pair, or audio stopped) --------------------------

    /// Appends a new empty group named "New Group", or "New Group (n)" with the first n from 2
    /// that no group of the part is named already, and registers its polyphony group with the
    /// engine's voice manager. Returns the new group count.
    std::size_t addNewGroup();
    /// The same with the given name.
    std::size_t addNewGroup(std::string name);
    /// The name `addNewGroup` gives: "New Group", or "New Group (n)" with the first n from 2 that
    /// neither a group of the part nor `alsoTaken` is named already.
    std::string newGroupName(const std::vector<std::string>& alsoTaken = {}) const;

    /// Takes the group at `from` out and places it right after the group that was at `to`.
    /// Invalid or equal indices change nothing. Allocates nothing.
    void moveGroup(int from, int to) noexcept;
    /// Exchanges two groups; invalid or equal indices change nothing.
    void swapGroups(int a, int b) noexcept;

    // ---- Sounding state and channels -----------------------------------------------------------

    /// Groups of the part that have sounding zones.
    std::int32_t activeGroupCount{0};
    /// Samples since the part's output last exceeded the silence threshold.
    std::uint64_t silentSamples{0};
    /// Summed tail lengths of the part's running effects.
    std::uint64_t effectTailSamples{0};
    // Every block asks each part the fields above and the flag below: they share a line.
    /// Some bit of `activeGroups` is set, so that quiet parts cost no pass over the words.
    bool activeGroupsAny{false};
    /// The leading words of `activeGroups` that may hold a bit (those past them are zero).
    std::uint8_t activeGroupWords{0};
    /// Per-channel answer flags read by `respondsToChannel`.
    std::array<bool, 16> channelAnswers{};

    /// No group sounds, no effect tail is left to ring and no active group is recorded: while
    /// that holds (only a group becoming active ends it) the part would sound in no block, active
    /// or not, and its block would change nothing.
    bool restsSilent() const noexcept
    {
        return activeGroupCount == 0 && !activeGroupsAny &&
               (effectTailSamples == 0 || silentSamples >= effectTailSamples);
    }
    /// Active, and either some group sounds or the effects' tail has not elapsed. Asked of
    /// every live part in every block, so it is defined here to be inlined.
    bool isSounding() const noexcept
    {
        return configuration.active &&
               (activeGroupCount != 0 ||
                (effectTailSamples != 0 && silentSamples < effectTailSamples));
    }
    /// Keys a note on `channel` moves in channel/octave mode: notes per period (12 with
    /// `skipTuning`, else the tuning's) times the channel's octave, channels 0..7 giving 0..7 and
    /// 8..15 giving -8..-1. 0 in the other modes, without an engine, and for channels outside
    /// 0..15. The result is a full int: shifted keys may be far outside 0..127.
    int channelOctaveShift(int channel) const noexcept;
    /// Whether a message on `channel` reaches the part.
    bool respondsToChannel(int channel) const noexcept;
    void clearChannelAnswers() noexcept { channelAnswers.fill(false); }

    // ---- Macro glide -------------------------------------------------------------------------

    /// One glide at a time per part: the editor's value of one macro, reached in equal steps.
    struct MacroGlide
    {
        float target{0.f};
        float current{0.f};
        float step{0.f};
        float rate{0.05f}; // per block; 1 / blocks of a glide
        bool active{false};
        Part* owner{nullptr};
        std::int32_t macroIndex{-1};
    };
    MacroGlide macroGlide{0.f, 0.f, 0.f, 0.05f, false, this, -1};
    /// The running glide as other threads may read it: a count of the glide's changes (bits 40
    /// to 63), the gliding macro plus 1 or 0 for none (bits 32 to 39) and the target's bits (0 to
    /// 31). Written by the side that runs the glide whenever a glide starts or ends.
    std::atomic<std::uint64_t> publishedGlide{0};
    /// Publishes `macroGlide` as it is now. The side that runs the glide.
    void publishMacroGlide() noexcept;

    /// The editor's value `v` (in the macro's own range) for macro `macro` 0..15. A continuous
    /// macro of a sounding part glides there from its present value; anything else takes the
    /// value at once. Audio half of a callback pair, or audio stopped; allocates nothing.
    void startMacroGlide(int macro, float v) noexcept;
    /// One block of the glide; the part block runs it first. Audio thread.
    void advanceMacroGlide() noexcept;
    /// Ends a running glide at its target, so that a stored state holds the final value.
    void flushMacroGlide() noexcept;
    /// Macro `macro` 0..15 as a stored state holds it: its value, or, while a glide moves it, the
    /// glide's target in the macro's range. Reads only the value and `publishedGlide`, never the
    /// glide itself, so any thread may call it while the audio thread runs the glide (the host's
    /// main thread saving a state, with the engine mutex held).
    float macroValueToStore(int macro) const noexcept;

    // ---- Part block (engine/PartBlock.cpp) ----------------------------------------------------

    static constexpr int numPartEffects{4};
    /// The part's four effects, run on the part's sum in slot order; a slot runs while it holds
    /// an effect and its storage is active.
    std::array<BusEffectStorage, numPartEffects> partEffectStorage{};
    std::array<std::unique_ptr<BusEffect>, numPartEffects> partEffects{};

    // ---- Part effect slots (engine/PartEffects.cpp) --------------------------------------------

    /// Builds an effect of `type` over slot `slot`'s storage (which takes the type), replaces and
    /// deletes the slot's old effect and initialises the new one with its defaults. Type none, or
    /// a type that builds nothing, leaves the slot empty; a slot outside 0..3 is ignored. Audio
    /// stopped; it allocates.
    void setBusEffectType(Engine* engine, int slot, AvailableBusEffects type);
    /// The same change split for a running audio thread, as for a bus: the serialization thread
    /// builds the effect over `staged` at the part's rate (null for a type that builds nothing;
    /// `takeDefaults` as for a bus);
    /// the audio half copies `staged` into the slot, binds the effect to it and returns the one
    /// it replaced, for the serial side to delete. A slot outside 0..3 hands `effect` back.
    std::unique_ptr<BusEffect> preparePartEffect(Engine* engine, AvailableBusEffects type,
                                                 BusEffectStorage& staged,
                                                 bool takeDefaults = true) const;
    std::unique_ptr<BusEffect> installPartEffect(int slot, std::unique_ptr<BusEffect> effect,
                                                 const BusEffectStorage& staged) noexcept;
    /// After the part was read: every slot's effect is rebuilt from its stored type, keeping the
    /// stored parameter values; then the channel answers are cleared, the keyswitch state is
    /// recomputed and the round robins start over. Returns the slots that now hold an effect,
    /// bit n for slot n, so the caller can describe them to the editor. Audio stopped.
    unsigned initializeAfterUnstream(Engine* engine);
    /// Bit g set when group g (below 1024) was processed in the last block.
    std::array<std::uint64_t, 16> activeGroups{};
    /// Clears `activeGroups` and `activeGroupsAny`, visiting only the words that may hold a bit.
    void clearActiveGroups() noexcept;

    /// One block of a sounding part (audio thread): the macro glide, group solo, the active
    /// groups rendered and routed (into the part's sum, which takes the part's level, pan and
    /// effects, or straight to another bus), the sum into the part's output bus, and the
    /// silence count that lets the part stop once its effects have rung out.
    void process(Engine& engine) noexcept;

    /// The part's 16 macros, held by the engine; null without an engine. The modulation
    /// sources read their values, modes and names.
    Macro* macroArray() const noexcept;

  private:
    /// The slots and storages as one row, at this owner's rate.
    BusEffectSlots effectSlots() noexcept;
};

/// The names `Part::newGroupName` gives, for many groups added to one part in a row: the part's
/// names are read once and each further name costs about constant time, where newGroupName reads
/// them all again (an import of 10,000 groups would read 50 million names).
class NewGroupNamer
{
  public:
    explicit NewGroupNamer(const Part& part);
    /// What `Part::newGroupName` would answer now, counted as taken from here on.
    std::string next();
    /// A name that a group added since has taken.
    void take(const std::string& name);

  private:
    std::unordered_set<std::string> taken;
    int number{1}; // 1 stands for the name without a number
};

static_assert(std::is_trivially_copyable_v<Part::PartConfiguration>);
static_assert(offsetof(Part::PartConfiguration, channel) == 14);
static_assert(offsetof(Part::PartConfiguration, level) == 32);
static_assert(offsetof(Part::PartConfiguration, pan) == 36);
static_assert(offsetof(Part::PartConfiguration, transpose) == 40);
static_assert(offsetof(Part::PartConfiguration, tuning) == 44);
} // namespace klvn::engine

namespace klvn
{
KLVN_DECLARE_MEMBER_METADATA(engine::Part::PartConfiguration,
                             "klvn::engine::Part::PartConfiguration");
} // namespace klvn
