// The helpers both halves of a voice's render use: its start (voice/VoiceStart.cpp) and its
// block (voice/VoiceBlock.cpp, the steady block's bodies in voice/VoiceSteadyBlock.cpp). A
// variant's pitch, the stored envelope settings and the first generator's gate are plain inline
// functions, which the compiler inlines into every caller as it did when both halves were one
// file (forcing it changes the full block's register use); the processor's build is
// VoiceStart.cpp's, which the block calls to rebuild one. Internal to this folder; nothing
// outside it includes this.
#pragma once

#include <algorithm>
#include <cstddef>
#include <bit>
#include <cstdint>

#include "voice/Voice.h"
#include "voice/VoiceRenderState.h"

namespace klvn::voice
{
// A variant's distance from its root key in semitones at the voice's pitch: with the part's
// tuning, the variant's own offset and the voice's sample pitch shift.
inline double variantSemitones(const Voice& v, const ZoneContext& zone,
                               const ZoneContext::SingleVariant& variant) noexcept
{
    const GroupContext* g = zone.group();
    const PartContext* p = g ? g->part() : nullptr;
    return static_cast<double>(v.pitch) - zone.mapping.rootKey +
           (p ? p->configuration.tuning : 0.f) + variant.pitchOffset + v.samplePitchShift;
}

// The channel bend in keys, by the bend range of its direction.
inline float channelBendKeys(const Voice::PitchInputs& in) noexcept
{
    const float b = in.channelBend;
    return b * (b > 0.f ? in.bendUp : -in.bendDown);
}

// The pitch before the glide and the tuning's part: key tracking about the zone's root, the
// zone's offset and the group's tuning, then the bends and the expression's tuning that the
// tuning is not asked about. Its terms are added in one order on every path, so that a pitch
// taken again from the same inputs keeps its bits.
[[gnu::always_inline]] inline float untunedPitchSum(const Voice::PitchInputs& in) noexcept
{
    const float a = in.noteBend;
    const float e = in.expressionTuning;
    const float f = (in.noteKey - in.root) * in.tracking + in.root + in.zoneOffset + in.groupTuning;
    if (in.tuneEveryBlock == 0)
        return channelBendKeys(in) + a + f + e;
    float l = in.mpeTuningAware != 0 ? f : f + e + a;
    if (in.bendTuningAware == 0)
        l += channelBendKeys(in);
    return l;
}

[[gnu::always_inline]] inline float Voice::moveZoneOffset(float zoneOffset) noexcept
{
    // Only the offset moved: the tuning was asked the same question, so its part of the sum
    // stands, and the key fields do not read the offset.
    steadyInputsKnown = false;
    auto& in = lastPitchInputs;
    in.zoneOffset = zoneOffset;
    const float m =
        in.tuneEveryBlock != 0 ? lastTuningFraction + lastTuningOffset : in.startTuningOffset;
    pitch = in.glideOffset + untunedPitchSum(in) + m;
    keytrackOctaves[2] = (pitch - in.root) / 12.f;
    return pitch;
}

// The stored settings of envelope `e` of the zone as one block's inputs.
inline VoiceRenderState::EnvelopeBlockInputs
storedEnvelopeInputs(const klvn::modulation::modulators::AdsrStorage& eg) noexcept
{
    VoiceRenderState::EnvelopeBlockInputs in;
    auto& v = in.values;
    v.delay = eg.delay;
    v.attack = eg.attack;
    v.hold = eg.hold;
    v.decay = eg.decay;
    v.sustain = eg.sustain;
    v.release = eg.release;
    v.attackShape = eg.aShape;
    v.decayShape = eg.dShape;
    v.releaseShape = eg.rShape;
    v.tempoSync = eg.tsync;
    in.gateMode = static_cast<std::int32_t>(eg.gateMode);
    in.rateOctaves = eg.rateMul;
    return in;
}

// The envelopes' gate the play mode of the first generator's variant in `z` gives (see
// `VoiceRenderState::firstGeneratorGate`).
inline std::int8_t firstGeneratorGateOf(const VoiceRenderState& rs, const ZoneContext& z) noexcept
{
    const auto vi =
        std::clamp<int>(rs.firstGeneratorVariant, 0, ZoneContext::maxVariantsPerZone - 1);
    const auto playMode = z.variantData.variants[static_cast<std::size_t>(vi)].playMode;
    return static_cast<std::int8_t>(playMode == 0 ? 0 : (playMode == 1 ? 1 : 2));
}

// Each generator's increment from the voice's pitch, its variant's offset and its sample's own
// rate (halved when the voice renders at twice the rate): the block's (voice/VoiceBlock.cpp).
void setBlockIncrements(Voice& v, const ZoneContext& z) noexcept;

// The block's pitch taken by bound or plain voice `v`: each generator's increment is taken
// afresh only when something it reads moved (an edit moves the engine's tree generation), and
// the processors' key tracking follows the pitch.
[[gnu::always_inline]] inline void takeBlockPitch(Voice& v, const ZoneContext& z,
                                                  float blockPitch) noexcept
{
    const auto bits = [](float x) { return std::bit_cast<std::uint32_t>(x); };
    const std::uint64_t generation = v.engine ? v.engine->treeGeneration : 0;
    if (!v.incrementsKnown || !v.engine || generation != v.incrementsGeneration ||
        bits(blockPitch) != bits(v.incrementsPitch) ||
        bits(v.samplePitchShift) != bits(v.incrementsPitchShift))
    {
        setBlockIncrements(v, z);
        v.incrementsKnown = v.engine != nullptr;
        v.incrementsGeneration = generation;
        v.incrementsPitch = blockPitch;
        v.incrementsPitchShift = v.samplePitchShift;
    }
    v.renderState.blockInputs.processorPitch = blockPitch - 69.f;
}

// Builds the processor of slot `s` in place, completed in the voice's order: key-tracking pitch
// (at note start only), rate, tempo, init, key tracking; on a mono signal it asks whether the
// processor keeps mono.
void buildVoiceProcessor(Voice& v, ZoneContext& z, std::size_t s, bool withPitch,
                         float pitch) noexcept;
} // namespace klvn::voice
