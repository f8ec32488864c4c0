/*
 * Keeps the clipboard's content tag consistent with its items and supplies the helpers a paste
 * relies on. An item can be reached only under the content type it was stored with, and a reset
 * changes the type and drops the old items and samples together. The free functions pick unused
 * names, prepare groups for a part and reduce address lists to objects that still exist.
 */
#include "engine/Clipboard.h"

#include <algorithm>
#include <array>

#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Zone.h"

namespace klvn::engine
{
namespace
{
constexpr std::array<std::string_view, 5> clipboardLetters{"n", "z", "g", "v", "p"};

// Sorting has to come first because `std::unique` drops only neighbouring repeats.
std::vector<ZoneAddress> sortedWithoutRepeats(std::vector<ZoneAddress> kept)
{
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    return kept;
}
} // namespace

std::string_view Clipboard::contentTypeLetter(ContentType type) noexcept
{
    // The unsigned cast turns a negative value into a huge one, so a single comparison rejects
    // both ends.
    const auto i = static_cast<std::uint32_t>(type);
    return i < clipboardLetters.size() ? clipboardLetters[i] : std::string_view{};
}

Clipboard::ContentType Clipboard::contentTypeFromLetter(std::string_view letter) noexcept
{
    for (std::size_t i = 0; i < clipboardLetters.size(); ++i)
        if (clipboardLetters[i] == letter)
            return static_cast<ContentType>(i);
    return NONE;
}

// The pointer refers into `streamedItems`, so it is good only until that list next changes.
const std::string* Clipboard::itemFor(ContentType type, std::size_t index) const noexcept
{
    if (type != contentType || index >= streamedItems.size())
        return nullptr;
    return &streamedItems[index];
}

void Clipboard::resetFor(ContentType type, std::vector<std::string> names)
{
    contentType = type;
    itemNames = std::move(names);
    streamedItems.clear();
    heldSamples.clear();
}

std::string makeUniqueCopyName(const std::string& name, std::set<std::string>& inUse)
{
    std::string candidate = name;
    if (inUse.contains(candidate))
        candidate = name + " (copy)";
    // With "Kick" and "Kick (copy)" in use, k = 2 yields "Kick (copy 2)". The suffix always goes
    // on the full given name, so copying "Kick (copy)" while it is in use tries "Kick (copy)
    // (copy)".
    for (int k = 2; inUse.contains(candidate); ++k)
        candidate = name + " (copy " + std::to_string(k) + ")";
    inUse.insert(candidate);
    return candidate;
}

std::set<std::string> zoneNamesOfPart(const Part& part)
{
    std::set<std::string> names;
    for (const auto& g : part.groups)
        for (const auto& z : g->zones)
            names.insert(z->getName());
    return names;
}

std::unique_ptr<Group> newGroupFor(Part& part)
{
    auto group = std::make_unique<Group>();
    group->parentPart = &part;
    if (group->sampleRate != part.sampleRate)
        group->setSampleRate(part.sampleRate, part.sampleRateInv);
    return group;
}

std::vector<ZoneAddress> existingZoneAddresses(const Engine& engine,
                                               const std::vector<ZoneAddress>& addresses)
{
    std::vector<ZoneAddress> kept;
    for (const auto& a : addresses)
        if (engine.zoneAt(a.part, a.group, a.zone))
            kept.push_back(a);
    return sortedWithoutRepeats(std::move(kept));
}

// Addresses (0, 1, 0) and (0, 1, 3) name the same group but both stay, as they differ in the zone
// field.
std::vector<ZoneAddress> existingGroupAddresses(const Engine& engine,
                                                const std::vector<ZoneAddress>& addresses)
{
    std::vector<ZoneAddress> kept;
    for (const auto& a : addresses)
        if (engine.groupAt(a.part, a.group))
            kept.push_back(a);
    return sortedWithoutRepeats(std::move(kept));
}
} // namespace klvn::engine
