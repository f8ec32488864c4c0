// The eleven-section tilt filter measured on sines: its slope per octave across the audio
// range for both signs, the 0 dB point between 640 and 1,280 Hz, a pure 10-sample delay when
// flat, priming, and a bounded output at rates where its top section would lie
// above the Nyquist frequency.
#include <nxa/basic_blocks/dsp/TiltFilter.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace
{
using nxa::basic_blocks::dsp::TiltFilter;

const auto decibels = [](float d) { return std::pow(10.f, d / 20.f); };

// The steady gain (dB) at `hz` of a filter set to `h`, measured on the second half of a
// half-second sine.
double gainDb(float h, double hz, double rate)
{
    TiltFilter<16> f;
    float prime[11]{};
    f.prepare(prime, h, 1.0 / rate, decibels);
    const int blocks = static_cast<int>(0.5 * rate / 16);
    double a = 0, b = 0, count = 0;
    for (int k = 0; k < blocks; ++k)
    {
        float in[16], out[16];
        for (int i = 0; i < 16; ++i)
            in[i] = static_cast<float>(std::sin(2 * std::numbers::pi * hz * (k * 16 + i) / rate));
        f.setCoefficients(h, decibels);
        f.processBlock(in, out);
        if (k < blocks / 2)
            continue;
        for (int i = 0; i < 16; ++i)
        {
            const double w = 2 * std::numbers::pi * hz * (k * 16 + i) / rate;
            a += out[i] * std::sin(w);
            b += out[i] * std::cos(w);
            ++count;
        }
    }
    return 20 * std::log10(2 * std::hypot(a, b) / count);
}

TEST(TiltFilter, SlopesByTheTiltPerOctave)
{
    for (const double rate : {48000.0, 96000.0, 192000.0})
        for (const float tilt : {6.f, -6.f, 3.f})
        {
            SCOPED_TRACE(testing::Message() << tilt << " dB/oct at " << rate);
            const float h = tilt * 0.5f;
            double previous = gainDb(h, 40.0, rate);
            for (double hz = 80.0; hz <= 10240.0; hz *= 2)
            {
                const double g = gainDb(h, hz, rate);
                EXPECT_NEAR(g - previous, tilt, 1.0) << hz;
                previous = g;
            }
            // The pivot lies between 640 and 1,280 Hz.
            EXPECT_LT(gainDb(h, 640.0, rate) * tilt, 0.0);
            EXPECT_GT(gainDb(h, 1280.0, rate) * tilt, 0.0);
            EXPECT_NEAR(gainDb(h, 905.0, rate), 0.0, std::abs(tilt) * 0.3);
        }
}

TEST(TiltFilter, FlatIsATenSampleDelay)
{
    TiltFilter<32> f;
    float prime[11]{};
    f.prepare(prime, 0.f, 1.0 / 96000.0, decibels);
    std::vector<float> in(128), out(128);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = std::sin(0.37f * static_cast<float>(i)) + 0.1f;
    for (std::size_t k = 0; k < in.size(); k += 32)
    {
        f.setCoefficients(0.f, decibels);
        f.processBlock(in.data() + k, out.data() + k);
    }
    for (std::size_t i = 10; i < in.size(); ++i)
        ASSERT_EQ(out[i], in[i - 10]) << i;
}

TEST(TiltFilter, PrepareFillsThePipeline)
{
    // Priming runs 11 steps of the chain: an impulse primed at step 5 leaves the 10-sample chain
    // at step 15, the first block's sample 4.
    TiltFilter<16> f;
    float prime[11]{};
    prime[5] = 1.f;
    f.prepare(prime, 0.f, 1.0 / 48000.0, decibels);
    float zeros[16]{}, out[16];
    f.setCoefficients(0.f, decibels);
    f.processBlock(zeros, out);
    EXPECT_EQ(out[4], 1.f);
}

TEST(TiltFilter, StaysBoundedBelowTheTopSectionsRate)
{
    for (const double rate : {22050.0, 32000.0, 44100.0})
        for (const float h : {-3.f, 0.f, 3.f})
        {
            TiltFilter<16> f;
            float prime[11]{};
            f.prepare(prime, h, 1.0 / rate, decibels);
            std::uint32_t seed = 1;
            float peak = 0.f;
            for (int k = 0; k < static_cast<int>(rate / 16) * 4; ++k)
            {
                float in[16], out[16];
                for (float& v : in)
                {
                    seed = seed * 1664525u + 1013904223u;
                    v = static_cast<float>(seed >> 8) / 8388608.f - 1.f;
                }
                f.setCoefficients(h, decibels);
                f.processBlock(in, out);
                for (const float v : out)
                    peak = std::max(peak, std::abs(v));
            }
            EXPECT_TRUE(std::isfinite(peak)) << rate << " " << h;
            EXPECT_LT(peak, 64.f) << rate << " " << h;
        }
}
} // namespace
