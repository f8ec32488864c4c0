// Theme documents read into colour maps, or refused with the active map kept; the six built-in
// themes; and the style sheet the applier fills from a colour map.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "theme/ColorMap.h"
#include "layout-assets/LayoutAssets.h"
#include "theme/ThemeApplier.h"

namespace
{
using namespace klvn::ui::theme;
using nxa::jucegui::style::StyleSheet;
using nxa::jucegui::style::StyleSheetBuiltInImpl;

// Feeds theme texts to jsonToColormap and checks the map or the error that comes back, then
// follows colour maps through ThemeApplier into style sheets. This lookup passes resource names on
// to loadLayoutAsset, so the built-in themes are tested on their real resources; one test wraps it
// to make a single resource vanish. A map parsed from text carries the wireframe id, while
// createColorMap returns a map with the id of the built-in theme asked for. The applier keeps the
// map it was given, and the tests compare the sheet with that map.
const ResourceLookup assets = [](const std::string& name)
{ return klvn::ui::app::loadLayoutAsset(name); };

// Takes the insides of the two objects, settings first and colours second, so an empty argument
// gives an empty object: two of them make [{}, {}].
std::string doc(const std::string& settings, const std::string& colours)
{
    return "[{" + settings + "}, {" + colours + "}]";
}

TEST(ThemeDocuments, ReadColoursAndHoverFactorOrFail)
{
    struct Case
    {
        const char* what;
        std::string text;
        bool reads;
        // Compared only when the text reads; refused cases fill these with zeros.
        std::uint32_t bgMain, bg1, accent;
        float hover;
    };
    // A colour the document leaves out is opaque red, so red in a row means that its key was not
    // given.
    const std::uint32_t red = 0xFFFF0000u;
    // The first character of a value is skipped whatever it is, and the rest is read as one hex
    // number: "#102030" gives 0x00102030, while "ff102030" loses an f and gives 0x0F102030.
    // Reading stops at the first character that is no hex digit, which is why "zz" does no harm
    // and "#" alone gives 0. The two bracket cases differ in size, so that the shorter one has to
    // be refused for something other than its length.
    const Case cases[] = {
        {"bg_1 only gives bg_main too", doc("", R"("bg_1": "#ff102030")"), true, 0xFF102030u,
         0xFF102030u, red, 0.1f},
        {"six digits read with alpha 0", doc("", R"("bg_1": "#102030")"), true, 0x00102030u,
         0x00102030u, red, 0.1f},
        {"no '#' loses the first digit", doc("", R"("bg_1": "ff102030")"), true, 0x0f102030u,
         0x0f102030u, red, 0.1f},
        {"upper case and text after the digits",
         doc(R"("hoverfactor": "0.25")", R"("accent_1a": "#FFAABBCCzz")"), true, red, red,
         0xFFAABBCCu, 0.25f},
        {"hover factor 0 means 0.1", doc(R"("hoverfactor": "0")", ""), true, red, red, red, 0.1f},
        {"a negative hover factor stays", doc(R"("hoverfactor": "-0.2")", ""), true, red, red, red,
         -0.2f},
        {"a value without digits reads 0", doc("", R"("bg_1": "#")"), true, 0u, 0u, red, 0.1f},
        {"unknown keys are ignored", doc(R"("x": "y")", R"("nothing": "#ff000000")"), true, red,
         red, red, 0.1f},
        {"a number member", doc("", R"("bg_1": 4278190080)"), false, 0, 0, 0, 0},
        {"an empty value", doc("", R"("bg_1": "")"), false, 0, 0, 0, 0},
        {"more than 8 hex digits", doc("", R"("bg_1": "#ff1020304")"), false, 0, 0, 0, 0},
        {"a NaN hover factor", doc(R"("hoverfactor": "nan")", ""), false, 0, 0, 0, 0},
        {"an infinite hover factor", doc(R"("hoverfactor": "1e999")", ""), false, 0, 0, 0, 0},
        {"not JSON", "this is not a theme", false, 0, 0, 0, 0},
        {"an object, not a pair", R"({"bg_1": "#ff000000"})", false, 0, 0, 0, 0},
        {"three elements", "[{}, {}, {}]", false, 0, 0, 0, 0},
        {"an element that is not an object", "[{}, []]", false, 0, 0, 0, 0},
        {"100,000 nested brackets", std::string(100000, '[') + std::string(100000, ']'), false, 0,
         0, 0, 0},
        {"5,000 nested brackets under the size cap",
         std::string(5000, '[') + std::string(5000, ']'), false, 0, 0, 0, 0},
        {"10 MB", doc("", R"("bg_1": ")" + std::string(10 << 20, 'f') + "\""), false, 0, 0, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto r = jsonToColormap(c.text);
        // Ends the test on a mismatch, because the checks below dereference r.map.
        ASSERT_EQ(r.map != nullptr, c.reads) << r.error;
        if (!c.reads)
        {
            EXPECT_FALSE(r.error.empty());
            continue;
        }
        EXPECT_EQ(r.map->get(ColorMap::bg_main).argb(), c.bgMain);
        EXPECT_EQ(r.map->get(ColorMap::bg_1).argb(), c.bg1);
        EXPECT_EQ(r.map->get(ColorMap::accent_1a).argb(), c.accent);
        // No case sets warning_1b, so it shows the value of an absent colour each time.
        EXPECT_EQ(r.map->get(ColorMap::warning_1b).argb(), red) << "absent colours are red";
        EXPECT_FLOAT_EQ(r.map->hoverFactor, c.hover);
        EXPECT_EQ(r.map->id, ColorMap::wireframe);
    }
}

TEST(ThemeDocuments, HoverAlphaAndIdRules)
{
    // The negative factor comes from the text and is later overwritten in the map; its sign
    // decides whether getHover darkens or brightens.
    auto r = jsonToColormap(
        doc(R"("hoverfactor": "-0.2")",
            R"("bg_2": "#80646464", "knob_fill": "#ff525252", "accent_1a": "#ff0a6496")"));
    ASSERT_TRUE(r.map);
    auto& m = *r.map;
    EXPECT_EQ(m.get(ColorMap::bg_2, 0.5f).a, 0x40) << "alpha 0x80 at half gives 0x40";
    EXPECT_EQ(m.get(ColorMap::bg_2, 1.f).argb(), 0x80646464u);
    EXPECT_EQ(m.getHover(ColorMap::bg_2).argb(), 0x80535353u) << "darker by 0.2: 100/1.2 = 83";
    m.hoverFactor = 0.25f;
    // For 0a6496 the channels are 10, 100 and 150: 255 - 245 / 1.25 = 59 (3B), 255 - 155 / 1.25 =
    // 131 (83) and 255 - 105 / 1.25 = 171 (AB).
    EXPECT_EQ(m.getHover(ColorMap::accent_1a).argb(), 0xFF3B83ABu)
        << "brighter by 0.25: 255 - (255 - x) / 1.25";
    EXPECT_EQ(m.get(ColorMap::knob_fill).argb(), 0xFF525252u) << "get ignores hasKnobs";
    EXPECT_EQ(m.getHover(ColorMap::knob_fill).a, 0) << "knob bodies hidden";
    m.hasKnobs = true;
    EXPECT_EQ(m.getHover(ColorMap::knob_fill).a, 255);
    // Colour indices run from 0 to 30, so 31 is one past the end: set has to put up with it, and
    // colorName answers with a fixed word.
    m.set(31, Colour{});
    EXPECT_EQ(ColorMap::colorName(31), "error");
    EXPECT_EQ(ColorMap::colorName(30), "warning_1b");
}

TEST(ThemeDocuments, BuiltInThemesReadFromTheirResourcesAndRoundTrip)
{
    for (const auto& t : builtInThemes)
    {
        SCOPED_TRACE(t.resource);
        const auto map = createColorMap(t.id, assets);
        ASSERT_TRUE(map);
        EXPECT_EQ(map->id, t.id);
        const auto text = klvn::ui::app::loadLayoutAsset(t.resource);
        ASSERT_TRUE(text);
        EXPECT_EQ(text->find("#ffff0000"), std::string::npos) << "all 31 colours are there";
        // What toJson writes must read back with the same colours and hover factor. The id is not
        // carried along, so the new map has the wireframe id whichever theme it came from.
        const auto back = jsonToColormap(map->toJson());
        ASSERT_TRUE(back.map) << back.error;
        for (std::uint32_t i = 0; i < ColorMap::colourCount; ++i)
            EXPECT_EQ(back.map->get(i), map->get(i)) << ColorMap::colorName(i);
        EXPECT_FLOAT_EQ(back.map->hoverFactor, map->hoverFactor);
        EXPECT_EQ(back.map->id, ColorMap::wireframe);
    }
    const auto wire = createColorMap(ColorMap::wireframe, assets);
    EXPECT_EQ(wire->get(ColorMap::accent_1a).argb(), 0xFFFFB949u);
    EXPECT_EQ(createColorMap(fourCC("grlw"), assets)->hoverFactor, 0.25f);
    // The factor is written as quoted text with six decimals, the form the reader expects.
    EXPECT_NE(wire->toJson().find("\"hoverfactor\": \"0.100000\""), std::string::npos);

    std::string warning;
    // An id that names no theme falls back silently, whereas a known theme whose resource cannot
    // be found falls back with a warning. The warning is checked for being empty before the second
    // call, since both calls share the string.
    const auto stale = createColorMap(fourCC("zzzz"), assets, [&](auto w) { warning = w; });
    EXPECT_EQ(stale->id, ColorMap::wireframe) << "an unknown id gives the default";
    EXPECT_TRUE(warning.empty());
    const auto missing = createColorMap(
        fourCC("kl1 "),
        [](const std::string& n) -> std::optional<std::string>
        { return n == "themes/KL1.json" ? std::nullopt : klvn::ui::app::loadLayoutAsset(n); },
        [&](auto w) { warning = w; });
    EXPECT_EQ(missing->id, ColorMap::wireframe);
    EXPECT_EQ(warning, "Unable to resolve internal wireframe themes/KL1.json");
}

TEST(ThemeApplier, MapsEachBuiltInThemeIntoItsOwnSheet)
{
    StyleSheet::initializeStyleSheets([] {});
    for (const auto& t : builtInThemes)
    {
        SCOPED_TRACE(t.menuText);
        // A new applier and a new sheet for each theme, so that no value left by the theme before
        // can satisfy a check.
        ThemeApplier applier(assets);
        StyleSheetBuiltInImpl sheet;
        applier.recolorStylesheetWith(createColorMap(t.id, assets), sheet);
        const auto& m = applier.colorMap();
        const auto brighter = [](Colour c) { return c.brighter(0.05f); };
        // An outline with alpha 0 counts as not given, and the sheet then gets bg_2 made brighter
        // by 0.05.
        const auto outline2 = m.get(ColorMap::panel_outline_2);
        // Pairs a class and property with the colour the map should put there. The knob body is
        // expected to be transparent because nothing in this loop sets hasKnobs.
        struct Row
        {
            const char *cls, *prop;
            Colour expected;
        } rows[] = {
            {"header.textbutton", "fill", m.get(ColorMap::bg_2)},
            {"header.menubutton.accent", "labelcolor", m.get(ColorMap::accent_1a)},
            {"namedpanel", "brightoutline",
             outline2.a ? outline2 : brighter(m.get(ColorMap::bg_2))},
            {"knob", "knobbase.color", Colour{0, 0, 0, 0}},
            {"knob", "labelcolor", m.get(ColorMap::generic_content_medium)},
            {"multi.group.modulation.knob", "gutter", m.get(ColorMap::gutter_3)},
            {"header.menubutton", "labelcolor", m.get(ColorMap::generic_content_medium)},
            {"auzchannelstrip.vumeter", "vu_gradend", m.get(ColorMap::accent_1a)},
        };
        for (const auto& r : rows)
            EXPECT_EQ(sheet.getColour(r.cls, r.prop), r.expected) << r.cls << " " << r.prop;
        // An aux strip's knob ring never takes the aux strip's own background.
        EXPECT_NE(sheet.getColour("auxchannelstrip.knob", "gutter"),
                  sheet.getColour("auxchannelstrip.namedpanel", "background"));
        EXPECT_EQ(sheet.getColour("compactplot", "plotGradStart").a, 178);
        EXPECT_FALSE(sheet.hasColour("knob", "labelcolor")) << "found through a base";
        // Both sizes give 3, so a themed sheet's knob gutter no longer grows with the knob.
        EXPECT_EQ(sheet.getKnobGutterWidth(20), 3);
        EXPECT_EQ(sheet.getKnobGutterWidth(40), 3);
        EXPECT_EQ(sheet.getSliderGutterWidth(), 6);
    }
    // wireframe-dark's transparent outlines give bg_2 brighter by 0.05: 0x26 -> 255 - 217 / 1.05.
    ThemeApplier wire(assets);
    // No map is handed over here: the applier starts out with wireframe-dark and applies that.
    StyleSheetBuiltInImpl sheet;
    wire.applyColorMapToStyleSheet(sheet);
    EXPECT_EQ(sheet.getColour("namedpanel", "brightoutline").argb(), 0xFF303438u);
    // Its knobs' gutter (#333333) is its aux strips' background: their rings take bg_1.
    EXPECT_EQ(sheet.getColour("auxchannelstrip.knob", "gutter").argb(), 0xFF1B1D20u);
    // A second run gives the data and header fonts their own faces again.
    wire.colorMap().hasKnobs = true;
    // Carries the changed hasKnobs into the sheet, where the knob body turns from transparent to
    // opaque.
    wire.applyColorMapToStyleSheet(sheet);
    EXPECT_EQ(sheet.getColour("knob", "knobbase.color").argb(), 0xFF525252u);
    EXPECT_EQ(sheet.getFont("tooltip", "datafont").typeface, "AnonymousPro");
    EXPECT_EQ(sheet.getFont("header.textbutton", "labelfont").style, "Medium");
    EXPECT_EQ(sheet.getFont("baselabel", "labelfont").typeface, "Inter");
    EXPECT_EQ(sheet.getFont("togglebutton", "labelfont").height, 10.f);
}

TEST(ThemeApplier, TwoAppliersKeepTheirOwnThemes)
{
    ThemeApplier a(assets), b(assets);
    StyleSheetBuiltInImpl sheetA, sheetB;
    // Both sheets are filled before either is read, so state shared between the appliers would
    // show as the second theme's colour in sheetA.
    a.recolorStylesheetWith(createColorMap(fourCC("lux2"), assets), sheetA);
    b.recolorStylesheetWith(createColorMap(fourCC("ocen"), assets), sheetB);
    EXPECT_EQ(sheetA.getColour("header.textbutton", "fill").argb(), 0xFFC5C3BCu);
    EXPECT_EQ(sheetB.getColour("header.textbutton", "fill").argb(), 0xFFA5A5A2u);
    EXPECT_EQ(a.colorMap().id, fourCC("lux2"));
    EXPECT_EQ(b.colorMap().id, fourCC("ocen"));
}
} // namespace
