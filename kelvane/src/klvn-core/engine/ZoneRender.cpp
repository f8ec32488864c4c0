// A zone's voice list and its block, and the normalisation of its variants. The voice's own block
// is voice/VoiceBlock.cpp.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

#include "engine/BlockMix.h"
#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/Patch.h"
#include "engine/VariantNormalization.h"
#include "engine/Zone.h"
#include "engine/ZoneBatchRender.h"
#include "sample/Sample.h"
#include "sample/SampleAnalysis.h"
#include "voice/Voice.h"
#include "voice/VoiceRenderBinding.h"

namespace klvn::engine
{
namespace
{
// What the blocks of a zone's held voices read from the zone, its group and part and the
// engine's tuning (the note's own inputs are `Voice::SteadyNoteInputs`, the modulated values
// their matrix's slots). Every member is 4 or 8 bytes, with no padding.
struct ZoneSteadySettings
{
    const void* tuningProvider{nullptr};
    // The amplitude envelope's stored settings.
    float egDelay{0.f};
    float egAttack{0.f};
    float egHold{0.f};
    float egDecay{0.f};
    float egSustain{0.f};
    float egRelease{0.f};
    float egAttackShape{0.f};
    float egDecayShape{0.f};
    float egReleaseShape{0.f};
    float egRateOctaves{0.f};
    std::int32_t egGateMode{0};
    std::int32_t egTempoSync{0};
    // Mapping: pans and levels, and what the pitch reads.
    float mappingPan{0.f};
    float mappingAmplitudeDb{0.f};
    float root{0.f};
    float tracking{0.f};
    float bendUp{0.f};
    float bendDown{0.f};
    float outputPan{0.f};
    float outputAmplitude{0.f};
    // Group and part.
    float velocitySensitivity{0.f};
    float groupTuning{0.f};
    std::uint32_t groupFlags{0}; // muted, soloed, muted by another group's solo
    float partTuning{0.f};
    float channelBend{0.f};
    std::int32_t smoothBend{0};
    std::int32_t skipTuning{0};
    // The engine's tuning.
    std::int32_t mpeTuningAware{0};
    std::int32_t bendTuningAware{0};
    std::int32_t tuningMode{0};
    std::uint32_t tuningChanges{0};
    std::int32_t followsOutsideTuning{0};
    // Each variant's pitch offset and play mode.
    std::array<float, Zone::maxVariantsPerZone> variantPitchOffset{};
    std::array<std::int32_t, Zone::maxVariantsPerZone> variantPlayMode{};
    // The zone's pitch offset (read through the consumer pointer, which is the stored value
    // itself while no row drives it).
    float pitchOffset{0.f};
    // Which sources rows read (`Zone::sourceUse`, bit i for flag i) and the processor routing.
    std::uint32_t sourceUse{0};
    std::int32_t processorRouting{0};
    // The further envelopes' stored settings, as the amplitude envelope's above.
    struct Envelope
    {
        float delay, attack, hold, decay, sustain, release, attackShape, decayShape, releaseShape;
        float rateOctaves;
        std::int32_t gateMode;
        std::int32_t tempoSync;
    };
    std::array<Envelope, voice::VoiceRenderState::envelopeCount - 1> envelopes{};
    // Each processor slot's stored type, switch, mix, level and parameters.
    struct ProcessorSlot
    {
        std::int32_t type;
        std::int32_t active;
        float mix;
        float outputLevel;
        std::array<float, dsp::processor::maxProcessorFloatParams> floatParams;
        std::array<std::int32_t, dsp::processor::maxProcessorIntParams> intParams;
    };
    std::array<ProcessorSlot, voice::VoiceRenderState::processorSlotCount> processors{};
    std::int32_t unused{0};
};
static_assert(sizeof(ZoneSteadySettings) == sizeof(Zone::steadySettingWords));

// Bit f: flag f of `sourceUse` is set. The 21 flags are read as two overlapping runs of 16
// bytes (flags 0..15 and 5..20), each byte's test in one compare.
std::uint32_t sourceUseMask(const decltype(Zone::sourceUse)& use) noexcept
{
    static_assert(sizeof(use) == 21 && sizeof(bool) == 1);
    const auto* bytes = reinterpret_cast<const unsigned char*>(use.data());
    const __m128i zero = _mm_setzero_si128();
    const auto clear = [&](const unsigned char* at)
    {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
    };
    return (~clear(bytes) & 0xffffu) | ((~clear(bytes + 5) & 0xffffu) << 5);
}

// The zone's engine, through its group's part and patch while it has a group.
const Engine* zoneEngine(const Zone& z) noexcept
{
    const Group* g = z.parentGroup;
    return g ? g->getEngine() : z.engine;
}

// `eng`: the zone's engine (`zoneEngine`).
void readZoneSteadySettings(const Zone& z, const Engine* eng, ZoneSteadySettings& s) noexcept
{
    const Group* g = z.parentGroup;
    const Part* p = g ? g->parentPart : nullptr;
    const auto& eg = z.egStorage[0];
    s.egDelay = eg.delay;
    s.egAttack = eg.attack;
    s.egHold = eg.hold;
    s.egDecay = eg.decay;
    s.egSustain = eg.sustain;
    s.egRelease = eg.release;
    s.egAttackShape = eg.aShape;
    s.egDecayShape = eg.dShape;
    s.egReleaseShape = eg.rShape;
    s.egRateOctaves = eg.rateMul;
    s.egGateMode = static_cast<std::int32_t>(eg.gateMode);
    s.egTempoSync = eg.tsync ? 1 : 0;
    const auto& m = z.mapping;
    s.mappingPan = m.pan;
    s.mappingAmplitudeDb = m.amplitude;
    s.root = static_cast<float>(m.rootKey);
    s.tracking = m.tracking;
    s.bendUp = m.pbGrp && g ? g->outputInfo.pbUp : m.pbUp;
    s.bendDown = m.pbGrp && g ? g->outputInfo.pbDown : m.pbDown;
    s.outputPan = z.outputInfo.pan;
    s.outputAmplitude = z.outputInfo.amplitude;
    s.velocitySensitivity = g ? g->outputInfo.velocitySensitivity : 1.f;
    s.groupTuning = g ? g->outputInfo.tuning : 0.f;
    s.groupFlags = g ? (g->outputInfo.muted ? 1u : 0u) | (g->outputInfo.soloed ? 2u : 0u) |
                           (g->mutedBySolo ? 4u : 0u)
                     : 0u;
    s.partTuning = p ? p->configuration.tuning : 0.f;
    s.channelBend = p ? p->smoothedPitchBend : 0.f;
    s.smoothBend = p && p->configuration.mpePitchSmoothing > 0 ? 1 : 0;
    s.skipTuning = p && p->configuration.skipTuning ? 1 : 0;
    s.tuningProvider = nullptr;
    s.mpeTuningAware = s.bendTuningAware = s.tuningMode = 0;
    s.tuningChanges = 0;
    s.followsOutsideTuning = 0;
    if (eng)
    {
        const auto* provider = eng->tuningProvider.get();
        s.tuningProvider = provider;
        s.mpeTuningAware = eng->runtimeConfig.mpeTuningAwareness ? 1 : 0;
        s.bendTuningAware = eng->runtimeConfig.pitchBendTuningAwareness ? 1 : 0;
        s.tuningMode = static_cast<std::int32_t>(provider->getMode());
        s.tuningChanges = provider->changeCount();
        s.followsOutsideTuning = provider->followsOutsideSource() ? 1 : 0;
    }
    for (std::size_t k = 0; k < s.variantPitchOffset.size(); ++k)
    {
        const auto& variant = z.variantData.variants[k];
        s.variantPitchOffset[k] = variant.pitchOffset;
        s.variantPlayMode[k] = variant.playMode;
    }
    s.pitchOffset = m.pitchOffset;
    s.sourceUse = sourceUseMask(z.sourceUse);
    s.processorRouting = z.outputInfo.procRouting;
    for (std::size_t e = 0; e < s.envelopes.size(); ++e)
    {
        const auto& st = z.egStorage[e + 1];
        s.envelopes[e] = {st.delay,
                          st.attack,
                          st.hold,
                          st.decay,
                          st.sustain,
                          st.release,
                          st.aShape,
                          st.dShape,
                          st.rShape,
                          st.rateMul,
                          static_cast<std::int32_t>(st.gateMode),
                          st.tsync ? 1 : 0};
    }
    for (std::size_t k = 0; k < s.processors.size(); ++k)
    {
        const auto& st = z.processorStorage[k];
        s.processors[k] = {static_cast<std::int32_t>(st.type),
                           st.isActive ? 1 : 0,
                           st.mix,
                           st.outputLevel,
                           st.floatParams,
                           st.intParams};
    }
}

// Adds `N` frames of a voice's stereo signal into the zone's output.
template <int N>
void addVoiceSignal(const float (&signal)[2][voice::VoiceRenderState::maxFrames],
                    float (&output)[2][Zone::maxOutputFrames]) noexcept
{
    static_assert(N % 4 == 0);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < N; k += 4)
            _mm_storeu_ps(&output[c][k],
                          _mm_add_ps(_mm_loadu_ps(&output[c][k]), _mm_loadu_ps(&signal[c][k])));
}

// Every voice whose next block may be a steady one is in the zone's list: the list holds as many
// voices as the engine, each voice joins it at its start, and it leaves it only when it is
// cleaned up, which a steady block then rules out.
static_assert(Zone::maxVoicesPerZone >= Engine::maxVoices);
void forgetSteadyInputs(Zone& z) noexcept
{
    const int32_t count = std::clamp<int32_t>(z.activeVoiceCount, 0, Zone::maxVoicesPerZone);
    for (int32_t i = 0; i < count; ++i)
        if (auto* v = z.voiceWeakPointers[static_cast<std::size_t>(i)])
            v->steadyInputsKnown = false;
}

// At the start of the zone's block: whether its settings let a voice hold steady now, and, when
// a voice ended the last block holding steady, this block's settings against the last block's
// (read then): on a change, no voice of the zone holds steady on the settings it saw before. No
// voice holds steady without a block that kept the words, so a zone none of whose voices holds
// reads nothing here.
void refreshZoneSteadySettings(Zone& z) noexcept
{
    const Engine* eng = zoneEngine(z);
    z.steadySettingsUsable =
        voice::Voice::steadyBlocksAllowed && !(eng && eng->tuningProvider->followsOutsideSource());
    z.steadySettingsFresh = false;
    const bool held = z.steadyVoicesHeld;
    z.steadyVoicesHeld = false;
    if (!held)
        return;
    if (!z.steadySettingsUsable)
    {
        forgetSteadyInputs(z);
        return;
    }
    // Read in place and compared as bytes: the words are copied only when they changed.
    ZoneSteadySettings now;
    readZoneSteadySettings(z, eng, now);
    if (std::memcmp(&now, z.steadySettingWords.data(), sizeof(now)) != 0)
    {
        std::memcpy(z.steadySettingWords.data(), &now, sizeof(now));
        forgetSteadyInputs(z);
    }
    z.steadySettingsFresh = true;
}
} // namespace

