/*
 * The services built over the engine that the engine owns for its whole life: the user's
 * selection, the undo history and the client message handlers.
 *
 * They depend on the engine, not the engine on them: the composition root (the plug-in, or a
 * test) builds them with `klvn::messaging::client::makeEngineServices` and hands them to the
 * engine's constructor; the engine keeps them, destroys them after its serialization thread has
 * stopped, and passes the serialization thread's work to them through these entry points.
 *
 * Threads: the entry points run on the serialization thread with the engine mutex held.
 */
#pragma once

#include <memory>
#include <string_view>

namespace klvn::selection
{
class SelectionManager;
}
namespace klvn::undo
{
class UndoHistory;
}
namespace klvn::messaging
{
class MessageController;
}

namespace klvn::engine
{
class Engine;

struct EngineServices
{
    std::shared_ptr<selection::SelectionManager> selectionManager;
    std::shared_ptr<undo::UndoHistory> undoHistory;
    /// Decodes, validates and runs one client message; never throws.
    void (*dispatchClientMessage)(std::string_view encoded, Engine& engine,
                                  messaging::MessageController& controller) noexcept = nullptr;
    /// Resends the selection state with the lead zone's and lead group's data.
    void (*sendSelectionStateToClient)(Engine& engine) = nullptr;
    /// Everything the client shows, in refresh order (the answer to client messages 0 and 2).
    void (*sendFullRefreshToClient)(Engine& engine) = nullptr;
};
} // namespace klvn::engine
