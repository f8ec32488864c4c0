// The phaser measured on rendered audio: the wet path's phase against four analogue all-pass
// stages at their notes, its flat magnitude without feedback, the sweep and its absence at a
// lowest stage of 440 Hz, the opposite stereo sweep, the loop gain of each path read from its
// DC gain, a bounded loop at full feedback and the recovery from a non-finite input.
#include "dsp/processor/ProcessorImplementations.h"
#include "processor_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace phaser_processor_test
{
using klvn::test::ProcessorSlot;
using klvn::test::renderThrough;
using klvn::test::sineWave;
using klvn::test::toneAmplitude;

enum Float
{
    feedback = 0,
    spacing = 1,
    resonance = 2,
    rate = 3,
    depth = 4,
    center = 5
};

// The phase of the component at `hz` of `y` (from sample `from` on) against sin(2 pi hz n / rate).
double tonePhase(const std::vector<float>& y, double hz, double rate, std::size_t from)
{
    double c = 0, s = 0;
    for (std::size_t n = from; n < y.size(); ++n)
    {
        const double t = 2 * std::numbers::pi * hz * static_cast<double>(n) / rate;
        s += y[n] * std::sin(t);
        c += y[n] * std::cos(t);
    }
    return std::atan2(c, s);
}

// The phase of four analogue all-pass stages (s^2 - ks + 1) / (s^2 + ks + 1) at `hz`, mapped
// to the digital rate by the bilinear frequency warp.
double allPassChainPhase(double hz, const std::vector<double>& stages, double k, double rate)
{
    double phase = 0;
    for (const double f0 : stages)
    {
        const double w =
            std::tan(std::numbers::pi * hz / rate) / std::tan(std::numbers::pi * f0 / rate);
        phase += -2 * std::atan2(k * w, 1 - w * w);
    }
    return phase;
}

TEST(Phaser, FixedStagesSitAtTheirNotesAndPassEveryFrequencyAtUnity)
{
    struct Case
    {
        float spacing, center;
        std::vector<double> stagesHz;
    };
    for (const auto& c :
         {Case{12.f, 0.f, {110, 220, 440, 880}}, Case{0.f, 12.f, {880, 880, 880, 880}},
          Case{-12.f, -12.f, {880, 440, 220, 110}}})
        for (const bool os : {false, true})
        {
            SCOPED_TRACE(testing::Message() << c.spacing << " " << c.center << (os ? " OS" : ""));
            for (const double hz : {70.0, 300.0, 650.0, 1500.0, 5000.0})
            {
                ProcessorSlot s(19, os);
                s.floats[feedback] = 0.f;
                s.floats[depth] = 0.f;
                s.floats[spacing] = c.spacing;
                s.floats[center] = c.center;
                const auto n = static_cast<std::size_t>(s.rate / 2);
                const auto y = renderThrough(s, sineWave(hz, 1.f, 2 * n, s.rate)).left;
                EXPECT_NEAR(20 * std::log10(toneAmplitude(y, hz, s.rate, n)), 0.0, 0.05) << hz;
                const double expected = allPassChainPhase(hz, c.stagesHz, 2 - 2 * 0.707, s.rate);
                EXPECT_NEAR(
                    std::remainder(tonePhase(y, hz, s.rate, n) - expected, 2 * std::numbers::pi),
                    0.0, 0.03)
                    << hz;
            }
        }
}

// The phase of a 500 Hz probe through the wet path, window by window of `window` samples.
std::vector<double> phaseTrack(ProcessorSlot& s, std::size_t seconds, std::size_t window,
                               bool right = false)
{
    const auto y = renderThrough(s, sineWave(500, 1.f, seconds * std::size_t(s.rate), s.rate));
    const auto& ch = right ? y.right : y.left;
    std::vector<double> track;
    for (std::size_t k = window; k + window <= ch.size(); k += window)
        track.push_back(
            tonePhase(std::vector<float>(ch.begin() + long(k), ch.begin() + long(k + window)), 500,
                      s.rate, 0) -
            2 * std::numbers::pi * 500 * static_cast<double>(k) / s.rate);
    for (auto& p : track)
        p = std::remainder(p, 2 * std::numbers::pi);
    return track;
}

double spread(const std::vector<double>& v)
{
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return *hi - *lo;
}

TEST(Phaser, TheSweepIsProportionalToTheLowestStagesPitch)
{
    // Defaults: the lowest stage at -24 semitones sweeps +-12; at a lowest stage of 0 (440 Hz)
    // nothing moves whatever the depth.
    ProcessorSlot moving(19, false);
    moving.floats[feedback] = 0.f;
    moving.floats[rate] = 1.f;
    EXPECT_GT(spread(phaseTrack(moving, 2, 960)), 1.0);
    ProcessorSlot still(19, false);
    still.floats[feedback] = 0.f;
    still.floats[rate] = 1.f;
    still.floats[center] = 24.f; // c - 2 Spacing = 0
    EXPECT_LT(spread(phaseTrack(still, 2, 960)), 1e-3);
}

TEST(Phaser, StereoSweepsTheRightChannelOppositeToTheLeft)
{
    ProcessorSlot s(19, false);
    s.ints[1] = 1;
    s.floats[feedback] = 0.f;
    s.floats[rate] = 1.f;
    const auto y = renderThrough(s, sineWave(500, 1.f, 96000, s.rate));
    double diff = 0;
    for (std::size_t i = 0; i < y.left.size(); ++i)
        diff = std::max(diff, double(std::abs(y.left[i] - y.right[i])));
    EXPECT_GT(diff, 0.5);
    EXPECT_TRUE(s.p->makesStereoFromMono());
    // Without the switch both channels are the same.
    ProcessorSlot m(19, false);
    m.floats[rate] = 1.f;
    const auto z = renderThrough(m, sineWave(500, 1.f, 9600, m.rate));
    EXPECT_EQ(z.left, z.right);
}

// The chain passes DC at unity, so a DC input settles at in / (1 - g) and gives the loop gain g:
// the square root of Feedback in the stereo and mono-into-stereo paths, of at most 0.97 in the
// mono path; at full feedback the stereo paths hold it at sqrt(0.999), as a gain of 1 would
// integrate the offset for ever (0.01 grows by 3 every second). Full resonance keeps the
// chain's delay at DC short, so the loop settles within the four seconds.
TEST(Phaser, DcGainShowsTheLoopGainOfEachPath)
{
    enum Path
    {
        stereo,
        monoToStereo,
        mono
    };
    struct Case
    {
        Path path;
        float feedback;
        double gain;
    };
    for (const auto& c :
         {Case{stereo, 0.5f, std::sqrt(0.5)}, Case{stereo, 0.99f, std::sqrt(0.99)},
          Case{monoToStereo, 0.99f, std::sqrt(0.99)}, Case{mono, 0.99f, std::sqrt(0.97)},
          Case{stereo, 1.f, std::sqrt(0.999)}, Case{mono, 1.f, std::sqrt(0.97)}})
    {
        SCOPED_TRACE(testing::Message() << c.path << " " << c.feedback);
        ProcessorSlot s(19, false);
        s.floats[feedback] = c.feedback;
        s.floats[depth] = 0.f;
        s.floats[resonance] = 1.f;
        const std::vector<float> in(16, 0.01f);
        std::vector<float> l(16), r(16);
        double settled = 0;
        for (int block = 0; block < 12000; ++block)
        {
            if (c.path == stereo)
                s.p->processStereo(in.data(), in.data(), l.data(), r.data(), 0.f);
            else if (c.path == monoToStereo)
                s.p->processMonoToStereo(in.data(), l.data(), r.data(), 0.f);
            else
                s.p->processMonoToMono(in.data(), l.data(), 0.f);
            if (block == 11999)
                settled = l[15];
        }
        EXPECT_NEAR(1 - 0.01 / settled, c.gain, 0.02 * (1 - c.gain));
    }
}

TEST(Phaser, FullFeedbackStaysBoundedAndANonFiniteInputRecovers)
{
    for (const bool mono : {false, true})
    {
        ProcessorSlot s(19, false);
        s.floats[feedback] = 1.f;
        s.floats[resonance] = 1.f;
        std::mt19937 gen(7);
        std::uniform_real_distribution<float> noise(-0.01f, 0.01f);
        std::vector<float> in(static_cast<std::size_t>(s.rate * 20));
        for (auto& x : in)
            x = 0.01f + noise(gen);
        const auto y = renderThrough(s, in, mono).left;
        auto peakFrom = [&](double from, double to)
        {
            float peak = 0;
            for (auto i = std::size_t(from * s.rate); i < std::size_t(to * s.rate); ++i)
                peak = std::max(peak, std::abs(y[i]));
            return peak;
        };
        // Settled after five seconds, at most the offset's 2,000 times (the stereo hold's DC
        // gain) with the noise on top, and growing no further.
        EXPECT_LT(peakFrom(0, 20), mono ? 2.f : 25.f) << mono;
        EXPECT_LT(peakFrom(10, 20), 1.1f * peakFrom(5, 10)) << mono;
    }
    ProcessorSlot s(19, false);
    auto in = sineWave(500, 0.5f, 4800, s.rate);
    in[1000] = std::numeric_limits<float>::quiet_NaN();
    const auto y = renderThrough(s, in).left;
    for (std::size_t i = 992; i < 1008; ++i)
        EXPECT_EQ(y[i], 0.f);
    EXPECT_TRUE(std::all_of(y.begin(), y.end(), [](float v) { return std::isfinite(v); }));
    EXPECT_GT(toneAmplitude(y, 500, s.rate, 2400), 0.1);
    EXPECT_EQ(s.p->getTailLength(), 10);
}
} // namespace phaser_processor_test
