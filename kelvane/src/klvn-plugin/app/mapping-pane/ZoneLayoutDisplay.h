/*
 * The mapping tab's zone map and keyboard strip on JUCE: they paint what `ZoneLayoutGestures`
 * and `ZoneLayoutKeyboardLogic` hold and hand them the mouse. Colours come from the editor's
 * active colour map by key.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <functional>
#include <string>
#include <unordered_map>

#include <juce_gui_basics/juce_gui_basics.h>

#include "theme/ColorMap.h"
#include "mapping-pane-logic/MappingPaneLogic.h"

namespace klvn::ui::app::edit_screen
{
/// The editor's active colour map, asked for at each paint (a theme change replaces the map).
using ColourSource = std::function<const theme::ColorMap&()>;

class LayerCanvas;

/// The keys and buttons of a mouse event as the gestures read them.
PointerModifiers modifiersOf(const juce::MouseEvent& e);
/// The modifier keys held now (drags and drops carry none of their own).
PointerModifiers currentPointerModifiers();

class ZoneLayoutDisplay : public juce::Component
{
  public:
    ZoneLayoutDisplay(MappingDisplayModel& owner, ColourSource colours);

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;

    /// The owner took a new zone list: every 50 lists, names no zone has any more are dropped
    /// from the label cache.
    void zoneSummariesChanged();
    void setHorizontalView(double offset, double zoom);
    void setVerticalView(double offset, double zoom);

    ZoneLayoutGestures gestures;
    /// The playing voices per zone, for the voice marks (empty: none drawn).
    std::function<int(const WireZoneAddress&)> voiceCountForZone;

  private:
    juce::Colour colour(std::uint32_t id, float alpha = 1.f) const;
    void paintZone(LayerCanvas& canvas, const ZoneMappingSummary& z, juce::Colour fill,
                   juce::Colour outline) const;
    void drawZoneLabel(LayerCanvas& canvas, const juce::Rectangle<float>& r,
                       const std::string& text, juce::Colour c);
    void drawVoiceMarks(juce::Graphics& g, const juce::Rectangle<float>& r, int count) const;
    void paintDropPreview(juce::Graphics& g);

    MappingDisplayModel& owner;
    ColourSource colours;
    /// A name laid out once, with its bounding box.
    struct NameRun
    {
        juce::GlyphArrangement run;
        juce::Rectangle<float> bounds;
    };
    std::unordered_map<std::string, NameRun> nameGlyphCache;
    /// The key of the label being looked up, kept to save building a string per zone.
    std::string labelKey;
    /// A label as drawn: its picture, the picture's corner relative to the run's frame, and the
    /// frame's place relative to the centre of the visible part of the zone.
    struct LabelImage
    {
        juce::Image image;
        juce::Point<float> origin;
        juce::Point<float> placement;
    };
    std::unordered_map<std::string, LabelImage> labelImageCache;
    int summaryUpdateCount{0};

    /// The grid, zones and labels as last drawn, and what they were drawn from: a repaint that
    /// changes none of it (voices playing, a band being dragged) only copies the picture.
    void paintZoneLayer(LayerCanvas& canvas, const std::vector<const ZoneMappingSummary*>& shown);
    std::uint64_t layerKey(const std::vector<const ZoneMappingSummary*>& shown, float scale) const;
    juce::Image zoneLayer;
    std::uint64_t zoneLayerKey{0};

  public:
    /// How many times the zone picture was drawn again (a repaint that changed nothing copies it).
    int zoneLayerRedraws{0};
};

class ZoneLayoutKeyboard : public juce::Component
{
  public:
    ZoneLayoutKeyboard(MappingDisplayModel& owner, ColourSource colours);
    ~ZoneLayoutKeyboard() override;

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    /// A strip that is hidden lets its note go.
    void visibilityChanged() override;

    /// Paints the keys (their voices in `logic.voiceStates`, the selected part's keyswitches,
    /// the lead zone's root key and the roots of a drop being previewed) and the octave labels.
    ZoneLayoutKeyboardLogic logic;

  private:
    ColourSource colours;
    /// The octave labels as last drawn, at the screen's pixel density, and what they were drawn
    /// from (size, view, octave offset, density): a repaint for a voice only copies them.
    juce::Image labelLayer;
    std::array<double, 6> labelKey{};
};
} // namespace klvn::ui::app::edit_screen
