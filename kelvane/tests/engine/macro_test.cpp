#include "engine/Macro.h"

#include <gtest/gtest.h>

#include <string>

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
