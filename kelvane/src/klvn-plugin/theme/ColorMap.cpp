/*
 * Turns theme text into a table of colours and back, and loads a built-in theme by its id. Text
 * passes size and nesting checks before it reaches the JSON parser, then checks of its shape and
 * member types, and only then fills a StdMapColormap. Reading gives either a finished map or an
 * error, so callers do not see a half-filled one. Loading a built-in theme goes through the same
 * reader and falls back to the first table entry, then to a default map. Writing produces the
 * two-object array that the reader expects.
 */
#include "theme/ColorMap.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include <tao/json/from_string.hpp>
#include <tao/json/to_string.hpp>
#include <tao/json/value.hpp>

namespace klvn::ui::theme
{
namespace
{
// Indexed by colour id, so the order must follow the ids in ColorMap. An entry missing at the end
// would be a null pointer, which colorName would turn into a string. The names are also the keys
// in theme documents: after a rename, existing documents no longer set that colour.
constexpr const char* colourKeys[ColorMap::colourCount] = {
    "accent_1a",
    "accent_1b",
    "accent_1b_alpha_a",
    "accent_1b_alpha_b",
    "accent_1b_alpha_c",
    "accent_2a",
    "accent_2a_alpha_a",
    "accent_2a_alpha_b",
    "accent_2a_alpha_c",
    "accent_2b",
    "accent_2b_alpha_a",
    "accent_2b_alpha_b",
    "accent_2b_alpha_c",
    "bg_main",
    "bg_1",
    "bg_2",
    "bg_3",
    "gutter_2",
    "gutter_3",
    "panel_outline_2",
    "panel_outline_3",
    "knob_fill",
    "generic_content_highest",
    "generic_content_high",
    "generic_content_medium",
    "generic_content_low",
    "generic_content_lowest",
    "grid_primary",
    "grid_secondary",
    "warning_1a",
    "warning_1b",
};

// A theme document nests two levels; anything much deeper is refused before parsing, so that
// hostile text cannot exhaust the parser's stack.
constexpr int maxNesting{8};

// Counts open brackets in one pass without building anything. Eight levels pass and the ninth
// opening bracket is refused. Whether brackets match is left to the parser.
bool nestsTooDeep(const std::string& text)
{
    int depth = 0;
    bool inString = false, escaped = false;
    for (const char c : text)
    {
        if (inString)
        {
            // An escaped character never ends the string, so a bracket after an escaped quote is
            // still text. Of two backslashes the second is the escaped one, and a quote after them
            // closes the string.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            if (++depth > maxNesting)
                return true;
        }
        else if (c == ']' || c == '}')
            --depth;
    }
    return false;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/// The colour of a value: its first character skipped, then hexadecimal digits up to the first
/// other character (none reads as 0). Empty text and more than eight digits are refused.
std::optional<std::uint32_t> readColourText(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    std::uint32_t v = 0;
    int digits = 0;
    // Starts at 1 whatever the first character is. "#ff800010" gives 0xff800010, "#12g4" stops at
    // g and gives 0x12, and shorter text is not padded: "#ff8000" gives 0x00ff8000.
    for (std::size_t i = 1; i < text.size(); ++i)
    {
        const int d = hexDigit(text[i]);
        if (d < 0)
            break;
        // Eight digits fill the 32 bits; a ninth would shift the first one out. Leading zeros
        // count as digits too.
        if (++digits > 8)
            return std::nullopt;
        v = (v << 4) | static_cast<std::uint32_t>(d);
    }
    return v;
}

/// The leading decimal number of the text, as the C library reads it ("0.25x" is 0.25, text
/// without a number is 0), independent of the locale.
float readFloatText(std::string_view s)
{
    // std::from_chars accepts neither leading white space nor a plus sign, so both are removed by
    // hand first.
    while (!s.empty() && (s.front() == ' ' || (s.front() >= '\t' && s.front() <= '\r')))
        s.remove_prefix(1);
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    float v = 0.f;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // On this error from_chars leaves v unchanged, so the result is chosen here. "1e99" becomes
    // infinity, which jsonToColormap then refuses as not finite.
    if (r.ec == std::errc::result_out_of_range)
        return (!s.empty() && s.front() == '-') ? -HUGE_VALF : HUGE_VALF;
    return r.ec == std::errc{} ? v : 0.f;
}

// The pointer refers into v, so v must outlive it and stay unchanged. Null means the value is not
// an object.
const tao::json::value::object_t* objectOf(const tao::json::value& v)
{
    return v.is_object() ? &v.get_object() : nullptr;
}
} // namespace

// createColorMap uses entry 0 as its fallback, so the default theme must stay first.
const std::array<BuiltInTheme, 6> builtInThemes = {{
    {fourCC("wire"), "themes/wireframe-dark.json", "Default Colors"},
    {fourCC("kl1 "), "themes/KL1.json", "KL1 Colors"},
    {fourCC("cltc"), "themes/Celtic.json", "Celtic"},
    {fourCC("grlw"), "themes/Grayllow.json", "GrayLow"},
    {fourCC("lux2"), "themes/Lux2.json", "Lux2"},
    {fourCC("ocen"), "themes/Oceanor.json", "Oceanor"},
}};

std::string ColorMap::colorName(std::uint32_t id)
{
    return id < colourCount ? colourKeys[id] : "error";
}

// Without knobs the fill starts from fully transparent black. A positive factor brightens;
// otherwise its magnitude darkens, so -0.2 calls darker(0.2).
Colour ColorMap::getHover(std::uint32_t id, float alpha) const
{
    auto c = get(id, alpha);
    if (id == knob_fill && !hasKnobs)
        c = Colour{0, 0, 0, 0};
    return hoverFactor > 0.f ? c.brighter(hoverFactor) : c.darker(-hoverFactor);
}

Colour StdMapColormap::get(std::uint32_t id, float alpha) const
{
    // An unknown id shows as opaque red rather than reading past the array.
    if (id >= colourCount)
        return Colour::fromARGB(0xFFFF0000u);
    const auto c = colours[id];
    if (alpha == 1.f)
        return c;
    // Scales the stored alpha instead of replacing it: a stored 128 with alpha 0.5 gives about
    // 0.25.
    return c.withAlpha(static_cast<float>(c.a) / 255.f * alpha);
}

void StdMapColormap::set(std::uint32_t id, Colour c)
{
    if (id < colourCount)
        colours[id] = c;
}

std::string ColorMap::toJson() const
{
    tao::json::value colours = tao::json::empty_object;
    for (std::uint32_t i = 0; i < colourCount; ++i)
    {
        const auto c = get(i, 1.f);
        static constexpr char hex[] = "0123456789abcdef";
        std::string text = "#";
        // Alpha goes first, high digit before low, matching the order in which the eight digits
        // are read back.
        for (const auto byte : {c.a, c.r, c.g, c.b})
        {
            text += hex[byte >> 4];
            text += hex[byte & 15];
        }
        colours[colorName(i)] = text;
    }
    // Fixed notation of the largest float needs fewer than 50 characters, so 64 always suffice.
    // The decimal point does not depend on the locale: 0.25 becomes "0.250000".
    char buffer[64];
    const auto r =
        std::to_chars(buffer, buffer + sizeof(buffer), hoverFactor, std::chars_format::fixed, 6);
    // The factor is written as text because the reader refuses any member that is not a string.
    tao::json::value settings = {{"version", "2"}, {"hoverfactor", std::string(buffer, r.ptr)}};
    return tao::json::to_string(tao::json::value::array({settings, colours}), 3);
}

ThemeReading jsonToColormap(const std::string& text)
{
    ThemeReading result;
    // Moves the result out, so each use must return at once.
    const auto fail = [&result](std::string why)
    {
        result.map.reset();
        result.error = std::move(why);
        return std::move(result);
    };
    if (text.size() > ColorMap::maxDocumentBytes)
        return fail("the theme text is larger than 64 KB");
    if (nestsTooDeep(text))
        return fail("the theme text nests too deeply");
    tao::json::value doc;
    try
    {
        doc = tao::json::from_string(text);
    }
    catch (const std::exception& e)
    {
        return fail(std::string("the theme text is not JSON: ") + e.what());
    }
    if (!doc.is_array() || doc.get_array().size() != 2)
        return fail("a theme is an array of two objects");
    const auto* settings = objectOf(doc.get_array()[0]);
    const auto* colourObject = objectOf(doc.get_array()[1]);
    if (!settings || !colourObject)
        return fail("a theme is an array of two objects");
    // Checks unknown members as well, so the get_string calls below cannot meet another type.
    for (const auto* object : {settings, colourObject})
        for (const auto& [key, value] : *object)
            if (!value.is_string())
                return fail("the theme member \"" + key + "\" is not text");

    std::map<std::string, std::string> colours;
    for (const auto& [key, value] : *colourObject)
        colours[key] = value.get_string();
    // Fills in bg_main only when it is absent, and before the copy to source, so source holds the
    // filled-in value too.
    if (!colours.count("bg_main") && colours.count("bg_1"))
        colours["bg_main"] = colours["bg_1"];

    auto map = std::make_unique<StdMapColormap>();
    map->source = colours;
    // Names missing from the document keep the map's initial colour, while one unreadable known
    // colour refuses the whole theme. Unknown names stay in source but are not checked as colours.
    for (std::uint32_t i = 0; i < ColorMap::colourCount; ++i)
    {
        const auto it = colours.find(colourKeys[i]);
        if (it == colours.end())
            continue;
        const auto argb = readColourText(it->second);
        if (!argb)
            return fail("the theme colour \"" + it->first + "\" is not a colour");
        map->set(i, Colour::fromARGB(*argb));
    }
    if (const auto it = settings->find("hoverfactor"); it != settings->end())
    {
        const float f = readFloatText(it->second.get_string());
        if (!std::isfinite(f))
            return fail("the theme's hover factor is not a finite number");
        // Zero, which is also what text without a number reads as, leaves the map's initial hover
        // factor in place.
        if (f != 0.f)
            map->hoverFactor = f;
    }
    result.map = std::move(map);
    return result;
}

// Never returns null. Both callbacks may be empty: without a lookup each resource counts as
// missing, and without warn failures pass silently.
std::unique_ptr<ColorMap> createColorMap(std::uint32_t id, const ResourceLookup& resources,
                                         const std::function<void(const std::string&)>& warn)
{
    const auto read = [&](const BuiltInTheme& t) -> std::unique_ptr<ColorMap>
    {
        const auto text = resources ? resources(t.resource) : std::nullopt;
        if (!text)
        {
            if (warn)
                warn(std::string("Unable to resolve internal wireframe ") + t.resource);
            return nullptr;
        }
        auto reading = jsonToColormap(*text);
        if (!reading.map)
        {
            if (warn)
                warn(std::string("Unable to read internal theme ") + t.resource + ": " +
                     reading.error);
            return nullptr;
        }
        // The document carries no id, so it is set here. After a fallback the map has the
        // fallback's id, not the requested one.
        reading.map->id = t.id;
        return std::move(reading.map);
    };
    // The wireframe id is skipped because the fallback below reads it anyway; a failure would
    // otherwise be tried and reported twice.
    for (const auto& t : builtInThemes)
        if (t.id == id && t.id != ColorMap::wireframe)
            if (auto map = read(t))
                return map;
    if (auto map = read(builtInThemes[0]))
        return map;
    return std::make_unique<StdMapColormap>();
}
} // namespace klvn::ui::theme
