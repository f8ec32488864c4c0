/*
 * klvn::ui::theme::ColorMap: the editor's palette of 31 named colours, a hover factor and the
 * knob-body flag, and the theme documents that store it as JSON text.
 *
 * A theme document is an array of two objects: settings ("version", "hoverfactor") and colours
 * (one "#AARRGGBB" string per colour key). Theme text comes from built-in resources, the user's
 * ".kltheme" files and the host project (through the engine), so it is read as untrusted input:
 * reading never throws, refuses text over 64 KB or nested deeper than a theme document can be,
 * and reports why a text is not a theme; the caller then keeps the colour map it had.
 *
 * Two quirks of the format are kept because stored themes rely on them: the first character of
 * a colour value is skipped whatever it is, and a value with six digits reads with alpha 0.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "nxa/jucegui/style/StyleSheet.h"

namespace klvn::ui::theme
{
using Colour = nxa::jucegui::style::Colour;

constexpr std::uint32_t fourCC(const char (&s)[5])
{
    return (std::uint32_t(static_cast<unsigned char>(s[0])) << 24) |
           (std::uint32_t(static_cast<unsigned char>(s[1])) << 16) |
           (std::uint32_t(static_cast<unsigned char>(s[2])) << 8) |
           std::uint32_t(static_cast<unsigned char>(s[3]));
}

class StdMapColormap;

class ColorMap
{
  public:
    enum Colors : std::uint32_t
    {
        accent_1a,
        accent_1b,
        accent_1b_alpha_a,
        accent_1b_alpha_b,
        accent_1b_alpha_c,
        accent_2a,
        accent_2a_alpha_a,
        accent_2a_alpha_b,
        accent_2a_alpha_c,
        accent_2b,
        accent_2b_alpha_a,
        accent_2b_alpha_b,
        accent_2b_alpha_c,
        bg_main,
        bg_1,
        bg_2,
        bg_3,
        gutter_2,
        gutter_3,
        panel_outline_2,
        panel_outline_3,
        knob_fill,
        generic_content_highest,
        generic_content_high,
        generic_content_medium,
        generic_content_low,
        generic_content_lowest,
        grid_primary,
        grid_secondary,
        warning_1a,
        warning_1b,
    };
    static constexpr std::uint32_t colourCount{31};
    static constexpr std::size_t maxDocumentBytes{64 * 1024};

    static constexpr std::uint32_t wireframe{fourCC("wire")};
    static constexpr std::uint32_t fromFile{fourCC("fcmp")};
    static constexpr std::uint32_t custom{fourCC("cust")};

    virtual ~ColorMap() = default;
    /// The colour under the mouse: knob bodies hidden count as transparent, then brighter by
    /// the hover factor (darker by its opposite when it is negative).
    virtual Colour getHover(std::uint32_t id, float alpha = 1.f) const;
    /// The colour; an alpha other than exactly 1 scales the stored alpha.
    virtual Colour get(std::uint32_t id, float alpha = 1.f) const = 0;
    /// Ids above 30 are ignored.
    virtual void set(std::uint32_t id, Colour c) = 0;

    /// The key of a colour id, "error" above 30.
    static std::string colorName(std::uint32_t id);
    std::string toJson() const;

    std::uint32_t id{wireframe};
    bool hasKnobs{false};
    float hoverFactor{0.1f};
};

class StdMapColormap : public ColorMap
{
  public:
    StdMapColormap() { colours.fill(Colour::fromARGB(0xFFFF0000u)); }
    Colour get(std::uint32_t id, float alpha = 1.f) const override;
    void set(std::uint32_t id, Colour c) override;

    /// The colour object the map was read from, key to text.
    std::map<std::string, std::string> source;

  private:
    std::array<Colour, colourCount> colours{};
};

/// A theme document read, or why the text is not one.
struct ThemeReading
{
    std::unique_ptr<StdMapColormap> map;
    std::string error;
};

/// Reads a theme document; never throws. The result carries id 'wire'.
ThemeReading jsonToColormap(const std::string& text);

struct BuiltInTheme
{
    std::uint32_t id;
    const char* resource;
    const char* menuText;
};
/// The six built-in themes, in the Themes menu's order; the first is the default.
extern const std::array<BuiltInTheme, 6> builtInThemes;

/// Where built-in resources come from: the text under a name, or nothing.
using ResourceLookup = std::function<std::optional<std::string>(const std::string&)>;
/// A built-in theme by id: its resource read with the id set; an unknown id or an unreadable
/// resource gives the default theme (a warning for the latter); when even that cannot be read,
/// a map of opaque red with id 'wire'. `warn` receives the warnings.
std::unique_ptr<ColorMap> createColorMap(std::uint32_t id, const ResourceLookup& resources,
                                         const std::function<void(const std::string&)>& warn = {});
} // namespace klvn::ui::theme
