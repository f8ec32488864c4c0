/*
 * Turns a theme file into the editor's colours and keeps track of which themes can be chosen. The
 * usual path is loadCurrentName(), which checks the stored name against the folder list, then
 * load(), which opens that folder's file, then parse(), which resets the colours, fills them in
 * and calls the listener. A file that cannot be read, or has the wrong root element, leaves the
 * old colours in place. Problems with single colours or palettes are logged and the rest of the
 * file still applies.
 */
#include "editor/Theme.h"

#include "editor/PlatformOperations.h"
#include "plugin-common/UserSettings.h"
#include "logging/Log.h"
#include "tamsel/utility/TextHash.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iomanip>
#include <sstream>
#include <system_error>

namespace tamsel
{
using VSTGUI::CColor;

namespace
{
// The order must be that of Palette::Slot, because findColor uses a position in this list as the
// index into Palette::colors. A list with fewer names than kNumSlots still compiles and ends in
// null pointers.
constexpr std::array<const char*, Palette::kNumSlots> kSlotNames{"boxBackground",
                                                                 "text",
                                                                 "inactiveText",
                                                                 "highlightedText",
                                                                 "titleBoxText",
                                                                 "titleBoxBackground",
                                                                 "icon",
                                                                 "iconHighlight",
                                                                 "valueText",
                                                                 "valueBackground",
                                                                 "knobActiveTrack",
                                                                 "knobInactiveTrack",
                                                                 "knobLineIndicator",
                                                                 "knobText",
                                                                 "knobLabelText",
                                                                 "knobLabelBackground"};

// The colour a name sets in a palette: the shared frame background, a slot, or none.
CColor* findColor(Theme& theme, std::string_view name, Palette& palette)
{
    // Names are compared by hash alone, so the case and spelling must match exactly. The frame
    // background is tested first and is found whichever palette is passed in; a palette element
    // that names it changes the shared colour.
    const std::uint64_t h = sfz::hashText(name);
    if (h == sfz::hashText("frameBackground"))
        return &theme.frameBackground;
    for (std::size_t slot = 0; slot < kSlotNames.size(); ++slot)
        if (h == sfz::hashText(kSlotNames[slot]))
            return &palette.colors[slot];
    return nullptr;
}

// An unknown name changes nothing. A known name is set to white before its text is parsed, so an
// unreadable value leaves white and not whatever an earlier element had set.
void applyColor(Theme& theme, const pugi::xml_node& element, Palette& palette)
{
    const std::string name = element.attribute("name").as_string();
    CColor* color = findColor(theme, name, palette);
    if (!color)
    {
        logging::writeFormatted(logging::Level::warning, "[tamsel] color not recognized: %s\n",
                                name.c_str());
        return;
    }
    *color = VSTGUI::kWhiteCColor;
    const std::string text = element.text().as_string();
    if (const auto value = parseColorValue(text))
        *color = *value;
    else
        logging::writeFormatted(logging::Level::warning, "[tamsel] invalid color value: %s\n",
                                text.c_str());
}

// A name that stays one folder of the theme folder when joined to it.
bool isFolderName(std::string_view name)
{
    // Any ".." is refused, even inside a longer name: "a..b" fails as well as "..". A single dot
    // within a name, as in "dark.v2", passes.
    return !name.empty() && name.find('/') == std::string_view::npos &&
           name.find('\\') == std::string_view::npos && name.find("..") == std::string_view::npos;
}

std::filesystem::path themesFolder()
{
    return resourceFolder() / "Themes";
}
} // namespace

std::optional<CColor> parseColorValue(std::string_view text)
{
    // Gives no value when the "#" is missing or when one of 6 or 8 digits is not hexadecimal. With
    // another number of digits the characters are not looked at, so v stays 0 and the result is a
    // valid, fully transparent black.
    if (text.empty() || text.front() != '#')
        return std::nullopt;
    const std::string_view digits = text.substr(1);
    std::uint32_t v = 0;
    if (digits.size() == 6 || digits.size() == 8)
    {
        for (const char c : digits)
        {
            int d = 0;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                return std::nullopt;
            // Each digit moves the earlier ones up by four bits. "#FF8000" gives 0xFF8000, and the
            // step for 6 digits then appends the alpha byte to make 0xFF8000FF, which is read back
            // as (255, 128, 0, 255).
            v = (v << 4) | std::uint32_t(d);
        }
        if (digits.size() == 6)
            v = (v << 8) | 255u;
    }
    return CColor(std::uint8_t(v >> 24), std::uint8_t((v >> 16) & 255),
                  std::uint8_t((v >> 8) & 255), std::uint8_t(v & 255));
}

bool themeNameLess(const std::string& a, const std::string& b)
{
    // Equality comes first so that "Default" is not less than itself; std::sort needs a strict
    // ordering.
    if (a == b)
        return false;
    if (a == "Default")
        return true;
    if (b == "Default")
        return false;
    return a < b; // byte order of std::string: the common length, then the shorter first
}

// Does not call the listener, so a caller other than parse() has to have the colours redrawn
// itself.
void Theme::clear()
{
    frameBackground = VSTGUI::kWhiteCColor;
    normalPalette = Palette();
    invertedPalette = Palette();
}

void Theme::load(const std::string& name)
{
    // A name is one folder of the theme folder: one that could lead out of it is not read.
    const bool safe = isFolderName(name);
    const std::filesystem::path path = themesFolder() / std::filesystem::path(name) / "theme.xml";
    pugi::xml_document document;
    std::error_code ec;
    // The size is asked for before the document is loaded, so an oversized file is never parsed. A
    // missing file sets ec and ends in the same failed read. For a refused name neither call is
    // made and the disk is not touched.
    const auto size = safe ? std::filesystem::file_size(path, ec) : 0;
    const bool read = safe && !ec && size <= kMaxFileSize && document.load_file(path.c_str());
    if (!read)
    {
        std::ostringstream quoted;
        quoted << std::quoted(resourceFolder().string());
        logging::writeFormatted(logging::Level::warning, "[tamsel] cannot load theme from %s\n",
                                quoted.str().c_str());
        return;
    }
    parse(document);
}

void Theme::parse(const pugi::xml_document& document)
{
    // The root is checked before clear(), so a document of another kind neither wipes the current
    // colours nor calls the listener.
    const pugi::xml_node root = document.child("tamsel-theme");
    if (!root)
    {
        logging::write(logging::Level::warning, "[tamsel] trying to load an invalid theme\n");
        return;
    }
    clear();
    // Colours directly under the root go to the normal palette. They are applied before the
    // palette elements, so a "normal" palette that names the same colour wins, wherever it stands
    // in the file.
    for (const pugi::xml_node& color : root.children("color"))
        applyColor(*this, color, normalPalette);
    for (const pugi::xml_node& palette : root.children("palette"))
    {
        const std::string name = palette.attribute("name").as_string();
        Palette* target = name == "normal"     ? &normalPalette
                          : name == "inverted" ? &invertedPalette
                                               : nullptr;
        if (!target)
        {
            logging::writeFormatted(logging::Level::warning,
                                    "[tamsel] palette not recognized: %s\n", name.c_str());
            continue;
        }
        for (const pugi::xml_node& color : palette.children("color"))
            applyColor(*this, color, *target);
    }
    // Called once, after every colour is set, so the listener does not see a half-filled theme.
    if (listener)
        listener->onThemeChanged();
}

std::vector<std::string> Theme::listNames(const std::filesystem::path& folder)
{
    std::vector<std::string> found;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec)
    {
        logging::writeFormatted(logging::Level::warning,
                                "[tamsel] error reading the theme directory: %s\n",
                                ec.message().c_str());
        return found;
    }
    for (; it != std::filesystem::directory_iterator(); it.increment(ec))
    {
        if (ec)
            break; // an entry that cannot be read ends the listing; what was found stays
        std::error_code typeError;
        // An entry whose type cannot be read is skipped and the listing goes on. Links to folders
        // count as folders, since is_directory follows them.
        if (it->is_directory(typeError) && !typeError)
            found.push_back(it->path().filename().string());
    }
    std::sort(found.begin(), found.end(), themeNameLess);
    return found;
}

const std::vector<std::string>& Theme::getAvailableNames()
{
    // A failed first listing is kept too: the list then stays empty and loadCurrentName() returns
    // "Default" until the process ends.
    static const std::vector<std::string> names = listNames(themesFolder());
    return names;
}

bool Theme::isAcceptableName(std::string_view name, const std::vector<std::string>& available)
{
    return isFolderName(name) &&
           std::find(available.begin(), available.end(), name) != available.end();
}

std::string Theme::loadCurrentName()
{
    std::string name = getSetting("current_theme", "Default");
    // "Default" is returned without checking that its folder exists; if it does not, load() logs
    // the failure and keeps the colours.
    if (!isAcceptableName(name, getAvailableNames()))
        name = "Default";
    return name;
}

void Theme::storeCurrentName(const std::string& name)
{
    // Stores the name unchecked; the check is made when it is read back.
    setSetting("current_theme", name);
}
} // namespace tamsel
