// The voice's block as its zone and group set it up: the generators bound to the zone's variants,
// pitch from the key, level and pan from the variant, the zone and the group, the group's mute
// and solo, and legato parking.
#include "voice/VoiceRenderBinding.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include <immintrin.h>

#include <nxa/filters/FilterUnit.h>

#include "dsp/processor/Processor.h"
#include "nxa/basic_blocks/dsp/ProcessorFeatures.h"
#include "sample/Sample.h"
#include "voice/GeneratorIncrement.h"
#include "voice/SampleGenerators.h"
#include "voice/Voice.h"
#include "voice/VoiceRenderHelpers.h"
#include "voice/modulation/MatrixEndpoints.h"
#include "voice/modulation/VoiceSourceLayout.h"

namespace klvn::voice
{
namespace
{
// Whether the processor runs AVX2, asked once when the library loads: the batched finish's held
// pass then takes eight frames a step.
const bool heldPassWide = nxa::basic_blocks::dsp::processorHasAvx2();

// The batched finish's held pass (`VoiceRenderState::finishBatchedPass` with the held values)
// eight frames a step, the same products in the same order: each frame's slot output, the mix
// `mix` of `wet` and the dry signal in `l` times the slot's level `level`, times the output gain
// `post` (when `Panned`, times the pan law's gain `gl` or `gr` of each channel first), times the
// envelope `env`, into both channels. `N`: 16 or 32 frames.
template <int N, bool Panned>
[[gnu::target("avx2"), gnu::noinline]] void
heldBatchedPass8(const float* wet, float* l, float* r, const float* env, float mix, float level,
                 float post, float gl, float gr) noexcept
{
    const __m256 m = _mm256_set1_ps(mix);
    const __m256 dryShare = _mm256_sub_ps(_mm256_set1_ps(1.f), m);
    const __m256 g = _mm256_set1_ps(level);
    const __m256 p = _mm256_set1_ps(post);
    for (int k = 0; k < N; k += 8)
    {
        const __m256 y =
            _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(m, _mm256_loadu_ps(wet + k)),
                                        _mm256_mul_ps(dryShare, _mm256_loadu_ps(l + k))),
                          g);
        const __m256 e = _mm256_loadu_ps(env + k);
        if constexpr (Panned)
        {
            _mm256_storeu_ps(
                r + k, _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(y, _mm256_set1_ps(gr)), p), e));
            _mm256_storeu_ps(
                l + k, _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(y, _mm256_set1_ps(gl)), p), e));
        }
        else
        {
            const __m256 out = _mm256_mul_ps(_mm256_mul_ps(y, p), e);
            _mm256_storeu_ps(l + k, out);
            _mm256_storeu_ps(r + k, out);
        }
    }
}

// Eight frames of a held slot's output: the mix `m` of `wet` and `dry` (`dryShare` 1 - m),
// times the slot's level `g`.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256
heldSlotOutput8(__m256 m, __m256 dryShare, __m256 g, const float* wet, const float* dry) noexcept
{
    return _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(m, _mm256_loadu_ps(wet)),
                                       _mm256_mul_ps(dryShare, _mm256_loadu_ps(dry))),
                         g);
}

// The same for a stereo slot: each channel's slot output, the mix `mix` of its `wet` signal
// (`wetLeft`, `wetRight`) and its dry one in `l` or `r`, times the slot's level `level`; when
// `panned`, times that channel's balance gain (`gl`, `gr`) first; times the output gain `post`,
// times the envelope `env`.
template <int N>
[[gnu::target("avx2"), gnu::noinline]] void
heldStereoBatchedPass8(const float* wetLeft, const float* wetRight, float* l, float* r,
                       const float* env, float mix, float level, float post, float gl, float gr,
                       bool panned) noexcept
{
    const __m256 m = _mm256_set1_ps(mix);
    const __m256 dryShare = _mm256_sub_ps(_mm256_set1_ps(1.f), m);
    const __m256 g = _mm256_set1_ps(level);
    const __m256 p = _mm256_set1_ps(post);
    if (!panned)
    {
        for (int k = 0; k < N; k += 8)
        {
            const __m256 e = _mm256_loadu_ps(env + k);
            const __m256 yl = _mm256_mul_ps(
                _mm256_mul_ps(heldSlotOutput8(m, dryShare, g, wetLeft + k, l + k), p), e);
            const __m256 yr = _mm256_mul_ps(
                _mm256_mul_ps(heldSlotOutput8(m, dryShare, g, wetRight + k, r + k), p), e);
            _mm256_storeu_ps(l + k, yl);
            _mm256_storeu_ps(r + k, yr);
        }
        return;
    }
    const __m256 bl = _mm256_set1_ps(gl);
    const __m256 br = _mm256_set1_ps(gr);
    for (int k = 0; k < N; k += 8)
    {
        const __m256 e = _mm256_loadu_ps(env + k);
        const __m256 yl = heldSlotOutput8(m, dryShare, g, wetLeft + k, l + k);
        const __m256 yr = heldSlotOutput8(m, dryShare, g, wetRight + k, r + k);
        _mm256_storeu_ps(r + k, _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(yr, br), p), e));
        _mm256_storeu_ps(l + k, _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(yl, bl), p), e));
    }
}

// The increment of generator `g` this block; a pitch unchanged since the last block takes the
// last one (a change of the voice's rate clears it, see `Voice::onSampleRateChanged`).
std::int64_t blockIncrement(SampleGenerator& g, const Voice& v, const ZoneContext& zone,
                            const ZoneContext::SingleVariant& variant) noexcept
{
    const double semitones = variantSemitones(v, zone, variant);
    if (g.incrementForPitch < 0 || semitones != g.incrementSemitones)
    {
        g.incrementForPitch =
            generatorIncrement(semitones, g.frames.sampleRate, v.incrementRateInv);
        g.incrementSemitones = semitones;
    }
    return g.incrementForPitch;
}

bool renderIsLegato(const GroupContext* g) noexcept
{
    return g && g->outputInfo.playMode == 2;
}

// Bit k: flag `first + k` of the zone's `sourceUse`, for `count` flags.
std::uint8_t sourceUseBits(const ZoneContext& z, std::size_t first, std::size_t count) noexcept
{
    std::uint8_t bits{0};
    for (std::size_t k = 0; k < count; ++k)
        bits = static_cast<std::uint8_t>(bits | (z.sourceUse[first + k] ? 1u << k : 0u));
    return bits;
}

// Bit s: slot s of the zone's storage holds a type and is switched on, so a block builds and
// runs its processor. A block asks once, unless the stored settings of the tree generation are
// known (`Voice::storedSlots`); the voice's own slots answer through `builtProcessors`.
std::uint8_t storedProcessorSlots(const ZoneContext& z) noexcept
{
    std::uint8_t slots{0};
    for (std::size_t s = 0; s < z.processorStorage.size(); ++s)
    {
        const auto& st = z.processorStorage[s];
        slots = static_cast<std::uint8_t>(slots | (st.type != 0 && st.isActive ? 1u << s : 0u));
    }
    return slots;
}

// The processor targets a row drives, read into the block inputs over the stored settings they
// hold: those the binding listed, or, past the list's room, those the slots' masks name.
// `slots`: the active slots of the zone's storage.
[[gnu::always_inline]] inline void readDrivenProcessorTargets(const modulation::MatrixEndpoints& ep,
                                                              VoiceRenderState::BlockInputs& in,
                                                              std::uint8_t slots) noexcept
{
    using EP = modulation::MatrixEndpoints;
    using P = EP::ProcessorTarget;
    const auto& d = ep.driven;
    auto target = [&](std::size_t s, std::size_t i) -> float&
    {
        auto& t = in.processorTargets[s];
        return i == P::mix ? t.mix : i == P::oldb ? t.outputLevel : t.floatParams[i - P::fp0];
    };
    if (d.processorTargetsListed != EP::DrivenTargets::notListed)
    {
        // A slot's targets are its values in the order of the target indices (the mix, the
        // output level, the float parameters): a listed target is its slot's first value's
        // address plus its index, without the choice between the three members.
        using T = ProcessorSlotTarget;
        static_assert(
            offsetof(T, mix) == 0 && offsetof(T, outputLevel) == P::oldb * sizeof(float) &&
            offsetof(T, floatParams) == P::fp0 * sizeof(float) &&
            sizeof(T) == (P::fp0 + std::tuple_size_v<decltype(T::floatParams)>)*sizeof(float));
        for (std::size_t k = 0; k < d.processorTargetsListed; ++k)
        {
            const auto s = static_cast<std::size_t>(d.listedProcessorTargets[k] >> 4);
            if ((slots >> s) & 1u)
                (&in.processorTargets[s].mix)[d.listedProcessorTargets[k] & 15u] =
                    *d.listedProcessorConsumers[k];
        }
        return;
    }
    for (unsigned m = slots; m != 0; m &= m - 1)
    {
        const auto s = static_cast<std::size_t>(std::countr_zero(m));
        const auto& pt = ep.processors[s];
        for (unsigned driven = d.processors[s]; driven != 0; driven &= driven - 1)
        {
            const auto i = static_cast<std::size_t>(std::countr_zero(driven));
            float& value = target(s, i);
            value = pt.read(i, value);
        }
    }
}

