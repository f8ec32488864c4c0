// The voice matrix endpoints: the identifiers of every voice source and target, their
// registration with the engine (texts, kinds, applicability, order and sections), the default
// source lags and polarities, and the binding of a voice slot's matrix to the voice and the zone
// it plays.
#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "engine/Engine.h"
#include "engine/Group.h"
#include "json_records/Macro.h"
#include "engine/Part.h"
#include "engine/Patch.h"
#include "engine/Zone.h"
#include "modulation/LfoTargetRules.h"
#include "modulation/MatrixMetadataBuilder.h"
#include "voice/Voice.h"
#include "voice/modulation/MatrixEndpoints.h"
#include "voice/modulation/VoiceSourceLayout.h"

namespace klvn::voice::modulation
{
namespace
{
using klvn::modulation::shared::fourCharCode;
using klvn::modulation::shared::SourceIdentifier;
using klvn::modulation::shared::TargetFeatureFlags;
using klvn::modulation::shared::TargetIdentifier;
using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
using Guard = engine::EndpointRegistries::RegistrationGuard;

TargetIdentifier voiceTarget(const char* g, const char* t, std::uint32_t i = 0)
{
    return {fourCharCode(g), fourCharCode(t), i};
}
SourceIdentifier voiceSource(const char* g, const char* t, std::uint32_t i = 0)
{
    return {fourCharCode(g), fourCharCode(t), i};
}

// The identifiers of one kind of target block for each of its `Instances` instances, `make(k)`
// giving instance k's: one table for the process, which every endpoint instance refers to. The
// engine's construction builds it (off the audio thread); nothing writes it afterwards.
template <std::size_t Instances, typename Make>
const auto& sharedTargetIds(std::uint32_t instance, Make make)
{
    static const auto table = [&make]
    {
        std::array<decltype(make(0u)), Instances> ids{};
        for (std::uint32_t k = 0; k < Instances; ++k)
            ids[k] = make(k);
        return ids;
    }();
    return table.at(instance);
}

template <typename Id> auto voiceTextFn(std::string text)
{
    return [text = std::move(text)](const engine::Zone&, const Id&) { return text; };
}

const engine::Part* partOfZone(const engine::Zone& z) noexcept
{
    return z.parentGroup ? static_cast<const engine::Part*>(z.parentGroup->parentPart) : nullptr;
}
const engine::Engine* engineOfZone(const engine::Zone& z) noexcept
{
    if (z.parentGroup)
        return z.parentGroup->getEngine();
    return z.engine;
}
const engine::Macro* macroOfZone(const engine::Zone& z, std::uint32_t n) noexcept
{
    const auto* p = partOfZone(z);
    const auto* e = engineOfZone(z);
    if (!p || !e || p->partNumber < 0 || p->partNumber >= engine::Engine::numParts ||
        n >= static_cast<std::uint32_t>(engine::Engine::macrosPerPart))
        return nullptr;
    return &e->partMacros[static_cast<std::size_t>(p->partNumber)][n];
}

std::int32_t lfoShapeOf(const klvn::modulation::ModulatorStorage& s) noexcept
{
    return static_cast<std::int32_t>(s.modulatorShape);
}

using klvn::modulation::LfoRule;
using klvn::modulation::lfoRuleHolds;

const char* randomModeName(std::int32_t m) noexcept
{
    static constexpr const char* names[] = {"Unipolar", "Bipolar",  "Normal", "Half-Normal",
                                            "Boolean+", "Boolean-", "Ternary"};
    return m >= 0 && m < 7 ? names[m] : "Unknown";
}

TargetFeatureFlags tempoFlags(bool tempoSync) noexcept
{
    TargetFeatureFlags f;
    f.ts = tempoSync;
    return f;
}

// The process-wide zero every endpoint of a fresh slot matrix points at.
const float sharedZero{0.f};
} // namespace

// ---- Static descriptions ------------------------------------------------------------------------

const ParamMetaData& startPosAdjustmentMetaData()
{
    static const ParamMetaData md =
        ParamMetaData().asPercentBipolar().withName("Start Pos Adjustment");
    return md;
}
const ParamMetaData& samplePlayingGateMetaData()
{
    static const ParamMetaData md = []
    {
        ParamMetaData m;
        m.type = ParamMetaData::SWITCH;
        m.minimum = 0.f;
        m.maximum = 1.f;
        return m.withDiscreteValueList({{0, "Off"}, {1, "On"}}, false)
            .withName("Sample Playing Gate");
    }();
    return md;
}
const ParamMetaData& pitchShiftMetaData()
{
    static const ParamMetaData md =
        ParamMetaData().asSemitoneRange(-48.f, 48.f).withName("Pitch Shift");
    return md;
}
const ParamMetaData& finePitchShiftMetaData()
{
    static const ParamMetaData md = []
    {
        ParamMetaData m;
        m.minimum = -100.f;
        m.maximum = 100.f;
        m.defaultValue = 0.f;
        m.unit = "cents";
        m.svA = 1.f;
        m.displayFormula = ParamMetaData::LINEAR_SCALE;
        m.hasTextForm = true;
        m.decimals = 1;
        return m.withName("Fine Pitch Shift");
    }();
    return md;
}
const ParamMetaData& retriggerMetaData()
{
    return klvn::modulation::retriggerTargetMetaData();
}

const klvn::modulation::EndpointIdMap<SourceIdentifier, std::int32_t>& voiceDefaultSourceLags()
{
    // Filled once: later constructions of the source table would write the same values, and a
    // reader on another thread must never see the map change.
    static const auto lags = []
    {
        klvn::modulation::EndpointIdMap<SourceIdentifier, std::int32_t> m;
        for (std::uint32_t n = 0; n < 128; ++n)
            m[voiceSource("zncc", "m1cc", n)] = 50;
        m[voiceSource("zmid", "modw")] = 25;
        m[voiceSource("zmid", "plyt")] = 100;
        m[voiceSource("zmid", "pb11")] = 10;
        m[voiceSource("zmpe", "timb")] = 50;
        m[voiceSource("zmpe", "pres")] = 50;
        for (const char* t : {"volu", "pan ", "tuni", "vibr", "expr", "brit", "pres"})
            m[voiceSource("znte", t)] = 10;
        for (std::uint32_t n = 0; n < 16; ++n)
            m[voiceSource("zmac", "mcro", n)] = 25;
        return m;
    }();
    return lags;
}

// ---- Registration -------------------------------------------------------------------------------

void MatrixEndpoints::registerVoiceModTarget(engine::Engine* e, const TargetIdentifier& id,
                                             TargetTextFn pathFn, TargetTextFn nameFn,
                                             TargetKindFn kindFn, TargetEnabledFn enabledFn,
                                             TargetTextFn shortPathFn, TargetTextFn shortNameFn)
{
    if (!e)
        return;
    e->endpoints.storeVoiceModTarget(id, std::move(pathFn), std::move(nameFn), std::move(kindFn),
                                     std::move(enabledFn), std::move(shortPathFn),
                                     std::move(shortNameFn));
}

void MatrixEndpoints::registerVoiceModTarget(engine::Engine* e, const TargetIdentifier& id,
                                             TargetTextFn pathFn, TargetTextFn nameFn, bool scaling,
                                             TargetTextFn shortPathFn, TargetTextFn shortNameFn)
{
    registerVoiceModTarget(
        e, id, std::move(pathFn), std::move(nameFn),
        [scaling](const engine::Zone&, const TargetIdentifier&)
        { return static_cast<std::int32_t>(scaling ? 1 : 0); },
        [](const engine::Zone&, const TargetIdentifier&) { return true; }, std::move(shortPathFn),
        std::move(shortNameFn));
}

void MatrixEndpoints::registerVoiceModTarget(engine::Engine* e, const TargetIdentifier& id,
                                             const std::string& path, const std::string& name,
                                             bool scaling, const std::string& shortPath,
                                             const std::string& shortName)
{
    registerVoiceModTarget(
        e, id, voiceTextFn<TargetIdentifier>(path), voiceTextFn<TargetIdentifier>(name), scaling,
        shortPath.empty() ? TargetTextFn{} : voiceTextFn<TargetIdentifier>(shortPath),
        shortName.empty() ? TargetTextFn{} : voiceTextFn<TargetIdentifier>(shortName));
}

void MatrixEndpoints::registerVoiceModSource(engine::Engine* e, const SourceIdentifier& id,
                                             SourceTextFn pathFn, SourceTextFn nameFn)
{
    if (!e)
        return;
    e->endpoints.storeVoiceModSource(id, std::move(pathFn), std::move(nameFn));
}

void MatrixEndpoints::registerVoiceModSource(engine::Engine* e, const SourceIdentifier& id,
                                             const std::string& path, const std::string& name)
{
    registerVoiceModSource(e, id, voiceTextFn<SourceIdentifier>(path),
                           voiceTextFn<SourceIdentifier>(name));
}

// ---- Target blocks ------------------------------------------------------------------------------

namespace
{
struct LfoTargetRow
{
    const char* code;
    const char* name;
    LfoRule rule;
    bool startsSection;
};
constexpr LfoTargetRow lfoTargetRows[19] = {
    {"rate", "Rate", LfoRule::notEnvelope, false},
    {"ampl", "Amplitude", LfoRule::any, false},
    {"rtrg", "Retrigger", LfoRule::any, false},
    {"cdfn", "Deform", LfoRule::curve, true},
    {"cang", "Angle", LfoRule::curve, false},
    {"cdel", "Delay", LfoRule::curve, false},
    {"catk", "Attack", LfoRule::curve, false},
    {"crel", "Release", LfoRule::curve, false},
    {"ssmt", "Deform", LfoRule::step, true},
    {"edly", "Delay", LfoRule::envelope, true},
    {"eatk", "Attack", LfoRule::envelope, false},
    {"ehld", "Hold", LfoRule::envelope, false},
    {"edcy", "Decay", LfoRule::envelope, false},
    {"esus", "Sustain", LfoRule::envelope, false},
    {"erel", "Release", LfoRule::envelope, false},
    {"eash", "Attack Shape", LfoRule::envelope, true},
    {"edsh", "Decay Shape", LfoRule::envelope, false},
    {"ersh", "Release Shape", LfoRule::envelope, false},
    {"erml", "Rate Multiplier", LfoRule::envelope, true},
};

struct EgTargetRow
{
    const char* code;
    const char* name;
    bool startsSection;
};
constexpr EgTargetRow egTargetRows[11] = {
    {"dlay", "Delay", false},         {"atck", "Attack", false},
    {"hld ", "Hold", false},          {"dcay", "Decay", false},
    {"sust", "Sustain", false},       {"rels", "Release", false},
    {"atSH", "Attack Shape", true},   {"dcSH", "Decay Shape", false},
    {"rlSH", "Release Shape", false}, {"rtrg", "Retrigger", true},
    {"erml", "Env Times", false},
};

// The identifiers of instance `k` of a family whose target codes are `rows`' codes.
template <std::size_t N, typename Row>
MatrixEndpoints::TargetIds<N> familyIds(const char* group, const Row (&rows)[N], std::uint32_t k)
{
    MatrixEndpoints::TargetIds<N> ids;
    for (std::size_t i = 0; i < N; ++i)
        ids[i] = voiceTarget(group, rows[i].code, k);
    return ids;
}
} // namespace

MatrixEndpoints::LFOTarget::LFOTarget(engine::Engine* e, std::uint32_t lfo)
    : TargetBlock(sharedTargetIds<4>(lfo, [](std::uint32_t k)
                                     { return familyIds("lfo ", lfoTargetRows, k); })),
      index(lfo)
{
    if (!e)
        return;
    Guard guard(e);
    const auto path = [](const engine::Zone&, const TargetIdentifier& id)
    { return "LFO " + std::to_string(id.index + 1); };
    for (std::size_t i = 0; i < ids.size(); ++i)
    {
        const auto& row = lfoTargetRows[i];
        if (row.startsSection)
            guard.markChanged();
        auto name = [text = std::string(row.name), rule = row.rule](const engine::Zone& z,
                                                                    const TargetIdentifier& id)
        {
            if (id.index >= z.modulatorStorage.size())
                return std::string{};
            return lfoRuleHolds(rule, lfoShapeOf(z.modulatorStorage[id.index])) ? text
                                                                                : std::string{};
        };
        registerVoiceModTarget(e, ids[i], path, name, i == ampl, {}, {});
    }
}

template <typename Binder>
void MatrixEndpoints::LFOTarget::attachBaseValues(Binder& m, engine::Zone& z)
{
    auto& ms = z.modulatorStorage[index];
    auto& c = ms.curveLfoStorage;
    auto& env = ms.envLfoStorage;
    const auto ts = tempoFlags(ms.temposync);
    const TargetFeatureFlags plain{};
    auto bind = [&](std::size_t i, float& member, const TargetFeatureFlags& f)
    { m.attachTargetBaseValue(&ms, ids[i], &member, &member, &consumers[i], nullptr, f); };
    bind(rate, ms.rate, ts);
    bind(ampl, ms.amplitude, plain);
    m.attachTargetBaseValue(&ms, ids[rtrg], &zeroValue, &zeroValue, &consumers[rtrg],
                            &retriggerMetaData(), plain);
    bind(cdfn, c.deform, plain);
    bind(cang, c.angle, plain);
    bind(cdel, c.delay, ts);
    bind(catk, c.attack, ts);
    bind(crel, c.release, ts);
    bind(ssmt, ms.stepLfoStorage.smooth, plain);
    bind(edly, env.delay, ts);
    bind(eatk, env.attack, ts);
    bind(ehld, env.hold, ts);
    bind(edcy, env.decay, ts);
    bind(esus, env.sustain, plain);
    bind(erel, env.release, ts);
    bind(eash, env.aShape, plain);
    bind(edsh, env.dShape, plain);
    bind(ersh, env.rShape, plain);
    bind(erml, env.rateMul, plain);
}

MatrixEndpoints::EGTarget::EGTarget(engine::Engine* e, std::uint32_t egIndex)
    : TargetBlock(sharedTargetIds<5>(egIndex, [](std::uint32_t k)
                                     { return familyIds("envg", egTargetRows, k); })),
      index(egIndex)
{
    if (!e)
        return;
    Guard guard(e);
    const std::string path = egIndex == 0 ? "AEG" : "EG" + std::to_string(egIndex + 1);
    for (std::size_t i = 0; i < ids.size(); ++i)
    {
        if (egTargetRows[i].startsSection)
            guard.markChanged();
        registerVoiceModTarget(e, ids[i], path, egTargetRows[i].name, false);
    }
}

MatrixEndpoints::MappingTarget::MappingTarget(engine::Engine* e)
    : TargetBlock(sharedTargetIds<1>(0,
                                     [](std::uint32_t)
                                     {
                                         return TargetIds<3>{voiceTarget("zmap", "ptof"),
                                                             voiceTarget("zmap", "pan "),
                                                             voiceTarget("zmap", "ampl")};
                                     }))
{
    registerVoiceModTarget(e, ids[ptof], "Zone", "Tune", false);
    registerVoiceModTarget(e, ids[pan], "Zone", "Pan", false);
    registerVoiceModTarget(e, ids[ampl], "Zone", "Amplitude", true);
}

MatrixEndpoints::OutputTarget::OutputTarget(engine::Engine* e)
    : TargetBlock(sharedTargetIds<1>(
          0,
          [](std::uint32_t) {
              return TargetIds<2>{voiceTarget("zout", "pan "), voiceTarget("zout", "ampl")};
          }))
{
    registerVoiceModTarget(e, ids[pan], "Output", "Pan", false);
    registerVoiceModTarget(e, ids[ampl], "Output", "Amplitude", true);
}

std::string MatrixEndpoints::ProcessorTarget::makeShortPath(
    const dsp::processor::ProcessorControlDescription& d, std::uint32_t slot, bool useShortName,
    const std::string& fallback)
{
    return "P" + std::to_string(slot + 1) + "." + (useShortName ? d.typeShortName : fallback);
}

std::string MatrixEndpoints::ProcessorTarget::floatParamShortName(
    const dsp::processor::ProcessorControlDescription& d, int i)
{
    if (i < 0 || i >= d.numFloatParams || i >= static_cast<int>(d.floatControlDescriptions.size()))
        return "none";
    const auto& md = d.floatControlDescriptions[static_cast<std::size_t>(i)];
    return md.shortName.empty() ? md.name : md.shortName;
}

MatrixEndpoints::ProcessorTarget::ProcessorTarget(engine::Engine* e, std::uint32_t slot)
    : TargetBlock(sharedTargetIds<4>(
          slot,
          [](std::uint32_t k)
          {
              TargetIds<11> ids;
              ids[mix] = voiceTarget("proc", "mix ", k);
              ids[oldb] = voiceTarget("proc", "oldb", k);
              for (std::uint32_t i = 0; i < 9; ++i)
              {
                  const char code[5] = {'f', 'p', ' ', static_cast<char>('0' + i), 0};
                  ids[fp0 + i] = voiceTarget("proc", code, k);
              }
              return ids;
          })),
      index(slot)
{
    if (!e)
        return;
    using Description = dsp::processor::ProcessorControlDescription;
    const auto description = [](const engine::Zone& z,
                                const TargetIdentifier& id) -> const Description* {
        return id.index < z.processorDescription.size() ? &z.processorDescription[id.index]
                                                        : nullptr;
    };
    const auto path = [description](const engine::Zone& z, const TargetIdentifier& id)
    {
        const auto* d = description(z, id);
        if (!d || d->type == 0)
            return std::string{};
        return "P" + std::to_string(id.index + 1) + " " + d->typeDisplayName;
    };
    const auto filled = [description](const engine::Zone& z, const TargetIdentifier& id)
    {
        const auto* d = description(z, id);
        return d && d->type != 0;
    };
    const auto slotShortPath = [description](std::string fallback)
    {
        return [description, fallback](const engine::Zone& z, const TargetIdentifier& id)
        {
            static const Description empty{};
            const auto* d = description(z, id);
            return makeShortPath(d ? *d : empty, id.index, d && d->type != 0, fallback);
        };
    };

    Guard guard(e);
    for (int i = 0; i < 9; ++i)
    {
        const auto inRange = [description, i](const engine::Zone& z, const TargetIdentifier& id)
        {
            const auto* d = description(z, id);
            return d && i < d->numFloatParams;
        };
        registerVoiceModTarget(
            e, ids[fp0 + static_cast<std::size_t>(i)], path,
            [description, i](const engine::Zone& z, const TargetIdentifier& id)
            {
                const auto* d = description(z, id);
                if (!d || d->type == 0)
                    return std::string{};
                return d->floatControlDescriptions[static_cast<std::size_t>(i)].name;
            },
            [description, inRange, i](const engine::Zone& z, const TargetIdentifier& id)
            {
                if (!inRange(z, id))
                    return std::int32_t{0};
                const auto bits = description(z, id)
                                      ->floatControlDescriptions[static_cast<std::size_t>(i)]
                                      .featureBits;
                if (!(bits & 1u))
                    return std::int32_t{0};
                return (bits & 32u) ? std::int32_t{1} : std::int32_t{3};
            },
            [description, inRange, i](const engine::Zone& z, const TargetIdentifier& id)
            {
                return inRange(z, id) && description(z, id)
                                             ->floatControlDescriptions[static_cast<std::size_t>(i)]
                                             .enabled;
            },
            [description, inRange, i](const engine::Zone& z, const TargetIdentifier& id)
            {
                static const Description empty{};
                const auto* d = description(z, id);
                return makeShortPath(d ? *d : empty, id.index, inRange(z, id),
                                     std::to_string(i + 1));
            },
            [description, i](const engine::Zone& z, const TargetIdentifier& id)
            {
                const auto* d = description(z, id);
                return d ? floatParamShortName(*d, i) : std::string("none");
            });
    }
    guard.markChanged();
    const auto fixedName = [filled](std::string text)
    {
        return [filled, text](const engine::Zone& z, const TargetIdentifier& id)
        { return filled(z, id) ? text : std::string{}; };
    };
    const auto fixedShortName = [filled](std::string text)
    {
        return [filled, text](const engine::Zone& z, const TargetIdentifier& id)
        { return filled(z, id) ? text : std::string("none"); };
    };
    registerVoiceModTarget(
        e, ids[mix], path, fixedName("Mix"),
        [](const engine::Zone&, const TargetIdentifier&) { return std::int32_t{0}; }, filled,
        slotShortPath("Mix"), fixedShortName("Mix"));
    registerVoiceModTarget(
        e, ids[oldb], path, fixedName("Output Level"),
        [](const engine::Zone&, const TargetIdentifier&) { return std::int32_t{1}; }, filled,
        slotShortPath("Out Lvl"), fixedShortName("Out Lvl"));
}

MatrixEndpoints::SelfModTarget::SelfModTarget(engine::Engine* e)
    : ids(sharedTargetIds<1>(0,
                             [](std::uint32_t)
                             {
                                 TargetIds<18> rows;
                                 for (std::uint32_t n = 0; n < rows.size(); ++n)
                                     rows[n] = voiceTarget("self", "dpth", n);
                                 return rows;
                             }))
{
    for (std::uint32_t n = 0; n < ids.size(); ++n)
        registerVoiceModTarget(e, ids[n], "Mod Depth", "Row " + std::to_string(n + 1), false);
}

MatrixEndpoints::SampleTarget::SampleTarget(engine::Engine* e)
    : TargetBlock(sharedTargetIds<1>(0,
                                     [](std::uint32_t)
                                     {
                                         return TargetIds<4>{voiceTarget("samp", "spos"),
                                                             voiceTarget("samp", "plsm"),
                                                             voiceTarget("samp", "tune"),
                                                             voiceTarget("samp", "fine")};
                                     }))
{
    if (!e)
        return;
    Guard guard(e);
    registerVoiceModTarget(e, ids[spos], "Sample", "Start Pos", false);
    registerVoiceModTarget(e, ids[plsm], "Sample", "Play Sample (Gate)", false);
    guard.markChanged();
    registerVoiceModTarget(e, ids[tune], "Sample", "Pitch Shift", false);
    registerVoiceModTarget(e, ids[fine], "Sample", "Fine Pitch Shift", false);
}

// ---- Sources ------------------------------------------------------------------------------------

MatrixEndpoints::Sources::Sources(engine::Engine* e)
{
    (void)voiceDefaultSourceLags();
    auto reg = [e](const SourceIdentifier& id, const std::string& path, const std::string& name)
    { registerVoiceModSource(e, id, path, name); };

    for (std::uint32_t n = 0; n < 4; ++n)
    {
        LFOSources[n] = voiceSource("znlf", "outp", n);
        reg(LFOSources[n], "LFO", "LFO " + std::to_string(n + 1));
    }
    for (std::uint32_t n = 0; n < 4; ++n)
    {
        GroupLFOSources[n] = voiceSource("zglf", "outp", n);
        reg(GroupLFOSources[n], "Group", "GLFO " + std::to_string(n + 1));
    }
    for (std::uint32_t n = 0; n < 128; ++n)
    {
        MIDICCSources[n] = voiceSource("zncc", "m1cc", n);
        reg(MIDICCSources[n], "MIDI CCs", fmt::format("CC {:03}", n));
    }
    KeyTrackingSources = {voiceSource("zmid", "ktrk"), voiceSource("zkap", "ptrk"),
                          voiceSource("zkap", "key "), voiceSource("zkap", "pitc"),
                          voiceSource("zkap", "mktk"), voiceSource("zkap", "mkey")};
    reg(KeyTrackingSources[0], "KeyTracking", "KeyTrack");
    reg(KeyTrackingSources[1], "KeyTracking", "KeyTrack+PB+Glide");
    reg(KeyTrackingSources[2], "KeyTracking", "Key");
    reg(KeyTrackingSources[3], "KeyTracking", "Key+PB+Glide");

    MIDISources = {voiceSource("zmid", "modw"), voiceSource("zmid", "velo"),
                   voiceSource("zmid", "rvel"), voiceSource("zmid", "plyt"),
                   voiceSource("zmid", "chat"), voiceSource("zmid", "pb11"),
                   voiceSource("zmid", "kclg")};
    reg(MIDISources[0], "MIDI", "Mod Wheel");
    reg(MIDISources[1], "MIDI", "Velocity");
    reg(MIDISources[2], "MIDI", "Release Vel");
    reg(MIDISources[4], "MIDI", "Channel AT");
    reg(MIDISources[3], "MIDI", "Poly AT");
    reg(MIDISources[5], "MIDI", "Pitch Bend");
    reg(MIDISources[6], "MIDI", "Key Changed");

    MPESources = {voiceSource("zmpe", "bend"), voiceSource("zmpe", "timb"),
                  voiceSource("zmpe", "pres")};
    reg(MPESources[0], "MPE", "Voice Pitch Bend");
    reg(MPESources[1], "MPE", "Timbre");
    reg(MPESources[2], "MPE", "Pressure");

    static constexpr const char* expressionCodes[7] = {"volu", "pan ", "tuni", "vibr",
                                                       "expr", "brit", "pres"};
    static constexpr const char* expressionNames[7] = {
        "Volume", "Pan", "Tuning", "Vibrato", "Expression", "Brightness", "Pressure"};
    for (std::size_t n = 0; n < 7; ++n)
    {
        NoteExpressionSources[n] = voiceSource("znte", expressionCodes[n]);
        reg(NoteExpressionSources[n], "Note Expressions", expressionNames[n]);
    }

    static constexpr const char* voiceCodes[12] = {"gate", "reld", "altr", "altb", "alt3", "vcnt",
                                                   "vcfr", "islp", "lppc", "sppc", "lpct", "rcnt"};
    for (std::size_t n = 0; n < 12; ++n)
        VoiceSources[n] = voiceSource("zvsr", voiceCodes[n]);
    reg(VoiceSources[0], "Voice", "Is Gated");
    reg(VoiceSources[1], "Voice", "Is Released");
    reg(VoiceSources[5], "Voice", "Variant Idx");
    reg(VoiceSources[6], "Voice", "Variant %");
    reg(VoiceSources[7], "Voice", "Is Looping");
    reg(VoiceSources[9], "Voice", "Sample %");
    reg(VoiceSources[8], "Voice", "Loop %");
    reg(VoiceSources[10], "Voice", "Loop Count");
    reg(VoiceSources[11], "Voice", "Release Countdown");
    {
        // Only the alternates carry order numbers, which fixes their order in the list.
        Guard guard(e);
        reg(VoiceSources[2], "Voice/Alternates", "0/1 Alternate");
        reg(VoiceSources[3], "Voice/Alternates", "+/-1 Alternate");
        reg(VoiceSources[4], "Voice/Alternates", "-1/0/1 Rotation");
    }

    for (std::uint32_t n = 0; n < 4; ++n)
    {
        PhasorSources[n] = voiceSource("ztsp", "phsr", n);
        reg(PhasorSources[n], "Phasors", std::string("Phasor ") + static_cast<char>('A' + n));
    }
    for (std::uint32_t n = 0; n < 4; ++n)
        randomSources[n] = voiceSource("zrng", "rnds", n);

    for (std::uint32_t n = 0; n < 2; ++n)
    {
        EnvelopeFollowerSources[n] = voiceSource("zef", "efsL", n);
        EnvelopeFollowerSources[2 + n] = voiceSource("zef", "efsR", n);
        const std::string base = std::string("Envelope Follower ") + static_cast<char>('A' + n);
        reg(EnvelopeFollowerSources[n], "Audio", base + " Left");
        reg(EnvelopeFollowerSources[2 + n], "Audio", base + " Right");
    }

    for (std::uint32_t n = 0; n < 16; ++n)
    {
        MacroSources[n] = voiceSource("zmac", "mcro", n);
        registerVoiceModSource(
            e, MacroSources[n], voiceTextFn<SourceIdentifier>("Macro"),
            [](const engine::Zone& z, const SourceIdentifier& id)
            {
                const auto* m = macroOfZone(z, id.index);
                return m ? m->name.str() : engine::Macro::defaultName(static_cast<int>(id.index));
            });
    }

    egSources[0] = voiceSource("zneg", "aeg ");
    reg(egSources[0], "EG", "AEG");
    for (std::uint32_t n = 1; n < 5; ++n)
    {
        const char code[5] = {'e', 'g', static_cast<char>('1' + n), ' ', 0};
        egSources[n] = voiceSource("zneg", code);
        reg(egSources[n], "EG", "EG" + std::to_string(n + 1));
    }
    for (std::uint32_t n = 0; n < 5; ++n)
    {
        groupEGSources[n] = voiceSource("zgeg", "outp", n);
        reg(groupEGSources[n], "Group", "GEG " + std::to_string(n + 1));
    }
    for (std::uint32_t n = 0; n < 4; ++n)
        registerVoiceModSource(e, randomSources[n], voiceTextFn<SourceIdentifier>("Random"),
                               [](const engine::Zone& z, const SourceIdentifier& id)
                               {
                                   const auto k = std::min<std::uint32_t>(id.index, 3);
                                   const auto mode = static_cast<std::int32_t>(
                                       z.miscSourceStorage.randoms[k].style);
                                   return std::string("Rnd ") + static_cast<char>('A' + k) + " " +
                                          randomModeName(mode);
                               });
}

namespace
{
// The source-use layout a zone reads to know which of its LFOs, envelopes, followers and
// phasors its rows use; written once, before any zone can read it.
void fillVoiceSourceLayout(const MatrixEndpoints::Sources& s)
{
    static std::once_flag once;
    std::call_once(once,
                   [&s]
                   {
                       auto& entries = voiceSourceLayout().entries;
                       std::size_t i{0};
                       for (const auto& id : s.LFOSources)
                           entries[i++] = id;
                       for (const auto& id : s.GroupLFOSources)
                           entries[i++] = id;
                       for (const auto& id : s.groupEGSources)
                           entries[i++] = id;
                       for (const auto& id : s.egSources)
                           entries[i++] = id;
                       const auto& ef = s.EnvelopeFollowerSources;
                       for (const auto& id : {ef[0], ef[2], ef[1], ef[3]})
                           entries[i++] = id;
                       for (const auto& id : s.PhasorSources)
                           entries[i++] = id;
                   });
}
} // namespace

const MatrixEndpoints::Sources& MatrixEndpoints::Sources::instance()
{
    static const Sources table(nullptr);
    fillVoiceSourceLayout(table);
    return table;
}

std::int32_t sourcePolarity(const engine::Zone& z, const SourceIdentifier& id)
{
    const auto lfoPolarity = [](const klvn::modulation::ModulatorStorage& s)
    {
        const auto shape = lfoShapeOf(s);
        if (shape == 8 || shape == 9)
            return 0;
        if (shape == 0)
            return 1;
        return s.curveLfoStorage.unipolar ? 0 : 1;
    };
    if (id.gid == fourCharCode("znlf") && id.tid == fourCharCode("outp") && id.index <= 3)
        return lfoPolarity(z.modulatorStorage[id.index]);
    if (id.gid == fourCharCode("zglf") && id.tid == fourCharCode("outp") && id.index <= 3)
        return z.parentGroup ? lfoPolarity(z.parentGroup->modulatorStorage[id.index]) : 0;
    if (id.gid == fourCharCode("zrng") && id.tid == fourCharCode("rnds") && id.index <= 3)
    {
        switch (static_cast<std::int32_t>(z.miscSourceStorage.randoms[id.index].style))
        {
        case 1:
        case 2:
        case 6:
            return 1;
        case 5:
            return 2;
        default:
            return 0;
        }
    }
    if (id.gid == fourCharCode("zmac") && id.tid == fourCharCode("mcro") && id.index <= 15)
    {
        const auto* m = macroOfZone(z, id.index);
        return m && m->mode == engine::Macro::BIPOLAR ? 1 : 0;
    }
    if (id.index == 0)
    {
        static const SourceIdentifier bipolar[] = {
            voiceSource("zmid", "ktrk"), voiceSource("zmid", "pb11"), voiceSource("zkap", "mktk"),
            voiceSource("zkap", "ptrk"), voiceSource("zmpe", "bend"), voiceSource("znte", "tuni"),
            voiceSource("zvsr", "altb"), voiceSource("zvsr", "alt3")};
        for (const auto& b : bipolar)
            if (b == id)
                return 1;
    }
    return 0;
}

MatrixEndpoints::MatrixEndpoints(engine::Engine* e)
    : lfo{LFOTarget(e, 0), LFOTarget(e, 1), LFOTarget(e, 2), LFOTarget(e, 3)}, eg{EGTarget(e, 0),
                                                                                  EGTarget(e, 1),
                                                                                  EGTarget(e, 2),
                                                                                  EGTarget(e, 3),
                                                                                  EGTarget(e, 4)},
      mapping(e), output(e), processors{ProcessorTarget(e, 0), ProcessorTarget(e, 1),
                                        ProcessorTarget(e, 2), ProcessorTarget(e, 3)},
      selfMod(e), sample(e), sources(Sources::instance())
{
    // The registering instance registers the sources last, as a member of its own would.
    if (e)
    {
        const Sources registering(e);
    }
}

// ---- Binding ------------------------------------------------------------------------------------

void MatrixEndpoints::attachAllEndpointsToZero(VoiceMatrix& m, const engine::Engine& e)
{
    auto* zero = const_cast<float*>(&sharedZero);
    for (const auto& [id, record] : e.endpoints.voiceModSources)
        m.attachSourceValue(id, zero);
    for (const auto& [id, record] : e.endpoints.voiceModTargets)
    {
        m.baseValues.insertOrFind(id) = zero;
        m.unmodulatedValues.insertOrFind(id) = zero;
    }
    m.attachSourceValue(voiceSource("zkap", "mktk"), zero);
    m.attachSourceValue(voiceSource("zkap", "mkey"), zero);
}

void MatrixEndpoints::attachGroupLFOSourceValues(const std::array<SourceIdentifier, 4>& ids,
                                                 VoiceMatrix& m, const engine::Group& g,
                                                 const float* zero)
{
    for (std::size_t n = 0; n < ids.size(); ++n)
    {
        const auto kind = static_cast<std::int32_t>(g.slots[n].kind);
        if (kind >= 0 && kind <= 2)
            m.attachSourceValue(ids[n], &g.slots[n].output);
        else if (kind == 3)
            m.attachSourceValue(ids[n], zero);
    }
}

namespace
{
/// Calls `f(id, code)` for every identifier of `s`, family by family in storage order.
template <typename F> void forEachSourceCode(const MatrixEndpoints::Sources& s, F&& f)
{
    using Family = MatrixEndpoints::SourceFamily;
    auto each = [&f](const auto& ids, Family family)
    {
        for (std::size_t n = 0; n < ids.size(); ++n)
            f(ids[n], MatrixEndpoints::SourceCode{family, static_cast<std::uint8_t>(n)});
    };
    each(s.LFOSources, Family::lfo);
    each(s.GroupLFOSources, Family::groupLfo);
    each(s.MIDICCSources, Family::midiCC);
    each(s.KeyTrackingSources, Family::keyTracking);
    each(s.MIDISources, Family::midi);
    each(s.MPESources, Family::mpe);
    each(s.NoteExpressionSources, Family::noteExpression);
    each(s.VoiceSources, Family::voice);
    each(s.PhasorSources, Family::phasor);
    each(s.randomSources, Family::random);
    each(s.EnvelopeFollowerSources, Family::envelopeFollower);
    each(s.MacroSources, Family::macro);
    each(s.egSources, Family::eg);
    each(s.groupEGSources, Family::groupEg);
}

/// An LFO output by the LFO's kind: kinds 0 to 2 its output, kind 3 `zero`, others nothing.
template <typename Slot> const float* lfoOutputByKind(const Slot& slot, const float* zero) noexcept
{
    const auto kind = static_cast<std::int32_t>(slot.kind);
    if (kind >= 0 && kind <= 2)
        return &slot.output;
    return kind == 3 ? zero : nullptr;
}
} // namespace

const float* MatrixEndpoints::sourceValue(const Sources& s, SourceCode c, const engine::Zone& z,
                                          const Voice& v) noexcept
{
    const float* zero = &s.zeroValue;
    const auto& rs = v.renderState;
    const engine::Group* g = z.parentGroup;
    const engine::Part* p = partOfZone(z);
    const std::size_t n = c.n;
    switch (c.family)
    {
    case SourceFamily::lfo:
        return lfoOutputByKind(v.lfos.slots[n], zero);
    case SourceFamily::groupLfo:
        return g ? lfoOutputByKind(g->slots[n], zero) : zero;
    case SourceFamily::midiCC:
        return p ? &p->midiControllers[n] : zero;
    case SourceFamily::keyTracking:
    {
        // 'ktrk', 'ptrk', 'key ', 'pitc', 'mktk', 'mkey'.
        const float* values[6] = {&v.keytrackOctaves[1], &v.keytrackOctaves[2],
                                  &v.retunedKey,         &v.pitch,
                                  &v.keytrackOctaves[0], &v.keyAsFloat};
        return values[n];
    }
    case SourceFamily::midi:
        switch (n)
        {
        case 0:
            return p ? &p->midiControllers[1] : zero;
        case 1:
            return &v.velocity;
        case 2:
            return &v.releaseVelocity;
        case 3:
            return &v.polyphonicKeyPressure;
        case 4:
            return p ? &p->channelPressure : zero;
        case 5:
            return p ? &p->smoothedPitchBend : zero;
        default:
            return &v.keyChangePulse;
        }
    case SourceFamily::mpe:
    {
        const float* values[3] = {&v.mpeBend, &v.mpeTimbre, &v.mpePressure};
        return values[n];
    }
    case SourceFamily::noteExpression:
        return n == 5 ? &v.brightnessValue : &v.noteExpressions[n];
    case SourceFamily::voice:
    {
        const float* values[12] = {&v.gatedValue,          &v.releasedValue,
                                   &v.alternation[0],      &v.alternation[1],
                                   &v.alternation[2],      &v.variantIndexFloat,
                                   &v.variantPosition,     &rs.inLoopSource,
                                   &rs.loopPositionSource, &rs.samplePositionSource,
                                   &rs.loopProgressSource, &v.releaseTriggerGain};
        return values[n];
    }
    case SourceFamily::phasor:
        return &v.phasors.values[n];
    case SourceFamily::random:
        return &v.randomValues[n];
    case SourceFamily::envelopeFollower:
        // efsL 0, efsL 1, efsR 0, efsR 1: follower n % 2, its left or right output.
        return &rs.followers[n % 2].outputs[n / 2];
    case SourceFamily::macro:
    {
        const auto* macro = macroOfZone(z, static_cast<std::uint32_t>(n));
        return macro ? &macro->value : zero;
    }
    case SourceFamily::eg:
        return &rs.envelopes[n].output;
    case SourceFamily::groupEg:
        return g ? &g->envelopes[n].output : zero;
    }
    return nullptr;
}

void MatrixEndpoints::attachSourceValues(const Sources& s, VoiceMatrix& m, const engine::Zone& z,
                                         const Voice& v)
{
    forEachSourceCode(s,
                      [&](const SourceIdentifier& id, SourceCode c)
                      {
                          if (const float* value = sourceValue(s, c, z, v))
                              m.attachSourceValue(id, value);
                      });
}

const nxa::basic_blocks::mod_matrix::FixedMap<SourceIdentifier, MatrixEndpoints::SourceCode, 512>&
MatrixEndpoints::sourceCodes()
{
    static const auto codes = []
    {
        auto map = std::make_unique<
            nxa::basic_blocks::mod_matrix::FixedMap<SourceIdentifier, SourceCode, 512>>();
        forEachSourceCode(Sources::instance(), [&map](const SourceIdentifier& id, SourceCode c)
                          { map->insertOrFind(id) = c; });
        return map;
    }();
    return *codes;
}

template <typename Binder> void MatrixEndpoints::attachTargetBaseValues(Binder& m, engine::Zone& z)
{
    for (auto& l : lfo)
        l.attachBaseValues(m, z);
    for (auto& e : eg)
        e.attachBaseValues(m, z.egStorage[e.index]);
    attachZoneTargetBaseValues(m, z);
    for (auto& pt : processors)
        pt.attachBaseValues(m, z.processorStorage[pt.index], z.processorDescription[pt.index]);
}

template <typename Binder>
void MatrixEndpoints::attachZoneTargetBaseValues(Binder& m, engine::Zone& z)
{
    auto& mp = z.mapping;
    m.attachTargetBaseValue(&mp, mapping.ids[MappingTarget::ptof], &mp.pitchOffset, &mp.pitchOffset,
                            &mapping.consumers[MappingTarget::ptof], nullptr);
    m.attachTargetBaseValue(&mp, mapping.ids[MappingTarget::ampl], &mp.amplitude, &mp.amplitude,
                            &mapping.consumers[MappingTarget::ampl], nullptr);
    m.attachTargetBaseValue(&mp, mapping.ids[MappingTarget::pan], &mp.pan, &mp.pan,
                            &mapping.consumers[MappingTarget::pan], nullptr);
    auto& out = z.outputInfo;
    m.attachTargetBaseValue(&out, output.ids[OutputTarget::pan], &out.pan, &out.pan,
                            &output.consumers[OutputTarget::pan], nullptr);
    m.attachTargetBaseValue(&out, output.ids[OutputTarget::ampl], &out.amplitude, &out.amplitude,
                            &output.consumers[OutputTarget::ampl], nullptr);

    auto& st = sample;
    m.attachTargetBaseValue(&mp, st.ids[SampleTarget::spos], &st.zeroValue, &st.zeroValue,
                            &st.consumers[SampleTarget::spos], &startPosAdjustmentMetaData());
    m.attachTargetBaseValue(&mp, st.ids[SampleTarget::plsm], &st.zeroValue, &st.oneValue,
                            &st.consumers[SampleTarget::plsm], &samplePlayingGateMetaData());
    m.attachTargetBaseValue(&mp, st.ids[SampleTarget::tune], &st.zeroValue, &st.zeroValue,
                            &st.consumers[SampleTarget::tune], &pitchShiftMetaData());
    m.attachTargetBaseValue(&mp, st.ids[SampleTarget::fine], &st.zeroValue, &st.zeroValue,
                            &st.consumers[SampleTarget::fine], &finePitchShiftMetaData());
}

klvn::modulation::shared::MatrixMetadata MatrixEndpoints::buildMetadata(const engine::Zone& z)
{
    const auto* e = engineOfZone(z);
    if (!e)
        return {};
    return klvn::modulation::buildZoneMatrixMetadata(z, e->endpoints.voiceModTargets,
                                                     e->endpoints.voiceModSources, sourcePolarity);
}

template void MatrixEndpoints::attachTargetBaseValues(VoiceMatrix&, engine::Zone&);
template void MatrixEndpoints::attachTargetBaseValues(VoiceMatrix::TargetBinder&, engine::Zone&);

namespace
{
// Bit i is set when consumer i of `block` reads something other than `unmodulated[i]`, the
// value its binding hands a target no row names.
template <std::size_t N>
std::uint32_t drivenMask(const MatrixEndpoints::TargetBlock<N>& block,
                         const std::array<const float*, N>& unmodulated) noexcept
{
    static_assert(N <= 32);
    std::uint32_t mask{0};
    for (std::size_t i = 0; i < N; ++i)
        if (block.consumers[i] != unmodulated[i])
            mask |= 1u << i;
    return mask;
}

// What each target of a family reads when no row names it, in the family's target order (the
// values `attachTargetBaseValues` hands the binder as unmodulated).
std::array<const float*, 19> unmodulatedValues(const MatrixEndpoints::LFOTarget& t,
                                               const engine::Zone& z) noexcept
{
    const auto& ms = z.modulatorStorage[t.index];
    const auto& c = ms.curveLfoStorage;
    const auto& env = ms.envLfoStorage;
    return {&ms.rate,    &ms.amplitude, &t.zeroValue,
            &c.deform,   &c.angle,      &c.delay,
            &c.attack,   &c.release,    &ms.stepLfoStorage.smooth,
            &env.delay,  &env.attack,   &env.hold,
            &env.decay,  &env.sustain,  &env.release,
            &env.aShape, &env.dShape,   &env.rShape,
            &env.rateMul};
}
std::array<const float*, 11> unmodulatedValues(const MatrixEndpoints::EGTarget& t,
                                               const engine::Zone& z) noexcept
{
    const auto& st = z.egStorage[t.index];
    return {&st.delay,  &st.attack, &st.hold,   &st.decay,    &st.sustain, &st.release,
            &st.aShape, &st.dShape, &st.rShape, &t.zeroValue, &st.rateMul};
}
std::array<const float*, klvn::modulation::processorTargetCount>
unmodulatedValues(const MatrixEndpoints::ProcessorTarget& t, const engine::Zone& z) noexcept
{
    const auto& st = z.processorStorage[t.index];
    std::array<const float*, klvn::modulation::processorTargetCount> stored{&st.mix,
                                                                            &st.outputLevel};
    for (std::size_t i = 0; i < 9; ++i)
        stored[MatrixEndpoints::ProcessorTarget::fp0 + i] = &st.floatParams[i];
    return stored;
}

// Binds one family of an LFO, envelope or processor slot by code and returns its driven mask.
// A family no row names (every target of one shares its group code and index) reads its
// unmodulated values and drives nothing, which its binding would give target by target.
template <typename Block, typename Bind>
std::uint32_t bindFamilyByCode(Block& block, const engine::Zone& z,
                               const VoiceMatrix::TargetBinder& binder, Bind&& bind)
{
    const auto unmodulated = unmodulatedValues(block, z);
    if (!binder.namesFamily(block.ids[0].gid, block.ids[0].index))
    {
        block.consumers = unmodulated;
        return 0;
    }
    bind();
    return drivenMask(block, unmodulated);
}
} // namespace

void MatrixEndpoints::attachTargetsByCode(VoiceMatrix::TargetBinder& m, engine::Zone& z)
{
    for (std::size_t k = 0; k < lfo.size(); ++k)
        driven.lfo[k] = bindFamilyByCode(lfo[k], z, m, [&] { lfo[k].attachBaseValues(m, z); });
    for (std::size_t e = 0; e < eg.size(); ++e)
        driven.eg[e] = static_cast<std::uint16_t>(bindFamilyByCode(
            eg[e], z, m, [&] { eg[e].attachBaseValues(m, z.egStorage[eg[e].index]); }));
    attachZoneTargetBaseValues(m, z);
    for (std::size_t s = 0; s < processors.size(); ++s)
    {
        auto& pt = processors[s];
        driven.processors[s] = static_cast<std::uint16_t>(
            bindFamilyByCode(pt, z, m,
                             [&] {
                                 pt.attachBaseValues(m, z.processorStorage[pt.index],
                                                     z.processorDescription[pt.index]);
                             }));
    }
    const auto& mp = z.mapping;
    driven.mapping =
        static_cast<std::uint8_t>(drivenMask(mapping, {&mp.pitchOffset, &mp.pan, &mp.amplitude}));
    driven.output =
        static_cast<std::uint8_t>(drivenMask(output, {&z.outputInfo.pan, &z.outputInfo.amplitude}));
    driven.sample = static_cast<std::uint8_t>(drivenMask(
        sample, {&sample.zeroValue, &sample.oneValue, &sample.zeroValue, &sample.zeroValue}));
    planBlocks();
}

void MatrixEndpoints::planBlocks() noexcept
{
    auto& d = driven;
    d.lfoRetriggers = d.egRetriggers = d.egSettings = 0;
    for (std::size_t k = 0; k < d.lfo.size(); ++k)
        if ((d.lfo[k] >> LFOTarget::rtrg) & 1u)
            d.lfoRetriggers = static_cast<std::uint8_t>(d.lfoRetriggers | (1u << k));
    for (std::size_t e = 0; e < d.eg.size(); ++e)
    {
        const auto bit = static_cast<std::uint8_t>(1u << e);
        if ((d.eg[e] >> EGTarget::rtrg) & 1u)
            d.egRetriggers = static_cast<std::uint8_t>(d.egRetriggers | bit);
        if (d.eg[e] & ~(1u << EGTarget::rtrg))
            d.egSettings = static_cast<std::uint8_t>(d.egSettings | bit);
    }
    std::size_t n{0};
    bool all{true};
    for (std::size_t s = 0; s < d.processors.size(); ++s)
        for (unsigned m = d.processors[s]; m != 0; m &= m - 1)
        {
            if (n == DrivenTargets::listCapacity)
            {
                all = false;
                break;
            }
            const auto i = static_cast<std::size_t>(std::countr_zero(m));
            d.listedProcessorTargets[n] = static_cast<std::uint8_t>(s * 16 + i);
            d.listedProcessorConsumers[n] = processors[s].consumers[i];
            ++n;
        }
    d.processorTargetsListed = all ? static_cast<std::uint8_t>(n) : DrivenTargets::notListed;
}

void bindVoiceMatrix(MatrixEndpoints& endpoints, VoiceMatrix& m, ZoneContext& zone, Voice& v)
{
    auto& z = static_cast<engine::Zone&>(zone);
    const auto& codes = MatrixEndpoints::sourceCodes();
    // The engine's tree generation moves after every edit, and so after every write of the
    // zone's rows: the live rows copy their switches and depths again when it moved.
    m.followRowEdits(v.engine ? &v.engine->treeGeneration : nullptr);
    // The rows bound here are the only readers of the position sources, and keep the sources
    // they were bound to until the voice's next start: unless one of them (or its via) reads
    // one, the voice's block leaves them and the generator's readouts unwritten.
    auto& rs = v.renderState;
    const float* const positionSources[] = {&rs.inLoopSource, &rs.loopPositionSource,
                                            &rs.samplePositionSource, &rs.loopProgressSource};
    bool positionSourcesRead{false};
    // An identifier outside the source table is not bound; an LFO kind that binds nothing reads
    // the shared zero, as in a slot matrix no voice has bound yet.
    m.prepareRows(z.routingTable, v.sampleRate, 16,
                  [&](const SourceIdentifier& id) -> const float*
                  {
                      const auto* code = codes.find(id);
                      if (!code)
                          return nullptr;
                      const float* value =
                          MatrixEndpoints::sourceValue(endpoints.sources, code->value, z, v);
                      if (std::find(std::begin(positionSources), std::end(positionSources),
                                    value) != std::end(positionSources))
                          positionSourcesRead = true;
                      return value ? value : &sharedZero;
                  });
    rs.positionSourcesRead = positionSourcesRead;
    m.attachTargetsByCode([&](auto& binder) { endpoints.attachTargetsByCode(binder, z); });
    m.process();
}
} // namespace klvn::voice::modulation
