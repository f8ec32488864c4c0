// Member tables of the group output record.

#include <array>

#include "engine/Group.h"
#include "utils/MemberMetadataTable.h"

namespace klvn
{
using namespace member_metadata_detail;
using engine::Group;

namespace
{
// Nothing reads this object; it is here for what its constructor does while the program's statics
// are initialized.
const MemberMetaDataWarmupRegistration<Group::GroupOutputInfo> groupOutputWarmup;
} // namespace

// Only the byte position picks the answer; the record's contents and the flag are ignored, so all
// records of this type share one description.
template <>
const ParamMetaData& memberMetaData<Group::GroupOutputInfo>(const Group::GroupOutputInfo&,
                                                            uint64_t position, bool)
{
    using R = Group::GroupOutputInfo;
    // Built by the first call, under the language's guard for function-local statics, and reused
    // by later ones. Rows are keyed by offsetof, so moving a member in the record moves its key
    // too. Several members, muted and midiChannel among them, have no row. Pitch bend up and down
    // share the range -48 to 48 and differ in their defaults, 2 and -2.
    static const auto table = Table::forRecord<R>({
        row(offsetof(R, amplitude),
            ParamMetaData().asDecibelFromAmplitudeUpTo(12).withName("Volume")),
        row(offsetof(R, tuning), withDefault(withType(ParamMetaData(), ParamMetaData::CONTINUOUS)
                                                 .withBounds(-24, 24)
                                                 .withSemitoneUnit(),
                                             0)
                                     .withName("Tuning")),
        row(offsetof(R, pan), ParamMetaData().asPanPosition().withName("Pan")),
        row(offsetof(R, pbUp),
            withDefault(withDecimals(ParamMetaData().asSemitoneRange(-48, 48), 2), 2)
                .withName("Pitch Bend Up")),
        row(offsetof(R, pbDown),
            withDefault(withDecimals(ParamMetaData().asSemitoneRange(-48, 48), 2), -2)
                .withName("Pitch Bend Down")),
        row(offsetof(R, procRouting), withType(ParamMetaData(), ParamMetaData::INTEGER)
                                          .withBounds(0, 6)
                                          .withDiscreteValueList(processorRoutingLabels(), false)),
        row(offsetof(R, oversample),
            withType(ParamMetaData(), ParamMetaData::INTEGER)
                .withDiscreteValueList({{0, "OFF"}, {1, "AUTO"}, {2, "ON"}}, true)
                .withName("Oversample")),
        row(offsetof(R, velocitySensitivity),
            withDefault(ParamMetaData().asPercent(), 0.6f).withName("Velocity Sensitivity")),
        row(offsetof(R, glideTime),
            withDefault(ParamMetaData().asExponentialSeconds(), 0).withName("Glide Time")),
    });
    return table.lookup(position);
}

// Lists the record's members by offset, type and, for integers, range. The array is static, so the
// span returned stays valid after the call.
template <> std::span<const RecordMember> recordMembers<Group::GroupOutputInfo>()
{
    using R = Group::GroupOutputInfo;
    // A helper is named for a type and gets the offset, not the type, so an entry must be changed
    // together with the member's declaration. Ranges include both ends: oversample 0 to 2 covers
    // OFF, AUTO and ON. procRouting repeats the bounds of its metadata row above, and polyLimit
    // stops at 512, the voices a ZoneVoiceLists list has room for.
    static constexpr std::array members{
        floatMember(offsetof(R, amplitude)),
        floatMember(offsetof(R, pan)),
        floatMember(offsetof(R, velocitySensitivity)),
        floatMember(offsetof(R, tuning)),
        boolMember(offsetof(R, muted)),
        boolMember(offsetof(R, soloed)),
        int16Member(offsetof(R, oversample), 0, 2),
        int16Member(offsetof(R, procRouting), 0, 6),
        boolMember(offsetof(R, prCon)),
        int16Member(offsetof(R, routeTo), -1, 20),
        boolMember(offsetof(R, buCon)),
        boolMember(offsetof(R, hasPolyLimit)),
        int32Member(offsetof(R, polyLimit), 0, 512),
        floatMember(offsetof(R, pbUp)),
        floatMember(offsetof(R, pbDown)),
        int16Member(offsetof(R, midiChannel), -1, 15),
        floatMember(offsetof(R, glideTime)),
        int32Member(offsetof(R, glideRateMode), 0, 1),
        int32Member(offsetof(R, glideFrom), 0, 1),
        int32Member(offsetof(R, playMode), 0, 3),
        int32Member(offsetof(R, notePriority), 0, 2),
        int32Member(offsetof(R, exclusiveGroup), 0, int32Max),
    };
    return members;
}
} // namespace klvn
