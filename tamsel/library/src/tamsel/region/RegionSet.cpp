/*
 * Moves a voice in and out of the voice lists of the tree, walking from the region's own set up
 * the parent links to the root. Both walks do nothing for a null region.
 */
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
        // Goes on rather than stopping: dropVoices empties one set alone, so the voice may still
        // be listed further up.
        if (it == voices.end())
            continue;
        *it = voices.back();
        voices.pop_back();
    }
}

} // namespace sfz
