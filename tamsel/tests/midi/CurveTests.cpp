/*
 * Checks the 128-point curves and the set that keeps them by index. Curves come from four sources:
 * predefined shapes, point lists, whole tables and opcode headers. They are compared either point
 * by point or against straight lines through expectLine. The CurveSet tests feed headers one after
 * another into a single set, so their order matters: an append, a replacement or an explicit index
 * changes what the next header does.
 */
#include "tamsel/midi/Curve.h"
#include "tamsel/parser/Opcode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using namespace sfz;

namespace
{
// The opcodes keep the order of the list and repeated names stay in, which lets a test check which
// of two equal names wins.
std::vector<Opcode> header(std::initializer_list<std::pair<const char*, const char*>> opcodes)
{
    std::vector<Opcode> out;
    for (const auto& [name, value] : opcodes)
        out.emplace_back(name, value);
    return out;
}

/// Points i0..i1 lie on the straight line from value v0 at i0 to v1 at i1.
void expectLine(const Curve& curve, int i0, float v0, int i1, float v1)
{
    // i1 must be greater than i0, as their distance is the divisor. The ASSERT leaves only this
    // helper at the first wrong point; the calling test goes on.
    for (int i = i0; i <= i1; ++i)
    {
        const float expected =
            v0 + (v1 - v0) * static_cast<float>(i - i0) / static_cast<float>(i1 - i0);
        ASSERT_NEAR(curve.point(i), expected, 1e-5f) << "point " << i;
    }
}
} // namespace

TEST(Curve, PredefinedCurvesHoldTheirShapes)
{
    struct Case
    {
        int index;
        double (*shape)(double);
    };
    const std::vector<Case> cases{
        {0, [](double x) { return x; }},
        {1, [](double x) { return 2 * x - 1; }},
        {2, [](double x) { return 1 - x; }},
        {3, [](double x) { return 1 - 2 * x; }},
        {4, [](double x) { return x * x; }},
        {5, [](double x) { return std::sqrt(x); }},
        {6, [](double x) { return std::sqrt(1 - x); }},
    };
    for (const Case& c : cases)
    {
        const Curve curve = Curve::predefined(c.index);
        for (int i = 0; i < 128; ++i)
            ASSERT_NEAR(curve.point(i), c.shape(i / 127.0), 1e-6) << c.index << " point " << i;
    }
    // The ends are compared exactly, because the 1e-6 tolerance above would let a square root that
    // just misses 0 or 1 pass.
    EXPECT_EQ(Curve::predefined(5).point(0), 0.0f);
    EXPECT_EQ(Curve::predefined(5).point(127), 1.0f);
    EXPECT_EQ(Curve::predefined(6).point(0), 1.0f);
    EXPECT_EQ(Curve::predefined(6).point(127), 0.0f);
    EXPECT_EQ(Curve::predefined(3).point(127), -1.0f);
}

TEST(Curve, EvaluationInterpolatesBetweenPointsAndClampsItsInput)
{
    const Curve curve = Curve::predefined(4);
    EXPECT_EQ(curve.evalNormalized(1.0f), curve.point(127));
    EXPECT_EQ(curve.evalNormalized(0.0f), curve.point(0));
    // 0.5 * 127 = 63.5 falls midway between two points. On the x * x curve their mean is 4032.5 /
    // 16129, about 0.250015, so evaluating the shape itself (0.25) would not pass.
    EXPECT_FLOAT_EQ(curve.evalNormalized(0.5f), 0.5f * (curve.point(63) + curve.point(64)));
    EXPECT_FLOAT_EQ(curve.evalNormalized(10.0f / 127.0f + 0.25f / 127.0f),
                    curve.point(10) + 0.25f * (curve.point(11) - curve.point(10)));
    EXPECT_EQ(curve.evalNormalized(-3.0f), curve.point(0));
    EXPECT_EQ(curve.evalNormalized(7.0f), curve.point(127));
    EXPECT_EQ(curve.evalNormalized(std::numeric_limits<float>::infinity()), curve.point(127));
    // NaN compares false with every number, so it needs a defined result of its own before it can
    // become an index: point 0.
    EXPECT_EQ(curve.evalNormalized(std::numeric_limits<float>::quiet_NaN()), curve.point(0));
}

TEST(Curve, BuiltFromPointsWithStraightLinesBetween)
{
    const Curve linear = Curve::linear(-2.0f, 2.0f);
    expectLine(linear, 0, -2.0f, 127, 2.0f);
    EXPECT_EQ(linear.point(127), 2.0f);
    expectLine(defaultCurve, 0, 0.0f, 127, 1.0f);

    // Unsorted, repeated (the later wins) and out-of-range (skipped) points; ends default.
    const std::vector<std::pair<std::uint8_t, float>> points{
        {100, 0.2f}, {20, 0.9f}, {20, 0.8f}, {200, 5.0f}};
    // What remains is 20 at 0.8 and 100 at 0.2, with 0 and 1 at the ends. Between the two given
    // points the curve falls by 0.0075 a step, so point 60 is 0.5.
    const Curve curve = Curve::fromPoints(points.data(), points.size());
    expectLine(curve, 0, 0.0f, 20, 0.8f);
    expectLine(curve, 20, 0.8f, 100, 0.2f);
    expectLine(curve, 100, 0.2f, 127, 1.0f);

    const std::vector<std::pair<std::uint8_t, float>> ends{{0, 3.0f}, {127, -1.0f}};
    expectLine(Curve::fromPoints(ends.data(), ends.size()), 0, 3.0f, 127, -1.0f);

    std::array<float, 128> table{};
    // The values jump 0, 1, 2, 0, so any interpolation or smoothing of a full table would show.
    for (int i = 0; i < 128; ++i)
        table[static_cast<std::size_t>(i)] = static_cast<float>(i % 3);
    EXPECT_EQ(Curve::fromTable(table).points(), table);
}

