// What the modulation panes' JUCE tests share: running a menu item by its text.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace klvn::test
{
/// Runs the action of the first item with this text, searched through the submenus.
inline bool chooseMenuItem(const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
        if (auto& item = it.getItem(); item.text == text && item.action)
        {
            item.action();
            return true;
        }
    return false;
}
} // namespace klvn::test
