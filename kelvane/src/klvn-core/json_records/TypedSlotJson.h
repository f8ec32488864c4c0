/*
 * Rules shared by the readers of slots whose content is a type from a registry (processor slots,
 * part and bus effect slots): how the stored type name is found, and when parameters stored under
 * an older per-type version are upgraded.
 *
 * Threads: pure functions of their arguments.
 */
#pragma once

#include <cstdint>
#include <string_view>

#include <tao/json/value.hpp>

#include "json_records/JsonRules.h"

namespace klvn::json
{
/// The stored type name of a slot object: the text under "t", else under "type", else "none".
/// A name that is not a text raises the text-conversion error; not an object,
/// std::bad_variant_access.
inline std::string_view slotTypeNameFromJson(const tao::json::value& slot)
{
    if (const auto* t = slot.find("t"))
        return textFromJson(*t);
    if (const auto* t = slot.find("type"))
        return textFromJson(*t);
    return "none";
}

/// Whether a slot stored under per-type version `stored` runs its type's upgrade and takes the
/// type's `current` version. Only positive versions older than the current one do: 0 and -1
/// (none stored) are kept as read, and a version newer than this build's is kept as read too,
/// since lowering it would mark parameters in the newer layout as old and have a later reader
/// "upgrade" them a second time.
constexpr bool slotVersionNeedsUpgrade(int16_t stored, int16_t current) noexcept
{
    return stored > 0 && stored < current;
}
} // namespace klvn::json
