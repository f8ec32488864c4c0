#include "EditScreenPanes.h"

#include "EditScreen.h"
#include "HeaderRegion.h"
#include "EditorServices.h"
#include "ThemeApplier.h"

namespace klvn::ui::app::edit_screen::placeholder
{
Pane::Pane(EditorServices* e, const std::string& title) : HasEditor(e), NamedPanel(title)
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

} // namespace klvn::ui::app::edit_screen::placeholder
