// A zone's voice list and its block, and the voice's block as its zone and group set it up: the
// generators bound to the zone's variants, pitch from the key, level and pan from the variant,
// the zone and the group, the group's mute and solo, and legato parking.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/Patch.h"
#include "engine/VoiceRenderBinding.h"
#include "engine/Zone.h"
#include "sample/Sample.h"
#include "voice/SampleGenerators.h"
#include "voice/Voice.h"

namespace klvn::engine
{
namespace
{
constexpr float renderHalfPi{1.5707964f};
constexpr float renderSqrt2{1.4142135f};

constexpr float renderSine5(float t) noexcept
{
    return ((t * t * 0.008333334f - 0.16666667f) * t * t * t) + t;
}

// Left and right gains of pan x (-1..1): a mono source by the sine law (-3 dB each at the
// centre), a stereo one scaled to unity at the centre.
void panGains(float x, bool mono, float& left, float& right) noexcept
{
    if (x == 0.f)
    {
        left = right = mono ? 0.70710677f : 1.f;
        return;
    }
    const float u = (std::clamp(x, -1.f, 1.f) + 1.f) * 0.5f;
    const float scale = mono ? 1.f : renderSqrt2;
    left = scale * renderSine5((1.f - u) * renderHalfPi);
    right = scale * renderSine5(u * renderHalfPi);
}

voice::SampleFrames framesOf(const sample::Sample& s) noexcept
{
    voice::SampleFrames f;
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

// What a sample generator takes from a zone variant.
voice::GeneratorVariant generatorVariantOf(const Zone::SingleVariant& v) noexcept
{
    voice::GeneratorVariant g;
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

// The increment of a variant at the voice's pitch: its distance from the root key, the part's
// tuning and the variant's own offset, at the sample's rate over the voice's (engine) rate.
std::int64_t variantIncrement(const voice::Voice& v, const Zone& zone,
                              const Zone::SingleVariant& variant, double sampleRate) noexcept
{
    const Group* g = zone.parentGroup;
    const Part* p = g ? g->parentPart : nullptr;
    const double semitones = static_cast<double>(v.pitch) - zone.mapping.rootKey +
                             (p ? p->configuration.tuning : 0.f) + variant.pitchOffset;
    return voice::generatorIncrement(semitones, sampleRate, v.sampleRateInv);
}

// The variants a voice plays: all active ones in unison mode, else its own.
void voiceVariantRange(const Zone& zone, std::int8_t variant, int& start, int& end) noexcept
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

bool renderIsLegato(const Group* g) noexcept
{
    return g && g->outputInfo.playMode == 2;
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
    gatedVoiceCount = parkedVoiceCount = playingVoiceCount = 0;

    Engine* eng = parentGroup ? parentGroup->getEngine() : engine;
    const int16_t destination = outputInfo.routeTo;

    std::array<voice::Voice*, maxVoicesPerZone> ended{};
    int endedCount{0};
    const int32_t count = std::clamp<int32_t>(activeVoiceCount, 0, maxVoicesPerZone);
    for (int32_t i = 0; i < count; ++i)
    {
        auto* v = voiceWeakPointers[static_cast<std::size_t>(i)];
        if (!v)
            continue;
        if (v->processBlock())
        {
            const auto& out = v->renderState.output;
            if (destination == -1)
            {
                for (int c = 0; c < 2; ++c)
                    for (int k = 0; k < frames; ++k)
                        output[c][k] += out[c][k];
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
        if (v->isGated)
            ++gatedVoiceCount;
        if (v->isDormant)
            ++parkedVoiceCount;
        else
            ++playingVoiceCount;
    }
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
            refreshVoicePlayBounds(*v);
}

int32_t Zone::normalizeVariants(bool usePeak, int32_t variant) noexcept
{
    int32_t leftAsTheyWere{0};
    for (int32_t i = 0; i < maxVariantsPerZone; ++i)
    {
        if (variant >= 0 && i != variant)
            continue;
        auto& v = variantData.variants[static_cast<std::size_t>(i)];
        const auto& sample = samplePointers[static_cast<std::size_t>(i)];
        if (!v.active || !sample || !identityNamesSample(v.sampleID))
            continue;
        const auto f = framesOf(*sample);
        if (f.empty())
            continue;
        double peak{0.0};
        double sumSquares{0.0};
        std::int64_t count{0};
        for (int c = 0; c < f.channels; ++c)
        {
            for (std::int64_t k = 0; k < f.frameCount; ++k)
            {
                const double x = f.floatData[c]   ? f.floatData[c][k]
                                 : f.int16Data[c] ? static_cast<double>(f.int16Data[c][k]) / 32767.0
                                                  : 0.0;
                peak = std::max(peak, std::fabs(x));
                sumSquares += x * x;
                ++count;
            }
        }
        const double level =
            usePeak ? peak : (count > 0 ? std::sqrt(sumSquares / static_cast<double>(count)) : 0.0);
        const double gain = level > 0.0 ? 1.0 / level : 0.0;
        // A silent sample would take an infinite gain, which poisons everything downstream.
        if (!(level > 1e-9) || !std::isfinite(gain))
        {
            ++leftAsTheyWere;
            continue;
        }
        v.normalizationAmplitude = static_cast<float>(gain);
    }
    // Runs in audio halves, so it does not log; the caller's serial half can report the count.
    return leftAsTheyWere;
}

// ---- The voice's block as its zone sets it up --------------------------------------------------

void startVoiceRender(voice::Voice& v) noexcept
{
    auto& rs = v.renderState;
    rs.generatorCount = 0;
    rs.anyGeneratorPlaying = false;
    v.isDormant = false;
    v.generatorSetupPending = false;
    rs.gainPrimed = false;
    v.fadeBlocksLeft = -1;
    Zone* zone = v.zone;
    if (!zone)
        return;
    const Group* group = zone->parentGroup;
    v.isOversampled = group && group->outputInfo.oversample == 2;

    // The amplitude envelope follows the sample (gate mode "sample", or a gated mode in a
    // release-triggered voice): only a "for_count" loop may hold such a voice.
    using GateMode = modulation::modulators::AdsrStorage::GateMode;
    const auto gateMode = zone->egStorage[0].gateMode;
    const bool sampleGated =
        gateMode == GateMode::q ||
        ((gateMode == GateMode::g || gateMode == GateMode::e) && v.isReleaseTriggered);
    const auto blockSize = static_cast<std::int16_t>(v.isOversampled ? 32 : 16);
    v.calculateVoicePitch();

    int start{-1};
    int end{-1};
    voiceVariantRange(*zone, v.variantIndex, start, end);
    bool missing{false};
    for (int k = std::max(start, 0); start >= 0 && k < end && k < Zone::maxVariantsPerZone; ++k)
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
        auto& g = rs.generators[static_cast<std::size_t>(rs.generatorCount)];
        g = voice::SampleGenerator{};
        const auto frames = framesOf(*sample);
        const auto gv = generatorVariantOf(variant);
        std::int64_t increment = variantIncrement(v, *zone, variant, frames.sampleRate);
        if (v.isOversampled)
            increment >>= 1;
        if (!voice::startSampleGenerator(
                g, frames, gv, voice::generatorLoopEngaged(gv, sampleGated), increment, blockSize))
            continue;
        g.variant = static_cast<std::int16_t>(k);
        ++rs.generatorCount;
    }
    if (missing)
        rs.generatorCount = 0;
    rs.anyGeneratorPlaying = rs.generatorCount > 0;

    const auto& eg = zone->egStorage[0];
    rs.amplitudeEnvelope.start({eg.delay, eg.attack, eg.hold, eg.decay, eg.sustain, eg.release});
}

void refreshVoicePlayBounds(voice::Voice& v) noexcept
{
    if (!v.zone)
        return;
    auto& rs = v.renderState;
    for (int k = 0; k < rs.generatorCount; ++k)
    {
        auto& g = rs.generators[static_cast<std::size_t>(k)];
        if (g.variant < 0 || g.variant >= Zone::maxVariantsPerZone)
            continue;
        // A sample that was replaced or is missing now keeps the generator as it is.
        const auto& sample = v.zone->samplePointers[static_cast<std::size_t>(g.variant)];
        if (!sample || sample->isMissing)
            continue;
        voice::refreshSampleGenerator(
            g,
            generatorVariantOf(v.zone->variantData.variants[static_cast<std::size_t>(g.variant)]),
            framesOf(*sample).frameCount);
    }
}
} // namespace klvn::engine

namespace klvn::voice
{
bool Voice::processBlock() noexcept
{
    auto& rs = renderState;
    if (!isVoicePlaying || !isVoiceAssigned || !zone)
    {
        std::memset(rs.output, 0, sizeof(rs.output));
        return false;
    }
    // A note start or a retrigger of a parked voice asks for fresh generators.
    if (generatorSetupPending)
        engine::startVoiceRender(*this);
    const engine::Zone& z = *zone;
    const engine::Group* group = z.parentGroup;

    VoiceRenderState::BlockInputs in;
    const auto& eg = z.egStorage[0];
    in.envelope = {eg.delay, eg.attack, eg.hold, eg.decay, eg.sustain, eg.release};
    in.frames = isOversampled ? 32 : 16;
    in.sampleRate = isOversampled ? 2.0 * sampleRate : sampleRate;

    // Output gain: velocity through the group's sensitivity, the zone's output level; silent in
    // a muted group (unless it is soloed) and in a group another group's solo silences.
    const float sens = group ? group->outputInfo.velocitySensitivity : 1.f;
    float gain = std::clamp(sens * velocity + (1.f - sens), 0.f, 1.f) * z.outputInfo.amplitude;
    if (group && ((group->outputInfo.muted && !group->outputInfo.soloed) || group->mutedBySolo))
        gain = 0.f;
    in.gain = gain;

    // Each generator's increment follows the voice's pitch, its variant's offset and its sample's
    // own rate (halved when the voice renders at twice the rate).
    calculateVoicePitch();
    const float mappingGain = std::pow(10.f, z.mapping.amplitude * 0.05f);
    for (int k = 0; k < rs.generatorCount; ++k)
    {
        auto& g = rs.generators[static_cast<std::size_t>(k)];
        const auto& variant = z.variantData.variants[static_cast<std::size_t>(
            std::clamp<int>(g.variant, 0, engine::Zone::maxVariantsPerZone - 1))];
        std::int64_t increment = engine::variantIncrement(*this, z, variant, g.frames.sampleRate);
        if (isOversampled)
            increment >>= 1;
        g.playhead.increment = increment;
        const bool mono = g.frames.channels < 2;
        float pl{1.f};
        float pr{1.f};
        engine::panGains(std::clamp(variant.pan + z.mapping.pan, -1.f, 1.f), mono, pl, pr);
        const float level = variant.amplitude * variant.normalizationAmplitude * mappingGain;
        g.gainLeft = level * pl;
        g.gainRight = level * pr;
    }

    bool fadeEnded{false};
    const VoiceRenderState::NoteState note{isGated, isDormant, fadeBlocksLeft, fadeBlocksTotal};
    const bool goesOn = rs.renderBlock(in, note, fadeEnded);
    if (!goesOn)
    {
        if (engine::renderIsLegato(group) && fadeBlocksLeft == -1)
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
    return true;
}
} // namespace klvn::voice
