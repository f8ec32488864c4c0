/*
 * Flattens a part's groups and their zones into one list of mapping items, in group order and then
 * zone order.
 */
#include "engine/Part.h"

namespace klvn::engine
{
std::vector<Part::ZoneMappingItem> Part::getZoneMappingSummary(int16_t partIndex) const
{
    std::vector<ZoneMappingItem> items;
    for (std::size_t g = 0; g < groups.size(); ++g)
    {
        const auto& group = groups[g];
        if (!group)
            continue;
        const int32_t groupFeatures = group->linkZoneSelection ? zoneFeatureLinkedSelection : 0;
        // Empty slots are skipped but still counted, since g and z are slot indexes: if group 1 is
        // null, the items of the group after it still carry 2.
        for (std::size_t z = 0; z < group->zones.size(); ++z)
        {
            const auto& zone = group->zones[z];
            if (!zone)
                continue;
            // Missing samples are flagged once the sample manager tracks them.
            items.push_back({{partIndex, static_cast<int32_t>(g), static_cast<int32_t>(z)},
                             zone->mapping.keyboardRange,
                             zone->mapping.velocityRange,
                             zone->name,
                             groupFeatures});
        }
    }
    return items;
}
} // namespace klvn::engine
