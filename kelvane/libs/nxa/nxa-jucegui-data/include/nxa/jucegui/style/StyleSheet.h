/*
 * nxa::jucegui::style::StyleSheet: where widgets find their colours and fonts, by class name and
 * property name.
 *
 * A sheet stores values for some (class, property) pairs; `getColourOptional` and
 * `getFontOptional` look first under the class itself, then through the bases that the
 * process-wide declarations give the class, depth first: each base with its own bases before the
 * next base, in declaration order, and the first value found wins. `getColour` and `getFont`
 * do the same; a pair found nowhere writes one warning line to the program's log (the caller's
 * source position, " COLOUR Missing : " or " FONT Missing : ", class "::" property) and gives
 * opaque red or a 36-high italic default font. None of them throws.
 *
 * Declarations are process-wide: `initializeStyleSheets` declares the library's classes, bases
 * and properties and then runs the program's own declarations. A (class, base) pair declared
 * again is kept once, so editors opened one after another in a process leave the inheritance
 * map as the first one made it.
 *
 * `StyleSheetBuiltInImpl` is the one concrete sheet: tables filled by `setColour` and `setFont`,
 * and the widget metrics. Each sheet memoises its lookups; every write and every new declaration
 * forgets the memo, so results never differ from an unmemoised walk.
 *
 * Colours and fonts are plain values here so that sheets and theme documents need no toolkit;
 * the widgets convert them for drawing.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <source_location>
#include <string>
#include <unordered_map>
#include <vector>

namespace nxa::jucegui::style
{
/// A colour as alpha, red, green and blue bytes.
struct Colour
{
    std::uint8_t a{255}, r{0}, g{0}, b{0};
    bool operator==(const Colour&) const = default;
    static constexpr Colour fromARGB(std::uint32_t argb)
    {
        return {static_cast<std::uint8_t>(argb >> 24), static_cast<std::uint8_t>(argb >> 16),
                static_cast<std::uint8_t>(argb >> 8), static_cast<std::uint8_t>(argb)};
    }
    constexpr std::uint32_t argb() const
    {
        return (std::uint32_t{a} << 24) | (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
    }
    /// The same colour with alpha `alpha` (0 or less gives 0, 1 or more 255, else the product
    /// with 255 rounded to the nearest, halves to even).
    Colour withAlpha(float alpha) const;
    /// Each of red, green and blue moved towards 255: 255 - (255 - x) / (1 + amount), truncated.
    Colour brighter(float amount) const;
    /// Each of red, green and blue divided by 1 + amount, truncated.
    Colour darker(float amount) const;
};

struct Font
{
    /// A family embedded in the widget library or the system's; empty for the default typeface.
    std::string typeface;
    float height{36.f};
    bool bold{false};
    bool italic{false};
    /// The weight's style name of an embedded family ("Medium", "Light"); empty for Regular or,
    /// with `bold`, Bold.
    std::string style{};
    /// True when `height` is a point height rather than the font's height.
    bool pointHeight{false};
    float kerning{0.f};
    bool operator==(const Font&) const = default;
};

/// Which style classes a class derives from, for the lookup's fallback.
class ClassRegistry
{
  public:
    /// Appends `base` to the class's bases unless the pair is already there.
    void extend(const std::string& cls, const std::string& base);
    const std::vector<std::string>& basesOf(const std::string& cls) const;
    /// Counts every change, so that memoised lookups know when to forget.
    std::uint64_t generation() const { return changes; }
    std::size_t pairCount() const;

  private:
    std::unordered_map<std::string, std::vector<std::string>> bases;
    std::uint64_t changes{0};
};

class StyleSheet
{
  public:
    enum BuiltInTypes : std::int32_t
    {
        DARK = 0,
        LIGHT = 1,
        EMPTY = 2
    };

    /// Builds the declarations of one class: its bases and its properties.
    class Declaration
    {
      public:
        explicit Declaration(std::string c) : cls(std::move(c)) {}
        Declaration& withBaseClass(const std::string& base);
        Declaration& withProperty(const std::string& property);

      private:
        std::string cls;
    };

    virtual ~StyleSheet() = default;

    /// The colour stored under exactly this class and property.
    virtual std::optional<Colour> findColour(const std::string& cls,
                                             const std::string& property) const = 0;
    virtual std::optional<Font> findFont(const std::string& cls,
                                         const std::string& property) const = 0;

    /// True only when the sheet itself holds the pair; bases are not consulted.
    bool hasColour(const std::string& cls, const std::string& property) const
    {
        return findColour(cls, property).has_value();
    }
    bool hasFont(const std::string& cls, const std::string& property) const
    {
        return findFont(cls, property).has_value();
    }
    std::optional<Colour> getColourOptional(const std::string& cls,
                                            const std::string& property) const;
    std::optional<Font> getFontOptional(const std::string& cls, const std::string& property) const;

    Colour getColour(const std::string& cls, const std::string& property,
                     std::source_location where = std::source_location::current()) const;
    Font getFont(const std::string& cls, const std::string& property,
                 std::source_location where = std::source_location::current()) const;

    int getSliderGutterWidth() const { return sliderGutterWidth; }
    int getSliderHandleRadius() const { return sliderHandleRadius; }
    /// The small width below the size threshold, the large one from it up.
    int getKnobGutterWidth(int knobWidth) const
    {
        return knobWidth < knobGutterSizeThreshold ? knobGutterWidthSmall : knobGutterWidth;
    }
    void setSliderGutterWidth(int w) { sliderGutterWidth = w; }
    void setSliderHandleRadius(int r) { sliderHandleRadius = r; }
    void setKnobGutterWidths(int large, int small, int threshold)
    {
        knobGutterWidth = large;
        knobGutterWidthSmall = small;
        knobGutterSizeThreshold = threshold;
    }

    static constexpr Colour missingColour{255, 255, 0, 0};
    static Font missingFont() { return Font{"", 36.f, false, true}; }

    /// The process-wide inheritance map that every lookup consults.
    static ClassRegistry& declarations();
    /// Declares the library's classes, bases and properties, then runs the program's own
    /// declarations (when given).
    static void initializeStyleSheets(const std::function<void()>& userClassInitializer);
    static Declaration addClass(const std::string& cls);
    static void extendInheritanceMap(const std::string& derived, const std::string& base);
    /// Every (class, property) pair declared so far, in byte order.
    static const std::set<std::pair<std::string, std::string>>& declaredProperties();

  protected:
    /// Turns on the memo of fallback lookups; only for sheets whose every write calls
    /// `forgetLookups`.
    void memoiseLookups() { memoise = true; }
    void forgetLookups() const;

  private:
    template <typename T, typename Find>
    std::optional<T> walk(const std::string& cls, const std::string& property, Find&& find,
                          std::unordered_map<std::string, std::optional<T>>& memo) const;
    mutable std::unordered_map<std::string, std::optional<Colour>> colourMemo;
    mutable std::unordered_map<std::string, std::optional<Font>> fontMemo;
    mutable std::uint64_t memoGeneration{~std::uint64_t{0}};
    bool memoise{false};

    int sliderGutterWidth{8};
    int sliderHandleRadius{7};
    int knobGutterWidth{5};
    int knobGutterWidthSmall{3};
    int knobGutterSizeThreshold{21};
};

/// The library's concrete sheet: colours and fonts stored by class and property.
class StyleSheetBuiltInImpl : public StyleSheet
{
  public:
    StyleSheetBuiltInImpl() { memoiseLookups(); }
    std::optional<Colour> findColour(const std::string& cls,
                                     const std::string& property) const override;
    std::optional<Font> findFont(const std::string& cls,
                                 const std::string& property) const override;

    void setColour(const std::string& cls, const std::string& property, Colour c);
    /// Stores the font and records its height, from which height adjustments are taken.
    void setFont(const std::string& cls, const std::string& property, const Font& f);
    /// Every stored font takes this family and style and keeps its height.
    void replaceFontsWithTypeface(const std::string& typeface, const std::string& style = {});
    /// Every stored font gets its recorded height plus `delta` (clamped to 0.1 .. 10000), so
    /// that repeated calls do not add up.
    void setFontHeightAdjustment(float delta);
    void setFontKerning(float kerning);

    /// Writes the palette of the library's dark or light sheet.
    void fillDarkPalette();
    void fillLightPalette();

  private:
    using Key = std::pair<std::string, std::string>;
    struct KeyHash
    {
        std::size_t operator()(const Key& k) const
        {
            return std::hash<std::string>{}(k.first) * 31u ^ std::hash<std::string>{}(k.second);
        }
    };
    std::unordered_map<Key, Colour, KeyHash> colours;
    std::unordered_map<Key, Font, KeyHash> fonts;
    std::unordered_map<Key, float, KeyHash> fontHeights;
};
} // namespace nxa::jucegui::style
