/*
 * nxa::jucegui::components::TickSeparatorLabel: a 1-pixel connector drawn in "labelcolor" (style
 * class "rule-label"): kind 0 a horizontal dash through the middle, 1 a vertical line through the
 * middle, 2 to 5 the top-left, top-right, bottom-left and bottom-right corner brackets (inset one
 * pixel); any other kind draws nothing. It is not accessible and lets clicks through.
 *
 * Threads: the message thread only.
 */
#pragma once

#include <vector>

#include "nxa/jucegui/style/StyledComponent.h"

namespace nxa::jucegui::components
{
struct TickSeparatorLabel : public juce::Component,
                            public style::ComponentStyleConsumer,
                            public style::SettingsConsumer
{
    explicit TickSeparatorLabel(int kind = 0);
    void paint(juce::Graphics& g) override;
    /// The lines of the kind on the bounds, each from one point to another.
    static std::vector<juce::Line<float>> linesFor(int kind, juce::Rectangle<float> bounds);

    int kind{0};
};
} // namespace nxa::jucegui::components
