/*
 * Carries the popup-menu colours and font of a style sheet into a JUCE look-and-feel, and attaches
 * that look-and-feel to one component for the manager's lifetime. Construction attaches it,
 * setStyle refills its colour table from a sheet, menu drawing reads the colours back by id, and
 * destruction detaches it if the component still uses it.
 */
#include "nxa/jucegui/style/LookAndFeelManager.h"

#include "nxa/jucegui/style/StyledComponent.h"

namespace nxa::jucegui::style
{
LookAndFeelManager::NXAJGLookAndFeel::NXAJGLookAndFeel()
    : popupMenuFont(juce::Font("Comic Sans MS", "", 18.f))
{
}

void LookAndFeelManager::NXAJGLookAndFeel::setStyle(const std::shared_ptr<StyleSheet>& sheet)
{
    // A null sheet leaves the colours and font already set in force.
    if (!sheet)
        return;
    auto c = [&](const char* property)
    { return toJuceColour(sheet->getColour("popupmenu", property)); };
    setColour(juce::PopupMenu::backgroundColourId, c("background"));
    setColour(juce::PopupMenu::textColourId, c("labelcolor"));
    setColour(juce::PopupMenu::headerTextColourId, c("labelcolor"));
    setColour(juce::PopupMenu::highlightedBackgroundColourId, c("hightlightbackground"));
    setColour(juce::PopupMenu::highlightedTextColourId, c("hightlighttextcolor"));
    // The tab colours are fixed, whatever the sheet holds, so tab backgrounds and outlines draw
    // nothing.
    setColour(juce::TabbedComponent::backgroundColourId, juce::Colours::transparentBlack);
    setColour(juce::TabbedComponent::outlineColourId, juce::Colours::transparentBlack);
    setColour(juce::TabbedButtonBar::tabOutlineColourId, juce::Colours::transparentBlack);
    popupMenuFont = toJuceFont(sheet->getFont("popupmenu", "menufont"));
}

void LookAndFeelManager::NXAJGLookAndFeel::drawPopupMenuBackgroundWithOptions(
    juce::Graphics& g, int width, int height, const juce::PopupMenu::Options&)
{
    g.fillAll(findColour(juce::PopupMenu::backgroundColourId));
    g.setColour(findColour(juce::PopupMenu::textColourId).withAlpha(0.6f));
    g.drawRect(0, 0, width, height, 1);
}

LookAndFeelManager::LookAndFeelManager(juce::Component& c)
    : lookAndFeel(std::make_shared<NXAJGLookAndFeel>()), component(&c)
{
    c.setLookAndFeel(lookAndFeel.get());
}

LookAndFeelManager::~LookAndFeelManager()
{
    // Another look-and-feel may have been set on the component since; the comparison leaves that
    // one in place.
    if (component && &component->getLookAndFeel() == lookAndFeel.get())
        component->setLookAndFeel(nullptr);
}
} // namespace nxa::jucegui::style
