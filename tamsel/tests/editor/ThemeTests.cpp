// Themes: colour values, documents applied to the palettes, theme files read from the resource
// folder (also UTF-16, oversized, missing and malformed ones), the list of names and the stored
// name, which is refused when it could name anything but a listed theme.
#include "editor/Theme.h"
#include "plugin-common/UserSettings.h"
#include "vstgui/vstgui.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace
{
using namespace tamsel;
using VSTGUI::CColor;
using VSTGUI::kWhiteCColor;

TEST(Themes, ColourValuesHaveSixOrEightHexDigitsAfterTheHash)
{
    struct Case
    {
        const char* text;
        std::optional<CColor> color;
    };
    // Six digits give an opaque colour, and with eight the last two are alpha: 80 is 128. A
    // missing hash or a digit that is not hexadecimal gives no value. A hash with hexadecimal
    // digits of another count does give one, transparent black, so the caller cannot tell it from
    // #00000000.
    const Case cases[] = {
        {"#ff8000", CColor(255, 128, 0, 255)},
        {"#FF800080", CColor(255, 128, 0, 128)},
        {"ff8000", std::nullopt},
        {"#ff80zz", std::nullopt},
        {"#fff", CColor(0, 0, 0, 0)},
        {"#123456789", CColor(0, 0, 0, 0)},
        {"", std::nullopt},
        {"#", CColor(0, 0, 0, 0)},
        {"#00000000", CColor(0, 0, 0, 0)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseColorValue(c.text), c.color) << c.text;
}

// Tells an applied document from a refused one, even where the colours would look the same.
struct CountingListener : Theme::ChangeListener
{
    int changes{0};
    void onThemeChanged() override { ++changes; }
};

TEST(Themes, DocumentsSetTheNamedColoursOfEachPaletteAndTheRestTurnsWhite)
{
    Theme theme;
    CountingListener listener;
    theme.listener = &listener;
    // Set to something other than white, so that the white found after parsing proves a reset and
    // not an untouched default.
    theme.normalPalette.colors[Palette::icon] = CColor(1, 2, 3);
    pugi::xml_document document;
    // One document holds the odd cases together: a colour named twice, an unknown name, a value of
    // the wrong length, an unknown element, a frame background inside a palette, and palettes
    // whose name is wrongly written or absent.
    ASSERT_TRUE(document.load_string(R"(<tamsel-theme>
        <color name="text">#102030</color>
        <color name="text">#405060</color>
        <color name="nonsense">#000000</color>
        <color name="valueText">#12</color>
        <other/>
        <palette name="inverted">
          <color name="boxBackground">#01020304</color>
          <color name="frameBackground">#0a0b0c</color>
        </palette>
        <palette name="Normal"><color name="knobText">#000000</color></palette>
        <palette><color name="knobText">#000000</color></palette>
      </tamsel-theme>)"));
    theme.parse(document);
    // One call for the whole document, however many colours it sets.
    EXPECT_EQ(listener.changes, 1);
    EXPECT_EQ(theme.normalPalette[Palette::text], CColor(0x40, 0x50, 0x60))
        << "the later colour wins";
    // The name is known and only its value has the wrong length, so it becomes transparent black
    // and not the white of a colour left out.
    EXPECT_EQ(theme.normalPalette[Palette::valueText], CColor(0, 0, 0, 0));
    EXPECT_EQ(theme.normalPalette[Palette::icon], kWhiteCColor)
        << "what the file does not name is white";
    EXPECT_EQ(theme.invertedPalette[Palette::boxBackground], CColor(1, 2, 3, 4));
    EXPECT_EQ(theme.frameBackground, CColor(10, 11, 12))
        << "the frame background is shared by the palettes";
    // Both palettes that try to set this colour to black are passed over: one has a capital letter
    // in its name, the other has no name.
    EXPECT_EQ(theme.normalPalette[Palette::knobText], kWhiteCColor) << "palette names are exact";

    // Well-formed XML with another root. It has to be refused before the colours are reset, or the
    // text colour would now be white.
    pugi::xml_document wrongRoot;
    ASSERT_TRUE(wrongRoot.load_string("<theme><color name=\"text\">#000000</color></theme>"));
    theme.parse(wrongRoot);
    EXPECT_EQ(listener.changes, 1);
    EXPECT_EQ(theme.normalPalette[Palette::text], CColor(0x40, 0x50, 0x60))
        << "an invalid theme changes nothing";
}

// Makes a resource folder for one test and points the platform factory at it. The process number
// in the path keeps test runs going on at the same time apart.
struct ResourceFolder
{
    std::filesystem::path path{std::filesystem::temp_directory_path() /
                               ("tamsel-themes-" + std::to_string(::getpid()))};
    ResourceFolder()
    {
        std::filesystem::create_directories(path / "Themes");
        VSTGUI::getPlatformFactory().setResourceBasePath(path.string());
    }
    ~ResourceFolder()
    {
        // The factory lets go of the path before the folder is deleted.
        VSTGUI::getPlatformFactory().setResourceBasePath("");
        std::filesystem::remove_all(path);
    }
    void theme(const std::string& name, const std::string& bytes)
    {
        std::filesystem::create_directories(path / "Themes" / name);
        // Without bytes the theme gets its folder but no theme.xml.
        if (!bytes.empty())
            std::ofstream(path / "Themes" / name / "theme.xml", std::ios::binary) << bytes;
    }
};

// Little-endian UTF-16 with its byte order mark. Every character is followed by a zero byte, so
// '<' becomes 3C 00; this holds for ASCII input. The braces build a string of two characters and
// so keep the zero.
std::string utf16(const std::string& ascii)
{
    std::string out = "\xff\xfe";
    for (char c : ascii)
        out += std::string{c, '\0'};
    return out;
}

TEST(Themes, FilesLoadFromTheResourceFolderAndBadOnesLeaveTheColoursAsTheyWere)
{
    ResourceFolder resources;
    const std::string good =
        "<tamsel-theme><color name=\"frameBackground\">#202020</color></tamsel-theme>";
    resources.theme("Default", good);
    resources.theme("Zeta", utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?><tamsel-theme><color "
                                  "name=\"frameBackground\">#303030</color></tamsel-theme>"));
    resources.theme("Alpha", "<tamsel-theme><color name=\"text\">#fff</color></tamsel-theme>");
    // Cut off inside the closing tag, so the XML itself does not parse.
    resources.theme("Broken", "<tamsel-theme><color name=\"text\">#000000</colo");
    resources.theme("Root", "<theme/>");
    resources.theme("Empty", "");
    // The spaces alone are 10 MiB and the tags push the file just over it. As XML it is valid and
    // has the right root, so nothing but its size can get it refused.
    resources.theme("Huge", "<tamsel-theme>" + std::string(10 << 20, ' ') + "</tamsel-theme>");
    // A file among the theme folders, which must not show up as a theme.
    std::ofstream(resources.path / "Themes" / "plain-file") << "x";

    // Default leads and the others follow in alphabetical order. Any folder is listed, with or
    // without a usable theme.xml, so a listed name may still fail to load.
    const std::vector<std::string> listed = Theme::listNames(resources.path / "Themes");
    EXPECT_EQ(listed, (std::vector<std::string>{"Default", "Alpha", "Broken", "Empty", "Huge",
                                                "Root", "Zeta"}));
    EXPECT_TRUE(Theme::listNames(resources.path / "Missing").empty());
    // The resource folder's list is made once, whichever folder it was then.
    EXPECT_EQ(&Theme::getAvailableNames(), &Theme::getAvailableNames());

    Theme theme;
    CountingListener listener;
    theme.listener = &listener;
    theme.load("Default");
    EXPECT_EQ(theme.frameBackground, CColor(0x20, 0x20, 0x20));
    theme.load("Zeta");
    EXPECT_EQ(theme.frameBackground, CColor(0x30, 0x30, 0x30)) << "UTF-16 with its mark reads";
    EXPECT_EQ(listener.changes, 2);
    // The last name leads to a file that exists and is valid. Had it been followed, the background
    // would have gone back to 0x20, so the check shows that the name itself was refused.
    for (const char* bad : {"Broken", "Root", "Empty", "Huge", "Missing", "../Themes/Default"})
    {
        theme.load(bad);
        EXPECT_EQ(theme.frameBackground, CColor(0x30, 0x30, 0x30)) << bad;
    }
    // Still the two successful loads: a refused theme does not notify the listener either.
    EXPECT_EQ(listener.changes, 2);

    // A name is acceptable when it is listed and cannot leave the theme folder.
    struct Case
    {
        const char* name;
        bool acceptable;
    };
    // Unlisted contains nothing forbidden and fails just because it is not in the list; the names
    // with separators or dots could lead out of the folder.
    const Case cases[] = {{"Alpha", true}, {"../Default", false}, {"a/b", false}, {"a\\b", false},
                          {"..", false},   {"Unlisted", false},   {"", false},    {"Zeta", true}};
    for (const auto& c : cases)
        EXPECT_EQ(Theme::isAcceptableName(c.name, listed), c.acceptable) << c.name;
}

TEST(Themes, TheStoredNameIsAListedThemesOrDefault)
{
    // The setting is written below a folder of this test's own, so the user's stored theme stays
    // as it is.
    const auto config = std::filesystem::temp_directory_path() /
                        ("tamsel-theme-setting-" + std::to_string(::getpid()));
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // The list is made once per process and depends on the resource folder of that moment, so the
    // loop takes the names it finds and expects none in particular.
    for (const std::string& name : Theme::getAvailableNames())
    {
        Theme::storeCurrentName(name);
        EXPECT_EQ(Theme::loadCurrentName(), name);
    }
    // Whatever the loop stored last, a refused name must not leave it in force: the next load
    // gives Default.
    for (const char* refused : {"../Default", "a/b", "..", "Not a listed theme", ""})
    {
        Theme::storeCurrentName(refused);
        EXPECT_EQ(Theme::loadCurrentName(), "Default") << refused;
    }
    ::unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(config);
}
} // namespace
