/*
 * Checks the vector routines for sample data against plain scalar arithmetic and hand-computed
 * values, then the map from controller numbers to values. Sizes and start offsets vary so that
 * both the vector loops and the leftover elements are covered. Size mismatches don't stop the
 * program: the routine logs a failed check and works on the shortest length, so tests drain the
 * log first and then look for the message or its absence.
 */
#include "tamsel/buffers/CCMap.h"
#include "tamsel/buffers/SIMDHelpers.h"
#include "tamsel/utility/RealtimeLog.h"
#include "test_support/CapturedLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace sfz;

namespace
{
// A fixed seed makes a failure repeatable. The range of -2 to 2 matters to the allWithin checks,
// which use it as their bounds.
std::vector<float> randomValues(std::size_t n, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> distribution(-2.0f, 2.0f);
    std::vector<float> values(n);
    for (auto& v : values)
        v = distribution(generator);
    return values;
}

std::string drainedLog()
{
    instruments::test::CapturedLog log;
    drainRealtimeLog();
    return log.text();
}
} // namespace

TEST(SimdHelpers, SseRoutinesAreChosenOnX86AndMatchTheScalarResults)
{
    // Has to run before the queries below, since it selects the routines they ask about.
    simd::initializeDispatch();
#if defined(__x86_64__)
    EXPECT_EQ(simd::selectedRoutine(simd::Operation::ScaleBySpan), simd::Routine::Sse);
    EXPECT_EQ(simd::selectedRoutine(simd::Operation::AllWithin), simd::Routine::Sse);
#endif
    // Odd sizes and offsets, so that the single-element head and tail run too.
    for (std::size_t size : {0u, 1u, 3u, 4u, 7u, 33u, 1001u})
    {
        for (std::size_t offset : {0u, 1u, 3u})
        {
            auto gain = randomValues(size + offset, 1);
            auto input = randomValues(size + offset, 2);
            std::span<const float> g(gain.data() + offset, size);
            std::span<const float> in(input.data() + offset, size);
            std::vector<float> out(size + 2);
            // Starts the output at element 2 for offset 0 and at element 1 for offsets 1 and 3, so
            // input and output don't always share the same alignment. The two extra elements in
            // out leave room for this shift.
            std::span<float> o(out.data() + 2 - offset % 2, size);

            simd::scaleBySpan(g, in, o);
            // Exact comparison is fine here: one multiplication per element rounds the same way in
            // scalar and vector code.
            for (std::size_t i = 0; i < size; ++i)
                ASSERT_EQ(o[i], g[i] * in[i]);
            simd::scaleByConstant(0.25f, in, o);
            for (std::size_t i = 0; i < size; ++i)
                ASSERT_EQ(o[i], 0.25f * in[i]);
            simd::cumulativeSum(in, o);
            // Sums need a tolerance, because adding in groups rounds differently from adding one
            // by one. The reference is kept in double so that its own error stays small.
            double reference = 0.0;
            for (std::size_t i = 0; i < size; ++i)
            {
                reference += in[i];
                ASSERT_NEAR(o[i], reference, 1e-3) << i;
            }
            // The bounds are passed upper first here and lower first below; both orders are
            // accepted.
            EXPECT_TRUE(simd::allWithin(in, 2.0f, -2.0f));
            if (size > 0)
            {
                std::vector<float> copy(in.begin(), in.end());
                // A single outlier in the middle must be found wherever the vector loop or the
                // leftover elements happen to cover it.
                copy[size / 2] = 2.5f;
                EXPECT_FALSE(simd::allWithin(copy, -2.0f, 2.0f));
                // Comparisons with NaN are false, so a test for "below or above" would let it
                // pass. It has to count as outside.
                copy[size / 2] = NAN;
                EXPECT_FALSE(simd::allWithin(copy, -2.0f, 2.0f));
            }
        }
    }
}

TEST(SimdHelpers, ElementWiseOperations)
{
    std::vector<float> a{1, 2, 3, 4};
    std::vector<float> b{0.5f, -1, 2, 0};
    std::vector<float> out{1, 1, 1, 1};
    // Each step works on the result of the one before, so the order matters. Here out gains a * b:
    // the third element is 1 + 3 * 2 = 7.
    simd::multiplyAddSpan(a, b, out);
    EXPECT_EQ(out, (std::vector<float>{1.5f, -1, 7, 1}));
    // Adds the scaled input: 7 + 2 * 3 = 13.
    simd::multiplyAddConstant(2.0f, a, out);
    EXPECT_EQ(out, (std::vector<float>{3.5f, 3, 13, 9}));
    // Multiplies out by the scaled input instead of adding it: 13 * (0.5 * 3) = 19.5.
    simd::multiplyMulConstant(0.5f, a, out);
    EXPECT_EQ(out, (std::vector<float>{1.75f, 3, 19.5f, 18}));
    simd::add(b, out);
    EXPECT_EQ(out, (std::vector<float>{2.25f, 2, 21.5f, 18}));
    simd::copy(a, out);
    EXPECT_EQ(out, a);
    // The form with two arguments scales in place: 3 * 2 = 6 for the third element.
    simd::scaleBySpan(b, std::span<float>(out));
    EXPECT_EQ(out, (std::vector<float>{0.5f, -2, 6, 0}));
    simd::clampAll(out, -1.0f, 1.0f);
    EXPECT_EQ(out, (std::vector<float>{0.5f, -1, 1, 0}));
    EXPECT_EQ(simd::sumSquares(a), 30.0f);
    EXPECT_EQ(simd::sumSquares({}), 0.0f);
}

