/*
 * klvn::voice::VoiceRenderState: what one voice keeps from block to block to render its sound,
 * and the block that renders it.
 *
 * A voice plays up to 16 sample generators (one per variant it sounds), each reading a view of
 * one sample's frames through its playback kernel (voice/SampleGenerators.h). A block runs, in
 * order: the amplitude envelope and the further envelopes, the generators with each variant's gain
 * and pan mixed into the voice signal, the pre-processor pan (or the -3 dB of a centred mono
 * signal) and gain, the envelope followers listening before the processors, the four processor
 * slots along the routing path, the followers listening after them, the output pan and gain with
 * the quick fade, and the amplitude envelope's per-sample block. The signal stays mono (left
 * channel only) while nothing has made it stereo; the finished block is always stereo. Blocks are
 * 16 frames at the engine rate, or 32 at twice the rate when the zone's group is oversampled.
 *
 * The voice's owner (the engine side, which knows zones and groups) binds the generators and
 * builds the processors at note start and hands each block its inputs (`BlockInputs`: stored
 * settings with their modulation); nothing here looks at the tree.
 *
 * Threads: the audio thread only. Nothing here allocates or locks.
 */
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

#include <nxa/basic_blocks/dsp/HalfbandFilter.h>

#include "dsp/SamplePlayback.h"
#include "dsp/processor/Processor.h"
#include "modulation/ModulatorStorage.h"
#include "modulation/modulators/AdsrEnvelope.h"
#include "modulation/modulators/EnvelopeFollower.h"
#include "utils/SampleRateSupport.h"
#include "voice/ProcessorRouting.h"

namespace klvn::voice
{
/// The frames of one loaded sample as a generator reads them: float or 16-bit channels (the
/// second null for mono), each readable from the first to the last frame. The rate comes
/// before the counts: in a generator it then shares the line of the increments' record, which
/// a block whose pitch moved reads with it.
struct SampleFrames
{
    const float* floatData[2]{nullptr, nullptr};
    const std::int16_t* int16Data[2]{nullptr, nullptr};
    double sampleRate{48000.0};
    std::int32_t channels{0};
    std::int64_t frameCount{0};

    bool empty() const noexcept
    {
        return channels <= 0 || frameCount <= 0 || (!floatData[0] && !int16Data[0]);
    }
};

/// One sample generator: the playback state of one variant, the kernel chosen for it at note
/// start, and how loud it mixes into the voice.
struct alignas(64) SampleGenerator
{
    // A block reads and writes the first lines: the kernel, its buffers and the playhead's
    // block fields (all that a one-shot kernel's plain block touches, in three lines; a loop
    // kernel's adds a fourth). The rest is read at note start, by a block whose pitch moved and
    // after edits.
    dsp::PlaybackKernel kernel{nullptr};
    dsp::PlaybackBuffers buffers{};
    /// The variant's loop mode (2 "for_count" repeats `loopCountWhenCounted` times in all).
    std::int32_t loopMode{0};
    bool playing{false};
    /// Kernel options of the note: the loop is engaged, forward (else alternate), and left when
    /// the note is released or its count is played ("while_gated", "for_count").
    bool loopEngaged{false};
    bool forwardLoop{true};
    bool exitableLoop{false};
    /// After the last block, `playhead.loopReadout` and `playhead.sampleReadout` hold the
    /// position's place in the loop and in the play region.
    dsp::SamplePlayhead playhead{};
    alignas(64) bool mono{true};
    /// The zone variant the generator plays.
    std::int16_t variant{-1};
    std::int32_t loopCountWhenCounted{0};
    /// The pitch (semitones from the root) of the last increment the owner computed, and that
    /// increment (negative: none, as after a change of the output rate): a steady pitch reuses
    /// it instead of the table look-up.
    double incrementSemitones{0.0};
    std::int64_t incrementForPitch{-1};
    SampleFrames frames{};
    /// The read position in frames (with its fraction) after the last block, for displays.
    double position() const noexcept
    {
        return playhead.position + playhead.fraction * (1.0 / 16777216.0);
    }
};
// The lines a block reads, counted from the generator's start: a one-shot kernel's plain block
// the first three, a loop kernel's (with the caller's readouts) the fourth too; a block that
// finds a plan those four and the fifth, the loop-end seam block the first two and the fifth.
inline constexpr std::size_t generatorPlayheadAt{offsetof(SampleGenerator, playhead)};
static_assert(generatorPlayheadAt + offsetof(dsp::SamplePlayhead, position) < 64 &&
                  generatorPlayheadAt + offsetof(dsp::SamplePlayhead, laneFraction) +
                          sizeof(dsp::SamplePlayhead::laneFraction) ==
                      192,
              "a one-shot plain block's fields of the generator fill its first three lines");
static_assert(generatorPlayheadAt + offsetof(dsp::SamplePlayhead, direction) == 192 &&
                  generatorPlayheadAt + offsetof(dsp::SamplePlayhead, sampleReadout) +
                          sizeof(float) ==
                      256,
              "a loop kernel's block fields and the readouts fill the generator's fourth line");
static_assert(generatorPlayheadAt + offsetof(dsp::SamplePlayhead, laneStep) == 256 &&
                  generatorPlayheadAt + offsetof(dsp::SamplePlayhead, plainStepBound) +
                          sizeof(std::int64_t) * dsp::SamplePlayhead::plainLoopReleased ==
                      320,
              "a block that finds a plan and the seam block read one line beyond the fourth");
static_assert(offsetof(SampleGenerator, incrementForPitch) / 64 ==
                  offsetof(SampleGenerator, frames.sampleRate) / 64,
              "a moved pitch's increment reads the sample's rate on the record's line");
static_assert(sizeof(SampleGenerator) == 512, "sixteen generators take 8 KB of the voice");

/// Adds `n` frames of `g` into `left` and `right` (the sample's left channel into both for a
/// mono sample) and advances it; clears `playing` at its end.

/// How one rendered variant joins the voice signal: its gain (normalisation x amplitude^3,
/// skipped when both are exactly 1), its pan (-1..1; within 0.001 of 0 counts as centred) and
/// whether its sample has one channel.
struct VariantMix
{
    float normalizationAmplitude{1.f};
    float amplitude{1.f};
    float pan{0.f};
    bool mono{false};

