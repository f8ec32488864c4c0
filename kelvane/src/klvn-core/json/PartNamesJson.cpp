/*
 * Converts a part's two text fields to JSON and back, cutting each text to its fixed field and
 * checking both before either is stored.
 */
#include "json/PartNamesJson.h"
#include <tao/json/value.hpp>

#include <algorithm>
#include <string>

#include "json_records/JsonRules.h"

namespace klvn::json
{
using Names = engine::Part::PartNames;

namespace
{
template <std::size_t N> void storeText(std::array<char, N>& field, std::string_view text)
{
    // One byte stays for the terminator.
    const auto kept = cutAtUtf8Boundary(text, N - 1);
    // Zeroing the whole field first removes the tail of a longer old text and supplies the
    // terminator: for 256 bytes, at most 255 are copied over the zeros.
    field.fill('\0');
    std::copy(kept.begin(), kept.end(), field.begin());
}
} // namespace

tao::json::value partNamesToJson(const Names& names)
{
    return {{"nm", validUtf8(fieldText(names.name))}, {"bl", validUtf8(fieldText(names.blurb))}};
}

void storePartName(Names& names, std::string_view name)
{
    storeText(names.name, name);
}

void partNamesFromJson(const tao::json::value& v, Names& names)
{
    (void)v.get_object();
    // Both texts are checked before either field changes.
    const auto* bl = v.find("bl");
    const std::string_view blurb = bl ? textFromJson(*bl) : std::string_view{};
    const auto* nm = v.find("nm");
    const std::string_view name = nm ? textFromJson(*nm) : std::string_view{};
    // An absent text clears this field, whereas the name below survives.
    storeText(names.blurb, blurb);
    if (!name.empty())
        storeText(names.name, name);
}
} // namespace klvn::json
