#include "nxa/basic_blocks/dsp/HalfbandFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <xmmintrin.h>

namespace halfband_filter_test
{
using nxa::basic_blocks::dsp::HalfbandFilter;
constexpr double pi = std::numbers::pi;

struct Rendered
{
    std::vector<float> left, right; // at the output rate
};

/// Runs `highLeft` and `highRight` (at the high rate) through `filter` in blocks of `block`.
Rendered decimate(HalfbandFilter& filter, std::vector<float> highLeft, std::vector<float> highRight,
                  int block = 32)
{
    Rendered out;
    for (std::size_t at = 0; at + block <= highLeft.size(); at += block)
    {
        filter.processBlockDown2(highLeft.data() + at, highRight.data() + at, block);
        out.left.insert(out.left.end(), highLeft.begin() + at, highLeft.begin() + at + block / 2);
        out.right.insert(out.right.end(), highRight.begin() + at,
                         highRight.begin() + at + block / 2);
    }
    return out;
}

std::vector<float> sine(double cyclesPerSample, std::size_t length, double phase = 0.0)
{
    std::vector<float> v(length);
    for (std::size_t i = 0; i < length; ++i)
        v[i] = static_cast<float>(std::sin(2 * pi * cyclesPerSample * i + phase));
    return v;
}

/// RMS of the second half of `v` (the filter has settled there) relative to a unit sine's.
double settledGain(const std::vector<float>& v)
{
    double sum = 0;
    for (std::size_t i = v.size() / 2; i < v.size(); ++i)
        sum += double(v[i]) * v[i];
    return std::sqrt(sum / double(v.size() - v.size() / 2)) * std::sqrt(2.0);
}

TEST(HalfbandFilter, ConstructionLoadsTheSteepTwelfthOrderSet)
{
    HalfbandFilter f;
    EXPECT_EQ(f.stageCount, 6u);
    EXPECT_TRUE(f.steep);
    const float first[4] = {0.0366815031f, 0.136547625f, 0.0366815031f, 0.136547625f};
    const float last[4] = {0.962094545f, 0.987816393f, 0.962094545f, 0.987816393f};
    for (int l = 0; l < 4; ++l)
    {
        EXPECT_EQ(f.coefficients[0].lane[l], first[l]);
        EXPECT_EQ(f.coefficients[5].lane[l], last[l]);
        EXPECT_EQ(f.lastInput.lane[l], 0.0f);
        EXPECT_EQ(f.lastOutput[3].lane[l], 0.0f);
        EXPECT_EQ(f.outputGain.lane[l], 0.5f);
    }

    // Loading another order first clears every stage.
    f.stageCount = 2;
    f.steep = false;
    f.setCoefficients();
    EXPECT_EQ(f.coefficients[0].lane[0], 0.0798664242f);
    EXPECT_EQ(f.coefficients[1].lane[3], 0.834411919f);
    for (int j = 2; j < 6; ++j)
        EXPECT_EQ(f.coefficients[j].lane[1], 0.0f) << j;
    f.stageCount = 1; // an order without a set of its own
    f.setCoefficients();
    EXPECT_EQ(f.coefficients[0].lane[0], 0.236471027f);
    EXPECT_EQ(f.coefficients[0].lane[1], 0.71454215f);
    EXPECT_EQ(f.coefficients[1].lane[0], 0.0f);
}

TEST(HalfbandFilter, ChoosingAnotherOrderLeavesOtherFiltersAlone)
{
    // Filters of one choice share their coefficients: re-choosing one filter's order, before
    // or after a copy, changes neither the copy's nor a third filter's output.
    const auto l = sine(0.21, 512), r = sine(0.03, 512, 1.0);
    HalfbandFilter reference;
    const auto expected = decimate(reference, l, r);

    HalfbandFilter changed, bystander;
    HalfbandFilter copy = changed;
    for (const auto& [stages, steep] : {std::pair{2u, false}, std::pair{1u, true}})
    {
        changed.stageCount = stages;
        changed.steep = steep;
        changed.setCoefficients();
    }
    const auto alone = decimate(changed, l, r);
    EXPECT_NE(alone.left, expected.left) << "a one-stage fallback chain sounds different";
    for (HalfbandFilter* f : {&bystander, &copy})
    {
        const auto out = decimate(*f, l, r);
        EXPECT_EQ(out.left, expected.left);
        EXPECT_EQ(out.right, expected.right);
    }

    // Back to the six steep stages, the changed filter matches a fresh one from clean state.
    changed.stageCount = 6;
    changed.steep = true;
    changed.setCoefficients();
    changed.clearState();
    EXPECT_EQ(decimate(changed, l, r).left, expected.left);
}

TEST(HalfbandFilter, WithoutStagesItAveragesEachPair)
{
    HalfbandFilter f;
    f.stageCount = 0;
    f.setCoefficients();
    std::vector<float> l(32), r(32);
    for (int i = 0; i < 32; ++i)
    {
        l[i] = float(i * i);
        r[i] = float(-i);
    }
    const auto in = l;
    f.processBlockDown2(l.data(), r.data(), 32);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(l[i], 0.5f * (in[2 * i] + in[2 * i + 1])) << i;
        EXPECT_EQ(r[i], -(2 * i + 0.5f)) << i;
    }
    for (int i = 16; i < 32; ++i)
        EXPECT_EQ(l[i], in[i]) << "upper half keeps the input";
}

