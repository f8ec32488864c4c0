/*
 * What the editor is told about the mixer: one bus effect slot (engine-to-client message 31),
 * one bus's send storage (message 32), every bus in refresh order, and the effects rebuilt
 * after a whole engine state was read.
 *
 * Threads: serialization thread (handlers, serial halves, refresh), or with audio stopped after
 * a state was read. Sends never throw; an encoding failure is reported by the send itself.
 */
#pragma once

#include <cstdint>

namespace klvn::engine
{
class Engine;
struct Bus;
} // namespace klvn::engine

namespace klvn::messaging::client
{
/// Message 31: the bus address, -1 (a bus, not a part), the slot, the descriptions of the slot's
/// parameters (placeholders past the effect's count, all 12 for an empty slot) and a copy of the
/// slot's storage. A slot outside 0..3 sends nothing.
void sendBusEffectInfoToClient(engine::Engine& engine, const engine::Bus& bus, int slot);
/// Message 31 for effect slot `slot` of part `part`: -1 (not a bus), the part, the slot, the
/// descriptions and the storage as for a bus. A part outside 0..15 or a slot outside 0..3 sends
/// nothing.
void sendPartEffectInfoToClient(engine::Engine& engine, int part, int slot);
/// Message 31 for slot `slot` of part `part` when `bus` is below 0, else of bus `bus` (above 20
/// the main bus).
void sendEffectSlotToClient(engine::Engine& engine, std::int32_t part, std::int32_t bus,
                            std::int32_t slot);
/// Message 32: the bus address, -1 and a copy of the bus's send storage.
void sendBusSendStorageToClient(engine::Engine& engine, const engine::Bus& bus);
/// For the main bus, part buses 1..16 and aux buses 1..4: message 31 for slots 0..3, then 32.
void sendAllBusStateToClient(engine::Engine& engine);
/// After a whole engine state was read: rebuilds every bus's effects from its storages and
/// describes each slot that now holds one.
void initializeBussesAfterUnstream(engine::Engine& engine);
} // namespace klvn::messaging::client
