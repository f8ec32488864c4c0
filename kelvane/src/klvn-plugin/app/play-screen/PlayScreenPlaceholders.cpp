#include "PlayScreenPanes.h"

#include "EditScreenPanes.h"

#include <string>

namespace klvn::ui::app::play_screen::placeholder
{
PartSidebarCard::PartSidebarCard(int p, KLVNEditor* e)
    : HasEditor(e), NamedPanel("PART " + std::to_string(p + 1)), part(p)
{
    setTitle("PART " + std::to_string(p + 1) + " card (placeholder)");
    addChildComponent(descriptionArea);
}

void PartSidebarCard::resized()
{
    NamedPanel::resized();
    descriptionArea.setBounds(getContentArea().withTrimmedTop(getContentArea().getHeight() / 2));
}

void PartSidebarCard::paint(juce::Graphics& g)
{
    NamedPanel::paint(g);
    edit_screen::placeholder::drawPlaceholderMark(g, getContentArea());
}

SingleMacroEditor::SingleMacroEditor(KLVNEditor* e, int p, int m, int)
    : HasEditor(e), NamedPanel("M" + std::to_string(m + 1)), part(p), macro(m)
{
    setTitle("Macro " + std::to_string(m + 1) + " (placeholder)");
}

void SingleMacroEditor::changePartMacro(int p, int m)
{
    part = p;
    macro = m;
}
} // namespace klvn::ui::app::play_screen::placeholder
