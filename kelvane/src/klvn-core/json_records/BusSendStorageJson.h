/*
 * The JSON form of `klvn::engine::BusSendStorage`, one bus's sends and channel settings, and
 * the payload of engine-to-client message 32 that carries it.
 *
 * Writing: "supportsSends", "auxLocation" (four values, {} for "post_vca" and {"e": name} for the
 * other two), "sendLevels" (four numbers) and "pluginOutputBus" always; "mute" and "solo" only
 * when set, "level" only when not 1 and "pan" only when not 0. `hasSends` is derived and never
 * written.
 *
 * Reading fills an existing storage: "supportsSends", "auxLocation", "sendLevels" and
 * "pluginOutputBus" keep their values when absent; "mute", "solo" (false), "level" (1) and "pan"
 * (0) take those values when absent. Aux locations follow the enumeration rule (the legacy key
 * "engine::Bus::BusSendStorage::AuxLocation" in streams up to 0x20240803); an unknown or missing
 * name reads as "post_vca". At most the first four elements of an array are read. Values that
 * would reach the mixer unusable are replaced by defaults: a level, pan or send level that is not
 * finite by the member's default, and a "pluginOutputBus" naming no plug-in output (above 20) by
 * 0, the main bus. `hasSends` is recomputed from the levels read.
 * A failing read throws (std::bad_variant_access for a wrong kind, std::logic_error for a failed
 * number conversion) and leaves the storage exactly as it was.
 *
 * Threads: pure functions over the records given, on the caller's thread; they allocate, so never
 * on the audio thread.
 */
#pragma once

#include <cstdint>
#include <tuple>

#include <tao/json/forward.hpp>

#include "json_records/BusSendStorage.h"
#include "protocol/EngineToClientPayloads.h"

namespace klvn::json
{
tao::json::value busSendStorageToJson(const engine::BusSendStorage& storage);
void busSendStorageFromJson(const tao::json::value& v, engine::BusSendStorage& storage);

/// Engine-to-client message 32: [bus address, -1, send storage].
using BusSendPayload = std::tuple<int32_t, int32_t, engine::BusSendStorage>;
tao::json::value busSendPayloadToJson(const BusSendPayload& payload);
/// Replaces `payload` by the one decoded from a fresh payload; an array of other than three
/// elements raises the tuple-size error. On failure `payload` is unchanged.
void busSendPayloadFromJson(const tao::json::value& v, BusSendPayload& payload);
} // namespace klvn::json

namespace tao::json
{
template <> struct traits<klvn::engine::BusSendStorage>
{
    // The record's type is deduced so that the call below is resolved where the full
    // value type is known.
    template <template <typename...> class Traits, typename Record = klvn::engine::BusSendStorage>
    static void assign(basic_value<Traits>& v, const Record& s)
    {
        v = klvn::json::busSendStorageToJson(s);
    }

    template <template <typename...> class Traits>
    static void to(const basic_value<Traits>& v, klvn::engine::BusSendStorage& s)
    {
        klvn::json::busSendStorageFromJson(v, s);
    }
};
} // namespace tao::json

namespace klvn::messaging::client
{
KLVN_ENGINE_TO_CLIENT_PAYLOAD(busSendData, json::BusSendPayload);
} // namespace klvn::messaging::client
