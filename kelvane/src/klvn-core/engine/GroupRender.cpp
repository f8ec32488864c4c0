// A group's block: its active zones, the sum of the zones that feed it, pan and level, the 2x
// decimation of an oversampled group, and the short fade after its last zone went quiet.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "voice/Voice.h"

namespace klvn::engine
{
namespace
{
constexpr float groupHalfPi{1.5707964f};
constexpr float groupSqrt2{1.4142135f};

constexpr float groupSine5(float t) noexcept
{
    return ((t * t * 0.008333334f - 0.16666667f) * t * t * t) + t;
}

void clearGroupDecimator(nxa::basic_blocks::dsp::HalfbandFilter& f) noexcept
{
    for (std::uint32_t j = 0; j < nxa::basic_blocks::dsp::HalfbandFilter::maxStages; ++j)
    {
        f.xEven[j] = {};
        f.yEven[j] = {};
        f.xOdd[j] = {};
        f.yOdd[j] = {};
    }
    f.previousOutput = {};
}
} // namespace

void Group::addActiveZone(Zone* zone) noexcept
{
    if (!zone || activeZoneCount >= static_cast<int32_t>(activeZones.size()))
        return;
    if (activeZoneCount == 0)
    {
        if (!active && parentPart)
            ++parentPart->activeGroupCount;
        active = true;
        fadeLength = fadeRemaining = -1;
    }
    activeZones[static_cast<std::size_t>(activeZoneCount)] = zone;
    ++activeZoneCount;
}

void Group::removeActiveZone(Zone* zone) noexcept
{
    if (inZoneLoop)
    {
        ++pruneRequests;
        return;
    }
    for (int32_t i = 0; i < activeZoneCount; ++i)
    {
        if (activeZones[static_cast<std::size_t>(i)] != zone)
            continue;
        activeZones[static_cast<std::size_t>(i)] =
            activeZones[static_cast<std::size_t>(activeZoneCount - 1)];
        activeZones[static_cast<std::size_t>(activeZoneCount - 1)] = nullptr;
        --activeZoneCount;
        return;
    }
}

void Group::removeInactiveZones() noexcept
{
    for (int32_t i = activeZoneCount - 1; i >= 0; --i)
    {
        auto*& z = activeZones[static_cast<std::size_t>(i)];
        if (z && z->activeVoiceCount > 0)
            continue;
        z = activeZones[static_cast<std::size_t>(activeZoneCount - 1)];
        activeZones[static_cast<std::size_t>(activeZoneCount - 1)] = nullptr;
        --activeZoneCount;
        if (pruneRequests > 0)
            --pruneRequests;
    }
}

bool Group::isActive() const noexcept
{
    return activeZoneCount > 0 || active || (fadeLength > 0 && fadeRemaining > 0);
}

void Group::process(Engine& engine) noexcept
{
    // A change of the oversampling mode: the voices fade out quickly (they render at the rate
    // they started with) and the decimator starts clean.
    if (currentOversampleMode != outputInfo.oversample)
    {
        if (currentOversampleMode >= 0)
        {
            const int32_t fadeBlocks =
                static_cast<int32_t>(std::ceil(std::max(sampleRate, 44100.0) * 8.0 / 48000.0));
            for (int32_t i = 0; i < activeZoneCount; ++i)
                if (auto* z = activeZones[static_cast<std::size_t>(i)])
                    for (int32_t k = 0; k < z->activeVoiceCount; ++k)
                        if (auto* v = z->voiceWeakPointers[static_cast<std::size_t>(k)])
                            v->startFade(v->isOversampled ? 2 * fadeBlocks : fadeBlocks);
        }
        currentOversampleMode = outputInfo.oversample;
        clearGroupDecimator(decimator);
    }
    const bool oversampled = currentOversampleMode == 2;
    const int n = oversampled ? 32 : 16;
    std::memset(output, 0, sizeof(output));

    // Zones render; a zone losing its last voice in the loop is dropped afterwards.
    pruneRequests = 0;
    inZoneLoop = true;
    int32_t dormant{0};
    int32_t playing{0};
    for (int32_t i = 0; i < activeZoneCount; ++i)
    {
        auto* z = activeZones[static_cast<std::size_t>(i)];
        if (!z)
            continue;
        z->process();
        if (z->outputInfo.routeTo == -1)
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < n; ++k)
                    output[c][k] += z->output[c][k];
        dormant += z->parkedVoiceCount;
        playing += z->playingVoiceCount;
    }
    if (dormant > 0 && (playing == 0 || outputInfo.playMode != 2))
        for (int32_t i = 0; i < activeZoneCount; ++i)
            if (auto* z = activeZones[static_cast<std::size_t>(i)])
                z->cleanupParkedVoices();
    inZoneLoop = false;
    if (pruneRequests > 0)
        removeInactiveZones();

    // Pan by the sine law, unity at the centre.
    const float p = std::clamp(outputInfo.pan, -1.f, 1.f);
    if (p != 0.f)
    {
        const float c = (p + 1.f) * 0.5f;
        if (c != 0.5f)
        {
            const float theta = c * groupHalfPi;
            const float gl = groupSqrt2 * groupSine5(groupHalfPi - theta);
            const float gr = groupSqrt2 * groupSine5(theta);
            for (int k = 0; k < n; ++k)
            {
                output[0][k] *= gl;
                output[1][k] *= gr;
            }
        }
    }

    // Level, cubed, ramped from the previous block; the deactivation fade scales it.
    float a = outputInfo.amplitude;
    if (fadeRemaining > 0)
    {
        --fadeRemaining;
        a *= static_cast<float>(fadeRemaining) / static_cast<float>(fadeLength);
    }
    a = std::max(a, 0.f);
    a = a * a * a;
    if (previousAmplitude < 0.f)
        previousAmplitude = a;
    const float prev = previousAmplitude;
    for (int k = 0; k < n; ++k)
    {
        const float g = prev + (a - prev) * static_cast<float>(k + 1) / static_cast<float>(n);
        output[0][k] *= g;
        output[1][k] *= g;
    }
    previousAmplitude = a;

    if (oversampled)
        decimator.processBlockDown2(output[0], output[1], 32);

    // With no zone left the group fades for 16 blocks (at 48 kHz), then leaves its part's count.
    if (activeZoneCount > 0)
        return;
    // Without processors nothing rings on, so only the fade remains.
    (void)engine;
    if (fadeLength < 0)
    {
        fadeLength = fadeRemaining = static_cast<int32_t>(std::ceil(sampleRate * 16.0 / 48000.0));
        if (fadeLength != 0)
            return;
    }
    else if (fadeRemaining != 0)
    {
        return;
    }
    if (active && parentPart && parentPart->activeGroupCount > 0)
        --parentPart->activeGroupCount;
    active = false;
    fadeLength = fadeRemaining = -1;
    previousAmplitude = -1.f;
}
} // namespace klvn::engine
