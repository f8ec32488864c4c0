#include "sample/SampleManager.h"
#include "sample/Sample.h"

namespace klvn::sample
{
SampleManager::SampleManager(std::atomic<std::int32_t>& overrides) : threadCheckOverrides(overrides)
{
}

SampleManager::~SampleManager() = default;

void SampleManager::purgeUnreferencedSamples()
{
    std::lock_guard guard(sampleMutex);
    // No sample is held here until the sample records join, so nothing is unreferenced.
    totalMemoryBytes.store(0);
}

SampleID SampleManager::resolveAlias(const SampleID& id) const
{
    std::lock_guard guard(sampleMutex);
    auto current = id;
    // Each step moves to an alias entry; more steps than entries means the chain loops, and the
    // step count is enough to stop there without keeping a visited set.
    for (std::size_t steps = 0; steps <= aliasMap.size(); ++steps)
    {
        auto it = aliasMap.find(current);
        if (it == aliasMap.end() || it->second == id || it->second == current)
            return current;
        current = it->second;
    }
    return current;
}

std::shared_ptr<Sample> SampleManager::getSample(const SampleID& id) const
{
    std::lock_guard guard(sampleMutex);
    if (auto it = samples.find(id); it != samples.end())
        return it->second;
    if (!aliasMap.count(id))
        return {};
    const auto resolved = resolveAlias(id);
    if (auto it = samples.find(resolved); it != samples.end())
        return it->second;
    return {};
}
} // namespace klvn::sample
