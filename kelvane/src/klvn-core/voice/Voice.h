/*
 * klvn::voice::Voice: one playing voice of a zone, built in place in one of the engine's 512
 * fixed voice slots and destroyed there, never allocated on its own.
 *
 * This holds the voice's life as the engine sees it: the note data the engine's voice start
 * fills in, the start of a note (`voiceStarted`), its pitch (`calculateVoicePitch`) with glide,
 * per-note bend and note expressions, the gate, the quick-end fade and the dormant state of
 * legato play, and `cleanupVoice`, which ends it at once. Sample playback, envelopes,
 * processors and modulation join with voice block rendering.
 *
 * Each block the render is to: set up the sample generators when `generatorSetupPending` (and
 * clear it), restart envelopes and LFOs when `envelopeRestartPending`, advance the glide
 * (`advanceGlide`), the per-note bend (`advanceMPEBend`) and the note expressions
 * (`advanceNoteExpressions`), take the pitch from `calculateVoicePitch`, count a running fade
 * down (`fadeBlocksLeft` of `fadeBlocksTotal`; at 0 the voice stops playing and the engine's
 * `voiceDisplayDirty` is set) and clear `keyChangePulse` after the block.
 *
 * Keys are held as signed 16-bit values: a transpose, a channel octave or a retuned key may move
 * a key far outside 0..127, and a byte would wrap it by whole octaves.
 *
 * Threads: the audio thread, or the thread that owns the engine's audio state (construction and
 * shutdown). Nothing here allocates, locks or logs.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "modulation/HasModulators.h"
#include "modulation/modulators/Phasors.h"
#include "utils/MoveableOnly.h"
#include "utils/SampleRateSupport.h"
#include "voice/VoiceContext.h"
#include "voice/VoiceRenderState.h"
#include "voice/ZoneContext.h"

namespace klvn::voice::modulation
{
struct MatrixEndpoints;
struct VoiceModMatrix;
} // namespace klvn::voice::modulation

namespace klvn::voice
{
/// The members of a voice that decide whether its next block may be a steady one: what the
/// block of a plain voice reads from the note itself, and the state a steady block needs. A
/// base of `Voice`, so they read as the voice's own; they lie together, 16-byte aligned and
/// without padding, so that the steady check compares them with the copy the last full block
/// took as a few wide words (voice/VoiceBlock.cpp). Every byte is a member's: a member added
/// here grows the struct by 16 bytes (with `unused` bytes for what it does not fill).
struct alignas(16) SteadyVoiceFields
{
    static constexpr int noteExpressionCount{7};

    float velocity{0.f};
    /// Key and velocity crossfade gain of the zone's fades.
    float mappingAmplitude{1.f};
    /// The per-note bend in semitones.
    float mpeBend{0.f};
    /// Offset taken at note start from the tuning provider.
    float startTuningOffset{0.f};
    /// Sample pitch shift of this block in semitones (pitch shift plus fine shift / 100).
    float samplePitchShift{0.f};
    /// Note expressions in order (volume 1, pan 0.5, the rest 0 at note start).
    std::array<float, noteExpressionCount> noteExpressions{1.f, 0.5f, 0.f, 0.f, 0.f, 0.f, 0.f};

    /// The per-note bend as the pitch reads it when the part smooths per-note bends.
    struct BendSmoother
    {
        float current{0.f};
        float target{0.f};
        float step{0.f};
        float lengthBlocks{0.f};
        float lengthReciprocal{0.f};
        bool moving{false};
        bool instant{true};
        std::uint8_t unused[2]{};
    };
    BendSmoother mpeBendSmoother{};

    std::int16_t channel{0};
    /// The played key with the part's transpose and channel octave (not retuned).
    std::int16_t key{60};
    /// The key that sounds: the retuned key with the part's transpose and channel octave.
    std::int16_t noteKey{60};
    /// Quick-end fade: blocks left (-1 none) of `Voice::fadeBlocksTotal`.
    std::int16_t fadeBlocksLeft{-1};
    /// How many note-expression smoothers move (listed in `Voice::movingExpressions`).
    std::int32_t movingExpressionCount{0};

    bool isGated{false};
    /// Started by a note-off or sustain-pedal-up trigger (attenuation `releaseTriggerGain`).
    bool isReleaseTriggered{false};
    bool isOversampled{false};        // the group's oversampling is "on"
    bool generatorOversampled{false}; // the generators run at twice the rate this note
    /// The voice follows the tuning block by block (else it keeps `startTuningOffset`).
    bool tuneEveryBlock{true};
    /// The voice still sounds; the zone cleans it up when this is false after a block.
    bool isVoicePlaying{false};
    /// The slot holds a voice that plays (or releases).
    bool isVoiceAssigned{false};
    /// The render (re)builds the sample generators from the variant before the next block; set
    /// at note start and when a dormant voice is retriggered.
    bool generatorSetupPending{false};
    /// The render restarts the envelopes and LFOs from their present level before the next block
    /// (set by a retrigger).
    bool envelopeRestartPending{false};
    /// The sound ended in legato play: the voice stays allocated and silent for the next note.
    bool isDormant{false};
    /// A glide from a previous note runs (`Voice::glideOffset`, `Voice::glideProgress`).
    bool glideOn{false};
    /// `Voice::steadyInputs` holds the inputs of the last block, which left the voice steady.
    bool steadyInputsKnown{false};
};
static_assert(sizeof(SteadyVoiceFields::BendSmoother) == 24);
static_assert(sizeof(SteadyVoiceFields) == 96);

class Voice : public MoveableOnly<Voice>, public SampleRateSupport, public SteadyVoiceFields
{
  public:
    static constexpr int blockSize{16};
    /// Host note expressions in their order: volume, pan, tuning, vibrato, expression,
    /// brightness, pressure.
    static constexpr int noteExpressionVolume{0};
    static constexpr int noteExpressionPan{1};
    static constexpr int noteExpressionTuning{2};
    static constexpr int noteExpressionBrightness{5};

    /// A voice for `zone` of the engine whose context `engine` is (voice/VoiceContext.h) with rate
    /// 1.0; the engine's voice start sets the rate, the note data and then calls `voiceStarted`.
    Voice(VoiceContext* engine, ZoneContext* zone) noexcept;
    ~Voice() = default;

    // ---- Life -----------------------------------------------------------------------------------

    /// Prepares the note for its first block, once per note, after the engine filled in the note
    /// data: note expressions at their start values, the oversampling flags of the group, the
    /// tuning offset taken now and whether the tuning is followed while the note sounds; then
    /// the voice joins its zone's voice list.
    void voiceStarted() noexcept;
    /// Ends the voice at once: takes it out of its zone's voice list, clears `isVoiceAssigned`,
    /// tells the voice manager that the voice ended and lowers the engine's active voice count.
    /// A voice that is not in use is left alone.
    void cleanupVoice() noexcept;
    /// Stores the variant the voice plays and its position among the zone's leading active
    /// variants (index / (n - 1) when variants 0 and 1 are active, else 0).
    void setVariantIndex(std::int8_t index) noexcept;

    /// The quick-end fade length in blocks at the voice's rate: ceil(max(rate, 44100) x 8 /
    /// 48000), twice that when the voice runs oversampled.
    std::int32_t quickFadeBlocks() const noexcept;

    /// The note-off's release: the gate closes, the matrix's gate pair turns to (0, 1) and the
    /// release velocity is kept. Nothing else of the voice changes until its next block.
    void takeRelease(float velocity) noexcept
    {
        releaseVelocity = velocity;
        isGated = false;
        gatedValue = 0.f;
        releasedValue = 1.f;
    }
    /// The gate as a choke closes it: the gate pair turns to (0, 1), the release velocity stays.
    void closeGate() noexcept
    {
        if (!isGated)
            return;
        isGated = false;
        gatedValue = 0.f;
        releasedValue = 1.f;
    }
    /// A choke of a voice that sounds and is not dormant: the gate closes and the quick fade
    /// starts from its full length (over again if one runs already).
    void takeChoke() noexcept
    {
        closeGate();
        restartQuickFade();
    }
    /// The quick fade from its full length at the voice's rate, over again if one runs already.
    void restartQuickFade() noexcept { fadeOver(quickFadeBlocks()); }
    /// What `takeRelease` and `closeGate` write, as the voice holds it: kept before a release or
    /// a choke taken ahead of its note and put back after, so that the note finds the voice as it
    /// was.
    struct GateState
    {
        bool isGated{false};
        float gatedValue{0.f};
        float releasedValue{0.f};
        float releaseVelocity{0.f};
    };
    GateState gateState() const noexcept
    {
        return {isGated, gatedValue, releasedValue, releaseVelocity};
    }
    void restoreGateState(const GateState& g) noexcept
    {
        isGated = g.isGated;
        gatedValue = g.gatedValue;
        releasedValue = g.releasedValue;
        releaseVelocity = g.releaseVelocity;
    }

    // ---- Pitch ----------------------------------------------------------------------------------

    /// The voice's pitch in keys (a key number with fraction): key tracking around the zone's
    /// root key, the zone and group offsets, channel and per-note bends, note-expression tuning,
    /// the tuning provider's offset and the glide. Stores the pitch fields below. Does not
    /// advance the glide or the smoothers.
    float calculateVoicePitch() noexcept;
    /// The glide's present offset in keys ((1 - progress) x offset while gliding, else 0).
    float currentGlideOffset() const noexcept
    {
        return glideOn ? (1.f - glideProgress) * glideOffset : 0.f;
    }
    /// One block of the glide: the group's glide time (or, in rate mode, time per octave) moves
    /// the progress towards 1, where the glide ends. Ends the glide when the time is 0.
    void advanceGlide() noexcept;

    // ---- Per-note controls ----------------------------------------------------------------------

    /// One note-expression smoother: moves `current` towards `target` by `step` per block and
    /// writes it to `destination`.
    struct ExpressionSmoother
    {
        float current{0.f};
        float target{0.f};
        float step{0.f};
        float rate{1.f}; // fraction of the distance covered per block
        bool active{false};
        bool snap{true}; // the first value is taken at once
        float* destination{nullptr};
    };
    /// Sets note expression `id` (0..6; others are ignored) to `value` through its smoother.
    void setNoteExpression(std::int32_t id, float value) noexcept;
    /// One block of every moving note-expression smoother; finished ones leave the list.
    void advanceNoteExpressions() noexcept;
    /// One block of the per-note bend smoother (when the part smooths per-note bends).
    void advanceMPEBend() noexcept;

    /// After a rate change: the smoothers' rates follow the rate and every moving smoother lands
    /// on its target at once.
    void onSampleRateChanged() override;

    // ---- Place in the engine --------------------------------------------------------------------
    // The members every block reads or writes come first, after the steady fields: the zone,
    // the modulation's record, the retrigger and start state, then the pitch. Those that only a
    // note start, a display or an edit reads (the path, the serial, the smoothers' settings) lie
    // after them, so a voice's block touches as few cache lines as it can. The matrix and the
    // key-change pulse, which a steady or moving-target block reads beside the steady record's
    // flags, lie among them (after `steadyInputs`), and the fade's length among the pitch's
    // checks (after `movingInputsKnown`), so that such a block needs no line of these.

    /// The context of the engine that plays the voice (its transport, random source, tree
    /// generation, voice count and display flag; voice/VoiceContext.h), the engine's base.
    VoiceContext* engine{nullptr};
    /// The zone it plays, as the voice reads it (voice/ZoneContext.h), the engine's zone's base.
    ZoneContext* zone{nullptr};
    /// Note expression brightness as a source: 2 x - 1. Written every modulated block.
    float brightnessValue{-1.f};
    /// Bit k: LFO `k`, which no row reads, rests with its last retrigger value 0 and no
    /// retrigger asked for, which a block that reads 0 from its undriven retrigger target
    /// leaves as it is: such blocks pass the LFO by without touching its slot.
    std::uint8_t restingLfos{0};
    /// The sample has started playing (the play gate rose above 0.1 once).
    bool samplePlaybackStarted{false};
    /// The amplitude envelope has not finished (written after every full block).
    bool aegRunning{false};
    /// Whether the block that waits for a batch may leave the voice steady (written by the
    /// block before it waits, read when it ends).
    bool batchedBlockMayHold{false};
    /// The endpoint record of the voice's slot, bound at every note start (with `matrix`, the
    /// slot's runtime matrix); null for a voice outside the engine's slots (it then reads the
    /// stored settings).
    modulation::MatrixEndpoints* endpoints{nullptr};
    /// Last values of the envelope retrigger targets (a rise through 0.5 retriggers).
    std::array<float, 5> envelopeRetriggerLast{};
    /// The slot of the engine's voice storage the voice is built in.
    std::int32_t slotIndex{-1};

    // Pitch values written by `calculateVoicePitch`.
    float keyAsFloat{60.f};
    float retunedKey{60.f};
    float pitch{60.f};
    std::array<float, 3> keytrackOctaves{}; // (key - root), (retuned - root), (pitch - root) / 12
    /// The voice's `sampleRateInv`, copied by `onSampleRateChanged`: the generators' increments
    /// read it here, on the line of the pitch that a block taking a moved pitch writes, so that
    /// such a block does not bring in the rate's own line for it.
    double incrementRateInv{1.0};

    /// Everything `calculateVoicePitch` computes the pitch fields from, as it read them last.
    /// The same inputs give the same fields, so a call whose inputs are bit for bit the last
    /// ones keeps them; a registered MTS-ESP client, whose source may retune at any time, is
    /// asked on every call.
    struct PitchInputs
    {
        float noteKey{0.f};
        float noteBend{0.f}; // per-note bend as the pitch reads it (smoothed or not)
        float root{60.f};
        float tracking{1.f};
        float bendUp{2.f};
        float bendDown{-2.f};
        float channelBend{0.f}; // the part's smoothed bend, -1..1
        float groupTuning{0.f};
        float expressionTuning{0.f};
        float startTuningOffset{0.f};
        float glideOffset{0.f};
        std::int32_t channel{0};
        std::int32_t key{0};
        std::int32_t tuneEveryBlock{0};
        std::int32_t mpeTuningAware{0};
        std::int32_t bendTuningAware{0};
        std::int32_t skipTuning{0};
        std::int32_t tuningMode{0};
        std::uint32_t tuningChanges{0};
        /// In the record's last line, which the held blocks' checks read (see below).
        float zoneOffset{0.f};
        const void* tuningProvider{nullptr};
    };
    static_assert(offsetof(PitchInputs, zoneOffset) >= 64, "the zone offset lies in the last line");
    /// It starts a line, so that its last 24 bytes share the next line with the flags below.
    alignas(64) PitchInputs lastPitchInputs{};
    // The flags and generations below share the line of the record's end, with its zone
    // offset: the checks of a block that keeps its pitch (whether the pitch, the stored inputs
    // and the increments are known, the generations they were read at, the stored slots) read
    // that one line of the pitch's state.
    bool incrementsKnown{false};
    /// `lastPitchInputs` produced the pitch fields above (false before the first call and while
    /// an MTS-ESP client tunes).
    bool pitchInputsKnown{false};
    std::uint8_t storedSlots{0};
    bool storedInputsKnown{false};
    /// The last block was a full block of a voice that is not plain, whose note (its
    /// `SteadyVoiceFields`) `steadyInputs` records: while the note is the recorded one and the
    /// stored settings stand, a full block reads again only what rows drive.
    bool movingInputsKnown{false};
    /// The length of the quick-end fade `fadeBlocksLeft` counts down (every full and
    /// moving-target block reads it, beside the generations below).
    std::int32_t fadeBlocksTotal{8};
    /// Reads everything the pitch is computed from; `cacheable` is false while an MTS-ESP client
    /// tunes (its source may retune at any time).
    PitchInputs readPitchInputs(bool& cacheable) const noexcept;
    /// `calculateVoicePitch` from inputs `readPitchInputs` gave (`cacheable` as it set it).
    float calculateVoicePitch(const PitchInputs& in, bool cacheable) noexcept;
    /// The pitch fields when every input but the zone's pitch offset is bit for bit the one in
    /// `lastPitchInputs` (which must be known): the offset becomes `zoneOffset`, and the pitch
    /// is the one `calculateVoicePitch` would give.
    float takeMovedPitchOffset(float zoneOffset) noexcept;
    /// The same in line, for the steady blocks of a vibrato, which take it in every block.
    float moveZoneOffset(float zoneOffset) noexcept;
    /// The block inputs of a voice that is not plain hold the stored settings of the running
    /// envelopes, the followers' switch and the active processor slots' targets (`storedSlots`)
    /// as of the engine's tree generation `storedInputsGeneration`, beneath what rows drive:
    /// while it stands, a block takes only the driven values afresh.
    std::uint64_t storedInputsGeneration{0};
    /// The engine's `treeGeneration` when the pitch last read its stored settings.
    std::uint64_t pitchSettingsGeneration{0};
    /// The zone's group's `outsidePitchStamp` when the pitch last read the part's bend and the
    /// tuning, while they were the ones the stamp stands for (0 otherwise: no stamp is 0).
    std::uint64_t outsidePitchStamp{0};
    /// What the generators' increments were last set from: the engine's tree generation, the
    /// pitch and the sample pitch shift; `incrementsKnown` is false until a block sets them
    /// after the generators' set-up or a change of the rate. Read only by a block that takes
    /// its pitch, so they lie past the line of the held blocks' checks.
    std::uint64_t incrementsGeneration{0};
    float incrementsPitch{0.f};
    float incrementsPitchShift{0.f};
    /// The tuning's offset `calculateVoicePitch` took last, and the fraction it asked at (with
    /// the rest of what it asked in `lastPitchInputs`): read only when the pitch is computed.
    float lastTuningFraction{0.f};
    float lastTuningOffset{0.f};

    // The tuning offset taken at note start and whether the voice follows the tuning block by
    // block (`startTuningOffset`, `tuneEveryBlock`) are in `SteadyVoiceFields`.

    // Glide from a previous note: `glideOffset` keys fading out as `glideProgress` goes to 1
    // while `glideOn`.
    float glideOffset{0.f};
    float glideProgress{0.f};
    // The key-change pulse (`keyChangePulse`), which every block clears, lies beside the steady
    // record's flags.

    // ---- Note data ------------------------------------------------------------------------------
    // (channel, key, noteKey, velocity and mappingAmplitude are in `SteadyVoiceFields`.)

    std::int32_t noteId{-1};
    float releaseVelocity{0.f};

    // Per-note values 0..1 (the per-note bend `mpeBend` and its smoother are in
    // `SteadyVoiceFields`).
    float polyphonicKeyPressure{0.f};
    float mpePressure{0.f};
    float mpeTimbre{0.f};

    /// The smoothers of the note expressions (`noteExpressions`) and the list of the moving ones
    /// (`movingExpressionCount` of them).
    std::array<ExpressionSmoother, noteExpressionCount> expressionSmoothers{};
    std::array<std::int8_t, noteExpressionCount> movingExpressions{};

    /// Alternation sources of the matrix: counter mod 2, its bipolar form, counter mod 3 - 1.
    std::array<float, 3> alternation{};
    /// The transport's song position when the note started.
    double startSongPositionBeats{0.0};
    /// Part, group and zone index the voice plays, and a fourth value carried along.
    std::array<std::int64_t, 4> zonePath{0, 0, 0, -1};
    /// From the engine's running voice counter.
    std::uint64_t voiceSerial{0};

    // ---- Variant --------------------------------------------------------------------------------

    std::int8_t variantIndex{-1}; // negative: the zone had no playable variant
    float variantIndexFloat{-1.f};
    float variantPosition{0.f};
    /// The sample-start modulation is still to be applied (`generatorSetupPending` and
    /// `envelopeRestartPending` are in `SteadyVoiceFields`).
    bool startOffsetPending{false};

    // ---- State ----------------------------------------------------------------------------------

    // `isOversampled`, `generatorOversampled`, `isGated`, `isVoicePlaying`, `isVoiceAssigned`,
    // `isReleaseTriggered`, `isDormant` and `fadeBlocksLeft` are in `SteadyVoiceFields`.
    bool oversamplingAllowed{false}; // the group's oversampling is not "off"

    /// The gate pair the matrix reads: (1, 0) while gated, (0, 1) once released.
    float gatedValue{0.f};
    float releasedValue{0.f};

    // `aegRunning`, which every block writes, lies beside `zone`; `fadeBlocksTotal` beside the
    // pitch's checks.
    /// `voiceStarted` has run for the present note.
    bool isStarted{false};
    /// The attenuation 0..1 of a release-triggered voice.
    float releaseTriggerGain{0.f};
    /// Starts a quick fade of `blocks` blocks (at least 1) unless one runs already.
    void startFade(std::int32_t blocks) noexcept
    {
        if (fadeBlocksLeft >= 0)
            return;
        fadeOver(blocks > 1 ? blocks : 1);
    }
    /// A fade of `blocks` blocks from its start; the count left is held in 16 bits.
    void fadeOver(std::int32_t blocks) noexcept
    {
        fadeBlocksTotal = blocks;
        fadeBlocksLeft = static_cast<std::int16_t>(
            std::min<std::int32_t>(blocks, std::numeric_limits<std::int16_t>::max()));
    }

    // ---- Modulation -----------------------------------------------------------------------------

    // The endpoint record (`endpoints`), the retrigger targets' last values
    // (`envelopeRetriggerLast`) and `samplePlaybackStarted` lie beside `zone`; the matrix
    // (`matrix`) beside the steady record's flags.
    /// The zone's four LFOs as this voice runs them (the kind of each from its shape).
    ::klvn::modulation::shared::ModulatorSlots lfos{};
    ::klvn::modulation::modulators::Phasors phasors{};
    /// The four random values, drawn at note start in the zone's random modes.
    std::array<float, 4> randomValues{};
    // Note expression brightness as a source (`brightnessValue`) lies beside `zone`.
    // This block's sample pitch shift `samplePitchShift` is in `SteadyVoiceFields`.
    /// Binds the slot's matrix for this note: LFO kinds, random draws, then the binding order
    /// (sources, prepare, targets, one evaluation). Allocates nothing.
    void bindModulation() noexcept;
    /// One block of the matrix: the voice's LFOs and phasors, then the rows.
    void processModulation() noexcept;
    /// Bit k: a row that may add something reads LFO k (`ZoneContext::lfosReadAt`).
    std::uint8_t lfosRead() const noexcept;
    /// A steady block's modulation whose level slot alone moves: while the matrix's other inputs
    /// are those `keepLevelModulation` kept, LFO `keptLevelLfo` and the level's slot are all that
    /// `processModulation` would change, so they alone run, and the level's value is taken as
    /// the block's (`takeSteadyLevel` over `frames`) straight from the slot's arithmetic: the
    /// level's conversion waits on no store. False, with nothing run, otherwise.
    bool processKeptLevelModulation(int frames) noexcept;
    /// After a steady block's `processModulation` left every slot but the level's as recorded:
    /// keeps the matrix's inputs but the level's LFO when one LFO alone is read, its settings are
    /// the stored ones, it drives only the level's slot and no other LFO or phasor runs.
    void keepLevelModulation() noexcept;
    /// The same for a steady block whose pitch offset's slot moves (`steadyPitchSlot`, a
    /// vibrato): while the inputs it kept hold, LFO `keptPitchLfo` and the pitch offset's slot
    /// alone run (processSteadySlots).
    void keepPitchModulation() noexcept;
    /// What `keepLevelModulation` and `keepPitchModulation` keep for matrix slot `slot`: the
    /// LFO kept as its moving source, or -1 when nothing was kept. `withMovingEnvelope`: the
    /// pitch's slot moves beside the processors' (`steadyMovingEnvelope` runs), so the inputs
    /// are kept but both slots' (`pitchAndProcessorSlots`), each following its own source.
    std::int8_t keepLfoModulation(std::size_t slot, bool withMovingEnvelope = false) noexcept;
    /// The one LFO a row reads when it may run alone (`ModulatorSlots::processKeptCurveSlot`)
    /// while the matrix's other inputs are kept, right after `processModulation` ran it: no other
    /// LFO runs or is retriggered, no phasor is read, no row drives its settings, and it is a
    /// running, unsynced curve not asked to retrigger whose last step was taken at tempo ratio 1;
    /// else -1.
    std::int8_t lfoThatMayRunAlone() const noexcept;
    /// The LFOs the rows read (bit k: LFO k) when there are at most `most` of them and each may
    /// run as `lfoThatMayRunAlone` asks of its one LFO, the others resting as it asks; else 0.
    std::uint8_t lfosThatMayRunKept(int most) const noexcept;
    /// The matrix slots of the pitch offset and of the processors (bit s: slot s).
    std::uint32_t pitchAndProcessorSlots() const noexcept
    {
        return (std::uint32_t{1} << static_cast<unsigned>(steadyPitchSlot)) |
               (std::uint32_t{1} << static_cast<unsigned>(steadyProcessorSlot));
    }
    /// The modulated settings LFO `k` reads this block (its stored settings before binding).
    ::klvn::modulation::shared::ModulatorSlotValues lfoValues(std::size_t k) const noexcept;
    ::klvn::modulation::modulators::TransportState modulatorTransport() const noexcept;
    /// Draws the four random values in the zone's random modes.
    void drawRandomValues() noexcept;

    /// What a steady block compares: the voice's `SteadyVoiceFields` as the last full block read
    /// them, with the state a steady block needs in place of the state fields (playing,
    /// assigned, no set-up, restart, fade, moving expression, parking or glide, a bend smoother
    /// at rest, and `steadyInputsKnown`, which a fresh record holds too). The zone's own
    /// settings are the zone's to check (it clears `steadyInputsKnown` when they change).
    struct SteadyNoteInputs
    {
        SteadyNoteInputs() noexcept { fields.steadyInputsKnown = true; }
        SteadyVoiceFields fields{};
    };
    /// The inputs of the last block, when that block left the voice steady (`steadyInputsKnown`):
    /// its amplitude envelope holding its sustain (in both forms when oversampled), both gain
    /// ramps settled at their targets (but for a pre-processor level that a row moves, see
    /// `steadyLevelSlot`), no fade, not parked. A block whose inputs are the same bit for bit
    /// would change none of that state, so it runs only the generators, the processors and the
    /// gain pass. It starts a line, so that the compare reads two lines of it, not three; the
    /// flags and members below, which a steady or moving-target block reads or writes, fill its
    /// second line, so that such a block finds them without a line of its own.
    alignas(64) SteadyNoteInputs steadyInputs{};
    /// The voice that holds steady has processors or a matrix that drives targets: its steady
    /// block runs its modulators and matrix first, and holds only while every slot of the
    /// matrix (but `steadyLevelSlot`) keeps the value the last full block read (and its further
    /// envelopes their sustain).
    bool steadyBlockModulated{false};
    /// The voice that holds its inputs is plain, and its amplitude envelope (or a gain ramp)
    /// still moves, a decaying note: its steady block is the render state's whole block on the
    /// block inputs the last block left (`processSteadyDecayBlock`), without the full block's
    /// reads of the stored settings, which the zone's and the record's compares stand for.
    bool steadyDecays{false};
    /// The matrix slot a modulated steady voice's pre-processor level reads (a row drives the
    /// zone's mapping amplitude, and the voice has processors), or -1: that slot may move while
    /// the voice holds steady, each steady block taking its level and the pre-gain's ramp.
    std::int8_t steadyLevelSlot{-1};
    /// The matrix slot a modulated steady voice's pitch offset reads (a row drives the zone's
    /// pitch offset, and no row drives its level), or -1: that slot may move while the voice
    /// holds steady, each steady block taking the moved pitch and its increments as the full
    /// block would (a vibrato, an envelope on the pitch holding its sustain).
    std::int8_t steadyPitchSlot{-1};
    /// The one LFO whose output moves `steadyPitchSlot` in the steady blocks that keep the
    /// matrix's other inputs (`keepPitchModulation`), or -1: then the inputs a steady block
    /// kept, if any, are all of them, and while they hold the pitch's slot holds too.
    std::int8_t keptPitchLfo{-1};
    /// The further envelope that a modulated steady voice's blocks run, because it moves the
    /// matrix slot that every driven processor target reads (`steadyProcessorSlot`) until it
    /// holds its sustain (a filter's envelope that still decays), or -1: each steady block then
    /// takes that slot's value and the processors' targets again, as the full block would, and
    /// runs the envelope's block. Once the envelope held its sustain through a block the slot
    /// holds, and both are -1 again.
    std::int8_t steadyMovingEnvelope{-1};
    std::int8_t steadyProcessorSlot{-1};
    /// What moves in the steady blocks besides what their kept inputs hold: the level's slot
    /// (`followsLevel`), the pitch's LFO kept apart from the other inputs (`followsKeptPitchLfo`)
    /// and the moving envelope (`followsEnvelope`). While none does, inputs kept hold every slot.
    std::uint8_t steadyFollows{0};
    static constexpr std::uint8_t followsLevel{1};
    static constexpr std::uint8_t followsKeptPitchLfo{2};
    static constexpr std::uint8_t followsEnvelope{4};
    /// The next block is a moving-target block, following `movingTargetSlots`: set only at a
    /// block's end. A voice whose envelopes decay under rows on its filter's cutoff, its pitch
    /// or its level runs such blocks.
    bool movingTargetNext{false};
    /// The block running (or, between blocks, the last one) is a moving-target block, so the
    /// matrix's record of the other slots is still the one its full block took.
    bool movingTargetValuesKept{false};
    /// The matrix slots that may move in a moving-target block (`processMovingTargetBlock`):
    /// the one slot every driven processor target reads, and the zone's pitch offset's and
    /// level's, each -1 when no row drives it; `processorsAlone`: only the first is followed.
    struct MovingTargetSlots
    {
        std::int8_t processors{-1};
        std::int8_t pitch{-1};
        std::int8_t level{-1};
        bool processorsAlone{false};
        /// The slots above as a set (bit s: slot s).
        std::uint32_t set{0};
    };
    MovingTargetSlots movingTargetSlots{};
    /// Full blocks left before a moving-target block is tried again after one found another
    /// slot or the pitch moving.
    std::uint8_t movingTargetPause{0};
    static constexpr std::uint8_t movingTargetPauseBlocks{8};
    /// Blocks left before a block may leave the voice steady again, after a steady block found a
    /// slot it does not follow moving (a filter's LFO, a pitch envelope beside a moving level):
    /// such a source moves again in the next blocks, and each try would run the steady block's
    /// compare and modulation, then the full block, in place of the moving-target blocks. The
    /// pause a failed try sets doubles with each failure of the note, up to
    /// `steadyPauseLongest` blocks, so that a voice that settles soon after a few failures
    /// is found steady soon, and one that keeps moving tries seldom.
    std::uint8_t steadyPause{0};
    std::uint8_t steadyPauseNext{steadyPauseFirst};
    static constexpr std::uint8_t steadyPauseFirst{4};
    static constexpr std::uint8_t steadyPauseLongest{128};
    /// The one LFO whose output moves `steadyLevelSlot` in the steady blocks that keep the
    /// matrix's other inputs (`keepLevelModulation`), or -1; read only while they are kept.
    std::int8_t keptLevelLfo{-1};
    /// The moving-target blocks since the matrix's values were recorded have kept (or tried
    /// to keep) the matrix's inputs but the moving source of their processors' slot
    /// (`keepMovingTargetInputs`): one try a record. `movingTargetInputsKept`: the try kept
    /// them, and no block since found them moved (inputs that moved once, a second envelope or
    /// a controller's sweep, move again in most blocks, so they are not looked at again).
    bool movingTargetInputsTried{false};
    bool movingTargetInputsKept{false};
    /// The one LFO whose output moves the pitch's or the level's slot in the moving-target blocks
    /// that keep the matrix's other inputs (a vibrato over a decaying note), or -1: while they
    /// are kept, that LFO runs alone before the followed slots. `movingTargetSecondLfo`: a
    /// second such LFO of a higher index (a vibrato beside a tremolo), which runs after it, or -1.
    std::int8_t movingTargetLfo{-1};
    std::int8_t movingTargetSecondLfo{-1};
    /// The output gain the last full block took, before its group's silence: a moving-target
    /// block reads the same velocity, levels and crossfade (its note and stored settings are the
    /// recorded ones, and no slot but those it follows moved), so it takes this one.
    float movingTargetGain{0.f};
    /// 1.0 for the block after a legato move or retrigger; the render clears it after a block.
    float keyChangePulse{0.f};
    /// The runtime matrix of the voice's slot, bound at every note start with `endpoints`; null
    /// for a voice outside the engine's slots.
    modulation::VoiceModMatrix* matrix{nullptr};
    /// Tests turn the steady block off to compare every block with the full one.
    static inline bool steadyBlocksAllowed{true};
    /// The envelopes' rates (`VoiceRenderState::envelopeRate`), read by the envelopes' blocks
    /// that work out a segment's increment; a line of their own after the steady record's.
    VoiceRenderState::EnvelopeRate envelopeRates{};

    /// Renders one block into `renderState.output` (16 frames, or 32 at twice the rate when the
    /// zone's group is oversampled). Clears `isVoicePlaying` when the sound ended; returns
    /// whether the block holds output. Defined with the engine, which knows the zone.
    bool processBlock() noexcept
    {
        bool mixed{false};
        return processBlock(nullptr, nullptr, 0, mixed);
    }
    /// The same; a steady block of `mixFrames` frames (the voice's own block length) may add
    /// its output straight into `mixLeft` and `mixRight` instead, and then sets `mixed`.
    bool processBlock(float* mixLeft, float* mixRight, int mixFrames, bool& mixed) noexcept
    {
        return processBlock(mixLeft, mixRight, mixFrames, mixed, nullptr);
    }
    /// The same with `batch` at hand (may be null): a full or steady block whose filter can run
    /// beside other voices' joins the batch and stops before the filter's kernel, holding no
    /// output yet (`waitsForBatch`); once the owner ran the batch, `finishBatchedBlock` ends it.
    bool processBlock(float* mixLeft, float* mixRight, int mixFrames, bool& mixed,
                      nxa::filters::LaneBlockBatch* batch) noexcept;
    bool waitsForBatch() const noexcept { return renderState.waitsForBatch(); }
    /// Through the render state's `waitingBlockEnd`: a block whose slot ran on a stereo signal
    /// ends in a body of its own, whose stereo pass and registers stay out of the mono voice's
    /// end, and neither end asks which it is.
    void finishBatchedBlock() noexcept { renderState.waitingBlockEnd(this); }
    /// finishBatchedBlock's two ends (`voice` this voice); the stereo one puts the mono one
    /// back as the render state's `waitingBlockEnd`.
    static void finishBatchedMonoBlock(void* voice) noexcept;
    static void finishBatchedStereoBlock(void* voice) noexcept;
    template <bool Stereo> void finishBatchedBlockAs() noexcept;
    /// The `endPaused` of a full block paused in a batch before its decimation (`voice` this
    /// voice; see VoiceRenderState::pauseOrDecimate): the decimation, alone or beside
    /// `partner`'s, then the block's stages, and its end when they do not wait for the batch.
    static void endPausedFullBlock(void* voice, void* partner,
                                   nxa::filters::LaneBlockBatch& batch) noexcept;
    VoiceRenderState renderState{envelopeRates};

  private:
    /// A full block may record its inputs for the steady blocks after it: steady blocks allowed,
    /// settings of its zone that allow them, no envelope restart, no moving note expression, no
    /// fade, not parked, no glide, the bend smoother at rest.
    bool steadyNoteMayHold() const noexcept;
    /// The pitch fields hold for this block without reading the stored settings again: they are
    /// known, the engine's tree generation has not moved since they were read (every edit of a
    /// setting moves it), the part's smoothed bend and the tuning are those they read (the
    /// group's stamp of them is the one `outsidePitchStamp` kept), and the inputs of the note
    /// that move between edits (its key, bends, tuning expression and glide) and a row on the
    /// pitch offset are bit for bit those `lastPitchInputs` holds.
    /// `noteAsLast`: the note's own fields are known to be those the pitch read last (the note is
    /// the one the last block recorded), so only the inputs from outside it are compared.
    /// `offsetFollows`: the pitch offset's row is left out (the caller follows it).
    bool pitchInputsHeld(bool noteAsLast, bool offsetFollows = false) const noexcept;
    /// What `pitchInputsHeld` compares, and the pitch offset a row gives now (`offset`).
    enum class PitchInputsFound : std::uint8_t
    {
        held,
        offsetMoved, // only the row's pitch offset moved, to `offset`
        changed,
    };
    PitchInputsFound findPitchInputs(bool noteAsLast, bool offsetFollows,
                                     float& offset) const noexcept;
    /// The same, with the voice's engine context, its zone's group and its endpoints as the caller
    /// read them (a block that has checked them passes them on, so they are not read and checked
    /// again).
    PitchInputsFound findPitchInputs(const VoiceContext* e, const GroupContext* g,
                                     const modulation::MatrixEndpoints* ep, bool noteAsLast,
                                     bool offsetFollows, float& offset) const noexcept;
    /// The block's pitch: the last one while its inputs hold, taken again from the moved pitch
    /// offset alone when only that moved, else computed afresh.
    float blockPitch(bool noteAsLast) noexcept;
    /// The voice's `SteadyVoiceFields` are bit for bit those `steadyInputs` records (the state
    /// fields included, `steadyInputsKnown` aside).
    bool noteAsRecorded() noexcept;
    /// Renders the block through the steady block when the voice holds steady and its inputs
    /// are unchanged; false otherwise, with `modulated` set when it ran the voice's modulation
    /// for this block already (nothing else done).
    /// With `batch` at hand (may be null) its filter may wait in the batch as a full block's does.
    bool processSteadyBlock(float* mixLeft, float* mixRight, int mixFrames, bool& mixed,
                            bool& modulated, nxa::filters::LaneBlockBatch* batch) noexcept;
    /// A steady block's pitch once its modulation ran, when `steadyPitchSlot` may move: the
    /// last pitch while its inputs hold, else the moved pitch offset's pitch and increments, as
    /// the full block takes them. False, with nothing taken, when another of the pitch's inputs
    /// moved (the full block then computes it).
    bool takeSteadyPitch() noexcept;
    /// The same with the offset the pitch offset's slot gives this block.
    bool takeSteadyPitch(float offset) noexcept;
    /// A modulated steady block's modulation when its level holds: the matrix, the pitch a moving
    /// `steadyPitchSlot` gives and the processors' targets a moving `steadyProcessorSlot` gives.
    /// False when a slot the block does not follow moved (or the pitch's other inputs did).
    bool processSteadySlots() noexcept;
    /// processSteadySlots' body for every case (the bodies below take theirs while the inputs
    /// kept for them hold, and this one otherwise).
    bool processEverySteadySlot() noexcept;
    /// processSteadySlots for a vibrato alone (`keptPitchLfo` with no `steadyMovingEnvelope`).
    bool processKeptVibrato() noexcept;
    /// The same for a processors' slot that follows `steadyMovingEnvelope` with no kept vibrato.
    bool processKeptEnvelope() noexcept;
    /// The same for a kept vibrato beside that envelope.
    bool processKeptVibratoAndEnvelope() noexcept;
    /// The tail of every body that follows a moving envelope: the processors' targets from
    /// their slot, then the envelope's block.
    void followSteadyEnvelope(std::size_t envelope) noexcept;
    /// Both kept bodies' end: the pitch a moving pitch offset's slot gives, then that tail.
    bool followSteadyPitchAndEnvelope() noexcept;
    /// After a modulated steady block found a slot it does not follow moving: sets the pause
    /// before the next try (`steadyPause`). False, the steady block's answer.
    bool pauseSteadyBlocks() noexcept;
    /// The steady block of a plain voice whose envelope or gains move (`steadyDecays`).
    bool processSteadyDecayBlock(nxa::filters::LaneBlockBatch* batch) noexcept;
    /// After a plain voice's block on the inputs it recorded: the next block may be a
    /// `processSteadyDecayBlock` when the voice plays on unfaded and nothing left it steady.
    void keepSteadyDecay() noexcept;
    /// The full block without what cannot have changed while only the slots of
    /// `movingTargetSlots` move; false (its modulation run when it set `modulated`) when the
    /// full block must run.
    bool processMovingTargetBlock(bool& modulated, nxa::filters::LaneBlockBatch* batch) noexcept;
    /// A moving-target block that follows the pitch offset or the level: whether every other
    /// slot and the pitch's outside inputs hold, and then the followed pitch and level taken.
    bool movingSlotsHeld() noexcept;
    void takeMovingPitchAndLevel() noexcept;
    /// After a moving-target block found the slots it does not follow as recorded: keeps the
    /// matrix's inputs but the one further envelope the block runs (the source that moves the
    /// followed slots; with none every input is kept) when no LFO runs and no phasor is read,
    /// so the next blocks evaluate the followed slots alone while the kept inputs hold. With the
    /// pitch's or the level's slot followed, one or two LFOs that may run alone
    /// (`lfosThatMayRunKept`, `movingTargetLfo`) are moving sources too: such blocks run them,
    /// then the followed slots.
    void keepMovingTargetInputs() noexcept;
    /// A moving-target block's kept LFOs (`movingTargetLfo`, which is set, and
    /// `movingTargetSecondLfo`) run their blocks in order; false, with none run, when one can no
    /// longer run alone. Out of the block's line, which most such blocks (those
    /// without one) pass through.
    bool runMovingTargetLfo() noexcept;
    /// The full block (its modulation already run when `modulated`).
    bool processFullBlock(bool modulated, nxa::filters::LaneBlockBatch* batch) noexcept;
    /// The render of a full or moving-target block whose inputs are set, then its end (unless
    /// its filter waits for the batch); `mayHold`: its inputs may leave the voice steady.
    bool renderAndEndBlock(bool mayHold, bool plain, nxa::filters::LaneBlockBatch* batch) noexcept;
    /// The full block's end after its render: the end of the note, and the record for the
    /// steady blocks after it.
    void endFullBlock(bool goesOn, bool fadeEnded, bool mayHold, bool plain) noexcept;
    const GroupContext* group() const noexcept;
    const PartContext* part() const noexcept;
};
} // namespace klvn::voice
