/*
 * klvn::ui::app::EditorMenus: the editor's menus as its screens and panes open them (the menus
 * role of EditorRoles.h): the options every menu is shown with, the controls' menus, the main,
 * tuning and channel-use menus, and the key bindings.
 *
 * Threads: every member on the user-interface thread (the host's main thread).
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace nxa::jucegui::components
{
struct ContinuousParamEditor;
struct HasDiscreteParamMenuBuilder;
} // namespace nxa::jucegui::components

namespace klvn::ui::app
{
class KeyBindings;

class EditorMenus
{
  public:
    EditorMenus();
    virtual ~EditorMenus();

    /// The options every editor menu is shown with: the editor as parent, and the target when
    /// one is given.
    virtual juce::PopupMenu::Options defaultPopupMenuOptions(juce::Component* target = nullptr) = 0;
    /// Builds and shows, at the mouse position, the pop-up menu of a continuous control (null:
    /// none).
    virtual void
    popupMenuForContinuous(nxa::jucegui::components::ContinuousParamEditor* widget) = 0;
    /// Makes a right click on the control (or its menu key) open the control's menu.
    virtual void
    bindContinuousPopupMenu(nxa::jucegui::components::ContinuousParamEditor& widget) = 0;
    /// Gives a discrete widget a menu builder when it has none, whose menus open with the
    /// editor's options while the editor exists.
    virtual void
    configureHasDiscreteMenuBuilder(nxa::jucegui::components::HasDiscreteParamMenuBuilder& w) = 0;
    /// The main menu, shown next to the main-menu button (when asked and there is one) or at the
    /// mouse position.
    virtual void showMainMenu(bool anchorToMenuButton) = 0;
    /// The tuning menu (with its "Tuning" title when asked) and the MIDI channel usage and MPE
    /// menu, appended to a menu the caller owns and shows.
    virtual void addTuningMenu(juce::PopupMenu& menu, bool withTitle) = 0;
    virtual void addOmniFlavorMenu(juce::PopupMenu& menu) = 0;
    /// The editor's key bindings: the commands bound to a press, and their shortcut texts.
    std::unique_ptr<KeyBindings> keyBindings;
};
} // namespace klvn::ui::app