void Zone::keepSteadySettings() noexcept
{
    if (!steadySettingsFresh)
    {
        ZoneSteadySettings now;
        readZoneSteadySettings(*this, zoneEngine(*this), now);
        steadySettingWords = std::bit_cast<decltype(steadySettingWords)>(now);
        steadySettingsFresh = true;
    }
    steadyVoicesHeld = true;
}

// ---- Voice list --------------------------------------------------------------------------------

void Zone::addVoice(voice::Voice* voice) noexcept
{
    if (!voice || activeVoiceCount >= maxVoicesPerZone)
        return;
    for (int32_t i = 0; i < activeVoiceCount; ++i)
        if (voiceWeakPointers[static_cast<std::size_t>(i)] == voice)
            return;
    if (activeVoiceCount == 0 && parentGroup)
        parentGroup->addActiveZone(this);
    voiceWeakPointers[static_cast<std::size_t>(activeVoiceCount)] = voice;
    ++activeVoiceCount;
}

void Zone::removeVoice(voice::Voice* voice) noexcept
{
    const auto begin = voiceWeakPointers.begin();
    const auto end = begin + std::clamp<int32_t>(activeVoiceCount, 0, maxVoicesPerZone);
    const auto found = std::find(begin, end, voice);
    if (!voice || found == end)
        return;
    // The voices after it move up, keeping their order.
    std::move(found + 1, end, found);
    *(end - 1) = nullptr;
    --activeVoiceCount;
    if (activeVoiceCount == 0)
    {
        onAllVoicesEnded();
        if (parentGroup)
            parentGroup->removeActiveZone(this);
    }
}

