#include "engine/Part.h"

namespace klvn::engine
{
Part::Part(int16_t number) : partNumber(number)
{
    configuration.active = number == 0;
    configuration.channel = number;
}

Part::~Part()
{
    for (auto& group : groups)
        group.reset();
}

std::size_t Part::addGroup(std::unique_ptr<Group> group)
{
    group->parentPart = this;
    group->setSampleRate(sampleRate, sampleRateInv);
    group->rebuildTriggers(roundRobin);
    groups.push_back(std::move(group));
    return groups.size();
}

void Part::onSampleRateChanged()
{
    for (auto& group : groups)
        if (group)
            group->setSampleRate(sampleRate, sampleRateInv);
    // The part's own rate-dependent values (pitch-bend lag, macro glide) join with the part
    // block.
}

std::vector<Part::ZoneMappingItem> Part::getZoneMappingSummary(int16_t partIndex) const
{
    std::vector<ZoneMappingItem> items;
    for (std::size_t g = 0; g < groups.size(); ++g)
    {
        const auto& group = groups[g];
        if (!group)
            continue;
        const int32_t groupFeatures = group->linkZoneSelection ? zoneFeatureLinkedSelection : 0;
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
