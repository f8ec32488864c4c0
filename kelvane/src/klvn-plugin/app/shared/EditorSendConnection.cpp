#include "EditorSendConnection.h"

#include "EditorServices.h"

namespace klvn::ui::app
{
void EditorSendConnection::clientSendToSerialization(std::string encoded)
{
    if (editor)
        editor->sends.controller.queueMessageFromClient(encoded);
}

EditorServices* editorAbove(const juce::Component* owner)
{
    return owner ? owner->findParentComponentOfClass<EditorServices>() : nullptr;
}

void showEditorTooltip(EditorServices* editor, const juce::Component* near)
{
    // Without a widget there is nothing to place the tooltip by.
    if (editor && near)
        editor->showTooltip(*near);
}

void hideEditorTooltip(EditorServices* editor)
{
    if (editor)
        editor->hideTooltip();
}
} // namespace klvn::ui::app
