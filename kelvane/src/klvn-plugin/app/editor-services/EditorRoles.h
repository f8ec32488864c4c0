/*
 * klvn::ui::app::EditorRoles: the editor as one screen, pane, menu or type-in sees it, the roles
 * it takes of the editor, each an interface of its own header:
 *
 *   data      the editor model, the send path, the data cache and the listener registry
 *             (EditorData.h)
 *   look      the style sheet, the colour map, the shared tooltip and the editor's repaints
 *             (EditorLook.h)
 *   menus     the menus' options, the controls' menus and the key bindings (EditorMenus.h)
 *   dialogs   alerts, overlays, file dialogs and the system's browser (EditorDialogs.h)
 *   lent      the services the engine lends: the user defaults, the sample manager, the browser
 *             and the CLAP host (LentServices.h)
 *   commands  another screen's or the editor's own work: screens, tabs, routing panes, themes
 *             (EditorCommands.h)
 *
 * A role a component does not use may be null: the whole editor (EditorServices.h) fills every
 * role, a test may fill only those of the screen it builds. A component reaches only the roles it
 * names, so it includes only their headers.
 *
 * Ownership: the roles are not owned; whoever fills them (the editor, a test's fake) outlives
 * every component that holds them, and sets `alive` to a token it owns. A callback that may
 * outlive the editor (a dialog's, a posted one) holds `WeakRoles` and does nothing once the
 * token is gone.
 */
#pragma once

#include <memory>

namespace klvn::ui::app
{
class EditorData;
class EditorLook;
class EditorMenus;
class EditorDialogs;
class LentServices;
class EditorCommands;

struct EditorRoles
{
    EditorData* data{nullptr};
    EditorLook* look{nullptr};
    EditorMenus* menus{nullptr};
    EditorDialogs* dialogs{nullptr};
    LentServices* lent{nullptr};
    EditorCommands* commands{nullptr};
    /// Expires when whoever filled the roles goes.
    std::weak_ptr<const void> alive;
};

/// The roles while their filler exists, for a callback that may outlive it.
struct WeakRoles
{
    const EditorRoles* roles{nullptr};
    std::weak_ptr<const void> alive;
    /// The roles, or null once their filler has gone.
    const EditorRoles* get() const { return alive.expired() ? nullptr : roles; }
};
inline WeakRoles weakRoles(const EditorRoles& roles)
{
    return {&roles, roles.alive};
}
} // namespace klvn::ui::app
