/*
 * nxa::jucegui::components::TextPushButton: the push button with a text label (style class
 * "textpushbutton"), which explains itself in a tooltip when given one (a button that shows a
 * lone sign says in words what it does), and `paintButtonBody`, the raised face that the glyph
 * and toggle buttons share.
 *
 * Threads: the message thread only.
 */
#pragma once

#include "nxa/jucegui/components/CallbackButtonComponent.h"
#include "nxa/jucegui/components/EditableComponentBase.h"
#include "nxa/jucegui/components/TooltipHost.h"
#include "nxa/jucegui/style/StyledComponent.h"

namespace nxa::jucegui::components
{
/// The raised face in the component's "fill", "fill.pressed", "fill.hover" and "outline".
void paintButtonBody(juce::Graphics& g, juce::Component& c, style::ComponentStyleConsumer& s,
                     bool pressed, bool hovered);

/// Draws text centred in the bounds, shortened with an ellipsis when it is too wide.
void drawFittedLabel(juce::Graphics& g, const std::string& text, juce::Rectangle<int> bounds);

struct TextPushButton : public CallbackButtonComponent<TextPushButton>,
                        public style::ComponentStyleConsumer,
                        public style::SettingsConsumer,
                        public EditableComponentBase<TextPushButton>
{
    enum DrawMode
    {
        BUTTON = 0,
        VALUE_TEXT = 1
    };

    TextPushButton() : style::ComponentStyleConsumer("textpushbutton")
    {
        explainOnIdleHover(*this, [this] { return tooltip; });
    }
    ~TextPushButton() override = default;

    void paint(juce::Graphics& g) override;

    DrawMode drawMode{BUTTON};
    /// What the button does, shown when the pointer rests on it (nothing when empty).
    std::string tooltip;
};
} // namespace nxa::jucegui::components
