/*
 * Lets the user view, switch on and off, reassign and reset keyboard shortcuts, as a panel or
 * inside a modal. Clicking Learn starts a capture; the next key press goes through keyPressed() to
 * tryAssign(), which stores it or refuses it because of a conflict. Edits change the editor's own
 * entries, which are handed over through onOK. The rows are components that look up their entry
 * through rowInfos, so after a change the list has to reassign them. The colour text helpers at
 * the end are independent of the shortcuts.
 */
#include "nxa/jucegui/screens/KeyBindingEditor.h"

#include <cwctype>

namespace nxa::jucegui::screens
{
// Kind 1 is a key code, kind 2 a text character and anything else gives an invalid key press.
// Control and command both become the ctrl modifier, in line with the comparisons in
// findConflict() and differsFromDefault().
juce::KeyPress KeyBindingEditor::Binding::toKeyPress() const
{
    int flags = 0;
    if (shift)
        flags |= juce::ModifierKeys::shiftModifier;
    if (alt)
        flags |= juce::ModifierKeys::altModifier;
    if (control || command)
        flags |= juce::ModifierKeys::ctrlModifier;
    if (kind == 1)
        return juce::KeyPress(keyCode, juce::ModifierKeys(flags), 0);
    if (kind == 2)
        return juce::KeyPress(textChar, juce::ModifierKeys(flags),
                              static_cast<juce::juce_wchar>(textChar));
    return {};
}

// Turns JUCE's key description into a compact label; an unassigned binding gives an empty string.
// For example, "ctrl + cursor up" becomes "Ctrl+up" after the replacements and "Ctrl+Up" after the
// loop.
std::string KeyBindingEditor::Binding::toDisplayString() const
{
    if (kind == 0)
        return {};
    auto text = toKeyPress().getTextDescription();
    text = text.replace("ctrl + ", "Ctrl+")
               .replace("shift + ", "Shift+")
               .replace("alt + ", "Alt+")
               .replace("cursor ", "")
               .replace("spacebar", "space");
    juce::String out;
    bool atWordStart = true;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        const bool letter = std::iswalpha(static_cast<wint_t>(c)) != 0;
        out += (letter && atWordStart)
                   ? static_cast<juce::juce_wchar>(std::towupper(static_cast<wint_t>(c)))
                   : c;
        // A letter directly after a digit does not begin a word and keeps its case, while one
        // after a space or plus sign is capitalised.
        atWordStart = !letter && !std::iswdigit(static_cast<wint_t>(c));
    }
    return out.toStdString();
}

// Returns the first other entry that would react to the same keys as b if b were assigned to entry
// k. The binding is passed separately so that a candidate can be tested before it is stored.
// Unassigned and inactive bindings never conflict, on either side.
std::optional<std::size_t> KeyBindingEditor::findConflict(std::size_t k, const Binding& b) const
{
    if (k >= entries.size() || b.kind == 0 || !b.active)
        return std::nullopt;
    const auto& scope = entries[k].scope;
    for (std::size_t j = 0; j < entries.size(); ++j)
    {
        if (j == k)
            continue;
        const auto& o = entries[j].binding;
        // The key code is compared for kind 1 and the character otherwise. This is meaningful
        // because the condition below also demands equal kinds, so a key code never conflicts with
        // a character.
        const bool sameKey = b.kind == 1 ? o.keyCode == b.keyCode : o.textChar == b.textChar;
        // An empty scope overlaps all others. Scopes "A" and "B" can share a shortcut, but a
        // binding in "A" clashes with one that has no scope.
        const bool clash = scope.empty() || entries[j].scope.empty() || entries[j].scope == scope;
        if (o.active && o.kind == b.kind && o.shift == b.shift && o.alt == b.alt &&
            (o.control || o.command) == (b.control || b.command) && sameKey && clash)
            return j;
    }
    return std::nullopt;
}

