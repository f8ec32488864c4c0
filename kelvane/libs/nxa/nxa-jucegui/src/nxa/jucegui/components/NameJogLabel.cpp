/*
 * Shows an optional prefix and a name that can be edited in place, with an up and a down arrow at
 * the right edge. A press goes to the popup handler, an arrow or the name, in that order. Pressing
 * the name places the one text editor over nameField() and hides the painted name. Return hides
 * the editor and reports a new name through onNameChanged.
 */
#include "nxa/jucegui/components/NameJogLabel.h"

#include <cmath>

namespace nxa::jucegui::components
{
namespace
{
juce::String toJuce(const std::string& s)
{
    return juce::String::fromUTF8(s.c_str());
}
} // namespace

NameJogLabel::NameJogLabel()
    : style::ComponentStyleConsumer("menubutton"), editor(std::make_unique<juce::TextEditor>())
{
    editor->setSelectAllWhenFocused(true);
    // Needed for the Return key to reach textEditorReturnKeyPressed().
    editor->addListener(this);
    addChildComponent(*editor);
}

NameJogLabel::~NameJogLabel()
{
    editor->removeListener(this);
}

void NameJogLabel::setPrefix(const std::string& p)
{
    if (p != prefix)
    {
        prefix = p;
        repaint();
    }
}

void NameJogLabel::setLabel(const std::string& n)
{
    if (n != name)
    {
        name = n;
        repaint();
    }
}

void NameJogLabel::setShowJog(bool b)
{
    if (b != showJog)
    {
        showJog = b;
        repaint();
    }
}

// Rounds the text width up and adds a 4 pixel gap, so 41.2 becomes 46. Without a prefix it is 0
// and the name moves to the left edge.
int NameJogLabel::prefixWidth()
{
    if (prefix.empty())
        return 0;
    return static_cast<int>(std::ceil(font("labelfont").getStringWidthFloat(toJuce(prefix)))) + 4;
}

// Shared by the painted name and the editor, so the text does not jump when editing starts. At
// width 200 with a prefix width of 46 it runs from 51 to 177, clear of the arrows, which start at
// 180.
juce::Rectangle<int> NameJogLabel::nameField()
{
    const int pw = prefixWidth();
    return {5 + pw, 1, std::max(std::max(getWidth() - 28, 0) - pw, 0),
            std::max(getHeight() - 2, 0)};
}

// Returns -1 for the upper arrow, 1 for the lower and 0 for neither. At 200 by 22 the arrows take
// x 180 to 198, with y 1 to 10 up and 11 to 20 down. With jogging off it is 0 everywhere, so a
// press there edits the name.
int NameJogLabel::arrowAt(juce::Point<int> p) const
{
    if (!showJog)
        return 0;
    const int w = getWidth(), inner = std::max(getHeight() - 2, 0);
    if (!(p.x >= w - 20 && p.x < w - 1 && p.y > 0 && p.y < inner + 1))
        return 0;
    return p.y < inner / 2 + 1 ? -1 : 1;
}

void NameJogLabel::mouseMove(const juce::MouseEvent& e)
{
    const int a = arrowAt(e.getPosition());
    // Repaints when the pointer changes arrows, not on every move.
    if (a != hoveredArrow)
    {
        hoveredArrow = a;
        repaint();
    }
}

void NameJogLabel::mouseExit(const juce::MouseEvent&)
{
    if (hoveredArrow != 0)
    {
        hoveredArrow = 0;
        repaint();
    }
}

void NameJogLabel::mouseDown(const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        if (onPopupClick)
            onPopupClick();
        return;
    }
    if (const int a = arrowAt(e.getPosition()); a != 0)
    {
        if (onJog)
            onJog(a);
        return;
    }
    if (onNameClick)
        onNameClick();
    startEditing();
}

void NameJogLabel::startEditing()
{
    // Background and outlines are made transparent so that the label's own fill shows behind the
    // text.
    for (const auto id : {juce::TextEditor::backgroundColourId, juce::TextEditor::outlineColourId,
                          juce::TextEditor::focusedOutlineColourId})
        editor->setColour(id, juce::Colours::transparentBlack);
    editor->setColour(juce::TextEditor::textColourId, colour("labelcolor"));
    editor->setBorder(juce::BorderSize<int>(0));
    editor->setIndents(0, 0);
    editor->setJustification(juce::Justification::centredLeft);
    const auto f = font("labelfont");
    editor->setFont(f);
    editor->setBounds(nameField());
    // The false sets the text without sending a change notification.
    editor->setText(toJuce(name), false);
    editor->applyFontToAllText(f);
    // A component has to be showing before it can take the keyboard focus.
    editor->setVisible(true);
    editor->grabKeyboardFocus();
    editor->selectAll();
    repaint();
}

void NameJogLabel::stopEditing()
{
    editor->setVisible(false);
    repaint();
}

void NameJogLabel::textEditorReturnKeyPressed(juce::TextEditor&)
{
    if (!editor->isVisible())
        return;
    stopEditing();
    // stopEditing() hides the editor but keeps its text, so it can still be read here. Empty or
    // unchanged text leaves the old name and sends no callback.
    const auto text = editor->getText().toStdString();
    if (text.empty() || text == name)
        return;
    // Stored before the callback, so a handler calling setLabel() with the same name changes
    // nothing.
    name = text;
    repaint();
    if (onNameChanged)
        onNameChanged(name);
}

void NameJogLabel::resized()
{
    editor->setBounds(nameField());
}

void NameJogLabel::paint(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight(), inner = std::max(h - 2, 0);
    g.setColour(colour("fill"));
    g.fillRoundedRectangle(
        juce::Rectangle<int>(1, 1, std::max(w - 2, 0), std::max(h - 2, 0)).toFloat(), 1.5f);
    auto c = colour("labelcolor");
    if (!isEnabled())
        c = c.withAlpha(0.5f);
    g.setFont(font("labelfont"));
    if (!prefix.empty())
    {
        g.setColour(c.withAlpha(0.6f));
        g.drawText(toJuce(prefix), juce::Rectangle<int>(5, 1, prefixWidth(), inner),
                   juce::Justification::centredLeft, true);
    }
    // Skipped during editing, since the editor shows the text in the same place.
    if (!editor->isVisible())
    {
        g.setColour(c);
        g.drawText(toJuce(name), nameField(), juce::Justification::centredLeft, true);
    }
    // The arrows are still drawn with jogging off, but faintly and without hover.
    const auto base = showJog ? c : c.withAlpha(0.3f);
    const auto hover = colour("labelcolor.hover");
    const float cx = static_cast<float>(w - 20) + 19.f / 2.f;
    // Centres each triangle in its half, matching the split in arrowAt(). At height 22 the centres
    // are at 6 and 16.
    const float upY = 1.f + static_cast<float>(inner / 2) / 2.f;
    const float downY =
        1.f + static_cast<float>(inner / 2) + static_cast<float>(inner - inner / 2) / 2.f;
    juce::Path up, down;
    up.addTriangle(cx, upY - 3.f, cx + 5.5f, upY + 3.f, cx - 5.5f, upY + 3.f);
    down.addTriangle(cx, downY + 3.f, cx + 5.5f, downY - 3.f, cx - 5.5f, downY - 3.f);
    g.setColour(showJog && hoveredArrow == -1 ? hover : base);
    g.fillPath(up);
    g.setColour(showJog && hoveredArrow == 1 ? hover : base);
    g.fillPath(down);
}
} // namespace nxa::jucegui::components
