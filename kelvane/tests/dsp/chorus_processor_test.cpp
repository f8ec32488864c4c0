// The chorus measured on rendered audio: an impulse's delay at its base time (with the
// 12-sample floor), the swing as phase-modulation sidebands of a tone, the mirrored stereo
// swing, the saturated feedback, recovery from a non-finite input, and the line sizes and
// tails by rate.
#include "dsp/processor/ProcessorImplementations.h"
#include "processor_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>
#include <vector>

namespace chorus_processor_test
{
using namespace klvn::dsp::processor;
using klvn::test::ProcessorSlot;
using klvn::test::renderThrough;
using klvn::test::sineWave;
using klvn::test::toneAmplitude;

// Positions in the slot's float array. baseDelay is in milliseconds, depth is a fraction of it,
// and a rate of 2 swings at 4 Hz.
enum Float
{
    baseDelay = 0,
    feedback = 1,
    rate = 2,
    depth = 3
};

// The pool is declared before the slot, so it exists when the slot takes its address and is
// destroyed only after the slot has given its blocks back.
struct PlayingChorus
{
    klvn::test::RecordingPool pool;
    ProcessorSlot slot;
    explicit PlayingChorus(bool os = false) : slot(21, os, false, &pool, false) {}
};

TEST(Chorus, AnImpulseComesBackAtTheBaseDelay)
{
    struct Case
    {
        float ms;
    };
    for (const auto& c : {Case{0.f}, Case{0.1f}, Case{7.5f}, Case{25.f}})
        for (const bool os : {false, true})
        {
            SCOPED_TRACE(testing::Message() << c.ms << (os ? " OS" : ""));
            PlayingChorus pc(os);
            auto& s = pc.slot;
            s.floats[baseDelay] = c.ms;
            s.floats[depth] = 0.f;
            s.p->init();
            std::vector<float> impulse(static_cast<std::size_t>(s.rate * 0.06), 0.f);
            impulse[0] = 1.f;
            const auto y = renderThrough(s, impulse, true).left;
            const auto peak =
                std::max_element(y.begin(), y.end(),
                                 [](float a, float b) { return std::abs(a) < std::abs(b); }) -
                y.begin();
            // At 48 kHz, 0.1 ms is 4.8 samples and is raised to 12, while 7.5 ms is 360 samples.
            // Each expected value is a whole number, so the 0.5 tolerance accepts only that
            // sample.
            const double expected = std::max(12.0, c.ms * s.rate / 1000);
            EXPECT_NEAR(static_cast<double>(peak), expected, 0.5);
            // The 12-tap kernel (cutoff 0.455) spreads the impulse and passes DC at unity.
            EXPECT_NEAR(std::accumulate(y.begin(), y.end(), 0.0), 1.0, 0.01);
        }
}

TEST(Chorus, TheSwingIsDepthTimesTheBaseDelay)
{
    // A 4 Hz sine swing of Depth x Base ms phase-modulates a 2 kHz tone by
    // beta = 2 pi 2000 Depth Base / 1000: the first sidebands carry J1(beta).
    struct Case
    {
        float base, depth;
    };
    for (const auto& c : {Case{5.f, 0.01f}, Case{10.f, 0.01f}, Case{5.f, 0.f}})
    {
        SCOPED_TRACE(testing::Message() << c.base << " " << c.depth);
        PlayingChorus pc;
        auto& s = pc.slot;
        s.floats[baseDelay] = c.base;
        s.floats[depth] = c.depth;
        s.floats[rate] = 2.f;
        s.p->init();
        // Only the second of the two seconds is measured: it holds whole cycles of both 2000 and
        // 2004 Hz, so neither leaks into the other.
        const auto y = renderThrough(s, sineWave(2000, 1.f, 96000, 48000)).left;
        // A base of 5 ms at depth 0.01 gives beta 0.628, hence about 0.299 in the sideband and
        // 0.904 in the tone. Depth 0 gives beta 0, and the tone must pass at full level with no
        // sideband.
        const double beta = 2 * std::numbers::pi * 2000 * c.depth * c.base / 1000;
        EXPECT_NEAR(toneAmplitude(y, 2004, 48000, 48000), std::cyl_bessel_j(1.0, beta), 0.015);
        EXPECT_NEAR(toneAmplitude(y, 2000, 48000, 48000), std::cyl_bessel_j(0.0, beta), 0.015);
    }
}

TEST(Chorus, StereoMirrorsTheSwing)
{
    PlayingChorus pc;
    auto& s = pc.slot;
    s.ints[1] = 1;
    s.floats[baseDelay] = 10.f;
    s.floats[depth] = 0.5f;
    s.floats[rate] = 1.f;
    s.p->init();
    const auto in = sineWave(1000, 1.f, 96000, 48000);
    std::vector<float> l(in.size()), r(in.size());
    // Steps of 16 samples, one plain block, through the mono-to-stereo call; 96000 is a multiple
    // of 16, so no samples are left over.
    for (std::size_t k = 0; k < in.size(); k += 16)
        s.p->processMonoToStereo(in.data() + k, l.data() + k, r.data() + k, 0.f);
    // The phase of each channel against the input, window by window: opposite tracks.
    auto track = [&](const std::vector<float>& y)
    {
        std::vector<double> t;
        // Each window is 480 samples, ten whole cycles of the 1 kHz tone, so the sums below depend
        // on phase and not on where the window starts. The first 0.1 s is skipped.
        for (std::size_t k = 4800; k + 480 <= y.size(); k += 480)
        {
            double c = 0, q = 0;
            for (std::size_t n = k; n < k + 480; ++n)
            {
                const double w = 2 * std::numbers::pi * 1000 * static_cast<double>(n) / 48000;
                q += y[n] * std::sin(w);
                c += y[n] * std::cos(w);
            }
            // For an output A sin(w + p), q grows with A cos p and c with A sin p, so this yields
            // p whatever the level.
            t.push_back(std::atan2(c, q));
        }
        return t;
    };
    const auto a = track(l), b = track(r);
    // Unwrap both and correlate their swings.
    auto unwrap = [](std::vector<double> v)
    {
        // The swing reaches 5 ms, five cycles of the tone, so raw angles jump at plus or minus pi;
        // remainder replaces each jump by the shortest step.
        for (std::size_t i = 1; i < v.size(); ++i)
            v[i] = v[i - 1] + std::remainder(v[i] - v[i - 1], 2 * std::numbers::pi);
        return v;
    };
    const auto ua = unwrap(a), ub = unwrap(b);
    double ma = 0, mb = 0;
    for (std::size_t i = 0; i < ua.size(); ++i)
        ma += ua[i], mb += ub[i];
    // Removing the means takes out the base delay common to both channels, leaving only the swings
    // to correlate; exact mirrors would give -1.
    ma /= static_cast<double>(ua.size());
    mb /= static_cast<double>(ub.size());
    double num = 0, da = 0, db = 0;
    for (std::size_t i = 0; i < ua.size(); ++i)
    {
        num += (ua[i] - ma) * (ub[i] - mb);
        da += (ua[i] - ma) * (ua[i] - ma);
        db += (ub[i] - mb) * (ub[i] - mb);
    }
    EXPECT_LT(num / std::sqrt(da * db), -0.9);
    EXPECT_TRUE(s.p->makesStereoFromMono());
}

TEST(Chorus, FeedbackIsSaturatedAndANonFiniteInputRecovers)
{
    PlayingChorus pc;
    auto& s = pc.slot;
    s.floats[feedback] = 1.f;
    s.p->init();
    const auto loud = sineWave(300, 4.f, 48000, 48000);
    const auto y = renderThrough(s, loud).left;
    float peak = 0;
    for (const float v : y)
        peak = std::max(peak, std::abs(v));
    EXPECT_LE(peak, 5.0001f); // the input plus at most 1 recirculated
    // The input peaks at 4, so passing 4.5 proves that feedback is really added and the upper
    // bound is not met by its absence.
    EXPECT_GT(peak, 4.5f);

    auto in = sineWave(300, 0.5f, 9600, 48000);
    // Feedback is still 1 here, so an infinity kept in the line would go on circulating.
    in[2000] = std::numeric_limits<float>::infinity();
    const auto z = renderThrough(s, in).left;
    EXPECT_TRUE(std::all_of(z.begin(), z.end(), [](float v) { return std::isfinite(v); }));
    // Measured from 2800 samples after the infinity: the tone must be back, as finite silence
    // would pass the check above.
    EXPECT_GT(toneAmplitude(z, 300, 48000, 4800), 0.3);
}

TEST(Chorus, LinesAndTailsFollowTheRate)
{
    struct Case
    {
        double rate;
        int sizeId;
    };
    // The id is the power of two that holds 50 ms: 81920 Hz needs exactly 4096 samples and stays
    // at 12, while 88200 Hz needs 4410 and moves to 13.
    for (const auto& c : {Case{44100, 12}, Case{48000, 12}, Case{81920, 12}, Case{88200, 13},
                          Case{96000, 13}, Case{176400, 14}, Case{192000, 14}, Case{384000, 15}})
        EXPECT_EQ(nxa::voice_effects::core::delayLineSizeId(c.rate, 50.f), c.sizeId) << c.rate;
    // The id is capped at 20, however high the rate.
    EXPECT_EQ(nxa::voice_effects::core::delayLineSizeId(1e9, 50.f), 20);
    EXPECT_EQ(nxa::voice_effects::core::delayLineSizeId(44100, 250.f), 14);

    klvn::test::RecordingPool pool;
    {
        ProcessorSlot s(21, true, false, &pool, false);
        s.p->setSampleRate(88200);
        s.p->init();
        EXPECT_EQ(s.p->getTailLength(), 4410);
        s.p->setSampleRate(192000);
        s.p->init();
        EXPECT_EQ(static_cast<procimpl::OSChorus*>(s.p)->heldSizeClass(), 14);
        // The second init needs a larger size than the first, yet just two blocks are out, so none
        // of the smaller ones is still held.
        EXPECT_EQ(pool.outstanding, 2);
    }
    EXPECT_EQ(pool.outstanding, 0);
    // A chorus with no pool block plays silence.
    ProcessorSlot bare(21, false);
    const auto y = renderThrough(bare, sineWave(300, 0.5f, 480, 48000));
    EXPECT_TRUE(std::all_of(y.left.begin(), y.left.end(), [](float v) { return v == 0.f; }));
}
} // namespace chorus_processor_test