TEST(HalfbandFilter, PassesDcAndTheBandBelowAFifthOfTheHighRate)
{
    HalfbandFilter f;
    const auto dc = decimate(f, std::vector<float>(4096, 1.0f), std::vector<float>(4096, -1.0f));
    EXPECT_NEAR(dc.left.back(), 1.0f, 1e-5f);
    EXPECT_NEAR(dc.right.back(), -1.0f, 1e-5f);

    for (double freq : {0.01, 0.05, 0.1, 0.15, 0.2})
    {
        HalfbandFilter g;
        const auto out = decimate(g, sine(freq, 16384), sine(freq, 16384, 1.0));
        EXPECT_NEAR(settledGain(out.left), 1.0, 1e-3) << freq;
        EXPECT_NEAR(settledGain(out.right), 1.0, 1e-3) << freq;
    }
}

TEST(HalfbandFilter, RemovesWhatWouldAliasByMoreThan100Decibels)
{
    for (double freq : {0.26, 0.28, 0.3, 0.35, 0.4, 0.45, 0.49})
    {
        HalfbandFilter f;
        const auto out = decimate(f, sine(freq, 32768), sine(freq, 32768, 0.5));
        EXPECT_LT(20 * std::log10(settledGain(out.left)), -100.0) << freq;
        EXPECT_LT(20 * std::log10(settledGain(out.right)), -100.0) << freq;
    }
}

TEST(HalfbandFilter, ChannelsStayApart)
{
    HalfbandFilter f;
    const auto out = decimate(f, sine(0.1, 4096), std::vector<float>(4096, 0.0f));
    for (float v : out.right)
        ASSERT_EQ(v, 0.0f);
    EXPECT_GT(settledGain(out.left), 0.99);
}

TEST(HalfbandFilter, BlocksFormOneContinuousStream)
{
    const auto l = sine(0.23, 256), r = sine(0.07, 256);
    HalfbandFilter whole, separate;
    const auto a = decimate(whole, l, r, 256);
    // Pair counts that are whole fours and ones with one to three pairs over.
    for (int block : {2, 6, 10, 32, 64, 252})
    {
        HalfbandFilter split;
        const auto b = decimate(split, l, r, block);
        ASSERT_LE(b.left.size(), a.left.size());
        for (std::size_t i = 0; i < b.left.size(); ++i)
        {
            ASSERT_EQ(a.left[i], b.left[i]) << block << ": " << i;
            ASSERT_EQ(a.right[i], b.right[i]) << block << ": " << i;
        }
    }

    // Writing to separate outputs gives the same and leaves the input alone.
    auto inL = l, inR = r;
    std::vector<float> outL(128), outR(128);
    separate.processBlockDown2(inL.data(), inR.data(), 256, outL.data(), outR.data());
    EXPECT_EQ(inL, l);
    for (std::size_t i = 0; i < 128; ++i)
        ASSERT_EQ(outL[i], a.left[i]) << i;
}
TEST(HalfbandFilter, ClearedStateStartsAsNewForEveryStageCount)
{
    const auto l = sine(0.23, 256), r = sine(0.07, 256);
    for (std::uint32_t stages : {3u, 6u})
    {
        HalfbandFilter fresh, used;
        fresh.stageCount = used.stageCount = stages;
        fresh.setCoefficients();
        used.setCoefficients();
        const auto a = decimate(fresh, l, r, 256);
        // Blocks carry the state over in the shorter chain as in the six-stage one.
        const auto split = decimate(used, l, r, 10);
        for (std::size_t i = 0; i < split.left.size(); ++i)
            ASSERT_EQ(split.left[i], a.left[i]) << stages << ": " << i;
        EXPECT_FALSE(used.restsInSilence()) << stages;

        used.clearState();
        EXPECT_TRUE(used.restsInSilence()) << stages;
        const auto b = decimate(used, l, r, 256);
        EXPECT_EQ(b.left, a.left) << stages;
        EXPECT_EQ(b.right, a.right) << stages;
    }
}

