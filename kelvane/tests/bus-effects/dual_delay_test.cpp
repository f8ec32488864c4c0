// The dual delay measured on what it renders: echo times on each side, the feedback decay, the
// crossfeed and input routing, and times that follow the host tempo under tempo sync.
#include "bus_effect_rig.h"

#include <cmath>
#include <string>

#include "../engine/engine_test_support.h"
#include "engine/Engine.h"

using namespace klvn;
using namespace klvn::test;

namespace
{
constexpr auto dualDelay{engine::AvailableBusEffects::delay};
enum
{
    leftTime = 0,
    rightTime = 1,
    feedback = 2,
    crossfeed = 3,
    highCut = 5,
    channel = 8,
    mix = 10
};

// A delay heard wet only, settled, with the given times.
BusFxRig wetDelay(double rate, float left, float right, engine::Engine* owner = nullptr)
{
    BusFxRig rig{dualDelay, rate, owner};
    rig.param(leftTime) = left;
    rig.param(rightTime) = right;
    rig.param(mix) = 1.f;
    rig.effect->initialize(false); // the times start where they are set, without a glide
    rig.settle();
    return rig;
}
} // namespace

TEST(DualDelay, ChosenForASlotTakesItsTableDefaultsAndVersion)
{
    // The stored layout: index, caption, range and default of each parameter.
    expectParamTable(dualDelay, {{"Left", -8, 5, -1},
                                 {"Right", -8, 5, -1},
                                 {"Feedback", 0, 1, 0},
                                 {"Crossfeed", 0, 1, 0},
                                 {"Low Cut", -60, 70, -60},
                                 {"High Cut", -60, 70, 70},
                                 {"Rate", -7, 9, 0},
                                 {"Depth", 0, 2, 0},
                                 {"Channel", -1, 1, 0},
                                 {"", 0, 1, 0},
                                 {"Mix", 0, 1, 0.5f},
                                 {"Width", -2, 2, 1}});
    engine::BusEffectStorage storage;
    const auto effect = engine::createBusEffect(dualDelay, nullptr, storage);
    EXPECT_EQ(effect->paramAt(9).type, nxa::basic_blocks::params::ParamMetaData::PLACEHOLDER);
    EXPECT_EQ(effect->paramAt(12).name, "");
    EXPECT_EQ(engine::BusEffect::displayNameOf(dualDelay), "Dual Delay");
}

// Each side's echo comes 2^t seconds after the impulse at every rate, at full level, and nothing
// else comes without feedback. The time smoother runs in single precision, whose rounding holds
// it within about 1e-4 of its target (4 samples at 24,000): that is the tolerance beyond one
// sample.
double timeTolerance(double samples)
{
    return std::max(1.0, samples * 2e-4);
}

TEST(DualDelay, EchoesComeAtEachSidesTime)
{
    struct Case
    {
        double rate;
        float left, right;
    };
    for (const auto& c :
         {Case{44100, -1, -3}, Case{48000, -4, 0}, Case{96000, -2, -1.5f}, Case{192000, -5, -3}})
    {
        auto rig = wetDelay(c.rate, c.left, c.right);
        const auto longest =
            static_cast<std::size_t>(c.rate * std::exp2(std::max(c.left, c.right)));
        const auto out = rig.render(impulse(longest * 3));
        const std::string what = std::to_string(c.rate) + " Hz";
        const double expected[2]{c.rate * std::exp2(c.left), c.rate * std::exp2(c.right)};
        const std::vector<float>* sides[2]{&out.left, &out.right};
        for (int s = 0; s < 2; ++s)
        {
            const auto& x = *sides[s];
            const auto at = peakAt(x, 0, x.size());
            EXPECT_NEAR(static_cast<double>(at), expected[s], timeTolerance(expected[s]))
                << what << " side " << s;
            EXPECT_NEAR(echoLevel(x, at), 1.0, 0.03) << what << " side " << s;
            EXPECT_LT(energyAround(x, at * 2, 200), 1e-3) << what << ": no second echo";
        }
        EXPECT_EQ(rig.effect->tailLength(),
                  static_cast<std::uint64_t>(std::max(expected[0], expected[1]) * 1.1));
    }
}

// Feedback f makes each echo f^3 of the one before.
TEST(DualDelay, FeedbackDecaysByItsCubePerPass)
{
    for (const float fb : {0.5f, 0.8f, 1.f})
    {
        auto rig = wetDelay(48000, -4, -4);
        rig.param(feedback) = fb;
        rig.settle(); // the smoothed feedback gain settles; nothing is in the lines yet
        const auto period = static_cast<std::size_t>(48000 * std::exp2(-4.f));
        const auto out = rig.render(impulse(period * 6));
        double previous = echoLevel(out.left, period);
        for (std::size_t pass = 2; pass <= 5; ++pass)
        {
            const double e = echoLevel(out.left, period * pass);
            EXPECT_NEAR(e / previous, fb * fb * fb, 0.02) << "feedback " << fb << " pass " << pass;
            previous = e;
        }
    }
}

