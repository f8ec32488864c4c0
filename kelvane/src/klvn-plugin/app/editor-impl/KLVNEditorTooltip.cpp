/*
 * The editor's one shared tooltip: its contents and its placement beside a component.
 */
#include "editor-impl/KLVNEditor.h"

#include "editor-shared-ui/LayoutControlWidgets.h"

namespace klvn::ui::app
{
namespace
{
using Row = nxa::jucegui::components::ToolTip::Row;

// The bits of "klvn-tooltip-position".
constexpr int above{1}, below{2}, left{4}, right{8}, vcenter{16}, hcenter{32};

/// Where a tooltip of tw x th goes beside a component at `c` (editor coordinates): by the
/// placement bits when the component has them; otherwise at `at` (editor coordinates) when
/// given, else at the component's right edge, tops aligned.
juce::Rectangle<int> tooltipBounds(juce::Rectangle<int> c, int tw, int th, std::optional<int> bits,
                                   std::optional<juce::Point<int>> at)
{
    tw = std::max(tw, 0);
    th = std::max(th, 0);
    if (!bits)
        return at ? juce::Rectangle<int>(at->x, at->y, tw, th)
                  : juce::Rectangle<int>(c.getRight(), c.getY(), tw, th);
    const int p = *bits;
    int top = c.getY();
    if (p & above)
        top = c.getY() - th;
    else if (p & below)
        top = c.getBottom();
    else if (p & vcenter)
        top = c.getY() + c.getHeight() / 2 - th / 2;
    int leftEdge = c.getRight();
    if (p & left)
        leftEdge = c.getX() - tw;
    else if (!(p & right) && (p & hcenter))
        leftEdge = c.getX() + c.getWidth() / 2 - tw / 2;
    return {leftEdge, top, tw, th};
}

/// A tooltip placed past the editor's edge is cut there: one that would leave it on the right
/// goes to the component's left instead, and then every edge is kept inside the editor.
juce::Rectangle<int> keptInside(juce::Rectangle<int> tip, juce::Rectangle<int> c,
                                juce::Rectangle<int> editor)
{
    if (tip.getRight() > editor.getRight() && tip.getX() >= c.getRight())
        tip.setX(c.getX() - tip.getWidth());
    return tip.constrainedWithin(editor);
}

} // namespace

void KLVNEditor::showTooltip(const juce::Component& near)
{
    showTooltipBeside(near, {});
}

void KLVNEditor::showTooltip(const juce::Component& near, juce::Point<int> at)
{
    showTooltipBeside(near, at);
}

void KLVNEditor::showTooltipBeside(const juce::Component& near, std::optional<juce::Point<int>> at)
{
    if (!toolTip)
        return;
    const auto c = getLocalArea(&near, near.getLocalBounds());
    toolTip->resetSizeFromData();
    toolTip->setVisible(true);
    toolTip->toFront(false);
    std::optional<int> bits;
    if (const auto* v = near.getProperties().getVarPointer(shared::tooltipPositionProperty))
        bits = static_cast<int>(*v);
    std::optional<juce::Point<int>> anchor;
    if (at)
        anchor = *at + c.getPosition();
    toolTip->setBounds(
        keptInside(tooltipBounds(c, toolTip->getWidth(), toolTip->getHeight(), bits, anchor), c,
                   getLocalBounds()));
}

void KLVNEditor::showExplanation(const juce::Component& near, const std::string& text)
{
    updateTooltipContents(text, {});
    showTooltip(near);
}

void KLVNEditor::showExplanationBelow(const juce::Component& near, juce::Rectangle<int> area,
                                      const std::string& text)
{
    updateTooltipContents(text, {});
    showTooltip(near, area.getBottomLeft());
}

void KLVNEditor::hideTooltip()
{
    if (toolTip)
        toolTip->setVisible(false);
}

void KLVNEditor::setTooltipContents(const std::string& title, const std::vector<std::string>& rows)
{
    updateTooltipContents(title, std::vector<Row>(rows.begin(), rows.end()));
}

void KLVNEditor::updateTooltipContents(const std::string& title, const std::vector<Row>& rows)
{
    if (toolTip)
        toolTip->setTooltipTitleAndData(title, rows);
}

} // namespace klvn::ui::app