    /// The gain is skipped: both of its factors are exactly 1.
    bool unityGain() const noexcept { return normalizationAmplitude == 1.f && amplitude == 1.f; }
    float gain() const noexcept
    {
        return normalizationAmplitude * amplitude * amplitude * amplitude;
    }
    /// As the first variant rendered into the signal, nothing changes it (but for its gain when
    /// `butGain`): unity gain, centred, and (for a mono sample) no copy to the right channel
    /// needed in a signal that stays mono.
    bool leavesFirstAsItIs(bool signalKeepsMono, bool butGain = false) const noexcept
    {
        return (butGain || unityGain()) && !(std::fabs(pan) > 0.001f) && (!mono || signalKeepsMono);
    }
};

/// The gate an envelope follows under gate mode `mode` (see
/// VoiceRenderState::EnvelopeBlockInputs) while in `stage`. The voice gate's mode, that of nearly
/// every envelope, is asked first.
[[gnu::always_inline]] inline bool envelopeGate(std::int32_t mode, bool voiceGate,
                                                std::int32_t stage,
                                                bool anyGeneratorPlaying) noexcept
{
    constexpr std::int32_t sustainStage{4};
    if (mode == 0)
        return voiceGate;
    switch (mode)
    {
    case 1:
        return voiceGate && stage < sustainStage;
    case 2:
        return stage < sustainStage;
    case 3:
        return anyGeneratorPlaying;
    default:
        return voiceGate;
    }
}

struct VoiceRenderState
{
    static constexpr int maxGenerators{16};
    static constexpr int maxFrames{32};
    static constexpr int envelopeCount{5};
    static constexpr int processorSlotCount{4};
    /// The envelopes are told of their rate where it is set (`startModulators`).
    using Envelope16 = klvn::modulation::modulators::AdsrEnvelope<16, true>;
    using Envelope32 = klvn::modulation::modulators::AdsrEnvelope<32, true>;
    using Follower = klvn::modulation::modulators::EnvelopeFollower;

    /// The rates the envelopes read: the engine rate (16-sample form) and twice it (32-sample
    /// form); set at every note start, and only there (`startModulators`, which tells the
    /// envelopes). A timed block's envelope takes its kept increment without reading them, so
    /// only a block that works an increment out reads their line.
    struct EnvelopeRate : klvn::SampleRateSupport
    {
    };
    EnvelopeRate& envelopeRate;

    /// The four slot buffers the processors of one voice are built in.
    using ProcessorBuffers = std::array<dsp::processor::ProcessorBuffer, processorSlotCount>;

    explicit VoiceRenderState(EnvelopeRate& rates) noexcept : envelopeRate(rates) {}
    /// Ends the processors still built in the slots.
    ~VoiceRenderState();
    VoiceRenderState(const VoiceRenderState&) = delete;
    VoiceRenderState& operator=(const VoiceRenderState&) = delete;

    /// The generators of the note, the first `generatorCount` of them. Building a voice in its
    /// slot at a note start leaves the sixteen generators' storage (8 KB) unwritten: the start
    /// begins each generator it plays afresh (`start`) before anything reads it, and nothing
    /// reads a generator at or past the count.
    class GeneratorSlots
    {
      public:
        GeneratorSlots() noexcept {}
        /// Generator `i` as a default generator, to be set up for the note.
        SampleGenerator& start(std::size_t i) noexcept { return *std::construct_at(&items[i]); }
        SampleGenerator& operator[](std::size_t i) noexcept { return items[i]; }
        const SampleGenerator& operator[](std::size_t i) const noexcept { return items[i]; }

      private:
        static_assert(std::is_trivially_destructible_v<SampleGenerator>);
        union
        {
            SampleGenerator items[maxGenerators];
        };
    };
    GeneratorSlots generators;
    /// A line apart, so that the first variant's mix is one line.
    alignas(64) std::array<VariantMix, maxGenerators> variantMix{};

    /// Index 0 is the amplitude envelope; 1 to 4 the further envelopes (modulation sources).
    std::array<Envelope16, envelopeCount> envelopes{
        Envelope16{&envelopeRate}, Envelope16{&envelopeRate}, Envelope16{&envelopeRate},
        Envelope16{&envelopeRate}, Envelope16{&envelopeRate}};
    /// The same five envelopes in the oversampled voice's 32-sample form, run beside the
    /// 16-sample ones on the same inputs: index 0 shapes the oversampled voice's audio; the
    /// 16-sample forms feed the matrix and the end test.
    std::array<Envelope32, envelopeCount> envelopes32{
        Envelope32{&envelopeRate}, Envelope32{&envelopeRate}, Envelope32{&envelopeRate},
        Envelope32{&envelopeRate}, Envelope32{&envelopeRate}};
    std::array<Follower, 2> followers{};

