/*
 * The text fields that sit inside the editor's pop-up menus as custom items: the current value is
 * shown selected when the menu opens, Return applies the typed text and closes the whole menu,
 * Escape closes it without applying, and losing focus or editing applies nothing.
 *
 * MenuValueTypein edits a continuous control's value through the control's data source; it refers
 * to the control weakly, so a control destroyed while its menu is open makes every later action
 * nothing. CustomStepsTypein hands its text to a callback.
 *
 * The menu holds the only reference to a type-in (JUCE's reference count) and destroys it when it
 * closes. Threads: the user-interface thread only.
 */
#pragma once

#include <memory>

#include <functional>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor-services/HasEditor.h"
#include "nxa/jucegui/components/ContinuousParamEditor.h"

namespace klvn::ui::app::shared
{
class MenuValueTypeinBase : public HasEditor,
                            public juce::PopupMenu::CustomComponent,
                            public juce::TextEditor::Listener
{
  public:
    static constexpr int idealWidth{180};
    static constexpr int idealHeight{22};

    explicit MenuValueTypeinBase(const EditorRoles& editor);
    ~MenuValueTypeinBase() override;

    /// The text placed in the field when the type-in is shown.
    virtual std::string getInitialText() const = 0;
    /// Applies a typed text.
    virtual void setValueString(const std::string& text) = 0;
    /// The colour the field is styled with: the editor's sheet colour of the continuous editors'
    /// values.
    virtual juce::Colour getValueColour() const;

    void visibilityChanged() override;
    void resized() override;
    void getIdealSize(int& width, int& height) override;
    void textEditorReturnKeyPressed(juce::TextEditor&) override;
    void textEditorEscapeKeyPressed(juce::TextEditor&) override;
    void textEditorTextChanged(juce::TextEditor&) override {}
    void textEditorFocusLost(juce::TextEditor&) override {}

    /// What the shown type-in does 2 ms after it became visible: fills the field with the
    /// initial text, styles it, focuses it and selects all of it.
    void prepareShownField();

    juce::TextEditor textEditor{juce::String(), 0};

  protected:
    /// The editor while it exists: a menu may outlive it by a moment while it closes.
    const EditorRoles* liveEditor() const;

  private:
    void setupTextEditorStyle();
    WeakRoles editorAlive;
};

class MenuValueTypein : public MenuValueTypeinBase
{
  public:
    MenuValueTypein(const EditorRoles& editor,
                    nxa::jucegui::components::ContinuousParamEditor& widget);

    std::string getInitialText() const override;
    /// Empty: the source's default value; else the source parses the text.
    void setValueString(const std::string& text) override;
    /// The control's own "value" colour when it is styled, else the base's.
    juce::Colour getValueColour() const override;

  private:
    juce::Component::SafePointer<nxa::jucegui::components::ContinuousParamEditor> widget;
};

class CustomStepsTypein : public MenuValueTypeinBase
{
  public:
    CustomStepsTypein(const EditorRoles& editor, std::string initialText,
                      std::function<void(const std::string&)> onText);

    std::string getInitialText() const override { return initialText; }
    void setValueString(const std::string& text) override
    {
        if (onText)
            onText(text);
    }

  private:
    std::string initialText;
    std::function<void(const std::string&)> onText;
};
} // namespace klvn::ui::app::shared
