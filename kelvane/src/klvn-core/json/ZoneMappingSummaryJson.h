/*
 * The JSON form of a part's zone mapping summary (engine-to-client message 28): an array with one
 * object per `klvn::engine::Part::ZoneMappingItem`, in the summary's order:
 *
 *   {"a": zone address {"p", "g", "z"}, "kr": {"ks", "ke", "fs", "fe"},
 *    "vr": {"vs", "ve", "fs", "fe"}, "name": text, "features": integer}
 *
 * The reader (the editor's side) starts from a default item; absent keys keep the defaults.
 * Failures: the errors of json/JsonRules.h.
 *
 * Threads: any thread but the audio thread (they allocate).
 */
#pragma once

#include <vector>

#include <tao/json/forward.hpp>

#include "engine/Part.h"
#include "protocol/EngineToClientPayloads.h"

namespace klvn::json
{
tao::json::value zoneMappingItemToJson(const engine::Part::ZoneMappingItem& item);
void zoneMappingItemFromJson(const tao::json::value& v, engine::Part::ZoneMappingItem& item);
} // namespace klvn::json

namespace klvn::messaging::client
{
/// Engine-to-client message 28: the zones of one part.
KLVN_ENGINE_TO_CLIENT_PAYLOAD(partZoneMapping, std::vector<engine::Part::ZoneMappingItem>);
} // namespace klvn::messaging::client

namespace tao::json
{
template <> struct traits<klvn::engine::Part::ZoneMappingItem>
{
    static klvn::engine::Part::ZoneMappingItem as(const tao::json::value& v)
    {
        klvn::engine::Part::ZoneMappingItem item;
        klvn::json::zoneMappingItemFromJson(v, item);
        return item;
    }
    // The record's type is deduced so that the call below is resolved where the full
    // value type is known.
    template <template <typename...> class Traits,
              typename Record = klvn::engine::Part::ZoneMappingItem>
    static void assign(basic_value<Traits>& v, const Record& item)
    {
        v = klvn::json::zoneMappingItemToJson(item);
    }
};
} // namespace tao::json
