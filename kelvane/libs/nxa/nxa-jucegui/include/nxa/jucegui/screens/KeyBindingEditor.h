/*
 * nxa::jucegui::screens::KeyBindingEditor: the editing model of the keyboard-shortcut editor.
 * It works on a copy of the owner's entries (commands with their current and default
 * bindings): a capture takes the next key press as an entry's new binding unless another entry
 * in a clashing scope holds it, in which case a warning names that entry and the capture stays
 * on. OK hands the edited list back through `onOK`; Cancel drops it.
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

namespace nxa::jucegui::screens
{
struct KeyBindingEditor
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

    explicit KeyBindingEditor(std::vector<Entry> e) : entries(std::move(e)) { rebuildRows(); }

    void startCapture(std::size_t k);
    void cancelCapture();
    void resetAll();
    bool tryAssign(std::size_t k, const Binding& b);
    std::optional<std::size_t> findConflict(std::size_t k, const Binding& b) const;
    void updateConflictMessage(std::size_t k);
    void rebuildRows();
    /// A key press: while capturing it becomes a binding (Escape alone cancels) and is always
    /// handled; otherwise Escape cancels the editor when it can.
    bool keyPressed(const juce::KeyPress& key);

    std::vector<Entry> entries;
    std::vector<RowInfo> rowInfos;
    std::optional<std::size_t> editingIndex;
    bool isCapturing{false};
    std::string message;
    bool messageIsWarning{false};
    std::function<void(const std::vector<Entry>&)> onOK;
    std::function<void()> onCancel;
    /// Called when the rows or the message changed, for the view to refresh.
    std::function<void()> onChanged;

  private:
    void changed()
    {
        if (onChanged)
            onChanged();
    }
};

/// The colour editor's text form: "#" and the hexadecimal digits (alpha first when
/// `showAlpha`), upper case; and its reading, which accepts 8 digits, or 6 without alpha.
std::string formatColor(const juce::Colour& c, bool showAlpha);
std::optional<juce::Colour> parseColor(const std::string& text, bool showAlpha);
} // namespace nxa::jucegui::screens
