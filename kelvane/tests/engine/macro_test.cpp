/*
 * Pins down how a macro turns text, step indexes and host numbers into its value, and how a part
 * glides such a value over blocks. The first tests work on bare Macro objects. The glide tests run
 * an engine and use part 1: startMacroGlide sets a target, advanceMacroGlide moves the macro one
 * step per block, and a flush lands it early. Part and engine share the macro storage, so what the
 * part writes is read back through partMacros or macroSnapshot. The sample rate fixes the step
 * size and must be set first; a continuous macro glides only while the part has active groups.
 */
#include "json_records/Macro.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/MacroValueFlush.h"
#include "engine/Patch.h"
#include "engine_test_support.h"

namespace
{
using klvn::engine::Macro;

TEST(MacroTexts, DefaultNames)
{
    EXPECT_EQ(Macro::defaultName(0), "Macro 1");
    EXPECT_EQ(Macro::defaultName(15), "Macro 16");
    EXPECT_EQ(Macro{}.name, "Macro 1");
}

TEST(MacroTexts, ParseBoolText)
{
    struct Case
    {
        const char* text;
        bool value;
    };
    // Words match in upper or lower case, and other text is read as a number that has to pass a
    // threshold between 0.4 and 0.6. Leading space is skipped, so " 1" is true, and text without a
    // number, such as "maybe", is false. The overflowing "1e999" counts as true here, while
    // parseFloatText turns it into 0.
    for (auto c : {Case{"Yes", true}, Case{"ON", true}, Case{"true", true}, Case{"No", false},
                   Case{"off", false}, Case{"FALSE", false}, Case{"0.4", false}, Case{"0.6", true},
                   Case{"", false}, Case{"maybe", false}, Case{" 1", true}, Case{"1e999", true}})
        EXPECT_EQ(Macro::parseBoolText(c.text), c.value) << '"' << c.text << '"';
}

TEST(MacroTexts, ParseFloatText)
{
    struct Case
    {
        const char* text;
        float value;
    };
    // Leading blanks and an opening bracket are skipped, then one number or fraction is read and
    // the rest ignored. So text from valueToString can be read back, and "1/3 (.3333)" gives the
    // exact third. A zero denominator leaves the numerator, as "5/0" is 5, and a result that is
    // not finite becomes 0.
    for (auto c : {Case{"  (3/4", 0.75f}, Case{"5/0", 5.f}, Case{"abc", 0.f}, Case{"", 0.f},
                   Case{" \t(", 0.f}, Case{"1/4", 0.25f}, Case{"1/3 (.3333)", 1.f / 3.f},
                   Case{"-0.5", -0.5f}, Case{"0.25 (1/2)", 0.25f}, Case{"1e999", 0.f},
                   Case{"nan", 0.f}, Case{"1e-999", 0.f}})
        EXPECT_FLOAT_EQ(Macro::parseFloatText(c.text), c.value) << '"' << c.text << '"';
}

TEST(MacroTexts, StepTexts)
{
    struct Case
    {
        Macro::Mode mode;
        int steps;
        int index;
        const char* text;
    };
    // The denominator comes from steps - 1, so unipolar index 1 of 5 is 1/4. Bipolar counts from
    // the middle: with 5 steps that is index 2, so index 1 is -1/2. With 4 steps no index is in
    // the middle, and the fraction is (2 * index - 3) / 3, so index 2 gives 1/3. An index outside
    // the steps is held at the nearer end: 9 becomes 4 and -3 becomes 0.
    const Case cases[] = {
        {Macro::UNIPOLAR, 2, 0, "0/1 (.0000)"},   {Macro::UNIPOLAR, 2, 1, "1/1 (1.0000)"},
        {Macro::UNIPOLAR, 5, 1, "1/4 (.2500)"},   {Macro::BIPOLAR, 5, 1, "-1/2 (-.5000)"},
        {Macro::BIPOLAR, 5, 2, "0/2 (.0000)"},    {Macro::BIPOLAR, 5, 4, "2/2 (1.0000)"},
        {Macro::BIPOLAR, 4, 0, "-3/3 (-1.0000)"}, {Macro::BIPOLAR, 4, 2, "1/3 (.3333)"},
        {Macro::TOGGLE, 3, 1, "1/2 (.5000)"},     {Macro::UNIPOLAR, 5, 9, "4/4 (1.0000)"},
        {Macro::UNIPOLAR, 5, -3, "0/4 (.0000)"},
    };
    for (const auto& c : cases)
    {
        Macro m;
        m.mode = c.mode;
        m.steps = static_cast<int16_t>(c.steps);
        EXPECT_EQ(m.valueToString(c.index), c.text) << c.mode << " " << c.steps << " " << c.index;
    }
}

TEST(MacroName, HoldsAtMost255BytesWithoutSplittingCharacters)
{
    Macro m;
    m.name = std::string(300, 'x');
    EXPECT_EQ(m.name.size(), 255u);

    // 127 two-byte characters fill 254 bytes; one more would split at byte 255.
    std::string wide;
    for (int i = 0; i < 128; ++i)
        wide += "\xC3\xA9";
    m.name = wide;
    EXPECT_EQ(m.name.size(), 254u);
    EXPECT_EQ(std::string(m.name.c_str()), wide.substr(0, 254));

    Macro copy = m;
    m.name = "Cutoff";
    EXPECT_EQ(copy.name.size(), 254u);
    EXPECT_EQ(m.name, "Cutoff");
}
} // namespace

