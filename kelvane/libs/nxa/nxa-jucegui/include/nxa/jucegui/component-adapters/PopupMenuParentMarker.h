/*
 * Marks the component under which the widget library's popup menus open (the editor): a menu
 * shown for a widget uses the nearest marked ancestor as its parent component.
 */
#pragma once

namespace juce
{
class Component;
}

namespace nxa::jucegui::component_adapters
{
struct PopupMenuParentMarker
{
    virtual ~PopupMenuParentMarker() = default;
};

/// The component itself or its nearest ancestor that is a marker; none when there is none.
juce::Component* findPopupMenuParent(juce::Component* from);
} // namespace nxa::jucegui::component_adapters
