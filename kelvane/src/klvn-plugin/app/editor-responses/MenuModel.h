/*
 * klvn::ui::app::MenuItem: a menu of the editor's logic as data, built anew for each click and
 * read by tests without a toolkit. A menu is a list of items; an item is a choice, a separator,
 * a section header or a submenu of items. A choice carries the caller's own `Id` for what it
 * does: an enum, a processor type, a change to a row. `toPopupMenu`
 * (editor-services/ToolkitConversions.h) makes the toolkit's menu of it.
 */
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace klvn::ui::app
{
enum class MenuItemKind
{
    Item,
    Separator,
    SectionHeader,
    Submenu
};

template <typename Id> struct MenuItem
{
    MenuItemKind kind{MenuItemKind::Item};
    std::string text;
    Id id{}; // a choice's; unused by the other kinds
    bool enabled{true};
    bool ticked{false};
    std::vector<MenuItem> children; // a submenu's items

    bool operator==(const MenuItem&) const = default;

    static MenuItem item(std::string text, Id id, bool ticked = false, bool enabled = true)
    {
        return {MenuItemKind::Item, std::move(text), std::move(id), enabled, ticked, {}};
    }
    static MenuItem sectionHeader(std::string text)
    {
        return {MenuItemKind::SectionHeader, std::move(text), Id{}, true, false, {}};
    }
    static MenuItem separator() { return {MenuItemKind::Separator, {}, Id{}, true, false, {}}; }
    static MenuItem submenu(std::string text, std::vector<MenuItem> children, bool ticked = false)
    {
        return {MenuItemKind::Submenu, std::move(text), Id{}, true, ticked, std::move(children)};
    }
};
} // namespace klvn::ui::app