// Which output side the first two echoes of a one-sided impulse come out on.
TEST(DualDelay, CrossfeedAndChannelRouteTheEchoes)
{
    struct Case
    {
        float crossfeed, channel;
        bool leftIn;
        bool firstOnLeft, secondOnLeft; // the second is absent without crossfeed
    };
    const Case cases[] = {
        {1, 0, true, true, false},  // ping-pong: left, then right
        {1, 0, false, false, true}, // and from the right
        {0, 1, true, false, false}, // Channel 1: everything into the right line
        {0, -1, false, true, false},
    };
    for (const auto& c : cases)
    {
        auto rig = wetDelay(48000, -5, -5);
        rig.param(crossfeed) = c.crossfeed;
        rig.param(channel) = c.channel;
        rig.settle();
        const auto period = static_cast<std::size_t>(48000 * std::exp2(-5.f));
        const auto out = rig.render(impulse(period * 4, c.leftIn, !c.leftIn));
        const std::string what =
            "crossfeed " + std::to_string(c.crossfeed) + " channel " + std::to_string(c.channel);
        const auto& first = c.firstOnLeft ? out.left : out.right;
        const auto& firstOther = c.firstOnLeft ? out.right : out.left;
        EXPECT_NEAR(echoLevel(first, period), 1.0, 0.03) << what;
        EXPECT_LT(energyAround(firstOther, period, 12), 1e-3) << what;
        const auto& second = c.secondOnLeft ? out.left : out.right;
        const auto& secondOther = c.secondOnLeft ? out.right : out.left;
        EXPECT_NEAR(echoLevel(second, period * 2), c.crossfeed, 0.04) << what;
        EXPECT_LT(energyAround(secondOther, period * 2, 12), 1e-3) << what;
    }
}

// Under tempo sync a time is 2^t seconds at 120 beats per minute, scaled to the host's tempo:
// half a second at 120 is a second at 60 and a quarter at 240. Without sync the tempo is ignored.
TEST(DualDelay, SyncedTimesFollowTheHostTempo)
{
    SandboxedEngine host;
    struct Case
    {
        double tempo;
        bool synced;
        double seconds;
    };
    for (const auto& c :
         {Case{60, true, 1.0}, Case{120, true, 0.5}, Case{240, true, 0.25}, Case{60, false, 0.5}})
    {
        host.engine->transport.tempo = c.tempo;
        BusFxRig rig{dualDelay, 48000, host.engine.get()};
        rig.storage->temposync = c.synced;
        rig.param(mix) = 1.f;
        rig.effect->initialize(false); // the times are taken at the reset
        rig.settle();
        const auto out = rig.render(impulse(48000 * 2));
        const std::string what = std::to_string(c.tempo) + (c.synced ? " synced" : " free");
        EXPECT_NEAR(static_cast<double>(peakAt(out.left, 0, out.left.size())), 48000 * c.seconds,
                    timeTolerance(48000 * c.seconds))
            << what;
        EXPECT_EQ(rig.effect->tailLength(), static_cast<std::uint64_t>(48000 * c.seconds * 1.1))
            << what;
    }
}

// Feedback and crossfeed both full give a loop gain of 2 and nothing in the loop limits it. The
// sound is kept, but the guard the engine runs every effect through silences a block that went
// non-finite and starts the effect over, so no inf or NaN reaches the mix.
TEST(DualDelay, RunawayLoopNeverReachesTheMix)
{
    auto rig = wetDelay(48000, -8, -8);
    rig.param(feedback) = 1.f;
    rig.param(crossfeed) = 1.f;
    rig.settle();
    float left[16], right[16];
    bool finite = true;
    float loudest = 0.f;
    for (int b = 0; b < 48000 * 4 / 16; ++b)
    {
        std::fill(std::begin(left), std::end(left), b < 4 ? 0.5f : 0.f);
        std::fill(std::begin(right), std::end(right), 0.f);
        engine::processBusEffectGuarded(*rig.effect, left, right);
        for (int k = 0; k < 16; ++k)
        {
            finite = finite && std::isfinite(left[k]) && std::isfinite(right[k]);
            loudest = std::max(loudest, std::fabs(left[k]));
        }
    }
    EXPECT_TRUE(finite);
    EXPECT_GT(loudest, 1e30f) << "the loop did run away";
    EXPECT_EQ(left[15], 0.f) << "and was started over";
}
