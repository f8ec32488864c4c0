/*
 * What the sidebars' units share: theme colours and fonts read through the editor, the modifier
 * flags the row decisions take, a part's active flag from the cached configuration, and the list
 * widget a drag started from.
 *
 * Threads: the user-interface thread.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <cstdint>

#include "GroupZoneSidebarLogic.h"
#include "KLVNEditor.h"
#include "ThemeApplier.h"
#include "nxa/jucegui/style/StyledComponent.h"

namespace klvn::ui::app::edit_screen::sidebar_support
{
inline juce::Colour themeColour(const KLVNEditor* editor, std::uint32_t id, float alpha = 1.f)
{
    if (!editor || !editor->themeApplier)
        return juce::Colours::transparentBlack;
    return nxa::jucegui::style::toJuceColour(editor->themeApplier->colorMap().get(id, alpha));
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
} // namespace klvn::ui::app::edit_screen::sidebar_support