// Calling this during a capture moves the capture to entry k, so there is one target at a time. An
// index out of range changes nothing.
void KeyBindingEditor::startCapture(std::size_t k)
{
    if (k >= entries.size())
        return;
    editingIndex = k;
    isCapturing = true;
    message = "Press the new shortcut for " + entries[k].name + ", or Escape to cancel";
    messageIsWarning = false;
    changed();
    // JUCE expects a component to be on screen when it takes the focus. The focus is needed here
    // for the key presses to reach keyPressed().
    if (isShowing())
        grabKeyboardFocus();
}

// Does nothing outside a capture, so a message from an earlier action stays visible and other
// methods can call this freely. Ending a capture clears its target and message together.
void KeyBindingEditor::cancelCapture()
{
    if (!isCapturing)
        return;
    isCapturing = false;
    editingIndex.reset();
    message.clear();
    messageIsWarning = false;
    changed();
}

void KeyBindingEditor::resetAll()
{
    // The capture must end first, since cancelCapture() clears the message that is set below.
    cancelCapture();
    for (auto& e : entries)
        e.binding = e.defaultBinding;
    message = "All shortcuts reset to their defaults";
    messageIsWarning = false;
    changed();
}

// Stores b unless it conflicts. After a conflict the old binding stays and the capture goes on, so
// the next key press is another attempt. Returns true only when the binding was stored.
bool KeyBindingEditor::tryAssign(std::size_t k, const Binding& b)
{
    if (k >= entries.size())
        return false;
    if (const auto j = findConflict(k, b))
    {
        message = b.toDisplayString() + " is already assigned to " + entries[*j].name +
                  ". Try another shortcut, or press Escape to cancel.";
        messageIsWarning = true;
        changed();
        return false;
    }
    entries[k].binding = b;
    cancelCapture();
    // cancelCapture() reports a change only if a capture was running. This call covers assignments
    // made without one; during a capture, onChanged is therefore called twice.
    changed();
    return true;
}

// Used after a binding was switched on or reset. Unlike tryAssign(), it leaves the binding in
// place and just warns about the clash, or clears the message if there is none.
void KeyBindingEditor::updateConflictMessage(std::size_t k)
{
    if (k >= entries.size())
        return;
    if (const auto j = findConflict(k, entries[k].binding))
    {
        message = entries[k].binding.toDisplayString() + " is also assigned to " + entries[*j].name;
        messageIsWarning = true;
    }
    else
    {
        message.clear();
        messageIsWarning = false;
    }
    changed();
}

// Flattens the entries into display rows, adding a header wherever the group differs from the
// entry before. Groups are not gathered: A, A, B, A gives three headers and seven rows. Entries
// with an empty group get no header, but they do end the preceding group.
void KeyBindingEditor::rebuildRows()
{
    rowInfos.clear();
    std::optional<std::string> previous;
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        const auto& g = entries[i].group;
        if (!g.empty() && (!previous || *previous != g))
            rowInfos.push_back({true, g, 0});
        previous = g;
        rowInfos.push_back({false, {}, i});
    }
    if (listView)
        listView->refresh(true);
    changed();
}

