// Member tables of the modulation storages: envelope, modulator, phasor and envelope follower.

#include <array>

#include "modulation/ModulatorStorage.h"
#include "utils/MemberMetadataTable.h"

namespace klvn
{
using namespace member_metadata_detail;
using modulation::AudioSourceStorage;
using modulation::ModulatorStorage;
using modulation::modulators::AdsrStorage;
using modulation::modulators::CurveLFOStorage;
using modulation::modulators::EnvFollowerStorage;
using modulation::modulators::EnvLFOStorage;
using modulation::modulators::PhasorStorage;
using modulation::modulators::StepLFOStorage;

namespace
{
const MemberMetaDataWarmupRegistration<AdsrStorage> adsrWarmup;
const MemberMetaDataWarmupRegistration<ModulatorStorage> modulatorWarmup;
const MemberMetaDataWarmupRegistration<PhasorStorage> phasorWarmup;
const MemberMetaDataWarmupRegistration<AudioSourceStorage> audioSourceWarmup;

constexpr uint32_t stepAt(std::size_t m)
{
    return offsetof(ModulatorStorage, stepLfoStorage) + m;
}
constexpr uint32_t curveAt(std::size_t m)
{
    return offsetof(ModulatorStorage, curveLfoStorage) + m;
}
constexpr uint32_t envAt(std::size_t m)
{
    return offsetof(ModulatorStorage, envLfoStorage) + m;
}
constexpr uint32_t followerAt(int entry, std::size_t m)
{
    return static_cast<uint32_t>(entry * sizeof(EnvFollowerStorage) + m);
}

ParamMetaData secondsWithDefault(float value)
{
    return withDefault(seconds(), value);
}

ParamMetaData integer()
{
    return withType(ParamMetaData(), ParamMetaData::INTEGER);
}

const std::vector<std::pair<int32_t, std::string>>& shapeLabels()
{
    // "MSEG" is labelled although the record's range stops at 8.
    static const std::vector<std::pair<int32_t, std::string>> labels{
        {0, "STEP"},    {1, "SINE"},  {2, "RAMP"}, {3, "TRI"}, {4, "SAW-RMP"},
        {5, "SQR-TRI"}, {6, "NOISE"}, {7, "S&H"},  {8, "ENV"}, {9, "MSEG"}};
    return labels;
}

const std::vector<std::pair<int32_t, std::string>>& triggerLabels()
{
    static const std::vector<std::pair<int32_t, std::string>> labels{
        {0, "KEYTRIG"}, {1, "SONGPOS"}, {2, "RANDOM"}, {3, "RELEASE"}, {4, "ONESHOT"}};
    return labels;
}
} // namespace

// ---- envelope ----

template <>
const ParamMetaData& memberMetaData<AdsrStorage>(const AdsrStorage&, uint64_t position, bool)
{
    using R = AdsrStorage;
    static const auto table = Table::forRecord<R>({
        row(offsetof(R, delay), secondsWithDefault(0).withName("Delay")),
        row(offsetof(R, attack), seconds().withName("Attack")),
        row(offsetof(R, hold), secondsWithDefault(0).withName("Hold")),
        row(offsetof(R, decay), seconds().withName("Decay")),
        row(offsetof(R, sustain), withDefault(ParamMetaData().asPercent(), 1).withName("Sustain")),
        row(offsetof(R, release), secondsWithDefault(0.5f).withName("Release")),
        row(offsetof(R, aShape), ParamMetaData().asPercentBipolar().withName("Attack Shape")),
        row(offsetof(R, dShape), ParamMetaData().asPercentBipolar().withName("Decay Shape")),
        row(offsetof(R, rShape), ParamMetaData().asPercentBipolar().withName("Release Shape")),
        row(offsetof(R, groupGate),
            ParamMetaData().asSwitch().withName("Gated if ungated voices sounding")),
        row(offsetof(R, tsync), ParamMetaData().asSwitch().withName("Temposync")),
        row(offsetof(R, rateMul), withDefault(multiplier(ParamMetaData().withBounds(-3, 3)), 0)
                                      .withName("Rate Multiplier")),
    });
    return table.lookup(position);
}

template <> std::span<const RecordMember> recordMembers<AdsrStorage>()
{
    using R = AdsrStorage;
    static constexpr std::array members{
        floatMember(offsetof(R, delay)),    floatMember(offsetof(R, attack)),
        floatMember(offsetof(R, hold)),     floatMember(offsetof(R, decay)),
        floatMember(offsetof(R, sustain)),  floatMember(offsetof(R, release)),
        floatMember(offsetof(R, aShape)),   floatMember(offsetof(R, dShape)),
        floatMember(offsetof(R, rShape)),   int32Member(offsetof(R, gateMode), 0, 3),
        boolMember(offsetof(R, groupGate)), boolMember(offsetof(R, tsync)),
        floatMember(offsetof(R, rateMul)),
    };
    return members;
}

// ---- modulator ----

template <>
const ParamMetaData& memberMetaData<ModulatorStorage>(const ModulatorStorage&, uint64_t position,
                                                      bool)
{
    using R = ModulatorStorage;
    static const auto table = Table::forRecord<R>({
        row(offsetof(R, modulatorShape),
            integer().withBounds(0, 8).withDiscreteValueList(shapeLabels(), false).withName("Modulator Shape")),
        row(offsetof(R, triggerMode),
            integer().withBounds(0, 4).withDiscreteValueList(triggerLabels(), false).withName("Trigger")),
        row(offsetof(R, temposync), ParamMetaData().asSwitch().withName("Temposync")),
        row(offsetof(R, rate), ParamMetaData().asLfoRate(-7, 9).withName("Rate")),
        row(offsetof(R, amplitude),
            withFeatureBits(ParamMetaData().asPercent(), ParamMetaData::AMPLITUDE_IN_DECIBELS).withName("Amplitude")),
        row(offsetof(R, start_phase), ParamMetaData().asPercent().withName("Phase")),
        row(stepAt(offsetof(StepLFOStorage, smooth)),
            withSnap(withDefault(withType(ParamMetaData(), ParamMetaData::CONTINUOUS).withBounds(0, 2), 0)
                         .withLinearDisplay("", 1, 0),
                     1, 0.25f)
                .withName("Deform")),
        row(stepAt(offsetof(StepLFOStorage, repeat)),
            withDefault(integer().withLinearDisplay("", 1, 0).withBounds(1, 32), 16).withName("Step Count")),
        row(stepAt(offsetof(StepLFOStorage, rateIsForSingleStep)), [] {
            auto m = ParamMetaData().asSwitch();
            return m.withValueLabel("RATE: CYCLE", m.minimum, 0.000001f)
                .withValueLabel("RATE: STEP", m.maximum, 0.000001f)
                .withName("Cycle");
        }()),
        row(curveAt(offsetof(CurveLFOStorage, deform)), ParamMetaData().asPercentBipolar().withName("Deform")),
        row(curveAt(offsetof(CurveLFOStorage, angle)), ParamMetaData().asPercentBipolar().withName("Angle")),
        row(curveAt(offsetof(CurveLFOStorage, delay)), secondsWithDefault(0).withName("Delay")),
        row(curveAt(offsetof(CurveLFOStorage, attack)), secondsWithDefault(0).withName("Attack")),
        row(curveAt(offsetof(CurveLFOStorage, release)), secondsWithDefault(1).withName("Release")),
        row(curveAt(offsetof(CurveLFOStorage, unipolar)), ParamMetaData().asSwitch().withName("Unipolar")),
        row(curveAt(offsetof(CurveLFOStorage, useenv)), ParamMetaData().asSwitch().withName("Use Envelope")),
        row(envAt(offsetof(EnvLFOStorage, delay)), secondsWithDefault(0).withName("Delay")),
        row(envAt(offsetof(EnvLFOStorage, attack)), secondsWithDefault(0).withName("Attack")),
        row(envAt(offsetof(EnvLFOStorage, hold)), secondsWithDefault(0).withName("Hold")),
        row(envAt(offsetof(EnvLFOStorage, decay)), secondsWithDefault(0).withName("Decay")),
        row(envAt(offsetof(EnvLFOStorage, sustain)), withDefault(ParamMetaData().asPercent(), 1).withName("Sustain")),
        row(envAt(offsetof(EnvLFOStorage, release)), secondsWithDefault(1).withName("Release")),
        row(envAt(offsetof(EnvLFOStorage, aShape)),
            withDefault(ParamMetaData().asPercentBipolar(), 0).withName("Attack Shape")),
        row(envAt(offsetof(EnvLFOStorage, dShape)),
            withDefault(ParamMetaData().asPercentBipolar(), 0).withName("Decay Shape")),
        row(envAt(offsetof(EnvLFOStorage, rShape)),
            withDefault(ParamMetaData().asPercentBipolar(), 0).withName("Release Shape")),
        row(envAt(offsetof(EnvLFOStorage, rateMul)),
            withDefault(multiplier(ParamMetaData().withBounds(-5, 5)), 0).withName("Rate Multiplier")),
        row(envAt(offsetof(EnvLFOStorage, loop)), withDefault(ParamMetaData().asSwitch(), 0).withName("Loop")),
    });
    return table.lookup(position);
}

template <> std::span<const RecordMember> recordMembers<ModulatorStorage>()
{
    using R = ModulatorStorage;
    static constexpr auto members = []
    {
        std::array<RecordMember, 6 + StepLFOStorage::stepCount + 3 + 7 + 11 + 1> m{};
        std::size_t i = 0;
        m[i++] = int16Member(offsetof(R, modulatorShape), 0, 9);
        m[i++] = int16Member(offsetof(R, triggerMode), 0, 4);
        m[i++] = floatMember(offsetof(R, rate));
        m[i++] = floatMember(offsetof(R, start_phase));
        m[i++] = floatMember(offsetof(R, amplitude));
        m[i++] = boolMember(offsetof(R, temposync));
        for (int s = 0; s < StepLFOStorage::stepCount; ++s)
            m[i++] = floatMember(stepAt(offsetof(StepLFOStorage, data) + sizeof(float) * s));
        m[i++] =
            int16Member(stepAt(offsetof(StepLFOStorage, repeat)), 1, StepLFOStorage::stepCount);
        m[i++] = floatMember(stepAt(offsetof(StepLFOStorage, smooth)));
        m[i++] = boolMember(stepAt(offsetof(StepLFOStorage, rateIsForSingleStep)));
        m[i++] = floatMember(curveAt(offsetof(CurveLFOStorage, deform)));
        m[i++] = floatMember(curveAt(offsetof(CurveLFOStorage, angle)));
        m[i++] = floatMember(curveAt(offsetof(CurveLFOStorage, delay)));
        m[i++] = floatMember(curveAt(offsetof(CurveLFOStorage, attack)));
        m[i++] = floatMember(curveAt(offsetof(CurveLFOStorage, release)));
        m[i++] = boolMember(curveAt(offsetof(CurveLFOStorage, unipolar)));
        m[i++] = boolMember(curveAt(offsetof(CurveLFOStorage, useenv)));
        m[i++] = floatMember(envAt(offsetof(EnvLFOStorage, delay)));
        m[i++] = floatMember(envAt(offsetof(EnvLFOStorage, attack)));
        m[i++] = floatMember(envAt(offsetof(EnvLFOStorage, hold)));
        m[i++] = floatMember(envAt(offsetof(EnvLFOStorage, decay)));
        m[i++] = floatMember(envAt(offsetof(EnvLFOStorage, sustain)));
        m[i++] = floatMember(envAt(offsetof(EnvLFOStorage, release)));
        m[i++] = floatMember(envAt(offsetof(EnvLFOStorage, aShape)));
        m[i++] = floatMember(envAt(offsetof(EnvLFOStorage, dShape)));
        m[i++] = floatMember(envAt(offsetof(EnvLFOStorage, rShape)));
        m[i++] = floatMember(envAt(offsetof(EnvLFOStorage, rateMul)));
        m[i++] = boolMember(envAt(offsetof(EnvLFOStorage, loop)));
        m[i++] = boolMember(offsetof(R, modulatorShapeConsistent));
        return m;
    }();
    return members;
}

// ---- phasor ----

template <>
const ParamMetaData& memberMetaData<PhasorStorage>(const PhasorStorage&, uint64_t position, bool)
{
    using R = PhasorStorage;
    static const auto table = Table::forRecord<R>({
        row(offsetof(R, numerator), withDefault(integer().withLinearDisplay("", 1, 0), 1)
                                        .withBounds(1, 64)
                                        .withName("Numerator")),
        row(offsetof(R, denominator), withDefault(integer().withLinearDisplay("", 1, 0), 4)
                                          .withBounds(1, 64)
                                          .withName("Denominator")),
    });
    return table.lookup(position);
}

template <> std::span<const RecordMember> recordMembers<PhasorStorage>()
{
    using R = PhasorStorage;
    static constexpr std::array members{
        int32Member(offsetof(R, syncMode), 0, 1),   int32Member(offsetof(R, division), 0, 3),
        int32Member(offsetof(R, direction), 0, 1),  floatMember(offsetof(R, phase)),
        int32Member(offsetof(R, numerator), 1, 64), int32Member(offsetof(R, denominator), 1, 64),
    };
    return members;
}

// ---- envelope followers: each row answers for its member in both entries ----

template <>
const ParamMetaData& memberMetaData<AudioSourceStorage>(const AudioSourceStorage&,
                                                        uint64_t position, bool)
{
    using F = EnvFollowerStorage;
    static const auto table = Table::forRecord<AudioSourceStorage>({
        row(followerAt(0, offsetof(F, attack)), followerAt(1, offsetof(F, attack)),
            withDefault(
                withType(ParamMetaData(), ParamMetaData::CONTINUOUS).withBounds(0.000001f, 0.1f),
                0.01f)
                .withLinearDisplay("ms", 1000, 0)
                .withName("Attack")),
        row(followerAt(0, offsetof(F, release)), followerAt(1, offsetof(F, release)),
            withDefault(
                withType(ParamMetaData(), ParamMetaData::CONTINUOUS).withBounds(0.01f, 0.5f), 0.2f)
                .withLinearDisplay("ms", 1000, 0)
                .withName("Release")),
        row(followerAt(0, offsetof(F, gain)), followerAt(1, offsetof(F, gain)),
            withType(ParamMetaData(), ParamMetaData::CONTINUOUS)
                .asDecibel(-36, 36, 0)
                .withName("Gain")),
        row(followerAt(0, offsetof(F, stereoLink)), followerAt(1, offsetof(F, stereoLink)),
            withDefault(ParamMetaData().asSwitch(), 0).withName("Stereo Link")),
        row(followerAt(0, offsetof(F, source)), followerAt(1, offsetof(F, source)),
            withDefault(
                integer().withDiscreteValueList({{0, "Pre-procs"}, {1, "Post-procs"}}, false), 0)
                .withName("Source")),
    });
    return table.lookup(position);
}

template <> std::span<const RecordMember> recordMembers<AudioSourceStorage>()
{
    using F = EnvFollowerStorage;
    static constexpr auto members = []
    {
        std::array<RecordMember, 10> m{};
        for (int e = 0; e < 2; ++e)
        {
            m[5 * e + 0] = floatMember(followerAt(e, offsetof(F, attack)));
            m[5 * e + 1] = floatMember(followerAt(e, offsetof(F, release)));
            m[5 * e + 2] = floatMember(followerAt(e, offsetof(F, gain)));
            m[5 * e + 3] = boolMember(followerAt(e, offsetof(F, stereoLink)));
            m[5 * e + 4] = int16Member(followerAt(e, offsetof(F, source)), 0, 1);
        }
        return m;
    }();
    return members;
}
} // namespace klvn
