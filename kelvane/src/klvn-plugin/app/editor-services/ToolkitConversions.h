/*
 * The editor logic's rectangles and menus on the toolkit: `toJuceRectangle` and `rectFromJuce`
 * convert a `Rect` (editor-responses/Rect.h) to and from `juce::Rectangle`, `toPopupMenu` makes a
 * `juce::PopupMenu` of a menu's items (editor-responses/MenuModel.h).
 *
 * Threads: the user-interface thread.
 */
#pragma once

#include <functional>
#include <type_traits>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor-responses/MenuModel.h"
#include "editor-responses/Rect.h"

namespace klvn::ui::app
{
/// Whole-pixel and float rectangles keep their type; a double one becomes float, the type the
/// toolkit draws in.
template <typename T, typename J = std::conditional_t<std::is_same_v<T, double>, float, T>>
juce::Rectangle<J> toJuceRectangle(const Rect<T>& r)
{
    return {static_cast<J>(r.x), static_cast<J>(r.y), static_cast<J>(r.w), static_cast<J>(r.h)};
}

template <typename T> Rect<T> rectFromJuce(const juce::Rectangle<T>& r)
{
    return {r.getX(), r.getY(), r.getWidth(), r.getHeight()};
}

/// With `choose`, a chosen item runs it with the item's id once the menu has gone (the item's
/// result id is -1, as for every item with an action). Without, an item's id (an integer or an
/// enum other than 0) is its result id, which the callback of the menu's show call receives.
template <typename Id>
juce::PopupMenu toPopupMenu(const std::vector<MenuItem<Id>>& menu,
                            const std::type_identity_t<std::function<void(const Id&)>>& choose = {})
{
    juce::PopupMenu out;
    for (const auto& e : menu)
    {
        switch (e.kind)
        {
        case MenuItemKind::SectionHeader:
            out.addSectionHeader(e.text);
            break;
        case MenuItemKind::Separator:
            out.addSeparator();
            break;
        case MenuItemKind::Submenu:
            out.addSubMenu(e.text, toPopupMenu(e.children, choose), e.enabled, nullptr, e.ticked);
            break;
        case MenuItemKind::Item:
            if (choose)
                out.addItem(e.text, e.enabled, e.ticked, [choose, id = e.id] { choose(id); });
            else if constexpr (std::is_integral_v<Id> || std::is_enum_v<Id>)
                out.addItem(static_cast<int>(e.id), e.text, e.enabled, e.ticked);
            else
                jassertfalse; // an item without a result id needs `choose`
            break;
        }
    }
    return out;
}
} // namespace klvn::ui::app
