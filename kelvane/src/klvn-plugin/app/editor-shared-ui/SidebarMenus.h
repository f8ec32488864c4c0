/*
 * The context menus of the sidebars, shared by every component that shows them: the zone menu,
 * the group menu, the part section that ends every row menu, and the part load and save menu.
 * Each fills a menu the caller shows; its actions hold a safe pointer to the component that
 * built the menu and the values taken when it was built, and do nothing once that component is
 * gone.
 *
 * Threads: the user-interface thread.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sidebar-logic/GroupZoneSidebarLogic.h"
#include "editor-services/KeyBindings.h"

namespace klvn::ui::app
{
struct EditorRoles;
}

namespace klvn::ui::app::shared
{
using edit_screen::StructureEntry;

/// The component a menu belongs to, its editor and the structure of all parts it reads.
struct MenuOwner
{
    juce::Component* component{nullptr};
    const EditorRoles* editor{nullptr};
    const std::vector<StructureEntry>* structure{nullptr};
};

/// An item with the current binding of a key command as its shortcut text (none when the
/// command has no active binding); the text is display only.
void addMenuItemWithKeyCommand(const EditorRoles& editor, juce::PopupMenu& menu,
                               const juce::String& text, KeyCommands command, bool enabled,
                               std::function<void()> action);

void populateZoneMenu(const MenuOwner& owner, juce::PopupMenu& menu,
                      const std::optional<WireZoneAddress>& clickedZone,
                      const std::string& zoneName, std::function<void()> onRename);
void populateGroupMenu(const MenuOwner& owner, juce::PopupMenu& menu,
                       const std::optional<WireZoneAddress>& clickedGroup,
                       const std::string& groupName, std::function<void()> onRename);
/// One toggle for the groups: ticked when every one is linked; choosing it links them all, or
/// unlinks them all when it was ticked.
void addLinkZoneSelectionItem(const MenuOwner& owner, juce::PopupMenu& menu,
                              const std::vector<WireZoneAddress>& groups, const std::string& text);
/// "Current Part": clear the part, and while samples are missing, reopen their screen.
void populatePartRightMouseMenu(const MenuOwner& owner, juce::PopupMenu& menu, std::int32_t part);
/// Load, reload, save, initialize, delete, duplicate, copy and paste one part.
void populatePartIOMenu(const MenuOwner& owner, juce::PopupMenu& menu, std::int32_t part,
                        bool withDelete);

/// The part's current file and whether it is a monolith, from the engine's part paths.
std::pair<std::string, bool> partFileOf(const EngineCopies& copies, std::int32_t part);

/// The file actions of the part menu: the header bar's part file operations (PatchMultiIO.h),
/// which every editor's header installs; an empty hook does nothing.
struct PartFileActions
{
    std::function<void(juce::Component&, const EditorRoles&, std::int32_t part)> loadPartInto;
    std::function<void(juce::Component&, const EditorRoles&, std::int32_t part, std::int32_t style)>
        savePart;
    std::function<void(juce::Component&, const EditorRoles&, std::int32_t part)> savePartInPlace;
};
PartFileActions& partFileActions();
} // namespace klvn::ui::app::shared
