/*
 * nxa::jucegui::screens::KeyBindingEditor: the keyboard-shortcut editor, a titled panel with one
 * list row per command (grouped under header rows), a message line and the buttons "Reset All",
 * "Cancel" and "OK". A row shows an on/off toggle, the command's name, its shortcut, a "Learn"
 * toggle that captures the next key press and a "Reset" button for the command's default.
 *
 * It works on a copy of the owner's entries: a capture takes the next key press as an entry's new
 * binding unless another entry in a clashing scope holds it, in which case a warning names that
 * entry and the capture stays on. OK hands the edited list back through `onOK`; Cancel drops it.
 * `KeyBindingEditorModal` shows the editor as a modal overlay.
 *
 * Shortcut texts read as the user sees them: Ctrl+Shift+A, Space, Up, Page Down.
 *
 * Threads: the message thread only.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "nxa/jucegui/components/ListView.h"
#include "nxa/jucegui/components/NamedPanel.h"
#include "nxa/jucegui/components/TextPushButton.h"
#include "nxa/jucegui/components/ToggleButton.h"
#include "nxa/jucegui/data/Discrete.h"
#include "nxa/jucegui/screens/ModalBase.h"

namespace nxa::jucegui::screens
{
struct KeyBindingEditor : public components::NamedPanel
{
    struct Binding
    {
        std::int32_t kind{0}; // 0 unassigned, 1 key code, 2 text character
        std::int32_t keyCode{0};
        std::int32_t textChar{0};
        bool shift{false}, alt{false}, control{false}, command{false};
        bool active{false};

        juce::KeyPress toKeyPress() const;
        std::string toDisplayString() const;
    };

    struct Entry
    {
        std::uint32_t id{0};
        std::string name;
        std::string group;
        std::string scope;
        Binding binding;
        Binding defaultBinding;
    };

    struct RowInfo
    {
        bool isHeader{false};
        std::string group;
        std::size_t entryIndex{0};
    };

    /// An on/off value read and written through two callbacks.
    struct ToggleData : data::Discrete
    {
        std::string getLabel() const override { return label; }
        int getValue() const override { return getter && getter() ? 1 : 0; }
        void setValueFromGUI(const int& v) override
        {
            if (setter)
                setter(v != 0);
        }
        void setValueFromModel(const int&) override {}
        std::string valueToString(int v) const override { return v ? "On" : "Off"; }

        std::string label;
        std::function<bool()> getter;
        std::function<void(bool)> setter;
    };

    /// A push button whose wheel scrolls the list under it instead of jogging.
    struct ForwardingWheelButton : components::TextPushButton
    {
        void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& w) override;
    };

    /// One list row: a header, or a command with its toggle, name, shortcut, Learn and Reset.
    struct Row : public juce::Component, public style::ComponentStyleConsumer
    {
        explicit Row(KeyBindingEditor& editor);
        ~Row() override;
        void setRowIndex(std::size_t r);
        void paint(juce::Graphics& g) override;
        void resized() override;

        KeyBindingEditor& editor;
        std::size_t rowIndex{0};
        juce::Rectangle<int> nameArea, keyArea;
        std::unique_ptr<ToggleData> activeData, learnData;
        std::unique_ptr<components::ToggleButton> activeToggle, learnToggle;
        std::unique_ptr<ForwardingWheelButton> resetButton;

      private:
        /// The entry of a command row, or none.
        Entry* entry();
        std::optional<std::size_t> entryIndex() const;
    };

    explicit KeyBindingEditor(std::vector<Entry> e,
                              const std::string& title = "Keyboard Shortcuts");
    ~KeyBindingEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    void startCapture(std::size_t k);
    void cancelCapture();
    void resetAll();
    bool tryAssign(std::size_t k, const Binding& b);
    std::optional<std::size_t> findConflict(std::size_t k, const Binding& b) const;
    void updateConflictMessage(std::size_t k);
    void rebuildRows();
    /// A key press: while capturing it becomes a binding (Escape alone cancels) and is always
    /// handled; otherwise Escape cancels the editor when it can.
    bool keyPressed(const juce::KeyPress& key) override;
    /// Whether a binding differs from its default as the Reset button sees it.
    static bool differsFromDefault(const Binding& b, const Binding& d);

    std::vector<Entry> entries;
    std::vector<RowInfo> rowInfos;
    std::optional<std::size_t> editingIndex;
    bool isCapturing{false};
    std::string message;
    bool messageIsWarning{false};
    std::function<void(const std::vector<Entry>&)> onOK;
    std::function<void()> onCancel;
    /// Called when the rows or the message changed.
    std::function<void()> onChanged;

    std::unique_ptr<components::ListView> listView;
    std::unique_ptr<components::TextPushButton> okButton, cancelButton, resetAllButton;
    juce::Rectangle<int> messageArea;

  private:
    void changed();
};

/// The key-binding editor as a modal overlay: OK hands the edited entries to `onOK` and hides the
/// overlay, Cancel (or Escape) calls `onCancel` and hides it; the overlay's holder destroys it.
struct KeyBindingEditorModal : public ModalBase
{
    KeyBindingEditorModal(std::vector<KeyBindingEditor::Entry> entries, const std::string& title);
    ~KeyBindingEditorModal() override;

    void resized() override;
    void paintContents(juce::Graphics&) override {}
    juce::Point<int> getInnerSize() const override { return {640, 560}; }
    void onEscape() override;
    void onReturn() override;

    std::function<void(const std::vector<KeyBindingEditor::Entry>&)> onOK;
    std::function<void()> onCancel;
    std::unique_ptr<KeyBindingEditor> editor;
};

/// The colour editor's text form: "#" and the hexadecimal digits (alpha first when
/// `showAlpha`), upper case; and its reading, which accepts 8 digits, or 6 without alpha.
std::string formatColor(const juce::Colour& c, bool showAlpha);
std::optional<juce::Colour> parseColor(const std::string& text, bool showAlpha);
} // namespace nxa::jucegui::screens
