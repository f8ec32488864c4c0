/*
 * Carries processor information as JSON: a list of type descriptions stored by key, and a slot
 * payload stored by position. The list reader is lenient about missing keys and appends as it
 * goes, while the payload reader insists on the exact element count and replaces its target only
 * at the end.
 */
#include "json/ProcessorDescriptionsJson.h"
#include <tao/json/value.hpp>

#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "json_records/JsonRules.h"
#include "json_records/ProcessorStorageJson.h"

namespace klvn::json
{
using dsp::processor::ProcessorDescription;

namespace
{
void readDescription(const tao::json::value& v, ProcessorDescription& d)
{
    (void)v.get_object();
    // A missing key leaves the member at the value the caller's description started with.
    readIfPresent(v, "id", d.id);
    readTextIfPresent(v, "streamingName", d.streamingName);
    readTextIfPresent(v, "displayName", d.displayName);
    readTextIfPresent(v, "displayGroup", d.displayGroup);
    readBoolIfPresent(v, "groupOnly", d.groupOnly);
}
} // namespace

tao::json::value processorDescriptionsToJson(const std::vector<ProcessorDescription>& list)
{
    tao::json::value out = tao::json::empty_array;
    for (const auto& d : list)
    {
        tao::json::value o = tao::json::empty_object;
        o.try_emplace("id", static_cast<int64_t>(d.id));
        o.try_emplace("streamingName", d.streamingName);
        o.try_emplace("displayName", d.displayName);
        o.try_emplace("displayGroup", d.displayGroup);
        o.try_emplace("groupOnly", d.groupOnly);
        out.push_back(std::move(o));
    }
    return out;
}

void processorDescriptionsFromJson(const tao::json::value& v,
                                   std::vector<ProcessorDescription>& list)
{
    // The list is not cleared first, so reading twice into the same vector holds the entries of
    // both reads.
    for (const auto& element : v.get_array())
    {
        // Made anew for each element, so a key missing in one entry cannot pick up the text of the
        // entry before.
        ProcessorDescription d;
        readDescription(element, d);
        list.push_back(std::move(d));
    }
}

tao::json::value processorSlotPayloadToJson(const ProcessorSlotPayload& payload)
{
    const auto& [forZone, slot, present, description, storage] = payload;
    return tao::json::value::array({forZone, static_cast<int64_t>(slot), present,
                                    processorControlDescriptionToJson(description),
                                    processorStorageToJson(storage)});
}

void processorSlotPayloadFromJson(const tao::json::value& v, ProcessorSlotPayload& payload)
{
    constexpr std::size_t elements{std::tuple_size_v<ProcessorSlotPayload>};
    const auto& a = v.get_array();
    // Checked before any indexing: the elements have no keys, so position alone tells what each
    // one is.
    if (a.size() != elements)
        throw std::runtime_error(
            fmt::format("array size mismatch for type std::tuple<bool, int, bool, "
                        "klvn::dsp::processor::ProcessorControlDescription, "
                        "klvn::dsp::processor::ProcessorStorage> -- expected {} received {}",
                        elements, a.size()));
    // All five elements are read into this local and moved out last; if the storage in a[4] fails,
    // the flags and slot already read are dropped with it.
    ProcessorSlotPayload fresh{false, 0, false, {}, {}};
    auto& [forZone, slot, present, description, storage] = fresh;
    forZone = booleanFromJson(a[0]);
    slot = numberFromJson<int32_t>(a[1]);
    present = booleanFromJson(a[2]);
    processorControlDescriptionFromJson(a[3], description);
    processorStorageFromJson(a[4], storage);
    payload = std::move(fresh);
}
} // namespace klvn::json
