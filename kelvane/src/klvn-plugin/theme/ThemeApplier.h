/*
 * klvn::ui::theme::ThemeApplier: the sampler editor's styling service. It owns the active colour
 * map, writes it into the editor's own style sheet (every run rewrites the same entries, so a
 * result never depends on earlier runs), declares once per process the custom style classes with
 * which panes restyle families of widgets, and names the editor's embedded typefaces.
 *
 * Each editor has its own applier and its own sheet, so two editors in one process keep their
 * own themes.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <memory>

#include "theme/ColorMap.h"
#include "nxa/jucegui/style/StyleConsumer.h"

namespace juce
{
class Component;
}

namespace klvn::ui::theme
{
class ThemeApplier
{
  public:
    using Sheet = nxa::jucegui::style::StyleSheetBuiltInImpl;
    using Font = nxa::jucegui::style::Font;

    /// Declares the custom classes unless this process already did, and starts with the
    /// default theme read from `resources`.
    explicit ThemeApplier(const ResourceLookup& resources);

    /// Declares the custom classes and their bases (once per process).
    static void declareCustomClasses();

    /// Writes the whole mapping of the active colour map into `sheet`.
    void applyColorMapToStyleSheet(Sheet& sheet) const;
    /// Makes `map` the active colour map (it must exist) and writes it into `sheet`.
    void recolorStylesheetWith(std::unique_ptr<ColorMap> map, Sheet& sheet);

    // Families of widgets restyled by custom classes: each walks the component and all its
    // descendants (ThemeFamilies.cpp, with the widgets).
    static void applyZoneMultiScreenModulationTheme(juce::Component& c);
    static void applyGroupMultiScreenModulationTheme(juce::Component& c);
    static void applyZoneMultiScreenTheme(juce::Component& c);
    static void applyGroupMultiScreenTheme(juce::Component& c);
    static void applyVariantTheme(juce::Component& c);
    static void applyHeaderTheme(juce::Component& c);
    static void applyChannelStripTheme(juce::Component& c);
    static void applyAuxChannelStripTheme(juce::Component& c);
    static void applyUtilLabelHighlight(nxa::jucegui::style::StyleConsumer& w)
    {
        w.setCustomClass("util.label.highlight");
    }
    static void applyHeaderMenuButtonAccent(nxa::jucegui::style::StyleConsumer& w)
    {
        w.setCustomClass("header.menubutton.accent");
    }
    static void applyHeaderPanicButton(nxa::jucegui::style::StyleConsumer& w)
    {
        w.setCustomClass("header.textbutton.panic");
    }
    /// A mixer strip's effect slot button: the menu button in a smaller font, so that the effect
    /// names fit the strip.
    static void applyChannelStripSlotButton(nxa::jucegui::style::StyleConsumer& w)
    {
        w.setCustomClass("channelstrip.menubutton");
    }

    const ColorMap& colorMap() const { return *colors; }
    ColorMap& colorMap() { return *colors; }

    static Font interBoldFor(int size) { return {"Inter", float(size), false, false, "Bold"}; }
    static Font interMediumFor(int size) { return {"Inter", float(size), false, false, "Medium"}; }
    static Font interRegularFor(int size)
    {
        return {"Inter", float(size), false, false, "Regular"};
    }
    static Font interLightFor(int size) { return {"Inter", float(size), false, false, "Light"}; }
    static Font monospaceFor(int size)
    {
        return {"AnonymousPro", float(size), false, false, "Regular"};
    }

  private:
    std::unique_ptr<ColorMap> colors;
};
} // namespace klvn::ui::theme
