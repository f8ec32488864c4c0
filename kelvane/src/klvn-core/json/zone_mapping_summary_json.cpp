/*
 * Converts one zone mapping entry to and from a JSON object, leaving the address and the two
 * ranges to their own converters.
 */
#include "json/zone_mapping_summary_json.h"
#include <tao/json.hpp>

#include "json/json_rules.h"
#include "json/zone_address_json.h"
#include "json/zone_mapping_json.h"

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
    // Reading fills a copy that starts from the current entry: absent keys keep their values, and
    // a throw from a nested reader leaves `item` untouched.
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