    ProcessorSlots processorSlots{};
    /// Where the slots' processors are built: the buffers of the engine's voice slot, kept
    /// apart from the voice (80 KB between its fields and its signal otherwise) and given to it
    /// when it is built in its slot. Null outside an engine slot: the voice then builds none.
    ProcessorBuffers* processorBuffers{nullptr};
    /// Destroys every processor in place and empties the slots.
    void destroyProcessors() noexcept;
    /// Some slot holds a built processor (asked several times a block, so kept inline).
    bool hasProcessors() const noexcept { return builtProcessors != 0; }
    /// Whether the voice can only add zeros from here on: no generator plays, and the
    /// generators' decimator and every built processor hold nothing that could still sound.
    /// A playing generator answers at once, in line, as it does in nearly every block.
    bool restsInSilence() const noexcept { return !anyGeneratorPlaying && heldSoundEnded(); }
    /// restsInSilence's second half: the built processors and the decimator hold nothing that
    /// could still sound.
    bool heldSoundEnded() const noexcept;

    /// Reduces a plain voice's signal when its generators ran at twice the rate.
    nxa::basic_blocks::dsp::HalfbandFilter decimator{};
    /// Unused: keeps the fields after the decimator, and the voice's size, where they were when
    /// the decimator was 336 bytes (the voices lie side by side, and their size sets which of
    /// the level-1 cache's sets each voice's lines share).
    std::byte decimatorSpacing[336 - sizeof(nxa::basic_blocks::dsp::HalfbandFilter)]{};

    /// Where the generators after the first render before they are mixed in, and, once they
    /// are, where a stereo slot's block that waits in a batch has its output written (the
    /// block's end reads it).
    VoiceSignal variantScratch{};

    /// The modulated values of one envelope for one block, and how its gate is taken: one
    /// cache line, so that a block writes and reads one line per envelope it runs.
    struct alignas(64) EnvelopeBlockInputs
    {
        klvn::modulation::modulators::AdsrEnvelopeInputs values{};
        /// Gate mode: 0 the voice gate, 1 the voice gate until sustain, 2 one shot (gated until
        /// sustain), 3 gated while a generator plays.
        std::int32_t gateMode{0};
        /// The rate multiplier in octaves (held within -15..17).
        float rateOctaves{0.f};
        /// Restart from the present level before this block (read while the envelope runs).
        bool retrigger{false};
        /// No row drives the sustain: it stays the stored value through the note.
        bool sustainStored{true};
    };
    static_assert(sizeof(EnvelopeBlockInputs) == 64);

    /// What the owner hands each block. The values every block writes lie first, together, in
    /// one cache line; the envelopes and the processors' targets, of which a block writes those
    /// it uses, after them, a line for each envelope.
    struct alignas(64) BlockInputs
    {
        /// The gate the envelopes follow (from the note, or the sample's play mode).
        bool voiceGate{false};
        /// The voice was started by a release trigger: gated modes become one shot or sample
        /// gated.
        bool releaseTriggered{false};
        /// The generators advance only while this is above 0.1.
        float playingGate{1.f};
        /// The generators run at twice the rate in a plain block (decimated after mixing).
        bool generatorsOversampled{false};
        /// A row drives `mappingPan` (which may then move from block to block).
        bool mappingPanDriven{false};
        float mappingPan{0.f};
        float mappingAmplitudeDb{0.f};
        float outputPan{0.f};
        /// Output gain before the cube law, fade and envelope (0 silences the voice).
        float gain{1.f};
        float noteExpressionVolume{1.f};
        std::int32_t routingPath{0};
        /// Key-tracking pitch of the processors, semitones relative to note 69.
        float processorPitch{0.f};
        std::array<bool, 2> followersOn{false, false};
        /// Bit e: envelope e runs this block (the amplitude envelope always, a further one
        /// while a row reads it); the others' inputs are left as they were and not read.
        std::uint8_t envelopesUsed{0x01};
        /// Bit s: `processorTargets[s]` holds the cleared targets (as it does when built).
        std::uint8_t clearedProcessorTargets{0x0f};
        int frames{16};
        std::array<EnvelopeBlockInputs, envelopeCount> envelopes{};
        ProcessorSlotTargets processorTargets{};
    };

    /// The inputs of the voice's block, kept from block to block: the owner rewrites every
    /// member the block reads, so nothing is built afresh per block.
    BlockInputs blockInputs{};

    /// The voice's own note state the block reads: its gate, whether it is parked silent
    /// (dormant), and its quick fade (blocks left, -1 none, counted down here, of a total).
    struct NoteState
    {
        bool gated{false};
        bool dormant{false};
        std::int16_t& fadeBlocksLeft;
        std::int32_t fadeBlocksTotal{8};
    };

    /// Starts the envelopes and followers for a new note at the engine rate `sampleRate`
    /// (`oversampled`: the voice renders 32-sample blocks at twice it). `followerSettings`
    /// may be null.
    void startModulators(const std::array<EnvelopeBlockInputs, envelopeCount>& envelopeSettings,
                         const klvn::modulation::AudioSourceStorage* followerSettings,
                         double sampleRate, bool oversampled) noexcept;

