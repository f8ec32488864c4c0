/*
 * Converts modulation identifiers and matrix metadata to and from JSON. Both identifier types
 * share one pair of templates, which the named functions wrap. The metadata writer unpacks the
 * record by position and builds nested arrays in that same order, while the reader leaves the
 * whole conversion to the generic payload code.
 */
#include "json/MatrixMetadataJson.h"
#include <tao/json/value.hpp>

#include "json_records/JsonRules.h"
#include "protocol/PayloadConversion.h"

namespace klvn::json
{
using namespace modulation::shared;

namespace
{
template <typename Id> tao::json::value identifierToJson(const Id& id)
{
    tao::json::value v = tao::json::empty_object;
    v.try_emplace("g", static_cast<uint64_t>(id.gid));
    v.try_emplace("t", static_cast<uint64_t>(id.tid));
    v.try_emplace("i", static_cast<uint64_t>(id.index));
    return v;
}

// Works on a copy that starts from the current members: reading {"t": 5} into group 1, code 2,
// index 3 gives 1, 5, 3. A throw from a later key leaves the caller's identifier untouched, even
// when earlier keys were read.
template <typename Id> void identifierFromJson(const tao::json::value& v, Id& id)
{
    (void)v.get_object();
    Id read = id;
    readIfPresent(v, "g", read.gid);
    readIfPresent(v, "t", read.tid);
    readIfPresent(v, "i", read.index);
    id = read;
}

// Names the array explicitly, since a braced list given straight to a value can be taken as object
// members.
tao::json::value textPair(const std::pair<std::string, std::string>& p)
{
    return tao::json::value::array({p.first, p.second});
}
} // namespace

tao::json::value sourceIdentifierToJson(const SourceIdentifier& id)
{
    return identifierToJson(id);
}
tao::json::value targetIdentifierToJson(const TargetIdentifier& id)
{
    return identifierToJson(id);
}
void sourceIdentifierFromJson(const tao::json::value& v, SourceIdentifier& id)
{
    identifierFromJson(v, id);
}
void targetIdentifierFromJson(const tao::json::value& v, TargetIdentifier& id)
{
    identifierFromJson(v, id);
}

tao::json::value matrixMetadataToJson(const MatrixMetadata& m)
{
    // The bindings follow the record's element order, and so does the array returned below.
    // Reordering either one changes the message format.
    const auto& [flag, sources, targets, curves, sourceCodes] = m;

    // Starts as an empty array because a default-constructed value would stay uninitialized, not
    // [], when the list has no entries. The other three lists do the same.
    tao::json::value s = tao::json::empty_array;
    for (const auto& [id, texts] : sources)
        s.push_back(tao::json::value::array({sourceIdentifierToJson(id), textPair(texts)}));

    tao::json::value t = tao::json::empty_array;
    for (const auto& [id, texts, integer, first, second] : targets)
    {
        // The four texts stay nested in their own array, so a target has five elements:
        // identifier, texts, integer, first, second.
        const auto& [t1, t2, t3, t4] = texts;
        t.push_back(tao::json::value::array({targetIdentifierToJson(id),
                                             tao::json::value::array({t1, t2, t3, t4}),
                                             static_cast<int64_t>(integer), first, second}));
    }

    tao::json::value c = tao::json::empty_array;
    for (const auto& [curveId, names] : curves)
        c.push_back(tao::json::value::array({static_cast<uint64_t>(curveId), textPair(names)}));

    tao::json::value codes = tao::json::empty_array;
    for (const auto& [id, code] : sourceCodes)
        codes.push_back(
            tao::json::value::array({sourceIdentifierToJson(id), static_cast<int64_t>(code)}));

    return tao::json::value::array(
        {flag, std::move(s), std::move(t), std::move(c), std::move(codes)});
}

void matrixMetadataFromJson(const tao::json::value& v, MatrixMetadata& m)
{
    // The assignment happens only once the conversion has returned a full record, so an exception
    // leaves the old one in place.
    m = messaging::client::payloadFromJson<MatrixMetadata>(v);
}
} // namespace klvn::json