KeyBindingEditor::KeyBindingEditor(std::vector<Entry> e, const std::string& title)
    : components::NamedPanel(title), entries(std::move(e))
{
    listView = std::make_unique<components::ListView>();
    listView->selectionMode = components::ListView::NO_SELECTION;
    listView->getRowCount = [this] { return static_cast<std::uint32_t>(rowInfos.size()); };
    listView->getRowHeight = [] { return 22u; };
    listView->makeRowComponent = [this] { return std::make_unique<Row>(*this); };
    listView->assignComponentToRow = [](const std::unique_ptr<juce::Component>& c, std::uint32_t i)
    {
        if (auto* row = dynamic_cast<Row*>(c.get()))
            row->setRowIndex(i);
    };
    addAndMakeVisible(*listView);

    auto makeButton = [this](const char* label, const char* title, std::function<void()> click)
    {
        auto b = std::make_unique<components::TextPushButton>();
        b->setLabel(label);
        b->setTitle(title);
        // The click actions use the editor itself, so they are skipped once it has been destroyed.
        juce::Component::SafePointer<KeyBindingEditor> weak(this);
        b->onClick = [weak, click]
        {
            if (weak)
                click();
        };
        addAndMakeVisible(*b);
        return b;
    };
    resetAllButton =
        makeButton("Reset All", "Reset all shortcuts to default", [this] { resetAll(); });
    cancelButton = makeButton("Cancel", "Cancel",
                              [this]
                              {
                                  // Ends a running capture so that its prompt does not remain if
                                  // the editor is shown again. Changes already made to entries are
                                  // not undone here.
                                  cancelCapture();
                                  if (onCancel)
                                      onCancel();
                              });
    okButton = makeButton("OK", "OK",
                          [this]
                          {
                              cancelCapture();
                              if (onOK)
                                  onOK(entries);
                          });
    setWantsKeyboardFocus(true);
    // Comes last because it refreshes listView, which must exist and have its callbacks by then.
    rebuildRows();
}

KeyBindingEditor::~KeyBindingEditor() = default;

// Called after state changes so that the owner, the rows and the message line follow. The rows
// must be reassigned as well as repainted, because setRowIndex() derives their titles and the
// enabled state of Reset.
void KeyBindingEditor::changed()
{
    if (onChanged)
        onChanged();
    if (listView)
        listView->reassignRows();
    repaint();
}

// Decides whether a row's Reset button is enabled. Two unassigned bindings with the same active
// flag count as equal, whatever their unused key and modifier fields contain.
bool KeyBindingEditor::differsFromDefault(const Binding& b, const Binding& d)
{
    if (b.kind != d.kind || b.active != d.active)
        return true;
    if (b.kind == 0)
        return false;
    const bool key = b.kind == 1 ? b.keyCode != d.keyCode : b.textChar != d.textChar;
    return b.shift != d.shift || b.alt != d.alt ||
           (b.control || b.command) != (d.control || d.command) || key;
}

void KeyBindingEditor::resized()
{
    components::NamedPanel::resized();
    const auto c = getContentArea();
    const int stripHeight = std::min(26, c.getHeight());
    auto strip = c.withTrimmedTop(c.getHeight() - stripHeight);
    listView->setBounds(c.withHeight(std::max(0, c.getHeight() - stripHeight - 4)));
    // Cuts pieces off the right end, never wider than what is left. In a strip 400 wide, OK gets
    // 320 to 400, Cancel 236 to 316 and Reset All 140 to 220; the message keeps 4 to 132. A narrow
    // panel squeezes the message out first.
    auto take = [&strip](int w) { return strip.removeFromRight(std::min(w, strip.getWidth())); };
    okButton->setBounds(take(80).reduced(1));
    take(4);
    cancelButton->setBounds(take(80).reduced(1));
    take(16);
    resetAllButton->setBounds(take(80).reduced(1));
    take(4);
    messageArea = strip.reduced(4, 0);
}

void KeyBindingEditor::paint(juce::Graphics& g)
{
    components::NamedPanel::paint(g);
    const auto sheet = style();
    if (message.empty() || !sheet)
        return;
    g.setFont(style::toJuceFont(sheet->getFont("keybindingeditor", "labelfont")));
    g.setColour(style::toJuceColour(
        sheet->getColour("keybindingeditor", messageIsWarning ? "value" : "labelcolor")));
    g.drawFittedText(juce::String::fromUTF8(message.c_str()), messageArea,
                     juce::Justification::centredLeft, 2);
}

// Passes the wheel to the parent, with the position converted to its coordinates, so that
// scrolling isn't stopped by a button under the pointer.
void KeyBindingEditor::ForwardingWheelButton::mouseWheelMove(const juce::MouseEvent& e,
                                                             const juce::MouseWheelDetails& w)
{
    if (auto* parent = getParentComponent())
        parent->mouseWheelMove(e.getEventRelativeTo(parent), w);
}

