// Member tables of the zone records: mapping, output and sample variant.

#include <array>

#include "engine/Zone.h"
#include "utils/MemberMetadataTable.h"

namespace klvn
{
using namespace member_metadata_detail;
using engine::Zone;

namespace
{
// These three objects matter for their construction during static initialization; nothing below
// reads them.
const MemberMetaDataWarmupRegistration<Zone::ZoneOutputInfo> zoneOutputWarmup;
const MemberMetaDataWarmupRegistration<Zone::SingleVariant> singleVariantWarmup;
const MemberMetaDataWarmupRegistration<Zone::ZoneMappingData> zoneMappingWarmup;

// Gives a field inside the nested keyboardRange its position in the whole mapping record, the base
// the other rows use. If keyboardRange began at byte 4 and keyEnd lay 2 bytes into it, the result
// would be 6. It must stay constexpr, since the constexpr member array below calls it.
constexpr uint32_t keyRangeAt(std::size_t member)
{
    return offsetof(Zone::ZoneMappingData, keyboardRange) + member;
}
// KeyboardRange and VelocityRange both have a fadeStart and a fadeEnd, at offsets that may be
// equal; adding the right base is what keeps their rows apart.
constexpr uint32_t velRangeAt(std::size_t member)
{
    return offsetof(Zone::ZoneMappingData, velocityRange) + member;
}

/// A MIDI value 0 to 127 shown as a plain number.
ParamMetaData midiNumber()
{
    return ParamMetaData().asMidiNumber().withUnitText("");
}
} // namespace

// Looks up by position alone; the output record passed in merely selects this specialization.
template <>
const ParamMetaData& memberMetaData<Zone::ZoneOutputInfo>(const Zone::ZoneOutputInfo&,
                                                          uint64_t position, bool)
{
    using R = Zone::ZoneOutputInfo;
    // Amplitude here is a linear factor shown in decibels up to 12, unlike the mapping record's
    // amplitude, which is itself held in decibels.
    static const auto table = Table::forRecord<R>({
        row(offsetof(R, amplitude),
            ParamMetaData().asDecibelFromAmplitudeUpTo(12).withName("Volume")),
        row(offsetof(R, pan), ParamMetaData().asPanPosition().withName("Pan")),
        row(offsetof(R, procRouting), withType(ParamMetaData(), ParamMetaData::INTEGER)
                                          .withBounds(0, 6)
                                          .withDiscreteValueList(processorRoutingLabels(), false)),
    });
    return table.lookup(position);
}

template <> std::span<const RecordMember> recordMembers<Zone::ZoneOutputInfo>()
{
    using R = Zone::ZoneOutputInfo;
    // muted, routeTo and the two consistency flags have no row in the metadata table above. The 0
    // to 6 of procRouting must match the bounds given there.
    static constexpr std::array members{
        floatMember(offsetof(R, amplitude)),
        floatMember(offsetof(R, pan)),
        boolMember(offsetof(R, muted)),
        int16Member(offsetof(R, procRouting), 0, 6),
        boolMember(offsetof(R, procRoutingConsistent)),
        int16Member(offsetof(R, routeTo), -1, 20),
        boolMember(offsetof(R, busRoutingConsistent)),
    };
    return members;
}

template <> std::span<const RecordMember> recordMembers<Zone::Variants>()
{
    // The range 0 to 4 covers the five names of variantPlaybackModeNames in zone_stream_names.cpp,
    // from frr to unison; a new mode needs both changed.
    static constexpr std::array members{
        int16Member(offsetof(Zone::Variants, variantPlaybackMode), 0, 4),
    };
    return members;
}

template <>
const ParamMetaData& memberMetaData<Zone::SingleVariant>(const Zone::SingleVariant&,
                                                         uint64_t position, bool)
{
    using R = Zone::SingleVariant;
    // withBounds follows asPercent so that the curve's upper bound is 1.5, that is 150 percent,
    // with 1 as the default. Pitch offset reaches 36 semitones either way here, against 96 in the
    // mapping record.
    static const auto table = Table::forRecord<R>({
        row(offsetof(R, amplitude),
            ParamMetaData().asDecibelFromAmplitudeUpTo(12).withName("Amplitude")),
        row(offsetof(R, pitchOffset),
            ParamMetaData().asSemitoneRange(-36, 36).withName("Pitch Offset")),
        row(offsetof(R, pan), ParamMetaData().asPanPosition().withName("Pan")),
        row(offsetof(R, loopCurve), withDefault(ParamMetaData().asPercent().withBounds(0, 1.5f), 1)
                                        .withName("Loop Crossfade Curve")),
    });
    return table.lookup(position);
}

// The integer ranges follow the name tables in zone_stream_names.cpp: playMode and loopDirection
// have two names each, loopMode three. sampleID is taken as one block of sizeof(SampleID) bytes.
// Sample positions and loopFade carry no range, as what fits depends on the sample;
// loopCountWhenCounted just excludes negative counts.
template <> std::span<const RecordMember> recordMembers<Zone::SingleVariant>()
{
    using R = Zone::SingleVariant;
    // Which sample a slot holds, and whether it is in use, change only through the zone's own
    // load, paste and delete operations, which keep the sample references counted.
    static constexpr std::array members{
        boolMember(offsetof(R, active), false),
        bytesMember(offsetof(R, sampleID), sizeof(SampleID)),
        int64Member(offsetof(R, startSample)),
        int64Member(offsetof(R, endSample)),
        int64Member(offsetof(R, startLoop)),
        int64Member(offsetof(R, endLoop)),
        int32Member(offsetof(R, interpolationType), 0, 4),
        int32Member(offsetof(R, playMode), 0, 1),
        boolMember(offsetof(R, loopActive)),
        boolMember(offsetof(R, playReverse)),
        int32Member(offsetof(R, loopMode), 0, 2),
        int32Member(offsetof(R, loopDirection), 0, 1),
        int32Member(offsetof(R, loopCountWhenCounted), 0, int32Max),
        int64Member(offsetof(R, loopFade)),
        floatMember(offsetof(R, loopCurve)),
        floatMember(offsetof(R, normalizationAmplitude)),
        floatMember(offsetof(R, pitchOffset)),
        floatMember(offsetof(R, amplitude)),
        floatMember(offsetof(R, pan)),
    };
    return members;
}

// Positions are bytes from the start of the whole mapping record, also for fields of the nested
// ranges, so a caller must not pass an offset within KeyboardRange or VelocityRange.
template <>
const ParamMetaData& memberMetaData<Zone::ZoneMappingData>(const Zone::ZoneMappingData&,
                                                           uint64_t position, bool)
{
    using R = Zone::ZoneMappingData;
    using engine::KeyboardRange;
    using engine::VelocityRange;
    // Keys that name a note (root, start, end) use asMidiNote; fades and velocities use
    // midiNumber, so they are shown as plain numbers. Amplitude is a decibel value from -36 to 36,
    // where 0 leaves the level alone. Tracking is stored as a factor and displayed times 100: 1
    // reads as 100 %, and the bounds -2 to 2 as -200 % to 200 %. The pitch bend rows have the same
    // range and defaults as the group's.
    static const auto table = Table::forRecord<R>({
        row(offsetof(R, rootKey), ParamMetaData().asMidiNote().withName("Root Key")),
        row(keyRangeAt(offsetof(KeyboardRange, keyStart)),
            ParamMetaData().asMidiNote().withName("Key Start")),
        row(keyRangeAt(offsetof(KeyboardRange, keyEnd)),
            ParamMetaData().asMidiNote().withName("Key End")),
        row(keyRangeAt(offsetof(KeyboardRange, fadeStart)), midiNumber().withName("Fade Start")),
        row(keyRangeAt(offsetof(KeyboardRange, fadeEnd)), midiNumber().withName("Fade End")),
        row(velRangeAt(offsetof(VelocityRange, velStart)), midiNumber().withName("Velocity Start")),
        row(velRangeAt(offsetof(VelocityRange, velEnd)), midiNumber().withName("Velocity End")),
        row(velRangeAt(offsetof(VelocityRange, fadeStart)),
            midiNumber().withName("Velocity Fade Start")),
        row(velRangeAt(offsetof(VelocityRange, fadeEnd)),
            midiNumber().withName("Velocity Fade End")),
        row(offsetof(R, pbDown),
            withDefault(withDecimals(ParamMetaData().asSemitoneRange(-48, 48), 2), -2)
                .withName("Pitch Bend Down")),
        row(offsetof(R, pbUp),
            withDefault(withDecimals(ParamMetaData().asSemitoneRange(-48, 48), 2), 2)
                .withName("Pitch Bend Up")),
        row(offsetof(R, pbGrp),
            withDefault(ParamMetaData().asSwitch(), 1).withName("Pitch Bend Uses Group")),
        row(offsetof(R, amplitude),
            withDefault(ParamMetaData().asDecibel(-36, 36, 0), 0).withName("Amplitude")),
        row(offsetof(R, pan), ParamMetaData().asPanPosition().withName("Pan")),
        row(offsetof(R, pitchOffset),
            withDefault(ParamMetaData().asSemitoneRange(-96, 96), 0).withName("Pitch")),
        row(offsetof(R, tracking), withDecimals(withType(ParamMetaData(), ParamMetaData::CONTINUOUS)
                                                    .withBounds(-2, 2)
                                                    .withLinearDisplay("%", 100, 0),
                                                1)
                                       .withName("Tracking")),
    });
    return table.lookup(position);
}

template <> std::span<const RecordMember> recordMembers<Zone::ZoneMappingData>()
{
    using R = Zone::ZoneMappingData;
    using engine::KeyboardRange;
    using engine::VelocityRange;
    // Each range limits one member by itself; the order of a start and its end is not expressed in
    // this table. The nested offsets come from the same keyRangeAt and velRangeAt as the metadata
    // rows, so both tables agree on where a field lies.
    static constexpr std::array members{
        int16Member(offsetof(R, rootKey), 0, 127),
        int16Member(keyRangeAt(offsetof(KeyboardRange, keyStart)), 0, 127),
        int16Member(keyRangeAt(offsetof(KeyboardRange, keyEnd)), 0, 127),
        int16Member(keyRangeAt(offsetof(KeyboardRange, fadeStart)), 0, 127),
        int16Member(keyRangeAt(offsetof(KeyboardRange, fadeEnd)), 0, 127),
        int16Member(velRangeAt(offsetof(VelocityRange, velStart)), 0, 127),
        int16Member(velRangeAt(offsetof(VelocityRange, velEnd)), 0, 127),
        int16Member(velRangeAt(offsetof(VelocityRange, fadeStart)), 0, 127),
        int16Member(velRangeAt(offsetof(VelocityRange, fadeEnd)), 0, 127),
        floatMember(offsetof(R, pbDown)),
        floatMember(offsetof(R, pbUp)),
        boolMember(offsetof(R, pbGrp)),
        floatMember(offsetof(R, velocitySens)),
        floatMember(offsetof(R, amplitude)),
        floatMember(offsetof(R, pan)),
        floatMember(offsetof(R, pitchOffset)),
        floatMember(offsetof(R, tracking)),
    };
    return members;
}
} // namespace klvn
