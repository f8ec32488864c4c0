/*
 * Checks two lookup tables against their mathematical properties: the windowed sinc kernels,
 * stored as one row per fractional position, and the conversion from semitones to frequency
 * ratios. The sinc tests build a table and compare rows with one another, while the pitch tests
 * compare results with exp2.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "nxa/basic_blocks/tables/PitchRatio.h"
#include "nxa/basic_blocks/tables/SincTable.h"

using nxa::basic_blocks::tables::pitchToInverseRatio;
using nxa::basic_blocks::tables::pitchToRatio;
using nxa::basic_blocks::tables::SincTable;

TEST(SincTable, CentreTapsCarryTheCutoffAndTheShortKernelIsExactAtWholePositions)
{
    // The table holds hundreds of rows of floats, so it goes on the heap rather than the stack.
    const auto table = std::make_unique<SincTable>();
    EXPECT_FLOAT_EQ(table->narrow[0][5], 0.455f);
    EXPECT_FLOAT_EQ(table->wide[0][5], 0.85f);
    EXPECT_NE(table->narrow[0][4], 0.0f); // the cutoff is below 1: other whole taps are not 0
    for (int k = 0; k < SincTable::shortTaps; ++k)
        EXPECT_EQ(table->shortKernel[0][k], k == 3 ? 16384 : 0) << k;
    // Row 256 is a whole sample past row 0, so the unit tap, 16384, moves from index 3 to 4.
    EXPECT_EQ(table->shortKernel[256][4], 16384);
    const std::int16_t halfway[8] = {-21, 358, -1928, 9788, 9788, -1928, 358, -21};
    for (int k = 0; k < SincTable::shortTaps; ++k)
        EXPECT_EQ(table->shortKernel[128][k], halfway[k]) << k;
}

TEST(SincTable, RowsSumToUnityAreMirrorSymmetricAndTheLastRowIsTheFirstMovedByOneTap)
{
    const auto table = std::make_unique<SincTable>();
    for (int i = 0; i < SincTable::rows; ++i)
    {
        double narrowSum = 0;
        double wideSum = 0;
        for (int k = 0; k < SincTable::wideTaps; ++k)
        {
            narrowSum += table->narrow[i][k];
            wideSum += table->wide[i][k];
            // Position i seen from the other side is 256 - i: tap 5 of row 0 equals tap 6 of row
            // 256.
            EXPECT_NEAR(table->narrow[i][k], table->narrow[256 - i][11 - k], 1e-6f);
        }
        EXPECT_NEAR(narrowSum, 0.99953, 0.00004) << i;
        EXPECT_NEAR(wideSum, 0.9998, 0.0001) << i;
    }
    for (int k = 0; k + 1 < SincTable::wideTaps; ++k)
    {
        EXPECT_NEAR(table->narrow[256][k + 1], table->narrow[0][k], 1e-6f);
        EXPECT_NEAR(table->wide[256][k + 1], table->wide[0][k], 1e-6f);
    }
    for (int k = 0; k < SincTable::wideTaps; ++k)
    {
        // Columns 12 to 23 hold the step to the next row divided by 65536, ready to be scaled by a
        // 16-bit fraction. The last row has no successor, so its steps are 0.
        EXPECT_FLOAT_EQ(table->narrow[255][12 + k],
                        (table->narrow[256][k] - table->narrow[255][k]) / 65536.0f);
        EXPECT_EQ(table->narrow[256][12 + k], 0.0f);
    }
}

TEST(PitchRatio, ConvertsSemitonesToRatiosWithinTheClampedRange)
{
    EXPECT_FLOAT_EQ(pitchToRatio(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(pitchToRatio(12.0f), 2.0f);
    EXPECT_FLOAT_EQ(pitchToRatio(-180.0f), std::ldexp(1.0f, -15));
    // Unclamped, 300 semitones would give 2^25; the range ends at 2^17.
    EXPECT_FLOAT_EQ(pitchToRatio(300.0f), 131072.0f);
    EXPECT_FLOAT_EQ(pitchToInverseRatio(12.0f), 0.5f);
    for (float n = -100.0f; n < 100.0f; n += 0.731f)
    {
        // Dividing makes the tolerance relative, so it is equally strict for tiny and large
        // ratios.
        EXPECT_NEAR(pitchToRatio(n) / std::exp2(n / 12.0f), 1.0f, 2e-6f) << n;
        EXPECT_NEAR(pitchToInverseRatio(n) / std::exp2(-n / 12.0f), 1.0f, 2e-6f) << n;
    }
}

// Both functions return 2^-15, so the inverse is not the reciprocal of the other here.
TEST(PitchRatio, ANonNumberReadsAsTheBottomOfTheRange)
{
    EXPECT_FLOAT_EQ(pitchToRatio(std::nanf("")), std::ldexp(1.0f, -15));
    EXPECT_FLOAT_EQ(pitchToInverseRatio(std::nanf("")), std::ldexp(1.0f, -15));
}
