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
#include <string>

namespace klvn::sample
{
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

    std::recursive_mutex sampleMutex;
    /// Bytes of loaded sample memory.
    std::atomic<std::uint64_t> totalMemoryBytes{0};
    std::atomic<std::int32_t>& threadCheckOverrides;
};
} // namespace klvn::sample
