/*
 * The editor's colours: a frame background shared by two palettes ("normal" and "inverted") of
 * 16 named colours, read from "Themes/<name>/theme.xml" in the resource folder. After every
 * successful read the listener (the editor) re-applies the colours. User-interface thread only.
 */
#pragma once

#include "vstgui/base.h"

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pugi
{
class xml_document;
}

namespace tamsel
{
struct Palette
{
    enum Slot : std::size_t
    {
        boxBackground,
        text,
        inactiveText,
        highlightedText,
        titleBoxText,
        titleBoxBackground,
        icon,
        iconHighlight,
        valueText,
        valueBackground,
        knobActiveTrack,
        knobInactiveTrack,
        knobLineIndicator,
        knobText,
        knobLabelText,
        knobLabelBackground,
        kNumSlots,
    };
    std::array<VSTGUI::CColor, kNumSlots> colors = white();
    Palette() = default;
    const VSTGUI::CColor& operator[](Slot s) const { return colors[s]; }

  private:
    static constexpr std::array<VSTGUI::CColor, kNumSlots> white()
    {
        std::array<VSTGUI::CColor, kNumSlots> all{};
        for (auto& c : all)
            c = VSTGUI::kWhiteCColor;
        return all;
    }
};

class Theme
{
  public:
    class ChangeListener
    {
      public:
        virtual ~ChangeListener() = default;
        virtual void onThemeChanged() = 0;
    };

    /// The largest theme file read, in bytes; a larger one is a failed read.
    static constexpr std::size_t kMaxFileSize = 1 << 20;

    VSTGUI::CColor frameBackground{VSTGUI::kWhiteCColor};
    Palette normalPalette;
    Palette invertedPalette;
    ChangeListener* listener{nullptr};

    /// Reads the named theme of the resource folder; failures are reported in the program's log
    /// and change nothing.
    void load(const std::string& name);
    /// Applies a document that was read, then tells the listener.
    void parse(const pugi::xml_document& document);
    void clear();

    /// The theme folders' names of the resource folder (listNames of its "Themes"), listed once
    /// per process: the first call's list is every later call's.
    static const std::vector<std::string>& getAvailableNames();
    /// The names of a folder's sub-folders, "Default" first, the rest in byte order; empty (and
    /// reported in the program's log) when the folder cannot be listed.
    static std::vector<std::string> listNames(const std::filesystem::path& folder);
    /// The setting "current_theme" (default "Default"); a name that is not one of the theme
    /// folders (or could leave the theme folder, with "/" or "..") is refused for "Default".
    static std::string loadCurrentName();
    static void storeCurrentName(const std::string& name);
    /// Whether a name can be a theme of the list: not empty, without "/", "\\" or "..", listed.
    static bool isAcceptableName(std::string_view name, const std::vector<std::string>& available);
};

/// "#RRGGBB" (opaque) or "#RRGGBBAA"; another number of digits gives (0, 0, 0, 0).
std::optional<VSTGUI::CColor> parseColorValue(std::string_view text);
/// "Default" before any other name, then byte order (a prefix first).
bool themeNameLess(const std::string& a, const std::string& b);
} // namespace tamsel
