// Macro parameters: ids, infos, and the conversions between the host's 0..1 and the macro's
// own range and texts.
#include <gtest/gtest.h>

#include <string>

#include "plugin-clap/MacroParameters.h"

using namespace klvn::clap_first::klvn_plugin;
using klvn::engine::Macro;

namespace
{
// The name is the default one for the index. fillMacroParamInfo words default and custom names
// differently, so a test that wants the custom form has to overwrite it.
Macro makeMacro(Macro::Mode mode, std::int16_t steps, float value = 0.f, int index = 0)
{
    Macro m;
    m.index = static_cast<std::int16_t>(index);
    m.mode = mode;
    m.steps = steps;
    m.value = value;
    m.name = Macro::defaultName(index);
    return m;
}

std::string text(const Macro& m, double hostValue)
{
    char buffer[64];
    macroValueToText(m, hostValue, buffer, sizeof buffer);
    return buffer;
}

TEST(MacroParameters, IdsCoverPartsAndMacrosAndNothingElse)
{
    // The argument is a flat index, part * 16 + macro. The id puts the part in the second byte and
    // the macro in the lowest: 17 is part 1, macro 1, so 0x30101.
    EXPECT_EQ(macroParamId(0), 0x30000u);
    EXPECT_EQ(macroParamId(17), 0x30101u);
    EXPECT_EQ(macroParamId(255), 0x30F0Fu);
    for (const clap_id valid : {0x30000u, 0x30F0Fu, 0x30A05u})
        EXPECT_TRUE(isMacroParamId(valid)) << std::hex << valid;
    // Each of the first four breaks one bound: 0x300F0 and 0x30010 have a macro byte above 15,
    // 0x31000 has part 16, and 0x2FFFF lies just under the first id.
    for (const clap_id invalid : {0x300F0u, 0x2FFFFu, 0x30010u, 0x31000u, 0x70000u, 0u})
        EXPECT_FALSE(isMacroParamId(invalid)) << std::hex << invalid;
    const auto a = macroAddressOf(0x30A05);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->part, 10);
    EXPECT_EQ(a->macro, 5);
}

TEST(MacroParameters, InfoNamesModulesFlagsAndDefaults)
{
    clap_param_info_t info{};
    // Ids count parts and macros from 0, the shown texts from 1, so macro 2 of part 0 reads "P1
    // Macro 3".
    fillMacroParamInfo(makeMacro(Macro::UNIPOLAR, 0, 0.f, 2), {0, 2}, info);
    EXPECT_EQ(info.id, 0x30002u);
    EXPECT_STREQ(info.name, "P1 Macro 3");
    EXPECT_STREQ(info.module, "Part 1 / Macros");
    EXPECT_EQ(info.flags, static_cast<clap_param_info_flags>(CLAP_PARAM_IS_AUTOMATABLE));
    EXPECT_EQ(info.min_value, 0.0);
    EXPECT_EQ(info.max_value, 1.0);
    EXPECT_EQ(info.default_value, 0.0);
    EXPECT_EQ(info.cookie, nullptr);

    auto bipolar = makeMacro(Macro::BIPOLAR, 5, 0.f, 15);
    bipolar.name = "Filter Sweep";
    // The same info is filled again, so values left from the macro before must be overwritten. The
    // default is 0.5 because a bipolar zero sits in the middle of the host's range.
    fillMacroParamInfo(bipolar, {15, 15}, info);
    EXPECT_EQ(info.id, 0x30F0Fu);
    EXPECT_STREQ(info.name, "P16 M16 - Filter Sweep");
    EXPECT_STREQ(info.module, "Part 16 / Macros");
    EXPECT_EQ(info.default_value, 0.5);
    EXPECT_EQ(info.flags, static_cast<clap_param_info_flags>(
                              CLAP_PARAM_IS_AUTOMATABLE)); // stepped, yet not flagged

    fillMacroParamInfo(makeMacro(Macro::TOGGLE, 0), {3, 0}, info);
    EXPECT_EQ(info.flags, static_cast<clap_param_info_flags>(CLAP_PARAM_IS_AUTOMATABLE |
                                                             CLAP_PARAM_IS_STEPPED));
}

TEST(MacroParameters, LongNamesAreCutAtACharacterBoundary)
{
    auto m = makeMacro(Macro::UNIPOLAR, 0);
    std::string name;
    // 125 characters make 250 bytes, and the 8 bytes of "P1 M1 - " bring that to 258, over the 255
    // that fit. A plain cut would leave 247 bytes of name, an odd number, and so half a character
    // at the end.
    while (name.size() < 250)
        name += "\xC3\xA9"; // two bytes each
    m.name = name;
    clap_param_info_t info{};
    fillMacroParamInfo(m, {0, 0}, info);
    const std::string shown = info.name;
    EXPECT_LE(shown.size(), 255u);
    EXPECT_EQ(shown.rfind("P1 M1 - ", 0), 0u);
    EXPECT_EQ((shown.size() - 8) % 2, 0u) << "a character was split";
}

