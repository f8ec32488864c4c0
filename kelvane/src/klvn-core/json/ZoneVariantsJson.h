/*
 * JSON forms of a zone's sample variants: one variant (`klvn::engine::Zone::SingleVariant`) and
 * the 16 variants with their playback mode (`klvn::engine::Zone::Variants`).
 *
 * Variant: an inactive variant is written as {} and nothing else of it is kept; an active one
 * as an object with all nineteen keys ("active", "id" in the form of json/SampleIDJson.h,
 * the sample points, the enumerations as {"e": name}, flags and floats). Reading requires an
 * object:
 *  - "active" absent reads as false, and an inactive variant becomes the default variant
 *    whatever else the object holds;
 *  - of an active variant every key is read and an absent one sets its default (points -1,
 *    enumerations 0, flags false, gains 1, pitch and pan 0), except "id", which keeps the
 *    identity. An absent "loopCurve" is 0.80473787 when the loop is on with a fade above 0,
 *    else 1;
 *  - a float that is not finite (which only binary encodings can carry) reads as its default;
 *  - inside a versioned read of a stream at or below 0x20250618, "normalizationAmplitude" and
 *    "amplitude" below 0.001 read as 1.
 *
 * Variants: {"variants": [16 variants], "variantPlaybackMode": {"e": name}}. Reading takes the
 * array from "variants" or the legacy "samples"; its first 16 elements fill variants 0 to 15, a
 * shorter array leaves the later variants as they are, and absent keys keep their members.
 *
 * Enumeration names: play mode "normal" "onrelease"; loop mode "during_voice" "while_gated"
 * "for_count"; loop direction "forward" "alternate"; interpolation "sinc" "lin" "zaa" "zoh"
 * "cub"; playback mode "frr" "truerand" "truenorep" "randcyc" "unison". Inside a versioned read
 * of a stream at or below 0x20240803 the name sits under the qualified type name
 * ("engine::Zone::PlayMode", ..., "dsp::InterpolationTypes"). Unknown names read as 0.
 *
 * Failures are the exceptions of json/JsonRules.h; a failed read leaves the record as it was.
 *
 * Threads: pure functions over the records given (the serialization thread, the host's state
 * thread, the editor's user-interface thread); never the audio thread, they allocate.
 */
#pragma once

#include <cstdint>
#include <string_view>

#include <tao/json/forward.hpp>

#include "engine/Zone.h"

namespace klvn::json
{
/// Streams at or below this version could store normalisation and variant gains of 0.
inline constexpr uint64_t lastStreamWithUnsetVariantAmplitudes{0x20250618};
/// Streams at or below this version named a sample-gated playback "oneshot" in the variants.
inline constexpr uint64_t lastStreamWithOneshotPlayMode{0x20260810};

tao::json::value singleVariantToJson(const engine::Zone::SingleVariant& variant);
void singleVariantFromJson(const tao::json::value& v, engine::Zone::SingleVariant& variant);

tao::json::value variantsToJson(const engine::Zone::Variants& variants);
void variantsFromJson(const tao::json::value& v, engine::Zone::Variants& variants);

/// The interpolation type named `name` ("sinc" 0, "lin" 1, "zaa" 2, "zoh" 3, "cub" 4); 0 for any
/// other name.
int32_t interpolationTypeFromName(std::string_view name) noexcept;
/// The stream name of an interpolation type; "sinc" for a value outside 0 to 4.
std::string_view interpolationTypeToName(int32_t type) noexcept;

/// For the zone reader: true when the variants value `variantsValue` (a zone document's
/// "variantData" or "sampleData") holds, in its "variants" (else "samples") array, an element
/// whose play mode is named "oneshot", read from "e" or else "engine::Zone::PlayMode". Elements
/// and values of another kind are passed over; `variantsValue` must be an object and a play-mode
/// name that is not a string raises the text-conversion error.
bool variantsNameOneshotPlayMode(const tao::json::value& variantsValue);
} // namespace klvn::json

// Message payloads convert the records through the value model: a payload reader starts from
// the record's defaults and reads the object with the rules above.
namespace tao::json
{
template <> struct traits<klvn::engine::Zone::SingleVariant>
{
    static klvn::engine::Zone::SingleVariant as(const tao::json::value& v)
    {
        klvn::engine::Zone::SingleVariant s;
        klvn::json::singleVariantFromJson(v, s);
        return s;
    }
    // The record's type is deduced so that the call below is resolved where the full
    // value type is known.
    template <template <typename...> class Traits,
              typename Record = klvn::engine::Zone::SingleVariant>
    static void assign(basic_value<Traits>& v, const Record& s)
    {
        v = klvn::json::singleVariantToJson(s);
    }
};

template <> struct traits<klvn::engine::Zone::Variants>
{
    static klvn::engine::Zone::Variants as(const tao::json::value& v)
    {
        klvn::engine::Zone::Variants s;
        klvn::json::variantsFromJson(v, s);
        return s;
    }
    // The record's type is deduced so that the call below is resolved where the full
    // value type is known.
    template <template <typename...> class Traits, typename Record = klvn::engine::Zone::Variants>
    static void assign(basic_value<Traits>& v, const Record& s)
    {
        v = klvn::json::variantsToJson(s);
    }
};
} // namespace tao::json
