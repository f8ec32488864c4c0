/*
 * The JSON form of `klvn::engine::MissingResolutionWorkItem`: the elements of engine-to-client
 * message 37 and the work items of client-to-engine messages 123 and 124.
 *
 *   {"i": sample identity (json/SampleIDJson.h), "p": path as UTF-8 text, "m": shared-file flag}
 *
 * Writing: all three keys; path bytes that are not valid UTF-8 are written as U+FFFD so that the
 * document stays valid text.
 *
 * Reading: the value must be an object (else std::bad_variant_access); "i", when present, is read
 * with the identity reader, absent it keeps the item's identity; "p" as text, absent an empty
 * path; "m" must be a boolean when present, absent false. A list must be an array, each element
 * read into a fresh item. Wrong kinds raise the errors of json/JsonRules.h; a failed read leaves
 * the item (or the list) exactly as it was.
 *
 * Threads: any thread but the audio thread (they allocate).
 */
#pragma once

#include <vector>

#include <tao/json/forward.hpp>

#include "engine/MissingResolutionWorkItem.h"
#include "protocol/EngineToClientPayloads.h"

namespace klvn::json
{
tao::json::value missingWorkItemToJson(const engine::MissingResolutionWorkItem& item);
tao::json::value
missingWorkItemsToJson(const std::vector<engine::MissingResolutionWorkItem>& items);

void readMissingResolutionWorkItem(const tao::json::value& v,
                                   engine::MissingResolutionWorkItem& item);
/// Replaces `items` with the list the array holds.
void missingWorkItemsFromJson(const tao::json::value& v,
                              std::vector<engine::MissingResolutionWorkItem>& items);
} // namespace klvn::json

namespace klvn::messaging::client
{
/// Engine-to-client message 37: the missing samples of the patch.
KLVN_ENGINE_TO_CLIENT_PAYLOAD(missingSampleWorkItems,
                              std::vector<engine::MissingResolutionWorkItem>);
} // namespace klvn::messaging::client

// Message payloads read the record through its reader, starting from the record's defaults.
namespace tao::json
{
template <> struct traits<klvn::engine::MissingResolutionWorkItem>
{
    static klvn::engine::MissingResolutionWorkItem as(const tao::json::value& v)
    {
        klvn::engine::MissingResolutionWorkItem item;
        klvn::json::readMissingResolutionWorkItem(v, item);
        return item;
    }
    // The record's type is deduced so that the call below is resolved where the full
    // value type is known.
    template <template <typename...> class Traits,
              typename Record = klvn::engine::MissingResolutionWorkItem>
    static void assign(basic_value<Traits>& v, const Record& item)
    {
        v = klvn::json::missingWorkItemToJson(item);
    }
};
} // namespace tao::json
