/*
 * nxa::jucegui::components::DraggableTextEditableValue and DraggableTextEditableDiscreteValue:
 * compact value fields (style class "draggabletexteditor") that show their value as text, change
 * it by a vertical drag and open an inline text editor on a click. Return applies the typed text
 * (a text the source rejects keeps the editor open with the text selected; an empty text resets
 * the default), Escape cancels, focus loss applies leniently, and a click elsewhere in the window
 * closes the editor without applying.
 *
 * Every change the user makes is one edit bracket: a drag from its first movement to the
 * release, and each applied text or reset.
 *
 * Threads: the message thread only.
 */
#pragma once

#include <memory>

#include "nxa/jucegui/components/ContinuousParamEditor.h"
#include "nxa/jucegui/components/DiscreteParamEditor.h"
#include "nxa/jucegui/style/StyledComponent.h"

namespace nxa::jucegui::components
{
/// The text a field of `width` pixels shows of a value text in `font`: the whole text when it
/// fits, else the number without its unit (the text after the last space) when that fits, else
/// the whole text, which drawing then shortens with an ellipsis. The fields are laid out too
/// narrow for units such as "semitones"; the unit stays in the value's tooltip and editor.
juce::String valueTextForWidth(const juce::Font& font, const juce::String& text, float width);

struct TextEditableValueEditor : juce::TextEditor
{
    bool keyPressed(const juce::KeyPress& key) override;
};

/// The inline editing shared by the two fields; `T` is the field.
template <typename T> struct TextEditableValueSupport
{
    struct ClickAwayListener : juce::MouseListener
    {
        explicit ClickAwayListener(TextEditableValueSupport& s) : support(s) {}
        void mouseDown(const juce::MouseEvent& e) override { support.clickedAway(e); }
        TextEditableValueSupport& support;
    };

    ~TextEditableValueSupport() { removeClickAway(); }

    void initTextEditor();
    void activateEditor();
    void commitEditor(bool strict);
    void cancelEditor() { closeEditor(); }
    void closeEditor();
    void styleTextEditor();
    std::string valueText() const;
    void clickedAway(const juce::MouseEvent& e);

    std::unique_ptr<TextEditableValueEditor> editor;
    bool useDisplayText{false};
    bool dragged{false};
    bool inDragUpdate{false};
    ClickAwayListener clickAway{*this};
    bool clickAwayListenerInstalled{false};

  private:
    T& self() { return static_cast<T&>(*this); }
    const T& self() const { return static_cast<const T&>(*this); }
    void removeClickAway();
};

struct DraggableTextEditableValue : public ContinuousParamEditor,
                                    public style::ComponentStyleConsumer,
                                    public TextEditableValueSupport<DraggableTextEditableValue>
{
    DraggableTextEditableValue();
    ~DraggableTextEditableValue() override;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent&) override { activateEditor(); }
    void paint(juce::Graphics& g) override;
    void resized() override;
    void onStyleChanged() override { styleTextEditor(); }

    float dragScale{0.5f};
    float fineDragScale{0.1f};
    float dragStartValue{0.f};
};

struct DraggableTextEditableDiscreteValue
    : public DiscreteParamEditor,
      public style::ComponentStyleConsumer,
      public TextEditableValueSupport<DraggableTextEditableDiscreteValue>
{
    DraggableTextEditableDiscreteValue();
    ~DraggableTextEditableDiscreteValue() override;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent&) override { activateEditor(); }
    void paint(juce::Graphics& g) override;
    void resized() override;
    void attachDataSource(data::Discrete* s) override;
    void openTypeIn() override { activateEditor(); }
    void onStyleChanged() override { styleTextEditor(); }

    int lastDragSteps{0};
};
} // namespace nxa::jucegui::components
