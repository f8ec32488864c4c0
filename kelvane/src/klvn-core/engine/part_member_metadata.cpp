// Member tables of the part configuration record.

#include <array>

#include "engine/Part.h"
#include "utils/MemberMetadataTable.h"

namespace klvn
{
using namespace member_metadata_detail;
using engine::Part;

namespace
{
// Held for its constructor's effect during static initialization; no code here refers to it again.
const MemberMetaDataWarmupRegistration<Part::PartConfiguration> partConfigurationWarmup;
} // namespace

// The position alone decides the result, so a caller may pass any configuration object of this
// type.
template <>
const ParamMetaData& memberMetaData<Part::PartConfiguration>(const Part::PartConfiguration&,
                                                             uint64_t position, bool)
{
    using R = Part::PartConfiguration;
    // Made once, on the first call. Five members have rows; polyphonyLimit, route and the others
    // have none. Channel has bounds but no name. Its -1 to 15 is written again in recordMembers
    // below, and the two must be kept alike. Tuning and transpose both span 36 either way, tuning
    // as a continuous value in semitones and transpose as whole keys.
    static const auto table = Table::forRecord<R>({
        row(offsetof(R, channel),
            withType(ParamMetaData(), ParamMetaData::INTEGER).withBounds(-1, 15)),
        row(offsetof(R, level), ParamMetaData().asDecibelFromAmplitude(0).withName("Level")),
        row(offsetof(R, pan), ParamMetaData().asPercentBipolar().withName("Pan")),
        row(offsetof(R, tuning), withType(ParamMetaData(), ParamMetaData::CONTINUOUS)
                                     .withBounds(-36, 36)
                                     .withSemitoneUnit()
                                     .withName("Tuning")),
        row(offsetof(R, transpose), withType(ParamMetaData(), ParamMetaData::INTEGER)
                                        .withBounds(-36, 36)
                                        .withLinearDisplay("keys", 1, 0)
                                        .withName("Transpose")),
    });
    return table.lookup(position);
}

template <> std::span<const RecordMember> recordMembers<Part::PartConfiguration>()
{
    // The configuration is replaced whole (and checked by its reader); no message writes one
    // member of it, so none is writable piecewise.
    using R = Part::PartConfiguration;
    // The trailing false is what marks an entry as not writable; leaving it out gives the helper's
    // default. A range of int32Min to int32Max sets no limit of its own, so the 36-key bound on
    // transpose is found in the metadata table alone.
    static constexpr std::array members{
        int32Member(offsetof(R, mpeBendRange), int32Min, int32Max, false),
        int32Member(offsetof(R, mpePitchSmoothing), int32Min, int32Max, false),
        int32Member(offsetof(R, reserved), int32Min, int32Max, false),
        boolMember(offsetof(R, active), false),
        int16Member(offsetof(R, channel), -1, 15, false),
        boolMember(offsetof(R, mute), false),
        boolMember(offsetof(R, solo), false),
        boolMember(offsetof(R, mutedBySolo), false),
        int32Member(offsetof(R, polyphonyLimit), int32Min, int32Max, false),
        int32Member(offsetof(R, exclusiveGroupCount), int32Min, int32Max, false),
        int16Member(offsetof(R, defaultKeyswitch), -1, 127, false),
        int16Member(offsetof(R, route), -1, 20, false),
        floatMember(offsetof(R, level), false),
        floatMember(offsetof(R, pan), false),
        int32Member(offsetof(R, transpose), int32Min, int32Max, false),
        floatMember(offsetof(R, tuning), false),
        boolMember(offsetof(R, skipTuning), false),
    };
    return members;
}
} // namespace klvn
