/*
 * JSON form of nxa::basic_blocks::params::ParamMetaData, the description of one editable value.
 *
 * It only travels inside the running plug-in (editor messages and in-process streams): a routing
 * row's extra payload, processor control descriptions and the bus effect data for the editor all
 * nest it with this one writer and reader. No stored document carries it.
 *
 * The form is one object with 35 keys. Enumerated members ("t" kind, "dsc" display scale) are
 * plain numbers; "cval" is an array of [label, value, tolerance]; "discv" an array of
 * [integer, label]; "ftr" an unsigned integer. The third name text, the display extension
 * transform and the internal effect and polarity words are not carried.
 *
 * Threads: serialization thread and the editor's thread; never the audio thread (allocates).
 */
#pragma once

#include <nxa/basic_blocks/params/ParamMetaData.h>
#include <tao/json/forward.hpp>

namespace klvn::json
{
/// Always writes all 35 keys, whatever their values.
tao::json::value paramMetaDataToJson(const nxa::basic_blocks::params::ParamMetaData& md);

/// Reads every present key into `md`; an absent key keeps its member, except "enb", whose
/// absence sets the flag true. "cval" entries are appended to the value-label list; "discv"
/// pairs are put into the label map, a later pair replacing an earlier one of the same value.
/// Failures (json/JsonRules.h errors; an element of "cval" or "discv" of the wrong length
/// raises std::runtime_error "array size mismatch for type <T> -- expected <M> received <N>")
/// leave `md` exactly as it was.
void paramMetaDataFromJson(const tao::json::value& v, nxa::basic_blocks::params::ParamMetaData& md);
} // namespace klvn::json
