// The voice's life as the engine sees it: construction in a slot, the start of a note, its pitch
// and per-note controls, and its end. It touches the zone, its group and part, the engine's
// tuning and the voice manager.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "dsp/StaticTables.h"
#include "voice/VoiceRenderBinding.h"
#include "messaging/MessageController.h"
#include "utils/Logging.h"
#include "voice/Voice.h"
#include "voice/VoiceRenderHelpers.h"
#include "voice/modulation/MatrixEndpoints.h"
#include "voice/modulation/VoiceSourceLayout.h"
#include "tuning/TuningProvider.h"

namespace klvn::voice
{
namespace
{
// Runs on the serialization thread, from the record a voice start posts.
void logUnimplementedVoiceShape(std::int32_t shape, std::int32_t)
{
    KLVN_LOG_WARNING("Unimplemented modulator shape " + std::to_string(shape));
}
} // namespace

Voice::Voice(VoiceContext* e, ZoneContext* z) noexcept : engine(e), zone(z)
{
    for (std::size_t i = 0; i < expressionSmoothers.size(); ++i)
        expressionSmoothers[i].destination = &noteExpressions[i];
    if (zone)
        setVariantIndex(zone->lastPlayedVariant);
}

const GroupContext* Voice::group() const noexcept
{
    return zone ? zone->group() : nullptr;
}

const PartContext* Voice::part() const noexcept
{
    const auto* g = group();
    return g ? g->part() : nullptr;
}

void Voice::setVariantIndex(std::int8_t index) noexcept
{
    variantIndex = index;
    variantIndexFloat = static_cast<float>(index);
    variantPosition = 0.f;
    if (!zone || index < 0)
        return;
    const auto& v = zone->variantData.variants;
    if (v[0].active && v[1].active)
    {
        const auto n = zone->activeVariantCount();
        variantPosition = static_cast<float>(index) / static_cast<float>(n - 1);
    }
}

std::int32_t Voice::quickFadeBlocks() const noexcept
{
    const double rate = std::max(sampleRate, 44100.0);
    const auto blocks = static_cast<std::int32_t>(std::ceil(rate * 8.0 / 48000.0));
    return isOversampled ? 2 * blocks : blocks;
}

void Voice::voiceStarted() noexcept
{
    noteExpressions = {1.f, 0.5f, 0.f, 0.f, 0.f, 0.f, 0.f};
    for (auto& s : expressionSmoothers)
    {
        s.active = false;
        s.step = 0.f;
    }
    movingExpressionCount = 0;

    const auto* g = group();
    const auto oversample = g ? g->outputInfo.oversample : 0;
    isOversampled = oversample == 2;
    oversamplingAllowed = oversample != 0;
    generatorOversampled = isOversampled;

    if (engine)
    {
        const auto* p = part();
        const bool skip = p && p->configuration.skipTuning;
        startTuningOffset = engine->tuningProvider->pitchOffsetForNote(channel, noteKey, key, skip);
        tuneEveryBlock = engine->runtimeConfig.tuningMode != RuntimeConfig::MTS_NOTE_ON;
        startSongPositionBeats = engine->transport.runningPositionBeats;
    }
    startOffsetPending = true;
    // The matrix is bound before the envelopes, LFOs and processors start: they read their
    // settings through the consumer pointers the binding sets.
    bindModulation();
    // The sample generators and the amplitude envelope start with the note.
    startVoiceRender(*this);
    if (zone)
        zone->addVoice(this);
}

::klvn::modulation::modulators::TransportState Voice::modulatorTransport() const noexcept
{
    ::klvn::modulation::modulators::TransportState t;
    if (engine)
    {
        t.tempo = engine->transport.tempo;
        t.songPositionBeats = engine->transport.hostSongPositionBeats;
        t.songPositionSeconds = engine->transport.hostSongPositionSeconds;
    }
    return t;
}

::klvn::modulation::shared::ModulatorSlotValues Voice::lfoValues(std::size_t k) const noexcept
{
    auto v =
        ::klvn::modulation::shared::ModulatorSlotValues::fromStorage(zone->modulatorStorage[k]);
    if (!endpoints)
        return v;
    using T = modulation::MatrixEndpoints::LFOTarget;
    const auto& t = endpoints->lfo[k];
    const std::uint32_t driven = endpoints->driven.lfo[k];
    // An LFO no row drives reads its stored settings, which its consumers point at.
    if (driven == 0)
        return v;
    v.rate = t.read(T::rate, v.rate, driven);
    v.ampl = t.read(T::ampl, v.ampl, driven);
    v.rtrg = t.read(T::rtrg, v.rtrg, driven);
    v.cdfn = t.read(T::cdfn, v.cdfn, driven);
    v.cang = t.read(T::cang, v.cang, driven);
    v.cdel = t.read(T::cdel, v.cdel, driven);
    v.catk = t.read(T::catk, v.catk, driven);
    v.crel = t.read(T::crel, v.crel, driven);
    v.edly = t.read(T::edly, v.edly, driven);
    v.eatk = t.read(T::eatk, v.eatk, driven);
    v.ehld = t.read(T::ehld, v.ehld, driven);
    v.edcy = t.read(T::edcy, v.edcy, driven);
    v.esus = t.read(T::esus, v.esus, driven);
    v.erel = t.read(T::erel, v.erel, driven);
    v.eash = t.read(T::eash, v.eash, driven);
    v.edsh = t.read(T::edsh, v.edsh, driven);
    v.ersh = t.read(T::ersh, v.ersh, driven);
    v.erml = t.read(T::erml, v.erml, driven);
    return v;
}

void Voice::drawRandomValues() noexcept
{
    if (!engine || !zone)
        return;
    auto& rng = engine->rng;
    using Style = ::klvn::modulation::modulators::RandomStorage::Style;
    for (std::size_t k = 0; k < randomValues.size(); ++k)
    {
        const float u = rng.unipolar();
        float v{0.f};
        switch (zone->miscSourceStorage.randoms[k].style)
        {
        case Style::u01:
            v = u;
            break;
        case Style::ubp:
            v = 2.f * u - 1.f;
            break;
        case Style::nm:
        case Style::hfn:
        {
            // Box-Muller from two uniform draws.
            const double a = std::max(1e-12, static_cast<double>(u));
            const double b = rng.unipolar();
            v = static_cast<float>(std::sqrt(-2.0 * std::log(a)) * std::cos(2.0 * M_PI * b));
            if (zone->miscSourceStorage.randoms[k].style == Style::hfn)
                v = std::fabs(v);
            break;
        }
        case Style::bop:
            v = u < 0.5f ? 1.f : 0.f;
            break;
        case Style::bon:
            v = u < 0.5f ? -1.f : 0.f;
            break;
        case Style::ter:
            v = static_cast<float>(rng.uniform(-1, 2));
            break;
        }
        randomValues[k] = v;
    }
}

void Voice::bindModulation() noexcept
{
    endpoints = nullptr;
    matrix = nullptr;
    // Without a matrix the position sources are kept as ever; the binding below asks its rows.
    renderState.positionSourcesRead = true;
    brightnessValue = 2.f * noteExpressions[noteExpressionBrightness] - 1.f;
    samplePitchShift = 0.f;
    envelopeRetriggerLast.fill(0.f);
    samplePlaybackStarted = false;
    // The slots start again below, their retrigger values from the bound targets.
    restingLfos = 0;
    if (!engine || !zone || slotIndex < 0 ||
        static_cast<std::size_t>(slotIndex) >= engine->slotCount)
        return;
    const auto slot = static_cast<std::size_t>(slotIndex);
    auto* ep = engine->slotEndpoints[slot].get();
    auto* m = engine->slotMatrices[slot].get();
    if (!ep || !m)
        return;
    endpoints = ep;
    matrix = m;
    for (std::size_t k = 0; k < lfos.slots.size(); ++k)
        lfos.slots[k].kind =
            static_cast<::klvn::modulation::shared::ModulatorSlotKind>(modulation::lfoKindForShape(
                static_cast<std::int32_t>(zone->modulatorStorage[k].modulatorShape)));
    drawRandomValues();
    if (engine->bindMatrix)
        engine->bindMatrix(*ep, *m, *zone, *this);

    // The LFOs and phasors start from the bound values.
    const auto transport = modulatorTransport();
    lfos.setModulatorSampleRate(sampleRate, sampleRateInv);
    std::array<::klvn::modulation::shared::ModulatorSlotValues, 4> values{};
    for (std::size_t k = 0; k < values.size(); ++k)
        values[k] = lfoValues(k);
    // A slot of a shape without a modulator stays silent; its warning is logged on the
    // serialization thread.
    if (lfos.startModulators(zone->modulatorStorage, transport, engine->rng, values) > 0 &&
        engine->messages)
        for (std::size_t k = 0; k < lfos.slots.size(); ++k)
            if (lfos.slots[k].kind == ::klvn::modulation::shared::ModulatorSlotKind::unimplemented)
                engine->messages->postToSerialThread(messaging::AudioSerialMessage::withDeferredLog(
                    &logUnimplementedVoiceShape,
                    static_cast<std::int32_t>(zone->modulatorStorage[k].modulatorShape)));
    phasors.start(transport, engine->rng);
    for (std::size_t e = 0; e < envelopeRetriggerLast.size(); ++e)
        envelopeRetriggerLast[e] = ep->eg[e].read(modulation::MatrixEndpoints::EGTarget::rtrg, 0.f);
}

std::uint8_t Voice::lfosRead() const noexcept
{
    std::uint8_t read{0};
    for (std::size_t k = 0; k < lfos.slots.size(); ++k)
        read = static_cast<std::uint8_t>(read | (zone->sourceUse[k] ? 1u << k : 0u));
    return static_cast<std::uint8_t>(read & zone->lfosReadAt(engine->treeGeneration));
}

void Voice::processModulation() noexcept
{
    if (!matrix || !endpoints || !zone || !engine)
        return;
    brightnessValue = 2.f * noteExpressions[noteExpressionBrightness] - 1.f;
    using LT = modulation::MatrixEndpoints::LFOTarget;
    const auto& driven = endpoints->driven;
    // Bit k: a row that may add something reads LFO k. The others only follow their retrigger
    // targets (unmodulated, they rest at 0); one whose target no row drives is passed by once it
    // rests. An LFO that is not read draws nothing, so they are visited before the read ones,
    // which keep their order.
    const std::uint8_t read = lfosRead();
    const auto idle = static_cast<std::uint8_t>(~read & 0x0f);
    for (unsigned m = idle & ~(restingLfos & ~driven.lfoRetriggers); m != 0; m &= m - 1)
    {
        const auto k = static_cast<std::size_t>(std::countr_zero(m));
        const bool retriggerDriven = (driven.lfoRetriggers >> k) & 1u;
        const float r = retriggerDriven ? endpoints->lfo[k].read(LT::rtrg, 0.f) : 0.f;
        lfos.noteRetriggerValue(static_cast<int>(k), r);
        lfos.slots[k].retriggerRequest = false;
        if (!retriggerDriven)
            restingLfos = static_cast<std::uint8_t>(restingLfos | (1u << k));
    }
    restingLfos = static_cast<std::uint8_t>(restingLfos & idle);
    // The transport is read only for the LFOs and phasors a row reads.
    const bool phasorsRead = zone->sourceUse[voice::modulation::VoiceSourceLayout::phasorFlag];
    const auto transport = read != 0 || phasorsRead
                               ? modulatorTransport()
                               : ::klvn::modulation::modulators::TransportState{};
    for (unsigned m = read; m != 0; m &= m - 1)
    {
        const auto k = static_cast<std::size_t>(std::countr_zero(m));
        const auto values = lfoValues(k);
        lfos.noteRetriggerValue(static_cast<int>(k), values.rtrg);
        lfos.processSlot(static_cast<int>(k), zone->modulatorStorage[k], isGated, transport,
                         engine->rng, values);
    }
    // The phasors follow the transport alone, so they are computed only while a row reads them.
    if (phasorsRead)
        phasors.updatePhasors(transport, zone->miscSourceStorage.phasors);
    matrix->process();
    using S = modulation::MatrixEndpoints::SampleTarget;
    samplePitchShift = endpoints->sample.read(S::tune, 0.f, endpoints->driven.sample) +
                       0.01f * endpoints->sample.read(S::fine, 0.f, endpoints->driven.sample);
}

bool Voice::processKeptLevelModulation(int frames) noexcept
{
    if (keptLevelLfo < 0 || !matrix->inputsAsKept())
        return false;
    const auto k = static_cast<std::size_t>(keptLevelLfo);
    // `keepLevelModulation` kept LFO k only as a running curve slot whose generator's last step
    // was worked out unsynced at the slot's sample rate, right after `processModulation` ran its
    // `processSlot` (which clears a retrigger request). Until the record is forgotten, nothing
    // changes those: the slot's kind, running flag and retrigger request are written only by
    // `bindModulation` and `processModulation`, and a steady block that runs the latter keeps
    // again; the slot's sample rate only by `bindModulation` at the note's start, whose first
    // block is a full one that records the matrix's values and so forgets the record. This path
    // runs the curve unsynced alone, so its generator's steps stay at tempo ratio 1. The stored
    // settings, which may be written in place, are asked each block.
    if (!lfos.processKeptCurveSlot(static_cast<int>(k), zone->modulatorStorage[k], isGated))
        return false;
    // The LFO's output is the moving source `keepLevelModulation` gave the matrix.
    renderState.takeSteadyLevel(matrix->processMovingSlotFrom(lfos.slots[k].output), frames);
    return true;
}

void Voice::keepLevelModulation() noexcept
{
    keptLevelLfo = keepLfoModulation(static_cast<std::size_t>(steadyLevelSlot));
}

void Voice::keepPitchModulation() noexcept
{
    keptPitchLfo =
        keepLfoModulation(static_cast<std::size_t>(steadyPitchSlot), steadyMovingEnvelope >= 0);
    if (keptPitchLfo >= 0)
        steadyFollows |= followsKeptPitchLfo;
}

std::int8_t Voice::keepLfoModulation(std::size_t movingSlot, bool withMovingEnvelope) noexcept
{
    // The note's own fields (the brightness source, the sample's pitch shift) and the zone's
    // source flags are held by the steady records; the LFOs that no row reads must rest with no
    // driven retrigger, and the read one must be a curve that `processKeptCurveSlot` runs: a
    // running, unsynced curve whose generator took its last step at tempo ratio 1 and at the
    // slot's sample rate (a one-shot past its cycle may have left a synced step behind).
    // A record kept for the LFO before is stale whether or not it is kept again: one left
    // complete while the LFO is no longer followed (`steadyFollows`) would pass the steady
    // blocks' modulation by and hold the LFO still.
    matrix->forgetKeptInputs();
    const std::int8_t lfo = lfoThatMayRunAlone();
    if (lfo < 0)
        return -1;
    const auto k = static_cast<std::size_t>(lfo);
    const auto& slot = lfos.slots[k];
    const auto& envelopes = renderState.envelopes;
    if (withMovingEnvelope)
    {
        // The moving envelope's block runs in the steady blocks too: its output is the second
        // source, whose slot (the processors') moves with the pitch's; the other envelopes'
        // outputs a row reads are kept as any input.
        const float* moving = &envelopes[static_cast<std::size_t>(steadyMovingEnvelope)].output;
        matrix->keepInputsButSlots(pitchAndProcessorSlots(), &slot.output, moving);
        return matrix->inputsAsKeptButSlots(pitchAndProcessorSlots()) ? static_cast<std::int8_t>(k)
                                                                      : std::int8_t{-1};
    }
    // The voice's envelopes run in full blocks alone (a steady block holds their lines), and
    // the full block that could move one records the matrix's values again, which forgets this
    // record: while it is asked, the envelopes' outputs a row reads hold, so they are not kept.
    matrix->keepInputsBut(movingSlot, &slot.output,
                          {envelopes.data(), envelopes.data() + envelopes.size()});
    return matrix->inputsAsKept() ? static_cast<std::int8_t>(k) : std::int8_t{-1};
}

std::int8_t Voice::lfoThatMayRunAlone() const noexcept
{
    const std::uint8_t kept = lfosThatMayRunKept(1);
    return kept != 0 ? static_cast<std::int8_t>(std::countr_zero(kept)) : std::int8_t{-1};
}

std::uint8_t Voice::lfosThatMayRunKept(int most) const noexcept
{
    const std::uint8_t read = lfosRead();
    const auto idle = static_cast<std::uint8_t>(~read & 0x0f);
    const auto& driven = endpoints->driven;
    const int count = std::popcount(read);
    if (count < 1 || count > most || (restingLfos & idle) != idle ||
        (driven.lfoRetriggers & idle) != 0 ||
        zone->sourceUse[voice::modulation::VoiceSourceLayout::phasorFlag])
        return 0;
    for (unsigned m = read; m != 0; m &= m - 1)
    {
        const auto k = static_cast<std::size_t>(std::countr_zero(m));
        const auto& slot = lfos.slots[k];
        if (driven.lfo[k] != 0 ||
            slot.kind != ::klvn::modulation::shared::ModulatorSlotKind::curve || !slot.running ||
            slot.retriggerRequest || zone->modulatorStorage[k].temposync ||
            !slot.curve.generator.lastStepAtKnownScale())
            return 0;
    }
    return read;
}

void Voice::cleanupVoice() noexcept
{
    if (!isVoiceAssigned)
        return;
    if (zone)
        zone->removeVoice(this);
    // The processors give their pool memory back while the engine's pool is there.
    renderState.destroyProcessors();
    zone = nullptr;
    isVoiceAssigned = false;
    isVoicePlaying = false;
    isDormant = false;
    if (engine)
    {
        if (engine->voiceEnded)
            engine->voiceEnded(*engine, *this);
        if (engine->activeVoiceCount > 0)
            --engine->activeVoiceCount;
    }
}

// ---- Pitch --------------------------------------------------------------------------------------

void Voice::advanceGlide() noexcept
{
    if (!glideOn)
        return;
    const auto* g = group();
    const float t = g ? g->outputInfo.glideTime : 0.f;
    if (!(t > 0.f))
    {
        glideOn = false;
        glideOffset = 0.f;
        glideProgress = 0.f;
        return;
    }
    // The envelope-time table holds log2(1 / seconds) over 1024 steps of the 0..1 control.
    const auto& table = dsp::firstEnvelopeTimeTable.values;
    const double x = 1023.0 * std::min(static_cast<double>(t), 0.9999999999);
    const auto i = static_cast<int>(x);
    const double frac = x - i;
    const double q = table[i] * (1.0 - frac) + table[std::min(i + 1, 1023)] * frac;
    double rate = std::exp2(std::clamp(q, -15.0, 17.0));
    if (g->outputInfo.glideRateMode == 1 && glideOffset != 0.f)
        rate /= std::fabs(glideOffset) / 12.0;
    glideProgress += static_cast<float>(rate * blockSize * sampleRateInv);
    if (glideProgress >= 1.f)
    {
        glideProgress = 1.f;
        glideOn = false;
        glideOffset = 0.f;
    }
}

namespace
{
// The inputs are compared as words: bit for bit, with no padding between the members.
static_assert(sizeof(Voice::PitchInputs) == 88);
using PitchInputWords = std::array<std::uint64_t, sizeof(Voice::PitchInputs) / 8>;

bool samePitchInputs(const Voice::PitchInputs& a, const Voice::PitchInputs& b) noexcept
{
    const auto x = std::bit_cast<PitchInputWords>(a);
    const auto y = std::bit_cast<PitchInputWords>(b);
    std::uint64_t differ{0};
    for (std::size_t i = 0; i < x.size(); ++i)
        differ |= x[i] ^ y[i];
    return differ == 0;
}

} // namespace

Voice::PitchInputs Voice::readPitchInputs(bool& cacheable) const noexcept
{
    const GroupContext* g = zone ? zone->group() : nullptr;
    const PartContext* p = g ? g->part() : nullptr;
    PitchInputs in;
    in.glideOffset = currentGlideOffset();
    in.noteKey = static_cast<float>(noteKey);
    in.channel = channel;
    in.key = key;

    // Per-note bend, smoothed when the part asks for it.
    const bool smoothBend = p && p->configuration.mpePitchSmoothing > 0;
    in.noteBend = smoothBend ? mpeBendSmoother.current : mpeBend;

    // Channel bend by the group's or the zone's bend range.
    if (zone)
    {
        const auto& m = zone->mapping;
        in.root = static_cast<float>(m.rootKey);
        in.tracking = m.tracking;
        in.zoneOffset =
            endpoints ? endpoints->mapping.read(modulation::MatrixEndpoints::MappingTarget::ptof,
                                                m.pitchOffset, endpoints->driven.mapping)
                      : m.pitchOffset;
        in.bendUp = m.pbUp;
        in.bendDown = m.pbDown;
        if (m.pbGrp && g)
        {
            in.bendUp = g->outputInfo.pbUp;
            in.bendDown = g->outputInfo.pbDown;
        }
    }
    in.channelBend = p ? p->smoothedPitchBend : 0.f;
    in.groupTuning = g ? g->outputInfo.tuning : 0.f;
    in.expressionTuning = noteExpressions[noteExpressionTuning];
    in.startTuningOffset = startTuningOffset;
    cacheable = true;
    if (tuneEveryBlock && engine)
    {
        const auto& rc = engine->runtimeConfig;
        const auto* provider = engine->tuningProvider;
        in.tuneEveryBlock = 1;
        in.mpeTuningAware = rc.mpeTuningAwareness ? 1 : 0;
        in.bendTuningAware = rc.pitchBendTuningAwareness ? 1 : 0;
        in.skipTuning = p && p->configuration.skipTuning ? 1 : 0;
        in.tuningProvider = provider;
        in.tuningMode = static_cast<std::int32_t>(provider->getMode());
        in.tuningChanges = provider->changeCount();
        cacheable = !provider->followsOutsideSource();
    }
    return in;
}

float Voice::calculateVoicePitch() noexcept
{
    bool cacheable{true};
    const auto in = readPitchInputs(cacheable);
    pitchSettingsGeneration = engine ? engine->treeGeneration : 0;
    // The group's stamp stands for the bend and tuning read just now only while they are the
    // values it was given for.
    const GroupContext* g = zone ? zone->group() : nullptr;
    outsidePitchStamp = g && engine &&
                                g->outsidePitchInputs == GroupContext::OutsidePitchInputs::read(
                                                             *engine->tuningProvider, g->part())
                            ? g->outsidePitchStamp
                            : 0;
    return calculateVoicePitch(in, cacheable);
}

float Voice::calculateVoicePitch(const PitchInputs& in, bool cacheable) noexcept
{
    if (pitchInputsKnown && samePitchInputs(in, lastPitchInputs))
        return pitch;
    // The steady block keeps the pitch fields as they are, so it waits for the next full one.
    steadyInputsKnown = false;

    const float k = in.noteKey;
    float m{0.f};
    if (in.tuneEveryBlock != 0)
    {
        // The fraction the tuning is asked at: the bends it is aware of.
        m = in.mpeTuningAware != 0 ? in.noteBend + in.expressionTuning : 0.f;
        if (in.bendTuningAware != 0)
            m += channelBendKeys(in);
        // The tuning's offset depends on the keys, the fraction and the provider's state alone:
        // when the last inputs asked the same of the same unchanged provider (a pitch offset
        // or a bend outside the fraction moved), its last answer stands.
        const auto& last = lastPitchInputs;
        const bool sameQuestion =
            pitchInputsKnown && last.tuneEveryBlock != 0 && cacheable &&
            last.tuningProvider == in.tuningProvider && last.tuningMode == in.tuningMode &&
            last.tuningChanges == in.tuningChanges && last.skipTuning == in.skipTuning &&
            last.channel == in.channel && last.key == in.key &&
            std::bit_cast<std::uint32_t>(last.noteKey) == std::bit_cast<std::uint32_t>(k) &&
            std::bit_cast<std::uint32_t>(lastTuningFraction) == std::bit_cast<std::uint32_t>(m);
        const float u = sameQuestion ? lastTuningOffset
                                     : static_cast<const tuning::TuningProvider*>(in.tuningProvider)
                                           ->interpolatedPitchOffset(channel, noteKey, key, m,
                                                                     in.skipTuning != 0);
        lastTuningFraction = m;
        lastTuningOffset = u;
        retunedKey = k + u;
        m += u;
    }
    else
    {
        m = in.startTuningOffset;
        retunedKey = k + m;
    }
    pitch = in.glideOffset + untunedPitchSum(in) + m;
    keyAsFloat = k;
    const float root = in.root;
    keytrackOctaves = {(k - root) / 12.f, (retunedKey - root) / 12.f, (pitch - root) / 12.f};
    lastPitchInputs = in;
    pitchInputsKnown = cacheable;
    return pitch;
}

// The voice block's hot functions share one text section, so that their code lies together
// in the instruction cache rather than spread over the library by link order.
__attribute__((section(".text.hot.voice_block"))) float
Voice::takeMovedPitchOffset(float zoneOffset) noexcept
{
    return moveZoneOffset(zoneOffset);
}

// ---- Per-note controls --------------------------------------------------------------------------

void Voice::setNoteExpression(std::int32_t id, float value) noexcept
{
    if (id < 0 || id >= noteExpressionCount)
        return;
    const auto i = static_cast<std::size_t>(id);
    const float target = id == noteExpressionBrightness ? 2.f * value - 1.f : value;
    auto& s = expressionSmoothers[i];
    s.destination = &noteExpressions[i];
    if (target != s.target)
    {
        s.target = target;
        s.step = (s.target - s.current) * s.rate;
        s.active = true;
    }
    if (s.snap)
    {
        s.current = s.target;
        s.step = 0.f;
        s.active = false;
        s.snap = false;
        *s.destination = s.current;
    }
    for (std::int32_t n = 0; n < movingExpressionCount; ++n)
        if (movingExpressions[static_cast<std::size_t>(n)] == id)
            return;
    if (movingExpressionCount < noteExpressionCount)
        movingExpressions[static_cast<std::size_t>(movingExpressionCount++)] =
            static_cast<std::int8_t>(id);
}

void Voice::advanceNoteExpressions() noexcept
{
    std::int32_t kept = 0;
    for (std::int32_t n = 0; n < movingExpressionCount; ++n)
    {
        const auto id = movingExpressions[static_cast<std::size_t>(n)];
        auto& s = expressionSmoothers[static_cast<std::size_t>(id)];
        if (s.active)
        {
            if (std::fabs(s.current - s.target) <= std::fabs(s.step))
            {
                s.current = s.target;
                s.step = 0.f;
                s.active = false;
            }
            else
            {
                s.current += s.step;
            }
        }
        if (s.destination)
            *s.destination = s.current;
        if (s.active)
            movingExpressions[static_cast<std::size_t>(kept++)] = id;
    }
    movingExpressionCount = kept;
}

void Voice::advanceMPEBend() noexcept
{
    auto& s = mpeBendSmoother;
    if (mpeBend != s.target)
    {
        s.target = mpeBend;
        s.step = (s.target - s.current) * s.lengthReciprocal;
        s.moving = true;
    }
    if (s.instant || s.lengthReciprocal <= 0.f)
    {
        s.current = s.target;
        s.step = 0.f;
        s.moving = false;
        s.instant = false;
        return;
    }
    if (!s.moving)
        return;
    if (std::fabs(s.step) > std::fabs(s.current - s.target))
    {
        s.current = s.target;
        s.moving = false;
    }
    else
    {
        s.current += s.step;
    }
}

void Voice::onSampleRateChanged()
{
    // The steady block keeps the increments and envelope rates of the old rate, and the
    // generators the increments: the next block takes them afresh.
    steadyInputsKnown = false;
    incrementsKnown = false;
    movingInputsKnown = false;
    movingTargetNext = false;
    incrementRateInv = sampleRateInv;
    for (int k = 0; k < renderState.generatorCount; ++k)
        renderState.generators[static_cast<std::size_t>(k)].incrementForPitch = -1;
    // A smoother covers 1 / L of its distance per block, L = rate / 48000 / 16 blocks.
    const double length = sampleRate / 48000.0 / blockSize;
    const float rate = length > 0.0 ? static_cast<float>(1.0 / length) : 1.f;
    for (auto& s : expressionSmoothers)
    {
        s.rate = rate;
        if (s.active)
        {
            s.current = s.target;
            s.step = 0.f;
            s.active = false;
            if (s.destination)
                *s.destination = s.current;
        }
    }
    movingExpressionCount = 0;
}
} // namespace klvn::voice
