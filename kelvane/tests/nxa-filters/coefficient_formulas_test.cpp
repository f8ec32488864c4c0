/*
 * Renders sines through single kernels with fixed controls to check the gain each coefficient
 * formula produces, and reads the comb and lattice coefficients straight from a LaneCoefficients
 * maker. TestUnit never calls prepare(), so each test must itself pair a kernel with the type and
 * sub-type its coefficients are made for. The rendering tests go through test::gainDb. The others
 * run computeCoefficients on a maker whose sample rate and reciprocal they set by hand where a
 * formula needs them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "filter_measurement.h"
#include "nxa/filters/BasicKernels.h"

using namespace nxa::filters;

using namespace nxa::filters::test;

namespace
{
/// A unit of four active lanes running one kernel with fixed controls.
struct TestUnit
{
    // Its registers carry over from one gainDb call to the next. The measurement counts only the
    // second half of its 6000 blocks, so a leftover tail has 3000 * 16 = 48000 samples, one
    // second, to die away.
    FourLaneFilter unit;
    FilterUnitKernel kernel;
    Controls controls;

    // The cutoff is in semitones from 440 Hz, not in Hz: 1000 Hz is 12 * log2(1000 / 440), about
    // 14.2.
    TestUnit(FilterUnitKernel k, std::uint32_t type, std::uint32_t subType, float cutoff,
             float resonance)
        : kernel(k), controls{cutoff, resonance, type, subType}
    {
        setUpUnit(unit);
    }

    float gainDb(float hz) { return test::gainDb(unit, kernel, controls, hz); }
};
} // namespace

TEST(CoefficientFormulas, ClassicModelsPassAndStopAroundAOneKilohertzCutoff)
{
    struct Case
    {
        const char* name;
        FilterUnitKernel kernel;
        std::uint32_t type;
        std::uint32_t subType;
        float belowDb; // gain at 100 Hz, or the most it may be when negative
        float aboveDb; // gain at 10 kHz, likewise
    };
    // Zero doubles as a marker. A column equal to it must measure within 2.5 dB of unity, and
    // another value is an upper limit in dB. The exact float comparison below works because the
    // rows use this same constant.
    const float pass = 0.0f;
    const Case cases[] = {
        {"state-variable lowpass 12", svfLowpass12Kernel, ClassicLowpass12, 0, pass, -30},
        {"state-variable lowpass 24", svfLowpass24Kernel, ClassicLowpass24, 0, pass, -55},
        {"state-variable highpass 12", svfHighpass12Kernel, ClassicHighpass12, 0, -30, pass},
        {"state-variable highpass 24", svfHighpass24Kernel, ClassicHighpass24, 0, -55, pass},
        {"driven lowpass 12", drivenBiquad12Kernel, ClassicLowpass12, 1, pass, -30},
        {"driven highpass 24", drivenBiquad24Kernel, ClassicHighpass24, 1, -55, pass},
        {"clean lowpass 12", cleanBiquad12Kernel, ClassicLowpass12, 2, pass, -30},
        {"clean lowpass 24", cleanBiquad24Kernel, ClassicLowpass24, 2, pass, -55},
        {"clean highpass 12", cleanBiquad12Kernel, ClassicHighpass12, 2, -30, pass},
        {"ladder 24", dorvelLadderKernel<4>, DorvelLadder, 3, pass, -50},
        {"ladder 6", dorvelLadderKernel<1>, DorvelLadder, 0, pass, -15},
        {"notch", cleanBiquad12Kernel, ClassicNotch12, 0, pass, pass},
        {"allpass", cleanBiquad12Kernel, ClassicAllpass, 0, pass, pass},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestUnit unit(c.kernel, c.type, c.subType, semitonesFor(1000.0f), 0.0f);
        const float below = unit.gainDb(100.0f);
        const float above = unit.gainDb(10000.0f);
        if (c.belowDb == pass)
            EXPECT_NEAR(below, 0.0f, 2.5f); // the clean 24 dB form is gently damped
        else
            EXPECT_LT(below, c.belowDb);
        if (c.aboveDb == pass)
            EXPECT_NEAR(above, 0.0f, 2.5f);
        else
            EXPECT_LT(above, c.aboveDb);
    }
}

TEST(CoefficientFormulas, NotchAndAllpassAtTheirCentre)
{
    TestUnit notch(cleanBiquad12Kernel, ClassicNotch12, 0, semitonesFor(1000.0f), 0.0f);
    // The measurement floors the output energy at 1e-30, so even a perfect null gives a finite,
    // very low gain.
    EXPECT_LT(notch.gainDb(1000.0f), -20.0f);
    // The gain compares energies, so the allpass's phase shift does not show and the level must
    // stay flat even at the cutoff.
    TestUnit allpass(cleanBiquad12Kernel, ClassicAllpass, 0, semitonesFor(1000.0f), 0.5f);
    for (float hz : {200.0f, 1000.0f, 5000.0f})
        EXPECT_NEAR(allpass.gainDb(hz), 0.0f, 0.5f) << hz;
}

TEST(CoefficientFormulas, ResonanceRaisesTheCutoffAboveThePassband)
{
    struct Form
    {
        FilterUnitKernel kernel;
        std::uint32_t subType;
        float resonance; // below self-oscillation of the form
    };
    for (auto [kernel, subType, resonance] :
         {Form{svfLowpass12Kernel, 0u, 0.6f}, Form{cleanBiquad12Kernel, 2u, 0.9f}})
    {
        TestUnit resonant(kernel, ClassicLowpass12, subType, semitonesFor(1000.0f), resonance);
        // Both gains come from the same unit, so the form's overall level cancels out. 6 dB is
        // about twice the amplitude.
        EXPECT_GT(resonant.gainDb(1000.0f), resonant.gainDb(100.0f) + 6.0f) << subType;
    }
}

TEST(CoefficientFormulas, CombDelayAndMixFollowTheSubType)
{
    struct Case
    {
        float hz;
        std::uint32_t type;
        std::uint32_t subType;
        float resonance;
        float extra;
        // Expected coefficients 0 to 3 in this order, with the delay in samples.
        float delay, feedback, dry, wet;
    };
    const float fs = sampleRate;
    // At 48 kHz, 440 Hz gives 109.09 samples. 8000 Hz would give 6 and is held at 12. 1 Hz would
    // give 48000, which is held at 4084 unless the sub-type is 512.
    const Case cases[] = {
        {440.0f, CombPositive, 0, 0.5f, 0, fs / 440.0f, 0.5f, 0.5f, 0.5f},
        {8000.0f, CombPositive, 1, 0.5f, 0, 12.0f, 0.5f, 0.0f, 1.0f}, // short delays stop at 12
        {1.0f, CombPositive, 0, 0.5f, 0, 4084.0f, 0.5f, 0.5f, 0.5f},  // long ones at the line
        {1.0f, CombPositive, 512, 1.7f, 0, fs, 1.7f, 0.5f, 0.5f},     // the long comb
        {440.0f, CombPositive, 6, 0.7f, -0.25f, fs / 440.0f, -0.7f, 0.75f, 0.25f},
        {440.0f, CombNegative, 0, 0.7f, 0, fs / 440.0f, -0.7f, 0.5f, 0.5f},
    };
    for (const auto& c : cases)
    {
        // A new maker for each row keeps a glide from the previous row's values out of the numbers
        // read below.
        LaneCoefficients maker;
        maker.sampleRate = fs;
        maker.sampleRateReciprocal = 1.0f / fs;
        maker.computeCoefficients(semitonesFor(c.hz), c.resonance, c.type, c.subType, c.extra);
        // The tolerance is relative because the frequency passes through semitones and back: 0.2 %
        // of 109.09 samples is about 0.22.
        EXPECT_NEAR(maker.coefficients[0], c.delay, c.delay * 2e-3f) << c.hz << " " << c.subType;
        EXPECT_FLOAT_EQ(maker.coefficients[1], c.feedback);
        EXPECT_FLOAT_EQ(maker.coefficients[2], c.dry);
        EXPECT_FLOAT_EQ(maker.coefficients[3], c.wet);
    }
}

TEST(CoefficientFormulas, TypesWithoutAFormulaLeaveTheMakerAlone)
{
    LaneCoefficients maker;
    // Eight different values, so a slot that is overwritten or swapped shows up.
    const float raw[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    maker.smoothTowards(raw);
    maker.computeCoefficients(0.0f, 0.5f, 0, 0, 0);
    maker.computeCoefficients(0.0f, 0.5f, 42, 0, 0);
    maker.computeCoefficients(0.0f, 0.5f, VintageLadder, 9, 0);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(maker.coefficients[k], raw[k]);
}

TEST(CoefficientFormulas, LatticeFormStaysFiniteAtHalfTheSampleRate)
{
    for (std::uint32_t type :
         {ClassicHighpass12, ClassicBandpass12, ClassicNotch12, ClassicAllpass})
    {
        LaneCoefficients maker;
        maker.sampleRate = test::sampleRate;
        maker.sampleRateReciprocal = 1.0f / test::sampleRate;
        // 30 kHz lies above half of 48 kHz, where tan(pi * f / fs) has passed its pole and turned
        // negative. The coefficients must still be neither infinite nor NaN.
        maker.computeCoefficients(semitonesFor(30000.0f), 0.3f, type, 2, 0);
        for (float c : maker.coefficients)
            EXPECT_TRUE(std::isfinite(c)) << type;
    }
}
