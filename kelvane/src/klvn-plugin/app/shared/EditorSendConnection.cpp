#include "EditorSendConnection.h"

#include "KLVNEditor.h"

namespace klvn::ui::app
{
void EditorSendConnection::clientSendToSerialization(std::string encoded)
{
    if (editor)
        editor->sends.controller.queueMessageFromClient(encoded);
}

KLVNEditor* editorAbove(const juce::Component* owner)
{
    return owner ? owner->findParentComponentOfClass<KLVNEditor>() : nullptr;
}

void showEditorTooltip(KLVNEditor* editor, const juce::Component* near)
{
    // Without a widget there is nothing to place the tooltip by.
    if (editor && near)
        editor->showTooltip(*near);
}

void hideEditorTooltip(KLVNEditor* editor)
{
    if (editor)
        editor->hideTooltip();
}
} // namespace klvn::ui::app
