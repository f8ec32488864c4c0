/*
 * Paints push buttons that show one glyph, two glyphs side by side, or a text label with a small
 * menu arrow, and supplies a text explaining a glyph button. Glyphs go through GlyphPainter after
 * their area is reduced to a near-square. Colours follow the hover, enabled and inactive states.
 */
#include "nxa/jucegui/components/GlyphButton.h"

namespace nxa::jucegui::components
{
juce::Rectangle<int> fitToSquare(juce::Rectangle<int> r)
{
    // Half the difference is cut from each side of the longer dimension. With 30 by 21, d is 4 and
    // the result is 22 by 21, so an odd difference leaves one extra pixel.
    const int d = std::abs(r.getWidth() - r.getHeight()) / 2;
    if (r.getWidth() > r.getHeight())
        return {r.getX() + d, r.getY(), std::max(r.getWidth() - 2 * d, 0), r.getHeight()};
    return {r.getX(), r.getY() + d, r.getWidth(), std::max(r.getHeight() - 2 * d, 0)};
}

std::string GlyphButton::explanation() const
{
    if (!tooltip.empty())
        return tooltip;
    // The push buttons' placeholder title explains nothing.
    if (getTitle().isNotEmpty() && getTitle() != "Unlabeled Callback Button")
        return getTitle().toStdString();
    if (!isDualGlyph)
        return GlyphPainter::glyphName(glyph);
    // The second name is put in lower case so the pair reads as one phrase, such as "Up, down".
    return GlyphPainter::glyphName(glyph) + ", " +
           juce::String(GlyphPainter::glyphName(secondGlyph)).toLowerCase().toStdString();
}

void GlyphButton::paint(juce::Graphics& g)
{
    paintButtonBody(g, *this, *this, isPressed, isHovered);
    const auto c = isHovered && isEnabled()
                       ? colour("labelcolor.hover")
                       : colour("labelcolor").withAlpha(isEnabled() ? 1.f : 0.5f);
    if (!isDualGlyph)
    {
        const auto inner =
            juce::Rectangle<int>(glyphInset, glyphInset, std::max(getWidth() - 2 * glyphInset, 0),
                                 std::max(getHeight() - 2 * glyphInset, 0));
        GlyphPainter::paintGlyph(g, fitToSquare(inner), glyph, c);
        return;
    }
    if (dualSplit <= 0)
        dualSplit = getWidth() / 2;
    const int split = dualSplit;
    GlyphPainter::paintGlyph(g, fitToSquare({0, 0, std::max(split, 0), getHeight()}), glyph, c);
    GlyphPainter::paintGlyph(
        g, fitToSquare({split, 0, std::max(getWidth() - split, 0), getHeight()}), secondGlyph, c);
}

void MenuButton::paint(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const auto body = juce::Rectangle<int>(1, 1, std::max(w - 2, 0), std::max(h - 2, 0));
    auto text = colour(isHovered ? "labelcolor.hover" : "labelcolor");
    auto arrow = colour(isHovered ? "menuarrow.hover" : "labelcolor");
    if (!isEnabled())
        text = text.withAlpha(0.5f);
    g.setColour(colour("fill"));
    g.fillRoundedRectangle(body.toFloat(), 1.5f);
    g.setFont(font("labelfont"));
    // withAlpha sets the opacity and does not multiply it, so a button that is both disabled and
    // inactive still has half-opaque text.
    if (isInactive)
        text = text.withAlpha(0.5f);
    g.setColour(text);
    const auto s = juce::String::fromUTF8(label.c_str());
    if (centerTextAndExcludeArrow)
    {
        g.drawText(s, body, juce::Justification::centred, true);
        return;
    }
    // The text stops where the arrow starts. At a width of 100 it covers x from 5 to 89, and the
    // arrow runs from 89 to 95.
    g.drawText(s, juce::Rectangle<int>(5, 1, std::max(w - 16, 0), std::max(h - 2, 0)),
               juce::Justification::centredLeft, true);
    const float R = static_cast<float>(1 + std::max(w - 6, 0));
    const float cy = static_cast<float>(1 + (h - 2) / 2);
    juce::Path p;
    p.addTriangle(R - 6.f, cy - 2.f, R, cy - 2.f, R - 3.f, cy + 2.f);
    g.setColour(arrow.withAlpha(isEnabled() ? arrow.getFloatAlpha() : 0.5f));
    g.fillPath(p);
}
} // namespace nxa::jucegui::components
