/*
 * The JSON form of `klvn::engine::Part::PartNames`: the "names" object of a part document, the
 * names in engine-to-client message 25 and client-to-engine message 122.
 *
 *   {"nm": part name, "bl": second text}
 *
 * Writing: both keys, each the field's text up to its terminator.
 *
 * Reading: "bl" first: the field is cleared and, when the key is present, up to 2047 bytes of its
 * text are copied (absent: empty). Then "nm": only when present and not empty, the name field is
 * cleared and up to 255 bytes are copied; an absent or empty name keeps the current one. Texts
 * are cut at a UTF-8 character boundary, so a cut name stays valid text. A non-object raises
 * std::bad_variant_access, a non-string text std::logic_error
 * "invalid json type '<kind>' for conversion to std::string"; a failed read leaves the names
 * exactly as they were.
 *
 * Threads: any thread but the audio thread (they allocate).
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include <tao/json/forward.hpp>

#include "engine/Part.h"
#include "protocol/EngineToClientPayloads.h"

namespace klvn::json
{
tao::json::value partNamesToJson(const engine::Part::PartNames& names);
void partNamesFromJson(const tao::json::value& v, engine::Part::PartNames& names);

/// Replaces the part name by `name`, cut to 255 bytes at a character boundary.
void storePartName(engine::Part::PartNames& names, std::string_view name);

/// The text of a zero-terminated field, up to its terminator (or the whole field without one).
template <std::size_t N> std::string_view fieldText(const std::array<char, N>& field)
{
    std::size_t n = 0;
    while (n < N && field[n] != '\0')
        ++n;
    return {field.data(), n};
}
} // namespace klvn::json

namespace klvn::messaging::client
{
/// Engine-to-client message 25: [part, names].
KLVN_ENGINE_TO_CLIENT_PAYLOAD(partNames, std::pair<std::int16_t, engine::Part::PartNames>);
} // namespace klvn::messaging::client

// Message payloads read the record through its reader, starting from a zeroed record: a
// payload without a name (or with an empty one) names the part with an empty name.
namespace tao::json
{
template <> struct traits<klvn::engine::Part::PartNames>
{
    static klvn::engine::Part::PartNames as(const tao::json::value& v)
    {
        klvn::engine::Part::PartNames n;
        n.name.fill('\0');
        klvn::json::partNamesFromJson(v, n);
        return n;
    }
    // The record's type is deduced so that the call below is resolved where the full
    // value type is known.
    template <template <typename...> class Traits, typename Record = klvn::engine::Part::PartNames>
    static void assign(basic_value<Traits>& v, const Record& n)
    {
        v = klvn::json::partNamesToJson(n);
    }
};
} // namespace tao::json
