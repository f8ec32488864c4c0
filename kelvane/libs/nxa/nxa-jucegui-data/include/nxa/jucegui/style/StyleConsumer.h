/*
 * nxa::jucegui::style::StyleConsumer: the styling base of every widget. It answers which colour
 * or font a named property has for its widget, through the sheet it holds or the one it inherits
 * from its nearest styled ancestor, under the widget's custom class when one is set and its style
 * class otherwise.
 *
 * The widget tells the consumer its styled parent (`styledParent`, the first ancestor in the
 * component tree that is a consumer); an inherited sheet is cached on first use, an empty answer
 * is not, so a sheet installed on an ancestor later is found by the next lookup. With no sheet in
 * reach a colour is opaque red and a font has height 1.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <array>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>

#include "nxa/jucegui/style/StyleSheet.h"

namespace nxa::jucegui::style
{
class StyleConsumer
{
  public:
    static constexpr std::size_t maxCustomClassBytes{256};

    explicit StyleConsumer(const char* styleClass) : styleClassName(styleClass) {}
    virtual ~StyleConsumer() = default;
    StyleConsumer(const StyleConsumer&) = delete;
    StyleConsumer& operator=(const StyleConsumer&) = delete;

    /// Re-reads what the widget caches from the sheet; nothing by default.
    virtual void onStyleChanged() {}

    /// The sheet in force for this widget, possibly none.
    std::shared_ptr<StyleSheet> style();
    Colour getColour(const std::string& property,
                     std::source_location where = std::source_location::current());
    Font getFont(const std::string& property,
                 std::source_location where = std::source_location::current());

    /// Installs a sheet on this consumer alone; the tree-wide install is the theme's.
    void setStyle(std::shared_ptr<StyleSheet> sheet) { ownSheet = std::move(sheet); }
    /// Keeps at most 256 bytes of the name, cut before a partial UTF-8 character; an empty name
    /// clears it. Allocates nothing.
    void setCustomClass(std::string_view name);
    std::string_view customClass() const { return {customClassText.data()}; }
    const char* styleClass() const { return styleClassName; }
    /// The class the sheet is asked under.
    std::string lookupClass() const;

  protected:
    /// The nearest ancestor of the widget that is a style consumer, or none.
    virtual StyleConsumer* styledParent() const { return nullptr; }

  private:
    std::shared_ptr<StyleSheet> ownSheet;
    std::array<char, maxCustomClassBytes + 1> customClassText{};
    const char* styleClassName;
};
} // namespace nxa::jucegui::style
