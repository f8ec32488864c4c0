#include "sample/SampleStore.h"

#include <utility>

namespace klvn::sample
{
namespace
{
// The path's elements joined by a character no element holds, so two keys are equal exactly when
// the paths compare equal element by element (repeated separators count once, as they do there).
std::string elementKey(const std::filesystem::path& p)
{
    std::string key;
    for (const auto& element : p)
    {
        key += element.generic_string();
        key += '\0';
    }
    return key;
}

// A plain file's key: the path in a form where both kinds of separator count alike, so a stored
// document's Windows-style path finds the file loaded under the other separator.
std::string plainFileKey(const std::filesystem::path& p)
{
    auto text = p.generic_string();
    for (auto& c : text)
        if (c == '\\')
            c = '/';
    return elementKey(std::filesystem::path(text));
}

std::string containerEntryKey(std::int32_t type, const std::filesystem::path& path,
                              std::int32_t index)
{
    auto key = std::to_string(type) + ':' + std::to_string(index) + ':';
    key += elementKey(path);
    return key;
}

bool isIndexed(const Sample& s) noexcept
{
    return !s.isMissingPlaceholder;
}

void eraseValue(std::unordered_multimap<std::string, SampleID>& index, const std::string& key,
                const SampleID& id) noexcept
{
    const auto [from, to] = index.equal_range(key);
    for (auto it = from; it != to; ++it)
        if (it->second == id)
        {
            index.erase(it);
            return;
        }
}
} // namespace

bool SampleStore::isContainerEntryType(std::int32_t type) noexcept
{
    return type == Sample::SF2_FILE || type == Sample::GIG_FILE ||
           type == Sample::MULTISAMPLE_FILE || type == Sample::KLVN_MONOLITH;
}

void SampleStore::index(const SampleID& id, const Sample& s)
{
    if (!isIndexed(s))
        return;
    if (isContainerEntryType(s.type))
        containerEntries.emplace(containerEntryKey(s.type, s.path, s.region), id);
    else
        plainFiles.emplace(plainFileKey(s.path), id);
}

void SampleStore::unindex(const SampleID& id, const Sample& s) noexcept
{
    if (!isIndexed(s))
        return;
    try
    {
        if (isContainerEntryType(s.type))
            eraseValue(containerEntries, containerEntryKey(s.type, s.path, s.region), id);
        else
            eraseValue(plainFiles, plainFileKey(s.path), id);
    }
    catch (...)
    {
        // The key could not be built (out of memory): the entry stays, and lookups pass over it
        // because its identity no longer names a matching sample.
    }
}

void SampleStore::insert_or_assign(const SampleID& id, std::shared_ptr<Sample> sample)
{
    if (const auto found = map.find(id); found != map.end() && found->second)
        unindex(id, *found->second);
    const auto& stored = map.insert_or_assign(id, std::move(sample)).first->second;
    if (stored)
        index(id, *stored);
}

SampleStore::const_iterator SampleStore::erase(const_iterator at)
{
    if (at->second)
        unindex(at->first, *at->second);
    return map.erase(at);
}

void SampleStore::clear() noexcept
{
    map.clear();
    plainFiles.clear();
    containerEntries.clear();
}

std::optional<SampleID> SampleStore::findPlainFile(const std::filesystem::path& path) const
{
    const auto key = plainFileKey(path);
    const auto [from, to] = plainFiles.equal_range(key);
    for (auto it = from; it != to; ++it)
    {
        const auto found = map.find(it->second);
        if (found == map.end() || !found->second)
            continue;
        const auto& s = *found->second;
        if (isIndexed(s) && !isContainerEntryType(s.type) && plainFileKey(s.path) == key)
            return it->second;
    }
    return std::nullopt;
}

std::optional<SampleID> SampleStore::findContainerEntry(std::int32_t type,
                                                        const std::filesystem::path& path,
                                                        std::int32_t index) const
{
    const auto [from, to] = containerEntries.equal_range(containerEntryKey(type, path, index));
    for (auto it = from; it != to; ++it)
    {
        const auto found = map.find(it->second);
        if (found == map.end() || !found->second)
            continue;
        const auto& s = *found->second;
        if (isIndexed(s) && s.type == type && s.region == index && s.path == path)
            return it->second;
    }
    return std::nullopt;
}
} // namespace klvn::sample