// The modulated values of the voice's block: every setting read through the consumer pointer
// the voice's matrix binding gave it (the matrix's slot when a row targets it, else the stored
// value); a voice without a bound matrix reads the stored settings. The binding's plan
// (`MatrixEndpoints::DrivenTargets`) names what a row drives, so the block visits the running
// envelopes, the driven retriggers and settings and the active slots alone. `restart`: the
// envelopes restart from their present level before this block. `slots`: the active slots of
// the zone's storage (`storedProcessorSlots`). `stored`: the block inputs hold the stored
// settings of the engine's tree generation still (`Voice::storedInputsKnown`). `moving`: besides,
// the last block read the same note (`Voice::movingInputsKnown`), so the inputs no row drives
// are those it took, and only the driven ones are read again.
void evaluateVoiceTargets(Voice& v, const ZoneContext& z, VoiceRenderState::BlockInputs& in,
                          bool restart, std::uint8_t slots, bool stored, bool moving) noexcept
{
    using EP = modulation::MatrixEndpoints;
    using T = EP::EGTarget;
    const EP* ep = v.endpoints;
    // While the stored settings the last block took stand (`stored`), what a row does not
    // drive keeps them, what it drives is read below.
    const std::uint64_t generation = v.engine ? v.engine->treeGeneration : 0;
    // The amplitude envelope runs always, a further one while a row reads it.
    const auto used =
        stored
            ? in.envelopesUsed
            : static_cast<std::uint8_t>(
                  1u | (sourceUseBits(z, modulation::VoiceSourceLayout::firstZoneEnvelopeFlag + 1,
                                      VoiceRenderState::envelopeCount - 1)
                        << 1));
    // After a block of the same note no retrigger is pending (a restart, which only a block
    // that left the note behind reads, or a driven retrigger target's rise, which is read again).
    for (unsigned m = moving && (!ep || ep->driven.egRetriggers == 0) ? 0u : used; m != 0;
         m &= m - 1)
    {
        const auto e = static_cast<std::size_t>(std::countr_zero(m));
        auto& env = in.envelopes[e];
        if (!stored)
            env = storedEnvelopeInputs(z.egStorage[e]);
        env.retrigger = restart;
    }
    if (ep)
    {
        const auto& d = ep->driven;
        // A retrigger target rising through 0.5 restarts a running envelope; one that no row
        // drives reads 0 (as its last value does), so only the driven ones are followed.
        for (unsigned m = d.egRetriggers; m != 0; m &= m - 1)
        {
            const auto e = static_cast<std::size_t>(std::countr_zero(m));
            const float r = ep->eg[e].read(T::rtrg, 0.f);
            if (((used >> e) & 1u) && v.envelopeRetriggerLast[e] < 0.5f && r > 0.5f)
                in.envelopes[e].retrigger = true;
            v.envelopeRetriggerLast[e] = r;
        }
        // Settings no row drives are the stored ones already taken.
        for (unsigned m = d.egSettings & used; m != 0; m &= m - 1)
        {
            const auto e = static_cast<std::size_t>(std::countr_zero(m));
            const auto& t = ep->eg[e];
            const std::uint32_t driven = d.eg[e];
            auto& env = in.envelopes[e];
            auto& x = env.values;
            x.delay = t.read(T::dlay, x.delay, driven);
            x.attack = t.read(T::atck, x.attack, driven);
            x.hold = t.read(T::hld, x.hold, driven);
            x.decay = t.read(T::dcay, x.decay, driven);
            x.sustain = t.read(T::sust, x.sustain, driven);
            x.release = t.read(T::rels, x.release, driven);
            x.attackShape = t.read(T::atSH, x.attackShape, driven);
            x.decayShape = t.read(T::dcSH, x.decayShape, driven);
            x.releaseShape = t.read(T::rlSH, x.releaseShape, driven);
            env.rateOctaves = t.read(T::erml, env.rateOctaves, driven);
            env.sustainStored = ((driven >> T::sust) & 1u) == 0;
        }
    }
    using M = EP::MappingTarget;
    using O = EP::OutputTarget;
    in.playingGate = ep ? ep->sample.read(EP::SampleTarget::plsm, 1.f, ep->driven.sample) : 1.f;
    in.mappingPan =
        ep ? ep->mapping.read(M::pan, z.mapping.pan, ep->driven.mapping) : z.mapping.pan;
    in.mappingPanDriven = ep && ((ep->driven.mapping >> M::pan) & 1u) != 0;
    in.mappingAmplitudeDb = ep ? ep->mapping.read(M::ampl, z.mapping.amplitude, ep->driven.mapping)
                               : z.mapping.amplitude;
    const float expressionPan = (v.noteExpressions[Voice::noteExpressionPan] - 0.5f) * 2.f;
    const float outputPan =
        ep ? ep->output.read(O::pan, z.outputInfo.pan, ep->driven.output) : z.outputInfo.pan;
    in.outputPan = std::clamp(expressionPan + outputPan, -1.f, 1.f);
    in.envelopesUsed = used;
    // The followers run while a row reads them.
    if (!stored)
    {
        const bool followers = z.sourceUse[18] || z.sourceUse[19];
        for (std::size_t f = 0; f < in.followersOn.size(); ++f)
            in.followersOn[f] = followers;
    }

    // Only a slot that can hold an active processor this block reads its targets. The targets
    // of a slot cleared before, and not written since, are clear still: the write is left out,
    // which spares a line that other voices' blocks have evicted. A moving block's slots and
    // their stored targets are those of the last block.
    if (moving)
        return readDrivenProcessorTargets(*ep, in, slots);
    const auto idle = static_cast<std::uint8_t>(~slots & 0x0f);
    for (unsigned m = idle & ~in.clearedProcessorTargets; m != 0; m &= m - 1)
        in.processorTargets[static_cast<std::size_t>(std::countr_zero(m))] = {};
    in.clearedProcessorTargets = idle;
    for (unsigned m = stored ? slots & ~v.storedSlots : slots; m != 0; m &= m - 1)
    {
        const auto s = static_cast<std::size_t>(std::countr_zero(m));
        const auto& st = z.processorStorage[s];
        auto& t = in.processorTargets[s];
        t.mix = st.mix;
        t.outputLevel = st.outputLevel;
        t.floatParams = st.floatParams;
    }
    if (!stored)
        v.renderState.firstGeneratorGate = firstGeneratorGateOf(v.renderState, z);
    v.storedInputsKnown = v.engine != nullptr;
    v.storedInputsGeneration = generation;
    v.storedSlots = slots;
    if (ep)
        readDrivenProcessorTargets(*ep, in, slots);
}

// The voice's block without modulation: its matrix drives no target, so every setting is the
// stored one (what the consumer pointers would read) and only the amplitude envelope shapes the
// sound; the further envelopes and the followers, which only a row could read, stay idle.
void storedVoiceTargets(Voice& v, const ZoneContext& z, VoiceRenderState::BlockInputs& in,
                        bool restart) noexcept
{
    v.storedInputsKnown = false;
    in.envelopes[0] = storedEnvelopeInputs(z.egStorage[0]);
    in.envelopes[0].retrigger = restart;
    in.envelopesUsed = 0x01;
    in.playingGate = 1.f;
    in.mappingPan = z.mapping.pan;
    in.mappingPanDriven = false;
    in.mappingAmplitudeDb = z.mapping.amplitude;
    const float expressionPan = (v.noteExpressions[Voice::noteExpressionPan] - 0.5f) * 2.f;
    in.outputPan = std::clamp(expressionPan + z.outputInfo.pan, -1.f, 1.f);
    in.followersOn = {false, false};
}

// Before each block: a slot whose processor is of another type than its storage is rebuilt
// (without the key-tracking pitch), a switched-on slot without one gets one; every processor
// takes its slot's integer values and its bypass flag. `slots`: the active slots of the zone's
// storage (`storedProcessorSlots`); an empty slot whose storage builds nothing stays empty.
// The slot that may join a filter batch is found again in the next block that asks.
void refreshVoiceProcessors(Voice& v, ZoneContext& z, std::uint8_t slots) noexcept
{
    auto& rs = v.renderState;
    rs.batchedSlot.forgetCandidate();
    for (unsigned m = rs.builtProcessors | slots; m != 0; m &= m - 1)
    {
        const auto s = static_cast<std::size_t>(std::countr_zero(m));
        auto& slot = rs.processorSlots[s];
        const auto& storage = z.processorStorage[s];
        const bool built = (rs.builtProcessors >> s) & 1u;
        if (!built || slot.processor->type != storage.type)
        {
            dsp::processor::destroyProcessorInPlace(slot.processor);
            slot.processor = nullptr;
            rs.builtProcessors = static_cast<std::uint8_t>(rs.builtProcessors & ~(1u << s));
            buildVoiceProcessor(v, z, s, false, 0.f);
        }
        if (auto* p = slot.processor)
        {
            slot.intValues = storage.intParams;
            p->bypassed = !storage.isActive;
        }
    }
}

