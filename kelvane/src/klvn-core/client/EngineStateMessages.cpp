#include "client/EngineStateMessages.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <source_location>
#include <stdexcept>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "engine/Engine.h"
#include "selection/EngineSelection.h"
#include "selection/SelectionManager.h"
#include "undo_manager/UndoHistory.h"
#include "json/EngineState.h"
#include "messaging/MessageController.h"
#include "client/ClientMessageHelpers.h"
#include "patch_io/PatchIO.h"
#include "sfz_support/SFZExport.h"

namespace klvn::messaging::client
{
namespace
{
// What message 3 loads: its text, or a state read on the host's thread already.
using StateLoad = std::function<void(engine::Engine&)>;

StateLoad stateLoadFor(const std::string& text, MessageController& controller)
{
    if (text.empty())
    {
        std::lock_guard guard(controller.unstreamMutex);
        if (!controller.preparedHostStates.empty())
        {
            auto load = std::move(controller.preparedHostStates.front());
            controller.preparedHostStates.pop_front();
            return load;
        }
    }
    return [text](engine::Engine& engine) { json::unstreamEngineState(engine, text, false); };
}

// The pages a load freed (the old tree, the parse's trees and texts) go back to the system once
// the load is done: a bank's load frees several times what it keeps.
void returnFreedMemory() noexcept
{
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

// Stops the voices and reads the state; never lets an exception out, so that the restart and the
// completion signal always follow.
void loadEngineState(engine::Engine& engine, const StateLoad& load) noexcept
{
    const auto where = std::source_location::current();
    auto& controller = *engine.messageController;
    try
    {
        engine.stopAllSounds();
        load(engine);
    }
    catch (const std::exception& e)
    {
        controller.reportErrorToClient(
            "Unstreaming Error", std::string("Unable to unstream engine state ") + e.what(), where);
        return;
    }
    catch (...)
    {
        controller.reportErrorToClient("Unstreaming Error", "Unable to unstream engine state ",
                                       where);
        return;
    }
    // The host asks for parameter values, texts and infos again once the new state is in place.
    if (controller.hostRequestHook)
        controller.hostRequestHook(1);
}

patch_io::SaveStyles saveStyle(std::int32_t style)
{
    if (style < patch_io::NO_SAMPLES || style > patch_io::ONLY_COLLECT)
        throw std::invalid_argument("Unknown save style " + std::to_string(style));
    return static_cast<patch_io::SaveStyles>(style);
}

void signalUnstreamFinished(MessageController& controller) noexcept
{
    try
    {
        std::lock_guard guard(controller.unstreamMutex);
        controller.unstreamCounter.fetch_add(1, std::memory_order_release);
    }
    catch (...)
    {
        // The mutex could not be had: the count moves on all the same.
        controller.unstreamCounter.fetch_add(1, std::memory_order_release);
    }
    controller.unstreamCondition.notify_all();
}

void endLongOperation(MessageController& controller) noexcept
{
    try
    {
        controller.sendLongOperationStatus("", 0);
    }
    catch (...)
    {
        // The send reports its own failures; the status is lost.
    }
}
} // namespace

void UnstreamEngineState::executeOnSerialization(const payload_t& text, engine::Engine& engine,
                                                 MessageController& controller)
{
    doUnstreamEngineState(text, engine, controller);
}

void SaveMulti::executeOnSerialization(const payload_t& request, engine::Engine& engine,
                                       MessageController& controller)
{
    saveMultiOnSerialization(request, engine, controller);
}

void SavePart::executeOnSerialization(const payload_t& request, engine::Engine& engine,
                                      MessageController& controller)
{
    savePartOnSerialization(request, engine, controller);
}

void ResetToStartupPatch::executeOnSerialization(const payload_t& markHostDirty,
                                                 engine::Engine& engine,
                                                 MessageController& controller)
{
    if (!patch_io::loadStartupPatch(engine))
        return;
    engine.undoHistory->clear();
    if (markHostDirty)
        controller.postUndoRedoRefresh();
    engine.sendFullRefreshToClient();
}

void doUnstreamEngineState(const std::string& text, engine::Engine& engine,
                           MessageController& controller)
{
    // However it ends, the load is signalled finished once: a host may be waiting for it. The
    // pages the load freed go back to the system after it.
    struct Finish
    {
        MessageController& c;
        ~Finish()
        {
            signalUnstreamFinished(c);
            endLongOperation(c);
            returnFreedMemory();
        }
    };
    std::shared_ptr<bool> begun;
    try
    {
        begun = std::make_shared<bool>(false);
        controller.sendLongOperationStatus("Unstreaming Engine State", 1);
        engine.undoHistory->clear();
        // The load runs once the pause is in place, raised on the side that holds the audio side:
        // at a block boundary while a process call may come (the long operation then ends when
        // the load has, not when this handler returns), or here at once while none can. Raised
        // from this thread alone, it would leave a process call that is running meanwhile
        // rendering the tree the load replaces.
        auto load = std::make_shared<const StateLoad>(stateLoadFor(text, controller));
        auto* target = &engine;
        controller.stopAudioThreadThenRunOnSerial(
            [load, target, begun](const engine::Engine&)
            {
                *begun = true;
                const Finish finish{*target->messageController};
                loadEngineState(*target, *load);
                target->messageController->restartAudioThreadFromSerial();
            });
    }
    catch (...)
    {
        if (!begun || !*begun)
        {
            const Finish finish{controller};
        }
        throw;
    }
}

void saveMultiOnSerialization(const SaveMulti::payload_t& request, engine::Engine& engine,
                              MessageController& controller)
{
    const auto& [path, style] = request;
    if (style == patch_io::SFZ_EXPORT)
    {
        controller.reportErrorToClient("SFZ Export for multi",
                                       "Report this software error to devs");
        return;
    }
    patch_io::saveMulti(pathFromUtf8(path), engine, saveStyle(style));
}

void savePartOnSerialization(const SavePart::payload_t& request, engine::Engine& engine,
                             MessageController&)
{
    const auto& [path, requestedPart, style] = request;
    std::int32_t part = requestedPart;
    if (part < 0)
        part = engine.selectionManager->selectedPart;
    if (part < 0 || part >= engine::Engine::numParts)
        return; // above 15, or no part selected
    if (saveStyle(style) == patch_io::SFZ_EXPORT)
        sfz_support::exportSFZ(pathFromUtf8(path), engine, static_cast<std::int16_t>(part));
    else if (patch_io::savePart(pathFromUtf8(path), engine, static_cast<std::int16_t>(part),
                                saveStyle(style)))
        selection::EngineSelection(engine).sendPartNamesToClient(
            static_cast<std::int16_t>(part)); // named after its file
}
} // namespace klvn::messaging::client
