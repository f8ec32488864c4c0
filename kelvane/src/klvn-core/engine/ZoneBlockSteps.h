/*
 * The steps of a zone's block that a group's zone renders call, in the engine folder only: the
 * zone's start, its voices' outputs and tally, and its end, inlined into the renders of
 * ZoneBatchRender.cpp and ZoneRunRender.cpp; and the refresh of the zone's steady settings at
 * the start of its block (ZoneRender.cpp, with the settings it compares).
 *
 * Threads: the audio thread, within one group's block. Nothing here allocates or locks.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cstring>

#include <emmintrin.h>

#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/Patch.h"
#include "engine/Zone.h"
#include "voice/Voice.h"
#include "tuning/TuningProvider.h"

namespace klvn::engine
{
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

// Whether the settings of a block with engine `eng` (`zoneEngine`) let a voice hold steady: no
// outside tuning source, which may retune at any time, and steady blocks not turned off.
inline bool steadySettingsUsableWith(const Engine* eng) noexcept
{
    return voice::Voice::steadyBlocksAllowed &&
           !(eng && eng->tuning.provider->followsOutsideSource());
}

// At the start of the zone's block: whether its voices may go on holding steady on the settings
// they saw before (defined with the settings in ZoneRender.cpp).
void refreshZoneSteadySettings(Zone& z, const Engine* eng, bool usable) noexcept;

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
    // Clears of a constant size, which the compiler writes out in place, of what the last
    // block wrote: the whole output only when it wrote past its first half, nothing when it
    // wrote nothing (its only voice went into the group's output). This block may write its
    // frames.
    if (outputFramesWritten > maxOutputFrames / 2)
        std::memset(output, 0, sizeof(output));
    else if (outputFramesWritten > 0)
        for (auto* channel : output)
            std::memset(channel, 0, sizeof(float) * (maxOutputFrames / 2));
    outputFramesWritten = renderFrames();
    if (valueLag.active)
        advanceValueLag();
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
} // namespace klvn::engine
