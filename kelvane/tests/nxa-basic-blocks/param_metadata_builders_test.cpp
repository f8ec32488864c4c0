/*
 * Checks which fields the chained builders of ParamMetaData leave behind, mostly without
 * formatting or parsing any text. A chain starts from a fresh PMD() and hands a changed copy from
 * call to call, so a later builder sees what earlier ones stored: bounds set first survive an
 * empty label list, and a default set first is clamped by asLfoRate. The last test covers the
 * bipolar rule and the retrigger record, which is one shared object handed out by reference. The
 * tests change no shared state and can run in any order.
 */
#include "nxa/basic_blocks/params/ParamMetaData.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using nxa::basic_blocks::params::ParamMetaData;
using PMD = ParamMetaData;

TEST(ParamMetaDataBuilders, NamesAndBounds)
{
    // withName fills shortName only when it is still empty, so "Vol" survives while a fresh record
    // gets "Volume" for both.
    auto shortNamed = PMD();
    shortNamed.shortName = "Vol";
    EXPECT_EQ(shortNamed.withName("Volume").shortName, "Vol");
    EXPECT_EQ(shortNamed.withName("Volume").name, "Volume");
    EXPECT_EQ(PMD().withName("Volume").shortName, "Volume");

    // The default is clamped into the new bounds: a fresh 0 is raised to 1 by 1..5 but is already
    // inside -12..12.
    EXPECT_EQ(PMD().withBounds(1, 5).defaultValue, 1.f);
    EXPECT_EQ(PMD().withBounds(-12, 12).defaultValue, 0.f);
    // Inverted bounds are stored as given and leave the default alone instead of clamping
    // into an empty range.
    auto inverted = PMD().withBounds(5, 1);
    EXPECT_EQ(inverted.minimum, 5.f);
    EXPECT_EQ(inverted.defaultValue, 0.f);
}

TEST(ParamMetaDataBuilders, BuildersReturnCopiesAndLeaveTheSource)
{
    const auto source =
        PMD().withDiscreteValueList({{0, "A"}, {1, "B"}}, true).withValueLabel("X", 0.5f, 0.1f);
    const auto copy = source;
    // Both calls on the copy overwrite something the source also holds, so storage shared between
    // copies would show up in the source. The bounds follow the lowest and highest key, here 0 and
    // 7, and the keys between them may have no label.
    const auto changed =
        copy.withDiscreteValueList({{0, "Z"}, {7, "Q"}}, true).withValueLabel("Y", 0.5f, 0.1f);

    EXPECT_EQ(source, copy);
    EXPECT_EQ(source.discreteLabels.at(0), "A");
    EXPECT_EQ(source.discreteLabels.size(), 2u);
    EXPECT_EQ(source.specialValueLabels.front().label, "X");
    EXPECT_EQ(changed.discreteLabels.at(0), "Z");
    EXPECT_EQ(changed.maximum, 7.f);
    EXPECT_EQ(changed.specialValueLabels.size(), 1u);
    EXPECT_EQ(changed.specialValueLabels.front().label, "Y");
}

TEST(ParamMetaDataBuilders, DiscreteLabelsAndSwitch)
{
    const auto sw = PMD().asSwitch();
    EXPECT_EQ(sw.type, PMD::INTEGER);
    EXPECT_EQ(sw.displayFormula, PMD::DISCRETE_LABELS);
    EXPECT_EQ(sw.minimum, 0.f);
    EXPECT_EQ(sw.maximum, 1.f);
    EXPECT_EQ(sw.discreteLabels, (std::map<int32_t, std::string>{{0, "Off"}, {1, "On"}}));
    EXPECT_TRUE(sw.hasTextForm);

    // With a repeated key the later label wins, and the single key left gives the bounds 0..0.
    const auto dup = PMD().withDiscreteValueList({{0, "A"}, {0, "B"}}, true);
    EXPECT_EQ(dup.discreteLabels, (std::map<int32_t, std::string>{{0, "B"}}));
    EXPECT_EQ(dup.minimum, 0.f);
    EXPECT_EQ(dup.maximum, 0.f);

    // An empty list with bounds requested keeps sane bounds.
    const auto empty = PMD().withBounds(-3, 3).withDiscreteValueList({}, true);
    EXPECT_EQ(empty.minimum, -3.f);
    EXPECT_EQ(empty.maximum, 3.f);
    EXPECT_EQ(empty.type, PMD::INTEGER);
}

