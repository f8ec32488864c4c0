#include "oversampler/Oversampler2x.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace varnolo
{
namespace
{

double chainGainAtRest(const Oversampler2x::Chain& chain)
{
    // From cleared states a section's first output is c * x.
    double g = 1.0;
    for (const auto& s : chain)
        g *= s.c;
    return g;
}

// Amplitude of the tone at normalised angular frequency w in y[from..).
double toneAmplitude(const std::vector<double>& y, double w, std::size_t from)
{
    double s = 0.0, c = 0.0;
    for (std::size_t i = from; i < y.size(); ++i)
    {
        s += y[i] * std::sin(w * static_cast<double>(i));
        c += y[i] * std::cos(w * static_cast<double>(i));
    }
    return 2.0 * std::hypot(s, c) / static_cast<double>(y.size() - from);
}

std::vector<double> sine(double freq, double rate, std::size_t n)
{
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = std::sin(2.0 * std::numbers::pi * freq * static_cast<double>(i) / rate);
    return x;
}

TEST(Oversampler2x, ConstantInputSettlesAtUnityOnBothPhasesAndBothDirections)
{
    constexpr std::size_t n = 400;
    Oversampler2x os;
    std::vector<double> ones(2 * n, 1.0), up(2 * n), down(n);
    os.upsample(ones.data(), up.data(), n);
    EXPECT_NEAR(up[2 * n - 2], 1.0, 1e-12);
    EXPECT_NEAR(up[2 * n - 1], 1.0, 1e-12);
    os.downsample(ones.data(), down.data(), n);
    EXPECT_NEAR(down[n - 1], 1.0, 1e-12);
}

TEST(Oversampler2x, AfterClearingTheEvenPhaseArrivesAtOnceAndTheOddPhaseOneSampleLater)
{
    Oversampler2x os;
    // Leave state behind in every chain and in the delay, then clear it.
    std::vector<double> noise{0.3, -0.7, 0.2, 0.9, -0.4, 0.1}, sink(6);
    os.upsample(noise.data(), sink.data(), 3);
    os.downsample(noise.data(), sink.data(), 3);
    os.clear();
    EXPECT_EQ(os.getDelay(), 0.0);

    const double ga = chainGainAtRest(os.getDownA());
    const double gb = chainGainAtRest(os.getDownB());
    {
        // Only an odd-phase sample: nothing the first output, half its branch the next.
        Oversampler2x fresh;
        const double in[4] = {0.0, 1.0, 0.0, 0.0};
        double out[2] = {};
        fresh.downsample(in, out, 2);
        EXPECT_EQ(out[0], 0.0);
        EXPECT_DOUBLE_EQ(out[1], 0.5 * gb);
    }

    const double in[2] = {0.8, 0.0};
    double out[1] = {};
    os.downsample(in, out, 1);
    EXPECT_DOUBLE_EQ(out[0], 0.5 * ga * 0.8);

    double up[2] = {};
    os.upsample(in, up, 1);
    EXPECT_DOUBLE_EQ(up[0], chainGainAtRest(os.getUpA()) * 0.8);
    EXPECT_DOUBLE_EQ(up[1], chainGainAtRest(os.getUpB()) * 0.8);
}

TEST(Oversampler2x, RoundTripKeepsLowFrequenciesAndSuppressesImagesAndAliases)
{
    constexpr double host = 44100.0;
    constexpr std::size_t n = 22050;
    const std::vector<double> x = sine(1000.0, host, n);
    std::vector<double> up(2 * n), back(n);
    Oversampler2x os;
    os.upsample(x.data(), up.data(), n);
    os.downsample(up.data(), back.data(), n);

    const double wModel = 2.0 * std::numbers::pi / (2.0 * host);
    EXPECT_NEAR(toneAmplitude(up, 1000.0 * wModel, 1000), 1.0, 2e-3);
    // The mirror image of the tone just below the model rate's Nyquist is held about 50 dB down.
    EXPECT_LT(toneAmplitude(up, (host - 1000.0) * wModel, 1000), 0.005);
    EXPECT_NEAR(toneAmplitude(back, 2.0 * std::numbers::pi * 1000.0 / host, 500), 1.0, 2e-3);

    // A model-rate tone at 40 kHz would fold to 4.1 kHz; the down path holds it well below the
    // input.
    const std::vector<double> high = sine(40000.0, 2.0 * host, 2 * n);
    Oversampler2x downOnly;
    downOnly.downsample(high.data(), back.data(), n);
    EXPECT_LT(toneAmplitude(back, 2.0 * std::numbers::pi * 4100.0 / host, 500), 0.02);
}

TEST(Oversampler2x, BlocksCarryStateAcrossCalls)
{
    const std::vector<double> x = sine(3000.0, 48000.0, 256);
    std::vector<double> whole(512), split(512), backWhole(256), backSplit(256);
    Oversampler2x a, b;
    a.upsample(x.data(), whole.data(), 256);
    b.upsample(x.data(), split.data(), 100);
    b.upsample(x.data() + 100, split.data() + 200, 156);
    EXPECT_EQ(whole, split);
    a.downsample(whole.data(), backWhole.data(), 256);
    b.downsample(split.data(), backSplit.data(), 37);
    b.downsample(split.data() + 74, backSplit.data() + 37, 219);
    EXPECT_EQ(backWhole, backSplit);
}

} // namespace
} // namespace varnolo
