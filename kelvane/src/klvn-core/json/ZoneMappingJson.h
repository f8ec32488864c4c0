/*
 * The JSON form of `klvn::engine::Zone::ZoneMappingData`: the "mappingData" object of a zone
 * document and element 1 of engine-to-client message 6.
 *
 *   {"rootKey", "keyR": {"ks", "ke", "fs", "fe"}, "velR": {"vs", "ve", "fs", "fe"}, "pbDown",
 *    "pbUp", "pbGrp", "velocitySens", "amplitude", "pan", "pitchOffset", "tracking"}
 *
 * Writing: every key, always.
 *
 * Reading: "rootKey" (absent: 60) is limited to 0..127. The key range is read from "keyR", else
 * "keyboardRange", the velocity range from "velR", else "velocityRange"; inside a range object each
 * member comes from its short key, else its long key ("keyStart", "keyEnd", "velStart",
 * "velEnd", "fadeStart", "fadeEnd"), else stays as it was. "pbDown", "pbUp", "pbGrp" and
 * "velocitySens" read as -2, 2, true and 1 when absent; "amplitude", "pan", "pitchOffset" and
 * "tracking" stay as they were. The ranges are neither ordered nor limited here.
 *
 * Older streams, inside a versioned read only:
 *  - at or below 0x20261013 a zone stored its pitch-bend ranges as magnitudes, -1 meaning "follow
 *    the group": both ranges are preset to -1 before "pbDown" and "pbUp" are read and "pbGrp" is
 *    left alone; the group reader turns them into the current form;
 *  - at or below 0x20240603 "amplitude" held a linear gain: a present value g becomes
 *    20·log10(g) dB limited to -36..+36, and a gain at or below 0 (or not a number) gives -36.
 *    An absent key converts nothing, so the zone keeps its level.
 *
 * A float member that reads as NaN or infinity takes its default instead (-2, 2, 1, 0, 0, 0, 1).
 *
 * Failures: the errors of json/JsonRules.h (a non-object record or range, a non-boolean "pbGrp":
 * std::bad_variant_access; a non-number: std::logic_error). A failed read leaves the record
 * exactly as it was.
 *
 * Threads: any thread but the audio thread (they allocate); the reader consults the calling
 * thread's stream context.
 */
#pragma once

#include <cstdint>
#include <tuple>

#include <tao/json/forward.hpp>

#include "protocol/MappingRanges.h"
#include "engine/Zone.h"
#include "protocol/EngineToClientPayloads.h"

namespace klvn::json
{
/// Streams at or below this version stored the zone level as a linear gain.
inline constexpr uint64_t lastStreamWithLinearZoneAmplitude{0x20240603};
/// Streams at or below this version stored zone pitch-bend ranges as magnitudes.
inline constexpr uint64_t lastStreamWithZonePitchBendMagnitudes{0x20261013};

tao::json::value keyboardRangeToJson(const engine::KeyboardRange& r);
tao::json::value velocityRangeToJson(const engine::VelocityRange& r);
void keyboardRangeFromJson(const tao::json::value& v, engine::KeyboardRange& r);
void velocityRangeFromJson(const tao::json::value& v, engine::VelocityRange& r);

void zoneMappingDataToJson(tao::json::value& v, const engine::Zone::ZoneMappingData& m);
void zoneMappingDataFromJson(const tao::json::value& v, engine::Zone::ZoneMappingData& m);
} // namespace klvn::json

namespace klvn::messaging::client
{
/// Engine-to-client message 6: [lead zone present, the lead zone's mapping or the defaults].
KLVN_ENGINE_TO_CLIENT_PAYLOAD(zoneMappingData, std::tuple<bool, engine::Zone::ZoneMappingData>);
} // namespace klvn::messaging::client

// Message payloads read the records through their readers, starting from the defaults.
namespace tao::json
{
template <> struct traits<klvn::engine::Zone::ZoneMappingData>
{
    static klvn::engine::Zone::ZoneMappingData as(const tao::json::value& v)
    {
        klvn::engine::Zone::ZoneMappingData m;
        klvn::json::zoneMappingDataFromJson(v, m);
        return m;
    }
    template <template <typename...> class Traits>
    static void assign(basic_value<Traits>& v, const klvn::engine::Zone::ZoneMappingData& m)
    {
        basic_value<Traits> out;
        klvn::json::zoneMappingDataToJson(out, m);
        v = std::move(out);
    }
};

template <> struct traits<klvn::engine::KeyboardRange>
{
    static klvn::engine::KeyboardRange as(const tao::json::value& v)
    {
        klvn::engine::KeyboardRange r;
        klvn::json::keyboardRangeFromJson(v, r);
        return r;
    }
    // The record's type is deduced so that the call below is resolved where the full
    // value type is known.
    template <template <typename...> class Traits, typename Record = klvn::engine::KeyboardRange>
    static void assign(basic_value<Traits>& v, const Record& r)
    {
        v = klvn::json::keyboardRangeToJson(r);
    }
};

template <> struct traits<klvn::engine::VelocityRange>
{
    static klvn::engine::VelocityRange as(const tao::json::value& v)
    {
        klvn::engine::VelocityRange r;
        klvn::json::velocityRangeFromJson(v, r);
        return r;
    }
    // The record's type is deduced so that the call below is resolved where the full
    // value type is known.
    template <template <typename...> class Traits, typename Record = klvn::engine::VelocityRange>
    static void assign(basic_value<Traits>& v, const Record& r)
    {
        v = klvn::json::velocityRangeToJson(r);
    }
};
} // namespace tao::json