// The matrix slot the pre-processor level of bound voice `v` reads, when a row drives the zone's
// mapping amplitude and the voice has processors, else -1. Such a level may move in a steady
// block: the processors' routing draws the pre-gain's ramp as the full block does, while a
// voice without processors adds its steady lines as single values.
std::int8_t drivenLevelSlot(const Voice& v) noexcept
{
    using M = modulation::MatrixEndpoints::MappingTarget;
    if (!v.renderState.hasProcessors() || !((v.endpoints->driven.mapping >> M::ampl) & 1u))
        return -1;
    const auto s = v.matrix->slotRead(v.endpoints->mapping.consumers[M::ampl]);
    return s >= 0 && s < 128 ? static_cast<std::int8_t>(s) : std::int8_t{-1};
}

// The matrix slot the pitch offset of bound voice `v` reads, when a row drives it, else -1.
std::int8_t drivenPitchSlot(const Voice& v) noexcept
{
    using M = modulation::MatrixEndpoints::MappingTarget;
    if (!((v.endpoints->driven.mapping >> M::ptof) & 1u))
        return -1;
    const auto s = v.matrix->slotRead(v.endpoints->mapping.consumers[M::ptof]);
    return s >= 0 && s < 128 ? static_cast<std::int8_t>(s) : std::int8_t{-1};
}

// A further envelope of bound voice `v` that has not reached its sustain, and the one matrix slot
// that every processor target a row drives reads, when the voice's steady blocks may follow that
// slot as the envelope moves it (a filter's envelope that still decays): the envelope is the
// only further one in use that moves, no row drives a retrigger and no retrigger is asked for,
// and the driven targets are float parameters (no slot's mix or level). Else both -1.
struct SteadyGlide
{
    std::int8_t processorSlot{-1};
    std::int8_t envelope{-1};
    /// Bit e: envelope e may move while the voice holds steady.
    unsigned envelopes() const noexcept { return envelope >= 0 ? 1u << envelope : 0u; }
};
SteadyGlide findSteadyGlide(const Voice& v) noexcept
{
    using EP = modulation::MatrixEndpoints;
    const auto& rs = v.renderState;
    const auto& in = rs.blockInputs;
    const auto& d = v.endpoints->driven;
    if (d.egRetriggers != 0 || d.processorTargetsListed == EP::DrivenTargets::notListed ||
        d.processorTargetsListed == 0)
        return {};
    const auto first = v.matrix->slotRead(d.listedProcessorConsumers[0]);
    if (first < 0 || first >= 128)
        return {};
    for (std::size_t k = 0; k < d.processorTargetsListed; ++k)
        if (v.matrix->slotRead(d.listedProcessorConsumers[k]) != first ||
            (d.listedProcessorTargets[k] & 15u) < EP::ProcessorTarget::fp0)
            return {};
    const bool oversampled = in.frames > 16;
    int moving{-1};
    for (unsigned m = in.envelopesUsed & 0x1eu; m != 0; m &= m - 1)
    {
        const auto e = static_cast<std::size_t>(std::countr_zero(m));
        if (rs.envelopes[e].heldSustain() && (!oversampled || rs.envelopes32[e].heldSustain()))
            continue;
        if (moving >= 0 || in.envelopes[e].retrigger)
            return {};
        moving = static_cast<int>(e);
    }
    if (moving < 0)
        return {};
    return {static_cast<std::int8_t>(first), static_cast<std::int8_t>(moving)};
}

// A bound voice's block may leave it steady as far as its gains go: its amplitude envelope holds
// its sustain, and its output gain and its pre-processor gain (unless a row drives the level the
// steady block follows: `levelDriven()`, drivenLevelSlot's answer) held their levels through the
// block.
template <class LevelDriven>
[[gnu::always_inline]] inline bool gainsMayHold(const Voice& v, int frames,
                                                LevelDriven levelDriven) noexcept
{
    const auto& rs = v.renderState;
    return rs.envelopes[0].heldSustain() && rs.outputGain.steadyFrames == frames &&
           (rs.preGain.steadyFrames == frames || levelDriven());
}

// The envelopes' gate of the block: the note's, or, for a variant playing on release, the
// sample's own. `stored`: the stored settings the voice read last stand, and with them the
// render state's copy of the gate.
[[gnu::always_inline]] inline bool blockVoiceGate(const Voice& v, const ZoneContext& z,
                                                  bool stored) noexcept
{
    const auto& rs = v.renderState;
    if (rs.generatorCount <= 0)
        return v.isGated;
    const auto gate = stored ? rs.firstGeneratorGate : firstGeneratorGateOf(rs, z);
    return gate == 0 ? v.isGated : (gate == 1 ? rs.anyGeneratorPlaying : false);
}

// The block's output gain before the group's silence: velocity through the group's
// sensitivity, the zone's output level and the key and velocity crossfade.
[[gnu::always_inline]] inline float unsilencedOutputGain(const Voice& v, const ZoneContext& z,
                                                         bool plain) noexcept
{
    const GroupContext* group = z.group();
    const float sens = group ? group->outputInfo.velocitySensitivity : 1.f;
    const auto* ep = v.endpoints;
    const float outputLevel = ep && !plain
                                  ? ep->output.read(modulation::MatrixEndpoints::OutputTarget::ampl,
                                                    z.outputInfo.amplitude, ep->driven.output)
                                  : z.outputInfo.amplitude;
    return std::clamp(sens * v.velocity + (1.f - sens), 0.f, 1.f) * outputLevel *
           v.mappingAmplitude;
}

// The group silences its voices' output: it is muted (unless it is soloed), or another group's
// solo silences it (which the group's block decides, without an edit).
[[gnu::always_inline]] inline bool groupSilenced(const GroupContext* group) noexcept
{
    return group && ((group->outputInfo.muted && !group->outputInfo.soloed) || group->mutedBySolo);
}

// The matrix slots a moving-target block of bound voice `v` follows (see
// `Voice::processMovingTargetBlock`): the one slot that every processor target a row drives
// reads, and the slots of the zone's pitch offset and level when rows drive them (none when the
// rows drive no such target: a voice whose filter only its envelopes' decay keeps from the
// steady block). False when the processor targets read more than one slot or a row drives an
// envelope's retrigger.
bool findMovingTargetSlots(const Voice& v, Voice::MovingTargetSlots& slots) noexcept
{
    using EP = modulation::MatrixEndpoints;
    using M = EP::MappingTarget;
    const auto& ep = *v.endpoints;
    const auto& d = ep.driven;
    if (d.egRetriggers != 0 || d.processorTargetsListed == EP::DrivenTargets::notListed)
        return false;
    const auto slotOf = [&](const float* consumer)
    {
        const auto s = v.matrix->slotRead(consumer);
        return s >= 0 && s < 128 ? static_cast<std::int8_t>(s) : std::int8_t{-1};
    };
    slots = {};
    if (d.processorTargetsListed > 0)
    {
        const auto first = v.matrix->slotRead(d.listedProcessorConsumers[0]);
        for (std::size_t k = 1; k < d.processorTargetsListed; ++k)
            if (v.matrix->slotRead(d.listedProcessorConsumers[k]) != first)
                return false;
        slots.processors = slotOf(d.listedProcessorConsumers[0]);
    }
    if ((d.mapping >> M::ptof) & 1u)
        slots.pitch = slotOf(ep.mapping.consumers[M::ptof]);
    if ((d.mapping >> M::ampl) & 1u)
        slots.level = slotOf(ep.mapping.consumers[M::ampl]);
    slots.processorsAlone = slots.processors >= 0 && slots.pitch < 0 && slots.level < 0;
    for (const std::int8_t s : {slots.processors, slots.pitch, slots.level})
        if (s >= 0)
            slots.set |= std::uint32_t{1} << static_cast<unsigned>(s);
    return true;
}

// The fields are bit for bit those of `then`: one byte compare per 16 bytes. `butKnown`: the
// `steadyInputsKnown` byte is passed by (it counts as the same).
template <bool butKnown = false>
[[gnu::always_inline]] inline bool steadyFieldsMatch(const SteadyVoiceFields& now,
                                                     const SteadyVoiceFields& then) noexcept
{
    static_assert(sizeof(SteadyVoiceFields) % 16 == 0 && alignof(SteadyVoiceFields) == 16);
    constexpr int words = sizeof(SteadyVoiceFields) / 16;
    constexpr std::size_t known = offsetof(SteadyVoiceFields, steadyInputsKnown);
    // The flag's byte set in its word's compare.
    alignas(16) static constexpr std::array<std::uint8_t, 16> knownByte = []
    {
        std::array<std::uint8_t, 16> m{};
        m[known % 16] = 0xff;
        return m;
    }();
    const auto* a = reinterpret_cast<const __m128i*>(&now);
    const auto* b = reinterpret_cast<const __m128i*>(&then);
    const auto word = [&](int k)
    {
        const __m128i same = _mm_cmpeq_epi8(_mm_load_si128(a + k), _mm_load_si128(b + k));
        if (!butKnown || k != static_cast<int>(known / 16))
            return same;
        return _mm_or_si128(same,
                            _mm_load_si128(reinterpret_cast<const __m128i*>(knownByte.data())));
    };
    __m128i same = word(0);
    for (int k = 1; k < words; ++k)
        same = _mm_and_si128(same, word(k));
    return _mm_movemask_epi8(same) == 0xffff;
}
} // namespace

