/*
 * JSON form of a processor slot's storage (`klvn::dsp::processor::ProcessorStorage`).
 *
 * Storage writer: an empty slot (type 0) is {} when its "procTypeConsistent" flag is set, else
 * {"type": "none", "procTypeConsistent": false}. A typed slot writes all twelve keys: "type"
 * (the streaming name), "mix", "out", "floatParams" (9), "intParams" (5), "deactivated" (9),
 * "isActive", "isKeytracked", "isTemposynced", "procTypeConsistent", "pitchControl"
 * ({"e": name}) and "streamingVersion".
 *
 * Storage reader (the value must be an object):
 *  - the type is named by "t", else "type", else "none"; a name that no type streams as gives
 *    an empty slot. An empty slot is reset to the defaults and reads only "procTypeConsistent"
 *    (absent: true);
 *  - a typed slot requires "floatParams" and "intParams" (std::out_of_range
 *    "JSON object key "floatParams" not found"), whose first 9 and 5 elements are read; shorter
 *    arrays keep the later parameters. "mix", "out" and "deactivated" keep their members when
 *    absent; absent flags read false, "procTypeConsistent" true, "pitchControl" "const" and
 *    "streamingVersion" -1. An unknown pitch name reads "prio". Floats that are not finite read
 *    as their defaults;
 *  - upgrade: a stored per-type version above 0 and below the type's current one runs the
 *    type's upgrade hook on the parameters and is then raised to the current version. A version
 *    newer than this build knows is kept as read and its parameters are left alone, so that a
 *    later save keeps them labelled with the layout they are in.
 * Inside a versioned read of a stream at or below 0x20240803 the pitch name sits under
 * "klvn::dsp::processor::ProcessorStorage::GroupProcessorPitch". Failures are the exceptions
 * of json_records/JsonRules.h; a failed read leaves the storage as it was.
 *
 * Threads: pure functions over the records given (serialization thread, host state thread, the
 * editor's user-interface thread); never the audio thread, they allocate.
 */
#pragma once

#include <array>

#include <tao/json/forward.hpp>

#include "protocol/ProcessorStorage.h"

namespace klvn::json
{
tao::json::value processorStorageToJson(const dsp::processor::ProcessorStorage& storage);
void processorStorageFromJson(const tao::json::value& v, dsp::processor::ProcessorStorage& storage);

/// The four slots of a zone or group, slot 0 first.
tao::json::value
processorStorageArrayToJson(const std::array<dsp::processor::ProcessorStorage, 4>& slots);
} // namespace klvn::json

// Message payloads convert the storage through the value model: a payload reader starts from a
// default storage and reads the object with the rules above.
namespace tao::json
{
template <> struct traits<klvn::dsp::processor::ProcessorStorage>
{
    static klvn::dsp::processor::ProcessorStorage as(const tao::json::value& v)
    {
        klvn::dsp::processor::ProcessorStorage s;
        klvn::json::processorStorageFromJson(v, s);
        return s;
    }
    // The record's type is deduced so that the call below is resolved where the full
    // value type is known.
    template <template <typename...> class Traits,
              typename Record = klvn::dsp::processor::ProcessorStorage>
    static void assign(basic_value<Traits>& v, const Record& s)
    {
        v = klvn::json::processorStorageToJson(s);
    }
};
} // namespace tao::json
