#include "json/ProcessorDescriptionsJson.h"
#include <tao/json/value.hpp>

#include <algorithm>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "json_records/JsonRules.h"
#include "json_records/ParamMetaDataJson.h"
#include "json_records/ProcessorStorageJson.h"

namespace klvn::json
{
using dsp::processor::ProcessorControlDescription;
using dsp::processor::ProcessorDescription;
using nxa::basic_blocks::params::ParamMetaData;

namespace
{
void readDescription(const tao::json::value& v, ProcessorDescription& d)
{
    (void)v.get_object();
    readIfPresent(v, "id", d.id);
    readTextIfPresent(v, "streamingName", d.streamingName);
    readTextIfPresent(v, "displayName", d.displayName);
    readTextIfPresent(v, "displayGroup", d.displayGroup);
    readBoolIfPresent(v, "groupOnly", d.groupOnly);
}

template <std::size_t N>
tao::json::value descriptionsToJson(const std::array<ParamMetaData, N>& mds)
{
    tao::json::value a = tao::json::empty_array;
    for (const auto& md : mds)
        a.push_back(paramMetaDataToJson(md));
    return a;
}

template <std::size_t N>
void readDescriptions(const tao::json::value& o, std::string_view key,
                      std::array<ParamMetaData, N>& mds)
{
    const auto* found = o.find(key);
    if (!found)
        return;
    const auto& a = found->get_array();
    for (std::size_t i = 0; i < std::min(a.size(), N); ++i)
        paramMetaDataFromJson(a[i], mds[i]);
}

/// A parameter count, or 0 when it names more descriptions than the record holds.
void readCount(const tao::json::value& o, std::string_view key, int32_t& count, int32_t limit)
{
    if (readIfPresent(o, key, count) && (count < 0 || count > limit))
        count = 0;
}

void readControlDescription(const tao::json::value& v, ProcessorControlDescription& d)
{
    (void)v.get_object();
    if (!readIfPresent(v, "type", d.type))
        d.type = 0;
    readTextIfPresent(v, "typeDisplayName", d.typeDisplayName);
    readCount(v, "numFloatParams", d.numFloatParams, dsp::processor::maxProcessorFloatParams);
    readDescriptions(v, "floatControlDescriptions", d.floatControlDescriptions);
    readCount(v, "numIntParams", d.numIntParams, dsp::processor::maxProcessorIntParams);
    readDescriptions(v, "intControlDescriptions", d.intControlDescriptions);
    readBoolIfPresent(v, "supportsKeytrack", d.supportsKeytrack);
    readBoolIfPresent(v, "supportsTemposync", d.supportsTemposync);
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
    for (const auto& element : v.get_array())
    {
        ProcessorDescription d;
        readDescription(element, d);
        list.push_back(std::move(d));
    }
}

tao::json::value processorControlDescriptionToJson(const ProcessorControlDescription& d)
{
    tao::json::value out = tao::json::empty_object;
    out.try_emplace("type", static_cast<int64_t>(d.type));
    out.try_emplace("numFloatParams", static_cast<int64_t>(d.numFloatParams));
    out.try_emplace("numIntParams", static_cast<int64_t>(d.numIntParams));
    out.try_emplace("typeDisplayName", d.typeDisplayName);
    out.try_emplace("floatControlDescriptions", descriptionsToJson(d.floatControlDescriptions));
    out.try_emplace("intControlDescriptions", descriptionsToJson(d.intControlDescriptions));
    out.try_emplace("supportsKeytrack", d.supportsKeytrack);
    out.try_emplace("supportsTemposync", d.supportsTemposync);
    return out;
}

void processorControlDescriptionFromJson(const tao::json::value& v, ProcessorControlDescription& d)
{
    ProcessorControlDescription copy = d;
    readControlDescription(v, copy);
    d = std::move(copy);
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
    if (a.size() != elements)
        throw std::runtime_error(
            fmt::format("array size mismatch for type std::tuple<bool, int, bool, "
                        "klvn::dsp::processor::ProcessorControlDescription, "
                        "klvn::dsp::processor::ProcessorStorage> -- expected {} received {}",
                        elements, a.size()));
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
