/*
 * The panes the edit screen holds, under the names the screen uses for them.
 *
 * The panes belong to the sidebar, mapping, processor, modulation and browser areas of the
 * editor; the zone and group sides name their own routing and modulation panes here.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "edit-screen-ui/AdsrPane.h"
#include "browser-ui/BrowserPane.h"
#include "edit-screen-ui/EditScreenTabContainer.h"
#include "editor-services/HasEditor.h"
#include "edit-screen-ui/LfoPane.h"
#include "edit-screen-ui/ModPane.h"
#include "edit-screen-ui/PartEditScreen.h"
#include "edit-screen-ui/PartGroupSidebar.h"
#include "edit-screen-ui/ProcessorPane.h"
#include "edit-screen-ui/RoutingPane.h"
#include "nxa/jucegui/components/NamedPanel.h"

namespace klvn::ui::app::edit_screen
{
class EditScreen;
// Declared only: its header reaches the engine's modulator code, which the editor's own units
// must not include (EditScreen.cpp and the tests include it).
struct LfoPane;

using EditScreenBrowserPane = browser_ui::BrowserPane;

/// The panes that differ between the zone side and the group side.
struct ZoneSidePanes
{
    static constexpr bool forZone{true};
    using Routing = RoutingPane<RoutingPaneZoneTraits>;
    using Modulation = ModPane<ModPaneZoneTraits>;
};
struct GroupSidePanes
{
    static constexpr bool forZone{false};
    using Routing = RoutingPane<RoutingPaneGroupTraits>;
    using Modulation = ModPane<ModPaneGroupTraits>;
};
} // namespace klvn::ui::app::edit_screen