TEST(Curve, HeaderPointsFillTheGapsLinearly)
{
    // Point 63 of the default line is about 0.496, so the given 0.5 bends the curve slightly:
    // steps of 0.5 / 63 before it and 0.5 / 64 after it.
    expectLine(Curve::fromHeader(header({{"v63", "0.5"}})), 0, 0.0f, 63, 0.5f);
    expectLine(Curve::fromHeader(header({{"v63", "0.5"}})), 63, 0.5f, 127, 1.0f);

    // Number 128 is no point; an unreadable or out-of-bounds value sets its point to 0.
    const Curve odd = Curve::fromHeader(header(
        {{"v128", "7"}, {"v10", "abc"}, {"v90", "1e17"}, {"curve_index", "4"}, {"x64", "9"}}));
    // The flat stretch up to 90 also shows that neither curve_index nor x64 is taken for a point,
    // though both carry a number or a value.
    expectLine(odd, 0, 0.0f, 10, 0.0f);
    expectLine(odd, 10, 0.0f, 90, 0.0f);
    expectLine(odd, 90, 0.0f, 127, 1.0f);

    // Given ends, names in any case, a later point at one index replacing an earlier one.
    const Curve ends =
        Curve::fromHeader(header({{"v000", "-1"}, {"V127", "-3"}, {"v64", "9"}, {"v64", "-2"}}));
    // "v000" counts as point 0 despite its extra zeros. The slope is -1 / 64 up to the middle and
    // -1 / 63 after it, with the 9 gone.
    expectLine(ends, 0, -1.0f, 64, -2.0f);
    expectLine(ends, 64, -2.0f, 127, -3.0f);
}

TEST(CurveSet, HeadersAppendUntilOneNamesItsIndex)
{
    CurveSet set = CurveSet::createPredefined();
    ASSERT_EQ(set.size(), 7u);
    for (unsigned index = 0; index < 7; ++index)
        EXPECT_EQ(set.getCurve(index).points(),
                  Curve::predefined(static_cast<int>(index)).points());

    set.addCurveFromHeader(header({{"v0", "0.25"}}));
    set.addCurveFromHeader(header({{"v0", "0.5"}}));
    ASSERT_EQ(set.size(), 9u);
    EXPECT_EQ(set.getCurve(7).point(0), 0.25f);
    EXPECT_EQ(set.getCurve(8).point(0), 0.5f);

    // An explicit index below the size overwrites that slot and adds none. It also ends the
    // appending, which is why the next header leaves the size at 9.
    set.addCurveFromHeader(header({{"curve_index", "3"}, {"v127", "0.75"}}));
    EXPECT_EQ(set.size(), 9u);
    EXPECT_EQ(set.getCurve(3).point(127), 0.75f) << "predefined curve 3 replaced";
    set.addCurveFromHeader(header({{"v0", "0.125"}}));
    EXPECT_EQ(set.size(), 9u) << "no index after an explicit one: dropped";

    // Addresses are compared: an index past the end gives a reference to the one shared default
    // curve, not an equal copy. The largest unsigned value would turn into -1 if it were narrowed
    // to int.
    EXPECT_EQ(&set.getCurve(9), &defaultCurve);
    EXPECT_EQ(&set.getCurve(std::numeric_limits<unsigned>::max()), &defaultCurve);
}

TEST(CurveSet, ExplicitIndicesGrowTheSetWithEmptySlots)
{
    CurveSet set = CurveSet::createPredefined();
    set.addCurveFromHeader(header({{"curve_index", "20"}, {"v0", "0.5"}}));
    // Index 20 needs 20 + 1 slots. Slots 7 to 19 hold no curve and read as the default one.
    ASSERT_EQ(set.size(), 21u);
    EXPECT_EQ(set.getCurve(20).point(0), 0.5f);
    for (unsigned index = 7; index < 20; ++index)
        EXPECT_EQ(&set.getCurve(index), &defaultCurve) << index;
    EXPECT_NEAR(set.getCurve(10).evalNormalized(0.25f), 0.25f, 1e-6f);

    // Unreadable and out-of-bounds indices give 0; of several the last counts.
    struct Case
    {
        std::vector<Opcode> opcodes;
        unsigned slot;
        float first;
    };
    // The cases run on the same set in this order: slot 0 is replaced twice, and 255 grows the set
    // to its 256 slots. Index 300 is out of bounds and lands in slot 0.
    const std::vector<Case> cases{
        {header({{"curve_index", "300"}, {"v0", "0.1"}}), 0, 0.1f},
        {header({{"curve_index", "abc"}, {"v0", "0.2"}}), 0, 0.2f},
        {header({{"curve_index", "5"}, {"CURVE_INDEX", "12"}, {"v0", "0.3"}}), 12, 0.3f},
        {header({{"curve_index", "255"}, {"v0", "0.4"}}), 255, 0.4f},
    };
    for (const Case& c : cases)
    {
        set.addCurveFromHeader(c.opcodes);
        EXPECT_EQ(set.getCurve(c.slot).point(0), c.first) << "slot " << c.slot;
    }
    EXPECT_EQ(set.size(), 256u);
    // Slot 5 is untouched, since the later CURVE_INDEX of 12 took the place of the 5 in the same
    // header.
    EXPECT_EQ(set.getCurve(5).points(), Curve::predefined(5).points());
}