void Zone::terminateAllVoices() noexcept
{
    // Cleaning a voice up takes it out of the list, so the list is copied first.
    std::array<voice::Voice*, maxVoicesPerZone> held{};
    const int32_t n = std::clamp<int32_t>(activeVoiceCount, 0, maxVoicesPerZone);
    std::copy(voiceWeakPointers.begin(), voiceWeakPointers.begin() + n, held.begin());
    for (int32_t i = 0; i < n; ++i)
        if (auto* v = held[static_cast<std::size_t>(i)]; v && v->isVoiceAssigned)
            v->cleanupVoice();
    // Whatever is left (voices no longer in use) only leaves the list.
    if (activeVoiceCount > 0)
    {
        clearVoiceList();
        onAllVoicesEnded();
        if (parentGroup)
            parentGroup->removeActiveZone(this);
    }
}

void Zone::clearVoiceList() noexcept
{
    voiceWeakPointers.fill(nullptr);
    activeVoiceCount = 0;
}

// ---- Render ------------------------------------------------------------------------------------

[[gnu::always_inline]] inline bool Zone::beginProcess() noexcept
{
    // A variant changed under the voices: they end without a fade, and the zone adds nothing
    // this block (its output is cleared, not the previous block's).
    if (terminateAll)
    {
        terminateAll = false;
        terminateAllVoices();
        std::memset(output, 0, sizeof(output));
        gatedVoiceCount = parkedVoiceCount = playingVoiceCount = 0;
        return false;
    }
    // Clears of a constant size, which the compiler writes out in place: the whole output
    // only when this block or the last one wrote past its first half.
    const int frames = renderFrames();
    if (std::max<int>(frames, outputFramesWritten) > maxOutputFrames / 2)
        std::memset(output, 0, sizeof(output));
    else
        for (auto* channel : output)
            std::memset(channel, 0, sizeof(float) * (maxOutputFrames / 2));
    outputFramesWritten = frames;
    advanceValueLag();
    refreshZoneSteadySettings(*this);
    voicesGoingOn = voicesGated = voicesParked = 0;
    voiceStopped = false;
    return true;
}

