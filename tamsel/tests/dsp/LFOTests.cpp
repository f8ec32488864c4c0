#include "Measure.h"

#include "tamsel/dsp/LFO.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

using namespace sfz;

namespace
{
constexpr float rate = 48000.0f;

std::vector<float> render(LFO& lfo, std::size_t frames, float beatsPerSecond = 2.0f)
{
    std::vector<float> out(frames);
    for (std::size_t start = 0; start < frames; start += 512)
        lfo.process(
            std::span<float>(out).subspan(start, std::min<std::size_t>(512, frames - start)),
            beatsPerSecond);
    return out;
}

LFO makeLFO(int wave, float frequency, float phase = 0.0f)
{
    LFO lfo;
    lfo.setSampleRate(rate);
    lfo.configure(frequency, 0.0f, phase, 0.0f, 0.0f);
    const LFOSubParameters sub{wave, 0.0f, 1.0f, 1.0f};
    lfo.setSubs(std::span(&sub, 1));
    lfo.start(0);
    return lfo;
}

double meanOf(const std::vector<float>& v)
{
    double sum = 0.0;
    for (float x : v)
        sum += x;
    return sum / static_cast<double>(v.size());
}

double fractionAbove(const std::vector<float>& v, float threshold)
{
    return static_cast<double>(
               std::count_if(v.begin(), v.end(), [&](float x) { return x > threshold; })) /
           static_cast<double>(v.size());
}
} // namespace

TEST(LFO, FrequencyMeasuredOnTheOutput)
{
    for (int wave : {0, 1, 3, 6})
        for (float frequency : {0.5f, 3.0f, 17.0f})
        {
            LFO lfo = makeLFO(wave, frequency, 0.1f); // off phase 0 so crossings are clean
            const auto out = render(lfo, static_cast<std::size_t>(rate * 4));
            EXPECT_NEAR(dsptest::zeroCrossingFrequency(out, rate), frequency, frequency * 0.01)
                << "wave " << wave;
        }
}

TEST(LFO, WaveShapes)
{
    const std::size_t oneSecond = static_cast<std::size_t>(rate);
    // Triangle and sine: start at 0 rising, peak 1 at a quarter cycle.
    for (int wave : {0, 1})
    {
        LFO lfo = makeLFO(wave, 1.0f);
        const auto out = render(lfo, oneSecond);
        EXPECT_NEAR(out[0], 0.0f, 1e-6f);
        EXPECT_GT(out[100], 0.0f);
        EXPECT_NEAR(out[oneSecond / 4], 1.0f, 1e-3f);
        EXPECT_NEAR(out[oneSecond * 3 / 4], -1.0f, 1e-3f);
        EXPECT_NEAR(meanOf(out), 0.0, 1e-3);
    }
    // Triangle is linear: at an eighth of a cycle it is at one half; the sine is at 0.707.
    EXPECT_NEAR(render(*std::make_unique<LFO>(makeLFO(0, 1.0f)), oneSecond)[oneSecond / 8], 0.5f,
                1e-3f);
    EXPECT_NEAR(render(*std::make_unique<LFO>(makeLFO(1, 1.0f)), oneSecond)[oneSecond / 8],
                std::sqrt(0.5f), 1e-3f);

    // Pulses: the share of the cycle spent high is the duty cycle.
    const std::pair<int, double> duties[] = {{2, 0.75}, {3, 0.5}, {4, 0.25}, {5, 0.125}};
    for (const auto& [wave, duty] : duties)
    {
        LFO lfo = makeLFO(wave, 4.0f);
        const auto out = render(lfo, oneSecond);
        EXPECT_NEAR(fractionAbove(out, 0.0f), duty, 0.002) << wave;
        EXPECT_EQ(*std::max_element(out.begin(), out.end()), 1.0f);
        EXPECT_EQ(*std::min_element(out.begin(), out.end()), -1.0f);
    }

    // Saw up rises through the cycle and drops once; saw down the reverse.
    for (int wave : {6, 7})
    {
        LFO lfo = makeLFO(wave, 1.0f);
        const auto out = render(lfo, oneSecond);
        int rises = 0, falls = 0;
        for (std::size_t i = 1; i < out.size(); ++i)
        {
            const float d = out[i] - out[i - 1];
            if (d > 0.5f)
                ++rises;
            else if (d < -0.5f)
                ++falls;
        }
        if (wave == 6)
        {
            EXPECT_GT(out[1000], out[0]);
            EXPECT_EQ(falls, 1);
            EXPECT_EQ(rises, 0);
        }
        else
        {
            EXPECT_LT(out[1000], out[0]);
            EXPECT_EQ(rises, 1);
            EXPECT_EQ(falls, 0);
        }
    }
}

