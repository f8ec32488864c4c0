/*
 * klvn::ui::app::EditorServices: every role of EditorRoles.h in one, as the editor offers them.
 *
 * `KLVNEditor` implements it and composes the screens, handing each the roles it fills
 * (`roles`); a screen, pane, menu or type-in reaches only the roles it uses, through its
 * `HasEditor` back reference, and includes only their headers. A test builds a screen on a fake
 * of just that screen's roles instead.
 *
 * Ownership: the editor owns the model, the send path and the data cache that the data role
 * names, and everything the roles hold; it builds them before the screens and destroys them
 * after. The editor outlives every component it shows.
 *
 * Threads: every member on the user-interface thread (the host's main thread).
 */
#pragma once

#include "editor-services/EditorCommands.h"
#include "editor-services/EditorData.h"
#include "editor-services/EditorDialogs.h"
#include "editor-services/EditorLook.h"
#include "editor-services/EditorMenus.h"
#include "editor-services/EditorRoles.h"
#include "editor-services/LentServices.h"

namespace klvn::ui::app
{
class EditorServices : public EditorRoles,
                       public EditorData,
                       public EditorLook,
                       public EditorMenus,
                       public EditorDialogs,
                       public LentServices,
                       public EditorCommands
{
  public:
    EditorServices(EditorModel& model, EditorSends& sends, KLVNEditorDataCache& dataCache);
    ~EditorServices() override;

    /// Every role, filled by this; what the editor hands the screens it builds.
    const EditorRoles* roles() const { return this; }

  private:
    std::shared_ptr<const int> aliveToken{std::make_shared<const int>(0)};
};
} // namespace klvn::ui::app