    /// Renders one block into `signal`. Returns whether the voice still plays afterwards: false
    /// once the amplitude envelope finished, no generator plays and no processor is built, or
    /// a fade reached 0 (then `fadeEnded`).
    bool renderBlock(const BlockInputs& in, const NoteState& note, bool& fadeEnded) noexcept
    {
        return renderBlock(in, note, fadeEnded, nullptr);
    }
    /// The same with `batch` at hand (may be null): a block whose one processor slot can join
    /// it stops there, its kernel waiting in the batch (`waitsForBatch`); once the owner ran the
    /// batch, `finishBatchedStages` and `closeBlock` end it (the voice's finishBatchedBlock), and
    /// the latter answers what renderBlock would have.
    bool renderBlock(const BlockInputs& in, const NoteState& note, bool& fadeEnded,
                     nxa::filters::LaneBlockBatch* batch) noexcept;
    bool waitsForBatch() const noexcept { return batchedSlot.slot >= 0; }

    /// Whether the last block left the state steady for another block of the same inputs:
    /// the amplitude envelope holding its sustain (in both forms when `oversampled`), both gain
    /// ramps settled over `n` frames, a generator playing and no processor built.
    bool holdsSteady(bool oversampled, int n) const noexcept;
    /// The same for a voice with processors or a matrix that drives targets, whose block read
    /// `in`: processors allowed, the generators running (play gate open), and every further
    /// envelope the block ran holding its sustain. Its modulated values are the owner's to
    /// compare. `levelMoves`: the pre-processor gain may move from block to block (each steady
    /// block takes its level with `takeSteadyLevel`), so its ramp need not have settled.
    /// `movingEnvelopes` (bit e: further envelope e): envelopes that need not hold their
    /// sustain, since each steady block runs them (`runMovingEnvelope`).
    bool holdsSteadyWithModulation(const BlockInputs& in, bool levelMoves = false,
                                   unsigned movingEnvelopes = 0) const noexcept;
    /// A steady block's run of further envelope `e` (which has not reached its sustain), as the
    /// full block runs it, on the block's inputs `in`.
    void runMovingEnvelope(const BlockInputs& in, std::size_t e) noexcept;
    /// runMovingEnvelope's block of a 16-sample envelope that decays with its gate open, in line
    /// where the steady block calls it: the envelope's inputs and its rate are those the last
    /// block ran it with (a steady block's are), so its rate multiplier is the one that block
    /// worked out, and no retrigger is asked for. False, with nothing done, for any other stage.
    [[gnu::always_inline]] bool runSteadyDecay(const BlockInputs& in, std::size_t e) noexcept
    {
        const auto& ei = in.envelopes[e];
        std::int32_t mode = ei.gateMode;
        if (in.releaseTriggered && (mode == 0 || mode == 1))
            mode = 2;
        auto& env = envelopes[e];
        const bool gate = envelopeGate(mode, in.voiceGate, env.stage, anyGeneratorPlaying);
        const auto& v = ei.values;
        return env.template processDecayBlock<true>(v.decay, v.sustain, v.decayShape, gate, false,
                                                    rateMultipliers[e], v.tempoSync, v.tempoRatio);
    }
    /// For a steady block whose pre-processor level may move: takes `mappingAmplitudeDb` as
    /// the block's mapping amplitude (into `blockInputs`) and draws the pre-gain ramp's line of
    /// `n` frames towards its gain, as the full block draws it. The conversion takes the value
    /// passed, so it need not wait for the store, and on a processor with AVX2 the conversion
    /// and the line are one call (`rampPreGainThroughFloor`).
    void takeSteadyLevel(float mappingAmplitudeDb, int n) noexcept;
    /// A block whose inputs `in` and note state are those of the last block, which left the
    /// state steady (`holdsSteady`, `holdsSteadyWithModulation`): the generators, the processors
    /// and the gain pass alone, writing what `renderBlock` would. When `mixLeft` and `mixRight`
    /// are given (as long as the block), a signal without processors that needs no pan adds its
    /// output straight into them with the same products in the same order, leaving `signal`
    /// unfinished, and `mixed` tells so. Returns whether a generator still plays.
    /// With `batch` at hand (may be null), a block whose one processor slot can join it stops
    /// there, as renderBlock's does (`waitsForBatch`); `finishBatchedStages` ends it.
    bool renderSteadyBlock(const BlockInputs& in, bool gated, float* mixLeft, float* mixRight,
                           bool& mixed, nxa::filters::LaneBlockBatch* batch = nullptr) noexcept
    {
        // The common held voice: one generator, its signal's gains added straight into the mix.
        if (steadyPlan.direct && mixLeft && mixRight && generators[0].playing) [[likely]]
        {
            mixed = true;
            return steadyPlan.direct(*this, gated, mixLeft, mixRight);
        }
        return renderOtherSteadyBlock(in, gated, mixLeft, mixRight, mixed, batch);
    }
    /// renderSteadyBlock without a direct plan (or without a mix to add into).
    bool renderOtherSteadyBlock(const BlockInputs& in, bool gated, float* mixLeft, float* mixRight,
                                bool& mixed, nxa::filters::LaneBlockBatch* batch) noexcept;
    /// What a steady block may take from the full block before it: every full block clears it
    /// at its start and sets it at its end from the inputs it rendered, which only a full block
    /// rewrites (as it alone starts generators and moves the envelope and the gain ramps).
    struct SteadyPlan
    {
        /// The steady block for a voice of one centred generator whose variant mix leaves its
        /// signal as it is (but for the variant's gain), with nothing panned and no followers:
        /// it runs the generator and adds the signal's gains straight into the mix, made for
        /// the block's frames, the generators', the variant's gain and a signal that stays mono.
        /// Returns whether the generator still plays. Null when the voice is not such a voice.
        using DirectBlock = bool (*)(VoiceRenderState& state, bool gated, float* mixLeft,
                                     float* mixRight) noexcept;
        DirectBlock direct{nullptr};
        /// The single value each steady line holds: the pre-processor gain, the output gain and
        /// the amplitude envelope.
        float pre{1.f};
        float post{1.f};
        float env{1.f};
        /// The variant's gain (normalisation x amplitude^3), for a direct block that scales.
        float variantGain{1.f};
    };
    /// The voice signal: after a block, the voice's stereo output. It starts a line, so that a
    /// 16-frame block's channels are a line each.
    alignas(64) VoiceSignal signal{};
    // What every block reads or writes besides its inputs, its envelopes, its generators and
    // the lines of its ramps lies here, packed after the signal: the voices of a block do not
    // keep each other's lines in the level-1 cache, so each line a block touches is a miss. The
    // steady plan, the batched slot and the scalars share the line of the signal's mono flag and
    // the next, with the position sources, the output pan's gains and the pre-gain ramp's
    // header; the envelopes' rates share the output gain ramp's header's line.
    SteadyPlan steadyPlan{};
    /// The slot of a block that waits for a batch.
    BatchedSlot batchedSlot{};
    std::int16_t generatorCount{0};
    /// Some generator played in the last block.
    bool anyGeneratorPlaying{false};
    /// Every generator is mono and centred: the signal stays in the left channel until a pan
    /// or a processor makes it stereo.
    bool keepsMono{false};
    /// The first generator's variant mix leaves its signal as it is in the voice signal
    /// (`VariantMix::leavesFirstAsItIs` under `keepsMono`): both are set at note start alone,
    /// so every block that renders it first asks this once.
    bool firstMixLeavesSignal{false};
    /// Bit s: slot s holds a built processor (`processorSlots[s].processor`). Every block asks
    /// which slots hold one; the mask answers without reading the four slots' lines.
    std::uint8_t builtProcessors{0};
    /// The gain ramps are primed (by the first block).
    bool rampsPrimed{false};
    /// The zone variant of the first generator (-1 without one), which a block reads for its
    /// envelopes' gate: here it spares the block a line of the generator.
    std::int8_t firstGeneratorVariant{-1};
    /// The gate that variant's play mode gives the envelopes (0 the note's, 1 while a generator
    /// plays, 2 none), as the zone held it when the generators were set up or the stored
    /// settings were last read: while those stand (no edit moved the engine's tree generation,
    /// as every writer of a play mode does), a block takes it from here and leaves the zone's
    /// variant line unread.
    std::int8_t firstGeneratorGate{0};
    /// Some row of the voice's matrix reads a position source (the loop and play-region
    /// positions, in the loop, the loop's progress): set where the matrix binds its rows at the
    /// note's start, true for a voice without a matrix. A voice's rows keep the sources they
    /// were bound to until its next start, so the answer holds for the note. While it is false
    /// the lone generator's readouts and the position sources are left unwritten, as nothing
    /// reads them.
    bool positionSourcesRead{true};
    /// The first generator's variant mix leaves its signal as it is but for its gain
    /// (`VariantMix::leavesFirstAsItIs` under `keepsMono`, the gain aside), as a direct steady
    /// plan needs; set at note start with the steady plan's `variantGain`, so that the block
    /// that makes the plan leaves the variant's line unread.
    bool firstMixDirect{false};
    /// The last pre-processor gain and its decibels: a steady setting reuses them.
    float preGainDbSeen{0.f};
    float preGainSeen{-1.f};
    /// Past the first `signalFramesWritten` frames of each channel `signal` holds zeros.
    std::int32_t signalFramesWritten{maxFrames};
    /// Position sources of the last block: the loop and play-region positions of the last
    /// generator that wrote them, 1 when any generator is in its loop, and the loop progress
    /// (passes of the first generator over its count, while in a counted loop).
    float loopPositionSource{0.f};
    float samplePositionSource{0.f};
    float inLoopSource{0.f};
    float loopProgressSource{0.f};
    /// The output pan's sine-law gains and the pan they are for: the last pan off the centre
    /// (0, which takes no law, before the first). They hold while the pan does, so only a block
    /// whose pan moved works the law out. A steady block of a panned voice reads them with the
    /// scalars above, so they share their line.
    struct PanGains
    {
        /// A stereo signal is balanced by the law's gains times this (unity at the centre).
        static constexpr float stereoScale{1.4142135f};
        float pan{0.f};
        float left{1.f};
        float right{1.f};

