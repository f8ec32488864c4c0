/*
 * Restyles JUCE's tabbed component and text editor with colours and fonts from the style sheet.
 * The tab buttons look up their style through the owning component, not their own, and report
 * popup clicks to its callback. Tab bar and pages share a fixed 18 pixel split, which painting and
 * layout have to keep in step. The editor pushes its style into JUCE's colour and font settings
 * whenever the style or its parent changes.
 */
#include "nxa/jucegui/components/TabbedComponent.h"

#include <cmath>

namespace nxa::jucegui::components
{
TabbedComponent::ButtonImpl::ButtonImpl(TabbedComponent& o, const juce::String& name, int i)
    : juce::TabBarButton(name, o.getTabbedButtonBar()), owner(o), label(name), index(i)
{
}

void TabbedComponent::ButtonImpl::mouseEnter(const juce::MouseEvent& e)
{
    hovered = true;
    repaint();
    juce::TabBarButton::mouseEnter(e);
}

void TabbedComponent::ButtonImpl::mouseExit(const juce::MouseEvent& e)
{
    hovered = false;
    repaint();
    juce::TabBarButton::mouseExit(e);
}

void TabbedComponent::ButtonImpl::mouseDown(const juce::MouseEvent& e)
{
    // The base class does not see a popup click that has a handler, so it does not select the tab.
    // Without a handler the click takes the normal route.
    if (e.mods.isPopupMenu() && owner.onTabPopupMenu)
    {
        owner.onTabPopupMenu(static_cast<std::uint64_t>(index));
        return;
    }
    juce::TabBarButton::mouseDown(e);
}

void TabbedComponent::ButtonImpl::mouseUp(const juce::MouseEvent& e)
{
    // Matches mouseDown, so that the base class gets no release for a press it was not given.
    if (e.mods.isPopupMenu() && owner.onTabPopupMenu)
        return;
    juce::TabBarButton::mouseUp(e);
}

void TabbedComponent::ButtonImpl::paint(juce::Graphics& g)
{
    if (!owner.style())
        return;
    // Runs 8 pixels past the bottom, where clipping hides the lower corners and edge. At height 18
    // the shape ends at 27, so the tab looks open towards its page.
    const auto shape =
        juce::Rectangle<float>(1.f, 1.f, static_cast<float>(std::max(0, getWidth() - 2)),
                               static_cast<float>(getHeight() + 8));
    juce::Colour text;
    if (getToggleState())
    {
        g.setColour(owner.colour(hovered ? "tabSelectedFillColor.hover" : "tabSelectedFillColor"));
        g.fillRoundedRectangle(shape, 4.f);
        g.setColour(owner.colour("tabSelectedFillColor.hover"));
        g.drawRoundedRectangle(shape, 4.f, 1.f);
        text = owner.colour("tabSelectedLabelColor");
    }
    else
    {
        g.setColour(owner.colour("tabUnselectedOutlineColor"));
        g.drawRoundedRectangle(shape, 4.f, 1.f);
        text = owner.colour(hovered ? "tabUnselectedLabelColor.hover" : "tabUnselectedLabelColor");
    }
    g.setColour(text);
    g.setFont(owner.font("labelfont"));
    g.drawText(label, getLocalBounds(), juce::Justification::centred, true);
}

int TabbedComponent::ButtonImpl::getBestTabLength(int)
{
    if (!owner.style())
        return 20;
    // Adds 6 pixels of padding and rounds up: text 30.2 wide gives 37. Short labels still get 20.
    const float w = owner.font("labelfont").getStringWidthFloat(label) + 6.f;
    return std::max(static_cast<int>(std::ceil(w)), 20);
}

TabbedComponent::TabbedComponent()
    : juce::TabbedComponent(juce::TabbedButtonBar::TabsAtTop), style::ComponentStyleConsumer(
                                                                   "tabbedcomponent")
{
}

void TabbedComponent::paint(juce::Graphics& g)
{
    if (!style())
        return;
    g.setColour(colour("background"));
    g.fillRect(0, 18, getWidth(), std::max(0, getHeight() - 18));
}

void TabbedComponent::resized()
{
    getTabbedButtonBar().setBounds(4, 0, std::max(0, getWidth() - 4), 18);
    // Sizes hidden pages too. A tab may have no content component, hence the null check.
    for (int i = 0; i < getNumTabs(); ++i)
        if (auto* page = getTabContentComponent(i))
            page->setBounds(0, 18, getWidth(), std::max(0, getHeight() - 18));
}

void TabbedComponent::currentTabChanged(int, const juce::String&)
{
    // JUCE keeps only the current page as a child, so the style is installed again once the new
    // page has joined the tree.
    if (auto sheet = style())
        style::installStyle(*this, sheet);
}

juce::TabBarButton* TabbedComponent::createTabButton(const juce::String& name, int index)
{
    // The tab bar takes ownership of the returned button.
    return new ButtonImpl(*this, name, index);
}

TextEditor::TextEditor()
    : juce::TextEditor(juce::String()), style::ComponentStyleConsumer("texteditor")
{
    setAccessible(true);
    setIndents(3, 3);
    setJustification(juce::Justification::topLeft);
}

void TextEditor::onStyleChanged()
{
    setColour(juce::TextEditor::outlineColourId, colour("outline"));
    setColour(juce::TextEditor::focusedOutlineColourId, colour("brightoutline"));
    setColour(juce::TextEditor::textColourId, colour("labelcolor"));
    setColour(juce::TextEditor::backgroundColourId, colour("gutter"));
    setColour(juce::TextEditor::highlightedTextColourId, colour("labelcolor.hover"));
    if (auto sheet = style())
    {
        const auto f = style::toJuceFont(sheet->getFont("texteditor", "labelfont"));
        setFont(f);
        // Text already in the editor keeps the font and colour it was inserted with; setFont
        // affects only later insertions.
        if (!isEmpty())
        {
            applyFontToAllText(f);
            applyColourToAllText(colour("labelcolor"));
        }
    }
}

void TextEditor::parentHierarchyChanged()
{
    juce::TextEditor::parentHierarchyChanged();
    // Joining a parent can make a style available, so it is applied again here.
    if (style())
        onStyleChanged();
}

void TextEditor::setAllText(const juce::String& t)
{
    // Passing false suppresses the change notification to listeners.
    setText(t, false);
    if (auto sheet = style(); sheet && t.isNotEmpty())
    {
        applyFontToAllText(style::toJuceFont(sheet->getFont("texteditor", "labelfont")));
        applyColourToAllText(style::toJuceColour(sheet->getColour("texteditor", "labelcolor")));
    }
}
} // namespace nxa::jucegui::components