[[gnu::always_inline]] inline int Zone::renderFrames() const noexcept
{
    const bool oversampled = parentGroup && parentGroup->currentOversampleMode == 2;
    return oversampled ? maxOutputFrames : maxOutputFrames / 2;
}

[[gnu::always_inline]] inline void Zone::addVoiceOutput(const voice::Voice& v, int frames) noexcept
{
    const auto& out = v.renderState.signal.channel;
    const int16_t destination = outputInfo.routeTo;
    if (destination == -1)
    {
        if (frames == 16)
            addVoiceSignal<16>(out, output);
        else
            addVoiceSignal<32>(out, output);
        return;
    }
    Engine* eng = parentGroup ? parentGroup->getEngine() : engine;
    if (destination >= 0 && eng && eng->patch)
    {
        auto& busses = eng->patch->busses;
        if (frames == 32)
            busses.addOversampledToBus(destination, out[0], out[1]);
        else
            busses.addToBus(destination, out[0], out[1]);
    }
}

[[gnu::always_inline]] inline void Zone::tallyVoice(const voice::Voice& v) noexcept
{
    if (!v.isVoicePlaying)
    {
        voiceStopped = true;
        return;
    }
    ++voicesGoingOn;
    voicesGated += v.isGated ? 1 : 0;
    voicesParked += v.isDormant ? 1 : 0;
}

