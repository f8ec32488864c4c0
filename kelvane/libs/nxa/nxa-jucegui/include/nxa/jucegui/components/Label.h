/*
 * nxa::jucegui::components::Label: a styled static text (style class "label") in "labelcolor"
 * and "labelfont", single-line with an ellipsis or wrapped. It ignores the mouse.
 *
 * Threads: the message thread only.
 */
#pragma once

#include <string>

#include "nxa/jucegui/style/StyledComponent.h"

namespace nxa::jucegui::components
{
struct Label : public juce::Component,
               public style::ComponentStyleConsumer,
               public style::SettingsConsumer
{
    Label();
    void setText(const std::string& t);
    void paint(juce::Graphics& g) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    int justification{juce::Justification::centred};
    int fontHeight{-1};
    bool isMultiLine{false};
    std::string text;
};
} // namespace nxa::jucegui::components
