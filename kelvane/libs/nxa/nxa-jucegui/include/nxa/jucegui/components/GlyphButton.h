/*
 * nxa::jucegui::components::GlyphButton: the push button that shows one glyph, or two side by
 * side (style class "glyphbutton"); MenuButton: the push button that shows the current choice
 * with a small down triangle (style class "menubutton"). Both behave as every push button; a
 * glyph button also explains itself in a tooltip when the pointer rests on it.
 *
 * Threads: the message thread only.
 */
#pragma once

#include "nxa/jucegui/components/GlyphPainter.h"
#include "nxa/jucegui/components/TextPushButton.h"
#include "nxa/jucegui/components/TooltipHost.h"

namespace nxa::jucegui::components
{
/// Takes (difference / 2) off both ends of the longer side, so the rest is about square.
juce::Rectangle<int> fitToSquare(juce::Rectangle<int> r);

struct GlyphButton : public CallbackButtonComponent<GlyphButton>,
                     public style::ComponentStyleConsumer,
                     public style::SettingsConsumer,
                     public EditableComponentBase<GlyphButton>
{
    explicit GlyphButton(GlyphPainter::GlyphType g)
        : style::ComponentStyleConsumer("glyphbutton"), glyph(g)
    {
        explainOnIdleHover(*this, [this] { return explanation(); });
    }
    GlyphButton(GlyphPainter::GlyphType first, GlyphPainter::GlyphType second, int split)
        : style::ComponentStyleConsumer("glyphbutton"), glyph(first), secondGlyph(second),
          isDualGlyph(true), dualSplit(split)
    {
        explainOnIdleHover(*this, [this] { return explanation(); });
    }
    void paint(juce::Graphics& g) override;
    /// What the button's tooltip says when the pointer rests on it: `tooltip`, else the
    /// accessible title once one is set, else the name of its glyph (or glyphs).
    std::string explanation() const;

    std::string tooltip;

    int glyphInset{0};
    GlyphPainter::GlyphType glyph;
    GlyphPainter::GlyphType secondGlyph{GlyphPainter::UP};
    bool isDualGlyph{false};
    int dualSplit{0};
};

template <typename T>
struct MenuButtonPainter : public style::ComponentStyleConsumer, public style::SettingsConsumer
{
    MenuButtonPainter() : style::ComponentStyleConsumer("menubutton") {}
};

struct MenuButton : public CallbackButtonComponent<MenuButton>,
                    public MenuButtonPainter<MenuButton>,
                    public EditableComponentBase<MenuButton>
{
    void paint(juce::Graphics& g) override;

    bool isInactive{false};
    bool centerTextAndExcludeArrow{false};
};
} // namespace nxa::jucegui::components
