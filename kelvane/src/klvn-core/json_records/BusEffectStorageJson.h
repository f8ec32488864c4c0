/*
 * The JSON form of `klvn::engine::BusEffectStorage`, one part or bus effect slot.
 *
 * An empty slot is written as {}; a typed slot as an object with all six keys "t" (the type's
 * streaming id), "isActive", "temposync", "p" (12 numbers), "deact" (12 booleans) and
 * "streamingVersion". The four slots of a part or bus travel as an array of four such values.
 *
 * Reading fills an existing storage:
 *  - the type comes from "t" (else "type"); a name that is no bus-effect id empties the slot
 *    without an error. An empty slot is switched on with tempo sync off and all parameters and
 *    flags cleared; its stored version is kept and no other key is read;
 *  - a typed slot reads "p" (else "params"), "deact" and "temposync" when present (absent: kept),
 *    "isActive" (absent: on) and "streamingVersion" (absent: -1). At most the first 12 elements
 *    of an array are read; a shorter array sets what it holds. A parameter that is not finite
 *    reads as 0, so no NaN or infinity reaches the effect;
 *  - a positive version older than the type's current one runs the type's upgrade hook and then
 *    takes the current version. 0, -1 and versions newer than this build are kept as read, with
 *    the parameters untouched.
 * A failing read throws (std::bad_variant_access for a wrong kind, std::logic_error for a failed
 * number or text conversion) and leaves the storage exactly as it was.
 *
 * The payload of engine-to-client message 31 describes one slot for the editor:
 * [bus address or -1, part or -1, slot, [12 parameter descriptions, slot storage]]. Its reader
 * starts from a fresh payload and requires exactly four and, inside, two elements (the tuple-size
 * error otherwise); at most the first 12 descriptions are read.
 *
 * Threads: pure functions over the records given, on the caller's thread; they allocate, so never
 * on the audio thread.
 */
#pragma once

#include <array>
#include <cstdint>
#include <tuple>
#include <utility>

#include <nxa/basic_blocks/params/ParamMetaData.h>
#include <tao/json/forward.hpp>

#include "json_records/BusEffectStorage.h"
#include "protocol/EngineToClientPayloads.h"

namespace klvn::json
{
tao::json::value busEffectStorageToJson(const engine::BusEffectStorage& storage);
void busEffectStorageFromJson(const tao::json::value& v, engine::BusEffectStorage& storage);

using BusEffectSlots = std::array<engine::BusEffectStorage, 4>;
/// Exactly four slot values, slot 0 first.
tao::json::value busEffectStorageArrayToJson(const BusEffectSlots& slots);

/// One slot as the editor sees it: the descriptions of its parameters and its storage.
using BusEffectSlotDescription = std::pair<
    std::array<nxa::basic_blocks::params::ParamMetaData, engine::BusEffectStorage::numParams>,
    engine::BusEffectStorage>;
tao::json::value busEffectSlotDescriptionToJson(const BusEffectSlotDescription& description);
/// Engine-to-client message 31: bus address, part, slot and the slot's description.
using BusEffectPayload = std::tuple<int32_t, int32_t, int32_t, BusEffectSlotDescription>;
tao::json::value busEffectPayloadToJson(const BusEffectPayload& payload);
/// Replaces `payload` by the one decoded from a fresh payload; on failure `payload` is unchanged.
void busEffectPayloadFromJson(const tao::json::value& v, BusEffectPayload& payload);
} // namespace klvn::json

namespace klvn::messaging::client
{
KLVN_ENGINE_TO_CLIENT_PAYLOAD(busEffectData, json::BusEffectPayload);
} // namespace klvn::messaging::client

namespace tao::json
{
template <> struct traits<klvn::engine::BusEffectStorage>
{
    // The record's type is deduced so that the call below is resolved where the full
    // value type is known.
    template <template <typename...> class Traits, typename Record = klvn::engine::BusEffectStorage>
    static void assign(basic_value<Traits>& v, const Record& s)
    {
        v = klvn::json::busEffectStorageToJson(s);
    }

    template <template <typename...> class Traits>
    static void to(const basic_value<Traits>& v, klvn::engine::BusEffectStorage& s)
    {
        klvn::json::busEffectStorageFromJson(v, s);
    }
};

/// The slot description travels as [descriptions, storage]; written through the metadata writer.
template <> struct traits<klvn::json::BusEffectSlotDescription>
{
    // The record's type is deduced so that the call below is resolved where the full
    // value type is known.
    template <template <typename...> class Traits,
              typename Record = klvn::json::BusEffectSlotDescription>
    static void assign(basic_value<Traits>& v, const Record& d)
    {
        v = klvn::json::busEffectSlotDescriptionToJson(d);
    }
};
} // namespace tao::json
