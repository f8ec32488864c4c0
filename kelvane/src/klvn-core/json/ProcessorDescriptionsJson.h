/*
 * JSON forms of what the editor is told about processors: the menu list of every processor type
 * (engine-to-client message 9), one slot's control description, and the slot payload of
 * engine-to-client message 23 [for zone, slot, present, control description, storage].
 *
 * Menu list: an array of {"id", "streamingName", "displayName", "displayGroup", "groupOnly"};
 * the short name is not carried. The reader appends one entry per element, each starting from
 * the texts "ERROR", short name "ERR" and group-only false.
 *
 * Control description: {"type", "typeDisplayName", "supportsKeytrack", "supportsTemposync",
 * "numFloatParams", "floatControlDescriptions" (9), "numIntParams", "intControlDescriptions"
 * (5)}, the parameter descriptions in the form of json/ParamMetaDataJson.h. Reading: an
 * absent "type" gives 0, other absent keys keep their members; the first 9 (5) elements of the
 * description arrays are read, a shorter array keeps the rest. A parameter count outside 0..9
 * (0..5) reads as 0, so that no reader of the description indexes past its arrays.
 *
 * Slot payload: exactly five elements (else std::runtime_error "array size mismatch for type
 * std::tuple<bool, int, bool, klvn::dsp::processor::ProcessorControlDescription,
 * klvn::dsp::processor::ProcessorStorage> -- expected 5 received <n>"), read into a fresh
 * payload.
 *
 * Failures are the exceptions of json/JsonRules.h; a description that fails to read is left as
 * it was.
 *
 * Threads: the serialization thread writes, the editor's user-interface thread reads; never the
 * audio thread (they allocate).
 */
#pragma once

#include <cstdint>
#include <tuple>
#include <vector>

#include <tao/json/forward.hpp>

#include "dsp/processor/ProcessorStorage.h"
#include "dsp/processor/ProcessorControlDescription.h"
#include "dsp/processor/ProcessorRegistry.h"

namespace klvn::json
{
tao::json::value
processorDescriptionsToJson(const std::vector<dsp::processor::ProcessorDescription>& list);
/// Appends the entries of the array to `list`; entries read before a failure stay appended.
void processorDescriptionsFromJson(const tao::json::value& v,
                                   std::vector<dsp::processor::ProcessorDescription>& list);

tao::json::value
processorControlDescriptionToJson(const dsp::processor::ProcessorControlDescription& d);
void processorControlDescriptionFromJson(const tao::json::value& v,
                                         dsp::processor::ProcessorControlDescription& d);

/// Engine-to-client message 23: for zone, slot 0..3, present, description, storage.
using ProcessorSlotPayload =
    std::tuple<bool, int32_t, bool, dsp::processor::ProcessorControlDescription,
               dsp::processor::ProcessorStorage>;
tao::json::value processorSlotPayloadToJson(const ProcessorSlotPayload& payload);
void processorSlotPayloadFromJson(const tao::json::value& v, ProcessorSlotPayload& payload);
} // namespace klvn::json

namespace tao::json
{
template <> struct traits<klvn::dsp::processor::ProcessorControlDescription>
{
    static klvn::dsp::processor::ProcessorControlDescription as(const tao::json::value& v)
    {
        klvn::dsp::processor::ProcessorControlDescription d;
        klvn::json::processorControlDescriptionFromJson(v, d);
        return d;
    }
    // The record's type is deduced so that the call below is resolved where the full
    // value type is known.
    template <template <typename...> class Traits,
              typename Record = klvn::dsp::processor::ProcessorControlDescription>
    static void assign(basic_value<Traits>& v, const Record& d)
    {
        v = klvn::json::processorControlDescriptionToJson(d);
    }
};
} // namespace tao::json