[[gnu::always_inline]] inline void Zone::endProcess() noexcept
{
    gatedVoiceCount = voicesGated;
    parkedVoiceCount = voicesParked;
    playingVoiceCount = voicesGoingOn - voicesParked;
    if (!voiceStopped)
        return;
    // The voices that stopped are cleaned up in their order (which takes each out of the list,
    // so they are gathered first).
    std::array<voice::Voice*, maxVoicesPerZone> ended;
    int endedCount{0};
    const int32_t count = std::clamp<int32_t>(activeVoiceCount, 0, maxVoicesPerZone);
    for (int32_t i = 0; i < count; ++i)
        if (auto* v = voiceWeakPointers[static_cast<std::size_t>(i)]; v && !v->isVoicePlaying)
            ended[static_cast<std::size_t>(endedCount++)] = v;
    for (int k = 0; k < endedCount; ++k)
        ended[static_cast<std::size_t>(k)]->cleanupVoice();
}

// ---- A group's zones with their filters in batches ----------------------------------------

void ZoneBatchRender::renderZone(Zone& z) noexcept
{
    if (!z.beginProcess())
    {
        zoneDone(z, false);
        return;
    }
    const int n = z.renderFrames();
    const bool toZone = z.outputInfo.routeTo == -1;
    auto* batch = batchesAllowed ? &lanes : nullptr;
    const int32_t count = std::clamp<int32_t>(z.activeVoiceCount, 0, Zone::maxVoicesPerZone);
    for (int32_t i = 0; i < count; ++i)
    {
        auto* v = z.voiceWeakPointers[static_cast<std::size_t>(i)];
        if (!v)
            continue;
        // The list of waiting voices has room for this one.
        if (waitingCount == maxWaiting)
            flush();
        // A voice adds now only while no voice whose output it follows waits: none of its
        // zone, and none at all for a zone routed to a bus.
        const bool follows =
            waitingCount > 0 &&
            (!toZone || waiting[static_cast<std::size_t>(waitingCount - 1)].zone == &z);
        bool mixed;
        const bool holds =
            v->processBlock(toZone && !follows ? z.output[0] : nullptr,
                            toZone && !follows ? z.output[1] : nullptr, n, mixed, batch);
        const bool adds = holds && !mixed;
        if (!follows && !v->waitsForBatch())
        {
            if (adds)
                z.addVoiceOutput(*v, n);
            z.tallyVoice(*v);
            continue;
        }
        waiting[static_cast<std::size_t>(waitingCount++)] = {v, &z, adds};
        if (lanes.full())
            flush();
    }
    zoneDone(z, true);
}

[[gnu::always_inline]] inline void ZoneBatchRender::zoneDone(Zone& z, bool rendered) noexcept
{
    // The zone ends now unless one of its voices, or a zone before it, waits.
    const bool zoneWaits =
        waitingCount > 0 && waiting[static_cast<std::size_t>(waitingCount - 1)].zone == &z;
    if (!zoneWaits && zoneCount == 0)
    {
        endZone(z, rendered);
        return;
    }
    if (zoneCount == maxZones)
        flush();
    zones[static_cast<std::size_t>(zoneCount++)] = {&z, rendered};
}

void ZoneBatchRender::finish() noexcept
{
    flush();
}

