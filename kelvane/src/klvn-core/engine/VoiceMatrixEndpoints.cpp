// The engine's side of the voice matrix endpoints: their registration with the engine (texts,
// kinds, applicability, order and sections), their polarities and metadata for the editor, and
// the binding of a voice slot's matrix to the voice and the zone it plays.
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
#include "modulation/RoutingPolarity.h"
#include "voice/Voice.h"
#include "engine/VoiceMatrixEndpoints.h"

namespace klvn::engine::voice_endpoints
{
namespace
{
using klvn::modulation::shared::fourCharCode;
using voice::Voice;
using voice::modulation::retriggerMetaData;
using SourceCode = MatrixEndpoints::SourceCode;
using SourceFamily = MatrixEndpoints::SourceFamily;
using TargetTextFn = klvn::modulation::shared::TargetTextFn;
using TargetKindFn = klvn::modulation::shared::TargetKindFn;
using TargetEnabledFn = klvn::modulation::shared::TargetEnabledFn;
using SourceTextFn = klvn::modulation::shared::SourceTextFn;
using klvn::modulation::shared::SourceIdentifier;
using klvn::modulation::shared::TargetFeatureFlags;
using klvn::modulation::shared::TargetIdentifier;
using Guard = engine::EndpointRegistries::RegistrationGuard;

// Builds a source identifier from two four-character codes. The index defaults to 0, so
// `voiceSource("zkap", "mktk")` names index 0 of that pair, the form used by the bipolar table in
// `sourcePolarity` and by the two extra bindings in `attachAllToZero`.
SourceIdentifier voiceSource(const char* g, const char* t, std::uint32_t i = 0)
{
    return {fourCharCode(g), fourCharCode(t), i};
}

// Turns a fixed text into a callable of the shape the registries take, ignoring the zone and the
// identifier. The callable owns its string, so the caller's text may be a temporary.
template <typename Id> auto voiceTextFn(std::string text)
{
    return [text = std::move(text)](const engine::Zone&, const Id&) { return text; };
}

// Null when the zone has no group, and also when the group's `parentPart` is null. The cast is
// unchecked: `parentPart` has to point at an `engine::Part`.
const engine::Part* partOfZone(const engine::Zone& z) noexcept
{
    return z.parentGroup ? static_cast<const engine::Part*>(z.parentGroup->parentPart) : nullptr;
}
// A grouped zone answers with its group's engine, even if its own `engine` pointer differs; a zone
// without a group falls back on that pointer. The result can be null, so callers test it.
const engine::Engine* engineOfZone(const engine::Zone& z) noexcept
{
    if (z.parentGroup)
        return z.parentGroup->getEngine();
    return z.engine;
}
// Finds macro `n` of the part the zone belongs to, or null when the zone has no part or engine, or
// when the part number or `n` is out of range. Callers supply their own fallback: a default name,
// polarity 0 or the zero value.
const engine::Macro* macroOfZone(const engine::Zone& z, std::uint32_t n) noexcept
{
    const auto* p = partOfZone(z);
    const auto* e = engineOfZone(z);
    // The negative test has to come before the cast below: a part number of -1 would turn into a
    // huge `std::size_t` index into `partMacros`.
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

// Sets the `ts` flag from the modulator's tempo sync and leaves the other flags at their defaults.
// The targets bound with it are the rate and the time stages.
TargetFeatureFlags tempoFlags(bool tempoSync) noexcept
{
    TargetFeatureFlags f;
    f.ts = tempoSync;
    return f;
}

// The process-wide zero every endpoint of a fresh slot matrix points at.
const float sharedZero{0.f};
} // namespace

// ---- Registration -------------------------------------------------------------------------------

namespace
{

// The overload the other two end in, and the one place here that writes a target record. A null
// engine makes the registration do nothing, so the callers need no test of their own.
void registerVoiceModTarget(engine::Engine* e, const TargetIdentifier& id, TargetTextFn pathFn,
                            TargetTextFn nameFn, TargetKindFn kindFn, TargetEnabledFn enabledFn,
                            TargetTextFn shortPathFn, TargetTextFn shortNameFn)
{
    if (!e)
        return;
    e->endpoints.storeVoiceModTarget(id, std::move(pathFn), std::move(nameFn), std::move(kindFn),
                                     std::move(enabledFn), std::move(shortPathFn),
                                     std::move(shortNameFn));
}

// For targets whose kind is fixed and that apply to every zone: the kind callable returns 1 for a
// scaling target and 0 otherwise, and the enabled callable returns true.
void registerVoiceModTarget(engine::Engine* e, const TargetIdentifier& id, TargetTextFn pathFn,
                            TargetTextFn nameFn, bool scaling, TargetTextFn shortPathFn,
                            TargetTextFn shortNameFn)
{
    registerVoiceModTarget(
        e, id, std::move(pathFn), std::move(nameFn),
        [scaling](const engine::Zone&, const TargetIdentifier&)
        { return static_cast<std::int32_t>(scaling ? 1 : 0); },
        [](const engine::Zone&, const TargetIdentifier&) { return true; }, std::move(shortPathFn),
        std::move(shortNameFn));
}

// For targets with fixed texts. An empty short text is handed on as an empty callable, not as a
// callable returning an empty string, so the two cases stay distinguishable in the record.
void registerVoiceModTarget(engine::Engine* e, const TargetIdentifier& id, const std::string& path,
                            const std::string& name, bool scaling,
                            const std::string& shortPath = {}, const std::string& shortName = {})
{
    registerVoiceModTarget(
        e, id, voiceTextFn<TargetIdentifier>(path), voiceTextFn<TargetIdentifier>(name), scaling,
        shortPath.empty() ? TargetTextFn{} : voiceTextFn<TargetIdentifier>(shortPath),
        shortName.empty() ? TargetTextFn{} : voiceTextFn<TargetIdentifier>(shortName));
}

// The single path by which this file writes a source record; as with targets, a null engine makes
// it do nothing.
void registerVoiceModSource(engine::Engine* e, const SourceIdentifier& id, SourceTextFn pathFn,
                            SourceTextFn nameFn)
{
    if (!e)
        return;
    e->endpoints.storeVoiceModSource(id, std::move(pathFn), std::move(nameFn));
}

void registerVoiceModSource(engine::Engine* e, const SourceIdentifier& id, const std::string& path,
                            const std::string& name)
{
    registerVoiceModSource(e, id, voiceTextFn<SourceIdentifier>(path),
                           voiceTextFn<SourceIdentifier>(name));
}

// ---- Target blocks ------------------------------------------------------------------------------

// The names, rules and sections of an LFO's and an envelope's targets, in the order of their
// families' enums.
struct LfoTargetRow
{
    const char* name;
    // Decides by the modulator's shape whether the target has a name. This is what tells apart
    // rows with the same text, such as the two "Delay" rows, one for curves and one for envelopes.
    LfoRule rule;
    // True for a row that opens a new section of the list; the break falls in front of the row.
    bool startsSection;
};
// Row i describes `ids[i]` of an LFO, so the rows have to keep the order of the `LFOTarget` enum.
// A row inserted or moved here alone would give the targets after it the wrong names and rules.
// Sections open at rows 3, 8, 9, 15 and 18.
constexpr LfoTargetRow lfoTargetRows[19] = {
    {"Rate", LfoRule::notEnvelope, false},
    {"Amplitude", LfoRule::any, false},
    {"Retrigger", LfoRule::any, false},
    {"Deform", LfoRule::curve, true},
    {"Angle", LfoRule::curve, false},
    {"Delay", LfoRule::curve, false},
    {"Attack", LfoRule::curve, false},
    {"Release", LfoRule::curve, false},
    {"Deform", LfoRule::step, true},
    {"Delay", LfoRule::envelope, true},
    {"Attack", LfoRule::envelope, false},
    {"Hold", LfoRule::envelope, false},
    {"Decay", LfoRule::envelope, false},
    {"Sustain", LfoRule::envelope, false},
    {"Release", LfoRule::envelope, false},
    {"Attack Shape", LfoRule::envelope, true},
    {"Decay Shape", LfoRule::envelope, false},
    {"Release Shape", LfoRule::envelope, false},
    {"Rate Multiplier", LfoRule::envelope, true},
};

struct EgTargetRow
{
    const char* name;
    bool startsSection;
};
// Follows the `EGTarget` order by position, like the LFO table. Row 9, "Retrigger", has no stored
// field and reads the zero value, while row 10, "Env Times", is bound to `rateMul`.
constexpr EgTargetRow egTargetRows[11] = {
    {"Delay", false},         {"Attack", false},   {"Hold", false},        {"Decay", false},
    {"Sustain", false},       {"Release", false},  {"Attack Shape", true}, {"Decay Shape", false},
    {"Release Shape", false}, {"Retrigger", true}, {"Env Times", false},
};

// Registers one LFO's targets with names worked out at query time from the zone's current shape,
// so changing the shape changes the list without registering again.
void registerTargets(Engine* e, const MatrixEndpoints::LFOTarget& t)
{
    const auto& ids = t.ids;
    // Endpoints registered while the guard lives get order numbers, so it has to outlive the loop.
    Guard guard(e);
    // The number shown is one-based: index 2 gives "LFO 3".
    const auto path = [](const engine::Zone&, const TargetIdentifier& id)
    { return "LFO " + std::to_string(id.index + 1); };
    for (std::size_t i = 0; i < ids.size(); ++i)
    {
        const auto& row = lfoTargetRows[i];
        // Marked before the row is registered, so that the row itself falls into the new section.
        if (row.startsSection)
            guard.markChanged();
        // The callable outlives this loop, so it keeps its own copies of the text and the rule.
        auto name = [text = std::string(row.name), rule = row.rule](const engine::Zone& z,
                                                                    const TargetIdentifier& id)
        {
            // An index beyond the zone's modulators yields an empty name instead of reading past
            // the storage. An empty name is also the answer when the rule does not hold for the
            // shape.
            if (id.index >= z.modulatorStorage.size())
                return std::string{};
            return lfoRuleHolds(rule, lfoShapeOf(z.modulatorStorage[id.index])) ? text
                                                                                : std::string{};
        };
        // Amplitude is the one LFO target registered as scaling (kind 1). The two empty braces
        // become empty callables, meaning no short texts.
        registerVoiceModTarget(e, ids[i], path, name, i == MatrixEndpoints::LFOTarget::ampl, {},
                               {});
    }
}

// Binds the LFO's targets on the zone's modulator storage (`Binder`: the voice matrix or its
// `TargetBinder` binder).
template <typename Binder>
void attachLfoBaseValues(MatrixEndpoints::LFOTarget& t, Binder& m, engine::Zone& z)
{
    using T = MatrixEndpoints::LFOTarget;
    // Each binding stores the address the consumer will read in `consumers[i]`. The zone's fields
    // are bound by address as well, so the storage has to stay in place while the binding is in
    // use.
    auto& ids = t.ids;
    auto& consumers = t.consumers;
    auto& zeroValue = t.zeroValue;
    // The index is not checked here; `t.index` has to name an existing modulator of the zone.
    auto& ms = z.modulatorStorage[t.index];
    auto& c = ms.curveLfoStorage;
    auto& env = ms.envLfoStorage;
    // Read once per binding, so a change of tempo sync reaches these flags at the next binding.
    const auto ts = tempoFlags(ms.temposync);
    const TargetFeatureFlags plain{};
    // The same field serves twice: as the base that modulation starts from and as the unmodulated
    // value the consumer reads when no row names the target. The null argument means no metadata
    // is supplied by hand.
    auto bind = [&](std::size_t i, float& member, const TargetFeatureFlags& f)
    { m.attachTargetBaseValue(&ms, ids[i], &member, &member, &consumers[i], nullptr, f); };
    bind(T::rate, ms.rate, ts);
    bind(T::ampl, ms.amplitude, plain);
    // Retrigger has no field in the modulator's storage. It starts from the block's zero value,
    // and its metadata is passed explicitly because there is no field to take it from.
    m.attachTargetBaseValue(&ms, ids[T::rtrg], &zeroValue, &zeroValue, &consumers[T::rtrg],
                            &retriggerMetaData(), plain);
    bind(T::cdfn, c.deform, plain);
    bind(T::cang, c.angle, plain);
    bind(T::cdel, c.delay, ts);
    bind(T::catk, c.attack, ts);
    bind(T::crel, c.release, ts);
    bind(T::ssmt, ms.stepLfoStorage.smooth, plain);
    bind(T::edly, env.delay, ts);
    bind(T::eatk, env.attack, ts);
    bind(T::ehld, env.hold, ts);
    bind(T::edcy, env.decay, ts);
    // Sustain is a level and not a time, so it takes the plain flags between two time stages that
    // follow the tempo.
    bind(T::esus, env.sustain, plain);
    bind(T::erel, env.release, ts);
    bind(T::eash, env.aShape, plain);
    bind(T::edsh, env.dShape, plain);
    bind(T::ersh, env.rShape, plain);
    bind(T::erml, env.rateMul, plain);
}

// Envelope texts do not depend on the zone, so they are fixed here at registration.
void registerTargets(Engine* e, const MatrixEndpoints::EGTarget& t)
{
    const auto& ids = t.ids;
    const auto egIndex = t.index;
    Guard guard(e);
    // Index 0 is "AEG" and the rest count from one: index 1 gives "EG2". `registerSources` names
    // the envelope sources the same way, so the two should change together.
    const std::string path = egIndex == 0 ? "AEG" : "EG" + std::to_string(egIndex + 1);
    for (std::size_t i = 0; i < ids.size(); ++i)
    {
        if (egTargetRows[i].startsSection)
            guard.markChanged();
        registerVoiceModTarget(e, ids[i], path, egTargetRows[i].name, false);
    }
}

// Registers without a guard, so these targets carry no order numbers. Amplitude is the scaling one
// (kind 1); tune and pan have kind 0.
void registerTargets(Engine* e, const MatrixEndpoints::MappingTarget& t)
{
    using T = MatrixEndpoints::MappingTarget;
    registerVoiceModTarget(e, t.ids[T::ptof], "Zone", "Tune", false);
    registerVoiceModTarget(e, t.ids[T::pan], "Zone", "Pan", false);
    registerVoiceModTarget(e, t.ids[T::ampl], "Zone", "Amplitude", true);
}

// "Pan" and "Amplitude" repeat the names of the zone mapping's targets; the path "Output" is what
// tells them apart in a list.
void registerTargets(Engine* e, const MatrixEndpoints::OutputTarget& t)
{
    using T = MatrixEndpoints::OutputTarget;
    registerVoiceModTarget(e, t.ids[T::pan], "Output", "Pan", false);
    registerVoiceModTarget(e, t.ids[T::ampl], "Output", "Amplitude", true);
}

// Registers a processor slot's targets. What they are called, and whether they apply, depends on
// the processor in the slot when the question is asked, so every text, kind and enabled answer is
// looked up in the zone at that time.
void registerTargets(Engine* e, const MatrixEndpoints::ProcessorTarget& t)
{
    using T = MatrixEndpoints::ProcessorTarget;
    const auto& ids = t.ids;
    using Description = dsp::processor::ProcessorControlDescription;
    // Looks the description up on each call rather than keeping a pointer, since the callables
    // serve whichever zone they are given. Null when the index is outside the zone's slots.
    const auto description = [](const engine::Zone& z,
                                const TargetIdentifier& id) -> const Description* {
        return id.index < z.processorDescription.size() ? &z.processorDescription[id.index]
                                                        : nullptr;
    };
    // An empty slot (type 0) has an empty path. A filled slot at index 0 gives "P1 " followed by
    // the processor's display name.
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
    // Returns a callable for the slot-wide targets, with `fallback` passed on to `makeShortPath`.
    const auto slotShortPath = [description](std::string fallback)
    {
        return [description, fallback](const engine::Zone& z, const TargetIdentifier& id)
        {
            // `makeShortPath` takes its description by reference, so an index without a
            // description is given this shared empty one, together with a false flag.
            static const Description empty{};
            const auto* d = description(z, id);
            return T::makeShortPath(d ? *d : empty, id.index, d && d->type != 0, fallback);
        };
    };

    Guard guard(e);
    for (int i = 0; i < 9; ++i)
    {
        // True when the slot's processor has a float parameter `i`. With `numFloatParams` at 4,
        // parameters 0 to 3 pass and 4 to 8 do not. All nine are registered regardless, because
        // the processor can change later.
        const auto inRange = [description, i](const engine::Zone& z, const TargetIdentifier& id)
        {
            const auto* d = description(z, id);
            return d && i < d->numFloatParams;
        };
        registerVoiceModTarget(
            e, ids[T::fp0 + static_cast<std::size_t>(i)], path,
            [description, i](const engine::Zone& z, const TargetIdentifier& id)
            {
                // Tests only that the slot is filled; whether parameter `i` is in use is answered
                // by the enabled callable further down.
                const auto* d = description(z, id);
                if (!d || d->type == 0)
                    return std::string{};
                return d->floatControlDescriptions[static_cast<std::size_t>(i)].name;
            },
            [description, inRange, i](const engine::Zone& z, const TargetIdentifier& id)
            {
                // The kind comes from two feature bits, and a parameter out of range gets 0. Bits
                // of 33 (1 and 32) give kind 1, the value used for scaling targets; bits of 1 give
                // kind 3; bits of 32 give 0, because bit 1 is tested first.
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
                // The range test has to stay on the left: it also proves that the description is
                // not null before it is dereferenced.
                return inRange(z, id) && description(z, id)
                                             ->floatControlDescriptions[static_cast<std::size_t>(i)]
                                             .enabled;
            },
            [description, inRange, i](const engine::Zone& z, const TargetIdentifier& id)
            {
                // Out of range, `makeShortPath` is told so by the flag and has the one-based
                // parameter number as its fallback: "1" for `i` = 0.
                static const Description empty{};
                const auto* d = description(z, id);
                return T::makeShortPath(d ? *d : empty, id.index, inRange(z, id),
                                        std::to_string(i + 1));
            },
            [description, i](const engine::Zone& z, const TargetIdentifier& id)
            {
                const auto* d = description(z, id);
                return d ? T::floatParamShortName(*d, i) : std::string("none");
            });
    }
    // Puts mix and output level into a section of their own after the nine parameters.
    guard.markChanged();
    // The long name is empty for an empty slot, whereas the short name below reads "none".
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
        e, ids[T::mix], path, fixedName("Mix"),
        [](const engine::Zone&, const TargetIdentifier&) { return std::int32_t{0}; }, filled,
        slotShortPath("Mix"), fixedShortName("Mix"));
    // Output level is a scaling target (kind 1), unlike mix (kind 0). Both apply whenever the slot
    // is filled.
    registerVoiceModTarget(
        e, ids[T::oldb], path, fixedName("Output Level"),
        [](const engine::Zone&, const TargetIdentifier&) { return std::int32_t{1}; }, filled,
        slotShortPath("Out Lvl"), fixedShortName("Out Lvl"));
}

// One target for each routing row's depth, which lets a row modulate another. Names count from
// one: index 0 is "Row 1".
void registerTargets(Engine* e, const MatrixEndpoints::SelfModTarget& t)
{
    for (std::uint32_t n = 0; n < t.ids.size(); ++n)
        registerVoiceModTarget(e, t.ids[n], "Mod Depth", "Row " + std::to_string(n + 1), false);
}

// Two sections: start position and gate first, then the two pitch shifts.
void registerTargets(Engine* e, const MatrixEndpoints::SampleTarget& t)
{
    using T = MatrixEndpoints::SampleTarget;
    const auto& ids = t.ids;
    Guard guard(e);
    registerVoiceModTarget(e, ids[T::spos], "Sample", "Start Pos", false);
    registerVoiceModTarget(e, ids[T::plsm], "Sample", "Play Sample (Gate)", false);
    guard.markChanged();
    registerVoiceModTarget(e, ids[T::tune], "Sample", "Pitch Shift", false);
    registerVoiceModTarget(e, ids[T::fine], "Sample", "Fine Pitch Shift", false);
}

// ---- Sources ------------------------------------------------------------------------------------

void registerSources(Engine* e, const MatrixEndpoints::Sources& s)
{
    // Shorthand for sources with fixed texts; macros and random sources go through
    // `registerVoiceModSource` directly because their names depend on the zone.
    auto reg = [e](const SourceIdentifier& id, const std::string& path, const std::string& name)
    { registerVoiceModSource(e, id, path, name); };

    for (std::uint32_t n = 0; n < 4; ++n)
        reg(s.LFOSources[n], "LFO", "LFO " + std::to_string(n + 1));
    for (std::uint32_t n = 0; n < 4; ++n)
        reg(s.GroupLFOSources[n], "Group", "GLFO " + std::to_string(n + 1));
    // Padding to three digits gives equal lengths, so controller 7 reads "CC 007" and sorting by
    // text agrees with sorting by number.
    for (std::uint32_t n = 0; n < 128; ++n)
        reg(s.MIDICCSources[n], "MIDI CCs", fmt::format("CC {:03}", n));
    // Registers the first four codes only. The codes "mktk" and "mkey" get no record here, which
    // is why `attachAllToZero` has to name them itself.
    const auto& key = s.KeyTrackingSources;
    reg(key[0], "KeyTracking", "KeyTrack");
    reg(key[1], "KeyTracking", "KeyTrack+PB+Glide");
    reg(key[2], "KeyTracking", "Key");
    reg(key[3], "KeyTracking", "Key+PB+Glide");

    const auto& midi = s.MIDISources;
    reg(midi[0], "MIDI", "Mod Wheel");
    reg(midi[1], "MIDI", "Velocity");
    reg(midi[2], "MIDI", "Release Vel");
    // Registered ahead of index 3 to place channel pressure before poly pressure in the list. The
    // index, not the position in this list, selects the value in `sourceValue`.
    reg(midi[4], "MIDI", "Channel AT");
    reg(midi[3], "MIDI", "Poly AT");
    reg(midi[5], "MIDI", "Pitch Bend");
    reg(midi[6], "MIDI", "Key Changed");

    reg(s.MPESources[0], "MPE", "Voice Pitch Bend");
    reg(s.MPESources[1], "MPE", "Timbre");
    reg(s.MPESources[2], "MPE", "Pressure");

    // Ordered by expression index. Index 5, "Brightness", is the one that `sourceValue` reads from
    // a separate member.
    static constexpr const char* expressionNames[7] = {
        "Volume", "Pan", "Tuning", "Vibrato", "Expression", "Brightness", "Pressure"};
    for (std::size_t n = 0; n < 7; ++n)
        reg(s.NoteExpressionSources[n], "Note Expressions", expressionNames[n]);

    // The list order differs from the index order on purpose of display only; the indices have to
    // match the table in `sourceValue`. For example, index 9, "Sample %", reads
    // `samplePositionSource`, and index 8, "Loop %", reads `loopPositionSource`.
    const auto& voice = s.VoiceSources;
    reg(voice[0], "Voice", "Is Gated");
    reg(voice[1], "Voice", "Is Released");
    reg(voice[5], "Voice", "Variant Idx");
    reg(voice[6], "Voice", "Variant %");
    reg(voice[7], "Voice", "Is Looping");
    reg(voice[9], "Voice", "Sample %");
    reg(voice[8], "Voice", "Loop %");
    reg(voice[10], "Voice", "Loop Count");
    reg(voice[11], "Voice", "Release Countdown");
    {
        // Only the alternates carry order numbers, which fixes their order in the list.
        Guard guard(e);
        reg(voice[2], "Voice/Alternates", "0/1 Alternate");
        reg(voice[3], "Voice/Alternates", "+/-1 Alternate");
        reg(voice[4], "Voice/Alternates", "-1/0/1 Rotation");
    }

    for (std::uint32_t n = 0; n < 4; ++n)
        reg(s.PhasorSources[n], "Phasors", std::string("Phasor ") + static_cast<char>('A' + n));

    for (std::uint32_t n = 0; n < 2; ++n)
    {
        // The left outputs take indices 0 and 1 and the right ones 2 and 3. Index 3 is therefore
        // "Envelope Follower B Right", which `sourceValue` splits as follower 3 % 2 = 1, output 3
        // / 2 = 1.
        const std::string base = std::string("Envelope Follower ") + static_cast<char>('A' + n);
        reg(s.EnvelopeFollowerSources[n], "Audio", base + " Left");
        reg(s.EnvelopeFollowerSources[2 + n], "Audio", base + " Right");
    }

    for (std::uint32_t n = 0; n < 16; ++n)
        registerVoiceModSource(
            e, s.MacroSources[n], voiceTextFn<SourceIdentifier>("Macro"),
            [](const engine::Zone& z, const SourceIdentifier& id)
            {
                // Looked up at query time, so renaming a macro shows without registering again. A
                // zone whose macro cannot be reached gets the default name for that index.
                const auto* m = macroOfZone(z, id.index);
                return m ? m->name.str() : engine::Macro::defaultName(static_cast<int>(id.index));
            });

    reg(s.egSources[0], "EG", "AEG");
    for (std::uint32_t n = 1; n < 5; ++n)
        reg(s.egSources[n], "EG", "EG" + std::to_string(n + 1));
    for (std::uint32_t n = 0; n < 5; ++n)
        reg(s.groupEGSources[n], "Group", "GEG " + std::to_string(n + 1));
    for (std::uint32_t n = 0; n < 4; ++n)
        registerVoiceModSource(e, s.randomSources[n], voiceTextFn<SourceIdentifier>("Random"),
                               [](const engine::Zone& z, const SourceIdentifier& id)
                               {
                                   // Clamped so that an index above 3 reads the last of the four
                                   // random sources: index 7 would be named "Rnd D". The current
                                   // style is appended, so the name follows the zone's setting.
                                   const auto k = std::min<std::uint32_t>(id.index, 3);
                                   return std::string("Rnd ") + static_cast<char>('A' + k) + " " +
                                          klvn::modulation::randomStyleName(
                                              z.miscSourceStorage.randoms[k].style);
                               });
}
} // namespace

// Fills the engine's endpoint registries. The order of the calls below is the order of the
// records, so moving one moves its block in the editor's lists.
void registerAll(Engine& engine)
{
    // The order of the endpoint records, which the editor's lists keep.
    auto* e = &engine;
    // Built just for its identifiers and indices. The registered callables hold copies and no
    // reference to it, so it may go out of scope on return.
    const MatrixEndpoints ep;
    for (const auto& t : ep.lfo)
        registerTargets(e, t);
    for (const auto& t : ep.eg)
        registerTargets(e, t);
    registerTargets(e, ep.mapping);
    registerTargets(e, ep.output);
    for (const auto& t : ep.processors)
        registerTargets(e, t);
    registerTargets(e, ep.selfMod);
    registerTargets(e, ep.sample);
    registerSources(e, ep.sources);
}

// Returns 1 for a bipolar source and 0 for the rest, except that LFO and random sources return
// what their helpers work out from the zone's settings. `buildMetadata` passes this function on as
// a callback.
std::int32_t sourcePolarity(const engine::Zone& z, const SourceIdentifier& id)
{
    using klvn::modulation::lfoSourcePolarity;
    // The index limit in each of these tests guards the array access that follows. An index above
    // it falls through to the 0 at the end.
    if (id.gid == fourCharCode("znlf") && id.tid == fourCharCode("outp") && id.index <= 3)
        return lfoSourcePolarity(z.modulatorStorage[id.index]);
    if (id.gid == fourCharCode("zglf") && id.tid == fourCharCode("outp") && id.index <= 3)
        return z.parentGroup ? lfoSourcePolarity(z.parentGroup->modulatorStorage[id.index]) : 0;
    if (id.gid == fourCharCode("zrng") && id.tid == fourCharCode("rnds") && id.index <= 3)
        return klvn::modulation::randomSourcePolarity(z.miscSourceStorage.randoms[id.index].style);
    if (id.gid == fourCharCode("zmac") && id.tid == fourCharCode("mcro") && id.index <= 15)
    {
        const auto* m = macroOfZone(z, id.index);
        // An unreachable macro counts as not bipolar.
        return m && m->mode == engine::Macro::BIPOLAR ? 1 : 0;
    }
    // Every entry of the table has index 0, so any other index can skip the search.
    if (id.index == 0)
    {
        // Sources whose polarity does not depend on the zone's settings. A new source that swings
        // below zero has to be added here, or it is reported as 0.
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

// ---- Binding ------------------------------------------------------------------------------------

void attachAllToZero(VoiceMatrix& m, const Engine& e)
{
    // The cast only satisfies the parameter types. `sharedZero` is a const object shared by all
    // matrices, so nothing may write through this pointer; a write would be undefined behaviour.
    auto* zero = const_cast<float*>(&sharedZero);
    // Gives a matrix that has no voice yet a readable address for each registered endpoint, so
    // `registerAll` has to have run first; with empty registries just the two sources at the end
    // are bound.
    for (const auto& [id, record] : e.endpoints.voiceModSources)
        m.attachSourceValue(id, zero);
    for (const auto& [id, record] : e.endpoints.voiceModTargets)
    {
        // The slot is overwritten whether it was just inserted or already there, so an earlier
        // binding of the same target goes back to zero.
        m.baseValues.insertOrFind(id) = zero;
        m.unmodulatedValues.insertOrFind(id) = zero;
    }
    // These two sources have no registry record, so the loop above does not reach them.
    m.attachSourceValue(voiceSource("zkap", "mktk"), zero);
    m.attachSourceValue(voiceSource("zkap", "mkey"), zero);
}

namespace
{
/// An LFO output by the LFO's kind: kinds 0 to 2 its output, kind 3 `zero`, others nothing.
template <typename Slot> const float* lfoOutputByKind(const Slot& slot, const float* zero) noexcept
{
    // Compared as a signed number so that a negative kind is rejected as well. Kind 3 gives a
    // valid address holding zero, while null tells the caller to bind nothing.
    const auto kind = static_cast<std::int32_t>(slot.kind);
    if (kind >= 0 && kind <= 2)
        return &slot.output;
    return kind == 3 ? zero : nullptr;
}

// Where source `c` of `v` (playing `z`) is read; null for an LFO or group LFO of a kind above
// 3, which binds nothing. Audio thread; allocates nothing.
const float* sourceValue(const MatrixEndpoints::Sources& s, SourceCode c, const engine::Zone& z,
                         const Voice& v) noexcept
{
    // The results are addresses and not values: rows keep reading them as the values change. The
    // voice, the group, the part, the engine's macros and `s` itself all have to outlive the
    // binding.
    const float* zero = &s.zeroValue;
    const auto& rs = v.renderState;
    const engine::Group* g = z.parentGroup;
    const engine::Part* p = partOfZone(z);
    // Used below as an index without a range check; it relies on codes coming from the table of
    // source codes.
    const std::size_t n = c.n;
    switch (c.family)
    {
    case SourceFamily::lfo:
        return lfoOutputByKind(v.lfos.slots[n], zero);
    case SourceFamily::groupLfo:
        // Two different fallbacks: a zone without a group reads zero, whereas a group LFO of an
        // unsupported kind gives null.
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
            // The mod wheel is controller 1, so this source reads the same float as "CC 001".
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
        // Brightness (index 5) has a member of its own, so `noteExpressions[5]` is not what this
        // source reads.
        return n == 5 ? &v.brightnessValue : &v.noteExpressions[n];
    case SourceFamily::voice:
    {
        // The order is that of the voice source indices. Entries 7 to 10 are the position sources,
        // whose addresses `bindVoiceMatrix` looks for when deciding whether they have to be
        // written.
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
    // Reached only by a family the switch does not handle.
    return nullptr;
}

} // namespace

void attachSourceValues(const MatrixEndpoints::Sources& s, VoiceMatrix& m, const Zone& z,
                        const Voice& v)
{
    // Attaches every source in the code table. A null value is skipped, which leaves whatever the
    // matrix held for that source; `bindVoiceMatrix` differs here, giving such a source the shared
    // zero.
    MatrixEndpoints::forEachSourceCode(s,
                                       [&](const SourceIdentifier& id, SourceCode c)
                                       {
                                           if (const float* value = sourceValue(s, c, z, v))
                                               m.attachSourceValue(id, value);
                                       });
}

namespace
{
// The mapping, output and sample targets of `attachTargetBaseValues`.
template <typename Binder>
void attachZoneTargetBaseValues(MatrixEndpoints& ep, Binder& m, engine::Zone& z)
{
    using voice::modulation::finePitchShiftMetaData;
    using voice::modulation::pitchShiftMetaData;
    using voice::modulation::samplePlayingGateMetaData;
    using voice::modulation::startPosAdjustmentMetaData;
    using MappingTarget = MatrixEndpoints::MappingTarget;
    using OutputTarget = MatrixEndpoints::OutputTarget;
    using SampleTarget = MatrixEndpoints::SampleTarget;
    // Mapping and output targets use the stored field both as base and as unmodulated value, so
    // without a row the consumer reads the zone's setting directly.
    auto& mapping = ep.mapping;
    auto& output = ep.output;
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

    // Sample targets have no field in the zone: they are offsets starting from the block's zero,
    // or a gate, so each one brings its metadata with it.
    auto& st = ep.sample;
    m.attachTargetBaseValue(&mp, st.ids[SampleTarget::spos], &st.zeroValue, &st.zeroValue,
                            &st.consumers[SampleTarget::spos], &startPosAdjustmentMetaData());
    // The one target here whose two addresses differ. With no row naming it, the consumer reads 1
    // and the gate is open; once a row names it, modulation starts from the base of 0.
    m.attachTargetBaseValue(&mp, st.ids[SampleTarget::plsm], &st.zeroValue, &st.oneValue,
                            &st.consumers[SampleTarget::plsm], &samplePlayingGateMetaData());
    m.attachTargetBaseValue(&mp, st.ids[SampleTarget::tune], &st.zeroValue, &st.zeroValue,
                            &st.consumers[SampleTarget::tune], &pitchShiftMetaData());
    m.attachTargetBaseValue(&mp, st.ids[SampleTarget::fine], &st.zeroValue, &st.zeroValue,
                            &st.consumers[SampleTarget::fine], &finePitchShiftMetaData());
}
} // namespace

// Binds every target except the self-modulation depths, whether or not a row names it.
// `attachTargetsByCode` must give consumers the same addresses, so a change to a binding here has
// to be carried over to `unmodulatedValues`.
template <typename Binder> void attachTargetBaseValues(MatrixEndpoints& ep, Binder& m, Zone& z)
{
    for (auto& l : ep.lfo)
        attachLfoBaseValues(l, m, z);
    for (auto& e : ep.eg)
        e.attachBaseValues(m, z.egStorage[e.index]);
    attachZoneTargetBaseValues(ep, m, z);
    for (auto& pt : ep.processors)
        pt.attachBaseValues(m, z.processorStorage[pt.index], z.processorDescription[pt.index]);
}

klvn::modulation::shared::MatrixMetadata buildMetadata(const Zone& z)
{
    const auto* e = engineOfZone(z);
    // The endpoint registries belong to the engine, so a zone that reaches none gets empty
    // metadata.
    if (!e)
        return {};
    return klvn::modulation::buildZoneMatrixMetadata(z, e->endpoints.voiceModTargets,
                                                     e->endpoints.voiceModSources, sourcePolarity);
}

// The template's body is in this source file, so other translation units can link only against the
// binder types instantiated here. A further binder type needs its own line.
template void attachTargetBaseValues(MatrixEndpoints&, VoiceMatrix&, Zone&);
template void attachTargetBaseValues(MatrixEndpoints&, VoiceMatrix::TargetBinder&, Zone&);

namespace
{
// Bit i is set when consumer i of `block` reads something other than `unmodulated[i]`, the
// value its binding hands a target no row names.
template <std::size_t N>
std::uint32_t drivenMask(const MatrixEndpoints::TargetBlock<N>& block,
                         const std::array<const float*, N>& unmodulated) noexcept
{
    // Each consumer takes one bit of a 32-bit mask; a larger block would shift past its width.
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
    // The order has to match both the `LFOTarget` enum and the fields bound in
    // `attachLfoBaseValues`. A swapped pair would mark undriven targets as driven, or make them
    // read each other's setting when the family is skipped.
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
    // Position 9 is the retrigger, which has no field and reads the zero value; `rateMul` comes
    // after it.
    const auto& st = z.egStorage[t.index];
    return {&st.delay,  &st.attack, &st.hold,   &st.decay,    &st.sustain, &st.release,
            &st.aShape, &st.dShape, &st.rShape, &t.zeroValue, &st.rateMul};
}
std::array<const float*, klvn::modulation::processorTargetCount>
unmodulatedValues(const MatrixEndpoints::ProcessorTarget& t, const engine::Zone& z) noexcept
{
    // Mix and output level fill the first two places. The remaining pointers start out null and
    // are set by the loop, from `fp0` onwards.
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
    // Needed on both paths: as the consumers themselves when the family is skipped, and as the
    // reference for the mask when it is bound.
    const auto unmodulated = unmodulatedValues(block, z);
    // The first target can speak for the block because all of its targets share group code and
    // index. A block with mixed indices could not be skipped this way.
    if (!binder.namesFamily(block.ids[0].gid, block.ids[0].index))
    {
        // Also clears what an earlier binding left behind: consumers that pointed at modulated
        // values go back to the stored settings, and the mask of 0 agrees with them.
        block.consumers = unmodulated;
        return 0;
    }
    bind();
    return drivenMask(block, unmodulated);
}

// The binding by code of `bindVoiceMatrix`: the targets as `attachTargetBaseValues` binds them,
// and `driven`.
void attachTargetsByCode(MatrixEndpoints& ep, VoiceMatrix::TargetBinder& m, engine::Zone& z)
{
    // The masks in `driven` are recomputed from scratch on each binding, so nothing carries over
    // from the zone or rows bound before.
    auto& driven = ep.driven;
    auto& lfo = ep.lfo;
    auto& eg = ep.eg;
    auto& processors = ep.processors;
    const auto& mapping = ep.mapping;
    const auto& output = ep.output;
    const auto& sample = ep.sample;
    // An LFO has 19 targets, so its mask needs the full 32-bit type, whereas an envelope's 11 fit
    // the 16 bits used below.
    for (std::size_t k = 0; k < lfo.size(); ++k)
        driven.lfo[k] = bindFamilyByCode(lfo[k], z, m, [&] { attachLfoBaseValues(lfo[k], m, z); });
    for (std::size_t e = 0; e < eg.size(); ++e)
        driven.eg[e] = static_cast<std::uint16_t>(bindFamilyByCode(
            eg[e], z, m, [&] { eg[e].attachBaseValues(m, z.egStorage[eg[e].index]); }));
    // Has to run before the mapping, output and sample masks are taken, since those compare the
    // consumers it sets. These small blocks are bound without the test for named families.
    attachZoneTargetBaseValues(ep, m, z);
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
    // Listed in target order (tune, pan, amplitude), which is not the order in which they were
    // attached; the mask compares by position.
    driven.mapping =
        static_cast<std::uint8_t>(drivenMask(mapping, {&mp.pitchOffset, &mp.pan, &mp.amplitude}));
    driven.output =
        static_cast<std::uint8_t>(drivenMask(output, {&z.outputInfo.pan, &z.outputInfo.amplitude}));
    // The second entry is the gate, compared with the one value because that is what it reads when
    // no row names it. Comparing with zero would report it as driven in every voice.
    driven.sample = static_cast<std::uint8_t>(drivenMask(
        sample, {&sample.zeroValue, &sample.oneValue, &sample.zeroValue, &sample.zeroValue}));
    // Comes last, when all consumers and masks of this binding are in place.
    ep.planBlocks();
}
} // namespace

// Binds a slot's matrix to a voice and its zone: rows and their sources first, then targets and
// masks, then one pass of the matrix.
void bindVoiceMatrix(MatrixEndpoints& endpoints, VoiceMatrix& m, voice::ZoneContext& zone, Voice& v)
{
    // An unchecked downcast: the context handed in has to be an `engine::Zone`.
    auto& z = static_cast<engine::Zone&>(zone);
    const auto& codes = MatrixEndpoints::sourceCodes();
    // The engine's tree generation moves after every edit, and so after every write of the
    // zone's rows: the live rows copy their switches and depths again when it moved.
    m.followRowEdits(v.engine ? &v.engine->treeGeneration : nullptr);
    // The rows bound here are the only readers of the position sources, and keep the sources
    // they were bound to until the voice's next start: unless one of them (or its via) reads
    // one, the voice's block leaves them and the generator's readouts unwritten.
    auto& rs = v.renderState;
    // Held as addresses, so that a row's source can be recognised by comparing the pointer that
    // `sourceValue` returns.
    const float* const positionSources[] = {&rs.inLoopSource, &rs.loopPositionSource,
                                            &rs.samplePositionSource, &rs.loopProgressSource};
    bool positionSourcesRead{false};
    // An identifier outside the source table is not bound; an LFO kind that binds nothing reads
    // the shared zero, as in a slot matrix no voice has bound yet.
    m.prepareRows(z.routingTable, v.sampleRate, 16,
                  [&](const SourceIdentifier& id) -> const float*
                  {
                      // Two kinds of miss are kept apart: an unknown identifier returns null and
                      // its row stays unbound, while a known source without a value gets an
                      // address to read.
                      const auto* code = codes.find(id);
                      if (!code)
                          return nullptr;
                      const float* value = sourceValue(endpoints.sources, code->value, z, v);
                      // Matching by address catches a position source whatever identifier led to
                      // it. A null value matches none of the four.
                      if (std::find(std::begin(positionSources), std::end(positionSources),
                                    value) != std::end(positionSources))
                          positionSourcesRead = true;
                      return value ? value : &sharedZero;
                  });
    // Stored after `prepareRows`, because the callback sets the local flag while the rows are
    // being prepared. It is written on every binding, so a true value from an earlier one does not
    // linger.
    rs.positionSourcesRead = positionSourcesRead;
    // Follows the preparation of the rows, since the binder is asked which families the rows name.
    m.attachTargetsByCode([&](auto& binder) { attachTargetsByCode(endpoints, binder, z); });
    // Run once when sources and targets are both bound, as it needs the two sides in place.
    m.process();
}
} // namespace klvn::engine::voice_endpoints
