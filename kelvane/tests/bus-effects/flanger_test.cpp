// The flanger measured on what it renders: its combs peak at the harmonics of the base pitch,
// the sweep moves them at the set rate, and "Combs Only" drops the dry signal.
#include "bus_effect_rig.h"

#include <cmath>
#include <complex>
#include <numbers>

using namespace klvn;
using namespace klvn::test;

namespace flanger_test
{
constexpr auto flanger{engine::AvailableBusEffects::flanger};
enum
{
    mode = 0,
    rate = 2,
    depth = 3,
    count = 4,
    basePitch = 5,
    mix = 10
};

// The magnitude of the response `h` at `hz`.
double responseAt(const std::vector<float>& h, double hz, double rate)
{
    std::complex<double> sum;
    const double w = 2.0 * std::numbers::pi * hz / rate;
    for (std::size_t i = 0; i < h.size(); ++i)
        sum += static_cast<double>(h[i]) * std::polar(1.0, -w * static_cast<double>(i));
    return std::abs(sum);
}

// The frequency of the largest response between `low` and `high`, scanned in 0.25 % steps.
double peakBetween(const std::vector<float>& h, double low, double high, double rate)
{
    double best = low, bestLevel = 0.0;
    for (double f = low; f < high; f *= 1.0025)
        if (const double level = responseAt(h, f, rate); level > bestLevel)
        {
            best = f;
            bestLevel = level;
        }
    return best;
}

// One voice, no sweep, no feedback, dry and comb at full mix, settled; the impulse is small
// enough for the saturating output to stay linear.
BusFxRig steadyComb(double rate, float pitch)
{
    BusFxRig rig{flanger, rate};
    rig.param(depth) = 0.f;
    rig.param(count) = 1.f;
    rig.param(basePitch) = pitch;
    rig.param(mix) = 1.f;
    rig.settle(64);
    return rig;
}

TEST(Flanger, ChosenForASlotTakesItsTableDefaults)
{
    expectParamTable(flanger, {{"Mode", 0, 3, 0},
                               {"Waveform", 0, 5, 0},
                               {"Rate", -7, 9, -2},
                               {"Depth", 0, 1, 1},
                               {"Count", 1, 4, 4},
                               {"Base Pitch", 0, 127, 60},
                               {"Spacing", 0, 12, 0},
                               {"Feedback", 0, 1, 0},
                               {"HF Damping", 0, 1, 0.1f},
                               {"Width", -2, 2, 1},
                               {"Mix", -1, 1, 0.8f}});
    engine::BusEffectStorage storage;
    const auto effect = engine::createBusEffect(flanger, nullptr, storage);
    EXPECT_EQ(effect->paramAt(11).name, "Unknown 11") << "a description, not an exception";
}

// The comb's peaks lie at the first four harmonics of the base pitch's note, within 2 %, at
// several rates, with notches half-way between them.
TEST(Flanger, CombPeaksAtTheHarmonicsOfTheBasePitch)
{
    struct Case
    {
        double rate;
        float pitch;
    };
    for (const auto& c : {Case{48000, 60}, Case{44100, 48}, Case{96000, 72}})
    {
        auto rig = steadyComb(c.rate, c.pitch);
        auto in = impulse(8192);
        in.left[0] = in.right[0] = 0.05f;
        const auto out = rig.render(in);
        const double f0 = 440.0 * std::exp2((c.pitch - 69.0) / 12.0);
        for (int k = 1; k <= 4; ++k)
        {
            const double peak = peakBetween(out.left, f0 * (k - 0.4), f0 * (k + 0.4), c.rate);
            EXPECT_NEAR(peak / (f0 * k), 1.0, 0.02)
                << c.rate << " Hz, pitch " << c.pitch << ", k " << k;
            EXPECT_GT(responseAt(out.left, peak, c.rate),
                      10.0 * responseAt(out.left, peak * (k + 0.5) / k, c.rate))
                << "a notch half-way";
        }
    }
}

// In "Combs Only" with no mix the output is silent; in "Dry + Combs" with no mix it is the dry
// signal (scaled by the output stage) alone.
TEST(Flanger, CombsOnlyDropsTheDry)
{
    for (const float m : {0.f, 1.f})
    {
        auto rig = steadyComb(48000, 60);
        rig.param(mode) = m;
        rig.param(mix) = 0.f;
        rig.settle(8);
        auto in = impulse(4096);
        in.left[0] = in.right[0] = 0.05f;
        const auto out = rig.render(in);
        if (m == 1.f)
            EXPECT_LT(peakLevel(out.left, 0, out.left.size()), 1e-7f);
        else
        {
            EXPECT_GT(std::fabs(out.left[0]), 0.02f);
            EXPECT_LT(peakLevel(out.left, 1, out.left.size()), 1e-7f);
        }
    }
}

// With Depth the comb's notch sweeps; the level of a steady tone through it then rises and falls
// once per LFO period, 2^Rate seconds apart.
TEST(Flanger, SweepRepeatsAtTheRate)
{
    for (const float r : {0.f, 1.f})
    {
        BusFxRig rig{flanger, 48000};
        rig.param(depth) = 0.5f;
        rig.param(count) = 1.f;
        rig.param(rate) = r;
        rig.param(mix) = 1.f;
        rig.settle(64);
        StereoSignal tone{std::vector<float>(48000 * 4), std::vector<float>(48000 * 4)};
        for (std::size_t i = 0; i < tone.left.size(); ++i)
            tone.left[i] = tone.right[i] =
                0.05f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 * i / 48000.0));
        const auto out = rig.render(tone);
        // The level per 10 ms, then the lag (between 0.2 and 1.5 periods) at which it best
        // repeats.
        std::vector<double> level;
        for (std::size_t i = 0; i + 480 <= out.left.size(); i += 480)
            level.push_back(energyAround(out.left, i + 240, 240));
        const double period = 1.0 / std::exp2(r);
        std::size_t bestLag = 0;
        double best = -1e300;
        for (auto lag = static_cast<std::size_t>(period * 20); lag < period * 150; ++lag)
        {
            double sum = 0.0;
            for (std::size_t i = 0; i + lag < level.size(); ++i)
                sum -= std::fabs(level[i] - level[i + lag]);
            sum /= static_cast<double>(level.size() - lag);
            if (sum > best)
            {
                best = sum;
                bestLag = lag;
            }
        }
        EXPECT_NEAR(static_cast<double>(bestLag) * 0.01, period, 0.03) << "rate " << r;
    }
}

} // namespace flanger_test
