/*
 * What the sidebars' units share: theme colours and fonts read through the editor, the modifier
 * flags the row decisions take, a part's active flag from the cached configuration, the list
 * widget a drag started from, and what a browser row being dragged carries.
 *
 * Threads: the user-interface thread.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "browser-ui/BrowserPane.h"
#include "sidebar-logic/GroupZoneSidebarLogic.h"
#include "editor-services/EditorLook.h"
#include "editor-shared-ui/SampleDropSource.h"
#include "theme/ThemeApplier.h"
#include "nxa/jucegui/style/StyledComponent.h"

namespace klvn::ui::app::edit_screen::sidebar_support
{
inline juce::Colour themeColour(const EditorRoles* editor, std::uint32_t id, float alpha = 1.f)
{
    if (!editor || !editor->look->themeApplier)
        return juce::Colours::transparentBlack;
    return nxa::jucegui::style::toJuceColour(editor->look->themeApplier->colorMap().get(id, alpha));
}

inline juce::Font themeFont(const nxa::jucegui::style::Font& f)
{
    return nxa::jucegui::style::toJuceFont(f);
}

inline std::int32_t modifierFlags(const juce::ModifierKeys& m)
{
    return (m.isShiftDown() ? shiftModifier : 0) | (m.isCommandDown() ? ctrlModifier : 0) |
           (m.isAltDown() ? altModifier : 0) | (m.isPopupMenu() ? rightButtonModifier : 0);
}

inline bool partActive(const EngineCopies& c, std::size_t part)
{
    const auto& v = c.partConfigurations[part].value;
    const auto* a = v.is_object() ? v.find("a") : nullptr;
    return a && a->is_boolean() && a->get_boolean();
}

template <typename Widget> Widget* widgetOfSource(juce::Component* source)
{
    return source ? source->findParentComponentOfClass<Widget>() : nullptr;
}
/// The modifier keys held at a drop: those of the mouse and key events that led to it, which
/// follow the keys pressed and released during the drag.
inline juce::ModifierKeys dropModifiers()
{
    return juce::ModifierKeys::currentModifiers;
}

/// The browser row a drag started from, or none for any other source.
inline browser_ui::WithSampleInfo* browserSourceOf(juce::Component* source)
{
    return dynamic_cast<browser_ui::WithSampleInfo*>(source);
}

/// A browser row's entry: its container element when it has one, else its file.
inline shared::BrowserDragItem dragItemOf(browser_ui::WithSampleInfo& row)
{
    shared::BrowserDragItem item;
    if (auto element = row.sampleCompoundElement())
        item.element = std::move(*element);
    else if (const auto entry = row.sampleDirectoryEntry())
        item.file = entry->path();
    return item;
}

/// The entries of every browser row a drag covers, in the browser's order.
inline std::vector<shared::BrowserDragItem> coveredDragItems(browser_ui::WithSampleInfo& row)
{
    std::vector<shared::BrowserDragItem> items;
    for (auto* covered : row.coveredSampleInfos())
        if (covered)
            items.push_back(dragItemOf(*covered));
    return items;
}
} // namespace klvn::ui::app::edit_screen::sidebar_support
