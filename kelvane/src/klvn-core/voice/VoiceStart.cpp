// The voice's start: its sample generators bound to the variants of its zone it plays, its
// modulators and processors built from the zone's stored settings; and what moves its generators
// after the start (the modulated start offset, edited markers and loops).
#include "voice/VoiceRenderBinding.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "dsp/processor/Processor.h"
#include "sample/Sample.h"
#include "voice/SampleGenerators.h"
#include "voice/Voice.h"
#include "voice/VoiceRenderHelpers.h"

namespace klvn::voice
{
SampleFrames framesOf(const sample::Sample& s) noexcept
{
    SampleFrames f;
    f.channels = std::min<std::int32_t>(s.channels, 2);
    f.frameCount = s.frameCount;
    f.sampleRate = s.sampleRate > 0 ? static_cast<double>(s.sampleRate) : 48000.0;
    for (int c = 0; c < 2; ++c)
    {
        f.floatData[c] = s.getFloatChannelData(c);
        f.int16Data[c] = s.getInt16ChannelData(c);
    }
    return f;
}

namespace
{
// What a sample generator takes from a zone variant.
GeneratorVariant generatorVariantOf(const ZoneContext::SingleVariant& v) noexcept
{
    GeneratorVariant g;
    g.startSample = v.startSample;
    g.endSample = v.endSample;
    g.startLoop = v.startLoop;
    g.endLoop = v.endLoop;
    g.interpolationType = v.interpolationType;
    g.loopActive = v.loopActive;
    g.playReverse = v.playReverse;
    g.loopMode = v.loopMode;
    g.loopDirection = v.loopDirection;
    g.loopCountWhenCounted = v.loopCountWhenCounted;
    g.loopFade = v.loopFade;
    g.loopCurve = v.loopCurve;
    return g;
}

// The increment of a variant at the voice's pitch, at the sample's rate over the voice's (engine)
// rate.
std::int64_t variantIncrement(const Voice& v, const ZoneContext& zone,
                              const ZoneContext::SingleVariant& variant, double sampleRate) noexcept
{
    return generatorIncrement(variantSemitones(v, zone, variant), sampleRate, v.incrementRateInv);
}

// The variants a voice plays: all active ones in unison mode, else its own.
void voiceVariantRange(const ZoneContext& zone, std::int8_t variant, int& start, int& end) noexcept
{
    if (zone.variantData.variantPlaybackMode == 4)
    {
        end = zone.activeVariantCount();
        start = end > 0 ? 0 : -1;
        return;
    }
    start = variant;
    end = variant + 1;
}
} // namespace

// Builds the processor of slot `s` in place, completed in the voice's order: key-tracking pitch
// (at note start only), rate, tempo, init, key tracking; on a mono signal it asks whether the
// processor keeps mono.
void buildVoiceProcessor(Voice& v, ZoneContext& z, std::size_t s, bool withPitch,
                         float pitch) noexcept
{
    auto& rs = v.renderState;
    auto& slot = rs.processorSlots[s];
    auto& storage = z.processorStorage[s];
    slot.processor = nullptr;
    slot.canProcessMono = false;
    slot.restsOnTargets = false;
    rs.builtProcessors = static_cast<std::uint8_t>(rs.builtProcessors & ~(1u << s));
    rs.batchedSlot.forgetCandidate();
    // A group-only type never runs in a voice, however its slot came to hold it.
    if (storage.type == 0 || !storage.isActive ||
        dsp::processor::getProcessorGroupOnly(storage.type) || !rs.processorBuffers)
        return;
    VoiceContext* context = v.engine;
    slot.floatValues = storage.floatParams;
    slot.intValues = storage.intParams;
    auto* p = dsp::processor::constructProcessorInPlace(
        storage.type, context ? context->processorEngine : nullptr,
        context ? context->processorPool : nullptr, (*rs.processorBuffers)[s],
        dsp::processor::processorBufferSize, storage, slot.floatValues.data(),
        slot.intValues.data(), v.isOversampled, false);
    if (!p)
        return;
    if (withPitch)
        p->setKeytrackPitch(pitch);
    const double rate = v.isOversampled ? 2.0 * v.sampleRate : v.sampleRate;
    if (p->sampleRate != rate)
    {
        p->setSampleRate(rate);
        p->onSampleRateChanged();
    }
    if (context)
        p->setTempoSource(&context->transport.tempo);
    p->init();
    p->setKeytrack(storage.isKeytracked);
    if (rs.keepsMono)
        slot.canProcessMono = p->canProcessMono();
    p->bypassed = !storage.isActive;
    slot.batched = p->batchedMonoEntries();
    slot.processor = p;
    rs.builtProcessors = static_cast<std::uint8_t>(rs.builtProcessors | (1u << s));
}

void startVoiceRender(Voice& v) noexcept
{
    auto& rs = v.renderState;
    rs.generatorCount = 0;
    rs.anyGeneratorPlaying = false;
    v.isDormant = false;
    v.generatorSetupPending = false;
    rs.rampsPrimed = false;
    v.fadeBlocksLeft = -1;
    v.steadyInputsKnown = false;
    v.incrementsKnown = false;
    v.storedInputsKnown = false;
    v.movingInputsKnown = false;
    v.movingTargetNext = false;
    v.movingTargetPause = 0;
    v.steadyPause = 0;
    v.steadyPauseNext = Voice::steadyPauseFirst;
    ZoneContext* zone = v.zone;
    if (!zone)
        return;
    const GroupContext* group = zone->group();
    v.isOversampled = group && group->outputInfo.oversample == 2;
    v.oversamplingAllowed = group && group->outputInfo.oversample != 0;
    v.generatorOversampled = v.isOversampled;
    // The voice's own decimator starts clean: the slot's last note left its state behind.
    rs.decimator = nxa::basic_blocks::dsp::HalfbandFilter{};

    // The amplitude envelope follows the sample (gate mode "sample", or a gated mode in a
    // release-triggered voice): only a "for_count" loop may hold such a voice.
    using GateMode = klvn::modulation::modulators::AdsrStorage::GateMode;
    const auto gateMode = zone->egStorage[0].gateMode;
    const bool sampleGated =
        gateMode == GateMode::SampleGated ||
        ((gateMode == GateMode::Gated || gateMode == GateMode::NoSustain) && v.isReleaseTriggered);
    v.calculateVoicePitch();

    int start{-1};
    int end{-1};
    voiceVariantRange(*zone, v.variantIndex, start, end);
    // Automatic oversampling: when the group allows it, a variant played well above its own
    // rate (other than through the hold interpolations) has all of the note's generators
    // render at twice the rate, and the voice decimates them itself.
    if (v.oversamplingAllowed && !v.generatorOversampled)
        for (int k = std::max(start, 0);
             start >= 0 && k < end && k < ZoneContext::maxVariantsPerZone; ++k)
        {
            const auto& variant = zone->variantData.variants[static_cast<std::size_t>(k)];
            const auto& sample = zone->samplePointers[static_cast<std::size_t>(k)];
            if (!variant.active || !sample || sample->isMissing)
                continue;
            const auto increment =
                variantIncrement(v, *zone, variant, framesOf(*sample).sampleRate);
            if (generatorWantsOversampling(increment, variant.interpolationType))
            {
                v.generatorOversampled = true;
                break;
            }
        }
    const auto blockSize = static_cast<std::int16_t>(v.generatorOversampled ? 32 : 16);
    bool missing{false};
    for (int k = std::max(start, 0); start >= 0 && k < end && k < ZoneContext::maxVariantsPerZone;
         ++k)
    {
        const auto& variant = zone->variantData.variants[static_cast<std::size_t>(k)];
        const auto& sample = zone->samplePointers[static_cast<std::size_t>(k)];
        if (!variant.active)
            continue;
        // One missing sample among the variants a note plays silences the whole note.
        if (!sample || sample->isMissing)
        {
            missing = true;
            break;
        }
        auto& g = rs.generators.start(static_cast<std::size_t>(rs.generatorCount));
        const auto frames = framesOf(*sample);
        const auto gv = generatorVariantOf(variant);
        std::int64_t increment = variantIncrement(v, *zone, variant, frames.sampleRate);
        if (v.isOversampled || v.generatorOversampled)
            increment >>= 1;
        if (!startSampleGenerator(g, frames, gv, generatorLoopEngaged(gv, sampleGated), increment,
                                  blockSize))
            continue;
        g.variant = static_cast<std::int16_t>(k);
        zone->variantsPlayed = static_cast<std::uint16_t>(zone->variantsPlayed | (1u << k));
        auto& mix = rs.variantMix[static_cast<std::size_t>(rs.generatorCount)];
        mix.normalizationAmplitude = variant.normalizationAmplitude;
        mix.amplitude = variant.amplitude;
        mix.pan = variant.pan;
        mix.mono = frames.channels < 2;
        ++rs.generatorCount;
    }
    if (missing)
        rs.generatorCount = 0;
    rs.firstGeneratorVariant =
        static_cast<std::int8_t>(rs.generatorCount > 0 ? rs.generators[0].variant : -1);
    rs.firstGeneratorGate = firstGeneratorGateOf(rs, *zone);
    rs.anyGeneratorPlaying = rs.generatorCount > 0;
    // The signal stays mono while every generator is mono and centred.
    rs.keepsMono = rs.generatorCount > 0;
    for (int k = 0; k < rs.generatorCount; ++k)
    {
        const auto& mix = rs.variantMix[static_cast<std::size_t>(k)];
        rs.keepsMono = rs.keepsMono && mix.mono && !(std::fabs(mix.pan) > 0.001f);
    }
    rs.firstMixLeavesSignal =
        rs.generatorCount > 0 && rs.variantMix[0].leavesFirstAsItIs(rs.keepsMono);
    rs.firstMixDirect =
        rs.generatorCount > 0 && rs.variantMix[0].leavesFirstAsItIs(rs.keepsMono, true);
    rs.steadyPlan.variantGain = rs.variantMix[0].gain();

    std::array<VoiceRenderState::EnvelopeBlockInputs, VoiceRenderState::envelopeCount> envelopes{};
    for (std::size_t e = 0; e < envelopes.size(); ++e)
        envelopes[e] = storedEnvelopeInputs(zone->egStorage[e]);
    rs.startModulators(envelopes, &zone->audioSourceStorage, v.sampleRate, v.isOversampled);
    rs.pausedBlockOwner = {&v, &Voice::endPausedFullBlock};
    rs.waitingBlockEnd = &Voice::finishBatchedMonoBlock;
    rs.stereoWaitingBlockEnd = &Voice::finishBatchedStereoBlock;

    // Processors, with their mix and output ramps starting at their targets.
    rs.destroyProcessors();
    const float pitch = v.calculateVoicePitch() - 69.f;
    for (std::size_t s = 0; s < rs.processorSlots.size(); ++s)
    {
        const auto& storage = zone->processorStorage[s];
        auto& slot = rs.processorSlots[s];
        slot.mixRamp.snapTo(storage.mix);
        slot.outputRamp.snapTo(processorOutputGain(storage.outputLevel));
        buildVoiceProcessor(v, *zone, s, true, pitch);
    }
}

void applyStartOffset(Voice& v, const ZoneContext& z, float offset) noexcept
{
    auto& rs = v.renderState;
    for (int k = 0; k < rs.generatorCount; ++k)
    {
        auto& g = rs.generators[static_cast<std::size_t>(k)];
        if (g.variant < 0 || g.variant >= ZoneContext::maxVariantsPerZone ||
            g.frames.frameCount <= 0)
            continue;
        const auto& variant = z.variantData.variants[static_cast<std::size_t>(g.variant)];
        const double length = static_cast<double>(g.frames.frameCount);
        const double shift = static_cast<double>(offset) * length;
        double at{0.0};
        // The generator holds the variant's markers clamped into the sample.
        const double start = g.playhead.playStart;
        const double end = g.playhead.playEnd;
        if (variant.playReverse)
            at = std::clamp(end - shift, std::min(start, length - 1.0), length - 1.0);
        else
            at = std::clamp(start + shift, 0.0, std::max(0.0, end));
        g.playhead.position = static_cast<std::int32_t>(at);
        g.playhead.fraction = 0;
    }
}

void refreshVoicePlayBounds(Voice& v) noexcept
{
    if (!v.zone)
        return;
    auto& rs = v.renderState;
    for (int k = 0; k < rs.generatorCount; ++k)
    {
        auto& g = rs.generators[static_cast<std::size_t>(k)];
        if (g.variant < 0 || g.variant >= ZoneContext::maxVariantsPerZone)
            continue;
        // A sample that was replaced or is missing now keeps the generator as it is.
        const auto& sample = v.zone->samplePointers[static_cast<std::size_t>(g.variant)];
        if (!sample || sample->isMissing)
            continue;
        refreshSampleGenerator(
            g,
            generatorVariantOf(v.zone->variantData.variants[static_cast<std::size_t>(g.variant)]),
            framesOf(*sample).frameCount);
    }
}
} // namespace klvn::voice
