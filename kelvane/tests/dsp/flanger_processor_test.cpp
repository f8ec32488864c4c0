// The circle flanger measured on rendered audio: an impulse's four arrivals at the lanes' base
// delays, the polarity of the recirculated arrival, the bound of full feedback, high base
// pitches, recovery from a non-finite input, and the ring sizes by rate.
#include "dsp/processor/ProcessorImplementations.h"
#include "processor_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace flanger_processor_test
{
using namespace klvn::dsp::processor;
using klvn::test::ProcessorSlot;
using klvn::test::renderThrough;
using klvn::test::sineWave;

enum Float
{
    base = 0,
    feedback = 1,
    rate = 2,
    depth = 3
};

struct PlayingFlanger
{
    klvn::test::RecordingPool pool;
    ProcessorSlot slot;
    explicit PlayingFlanger(bool os = false) : slot(22, os, false, &pool, false)
    {
        slot.floats[rate] = -7.f; // the circle all but still
    }
};

// Left plus right of an impulse through the flanger.
std::vector<float> impulseSum(ProcessorSlot& s, std::size_t n)
{
    std::vector<float> impulse(n, 0.f);
    impulse[0] = 1.f;
    const auto y = renderThrough(s, impulse);
    std::vector<float> sum(y.left.size());
    for (std::size_t i = 0; i < sum.size(); ++i)
        sum[i] = y.left[i] + y.right[i];
    return sum;
}

TEST(Flanger, AnImpulseArrivesAtTheFourLaneDelays)
{
    struct Case
    {
        float base;
        double hz;
    };
    for (const auto& c : {Case{0.f, 440}, Case{-24.f, 110}, Case{12.f, 880}})
        for (const bool os : {false, true})
        {
            SCOPED_TRACE(testing::Message() << c.base << (os ? " OS" : ""));
            PlayingFlanger pf(os);
            auto& s = pf.slot;
            s.floats[base] = c.base;
            s.floats[depth] = 0.f;
            s.floats[feedback] = 0.f;
            s.p->setKeytrackPitch(0.f); // the delays start where they stay
            const auto y = impulseSum(s, static_cast<std::size_t>(s.rate / 50));
            double energy = 0;
            for (const float v : y)
                energy += std::abs(v);
            double found = 0;
            for (const double ratio : {1.0, 1.5, 1.75, 2.25})
            {
                // A fractional delay splits the arrival over two samples by its fraction.
                const double d = s.rate / (c.hz * ratio);
                const auto i = static_cast<std::size_t>(d);
                const double part = y[i] + y[i + 1];
                EXPECT_GT(part, 0.2) << ratio;
                EXPECT_NEAR(y[i + 1] / part, d - std::floor(d), 0.03) << ratio;
                found += std::abs(y[i]) + std::abs(y[i + 1]);
            }
            EXPECT_NEAR(found / energy, 1.0, 1e-3); // nothing arrives anywhere else
        }
}

TEST(Flanger, PolarityFlipsTheRecirculatedArrival)
{
    // Lane 3's second arrival at 2 x 48.48 samples (440 Hz at 48 kHz) meets no other lane's.
    double second[2];
    for (const int polarity : {0, 1})
    {
        PlayingFlanger pf;
        auto& s = pf.slot;
        s.floats[depth] = 0.f;
        s.floats[feedback] = 1.f;
        s.ints[1] = polarity;
        s.p->setKeytrackPitch(0.f);
        const auto y = impulseSum(s, 480);
        second[polarity] = y[96] + y[97];
    }
    EXPECT_GT(std::abs(second[0]), 0.05);
    EXPECT_NEAR(second[1], -second[0], 1e-3);
}

TEST(Flanger, FullFeedbackStaysBoundedAndHighPitchesStayFinite)
{
    PlayingFlanger pf;
    auto& s = pf.slot;
    s.floats[feedback] = 1.f;
    s.floats[depth] = 1.f;
    s.floats[rate] = 3.f;
    std::mt19937 gen(3);
    std::uniform_real_distribution<float> noise(-1.f, 1.f);
    std::vector<float> in(96000);
    for (auto& x : in)
        x = noise(gen);
    const auto y = renderThrough(s, in);
    float peak = 0;
    for (std::size_t i = 0; i < y.left.size(); ++i)
        peak = std::max({peak, std::abs(y.left[i]), std::abs(y.right[i])});
    EXPECT_LT(peak, 4.f);

    // Key tracked far up: the delays fall below a sample and are held at one.
    klvn::test::RecordingPool pool;
    ProcessorSlot k(22, false, true, &pool, false);
    k.p->setKeytrack(true);
    k.floats[base] = 36.f;
    k.floats[depth] = 1.f;
    const auto z = renderThrough(k, sineWave(300, 0.5f, 9600, 48000), false, 60.f);
    EXPECT_TRUE(
        std::all_of(z.left.begin(), z.left.end(), [](float v) { return std::isfinite(v); }));
    float zp = 0;
    for (const float v : z.left)
        zp = std::max(zp, std::abs(v));
    EXPECT_LT(zp, 4.f);
}

TEST(Flanger, ANonFiniteInputIsClearedAndPlayingGoesOn)
{
    PlayingFlanger pf;
    auto& s = pf.slot;
    auto in = sineWave(300, 0.5f, 9600, 48000);
    in[3000] = std::numeric_limits<float>::quiet_NaN();
    const auto y = renderThrough(s, in);
    EXPECT_TRUE(
        std::all_of(y.left.begin(), y.left.end(), [](float v) { return std::isfinite(v); }));
    EXPECT_GT(klvn::test::toneAmplitude(y.left, 300, 48000, 4800), 0.05);
}

TEST(Flanger, EachLanesQuarterOfTheRingHoldsTheLongestDelay)
{
    // 50 ms, or four times 1.95 R / 110 + 2 samples where that is more (64 and 128 kHz).
    struct Case
    {
        double rate;
        bool os;
        int sizeId;
    };
    for (const auto& c : {Case{44100, false, 12}, Case{48000, false, 12}, Case{64000, true, 13},
                          Case{96000, true, 13}, Case{128000, false, 14}, Case{192000, true, 14}})
    {
        SCOPED_TRACE(c.rate);
        klvn::test::RecordingPool pool;
        {
            ProcessorSlot s(22, c.os, false, &pool, false);
            s.p->setSampleRate(c.rate);
            s.p->init();
            const int held = c.os ? static_cast<procimpl::OSFlanger*>(s.p)->heldSizeClass()
                                  : static_cast<procimpl::Flanger*>(s.p)->heldSizeClass();
            EXPECT_EQ(held, c.sizeId);
            EXPECT_EQ(pool.outstanding, 1);
            EXPECT_EQ(s.p->getTailLength(), static_cast<int>(c.rate * 0.05));
        }
        EXPECT_EQ(pool.outstanding, 0);
    }
    // The taps of a new flanger before its first init: no rate, no delay.
    ProcessorSlot bare(22, false);
    bare.p->setKeytrackPitch(0.f);
    const auto y = renderThrough(bare, sineWave(300, 0.5f, 480, 48000));
    EXPECT_TRUE(std::all_of(y.left.begin(), y.left.end(), [](float v) { return v == 0.f; }));
}
} // namespace flanger_processor_test
