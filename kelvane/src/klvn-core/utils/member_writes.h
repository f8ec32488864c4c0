/*
 * Checked writes of single members of storage records.
 *
 * Value-update messages name a member by a client-supplied byte position and carry a value of
 * a fixed kind (bool, int16, int32 or float). Before a handler records undo or schedules a
 * write, it asks `checkMemberWrite<Record>(position, value)`: the position must be the start
 * of a writable member of exactly that kind (`recordMembers`, utils/MemberMetadata.h), and the
 * value must lie in the member's range (floats must also be finite). Only then may `writeMember`
 * store it. Byte-range copies (variant fields) ask `checkMemberRange` instead: the range must be
 * exactly a run of whole writable members (padding between them allowed).
 *
 * Threads: every function here is noexcept, allocates nothing and takes no lock, so the checks
 * run on the serialization thread and the writes on the audio thread.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>

#include "utils/MemberMetadata.h"

namespace klvn
{
enum class MemberWriteCheck : uint8_t
{
    OK,
    NO_SUCH_MEMBER, // the position is not the start of a writable member of the value's kind
    NOT_FINITE,
    OUT_OF_RANGE
};

/// A short English text for log lines and reports.
constexpr std::string_view memberWriteCheckText(MemberWriteCheck c) noexcept
{
    switch (c)
    {
    case MemberWriteCheck::OK:
        return "ok";
    case MemberWriteCheck::NO_SUCH_MEMBER:
        return "no writable member of that type at that position";
    case MemberWriteCheck::NOT_FINITE:
        return "value is not finite";
    case MemberWriteCheck::OUT_OF_RANGE:
        return "value out of range";
    }
    return "unknown";
}

template <typename V> constexpr MemberKind memberKindOf() noexcept
{
    if constexpr (std::is_same_v<V, bool>)
        return MemberKind::BOOL;
    else if constexpr (std::is_same_v<V, int16_t>)
        return MemberKind::INT16;
    else if constexpr (std::is_same_v<V, int32_t>)
        return MemberKind::INT32;
    else if constexpr (std::is_same_v<V, int64_t>)
        return MemberKind::INT64;
    else
    {
        static_assert(std::is_same_v<V, float>,
                      "member writes carry bool, int16, int32, int64 or float");
        return MemberKind::FLOAT;
    }
}

/// The writable member starting at `position` with `kind`, or null.
inline const RecordMember* findWritableMember(std::span<const RecordMember> members,
                                              int64_t position, MemberKind kind) noexcept
{
    for (const auto& m : members)
        if (m.writable && static_cast<int64_t>(m.position) == position && m.kind == kind)
            return &m;
    return nullptr;
}

template <typename Record, typename V>
MemberWriteCheck checkMemberWrite(int64_t position, V value) noexcept
{
    const auto* m = findWritableMember(recordMembers<Record>(), position, memberKindOf<V>());
    if (!m)
        return MemberWriteCheck::NO_SUCH_MEMBER;
    if constexpr (std::is_same_v<V, float>)
    {
        if (!std::isfinite(value))
            return MemberWriteCheck::NOT_FINITE;
    }
    const auto v = static_cast<double>(value);
    if (v < m->minimum || v > m->maximum)
        return MemberWriteCheck::OUT_OF_RANGE;
    return MemberWriteCheck::OK;
}

/// Stores `value` into the member at `position`; a bool is stored as 0 or 1. Only for a
/// position and value that `checkMemberWrite<Record>` accepted.
template <typename Record, typename V>
void writeMember(Record& record, int64_t position, V value) noexcept
{
    static_assert(std::is_trivially_copyable_v<Record>);
    auto* bytes = reinterpret_cast<unsigned char*>(&record) + position;
    if constexpr (std::is_same_v<V, bool>)
    {
        const unsigned char b = value ? 1 : 0;
        std::memcpy(bytes, &b, 1);
    }
    else
        std::memcpy(bytes, &value, sizeof(V));
}

/// True when [position, position + size) is non-empty, lies inside a record of `recordSize`
/// bytes and covers only whole writable members (and the padding between them): no member is
/// cut, and no member that clients may not write is touched.
inline bool checkMemberRange(std::span<const RecordMember> members, int64_t position, uint64_t size,
                             uint64_t recordSize) noexcept
{
    if (position < 0 || size == 0 || static_cast<uint64_t>(position) > recordSize ||
        size > recordSize - static_cast<uint64_t>(position))
        return false;
    const auto begin = static_cast<uint64_t>(position);
    const auto end = begin + size;
    bool touchesMember = false;
    for (const auto& m : members)
    {
        const uint64_t mb = m.position, me = uint64_t{m.position} + m.size;
        if (me <= begin || mb >= end)
            continue;
        if (!m.writable || mb < begin || me > end)
            return false;
        touchesMember = true;
    }
    return touchesMember;
}

template <typename Record> bool checkMemberRange(int64_t position, uint64_t size) noexcept
{
    return checkMemberRange(recordMembers<Record>(), position, size, sizeof(Record));
}
} // namespace klvn
