/*
 * The send path of an editor component's attachments: each encoded client message goes to the
 * editor's queue to the engine. The component owns it and ends its lifetime when it goes, so a
 * callback that outlives the component sends nothing.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <string>

#include "EditorConnection.h"

namespace klvn::ui::app
{
class KLVNEditor;

struct EditorSendConnection : connectors::EditorConnection
{
    explicit EditorSendConnection(KLVNEditor* e) : editor(e) {}
    ~EditorSendConnection() override { endLifetime(); }
    void clientSendToSerialization(std::string encoded) override;
    KLVNEditor* editor;
};
} // namespace klvn::ui::app
