/*
 * klvn::engine::Zone: one zone of a group, mapping up to 16 sample variants onto a key and
 * velocity range.
 *
 * This header holds the zone's storage records whose members editor messages address by byte
 * position: the mapping, the output settings and one sample variant. Their layouts are part of
 * the editor-engine protocol, so the byte positions are fixed by static_asserts below and the
 * member tables (utils/MemberMetadata.h) are defined in engine/ZoneMemberMetadata.cpp.
 *
 * Threads: the records are plain values. The engine's copies are written on the audio thread
 * (or while audio is stopped) and read by the serialization thread under the engine mutex.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "protocol/ProcessorControlDescription.h"
#include "dsp/processor/ProcessorStorage.h"
#include "json_records/OutputRecords.h"
#include "protocol/MappingRanges.h"
#include "engine/MemoryPool.h"
#include "engine/ObjectID.h"
#include "engine/ProcessorDescriptions.h"
#include "engine/ZoneVoiceLists.h"
#include "modulation/ModulatorStorage.h"
#include "sample/SampleID.h"
#include "utils/MemberMetadata.h"
#include "utils/MoveableOnly.h"
#include "utils/SampleRateSupport.h"
#include "voice/ZoneContext.h"
#include "voice/modulation/MatrixConfig.h"

namespace nxa::basic_blocks::dsp
{
struct RNG;
}
namespace klvn::sample
{
struct Sample;
class SampleManager;
} // namespace klvn::sample
namespace klvn::voice
{
class Voice;
}
namespace klvn::dsp::processor
{
class Processor;
struct ProcessorBuffer;
} // namespace klvn::dsp::processor

namespace klvn::engine
{
class Engine;
class Group;

class Zone : public voice::ZoneContext, public MoveableOnly<Zone>
{
  public:
    /// Voices that may play one zone at once: every voice slot of the engine.
    static constexpr int maxVoicesPerZone{512};

    /// A new zone with its own identity (the next zone index) and no group.
    Zone();
    /// A zone for one sample: variant 0 names `sample` and is active. Its sample reference is
    /// not set; the caller attaches it with `attachToSample`.
    explicit Zone(const SampleID& sample);
    /// Ends every voice still playing the zone first (`terminateAllVoices`).
    virtual ~Zone();

    // The records of the zone's settings (the mapping, the output settings, the variants) and
    // the settings, samples, place and flags its voices read are its base's
    // (voice/ZoneContext.h).

    // ---- Stream names of the variant enumerations ----------------------------------------------
    // Play mode "normal", "onrelease"; loop mode "during_voice", "while_gated", "for_count"; loop
    // direction "forward", "alternate"; playback mode "frr", "truerand", "truenorep", "randcyc",
    // "unison". A value outside its table is named as value 0; an empty or unknown name reads as
    // 0. Pure functions, callable from any thread.

    static std::string_view toStringPlayMode(int32_t mode) noexcept;
    static int32_t fromStringPlayMode(std::string_view name) noexcept;
    static std::string_view toStringLoopMode(int32_t mode) noexcept;
    static int32_t fromStringLoopMode(std::string_view name) noexcept;
    static std::string_view toStringLoopDirection(int32_t direction) noexcept;
    static int32_t fromStringLoopDirection(std::string_view name) noexcept;
    static std::string_view toStringVariantPlaybackMode(int16_t mode) noexcept;
    static int16_t fromStringVariantPlaybackMode(std::string_view name) noexcept;

    /// Ramps one float member of the zone's storage records towards a new value while the zone
    /// sounds, so that an edit does not click. Audio thread only.
    struct ValueLag
    {
        float target{0.f};
        float current{0.f};
        float step{0.f};
        float rate{0.05f}; // fraction of the distance covered per 16-sample block
        bool active{false};
        float* destination{nullptr};
    };

    std::string name;
    // ---- Sample variants (engine/ZoneVariants.cpp) ----------------------------------------------

    /// Variant-pick state, written only by `pickNextVariant` (audio thread), with
    /// `lastPlayedVariant`.
    int32_t variantShuffleRemaining{0};
    int32_t variantShuffleSize{0};
    int32_t variantShuffleLast{-1};
    std::array<int32_t, maxVariantsPerZone> variantShuffleBag{};

    /// The variant a new voice plays: -1 without an active variant, otherwise by the playback
    /// mode (round robin, random, random without repeat, shuffled cycles, unison), drawing from
    /// `rng`. Two variants alternate in every mode but true random, without a draw. Audio thread.
    int8_t pickNextVariant(nxa::basic_blocks::dsp::RNG& rng) noexcept;
    /// Moves one marker (see `SingleVariant::shiftMarker`) of variant `variantIndex`, or of every
    /// active variant when `allVariants`, for variants that hold a sample. True when any moved;
    /// an index above 15 changes nothing, also with `allVariants`.
    bool shiftVariantMarker(int32_t marker, int64_t delta, uint64_t variantIndex,
                            bool allVariants) noexcept;
    /// Runs a region action (see `SingleVariant::applyRegionAction`) with `source` on variant
    /// `variantIndex`, or on every active variant when `allVariants`, for variants that hold a
    /// sample, each with its own sample's length and loop. True when anything changed; an index
    /// above 15 changes nothing, also with `allVariants`.
    bool applyVariantRegionAction(const SingleVariant& source, int32_t action,
                                  uint64_t variantIndex, bool allVariants) noexcept;
    /// Puts `variant` in at `index` (0..15): later variants and their samples move up one slot
    /// and the one in slot 15 drops out. `sample` is the loaded sample of the variant's identity
    /// as the sample manager resolved it (the serialization side resolves it, so this takes no
    /// lock); it is kept only when the identity names a sample. Ends the zone's sounding voices
    /// at its next render. True when the slot now holds a sample; an index above 15 changes
    /// nothing. A sample reference that drops out is handed to `released` when given, so that the
    /// caller can let it go off the audio thread.
    bool insertVariant(uint64_t index, const SingleVariant& variant,
                       std::shared_ptr<sample::Sample> sample,
                       std::shared_ptr<sample::Sample>* released = nullptr) noexcept;
    /// The number of leading active variants whose sample is a missing-sample placeholder.
    int32_t missingSampleCount() const noexcept;
    /// Whether `id` names a sample: not when its digest text starts with "x" or has at most one
    /// character (a default identity's text is "!").
    static bool identityNamesSample(const SampleID& id) noexcept;

    // ---- Samples and name (serialization thread)
    // -------------------------------------------------

    /// Flags of `attachToSample`.
    static constexpr int32_t attachMappingFromSample{1}; // variant 0: root key, key, velocity
    static constexpr int32_t attachBoundsAndLoop{2};     // start, end and the sample's loop
    static constexpr int32_t attachBounds{4};            // start and end only
    static constexpr int32_t attachRootKeyOnly{8};       // variant 0: root key (without bit 1)

    /// Points slot `variantIndex` at the loaded sample its variant names (emptied when it names
    /// none) and applies `flags`. True when the slot now holds a sample; an index outside 0..15
    /// changes nothing and answers false.
    bool attachToSample(const sample::SampleManager& manager, int32_t variantIndex, int32_t flags);
    /// `attachToSample` with the sample already looked up (on the serialization side): `sample`
    /// goes into slot `variantIndex` and comes back holding the slot's former reference, so that
    /// the caller lets that go off the audio thread. Allocates, frees and locks nothing, so audio
    /// halves may call it. An index outside 0..15 changes nothing and answers false.
    bool attachResolvedSample(int32_t variantIndex, std::shared_ptr<sample::Sample>& sample,
                              int32_t flags) noexcept;
    /// After the zone was read: follows the alias map for each leading active variant, attaches
    /// it (reporting "Sample Unstream Error" for each one that finds no sample) and rebuilds the
    /// processor slot descriptions.
    void attachSamplesAfterUnstream(Engine& engine);
    /// After the zone was read: every row whose source or via is not a registered voice source,
    /// whose target is not a registered voice target or whose curve is unknown becomes the
    /// default row; when any was reset, logs the zone's name, " : Cleared ", the count and
    /// " mod rows with unknown sources or targets" on the warnings channel. Returns the count.
    int32_t clearModRowsWithUnknownEndpoints(const Engine& engine);
    /// The given name; else the display name of variant 0's sample; else the identity text
    /// ("Zone::7"), followed by "/BadVariant" when variant 0 is active without a sample.
    std::string getName() const;

    // ---- Source use (engine/ZoneSamples.cpp) ---------------------------------------------------

    /// Recomputes `sourceUse` from the active rows that have a target (zone envelope 1 always);
    /// asks the parent group to rebuild its modulation when a group flag changed.
    void onRoutingChanged();
    /// Bit k: zone LFO k is read by a row that may add something, as its source or via. A row at
    /// depth 0 adds nothing whatever the LFO gives, unless a lag follows it, a curve shapes it
    /// or another row moves the depth, so its LFO need not run. Found again once the engine's
    /// tree generation (which every edit moves) is no longer `generation`: the voice's
    /// `ZoneContext::lfosReadAt` keeps what this finds. Audio thread.
    std::uint8_t findLfosRead(std::uint64_t generation) noexcept;

    // ---- Voice-matrix rows put in another order (engine/ZoneModRows.cpp), audio thread --------

    /// For each place k of the rows, where the row that stood there went.
    using RowPlaces = std::array<std::uint8_t, voice::modulation::MatrixConfig::maxRoutings>;
    /// The stored rows were put in another order, the row that stood at k now standing at
    /// `newPlace[k]`: each sounding voice's matrix follows its rows there, so the voice goes on
    /// sounding as it was bound and hears an edit of a row's switch or depth where the row now
    /// stands. Voices started later bind the rows as they stand. Allocates nothing.
    void followMovedRowsInVoices(const RowPlaces& newPlace) noexcept;
    /// Where each stored row stands in `next` when `next` holds them in another order (rows equal,
    /// depths by their bits, a row on another row's depth naming that row's place in `next`; a row
    /// keeps its place where the row there matches it, equal rows keep their order); else nothing.
    std::optional<RowPlaces>
    placesOfRowsIn(const voice::modulation::VoiceRoutingTable& next) const noexcept;

    // ---- Processor slots (engine/ZoneProcessors.cpp) -------------------------------------------

    /// How the four slots are wired (`ZoneOutputInfo::procRouting`).
    enum ProcRoutingPath : int16_t
    {
        procRoute_linear = 0,
        procRoute_ser2 = 1,
        procRoute_ser3 = 2,
        procRoute_par1 = 3,
        procRoute_par2 = 4,
        procRoute_par3 = 5,
        procRoute_bypass = 6
    };
    /// The path a stream name stands for; the older "procRoete_par1..3" read as par1..3 and any
    /// other text as linear. Pure, any thread.
    static ProcRoutingPath fromStringProcRoutingPath(std::string_view name) noexcept;

    /// The descriptions of the four slots, held only once a slot has been described
    /// (engine/ProcessorDescriptions.h).
    using ProcessorDescriptions = engine::ProcessorDescriptions;
    static_assert(ProcessorDescriptions::slotCount == processorsPerZone);
    /// What the editor shows for each slot; rebuilt, never stored.
    ProcessorDescriptions processorDescription;

    /// Retypes slot `slot` (0..3): the type's default mix, parameters and keytrack (when the
    /// sample rate is known), its description and streaming version; routing rows that scale a
    /// float parameter of the slot which does not allow it become additive. Returns the slot's
    /// description. A slot outside 0..3 or a type outside the registry changes nothing; a type
    /// that may only sit in a group slot (the registry's group-only flag) throws
    /// std::invalid_argument and changes nothing.
    const dsp::processor::ProcessorControlDescription& setProcessorType(int32_t slot, int32_t type);
    /// The temporary processor of `type` for slot `slot`, built in `buffer` on the arrays given;
    /// null for type 0 or a type that cannot be built. With `initialise` (and a known sample
    /// rate) the slot's parameters and keytrack take the type's defaults.
    dsp::processor::Processor* spawnTempProcessor(int32_t slot, int32_t type,
                                                  dsp::processor::ProcessorBuffer& buffer,
                                                  float* floats, int32_t* ints, bool initialise);
    /// Rebuilds the description of `slot` for `type` from `processor`, or from a temporary one
    /// when null; with `clampParams` the slot's float parameters are clamped to their ranges.
    void setupProcessorControlDescriptions(int32_t slot, int32_t type,
                                           dsp::processor::Processor* processor, bool clampParams);
    /// After integer parameter `intIndex` of `slot` changed from `oldValue` (-1: rebuild only).
    /// Returns whether the slot's integer parameters reshape its floats; only then is anything
    /// rebuilt (and a refresh posted when `postRefresh`).
    bool onProcessorIntParamChanged(int32_t slot, bool postRefresh, int32_t intIndex,
                                    int32_t oldValue);
    /// After the keytrack switch of `slot` may have changed: rebuilds the description when the
    /// type supports keytrack and the state differs from the one last built for.
    bool refreshDescriptionIfKeytrackChanged(int32_t slot, bool postRefresh);
    /// Exchanges slot indices a and b in the processor targets of the active routing rows.
    void swapProcessorTargets(int32_t a, int32_t b) noexcept;
    /// Swaps slots `from` and `to`, or copies `from` over `to` when `copy`; descriptions are
    /// rebuilt, nothing is posted.
    void swapOrCopyProcessors(int32_t from, int32_t to, bool copy);
    /// Slot edits worked out in advance on the serialization thread, so that the audio half only
    /// installs them: copies of the four slots and of the routing rows, changed by the edit. Only
    /// the slots named in `slots` are installed, and of the rows only their application modes and
    /// processor target indices (all of each row with `wholeRows`), so that edits of other slots
    /// and rows queued meanwhile stay as they are.
    struct ProcessorSlotsEdit
    {
        std::array<dsp::processor::ProcessorStorage, processorsPerZone> storage{};
        ProcessorDescriptions description{};
        std::array<int32_t, processorsPerZone> previousIsKeytracked{-1, -1, -1, -1};
        voice::modulation::VoiceRoutingTable routingTable{};
        uint32_t slots{0}; // bit s: slot s is installed; 0: nothing to install
        bool rows{false};
        bool wholeRows{false};
        /// An integer parameter changed: a running value ramp lands on its target first.
        bool landRamp{false};
        /// The edit only follows a member the editor wrote (nothing but descriptions rebuilt).
        bool memberOnly{false};
        /// Pool blocks the new types reserve, allocated here because the audio thread owned the
        /// pool meanwhile; the audio half adopts those the pool still lacks.
        std::vector<MemoryPool::BlockChain> reservations;
    };
    /// Serialization side: what `setProcessorType` (slot, type) would do; the zone is unchanged.
    /// An invalid slot or type gives an edit that installs nothing; a type that may only sit in
    /// a group slot throws std::invalid_argument (as does every prepared retype to one).
    ProcessorSlotsEdit prepareProcessorType(int32_t slot, int32_t type) const;
    /// What replacing slot `slot`'s whole storage by `storage` does: a retype first when the
    /// type differs, then the storage as given and the integer-change rebuild (-1).
    ProcessorSlotsEdit
    prepareFullProcessorStorage(int32_t slot,
                                const dsp::processor::ProcessorStorage& storage) const;
    /// What `swapOrCopyProcessors` (from, to, copy) would do.
    ProcessorSlotsEdit prepareProcessorSwap(int32_t from, int32_t to, bool copy) const;
    /// After the editor wrote `storage` into slot `slot` (the storage with the new value): the
    /// integer-change rebuild of `intIndex` from `oldValue` (-1: another member), or with
    /// `keytrack` the keytrack refresh. An edit that installs nothing when the slot's type
    /// rebuilds nothing for the change.
    ProcessorSlotsEdit prepareProcessorMemberChange(int32_t slot,
                                                    const dsp::processor::ProcessorStorage& storage,
                                                    int32_t intIndex, int32_t oldValue,
                                                    bool keytrack) const;
    /// An undo restore of each (slot, storage) in turn: retyped to the storage's type, the storage
    /// as stored and the description rebuilt without clamping; with `rows`, the routing rows are
    /// then restored whole to `rows`. Slots outside 0..3 are skipped.
    ProcessorSlotsEdit prepareRestoredProcessors(
        std::span<const std::pair<int32_t, dsp::processor::ProcessorStorage>> slots,
        const voice::modulation::VoiceRoutingTable* rows = nullptr) const;
    /// Audio half: installs a prepared edit without allocating, the engine's pool adopting the
    /// reserved blocks it still needs. The replaced descriptions and the blocks not adopted stay
    /// in `edit`, so that they are freed where `edit` is (off the audio thread).
    void applyProcessorSlotsEdit(ProcessorSlotsEdit& edit) noexcept;
    /// Rebuilds the four descriptions from the stored types, without clamping (after a read).
    /// While a `ProcessorDescriptions::ReadSharing` is in place, a zone whose slot settings equal
    /// those of a zone rebuilt before in the same read takes that zone's set (shared) instead:
    /// the descriptions are the same, built once.
    void rebuildProcessorDescriptionsAfterRead();
    /// The keytrack state each slot's description was last built for; -1 never.
    std::array<int32_t, processorsPerZone> previousIsKeytracked{-1, -1, -1, -1};

  private:
    /// The rebuild itself: each slot described from its stored type.
    void describeSlotsAfterRead();

  public:
    // ---- Audio thread ---------------------------------------------------------------------------

    /// Moves `member` (a float member of one of this zone's records) to `value`: at once while no
    /// voice sounds, otherwise through the value lag. A lag ramping another member first lands
    /// that member on its target.
    void setFloatMemberLagged(float* member, float value) noexcept;
    /// Once per 16-sample block while the lag is active: one step towards the target, ending on
    /// it when the step would overshoot; the current value is written to the destination.
    void advanceValueLag() noexcept;
    /// The zone's last voice ended: a running ramp lands on its target at once.
    void onAllVoicesEnded() noexcept;

    /// Sets the normalisation gain of `variant` (all 16 when negative) back to 1, for active
    /// variants that hold a sample.
    void clearNormalizedVariantAmplitude(int32_t variant) noexcept;
    /// Removes the variant at `variant` (0..15): later variants and their samples move down one
    /// slot and the last slot becomes an empty variant without a sample; the zone's sounding
    /// voices end at its next render. Returns the removed variant's sample reference, so that the
    /// caller can let it go off the audio thread; an index outside 0..15 changes nothing.
    std::shared_ptr<sample::Sample> deleteVariant(int32_t variant) noexcept;
    /// Sets `terminateAll` when the zone has sounding voices (they play the slots that changed).
    void endVoicesAfterVariantChange() noexcept;

    // ---- Identity, place in the tree, voices and sample rate ------------------------------------

    /// Kind 5; assigned at construction, never changed.
    const ObjectID id{ObjectID::next(ObjectID::zoneKind)};
    /// The owning group's engine; set when the zone is added to a group.
    Engine* engine{nullptr};
    // What a block of the zone reads first lies in one line: the voice count, the flag that ends
    // every voice, the value lag and where its voice list is (the owning group is the base's,
    // `parentGroup`).
    /// Voices playing this zone, 0..512. Audio thread.
    alignas(64) int32_t activeVoiceCount{0};
    /// Set when the variants change under playing voices: the zone's next render ends all its
    /// voices and clears the flag. Audio thread.
    bool terminateAll{false};
    ValueLag valueLag{};
    /// The voices playing the zone, `activeVoiceCount` of them in the order they joined, then
    /// null entries up to `maxVoicesPerZone`. While the zone has voices, the list it holds of its
    /// engine's voice lists (engine/ZoneVoiceLists.h); else a list of null entries that every
    /// zone without voices reads. Audio thread.
    voice::Voice* const* voiceWeakPointers{ZoneVoiceLists::emptyList()};

    /// Audio thread: a voice starts playing the zone (it takes the entry after the last voice;
    /// the first voice takes a list of its engine's and makes the zone join its group's active
    /// zones; with no list left the voice is not listed) / stops playing it (its entry is emptied
    /// and the voices after it move up, keeping their order; a voice the list does not hold is
    /// ignored; the last one hands the list back, lands a running value ramp and leaves the
    /// group's active zones).
    void addVoice(voice::Voice* voice) noexcept;
    void removeVoice(voice::Voice* voice) noexcept;
    /// Ends every voice in the list at once (`klvn::voice::Voice::cleanupVoice`).
    void terminateAllVoices() noexcept;
    /// Empties the list and hands it back (no voice is told).
    void clearVoiceList() noexcept;

  private:
    /// The list held while the zone has voices (its voices are `voiceWeakPointers`) and the
    /// engine's lists it goes back to; both null without one.
    ZoneVoiceLists::List* heldVoiceList{nullptr};
    ZoneVoiceLists* voiceListOwner{nullptr};
    /// Hands the held list back (its voice entries already empty); no voice holds steady on
    /// the words kept with it any more.
    void giveBackVoiceList() noexcept;

  public:
    // ---- Render (engine/ZoneRender.cpp), audio thread -------------------------------------------

    static constexpr int maxOutputFrames{32};
    /// The zone's block: 16 frames per channel, or 32 at twice the rate while its group renders
    /// oversampled. Past the block's frames it holds zeros. Each channel starts a cache line, so
    /// that a 16-frame block's channel is one line to clear, add into and read.
    alignas(64) float output[2][maxOutputFrames]{};
    /// The frames of each channel of `output` the last block that rendered into it may have
    /// written (the rest are zeros; none when its only voice went into the group's output; a
    /// run's block that takes the zone's sum leaves it as it is): a block clears those, not the
    /// whole output.
    int32_t outputFramesWritten{maxOutputFrames};
    /// Counts of the last render: gated voices, parked (dormant) voices, other playing voices.
    int32_t gatedVoiceCount{0};
    int32_t parkedVoiceCount{0};
    int32_t playingVoiceCount{0};
    /// The block's tally of the voices whose block is done (`tallyVoice`): those going on, of
    /// them the gated and the parked ones, and whether one stopped.
    int32_t voicesGoingOn{0};
    int32_t voicesGated{0};
    int32_t voicesParked{0};
    bool voiceStopped{false};
    // The block's steady flags and the output settings, which the voices read too, share a line
    // of the base's with the zone's group (voice/ZoneContext.h).

    /// What the blocks of the zone's held voices read from the zone, its group and part and the
    /// engine's tuning, as words, as the last block in which a voice held steady read them. In
    /// every block after one that ended with a voice holding steady, they are read again, and
    /// where they differ (or no longer let a voice hold steady) the zone's voices lose the
    /// inputs they recorded for a steady block (engine/ZoneRender.cpp). Kept with the voice
    /// list, so null while the zone has none; meaningful only while `steadySettingsFresh` or
    /// `steadyVoicesHeld`.
    using SteadySettingWords = std::array<std::uint64_t, ZoneVoiceLists::steadySettingWordCount>;
    SteadySettingWords* steadySettingWords() noexcept
    {
        return heldVoiceList ? &heldVoiceList->steadySettingWords : nullptr;
    }
    const SteadySettingWords* steadySettingWords() const noexcept
    {
        return heldVoiceList ? &heldVoiceList->steadySettingWords : nullptr;
    }
    /// The words as this block reads them, made this block's for the voice that ends its block
    /// holding steady (`voice::ZoneContext::keepSteadySettings`); nothing without a voice list.
    void readSteadySettings() noexcept;
    /// What the zone does for its voices: `addVoice`, `removeVoice`, `readSteadySettings`.
    static const voice::ZoneHooks voiceHooks;
    /// The zone whose base a voice's zone record is.
    static Zone* of(voice::ZoneContext* zone) noexcept { return static_cast<Zone*>(zone); }
    static const Zone* of(const voice::ZoneContext* zone) noexcept
    {
        return static_cast<const Zone*>(zone);
    }

    /// One block of the zone, in steps, for the owner that renders its voices (the group's zone
    /// render, which runs their filters in batches): every voice of the list renders into the
    /// zone's output (destination -1) or straight into the bus its output is routed to, in
    /// order, each rendered voice's output added with `addVoiceOutput` and every voice tallied
    /// once its block is done. Defined with the zone's render, where they are inlined: the start
    /// of the block, false when no voice renders (`terminateAll`: every voice ended at once, the
    /// output silent); the block's frames (16, or 32 in an oversampled group); and the end,
    /// which counts the voices going on and cleans up those that stopped.
    bool beginProcess() noexcept;
    int renderFrames() const noexcept;
    void addVoiceOutput(const voice::Voice& v, int frames) noexcept;
    /// A voice's block is done: it joins the counts.
    void tallyVoice(const voice::Voice& v) noexcept;
    void endProcess() noexcept;
    /// Unparks every parked voice and ends it.
    void cleanupParkedVoices() noexcept;
    /// After a variant's markers or loop settings changed: every voice in use re-reads its play
    /// bounds and loops.
    void refreshPlayingVoices() noexcept;
    /// Sets the normalisation gain of `variant` (all 16 when negative) to 1 / peak or 1 / RMS of
    /// its sample, for active variants that hold a sample with frames. A silent sample keeps its
    /// gain rather than take an infinite one. Returns how many variants were left so (nothing is
    /// logged: this runs in audio halves).
    int32_t normalizeVariants(bool usePeak, int32_t variant) noexcept;
    /// Normalisation gains back to 1 (see `clearNormalizedVariantAmplitude`).
    void resetVariantNormalization(int32_t variant) noexcept
    {
        clearNormalizedVariantAmplitude(variant);
    }

    /// The smoothing rate of live edits follows the rate: a ramp lasts about 1/120 s.
    void onSampleRateChanged() override;
};

static_assert(std::is_trivially_copyable_v<Zone::ZoneMappingData>);
// The mapping and an envelope's settings fit the line each starts.
static_assert(sizeof(Zone::ZoneMappingData) <= 64);
static_assert(sizeof(modulation::modulators::AdsrStorage) <= 64);
static_assert(offsetof(Zone::ZoneMappingData, rootKey) == 0);
static_assert(offsetof(Zone::ZoneMappingData, keyboardRange) + offsetof(KeyboardRange, keyStart) ==
              2);
static_assert(offsetof(Zone::ZoneMappingData, keyboardRange) + offsetof(KeyboardRange, keyEnd) ==
              4);
static_assert(offsetof(Zone::ZoneMappingData, keyboardRange) + offsetof(KeyboardRange, fadeStart) ==
              6);
static_assert(offsetof(Zone::ZoneMappingData, keyboardRange) + offsetof(KeyboardRange, fadeEnd) ==
              8);
static_assert(offsetof(Zone::ZoneMappingData, velocityRange) + offsetof(VelocityRange, velStart) ==
              10);
static_assert(offsetof(Zone::ZoneMappingData, velocityRange) + offsetof(VelocityRange, velEnd) ==
              12);
static_assert(offsetof(Zone::ZoneMappingData, velocityRange) + offsetof(VelocityRange, fadeStart) ==
              14);
static_assert(offsetof(Zone::ZoneMappingData, velocityRange) + offsetof(VelocityRange, fadeEnd) ==
              16);
static_assert(offsetof(Zone::ZoneMappingData, pbDown) == 20);
static_assert(offsetof(Zone::ZoneMappingData, pbUp) == 24);
static_assert(offsetof(Zone::ZoneMappingData, pbGrp) == 28);
static_assert(offsetof(Zone::ZoneMappingData, velocitySens) == 32);
static_assert(offsetof(Zone::ZoneMappingData, amplitude) == 36);
static_assert(offsetof(Zone::ZoneMappingData, pan) == 40);
static_assert(offsetof(Zone::ZoneMappingData, pitchOffset) == 44);
static_assert(offsetof(Zone::ZoneMappingData, tracking) == 48);

static_assert(std::is_trivially_copyable_v<Zone::SingleVariant>);
static_assert(sizeof(Zone::SingleVariant) == 160);
static_assert(offsetof(Zone::SingleVariant, loopCurve) == 136);
static_assert(offsetof(Zone::SingleVariant, normalizationAmplitude) == 140);
static_assert(offsetof(Zone::SingleVariant, pitchOffset) == 144);
static_assert(offsetof(Zone::SingleVariant, amplitude) == 148);
static_assert(offsetof(Zone::SingleVariant, pan) == 152);
static_assert(offsetof(Zone::Variants, variantPlaybackMode) == 16 * sizeof(Zone::SingleVariant));
} // namespace klvn::engine

namespace klvn
{
KLVN_DECLARE_MEMBER_METADATA(engine::Zone::ZoneMappingData, "klvn::engine::Zone::ZoneMappingData");
KLVN_DECLARE_MEMBER_METADATA(engine::Zone::ZoneOutputInfo, "klvn::engine::Zone::ZoneOutputInfo");
KLVN_DECLARE_MEMBER_METADATA(engine::Zone::SingleVariant, "klvn::engine::Zone::SingleVariant");

// The variants record has no editor table of its own (its variants have theirs); only its
// variant-wide settings are writable members.
template <> struct MemberMetaDataRecordInfo<engine::Zone::Variants>
{
    static constexpr std::string_view typeName{"klvn::engine::Zone::Variants"};
};
template <> std::span<const RecordMember> recordMembers<engine::Zone::Variants>();
} // namespace klvn
