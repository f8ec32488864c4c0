#include "nxa/jucegui/screens/KeyBindingEditor.h"

#include <cwctype>

namespace nxa::jucegui::screens
{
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
        atWordStart = !letter && !std::iswdigit(static_cast<wint_t>(c));
    }
    return out.toStdString();
}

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
        const bool sameKey = b.kind == 1 ? o.keyCode == b.keyCode : o.textChar == b.textChar;
        const bool clash = scope.empty() || entries[j].scope.empty() || entries[j].scope == scope;
        if (o.active && o.kind == b.kind && o.shift == b.shift && o.alt == b.alt &&
            (o.control || o.command) == (b.control || b.command) && sameKey && clash)
            return j;
    }
    return std::nullopt;
}

void KeyBindingEditor::startCapture(std::size_t k)
{
    if (k >= entries.size())
        return;
    editingIndex = k;
    isCapturing = true;
    message = "Press the new shortcut for " + entries[k].name + ", or Escape to cancel";
    messageIsWarning = false;
    changed();
}

void KeyBindingEditor::cancelCapture()
{
    isCapturing = false;
    editingIndex.reset();
    message.clear();
    messageIsWarning = false;
    changed();
}

void KeyBindingEditor::resetAll()
{
    cancelCapture();
    for (auto& e : entries)
        e.binding = e.defaultBinding;
    changed();
}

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
    return true;
}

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
    changed();
}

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
    if (escape && !mods.isShiftDown() && !mods.isCtrlDown() && !mods.isAltDown())
    {
        cancelCapture();
        return true;
    }
    Binding b;
    b.kind = 1;
    b.keyCode = key.getKeyCode();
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

std::string formatColor(const juce::Colour& c, bool showAlpha)
{
    return ("#" + c.toDisplayString(showAlpha).toUpperCase()).toStdString();
}

std::optional<juce::Colour> parseColor(const std::string& text, bool showAlpha)
{
    if (text.empty())
        return std::nullopt;
    std::string digits = text[0] == '#' ? text.substr(1) : text;
    if (!showAlpha && digits.size() == 6)
        digits = "ff" + digits;
    if (digits.size() != 8 ||
        digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return std::nullopt;
    return juce::Colour::fromString(juce::String(digits));
}
} // namespace nxa::jucegui::screens
