#include "client/BusMessages.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <utility>
#include <fmt/format.h>
#include <source_location>

#include "dsp/processor/ProcessorRegistry.h"
#include "engine/BusEffect.h"
#include "engine/OperationCallText.h"
#include "json/EngineState.h"
#include "json_records/JsonRules.h"
#include "json_records/StreamContext.h"
#include "messaging/ClientSend.h"
#include "messaging/MessageController.h"
#include "client/BusSends.h"
#include "client/ClientMessageHelpers.h"
#include "client/ValueUpdateMessages.h"
#include "engine/Patch.h"
#include "patch_io/PatchIO.h"
#include "protocol/EngineToClientMessageId.h"
#include "selection/SelectionPayloads.h"
#include "undo_manager/UndoCaptures.h"
#include "undo_manager/UndoItems.h"
#include "utils/Logging.h"

namespace klvn::messaging::client
{

namespace
{
// One effect slot that a request names: a bus's (bus 0..20; other numbers from 21 up name the main
// bus) or, for a negative bus, a part's. Resolved afresh wherever it is used, so that a half that
// runs later finds the slot where it is then.
struct EffectSlotAddress
{
    std::int32_t bus{0};
    std::int32_t part{-1};
    std::int32_t slot{0};

    bool isPart() const noexcept { return bus < 0; }
    engine::Bus& busIn(engine::Engine& e) const noexcept
    {
        const auto clamped = std::min(bus, std::int32_t{engine::Patch::Busses::numBusses});
        return e.patch->busses.busByAddress(static_cast<std::int16_t>(clamped));
    }
    engine::Part& partIn(engine::Engine& e) const noexcept
    {
        return *e.patch->parts[static_cast<std::size_t>(part)];
    }
    engine::BusEffectStorage& storageIn(engine::Engine& e) const noexcept
    {
        const auto s = static_cast<std::size_t>(slot);
        return isPart() ? partIn(e).partEffectStorage[s] : busIn(e).busEffectStorage[s];
    }
    // Serialization thread: an effect of `type` built over `staged` at the owner's rate.
    std::unique_ptr<engine::BusEffect> prepare(engine::Engine& e, engine::AvailableBusEffects type,
                                               engine::BusEffectStorage& staged) const
    {
        return isPart() ? partIn(e).preparePartEffect(&e, type, staged)
                        : busIn(e).prepareBusEffect(&e, type, staged);
    }
    // Audio half: `staged` into the slot with `effect` bound to it; the replaced effect back.
    std::unique_ptr<engine::BusEffect>
    install(engine::Engine& e, std::unique_ptr<engine::BusEffect> effect,
            const engine::BusEffectStorage& staged) const noexcept
    {
        return isPart() ? partIn(e).installPartEffect(slot, std::move(effect), staged)
                        : busIn(e).installBusEffect(slot, std::move(effect), staged);
    }
    void sendToEditor(engine::Engine& e) const
    {
        if (isPart())
            sendPartEffectInfoToClient(e, part, slot);
        else
            sendBusEffectInfoToClient(e, busIn(e), slot);
    }
    undo::Address undoAddress() const noexcept { return {part, bus, slot}; }
};

// Slots are 0..3 and a part's slots need a part 0..15; anything else never reaches the tree.
EffectSlotAddress checkedEffectSlot(std::int32_t bus, std::int32_t part, std::int32_t slot,
                                    std::string_view operation)
{
    if (slot < 0 || slot >= engine::Bus::numEffectSlots)
        throw std::invalid_argument(fmt::format("{}: no effect slot {}", operation, slot));
    if (bus < 0 && (part < 0 || part >= numParts))
        throw std::invalid_argument(fmt::format("{}: no part {}", operation, part));
    return {bus, bus < 0 ? part : -1, slot};
}

// A slot that is empty, switched on and cleared, keeping the storage's version.
engine::BusEffectStorage clearedEffectStorage(const engine::BusEffectStorage& from) noexcept
{
    engine::BusEffectStorage cleared{};
    cleared.streamingVersion = from.streamingVersion;
    return cleared;
}

// Effects replaced by an audio half, carried back to the serialization thread to be deleted
// there.
using RetiredEffects = std::array<std::unique_ptr<engine::BusEffect>, 2>;

// Runs `build` (which prepares new effects); when an effect cannot be allocated the user is told
// and false comes back, with nothing changed.
template <typename Build> bool prepareOrReport(MessageController& controller, Build&& build)
{
    try
    {
        build();
        return true;
    }
    catch (const engine::BusEffectAllocationError& e)
    {
        controller.reportErrorToClient("Out of Memory", e.what());
        return false;
    }
}
} // namespace

namespace
{
// Moves (action 1), exchanges (0) or copies (2) the effect of `source` into `target`, with one
// undo step for both slots. The new effects are built here, so the audio half only links them
// in; the effects it replaces are deleted by the serial half, which then sends both slots.
void moveEffectBetweenSlots(engine::Engine& engine, MessageController& controller,
                            const EffectSlotAddress& source, const EffectSlotAddress& target,
                            std::int16_t action)
{
    const auto sourceStorage = source.storageIn(engine);
    const auto targetStorage = target.storageIn(engine);
    auto staged = sourceStorage;
    std::unique_ptr<engine::BusEffect> intoTarget, intoSource;
    auto newSource = sourceStorage;
    if (!prepareOrReport(controller,
                         [&]
                         {
                             intoTarget = target.prepare(engine, sourceStorage.type, staged);
                             if (action == 0)
                             {
                                 auto stagedTarget = targetStorage;
                                 intoSource =
                                     source.prepare(engine, targetStorage.type, stagedTarget);
                             }
                         }))
        return;
    if (action == 1)
        newSource = clearedEffectStorage(sourceStorage);
    else if (action == 0)
        newSource = targetStorage;
    undo::storeBusEffectUndo(engine, {source.undoAddress(), target.undoAddress()}, -1, 0);
    auto ready = std::make_shared<RetiredEffects>();
    (*ready)[0] = std::move(intoTarget);
    (*ready)[1] = std::move(intoSource);
    auto* enginePtr = &engine;
    controller.postAudioAndReplyCallbacksUnlocked(
        [source, target, action, sourceStorage, newSource, ready](engine::Engine& e)
        {
            auto& effects = *ready;
            effects[0] = target.install(e, std::move(effects[0]), sourceStorage);
            if (action != 2)
                effects[1] = source.install(e, std::move(effects[1]), newSource);
        },
        [source, target, enginePtr, ready](const engine::Engine&)
        {
            for (auto& retired : *ready)
                retired.reset();
            source.sendToEditor(*enginePtr);
            target.sendToEditor(*enginePtr);
        });
}
} // namespace

void PartSwapFX::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                        MessageController& controller)
{
    const auto& [sourcePart, sourceSlot, targetPart, targetSlot, action] = p;
    if (sourcePart != targetPart)
    {
        controller.reportErrorToClient("Cross Part Moves not supported yet",
                                       "Part Swap FX must be within the same part");
        return;
    }
    if (sourceSlot == targetSlot)
    {
        controller.reportErrorToClient("Cant move part onto itself",
                                       "Part Swap FX had same bus location");
        return;
    }
    if (static_cast<std::uint16_t>(action) > 2)
    {
        KLVN_LOG_WARNING(fmt::format("Unknown drag action in doPartSwapFX: {}", action));
        return;
    }
    const auto source = checkedEffectSlot(-1, sourcePart, sourceSlot, "doPartSwapFX");
    const auto target = checkedEffectSlot(-1, targetPart, targetSlot, "doPartSwapFX");
    moveEffectBetweenSlots(engine, controller, source, target, action);
}