namespace
{
using klvn::engine::Macro;

Macro macroOf(Macro::Mode mode, int steps)
{
    Macro m;
    m.mode = mode;
    m.steps = static_cast<int16_t>(steps);
    return m;
}

TEST(MacroValues, HostValuesFollowModeAndSteps)
{
    struct Case
    {
        Macro::Mode mode;
        int steps;
        float host;
        float value;
    };
    // A stepped macro splits 0..1 into equal bins, k = floor(host * steps), and takes k / (steps -
    // 1). With 3 steps, 0.33 gives k = 0 and 0.34 gives k = 1, so 0.5. Host 1 would give k = steps
    // and has to be held at the last step. Bipolar then stretches 0..1 to -1..1, so 0.25 becomes
    // -0.5. A toggle turns on only above 0.5, and finite host input outside 0..1 is clamped.
    const Case cases[] = {
        {Macro::BIPOLAR, 0, 0.25f, -0.5f}, {Macro::UNIPOLAR, 5, 0.25f, 0.25f},
        {Macro::TOGGLE, 0, 0.25f, 0.f},    {Macro::TOGGLE, 0, 0.5f, 0.f},
        {Macro::TOGGLE, 0, 0.5001f, 1.f},  {Macro::UNIPOLAR, 4, 1.f, 1.f},
        {Macro::UNIPOLAR, 3, 0.33f, 0.f},  {Macro::UNIPOLAR, 3, 0.34f, 0.5f},
        {Macro::UNIPOLAR, 3, 0.67f, 1.f},  {Macro::UNIPOLAR, 0, 1.7f, 1.f},
        {Macro::UNIPOLAR, 0, -0.2f, 0.f},  {Macro::BIPOLAR, 0, 1.3f, 1.f},
        {Macro::BIPOLAR, 3, 0.5f, 0.f},    {Macro::BIPOLAR, 3, 0.f, -1.f},
        {Macro::BIPOLAR, 257, 1.f, 1.f},   {Macro::UNIPOLAR, 2, 0.49f, 0.f},
    };
    for (const auto& c : cases)
    {
        auto m = macroOf(c.mode, c.steps);
        m.setValueFromPlugin(c.host);
        EXPECT_FLOAT_EQ(m.value, c.value) << c.mode << " steps " << c.steps << " host " << c.host;
    }
}

TEST(MacroValues, OwnRangeValuesAndNonFiniteInput)
{
    auto bipolar = macroOf(Macro::BIPOLAR, 0);
    bipolar.applyValue(-0.75f);
    EXPECT_FLOAT_EQ(bipolar.value, -0.75f);
    bipolar.applyValue(std::nanf(""));
    EXPECT_FLOAT_EQ(bipolar.value, -0.75f) << "a value that is not a number changes nothing";
    bipolar.setValueFromPlugin(std::numeric_limits<float>::infinity());
    EXPECT_FLOAT_EQ(bipolar.value, -0.75f);
    auto stepped = macroOf(Macro::UNIPOLAR, 5);
    stepped.applyValue(0.74f); // k = 3 of 0..4
    EXPECT_FLOAT_EQ(stepped.value, 0.75f);
}
} // namespace

