/*
 * The panes the edit screen holds, under the names the screen uses for them.
 *
 * The panes belong to the sidebar, mapping, processor, modulation and browser areas of the
 * editor. Where one of them is not in this tree yet, its name stands for a stand-in of
 * `placeholder::`: a titled panel, drawn as a placeholder, with the operations the edit screen
 * calls and the state they leave, so that the screen can be laid out, switched and tested
 * without it. Putting a real pane in is a change of its line here (an include and an alias);
 * the screen's code stays as it is.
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

#include "AdsrPane.h"
#include "BrowserPane.h"
#include "EditScreenTabContainer.h"
#include "HasEditor.h"
#include "LfoPane.h"
#include "ModPane.h"
#include "PartEditScreen.h"
#include "PartGroupSidebar.h"
#include "ProcessorPane.h"
#include "RoutingPane.h"
#include "nxa/jucegui/components/NamedPanel.h"

namespace klvn::ui::app::edit_screen
{
class EditScreen;
// Declared only: its header reaches the engine's modulator code, which the editor's own units
// must not include (EditScreen.cpp and the tests include it).
struct LfoPane;

namespace placeholder
{
/// Marks the area of a stand-in as a placeholder (the mixer and play screens' stand-ins too).
void drawPlaceholderMark(juce::Graphics& g, juce::Rectangle<int> area);

/// A pane not built yet: its title and the word "placeholder" in its content area.
struct Pane : HasEditor, nxa::jucegui::components::NamedPanel
{
    Pane(EditorServices* e, const std::string& title);
    void paint(juce::Graphics& g) override;
};

} // namespace placeholder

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
