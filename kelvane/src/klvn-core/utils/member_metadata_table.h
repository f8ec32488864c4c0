/*
 * The one table mechanism behind every `memberMetaData<T>`: an ordered list of rows, each a
 * ParamMetaData built once and the position (or, for records holding two entries of one layout,
 * the two positions) it answers for, plus the empty record.
 *
 * Only the sources that define tables include this. A table is a function-local static built
 * on first use; an exception while building leaves it unbuilt, and the next lookup tries again.
 */
#pragma once

#include <array>
#include <cfloat>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/MemberMetadata.h"

namespace klvn::member_metadata_detail
{
using nxa::basic_blocks::params::ParamMetaData;

struct Row
{
    std::array<uint64_t, 2> positions;
    ParamMetaData record;
};

/// A row answering for one position.
inline Row row(uint64_t position, ParamMetaData record)
{
    return {{position, position}, std::move(record)};
}

/// A row answering for two positions with one record (the same address for both).
inline Row row(uint64_t position, uint64_t alsoPosition, ParamMetaData record)
{
    return {{position, alsoPosition}, std::move(record)};
}

class Table
{
  public:
    Table(std::string_view typeName, const char* declarationFile, int declarationLine,
          std::vector<Row> rows);

    template <typename T> static Table forRecord(std::vector<Row> rows)
    {
        using Info = MemberMetaDataRecordInfo<T>;
        return Table(Info::typeName, Info::file, Info::line, std::move(rows));
    }

    /// The row record for `position`; the empty record for the build position; otherwise a
    /// warning and the empty record.
    const ParamMetaData& lookup(uint64_t position) const;

    /// The row record for `position`, or null. Never warns.
    const ParamMetaData* find(uint64_t position) const noexcept;

    const ParamMetaData& emptyRecord() const noexcept { return empty; }

  private:
    std::vector<Row> rows;
    ParamMetaData empty;
    std::string_view typeName;
    const char* declarationFile;
    int declarationLine;
};

// ---- field settings used by the rows, applied to a copy like the builders ----

inline ParamMetaData withType(ParamMetaData m, ParamMetaData::ValueKind kind)
{
    m.type = kind;
    return m;
}

inline ParamMetaData withDefault(ParamMetaData m, float value)
{
    m.defaultValue = value;
    return m;
}

inline ParamMetaData withDecimals(ParamMetaData m, int32_t decimals)
{
    m.decimals = decimals;
    return m;
}

inline ParamMetaData withFeatureBits(ParamMetaData m, uint64_t bits)
{
    m.featureBits |= bits;
    return m;
}

inline ParamMetaData withSnap(ParamMetaData m, int32_t mode, float param)
{
    m.snapMode = mode;
    m.snapParam = param;
    return m;
}

/// The tempo-syncable stage time: 0 to 1, default 0.1, shown in seconds (milliseconds below 1 s).
inline ParamMetaData seconds()
{
    return nxa::basic_blocks::params::makeSyncableSecondsMetaData();
}

/// A power-of-two rate multiplier shown as "x"; values below 1 read "1/" and their inverse, and
/// typed fractions are accepted.
inline ParamMetaData multiplier(ParamMetaData m)
{
    m.type = ParamMetaData::CONTINUOUS;
    m = m.withPowerOfTwoDisplay(1.f, 1.f, "x");
    m.decimals = 4;
    m.featureBits |= ParamMetaData::RECIPROCAL_BELOW_ONE | ParamMetaData::ACCEPTS_FRACTIONS;
    return m;
}

// ---- member lists for recordMembers<T> ----

/// Any finite float.
inline constexpr RecordMember floatMember(uint32_t position, bool writable = true)
{
    return {position, 4, MemberKind::FLOAT, writable, -FLT_MAX, FLT_MAX};
}

inline constexpr RecordMember boolMember(uint32_t position, bool writable = true)
{
    return {position, 1, MemberKind::BOOL, writable, 0, 1};
}

inline constexpr RecordMember int16Member(uint32_t position, double lo, double hi,
                                          bool writable = true)
{
    return {position, 2, MemberKind::INT16, writable, lo, hi};
}

inline constexpr RecordMember int32Member(uint32_t position, double lo, double hi,
                                          bool writable = true)
{
    return {position, 4, MemberKind::INT32, writable, lo, hi};
}

inline constexpr RecordMember int64Member(uint32_t position, bool writable = true)
{
    return {position, 8, MemberKind::INT64, writable, -9.2e18, 9.2e18};
}

/// An embedded record that clients never write piecewise.
inline constexpr RecordMember bytesMember(uint32_t position, uint32_t size)
{
    return {position, size, MemberKind::BYTES, false, 0, 0};
}

inline constexpr double int16Max{32767}, int32Max{2147483647}, int32Min{-2147483648.0};

/// Labels of the processor routing paths shared by zones and groups.
const std::vector<std::pair<int32_t, std::string>>& processorRoutingLabels();
} // namespace klvn::member_metadata_detail