// Each generator's increment follows the voice's pitch, its variant's offset and its sample's
// own rate (halved when the voice renders at twice the rate).
// The voice block's hot functions share one text section, so that their code lies together
// in the instruction cache rather than spread over the library by link order.
__attribute__((section(".text.hot.voice_block"))) void
setBlockIncrements(Voice& v, const ZoneContext& z) noexcept
{
    auto& rs = v.renderState;
    const int shift = v.isOversampled || v.generatorOversampled ? 1 : 0;
    for (int k = 0; k < rs.generatorCount; ++k)
    {
        auto& g = rs.generators[static_cast<std::size_t>(k)];
        const auto& variant = z.variantData.variants[static_cast<std::size_t>(
            std::clamp<int>(g.variant, 0, ZoneContext::maxVariantsPerZone - 1))];
        g.playhead.increment = blockIncrement(g, v, z, variant) >> shift;
    }
}

// ---- The block ---------------------------------------------------------------------------------

// A voice whose matrix drives no target and which has no processors is plain: it reads its
// stored settings alone, since its modulators and matrix could change nothing it plays. A voice
// whose inputs are bit for bit those of the last block, which left it steady, would rebuild the
// same block inputs, pitch and increments and leave its envelopes and ramps as they are: it runs
// its generators, its processors and the gain pass alone. For a voice that is not plain, its
// inputs include what its matrix's slots hold after this block's modulation, which runs first.
// Anything else takes the full block.
[[gnu::always_inline]] inline bool Voice::steadyNoteMayHold() const noexcept
{
    return steadyBlocksAllowed && zone->steadySettingsUsable && !envelopeRestartPending &&
           movingExpressionCount == 0 && fadeBlocksLeft == -1 && !isDormant && !glideOn &&
           !mpeBendSmoother.moving;
}

[[gnu::always_inline]] inline Voice::PitchInputsFound
Voice::findPitchInputs(const VoiceContext* e, const GroupContext* g,
                       const modulation::MatrixEndpoints* ep, bool noteAsLast, bool offsetFollows,
                       float& offset) const noexcept
{
    // The part's bend and the tuning are the group's to compare, once a block for all its
    // voices: their stamp is the one the pitch read.
    if (!pitchInputsKnown || !e || !g || e->treeGeneration != pitchSettingsGeneration ||
        g->outsidePitchStamp != outsidePitchStamp)
        return PitchInputsFound::changed;
    const auto& last = lastPitchInputs;
    const auto bits = [](float x) { return std::bit_cast<std::uint32_t>(x); };
    // A row on the pitch offset reads its slot; without one the offset is the stored setting.
    offset = ep && !offsetFollows
                 ? ep->mapping.read(modulation::MatrixEndpoints::MappingTarget::ptof,
                                    last.zoneOffset, ep->driven.mapping)
                 : last.zoneOffset;
    if (!noteAsLast)
    {
        const PartContext* p = g->part();
        const bool smoothBend = p && p->configuration.mpePitchSmoothing > 0;
        const std::uint32_t differ =
            (bits(currentGlideOffset()) ^ bits(last.glideOffset)) |
            (bits(static_cast<float>(noteKey)) ^ bits(last.noteKey)) |
            (bits(smoothBend ? mpeBendSmoother.current : mpeBend) ^ bits(last.noteBend)) |
            (bits(noteExpressions[noteExpressionTuning]) ^ bits(last.expressionTuning)) |
            (bits(startTuningOffset) ^ bits(last.startTuningOffset)) |
            static_cast<std::uint32_t>(channel ^ last.channel) |
            static_cast<std::uint32_t>(key ^ last.key) |
            static_cast<std::uint32_t>((tuneEveryBlock ? 1 : 0) ^ last.tuneEveryBlock);
        if (differ != 0)
            return PitchInputsFound::changed;
    }
    return bits(offset) == bits(last.zoneOffset) ? PitchInputsFound::held
                                                 : PitchInputsFound::offsetMoved;
}

[[gnu::always_inline]] inline Voice::PitchInputsFound
Voice::findPitchInputs(bool noteAsLast, bool offsetFollows, float& offset) const noexcept
{
    return findPitchInputs(engine, zone ? zone->group() : nullptr, endpoints, noteAsLast,
                           offsetFollows, offset);
}

[[gnu::always_inline]] inline bool Voice::pitchInputsHeld(bool noteAsLast,
                                                          bool offsetFollows) const noexcept
{
    float offset;
    return findPitchInputs(noteAsLast, offsetFollows, offset) == PitchInputsFound::held;
}

[[gnu::always_inline]] inline float Voice::blockPitch(bool noteAsLast) noexcept
{
    float offset;
    switch (findPitchInputs(noteAsLast, false, offset))
    {
    case PitchInputsFound::held:
        return pitch;
    case PitchInputsFound::offsetMoved:
        return takeMovedPitchOffset(offset);
    case PitchInputsFound::changed:
        break;
    }
    return calculateVoicePitch();
}

[[gnu::always_inline]] inline bool Voice::noteAsRecorded() noexcept
{
    // The record holds `steadyInputsKnown` set (see `SteadyNoteInputs`), which the note need not:
    // the flag's byte is left out of the compare (rather than set for it and put back, a byte
    // store that the compare's wide load would wait on).
    return steadyFieldsMatch<true>(*this, steadyInputs.fields);
}

[[gnu::always_inline]] inline bool
Voice::processSteadyBlock(float* mixLeft, float* mixRight, int mixFrames, bool& mixed,
                          bool& modulated, nxa::filters::LaneBlockBatch* batch) noexcept
{
    // A steady block runs when:
    // - the voice's steady fields are those the last full block read: the note's inputs, and
    //   the state a steady block needs, `steadyInputsKnown` among it (see `SteadyNoteInputs`).
    //   A voice whose zone was taken away is no longer assigned (`cleanupVoice` is the one
    //   writer of `zone` after construction), so the zone may be read after this compare;
    // - (checked by the zone before its voices' blocks, which clears `steadyInputsKnown` when
    //   it fails) no zone, group, part or tuning setting the voice reads changed, the zone
    //   still lets voices hold steady, and so do tests;
    // - for a voice that is not plain, after this block's modulators and matrix ran (as the
    //   full block would run them), every slot of its matrix holds the value the last full
    //   block read through its consumers: the targets, and so every block input, the pitch
    //   and the processors' settings, are those of the last block. A steady block that found
    //   so with every LFO at rest and no phasor read keeps the matrix's inputs; while they hold,
    //   the modulators and matrix are not run, since they would give the same slots.
    // Left out, since they cannot change while the voice holds steady: the matrix's binding and
    // whether it drives a target (bound once per note, before its first block), `engine` (set
    // at construction), the sample rate (set at allocation; a later change clears
    // `steadyInputsKnown`), the glide offset (0 without a glide), the start offset (a voice
    // holds steady only once its play gate opened), that a generator plays (a full block holds
    // steady only when one plays, and a steady block after which none plays clears
    // `steadyInputsKnown`; the generator set-up clears it too) and the processors built (only
    // a full block builds them, from the stored settings compared above).
    // The record always holds `steadyInputsKnown`, so a voice without it cannot match: the flag
    // alone spares the record's two cache lines on every block that is not steady.
    if (!steadyInputsKnown || !steadyFieldsMatch(*this, steadyInputs.fields))
        return false;
    if (steadyDecays)
    {
        mixed = false;
        return processSteadyDecayBlock(batch);
    }
    auto& rs = renderState;
    // While the matrix's inputs are those a steady block since the record kept, its modulators
    // and matrix would give the slots they gave then, the recorded values: they are passed by.
    // (Inputs kept but a moving LFO's are asked for by that LFO's path alone.)
    if (steadyBlockModulated && !(steadyFollows == 0 && matrix->inputsAsKept()))
    {
        modulated = true;
        if (steadyLevelSlot < 0)
        {
            if (!processSteadySlots())
                return pauseSteadyBlocks();
        }
        else
        {
            // The level's slot alone may have moved: the block takes it as the full block would.
            const auto s = static_cast<std::size_t>(steadyLevelSlot);
            const int frames = isOversampled ? 32 : 16;
            if (!processKeptLevelModulation(frames))
            {
                processModulation();
                if (!matrix->valuesAsRecordedBut(s))
                    return pauseSteadyBlocks();
                keepLevelModulation();
                rs.takeSteadyLevel(matrix->modulatedValues[s], frames);
            }
        }
    }
    const bool fits = mixFrames == (isOversampled ? 32 : 16);
    // A block whose filter waits for the batch ends here all the same: what follows reads
    // nothing its filter, mix and output stages write.
    if (!rs.renderSteadyBlock(rs.blockInputs, isGated, fits ? mixLeft : nullptr,
                              fits ? mixRight : nullptr, mixed, batch))
    {
        steadyInputsKnown = false;
        // Processors sound on after the generators, as in the full block.
        if (!rs.hasProcessors())
        {
            if (renderIsLegato(zone->group()))
                isDormant = true;
            else
                isVoicePlaying = false;
        }
    }
    else
        zone->keepSteadySettings();
    // The key-change pulse (0 or 1) lasts one block.
    keyChangePulse = 0.f;
    return true;
}

