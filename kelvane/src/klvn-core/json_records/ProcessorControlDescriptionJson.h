/*
 * JSON form of one processor slot's control description
 * (`klvn::dsp::processor::ProcessorControlDescription`), as engine-to-client message 23 carries
 * it: the engine writes it, the editor reads it.
 *
 * Writer: {"type", "numFloatParams", "numIntParams", "typeDisplayName",
 * "floatControlDescriptions" (9), "intControlDescriptions" (5), "supportsKeytrack",
 * "supportsTemposync"}, the parameter descriptions in the form of
 * json_records/ParamMetaDataJson.h; the short name and the dependent-parameters flag are not
 * carried.
 *
 * Reader (the value must be an object): an absent "type" gives 0, other absent keys keep their
 * members; the first 9 (5) elements of the description arrays are read, a shorter array keeps
 * the rest. A parameter count outside 0..9 (0..5) reads as 0, so that no reader of the
 * description indexes past its arrays. Failures are the exceptions of json_records/JsonRules.h;
 * a description that fails to read is left as it was.
 *
 * Threads: pure functions over the records given (the serialization thread writes, the editor's
 * user-interface thread reads); never the audio thread, they allocate.
 */
#pragma once

#include <tao/json/forward.hpp>

#include "protocol/ProcessorControlDescription.h"

namespace klvn::json
{
tao::json::value
processorControlDescriptionToJson(const dsp::processor::ProcessorControlDescription& d);
void processorControlDescriptionFromJson(const tao::json::value& v,
                                         dsp::processor::ProcessorControlDescription& d);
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