TEST(MacroParameters, HostValueFollowsTheMode)
{
    // Bipolar values map as (value + 1) / 2, so 0.5 becomes 0.75. Unipolar ones pass unchanged,
    // but are held within 0..1.
    EXPECT_EQ(macroHostValue(makeMacro(Macro::BIPOLAR, 0, -1.f)), 0.0);
    EXPECT_EQ(macroHostValue(makeMacro(Macro::BIPOLAR, 0, 0.5f)), 0.75);
    EXPECT_EQ(macroHostValue(makeMacro(Macro::UNIPOLAR, 0, 0.25f)), 0.25);
    EXPECT_EQ(macroHostValue(makeMacro(Macro::UNIPOLAR, 0, 3.f)), 1.0);
}

TEST(MacroParameters, ValueToText)
{
    struct Case
    {
        Macro::Mode mode;
        std::int16_t steps;
        double hostValue;
        const char* expected;
    };
    // A toggle is on only above 0.5. With 5 steps the host's 0.5 is step 2 of 0..4, shown as
    // "2/4". A bipolar macro counts its steps from the centre, so the middle one of 3 is "0/1".
    // Host values above 1 are clamped.
    const Case cases[] = {
        {Macro::TOGGLE, 0, 0.51, "On"},
        {Macro::TOGGLE, 0, 0.5, "Off"},
        {Macro::UNIPOLAR, 0, 0.25, "0.2500"},
        {Macro::BIPOLAR, 0, 0.0, "-1.0000"},
        {Macro::BIPOLAR, 0, 0.75, "0.5000"},
        {Macro::UNIPOLAR, 5, 0.5, "2/4 (.5000)"},
        {Macro::UNIPOLAR, 5, 1.0, "4/4 (1.0000)"},
        {Macro::UNIPOLAR, 5, 7.0, "4/4 (1.0000)"},
        {Macro::BIPOLAR, 3, 0.5, "0/1 (.0000)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text(makeMacro(c.mode, c.steps), c.hostValue), c.expected)
            << "mode " << c.mode << " steps " << c.steps << " value " << c.hostValue;

    // The filler shows that the terminator is really written: three characters and the zero use up
    // all 4 bytes.
    char small[4] = {'x', 'x', 'x', 'x'};
    macroValueToText(makeMacro(Macro::UNIPOLAR, 0), 0.25, small, sizeof small);
    EXPECT_STREQ(small, "0.2");
    // With a size of 0 not even a terminator may be written.
    char untouched = 'x';
    macroValueToText(makeMacro(Macro::UNIPOLAR, 0), 0.25, &untouched, 0);
    EXPECT_EQ(untouched, 'x');
}

TEST(MacroParameters, TextToHostValueReadsTheMacrosOwnRange)
{
    struct Case
    {
        Macro::Mode mode;
        std::int16_t steps;
        const char* typed;
        double expected;
    };
    // A stepped macro snaps to the nearest step: 0.125 * 4 = 0.5 rounds up to step 1, so 0.25. The
    // last case feeds back a displayed text, where taking only the leading 1 as the value would
    // give 1.0.
    const Case cases[] = {
        {Macro::TOGGLE, 0, "On", 1.0},       {Macro::TOGGLE, 0, "0.4", 0.0},
        {Macro::UNIPOLAR, 0, "0.3", 0.3},    {Macro::UNIPOLAR, 0, "-2", 0.0},
        {Macro::BIPOLAR, 0, "-1", 0.0},      {Macro::BIPOLAR, 0, "0.5", 0.75},
        {Macro::UNIPOLAR, 5, "0.5", 0.5},    {Macro::UNIPOLAR, 5, "7", 1.0},
        {Macro::UNIPOLAR, 5, "0.125", 0.25}, {Macro::BIPOLAR, 3, "0", 0.5},
        {Macro::BIPOLAR, 3, "-0.9", 0.0},    {Macro::UNIPOLAR, 5, "1/4 (.2500)", 0.25},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(macroTextToHostValue(makeMacro(c.mode, c.steps), c.typed), c.expected, 1e-6)
            << "mode " << c.mode << " steps " << c.steps << " text " << c.typed;
}

TEST(MacroParameters, TextAndValueRoundTripForEveryStep)
{
    for (const auto mode : {Macro::UNIPOLAR, Macro::BIPOLAR})
    {
        for (const std::int16_t steps : {2, 3, 5, 16})
        {
            const auto m = makeMacro(mode, steps);
            for (int i = 0; i < steps; ++i)
            {
                // The text has four decimals, so step 5 of 16 shows .3333 for 0.33333..., about
                // 3e-5 off. The 1e-6 tolerance holds only if reading the text snaps back to the
                // step.
                const double host = static_cast<double>(i) / (steps - 1);
                EXPECT_NEAR(macroTextToHostValue(m, text(m, host)), host, 1e-6)
                    << "mode " << mode << " steps " << steps << " step " << i << " text "
                    << text(m, host);
            }
        }
    }
}
} // namespace