__attribute__((section(".text.hot.voice_block"))) bool
Voice::processSteadyDecayBlock(nxa::filters::LaneBlockBatch* batch) noexcept
{
    // A plain voice's full block on the note and the settings it recorded (the compares above
    // and the zone's) takes the block inputs, the pitch and the increments the last block took:
    // the stored settings alone give them, and those stood. The pitch's outside inputs (the
    // part's bend, the tuning, an edit's tree generation) are asked as the full block asks them.
    // The voice's gate and the group's silence may move without an edit, and are taken as the
    // full block takes them; the render state's block then runs as in the full block.
    steadyInputsKnown = false;
    if (!pitchInputsHeld(true, false))
        return false;
    auto& in = renderState.blockInputs;
    const ZoneContext& z = *zone;
    in.voiceGate = blockVoiceGate(*this, z, false);
    in.gain = groupSilenced(z.group()) ? 0.f : movingTargetGain;
    // As the full block finds it: a block begun at the sustain may leave the voice steady.
    renderAndEndBlock(renderState.envelopes[0].stage == VoiceRenderState::Envelope16::s_sustain,
                      true, batch);
    keepSteadyDecay();
    return true;
}

void Voice::keepSteadyDecay() noexcept
{
    // A block that left the voice steady (its envelope at its sustain, its gains settled) has
    // its own record; a note that ends, parks or fades reads other inputs.
    if (steadyInputsKnown || !isVoicePlaying || isDormant || fadeBlocksLeft != -1 ||
        !pitchInputsKnown || !samplePlaybackStarted)
        return;
    steadyInputsKnown = true;
    steadyDecays = true;
    steadyBlockModulated = false;
    steadyLevelSlot = steadyPitchSlot = keptPitchLfo = -1;
    steadyProcessorSlot = steadyMovingEnvelope = -1;
    steadyFollows = 0;
    zone->keepSteadySettings();
}

bool Voice::pauseSteadyBlocks() noexcept
{
    steadyPause = steadyPauseNext;
    steadyPauseNext = static_cast<std::uint8_t>(std::min(2 * steadyPauseNext, +steadyPauseLongest));
    return false;
}

[[gnu::always_inline]] inline bool
Voice::renderAndEndBlock(bool mayHold, bool plain, nxa::filters::LaneBlockBatch* batch) noexcept
{
    auto& rs = renderState;
    bool fadeEnded{false};
    const VoiceRenderState::NoteState note{isGated, isDormant, fadeBlocksLeft, fadeBlocksTotal};
    const bool goesOn = rs.renderBlock(rs.blockInputs, note, fadeEnded, batch);
    if (rs.waitsForBatch())
    {
        // A voice with processors is not plain.
        batchedBlockMayHold = mayHold;
        return true;
    }
    endFullBlock(goesOn, fadeEnded, mayHold, plain);
    return true;
}

// The matrix's slots but those of `movingTargetSlots` hold the recorded values (which the
// followed slots take from this block), and the pitch's inputs from outside the note (but a
// followed pitch offset) are the last ones.
[[gnu::noinline]] bool Voice::movingSlotsHeld() noexcept
{
    const auto follows = movingTargetSlots;
    auto& recorded = matrix->recordedValues;
    const auto& values = matrix->modulatedValues;
    for (const std::int8_t s : {follows.processors, follows.pitch, follows.level})
        if (s >= 0)
            recorded[static_cast<std::size_t>(s)] = values[static_cast<std::size_t>(s)];
    return matrix->valuesAsRecorded() && pitchInputsHeld(true, follows.pitch >= 0);
}

// A moving-target block's followed level and pitch: the level is read again, a pitch offset
// that moved takes the pitch and the increments afresh.
__attribute__((section(".text.hot.voice_block"))) [[gnu::noinline]] void
Voice::takeMovingPitchAndLevel() noexcept
{
    using M = modulation::MatrixEndpoints::MappingTarget;
    const auto& ep = *endpoints;
    const ZoneContext& z = *zone;
    auto& in = renderState.blockInputs;
    if (movingTargetSlots.level >= 0)
        in.mappingAmplitudeDb = ep.mapping.read(M::ampl, z.mapping.amplitude, ep.driven.mapping);
    if (movingTargetSlots.pitch >= 0)
    {
        const auto bits = [](float x) { return std::bit_cast<std::uint32_t>(x); };
        const float offset =
            ep.mapping.read(M::ptof, lastPitchInputs.zoneOffset, ep.driven.mapping);
        // `movingSlotsHeld` found every other pitch input as the last ones.
        takeBlockPitch(*this, z,
                       bits(offset) == bits(lastPitchInputs.zoneOffset)
                           ? pitch
                           : takeMovedPitchOffset(offset));
    }
}

[[gnu::noinline]] void Voice::keepMovingTargetInputs() noexcept
{
    movingTargetInputsTried = true;
    movingTargetLfo = movingTargetSecondLfo = -1;
    // A running LFO or a read phasor moves on its own between the blocks: but for one or two
    // LFOs that may run alone beside a followed pitch or level (a vibrato over a decaying note,
    // or a vibrato and a tremolo), which the kept blocks run as `processModulation` would, in
    // its order.
    const auto& follows = movingTargetSlots;
    std::uint8_t runLfos{0};
    if (zone->sourceUse[modulation::VoiceSourceLayout::phasorFlag])
        return;
    if (restingLfos != 0x0f)
    {
        runLfos = follows.processorsAlone ? std::uint8_t{0} : lfosThatMayRunKept(2);
        if (runLfos == 0)
            return;
    }
    const std::int8_t lfo =
        runLfos != 0 ? static_cast<std::int8_t>(std::countr_zero(runLfos)) : std::int8_t{-1};
    const std::int8_t secondLfo = std::popcount(runLfos) > 1
                                      ? static_cast<std::int8_t>(7 - std::countl_zero(runLfos))
                                      : std::int8_t{-1};
    // The one envelope past the amplitude's that the rows read moves, or with none nothing
    // does (a filter whose cutoff no row drives under a decaying level): every input is kept.
    const unsigned further = renderState.blockInputs.envelopesUsed & 0x1eu;
    if (std::popcount(further) > 1)
        return;
    const float* source =
        further != 0
            ? &renderState.envelopes[static_cast<std::size_t>(std::countr_zero(further))].output
            : nullptr;
    if (!follows.processorsAlone)
    {
        // The pitch's or the level's slot moves too: the followed slots move together.
        const auto output = [&](std::int8_t k)
        { return k >= 0 ? &lfos.slots[static_cast<std::size_t>(k)].output : nullptr; };
        if (lfo >= 0)
            matrix->keepInputsButSlots(follows.set, output(lfo), source, output(secondLfo));
        else
            matrix->keepInputsButSlots(follows.set, source);
        movingTargetInputsKept = matrix->inputsAsKeptButSlots(follows.set);
        if (movingTargetInputsKept)
        {
            movingTargetLfo = lfo;
            movingTargetSecondLfo = secondLfo;
        }
        return;
    }
    const auto slot = static_cast<std::size_t>(follows.processors);
    matrix->keepInputsBut(slot, source);
    movingTargetInputsKept = matrix->inputsAsKeptBut(slot);
}

__attribute__((section(".text.hot.voice_block"))) [[gnu::noinline]] bool
Voice::runMovingTargetLfo() noexcept
{
    const auto k = static_cast<std::size_t>(movingTargetLfo);
    const std::int8_t second = movingTargetSecondLfo;
    // The second LFO is asked before the first runs: a block that cannot run both leaves both
    // to `processModulation` untouched.
    if (second < 0)
        return lfos.processKeptCurveSlot(static_cast<int>(k), zone->modulatorStorage[k], isGated);
    const auto j = static_cast<std::size_t>(second);
    if (zone->modulatorStorage[j].temposync ||
        !lfos.processKeptCurveSlot(static_cast<int>(k), zone->modulatorStorage[k], isGated))
        return false;
    return lfos.processKeptCurveSlot(static_cast<int>(j), zone->modulatorStorage[j], isGated);
}