TEST(LFO, SampleAndHoldChangesOncePerCycle)
{
    LFO lfo = makeLFO(12, 10.0f);
    const auto out = render(lfo, static_cast<std::size_t>(rate));
    std::set<float> values(out.begin(), out.end());
    int changes = 0;
    for (std::size_t i = 1; i < out.size(); ++i)
        changes += out[i] != out[i - 1];
    EXPECT_NEAR(changes, 10, 1);
    EXPECT_GE(values.size(), 9u);
    for (float v : out)
        ASSERT_TRUE(v >= -1.0f && v <= 1.0f);
}

TEST(LFO, DelayFadePhaseAndBeatSync)
{
    // 100 ms of silence, then a fade-in over 200 ms.
    LFO lfo;
    lfo.setSampleRate(rate);
    lfo.configure(5.0f, 0.0f, 0.25f, 0.1f, 0.2f); // phase 0.25: starts at the peak
    lfo.start(0);
    auto out = render(lfo, static_cast<std::size_t>(rate));
    EXPECT_EQ(*std::max_element(out.begin(), out.begin() + 4800), 0.0f);
    EXPECT_NEAR(out[4800], 0.0f, 1e-3f);
    // Phase 0.25 of a 5 Hz triangle after 0.2 s (one cycle) is again the peak, fully faded in.
    EXPECT_NEAR(out[4800 + 9600], 1.0f, 1e-3f);
    // Halfway through the fade (half a cycle on) the trough is at one half.
    EXPECT_NEAR(out[4800 + 4800], -0.5f, 2e-3f);

    // Synced: one cycle per 2 beats at 4 beats per second is 2 Hz, whatever the frequency says.
    LFO synced;
    synced.setSampleRate(rate);
    synced.configure(13.0f, 2.0f, 0.1f, 0.0f, 0.0f);
    synced.start(0);
    out = render(synced, static_cast<std::size_t>(rate * 3), 4.0f);
    EXPECT_NEAR(dsptest::zeroCrossingFrequency(out, rate), 2.0, 0.02);
}

