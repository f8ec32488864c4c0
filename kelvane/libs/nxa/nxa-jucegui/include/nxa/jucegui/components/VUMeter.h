/*
 * nxa::jucegui::components::VUMeter: a stereo level meter (style class "vumeter"), upright
 * columns or stacked horizontal bars, on a cube-root scale whose full-scale mark sits at 0.7937
 * of the length. What lies beyond the mark shows in "vu_overload".
 *
 * The owner writes the levels and repaints; the meter keeps no history.
 *
 * Threads: the message thread only.
 */
#pragma once

#include "nxa/jucegui/style/StyledComponent.h"

namespace nxa::jucegui::components
{
struct VUMeter : public juce::Component,
                 public style::ComponentStyleConsumer,
                 public style::SettingsConsumer
{
    enum Direction
    {
        VERTICAL = 0,
        HORIZONTAL = 1
    };

    VUMeter() : style::ComponentStyleConsumer("vumeter") {}
    void paint(juce::Graphics& g) override;

    void setLevels(float l, float r)
    {
        L = l;
        R = r;
        repaint();
    }

    /// The lit fraction of the length for a level: the cube root of level / 2, within 0..1.
    static float barFraction(float level);
    /// The full-scale mark of a meter `length` pixels long.
    static float markFor(int length) { return static_cast<float>(length * 0.7937); }

    Direction direction{VERTICAL};
    float L{0.f}, R{0.f};
};
} // namespace nxa::jucegui::components