// Whether every stage's state is exactly 0.
bool stateIsZero(const HalfbandFilter& f)
{
    for (float x : f.lastInput.lane)
        if (x != 0.f)
            return false;
    for (const auto& stage : f.lastOutput)
        for (float x : stage.lane)
            if (x != 0.f)
                return false;
    return true;
}

TEST(HalfbandFilter, SilenceAfterASoundComesToRest)
{
    // A sine and then silence, block by block. With denormals kept (as an emulator that ignores
    // the flush flag runs the audio thread), the state ends circling below the smallest normal
    // float, which counts as rest. With them flushed, as the audio thread has them, the filter
    // rests exactly when every stage holds 0, so a voice ends where it always did.
    const auto tone = sine(0.11, 256);
    const std::vector<float> silence(32, 0.f);
    for (bool flushed : {false, true})
    {
        const unsigned int saved = _mm_getcsr();
        if (flushed)
            _mm_setcsr(saved | 0x8040);
        HalfbandFilter f;
        decimate(f, tone, tone, 32);
        EXPECT_FALSE(f.restsInSilence());
        int restedAfter = -1;
        for (int block = 0; block < 20000 && restedAfter < 0; ++block)
        {
            decimate(f, silence, silence, 32);
            if (flushed)
                ASSERT_EQ(f.restsInSilence(), stateIsZero(f)) << block;
            if (f.restsInSilence())
                restedAfter = block;
        }
        _mm_setcsr(saved);
        EXPECT_GE(restedAfter, 0) << flushed;
        // At rest, silence decimates to silence (exactly, once flushed).
        auto l = silence, r = silence;
        f.processBlockDown2(l.data(), r.data(), 32);
        for (float x : l)
            EXPECT_LT(std::fabs(x), std::numeric_limits<float>::min()) << flushed;
    }
    // A NaN in the state is not silence.
    HalfbandFilter poisoned;
    poisoned.lastOutput[2].lane[1] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(poisoned.restsInSilence());
}

TEST(HalfbandFilter, PairedBlocksMatchEachFilterAlone)
{
    // Two filters on different signals, decimated together block after block, then alone:
    // each gives bit for bit the stream of its own calls, so the pair keeps each one's state.
    const auto l1 = sine(0.23, 512), r1 = sine(0.07, 512);
    const auto l2 = sine(0.41, 512, 1.0), r2 = sine(0.013, 512, 2.0);
    struct Case
    {
        std::uint32_t firstStages, secondStages;
        int block;
    };
    for (const Case c : {Case{6, 6, 32}, Case{6, 6, 2}, Case{6, 6, 10}, Case{6, 3, 32}})
    {
        HalfbandFilter first, second;
        first.stageCount = c.firstStages;
        second.stageCount = c.secondStages;
        first.setCoefficients();
        second.setCoefficients();
        HalfbandFilter firstAlone = first, secondAlone = second;
        const auto a = decimate(firstAlone, l1, r1, c.block);
        const auto b = decimate(secondAlone, l2, r2, c.block);

        auto pl1 = l1, pr1 = r1, pl2 = l2, pr2 = r2;
        Rendered pa, pb;
        for (std::size_t at = 0; at + c.block <= pl1.size(); at += c.block)
        {
            const auto half = static_cast<std::ptrdiff_t>(c.block / 2);
            const auto from = static_cast<std::ptrdiff_t>(at);
            if (at < pl1.size() / 2)
                HalfbandFilter::processPairDown2(first, pl1.data() + at, pr1.data() + at, second,
                                                 pl2.data() + at, pr2.data() + at, c.block);
            else
            {
                first.processBlockDown2(pl1.data() + at, pr1.data() + at, c.block);
                second.processBlockDown2(pl2.data() + at, pr2.data() + at, c.block);
            }
            pa.left.insert(pa.left.end(), pl1.begin() + from, pl1.begin() + from + half);
            pa.right.insert(pa.right.end(), pr1.begin() + from, pr1.begin() + from + half);
            pb.left.insert(pb.left.end(), pl2.begin() + from, pl2.begin() + from + half);
            pb.right.insert(pb.right.end(), pr2.begin() + from, pr2.begin() + from + half);
        }
        const auto label = std::to_string(c.firstStages) + "/" + std::to_string(c.secondStages) +
                           " in blocks of " + std::to_string(c.block);
        EXPECT_EQ(pa.left, a.left) << label;
        EXPECT_EQ(pa.right, a.right) << label;
        EXPECT_EQ(pb.left, b.left) << label;
        EXPECT_EQ(pb.right, b.right) << label;
    }
}

