/*
 * klvn::sample::SampleStore: the sample manager's samples by identity, with an index of where
 * each loaded sample came from.
 *
 * The manager asks, before every load, whether the same plain file or the same entry of a
 * container is already stored. With thousands of samples (a General MIDI bank, a large SFZ) a
 * walk over the store for each of those questions costs more than the loads, so the store keeps
 * two indexes beside the map: plain files by path (the two kinds of separator counting alike) and
 * container entries by file type, container path and entry index. Missing placeholders are in the
 * map but in neither index: a file that comes back must load, not be answered by its placeholder.
 *
 * The indexes are kept by the store's own writes; the values are shared, so a caller could still
 * change a stored sample's path or kind in place. Every answer is therefore checked against the
 * sample it names, and an index entry that no longer matches is passed over.
 *
 * Not locked: the manager's `sampleMutex` guards every use.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "sample/Sample.h"
#include "sample/SampleID.h"

namespace klvn::sample
{
class SampleStore
{
  public:
    using Map = std::unordered_map<SampleID, std::shared_ptr<Sample>, SampleID::hash>;
    using const_iterator = Map::const_iterator;

    const_iterator begin() const noexcept { return map.begin(); }
    const_iterator end() const noexcept { return map.end(); }
    const_iterator find(const SampleID& id) const { return map.find(id); }
    bool contains(const SampleID& id) const { return map.contains(id); }
    std::size_t count(const SampleID& id) const { return map.count(id); }
    std::size_t size() const noexcept { return map.size(); }
    bool empty() const noexcept { return map.empty(); }

    /// Stores `sample` under `id`, replacing what was stored under it.
    void insert_or_assign(const SampleID& id, std::shared_ptr<Sample> sample);
    const_iterator erase(const_iterator at);
    void clear() noexcept;

    /// The key of a stored sample read from the plain file `path` (not a container entry, not a
    /// placeholder); `\` and `/` count as the same separator.
    std::optional<SampleID> findPlainFile(const std::filesystem::path& path) const;
    /// The key of stored entry `index` of the container `path` of file type `type`.
    std::optional<SampleID> findContainerEntry(std::int32_t type, const std::filesystem::path& path,
                                               std::int32_t index) const;

    /// SF2, GIG, multisample and monolith samples: entries of a container file.
    static bool isContainerEntryType(std::int32_t type) noexcept;

  private:
    void index(const SampleID& id, const Sample& sample);
    void unindex(const SampleID& id, const Sample& sample) noexcept;

    Map map;
    std::unordered_multimap<std::string, SampleID> plainFiles;
    std::unordered_multimap<std::string, SampleID> containerEntries;
};
} // namespace klvn::sample
