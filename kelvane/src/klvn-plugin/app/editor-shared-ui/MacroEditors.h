/*
 * klvn::ui::app::shared::SingleMacroEditor: one macro of one part, as a knob (a stepped knob
 * when the macro is stepped, a circular toggle when it is a toggle) with either an editable name
 * and a narrow mode-menu button (grid layout) or a plain name label (label layout).
 * klvn::ui::app::edit_screen::MacroDisplay: the 16 macros of the selected part, two rows of eight
 * editors in the grid layout.
 *
 * The editors read their macro from the editor's copies of the engine records at every call and
 * write edits there at once before sending them: 112 for a value, 117 around a gesture (so that
 * the engine makes one undo step and tells the host), 111 for mode, steps and name.
 *
 * Threads: the user-interface thread.
 */
#pragma once

#include <array>
#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "nxa/jucegui/components/Knob.h"
#include "nxa/jucegui/components/Label.h"
#include "nxa/jucegui/components/ToggleButton.h"

#include "editor-services/HasEditor.h"
#include "editor-shared/MacroLogic.h"

namespace klvn::ui::app::shared
{
struct SingleMacroEditor;

/// The editor's macro value: the macro's own range, every value stored through the macro rule.
struct MacroValueAttachment : nxa::jucegui::data::Continuous
{
    explicit MacroValueAttachment(SingleMacroEditor& e) : editor(e) {}
    std::string getLabel() const override;
    float getValue() const override;
    void setValueFromGUI(const float& f) override;
    void setValueFromModel(const float&) override {}
    float getMin() const override;
    float getMax() const override { return 1.f; }
    bool isBipolar() const override;
    SingleMacroEditor& editor;
};

/// The step index of a stepped macro.
struct MacroSteppedAttachment : nxa::jucegui::data::Discrete
{
    explicit MacroSteppedAttachment(SingleMacroEditor& e) : editor(e) { setJogWrapsAtEnd(false); }
    std::string getLabel() const override;
    int getValue() const override;
    int getDefaultValue() const override;
    void setValueFromGUI(const int& k) override;
    void setValueFromModel(const int&) override {}
    std::string valueToString(int k) const override;
    int getMin() const override { return 0; }
    int getMax() const override;
    bool isBipolar() const override;
    void setJogWrapsAtEnd(bool) override { jogWrapsAtEnd = false; }
    SingleMacroEditor& editor;
};

/// A toggle macro: 1 above 0.5, else 0.
struct MacroToggleAttachment : nxa::jucegui::data::Discrete
{
    explicit MacroToggleAttachment(SingleMacroEditor& e) : editor(e) { jogWrapsAtEnd = true; }
    std::string getLabel() const override;
    int getValue() const override;
    void setValueFromGUI(const int& b) override;
    void setValueFromModel(const int&) override {}
    std::string valueToString(int v) const override { return v > 0 ? "On" : "Off"; }
    bool isBipolar() const override { return false; }
    SingleMacroEditor& editor;
};

/// The narrow strip with a vertical ellipsis that opens the mode menu.
struct NarrowVerticalMenu : HasEditor, juce::Component
{
    explicit NarrowVerticalMenu(const EditorRoles* e) : HasEditor(e) {}
    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void paint(juce::Graphics& g) override;
    bool hovered{false};
    std::function<void()> onClick;
};

struct SingleMacroEditor : HasEditor, juce::Component, juce::TextEditor::Listener
{
    SingleMacroEditor(const EditorRoles* e, int part, int index, bool labelOnly);
    ~SingleMacroEditor() override;

    void setPartAndIndex(int part, int index);
    void updateFromEditorData();
    void showMenu();
    void showSteppedKnobMenu();
    void showCustomStepsTypein(Macro::Mode mode);
    void setModeAndSteps(Macro::Mode mode, int steps);
    void commitName();
    void revertName();

    void visibilityChanged() override { updateFromEditorData(); }
    void parentHierarchyChanged() override { updateFromEditorData(); }
    void resized() override;
    void textEditorReturnKeyPressed(juce::TextEditor&) override { commitName(); }
    void textEditorFocusLost(juce::TextEditor&) override { commitName(); }
    void textEditorEscapeKeyPressed(juce::TextEditor&) override { revertName(); }

    /// The cached macro this editor shows, and its store and sends.
    Macro macro() const;
    void store(const Macro& m);
    EditorSends* sendPath() const;
    void showMenuAt(juce::PopupMenu menu, juce::Component* target);

    std::unique_ptr<MacroValueAttachment> valueAttachment;
    std::unique_ptr<MacroToggleAttachment> toggleAttachment;
    std::unique_ptr<MacroSteppedAttachment> steppedAttachment;
    std::unique_ptr<nxa::jucegui::components::Knob> knob;
    std::unique_ptr<nxa::jucegui::components::DiscreteKnob> steppedKnob;
    std::unique_ptr<nxa::jucegui::components::ToggleButton> toggle;
    std::unique_ptr<NarrowVerticalMenu> menuButton;
    std::unique_ptr<juce::TextEditor> nameField;
    std::unique_ptr<nxa::jucegui::components::Label> nameLabel;
    std::int16_t part;
    std::int16_t index;
    bool labelOnly;

    /// Where the macro is read and written, and where edits go; the editor's by default.
    EngineCopies* copies{nullptr};
    EditorSends* sendsOverride{nullptr};
    std::function<void(juce::PopupMenu)> menuSeam;

    JUCE_DECLARE_WEAK_REFERENCEABLE(SingleMacroEditor)
};
} // namespace klvn::ui::app::shared

namespace klvn::ui::app::edit_screen
{
struct MacroDisplay : HasEditor, juce::Component
{
    explicit MacroDisplay(const EditorRoles* e);
    void selectedPartChanged();
    void macroDataChanged(int part, int index);
    void resized() override;
    /// Reads the selected part and the macros from these copies instead of the editor's.
    void useCopies(EngineCopies& c);

    EngineCopies* copies{nullptr};
    std::array<std::unique_ptr<shared::SingleMacroEditor>, numMacrosPerPart> editors;
};
} // namespace klvn::ui::app::edit_screen
