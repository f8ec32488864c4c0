// Learned corrections of the reed's second and third modes.

#include "mlp/MlpCorrector.h"

#include <gtest/gtest.h>

#include <cmath>

namespace varnolo
{
namespace
{

// Zero cents and a divisor of 1 leave a mode as it is; the comparison is exact, so even a tiny
// leftover correction fails.
void expectNoCorrection(const MlpCorrections& c)
{
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(c.cents[i], 0.0) << i;
        EXPECT_EQ(c.divisors[i], 1.0) << i;
    }
}

TEST(MlpCorrector, ReferenceResults)
{
    struct Case
    {
        uint8_t note;
        double velocity;
        double cents2, cents3, div2, div3;
    };
    // The fade grows by 1/12 per note from 0 at notes 26 and 98, so 33 gets 7/12 and 90 gets 8/12.
    // It pulls divisors towards 1: for note 90, 1 + (3 - 1) * 8/12 = 2.3333.
    const Case cases[] = {
        {60, 0.2, 0.6422, 0.4732, 0.6119, 0.6132},
        {60, 1.0, 6.3545, 6.7588, 0.3, 0.5151},    // mode-2 divisor held at its lower limit
        {33, 0.5, 8.4931, 7.5036, 2.1667, 1.1975}, // 7/12 of the way from no correction
        {90, 0.7, 5.7435, 6.5615, 1.6212, 2.3333}, // mode-3 divisor held at 3 before the fade
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << int(c.note) << " " << c.velocity);
        const MlpCorrections r = MlpCorrector::evaluate(c.note, c.velocity);
        // The expected figures have four decimals, so rounding alone may put them off by 5e-5.
        EXPECT_NEAR(r.cents[0], c.cents2, 6e-5);
        EXPECT_NEAR(r.cents[1], c.cents3, 6e-5);
        EXPECT_NEAR(r.divisors[0], c.div2, 6e-5);
        EXPECT_NEAR(r.divisors[1], c.div3, 6e-5);
        // Entries 0 and 1 hold modes 2 and 3; the rest stay neutral.
        for (int i = 2; i < 5; ++i)
        {
            EXPECT_EQ(r.cents[i], 0.0);
            EXPECT_EQ(r.divisors[i], 1.0);
        }
    }
}

TEST(MlpCorrector, KeyboardEndsGetNoCorrection)
{
    for (uint8_t note : {0, 20, 26, 98, 110, 127})
    {
        SCOPED_TRACE(int(note));
        expectNoCorrection(MlpCorrector::evaluate(note, 0.6));
    }
    // Just inside the ends the fade is 1/12: small but present.
    EXPECT_NE(MlpCorrector::evaluate(27, 0.6).cents[0], 0.0);
    EXPECT_NE(MlpCorrector::evaluate(97, 0.6).cents[0], 0.0);
}

TEST(MlpCorrector, VelocityIsClampedAndResultsStayInRange)
{
    const MlpCorrections loud = MlpCorrector::evaluate(60, 1.0);
    const MlpCorrections over = MlpCorrector::evaluate(60, 1.7);
    EXPECT_EQ(loud.cents, over.cents);
    EXPECT_EQ(loud.divisors, over.divisors);
    EXPECT_EQ(MlpCorrector::evaluate(70, 0.0).cents, MlpCorrector::evaluate(70, -1.0).cents);

    for (int note = 27; note <= 97; ++note)
    {
        // Steps of 0.125 are exact in binary, so the loop reaches 1.0 itself: nine velocities.
        for (double v = 0.0; v <= 1.0; v += 0.125)
        {
            const MlpCorrections r = MlpCorrector::evaluate(uint8_t(note), v);
            for (int i = 0; i < 2; ++i)
            {
                ASSERT_LE(std::abs(r.cents[i]), 100.0);
                // The limits survive the fade, as it moves a divisor towards 1, which lies between
                // them.
                ASSERT_GE(r.divisors[i], 0.3);
                ASSERT_LE(r.divisors[i], 3.0);
            }
        }
    }
}

} // namespace
} // namespace varnolo
