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
 * Values that arrive in bulk from a foreign file (an instrument import) are not refused one by
 * one but brought into range: `clampRecordToMembers` limits every writable member of a record as
 * an editor edit is limited, floats to the range of their ParamMetaData row (`memberMetaData`).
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

namespace member_writes_detail
{
template <typename I> void clampStoredInteger(unsigned char* at, double lo, double hi) noexcept
{
    I v;
    std::memcpy(&v, at, sizeof v);
    const auto d = static_cast<double>(v);
    if (d < lo)
        v = static_cast<I>(lo);
    else if (d > hi)
        v = static_cast<I>(hi);
    std::memcpy(at, &v, sizeof v);
}
} // namespace member_writes_detail

/// Brings every writable member of `record` into the values an edit may give it: a flag to 0 or
/// 1, an integer into its range, a float into the range of its ParamMetaData row (without a row:
/// any finite value). A float that is not finite takes the member's value in a default record.
/// Builds the record's tables on first use (allocates then).
template <typename Record> void clampRecordToMembers(Record& record)
{
    static_assert(std::is_trivially_copyable_v<Record>);
    using namespace member_writes_detail;
    static const Record fresh{};
    const auto& empty = memberMetaData<Record>(fresh, memberMetaDataBuildPosition);
    auto* bytes = reinterpret_cast<unsigned char*>(&record);
    const auto* freshBytes = reinterpret_cast<const unsigned char*>(&fresh);
    for (const auto& m : recordMembers<Record>())
    {
        if (!m.writable)
            continue;
        unsigned char* at = bytes + m.position;
        switch (m.kind)
        {
        case MemberKind::BOOL:
            *at = *at ? 1 : 0;
            break;
        case MemberKind::INT16:
            clampStoredInteger<int16_t>(at, m.minimum, m.maximum);
            break;
        case MemberKind::INT32:
            clampStoredInteger<int32_t>(at, m.minimum, m.maximum);
            break;
        case MemberKind::INT64:
            clampStoredInteger<int64_t>(at, m.minimum, m.maximum);
            break;
        case MemberKind::FLOAT:
        {
            float v;
            std::memcpy(&v, at, sizeof v);
            if (!std::isfinite(v))
                std::memcpy(&v, freshBytes + m.position, sizeof v);
            const auto& row =
                memberMetaData<Record>(record, m.position | memberMetaDataQuietLookup);
            if (&row != &empty && row.minimum <= row.maximum)
                v = v < row.minimum ? row.minimum : (v > row.maximum ? row.maximum : v);
            std::memcpy(at, &v, sizeof v);
            break;
        }
        case MemberKind::BYTES:
            break;
        }
    }
}
} // namespace klvn
