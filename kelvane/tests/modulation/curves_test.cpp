// The modulation curve table: ids in order with their menu texts, checked values of each
// family, the polarity rows, unknown ids, and one build per process.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../engine/engine_test_support.h"
#include "modulation/ModulationCurves.h"
#include "modulation/ModulationShared.h"

using namespace klvn;
using modulation::ModulationCurves;
using modulation::shared::fourCharCode;

namespace
{
// Gives the tests a filled curve table. The registry is reached through static functions, so the
// tests of this suite read the same table and must not change it.
struct CurvesTable : ::testing::Test
{
    // Runs once before the first test of the suite. Without it getCurve would depend on some
    // earlier test having built an engine.
    static void SetUpTestSuite() { ModulationCurves::initializeCurves(); }
    static float apply(const char* id, float x)
    {
        // The result of getCurve is called unchecked, so the id must be a registered one; for an
        // unknown id the look-up gives a value that tests false. Short ids are padded to four
        // characters, as in "x2  ".
        return ModulationCurves::getCurve(fourCharCode(id))(x);
    }
};

TEST_F(CurvesTable, TwentyEightCurvesInMenuOrderWithTheirGroups)
{
    const auto& r = ModulationCurves::registry();
    const std::vector<std::string> ids{"x2  ", "x3  ", "unip", "bip ", "1-x ", "absx", "hwpo",
                                       "hwne", "uwpo", "uwne", "cmp0", "cmn0", "cmph", "cmnh",
                                       "sinx", "cosx", "trix", "trip", "d.1 ", "d.01", "r01e",
                                       "r01E", "r01l", "r01L", "f01e", "f01E", "f01l", "f01L"};
    // Stops here on a size mismatch, because the loop below indexes curveOrder with positions
    // taken from ids.
    ASSERT_EQ(r.curveOrder.size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(r.curveOrder[i], fourCharCode(ids[i])) << i;
    using Names = ModulationCurves::CurveNames;
    EXPECT_EQ(r.names.at(fourCharCode("x2  ")), (Names{"", "x^2"}));
    EXPECT_EQ(r.names.at(fourCharCode("1-x ")), (Names{"", "1 - x"}));
    EXPECT_EQ(r.names.at(fourCharCode("absx")), (Names{"Rectifiers", "|x|"}));
    EXPECT_EQ(r.names.at(fourCharCode("cmnh")), (Names{"Comparators", "x < 1/2"}));
    EXPECT_EQ(r.names.at(fourCharCode("sinx")), (Names{"Waveforms", "sin(2\xCF\x80x)"}));
    EXPECT_EQ(r.names.at(fourCharCode("d.01")), (Names{"Scale", "x / 100"}));
    EXPECT_EQ(r.names.at(fourCharCode("f01L")), (Names{"Curve 01 remappers", "fast late fall"}));
}

TEST_F(CurvesTable, CheckedValues)
{
    struct Case
    {
        const char* id;
        float x;
        float y;
        float tolerance;
    };
    // A tolerance of 0 asks for exact equality. The comparator rows pin the strict edges: "cmp0"
    // and "cmn0" both give 0 at exactly 0, and "cmph" gives 0 at exactly 0.5. "trix" at 1.5 gives
    // 2, where a repeating triangle would give 0 as it does at 0.5.
    const Case cases[] = {
        {"x2  ", -0.5f, 0.25f, 0.f}, {"x3  ", -0.5f, -0.125f, 0.f},    {"unip", -1.f, 0.f, 0.f},
        {"bip ", 0.25f, -0.5f, 0.f}, {"1-x ", 0.25f, 0.75f, 0.f},      {"absx", -0.3f, 0.3f, 0.f},
        {"hwpo", -0.3f, 0.f, 0.f},   {"hwne", 0.3f, 0.f, 0.f},         {"hwne", -0.3f, -0.3f, 0.f},
        {"uwpo", 0.2f, 0.5f, 0.f},   {"uwne", 0.7f, 0.5f, 0.f},        {"cmp0", 0.f, 0.f, 0.f},
        {"cmp0", 0.01f, 1.f, 0.f},   {"cmn0", 0.f, 0.f, 0.f},          {"cmn0", -0.01f, 1.f, 0.f},
        {"cmph", 0.5f, 0.f, 0.f},    {"cmnh", 0.49f, 1.f, 0.f},        {"sinx", 0.25f, 1.f, 1e-6f},
        {"cosx", 0.5f, -1.f, 1e-6f}, {"trix", 0.25f, 1.f, 0.f},        {"trix", 0.5f, 0.f, 0.f},
        {"trix", -0.25f, -1.f, 0.f}, {"trix", 1.5f, 2.f, 0.f},         {"trip", 0.f, -1.f, 0.f},
        {"trip", 0.5f, 1.f, 0.f},    {"trip", 0.75f, 0.f, 0.f},        {"d.1 ", 0.5f, 0.05f, 0.f},
        {"d.01", -2.f, -0.02f, 0.f}, {"r01e", -0.5f, -0.7713f, 5e-5f}, {"r01e", 1.f, 1.f, 1e-6f},
        {"r01e", 0.f, 0.f, 1e-6f},   {"r01E", 2.f, 1.f, 1e-6f},        {"r01l", 1.f, 1.f, 1e-6f},
        {"r01L", -1.f, -1.f, 1e-6f}, {"f01e", 1.f, 0.f, 1e-6f},        {"f01e", 0.f, 1.f, 1e-6f},
        {"f01E", -1.f, 0.f, 1e-6f},  {"f01l", 0.f, 1.f, 1e-6f},        {"f01L", 1.f, 0.f, 1e-6f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(apply(c.id, c.x), c.y, c.tolerance) << c.id << " at " << c.x;

    // The rises keep a steep start, early ones above the diagonal and late ones below it.
    EXPECT_GT(apply("r01E", 0.25f), apply("r01e", 0.25f));
    EXPECT_GT(apply("r01e", 0.25f), 0.25f);
    // With the two checks above, this orders the four rises at one input: r01E, then r01e, then
    // the diagonal at 0.25, then r01l, then r01L.
    EXPECT_LT(apply("r01l", 0.25f), 0.25f);
    EXPECT_LT(apply("r01L", 0.25f), apply("r01l", 0.25f));
    // A NaN stays NaN through the rectifiers.
    EXPECT_TRUE(std::isnan(apply("hwpo", NAN)));
    // This depends on operand order in a min or max: std::max(x, 0.f) returns a NaN x, while
    // std::max(0.f, x) returns 0.
    EXPECT_TRUE(std::isnan(apply("uwne", NAN)));
}

TEST_F(CurvesTable, PolarityRows)
{
    using P = ModulationCurves::Polarities;
    // The three entries fit the output polarity for an input of polarity 0 (0 to 1), 1 (-1 to 1)
    // and 2 (-1 to 0). For "bip ", which is 2x - 1, 0 to 1 becomes -1 to 1, hence 1, and -1 to 0
    // becomes -3 to -1, hence 2.
    const auto& p = ModulationCurves::registry().polarities;
    struct Case
    {
        const char* id;
        P rows;
    };
    for (const auto& c : {Case{"x2  ", {0, 0, 0}}, Case{"x3  ", {0, 1, 2}}, Case{"bip ", {1, 1, 2}},
                          Case{"hwne", {0, 2, 2}}, Case{"uwne", {0, 1, 2}}, Case{"sinx", {1, 1, 1}},
                          Case{"trip", {1, 1, 1}}, Case{"d.1 ", {0, 1, 2}}, Case{"r01L", {0, 1, 2}},
                          Case{"f01e", {0, 0, 0}}, Case{"cmp0", {0, 0, 0}}})
        EXPECT_EQ(p.at(fourCharCode(c.id)), c.rows) << c.id;
    // The same count as curveOrder, so no curve lacks its polarity row.
    EXPECT_EQ(p.size(), 28u);
}

TEST_F(CurvesTable, AnUnknownIdHasNoCurveAndASecondEngineAddsNone)
{
    EXPECT_FALSE(ModulationCurves::getCurve(fourCharCode("nope")));
    EXPECT_FALSE(ModulationCurves::isRegistered(fourCharCode("nope")));
    EXPECT_TRUE(ModulationCurves::isRegistered(fourCharCode("trix")));
    // The suite set-up has already filled the table. Two more engines in the same process must
    // leave it at 28 entries, not append their own.
    test::SandboxedEngine first;
    test::SandboxedEngine second;
    EXPECT_EQ(ModulationCurves::registry().curveOrder.size(), 28u);
}
} // namespace
