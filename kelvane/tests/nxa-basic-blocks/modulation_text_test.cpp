// Modulation amounts shown in the modulated value's units, and typed changes read back.
#include "nxa/basic_blocks/params/ParamMetaData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
using nxa::basic_blocks::params::ParamMetaData;
using nxa::basic_blocks::params::TextOptions;

// Fields are written directly instead of through the builders, so what is not set here, such as
// type, decimals and defaultValue, stays as in a fresh record.
ParamMetaData scaled(ParamMetaData::DisplayFormula f, float lo, float hi, float a, float b, float c,
                     float d, std::string unit)
{
    ParamMetaData md;
    md.minimum = lo;
    md.maximum = hi;
    md.displayFormula = f;
    md.svA = a;
    md.svB = b;
    md.svC = c;
    md.svD = d;
    md.unit = std::move(unit);
    return md;
}

// The shown rate is 2^v Hz, so -7 to 9 covers 1/128 Hz to 512 Hz. Equal amounts give different
// changes in Hz from different bases.
ParamMetaData lfoRate()
{
    return scaled(ParamMetaData::POWER_OF_TWO, -7, 9, 1, 1, 0, 0, "Hz");
}

// The factor a is display units per 1.0 of stored value: linear(0, 1, 100, "%") shows 0.8 as 80 %.
ParamMetaData linear(float lo, float hi, float a, std::string unit)
{
    return scaled(ParamMetaData::LINEAR_SCALE, lo, hi, a, 0, 0, 0, std::move(unit));
}

TEST(ModulationText, ChangesAreShownInTheTargetsUnits)
{
    const auto rate = lfoRate().formatModulationForDisplay(0.f, 1.f, false, {});
    ASSERT_TRUE(rate);
    EXPECT_EQ(rate->depthText, "1.00 Hz"); // 2^1 - 2^0
    EXPECT_EQ(rate->upperChangeText, rate->depthText);
    EXPECT_EQ(rate->rangeText, rate->baseText + " > " + rate->upperValueText);
    EXPECT_TRUE(rate->lowerValueText.empty());

    const auto semis = linear(-24, 24, 1, "semitones");
    // A negative amount turns the swing over: the upper side moves to 0 - 3 = -3 and the lower
    // side to 0 + 3 = 3. That is why the lower change carries no minus sign and the summary begins
    // with "-/+".
    const auto down = semis.formatModulationForDisplay(0.f, -3.f, true, {});
    ASSERT_TRUE(down);
    EXPECT_EQ(down->summaryText, "-/+ 3.00 semitones");
    EXPECT_EQ(down->lowerChangeText, "3.00 semitones");
    EXPECT_EQ(down->rangeText,
              down->lowerValueText + " < " + down->baseText + " > " + down->upperValueText);
    // A zero change shows "+/-" on every scale.
    for (const auto& md :
         {semis, lfoRate(), scaled(ParamMetaData::CUBIC_DECIBEL, 0, 1, 1, 0, 0, 0, ""),
          scaled(ParamMetaData::EXPONENTIAL, 0, 1, 0, 3, 0, 1, "s")})
    {
        const auto zero = md.formatModulationForDisplay(0.5f, 0.f, true, {});
        ASSERT_TRUE(zero);
        EXPECT_EQ(zero->summaryText.substr(0, 4), "+/- ") << md.displayFormula;
    }
}

TEST(ModulationText, ClampedSwingsAreMarkedOnlyWhenAsked)
{
    const auto md = linear(0, 1, 100, "%");
    TextOptions clamp;
    clamp.clampModulation = true;
    // The upper end would be 0.8 + 0.5 = 1.3; held at 1.0 it leaves a change of 20 %, and ">"
    // marks the cut. The lower end, 0.8 - 0.5 = 0.3, is in range, so its -50 % is unmarked.
    const auto marked = md.formatModulationForDisplay(0.8f, 0.5f, true, clamp);
    ASSERT_TRUE(marked);
    EXPECT_EQ(marked->depthText, ">20.00 %");
    EXPECT_EQ(marked->lowerChangeText, "-50.00 %");
    const auto free = md.formatModulationForDisplay(0.8f, 0.5f, true, {});
    ASSERT_TRUE(free);
    EXPECT_EQ(free->depthText, "50.00 %");
}

TEST(ModulationText, TemposyncedTargetsShowAndReadPercentsOfTheirRange)
{
    auto md = scaled(ParamMetaData::POWER_OF_TWO, 0, 4, 1, 1, 0, 0, "s");
    md.allowsTemposync = true;
    TextOptions synced;
    synced.temposynced = true;
    // While synced, the amount is shown as a share of the range and not through the power-of-two
    // scale: 0.5 / (4 - 0) = 12.5 %.
    const auto t = md.formatModulationForDisplay(0.f, 0.5f, false, synced);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->depthText, "12.50 %");
    EXPECT_EQ(t->summaryText, "12.50 %");

    std::string error;
    EXPECT_FALSE(md.parseModulationFromDisplay("150", 0.f, error, synced));
    EXPECT_EQ(error, "Maximum depth: 100 %");
    // A leading ">" is accepted, so text in the form used for clamped swings can be typed back. 25
    // % of the range of 4 is an amount of 1.
    const auto typed = md.parseModulationFromDisplay("> 25 %", 0.f, error, synced);
    ASSERT_TRUE(typed);
    EXPECT_FLOAT_EQ(*typed, 1.f);
    EXPECT_FALSE(md.parseModulationFromDisplay("fast", 0.f, error, synced));
    EXPECT_EQ(error, "Unable to convert fast to a percent");
}