        /// The gains of output pan `x` (not 0), worked out only when the pan moved.
        void keep(float x) noexcept
        {
            if (!(x == pan))
                follow(x);
        }
        /// Takes pan `x` and its gains.
        void follow(float x) noexcept;
    };
    PanGains outputPanGains{};
    /// Block ramps of the pre-processor gain and the output gain (`rampsPrimed` once the first
    /// block primed them). Each ramp's header (its last target and steady count) ends the line
    /// before its own and its line starts a line, so that a 16-frame block reads one line of
    /// each ramp's samples (checked where the block is defined): the pre-gain's header shares
    /// the scalars' line, the output gain's the envelopes' rates.
    BlockLinearRamp preGain{};
    /// The last rate multiplier of each envelope and the octaves it came from, which a full
    /// block's envelopes read together.
    std::array<float, envelopeCount> rateOctavesSeen{};
    std::array<float, envelopeCount> rateMultipliers{1.f, 1.f, 1.f, 1.f, 1.f};
    BlockLinearRamp outputGain{};
    /// The voice that ends a full block of this state paused in a batch before its decimation
    /// (see pauseOrDecimate), and its function that does so; its voice sets it at each note's
    /// start (null: the full block never pauses).
    struct PausedBlockOwner
    {
        void* voice{nullptr};
        void (*end)(void* voice, void* partner, nxa::filters::LaneBlockBatch& batch){nullptr};
    };
    PausedBlockOwner pausedBlockOwner{};
    /// The owner's end of a block that waits for a batch, called once the batch ran: its mono
    /// end, or from a stereo slot's join (routeStereoSlot) to that block's end its stereo one
    /// (`stereoWaitingBlockEnd`). Set with `pausedBlockOwner`.
    void (*waitingBlockEnd)(void* voice) noexcept {nullptr};
    void (*stereoWaitingBlockEnd)(void* voice) noexcept {nullptr};
    /// Whether direct steady blocks add eight frames at a time (on a processor with AVX2, the
    /// default there) or four; plans made after the call follow it. Returns whether the choice
    /// holds (eight lanes are not available everywhere). For tests and benchmarks.
    static bool setWideSteadyBlocks(bool wide) noexcept;
    /// Some generator is still playing.
    bool anyGeneratorWillPlay() const noexcept
    {
        if (generatorCount == 1) [[likely]]
            return generators[0].playing;
        for (int k = 0; k < generatorCount; ++k)
            if (generators[static_cast<std::size_t>(k)].playing)
                return true;
        return false;
    }
    /// Clears the signal past what this block writes into it: the last block wrote its first
    /// `signalFramesWritten` frames (zeros lie beyond), this one writes at most `gn`, and a
    /// playing generator writes every one of them (the first into the signal itself), so when
    /// `generatorsWrite` only what lies beyond them needs clearing.
    [[gnu::always_inline]] void clearSignalPastWrites(bool generatorsWrite, int gn) noexcept
    {
        const int clear = std::max<int>(gn, signalFramesWritten);
        const int from = generatorsWrite ? gn : 0;
        if (clear > from)
            for (auto* channel : signal.channel)
                std::memset(channel + from, 0,
                            sizeof(float) * static_cast<std::size_t>(clear - from));
        signalFramesWritten = gn;
    }
    /// Runs the playing generators into the signal (`gn` frames, decimated to `n` when they
    /// differ), each variant mixed in.
    void runGenerators(bool gated, int n, int gn, bool noProcessors) noexcept;
    /// runGenerators' body; `Decimate` false leaves the `gn` frames undecimated.
    template <bool Decimate>
    void runGeneratorsInto(bool gated, int n, int gn, bool noProcessors) noexcept;
    /// runGenerators of 32 frames for a block of 16, left undecimated.
    void runUndecimatedGenerators(bool gated, bool noProcessors) noexcept;
    /// After the generators' turn: whether any still plays, and the position sources.
    void updatePositionSources() noexcept;
    /// runGenerators and updatePositionSources for a voice of one generator, as nearly every
    /// imported voice is: the generator (while `gateOpen`, the play gate) straight into the
    /// signal, and the position sources from it alone.
    /// `Decimate` false leaves `gn` frames undecimated.
    template <bool Decimate = true>
    void runLoneGenerator(bool gated, int n, int gn, bool gateOpen, bool noProcessors) noexcept;
    /// The generators' turn of a full or steady block, the signal starting mono when it keeps
    /// so: runLoneGenerator for a voice of one generator, else (while `gateOpen`) runGenerators
    /// and updatePositionSources. `Decimate` false leaves `gn` frames undecimated.
    template <bool Decimate = true>
    void runBlockGenerators(bool gated, int n, int gn, bool gateOpen, bool noProcessors) noexcept;

