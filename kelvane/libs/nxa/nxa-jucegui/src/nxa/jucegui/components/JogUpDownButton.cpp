/*
 * Shows a discrete value as text with a left and a right arrow square that step it down or up. The
 * squares from leftArrow() and rightArrow() serve both painting and hit tests, so the two stay in
 * step. Menus open on the press, while stepping waits for the release. A popupMenuBuilder, when
 * set, takes over both the choice of the next value and the menu.
 */
#include "nxa/jucegui/components/JogUpDownButton.h"

#include "nxa/jucegui/components/GlyphPainter.h"

namespace nxa::jucegui::components
{
namespace
{
// Leaves one pixel free above and below, and gives 0 for a component too low to hold an arrow.
int arrowSide(int h)
{
    return std::max(0, h - 2);
}

// The right edge is exclusive, so adjoining squares never share a pixel and an empty square
// contains nothing. The y test relies on the squares starting at y = 1.
bool inSquare(const juce::Rectangle<int>& sq, const juce::Point<int>& p)
{
    return p.x >= sq.getX() && p.x < sq.getX() + sq.getWidth() && p.y >= 1 && p.y <= sq.getHeight();
}
} // namespace

juce::Rectangle<int> JogUpDownButton::rightArrow() const
{
    const int a = arrowSide(getHeight());
    // At 100 by 20 the side is 18, so the right arrow starts at 98 + 1 - 18 = 81. With
    // arrowsOnRight the left one starts at 63 and touches it.
    return {std::max(0, getWidth() - 2) + 1 - a, 1, a, a};
}

juce::Rectangle<int> JogUpDownButton::leftArrow() const
{
    const int a = arrowSide(getHeight());
    return {arrowsOnRight ? std::max(0, getWidth() - 2) + 1 - 2 * a : 1, 1, a, a};
}

bool JogUpDownButton::isOverJogArrow(const juce::Point<int>& p) const
{
    return inSquare(leftArrow(), p) || inSquare(rightArrow(), p);
}

void JogUpDownButton::mouseDown(const juce::MouseEvent& e)
{
    if (!source)
        return;
    // A plain press on an arrow does nothing yet; mouseUp() does the step.
    if (e.mods.isPopupMenu() || !isOverJogArrow(e.getPosition()))
        showPopup(e.mods);
}

void JogUpDownButton::mouseUp(const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu() || !source)
        return;
    const auto p = e.getPosition();
    // The release position decides the direction. The right square is tested first, so it wins
    // where a narrow component makes the two overlap.
    const int dir = inSquare(rightArrow(), p) ? 1 : inSquare(leftArrow(), p) ? -1 : 0;
    if (dir == 0)
        return;
    if (onBeginEdit)
        onBeginEdit();
    if (popupMenuBuilder)
    {
        // The builder must hold the current source before it is asked for the next value.
        popupMenuBuilder->source = source;
        source->setValueFromGUI(popupMenuBuilder->jog(source->getValue(), dir));
    }
    else
    {
        source->jog(dir);
        repaint();
    }
    if (onEndEdit)
        onEndEdit();
}

void JogUpDownButton::showPopup(const juce::ModifierKeys&)
{
    if (popupMenuBuilder)
    {
        popupMenuBuilder->source = source;
        popupMenuBuilder->showMenu(this);
    }
    else if (onCustomPopup)
        onCustomPopup();
    else
    {
        DiscreteParamMenuBuilder builder;
        builder.source = source;
        builder.showMenu(this);
    }
}

// Drops one character at a time from the end until the text plus ellipsis fits, so the longest
// fitting prefix wins. If not even one character fits, the bare ellipsis is returned, however
// narrow the width.
juce::String JogUpDownButton::fitWithEllipsis(const juce::String& text, const juce::Font& f,
                                              int width)
{
    if (f.getStringWidthFloat(text) <= static_cast<float>(width))
        return text;
    const juce::String ellipsis = juce::String::charToString(static_cast<juce::juce_wchar>(0x2026));
    for (int n = text.length() - 1; n > 0; --n)
    {
        const auto candidate = text.substring(0, n) + ellipsis;
        if (f.getStringWidthFloat(candidate) <= static_cast<float>(width))
            return candidate;
    }
    return ellipsis;
}

void JogUpDownButton::paint(juce::Graphics& g)
{
    const float alpha = isEnabled() ? 1.f : 0.5f;
    const auto inner =
        juce::Rectangle<int>(1, 1, std::max(getWidth() - 2, 0), std::max(getHeight() - 2, 0));
    g.setColour(colour("fill").withMultipliedAlpha(alpha));
    g.fillRoundedRectangle(inner.toFloat(), 1.5f);
    if (!source)
        return;
    const auto label = colour("labelcolor");
    const auto text = isHovered ? colour("labelcolor.hover") : label;
    const auto highlight = isHovered ? colour("jogbutton.hover") : label;
    const auto left = leftArrow(), right = rightArrow();

    const int textX = left.getRight() + 2;
    const auto space = juce::Rectangle<int>(
        textX, inner.getY(), std::max(right.getX() - 2 - textX, 0), inner.getHeight());
    const auto f = font("labelfont");
    g.setFont(f);
    g.setColour(text.withMultipliedAlpha(alpha));
    g.drawText(fitWithEllipsis(juce::String::fromUTF8(source->getValueAsString().c_str()), f,
                               space.getWidth()),
               space, juce::Justification::centred, false);

    auto arrowColour = [&](const juce::Rectangle<int>& sq, int end)
    {
        // At the end of a range that does not wrap, the arrow is dimmed and shows no hover.
        if (!source->jogWrapsAtEnd && source->getValue() == end)
            return label.withAlpha(0.5f);
        // Hover looks at x alone, unlike the click test, which also checks y.
        const bool over = isHovered && hoverX >= static_cast<float>(sq.getX()) &&
                          hoverX < static_cast<float>(sq.getRight());
        return (over ? highlight : label).withMultipliedAlpha(alpha);
    };
    GlyphPainter::paintGlyph(g, left, GlyphPainter::LEFT, arrowColour(left, source->getMin()));
    GlyphPainter::paintGlyph(g, right, GlyphPainter::RIGHT, arrowColour(right, source->getMax()));
}
} // namespace nxa::jucegui::components
