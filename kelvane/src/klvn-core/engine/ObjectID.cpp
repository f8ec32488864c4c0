/*
 * Draws object indices from atomic counters, one per kind, so threads asking at once get different
 * numbers, and formats identities as text.
 */
#include "engine/ObjectID.h"

#include <array>
#include <atomic>

#include <fmt/format.h>

namespace klvn
{
namespace
{
// One counter per kind value 0..7; only the four tree kinds draw from theirs.
std::array<std::atomic<std::int32_t>, 8> counters{1, 1, 1, 1, 1, 1, 1, 1};

bool hasCounter(ObjectID::Kind kind) noexcept
{
    return kind == ObjectID::patchKind || kind == ObjectID::partKind ||
           kind == ObjectID::groupKind || kind == ObjectID::zoneKind;
}
} // namespace

ObjectID ObjectID::next(Kind kind) noexcept
{
    if (!hasCounter(kind))
        return {-1, kind};
    // Relaxed order is enough: only the number must be unique, and no other data is published with
    // it.
    return {counters[static_cast<std::size_t>(kind)].fetch_add(1, std::memory_order_relaxed), kind};
}

std::int32_t ObjectID::peekNext(Kind kind) noexcept
{
    if (!hasCounter(kind))
        return -1;
    // Only a snapshot, as a concurrent next() may take this value right after the load.
    return counters[static_cast<std::size_t>(kind)].load(std::memory_order_relaxed);
}

std::string ObjectID::toString() const
{
    const char* word = kind == zoneKind ? "Zone" : kind == groupKind ? "Group" : "Object";
    return fmt::format("{}::{}", word, index);
}
} // namespace klvn