TEST(SimdHelpers, EdgeCasesOfRampsSumsAndInterleaving)
{
    std::vector<float> ramp(3);
    // Returns the value that would come next, 1 + 3 * 0.5 = 2.5, so a following block can carry on
    // from it. An empty ramp returns its start unchanged.
    EXPECT_EQ(simd::fillLinearRamp(ramp, 1.0f, 0.5f), 2.5f);
    EXPECT_EQ(ramp, (std::vector<float>{1.0f, 1.5f, 2.0f}));
    EXPECT_EQ(simd::fillLinearRamp({}, 7.0f, 1.0f), 7.0f);

    std::vector<float> sums{1, 2, 3};
    // Input and output are the same memory, so each input must be read before its sum is stored
    // over it.
    simd::cumulativeSum(sums, sums);
    EXPECT_EQ(sums, (std::vector<float>{1, 3, 6}));
    simd::cumulativeSum({}, {});

    EXPECT_TRUE(simd::allWithin({}, 0.0f, 1.0f));
    // Values equal to a bound count as inside.
    std::vector<float> bounds{-1.0f, 1.0f, 0.0f};
    EXPECT_TRUE(simd::allWithin(bounds, 1.0f, -1.0f));

    drainedLog();
    const std::vector<float> input{1, 2, 3, 4, 5};
    std::vector<float> left(2, -9);
    std::vector<float> right(2, -9);
    // Five samples make two whole pairs; the odd fifth one is dropped.
    simd::readInterleaved(input, left, right);
    EXPECT_EQ(left, (std::vector<float>{1, 3}));
    EXPECT_EQ(right, (std::vector<float>{2, 4}));
    std::vector<float> none(0);
    // One sample is no complete pair, which matches the empty outputs.
    simd::readInterleaved(std::span<const float>(input.data(), 1), none, none);
    EXPECT_EQ(drainedLog(), "") << "matching sizes raise no check";
}

TEST(SimdHelpers, MismatchedSizesAreReportedAndTheSmallestSizeIsUsed)
{
    drainedLog();
    std::vector<float> input{1, 2, 3, 4};
    std::vector<float> output{0, 0};
    simd::add(input, output);
    EXPECT_EQ(output, (std::vector<float>{1, 2}));
    const std::string log = drainedLog();
    // rfind with position 0 tests for a prefix, so whatever follows the colon is left open.
    EXPECT_EQ(log.rfind("Check failed: checkSpanSizes(input, output)\n"
                        "Check failed at library/src/tamsel/SIMDHelpers:",
                        0),
              0u)
        << log;

    std::vector<float> gain{2, 2, 2};
    std::vector<float> wide(4, 1.0f);
    // Three gains limit the work to three elements, and the fourth output keeps its 1.
    simd::scaleBySpan(gain, input, wide);
    EXPECT_EQ(wide, (std::vector<float>{2, 4, 6, 1}));
    EXPECT_NE(drainedLog().find("Check failed: checkSpanSizes(gain, input, output)"),
              std::string::npos);
}

TEST(CCMap, LooksUpStoredNumbersAndFallsBackToTheDefault)
{
    CCMap<float> empty(0.5f);
    EXPECT_EQ(empty.getWithDefault(7), 0.5f);
    EXPECT_FALSE(empty.get(7).has_value());
    EXPECT_FALSE(empty.contains(7));

    CCMap<ModifierCurvePair> map({0.0f, 3});
    // Indexing inserts a copy of the default, curve 3 included, and then just the modifier is
    // changed. The keys go in unsorted to show that iteration is by ascending number.
    map[64].modifier = 64.0f;
    map[1].modifier = 1.0f;
    map[7] = {7.0f, 2};
    std::vector<int> order;
    for (const auto& entry : map)
        order.push_back(entry.first);
    EXPECT_EQ(order, (std::vector<int>{1, 7, 64}));
    EXPECT_EQ(map.getWithDefault(7), (ModifierCurvePair{7.0f, 2}));
    EXPECT_EQ(map.getWithDefault(1).curve, 3) << "entries start from the default";
    EXPECT_EQ(map.getWithDefault(8), (ModifierCurvePair{0.0f, 3}));
    EXPECT_TRUE(map.contains(64));
    EXPECT_FALSE(map.contains(-1));
    EXPECT_EQ(map.get(64)->modifier, 64.0f);
    EXPECT_EQ(map.size(), 3u) << "lookups never insert";
}
