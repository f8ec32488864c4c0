/*
 * nxa::jucegui::components::GlyphPainter: the widget library's icons. Seven kinds are drawn with
 * vector calls, the others are SVG resources under "res/glyphs/" drawn in one placeholder colour
 * (#AFAFAF) that the painter swaps for the requested one. The component form shows one glyph in
 * the sheet's "labelcolor" (style class "glyph"); given a tooltip, it says what it stands for
 * when the pointer rests on it. It is no control: presses and drags on it go to the component it
 * sits on.
 *
 * A missing resource paints a red rectangle, an unparsable one an orchid rectangle, and a kind
 * outside the enumeration a red and black target; nothing throws or logs.
 *
 * Threads: the message thread only (the parsed glyphs are cached there).
 */
#pragma once

#include <string>

#include "nxa/jucegui/components/WithIdleTimer.h"
#include "nxa/jucegui/style/StyledComponent.h"

namespace nxa::jucegui::components
{
struct GlyphPainter : public juce::Component,
                      public style::ComponentStyleConsumer,
                      public style::SettingsConsumer,
                      public WithIdleTimer
{
    enum GlyphType
    {
        UP,
        DOWN,
        LEFT,
        RIGHT,
        ELLIPSIS_H,
        ELLIPSIS_V,
        UP_DOWN,
        LEFT_RIGHT,
        PLUS,
        MINUS,
        PLUS_MINUS,
        REVERSE,
        FORWARD_BACKWARD,
        PAN,
        VOLUME,
        TUNING,
        METRONOME,
        KEYBOARD,
        ARROW_LTOR,
        ADD_MOD,
        MUL_MOD,
        STEP_COUNT,
        SMALL_POWER_LIGHT,
        SMALL_POWER_LIGHT_OFF,
        ROUTING_PRE_FX,
        ROUTING_PRE_FADER,
        ROUTING_POST_FADER,
        FOLDER,
        FILE_MUSIC,
        FAVORITE,
        SAVE,
        SEARCH,
        SETTINGS,
        CLOSE,
        EDIT,
        SHOW_INFO,
        LINK,
        LOCK,
        PIN,
        UNPIN,
        POWER,
        MEMORY,
        MIDI,
        SPEAKER,
        PORTAMENTO,
        CURVE,
        POLYPHONY,
        FIVE_DOTS,
        FREEZE,
        NOTE_PRIORITY,
        ARCS_UP,
        ARCS_SIDES,
        THREE_BARS,
        EXCLUSIVE_GROUP,
        GRELLIS_LOGO,
        KELVANE_LOGO
    };
    static constexpr int numGlyphTypes{KELVANE_LOGO + 1};

    explicit GlyphPainter(GlyphType g);
    void paint(juce::Graphics& g) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;

    static void paintGlyph(juce::Graphics& g, const juce::Rectangle<int>& into, GlyphType type,
                           const juce::Colour& as);
    static void paintSvgGlyph(juce::Graphics& g, const juce::Rectangle<int>& into,
                              const std::string& path, const juce::Colour& placeholder, int width,
                              int height, const juce::Colour& as);
    /// "res/glyphs/" and the kind's name in lower case with hyphens; empty for vector kinds.
    static std::string resourcePathFor(GlyphType type);
    /// What the glyph shows, in words ("Lock", "Pre-fader routing"): the tooltip of an icon
    /// button that has no explanation of its own. Empty outside the enumeration.
    static std::string glyphName(GlyphType type);

    GlyphType glyph;
    /// What the glyph stands for, shown in a tooltip when the pointer rests on it (none when
    /// empty).
    std::string tooltip;
};
} // namespace nxa::jucegui::components