// The callbacks look up the entry at the time they run instead of capturing it, because the list
// can assign this component to another row. On a header row they find no entry and do nothing.
KeyBindingEditor::Row::Row(KeyBindingEditor& ed)
    : style::ComponentStyleConsumer("keybindingeditor"), editor(ed)
{
    setAccessible(true);
    setFocusContainerType(juce::Component::FocusContainerType::focusContainer);

    activeData = std::make_unique<ToggleData>();
    activeData->getter = [this]
    {
        auto* e = entry();
        return e && e->binding.active;
    };
    activeData->setter = [this](bool v)
    {
        auto* e = entry();
        if (!e)
            return;
        editor.cancelCapture();
        // Set after the capture ends and before the conflict check, which ignores inactive
        // bindings. For the same reason the check is skipped when switching off.
        e->binding.active = v;
        if (v)
            editor.updateConflictMessage(*entryIndex());
        editor.listView->reassignRows();
        editor.repaint();
    };
    activeToggle = std::make_unique<components::ToggleButton>();
    activeToggle->drawMode = components::ToggleButton::FILLED;
    activeToggle->forwardWheelToParent = true;
    activeToggle->attachDataSource(activeData.get());
    addAndMakeVisible(*activeToggle);

    learnData = std::make_unique<ToggleData>();
    learnData->getter = [this]
    {
        const auto i = entryIndex();
        // Derived from the editor's state, so starting a capture on another row switches this
        // button off once the rows are updated.
        return i && editor.isCapturing && editor.editingIndex == *i;
    };
    learnData->setter = [this](bool v)
    {
        const auto i = entryIndex();
        if (!i)
            return;
        if (v)
            editor.startCapture(*i);
        else if (editor.isCapturing && editor.editingIndex == *i)
            editor.cancelCapture();
    };
    learnToggle = std::make_unique<components::ToggleButton>();
    learnToggle->drawMode = components::ToggleButton::LABELED;
    learnToggle->label = "Learn";
    learnToggle->forwardWheelToParent = true;
    learnToggle->attachDataSource(learnData.get());
    addAndMakeVisible(*learnToggle);

    resetButton = std::make_unique<ForwardingWheelButton>();
    resetButton->setLabel("Reset");
    resetButton->onClick = [this]
    {
        auto* e = entry();
        if (!e)
            return;
        editor.cancelCapture();
        e->binding = e->defaultBinding;
        // The default shortcut may have been given to another entry meanwhile. It is restored all
        // the same, and the clash is shown as a warning.
        editor.updateConflictMessage(*entryIndex());
        editor.listView->reassignRows();
        editor.repaint();
    };
    addAndMakeVisible(*resetButton);
}

KeyBindingEditor::Row::~Row() = default;

// The header test matters because header rows store 0 as their entry index; without it, a header's
// controls would act on the first entry. The range tests cover a row index left over from a longer
// list.
std::optional<std::size_t> KeyBindingEditor::Row::entryIndex() const
{
    if (rowIndex >= editor.rowInfos.size() || editor.rowInfos[rowIndex].isHeader)
        return std::nullopt;
    const auto i = editor.rowInfos[rowIndex].entryIndex;
    if (i >= editor.entries.size())
        return std::nullopt;
    return i;
}

KeyBindingEditor::Entry* KeyBindingEditor::Row::entry()
{
    const auto i = entryIndex();
    return i ? &editor.entries[*i] : nullptr;
}

