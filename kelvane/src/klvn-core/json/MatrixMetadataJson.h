/*
 * JSON forms of the modulation endpoint identifiers and of the matrix metadata payload
 * (engine-to-client messages 10 and 12).
 *
 * An identifier is the object {"g": group code, "t": source or target code, "i": index}, all
 * three unsigned integers. The metadata is an array of five elements [flag, sources, targets,
 * curves, source codes]; every tuple and pair is an array in element order, every list an array
 * in list order, texts strings, the target integer and the source code signed integers, the
 * curve id an unsigned integer. Empty lists stay empty arrays.
 *
 * The tao::json traits below give the same forms, so the generic payload conversions of the
 * messaging layer write (and the editor reads) MatrixMetadata directly.
 *
 * Threads: serialization thread and the editor's user-interface thread; they allocate.
 */
#pragma once

#include <tao/json/forward.hpp>

#include "modulation/MatrixMetadata.h"
#include "modulation/ModulationShared.h"

namespace klvn::json
{
tao::json::value sourceIdentifierToJson(const modulation::shared::SourceIdentifier& id);
tao::json::value targetIdentifierToJson(const modulation::shared::TargetIdentifier& id);

/// Requires an object; "g", "t" and "i" are each read by the number rule as 32 bits when
/// present, and an absent key keeps its member (readers pass a fresh identifier, so absent keys
/// read as 0). A failed read leaves `id` unchanged.
void sourceIdentifierFromJson(const tao::json::value& v, modulation::shared::SourceIdentifier& id);
void targetIdentifierFromJson(const tao::json::value& v, modulation::shared::TargetIdentifier& id);

/// The payload of messages 10 and 12.
tao::json::value matrixMetadataToJson(const modulation::shared::MatrixMetadata& m);
/// The editor's reader of messages 10 and 12: replaces `m` with the record the payload holds.
/// Every tuple and list element must be an array of its exact length (else std::runtime_error
/// "array size mismatch for type <T> -- expected <n> received <size>"), texts strings and
/// numbers numbers; a failed read leaves `m` as it was.
void matrixMetadataFromJson(const tao::json::value& v, modulation::shared::MatrixMetadata& m);
} // namespace klvn::json

namespace tao::json
{
template <> struct traits<klvn::modulation::shared::SourceIdentifier>
{
    static klvn::modulation::shared::SourceIdentifier as(const tao::json::value& v)
    {
        klvn::modulation::shared::SourceIdentifier id;
        klvn::json::sourceIdentifierFromJson(v, id);
        return id;
    }
    // The record's type is deduced so that the call below is resolved where the full
    // value type is known.
    template <template <typename...> class Traits,
              typename Record = klvn::modulation::shared::SourceIdentifier>
    static void assign(basic_value<Traits>& v, const Record& id)
    {
        v = klvn::json::sourceIdentifierToJson(id);
    }
};

template <> struct traits<klvn::modulation::shared::TargetIdentifier>
{
    static klvn::modulation::shared::TargetIdentifier as(const tao::json::value& v)
    {
        klvn::modulation::shared::TargetIdentifier id;
        klvn::json::targetIdentifierFromJson(v, id);
        return id;
    }
    // The record's type is deduced so that the call below is resolved where the full
    // value type is known.
    template <template <typename...> class Traits,
              typename Record = klvn::modulation::shared::TargetIdentifier>
    static void assign(basic_value<Traits>& v, const Record& id)
    {
        v = klvn::json::targetIdentifierToJson(id);
    }
};
} // namespace tao::json
