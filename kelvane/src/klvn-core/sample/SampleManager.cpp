/*
 * Loads samples from plain files or container entries and keeps them in one store keyed by
 * identity. An address is dispatched on its file type; a plain path is looked up in the store
 * first and read from disk only when it is not there. Store, alias map and memory total change
 * together under `sampleMutex`, which is recursive, so a method holding it may call another that
 * takes it. Lookups go through the store and then along the alias chain. After the store changes,
 * the total must be recounted or adjusted, as `storeSample` alone leaves it untouched.
 */
#include "sample/SampleManager.h"
#include "sample/EXSReader.h"
#include "infrastructure/PathText.h"

#include "sample/SampleContainerFiles.h"

#include <fmt/format.h>

namespace klvn::sample
{
SampleManager::SampleManager(std::atomic<std::int32_t>& overrides) : threadCheckOverrides(overrides)
{
}

// Defined here because the header only declares `OpenSF2` and `OpenGIG`, and destroying the maps
// of `unique_ptr` to them needs the complete types.
SampleManager::~SampleManager() = default;

std::optional<SampleID> SampleManager::loadSampleByPath(const std::filesystem::path& path)
{
    {
        // A placeholder stands for a file that was missing; the file being there now must load
        // rather than be answered by the placeholder, and the store's index holds no placeholders.
        std::lock_guard guard(sampleMutex);
        if (auto stored = samples.findPlainFile(path))
            return stored;
    }
    auto s = std::make_shared<Sample>();
    // Cleared before the attempt so that a failure of an earlier load is not taken for this one's.
    lastLoadUnreadable = false;
    if (!s->load(path))
    {
        lastLoadUnreadable = s->unreadable;
        raiseError("Sample Load Failed",
                   fmt::format("Unable to load sample file {}\n{}",
                               infrastructure::pathToUtf8(path), s->errorText));
        return std::nullopt;
    }
    storeSample(s);
    updateSampleMemory();
    return s->id;
}

// The null passed to the container loaders makes them use the manager's own cached files. For GIG,
// monolith and multisample addresses `region` is the entry's index in the container.
std::optional<SampleID>
SampleManager::loadSampleByFileAddress(const Sample::SampleFileAddress& address)
{
    switch (address.type)
    {
    case Sample::WAV_FILE:
    case Sample::FLAC_FILE:
    case Sample::MP3_FILE:
    case Sample::OPUS_FILE:
    case Sample::AIFF_FILE:
        return loadSampleByPath(address.path);
    case Sample::SFZ_FILE:
        raiseError("Software Error", "Single Sample SFZ load called for. Softare error");
        return std::nullopt;
    case Sample::SF2_FILE:
        return loadSampleFromSF2(address.path, address.md5sum, nullptr, address.preset,
                                 address.instrument, address.region);
    case Sample::GIG_FILE:
        return loadSampleFromGIG(address.path, address.md5sum, nullptr, address.region);
    case Sample::KLVN_MONOLITH:
        return loadSampleFromMonolith(address.path, address.md5sum, nullptr, address.region);
    case Sample::MULTISAMPLE_FILE:
        return loadSampleFromMultiSample(address.path, address.md5sum, address.region);
    case Sample::EXS_FILE: // the region names the EXS file's sample record
        return loadEXSSample(address.path, address.region, *this);
    default:
        return std::nullopt;
    }
}

void SampleManager::storeSample(const std::shared_ptr<Sample>& sample)
{
    if (!sample)
        return;
    std::lock_guard guard(sampleMutex);
    samples.insert_or_assign(sample->id, sample);
}

namespace
{
// Example: 1000 stereo float frames count 1000 * 4 * 2 = 8000 bytes. A null entry counts 0, and a
// format that is neither 16-bit nor float counts one byte per value.
std::int64_t frameDataBytes(const Sample* s) noexcept
{
    if (!s)
        return 0;
    const std::int64_t bytesPerValue = s->dataFormat == Sample::int16Frames   ? 2
                                       : s->dataFormat == Sample::floatFrames ? 4
                                                                              : 1;
    // 64-bit throughout: a long stereo float sample alone can pass 4 GB.
    return static_cast<std::int64_t>(s->sampleLength) * bytesPerValue * s->channels;
}
} // namespace

// Replacing a 4000-byte entry with an 8000-byte one under the same identity adds 4000, not 8000.
// The old size must be read before the assignment, which may free the old sample.
void SampleManager::storeSampleAndCountMemory(const std::shared_ptr<Sample>& sample)
{
    if (!sample)
        return;
    std::lock_guard guard(sampleMutex);
    std::int64_t replaced{0};
    if (const auto held = samples.find(sample->id); held != samples.end())
        replaced = frameDataBytes(held->second.get());
    samples.insert_or_assign(sample->id, sample);
    sampleMemoryBytes.fetch_add(frameDataBytes(sample.get()) - replaced);
}

void SampleManager::updateSampleMemory()
{
    std::lock_guard guard(sampleMutex);
    std::int64_t total = 0;
    for (const auto& [key, s] : samples)
        total += frameDataBytes(s.get());
    sampleMemoryBytes.exchange(total);
}

void SampleManager::purgeUnreferencedSamples()
{
    {
        std::lock_guard guard(sampleMutex);
        for (auto it = samples.begin(); it != samples.end();)
        {
            // A count of 1 is the store's own reference. `getSample` copies references only under
            // this lock, so it cannot revive a sample between the test and the erase.
            if (!it->second || it->second.use_count() <= 1)
                it = samples.erase(it);
            else
                ++it;
        }
    }
    updateSampleMemory();
}

void SampleManager::reset()
{
    {
        std::lock_guard guard(sampleMutex);
        samples.clear();
        aliases.clear();
    }
    closeContainers();
    updateSampleMemory();
}

SampleID SampleManager::resolveAlias(const SampleID& id) const
{
    std::lock_guard guard(sampleMutex);
    auto current = id;
    // Each step moves to an alias entry; more steps than entries means the chain loops, and the
    // step count is enough to stop there without keeping a visited set.
    for (std::size_t steps = 0; steps <= aliases.size(); ++steps)
    {
        auto it = aliases.find(current);
        // With A→B→A, a search from A stops at B, because B's target is the starting identity. An
        // identity aliased to itself is returned at once.
        if (it == aliases.end() || it->second == id || it->second == current)
            return current;
        current = it->second;
    }
    return current;
}

std::shared_ptr<Sample> SampleManager::getSample(const SampleID& id) const
{
    std::lock_guard guard(sampleMutex);
    auto current = id;
    // Two aliases A→B→C need three store lookups, hence `<=`. The store is asked before the alias
    // at each step, so a stored identity wins over its own alias.
    for (std::size_t steps = 0; steps <= aliases.size(); ++steps)
    {
        if (auto it = samples.find(current); it != samples.end())
            return it->second;
        auto alias = aliases.find(current);
        if (alias == aliases.end())
            return {};
        current = alias->second;
    }
    return {};
}
} // namespace klvn::sample