void ZoneBatchRender::flush() noexcept
{
    lanes.run();
    for (int k = 0; k < waitingCount; ++k)
    {
        auto& w = waiting[static_cast<std::size_t>(k)];
        if (w.voice->waitsForBatch())
            w.voice->finishBatchedBlock();
        if (w.addsOutput)
            w.zone->addVoiceOutput(*w.voice, frames);
        w.zone->tallyVoice(*w.voice);
    }
    waitingCount = 0;
    for (int k = 0; k < zoneCount; ++k)
        endZone(*zones[static_cast<std::size_t>(k)].zone,
                zones[static_cast<std::size_t>(k)].rendered);
    zoneCount = 0;
}

[[gnu::always_inline]] inline void ZoneBatchRender::endZone(Zone& z, bool rendered) noexcept
{
    if (rendered)
        z.endProcess();
    if (z.outputInfo.routeTo == -1)
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < frames; k += blockSize)
                block_mix::add(groupOutput[c] + k, z.output[c] + k);
    parkedVoices += z.parkedVoiceCount;
    playingVoices += z.playingVoiceCount;
}

void Zone::cleanupParkedVoices() noexcept
{
    std::array<voice::Voice*, maxVoicesPerZone> parked{};
    int n{0};
    const int32_t count = std::clamp<int32_t>(activeVoiceCount, 0, maxVoicesPerZone);
    for (int32_t i = 0; i < count; ++i)
    {
        auto* v = voiceWeakPointers[static_cast<std::size_t>(i)];
        if (v && v->isDormant)
        {
            v->isDormant = false;
            v->isVoicePlaying = false;
            parked[static_cast<std::size_t>(n++)] = v;
        }
    }
    for (int k = 0; k < n; ++k)
        parked[static_cast<std::size_t>(k)]->cleanupVoice();
}

void Zone::refreshPlayingVoices() noexcept
{
    const int32_t count = std::clamp<int32_t>(activeVoiceCount, 0, maxVoicesPerZone);
    for (int32_t i = 0; i < count; ++i)
        if (auto* v = voiceWeakPointers[static_cast<std::size_t>(i)]; v && v->isVoiceAssigned)
            voice::refreshVoicePlayBounds(*v);
}

VariantNormalization measureVariantNormalization(const Zone& zone, bool usePeak,
                                                 int32_t variant) noexcept
{
    VariantNormalization out;
    for (int32_t i = 0; i < Zone::maxVariantsPerZone; ++i)
    {
        if (variant >= 0 && i != variant)
            continue;
        const auto& v = zone.variantData.variants[static_cast<std::size_t>(i)];
        const auto& sample = zone.samplePointers[static_cast<std::size_t>(i)];
        if (!v.active || !sample || !Zone::identityNamesSample(v.sampleID))
            continue;
        if (voice::framesOf(*sample).empty())
            continue;
        // Peak, or the RMS level of the sample's loudest 64 frames.
        const double level = usePeak ? klvn::sample::analysis::peakAmplitude(sample)
                                     : klvn::sample::analysis::rmsAmplitude(sample);
        const double gain = level > 0.0 ? 1.0 / level : 0.0;
        // A silent sample would take an infinite gain, which poisons everything downstream.
        if (!(level > 1e-9) || !std::isfinite(gain))
        {
            ++out.leftAsTheyWere;
            continue;
        }
        out.gain[static_cast<std::size_t>(i)] = static_cast<float>(gain);
        out.measured[static_cast<std::size_t>(i)] = true;
    }
    return out;
}

void applyVariantNormalization(Zone& zone, const VariantNormalization& gains) noexcept
{
    for (std::size_t i = 0; i < gains.gain.size(); ++i)
        if (gains.measured[i])
            zone.variantData.variants[i].normalizationAmplitude = gains.gain[i];
}

int32_t Zone::normalizeVariants(bool usePeak, int32_t variant) noexcept
{
    const auto gains = measureVariantNormalization(*this, usePeak, variant);
    applyVariantNormalization(*this, gains);
    return gains.leftAsTheyWere;
}
} // namespace klvn::engine
