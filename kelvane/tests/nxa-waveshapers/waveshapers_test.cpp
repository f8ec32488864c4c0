/*
 * Runs the waveshapers by type number and compares their output with known values, bounds and
 * symmetries, then checks the lookup tables and the noise source behind some of them. A shaper is
 * a function from shaperForType that takes a ShaperState and four lanes each of input and drive.
 * The helpers fill every lane with one value and read back lane 0. State carries over from call to
 * call, so tests of a curve use a newly reset state for each point, while tests of differencing
 * and DC blocking keep one state through a run of samples. The tables are shared by the whole
 * program, so the order in which they take noise draws shows in their contents.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "nxa/waveshapers/ShaperTables.h"
#include "nxa/waveshapers/Waveshapers.h"

using namespace nxa::waveshapers;

namespace
{
// _mm_store_ps needs a 16-byte aligned target, hence the alignas.
float lane0(FourLane v)
{
    alignas(16) float out[4];
    _mm_store_ps(out, v);
    return out[0];
}

/// One call of the shaper of `type` with x in every lane.
float shapeOnce(ShaperType type, ShaperState& state, float x, float drive = 1.0f)
{
    return lane0(shaperForType(type)(state, _mm_set1_ps(x), _mm_set1_ps(drive)));
}

// The state is new and reset on each call, so no earlier sample can affect the result. Shapers
// that difference or filter therefore give their first-call value here.
float shapeFresh(ShaperType type, float x, float drive = 1.0f)
{
    ShaperState state;
    state.reset();
    return shapeOnce(type, state, x, drive);
}

// The reciprocal estimate carries about 12 bits.
constexpr float estimate = 1.0e-3f;
} // namespace

TEST(Waveshapers, TypesOutsideOneToFortyFourHaveNoFunctionButEveryTypeHasAName)
{
    // Type 0 has a name, "Off", but a null function, so a caller must test the pointer before
    // calling it.
    EXPECT_EQ(shaperForType(0), nullptr);
    EXPECT_EQ(shaperForType(-1), nullptr);
    EXPECT_EQ(shaperForType(45), nullptr);
    for (ShaperType t = 1; t <= 44; ++t)
        EXPECT_NE(shaperForType(t), nullptr) << t;
    EXPECT_STREQ(shaperTypeNames[0], "Off");
    EXPECT_STREQ(shaperTypeNames[13], "Soft Rectifier");
    EXPECT_STREQ(shaperTypeNames[44], "Sine Fold");
    // A name and its terminating zero must fit in 32 bytes.
    for (const auto& name : shaperTypeNames)
        EXPECT_LT(std::strlen(name), 32u);
}

TEST(Waveshapers, StatelessCurvesGiveTheirValuesAtKnownPoints)
{
    struct Case
    {
        ShaperType type;
        float x;
        float drive;
        float expected;
        float tolerance;
    };
    // A tolerance of 0 demands the exact value. In the row with drive 2, 1.5 * 2 = 3, so type 1
    // has to give the same 1.0 as for x = 3 with drive 1. The two rows of type 5 at 0 and 0.01 sit
    // on either side of a step: its output jumps from -1/32 to 1/32 and never rests at 0.
    const Case cases[] = {
        {1, 0.0f, 1, 0.0f, 0},          {1, 3.0f, 1, 1.0f, estimate},
        {1, 10.0f, 1, 1.0f, 0},         {1, -10.0f, 1, -1.0f, 0},
        {1, 1.5f, 2, 1.0f, estimate}, // the drive multiplies the input
        {2, 0.4f, 1, 0.4f, 1e-7f},      {2, -7.0f, 1, -1.0f, 0},
        {40, 1.0f, 1, 1.0f, 1e-7f},     {40, -0.5f, 1, -0.75f, 1e-7f},
        {40, 4.0f, 1, 1.0f, 1e-7f},     {41, 0.5f, 1, 0.5f, 1e-7f},
        {41, 1.0f, 1, 0.975f, 1e-5f},   {41, 2.0f, 1, 1.0f, 0},
        {41, -2.0f, 1, -1.0f, 0},       {5, 0.0f, 1, -0.03125f, 1e-7f},
        {5, 0.01f, 1, 0.03125f, 1e-7f}, {43, 0.0f, 1, 0.0f, 1e-6f},
        {43, 1.0f, 1, 1.0f, 1e-6f},     {43, -1.0f, 1, -1.0f, 1e-6f},
        {43, 2.0f, 1, 0.0f, 1e-6f},     {43, 3.0f, 1, -1.0f, 1e-6f},
        {42, 0.0f, 1, 0.0f, 0},         {42, std::sqrt(0.4f / 0.7f), 1, 0.945f, 2e-3f},
        {4, 1.0f, 1, 1.0f, 1e-6f},      {4, 3.0f, 1, 0.0123f, 1e-4f},
        {44, 3.0f, 1, -1.0f, 1e-6f},    {44, 5.0f, 1, 1.0f, 1e-6f},
        {29, 0.5f, 1, -0.5f, 1e-6f},    {37, 1.0f, 1, 0.0f, 1e-6f},
        {38, 0.0f, 1, 0.0f, 1e-6f},     {39, -1.0f, 1, 0.0f, 1e-6f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(shapeFresh(c.type, c.x, c.drive), c.expected, c.tolerance)
            << shaperTypeNames[c.type] << " at " << c.x << " drive " << c.drive;
}

TEST(Waveshapers, DigitalOutputsAreOddMultiplesOfAThirtySecondOfTheDrive)
{
    for (float drive : {0.5f, 1.0f, 3.0f})
        for (float x = -1.0f; x <= 1.0f; x += 0.0173f)
        {
            // Dividing by one thirty-second of the drive turns the output into a plain count of
            // steps. With drive 0.5 a unit is 1/64, so an output of 3/64 gives 3.
            const float multiple = shapeFresh(5, x, drive) / (drive / 32.0f);
            const float nearest = std::round(multiple);
            EXPECT_NEAR(multiple, nearest, 1e-3f);
            // The sign is dropped first because -3 % 2 is -1 in C++, which would fail the
            // comparison with 1.
            EXPECT_EQ(std::abs(static_cast<int>(nearest)) % 2, 1) << x << " " << drive;
        }
}

TEST(Waveshapers, AntiAliasedShapersStartFromTheCurveAndThenDifferenceTheAntiderivative)
{
    ShaperState state;
    state.reset();
    // At these points type 10 is |u|, with antiderivative F(u) = u|u| / 2. From 0.5 to -0.5 that
    // gives (-0.125 - 0.125) / -1 = 0.25, though the curve itself is 0.5 at both ends. The third
    // call has a delta of 0, where the quotient is undefined, so the curve value is used instead.
    EXPECT_FLOAT_EQ(shapeOnce(10, state, 0.5f), 0.5f);                 // first call: f(u) itself
    EXPECT_NEAR(shapeOnce(10, state, -0.5f), 0.25f, 0.25f * estimate); // (F(u) - F(prev)) / delta
    EXPECT_NEAR(shapeOnce(10, state, -0.5f), 0.5f, 1e-7f);             // no change: f(u)

    ShaperState fold;
    fold.reset();
    EXPECT_NEAR(shapeOnce(14, fold, 0.35f), -0.5f, 1e-6f);
    EXPECT_FLOAT_EQ(shapeFresh(14, 10.0f), 0.0f);
    EXPECT_FLOAT_EQ(shapeFresh(14, -10.0f), -1.0f);

    // A constant input keeps returning the curve value.
    for (ShaperType t : {11, 12, 14, 15, 16})
    {
        ShaperState s;
        s.reset();
        // The first call returns the curve itself and the later ones see a delta of 0, so both
        // paths must agree on the same input.
        const float first = shapeOnce(t, s, 0.42f, 1.3f);
        for (int i = 0; i < 5; ++i)
            EXPECT_FLOAT_EQ(shapeOnce(t, s, 0.42f, 1.3f), first) << shaperTypeNames[t];
    }
}

TEST(Waveshapers, DcBlockedShapersDecayAConstantInputByTheBlockerFactor)
{
    for (ShaperType t : {6, 7, 8, 9, 13, 17, 19, 21, 22, 24, 25, 26, 27, 28})
    {
        ShaperState state;
        state.reset();
        float out = 0;
        // The one state has to live through the whole loop, as the decay builds up in it:
        // 0.9999^48000 is about 0.008, while half as many samples would still leave about 9%.
        for (int i = 0; i < 48000; ++i)
            out = shapeOnce(t, state, 0.6f, 1.0f);
        // After 48,000 samples 0.9999^48000 leaves under 1% of the step.
        EXPECT_LT(std::abs(out), 0.01f) << shaperTypeNames[t];
    }
}

TEST(Waveshapers, EveryShaperIsFiniteAndKeepsItsLanesApart)
{
    for (ShaperType t = 1; t <= 44; ++t)
    {
        // One state serves the four lanes together, and four more states each follow a single
        // lane. Both sides see the same history, so any difference comes from lanes mixing.
        ShaperState together;
        together.reset();
        ShaperState alone[4];
        for (auto& s : alone)
            s.reset();
        for (int i = 0; i < 2000; ++i)
        {
            alignas(16) float in[4];
            // Drive, frequency and amplitude all differ by lane, so a value taken from the wrong
            // lane shows up. Lane 3 swings to 4 at four times the rate of lane 0, with drive 20.
            alignas(16) float drive[4] = {0.5f, 1.0f, 4.0f, 20.0f};
            for (int lane = 0; lane < 4; ++lane)
                in[lane] = std::sin(0.0137f * i * (lane + 1)) * (1.0f + lane);
            alignas(16) float joint[4];
            _mm_store_ps(joint, shaperForType(t)(together, _mm_load_ps(in), _mm_load_ps(drive)));
            for (int lane = 0; lane < 4; ++lane)
            {
                ASSERT_TRUE(std::isfinite(joint[lane])) << shaperTypeNames[t];
                // The same input alone in lane 0, zeros beside it, gives the same value.
                alignas(16) float single[4] = {in[lane], 0, 0, 0};
                alignas(16) float singleDrive[4] = {drive[lane], 1, 1, 1};
                const float separate = lane0(
                    shaperForType(t)(alone[lane], _mm_load_ps(single), _mm_load_ps(singleDrive)));
                // The comparison is exact, since the same operations run on the same numbers in
                // both calls. ASSERT ends the test at the first mismatch, before later steps
                // repeat it thousands of times.
                ASSERT_EQ(separate, joint[lane])
                    << shaperTypeNames[t] << " lane " << lane << " step " << i;
            }
        }
    }
}

TEST(ShaperTables, StartUpRowsHoldTheirCurves)
{
    const auto& t = startupTables();
    // 0.761594 is tanh(1), which puts x = 0 at entry 512 with 32 entries to a unit. Row 4 is a
    // sine with 256 entries to a unit: entries 256, 512 and 768 are x = -1, 0 and 1.
    EXPECT_NEAR(t.row[1][544], 0.761594176f, 1e-7f);
    EXPECT_NEAR(t.row[2][544], 0.946988523f, 1e-7f);
    EXPECT_NEAR(t.row[3][512], 9.6e-9f, 1e-9f);
    EXPECT_NEAR(t.row[3][544], 0.429729849f, 1e-7f);
    EXPECT_NEAR(t.row[3][0], -22.6856613f, 1e-5f);
    EXPECT_NEAR(t.row[4][256], -1.0f, 1e-7f);
    EXPECT_EQ(t.row[4][512], 0.0f);
    EXPECT_NEAR(t.row[4][768], 1.0f, 1e-7f);
}

TEST(ShaperTables, ReadersInterpolateAroundTheNearestEntry)
{
    const float* sine = startupTables().row[4];
    // The position is x * 256 + 512. For x = 1 that is 768, the sine's peak. For x = 3 it is 1280,
    // past the end: the clamped reader stops at entry 1022, and the wrapped one takes 1280 - 1024
    // = 256, where the sine is -1. For x = -3, -256 wraps to 768.
    EXPECT_NEAR(lane0(readRowClamped(sine, 256.0f, _mm_set1_ps(1.0f))), 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(lane0(readRowClamped(sine, 256.0f, _mm_set1_ps(3.0f))), sine[1022]);
    EXPECT_NEAR(lane0(readRowWrapped(sine, 256.0f, _mm_set1_ps(3.0f))), -1.0f, 1e-6f);
    EXPECT_NEAR(lane0(readRowWrapped(sine, 256.0f, _mm_set1_ps(-3.0f))), 1.0f, 1e-6f);

    // Each entry holds its own index, so a reader's result is the position it read. The table has
    // one entry more than its 2048 intervals because x = 1 lands on entry 2048. With size 1024, x
    // = 0.5 reads (0.5 + 1) / 2 * 1024 = 768.
    float table[2049];
    for (int i = 0; i <= 2048; ++i)
        table[i] = static_cast<float>(i);
    EXPECT_FLOAT_EQ(lane0(readUnitTable(table, 2048, _mm_set1_ps(-1.0f))), 0.0f);
    EXPECT_FLOAT_EQ(lane0(readUnitTable(table, 2048, _mm_set1_ps(0.0f))), 1024.0f);
    EXPECT_FLOAT_EQ(lane0(readUnitTable(table, 2048, _mm_set1_ps(1.0f))), 2048.0f);
    EXPECT_FLOAT_EQ(lane0(readUnitTable(table, 1024, _mm_set1_ps(0.5f))), 768.0f);
}

TEST(ShaperTables, AFreshNoiseSourceGivesTheMinimalStandardDraws)
{
    // A new source starts from a fixed point, so the draws must come out in just this order. One
    // extra or missing draw shifts all that follow.
    FuzzNoise noise;
    EXPECT_NEAR(noise.draw(-0.1f, 0.1f), -0.0904305726f, 1e-9f);
    EXPECT_NEAR(noise.draw(-0.1f, 0.1f), 0.0186333284f, 1e-9f);
    EXPECT_NEAR(noise.draw(-0.1f, 0.1f), -0.0885702297f, 1e-9f);
}

// The expected value is -0.9 - 0.0904305726, using the first draw of the test above. Building
// another noisy table before this one would change it.
TEST(ShaperTables, TheFuzzTableBuiltFirstTakesTheFirstDraws)
{
    // Every test of this program reaches "Fuzz" before "Fuzz Soft Clip", so the "Fuzz" table
    // took the source's first draw: its entry at x = -1 is -0.9 plus that draw.
    EXPECT_NEAR(shapeFresh(24, -1.0f), -0.990430534f, 1e-6f);
}

TEST(Waveshapers, HugeAndBrokenInputsStayBoundedOrPassWithoutHarm)
{
    // Curves that bound their output by design stay within 1 (plus the reciprocal estimate's
    // error) for inputs of any size.
    const ShaperType bounded[] = {1,  2,  10, 11, 12, 14, 15, 16, 18, 20, 23, 29, 30,
                                  31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 43, 44};
    for (ShaperType t : bounded)
        for (float x : {1e6f, -1e6f, 0.5f})
            for (float drive : {0.1f, 1.0f, 50.0f})
            {
                ShaperState state;
                state.reset();
                for (int i = 0; i < 3; ++i)
                {
                    // The sign flips on every call, so a differencing shaper meets a jump as large
                    // as 2e6 between neighbouring samples.
                    const float y = shapeOnce(t, state, i % 2 ? -x : x, drive);
                    ASSERT_LE(std::abs(y), 1.0f + 1.0f / 2048.0f)
                        << shaperTypeNames[t] << " at " << x;
                }
            }
    // Not-a-number, infinite and absurd inputs never read outside a table (ASan watches this).
    for (ShaperType t = 1; t <= 44; ++t)
        for (float x : {std::nanf(""), INFINITY, -INFINITY, 1e30f, -1e30f})
        {
            // The result is thrown away, since it need not be finite for such inputs. Only a crash
            // or a sanitizer report can fail this loop.
            ShaperState state;
            state.reset();
            shapeOnce(t, state, x, 1.0f);
        }
    // The step size is drive / 32, so a drive of 0 makes it 0, and dividing by it unguarded would
    // give a value that is not finite.
    EXPECT_TRUE(std::isfinite(shapeFresh(5, 0.3f, 0.0f))); // "Digital" with no drive
}

TEST(Waveshapers, SymmetricCurvesAreOddAndTheFullWaveRectifierIsEven)
{
    for (ShaperType t : {1, 2, 40, 42, 43, 44, 18, 20, 23})
        for (float x = 0.05f; x < 3.0f; x += 0.173f)
            EXPECT_NEAR(shapeFresh(t, -x), -shapeFresh(t, x), 2e-3f)
                << shaperTypeNames[t] << " at " << x;
    for (float x = 0.05f; x < 1.0f; x += 0.173f)
        EXPECT_FLOAT_EQ(shapeFresh(10, -x), shapeFresh(10, x));
}

// The fuzz and trigonometric tables exist once the library has loaded, before any shaper ran:
// a table-based type never builds one when it first runs on an audio thread.
TEST(Waveshapers, TablesAreBuiltWhenTheLibraryLoads)
{
    // This check has to come before the call below, which could build the tables itself and hide
    // that loading had not done so.
    EXPECT_TRUE(nxa::waveshapers::shaperTablesBuilt());
    nxa::waveshapers::buildShaperTables(); // a later call only checks
    EXPECT_TRUE(nxa::waveshapers::shaperTablesBuilt());
}
