/*
 * Sends the state of the busses to the client: one message per effect slot, and one per bus for
 * its sends. The two single-bus senders read the bus they are given and do nothing without a
 * message controller. The two functions that walk the patch call them for each bus, either for
 * everything or only for the slots that an unstream has just built, and do nothing without a
 * patch.
 */
#include "messaging/client/BusSends.h"

#include <algorithm>

#include "engine/BusEffect.h"
#include "engine/Engine.h"
#include "json/BusEffectStorageJson.h"
#include "json/BusSendStorageJson.h"
#include "messaging/ClientSend.h"

namespace klvn::messaging::client
{
void sendBusEffectInfoToClient(engine::Engine& engine, const engine::Bus& bus, int slot)
{
    if (slot < 0 || slot >= engine::Bus::numEffectSlots || !engine.messageController)
        return;
    const auto s = static_cast<std::size_t>(slot);
    json::BusEffectSlotDescription description{};
    // Entries past the effect's own parameter count, or the whole array when the slot is empty,
    // reach the client as placeholders.
    for (auto& d : description.first)
        d.type = nxa::basic_blocks::params::ParamMetaData::PLACEHOLDER;
    if (const auto& effect = bus.busEffects[s])
    {
        // The count becomes an index into a fixed array, so it is held to 0..maxParams.
        const int count = std::clamp(effect->numParams(), 0, engine::BusEffect::maxParams);
        for (int i = 0; i < count; ++i)
            description.first[static_cast<std::size_t>(i)] = effect->paramAt(i);
    }
    description.second = bus.busEffectStorage[s];
    sendToClient(EngineToClientMessageId::busEffectData,
                 json::BusEffectPayload{bus.address, -1, slot, std::move(description)},
                 *engine.messageController);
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
    // Entry i is a bit mask of slots for the i-th bus visited below: a value of 5 (binary 101)
    // sends slots 0 and 2.
    const auto built = busses.initializeAfterUnstream(&engine);
    std::size_t i{0};
    busses.forEachBus(
        [&](const engine::Bus& bus)
        {
            for (int slot = 0; slot < engine::Bus::numEffectSlots; ++slot)
                if (built[i] & (1u << slot))
                    sendBusEffectInfoToClient(engine, bus, slot);
            ++i;
        });
}
} // namespace klvn::messaging::client
