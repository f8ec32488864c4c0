// The floaty delay measured on what it renders: the echo time and feedback decay at play rate 1,
// the pitch and direction of what plays back at other rates, the loop's clipper, the wobble's
// stereo spread, times under tempo sync, and filters that follow a change of the sample rate.
#include "bus_effect_rig.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "../engine/engine_test_support.h"
#include "engine/Engine.h"

using namespace klvn;
using namespace klvn::test;

namespace floaty_delay_test
{
constexpr auto floaty{engine::AvailableBusEffects::floatydelay};
enum
{
    timeParam = 0,
    playrate = 1,
    feedback = 2,
    cutoff = 3,
    resonance = 4,
    rate = 5,
    width = 6,
    pitchDepth = 7,
    lowCut = 9,
    mix = 10
};
constexpr double floatyRate{48000.0};
constexpr double defaultSeconds{0.3}; // the default Time

// Wet only, no feedback, the input filter open: the line's playback alone.
BusFxRig openFloaty(double sampleRate = floatyRate, engine::Engine* owner = nullptr)
{
    BusFxRig rig{floaty, sampleRate, owner};
    rig.param(feedback) = 0.f;
    rig.param(mix) = 1.f;
    rig.param(cutoff) = 70.f;
    rig.settle(4); // past the first block, which ramps the mix in from dry
    return rig;
}

StereoSignal floatySine(double hz, float level, double seconds, double sampleRate = floatyRate)
{
    const auto n = static_cast<std::size_t>(seconds * sampleRate);
    StereoSignal s{std::vector<float>(n), std::vector<float>(n)};
    for (std::size_t i = 0; i < n; ++i)
        s.left[i] = s.right[i] =
            level * static_cast<float>(std::sin(2.0 * 3.141592653589793 * hz * i / sampleRate));
    return s;
}

// The power of `x` at `hz` over [from, to), by a single-bin correlation.
double powerAt(const std::vector<float>& x, double hz, std::size_t from, std::size_t to,
               double sampleRate = floatyRate)
{
    double re = 0, im = 0;
    for (std::size_t i = from; i < to; ++i)
    {
        const double p = 2.0 * 3.141592653589793 * hz * static_cast<double>(i) / sampleRate;
        re += x[i] * std::cos(p);
        im += x[i] * std::sin(p);
    }
    return re * re + im * im;
}

double rmsOf(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double e = 0;
    for (std::size_t i = from; i < to; ++i)
        e += static_cast<double>(x[i]) * x[i];
    return std::sqrt(e / static_cast<double>(to - from));
}

TEST(FloatyDelay, ChosenForASlotTakesItsTableDefaultsAndVersion)
{
    expectParamTable(floaty, {{"Time", -5.64385986328125f, 3, -1.7369699478149414f},
                              {"Playrate", -5, 5, 1},
                              {"Feedback", 0, 1, 0.5f},
                              {"Cutoff", -60, 70, 20},
                              {"Resonance", 0, 1, 0.5f},
                              {"Rate", -3, 4, 0},
                              {"Width", 0, 1, 0},
                              {"Pitch Depth", 0, 1, 0},
                              {"Filter Depth", 0, 1, 0},
                              {"Low Cut", -60, 70, -60},
                              {"Mix", 0, 1, 0.3f}});
    engine::BusEffectStorage storage;
    const auto effect = engine::createBusEffect(floaty, nullptr, storage);
    EXPECT_TRUE(effect->paramAt(timeParam).allowsTemposync);
    EXPECT_FALSE(effect->paramAt(rate).allowsTemposync);
    EXPECT_NE(effect->paramAt(playrate).featureBits &
                  nxa::basic_blocks::params::ParamMetaData::ACCEPTS_FRACTIONS,
              0u);
    EXPECT_EQ(effect->paramAt(11).name, "");
    EXPECT_EQ(engine::BusEffect::displayNameOf(floaty), "Floaty Delay");
}

// At play rate 1 it is a plain delay: an impulse comes back 0.3 s plus 6.5 samples later (the
// play head's offset after the first block's ramp from rate 0), and with Feedback 0.5 each
// further echo comes at the same spacing at half the level of the one before.
TEST(FloatyDelay, PlaysAnOrdinaryDelayAtRateOne)
{
    auto rig = openFloaty();
    const auto first = rig.render(impulse(static_cast<std::size_t>(floatyRate)));
    const double t = defaultSeconds * floatyRate + 6.5;
    EXPECT_NEAR(static_cast<double>(peakAt(first.left, 0, first.left.size())), t, 3.0);
    EXPECT_LT(peakLevel(first.left, 0, static_cast<std::size_t>(t) - 20), 1e-6f);

    rig.param(feedback) = 0.5f;
    rig.settle();
    auto in = impulse(static_cast<std::size_t>(floatyRate * 1.2));
    in.left[0] = in.right[0] = 0.2f;
    const auto out = rig.render(in);
    const auto e1 = peakAt(out.left, 0, static_cast<std::size_t>(t * 1.5));
    const auto e2 = peakAt(out.left, e1 + 100, static_cast<std::size_t>(t * 2.5));
    const auto e3 = peakAt(out.left, e2 + 100, out.left.size());
    EXPECT_NEAR(static_cast<double>(e2 - e1), t, 3.0);
    EXPECT_NEAR(static_cast<double>(e3 - e2), t, 3.0);
    EXPECT_NEAR(echoLevel(out.left, e2) / echoLevel(out.left, e1), 0.5, 0.03);
    EXPECT_NEAR(echoLevel(out.left, e3) / echoLevel(out.left, e2), 0.5, 0.03);
}

// What plays back from a steady 440 Hz tone: an octave up at rate 2, an octave down at 0.5,
// unchanged (backwards) at -1, and nothing at rate 0, where the segment window stays shut.
TEST(FloatyDelay, PlaybackPitchFollowsThePlayRate)
{
    struct Case
    {
        float rate;
        double expectedHz;
    };
    const auto n = static_cast<std::size_t>(floatyRate * 2);
    for (const auto& c : {Case{2.f, 880}, Case{0.5f, 220}, Case{-1.f, 440}})
    {
        auto rig = openFloaty();
        rig.param(playrate) = c.rate;
        const auto out = rig.render(floatySine(440, 0.25f, 2.0));
        const auto from = static_cast<std::size_t>(floatyRate);
        const double wanted = powerAt(out.left, c.expectedHz, from, n);
        for (const double other : {220.0, 440.0, 880.0})
        {
            if (other != c.expectedHz)
                EXPECT_GT(wanted, 10.0 * powerAt(out.left, other, from, n))
                    << "rate " << c.rate << " at " << other << " Hz";
        }
    }
    auto still = openFloaty();
    still.param(playrate) = 0.f;
    const auto out = still.render(floatySine(440, 0.25f, 1.0));
    EXPECT_LT(peakLevel(out.left, 0, out.left.size()), 1e-6f);
}

// The local frequency of `x` over [from, from + length) from its upward zero crossings, each
// placed between its two samples.
double localFrequency(const std::vector<float>& x, std::size_t from, std::size_t length)
{
    double first = -1, last = -1;
    int count = 0;
    for (std::size_t i = from + 1; i < from + length; ++i)
        if (x[i - 1] < 0.f && x[i] >= 0.f)
        {
            const double at = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (count++ == 0)
                first = at;
            last = at;
        }
    return count < 2 ? 0.0 : (count - 1) * floatyRate / (last - first);
}

// A rising chirp comes back rising at play rates 1 and 2 and falling at -1: within each
// segment the line plays backwards. The median step of the local frequency between windows
// tells the direction, whatever the segments' starts.
TEST(FloatyDelay, NegativeRatesPlayBackwards)
{
    const auto n = static_cast<std::size_t>(floatyRate * 3);
    StereoSignal chirp{std::vector<float>(n), std::vector<float>(n)};
    for (std::size_t i = 0; i < n; ++i)
    {
        const double t = static_cast<double>(i) / floatyRate;
        chirp.left[i] = chirp.right[i] =
            0.25f *
            static_cast<float>(std::sin(2.0 * 3.141592653589793 * (300.0 * t + 150.0 * t * t)));
    }
    for (const float r : {1.f, 2.f, -1.f})
    {
        auto rig = openFloaty();
        rig.param(playrate) = r;
        const auto out = rig.render(chirp);
        constexpr std::size_t window{1024};
        std::vector<double> steps;
        double previous = 0;
        for (std::size_t at = static_cast<std::size_t>(floatyRate); at + window < n; at += window)
        {
            const double f = localFrequency(out.left, at, window);
            if (previous > 0 && f > 0)
                steps.push_back(f - previous);
            previous = f;
        }
        std::sort(steps.begin(), steps.end());
        const double median = steps[steps.size() / 2];
        if (r > 0.f)
            EXPECT_GT(median, 0.0) << r;
        else
            EXPECT_LT(median, 0.0) << r;
    }
}

// The loop's clipper holds what enters it to +-1.5 and bends that to exactly +-1: a 1 kHz tone
// at amplitude 2, 4 or 16 comes back squared off at a level of about 1 (never more), one at 0.5
// with only the cubic's small loss.
TEST(FloatyDelay, LoopClipperTopsOutAtOne)
{
    auto levelFor = [](float level)
    {
        auto rig = openFloaty();
        const auto out = rig.render(floatySine(1000, level, 1.0));
        return rmsOf(out.left, static_cast<std::size_t>(floatyRate * 0.5), out.left.size());
    };
    for (const float level : {2.f, 4.f, 16.f})
    {
        const double rms = levelFor(level);
        EXPECT_GT(rms, 0.85) << level;
        EXPECT_LT(rms, 1.01) << level;
    }
    const double fundamental = 0.5 - 4.0 / 27.0 * 0.75 * 0.125; // x - (4/27) x^3 at amplitude 0.5
    EXPECT_NEAR(levelFor(0.5f), fundamental / std::sqrt(2.0), 0.01);
}

// The echo's level against the tone that went in: the input low-pass peaks by 1 / k at its
// cutoff (k = 2 - 2 Resonance: -6 dB at 0, 0 dB at 0.5, +28 dB at 0.98; the loop's low-pass six
// times higher adds 0.1 dB), and a low cut at 440 Hz takes 110 Hz down by 24 dB.
TEST(FloatyDelay, FiltersShapeTheEcho)
{
    struct Case
    {
        double hz;
        float cut, res, low;
        double db;
    };
    for (const auto& c : {Case{1396.9, 20, 0.f, -60, -5.9}, Case{1396.9, 20, 0.5f, -60, 0.1},
                          Case{1396.9, 20, 0.98f, -60, 28.1}, Case{110, 20, 0.5f, 0, -23.8}})
    {
        auto rig = openFloaty();
        rig.param(cutoff) = c.cut;
        rig.param(resonance) = c.res;
        rig.param(lowCut) = c.low;
        const auto in = floatySine(c.hz, 0.01f, 1.0);
        const auto out = rig.render(in);
        const auto from = static_cast<std::size_t>(floatyRate * 0.6);
        EXPECT_NEAR(20.0 * std::log10(rmsOf(out.left, from, out.left.size()) /
                                      rmsOf(in.left, from, in.left.size())),
                    c.db, 0.5)
            << c.hz << " Hz, resonance " << c.res << ", low cut " << c.low;
    }
}

// With Pitch Depth up the two sides wobble alike at Width 0 and apart at Width 1.
TEST(FloatyDelay, WidthDecorrelatesTheRightWobble)
{
    for (const float w : {0.f, 1.f})
    {
        auto rig = openFloaty();
        rig.param(pitchDepth) = 1.f;
        rig.param(rate) = 3.f;
        rig.param(width) = w;
        const auto out = rig.render(floatySine(440, 0.25f, 1.0));
        float apart = 0.f;
        for (std::size_t i = 0; i < out.left.size(); ++i)
            apart = std::max(apart, std::fabs(out.left[i] - out.right[i]));
        if (w == 0.f)
            EXPECT_EQ(apart, 0.f);
        else
            EXPECT_GT(apart, 0.01f);
    }
}

// Under tempo sync the time is 2^Time seconds at 120 beats per minute scaled to the host's tempo
// (0.3 s is 0.6 s at 60), and so is the ring-out; without sync the tempo is ignored.
TEST(FloatyDelay, SyncedTimeFollowsTheHostTempo)
{
    SandboxedEngine host;
    struct Case
    {
        double tempo;
        bool synced;
        double seconds;
    };
    for (const auto& c : {Case{60, true, 0.6}, Case{240, true, 0.15}, Case{60, false, 0.3}})
    {
        host.engine->transport.tempo = c.tempo;
        auto rig = openFloaty(floatyRate, host.engine.get());
        rig.storage->temposync = c.synced;
        const auto out = rig.render(impulse(static_cast<std::size_t>(floatyRate)));
        const std::string what = std::to_string(c.tempo) + (c.synced ? " synced" : " free");
        EXPECT_NEAR(static_cast<double>(peakAt(out.left, 0, out.left.size())),
                    c.seconds * floatyRate + 6.5, 3.0)
            << what;
        const double ratio = c.synced ? c.tempo / 120.0 : 1.0;
        EXPECT_NEAR(static_cast<double>(rig.effect->tailLength()),
                    std::exp2(static_cast<double>(rig.param(timeParam))) / ratio * 1.1 * floatyRate,
                    1.0)
            << what;
    }
}

// An effect moved to 96 kHz retunes its filters to the new rate (they used to keep the rate the
// effect was built at, an octave off): a 440 Hz tone two octaves above a 110 Hz cutoff comes out
// at the level an effect built at 96 kHz, or one running at 48 kHz, gives it.
TEST(FloatyDelay, FiltersFollowASampleRateChange)
{
    auto levelOf = [](BusFxRig& rig, double sampleRate)
    {
        rig.param(cutoff) = -24.f;
        const auto out = rig.render(floatySine(440, 0.25f, 1.0, sampleRate));
        return rmsOf(out.left, static_cast<std::size_t>(sampleRate * 0.6), out.left.size());
    };
    auto at48 = openFloaty(48000.0);
    auto built = openFloaty(96000.0);
    auto moved = openFloaty(48000.0);
    moved.effect->sampleRate = 96000.0;
    moved.effect->sampleRateInv = 1.0 / 96000.0;
    moved.effect->onSampleRateChanged();
    const double reference = levelOf(at48, 48000.0);
    ASSERT_GT(reference, 1e-4);
    for (auto* rig : {&built, &moved})
        EXPECT_NEAR(20.0 * std::log10(levelOf(*rig, 96000.0) / reference), 0.0, 0.5);
}

} // namespace floaty_delay_test
