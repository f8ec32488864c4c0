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

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include <tao/json/forward.hpp>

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
namespace klvn::infrastructure
{
class UserDataFileSystem;
}

namespace klvn::engine
{
class Engine;

/// How an engine is built where the defaults do not fit: tests fix the random seed and keep the
/// user-data directory inside a sandbox.
struct EngineOptions
{
    /// Seeds the random generator instead of the clock.
    std::optional<std::uint32_t> rngSeed;
    /// The file system the user-data directory is chosen on; null: the platform's.
    std::shared_ptr<infrastructure::UserDataFileSystem> userDataFileSystem;
    /// Called on the constructing thread after each step of construction and shutdown, with the
    /// step's name. During construction it may throw, which abandons the construction as a
    /// failing service would.
    std::function<void(std::string_view step, Engine& engine)> lifecycleObserver;
};

struct EngineServices
{
    EngineOptions options;
    std::shared_ptr<selection::SelectionManager> selectionManager;
    std::shared_ptr<undo::UndoHistory> undoHistory;
    /// Decodes, validates and runs one client message; never throws.
    void (*dispatchClientMessage)(std::string_view encoded, Engine& engine,
                                  messaging::MessageController& controller) noexcept = nullptr;
    /// Resends the selection state with the lead zone's and lead group's data.
    void (*sendSelectionStateToClient)(Engine& engine) = nullptr;
    /// Everything the client shows, in refresh order (the answer to client messages 0 and 2).
    void (*sendFullRefreshToClient)(Engine& engine) = nullptr;
    /// Engine-to-client message 8, the structure of all parts.
    void (*sendAllPartsStructureToClient)(Engine& engine) = nullptr;
    /// Engine-to-client message 31 for one effect slot: of part `part` when `bus` is below 0,
    /// else of that bus (above 20 the main bus).
    void (*sendEffectSlotToClient)(Engine& engine, std::int32_t part, std::int32_t bus,
                                   std::int32_t slot) = nullptr;
    /// One part's selection in its stored form, for a part document written as a unit.
    tao::json::value (*partSelectionToJson)(const Engine& engine, std::int16_t part) = nullptr;
    /// Replaces one part's selection by a stored one, its addresses pointed at `part`; throws
    /// the JSON readers' errors for a damaged record, changing nothing.
    void (*replacePartSelectionFromJson)(Engine& engine, std::int16_t part,
                                         const tao::json::value& stored) = nullptr;
    /// The engine-wide selection record of the engine state document; the other-tab selections
    /// are included when `withTabs`.
    tao::json::value (*selectionManagerToJson)(const Engine& engine, bool withTabs) = nullptr;
    /// Replaces the selection manager's record by a stored one (adding the stored other-tab
    /// selections whose keys are new) and re-selects the selected part's lead zone; throws the
    /// JSON readers' errors for a damaged record, changing nothing.
    void (*selectionManagerFromJson)(Engine& engine, const tao::json::value& stored) = nullptr;
    /// A new, empty selection manager, to replace the engine's when every part is cleared.
    std::shared_ptr<selection::SelectionManager> (*makeSelectionManager)() = nullptr;
};
} // namespace klvn::engine
