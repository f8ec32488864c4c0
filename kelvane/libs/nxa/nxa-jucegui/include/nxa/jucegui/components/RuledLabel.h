/*
 * nxa::jucegui::components::RuledLabel: a centred text (style class "label", in "labelcolor" and
 * "labelfont") with a horizontal rule in "brightoutline" on each side, `gap` pixels from the
 * text. A component narrower than its text draws the text with an ellipsis and no rules. It has
 * no mouse behaviour of its own.
 *
 * Threads: the message thread only.
 */
#pragma once

#include <string>
#include <vector>

#include "nxa/jucegui/style/StyledComponent.h"

namespace nxa::jucegui::components
{
struct RuledLabel : public juce::Component,
                    public style::ComponentStyleConsumer,
                    public style::SettingsConsumer
{
    explicit RuledLabel(int gap = 3);
    /// Also the component's accessible title.
    void setText(const std::string& t);
    void paint(juce::Graphics& g) override;
    /// The two rules for a text `textWidth` wide (whole pixels) on a component of that size; a
    /// rule whose length is not positive is left out.
    static std::vector<juce::Line<int>> rulesFor(int textWidth, int width, int height, int gap);

    std::string text;
    int gap{3};
};
} // namespace nxa::jucegui::components
