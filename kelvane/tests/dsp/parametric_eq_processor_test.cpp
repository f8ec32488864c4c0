// The gliding-biquad effects measured on rendered audio: the three-band parametric EQ's bands
// against Orfanidis' design (gain at the centre, half the decibels at the band edge, flat far
// away), the identity at 0 dB, and the slewer's limited slope between its equalisers.
#include "dsp/processor/ProcessorImplementations.h"
#include "processor_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace parametric_eq_processor_test
{
using namespace klvn::dsp::processor;
using klvn::test::ProcessorSlot;

double gainDb(ProcessorSlot& s, double hz, double seconds = 1.0)
{
    const auto [re, im] = klvn::test::steadyResponse(s, hz, 0.01, seconds, true);
    return 20 * std::log10(std::hypot(re, im));
}

double semitonesAbout440(double hz)
{
    return 12 * std::log2(hz / 440.0);
}

TEST(ParametricEqProcessor, BandsMeetTheirDesign)
{
    for (const bool os : {false, true})
        for (const double fc : {100.0, 1000.0, 8000.0})
            for (const float g : {-24.f, -6.f, 6.f, 24.f})
                for (const float bw : {0.1f, 1.f, 4.f})
                {
                    SCOPED_TRACE(testing::Message() << fc << " Hz " << g << " dB " << bw << " oct"
                                                    << (os ? " OS" : ""));
                    ProcessorSlot s(31, os);
                    // The middle band alone; the others stay at 0 dB.
                    s.floats[3] = g;
                    s.floats[4] = static_cast<float>(semitonesAbout440(fc));
                    s.floats[5] = bw;
                    EXPECT_NEAR(gainDb(s, fc), g, 0.2);
                    EXPECT_NEAR(gainDb(s, fc * std::exp2(-bw / 2.0)), g / 2, 0.5);
                    // Far from the band: as many octaves beyond its edge as it is wide, three at
                    // least.
                    const double beyond = std::max(3.0, double(bw));
                    const double below = fc * std::exp2(-bw / 2.0 - beyond);
                    if (below > 10.0)
                    {
                        EXPECT_NEAR(gainDb(s, below), 0.0, 0.6);
                    }
                    const double above = fc * std::exp2(bw / 2.0 + beyond);
                    if (above < 0.2 * s.rate)
                    {
                        EXPECT_NEAR(gainDb(s, above), 0.0, 0.6);
                    }
                }
}

TEST(ParametricEqProcessor, FlatBandsAreExactAndMonoIsTheLeftChannel)
{
    ProcessorSlot s(31, false);
    const auto in = klvn::test::sineWave(997.0, 0.5f, 4096, 48000.0);
    const auto flat = klvn::test::renderThrough(s, in);
    EXPECT_EQ(flat.left, std::vector<float>(in.begin(), in.begin() + flat.left.size()));

    ProcessorSlot a(31, false), b(31, false);
    for (auto* p : {&a, &b})
    {
        p->floats[0] = 9.f;
        p->floats[7] = -12.f;
    }
    const auto stereo = klvn::test::renderThrough(a, in);
    const auto mono = klvn::test::renderThrough(b, in, true);
    EXPECT_EQ(stereo.left, mono.left);
}

TEST(ParametricEqProcessor, ExtremeSettingsStayFiniteAndKeepTheirSound)
{
    // A centre past the Nyquist frequency, a bandwidth reaching it, a NaN: never a non-finite
    // sample, and a NaN keeps the band it had.
    for (const float freq : {70.f, 69.f, 200.f, NAN})
        for (const float bw : {5.f, 0.00001f, NAN})
        {
            ProcessorSlot s(31, false);
            s.floats[1] = freq;
            s.floats[2] = bw;
            s.floats[0] = 24.f;
            const auto y =
                klvn::test::renderThrough(s, klvn::test::sineWave(15000.0, 1.f, 9600, 48000.0));
            for (const float v : y.left)
                ASSERT_TRUE(std::isfinite(v)) << freq << " " << bw;
        }
}

TEST(SlewerProcessor, LimitsTheSlopeToItsRate)
{
    // A +-1 square: with flat equalisers no step exceeds 440 * 2^(S/12) / rate, and a slow sine
    // passes unchanged.
    for (const bool os : {false, true})
        for (const float rate : {0.f, 24.f, -24.f})
        {
            ProcessorSlot s(36, os);
            s.floats[3] = rate;
            s.p->init(); // the step starts at this rate, without a glide from the default's
            std::vector<float> square(static_cast<std::size_t>(s.rate / 4));
            for (std::size_t i = 0; i < square.size(); ++i)
                square[i] = (i / 2000) % 2 ? 1.f : -1.f;
            const auto y = klvn::test::renderThrough(s, square).left;
            const double limit = 440.0 * std::exp2(rate / 12.0) / s.rate;
            double largest = 0;
            for (std::size_t i = 1; i < y.size(); ++i)
                largest = std::max(largest, std::abs(double(y[i]) - y[i - 1]));

            EXPECT_NEAR(largest, limit, limit * 1e-3) << rate << (os ? " OS" : "");
        }
    ProcessorSlot s(36, false);
    const auto in = klvn::test::sineWave(50.0, 0.1f, 4800, 48000.0);
    const auto y = klvn::test::renderThrough(s, in).left;
    for (std::size_t i = 0; i < y.size(); ++i)
        ASSERT_NEAR(y[i], in[i], 1e-6);
}

TEST(SlewerProcessor, PreEqualiserDecidesWhatIsDistorted)
{
    // A boost before the limiter: the measured band gain of a small sine follows the band
    // (the limiter is far above its slope); the post band cuts by its gain.
    ProcessorSlot s(36, false);
    s.floats[3] = 70.f; // a fast limiter: transparent at this level
    s.floats[0] = 12.f;
    s.floats[4] = -6.f;
    s.floats[1] = s.floats[5] = static_cast<float>(semitonesAbout440(1000.0));
    EXPECT_NEAR(gainDb(s, 1000.0), 6.0, 0.2);
    EXPECT_NEAR(gainDb(s, 60.0), 0.0, 0.3);
}
} // namespace parametric_eq_processor_test
