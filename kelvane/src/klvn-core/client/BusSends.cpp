/*
 * Sends the editor the current state of bus and part effect slots and of bus sends. Single-slot
 * senders check their indices and the message controller, then pack the slot's address, parameter
 * descriptions and storage into one message. The wider senders walk the buses and reuse them,
 * either for everything or just for the slots rebuilt after a patch is unstreamed.
 */
#include "client/BusSends.h"

#include <algorithm>

#include "engine/BusEffect.h"
#include "engine/Engine.h"
#include "engine/Patch.h"
#include "json_records/BusEffectStorageJson.h"
#include "json_records/BusSendStorageJson.h"
#include "messaging/ClientSend.h"

namespace klvn::messaging::client
{
namespace
{
// The editor's view of one slot: the running effect's parameter descriptions (placeholders past
// its count, all of them for an empty slot) and a copy of the slot's storage.
json::BusEffectSlotDescription describeEffectSlot(const engine::BusEffect* effect,
                                                  const engine::BusEffectStorage& storage)
{
    json::BusEffectSlotDescription description{};
    // Each entry is marked first, so those the effect does not fill below are recognisable as
    // unused instead of looking like real parameters.
    for (auto& d : description.first)
        d.type = nxa::basic_blocks::params::ParamMetaData::PLACEHOLDER;
    if (effect)
    {
        // The clamp keeps the loop inside the fixed-size description array whatever count the
        // effect returns; a negative count describes no parameters.
        const int count = std::clamp(effect->numParams(), 0, engine::BusEffect::maxParams);
        for (int i = 0; i < count; ++i)
            description.first[static_cast<std::size_t>(i)] = effect->paramAt(i);
    }
    description.second = storage;
    return description;
}
} // namespace

// The payload carries the bus's own address with part -1; the part version carries bus -1 with the
// part number, which lets the receiver tell the two owners apart.
void sendBusEffectInfoToClient(engine::Engine& engine, const engine::Bus& bus, int slot)
{
    if (slot < 0 || slot >= engine::Bus::numEffectSlots || !engine.messageController)
        return;
    const auto s = static_cast<std::size_t>(slot);
    sendToClient(EngineToClientMessageId::busEffectData,
                 json::BusEffectPayload{
                     bus.address, -1, slot,
                     describeEffectSlot(bus.busEffects[s].get(), bus.busEffectStorage[s])},
                 *engine.messageController);
}

void sendPartEffectInfoToClient(engine::Engine& engine, int part, int slot)
{
    if (part < 0 || part >= engine::Engine::numParts || slot < 0 ||
        slot >= engine::Part::numPartEffects || !engine.messageController || !engine.patch)
        return;
    const auto& p = *engine.patch->parts[static_cast<std::size_t>(part)];
    const auto s = static_cast<std::size_t>(slot);
    sendToClient(
        EngineToClientMessageId::busEffectData,
        json::BusEffectPayload{-1, part, slot,
                               describeEffectSlot(p.partEffects[s].get(), p.partEffectStorage[s])},
        *engine.messageController);
}

// A negative bus selects the part's slot; otherwise the part number is ignored.
void sendEffectSlotToClient(engine::Engine& engine, std::int32_t part, std::int32_t bus,
                            std::int32_t slot)
{
    if (bus < 0)
    {
        sendPartEffectInfoToClient(engine, part, slot);
        return;
    }
    if (!engine.patch)
        return;
    // Limiting the number before narrowing it to 16 bits matters: 65541 would otherwise wrap to 5
    // and report the wrong bus, whereas here it becomes the bus count, which names the main bus.
    const auto address = std::min(bus, std::int32_t{engine::Patch::Busses::numBusses});
    sendBusEffectInfoToClient(
        engine, engine.patch->busses.busByAddress(static_cast<std::int16_t>(address)), slot);
}

void sendBusSendStorageToClient(engine::Engine& engine, const engine::Bus& bus)
{
    if (!engine.messageController)
        return;
    sendToClient(EngineToClientMessageId::busSendData,
                 json::BusSendPayload{bus.address, -1, bus.busSendStorage},
                 *engine.messageController);
}

void sendAllBusStateToClient(engine::Engine& engine)
{
    if (!engine.patch)
        return;
    engine.patch->busses.forEachBus(
        [&](const engine::Bus& bus)
        {
            for (int slot = 0; slot < engine::Bus::numEffectSlots; ++slot)
                sendBusEffectInfoToClient(engine, bus, slot);
            sendBusSendStorageToClient(engine, bus);
        });
}

void initializeBussesAfterUnstream(engine::Engine& engine)
{
    if (!engine.patch)
        return;
    auto& busses = engine.patch->busses;
    // The result holds one bit mask per bus, with bit n set when slot n was built. If the third
    // bus's mask is 5 (binary 0101), its slots 0 and 2 are sent and the others are skipped.
    const auto built = busses.initializeAfterUnstream(&engine);
    std::size_t i{0};
    busses.forEachBus(
        [&](const engine::Bus& bus)
        {
            for (int slot = 0; slot < engine::Bus::numEffectSlots; ++slot)
                if (built[i] & (1u << slot))
                    sendBusEffectInfoToClient(engine, bus, slot);
            // The index must advance for every bus, including those with nothing built, because
            // masks and buses are matched purely by visiting order.
            ++i;
        });
}
} // namespace klvn::messaging::client