[[gnu::always_inline]] inline bool
Voice::processMovingTargetBlock(bool& modulated, nxa::filters::LaneBlockBatch* batch) noexcept
{
    // A moving-target block runs when the last block (full or moving-target) left
    // `movingTargetNext` set (a block that does not run clears it): the voice is bound, its note
    // was the recorded one, the stored settings of the tree generation stood, the processors were
    // built as the stored slots, its play gate was open and the matrix's values were recorded; and
    // when now
    // - the note's fields are those recorded (`noteAsRecorded`: no release, retrigger, fade,
    //   glide, moving expression or bend smoother; the same velocity, keys and expressions), and
    //   no bend smoother starts or has a new target;
    // - no edit moved the tree generation, and the zone still lets voices hold steady;
    // - after this block's modulators and matrix ran, every slot but those of
    //   `movingTargetSlots` holds the value recorded (so every target but the processor targets
    //   on one slot, the zone's pitch offset and its level reads what the last block read: a row
    //   whose source starts to move another target, or a controller on one, leaves for the full
    //   block), and the pitch's inputs from outside the note (the part's bend, the tuning) are
    //   the last ones.
    // Then the block inputs, the processors and (while its offset holds) the pitch and the
    // increments are those of the last block but for the driven processor targets and the
    // zone's level, which are read again; a pitch offset that moved takes the pitch and the
    // increments afresh. The voice's gate is taken as the full block takes it, and the output
    // gain is the full block's but for the group's silence (which a group's solo may move
    // without an edit). The envelopes, generators, processors and gains run as in the full
    // block.
    // The engine, the zone and the endpoints are read once: the byte stores below (the block's
    // flags) would otherwise have them read and checked again for the pitch's inputs.
    const VoiceContext* const e = engine;
    const ZoneContext* const zoneRead = zone;
    const modulation::MatrixEndpoints* const ep = endpoints;
    if (!noteAsRecorded() || !e || e->treeGeneration != storedInputsGeneration ||
        !steadyBlocksAllowed || !zoneRead->steadySettingsUsable)
        return false;
    if (const auto& bend = mpeBendSmoother; bend.instant || mpeBend != bend.target)
        return false;
    // While the matrix's inputs but the followed slots' moving source are those a block of
    // this run kept, the modulation would give every other slot the value it holds, the recorded
    // one: the followed slots alone are evaluated (the processors' one, or all of them). The
    // lambdas are inlined by force: this body is already inlined into `processBlock`, past the
    // size at which the compiler would inline them itself, and a call to each would cost more
    // than what it runs.
    const auto& follows = movingTargetSlots;
    bool inputsKept{false};
    const auto modulate = [&](auto keptHold, auto processKept) __attribute__((always_inline))
    {
        if (modulated)
            return;
        if (movingTargetInputsKept)
        {
            inputsKept = keptHold();
            movingTargetInputsKept = inputsKept;
        }
        if (inputsKept)
            processKept();
        else
            processModulation();
        modulated = true;
    };
    // Only the processor targets' slot may move (a filter's envelope), or the pitch's or the
    // level's too (an envelope on the pitch, a tremolo), or none, which the rarer cases follow
    // out of line. With the inputs kept every other slot holds its recorded value, so only the
    // pitch's outside inputs are asked.
    float offset;
    bool held;
    if (follows.processorsAlone)
    {
        const auto slot = static_cast<std::size_t>(follows.processors);
        modulate(
            [&]() __attribute__((always_inline)) { return matrix->inputsAsKeptBut(slot); },
            [&]() __attribute__((always_inline)) { matrix->processMovingSlot(); });
        held = (inputsKept || matrix->valuesAsRecordedBut(slot)) &&
               findPitchInputs(e, zoneRead->group(), ep, true, false, offset) ==
                   PitchInputsFound::held;
    }
    else
    {
        // A kept LFO runs first, as `processModulation` runs it before the matrix (an LFO that
        // can no longer run alone, one put in tempo sync, leaves the block to it untouched).
        modulate(
            [&]() __attribute__((always_inline)) {
                return matrix->inputsAsKeptButSlots(follows.set) &&
                       (movingTargetLfo < 0 || runMovingTargetLfo());
            },
            [&]() __attribute__((always_inline)) { matrix->processMovingSlots(); });
        held = inputsKept ? findPitchInputs(e, zoneRead->group(), ep, true, follows.pitch >= 0,
                                            offset) == PitchInputsFound::held
                          : movingSlotsHeld();
    }
    if (!held)
    {
        // Another slot or the pitch's outside inputs moved: a row that keeps moving another
        // target would fail again in every block, so the next few full blocks do not try.
        movingTargetPause = movingTargetPauseBlocks;
        return false;
    }
    if (!inputsKept && !movingTargetInputsTried)
        keepMovingTargetInputs();
    steadyInputsKnown = false;
    auto& rs = renderState;
    auto& in = rs.blockInputs;
    const ZoneContext& z = *zoneRead;
    readDrivenProcessorTargets(*ep, in, storedSlots);
    if (movingTargetSlots.pitch >= 0 || movingTargetSlots.level >= 0)
        takeMovingPitchAndLevel();
    in.voiceGate = blockVoiceGate(*this, z, true);
    in.gain = groupSilenced(z.group()) ? 0.f : movingTargetGain;
    // As the full block finds it: whether this block may leave the voice steady.
    const int frames = isOversampled ? 32 : 16;
    // The level's slot the run follows is drivenLevelSlot's, read through the note's binding,
    // when the voice has processors.
    const bool mayHold = gainsMayHold(
        *this, frames, [&] { return movingTargetSlots.level >= 0 && rs.hasProcessors(); });
    movingTargetValuesKept = true;
    if (!batch)
        return renderAndEndBlock(mayHold, false, nullptr);
    // A settled filter joins the batch too, as in a steady block: its block then ends in the
    // batched finish, the slot's mix and the output stages in one pass.
    batch->settledJoin = true;
    renderAndEndBlock(mayHold, false, batch);
    batch->settledJoin = false;
    return true;
}

__attribute__((section(".text.hot.voice_block"))) bool
Voice::processBlock(float* mixLeft, float* mixRight, int mixFrames, bool& mixed,
                    nxa::filters::LaneBlockBatch* batch) noexcept
{
    // A steady block tells whether it mixed; a full or moving-target block never does.
    bool modulated{false};
    if (processSteadyBlock(mixLeft, mixRight, mixFrames, mixed, modulated, batch))
        return true;
    mixed = false;
    if (movingTargetNext && processMovingTargetBlock(modulated, batch))
        return true;
    movingTargetNext = false;
    movingTargetValuesKept = false;
    return processFullBlock(modulated, batch);
}

