/*
 * Folds zones that share key and velocity ranges into variants of one host zone. Entries are
 * ordered first; then each is matched against the zones kept so far and either becomes a host or
 * gives its variant 0 to one, retuned to sound as before under the host's mapping.
 */
#include "import_support/RoundRobinMerge.h"

#include <algorithm>

#include "engine/Engine.h"
#include "engine/Zone.h"
#include "sample/SampleManager.h"
#include "import_support/import_harness.h"

namespace klvn::import_support
{
namespace
{
bool sameRanges(const engine::Zone& a, const engine::Zone& b)
{
    return a.mapping.keyboardRange == b.mapping.keyboardRange &&
           a.mapping.velocityRange == b.mapping.velocityRange;
}
} // namespace

std::vector<std::unique_ptr<engine::Zone>>
mergeRoundRobinVariants(ImportContext& context, std::vector<RoundRobinEntry>& entries,
                        std::int16_t playbackMode)
{
    // One entry without a position leaves the given order untouched.
    const bool allPlaced = std::all_of(entries.begin(), entries.end(),
                                       [](const RoundRobinEntry& e) { return e.second >= 0; });
    if (allPlaced)
        std::stable_sort(entries.begin(), entries.end(),
                         [](const RoundRobinEntry& a, const RoundRobinEntry& b)
                         { return a.second < b.second; });

    std::vector<std::unique_ptr<engine::Zone>> kept;
    for (auto& entry : entries)
    {
        if (!entry.first)
            continue;
        engine::Zone& z = *entry.first;
        engine::Zone* host = nullptr;
        // Searching from the back finds the newest host, which matters once a host is full: entry
        // 17 is kept as a new host, and entry 18 then joins that one.
        for (auto it = kept.rbegin(); it != kept.rend(); ++it)
            if (sameRanges(**it, z))
            {
                host = it->get();
                break;
            }
        if (!host)
        {
            kept.push_back(std::move(entry.first));
            continue;
        }
        int free = -1;
        for (int n = 0; n < engine::Zone::maxVariantsPerZone; ++n)
            if (!host->variantData.variants[static_cast<std::size_t>(n)].active)
            {
                free = n;
                break;
            }
        if (free < 0)
        {
            context.addWarning("round robin beyond 16 variants", host->getName());
            kept.push_back(std::move(entry.first));
            continue;
        }
        auto copy = z.variantData.variants[0];
        // Makes up for the host's different root and offset. With host root 60, own root 62 and
        // tracking 1, the variant gets -2 semitones.
        copy.pitchOffset +=
            static_cast<float>(host->mapping.rootKey - z.mapping.rootKey) * host->mapping.tracking +
            z.mapping.pitchOffset - host->mapping.pitchOffset;
        host->variantData.variantPlaybackMode = playbackMode;
        auto sample = context.engine.sampleManager
                          ? context.engine.sampleManager->getSample(copy.sampleID)
                          : z.samplePointers[0];
        host->insertVariant(static_cast<std::uint64_t>(free), copy, std::move(sample));
    }
    return kept;
}
} // namespace klvn::import_support
