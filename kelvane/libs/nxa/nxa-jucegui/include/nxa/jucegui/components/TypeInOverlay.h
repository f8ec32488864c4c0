/*
 * nxa::jucegui::components::TypeInOverlay: the small titled box in which the user types a value
 * for a continuous widget (style class "typeinoverlay"). Shift+Return on the widget opens it over
 * the widget inside the nearest enclosing `NamedPanel`, 90 by 42 pixels: the value's label in an
 * 18-pixel strip and below it a text field holding the value's text, all selected.
 *
 * Return hands the text to the source's `tryToSetValueAsString` inside one edit bracket of the
 * widget; accepted text closes the box, rejected text stays selected for correction. Escape and
 * the loss of focus close it without applying anything.
 *
 * The widget owns the overlay (its `typeIn`); the overlay's parent is the panel. The overlay never
 * destroys itself: the widget's `dismissTypeIn` does, through the message loop.
 *
 * Threads: the message thread only.
 */
#pragma once

#include <memory>

#include "nxa/jucegui/style/StyledComponent.h"

namespace nxa::jucegui::components
{
struct ContinuousParamEditor;

struct TypeInOverlay : public juce::Component,
                       public juce::TextEditor::Listener,
                       public style::ComponentStyleConsumer
{
    static constexpr int width{90}, height{42}, titleHeight{18};

    explicit TypeInOverlay(ContinuousParamEditor& owner);
    ~TypeInOverlay() override;

    void paint(juce::Graphics& g) override;
    void focusGained(FocusChangeType) override;
    void resized() override;

    void textEditorTextChanged(juce::TextEditor&) override {}
    void textEditorReturnKeyPressed(juce::TextEditor&) override;
    void textEditorEscapeKeyPressed(juce::TextEditor&) override;
    void textEditorFocusLost(juce::TextEditor&) override;

    void onStyleChanged() override;

    /// Where an overlay for an editor at `position` in a panel of `panelSize` goes: moved 2 pixels
    /// inside the right and bottom edges when it would stick out; negative places stay.
    static juce::Point<int> placeInPanel(juce::Point<int> position, juce::Point<int> panelSize);

    ContinuousParamEditor& owner;
    std::unique_ptr<juce::TextEditor> textEditor;
};
} // namespace nxa::jucegui::components
