#include "sample/SampleManager.h"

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
} // namespace klvn::sample
