// The shortcut editor's model (shortcut texts, the conflict rule, capture, header rows) and the
// colour editor's text form, each as a table.
#include "nxa/jucegui/screens/ColorEditor.h"
#include "nxa/jucegui/screens/KeyBindingEditor.h"
#include "widget_test_support.h"

using nxa::jucegui::screens::formatColor;
using nxa::jucegui::screens::KeyBindingEditor;
using nxa::jucegui::screens::KeyBindingEditorModal;
using nxa::jucegui::screens::parseColor;
using Binding = KeyBindingEditor::Binding;

namespace
{
// Builds an active binding of kind 1, one identified by key code and modifiers. Kind 2 holds a
// typed character instead, and a default-made binding is kind 0, no shortcut.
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
    // The binding is passed twice, as the current and as the default one, so every entry starts
    // out unchanged from its default.
    return {0, name, group, scope, b, b};
}
} // namespace

// Modifiers come before the key and are joined by "+". Named keys are spelled out, a typed
// character stands for itself and an unset binding gives an empty text.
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

// Two bindings conflict when key and modifiers agree and their scopes are equal or at least one is
// empty. The answer is the index of the entry already holding the key.
TEST(KeyBindingEditor, ConflictsNeedTheSameKeyAndClashingScopes)
{
    KeyBindingEditor ed({entry("Copy", "Selection and Clipboard", "edit", key('C', true)),
                         entry("Undo", "History", "", key('Z', true)),
                         entry("Play", "Transport", "play", key('C', true)),
                         entry("Off", "", "", Binding{})});
    struct Case
    {
        // Index of the entry that would receive the binding. For k = 3 both Copy and Play hold
        // Ctrl+C, and the first in list order, 0, is reported.
        std::size_t k;
        Binding b;
        std::optional<std::size_t> conflict;
    };
    // A binding that is switched off cannot clash, even with the same key as Undo.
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

// During a capture every key goes to the editor. A conflicting one is turned down with a warning
// and the capture goes on, so the user can try the next key straight away.
TEST(KeyBindingEditor, ACaptureAssignsOrWarnsAndStaysOn)
{
    KeyBindingEditor ed({entry("Copy", "Clipboard", "", key('C', true)),
                         entry("Paste", "Clipboard", "", key('V', true))});
    ed.startCapture(1);
    EXPECT_TRUE(ed.isCapturing);
    EXPECT_EQ(ed.message, "Press the new shortcut for Paste, or Escape to cancel");
    // The key arrives as a lower-case 'c' while the entry stores 'C', so the codes have to be
    // brought to one case before they are compared or stored.
    EXPECT_TRUE(ed.keyPressed(juce::KeyPress('c', juce::ModifierKeys::ctrlModifier, 'c')));
    EXPECT_TRUE(ed.isCapturing);
    EXPECT_TRUE(ed.messageIsWarning);
    EXPECT_EQ(ed.message, "Ctrl+C is already assigned to Copy. Try another shortcut, or press "
                          "Escape to cancel.");
    EXPECT_TRUE(ed.keyPressed(juce::KeyPress('b', juce::ModifierKeys::ctrlModifier, 'b')));
    EXPECT_FALSE(ed.isCapturing);
    EXPECT_EQ(ed.entries[1].binding.keyCode, 'B');
    EXPECT_EQ(ed.entries[1].binding.toDisplayString(), "Ctrl+B");

    // Escape has two meanings: while capturing it only ends the capture and keeps the old binding,
    // and otherwise it cancels the whole editor. It can therefore never be captured as a shortcut
    // here.
    ed.startCapture(0);
    EXPECT_TRUE(ed.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(ed.isCapturing);
    EXPECT_EQ(ed.entries[0].binding.keyCode, 'C');
    int cancels = 0;
    ed.onCancel = [&] { ++cancels; };
    EXPECT_TRUE(ed.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_EQ(cancels, 1);
    // Paste goes from the captured Ctrl+B back to its default Ctrl+V.
    ed.resetAll();
    EXPECT_EQ(ed.entries[1].binding.keyCode, 'V');
}

// A header is added wherever a non-empty group differs from the entry before it. The ungrouped "c"
// gets none but breaks the run, so G is announced a second time for "d".
TEST(KeyBindingEditor, EachRunOfAGroupHasAHeader)
{
    KeyBindingEditor ed({entry("a", "G", "", {}), entry("b", "G", "", {}), entry("c", "", "", {}),
                         entry("d", "G", "", {}), entry("e", "H", "", {})});
    std::string rows;
    for (const auto& r : ed.rowInfos)
        rows += r.isHeader ? "[" + r.group + "]" : ed.entries[r.entryIndex].name;
    EXPECT_EQ(rows, "[G]abc[G]d[H]e");
}

namespace
{
/// The editor's rows as the list shows them.
std::vector<KeyBindingEditor::Row*> rowsOf(KeyBindingEditor& ed)
{
    std::vector<KeyBindingEditor::Row*> rows;
    // The list may hold other or hidden components; only visible rows are returned. The pointers
    // are borrowed from the list, so they are fetched again after it has been refreshed.
    for (auto& c : ed.listView->innards->rowComponents)
        if (auto* r = dynamic_cast<KeyBindingEditor::Row*>(c.get()); r && r->isVisible())
            rows.push_back(r);
    return rows;
}
} // namespace

// Positions are checked relative to the content area, so the frame and title may change size
// without touching these numbers.
TEST(KeyBindingEditor, LaysOutItsButtonsMessageAndRowsAndDrivesCaptureFromTheRows)
{
    KeyBindingEditor ed({entry("Copy", "Clipboard", "", key('C', true)),
                         entry("Paste", "Clipboard", "", Binding{})},
                        "Keyboard Shortcuts");
    ed.setBounds(0, 0, 600, 400);
    // Queued messages are processed first, so that pending updates have taken effect before any
    // bounds are read.
    widget_test::drainMessages();
    const auto c = ed.getContentArea();
    // The footer is laid out from the right: OK ends 1 px from the edge, Cancel 85 px and Reset
    // all 181 px from it. The message takes what is left of them, ending 268 px from the edge.
    EXPECT_EQ(ed.okButton->getBounds(),
              juce::Rectangle<int>(c.getRight() - 79, c.getBottom() - 25, 78, 24));
    EXPECT_EQ(ed.cancelButton->getRight(), c.getRight() - 84 - 1);
    EXPECT_EQ(ed.resetAllButton->getRight(), c.getRight() - 180 - 1);
    EXPECT_EQ(ed.resetAllButton->getTitle(), "Reset all shortcuts to default");
    EXPECT_EQ(ed.messageArea,
              juce::Rectangle<int>(c.getX() + 4, c.getBottom() - 26, c.getWidth() - 272, 26));
    // The 30 px taken from the list are the 26 px message strip and a 4 px gap above it.
    EXPECT_EQ(ed.listView->getBounds(), c.withHeight(c.getHeight() - 30));

    auto rows = rowsOf(ed);
    ASSERT_EQ(rows.size(), 3u) << "a header and two commands";
    EXPECT_FALSE(rows[0]->activeToggle->isVisible()) << "a header has no controls";
    EXPECT_EQ(rows[0]->getTitle(), "Clipboard");
    EXPECT_EQ(rows[1]->getTitle(), "Copy, Ctrl+C");
    // Without a shortcut the title is the bare name, with no trailing comma; after the capture
    // below it reads "Paste, Ctrl+A".
    EXPECT_EQ(rows[2]->getTitle(), "Paste");
    EXPECT_EQ(rows[2]->learnToggle->getTitle(), "Learn Paste");
    EXPECT_FALSE(rows[1]->resetButton->isEnabled()) << "at its default";
    rows[1]->resized();
    EXPECT_EQ(rows[1]->activeToggle->getBounds(), juce::Rectangle<int>(2, 2, 18, 18));
    EXPECT_EQ(rows[1]->keyArea.getRight(), rows[1]->getWidth() - 124);

    // The Learn toggle flips on release and starts the capture; the next key is the binding.
    auto& learn = *rows[2]->learnToggle;
    learn.mouseDown(widget_test::mouseAt(learn, 5, 5, widget_test::leftButton()));
    learn.mouseUp(widget_test::mouseAt(learn, 5, 5, {}));
    ASSERT_TRUE(ed.isCapturing);
    // This is the index of the entry, not of the row: Paste is row 2 because the group header
    // takes row 0.
    EXPECT_EQ(ed.editingIndex, 1u);
    EXPECT_TRUE(ed.keyPressed(juce::KeyPress('a', juce::ModifierKeys::ctrlModifier, 'a')));
    EXPECT_FALSE(ed.isCapturing);
    EXPECT_EQ(ed.entries[1].binding.toDisplayString(), "Ctrl+A");
    rows = rowsOf(ed);
    EXPECT_EQ(rows[2]->getTitle(), "Paste, Ctrl+A");
    EXPECT_TRUE(rows[2]->resetButton->isEnabled());

    // Switching Copy off and giving it Paste's key back is reported, not refused.
    rows[2]->resetButton->onClick();
    // Paste's default is the empty binding, so its reset button clears the shortcut altogether.
    EXPECT_EQ(ed.entries[1].binding.kind, 0);
    // Written straight into the entry, past the conflict check a capture would make, so that both
    // entries really do hold Ctrl+C.
    ed.entries[1].binding = key('C', true);
    rows[1]->activeData->setValueFromGUI(0);
    EXPECT_FALSE(ed.entries[0].binding.active);
    // Switching the entry on again must run the conflict check as well, since Paste took the key
    // while Copy was inactive.
    rows[1]->activeData->setValueFromGUI(1);
    EXPECT_EQ(ed.message, "Ctrl+C is also assigned to Paste");
    EXPECT_TRUE(ed.messageIsWarning);
    ed.resetAllButton->onClick();
    EXPECT_EQ(ed.message, "All shortcuts reset to their defaults");
    EXPECT_FALSE(ed.messageIsWarning);
    for (auto* r : rowsOf(ed))
    {
        // A header's reset button is hidden and has no default to compare with, so only command
        // rows are checked.
        if (r->resetButton->isVisible())
        {
            EXPECT_FALSE(r->resetButton->isEnabled());
        }
    }
}

// The controls in a row are editors with wheel handling of their own. Inside this list they have
// to pass the wheel on, or scrolling past a row would switch its shortcut off or start a capture.
TEST(KeyBindingEditor, TheWheelOverARowsControlsScrollsTheListInsteadOfEditing)
{
    std::vector<KeyBindingEditor::Entry> many;
    // Forty ungrouped entries give forty rows without headers, more than 300 px can show, so there
    // is room to scroll. The keys repeat after 26 entries, as a starting list may contain
    // duplicates.
    for (int i = 0; i < 40; ++i)
        many.push_back(entry("Command", "", "", key('A' + i % 26, true)));
    KeyBindingEditor ed(many);
    ed.setBounds(0, 0, 500, 300);
    widget_test::drainMessages();
    auto rows = rowsOf(ed);
    ASSERT_EQ(rows.size(), 40u);
    auto& viewport = *ed.listView->viewport;
    const auto before = viewport.getViewPositionY();
    const auto bindings = ed.entries[0].binding;
    for (juce::Component* c : {static_cast<juce::Component*>(rows[0]->resetButton.get()),
                               static_cast<juce::Component*>(rows[0]->learnToggle.get()),
                               static_cast<juce::Component*>(rows[0]->activeToggle.get())})
    {
        // The position is read anew for each control, so each of the three has to scroll the list
        // by itself.
        const auto at = viewport.getViewPositionY();
        c->mouseWheelMove(widget_test::mouseAt(*c, 5, 5, {}), widget_test::wheel(-1.f));
        EXPECT_GT(viewport.getViewPositionY(), at) << c->getTitle();
    }
    EXPECT_GT(viewport.getViewPositionY(), before);
    EXPECT_FALSE(ed.isCapturing);
    EXPECT_TRUE(ed.entries[0].binding.active) << "the toggles did not jog";
    EXPECT_EQ(ed.entries[0].binding.keyCode, bindings.keyCode);
}

// Edits stay in the inner editor until OK passes the whole list to the owner; Cancel passes
// nothing. The modal hides itself either way, so the owner need not do it.
TEST(KeyBindingEditor, TheModalHandsBackTheEditedListOnOKAndHidesOnCancel)
{
    struct Case
    {
        bool ok;
        int okCalls, cancelCalls;
    };
    for (const auto& c : {Case{true, 1, 0}, Case{false, 0, 1}})
    {
        KeyBindingEditorModal modal({entry("Undo", "", "", key('Z', true))}, "Keyboard Shortcuts");
        modal.setBounds(0, 0, 800, 500);
        // An editor of 640 by 480 is centred: (800 - 640) / 2 = 80 and (500 - 480) / 2 = 10.
        EXPECT_EQ(modal.editor->getBounds(), juce::Rectangle<int>(80, 10, 640, 480));
        modal.setVisible(true);
        int oks = 0, cancels = 0;
        std::vector<KeyBindingEditor::Entry> returned;
        modal.onOK = [&](const std::vector<KeyBindingEditor::Entry>& e)
        {
            ++oks;
            // A copy is kept, because the list is examined only after the callback has returned.
            returned = e;
        };
        modal.onCancel = [&] { ++cancels; };
        modal.editor->entries[0].binding = key('Y', true);
        (c.ok ? modal.editor->okButton : modal.editor->cancelButton)->onClick();
        EXPECT_EQ(oks, c.okCalls);
        EXPECT_EQ(cancels, c.cancelCalls);
        EXPECT_FALSE(modal.isVisible());
        if (c.ok)
        {
            ASSERT_EQ(returned.size(), 1u);
            EXPECT_EQ(returned[0].binding.keyCode, 'Y');
        }
    }
}

// Without alpha display, six digits are taken as opaque and eight as given. With alpha display
// only eight will do, so a short text cannot quietly lose its alpha. One leading "#" is optional
// and letter case does not matter.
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
        // Checked apart from the value, so a text that is wrongly accepted or refused is reported
        // and the parsed colour is read only when it exists.
        EXPECT_EQ(parsed.has_value(), c.argb.has_value()) << c.text;
        if (parsed && c.argb)
            EXPECT_EQ(parsed->getARGB(), *c.argb) << c.text;
    }
}

namespace
{
using nxa::jucegui::screens::ColorEditor;

// Holds an editor with two colours and records both ways it reports: the callback with name and
// colour, and the plain change notice. The callbacks capture this object's address, so it must
// stay where it was built.
struct Colours
{
    explicit Colours(bool alpha)
        : editor(
              {{"Accent", juce::Colour(0xFF336699)}, {"Text", juce::Colour(0xFFEEEEEE)}},
              [this](const std::string& n, const juce::Colour& c) {
                  changes.push_back({n, c});
              },
              alpha)
    {
        editor.setBounds(0, 0, 360, 200);
        nxa::jucegui::style::installStyle(editor, widget_test::perPropertySheet());
        // The layout is run again once the style is installed, so the rows have their final bounds
        // before a test asks for them.
        editor.resized();
        editor.onChange = [this] { ++onChanges; };
    }
    ColorEditor::RowComponent& row(std::size_t i)
    {
        // The cast is unchecked; it relies on the list holding only this row type and on i being
        // below the number of entries.
        return static_cast<ColorEditor::RowComponent&>(*editor.listView->innards->rowComponents[i]);
    }
    ColorEditor editor;
    std::vector<ColorEditor::Entry> changes;
    int onChanges{0};
};
} // namespace

// After a commit the field shows the stored colour in its standard form, whatever was typed. With
// alpha hidden, "80102030" is stored complete but shown as "#102030". A refused text brings back
// the old colour and reports nothing.
TEST(ColorEditor, TypedTextIsStoredAndRewrittenOrRevertedWhenItIsNoColour)
{
    struct Case
    {
        bool alpha;
        const char* typed;
        std::uint32_t stored;
        const char* shown;
    };
    const Case cases[] = {
        {true, "#ff102030", 0xFF102030, "#FF102030"}, {true, "FF102030", 0xFF102030, "#FF102030"},
        {true, "102030", 0xFF336699, "#FF336699"},    {false, "102030", 0xFF102030, "#102030"},
        {false, "80102030", 0x80102030, "#102030"},   {false, "#10203G", 0xFF336699, "#336699"},
        {false, "1020304", 0xFF336699, "#336699"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.typed);
        Colours colours(c.alpha);
        auto& row = colours.row(0);
        row.valueEditor->setText(c.typed, false);
        row.commitText();
        EXPECT_EQ(colours.editor.entries[0].second.getARGB(), c.stored);
        EXPECT_EQ(row.valueEditor->getText(), c.shown);
        // Acceptance is read from the stored colour, so no row of the table may type the starting
        // colour 0xFF336699 itself.
        const bool accepted = c.stored != 0xFF336699;
        EXPECT_EQ(colours.changes.size(), accepted ? 1u : 0u);
        EXPECT_EQ(colours.onChanges, accepted ? 1 : 0);
        if (accepted)
        {
            EXPECT_EQ(colours.changes[0].first, "Accent");
        }
    }
}

// The name spans x = 36 to 196, then 5 px are left free and the text field runs from 201 to 319.
// The swatch is the row height less 3 px above and below, 28 - 6 = 22.
TEST(ColorEditor, RowsPlaceNameTextAndSwatchAndOutlineAHoveredSwatch)
{
    Colours colours(false);
    auto& row = colours.row(1);
    EXPECT_EQ(row.getHeight(), 28);
    EXPECT_EQ(row.nameLabel->getBounds(), juce::Rectangle<int>(36, 0, 160, 28));
    EXPECT_EQ(row.valueEditor->getBounds(), juce::Rectangle<int>(201, 0, 118, 28));
    EXPECT_EQ(row.nameLabel->text, "Text");
    EXPECT_EQ(row.valueEditor->getText(), "#EEEEEE");
    EXPECT_EQ(row.swatch(), juce::Rectangle<int>(1, 3, 32, 22));

    auto img = widget_test::paintToImage(row);
    EXPECT_TRUE(widget_test::sameColour(img.getPixelAt(16, 14), juce::Colour(0xFFEEEEEE)));
    // x = 1 is the first column of the swatch and x = 2 the second. The normal outline is one
    // pixel wide, so the second column already shows the colour; the hover outline covers both.
    EXPECT_TRUE(widget_test::sameColour(img.getPixelAt(1, 14), juce::Colours::grey));
    EXPECT_TRUE(widget_test::sameColour(img.getPixelAt(2, 14), juce::Colour(0xFFEEEEEE)));
    row.mouseMove(widget_test::mouseAt(row, 10, 10, {}));
    EXPECT_TRUE(row.isSwatchHovered);
    img = widget_test::paintToImage(row);
    EXPECT_TRUE(widget_test::sameColour(img.getPixelAt(1, 14), juce::Colours::white));
    EXPECT_TRUE(widget_test::sameColour(img.getPixelAt(2, 14), juce::Colours::white))
        << "two pixels thick";
    row.mouseExit(widget_test::mouseAt(row, 100, 10, {}));
    EXPECT_FALSE(row.isSwatchHovered);

    // x = 60 is right of the swatch, which ends at 33, and lies on the name.
    row.mouseDown(widget_test::mouseAt(row, 60, 10, widget_test::leftButton()));
    EXPECT_EQ(colours.editor.openPicker(), nullptr) << "the name opens nothing";
    // A row of 6 px leaves 6 - 6 = 0 px for the swatch, and a press at its former place must not
    // hit it.
    row.setSize(300, 6);
    EXPECT_EQ(row.swatch().getHeight(), 0);
    row.mouseDown(widget_test::mouseAt(row, 10, 3, widget_test::leftButton()));
    EXPECT_EQ(colours.editor.openPicker(), nullptr) << "a swatch of no height opens nothing";
    // No picker is open, so the sender and the stored picker are both null. Comparing the two
    // alone would call that a match, and the empty change list shows that it is not taken for one.
    colours.editor.changeListenerCallback(nullptr);
    EXPECT_TRUE(colours.changes.empty()) << "reports from no picker are ignored";
}