namespace
{
using klvn::engine::Macro;

// Editor values on part 1 at 48 kHz.
struct MacroGlides : ::testing::Test
{
    MacroGlides()
    {
        part().configuration.active = true;
        part().setSampleRate(48000.0);
    }
    klvn::test::SandboxedEngine m;
    klvn::engine::Engine& e() { return *m.engine; }
    klvn::engine::Part& part() { return *e().patch->parts[1]; }
    Macro& macro(int i) { return e().partMacros[1][static_cast<std::size_t>(i)]; }
    // A nonzero count is what makes the part sounding; with 0, startMacroGlide sets the value
    // directly.
    void makeSounding() { part().activeGroupCount = 1; }
    int blocksUntilDone()
    {
        int blocks = 0;
        // The cap ends the loop when a glide does not finish, so the test fails instead of
        // hanging.
        while (part().macroGlide.active && blocks < 1000)
        {
            part().advanceMacroGlide();
            ++blocks;
        }
        return blocks;
    }
};

TEST_F(MacroGlides, RateFollowsTheSampleRate)
{
    // The rate is the share of the distance covered per block, with the block count rounded to a
    // whole number: 25 at 48 kHz, and 25 * 44100 / 48000 = 22.97, so 23, at 44.1 kHz.
    EXPECT_FLOAT_EQ(part().macroGlide.rate, 1.f / 25.f);
    part().setSampleRate(44100.0); // 22.97 blocks
    EXPECT_FLOAT_EQ(part().macroGlide.rate, 1.f / 23.f);
    part().setSampleRate(96000.0);
    EXPECT_FLOAT_EQ(part().macroGlide.rate, 1.f / 50.f);
}

TEST_F(MacroGlides, ContinuousMacroOfASoundingPartGlidesInEqualSteps)
{
    makeSounding();
    part().startMacroGlide(3, 1.f);
    EXPECT_FLOAT_EQ(macro(3).value, 0.f) << "nothing moves before the first block";
    std::vector<float> seen;
    while (part().macroGlide.active && seen.size() < 100)
    {
        part().advanceMacroGlide();
        seen.push_back(macro(3).value);
    }
    // About 25 steps of 0.04 are expected; one more or less allows for rounding in the summed
    // floats. The last step still has to land exactly on the target.
    ASSERT_GE(seen.size(), 24u);
    ASSERT_LE(seen.size(), 26u);
    EXPECT_NEAR(seen[0], 0.04f, 1e-6f);
    EXPECT_NEAR(seen[11], 0.48f, 1e-5f);
    EXPECT_FLOAT_EQ(seen.back(), 1.f);
    // Once finished, host values stand.
    macro(3).setValueFromPlugin(0.2f);
    part().advanceMacroGlide();
    EXPECT_FLOAT_EQ(macro(3).value, 0.2f);
}

TEST_F(MacroGlides, OtherValuesApplyAtOnce)
{
    struct Case
    {
        Macro::Mode mode;
        int steps;
        bool sounding;
        float v;
        float value;
    };
    // Toggles and stepped macros have no values in between to glide through, and a silent part
    // needs no glide. The 0.4 with 3 steps falls in bin 1 and becomes 0.5.
    const Case cases[] = {
        {Macro::TOGGLE, 0, true, 0.7f, 1.f},
        {Macro::UNIPOLAR, 3, true, 0.4f, 0.5f},
        {Macro::UNIPOLAR, 0, false, 0.4f, 0.4f},
        {Macro::BIPOLAR, 0, false, -0.6f, -0.6f},
    };
    for (const auto& c : cases)
    {
        part().activeGroupCount = c.sounding ? 1 : 0;
        macro(0).mode = c.mode;
        macro(0).steps = static_cast<int16_t>(c.steps);
        macro(0).value = 0.f;
        part().startMacroGlide(0, c.v);
        EXPECT_FLOAT_EQ(macro(0).value, c.value) << c.mode << " " << c.steps;
        EXPECT_FALSE(part().macroGlide.active);
    }
}

TEST_F(MacroGlides, AGlideStartsFromItsOwnMacrosValue)
{
    makeSounding();
    part().startMacroGlide(0, 1.f);
    EXPECT_NEAR(blocksUntilDone(), 25, 1);
    part().startMacroGlide(1, 0.5f);
    part().advanceMacroGlide();
    EXPECT_NEAR(macro(1).value, 0.02f, 1e-6f) << "no jump to where macro 0 ended";
    EXPECT_FLOAT_EQ(macro(0).value, 1.f);
}

TEST_F(MacroGlides, AGlideOfAnotherMacroLandsTheUnfinishedOneAtItsTarget)
{
    makeSounding();
    part().startMacroGlide(0, 1.f);
    for (int i = 0; i < 5; ++i)
        part().advanceMacroGlide();
    part().startMacroGlide(1, 0.5f);
    EXPECT_FLOAT_EQ(macro(0).value, 1.f) << "macro 0 is not left where its glide was cut off";
    EXPECT_EQ(part().macroGlide.macroIndex, 1);
    EXPECT_NEAR(blocksUntilDone(), 25, 1);
    EXPECT_FLOAT_EQ(macro(1).value, 0.5f);
}

TEST_F(MacroGlides, HostValuesDuringAGlideAreOverwritten)
{
    makeSounding();
    part().startMacroGlide(2, 1.f);
    for (int i = 0; i < 5; ++i)
        part().advanceMacroGlide();
    // Five steps have brought the glide to 0.2. It keeps its own position, so the host's 0.9 is
    // replaced by 6 * 0.04 = 0.24 in the next block.
    e().setPartMacroValue(1, 2, 0.9f);
    part().advanceMacroGlide();
    EXPECT_NEAR(macro(2).value, 0.24f, 1e-5f);
}

TEST_F(MacroGlides, FlushMidGlideStoresTheTarget)
{
    makeSounding();
    part().startMacroGlide(4, 0.8f);
    for (int i = 0; i < 10; ++i)
        part().advanceMacroGlide();
    // After 10 of 25 steps the macro is only at 0.32, and that must not be what gets stored.
    e().flushPendingMacroValues();
    EXPECT_FLOAT_EQ(e().macroSnapshot(1, 4).value, 0.8f);
    EXPECT_FALSE(part().macroGlide.active);
    part().advanceMacroGlide();
    EXPECT_FLOAT_EQ(macro(4).value, 0.8f);
}

TEST_F(MacroGlides, AGlideToThePresentValueEndsAtOnceAndBadInputChangesNothing)
{
    makeSounding();
    macro(5).value = 0.3f;
    part().startMacroGlide(5, 0.3f);
    EXPECT_FALSE(part().macroGlide.active);
    // Macro indexes run from 0 to 15, so these are the first ones past either end.
    for (int bad : {-1, 16})
        part().startMacroGlide(bad, 1.f);
    part().startMacroGlide(5, std::nanf(""));
    EXPECT_FALSE(part().macroGlide.active);
    EXPECT_FLOAT_EQ(macro(5).value, 0.3f);
}
} // namespace

