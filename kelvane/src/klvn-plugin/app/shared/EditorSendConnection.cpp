#include "EditorSendConnection.h"

#include "KLVNEditor.h"

namespace klvn::ui::app
{
void EditorSendConnection::clientSendToSerialization(std::string encoded)
{
    if (editor)
        editor->sends.controller.queueMessageFromClient(encoded);
}
} // namespace klvn::ui::app
