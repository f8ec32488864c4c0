/*
 * klvn::sample::SampleManager: the engine's store of loaded samples.
 *
 * This holds what the engine's construction and shutdown need of it: the lock, the two
 * callbacks through which it reports, the memory total and the purge of unreferenced samples.
 * The sample maps, aliases and loading join with the sample records.
 *
 * Threads: the serialization thread, holding `sampleMutex` for every change; the memory total
 * is read by the audio thread.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <map>
#include <memory>
#include <string>

#include "sample/SampleID.h"

namespace klvn::sample
{
struct Sample;

class SampleManager
{
  public:
    /// `threadCheckOverrides`: the message controller's counter that, while above 0, lets
    /// serialization-thread checks pass on other threads (the engine raises it at shutdown).
    explicit SampleManager(std::atomic<std::int32_t>& threadCheckOverrides);
    ~SampleManager();

    SampleManager(const SampleManager&) = delete;
    SampleManager& operator=(const SampleManager&) = delete;

    /// Load failures and software errors: title, then message. Does nothing until set.
    std::function<void(const std::string& title, const std::string& message)> raiseError{
        [](const std::string&, const std::string&) {}};
    /// Progress of long loads. Does nothing until set.
    std::function<void(const std::string& status)> informUI{[](const std::string&) {}};

    /// Drops every sample that nothing else holds and recomputes the memory total.
    void purgeUnreferencedSamples();

    /// The loaded sample of `id`: the store first, then the sample its alias chain ends at;
    /// empty when neither holds one. A chain that comes back to an identity already seen ends
    /// there, so a looping alias map never hangs.
    std::shared_ptr<Sample> getSample(const SampleID& id) const;
    /// Follows the alias map from `id` to an identity that has no alias; on a loop, the last
    /// identity before the repeat.
    SampleID resolveAlias(const SampleID& id) const;

    mutable std::recursive_mutex sampleMutex;
    /// Loaded samples by identity, and identities that now stand for another (a sample found
    /// again under a new identity).
    std::map<SampleID, std::shared_ptr<Sample>> samples;
    std::map<SampleID, SampleID> aliasMap;
    /// Bytes of loaded sample memory.
    std::atomic<std::uint64_t> totalMemoryBytes{0};
    std::atomic<std::int32_t>& threadCheckOverrides;
};
} // namespace klvn::sample
