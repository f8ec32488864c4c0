/*
 * Converts a processor's control description to a JSON object and back. The writer emits both
 * description arrays at full length, whatever the two parameter counts say. The reader fills a
 * copy of the caller's record key by key and assigns it back only once every key has been read, so
 * an exception on the way leaves the caller's record alone.
 */
#include "json_records/ProcessorControlDescriptionJson.h"
#include <tao/json/value.hpp>

#include <algorithm>
#include <string_view>

#include "json_records/JsonRules.h"
#include "json_records/ParamMetaDataJson.h"

namespace klvn::json
{
using dsp::processor::ProcessorControlDescription;
using nxa::basic_blocks::params::ParamMetaData;

namespace
{
template <std::size_t N>
tao::json::value descriptionsToJson(const std::array<ParamMetaData, N>& mds)
{
    tao::json::value a = tao::json::empty_array;
    for (const auto& md : mds)
        a.push_back(paramMetaDataToJson(md));
    return a;
}

// Only the overlap of the stored array and the record is read: with 3 stored elements and N = 9,
// mds[0] to mds[2] are filled and the rest keep their contents; elements from index N on are
// ignored.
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
    // An absent key ends the test early, so the count keeps its value unchecked. A bad count is
    // dropped, not clamped: with limit 9, a stored 9 stays but 10 and -1 both give 0.
    if (readIfPresent(o, key, count) && (count < 0 || count > limit))
        count = 0;
}

void readControlDescription(const tao::json::value& v, ProcessorControlDescription& d)
{
    (void)v.get_object();
    // Needs its own reset, since the record starts as a copy of the caller's and would otherwise
    // keep the old type.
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
    // Starting from d, not from a default record, is what lets absent keys keep the caller's
    // members.
    ProcessorControlDescription copy = d;
    readControlDescription(v, copy);
    d = std::move(copy);
}
} // namespace klvn::json
