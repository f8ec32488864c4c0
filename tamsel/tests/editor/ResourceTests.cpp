// The checked-in resources of the editor: the images have their sizes, the two themes read
// without a complaint and name every colour, and each icon font draws ink at every code point
// the editor's buttons and menus use.
#include "editor/PlatformOperations.h"
#include "editor/Theme.h"
#include "vstgui/vstgui.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <pugixml.hpp>

namespace
{
using namespace tamsel;
using namespace VSTGUI;

// The path leads into the source tree through a macro the build has to define, so the checked-in
// files are tested and not an installed copy.
const std::filesystem::path kResources =
    std::filesystem::path(TAMSEL_SOURCE_ROOT) / "tamsel/resources/Resources";

TEST(EditorResources, TheImagesHaveTheSizesTheirViewsShowThem)
{
    struct Case
    {
        const char* file;
        uint32_t width, height;
    };
    const Case cases[] = {{"background.png", 775, 335},
                          {"background_button_about.png", 120, 120},
                          {"logo_orange.png", 400, 180}};
    for (const auto& c : cases)
    {
        auto bitmap = loadImageFile((kResources / c.file).string());
        // Stops the test on a failed load, since the size checks below use the pointer.
        ASSERT_TRUE(bitmap) << c.file;
        EXPECT_EQ(bitmap->getPixelWidth(), c.width) << c.file;
        EXPECT_EQ(bitmap->getPixelHeight(), c.height) << c.file;
    }
}

TEST(EditorResources, BothThemesNameEveryColourOfBothPalettes)
{
    for (const char* name : {"Default", "Dark"})
    {
        pugi::xml_document document;
        ASSERT_TRUE(document.load_file((kResources / "Themes" / name / "theme.xml").c_str()))
            << name;
        // Counted from the XML directly and not through Theme, so the check does not depend on the
        // parser it supports. Entries right under the root and entries inside palettes both count,
        // if their value is readable.
        int colours = 0;
        for (const auto& c : document.child("tamsel-theme").children("color"))
            colours += parseColorValue(c.text().as_string()) ? 1 : 0;
        for (const auto& p : document.child("tamsel-theme").children("palette"))
            for (const auto& c : p.children("color"))
                colours += parseColorValue(c.text().as_string()) ? 1 : 0;
        // The total covers the root and the palettes together. A colour added to the themes has to
        // be added to both files and to this number; an entry written twice would count twice.
        EXPECT_EQ(colours, 33) << name;
        Theme theme;
        theme.parse(document);
        // Theme turns colours that a document does not name white, so a colour other than white
        // shows that the entry was found and applied.
        EXPECT_NE(theme.frameBackground, kWhiteCColor) << name;
        // Equal values here would mean that the inverted palette was not read or merely repeats
        // the normal one.
        EXPECT_NE(theme.invertedPalette[Palette::knobInactiveTrack],
                  theme.normalPalette[Palette::knobInactiveTrack]);
    }
}

// Writes the three-byte form of UTF-8, which is right for code points from 0x0800 to 0xFFFF
// outside the surrogates; the icons below all lie there. 0xE0D7 becomes EE 83 97.
std::string utf8(char32_t c)
{
    std::string s;
    s += char(0xE0 | (c >> 12));
    s += char(0x80 | ((c >> 6) & 0x3F));
    s += char(0x80 | (c & 0x3F));
    return s;
}

TEST(EditorResources, TheIconFontsDrawEveryGlyphTheEditorAsksFor)
{
    auto& factory = getPlatformFactory();
    // The fonts must be registered before the families are listed, or the names looked up below
    // would not be there.
    factory.registerFontsFromFolder((kResources / "Fonts").string());
    const auto families = factory.registeredFontFamilies();
    struct Font
    {
        const char* family;
        std::vector<char32_t> codes;
    };
    const Font fonts[] = {
        {"Tamsel Fluent System F20",
         {0xE0D7, 0xE0D9, 0xE0DA, 0xE13A, 0xE1D6, 0xE1E7, 0xE253, 0xE2E4}},
        {"Tamsel Misc Icons", {0xE000, 0xE001, 0xE002, 0xE003, 0xE004}},
    };
    for (const auto& f : fonts)
    {
        // Checked before drawing, so a missing font fails under its own name and not as a row of
        // empty glyphs.
        ASSERT_NE(std::find(families.begin(), families.end(), f.family), families.end())
            << f.family;
        auto font = makeOwned<CFontDesc>(f.family, 30);
        for (char32_t code : f.codes)
        {
            // A new surface for every glyph, so the ink of one cannot count for the next.
            COffscreenContext offscreen(CPoint(40, 40));
            auto* c = offscreen.getContext();
            c->setFont(font);
            c->setFontColor(kWhiteCColor);
            c->drawString(utf8(code), CRect(0, 0, 40, 40), kCenterText);
            auto picture = offscreen.finish();
            // Pixels more than about half opaque count as ink, which leaves out faint smoothed
            // edges. More than 40 of the 1600 pixels must be covered, enough to tell a glyph from
            // a blank or a stray dot.
            int ink = 0;
            for (uint32_t y = 0; y < 40; ++y)
                for (uint32_t x = 0; x < 40; ++x)
                    ink += picture->getPixel(x, y).alpha > 128 ? 1 : 0;
            EXPECT_GT(ink, 40) << f.family << " " << std::hex << uint32_t(code);
        }
    }
}
} // namespace