TEST(ParamMetaDataBuilders, ValueLabelReplacesAnExactlyEqualValue)
{
    const auto twice = PMD().withValueLabel("C", 0, 0.005f).withValueLabel("C", 0, 0.005f);
    ASSERT_EQ(twice.specialValueLabels.size(), 1u);

    // Labels are matched by exact value and not by tolerance: 0.0001 lies within 0.1 of 0 yet
    // keeps its own entry. "C" removes "A" and goes to the end, so the order becomes B, C.
    const auto replaced = PMD()
                              .withValueLabel("A", 0, 0.1f)
                              .withValueLabel("B", 0.0001f, 0.1f)
                              .withValueLabel("C", 0, 0.2f);
    ASSERT_EQ(replaced.specialValueLabels.size(), 2u);
    EXPECT_EQ(replaced.specialValueLabels[0].label, "B");
    EXPECT_EQ(replaced.specialValueLabels[1].label, "C");
    EXPECT_EQ(replaced.specialValueLabels[1].tolerance, 0.2f);

    const auto pan = PMD().asPanPosition();
    ASSERT_EQ(pan.specialValueLabels.size(), 3u);
    EXPECT_EQ(pan.specialValueLabels[2].value, -1.f);
    EXPECT_EQ(pan.decimals, 0);
}

TEST(ParamMetaDataBuilders, AmplitudeAndTimeShapes)
{
    const auto amp0 = PMD().asDecibelFromAmplitude(0);
    EXPECT_EQ(amp0.svA, 1.f);
    EXPECT_EQ(amp0.defaultValue, 1.f);
    EXPECT_TRUE(amp0.featureBits & PMD::AMPLITUDE_IN_DECIBELS);

    // The headroom goes into the maximum here: the cube root of 10^(12/20) is 1.58489. The scale
    // stays 1, so a stored 1 is still 0 dB.
    const auto amp12 = PMD().asDecibelFromAmplitudeUpTo(12);
    EXPECT_NEAR(amp12.maximum, 1.58489f, 1e-5);
    EXPECT_EQ(amp12.defaultValue, 1.f);
    EXPECT_EQ(amp12.svA, 1.f);

    // Here the headroom goes into the scale instead, 10^(6/20) = 1.99526. The default must then
    // drop to about 0.794, so that its cube times svA is a gain of 1.
    const auto amp6 = PMD().asDecibelFromAmplitude(6);
    EXPECT_NEAR(amp6.svA, 1.99526f, 1e-5);
    EXPECT_NEAR(amp6.defaultValue * amp6.defaultValue * amp6.defaultValue * amp6.svA, 1.f, 1e-5);

    const auto secs = nxa::basic_blocks::params::makeSyncableSecondsMetaData();
    EXPECT_EQ(secs.displayFormula, PMD::EXPONENTIAL);
    EXPECT_TRUE(secs.allowsTemposync);
    EXPECT_EQ(secs.syncLengthStyle, 1);
    EXPECT_TRUE(secs.syncFirstStepIsZero);
    EXPECT_EQ(secs.altDisplayUnit, "ms");
    EXPECT_EQ(secs.defaultValue, 0.1f);

    // asLfoRate keeps the incoming default, clamped into its bounds; asMidiNote sets its own.
    auto withDefault = PMD();
    withDefault.defaultValue = 9.f;
    EXPECT_EQ(withDefault.asLfoRate(-3, 4).defaultValue, 4.f);
    EXPECT_EQ(withDefault.asMidiNote().defaultValue, 60.f);
    EXPECT_TRUE(PMD().asSemitoneRange(-24, 24).featureBits & PMD::RATIO_AS_SEMITONES);
}

TEST(ParamMetaDataBuilders, BipolarRuleAndRetrigger)
{
    struct Case
    {
        float lo, hi;
        bool bipolar;
    };
    // Bipolar means minimum == -maximum. 0..0 meets that, while -2..1 crosses zero but is not
    // symmetric.
    for (auto c : {Case{-1, 1, true}, Case{0, 1, false}, Case{-1, 0, false}, Case{0, 0, true},
                   Case{-2, 1, false}})
        EXPECT_EQ(PMD().withBounds(c.lo, c.hi).isBipolar(), c.bipolar) << c.lo << ".." << c.hi;

    const auto& r = nxa::basic_blocks::params::retriggerParamMetaData();
    EXPECT_EQ(r.name, "Retrigger");
    EXPECT_EQ(r.unit, "%");
    EXPECT_EQ(&r, &nxa::basic_blocks::params::retriggerParamMetaData());
}
} // namespace