    /// A block of 16 frames whose generators rendered 32, with processors and a batch at hand,
    /// may decimate together with another such block (HalfbandFilter::processPairDown2): the
    /// two decimators' chains overlap, where one block's call would wait on its own chain. The
    /// first such block pauses in the batch before its decimation (`batchedSlot.slot` then
    /// `BatchedSlot::pausedBeforeSlots`, so that it waits as a block whose filter waits does),
    /// the second decimates both and the paused block's stages run first. The batch's `run`
    /// ends a block still paused alone.
    ///
    /// renderBlock's form of a block of 16 frames whose generators render 32, out of line:
    /// renderPausingFullBlock with the gate open, processors and a batch, else the full block.
    [[gnu::noinline]] bool renderDecimatingFullBlock(const BlockInputs& in, const NoteState& note,
                                                     bool& fadeEnded,
                                                     nxa::filters::LaneBlockBatch* batch,
                                                     bool gateOpen) noexcept;
    /// renderBlock's form of such a block (`in` the voice's `blockInputs`, the gate open).
    bool renderPausingFullBlock(const BlockInputs& in, const NoteState& note, bool& fadeEnded,
                                nxa::filters::LaneBlockBatch& batch) noexcept;
    /// renderBlock from its generators on for a voice the amplitude envelope silences all
    /// through the block (its delay at level 0), without processors, followers or decimation:
    /// every generator moves on as it would have rendered (`skipSampleGeneratorFrames`), the
    /// position sources and gain ramps as in a full block, and the signal is silence, as the
    /// full block's would be. Out of line, so that the full block's code stays as it was.
    [[gnu::noinline]] bool renderSilencedBlock(const BlockInputs& in, const NoteState& note,
                                               bool& fadeEnded, int n, bool gateOpen) noexcept;
    /// Whether renderBlock may take renderSilencedBlock for `n` frames whose generators render
    /// `gn`, the amplitude envelope having started the block at `levelBefore`.
    bool silencedByDelay(const BlockInputs& in, int n, int gn, float levelBefore) const noexcept
    {
        const auto waits = [](const auto& env)
        { return env.stage == Envelope16::s_delay && env.output == 0.f; };
        return (n == 32 ? waits(envelopes32[0]) : waits(envelopes[0])) && levelBefore == 0.f &&
               gn == n && !hasProcessors() && !in.followersOn[0] && !in.followersOn[1] &&
               silencedBlocksAllowed;
    }
    /// Off: a silenced voice renders its full block all the same (for tests that compare the
    /// two).
    static inline bool silencedBlocksAllowed{true};
    /// renderBlock from its generators on, for `n` frames whose generators render `gn`.
    bool renderFullBlockFromGenerators(const BlockInputs& in, const NoteState& note,
                                       bool& fadeEnded, nxa::filters::LaneBlockBatch* batch, int n,
                                       int gn, bool gateOpen) noexcept;
    /// renderOtherSteadyBlock's form of a block of 16 frames whose generators render 32, out of
    /// line: renderPausingSteadyBlock with processors and a batch, else the steady block.
    [[gnu::noinline]] bool
    renderDecimatingSteadyBlock(const BlockInputs& in, bool gated, float* mixLeft, float* mixRight,
                                bool& mixed, nxa::filters::LaneBlockBatch* batch) noexcept;
    /// renderOtherSteadyBlock's form of such a block with processors and a batch.
    bool renderPausingSteadyBlock(const BlockInputs& in, bool gated,
                                  nxa::filters::LaneBlockBatch& batch) noexcept;
    /// renderOtherSteadyBlock from its generators on, for `n` frames whose generators render
    /// `gn`.
    bool renderSteadyBlockFromGenerators(const BlockInputs& in, bool gated, float* mixLeft,
                                         float* mixRight, bool& mixed,
                                         nxa::filters::LaneBlockBatch* batch, int n,
                                         int gn) noexcept;
    /// With a block paused in `batch`: decimates it and this block together, ends it (its
    /// owner's `endPaused`) and answers false. Without one: pauses this block (the batch's
    /// `paused` set to `owner`, ended by `end`) and answers true; when `owner` is null it
    /// decimates alone and answers false.
    bool pauseOrDecimate(nxa::filters::LaneBlockBatch& batch, void* owner,
                         void (*end)(void*, void*, nxa::filters::LaneBlockBatch&)) noexcept;
    /// A paused block's decimation: alone (`partner` null) or with the blocks of `partner`
    /// (a VoiceRenderState), this block's chain in the first lanes. The wait ends.
    void decimatePausedBlock(void* partner) noexcept;
    /// Ends a paused full block's stages after decimatePausedBlock: false when they stopped at
    /// a slot that waits for `batch` (the voice's finishBatchedBlock ends it then), true when
    /// they ran (the voice then closes the block).
    bool runPausedFullStages(nxa::filters::LaneBlockBatch& batch) noexcept;
    /// The `endPaused` of a steady block (`state` its VoiceRenderState).
    static void endPausedSteadyBlock(void* state, void* partner,
                                     nxa::filters::LaneBlockBatch& batch) noexcept;
    /// A steady block's stages from its pan and pre-gain on, which may stop at a slot that
    /// waits for `batch`, which a settled filter joins too here.
    void runBatchedSteadyStages(const BlockInputs& in, nxa::filters::LaneBlockBatch& batch,
                                bool oversampled, int n) noexcept;
    /// A full block's gain ramps after its generators: the pre-gain of the mapping amplitude,
    /// the output gain with the quick fade's step, both drawn over `n` frames.
    void takeBlockGains(const BlockInputs& in, const NoteState& note, int n) noexcept;
    /// updatePositionSources for a voice of one generator.
    [[gnu::always_inline]] void updateLonePositionSources() noexcept
    {
        const auto& g = generators[0];
        const bool playing = g.playing;
        anyGeneratorPlaying = playing;
        if (!positionSourcesRead)
            return;
        const bool inLoop = playing && g.playhead.inLoop;
        if (inLoop)
            loopPositionSource = g.playhead.loopReadout;
        if (playing)
            samplePositionSource = g.playhead.sampleReadout;
        inLoopSource = inLoop ? 1.f : 0.f;
        loopProgressSource =
            inLoop && g.loopMode == 2 && g.loopEngaged && g.loopCountWhenCounted >= 1
                ? static_cast<float>(g.playhead.loopCount) /
                      static_cast<float>(g.loopCountWhenCounted)
                : 0.f;
    }
    /// The gain stages of the block after the generators, in one pass when nothing pans.
    void applyGainStages(const BlockInputs& in, const float* env, bool processors, bool oversampled,
                         int n) noexcept;

