#include "messaging/client/ProcessorMessages.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <utility>
#include <fmt/format.h>

#include "dsp/processor/ProcessorRegistry.h"
#include "json/EngineState.h"
#include "messaging/MessageController.h"
#include "messaging/client/ClientMessageHelpers.h"
#include "messaging/client/ValueUpdateMessages.h"
#include "patch_io/PatchIO.h"
#include "selection/SelectionPayloads.h"
#include "undo_manager/UndoCaptures.h"
#include "undo_manager/UndoItems.h"
#include "utils/Logging.h"

namespace klvn::messaging::client
{
namespace
{
constexpr std::int32_t processorSlots{4};

void requireSlot(std::int32_t slot, std::string_view what)
{
    if (slot < 0 || slot >= processorSlots)
        throw std::invalid_argument(fmt::format("Invalid processor slot {} in {}", slot, what));
}

} // namespace

void SetProcessorType::executeOnSerialization(const payload_t& request, engine::Engine&,
                                              MessageController&)
{
    const auto& [forZone, slot, type] = request;
    requireSlot(slot, "SetProcessorType");
    if (type < 0 || type >= dsp::processor::processorTypeCount)
        throw std::invalid_argument(
            fmt::format("Invalid processor type {} in SetProcessorType", type));
    throw engine::NotYetAvailable("Setting a processor type");
}

void CopyZoneOrGroupProcessorLeadToAll::executeOnSerialization(const payload_t& request,
                                                               engine::Engine& engine,
                                                               MessageController&)
{
    const auto& [forZone, slot] = request;
    requireSlot(slot, "CopyZoneOrGroupProcessorLeadToAll");
    if (forZone)
        undo::captureZoneProcessorUndo(engine, slot, undo::UndoHistory::CONTINUOUS_EDIT);
    else
        undo::captureGroupProcessorUndo(engine, slot, undo::UndoHistory::CONTINUOUS_EDIT);
    engine.selectionManager->copyZoneOrGroupProcessorLeadToAll(engine, forZone, slot);
}

void SwapZoneProcessors::executeOnSerialization(const payload_t& request, engine::Engine&,
                                                MessageController&)
{
    requireSlot(std::get<0>(request), "SwapZoneProcessors");
    requireSlot(std::get<1>(request), "SwapZoneProcessors");
    throw engine::NotYetAvailable("Swapping zone processors");
}

void SwapGroupProcessors::executeOnSerialization(const payload_t& request, engine::Engine&,
                                                 MessageController&)
{
    requireSlot(std::get<0>(request), "SwapGroupProcessors");
    requireSlot(std::get<1>(request), "SwapGroupProcessors");
    throw engine::NotYetAvailable("Swapping group processors");
}

void SetFullProcessorStorage::executeOnSerialization(const payload_t&, engine::Engine&,
                                                     MessageController&)
{
    throw engine::NotYetAvailable("Replacing a processor storage");
}

} // namespace klvn::messaging::client
