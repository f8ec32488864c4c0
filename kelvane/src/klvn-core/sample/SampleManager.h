/*
 * klvn::sample::SampleManager: the engine's one store of loaded samples.
 *
 * Every sample a zone, the preview voice or an importer uses is loaded through it and kept under
 * its identity, shared by reference counting with the zones and voices that hold it. A path that
 * is already stored is answered from the store without touching the file system, so one file is
 * loaded once. Failures are reported through `raiseError`, which the engine points at its user
 * reports; `informUI` carries progress text. `purgeUnreferencedSamples` drops the samples only the
 * store still holds.
 *
 * Aliases: an identity that stored data asks for may stand for another under which the sample is
 * actually stored. Chains are followed for at most as many steps as there are aliases, so a map
 * that loops ends instead of hanging.
 *
 * Threads: loading, storing, purging and resetting run on the serialization thread; the editor
 * reads through `getSample` from its own thread. One recursive lock (`sampleMutex`) guards every
 * read and write of `samples` and `aliases` and the recomputation of the total; reading and
 * decoding files run outside it. `sampleMemoryBytes` is atomic and read without the lock. Nothing
 * here runs on the audio thread: the manager drops its references only in
 * `purgeUnreferencedSamples` and `reset`, on the serialization thread, and the purge keeps every
 * sample someone else still holds.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "sample/Sample.h"
#include "sample/SampleID.h"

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

    /// Loads a plain audio file, or answers the identity of the stored sample that came from
    /// the same path (the two kinds of separator counting alike). Nothing when the load failed;
    /// the failure has been reported as "Sample Load Failed".
    std::optional<SampleID> loadSampleByPath(const std::filesystem::path& path);
    /// Loads whatever an address names, by its file type. Container kinds not readable yet
    /// answer nothing; an SFZ address is a software error; unknown types answer nothing silently.
    std::optional<SampleID> loadSampleByFileAddress(const Sample::SampleFileAddress& address);
    /// Stores the sample under its own identity, replacing an entry with the same key.
    void storeSample(const std::shared_ptr<Sample>& sample);
    /// Recomputes `sampleMemoryBytes` from the stored samples' frame data.
    void updateSampleMemory();
    /// Drops every sample that nothing else holds and recomputes the memory total. Aliases are
    /// left as they are.
    void purgeUnreferencedSamples();
    /// Empties the store and the aliases and recomputes the total (0).
    void reset();

    /// The loaded sample of `id`: the store first, then each identity along its alias chain;
    /// empty when none holds one. Reads only; never loads.
    std::shared_ptr<Sample> getSample(const SampleID& id) const;
    /// Follows the alias map from `id` to an identity that has no alias; on a loop, the last
    /// identity before the repeat.
    SampleID resolveAlias(const SampleID& id) const;

    using SampleMap = std::unordered_map<SampleID, std::shared_ptr<Sample>, SampleID::hash>;
    using AliasMap = std::unordered_map<SampleID, SampleID, SampleID::hash>;

    mutable std::recursive_mutex sampleMutex;
    SampleMap samples;
    AliasMap aliases;
    /// Bytes of frame data of all stored samples (channel margins not counted).
    std::atomic<std::int64_t> sampleMemoryBytes{0};

    /// Earlier names of `aliases` and `sampleMemoryBytes`.
    AliasMap& aliasMap{aliases};
    std::atomic<std::int64_t>& totalMemoryBytes{sampleMemoryBytes};

    std::atomic<std::int32_t>& threadCheckOverrides;
};
} // namespace klvn::sample