bool Voice::processFullBlock(bool modulated, nxa::filters::LaneBlockBatch* batch) noexcept
{
    auto& rs = renderState;
    if (!isVoicePlaying || !isVoiceAssigned || !zone)
    {
        std::memset(rs.signal.channel, 0, sizeof(rs.signal.channel));
        return false;
    }
    // A note start or a retrigger of a parked voice asks for fresh generators.
    if (generatorSetupPending)
        startVoiceRender(*this);
    const ZoneContext& z = *zone;
    if (movingExpressionCount > 0)
        advanceNoteExpressions();
    // The glide and the smoothed per-note bend move on by one block before the pitch is taken:
    // the glide while it runs, the bend's smoother while it moves, starts or has a new target
    // (else its block would leave it as it is).
    if (glideOn)
        advanceGlide();
    if (const auto& bend = mpeBendSmoother; bend.moving || bend.instant || mpeBend != bend.target)
        advanceMPEBend();

    // The stored settings the last block took stand while no edit moved the tree generation
    // (`storedInputsKnown` only after a block that was not plain): the active slots among them,
    // and the processors that block's refresh left built, typed and switched as the storage.
    const bool storedHold =
        storedInputsKnown && engine && engine->treeGeneration == storedInputsGeneration;
    const std::uint8_t slots = storedHold ? storedSlots : storedProcessorSlots(z);
    // No processor is built in the voice's slots and none would be built for the stored slots.
    const bool plain = (!matrix || matrix->drivesNoTarget()) && (rs.builtProcessors | slots) == 0;
    // The inputs this block reads, for the next block to compare. They are recorded in place:
    // until this block ends with `steadyInputsKnown` set, which it clears now, no steady block
    // compares with the record. A voice that is not plain records with its matrix bound (its
    // slots are compared) and holds steady only once its amplitude envelope held its sustain,
    // and its gains their levels, through the last block: a decaying or releasing note, or one
    // whose rows keep moving its gains, which no block leaves steady, is spared the compare.
    const bool bound = matrix && endpoints;
    // A moving block: the note is the one the last block recorded, and the stored settings it
    // took stand, so its block inputs, pitch and processors stand but for what rows drive. The
    // record holds the note state `steadyNoteMayHold` asks for, so a note that matches it may
    // hold as far as the note goes.
    const bool moving = !plain && movingInputsKnown && storedHold && steadyBlocksAllowed &&
                        z.steadySettingsUsable && noteAsRecorded();
    const bool noteMayHold = moving || steadyNoteMayHold();
    const int frames = isOversampled ? 32 : 16;
    // A plain voice's block leaves it steady only when its amplitude envelope holds its sustain
    // through the block, which a block begun in another stage does not (a decay at the full
    // level takes the sustain in its first block, and holds steady from the next): a decaying
    // or releasing plain note is spared the record.
    const bool mayHold =
        (plain
             ? rs.envelopes[0].stage == VoiceRenderState::Envelope16::s_sustain
             : bound && gainsMayHold(*this, frames, [&] { return drivenLevelSlot(*this) >= 0; })) &&
        noteMayHold;
    movingInputsKnown = !plain && bound && noteMayHold;
    // A plain note holds its inputs while its envelope or its gains move (a decay) too: the
    // blocks after this one may run on them (`keepSteadyDecay`) until one leaves it steady.
    const bool decayMayHold = plain && noteMayHold;
    if ((mayHold || movingInputsKnown || decayMayHold) && !moving)
    {
        steadyInputs.fields = *this;
        // The state a steady block needs, most of which `steadyNoteMayHold` just found.
        auto& f = steadyInputs.fields;
        f.isVoicePlaying = f.isVoiceAssigned = true;
        f.generatorSetupPending = f.envelopeRestartPending = false;
        f.fadeBlocksLeft = -1;
        f.movingExpressionCount = 0;
        f.isDormant = f.glideOn = false;
        f.mpeBendSmoother.moving = false;
        f.steadyInputsKnown = true;
    }
    steadyInputsKnown = false;

    // Every member the block reads is written below (the envelopes that do not run, and the
    // targets of empty processor slots, keep what they held and are not read).
    auto& in = rs.blockInputs;
    const bool restart = envelopeRestartPending;
    envelopeRestartPending = false;
    if (plain)
    {
        storedVoiceTargets(*this, z, in, restart);
        // Nothing moves the start: the play gate is open from the first block.
        samplePlaybackStarted = true;
    }
    else
    {
        if (!modulated)
            processModulation();
        evaluateVoiceTargets(*this, z, in, restart, slots, storedHold, moving);
    }
    // The first block in which the play gate opens places every variant at its modulated start.
    if (!samplePlaybackStarted && in.playingGate > 0.1f)
    {
        samplePlaybackStarted = true;
        const float offset =
            endpoints ? endpoints->sample.read(modulation::MatrixEndpoints::SampleTarget::spos, 0.f,
                                               endpoints->driven.sample)
                      : 0.f;
        if (offset != 0.f && std::isfinite(offset))
            applyStartOffset(*this, z, offset);
    }
    in.frames = frames;
    in.generatorsOversampled = generatorOversampled && !isOversampled;
    in.releaseTriggered = isReleaseTriggered;
    in.noteExpressionVolume = noteExpressions[noteExpressionVolume];
    in.voiceGate = blockVoiceGate(*this, z, !plain);
    movingTargetGain = unsilencedOutputGain(*this, z, plain);
    in.gain = groupSilenced(z.group()) ? 0.f : movingTargetGain;

    // The pitch, then each generator's increment.
    takeBlockPitch(*this, z, blockPitch(moving));
    in.routingPath = z.outputInfo.procRouting;
    if (!plain && !(storedHold && rs.builtProcessors == slots))
        refreshVoiceProcessors(*this, *zone, slots);
    if (!decayMayHold)
        return renderAndEndBlock(mayHold, plain, batch);
    renderAndEndBlock(mayHold, true, batch);
    keepSteadyDecay();
    return true;
}

template <int N, bool Stereo>
[[gnu::always_inline]] inline void VoiceRenderState::finishBatchedStages(const BlockInputs& in,
                                                                         const float* env) noexcept
{
    if (followersRun(in))
    {
        finishBatchedSlot<N>(processorSlots, signal, batchedSlot);
        finishVoiceStages(in, env, N == 32);
        return;
    }
    if constexpr (Stereo)
        return finishBatchedStereoStages<N>(in, env);
    // Without followers, as most voices are: the slot's mix and level and the output stages in
    // one pass on the signal, which the slot kept mono. Each frame's slot output times the
    // output gain, then times the envelope, into both channels; panned, times the pan law's
    // gain of each channel first.
    auto* slotAddress = &processorSlots[static_cast<std::size_t>(batchedSlot.slot)];
    // The slot's address is kept in one register across the processor's call (left to itself,
    // the compiler keeps the index's multiples on the stack around it); the output's address is
    // read again after it.
    __asm__("" : "+r"(slotAddress));
    auto& slot = *slotAddress;
    slot.batched.finish(*slot.processor, batchedSlot.wet);
    const float* wet = batchedSlot.wet;
    batchedSlot.endWait();
    const float x = outputStagesPan(in);
    signal.mono = false;
    // While the slot's mix and level (which began this block resting on their targets) and the
    // output gain rest on their last values, each ramp's line holding it in every frame of the
    // block, the pass takes those values and leaves the three lines unread: the held voice's
    // common block. The centred and the panned pass are chosen by one compare of the pan.
    const auto output = [&](auto panned)
    {
        constexpr bool Panned = decltype(panned)::value;
        if (!(slot.restsOnTargets && outputGain.steadyFrames == N))
            return finishBatchedPass<N, false>(slot, wet, env, x);
        if (!heldPassWide)
            return finishBatchedPass<N, true>(slot, wet, env, x);
        heldBatchedPass8<N, Panned>(wet, signal.channel[0], signal.channel[1], env,
                                    slot.mixRamp.previous, slot.outputRamp.previous,
                                    outputGain.previous, Panned ? outputPanGains.left : 0.f,
                                    Panned ? outputPanGains.right : 0.f);
    };
    if (x == 0.f)
        return output(std::false_type{});
    outputPanGains.keep(x);
    output(std::true_type{});
}

template <int N, bool Held>
[[gnu::always_inline]] inline void
VoiceRenderState::finishBatchedPass(const ProcessorSlot& slot, const float* wet, const float* env,
                                    float x) noexcept
{
    float* l = signal.channel[0];
    float* r = signal.channel[1];
    const float* post = outputGain.line;
    // Taken before the pass, whose stores the compiler cannot tell from the ramps' values.
    const __m128 mixHeld = _mm_set1_ps(slot.mixRamp.previous);
    const __m128 gainHeld = _mm_set1_ps(slot.outputRamp.previous);
    const __m128 postHeld = _mm_set1_ps(outputGain.previous);
    const auto slotOutput = [&](int k)
    { return Held ? mixMonoSlot4(mixHeld, gainHeld, wet, l, k) : mixMonoSlot4(slot, wet, l, k); };
    const auto postAt = [&](int k) { return Held ? postHeld : _mm_loadu_ps(post + k); };
    if (x == 0.f)
    {
        for (int k = 0; k < N; k += 4)
        {
            const __m128 y =
                _mm_mul_ps(_mm_mul_ps(slotOutput(k), postAt(k)), _mm_loadu_ps(env + k));
            _mm_storeu_ps(l + k, y);
            _mm_storeu_ps(r + k, y);
        }
        return;
    }
    const __m128 gl = _mm_set1_ps(outputPanGains.left);
    const __m128 gr = _mm_set1_ps(outputPanGains.right);
    for (int k = 0; k < N; k += 4)
    {
        const __m128 y = slotOutput(k);
        const __m128 p = postAt(k);
        const __m128 e = _mm_loadu_ps(env + k);
        _mm_storeu_ps(r + k, _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(y, gr), p), e));
        _mm_storeu_ps(l + k, _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(y, gl), p), e));
    }
}

template <int N>
[[gnu::always_inline]] inline void
VoiceRenderState::finishBatchedStereoStages(const BlockInputs& in, const float* env) noexcept
{
    // finishBatchedSlot's stereo end and the output stages in one pass on each channel: each
    // frame's slot output times the output gain (balanced, times the pan law's gain of its
    // channel first), then times the envelope. The stages take the output pan (a stereo signal
    // keeps no mapping pan past the processors).
    auto& slot = processorSlots[static_cast<std::size_t>(batchedSlot.slot)];
    float* wetLeft = batchedSlot.wet;
    float* wetRight = wetLeft + VoiceSignal::maxFrames;
    slot.processor->finishBatchedStereo(wetLeft, wetRight);
    batchedSlot.endStereoWait();
    const float x = in.outputPan;
    if (!(x == 0.f))
        outputPanGains.keep(x);
    if (!(slot.restsOnTargets && outputGain.steadyFrames == N))
        return finishBatchedStereoPass<N, false>(slot, wetLeft, wetRight, env, x);
    if (!heldPassWide)
        return finishBatchedStereoPass<N, true>(slot, wetLeft, wetRight, env, x);
    const float scale = VoiceRenderState::PanGains::stereoScale;
    heldStereoBatchedPass8<N>(wetLeft, wetRight, signal.channel[0], signal.channel[1], env,
                              slot.mixRamp.previous, slot.outputRamp.previous, outputGain.previous,
                              x == 0.f ? 1.f : scale * outputPanGains.left,
                              x == 0.f ? 1.f : scale * outputPanGains.right, !(x == 0.f));
}

