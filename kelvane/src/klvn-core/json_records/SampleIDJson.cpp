/*
 * Converts a sample identity to JSON and back. The digest sits in a fixed, zero-terminated
 * character array, and two helpers do all the moving between it and text. Reading follows one of
 * two forms, chosen by whether "m" is present, and works on a copy that is assigned only on
 * success.
 */
#include "json_records/SampleIDJson.h"
#include <tao/json/value.hpp>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "json_records/JsonRules.h"
#include "json_records/StreamContext.h"

namespace klvn::json
{
namespace
{
// One byte less than the array, which leaves room for the terminator.
constexpr std::size_t maxDigestBytes{sizeof(SampleID::md5) - 1};

void storeDigestText(SampleID& id, std::string_view text)
{
    const auto kept = cutAtUtf8Boundary(text, maxDigestBytes);
    // Cleared first, so that a shorter text leaves no tail of a longer one behind it.
    id.md5.fill('\0');
    std::copy(kept.begin(), kept.end(), id.md5.begin());
}

std::string_view digestText(const SampleID& id)
{
    // Without a terminator the search stops at the array's end and the view covers the whole
    // array, never more.
    const auto* end = std::find(id.md5.begin(), id.md5.end(), '\0');
    return {id.md5.data(), static_cast<std::size_t>(end - id.md5.begin())};
}

void readIdentity(const tao::json::value& v, SampleID& id)
{
    (void)v.get_object();
    if (const auto* m = findMember(v, "m"))
    {
        storeDigestText(id, textFromJson(*m));
        if (const auto* a = findMember(v, "a"))
        {
            const auto& indices = a->get_array();
            const auto n = std::min(indices.size(), id.containerIndices.size());
            for (std::size_t i = 0; i < n; ++i)
                id.containerIndices[i] = numberFromJson<int32_t>(indices[i]);
        }
        readIfPresent(v, "p", id.pathHash);
        return;
    }

    // Only one of the two keys is tried; the other is not a fallback.
    const char* key = isVersionedReadAtMost(lastStreamWithLegacyIdKey) ? "id" : "i";
    const auto* number = findMember(v, key);
    if (!number)
        throw std::out_of_range(fmt::format("JSON object key \"{}\" not found", key));
    const auto n = numberFromJson<int32_t>(*number);
    // A stored 42 becomes the text "lgcy(42)". Even the longest number, -2147483648, gives just 17
    // bytes.
    storeDigestText(id, fmt::format("lgcy({})", n));
    id.containerIndices = {-1, -1, -1};
}
} // namespace

tao::json::value sampleIDToJson(const SampleID& id)
{
    tao::json::value indices = tao::json::empty_array;
    for (const auto i : id.containerIndices)
        indices.push_back(static_cast<int64_t>(i));
    tao::json::value out = tao::json::empty_object;
    out.try_emplace("m", std::string(digestText(id)));
    out.try_emplace("a", std::move(indices));
    out.try_emplace("p", id.pathHash);
    return out;
}

void sampleIDFromJson(const tao::json::value& v, SampleID& id)
{
    SampleID copy = id;
    readIdentity(v, copy);
    id = copy;
}
} // namespace klvn::json
