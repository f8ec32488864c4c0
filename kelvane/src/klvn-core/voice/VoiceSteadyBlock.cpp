// The steady block's bodies for the slots that move while the voice holds steady: a kept
// vibrato, a moving envelope on the processors, both, and the body of every case; the pitch a
// moved pitch offset's slot gives. `Voice::processSteadyBlock` (voice/VoiceBlock.cpp) calls them.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "voice/GeneratorIncrement.h"
#include "voice/Voice.h"
#include "voice/VoiceRenderHelpers.h"
#include "voice/modulation/MatrixEndpoints.h"
#include "voice/modulation/VoiceSourceLayout.h"

namespace klvn::voice
{
// The tail of a steady block whose processors' slot follows moving envelope `envelope`, once
// the slot took its value: the processors' targets from it, then the envelope's block.
[[gnu::always_inline]] inline void Voice::followSteadyEnvelope(std::size_t envelope) noexcept
{
    auto& rs = renderState;
    auto& in = rs.blockInputs;
    // The driven targets (those readDrivenProcessorTargets reads, float parameters alone: see
    // findSteadyGlide) into the block inputs, and into their slots' parameters as the slot's
    // block would take them as it begins: the slot's mix and level, which hold, rest on their
    // ramps as before (a slot whose ramps move takes every target itself).
    using P = modulation::MatrixEndpoints::ProcessorTarget;
    const auto& d = endpoints->driven;
    for (std::size_t k = 0; k < d.processorTargetsListed; ++k)
    {
        const auto s = static_cast<std::size_t>(d.listedProcessorTargets[k] >> 4);
        const auto i = static_cast<std::size_t>(d.listedProcessorTargets[k] & 15u) - P::fp0;
        if (((storedSlots >> s) & 1u) == 0)
            continue;
        const float value = *d.listedProcessorConsumers[k];
        in.processorTargets[s].floatParams[i] = value;
        rs.processorSlots[s].floatValues[i] = value;
    }
    // An envelope that held its sustain through the last block gave the slot its last value
    // (and its block would change nothing): from the next block on the slot holds as recorded
    // now. Else the envelope runs its block, as the full block runs it, after the slot read its
    // last output.
    if (rs.envelopes[envelope].heldSustain() &&
        (!isOversampled || rs.envelopes32[envelope].heldSustain()))
    {
        steadyMovingEnvelope = -1;
        steadyProcessorSlot = -1;
        matrix->recordValues();
        keptPitchLfo = -1;
        steadyFollows = 0;
        return;
    }
    if (isOversampled || !rs.runSteadyDecay(in, envelope))
        rs.runMovingEnvelope(in, envelope);
}

// After the slots of a block that follows moving envelope `steadyMovingEnvelope` took their
// values: the pitch a pitch offset's slot gives, then the envelope's tail above.
[[gnu::always_inline]] inline bool Voice::followSteadyPitchAndEnvelope() noexcept
{
    if (steadyPitchSlot >= 0 && !takeSteadyPitch())
        return false;
    followSteadyEnvelope(static_cast<std::size_t>(steadyMovingEnvelope));
    return true;
}

// The lone-vibrato branch of processSteadySlots, with nothing else of that body around it: its
// registers and frame are those of the LFO, the slot and the pitch alone.
__attribute__((section(".text.hot.voice_block"))) [[gnu::noinline]] bool
Voice::processKeptVibrato() noexcept
{
    const auto k = static_cast<std::size_t>(keptPitchLfo);
    if (!matrix->inputsAsKeptBut(static_cast<std::size_t>(steadyPitchSlot)) ||
        !lfos.processKeptCurveSlot(static_cast<int>(k), zone->modulatorStorage[k], isGated))
        return processEverySteadySlot();
    return takeSteadyPitch(matrix->processMovingSlotFrom(lfos.slots[k].output));
}

// The branch of processSteadySlots for a processors' slot that follows a moving envelope with
// no kept vibrato, in a body of its own as above.
__attribute__((section(".text.hot.voice_block"))) [[gnu::noinline]] bool
Voice::processKeptEnvelope() noexcept
{
    if (!matrix->inputsAsKeptBut(static_cast<std::size_t>(steadyProcessorSlot)))
        return processEverySteadySlot();
    matrix->processMovingSlot();
    return followSteadyPitchAndEnvelope();
}

// The same for a kept vibrato over a processors' slot that follows a moving envelope.
__attribute__((section(".text.hot.voice_block"))) [[gnu::noinline]] bool
Voice::processKeptVibratoAndEnvelope() noexcept
{
    const auto k = static_cast<std::size_t>(keptPitchLfo);
    if (!matrix->inputsAsKeptButSlots(pitchAndProcessorSlots()) ||
        !lfos.processKeptCurveSlot(static_cast<int>(k), zone->modulatorStorage[k], isGated))
        return processEverySteadySlot();
    matrix->processMovingSlots();
    return followSteadyPitchAndEnvelope();
}

// A kept vibrato, a moving envelope on the processors or both take their block in a body of
// their own while the inputs kept for them hold; any other (or one whose kept inputs moved)
// through the body of every case.
__attribute__((section(".text.hot.voice_block"))) [[gnu::noinline]] bool
Voice::processSteadySlots() noexcept
{
    const bool envelopeMoves = steadyMovingEnvelope >= 0;
    if (keptPitchLfo >= 0)
        return envelopeMoves ? processKeptVibratoAndEnvelope() : processKeptVibrato();
    if (envelopeMoves)
        return processKeptEnvelope();
    return processEverySteadySlot();
}

[[gnu::noinline]] bool Voice::processEverySteadySlot() noexcept
{
    // The pitch offset's slot may move (a vibrato), and the processors' (a filter's envelope
    // that still decays): while the inputs kept but the moving sources' hold, those sources'
    // slots alone run.
    const bool pitchMoves = steadyPitchSlot >= 0;
    const std::int8_t e = steadyMovingEnvelope;
    const auto processorSlot = static_cast<std::size_t>(steadyProcessorSlot);
    bool kept{false};
    if (e >= 0 && keptPitchLfo >= 0)
    {
        // Both move (a vibrato over a filter's envelope that still decays): `keepLfoModulation`
        // kept the inputs but LFO k's output and the envelope's, and the LFO as the vibrato's
        // path keeps it. The LFO runs first, then the two slots from their sources, as the
        // matrix would take them after the modulators' block (the envelope's output is its last
        // block's until it runs below).
        const auto k = static_cast<std::size_t>(keptPitchLfo);
        kept = matrix->inputsAsKeptButSlots(pitchAndProcessorSlots()) &&
               lfos.processKeptCurveSlot(static_cast<int>(k), zone->modulatorStorage[k], isGated);
        if (kept)
            matrix->processMovingSlots();
    }
    else if (e >= 0)
    {
        kept = matrix->inputsAsKeptBut(processorSlot);
        if (kept)
            matrix->processMovingSlot();
    }
    else if (keptPitchLfo >= 0 &&
             matrix->inputsAsKeptBut(static_cast<std::size_t>(steadyPitchSlot)))
    {
        // `keepPitchModulation` kept LFO k as a running, unsynced curve slot right after
        // `processModulation` ran it, and nothing but the steady blocks' modulation runs it
        // while the record stands (see processKeptLevelModulation): the LFO, the pitch offset's
        // slot from its output and the pitch from the slot, in one body.
        const auto k = static_cast<std::size_t>(keptPitchLfo);
        if (lfos.processKeptCurveSlot(static_cast<int>(k), zone->modulatorStorage[k], isGated))
            return takeSteadyPitch(matrix->processMovingSlotFrom(lfos.slots[k].output));
    }
    if (!kept)
    {
        processModulation();
        // The slots the block follows take this block's values into the record, and every
        // other one must hold the value recorded.
        auto& recorded = matrix->recordedValues;
        const auto& values = matrix->modulatedValues;
        for (const std::int8_t s : {steadyPitchSlot, steadyProcessorSlot})
            if (s >= 0)
                recorded[static_cast<std::size_t>(s)] = values[static_cast<std::size_t>(s)];
        if (!matrix->valuesAsRecorded())
            return false;
        // Only the rows' inputs can move the slots while every LFO rests and no phasor is read
        // (the zone's record holds the flags that would set them running); the moving
        // envelope's output is the one input that moves then.
        keptPitchLfo = -1;
        steadyFollows &= static_cast<std::uint8_t>(~followsKeptPitchLfo);
        if (restingLfos == 0x0f && !zone->sourceUse[modulation::VoiceSourceLayout::phasorFlag])
        {
            if (e < 0)
                matrix->keepInputs();
            else
                matrix->keepInputsBut(processorSlot, &renderState.envelopes[e].output);
        }
        else if (pitchMoves)
            keepPitchModulation();
    }
    if (pitchMoves && !takeSteadyPitch())
        return false;
    if (e < 0)
        return true;
    followSteadyEnvelope(static_cast<std::size_t>(e));
    return true;
}

[[gnu::always_inline]] inline bool Voice::takeSteadyPitch(float offset) noexcept
{
    // What findPitchInputs asks when the note's fields are the recorded ones, which the pitch
    // read last: the part's bend and the tuning through the group's stamp, then the offset the
    // pitch offset's slot gives (its consumer reads that slot).
    const VoiceContext* e = engine;
    const ZoneContext& z = *zone;
    const GroupContext* group = z.group();
    if (!pitchInputsKnown || !e || !group || e->treeGeneration != pitchSettingsGeneration ||
        group->outsidePitchStamp != outsidePitchStamp)
        return false;
    if (std::bit_cast<std::uint32_t>(offset) ==
        std::bit_cast<std::uint32_t>(lastPitchInputs.zoneOffset))
        return true;
    const float blockPitch = moveZoneOffset(offset);
    // The moved offset's pitch is the one the full block would take: the voice holds steady.
    steadyInputsKnown = true;
    auto& rs = renderState;
    if (rs.generatorCount != 1)
    {
        takeBlockPitch(*this, z, blockPitch);
        return true;
    }
    // The lone generator's increment as setBlockIncrements takes it, through the pitch tables
    // in line (their plain form gives the rounding form's increment bit for bit). The tree
    // generation stood (above) and the pitch moved, so takeBlockPitch would take it too.
    auto& g = rs.generators[0];
    const auto& variant = z.variantData.variants[static_cast<std::size_t>(
        std::clamp<int>(g.variant, 0, ZoneContext::maxVariantsPerZone - 1))];
    const double semitones = variantSemitones(*this, z, variant);
    if (g.incrementForPitch < 0 || semitones != g.incrementSemitones)
    {
        g.incrementForPitch =
            incrementThroughPitchTables<false>(semitones, g.frames.sampleRate, incrementRateInv);
        g.incrementSemitones = semitones;
    }
    g.playhead.increment = g.incrementForPitch >> (isOversampled || generatorOversampled ? 1 : 0);
    incrementsKnown = true;
    incrementsGeneration = pitchSettingsGeneration;
    incrementsPitch = blockPitch;
    incrementsPitchShift = samplePitchShift;
    rs.blockInputs.processorPitch = blockPitch - 69.f;
    return true;
}

[[gnu::always_inline]] inline bool Voice::takeSteadyPitch() noexcept
{
    using M = modulation::MatrixEndpoints::MappingTarget;
    const auto* ep = endpoints;
    return takeSteadyPitch(
        ep->mapping.read(M::ptof, lastPitchInputs.zoneOffset, ep->driven.mapping));
}
} // namespace klvn::voice