    /// After the generators: the pan and gain stages, followers and processors on `signal`,
    /// ending stereo; `env` is the amplitude envelope's block. With a batch at hand, false when
    /// the block stopped at a slot that waits for it (finishVoiceStages ends it).
    /// `sameTargets`: the processors' targets are those of the last block (a steady block).
    bool applyVoiceStages(const BlockInputs& in, const float* env, bool processors,
                          bool oversampled, int n, nxa::filters::LaneBlockBatch* batch = nullptr,
                          bool sameTargets = false) noexcept;
    /// The stages after the processors: the followers listening after them, the output pan and
    /// gain, the amplitude envelope.
    void finishVoiceStages(const BlockInputs& in, const float* env, bool oversampled) noexcept;
    /// The pan the stages after the processors take: the output pan, or the mapping pan that
    /// applyVoiceStages left past them. It leaves one only where the output pan is centred,
    /// and a signal with an off-centre mapping pan is mono after the processors only then (one
    /// panned ahead of them is stereo); on a mono signal the two pans are the same sine law.
    float outputStagesPan(const BlockInputs& in) const noexcept
    {
        return signal.mono && !(in.mappingPan == 0.f) ? in.mappingPan : in.outputPan;
    }
    /// After the batch ran: the waiting slot's end and the stages after the processors, as
    /// finishBatchedSlot and finishVoiceStages run them, on `N` frames; `Stereo`: the slot's
    /// block ran on a stereo signal (`batchedSlot.stereo`). Defined beside the voice's end of a
    /// batched block, its one caller, which takes it in line.
    template <int N, bool Stereo>
    void finishBatchedStages(const BlockInputs& in, const float* env) noexcept;
    /// Its one pass without followers: the slot's mix and level of the processor's `wet` output
    /// and the kept mono signal, the output gain, pan `x` and the envelope `env`, into both
    /// channels. `Held`: the slot's two ramps and the output gain rest on their last values
    /// over the `N` frames, which the pass takes in place of their lines.
    template <int N, bool Held>
    void finishBatchedPass(const ProcessorSlot& slot, const float* wet, const float* env,
                           float x) noexcept;
    /// applyVoiceStages' routing of a stereo signal on the linear path with a batch at hand
    /// (routeStereoInBatch, its output in `variantScratch`). Out of line: its arguments and
    /// registers stay out of the mono voice's block, which nearly every block is.
    [[gnu::noinline]] BatchedRouting routeStereoSlot(const BlockInputs& in,
                                                     nxa::filters::LaneBlockBatch& batch,
                                                     bool oversampled, bool sameTargets) noexcept;
    /// finishBatchedStages of a stereo slot without followers: the slot's mix of the processor's
    /// output and the signal, its level and the output stages in one pass on each channel.
    template <int N>
    void finishBatchedStereoStages(const BlockInputs& in, const float* env) noexcept;
    /// Its pass, as finishBatchedPass's on each channel of a stereo signal (`wetLeft`, `wetRight`
    /// the processor's output), the pan `x` balancing the channels as the output stages do.
    template <int N, bool Held>
    void finishBatchedStereoPass(const ProcessorSlot& slot, const float* wetLeft,
                                 const float* wetRight, const float* env, float x) noexcept;
    /// The followers listening at `source` (0 before the processors, 1 after).
    void followSignal(const BlockInputs& in, std::int16_t source, bool oversampled) noexcept
    {
        if (followersRun(in))
            runFollowers(in, source, oversampled);
    }
    /// Whether either follower runs in the block: both flags in one compare (a voice's block
    /// asks it about four times, nearly always of two false flags).
    [[gnu::always_inline]] static bool followersRun(const BlockInputs& in) noexcept
    {
        return std::bit_cast<std::uint16_t>(in.followersOn) != 0;
    }
    void runFollowers(const BlockInputs& in, std::int16_t source, bool oversampled) noexcept;
    /// The last of a block: whether the voice plays on, not once its sound ended (`soundEnded`:
    /// the amplitude envelope finished, or without processors every generator) or its quick fade
    /// reached 0 (then `fadeEnded`). A block with processors, such as every block that waited
    /// for a batch, leaves no steady plan, so nothing of its lines is kept here (endBlock keeps
    /// them for a direct plan).
    static bool closeBlock(bool soundEnded, std::int16_t fadeBlocksLeft, bool& fadeEnded) noexcept
    {
        fadeEnded = fadeBlocksLeft == 0;
        return !soundEnded && !fadeEnded;
    }
    /// The end of a block after its gain stages: the steady plan, and whether the voice plays on.
    bool endBlock(const BlockInputs& in, const NoteState& note, const float* env, bool processors,
                  bool oversampled, int gn, bool& fadeEnded) noexcept;
    /// The same stages for a signal without pans, followers or processors, in one pass.
    void applyPlainVoiceGains(const float* env, int n) noexcept;

    /// Adds rendered variant `index` (in `left`, `right`; `first`: already in the signal) into
    /// the signal with its gain and pan. `n` samples.
    void mixVariantIntoOutput(int index, float* left, float* right, bool first, int n) noexcept;
};
} // namespace klvn::voice
