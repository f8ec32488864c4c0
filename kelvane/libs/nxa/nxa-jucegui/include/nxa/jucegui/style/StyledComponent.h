/*
 * Style sheets on JUCE components: a widget derives from `juce::Component` and from
 * `ComponentStyleConsumer`, which finds the widget's styled parent through the component tree and
 * answers colours and fonts as JUCE values.
 *
 * `installStyle` installs a sheet on a component's whole tree: every style consumer met depth
 * first receives the sheet (and its `onStyleChanged`), plain components are searched further
 * down, and the root repaints when showing. `installSettings` does the same for the settings.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <memory>
#include <source_location>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "nxa/jucegui/style/Settings.h"
#include "nxa/jucegui/style/StyleConsumer.h"

namespace nxa::jucegui::style
{
juce::Colour toJuceColour(const Colour& c);
/// A sheet's font as a JUCE font. A family embedded in the library (its files under
/// "fonts/<Family>/<Family>-<Style>.ttf" or ".otf") is drawn from those files, so that
/// text looks the same on every machine; any other family is the system's.
juce::Font toJuceFont(const Font& f);
/// The embedded typeface of a family, bold or regular; none when the library holds no such file.
juce::Typeface::Ptr embeddedTypeface(const std::string& family, bool bold);
/// The embedded typeface of a family in a weight named by its style ("Medium", "Light").
juce::Typeface::Ptr embeddedTypeface(const std::string& family, const std::string& style);

/// The library's shared sheet of that type, made on first request: `DARK` and `LIGHT` with their
/// palettes, any other type empty. JUCE's shutdown empties the cache.
std::shared_ptr<StyleSheet> getBuiltInStyleSheet(StyleSheet::BuiltInTypes type);

/// The component itself when it is a style consumer, else its nearest ancestor that is one.
StyleConsumer* nearestStyleConsumer(juce::Component* c);

void installStyle(juce::Component& root, const std::shared_ptr<StyleSheet>& sheet);
/// Calls `onStyleChanged` on every style consumer below the component.
void notifyOnStyleChanged(juce::Component& root);
void installSettings(juce::Component& root, const std::shared_ptr<Settings>& settings);

class ComponentStyleConsumer : public StyleConsumer
{
  public:
    using StyleConsumer::StyleConsumer;

    juce::Colour colour(const std::string& property,
                        std::source_location where = std::source_location::current())
    {
        return toJuceColour(getColour(property, where));
    }
    juce::Font font(const std::string& property,
                    std::source_location where = std::source_location::current())
    {
        return toJuceFont(getFont(property, where));
    }

  protected:
    StyleConsumer* styledParent() const override;
};
} // namespace nxa::jucegui::style
