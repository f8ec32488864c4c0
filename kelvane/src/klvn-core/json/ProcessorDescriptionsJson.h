/*
 * JSON forms of what the editor is told about processors: the menu list of every processor type
 * (engine-to-client message 9) and the slot payload of engine-to-client message 23 [for zone,
 * slot, present, control description, storage], the description in the form of
 * json_records/ProcessorControlDescriptionJson.h and the storage in that of
 * json_records/ProcessorStorageJson.h.
 *
 * Menu list: an array of {"id", "streamingName", "displayName", "displayGroup", "groupOnly"};
 * the short name is not carried. The reader appends one entry per element, each starting from
 * the texts "ERROR", short name "ERR" and group-only false.
 *
 * Slot payload: exactly five elements (else std::runtime_error "array size mismatch for type
 * std::tuple<bool, int, bool, klvn::dsp::processor::ProcessorControlDescription,
 * klvn::dsp::processor::ProcessorStorage> -- expected 5 received <n>"), read into a fresh
 * payload.
 *
 * Failures are the exceptions of json_records/JsonRules.h; a payload that fails to read is left
 * as it was.
 *
 * Threads: the serialization thread writes, the editor's user-interface thread reads; never the
 * audio thread (they allocate).
 */
#pragma once

#include <cstdint>
#include <tuple>
#include <vector>

#include <tao/json/forward.hpp>

#include "dsp/processor/ProcessorRegistry.h"
#include "dsp/processor/ProcessorStorage.h"
#include "json_records/ProcessorControlDescriptionJson.h"

namespace klvn::json
{
tao::json::value
processorDescriptionsToJson(const std::vector<dsp::processor::ProcessorDescription>& list);
/// Appends the entries of the array to `list`; entries read before a failure stay appended.
void processorDescriptionsFromJson(const tao::json::value& v,
                                   std::vector<dsp::processor::ProcessorDescription>& list);

/// Engine-to-client message 23: for zone, slot 0..3, present, description, storage.
using ProcessorSlotPayload =
    std::tuple<bool, int32_t, bool, dsp::processor::ProcessorControlDescription,
               dsp::processor::ProcessorStorage>;
tao::json::value processorSlotPayloadToJson(const ProcessorSlotPayload& payload);
void processorSlotPayloadFromJson(const tao::json::value& v, ProcessorSlotPayload& payload);
} // namespace klvn::json
