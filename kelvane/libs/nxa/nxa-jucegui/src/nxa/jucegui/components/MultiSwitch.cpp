/*
 * Draws a discrete value as a row or column of equal cells and sets it from the cell under the
 * mouse. Cell indices count from 0, so the source's minimum is subtracted or added wherever an
 * index meets a value. Pressing and dragging share setValueFromMouse(), which finds the cell
 * through cellAt(). A hidden source is neither drawn nor changed by the mouse.
 */
#include "nxa/jucegui/components/MultiSwitch.h"

#include "nxa/jucegui/components/TextPushButton.h"

namespace nxa::jucegui::components
{
namespace
{
// A null source counts as not hidden, so callers that go on to use it test for null themselves.
bool hidden(const data::Discrete* s)
{
    return s && s->isHidden();
}

/// The number of cells of a source, or 0 when its range holds fewer than two values.
int cellCount(const data::Discrete* s)
{
    if (!s || s->getMax() <= s->getMin())
        return 0;
    return s->getMax() - s->getMin() + 1;
}
} // namespace

void MultiSwitch::paint(juce::Graphics& g)
{
    // A missing source or a single-value range shows as solid red, and this comes before the
    // hidden test. A hidden source with a real range, or an inverted range, draws nothing.
    if (!source || source->getMin() == source->getMax())
    {
        g.fillAll(juce::Colour(0xFFFF0000));
        return;
    }
    if (source->isHidden() || source->getMax() < source->getMin())
        return;
    const int n = cellCount(source);
    const bool horizontal = direction == HORIZONTAL;
    const float W = static_cast<float>(std::max(getWidth() - 2, 0));
    const float H = static_cast<float>(std::max(getHeight() - 2, 0));
    // The cell length along the switch, inside a one pixel border. A width of 92 with three values
    // gives 30, with cells starting at 1, 31 and 61.
    const float c = (horizontal ? W : H) / static_cast<float>(n);
    const juce::Rectangle<float> area(1.f, 1.f, horizontal ? c * static_cast<float>(n) : W,
                                      horizontal ? H : c * static_cast<float>(n));
    g.setColour(colour("background"));
    g.fillRoundedRectangle(area, 3.f);

    // For a range of -1 to 1, value 0 is cell 1. A value outside the range matches no cell, so
    // none is drawn as selected.
    const int selected = source->getValue() - source->getMin();
    const float hover = horizontal ? hoverX : hoverY;
    g.setFont(font("labelfont"));
    for (int i = 0; i < n; ++i)
    {
        const float start = 1.f + static_cast<float>(i) * c;
        const auto cell = horizontal ? juce::Rectangle<float>(start, 1.f, c, H)
                                     : juce::Rectangle<float>(1.f, start, W, c);
        juce::Colour text;
        if (i == selected)
        {
            // The selection's colours as the sheet gives them; only a disabled switch sets
            // their alpha. The sheets' "valuebg" is a translucent tint of "value", so forcing it
            // opaque would draw the label in its own fill colour.
            auto fill = colour("valuebg");
            text = colour("value");
            if (!isEnabled())
            {
                fill = fill.withAlpha(0.5f);
                text = text.withAlpha(0.5f);
            }
            g.setColour(fill);
            g.fillRoundedRectangle(cell, 3.f);
        }
        else if (isEnabled() && isHovered && hover >= start && hover < start + c)
        {
            g.setColour(colour("unselected.hover"));
            g.fillRoundedRectangle(cell, 3.f);
            text = colour("labelcolor.hover");
        }
        else
            text = colour("labelcolor").withAlpha(isEnabled() ? 1.f : 0.5f);
        g.setColour(text);
        drawFittedLabel(g, source->valueToString(source->getMin() + i), cell.toNearestInt());
    }
    g.setColour(colour("outline"));
    g.drawRoundedRectangle(area, 2.f, 1.f);
}

// Turns a position along the switch into a cell index, or -1 when there are no cells or no size.
// It divides the full extent, border included: at 90 pixels and three cells, 65 gives 2. Positions
// outside are held to the end cells, so -5 gives 0 and 200 gives 2.
int MultiSwitch::cellAt(float along) const
{
    const int n = cellCount(source);
    const int extent = direction == HORIZONTAL ? getWidth() : getHeight();
    if (n <= 0 || extent <= 0)
        return -1;
    const double size = static_cast<double>(extent) / n;
    const double index = std::trunc(static_cast<double>(along) / size);
    return static_cast<int>(std::clamp(index, 0.0, static_cast<double>(n - 1)));
}

void MultiSwitch::setValueFromMouse(const juce::MouseEvent& e)
{
    const int index = cellAt(direction == HORIZONTAL ? e.position.x : e.position.y);
    // A null source has no cells and gives -1, so it is never dereferenced here. An unchanged
    // value is skipped, which keeps a drag within one cell from setting it repeatedly.
    if (index < 0 || source->getMin() + index == source->getValue())
        return;
    setValueFromUser(source->getMin() + index);
}

void MultiSwitch::mouseDown(const juce::MouseEvent& e)
{
    if (!source || hidden(source))
        return;
    // Cleared at each press. Once a popup press sets it, mouseDrag() leaves the value alone until
    // the next press.
    popupClickInProgress = false;
    if (!e.mods.isPopupMenu())
        setValueFromMouse(e);
    else
    {
        popupClickInProgress = true;
        onPopupMenu(e.mods);
    }
}

void MultiSwitch::mouseDrag(const juce::MouseEvent& e)
{
    if (!source || hidden(source))
        return;
    // JUCE sends no mouseMove during a drag, so the hover position is kept up to date here.
    hoverX = e.position.x;
    hoverY = e.position.y;
    if (!popupClickInProgress)
        setValueFromMouse(e);
    repaint();
}

void MultiSwitch::mouseUp(const juce::MouseEvent&)
{
    if (!hidden(source))
        repaint();
}

void MultiSwitch::mouseMove(const juce::MouseEvent& e)
{
    // Comes before the hidden test, so it also runs for a hidden switch.
    restartIdleOnMove(e.x, e.y);
    if (hidden(source))
        return;
    hoverX = e.position.x;
    hoverY = e.position.y;
    repaint();
}
} // namespace nxa::jucegui::components
