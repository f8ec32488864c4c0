// The key bindings: defaults from JUCE's key constants, the user's file overlaid on them (and
// refused whole when it cannot be used), matching key presses and writing back only changes.
#include <juce_gui_basics/juce_gui_basics.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "editor-services/KeyBindings.h"
#include "utils/Logging.h"

namespace
{
namespace fs = std::filesystem;
using klvn::ui::app::KeyBindings;
using K = klvn::ui::app::KeyCommands;
using Binding = klvn::ui::app::KeyBindingStore::Binding;

// A scratch directory that lives as long as the object: the constructor creates it and the
// destructor deletes it with its contents. A KeyBindings on this path may outlive a write but
// should not be saved after the Folder has gone.
struct Folder
{
    Folder()
    {
        // The process id keeps parallel test runs apart, and the counter keeps apart several
        // folders of one run. The log check below also depends on paths that do not repeat.
        path = fs::temp_directory_path() /
               ("kelvane-keys-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(path);
    }
    ~Folder() { fs::remove_all(path); }
    fs::path file() const { return path / "KelvaneKeyboardMappings.xml"; }
    // The temporary stream is flushed and closed at the end of this statement, so a KeyBindings
    // built next reads the complete text. Binary mode keeps the bytes of the garbage case
    // unchanged.
    void write(const std::string& text) const { std::ofstream(file(), std::ios::binary) << text; }
    std::string read() const
    {
        // A file that cannot be opened reads as an empty string, so a search for text that must be
        // absent also passes when there is no file.
        std::ifstream in(file(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    fs::path path;
    static inline int counter{0};
};

const juce::KeyPress ctrl(int key)
{
    return juce::KeyPress(key, juce::ModifierKeys::ctrlModifier, 0);
}

void expectDefaults(const KeyBindings& keys)
{
    EXPECT_EQ(keys.findMatchingCommands(ctrl('Z')), std::vector<K>{K::undo});
    EXPECT_EQ(keys.findMatchingCommands(juce::KeyPress(juce::KeyPress::upKey)),
              std::vector<K>{K::selectPrevious});
    EXPECT_EQ(keys.findMatchingCommands(juce::KeyPress(juce::KeyPress::deleteKey)),
              std::vector<K>{K::deleteSelected});
    EXPECT_EQ(keys.findMatchingCommands(juce::KeyPress('G', juce::ModifierKeys::altModifier, 0)),
              std::vector<K>{K::switchGroupZoneSelection});
    EXPECT_TRUE(keys.shortcutTextFor(K::showLog).empty());
    EXPECT_FALSE(keys.shortcutTextFor(K::undo).empty());
    // The count catches a binding added or lost outside the few commands probed above. Commands
    // with no default, such as showLog, have no entry in the map.
    EXPECT_EQ(keys.store.bindings.size(), 22u);
}

// Every file here leaves the defaults in force.
TEST(KeyBindings, FilesThatChangeNothingLeaveTheDefaults)
{
    // The write flag separates a missing file from an existing empty one, since both have empty
    // text.
    struct Case
    {
        const char* name;
        std::string text;
        bool write;
    };
    // The garbage text passes its length, 5, because its first byte is NUL and the string would
    // otherwise end up empty. The 10 MB case is well-formed XML holding 10 << 20 = 10,485,760
    // spaces, yet it too must be refused.
    const std::vector<Case> cases{
        {"no file", "", false},
        {"empty file", "", true},
        {"empty root", "<keymappings/>", true},
        {"unknown function", R"(<keymappings><binding function="fly" type="2"/></keymappings>)",
         true},
        {"no function", R"(<keymappings><binding type="0"/></keymappings>)", true},
        {"not XML", "this is { not xml", true},
        {"garbage", std::string("\x00\xff\xfe<\x01", 5), true},
        {"no keymappings root", "<other><binding function=\"undo\" active=\"0\"/></other>", true},
        {"10 MB", "<keymappings>" + std::string(10 << 20, ' ') + "</keymappings>", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Folder folder;
        if (c.write)
            folder.write(c.text);
        KeyBindings keys(folder.path);
        expectDefaults(keys);
        // The whole log is searched, so only a path unique to this case shows that the warning
        // belongs to it and not to an earlier one.
        const bool warned = klvn::getFullLog().find(folder.file().string()) != std::string::npos;
        // No warning is due for a file that does not exist or for a valid root with nothing in it.
        // The name is wrapped in std::string so that the text is compared, not the pointers.
        EXPECT_EQ(warned, c.write && std::string(c.name) != "empty root")
            << "a file that is not used is named in the log";
    }
}

TEST(KeyBindings, TheFileOverlaysTheDefaults)
{
    Folder folder;
    // Attributes left out keep their earlier value: copy gets only a new key and keeps Ctrl, while
    // the two rename elements add up, modifier 8 from the first and R from the second. The
    // element's own name does not matter, as "anything" shows.
    folder.write(R"(<keymappings>
        <binding function="undo" active="0"/>
        <binding function="showLog" type="2" keyCode="L" modifier="4"/>
        <anything function="copy" keyCode="R"/>
        <binding function="rename" modifier="8"/>
        <binding function="rename" keyCode="R"/>
      </keymappings>)");
    KeyBindings keys(folder.path);
    EXPECT_TRUE(keys.findMatchingCommands(ctrl('Z')).empty()) << "undo is inactive";
    EXPECT_TRUE(keys.shortcutTextFor(K::undo).empty());
    EXPECT_EQ(keys.findMatchingCommands(ctrl('L')), std::vector<K>{K::showLog});
    // Two commands on one key: ascending ids; modifier 8 behaves like 4.
    EXPECT_EQ(keys.findMatchingCommands(ctrl('R')), (std::vector<K>{K::rename, K::copy}));
    // Shift must match exactly.
    EXPECT_TRUE(
        keys
            .findMatchingCommands(juce::KeyPress(
                'R', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0))
            .empty());

    // Written back: exactly what differs from the defaults, Ctrl+L included.
    ASSERT_TRUE(keys.store.streamToXML());
    const auto text = folder.read();
    EXPECT_NE(text.find(R"(function="showLog" active="1" type="2" modifier="4" keyCode="L")"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(R"(function="undo" active="0")"), std::string::npos);
    EXPECT_EQ(text.find("paste"), std::string::npos);
    KeyBindings again(folder.path);
    // Comparing the whole map also covers the inactive undo and the merged rename, which the text
    // searches above do not look at closely.
    EXPECT_EQ(again.store.bindings, keys.store.bindings);
}

TEST(KeyBindings, AllDefaultsWriteAnEmptyRootAndAnUnboundDefaultIsKept)
{
    Folder folder;
    {
        KeyBindings keys(folder.path);
        ASSERT_TRUE(keys.store.streamToXML());
        EXPECT_EQ(folder.read().find("<binding"), std::string::npos);
        EXPECT_NE(folder.read().find("<keymappings/>"), std::string::npos);
        // An empty binding differs from paste's default, so it has to be written as type 0. Were
        // it left out, the next load would bring Ctrl+V back.
        keys.store.bindings[K::paste] = Binding{};
        ASSERT_TRUE(keys.store.streamToXML());
    }
    KeyBindings keys(folder.path);
    EXPECT_TRUE(keys.findMatchingCommands(ctrl('V')).empty());
    EXPECT_NE(folder.read().find(R"(function="paste" active="1" type="0")"), std::string::npos);
}

TEST(KeyBindings, AFailedSaveIsReported)
{
    Folder folder;
    // This subfolder is never created, so loading finds no file and saving has nowhere to write.
    KeyBindings keys(folder.path / "missing-folder");
    std::string reported;
    keys.onSaveFailed = [&](const std::string& title, const std::string&) { reported = title; };
    keys.save();
    EXPECT_EQ(reported, "Key Bindings Not Saved");
}

// The shortcut editor's rows and their way back: what the user changes there is what the next
// editor reads from the file.
TEST(KeyBindings, EditedShortcutsAreWrittenBackAndReadByTheNextEditor)
{
    Folder folder;
    KeyBindings keys(folder.path);
    auto entries = keys.makeEditorEntries();
    ASSERT_EQ(entries.size(), 24u);
    const auto& undo = entries[K::undo];
    EXPECT_EQ(undo.name, "Undo");
    EXPECT_EQ(undo.group, "General");
    EXPECT_EQ(undo.scope, "");
    EXPECT_EQ(undo.binding.kind, 1);
    EXPECT_EQ(undo.binding.keyCode, 'Z');
    // On Linux and Windows JUCE's command modifier is the same bit as Ctrl, so Ctrl+Z arrives here
    // as command, with control left false.
    EXPECT_TRUE(undo.binding.command);
    EXPECT_FALSE(undo.binding.control);
    EXPECT_EQ(entries[K::selectAll].scope, "edit");
    // No binding: the library's empty one, active.
    EXPECT_EQ(entries[K::showLog].binding.kind, 0);
    EXPECT_TRUE(entries[K::showLog].binding.active);
    EXPECT_EQ(entries[K::showLog].defaultBinding.kind, 0);

    // The values are positional: kind 1, key code 'L', and the fifth one switches Alt on, as the
    // Alt+L match below shows. Reordering the struct's fields would change the shortcut without a
    // compile error.
    entries[K::showLog].binding = {1, 'L', 0, false, true, false, false, true};
    entries[K::undo].binding = {};
    // This changes the bindings in memory, where they match at once; the file follows only with
    // save().
    keys.applyEditedEntries(entries);
    const juce::KeyPress altL('L', juce::ModifierKeys::altModifier, 0);
    EXPECT_EQ(keys.findMatchingCommands(altL), std::vector<K>{K::showLog});
    EXPECT_TRUE(keys.findMatchingCommands(ctrl('Z')).empty());
    ASSERT_TRUE(keys.store.bindings.contains(K::undo)); // unbound, but kept over its default
    keys.save();

    KeyBindings next(folder.path);
    EXPECT_EQ(next.findMatchingCommands(altL), std::vector<K>{K::showLog});
    EXPECT_TRUE(next.findMatchingCommands(ctrl('Z')).empty());
    // Redo was not edited, so it still comes from the defaults after the reload.
    EXPECT_EQ(next.findMatchingCommands(ctrl('Y')), std::vector<K>{K::redo});

    // Clearing a command that has no default removes its binding.
    auto again = next.makeEditorEntries();
    again[K::showLog].binding = {};
    next.applyEditedEntries(again);
    // Unlike undo above, showLog has no default to override, so a missing entry already means
    // unbound.
    EXPECT_FALSE(next.store.bindings.contains(K::showLog));
}
} // namespace