template <int N, bool Held>
[[gnu::always_inline]] inline void
VoiceRenderState::finishBatchedStereoPass(const ProcessorSlot& slot, const float* wetLeft,
                                          const float* wetRight, const float* env, float x) noexcept
{
    float* l = signal.channel[0];
    float* r = signal.channel[1];
    const float* post = outputGain.line;
    const __m128 mixHeld = _mm_set1_ps(slot.mixRamp.previous);
    const __m128 gainHeld = _mm_set1_ps(slot.outputRamp.previous);
    const __m128 postHeld = _mm_set1_ps(outputGain.previous);
    const auto slotOutput = [&](const float* wet, const float* dry, int k) {
        return Held ? mixMonoSlot4(mixHeld, gainHeld, wet, dry, k)
                    : mixMonoSlot4(slot, wet, dry, k);
    };
    const auto postAt = [&](int k) { return Held ? postHeld : _mm_loadu_ps(post + k); };
    if (x == 0.f)
    {
        for (int k = 0; k < N; k += 4)
        {
            const __m128 p = postAt(k);
            const __m128 e = _mm_loadu_ps(env + k);
            const __m128 yl = _mm_mul_ps(_mm_mul_ps(slotOutput(wetLeft, l, k), p), e);
            const __m128 yr = _mm_mul_ps(_mm_mul_ps(slotOutput(wetRight, r, k), p), e);
            _mm_storeu_ps(l + k, yl);
            _mm_storeu_ps(r + k, yr);
        }
        return;
    }
    const float scale = VoiceRenderState::PanGains::stereoScale;
    const __m128 gl = _mm_set1_ps(scale * outputPanGains.left);
    const __m128 gr = _mm_set1_ps(scale * outputPanGains.right);
    for (int k = 0; k < N; k += 4)
    {
        const __m128 p = postAt(k);
        const __m128 e = _mm_loadu_ps(env + k);
        const __m128 yl = slotOutput(wetLeft, l, k);
        const __m128 yr = slotOutput(wetRight, r, k);
        _mm_storeu_ps(r + k, _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(yr, gr), p), e));
        _mm_storeu_ps(l + k, _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(yl, gl), p), e));
    }
}

template <bool Stereo> [[gnu::always_inline]] inline void Voice::finishBatchedBlockAs() noexcept
{
    // The render state's stages and the voice's end in one body: a steady block ends with its
    // stages, a full or moving-target one goes on to the full block's end.
    auto& rs = renderState;
    const auto& in = rs.blockInputs;
    const bool steady = rs.batchedSlot.steady;
    const bool oversampled = in.frames > 16;
    const float* env = oversampled ? rs.envelopes32[0].outputBlock : rs.envelopes[0].outputBlock;
    if (oversampled)
        rs.finishBatchedStages<32, Stereo>(in, env);
    else
        rs.finishBatchedStages<16, Stereo>(in, env);
    if (steady)
        return;
    bool fadeEnded{false};
    const bool goesOn = rs.closeBlock(rs.envelopes[0].isFinished(), fadeBlocksLeft, fadeEnded);
    endFullBlock(goesOn, fadeEnded, batchedBlockMayHold, false);
}

__attribute__((section(".text.hot.voice_block"))) void
Voice::finishBatchedMonoBlock(void* voice) noexcept
{
    static_cast<Voice*>(voice)->finishBatchedBlockAs<false>();
}

__attribute__((section(".text.hot.voice_block"))) void
Voice::finishBatchedStereoBlock(void* voice) noexcept
{
    auto& v = *static_cast<Voice*>(voice);
    v.renderState.waitingBlockEnd = &finishBatchedMonoBlock;
    v.finishBatchedBlockAs<true>();
}

[[gnu::always_inline]] inline void Voice::endFullBlock(bool goesOn, bool fadeEnded, bool mayHold,
                                                       bool plain) noexcept
{
    auto& rs = renderState;
    const auto& in = rs.blockInputs;
    const GroupContext* group = zone->group();
    aegRunning = !rs.envelopes[0].isFinished();
    // A voice with processors plays on after its samples end while they ring; once they hold
    // nothing that could sound it ends as a voice without processors does when its samples
    // end (it would add only zeros). A legato group's voice plays on: its next note takes over.
    // A playing generator answers first, as it does in nearly every block.
    if (goesOn && rs.hasProcessors() && rs.restsInSilence() && !renderIsLegato(group))
        goesOn = false;
    if (!goesOn)
    {
        if (renderIsLegato(group) && fadeBlocksLeft == -1)
        {
            isDormant = true;
        }
        else
        {
            isVoicePlaying = false;
            if (fadeEnded && engine)
                engine->voiceDisplayDirty = true;
        }
    }
    // The next block may be a steady one when this one read the same inputs it will and left
    // the voice steady; a voice that is not plain keeps its matrix's slots to compare.
    // While a failed steady block's pause lasts, the blocks that could leave the voice steady
    // count it down instead.
    const bool mayLeaveSteady = mayHold && goesOn && pitchInputsKnown && fadeBlocksLeft == -1;
    if (mayLeaveSteady && steadyPause > 0)
        --steadyPause;
    else if (mayLeaveSteady)
    {
        // A level that a row drives may keep moving in the steady blocks, and so, while the
        // level holds, may a pitch offset and the processors' slot of a further envelope that
        // has not reached its sustain.
        const auto levelSlot = plain ? std::int8_t{-1} : drivenLevelSlot(*this);
        SteadyGlide glide{};
        if (!plain && levelSlot < 0)
            glide = findSteadyGlide(*this);
        if (plain ? rs.holdsSteady(isOversampled, in.frames)
                  : samplePlaybackStarted &&
                        rs.holdsSteadyWithModulation(in, levelSlot >= 0, glide.envelopes()))
        {
            steadyInputsKnown = true;
            steadyDecays = false;
            steadyBlockModulated = !plain;
            steadyLevelSlot = levelSlot;
            steadyPitchSlot = plain || levelSlot >= 0 ? std::int8_t{-1} : drivenPitchSlot(*this);
            keptPitchLfo = -1;
            steadyProcessorSlot = glide.processorSlot;
            steadyMovingEnvelope = glide.envelope;
            steadyFollows = static_cast<std::uint8_t>((levelSlot >= 0 ? followsLevel : 0u) |
                                                      (glide.envelope >= 0 ? followsEnvelope : 0u));
            if (!plain)
                matrix->recordValues();
            zone->keepSteadySettings();
        }
    }
    // The next block may be a moving-target block when only processor targets on one slot, the
    // pitch offset and the level may have moved. After a full block the slots are found and the
    // matrix's values are recorded; a moving-target block keeps both (the slots follow from the
    // note's binding, and the other slots hold the values recorded). A moving-target block
    // changes nothing else the full block's test reads: it ran only with the pause over, the
    // note unfaded, the stored settings, the processors, the pitch's inputs and the play gate as
    // the full block left them and its inputs known, so only the note's end and a steady record
    // end the moving-target blocks.
    if (movingTargetValuesKept)
    {
        if (!goesOn || steadyInputsKnown)
            movingTargetNext = false;
    }
    else if (goesOn && !plain && movingInputsKnown && !steadyInputsKnown && fadeBlocksLeft == -1 &&
             samplePlaybackStarted && storedInputsKnown && rs.builtProcessors == storedSlots &&
             pitchInputsKnown && in.playingGate > 0.1f)
    {
        if (movingTargetPause > 0)
        {
            --movingTargetPause;
            movingTargetNext = false;
        }
        else
        {
            movingTargetNext = findMovingTargetSlots(*this, movingTargetSlots);
            if (movingTargetNext)
            {
                matrix->recordValues();
                movingTargetInputsTried = movingTargetInputsKept = false;
                movingTargetLfo = movingTargetSecondLfo = -1;
            }
        }
    }
    else
        movingTargetNext = false;
    // The key-change pulse (0 or 1) lasts one block.
    keyChangePulse = 0.f;
}

void Voice::endPausedFullBlock(void* voice, void* partner,
                               nxa::filters::LaneBlockBatch& batch) noexcept
{
    // The voice's end of a full block whose stages waited (finishBatchedBlock), here once
    // they ran.
    auto& v = *static_cast<Voice*>(voice);
    auto& rs = v.renderState;
    rs.decimatePausedBlock(partner);
    if (!rs.runPausedFullStages(batch))
        return;
    bool fadeEnded{false};
    const bool goesOn = rs.closeBlock(rs.envelopes[0].isFinished(), v.fadeBlocksLeft, fadeEnded);
    v.endFullBlock(goesOn, fadeEnded, v.batchedBlockMayHold, false);
}
} // namespace klvn::voice
