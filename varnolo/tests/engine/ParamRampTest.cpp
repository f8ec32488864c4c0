// The 5 ms parameter ramps: length per rate, linear travel landing exactly on the target, and
// the retarget rule the plug-in's parameter sync relies on.

#include "engine/ParamRamp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace varnolo
{
namespace
{

// Index i of the result is the ramp's value after step i + 1. The ramp is passed by reference, so
// it stays where the last step left it and the caller can go on from there.
std::vector<double> advance(ParamRamp& ramp, int samples)
{
    std::vector<double> values;
    for (int i = 0; i < samples; ++i)
        values.push_back(ramp.advance());
    return values;
}

TEST(ParamRamp, LengthIsFiveMillisecondsAndAtLeastOneSample)
{
    struct Case
    {
        double rate;
        uint32_t length;
    };
    // 5 ms is rate / 200 with the fraction dropped: 44100 / 200 = 220.5 gives 220. Zero, negative
    // and NaN rates fall back to 1, and a result too large for 32 bits, such as 1e15 / 200 = 5e12,
    // is held at the largest uint32_t.
    const Case cases[] = {
        {44100.0, 220},
        {48000.0, 240},
        {96000.0, 480},
        {199.0, 1}, // 0.995 samples truncates to 0
        {0.0, 1},
        {-48000.0, 1},
        {std::numeric_limits<double>::quiet_NaN(), 1},
        {1e15, 4294967295u},
        {std::numeric_limits<double>::infinity(), 4294967295u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParamRamp::lengthForRate(c.rate), c.length) << c.rate;
}

TEST(ParamRamp, TravelsLinearlyAndLandsExactlyOnTheTarget)
{
    ParamRamp ramp = ParamRamp::at(0.8, 3);
    EXPECT_EQ(ramp.advance(), 0.8); // still: stays put
    ramp.retarget(0.1);
    EXPECT_EQ(ramp.remaining, 3u);
    // Five steps on a three-sample ramp: about 0.567, 0.333, then 0.1. The two extra steps show
    // that a finished ramp holds its target.
    const std::vector<double> values = advance(ramp, 5);
    EXPECT_DOUBLE_EQ(values[0], 0.8 - 0.7 / 3.0);
    EXPECT_DOUBLE_EQ(values[1], 0.8 - 1.4 / 3.0);
    EXPECT_EQ(values[2], 0.1); // exactly, whatever the rounding of the steps
    EXPECT_EQ(values[3], 0.1);
    EXPECT_EQ(values[4], 0.1);
    EXPECT_EQ(ramp.remaining, 0u);
}

TEST(ParamRamp, RetargetBelowOneNanoLeavesARunningRampAlone)
{
    ParamRamp ramp = ParamRamp::at(0.0, 10);
    ramp.retarget(1.0);
    // Leaves the ramp near 0.4 with 6 steps to go, so a wrongful restart would show as remaining
    // == 10.
    advance(ramp, 4);
    const ParamRamp before = ramp;

    ramp.retarget(1.0 + 0.9e-9);
    EXPECT_EQ(ramp.target, before.target);
    EXPECT_EQ(ramp.step, before.step);
    EXPECT_EQ(ramp.remaining, before.remaining);

    // A larger move restarts from where the ramp stands and takes the full length again.
    ramp.retarget(0.5);
    EXPECT_EQ(ramp.remaining, 10u);
    EXPECT_DOUBLE_EQ(ramp.step, (0.5 - before.current) / 10.0);
    // From about 0.4 the new step is about 0.01, so the ninth value is near 0.49 and only the
    // tenth may equal the target.
    const std::vector<double> values = advance(ramp, 10);
    EXPECT_NE(values[8], 0.5);
    EXPECT_EQ(values[9], 0.5);
}

TEST(ParamRamp, NewLengthRestartsOnlyAMovingRamp)
{
    ParamRamp still = ParamRamp::at(0.3, 220);
    still.setLength(480);
    EXPECT_EQ(still.length, 480u);
    EXPECT_EQ(still.remaining, 0u);
    EXPECT_EQ(still.advance(), 0.3);

    ParamRamp moving = ParamRamp::at(0.0, 220);
    moving.retarget(1.0);
    // Stops halfway, near 0.5 with 110 steps left. The new length then counts from here to the
    // unchanged target in full: 480 steps, not the remaining half.
    advance(moving, 110);
    const double from = moving.current;
    moving.setLength(480);
    EXPECT_EQ(moving.remaining, 480u);
    EXPECT_DOUBLE_EQ(moving.step, (1.0 - from) / 480.0);
    const std::vector<double> values = advance(moving, 480);
    EXPECT_LT(values[478], 1.0);
    EXPECT_EQ(values[479], 1.0);
}

TEST(ParamRamp, JumpSettlesAtTheTarget)
{
    ParamRamp ramp = ParamRamp::at(0.2, 220);
    ramp.retarget(0.9);
    // One step puts the ramp in motion, so the jump has a leftover step and count to clear.
    ramp.advance();
    ramp.jump();
    EXPECT_EQ(ramp.current, 0.9);
    EXPECT_EQ(ramp.step, 0.0);
    EXPECT_EQ(ramp.remaining, 0u);
    EXPECT_EQ(ramp.advance(), 0.9);
}

} // namespace
} // namespace varnolo
