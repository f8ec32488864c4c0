/*
 * klvn::voice::ZoneContext, GroupContext and PartContext: what a voice reads of the zone it plays,
 * of the zone's group and of the group's part, in records declared with the voice, so that the
 * voice reads its zone's tree without knowing the engine. `engine::Zone`, `engine::Group` and
 * `engine::Part` are built on them (each its first base, as `engine::Engine` is built on
 * voice/VoiceContext.h), so these are the tree's own members under their own names, at the
 * start of each object: the engine's code, its editor member writes and its JSON readers address
 * them as they always have, and a voice reads them through its one pointer to the zone.
 *
 * A zone's link to its group and a group's to its part (`TreeLink`) hold the parent's record;
 * the engine, which knows the parent's class, reads the parent through them. What the voice asks
 * of its zone (joining and leaving its voice list, the steady settings taken) goes through the
 * zone's hooks, which the engine's zone sets when it is built.
 *
 * Threads: as each member says; the audio thread reads them while it renders.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "dsp/processor/ProcessorStorage.h"
#include "modulation/ModulatorStorage.h"
#include "protocol/MappingRanges.h"
#include "sample/SampleID.h"
#include "utils/SampleRateSupport.h"
#include "voice/modulation/MatrixConfig.h"

namespace klvn::sample
{
struct Sample;
} // namespace klvn::sample

namespace klvn::engine
{
class Group;
class Part;
} // namespace klvn::engine

namespace klvn::tuning
{
class TuningProvider;
} // namespace klvn::tuning

namespace klvn::voice
{
class Voice;

/// A link up the tree: it holds the parent's record (`Context`), which the voice reads; the
/// engine, which knows the parent's class (`Owner`, built on the record), sets and reads the
/// parent through it as through a plain pointer. The record is the owner's first base, so both
/// are the same address and a read either way is one load.
template <typename Owner, typename Context> class TreeLink
{
  public:
    TreeLink() noexcept = default;
    TreeLink(std::nullptr_t) noexcept {}
    TreeLink& operator=(Owner* owner) noexcept
    {
        record = owner;
        return *this;
    }
    TreeLink& operator=(std::nullptr_t) noexcept
    {
        record = nullptr;
        return *this;
    }
    operator Owner*() const noexcept { return static_cast<Owner*>(record); }
    Owner* operator->() const noexcept { return static_cast<Owner*>(record); }
    Owner& operator*() const noexcept { return *static_cast<Owner*>(record); }
    Owner* get() const noexcept { return static_cast<Owner*>(record); }
    /// The parent's record, for the voice.
    Context* context() const noexcept { return record; }

  private:
    Context* record{nullptr};
};

/// What a voice reads of its part: its configuration and the channel's smoothed bend.
struct PartContext : SampleRateSupport
{
    struct PartConfiguration
    {
        int32_t mpeBendRange{24};     // semitones of a full per-note MPE bend
        int32_t mpePitchSmoothing{0}; // milliseconds, 0 off
        int32_t reserved{0};          // not streamed; keeps the members below at their positions
        bool active{false};           // the part sets it for part 0
        int16_t channel{-1};          // MIDI channel 0..15, -1 every channel
        bool mute{false};
        bool solo{false};
        bool mutedBySolo{false};   // not streamed; set when another part is soloed
        int32_t polyphonyLimit{0}; // 0: no limit of the part's own
        int32_t exclusiveGroupCount{0};
        int16_t defaultKeyswitch{-1}; // -1 none
        int16_t route{-1};            // -1 own part bus, 0 main bus, 1..16 part buses, 17..20 aux
        float level{1.f};             // amplitude; the part's gain is level cubed
        float pan{0.f};
        int32_t transpose{0}; // keys
        float tuning{0.f};    // semitones
        bool skipTuning{false};
    };

    PartConfiguration configuration{};
    /// The pitch bend in -1..1 as `pitchBendLag` writes it; the voices' pitch reads it.
    float smoothedPitchBend{0.f};
};

/// What a voice reads of its zone's group: its output and playing settings, the outside pitch
/// inputs of its voices, whether a solo mutes it and its part.
struct GroupContext : SampleRateSupport
{
    /// Output level and playing settings of a group.
    struct GroupOutputInfo
    {
        float amplitude{1.f}; // output level, applied cubed
        float pan{0.f};
        float velocitySensitivity{0.6f};
        float tuning{0.f}; // semitones
        bool muted{false};
        bool soloed{false};
        int16_t oversample{2};  // 0 off, 1 auto, 2 on
        int16_t procRouting{0}; // a processor routing path, 0..6
        bool prCon{true};       // editor flag: the routing agrees across the selected groups
        int16_t routeTo{-1};    // -1 the part itself, 0 main bus, 1..16 part buses, 17..20 aux
        bool buCon{true};       // editor flag: the destination agrees across the selected groups
        bool hasPolyLimit{false};
        int32_t polyLimit{0};
        float pbUp{2.f};
        float pbDown{-2.f};
        int16_t midiChannel{-1}; // -1 none
        float glideTime{0.f};
        int32_t glideRateMode{0}; // 0 time, 1 rate
        int32_t glideFrom{0};     // 0 "g", 1 "s"
        int32_t playMode{0};      // 0 poly, 1 mono, 2 legato, 3 piano
        int32_t notePriority{0};  // 0 latest, 1 highest, 2 lowest
        int32_t exclusiveGroup{0};
    };

    GroupOutputInfo outputInfo{};
    /// What a voice's pitch reads from outside its note and the group's tree, the same for every
    /// voice of the group in a block: the part's smoothed bend and the engine's tuning (its
    /// provider, mode and count of changes).
    struct OutsidePitchInputs
    {
        std::uint32_t channelBend{0}; // the bits of the part's smoothed bend
        std::int32_t tuningMode{0};
        std::uint32_t tuningChanges{0};
        const void* tuningProvider{nullptr};
        bool operator==(const OutsidePitchInputs&) const noexcept = default;
        /// The values now, of the engine's tuning `provider` and of `part` (may be null: no
        /// bend).
        static OutsidePitchInputs read(const tuning::TuningProvider& provider,
                                       const PartContext* part) noexcept;
    };
    /// The outside pitch inputs as this block's voices read them, and their stamp: a new value
    /// of the engine's `outsidePitchStamps` (never 0) whenever one of them moved, and in every
    /// block while the tuning follows a source outside the engine, which may retune at any time.
    /// A voice keeps the stamp of the inputs its pitch read, so that one compare tells whether
    /// they still stand. Refreshed before the zones render (`refreshOutsidePitchInputs`).
    OutsidePitchInputs outsidePitchInputs{};
    std::uint64_t outsidePitchStamp{0};
    /// Silenced because another group of its part is soloed; written by the part's block.
    bool mutedBySolo{false};
    /// The owning part; set when the group is added to a part.
    TreeLink<engine::Part, PartContext> parentPart;
    const PartContext* part() const noexcept { return parentPart.context(); }
};

struct ZoneContext;
/// What a voice asks of its zone, which the engine's zone does: join its voice list, leave it,
/// and read the settings its held voices read (`ZoneContext::keepSteadySettings`).
struct ZoneHooks
{
    void (*addVoice)(ZoneContext& zone, Voice* voice) noexcept;
    void (*removeVoice)(ZoneContext& zone, Voice* voice) noexcept;
    void (*readSteadySettings)(ZoneContext& zone) noexcept;
    std::uint8_t (*findLfosRead)(ZoneContext& zone, std::uint64_t generation) noexcept;
};

struct ZoneContext : SampleRateSupport
{
    /// A zone whose voices' requests `hooks` answers (it outlives the zone).
    explicit ZoneContext(const ZoneHooks& zoneHooks) noexcept : hooks(&zoneHooks) {}

    static constexpr int maxVariantsPerZone{16};
    static constexpr int egsPerZone{5};
    static constexpr int modulatorsPerZone{4};
    static constexpr int processorsPerZone{4};
    /// Key and velocity mapping, pitch bend and level of the zone (protocol/MappingRanges.h).
    using ZoneMappingData = engine::ZoneMappingData;

    /// Output level, pan, mute and routing of the zone.
    struct ZoneOutputInfo
    {
        float amplitude{1.f}; // linear output gain
        float pan{0.f};
        bool muted{false};
        int16_t procRouting{0};           // a processor routing path, 0..6
        bool procRoutingConsistent{true}; // editor flag: every selected zone has this routing
        int16_t routeTo{-1}; // -1 into the group, 0 main bus, 1..16 part buses, 17..20 aux buses
        bool busRoutingConsistent{true}; // editor flag: every selected zone has this routeTo
    };

    /// One sample variant: which sample, which part of it plays and how it loops.
    struct SingleVariant
    {
        bool active{false};
        SampleID sampleID{};
        int64_t startSample{-1}; // first frame played
        int64_t endSample{-1};   // frame after the last one played
        int64_t startLoop{-1};
        int64_t endLoop{-1};
        int32_t interpolationType{
            0};              // 0 sinc, 1 linear, 2 zero-order anti-aliased, 3 hold, 4 cubic
        int32_t playMode{0}; // 0 normal, 1 on release
        bool loopActive{false};
        bool playReverse{false};
        int32_t loopMode{0};      // 0 during the voice, 1 while gated, 2 for a count
        int32_t loopDirection{0}; // 0 forward, 1 alternate
        int32_t loopCountWhenCounted{0};
        int64_t loopFade{0}; // loop crossfade length in frames
        float loopCurve{1.f};
        float normalizationAmplitude{1.f}; // gain from amplitude normalisation
        float pitchOffset{0.f};            // semitones
        float amplitude{1.f};              // linear, 1 is unity
        float pan{0.f};

        // Marker edits, given the frame count of the variant's sample. Defined in
        // voice/ZoneContext.cpp; arithmetic saturates, so hostile deltas and stored values
        // cannot overflow.

        /// The loop a sample file states, when it states one.
        struct SampleLoop
        {
            bool present{false};
            int64_t start{0};
            int64_t end{0};
        };
        /// Moves marker 0 start, 1 end, 2 loop start, 3 loop end or 4 loop crossfade length by
        /// `delta` frames, kept inside the sample and clear of the other markers and the
        /// crossfade. Loop markers move only while the loop is active. True when it moved.
        bool shiftMarker(int32_t marker, int64_t delta, int64_t frameCount) noexcept;
        /// Region action 0 take the sample's own loop, 1 copy the loop settings of `source`,
        /// 2 take its start, 3 take its end, 4/5 loop start one frame earlier/later, 6/7 loop
        /// end one frame earlier/later; others do nothing. True when anything changed.
        bool applyRegionAction(const SingleVariant& source, int32_t action, int64_t frameCount,
                               const SampleLoop& sampleLoop) noexcept;
    };

    /// The zone's sample variants.
    struct Variants
    {
        std::array<SingleVariant, maxVariantsPerZone> variants{};
        /// How a note picks among the active variants: 0 round robin, 1 random, 2 random
        /// without repeats, 3 shuffle, 4 unison.
        int16_t variantPlaybackMode{0};
    };

    // The mapping, the envelopes and the processor slots each start a cache line: the compare
    // of the steady settings (engine/ZoneRender.cpp), made at the start of every block after one
    // in which a voice held steady, then reads the mapping and the amplitude envelope in one
    // line each and the four slots' types and slot 0's settings in four.
    alignas(64) ZoneMappingData mapping{};
    Variants variantData{};
    alignas(64) std::array<klvn::modulation::modulators::AdsrStorage, egsPerZone> egStorage{};
    std::array<klvn::modulation::ModulatorStorage, modulatorsPerZone> modulatorStorage{};
    klvn::modulation::MiscSourceStorage miscSourceStorage{};
    klvn::modulation::AudioSourceStorage audioSourceStorage{};
    alignas(64) std::array<dsp::processor::ProcessorStorage, processorsPerZone> processorStorage{};
    /// The voice-matrix rows (stored as "routingTable"). The audio thread reads them while it
    /// renders the zone's voices, so they are written only by audio halves of edits; the rows
    /// kept here carry no extra payload.
    modulation::VoiceRoutingTable routingTable{};

    /// Slot n holds the loaded sample of variant n, shared with the sample manager; empty where
    /// the variant has no sample (or it was not found).
    std::array<std::shared_ptr<sample::Sample>, maxVariantsPerZone> samplePointers{};
    /// Variant-pick state, written only by `pickNextVariant` (audio thread).
    int8_t lastPlayedVariant{-1};

    /// The number of leading active variants; slots after the first inactive one do not count.
    int32_t activeVariantCount() const noexcept;

    /// Which modulation sources the zone's voices compute, in the order of
    /// `voice::modulation::VoiceSourceLayout`: zone LFO 1-4, group LFO 1-4, group envelope 1-5,
    /// zone envelope 1-5, left and right envelope follower, phasor.
    std::array<bool, 21> sourceUse{};
    /// `lfosReadAt`'s bits and the tree generation they were found at (0: not found).
    std::uint8_t lfosRead{0};
    std::uint64_t lfosReadGeneration{0};

    // The voice's reads of the zone's place and block share a line: its group, the flags of
    // its block and its output settings.
    /// The owning group; set when the zone is added to a group.
    alignas(64) TreeLink<engine::Group, GroupContext> parentGroup;
    const GroupContext* group() const noexcept { return parentGroup.context(); }
    /// This block's settings let a voice hold steady (no outside tuning source that may retune at
    /// any time, steady blocks not turned off by tests).
    bool steadySettingsUsable{false};
    /// The zone's `steadySettingWords` (engine/Zone.h) are this block's; some voice ended the
    /// last block (or, during the block, this one) holding steady.
    bool steadySettingsFresh{false};
    bool steadyVoicesHeld{false};
    /// Bit k: a voice of the zone started a generator on variant k (never cleared), so a held
    /// voice reads no other variant.
    std::uint16_t variantsPlayed{0};
    ZoneOutputInfo outputInfo{};
    /// What the zone does for its voices (see `ZoneHooks`).
    const ZoneHooks* hooks;

    /// A voice starts playing the zone / stops playing it (`engine::Zone::addVoice` and
    /// `removeVoice`).
    void addVoice(Voice* voice) noexcept { hooks->addVoice(*this, voice); }
    void removeVoice(Voice* voice) noexcept { hooks->removeVoice(*this, voice); }
    /// A voice ends its block holding steady: the words its settings are compared by are this
    /// block's (read now if not yet), and the next block compares its own with them. A zone
    /// without a voice list keeps none.
    void keepSteadySettings() noexcept
    {
        if (!steadySettingsFresh)
        {
            hooks->readSteadySettings(*this);
            if (!steadySettingsFresh)
                return;
        }
        steadyVoicesHeld = true;
    }
    /// Bit k: zone LFO k is read by a row that may add something (`engine::Zone::findLfosRead`),
    /// found again once the tree generation is no longer `generation`. Audio thread.
    std::uint8_t lfosReadAt(std::uint64_t generation) noexcept
    {
        if (generation == lfosReadGeneration && generation != 0)
            return lfosRead;
        return hooks->findLfosRead(*this, generation);
    }
};
} // namespace klvn::voice
