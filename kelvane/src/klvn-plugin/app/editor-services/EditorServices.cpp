/*
 * Holds the out-of-line constructors and destructors of the editor's roles, and points each
 * EditorRoles pointer at the one object that fills them all.
 */
#include "editor-services/EditorServices.h"

#include "editor-services/KeyBindings.h"

namespace klvn::ui::app
{
EditorData::EditorData(EditorModel& m, EditorSends& s, KLVNEditorDataCache& c)
    : model(m), sends(s), editorDataCache(c)
{
}
EditorData::~EditorData() = default;
EditorLook::~EditorLook() = default;
// The unique_ptr to KeyBindings needs that type complete here.
EditorMenus::EditorMenus() = default;
EditorMenus::~EditorMenus() = default;
EditorDialogs::~EditorDialogs() = default;
LentServices::~LentServices() = default;
EditorCommands::~EditorCommands() = default;

EditorServices::EditorServices(EditorModel& m, EditorSends& s, KLVNEditorDataCache& c)
    : EditorData(m, s, c)
{
    data = this;
    look = this;
    menus = this;
    dialogs = this;
    lent = this;
    commands = this;
    // weakRoles copies expire with this token.
    alive = aliveToken;
}

EditorServices::~EditorServices() = default;
} // namespace klvn::ui::app