// Called when the list assigns or reassigns the row, and it may switch the component between
// header and entry, so the visibility of the controls is set each time. The titles are what screen
// readers announce, such as the name followed by ", Ctrl+Up".
void KeyBindingEditor::Row::setRowIndex(std::size_t r)
{
    rowIndex = r;
    if (r >= editor.rowInfos.size())
        return;
    const auto& info = editor.rowInfos[r];
    for (juce::Component* c : {static_cast<juce::Component*>(activeToggle.get()),
                               static_cast<juce::Component*>(learnToggle.get()),
                               static_cast<juce::Component*>(resetButton.get())})
        c->setVisible(!info.isHeader);
    auto text = [](const std::string& s) { return juce::String::fromUTF8(s.c_str()); };
    if (info.isHeader)
        setTitle(text(info.group));
    else if (auto* e = entry())
    {
        const auto shortcut = e->binding.toDisplayString();
        setTitle(text(e->name + (shortcut.empty() ? "" : ", " + shortcut)));
        activeData->label = "Toggle " + e->name;
        activeToggle->setTitle(text(activeData->label));
        learnData->label = "Learn " + e->name;
        learnToggle->setTitle(text(learnData->label));
        resetButton->setTitle(text("Reset " + e->name));
        resetButton->setEnabled(differsFromDefault(e->binding, e->defaultBinding));
    }
    activeToggle->repaint();
    learnToggle->repaint();
    repaint();
}

// Fixed widths are cut off first and the name gets the rest. In a row 400 wide, the toggle has 0
// to 22, the name 22 to 130, the shortcut 130 to 280, Learn 280 to 340 and Reset 340 to 400,
// before the inner margins.
void KeyBindingEditor::Row::resized()
{
    auto b = getLocalBounds();
    activeToggle->setBounds(b.removeFromLeft(22).reduced(2));
    resetButton->setBounds(b.removeFromRight(60).reduced(2));
    learnToggle->setBounds(b.removeFromRight(60).reduced(2));
    keyArea = b.removeFromRight(150).reduced(4, 0);
    nameArea = b.reduced(4, 0);
}

void KeyBindingEditor::Row::paint(juce::Graphics& g)
{
    if (!style() || rowIndex >= editor.rowInfos.size())
        return;
    const auto b = getLocalBounds();
    const auto& info = editor.rowInfos[rowIndex];
    auto text = [](const std::string& s) { return juce::String::fromUTF8(s.c_str()); };
    if (info.isHeader)
    {
        auto bold = getFont("labelfont");
        bold.bold = true;
        g.setFont(style::toJuceFont(bold));
        g.setColour(colour("labelcolor"));
        g.drawText(text(info.group),
                   juce::Rectangle<int>(b.getX() + 4, b.getY(), std::max(b.getWidth() - 8, 0),
                                        b.getHeight()),
                   juce::Justification::centredLeft, true);
        g.setColour(colour("brightoutline"));
        g.fillRect(b.getX(), b.getBottom() - 1, b.getWidth(), 1);
        return;
    }
    const auto i = entryIndex();
    if (!i)
        return;
    const auto& e = editor.entries[*i];
    const bool capturing = editor.isCapturing && editor.editingIndex == *i;
    auto ink = colour("labelcolor");
    if (capturing)
    {
        g.setColour(colour("value").withAlpha(0.18f));
        g.fillRect(b);
    }
    else if (*i % 2 == 1)
    {
        g.setColour(ink.withAlpha(0.04f));
        g.fillRect(b);
    }
    if (!e.binding.active)
        ink = ink.withAlpha(0.5f);
    g.setFont(font("labelfont"));
    g.setColour(ink);
    g.drawText(text(e.name), nameArea, juce::Justification::centredLeft, true);
    juce::String shortcut;
    if (capturing)
    {
        shortcut = "Press a key...";
        g.setColour(colour("value"));
    }
    else if (e.binding.kind != 0)
    {
        shortcut = text(e.binding.toDisplayString());
        // Conflicts are looked up on each paint rather than stored, so a change to one entry also
        // updates the colour of the entry it clashes with at the next repaint.
        g.setColour(editor.findConflict(*i, e.binding) ? colour("value") : ink);
    }
    else
    {
        shortcut = "Unassigned";
        g.setColour(ink.withAlpha(0.4f));
    }
    g.drawText(shortcut, keyArea, juce::Justification::centredLeft, true);
}

