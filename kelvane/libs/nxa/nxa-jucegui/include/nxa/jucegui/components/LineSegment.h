/*
 * nxa::jucegui::components::LineSegment: a 1-pixel connection line in "labelcolor" (style class
 * "line-segment") from a start to an end point in its own coordinates. Curved, it is one cubic
 * Bezier that leaves the start and enters the end horizontally, so two boxes at different heights
 * are joined by an S-shaped line; straight, a plain line. It ignores the mouse and is not
 * accessible.
 *
 * Threads: the message thread only.
 */
#pragma once

#include "nxa/jucegui/style/StyledComponent.h"

namespace nxa::jucegui::components
{
struct LineSegment : public juce::Component,
                     public style::ComponentStyleConsumer,
                     public style::SettingsConsumer
{
    LineSegment();
    void paint(juce::Graphics& g) override;
    /// The path painted between the two points.
    juce::Path path() const;

    int ax{0}, ay{0}, bx{0}, by{0};
    bool curved{true};
};
} // namespace nxa::jucegui::components
