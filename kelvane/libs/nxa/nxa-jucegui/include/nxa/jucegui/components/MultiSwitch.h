/*
 * nxa::jucegui::components::MultiSwitch: every value of a discrete source as a row or column of
 * equal cells (style class "multiswitch"); a click or a drag along the cells selects a value.
 * With no source, or a range of one value, it paints opaque red.
 *
 * Threads: the message thread only.
 */
#pragma once

#include "nxa/jucegui/components/DiscreteParamEditor.h"
#include "nxa/jucegui/style/StyledComponent.h"

namespace nxa::jucegui::components
{
struct MultiSwitch : public DiscreteParamEditor,
                     public style::ComponentStyleConsumer,
                     public style::SettingsConsumer
{
    enum Direction
    {
        VERTICAL = 0,
        HORIZONTAL = 1
    };

    explicit MultiSwitch(Direction d = VERTICAL)
        : style::ComponentStyleConsumer("multiswitch"), direction(d)
    {
    }

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseMove(const juce::MouseEvent& e) override;
    void setValueFromMouse(const juce::MouseEvent& e);

    /// The cell under a position along the switch's axis, clamped to the cells; -1 without cells.
    int cellAt(float along) const;

    Direction direction;
    bool popupClickInProgress{false};
};
} // namespace nxa::jucegui::components
