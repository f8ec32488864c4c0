/*
 * The editor's 24 key commands and their bindings.
 *
 * `KeyBindingStore` holds at most one binding per command: the built-in defaults, overlaid by the
 * user's changes read from "Kelvane" + "KeyboardMappings.xml" in the user-data folder. The file
 * holds only the bindings that differ from their defaults (and those of commands without one);
 * its key codes are JUCE's text descriptions of a key ("Z", "cursor up", "delete"), so the file
 * reads the same on every platform. The defaults come from JUCE's own key constants.
 *
 * A file that is missing leaves the defaults silently; one that cannot be used (too large, not
 * XML, no "keymappings" root) leaves them too, with a warning in the log that names the file and
 * the fault. Elements without a function or for an unknown one are skipped with a warning. A
 * save that fails is logged and reported to `onSaveFailed`.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "nxa/jucegui/screens/KeyBindingEditor.h"

namespace klvn::ui::app
{
enum KeyCommands : std::int32_t
{
    undo,
    redo,
    showKeyBindingsEditor,
    showTuningEditor,
    showLog,
    showAbout,
    focusPlay,
    focusParts,
    focusGroups,
    focusZones,
    focusMixer,
    switchGroupZoneSelection,
    selectAll,
    selectPrevious,
    selectNext,
    activate,
    collapse,
    expand,
    rename,
    copy,
    cut,
    paste,
    duplicate,
    deleteSelected,
    numKeyCommands
};

struct KeyCommandInfo
{
    std::string name;
    std::string displayName;
    std::string group;
    std::int32_t context{0}; // 0 global, 1 edit
};

/// The stream name, display text, group and context of a command; empty texts outside 0..23
/// (the count itself is logged as a logic error).
KeyCommandInfo keyCommandInfo(KeyCommands command);
std::string keyCommandName(KeyCommands command);

/// A component that carries out key commands when it or one of its children has the focus.
class KeyCommandTarget
{
  public:
    virtual ~KeyCommandTarget() = default;
    virtual bool handleKeyCommand(KeyCommands command) = 0;
};

class KeyBindingStore
{
  public:
    struct Binding
    {
        enum Type : std::int32_t
        {
            none = 0,
            textChar = 1,
            keyCode = 2
        };
        static constexpr std::int32_t shift{1};
        static constexpr std::int32_t alt{2};
        static constexpr std::int32_t command{4};
        static constexpr std::int32_t control{8};

        std::int32_t type{none};
        std::int32_t modifier{0};
        char textCharacter{0};
        std::int32_t keyCodeValue{0};
        bool active{true};
        bool operator==(const Binding&) const = default;
    };

    /// Files larger than this are not read.
    static constexpr std::uintmax_t maxFileBytes{1 << 20};

    KeyBindingStore(std::filesystem::path directory, std::string productName);

    std::filesystem::path filePath() const;
    /// Inserts into the current and the default bindings where the command has none yet.
    void addBinding(KeyCommands command, const Binding& binding);
    /// Overlays the file on the bindings; true when it was read and its root found.
    bool unstreamFromXML();
    /// Writes the bindings that differ from their defaults; false (logged) when the save failed.
    bool streamToXML() const;

    /// Commands whose binding matches the press, ascending.
    std::vector<KeyCommands> findMatchingCommands(const juce::KeyPress& press) const;
    /// The binding's text for menus; empty when unbound or inactive.
    std::string shortcutTextFor(KeyCommands command) const;

    std::map<KeyCommands, Binding> bindings;
    std::map<KeyCommands, Binding> defaultBindings;
    bool writeAllBindings{false};

  private:
    std::filesystem::path directory;
    std::string productName;
    std::unordered_map<std::string, KeyCommands> commandsByName;
};

struct EditorRoles;

/// The editor's bindings: the store with its defaults and the user's file read.
class KeyBindings
{
  public:
    /// `editor` (which may be null where no shortcut editor is shown) owns the bindings.
    explicit KeyBindings(const std::filesystem::path& userDataDirectory,
                         const EditorRoles* editor = nullptr);

    std::vector<KeyCommands> findMatchingCommands(const juce::KeyPress& press) const
    {
        return store.findMatchingCommands(press);
    }
    std::string shortcutTextFor(KeyCommands command) const
    {
        return store.shortcutTextFor(command);
    }
    /// Writes the file; a failure is logged and passed to `onSaveFailed` (title, message).
    void save();

    /// The shortcut editor's rows: every command with its display text, group, scope ("edit"
    /// for the edit context), current and default binding (the library's empty binding where
    /// a map has none).
    std::vector<nxa::jucegui::screens::KeyBindingEditor::Entry> makeEditorEntries() const;
    /// Writes the edited rows back: a command without a default set to no key loses its
    /// binding; one with a default keeps an unbound entry.
    void applyEditedEntries(const std::vector<nxa::jucegui::screens::KeyBindingEditor::Entry>& e);
    /// Opens the "Keyboard Shortcuts" editor over the editor, unless one is shown already. OK
    /// writes the edited rows back and saves the file (while the editor exists); Cancel changes
    /// nothing.
    void showEditor();

    const EditorRoles* editor{nullptr};
    KeyBindingStore store;
    std::function<void(const std::string&, const std::string&)> onSaveFailed;
};
} // namespace klvn::ui::app
