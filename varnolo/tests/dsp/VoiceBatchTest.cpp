// Voices rendered side by side against each voice rendering on its own: the same samples and the
// same state afterwards, to the bit, for every mix of lanes: held and damped voices together,
// voices started at different rates, phasor renormalisations at different samples in each lane,
// one to four lanes, blocks of any length, and a voice that has gone non-finite.

#include "voice/VoiceBatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace varnolo
{
namespace
{

// The same bits, or both not a number (which NaN does not matter: a non-finite voice is dropped).
bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

// Every field a render moves.
::testing::AssertionResult sameState(const PianoVoice& a, const PianoVoice& b)
{
    for (size_t k = 0; k < a.reed.modes.size(); ++k)
    {
        const ReedMode& p = a.reed.modes[k];
        const ReedMode& q = b.reed.modes[k];
        if (!sameBits(p.x, q.x) || !sameBits(p.y, q.y) || !sameBits(p.envelope, q.envelope))
            return ::testing::AssertionFailure() << "mode " << k;
    }
    if (a.reed.sampleIndex != b.reed.sampleIndex ||
        !sameBits(a.reed.damperCount, b.reed.damperCount) ||
        a.reed.damperRampDone != b.reed.damperRampDone)
        return ::testing::AssertionFailure() << "reed counters";
    if (!sameBits(a.pickup.hpOut, b.pickup.hpOut) ||
        !sameBits(a.pickup.prevSignal, b.pickup.prevSignal) ||
        !sameBits(a.pickup.prevCap, b.pickup.prevCap))
        return ::testing::AssertionFailure() << "pickup";
    if (a.noise.noiseRemaining != b.noise.noiseRemaining ||
        a.noise.noiseState != b.noise.noiseState)
        return ::testing::AssertionFailure() << "noise";
    return ::testing::AssertionSuccess();
}

// Renders one block of up to four voices both ways: `batch` side by side when every one of them
// is ready (each by PianoVoice::render otherwise), `alone` each by PianoVoice::render, and
// compares. True when the side-by-side path ran.
bool renderBoth(std::vector<PianoVoice>& batch, std::vector<PianoVoice>& alone, uint32_t n)
{
    const int lanes = int(batch.size());
    bool ready = true;
    for (const PianoVoice& v : batch)
        ready = ready && batchReady(v);
    std::vector<double> side(size_t(n) * kVoiceBatchLanes, -1.0), own(n);
    if (ready)
    {
        PianoVoice* voices[kVoiceBatchLanes];
        for (int l = 0; l < lanes; ++l)
            voices[l] = &batch[size_t(l)];
        renderVoiceBatch(voices, lanes, side.data(), n);
    }
    for (int l = 0; l < lanes; ++l)
    {
        alone[size_t(l)].render(own.data(), n);
        if (!ready)
        {
            batch[size_t(l)].render(side.data(), n);
            continue;
        }
        for (uint32_t i = 0; i < n; ++i)
            if (!sameBits(side[size_t(i) * kVoiceBatchLanes + size_t(l)], own[i]))
            {
                ADD_FAILURE() << "lane " << l << ", sample " << i << " of " << n;
                return ready;
            }
        EXPECT_TRUE(sameState(batch[size_t(l)], alone[size_t(l)])) << "lane " << l;
    }
    return ready;
}

TEST(VoiceBatch, SideBySideEqualsEachVoiceAloneToTheBit)
{
    struct Key
    {
        uint8_t note;
        double velocity;
        double rate;
        bool mlp;
    };
    // Every pickup table, both polarities, soft and hard strikes (different onset lengths, so the
    // lanes renormalise at different samples), undamped top notes and two rates in one group.
    const Key keys[] = {{33, 0.3, 44100.0, false}, {47, 0.9, 96000.0, true},
                        {52, 0.6, 44100.0, false}, {53, 1.0, 44100.0, false},
                        {60, 0.7, 96000.0, false}, {74, 0.2, 44100.0, true},
                        {75, 0.8, 44100.0, false}, {93, 0.5, 96000.0, false}};
    const uint32_t blocks[] = {1, 5, 64, 65, 200, 1023, 1500, 2, 777};
    int batched = 0;
    for (int lanes = 1; lanes <= kVoiceBatchLanes; ++lanes)
        for (int first = 0; first + lanes <= int(std::size(keys)); first += lanes)
        {
            SCOPED_TRACE(testing::Message()
                         << lanes << " lanes from key " << int(keys[first].note));
            std::vector<PianoVoice> batch;
            for (int l = 0; l < lanes; ++l)
            {
                const Key& k = keys[first + l];
                batch.push_back(
                    PianoVoice::start(k.note, k.velocity, k.rate, 99u + uint32_t(l), k.mlp));
            }
            // Past the onset, each lane at its own phase of the renormalisation period; lane 0
            // exactly on a multiple of it, where the first sample renormalises.
            const uint32_t phase[kVoiceBatchLanes] = {0, 1, 1023, 517};
            for (int l = 0; l < lanes; ++l)
            {
                std::vector<double> out(4096 + phase[l]);
                batch[size_t(l)].render(out.data(), uint32_t(out.size()));
            }
            std::vector<PianoVoice> alone = batch;
            for (int b = 0; b < 24; ++b)
            {
                // Dampers start in some lanes part-way (and once more, restarting the ramp), so
                // damped and ringing voices share blocks, and a ramp ends between blocks.
                if (b == 9 || b == 15)
                    for (int l = 0; l < lanes; l += 2)
                    {
                        batch[size_t(l)].release();
                        alone[size_t(l)].release();
                    }
                const uint32_t n = blocks[size_t(b) % std::size(blocks)];
                batched += renderBoth(batch, alone, n);
                if (HasFailure())
                    return;
            }
        }
    EXPECT_GT(batched, 100) << "the voices hardly reached the side-by-side path";
}

TEST(VoiceBatch, NonFiniteVoiceStaysNonFiniteBesideSoundOnes)
{
    std::vector<PianoVoice> batch;
    for (uint8_t note : {40, 60, 72})
    {
        PianoVoice v = PianoVoice::start(note, 0.7, 48000.0, note, false);
        std::vector<double> out(4096);
        v.render(out.data(), 4096);
        batch.push_back(v);
    }
    batch[1].reed.modes[2].x = std::numeric_limits<double>::quiet_NaN();
    std::vector<PianoVoice> alone = batch;
    ASSERT_TRUE(renderBoth(batch, alone, 300));
    std::vector<double> out(300);
    PianoVoice broken = batch[1];
    broken.render(out.data(), 300);
    EXPECT_TRUE(std::isnan(out[299]));
}

} // namespace
} // namespace varnolo