namespace
{
// Before the tree is streamed, running glides end at their targets on the audio side: at once
// when the serial side can own it, and never under a running process call, which advances them.
TEST(MacroFlush, GlidesEndOnTheAudioSideBeforeAStream)
{
    klvn::test::ManualEngine m;
    auto& e = *m.engine;
    auto& controller = m.controller();
    auto& part = *e.patch->parts[1];
    part.configuration.active = true;
    part.setSampleRate(48000.0);
    part.activeGroupCount = 1;
    const auto flush = [&]
    {
        std::lock_guard guard(e.engineMutex);
        klvn::engine::flushMacroValuesBeforeStreaming(e);
    };
    controller.audioRunningSnapshot = true;

    part.startMacroGlide(4, 0.8f);
    part.advanceMacroGlide();
    ASSERT_TRUE(part.macroGlide.active);
    flush();
    EXPECT_FALSE(part.macroGlide.active);
    EXPECT_FLOAT_EQ(e.macroSnapshot(1, 4).value, 0.8f);

    part.startMacroGlide(4, 0.2f);
    part.advanceMacroGlide();
    ASSERT_TRUE(controller.beginProcessCall());
    flush();
    EXPECT_TRUE(part.macroGlide.active) << "left alone while a process call runs";
    controller.endProcessCall();
    // About 24 steps of this glide remain, yet one block ends it: the flush that was held off
    // still takes effect at the next block.
    e.renderBlock();
    EXPECT_FALSE(part.macroGlide.active);
    EXPECT_FLOAT_EQ(e.macroSnapshot(1, 4).value, 0.2f);
}
} // namespace