// Wraps the editor in a modal and forwards its OK and Cancel. With grabsFocus the modal asks for
// the focus when shown, and with swallowsKeys it consumes the keys it doesn't handle.
KeyBindingEditorModal::KeyBindingEditorModal(std::vector<KeyBindingEditor::Entry> entries,
                                             const std::string& title)
    : editor(std::make_unique<KeyBindingEditor>(std::move(entries), title))
{
    grabsFocus = true;
    swallowsKeys = true;
    juce::Component::SafePointer<KeyBindingEditorModal> weak(this);
    editor->onOK = [weak](const std::vector<KeyBindingEditor::Entry>& e)
    {
        if (weak && weak->onOK)
            weak->onOK(e);
        // Tested again because the owner's callback may have destroyed the modal.
        if (weak)
            weak->setVisible(false);
    };
    editor->onCancel = [weak]
    {
        if (weak && weak->onCancel)
            weak->onCancel();
        if (weak)
            weak->setVisible(false);
    };
    addAndMakeVisible(*editor);
}

KeyBindingEditorModal::~KeyBindingEditorModal() = default;

void KeyBindingEditorModal::resized()
{
    editor->setBounds(getBox());
}

// Reached when the editor hasn't consumed the key itself. While the editor has the focus and is
// capturing, a plain Escape ends the capture in KeyBindingEditor::keyPressed() and the modal stays
// open.
void KeyBindingEditorModal::onEscape()
{
    editor->cancelCapture();
    if (editor->onCancel)
        editor->onCancel();
}

// Does the same as the OK button. During a capture with the editor focused, Return doesn't get
// here, because the editor takes it as the new shortcut.
void KeyBindingEditorModal::onReturn()
{
    editor->cancelCapture();
    if (editor->onOK)
        editor->onOK(editor->entries);
}

// Outside a capture, only Escape with an onCancel handler is consumed; other keys return false and
// travel on to the parents. During a capture every key is consumed, even when the assignment is
// refused, so it can't trigger anything else.
bool KeyBindingEditor::keyPressed(const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const bool escape = key.getKeyCode() == juce::KeyPress::escapeKey;
    if (!isCapturing)
    {
        if (escape && onCancel)
        {
            cancelCapture();
            onCancel();
            return true;
        }
        return false;
    }
    // Only Escape without these modifiers cancels, so a combination such as Shift+Escape can still
    // be assigned.
    if (escape && !mods.isShiftDown() && !mods.isCtrlDown() && !mods.isAltDown())
    {
        cancelCapture();
        return true;
    }
    Binding b;
    b.kind = 1;
    b.keyCode = key.getKeyCode();
    // Letters are stored as upper case, for example 'a' 97 becomes 'A' 65, so that the comparison
    // in findConflict() doesn't depend on which case the key press reported.
    if (b.keyCode >= 'a' && b.keyCode <= 'z')
        b.keyCode -= 32;
    b.shift = mods.isShiftDown();
    b.alt = mods.isAltDown();
    b.control = mods.isCtrlDown();
    b.active = true;
    if (editingIndex)
        tryAssign(*editingIndex, b);
    return true;
}

// Gives "#FF102030" with alpha and "#102030" without it, for the same opaque colour.
std::string formatColor(const juce::Colour& c, bool showAlpha)
{
    return ("#" + c.toDisplayString(showAlpha).toUpperCase()).toStdString();
}

// Accepts hex digits with or without one leading '#', and returns nothing for other text,
// including a lone '#'.
std::optional<juce::Colour> parseColor(const std::string& text, bool showAlpha)
{
    if (text.empty())
        return std::nullopt;
    std::string digits = text[0] == '#' ? text.substr(1) : text;
    // Without alpha, six digits are made opaque: "#102030" becomes "ff102030". With alpha, six
    // digits fail the length test below.
    if (!showAlpha && digits.size() == 6)
        digits = "ff" + digits;
    if (digits.size() != 8 ||
        digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return std::nullopt;
    return juce::Colour::fromString(juce::String(digits));
}
} // namespace nxa::jucegui::screens
