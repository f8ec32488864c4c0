/*
 * The stored form of the patch's mixer: one bus is {"busSendStorage", "busEffectStorage"} (the
 * send storage object and the array of four effect slots), the bus set is {"mainBus",
 * "partBusses" (16), "auxBusses" (4)}.
 *
 * Reading fills existing records. A bus reads "busSendStorage" and "busEffectStorage" (at most
 * the first four slots) when present and always recomputes `hasSends` afterwards. The bus set
 * reads "mainBus", at most the first 16 of "partBusses" and the first 4 of "auxBusses", each when
 * present, then recomputes solo muting and the output routing. Running effects are not built
 * here: whoever installs the read storages rebuilds them
 * (`Patch::Busses::initializeAfterUnstream`). A value of the wrong JSON kind throws
 * (std::bad_variant_access), as do the readers of the send and slot storages; what was read before
 * the failure stays in the records.
 *
 * Threads: pure functions over the records given, on the caller's thread; they allocate, so
 * never on the audio thread.
 */
#pragma once

#include <tao/json/forward.hpp>

#include "engine/Patch.h"

namespace klvn::json
{
tao::json::value busToJson(const engine::Bus& bus);
void busFromJson(const tao::json::value& v, engine::Bus& bus);

tao::json::value bussesToJson(const engine::Patch::Busses& busses);
void bussesFromJson(const tao::json::value& v, engine::Patch::Busses& busses);
} // namespace klvn::json