TEST(LFO, SubOscillatorsAddWithTheirRatioScaleAndOffset)
{
    LFO lfo;
    lfo.setSampleRate(rate);
    lfo.configure(1.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    const LFOSubParameters subs[] = {{1, 0.0f, 1.0f, 1.0f}, {3, 0.25f, 4.0f, 0.5f}};
    lfo.setSubs(subs);
    lfo.start(0);
    const auto out = render(lfo, static_cast<std::size_t>(rate));
    // At 1/16 s: sine(1/16 cycle) + 0.25 + 0.5 * square(first quarter of its cycle, high).
    EXPECT_NEAR(out[3000], std::sin(2.0f * 3.14159265f / 16.0f) + 0.75f, 1e-3f);
    // At 3/16 s the 4 Hz square is low.
    EXPECT_NEAR(out[9000], std::sin(2.0f * 3.14159265f * 3.0f / 16.0f) - 0.25f, 1e-3f);
}

// A repeat count lets the LFO run that many whole cycles, then it rests at 0 until restarted.
TEST(LFO, StopsAfterItsCountOfCycles)
{
    for (int count : {1, 3})
    {
        SCOPED_TRACE(count);
        LFO lfo = makeLFO(0, 10.0f); // triangle, 4800 frames per cycle
        lfo.setCount(count);
        lfo.start(0);
        const auto out = render(lfo, 4800 * (count + 2));
        const auto cycleEnd = static_cast<std::ptrdiff_t>(4800 * count);
        // Still running a quarter cycle before the end (at a peak of the triangle).
        EXPECT_GT(std::abs(out[std::size_t(cycleEnd - 1200)]), 0.9f);
        EXPECT_TRUE(
            std::all_of(out.begin() + cycleEnd + 1, out.end(), [](float x) { return x == 0.0f; }));
        lfo.start(0); // a restart runs it again
        EXPECT_GT(std::abs(render(lfo, 1200)[1100]), 0.1f);
    }
}

// A step sequence replaces the first wave: each step holds its value for its share of a cycle.
TEST(LFO, PlaysItsStepSequenceOverEachCycle)
{
    LFO lfo = makeLFO(0, 1.0f); // 48000 frames per cycle: 12000 per step
    const std::vector<float> steps = {1.0f, -0.5f, 0.25f, 0.0f};
    lfo.setSteps(steps);
    lfo.start(0);
    const auto out = render(lfo, 96000);
    for (std::size_t cycle = 0; cycle < 2; ++cycle)
        for (std::size_t step = 0; step < steps.size(); ++step)
        {
            const std::size_t begin = cycle * 48000 + step * 12000 + 10;
            const std::size_t end = begin + 11980;
            EXPECT_TRUE(std::all_of(out.begin() + begin, out.begin() + end,
                                    [&](float x) { return x == steps[step]; }))
                << "cycle " << cycle << " step " << step;
        }
}

TEST(LFO, BlocksCopiedFromTheCacheAreThoseRendered)
{
    // Voices of a chord start their LFOs together: the second and third of three twins copy the
    // first's blocks, a fourth with another start phase renders its own in between (which
    // replaces the cached block), and every block equals that of an LFO without the cache, to
    // the bit, through the delay, the fade and the phase wraps, in blocks of changing size.
    auto make = [](float phase)
    {
        LFO lfo;
        lfo.setSampleRate(rate);
        lfo.configure(7.0f, 0.0f, phase, 0.01f, 0.05f);
        const LFOSubParameters sub{1, 0.1f, 1.0f, 0.8f};
        lfo.setSubs(std::span(&sub, 1));
        lfo.start(37);
        return lfo;
    };
    LFOBlockCache cache;
    cache.setSamplesPerBlock(512);
    LFO twins[3] = {make(0.3f), make(0.3f), make(0.3f)};
    LFO other = make(0.6f);
    LFO plain = make(0.3f);
    LFO plainOther = make(0.6f);
    const std::size_t sizes[] = {256, 512, 100, 333, 512, 1, 256};
    for (int round = 0; round < 40; ++round)
    {
        const std::size_t frames = sizes[static_cast<std::size_t>(round) % std::size(sizes)];
        std::vector<float> expected(frames), expectedOther(frames), out(frames);
        plain.process(expected, 2.0f);
        plainOther.process(expectedOther, 2.0f);
        for (LFO& lfo : twins)
        {
            lfo.process(out, 2.0f, {}, &cache);
            ASSERT_EQ(out, expected) << "round " << round;
        }
        other.process(out, 2.0f, {}, &cache);
        ASSERT_EQ(out, expectedOther) << "round " << round;
    }
    // A block longer than the cache holds renders without it.
    std::vector<float> expected(1024), out(1024);
    plain.process(expected, 2.0f);
    twins[0].process(out, 2.0f, {}, &cache);
    EXPECT_EQ(out, expected);
}

TEST(LFO, LayersTakenInTurnEachFindTheirBlockInTheCache)
{
    // A chord of layers whose LFOs differ, taken note after note: A B C A B C ... Each layer's
    // first note renders and keeps its block, the later notes of that layer take it (the same
    // block and stamp), and every block equals that of an LFO without the cache. Once there are
    // more kinds than the cache keeps, taken in turn, each replaces the one a later note needs.
    auto make = [](float frequency)
    {
        LFO lfo;
        lfo.setSampleRate(rate);
        lfo.configure(frequency, 0.0f, 0.0f, 0.0f, 0.0f);
        const LFOSubParameters sub{1, 0.0f, 1.0f, 1.0f};
        lfo.setSubs(std::span(&sub, 1));
        lfo.start(0);
        return lfo;
    };
    for (const std::size_t layers : {std::size_t{3}, LFOBlockCache::numBlocks + 1})
    {
        LFOBlockCache cache;
        cache.setSamplesPerBlock(256);
        constexpr std::size_t notes = 4;
        std::vector<LFO> voices, plain;
        for (std::size_t n = 0; n < notes; ++n)
            for (std::size_t l = 0; l < layers; ++l)
                voices.push_back(make(3.0f + 10.0f * static_cast<float>(l)));
        for (std::size_t l = 0; l < layers; ++l)
            plain.push_back(make(3.0f + 10.0f * static_cast<float>(l)));
        std::size_t taken = 0;
        for (int block = 0; block < 20; ++block)
        {
            std::vector<std::vector<float>> expected(layers, std::vector<float>(256));
            for (std::size_t l = 0; l < layers; ++l)
                plain[l].process(expected[l], 2.0f);
            std::vector<const float*> firstBlock(layers);
            std::vector<std::uint64_t> firstStamp(layers);
            for (std::size_t v = 0; v < voices.size(); ++v)
            {
                const std::size_t l = v % layers;
                std::vector<float> out(256);
                std::uint64_t stamp = 0;
                const float* got = voices[v].processBlock(out, 2.0f, {}, &cache, stamp);
                ASSERT_TRUE(std::equal(expected[l].begin(), expected[l].end(), got))
                    << "layers " << layers << " block " << block << " voice " << v;
                if (v < layers)
                {
                    firstBlock[l] = got;
                    firstStamp[l] = stamp;
                }
                else if (got == firstBlock[l] && stamp == firstStamp[l] && stamp != 0)
                    ++taken;
            }
        }
        const std::size_t later = 20 * (notes - 1) * layers;
        EXPECT_EQ(taken, layers == 3 ? later : 0u) << "layers " << layers;
    }
}
