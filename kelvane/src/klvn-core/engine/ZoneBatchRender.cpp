// A group's zones rendered with their filters in batches (`ZoneBatchRender`, ZoneBatchRender.h).
// The zone's own block steps are ZoneBlockSteps.h.
#include "engine/ZoneBatchRender.h"

#include <algorithm>
#include <cstddef>

#include "engine/BlockMix.h"
#include "engine/Engine.h"
#include "engine/Zone.h"
#include "engine/ZoneBlockSteps.h"
#include "voice/Voice.h"

namespace klvn::engine
{
// ---- A group's zones with their filters in batches ----------------------------------------

ZoneBatchRender::ZoneBatchRender(float (*output)[32], int n, const Engine* groupEngine) noexcept
    : groupOutput(output), frames(n), engine(groupEngine),
      steadySettingsUsable(steadySettingsUsableWith(groupEngine))
{
}

void ZoneBatchRender::renderZone(Zone& z) noexcept
{
    if (!z.beginProcess())
    {
        zoneDone(z, false);
        return;
    }
    // The start took this block's frames (`renderFrames`) as those its output may hold.
    const int n = z.outputFramesWritten;
    refreshZoneSteadySettings(z, engine, steadySettingsUsable);
    const bool toZone = z.outputInfo.routeTo == -1;
    auto* batch = batchesAllowed ? &lanes : nullptr;
    const int32_t count = std::clamp<int32_t>(z.activeVoiceCount, 0, Zone::maxVoicesPerZone);
    if (count == 1 && toZone && n == frames)
    {
        renderOnlyVoice(z, batch);
        return;
    }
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

[[gnu::always_inline]] inline void
ZoneBatchRender::renderOnlyVoice(Zone& z, nxa::filters::LaneBlockBatch* batch) noexcept
{
    auto* v = z.voiceWeakPointers[0];
    if (!v)
    {
        zoneDone(z, true);
        return;
    }
    if (waitingCount == maxWaiting)
        flush();
    // No voice of its zone waits before it, so a steady block may add into the zone's output.
    bool mixed;
    const bool holds = v->processBlock(z.output[0], z.output[1], frames, mixed, batch);
    // The zone's output would be this block added to zeros: the group's output takes the block
    // itself at the zone's end, in the zone's place of its sum, whether the voice waits or not.
    const voice::Voice* sole = holds && !mixed ? v : nullptr;
    if (!v->waitsForBatch())
        z.tallyVoice(*v);
    else
    {
        waiting[static_cast<std::size_t>(waitingCount++)] = {v, &z, false};
        if (lanes.full())
            flush();
    }
    zoneDone(z, true, sole);
}

[[gnu::always_inline]] inline void ZoneBatchRender::zoneDone(Zone& z, bool rendered,
                                                             const voice::Voice* sole) noexcept
{
    // The zone ends now unless one of its voices, or a zone before it, waits.
    const bool zoneWaits =
        waitingCount > 0 && waiting[static_cast<std::size_t>(waitingCount - 1)].zone == &z;
    if (!zoneWaits && zoneCount == 0)
    {
        endZone(z, rendered, sole);
        return;
    }
    if (zoneCount == maxZones)
        flush();
    zones[static_cast<std::size_t>(zoneCount++)] = {&z, sole, rendered};
}

[[gnu::always_inline]] inline void ZoneBatchRender::addIntoGroup(const float* left,
                                                                 const float* right) noexcept
{
    // The channels are taken once, and the block's two lengths written out: the vector stores
    // may alias any member, so a loop over `frames` read the group's output and the frame count
    // again after every block it added.
    float* groupLeft = groupOutput[0];
    float* groupRight = groupOutput[1];
    if (frames == blockSize)
    {
        block_mix::add(groupLeft, left);
        block_mix::add(groupRight, right);
        return;
    }
    // An oversampled group's block of two engine blocks.
    for (int k = 0; k < 2 * blockSize; k += blockSize)
    {
        block_mix::add(groupLeft + k, left + k);
        block_mix::add(groupRight + k, right + k);
    }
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
    {
        const auto& done = zones[static_cast<std::size_t>(k)];
        endZone(*done.zone, done.rendered, done.sole);
    }
    zoneCount = 0;
}

[[gnu::always_inline]] inline void ZoneBatchRender::endZone(Zone& z, bool rendered,
                                                            const voice::Voice* sole) noexcept
{
    // The only voice's block goes in before the zone's end may clean the voice up. Added to
    // zeros it would change only a negative zero, which makes no difference to the group's
    // output: that starts at positive zeros, and a sum is a negative zero only when both its
    // addends are. The zone's output stays as its start cleared it.
    if (sole)
    {
        const auto& signal = sole->renderState.signal.channel;
        addIntoGroup(signal[0], signal[1]);
        z.outputFramesWritten = 0;
    }
    if (rendered)
        z.endProcess();
    if (!sole && z.outputInfo.routeTo == -1)
        addIntoGroup(z.output[0], z.output[1]);
    parkedVoices += z.parkedVoiceCount;
    playingVoices += z.playingVoiceCount;
}
} // namespace klvn::engine
