// The style sheet: depth-first lookup over the process-wide class tree, own values against
// inherited ones, repeated declarations, font heights, metrics and the library's palettes.
#include <gtest/gtest.h>

#include "nxa/jucegui/style/StyleSheet.h"
#include "test_support/CapturedLog.h"

namespace
{
using namespace nxa::jucegui::style;

// Checks what a style sheet answers when a value is found on the class itself, on one of its bases
// or nowhere. Class declarations outlive a single test while colours and fonts belong to one
// sheet, so each test makes its own sheets and, where it relies on the library's classes, calls
// initializeStyleSheets first. Expected colours differ in a single digit where the point is which
// class answered. The later tests cover repeated initialisation, the two palettes and font
// heights.
TEST(StyleSheetLookup, WalksTheClassTreeDepthFirst)
{
    StyleSheet::initializeStyleSheets([] {});
    // t.leaf -> (t.left -> t.deep), t.right; all names of this test's own.
    StyleSheet::addClass("t.leaf").withBaseClass("t.left").withBaseClass("t.right");
    StyleSheet::addClass("t.left").withBaseClass("t.deep");
    StyleSheetBuiltInImpl sheet;
    // Both t.deep and t.right hold c, which tells the search orders apart: going level by level
    // would meet t.right first and give 2 instead of 1.
    sheet.setColour("t.deep", "c", Colour::fromARGB(0xFF000001));
    sheet.setColour("t.right", "c", Colour::fromARGB(0xFF000002));
    sheet.setColour("t.right", "d", Colour::fromARGB(0xFF000003));
    EXPECT_EQ(sheet.getColour("t.leaf", "c").argb(), 0xFF000001u)
        << "the first base's own bases come before the next base";
    EXPECT_EQ(sheet.getColour("t.leaf", "d").argb(), 0xFF000003u);
    // hasColour looks only at the class's own values, so it is false here although getColour has
    // just found one through a base.
    EXPECT_FALSE(sheet.hasColour("t.leaf", "c"));
    EXPECT_TRUE(sheet.hasColour("t.deep", "c"));
    sheet.setColour("t.leaf", "c", Colour::fromARGB(0xFF000004));
    EXPECT_EQ(sheet.getColour("t.leaf", "c").argb(), 0xFF000004u) << "a write shows at once";
    EXPECT_FALSE(sheet.getColourOptional("t.deep", "d"));
    // Remembered answers go with any write to a base and with any class declared later.
    sheet.setColour("t.deep", "d", Colour::fromARGB(0xFF000005));
    EXPECT_EQ(sheet.getColour("t.leaf", "d").argb(), 0xFF000005u) << "a base's write shows too";
    // Asked before t.far is a base, so that a remembered miss would show as a stale answer in the
    // last check.
    EXPECT_FALSE(sheet.getColourOptional("t.leaf", "e"));
    sheet.setColour("t.far", "e", Colour::fromARGB(0xFF000006));
    EXPECT_FALSE(sheet.getColourOptional("t.leaf", "e"));
    StyleSheet::addClass("t.right").withBaseClass("t.far");
    EXPECT_EQ(sheet.getColour("t.leaf", "e").argb(), 0xFF000006u) << "a base declared later";

    // The library's tree: togglebutton reaches baselabel's label colour through its bases.
    sheet.setColour("baselabel", "labelcolor", Colour::fromARGB(0xFF123456));
    // With both classes holding the colour, the answers show the path: knob still gets baselabel's
    // value, togglebutton meets outlined first.
    sheet.setColour("outlined", "labelcolor", Colour::fromARGB(0xFF999999));
    EXPECT_EQ(sheet.getColour("knob", "labelcolor").argb(), 0xFF123456u);
    EXPECT_EQ(sheet.getColour("togglebutton", "labelcolor").argb(), 0xFF999999u)
        << "pushbutton (through outlined) comes before baselabel";

    instruments::test::startLogCapture();
    for (int i = 0; i < 3; ++i)
        sheet.getColour("t.leaf", "nothing");
    const auto out = instruments::test::endLogCapture();
    std::size_t lines = 0;
    for (auto at = out.find("COLOUR Missing : t.leaf::nothing\n"); at != std::string::npos;
         at = out.find("COLOUR Missing : t.leaf::nothing\n", at + 1))
        ++lines;
    EXPECT_EQ(lines, 3u) << "every failing call logs";
}

TEST(StyleSheetLookup, RepeatedInitialisationChangesNothing)
{
    StyleSheet::initializeStyleSheets([] {});
    auto sheet = StyleSheetBuiltInImpl();
    sheet.fillDarkPalette();
    // Both values are taken before the repeats, so a pair declared twice would show as a changed
    // count.
    const auto pairs = StyleSheet::declarations().pairCount();
    const auto knob = sheet.getColour("knob", "labelcolor");
    int calls = 0;
    for (int i = 0; i < 100; ++i)
        StyleSheet::initializeStyleSheets([&] { ++calls; });
    // The caller's function runs on each call, even when the declarations are already in place.
    EXPECT_EQ(calls, 100);
    EXPECT_EQ(StyleSheet::declarations().pairCount(), pairs);
    // Bases keep their order of declaration, which decides the lookup, and none appears twice.
    EXPECT_EQ(StyleSheet::declarations().basesOf("label"),
              (std::vector<std::string>{"baselabel", "outlined"}));
    EXPECT_EQ(sheet.getColour("knob", "labelcolor"), knob);
}

TEST(StyleSheetPalettes, DarkAndLightAnswerThroughTheirBases)
{
    StyleSheet::initializeStyleSheets([] {});
    StyleSheetBuiltInImpl dark, light;
    dark.fillDarkPalette();
    light.fillLightPalette();
    EXPECT_EQ(dark.getColour("knob", "labelcolor").argb(), 0xFFDCDCDCu);
    EXPECT_EQ(light.getColour("knob", "labelcolor").argb(), 0xFF1E1E1Eu);
    EXPECT_EQ(light.getColour("togglebutton", "value").argb(), 0xFF1010FFu);
    EXPECT_EQ(dark.getColour("togglebutton", "value").argb(), 0xFFFF9000u);
    EXPECT_EQ(dark.getColour("pushbutton", "fill").argb(), 0xFF38383Bu);
    EXPECT_EQ(dark.getColour("pushbutton", "fill.pressed").argb(), 0xFF575759u);
    EXPECT_EQ(light.getColour("pushbutton", "fill.hover").argb(), 0xFFD0D0D0u);
    EXPECT_EQ(dark.getColour("compactplot", "plotGradEnd").a, 51);
    // Only the dark palette gives this property a value, so the light sheet has to answer with
    // nothing.
    EXPECT_FALSE(light.getColourOptional("namedpanel", "background_hover"));
    EXPECT_EQ(dark.getColour("namedpanel", "background_hover").argb(), 0xFF505050u);
    EXPECT_EQ(dark.getFont("tooltip", "datafont"), dark.getFont("baselabel", "labelfont"));
}

TEST(StyleSheetFonts, HeightAdjustmentsStartFromTheRecordedHeight)
{
    StyleSheetBuiltInImpl sheet;
    sheet.setFont("a", "f", Font{"", 11.f});
    // The adjustment is added to the recorded 11, not to the current height: two calls give 13,
    // not 15.
    sheet.setFontHeightAdjustment(2.f);
    sheet.setFontHeightAdjustment(2.f);
    EXPECT_EQ(sheet.getFont("a", "f").height, 13.f);
    // Replacing the typeface must keep the recorded height, or an adjustment of 0 could not bring
    // back 11.
    sheet.replaceFontsWithTypeface("Inter", "Medium");
    sheet.setFontHeightAdjustment(0.f);
    EXPECT_EQ(sheet.getFont("a", "f"), (Font{"Inter", 11.f, false, false, "Medium"}));
    StyleSheetBuiltInImpl metrics;
    // The two sizes lie on either side of a step: 20 gives 3 and 21 gives 5.
    EXPECT_EQ(metrics.getKnobGutterWidth(20), 3);
    EXPECT_EQ(metrics.getKnobGutterWidth(21), 5);
}
} // namespace
