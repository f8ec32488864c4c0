// The shortcut editor's model (shortcut texts, the conflict rule, capture, header rows) and the
// colour editor's text form, each as a table.
#include "nxa/jucegui/screens/KeyBindingEditor.h"
#include "widget_test_support.h"

using nxa::jucegui::screens::formatColor;
using nxa::jucegui::screens::KeyBindingEditor;
using nxa::jucegui::screens::parseColor;
using Binding = KeyBindingEditor::Binding;

namespace
{
Binding key(int code, bool ctrl = false, bool shift = false, bool alt = false)
{
    Binding b;
    b.kind = 1;
    b.keyCode = code;
    b.control = ctrl;
    b.shift = shift;
    b.alt = alt;
    b.active = true;
    return b;
}

KeyBindingEditor::Entry entry(const char* name, const char* group, const char* scope, Binding b)
{
    return {0, name, group, scope, b, b};
}
} // namespace

TEST(KeyBindingEditor, ShortcutTextsReadAsTheUserSeesThem)
{
    struct Case
    {
        Binding b;
        const char* text;
    };
    Binding none;
    Binding typed;
    typed.kind = 2;
    typed.textChar = '/';
    typed.active = true;
    const Case cases[] = {
        {key('A', true, true), "Ctrl+Shift+A"},
        {key(juce::KeyPress::spaceKey), "Space"},
        {key(juce::KeyPress::upKey), "Up"},
        {key(juce::KeyPress::pageDownKey), "Page Down"},
        {key(juce::KeyPress::escapeKey, false, false, true), "Alt+Escape"},
        {key(juce::KeyPress::F10Key, false, true), "Shift+F10"},
        {key(juce::KeyPress::deleteKey, true), "Ctrl+Delete"},
        {none, ""},
        {typed, "/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.b.toDisplayString(), c.text);
}

TEST(KeyBindingEditor, ConflictsNeedTheSameKeyAndClashingScopes)
{
    KeyBindingEditor ed({entry("Copy", "Selection and Clipboard", "edit", key('C', true)),
                         entry("Undo", "History", "", key('Z', true)),
                         entry("Play", "Transport", "play", key('C', true)),
                         entry("Off", "", "", Binding{})});
    struct Case
    {
        std::size_t k;
        Binding b;
        std::optional<std::size_t> conflict;
    };
    Binding inactive = key('Z', true);
    inactive.active = false;
    Binding command = key('Z');
    command.command = true;
    const Case cases[] = {
        {2, key('C', true), std::nullopt}, // edit and play are different scopes
        {3, key('C', true), 0u},           // an empty scope clashes with every scope
        {0, key('Z', true), 1u},           // ... and so does the other side's
        {0, command, 1u},                  // command counts as Ctrl
        {0, key('Z', true, true), std::nullopt},
        {0, inactive, std::nullopt},
        {0, Binding{}, std::nullopt},
        {9, key('Z', true), std::nullopt}, // no such entry
    };
    for (const auto& c : cases)
        EXPECT_EQ(ed.findConflict(c.k, c.b), c.conflict) << c.k << " " << c.b.toDisplayString();
}

TEST(KeyBindingEditor, ACaptureAssignsOrWarnsAndStaysOn)
{
    KeyBindingEditor ed({entry("Copy", "Clipboard", "", key('C', true)),
                         entry("Paste", "Clipboard", "", key('V', true))});
    ed.startCapture(1);
    EXPECT_TRUE(ed.isCapturing);
    EXPECT_EQ(ed.message, "Press the new shortcut for Paste, or Escape to cancel");
    EXPECT_TRUE(ed.keyPressed(juce::KeyPress('c', juce::ModifierKeys::ctrlModifier, 'c')));
    EXPECT_TRUE(ed.isCapturing);
    EXPECT_TRUE(ed.messageIsWarning);
    EXPECT_EQ(ed.message, "Ctrl+C is already assigned to Copy. Try another shortcut, or press "
                          "Escape to cancel.");
    EXPECT_TRUE(ed.keyPressed(juce::KeyPress('b', juce::ModifierKeys::ctrlModifier, 'b')));
    EXPECT_FALSE(ed.isCapturing);
    EXPECT_EQ(ed.entries[1].binding.keyCode, 'B');
    EXPECT_EQ(ed.entries[1].binding.toDisplayString(), "Ctrl+B");

    ed.startCapture(0);
    EXPECT_TRUE(ed.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(ed.isCapturing);
    EXPECT_EQ(ed.entries[0].binding.keyCode, 'C');
    int cancels = 0;
    ed.onCancel = [&] { ++cancels; };
    EXPECT_TRUE(ed.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_EQ(cancels, 1);
    ed.resetAll();
    EXPECT_EQ(ed.entries[1].binding.keyCode, 'V');
}

TEST(KeyBindingEditor, EachRunOfAGroupHasAHeader)
{
    KeyBindingEditor ed({entry("a", "G", "", {}), entry("b", "G", "", {}), entry("c", "", "", {}),
                         entry("d", "G", "", {}), entry("e", "H", "", {})});
    std::string rows;
    for (const auto& r : ed.rowInfos)
        rows += r.isHeader ? "[" + r.group + "]" : ed.entries[r.entryIndex].name;
    EXPECT_EQ(rows, "[G]abc[G]d[H]e");
}

TEST(ColorEditor, ColoursReadAndWriteTheirTextForm)
{
    EXPECT_EQ(formatColor(juce::Colour(0xFF1A2B3C), true), "#FF1A2B3C");
    EXPECT_EQ(formatColor(juce::Colour(0xFF1A2B3C), false), "#1A2B3C");
    struct Case
    {
        const char* text;
        bool showAlpha;
        std::optional<std::uint32_t> argb;
    };
    const Case cases[] = {
        {"#1a2b3c", false, 0xFF1A2B3Cu},   {"1A2B3C", false, 0xFF1A2B3Cu},
        {"#801A2B3C", false, 0x801A2B3Cu}, {"#801A2B3C", true, 0x801A2B3Cu},
        {"#1A2B3C", true, std::nullopt},   {"", false, std::nullopt},
        {"#", false, std::nullopt},        {"#1A2B3G", false, std::nullopt},
        {"#1A2B3C4", false, std::nullopt}, {"##1A2B3C", false, std::nullopt},
    };
    for (const auto& c : cases)
    {
        const auto parsed = parseColor(c.text, c.showAlpha);
        EXPECT_EQ(parsed.has_value(), c.argb.has_value()) << c.text;
        if (parsed && c.argb)
            EXPECT_EQ(parsed->getARGB(), *c.argb) << c.text;
    }
}
