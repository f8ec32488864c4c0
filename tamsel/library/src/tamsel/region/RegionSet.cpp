#include "tamsel/region/RegionSet.h"

#include "tamsel/region/Region.h"

#include <algorithm>

namespace sfz
{
RegionSet::RegionSet(RegionSet* parent, HeaderScope level) : parent_(parent), level_(level)
{
    voices_.reserve(voiceRoom);
}

void RegionSet::registerVoice(const Region* region, Voice* voice)
{
    if (region == nullptr)
        return;
    for (RegionSet* set = region->parent; set != nullptr; set = set->parent_)
    {
        if (std::find(set->voices_.begin(), set->voices_.end(), voice) == set->voices_.end())
            set->voices_.push_back(voice);
    }
}

void RegionSet::unregisterVoice(const Region* region, Voice* voice) noexcept
{
    if (region == nullptr)
        return;
    for (RegionSet* set = region->parent; set != nullptr; set = set->parent_)
    {
        auto& voices = set->voices_;
        const auto it = std::find(voices.begin(), voices.end(), voice);
        if (it == voices.end())
            continue;
        *it = voices.back();
        voices.pop_back();
    }
}

void RegionSet::addRegion(RegionSet& set, Region* region)
{
    if (std::find(set.regions_.begin(), set.regions_.end(), region) == set.regions_.end())
        set.regions_.push_back(region);
}

void RegionSet::removeRegion(RegionSet& set, const Region* region) noexcept
{
    const auto it = std::find(set.regions_.begin(), set.regions_.end(), region);
    if (it != set.regions_.end())
        set.regions_.erase(it);
}

void RegionSet::addSubset(RegionSet& set, RegionSet* subset)
{
    if (std::find(set.subsets_.begin(), set.subsets_.end(), subset) == set.subsets_.end())
        set.subsets_.push_back(subset);
}
} // namespace sfz
