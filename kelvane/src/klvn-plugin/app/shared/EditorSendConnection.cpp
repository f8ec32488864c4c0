#include "EditorSendConnection.h"

#include "KLVNEditor.h"

namespace klvn::ui::app
{
void EditorSendConnection::clientSendToSerialization(std::string encoded)
{
    if (editor)
        editor->sends.controller.queueMessageFromClient(encoded);
}

void EditorSendConnection::showValueTooltip(const juce::Component* near)
{
    // Without a widget there is nothing to place the tooltip by.
    if (editor && near)
        editor->showTooltip(*near);
}

void EditorSendConnection::hideValueTooltip()
{
    if (editor)
        editor->hideTooltip();
}
} // namespace klvn::ui::app
