/*
 * The mapping tab's menus, which reach the editor: the zone and part menus of the zone map (the
 * sidebar's own templates, so that the two offer the same items), the map's menu over empty
 * space and the settings menu, and what file drops on it need of the editor.
 *
 * Each menu is built from the editor's state when it opens; its actions hold a safe pointer to
 * the mapping display and do nothing once it is gone. A structure message dismisses open menus
 * (the editor does that for every menu).
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "sidebar-logic/GroupZoneSidebarLogic.h"
#include "mapping-pane/MappingDisplay.h"

namespace klvn::ui::app
{
struct EditorRoles;
}

namespace klvn::ui::app::edit_screen
{
/// Where the menus read the structure of all parts (the sidebar's copy of it).
using StructureSource = std::function<const std::vector<StructureEntry>*()>;

/// Right-click over a zone: its zone menu, then the part menu.
juce::PopupMenu mappingZoneMenu(MappingDisplay& display, const EditorRoles& editor,
                                const StructureSource& structure, const WireZoneAddress& zone);
/// Right-click over empty space at a point of the map: "Create Empty Zone", the zone menu of
/// the selection, then the part menu of the selected part.
juce::PopupMenu mappingNonZoneMenu(MappingDisplay& display, const EditorRoles& editor,
                                   const StructureSource& structure, PointF at);
/// The settings menu: zone names, the two editing defaults and the selected groups' link.
juce::PopupMenu mappingSettingsMenu(MappingDisplay& display, const EditorRoles& editor,
                                    const StructureSource& structure);

/// Opens the zone map's menus on its right-clicks, takes the editing defaults into its gestures
/// and gives its file drops the editor's instrument prompt and error; `showZoneList` brings the
/// sidebar's zone list forward after a drop.
void installMappingMenus(MappingDisplay& display, const EditorRoles& editor,
                         StructureSource structure, std::function<void()> showZoneList);
} // namespace klvn::ui::app::edit_screen
