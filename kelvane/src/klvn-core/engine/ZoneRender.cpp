// A zone's voice list and its block, and the normalisation of its variants. The voice's own block
// is voice/VoiceBlock.cpp.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include <xmmintrin.h>

#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/Patch.h"
#include "engine/VariantNormalization.h"
#include "engine/Zone.h"
#include "sample/Sample.h"
#include "sample/SampleAnalysis.h"
#include "voice/Voice.h"
#include "voice/VoiceRenderBinding.h"

namespace klvn::engine
{
namespace
{
// What the blocks of a zone's plain voices read from the zone, its group and part and the
// engine's tuning (the note's own inputs are `Voice::SteadyNoteInputs`). Every member is 4 or 8
// bytes, with no padding.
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
    // Some processor slot is stored switched on (a voice would build it).
    std::int32_t processorsStored{0};
    // The zone's pitch offset. A plain voice reads it through its matrix's consumer pointer,
    // which is the stored value itself: binding points the consumer of every target no row
    // names at the target's stored value, and a matrix that drives no target names none.
    float pitchOffset{0.f};
};
static_assert(sizeof(ZoneSteadySettings) == sizeof(Zone::steadySettingWords));

void readZoneSteadySettings(const Zone& z, ZoneSteadySettings& s) noexcept
{
    const Group* g = z.parentGroup;
    const Part* p = g ? g->parentPart : nullptr;
    const Engine* eng = g ? g->getEngine() : z.engine;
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
    s.processorsStored = 0;
    for (const auto& st : z.processorStorage)
        if (st.type != 0 && st.isActive)
            s.processorsStored = 1;
    s.pitchOffset = m.pitchOffset;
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

// The settings of this block against the last block's: on a change, no voice of the zone holds
// steady on the settings it saw before. Nor does any while the zone's settings let no voice hold
// steady (or tests turn steady blocks off). Every voice that may hold steady is in the zone's
// list: the list holds as many voices as the engine, each voice joins it at its start, and it
// leaves it only when it is cleaned up, which a steady block then rules out.
static_assert(Zone::maxVoicesPerZone >= Engine::maxVoices);
void refreshZoneSteadySettings(Zone& z) noexcept
{
    // A zone whose voices build processors, or a test that turns steady blocks off, lets no voice
    // hold steady whatever its other settings are: they are not read. The words kept stay those
    // of the last read; the first block that reads again compares against them, and no voice
    // can hold steady on them by then (no full block records its inputs while the zone lets no
    // voice hold steady, and this block clears what a voice recorded before).
    bool processorsStored{false};
    for (const auto& st : z.processorStorage)
        processorsStored = processorsStored || (st.type != 0 && st.isActive);
    if (processorsStored || !voice::Voice::steadyBlocksAllowed)
    {
        z.steadySettingsUsable = false;
        const int32_t count = std::clamp<int32_t>(z.activeVoiceCount, 0, Zone::maxVoicesPerZone);
        for (int32_t i = 0; i < count; ++i)
            if (auto* v = z.voiceWeakPointers[static_cast<std::size_t>(i)])
                v->steadyInputsKnown = false;
        return;
    }
    ZoneSteadySettings now;
    readZoneSteadySettings(z, now);
    const auto words = std::bit_cast<decltype(z.steadySettingWords)>(now);
    z.steadySettingsUsable = voice::Voice::steadyBlocksAllowed && now.followsOutsideTuning == 0 &&
                             now.processorsStored == 0;
    if (words != z.steadySettingWords || !z.steadySettingsUsable)
    {
        z.steadySettingWords = words;
        const int32_t count = std::clamp<int32_t>(z.activeVoiceCount, 0, Zone::maxVoicesPerZone);
        for (int32_t i = 0; i < count; ++i)
            if (auto* v = z.voiceWeakPointers[static_cast<std::size_t>(i)])
                v->steadyInputsKnown = false;
    }
}
} // namespace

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

void Zone::process() noexcept
{
    const bool oversampled = parentGroup && parentGroup->currentOversampleMode == 2;
    const int frames = oversampled ? maxOutputFrames : maxOutputFrames / 2;

    // A variant changed under the voices: they end without a fade, and the zone adds nothing
    // this block (its output is cleared, not the previous block's).
    if (terminateAll)
    {
        terminateAll = false;
        terminateAllVoices();
        std::memset(output, 0, sizeof(output));
        gatedVoiceCount = parkedVoiceCount = playingVoiceCount = 0;
        return;
    }

    std::memset(output, 0, sizeof(output));
    advanceValueLag();
    refreshZoneSteadySettings(*this);

    Engine* eng = parentGroup ? parentGroup->getEngine() : engine;
    const int16_t destination = outputInfo.routeTo;

    // The voices that end this block, cleaned up after the loop (only the first `endedCount`
    // are written or read, so the list is not cleared).
    std::array<voice::Voice*, maxVoicesPerZone> ended;
    int endedCount{0};
    // The voices that go on after this block: all of them, the gated ones and the parked ones.
    int32_t goingOn{0};
    int32_t gated{0};
    int32_t parked{0};
    const int32_t count = std::clamp<int32_t>(activeVoiceCount, 0, maxVoicesPerZone);
    const bool toZone = destination == -1;
    for (int32_t i = 0; i < count; ++i)
    {
        auto* v = voiceWeakPointers[static_cast<std::size_t>(i)];
        if (!v)
            continue;
        // A voice may add a steady block into the zone's output itself (processBlock tells).
        bool mixed;
        if (v->processBlock(toZone ? output[0] : nullptr, toZone ? output[1] : nullptr, frames,
                            mixed) &&
            !mixed)
        {
            const auto& out = v->renderState.signal.channel;
            if (toZone)
            {
                if (frames == 16)
                    addVoiceSignal<16>(out, output);
                else
                    addVoiceSignal<32>(out, output);
            }
            else if (destination >= 0 && eng && eng->patch)
            {
                auto& busses = eng->patch->busses;
                if (oversampled)
                    busses.addOversampledToBus(destination, out[0], out[1]);
                else
                    busses.addToBus(destination, out[0], out[1]);
            }
        }
        if (!v->isVoicePlaying)
        {
            ended[static_cast<std::size_t>(endedCount++)] = v;
            continue;
        }
        ++goingOn;
        gated += v->isGated ? 1 : 0;
        parked += v->isDormant ? 1 : 0;
    }
    gatedVoiceCount = gated;
    parkedVoiceCount = parked;
    playingVoiceCount = goingOn - parked;
    for (int k = 0; k < endedCount; ++k)
        ended[static_cast<std::size_t>(k)]->cleanupVoice();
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