TEST(HalfbandFilter, VoiceBlocksAmongOtherLengthsGiveTheStreamOfLongBlocks)
{
    // Noise whose level jumps by decades every few samples, decimated in blocks of 256 high-rate
    // frames, against the same in a run of lengths where the voices' block of 32 comes between
    // pair counts that are not whole fours, alone and (for two of every three blocks) paired,
    // with both filters steep, both gentle, or one of each: every output, and so the state each
    // form hands to the next, matches bit for bit.
    std::minstd_rand noise(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const float levels[] = {1.0f, 1e-3f, 0.25f, 1e-6f, 4.0f};
    const auto varied = [&](std::size_t n)
    {
        std::vector<float> v(n);
        for (std::size_t i = 0; i < n; ++i)
            v[i] = unit(noise) * levels[(i / 7) % 5];
        return v;
    };
    constexpr std::size_t length = 2048;
    const std::vector<float> l1 = varied(length), r1 = varied(length), l2 = varied(length),
                             r2 = varied(length);
    const auto chosen = [](bool steep)
    {
        HalfbandFilter f;
        f.steep = steep;
        f.setCoefficients();
        return f;
    };
    const int lengths[] = {32, 2, 32, 32, 6, 30, 32, 34, 10, 32, 14, 32, 32, 26, 32, 64};
    for (const auto& [firstSteep, secondSteep, pairs] :
         {std::tuple{true, true, false}, std::tuple{true, true, true},
          std::tuple{false, false, true}, std::tuple{true, false, true}})
    {
        HalfbandFilter longFirst = chosen(firstSteep), longSecond = chosen(secondSteep);
        const auto a = decimate(longFirst, l1, r1, 256), b = decimate(longSecond, l2, r2, 256);
        HalfbandFilter first = chosen(firstSteep), second = chosen(secondSteep);
        auto pl1 = l1, pr1 = r1, pl2 = l2, pr2 = r2;
        Rendered pa, pb;
        std::size_t at = 0;
        for (int k = 0; at + 64 <= length; ++k)
        {
            const int block = lengths[k % std::size(lengths)];
            if (pairs && k % 3 != 2)
                HalfbandFilter::processPairDown2(first, pl1.data() + at, pr1.data() + at, second,
                                                 pl2.data() + at, pr2.data() + at, block);
            else
            {
                first.processBlockDown2(pl1.data() + at, pr1.data() + at, block);
                second.processBlockDown2(pl2.data() + at, pr2.data() + at, block);
            }
            const auto from = static_cast<std::ptrdiff_t>(at);
            const auto to = from + block / 2;
            pa.left.insert(pa.left.end(), pl1.begin() + from, pl1.begin() + to);
            pa.right.insert(pa.right.end(), pr1.begin() + from, pr1.begin() + to);
            pb.left.insert(pb.left.end(), pl2.begin() + from, pl2.begin() + to);
            pb.right.insert(pb.right.end(), pr2.begin() + from, pr2.begin() + to);
            at += static_cast<std::size_t>(block);
        }
        ASSERT_GE(pa.left.size(), length / 2 - 32);
        const auto label = std::to_string(firstSteep) + std::to_string(secondSteep) +
                           (pairs ? " paired: " : " alone: ");
        for (std::size_t i = 0; i < pa.left.size(); ++i)
        {
            ASSERT_EQ(pa.left[i], a.left[i]) << label << i;
            ASSERT_EQ(pa.right[i], a.right[i]) << label << i;
            ASSERT_EQ(pb.left[i], b.left[i]) << label << i;
            ASSERT_EQ(pb.right[i], b.right[i]) << label << i;
        }
    }
}
} // namespace halfband_filter_test