TEST(ModulationText, TypedChangesReadBack)
{
    // What the depth text shows reads back as the amount it came from, to the decimals shown.
    struct Case
    {
        ParamMetaData md;
        float base;
        float amount;
    };
    // For the rate, 2^1.75 - 2^0.5 is about 1.949, shown as 1.95 Hz; read back, log2(1.4142 +
    // 1.95) - 0.5 gives about 1.2503. Parsing needs the base used for formatting, because the
    // scale is curved.
    const Case cases[] = {
        {linear(-24, 24, 1, "semitones"), 2.f, 5.f},
        {lfoRate(), 0.5f, 1.25f},
        {scaled(ParamMetaData::EXPONENTIAL, 0, 1, 0, 3, 0, 1, "s"), 0.2f, 0.3f},
    };
    for (const auto& c : cases)
    {
        const auto t = c.md.formatModulationForDisplay(c.base, c.amount, false, {});
        ASSERT_TRUE(t);
        std::string error;
        const auto back = c.md.parseModulationFromDisplay(t->depthText, c.base, error, {});
        ASSERT_TRUE(back) << t->depthText;
        EXPECT_NEAR(*back, c.amount, 0.01) << t->depthText;
    }
}

TEST(ModulationText, TypedChangesThatCannotBeDepthsAreRefused)
{
    std::string error;
    // The limit is the whole span, not the distance from the base to a bound: (1 - -1) * 100 = 200
    // %, although only 100 % is left above a base of 0.
    const auto bipolarPercent = linear(-1, 1, 100, "%");
    EXPECT_FALSE(bipolarPercent.parseModulationFromDisplay("250", 0.f, error, {}));
    EXPECT_EQ(error, "Maximum depth: 200 %");

    auto labels = ParamMetaData{}.withDiscreteValueList({{0, "A"}, {1, "B"}}, true);
    // withDiscreteValueList makes the type INTEGER; setting it back leaves the label display
    // itself as the ground for refusal.
    labels.type = ParamMetaData::CONTINUOUS;
    EXPECT_FALSE(labels.formatModulationForDisplay(0.f, 1.f, false, {}));
    EXPECT_FALSE(labels.parseModulationFromDisplay("1", 0.f, error, {}));
    EXPECT_EQ(error, "Display scale 5 not supported in modulation from string");

    // The linear scale alone would be accepted, so the integer type is enough to refuse.
    auto integer = linear(0, 10, 1, "");
    integer.type = ParamMetaData::INTEGER;
    EXPECT_FALSE(integer.formatModulationForDisplay(0.f, 1.f, false, {}));

    // A level of silence has no decibel to move from: every typed change is no change.
    const auto level = scaled(ParamMetaData::CUBIC_DECIBEL, 0, 1, 1, 0, 0, 0, "");
    const auto fromSilence = level.parseModulationFromDisplay("6", 0.f, error, {});
    ASSERT_TRUE(fromSilence);
    EXPECT_EQ(*fromSilence, 0.f);
    EXPECT_FALSE(level.parseModulationFromDisplay("loud", 0.5f, error, {}));
    EXPECT_EQ(error, "Unable to convert loud to a float");
}

TEST(ModulationText, SmallChangesMayUseTheAlternateUnit)
{
    auto md = scaled(ParamMetaData::LINEAR_SCALE, 0, 10, 1, 0, 0, 0, "s");
    md.altDisplayWhen = 1;
    md.altDisplayThreshold = 1.0;
    md.altDisplayFactor = 1000.0;
    md.altDisplayUnit = "ms";
    md.altDisplayDecimals = 1;
    // Below the threshold of 1 s the change is multiplied into the alternate unit: 0.25 * 1000 =
    // 250 ms, with that unit's own decimals. 1.5 s is above it and keeps the main unit.
    const auto small = md.formatModulationChange(0.25, {});
    EXPECT_EQ(small.unit, "ms");
    EXPECT_DOUBLE_EQ(small.value, 250.0);
    EXPECT_EQ(small.decimals, 1);
    const auto large = md.formatModulationChange(1.5, {});
    EXPECT_EQ(large.unit, "s");
    EXPECT_EQ(large.decimals, 2);
    TextOptions precise;
    precise.extraPrecision = true;
    EXPECT_EQ(md.formatModulationChange(1.5, precise).decimals, 6);
}
} // namespace
