/*
 * nxa::jucegui::style::StyleSheet: where widgets find their colours and fonts, by class name and
 * property name.
 *
 * A sheet stores values for some (class, property) pairs; `getColour` and `getFont` look first
 * under the class itself, then through the classes the class registry makes it derive from
 * (nearest first). A pair found nowhere writes one line to the standard output (the caller's
 * source position, " COLOUR Missing : " or " FONT Missing : ", class "::" property) and gives
 * opaque red or a 36-point italic default font. Neither throws.
 *
 * Colours and fonts are plain values here so that sheets and theme documents need no toolkit;
 * the widgets convert them for drawing.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <source_location>
#include <string>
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
};

struct Font
{
    std::string typeface;
    float height{36.f};
    bool bold{false};
    bool italic{false};
    bool operator==(const Font&) const = default;
};

/// Which style classes a class derives from, for the lookup's fallback.
class ClassRegistry
{
  public:
    void declare(const std::string& cls, std::vector<std::string> bases);
    const std::vector<std::string>& basesOf(const std::string& cls) const;
    /// The class, then its bases breadth first, each once.
    std::vector<std::string> lookupOrder(const std::string& cls) const;

  private:
    std::map<std::string, std::vector<std::string>> bases;
};

class StyleSheet
{
  public:
    virtual ~StyleSheet() = default;

    /// The colour stored under exactly this class and property.
    virtual std::optional<Colour> findColour(const std::string& cls,
                                             const std::string& property) const = 0;
    virtual std::optional<Font> findFont(const std::string& cls,
                                         const std::string& property) const = 0;

    Colour getColour(const std::string& cls, const std::string& property,
                     std::source_location where = std::source_location::current()) const;
    Font getFont(const std::string& cls, const std::string& property,
                 std::source_location where = std::source_location::current()) const;

    ClassRegistry registry;

    static constexpr Colour missingColour{255, 255, 0, 0};
    static Font missingFont() { return Font{"", 36.f, false, true}; }
};
} // namespace nxa::jucegui::style
