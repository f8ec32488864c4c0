/*
 * Writes and reads the work items for missing samples, singly or as lists. Both readers fill a
 * local object and move it into the caller's only at the end, so an exception from any element
 * changes nothing.
 */
#include "json/MissingResolutionWorkItemJson.h"
#include <tao/json/value.hpp>

#include <string>

#include "json_records/JsonRules.h"
#include "json_records/SampleIDJson.h"

namespace klvn::json
{
using engine::MissingResolutionWorkItem;

tao::json::value missingWorkItemToJson(const MissingResolutionWorkItem& item)
{
    // Held in a named local because the string_view below points into it.
    const auto path = item.path.u8string();
    return {
        {"i", sampleIDToJson(item.missingID)},
        {"p", validUtf8(std::string_view(reinterpret_cast<const char*>(path.data()), path.size()))},
        {"m", item.isMultiUsed}};
}

tao::json::value missingWorkItemsToJson(const std::vector<MissingResolutionWorkItem>& items)
{
    tao::json::value out = tao::json::empty_array;
    for (const auto& item : items)
        out.push_back(missingWorkItemToJson(item));
    return out;
}

void readMissingResolutionWorkItem(const tao::json::value& v, MissingResolutionWorkItem& item)
{
    (void)v.get_object();
    // Read into a copy so that a document that fails part-way changes nothing.
    MissingResolutionWorkItem r = item;
    // Absent keys differ: without "i" the identity already in the item stays, while "p" and "m"
    // fall back to an empty path and false.
    if (const auto* i = v.find("i"))
        sampleIDFromJson(*i, r.missingID);
    std::string_view path;
    if (const auto* p = v.find("p"))
        path = textFromJson(*p);
    r.path = std::filesystem::path(std::u8string(path.begin(), path.end()));
    // Reset first because the copy may hold true from the caller's item, which an absent "m" would
    // otherwise keep.
    r.isMultiUsed = false;
    readBoolIfPresent(v, "m", r.isMultiUsed);
    item = std::move(r);
}

void missingWorkItemsFromJson(const tao::json::value& v,
                              std::vector<MissingResolutionWorkItem>& items)
{
    // Collected apart from the caller's list: if the third element throws, the first two are
    // dropped and the old list stays.
    std::vector<MissingResolutionWorkItem> read;
    for (const auto& element : v.get_array())
    {
        MissingResolutionWorkItem item;
        readMissingResolutionWorkItem(element, item);
        read.push_back(std::move(item));
    }
    items = std::move(read);
}
} // namespace klvn::json
