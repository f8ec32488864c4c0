#include "EditScreenPanes.h"

#include "EditScreen.h"
#include "HeaderRegion.h"
#include "KLVNEditor.h"
#include "ThemeApplier.h"

namespace klvn::ui::app::edit_screen::placeholder
{
Pane::Pane(KLVNEditor* e, const std::string& title) : HasEditor(e), NamedPanel(title)
{
    setTitle(title + " (placeholder)");
}

void drawPlaceholderMark(juce::Graphics& g, juce::Rectangle<int> area)
{
    g.setColour(juce::Colours::grey);
    g.setFont(12.0f);
    g.drawText("placeholder", area, juce::Justification::centred);
}

void Pane::paint(juce::Graphics& g)
{
    NamedPanel::paint(g);
    drawPlaceholderMark(g, getContentArea());
}

MacroMappingVariantPane::MacroMappingVariantPane(KLVNEditor* e)
    : Pane(e, "MACROS / MAPPING / SAMPLE"),
      mappingDisplay(e->model.copies, e->sends,
                     [e]() -> const theme::ColorMap& { return e->themeApplier->colorMap(); }),
      sampleDisplay(e->model.copies, e->sends,
                    [e]() -> const theme::ColorMap& { return e->themeApplier->colorMap(); })
{
    tabNames = {"MACROS", "MAPPING", "SAMPLE"};
    isTabbed = true;
    selectedTab = static_cast<std::size_t>(shownTab);
    addChildComponent(macroDisplay);
    addAndMakeVisible(mappingDisplay);
    addChildComponent(sampleDisplay);
}

void MacroMappingVariantPane::selectTab(int tab)
{
    if (tab < 0 || tab > 2)
        return;
    shownTab = tab;
    selectedTab = static_cast<std::size_t>(tab);
    macroDisplay.setVisible(tab == 0);
    mappingDisplay.setVisible(tab == 1);
    sampleDisplay.setVisible(tab == 2);
    editor->sends.setTabSelection(editor->model.copies, "multi.mapping", std::to_string(tab));
    repaint();
}

void MacroMappingVariantPane::resized()
{
    NamedPanel::resized();
    for (auto* c : {&macroDisplay, static_cast<juce::Component*>(&mappingDisplay),
                    static_cast<juce::Component*>(&sampleDisplay)})
        c->setBounds(getContentArea());
}

} // namespace klvn::ui::app::edit_screen::placeholder
