/*
 * Delivers an attachment's encoded messages to the editor's client queue, and tooltip requests to
 * the editor's look. The functions that use an editor do nothing when it is null.
 */
#include "editor-shared-ui/EditorSendConnection.h"

#include "editor-services/EditorLook.h"
#include "editor-services/EditorServices.h"

namespace klvn::ui::app
{
void EditorSendConnection::clientSendToSerialization(std::string encoded)
{
    if (editor)
        editor->data->sends.controller.queueMessageFromClient(encoded);
}

const EditorRoles* editorAbove(const juce::Component* owner)
{
    // The walk begins at the parent, so an owner's own editor is not considered.
    for (auto* p = owner ? owner->getParentComponent() : nullptr; p; p = p->getParentComponent())
    {
        // An ancestor whose `editor` is still null is passed over and the search goes on upward.
        if (const auto* has = dynamic_cast<const HasEditor*>(p); has && has->editor)
            return has->editor;
        if (const auto* whole = dynamic_cast<const EditorServices*>(p))
            return whole->roles();
    }
    return nullptr;
}

void showEditorTooltip(const EditorRoles* editor, const juce::Component* near)
{
    // Without a widget there is nothing to place the tooltip by.
    if (editor && near)
        editor->look->showTooltip(*near);
}

void hideEditorTooltip(const EditorRoles* editor)
{
    if (editor)
        editor->look->hideTooltip();
}
} // namespace klvn::ui::app
