/*
 * Converts one item of a part's zone summary, leaving its address and ranges to the functions that
 * handle those records elsewhere.
 */
#include "json/ZoneMappingSummaryJson.h"
#include <tao/json/value.hpp>

#include "json_records/JsonRules.h"
#include "json/ZoneAddressJson.h"
#include "json/ZoneMappingJson.h"

namespace klvn::json
{
tao::json::value zoneMappingItemToJson(const engine::Part::ZoneMappingItem& item)
{
    return {{"a", zoneAddressToJson(item.address)},
            {"kr", keyboardRangeToJson(item.keyboardRange)},
            {"vr", velocityRangeToJson(item.velocityRange)},
            {"name", item.name},
            {"features", item.features}};
}

void zoneMappingItemFromJson(const tao::json::value& v, engine::Part::ZoneMappingItem& item)
{
    (void)v.get_object();
    // The range readers protect only their own range. This copy protects the whole item: a bad
    // "features" after a good "kr" leaves the caller's key range unchanged too.
    auto r = item;
    if (const auto* a = v.find("a"))
        readZoneAddress(*a, r.address);
    if (const auto* kr = v.find("kr"))
        keyboardRangeFromJson(*kr, r.keyboardRange);
    if (const auto* vr = v.find("vr"))
        velocityRangeFromJson(*vr, r.velocityRange);
    readTextIfPresent(v, "name", r.name);
    readIfPresent(v, "features", r.features);
    item = r;
}
} // namespace klvn::json
