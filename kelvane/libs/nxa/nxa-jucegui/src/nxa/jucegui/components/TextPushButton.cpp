/*
 * Paints push buttons: a shaded body that other components can reuse, and a centred label in
 * colours that depend on mode, hover and enablement.
 */
#include "nxa/jucegui/components/TextPushButton.h"

namespace nxa::jucegui::components
{
void paintButtonBody(juce::Graphics& g, juce::Component& c, style::ComponentStyleConsumer& s,
                     bool pressed, bool hovered)
{
    const auto b =
        juce::Rectangle<int>(1, 1, std::max(c.getWidth() - 2, 0), std::max(c.getHeight() - 2, 0))
            .toFloat();
    const auto h = static_cast<float>(c.getHeight());
    auto fill = s.colour("fill");
    if (c.isEnabled())
    {
        // Pressed wins over hovered, and a disabled component keeps the plain fill.
        if (pressed)
            fill = s.colour("fill.pressed");
        else if (hovered)
            fill = s.colour("fill.hover");
    }
    g.setColour(fill);
    g.fillRoundedRectangle(b, 1.f);

    // Two fades over the flat fill give it relief: at height 20, one shades from 12 down to 20 and
    // the other covers the top 2 pixels. Pressing swaps light and dark, so the button looks
    // sunken.
    g.setGradientFill(juce::ColourGradient::vertical(
        fill.withAlpha(0.f), 0.6f * h, pressed ? fill.brighter(0.1f) : fill.darker(0.3f), h));
    g.fillRoundedRectangle(b, 1.f);
    g.setGradientFill(juce::ColourGradient::vertical(
        pressed ? fill.darker(0.2f) : fill.brighter(0.1f), 0.f, fill.withAlpha(0.f), 0.1f * h));
    g.fillRoundedRectangle(b, 1.f);

    g.setColour(s.colour("outline"));
    g.drawRoundedRectangle(b, 1.f, 1.f);
}

void drawFittedLabel(juce::Graphics& g, const std::string& text, juce::Rectangle<int> bounds)
{
    // The text is not scaled; the last argument lets JUCE shorten it with an ellipsis.
    g.drawText(juce::String::fromUTF8(text.c_str()), bounds, juce::Justification::centred, true);
}

void TextPushButton::paint(juce::Graphics& g)
{
    // VALUE_TEXT mode has no body, just text in the value colours.
    if (drawMode != VALUE_TEXT)
        paintButtonBody(g, *this, *this, isPressed, isHovered);
    g.setFont(font("labelfont"));
    juce::Colour text;
    if (isHovered && isEnabled())
        text = colour(drawMode == VALUE_TEXT ? "value.hover" : "labelcolor.hover");
    else
        text = colour(drawMode == VALUE_TEXT ? "value" : "labelcolor")
                   .withAlpha(isEnabled() ? 1.f : 0.5f);
    g.setColour(text);
    drawFittedLabel(g, label, getLocalBounds());
}
} // namespace nxa::jucegui::components
