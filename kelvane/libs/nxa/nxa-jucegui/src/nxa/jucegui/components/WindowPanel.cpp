#include "nxa/jucegui/components/WindowPanel.h"

#include "nxa/jucegui/accessibility/KeyboardTraverser.h"

namespace nxa::jucegui::components
{
WindowPanel::WindowPanel(std::int32_t mode)
    : style::ComponentStyleConsumer("windowpanel"), traversalMode(mode)
{
    setWantsKeyboardFocus(true);
    setFocusContainerType(juce::Component::FocusContainerType::keyboardFocusContainer);
    setTitle("Application Window");
}

std::unique_ptr<juce::ComponentTraverser> WindowPanel::createKeyboardFocusTraverser()
{
    if (traversalMode == traversalById)
        return std::make_unique<accessibility::KeyboardTraverser>();
    return std::make_unique<juce::KeyboardFocusTraverser>();
}

void WindowPanel::paint(juce::Graphics& g)
{
    g.setGradientFill(juce::ColourGradient::vertical(colour("bgstart"), 0.f, colour("bgend"),
                                                     static_cast<float>(getHeight())));
    g.fillRect(getLocalBounds());
}
} // namespace nxa::jucegui::components