void BusSwapFX::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                       MessageController& controller)
{
    // Bus numbers outside 0..20 name the main bus; they are compared as the buses they name, so
    // that a move from bus 21 to bus 0 is refused as a move onto itself rather than emptying
    // the slot it fills.
    const auto toBus = [](std::int16_t b)
    { return b < 0 || b >= engine::Patch::Busses::numBusses ? std::int32_t{0} : std::int32_t{b}; };
    const auto& [requestedSource, sourceSlot, requestedTarget, targetSlot, action] = p;
    const auto sourceBus = toBus(requestedSource);
    const auto targetBus = toBus(requestedTarget);
    if (sourceBus == targetBus && sourceSlot == targetSlot)
    {
        controller.reportErrorToClient("Cant move fx onto itself",
                                       "Bus Swap FX had same bus/slot location");
        return;
    }
    if (static_cast<std::uint16_t>(action) > 2)
    {
        KLVN_LOG_WARNING(fmt::format("Unknown drag action in doBusSwapFX: {}", action));
        return;
    }
    const auto source = checkedEffectSlot(sourceBus, -1, sourceSlot, "doBusSwapFX");
    const auto target = checkedEffectSlot(targetBus, -1, targetSlot, "doBusSwapFX");
    moveEffectBetweenSlots(engine, controller, source, target, action);
}

void SetBusEffectToType::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                                MessageController& controller)
{
    const auto& [bus, part, slot, type] = p;
    const auto where = checkedEffectSlot(bus, part, slot, "setBusEffectToType");

    // The effect is built, sized, cleared and given its defaults here; the audio half only
    // links it in.
    auto staged = where.storageIn(engine);
    // A type that builds nothing leaves the slot empty; a number that names no type reads as
    // none.
    std::unique_ptr<engine::BusEffect> effect;
    if (!prepareOrReport(controller,
                         [&] {
                             effect = where.prepare(
                                 engine, static_cast<engine::AvailableBusEffects>(type), staged);
                         }))
        return;
    undo::storeBusEffectUndo(engine, {where.undoAddress()},
                             undo::packBusEffectAddress(part, bus, slot), 0);
    auto ready = std::make_shared<RetiredEffects>();
    (*ready)[0] = std::move(effect);
    auto* target = &engine;
    controller.postAudioAndReplyCallbacks(
        [where, staged, ready](engine::Engine& e)
        { (*ready)[0] = where.install(e, std::move((*ready)[0]), staged); },
        [where, target, ready](const engine::Engine&)
        {
            (*ready)[0].reset();
            where.sendToEditor(*target);
        });
}

void SetBusEffectStorage::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                                 MessageController& controller)
{
    const auto& [bus, part, slot, storage] = p;
    const auto where = checkedEffectSlot(bus, part, slot, "setBusEffectStorage");
    undo::storeBusEffectUndo(engine, {where.undoAddress()},
                             undo::packBusEffectAddress(part, bus, slot), 0);
    controller.postAudioAndReplyCallbacksUnlocked(
        [where, storage](engine::Engine& e) { where.storageIn(e) = storage; }, {});
}

void SetBusSendStorage::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                               MessageController& controller)
{
    const auto& [bus, storage] = p;
    // Every number but 1..20 names the main bus.
    const auto address = static_cast<std::int16_t>(bus >= 1 && bus <= 20 ? bus : 0);
    undo::storeBusSendUndo(engine, {undo::Address{-1, address, -1}},
                           undo::busSendKeyNumber(address), 0);
    controller.postAudioAndReplyCallbacksUnlocked(
        [address, storage](engine::Engine& e)
        { e.patch->busses.setBusSendStorage(address, storage); },
        {});
}

} // namespace klvn::messaging::client
