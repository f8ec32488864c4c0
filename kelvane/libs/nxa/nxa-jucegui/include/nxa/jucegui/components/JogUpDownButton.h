/*
 * nxa::jucegui::components::JogUpDownButton: a value label between two arrow squares (style
 * class "jogupdownbutton"). An arrow click steps to the previous or next value on release (one
 * edit bracket); a click on the label or a right-click opens the menu of values. An arrow that
 * cannot move a non-wrapping source further is dimmed.
 *
 * Threads: the message thread only.
 */
#pragma once

#include "nxa/jucegui/components/DiscreteParamEditor.h"
#include "nxa/jucegui/style/StyledComponent.h"

namespace nxa::jucegui::components
{
struct JogUpDownButton : public DiscreteParamEditor,
                         public style::ComponentStyleConsumer,
                         public style::SettingsConsumer,
                         public HasDiscreteParamMenuBuilder
{
    JogUpDownButton() : style::ComponentStyleConsumer("jogupdownbutton") {}

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void showPopup(const juce::ModifierKeys& m) override;
    virtual bool isOverJogArrow(const juce::Point<int>& p) const;

    /// The arrow squares, left then right.
    juce::Rectangle<int> leftArrow() const;
    juce::Rectangle<int> rightArrow() const;
    /// The longest prefix of the text that fits the width with "…" after it, or the text.
    static juce::String fitWithEllipsis(const juce::String& text, const juce::Font& f, int width);

    int arrowsOnRight{0};
    std::function<void()> onCustomPopup;
};
} // namespace nxa::jucegui::components
