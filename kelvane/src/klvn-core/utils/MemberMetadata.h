/*
 * Member metadata of engine storage records.
 *
 * A member of a storage record is named by its byte position inside the record (the member's
 * address minus the record's address). Editor messages that change one member carry that
 * number, and the same number keys two process-wide tables per record type:
 *
 *  - `memberMetaData<T>`: the ParamMetaData of a described member (name, range, default, unit,
 *    text form), read by the editor's attachments and by the modulation matrix when it binds a
 *    target to a member;
 *  - `recordMembers<T>`: every member of the record with its width and value kind, whether a
 *    client may write it and the values it accepts. A handler checks a client-supplied position
 *    and value against it (utils/MemberWrites.h) before it records undo or writes anything.
 *
 * Each record header declares its tables with KLVN_DECLARE_MEMBER_METADATA; the tables are
 * defined beside the record (engine/, modulation/, dsp/processor/).
 *
 * Threads: any thread may ask. Every table is built completely on first use under thread-safe
 * one-time initialisation and never changes afterwards, so a lookup on a built table takes no
 * lock and allocates nothing. Building allocates, which is why the first engine runs the
 * warm-up (`runMemberMetaDataWarmup`) before audio can start: the audio thread then only ever
 * reads built tables. Returned references stay valid for the life of the process.
 */
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "nxa/basic_blocks/params/ParamMetaData.h"

namespace klvn
{
/// The position that names no member. Asking a table for it builds the whole table and answers
/// the table's empty record without a warning.
inline constexpr uint64_t memberMetaDataBuildPosition{~uint64_t{0}};

/// Set in a position, asks for the member at the position without it, answering the table's
/// empty record without a warning when that member has no row (for walks over every member).
inline constexpr uint64_t memberMetaDataQuietLookup{uint64_t{1} << 62};

/// How warnings name a record type (its fully qualified name) and where it is declared.
/// Specialised beside each record by KLVN_DECLARE_MEMBER_METADATA.
template <typename T> struct MemberMetaDataRecordInfo;

/// The description of the member of `record` at `position`. A position without a row logs
/// "Failed to bind <position> position element of <type>" on the warnings channel (with the
/// record's declaration as source location) and answers the table's empty record, a default
/// ParamMetaData (range 0 to 1, default 0, no name). Only the ProcessorStorage table reads
/// `record` and `keepDefault` (its Mix default follows the record's processor type unless
/// `keepDefault` is set). The caller must not modify the answer.
template <typename T>
const nxa::basic_blocks::params::ParamMetaData& memberMetaData(const T& record, uint64_t position,
                                                               bool keepDefault = false);

/// The value kinds a member write can carry.
enum class MemberKind : uint8_t
{
    BOOL,
    INT16,
    INT32,
    INT64,
    FLOAT,
    BYTES // an embedded record written only as whole bytes (byte-range copies)
};

/// One member of a record: its position and width in bytes, its kind, whether a client may write
/// it, and the values it accepts (inclusive; floats must in addition be finite). Members that
/// change only through an operation of their own (a processor's type, a variant's sample) are
/// listed as not writable.
struct RecordMember
{
    uint32_t position;
    uint32_t size;
    MemberKind kind;
    bool writable;
    double minimum;
    double maximum;
};

/// Every member of T in ascending position order; the bytes between them are padding.
template <typename T> std::span<const RecordMember> recordMembers();

/// Warm-up callback of one table: builds a default record on the stack and asks its table for
/// the build position.
template <typename T> void warmMemberMetaData()
{
    const T record{};
    (void)memberMetaData<T>(record, memberMetaDataBuildPosition, false);
}

/// One entry of the process-wide warm-up list.
struct MemberMetaDataWarmupNode
{
    void (*callback)();
    MemberMetaDataWarmupNode* next;
};

/// Head of the warm-up list; null until the table sources push their nodes while the library
/// loads.
extern MemberMetaDataWarmupNode* memberMetaDataWarmupHead;

/// Pushes `node` onto the list. Only for load-time initialisation, which runs on one thread.
void pushMemberMetaDataWarmup(MemberMetaDataWarmupNode& node) noexcept;

/// Calls every warm-up callback on the list, from the head, once per process; later calls (and
/// calls that race the first) return once the walk is done. The engine constructor calls it.
void runMemberMetaDataWarmup();

/// Registers the warm-up of one record type's table at load time. One static instance per
/// table, in the table's source file.
template <typename T> struct MemberMetaDataWarmupRegistration
{
    MemberMetaDataWarmupNode node{&warmMemberMetaData<T>, nullptr};
    MemberMetaDataWarmupRegistration() noexcept { pushMemberMetaDataWarmup(node); }
};
} // namespace klvn

/// Declares the member tables of `Type` beside its declaration. Use inside namespace klvn, after
/// the record is complete; `QualifiedName` is the name warnings print.
#define KLVN_DECLARE_MEMBER_METADATA(Type, QualifiedName)                                          \
    template <> struct MemberMetaDataRecordInfo<Type>                                              \
    {                                                                                              \
        static constexpr std::string_view typeName{QualifiedName};                                 \
        static constexpr const char* file{__FILE__};                                               \
        static constexpr int line{__LINE__};                                                       \
    };                                                                                             \
    template <>                                                                                    \
    const ::nxa::basic_blocks::params::ParamMetaData& memberMetaData<Type>(const Type&, uint64_t,  \
                                                                           bool);                  \
    template <> std::span<const RecordMember> recordMembers<Type>()
