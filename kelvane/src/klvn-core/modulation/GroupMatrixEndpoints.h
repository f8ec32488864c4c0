/*
 * klvn::modulation::GroupMatrixEndpoints: every source and target of a group's modulation
 * matrix: their identifiers, their registration with the engine, their polarity, and the
 * binding of a group's runtime matrix to the group's values.
 *
 * Built with an engine (once, while the engine is built) it registers every group endpoint in
 * the engine's group registries: 195 targets (output pan and amplitude, 18 row depths, 11 per
 * envelope, 19 per LFO, 11 per processor slot) and 179 sources (LFOs, MIDI controllers, key
 * tracking, MIDI, envelopes, phasors, random values, envelope followers, macros and the voice
 * summaries). Built without an engine it only holds identifiers and the consumer pointers the
 * binding sets. Names are functions of the group asked about (macro names, random kinds, LFO
 * shapes and processor types show as they are when the editor's lists are built).
 *
 * The functions that read a group are templates (or generic lambdas) instantiated where the
 * group and the engine are complete, so this layer never includes the engine.
 *
 * Sources and targets bind either through the matrix's value maps (`attachSourceValues`, then
 * `attachTargetBaseValues` on the matrix) or by code (`sourceValue` for each row's source, then
 * `attachTargetBaseValues` on the matrix's target binder); both give the same binding.
 *
 * Threads: registration on the engine's constructing thread; binding wherever the group
 * rebuilds its modulation (after the pre-fill it only overwrites existing map entries, so it
 * allocates nothing); names and polarities on the serialization thread.
 */
#pragma once

#include <array>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <string>
#include <unordered_map>
#include <utility>

#include "modulation/LfoTargetRules.h"
#include "modulation/GroupEndpointRecords.h"
#include "modulation/GroupMatrix.h"
#include "modulation/SharedTargetBinders.h"
#include "modulation/MatrixMetadata.h"
#include "modulation/MatrixMetadataBuilder.h"
#include "modulation/ModEndpointRecords.h"
#include "modulation/ModulationShared.h"
#include "modulation/RoutingPolarity.h"

namespace klvn::modulation
{
namespace group_endpoint_detail
{
using shared::fourCharCode;
using shared::SourceIdentifier;
using shared::TargetIdentifier;

/// Text of a decimal number.
inline std::string decimal(std::uint32_t v)
{
    return std::to_string(v);
}
/// `prefix` and v with three digits, zero-padded.
inline std::string threeDigits(const char* prefix, std::uint32_t v)
{
    // The digits are taken from the hundreds down, so 7 with the prefix "CC " gives "CC 007" and
    // 127 gives "CC 127". The fixed width keeps a text sort of the names in numeric order.
    // Anything above the hundreds is dropped (1005 would read "005"), so callers must stay below
    // 1000; the one caller here passes 0 to 127.
    std::string s{prefix};
    s += static_cast<char>('0' + (v / 100) % 10);
    s += static_cast<char>('0' + (v / 10) % 10);
    s += static_cast<char>('0' + v % 10);
    return s;
}
/// The letter A + i.
inline std::string letter(std::uint32_t i)
{
    // 0 gives "A" and 3 gives "D". From 26 on the result is no longer a letter, so callers must
    // pass a small index.
    return std::string(1, static_cast<char>('A' + i));
}

using modulation::LfoRule;
using modulation::lfoRuleHolds;
/// The engine type of an endpoints object built without an engine: nothing is registered.
struct NoEngine
{
};
// Used with `if constexpr`, so for NoEngine the registering branches are not instantiated and
// `e->endpoints`, which NoEngine lacks, is never looked up. A real engine type still needs a null
// test at run time, because its pointer may be null.
template <typename EngineT> inline constexpr bool registers = !std::is_same_v<EngineT, NoEngine>;
} // namespace group_endpoint_detail

// Identifiers depend only on codes and indices, so an object built without an engine holds the
// same ones as the object that registered them and can be used against the same registries. What
// ties an object to one group is the set of consumer pointers and the addresses of its zero
// values, which bindings keep; the object must therefore stay in place while a matrix bound from
// it is in use.
struct GroupMatrixEndpoints
{
    using TargetIdentifier = shared::TargetIdentifier;
    using SourceIdentifier = shared::SourceIdentifier;
    using TargetTextFn = shared::GroupTargetTextFn;
    using TargetKindFn = shared::GroupTargetKindFn;
    using TargetEnabledFn = shared::GroupTargetEnabledFn;
    using SourceTextFn = shared::GroupSourceTextFn;

    // ---- Registration ----------------------------------------------------------------------

    /// The function form: an empty `enabledFn` becomes one that always answers true; the
    /// engine keeps the first registration of an identifier. Nothing with a null engine.
    template <typename EngineT>
    static void registerGroupModTarget(EngineT* e, const TargetIdentifier& id, TargetTextFn pathFn,
                                       TargetTextFn nameFn, TargetKindFn kindFn,
                                       TargetTextFn shortPathFn, TargetTextFn shortNameFn,
                                       TargetEnabledFn enabledFn)
    {
        // The test must be made at compile time: with NoEngine the body below would not compile.
        if constexpr (group_endpoint_detail::registers<EngineT>)
        {
            // A caller with a real engine type may still hold a null pointer; nothing is
            // registered then.
            if (!e)
                return;
            // Calling an empty std::function throws, so the default is put in here and readers of
            // the record can call the function without testing it.
            if (!enabledFn)
                enabledFn = [](const engine::Group&, const TargetIdentifier&) { return true; };
            // The engine takes the functions in another order than this function does: kind and
            // enabled come before the two short texts. The four texts share one type, so a swapped
            // pair would still compile and show the wrong strings.
            e->endpoints.addGroupModTarget(id, std::move(pathFn), std::move(nameFn),
                                           std::move(kindFn), std::move(enabledFn),
                                           std::move(shortPathFn), std::move(shortNameFn));
        }
    }
    /// The mixed form: a fixed kind.
    template <typename EngineT>
    static void registerGroupModTarget(EngineT* e, const TargetIdentifier& id, TargetTextFn pathFn,
                                       TargetTextFn nameFn, std::int32_t kind,
                                       TargetTextFn shortPathFn, TargetTextFn shortNameFn)
    {
        // The trailing `{}` is an empty enabled function, which the function form turns into one
        // that answers true. It also makes the eighth argument that selects the function form, so
        // this call does not recurse into itself.
        registerGroupModTarget(e, id, std::move(pathFn), std::move(nameFn),
                               [kind](const engine::Group&, const TargetIdentifier&)
                               { return kind; },
                               std::move(shortPathFn), std::move(shortNameFn), {});
    }
    /// The string form: fixed texts; an empty short text leaves its function empty.
    template <typename EngineT>
    static void registerGroupModTarget(EngineT* e, const TargetIdentifier& id,
                                       const std::string& path, const std::string& name, bool kind,
                                       const std::string& shortPath = {},
                                       const std::string& shortName = {})
    {
        // Without an engine the texts' functions are not made: groups built apart from an
        // engine (every group of a state being read) would make and drop them by the hundred.
        if constexpr (group_endpoint_detail::registers<EngineT>)
            registerGroupModTarget(
                e, id, textFn<TargetIdentifier>(path), textFn<TargetIdentifier>(name), kind ? 1 : 0,
                shortPath.empty() ? TargetTextFn{} : textFn<TargetIdentifier>(shortPath),
                shortName.empty() ? TargetTextFn{} : textFn<TargetIdentifier>(shortName));
    }
    // A source record has only a heading and a name: there is no kind, short text or enabled test
    // to supply, so a source that should show nothing has to say so through an empty name.
    template <typename EngineT>
    static void registerGroupModSource(EngineT* e, const SourceIdentifier& id, SourceTextFn pathFn,
                                       SourceTextFn nameFn)
    {
        if constexpr (group_endpoint_detail::registers<EngineT>)
        {
            if (!e)
                return;
            e->endpoints.addGroupModSource(id, std::move(pathFn), std::move(nameFn));
        }
    }
    // A string or a literal is not callable and so cannot become a std::function, while a lambda
    // cannot become a string; that is what picks between this overload and the one above.
    template <typename EngineT>
    static void registerGroupModSource(EngineT* e, const SourceIdentifier& id,
                                       const std::string& path, const std::string& name)
    {
        // As with the targets' string form, the two text functions are made only when there is an
        // engine type to keep them.
        if constexpr (group_endpoint_detail::registers<EngineT>)
            registerGroupModSource(e, id, textFn<SourceIdentifier>(path),
                                   textFn<SourceIdentifier>(name));
    }

    // ---- Targets ---------------------------------------------------------------------------

    struct EGTarget
    {
        // One position t means the same parameter in `codes`, `names`, `ids` and `values`, and the
        // envelope binder receives `ids` and `values` in this order. A parameter added or moved in
        // one array must be added or moved in all of them.
        static constexpr std::size_t count{11};
        // Each code is four characters long, and the trailing space in "hld " is part of it.
        // Targets are looked up by these codes, so changing one makes identifiers that used the
        // old code stop matching.
        static constexpr std::array<const char*, count> codes{
            "dlay", "atck", "hld ", "dcay", "sust", "rels", "atSH", "dcSH", "rlSH", "rtrg", "erml"};
        static constexpr std::array<const char*, count> names{
            "Delay",        "Attack",      "Hold",          "Decay",     "Sustain",  "Release",
            "Attack Shape", "Decay Shape", "Release Shape", "Retrigger", "Env Times"};

        // Counted from zero; the texts show it plus one.
        std::uint32_t index{0};
        std::array<TargetIdentifier, count> ids{};
        // Null until `attachTargetBaseValues` runs for a group, so nothing may read through them
        // before that.
        std::array<const float*, count> values{};
        // Handed to the envelope binder as the base for an input that has no stored value. It must
        // stay zero, since it is what such an input reads when nothing modulates it.
        float zeroValue{0.f};

        template <typename EngineT> EGTarget(EngineT* e, std::uint32_t envelope) : index(envelope)
        {
            // The identifiers are filled with or without an engine, and before `registerAll`,
            // which reads them.
            for (std::size_t t = 0; t < count; ++t)
                ids[t] = {shared::fourCharCode("genv"), shared::fourCharCode(codes[t]), index};
            // Two tests are needed: the first removes the call for NoEngine at compile time, the
            // second skips it for a null pointer of a real engine type.
            if constexpr (group_endpoint_detail::registers<EngineT>)
                if (e)
                    registerAll(e);
        }
        template <typename EngineT> void registerAll(EngineT* e)
        {
            // Targets registered while the guard lives get a registration number instead of the
            // default -1, so it has to be created before the first registration and last to the
            // end of the loop.
            typename decltype(e->endpoints)::RegistrationGuard guard(e);
            // Envelope index 0 gives the heading "Group EG 1" and the short heading "GEG1".
            const auto path = "Group EG " + std::to_string(index + 1);
            const auto shortPath = "GEG" + std::to_string(index + 1);
            for (std::size_t t = 0; t < count; ++t)
            {
                // The mark must come before the registration it applies to. It splits the list
                // into the times and sustain (0 to 5), the shapes (6 to 8), and the retrigger with
                // the overall time factor (9 and 10).
                if (t == 6 || t == 9)
                    guard.markChanged();
                // The kind is false, so no envelope target accepts the scaling application mode.
                // The names are short enough to serve as their own short names.
                registerGroupModTarget(e, ids[t], path, names[t], false, shortPath, names[t]);
            }
        }
    };

    // One record covers every shape an LFO slot can take. All 19 targets are registered whatever
    // the shape is, and the rule of each entry decides, when its name is asked for, whether it
    // applies to the group's present shape.
    struct LFOTarget
    {
        static constexpr std::size_t count{19};
        // One row of the table: the identifier's code, the text shown, the shapes it applies to,
        // and whether it opens a section of the list.
        struct Entry
        {
            const char* code;
            const char* name;
            group_endpoint_detail::LfoRule rule;
            bool startsSection;
        };
        using Rule = group_endpoint_detail::LfoRule;
        // The order is a contract with the `members` array in `attachTargetBaseValues`, which
        // pairs the stored values with these entries by position. Some names occur twice, such as
        // "Delay" for 'cdel' and 'edly': they are separate targets with separate stored values,
        // told apart by code and not by name.
        static constexpr std::array<Entry, count> entries{{
            {"rate", "Rate", Rule::notEnvelope, false},
            {"ampl", "Amplitude", Rule::any, false},
            {"rtrg", "Retrigger", Rule::any, false},
            {"cdfn", "Deform", Rule::curve, true},
            {"cang", "Angle", Rule::curve, false},
            {"cdel", "Delay", Rule::curve, false},
            {"catk", "Attack", Rule::curve, false},
            {"crel", "Release", Rule::curve, false},
            {"ssmt", "Deform", Rule::step, true},
            {"edly", "Delay", Rule::envelope, true},
            {"eatk", "Attack", Rule::envelope, false},
            {"ehld", "Hold", Rule::envelope, false},
            {"edcy", "Decay", Rule::envelope, false},
            {"esus", "Sustain", Rule::envelope, false},
            {"erel", "Release", Rule::envelope, false},
            {"eash", "Attack Shape", Rule::envelope, true},
            {"edsh", "Decay Shape", Rule::envelope, false},
            {"ersh", "Release Shape", Rule::envelope, false},
            {"erml", "Rate Multiplier", Rule::envelope, true},
        }};

        std::uint32_t index{0};
        std::array<TargetIdentifier, count> ids{};
        // Consumer pointers in table order, null until a binding sets them.
        std::array<const float*, count> values{};
        // The base of the retrigger input at position 2, which has no member in the modulator
        // storage. When no row drives that input its consumer pointer leads here.
        float zeroValue{0.f};

        template <typename EngineT> LFOTarget(EngineT* e, std::uint32_t lfo) : index(lfo)
        {
            // Target identifiers use the group code 'glfo', while the LFO outputs used as sources
            // carry 'grlf'; the two families must not be mixed up.
            for (std::size_t t = 0; t < count; ++t)
                ids[t] = {shared::fourCharCode("glfo"), shared::fourCharCode(entries[t].code),
                          index};
            if constexpr (group_endpoint_detail::registers<EngineT>)
                if (e)
                    registerAll(e);
        }
        template <typename EngineT> void registerAll(EngineT* e)
        {
            // Each LFO registers under its own guard, which covers the whole table.
            typename decltype(e->endpoints)::RegistrationGuard guard(e);
            for (std::size_t t = 0; t < count; ++t)
            {
                const auto& entry = entries[t];
                // The flag belongs to the entry about to be registered, so the mark is set first.
                // 'edly', for example, opens the section that runs on to 'erel'.
                if (entry.startsSection)
                    guard.markChanged();
                // The text and the rule are captured by value because the function outlives this
                // loop. The group parameter is `auto`, so the body is compiled only where the
                // function is made for a concrete group type, which must be complete there.
                auto name = [text = std::string(entry.name), rule = entry.rule](
                                const auto& g, const TargetIdentifier& id) -> std::string
                {
                    // An index past the storage yields an empty name instead of a read beyond the
                    // array.
                    if (id.index >= g.modulatorStorage.size())
                        return {};
                    // The shape is read on each call and not stored at registration, so the same
                    // function gives a different answer after the user picks another shape.
                    const auto shape =
                        static_cast<std::int32_t>(g.modulatorStorage[id.index].modulatorShape);
                    // An empty text means that the target does not apply to this shape. With the
                    // step rule, for instance, "Deform" of 'ssmt' is returned only when the slot's
                    // shape satisfies that rule.
                    return group_endpoint_detail::lfoRuleHolds(rule, shape) ? text : std::string{};
                };
                // Only position 1, the amplitude, has a non-zero kind and so accepts the scaling
                // application mode. The headings take the number from the identifier they are
                // given, index 2 reading "Group LFO 3" and "GLFO3". `name` is passed twice, so the
                // short name disappears together with the long one.
                registerGroupModTarget(
                    e, ids[t],
                    [](const engine::Group&, const TargetIdentifier& id)
                    { return "Group LFO " + std::to_string(id.index + 1); },
                    name, t == 1 ? 1 : 0,
                    [](const engine::Group&, const TargetIdentifier& id)
                    { return "GLFO" + std::to_string(id.index + 1); },
                    name);
            }
        }
    };

    // The parameters of a slot change meaning with the processor loaded into it, so the registered
    // functions look at the group's processor description on each call and nothing about the
    // processor is fixed at registration.
    struct ProcessorTarget
    {
        // Mix, output level and nine float parameters: 2 + 9 = 11.
        static constexpr std::size_t count{11};
        std::uint32_t index{0};
        /// 'mix ', 'oldb', then 'fp 0' .. 'fp 8'.
        std::array<TargetIdentifier, count> ids{};
        // In the order of `ids`: float parameter j is at position 2 + j. The binder shared with
        // the voice matrix fills it.
        std::array<const float*, count> values{};

        /// "P", slot + 1, "." and the processor's short name (or the fallback text).
        template <typename Description>
        static std::string makeShortPath(const Description& d, std::uint32_t slot,
                                         bool useShortName, const std::string& fallback)
        {
            // Slot 0 with the fallback "3" gives "P1.3"; with `useShortName` set, the processor's
            // own short name takes the place of the "3".
            return "P" + std::to_string(slot + 1) + "." +
                   (useShortName ? d.typeShortName : fallback);
        }
        /// "none" past the processor's float parameters, else the parameter's second name or
        /// its name.
        template <typename Description>
        static std::string floatParamShortName(const Description& d, std::uint32_t i)
        {
            // The first limit is what the processor really uses, the second the room in the
            // description array; both must hold before the element is read.
            if (static_cast<std::int32_t>(i) >= d.numFloatParams ||
                i >= d.floatControlDescriptions.size())
                return "none";
            const auto& p = d.floatControlDescriptions[i];
            // Many parameters need no second name, so an empty one falls back to the full name and
            // the result is not blank on that account.
            return p.shortName.empty() ? p.name : p.shortName;
        }

        template <typename EngineT> ProcessorTarget(EngineT* e, std::uint32_t slot) : index(slot)
        {
            using shared::fourCharCode;
            // Fixed places: the mix at 0 and the output level at 1. The registration below and the
            // shared binder both rely on them.
            ids[0] = {fourCharCode("gprc"), fourCharCode("mix "), index};
            ids[1] = {fourCharCode("gprc"), fourCharCode("oldb"), index};
            // Adding j moves the last character of the code on, so j = 8 gives 'fp 8'. This works
            // for single digits only; a tenth step beyond '9' would leave the digits.
            for (std::uint32_t j = 0; j < 9; ++j)
                ids[2 + j] = {fourCharCode("gprc"), fourCharCode("fp 0") + j, index};
            if constexpr (group_endpoint_detail::registers<EngineT>)
                if (e)
                    registerAll(e);
        }
        template <typename EngineT> void registerAll(EngineT* e)
        {
            typename decltype(e->endpoints)::RegistrationGuard guard(e);
            // Type 0 marks an empty slot, which has an empty heading. Otherwise slot index 1 gives
            // "P2 " and the processor's display name. The index is not tested here: the registered
            // identifiers carry 0 to 3, and these functions must not be asked about others.
            const auto path = [](const auto& g, const TargetIdentifier& id) -> std::string
            {
                const auto& d = g.processorDescription[id.index];
                return d.type == 0 ? std::string{}
                                   : "P" + std::to_string(id.index + 1) + " " + d.typeDisplayName;
            };
            // The float parameters are registered before the mix and the level, although they come
            // after them in `ids`, so they receive the earlier registration numbers.
            for (std::uint32_t j = 0; j < 9; ++j)
                registerGroupModTarget(
                    e, ids[2 + j], path,
                    [j](const auto& g, const TargetIdentifier& id) -> std::string
                    {
                        const auto& d = g.processorDescription[id.index];
                        // For j past the processor's parameter count this is whatever name the
                        // description holds; the enabled function below is what withdraws such a
                        // target.
                        return d.type == 0 ? std::string{} : d.floatControlDescriptions[j].name;
                    },
                    [j](const auto& g, const TargetIdentifier& id) -> std::int32_t
                    {
                        const auto& d = g.processorDescription[id.index];
                        // A parameter the processor does not have gets kind 0, and its feature
                        // bits are not read.
                        if (static_cast<std::int32_t>(j) >= d.numFloatParams)
                            return 0;
                        // Bit 0 decides whether the kind is non-zero at all, and bit 5 then
                        // chooses between the two non-zero kinds: bits 1 give 3, bits 33 give 1,
                        // and bits 32 give 0 because bit 0 is clear.
                        const auto bits = d.floatControlDescriptions[j].featureBits;
                        if (!(bits & 1u))
                            return 0;
                        return (bits & 32u) ? 1 : 3;
                    },
                    [j](const auto& g, const TargetIdentifier& id) -> std::string
                    {
                        const auto& d = g.processorDescription[id.index];
                        // A parameter past the count shows its number in place of the processor's
                        // short name: j = 4 in slot 1 gives "P2.5".
                        return makeShortPath(d, id.index,
                                             static_cast<std::int32_t>(j) < d.numFloatParams,
                                             std::to_string(j + 1));
                    },
                    [j](const auto& g, const TargetIdentifier& id) -> std::string
                    { return floatParamShortName(g.processorDescription[id.index], j); },
                    [j](const auto& g, const TargetIdentifier& id) -> bool
                    {
                        // The count is tested first, so `enabled` is read only for a parameter the
                        // processor has. An empty slot with no float parameters therefore offers
                        // none of the nine.
                        const auto& d = g.processorDescription[id.index];
                        return static_cast<std::int32_t>(j) < d.numFloatParams &&
                               d.floatControlDescriptions[j].enabled;
                    });
            // Makes the mix, registered next, the start of a new section after the float
            // parameters.
            guard.markChanged();
            // What differs between the two targets every loaded processor has; all else in their
            // registration is shared.
            struct Fixed
            {
                const char* name;
                const char* shortName;
                std::int32_t kind;
            };
            // The order must match `ids[0]` and `ids[1]`, because k indexes both arrays. Only the
            // output level accepts the scaling application mode.
            const Fixed fixed[2]{{"Mix", "Mix", 0}, {"Output Level", "Out Lvl", 1}};
            for (std::size_t k = 0; k < 2; ++k)
            {
                // Made into strings so that the functions below own their text.
                const std::string name = fixed[k].name;
                const std::string shortName = fixed[k].shortName;
                // The function form is used, not the one with a fixed kind, because only it takes
                // an enabled function, and these two must be withdrawn when the slot is empty.
                registerGroupModTarget(
                    e, ids[k], path,
                    [name](const auto& g, const TargetIdentifier& id) -> std::string
                    { return g.processorDescription[id.index].type == 0 ? std::string{} : name; },
                    [kind = fixed[k].kind](const engine::Group&, const TargetIdentifier&)
                    { return kind; },
                    [shortName](const auto& g, const TargetIdentifier& id) -> std::string
                    {
                        const auto& d = g.processorDescription[id.index];
                        // A loaded slot shows the processor's short name; an empty slot 0 shows
                        // "P1.Mix" or "P1.Out Lvl".
                        return makeShortPath(d, id.index, d.type != 0, shortName);
                    },
                    [shortName](const auto& g, const TargetIdentifier& id) -> std::string {
                        // An empty slot answers "none" here while its long name is empty, in
                        // keeping with `floatParamShortName`.
                        return g.processorDescription[id.index].type == 0 ? std::string{"none"}
                                                                          : shortName;
                    },
                    [](const auto& g, const TargetIdentifier& id) -> bool
                    { return g.processorDescription[id.index].type != 0; });
            }
        }
    };

    // The group has one output, so both identifiers use index 0.
    struct OutputTarget
    {
        TargetIdentifier panT{shared::fourCharCode("gout"), shared::fourCharCode("pan "), 0};
        TargetIdentifier ampT{shared::fourCharCode("gout"), shared::fourCharCode("ampl"), 0};
        // Both pointers are null until a binding. Afterwards they lead to the modulated slot when
        // a row drives the target, else to the stored value in the group's output settings.
        const float* panP{nullptr};
        const float* ampP{nullptr};

        template <typename EngineT> explicit OutputTarget(EngineT* e)
        {
            // The last argument is the kind: the amplitude accepts the scaling application mode
            // and the pan does not. No short texts are given, so readers fall back to the long
            // ones. This constructor opens no registration guard of its own.
            registerGroupModTarget(e, panT, "Output", "Pan", false);
            registerGroupModTarget(e, ampT, "Output", "Amplitude", true);
        }
    };

    // Lets one row of the matrix modulate the depth of another. There are no consumer pointers
    // here because the matrix itself uses the result.
    struct SelfModTarget
    {
        // One per row, so the size must follow `GroupMatrixConfig::maxRoutings`.
        std::array<TargetIdentifier, 18> ids{};

        template <typename EngineT> explicit SelfModTarget(EngineT* e)
        {
            for (std::uint32_t r = 0; r < ids.size(); ++r)
            {
                // The group code comes from the matrix configuration and is not spelled out again,
                // so the registered identifiers and the ones the matrix treats as row depths
                // cannot drift apart. The index is the row counted from zero, while the name
                // counts from one: r = 17 is "Row 18".
                ids[r] = {GroupMatrixConfig::rowDepthTargetGroup, shared::fourCharCode("dpth"), r};
                registerGroupModTarget(e, ids[r], "Mod Depth", "Row " + std::to_string(r + 1),
                                       false);
            }
        }
    };

    // ---- Sources ---------------------------------------------------------------------------

    struct Sources
    {
        // One output per LFO slot, with the same index as the slot in `attachSourceValues`.
        struct LFOSources
        {
            std::array<SourceIdentifier, 4> ids{};
            template <typename EngineT> explicit LFOSources(EngineT* e)
            {
                for (std::uint32_t i = 0; i < ids.size(); ++i)
                {
                    ids[i] = {shared::fourCharCode("grlf"), shared::fourCharCode("outp"), i};
                    registerGroupModSource(e, ids[i], "GLFO", "GLFO " + std::to_string(i + 1));
                }
            }
        };
        struct MIDICCSources
        {
            // The index is the controller number itself, 0 to 127, so it also indexes the part's
            // controller values directly.
            std::array<SourceIdentifier, 128> ids{};
            template <typename EngineT> explicit MIDICCSources(EngineT* e)
            {
                for (std::uint32_t k = 0; k < ids.size(); ++k)
                {
                    ids[k] = {shared::fourCharCode("gncc"), shared::fourCharCode("m1cc"), k};
                    // Three digits for each controller, from "CC 000" to "CC 127".
                    registerGroupModSource(e, ids[k], "MIDI CCs",
                                           group_endpoint_detail::threeDigits("CC ", k));
                }
            }
        };
        struct KeyTrackingSources
        {
            // The positions matter: `attachKeyTrackingSources` and `sourceValue` bind 0 to 5 and 9
            // by number, so a code inserted in the middle would shift values to the wrong
            // identifiers.
            static constexpr std::array<const char*, 10> codes{
                "lpit", "hpit", "apit", "lkey", "hkey", "akey", "lmky", "hmky", "amky", "vcnt"};
            std::array<SourceIdentifier, 10> ids{};
            template <typename EngineT> explicit KeyTrackingSources(EngineT* e)
            {
                for (std::size_t k = 0; k < ids.size(); ++k)
                    ids[k] = {shared::fourCharCode("gkap"), shared::fourCharCode(codes[k]), 0};
                // The three MIDI-key identifiers exist but are never offered.
                const char* names[7]{"Low Key+PB+Glide", "High Key+PB+Glide", "Last Key+PB+Glide",
                                     "Low Key",          "High Key",          "Last Key",
                                     "Voice Count"};
                // Maps the seven names to their places in `ids`. The first six coincide, and k =
                // 6, "Voice Count", goes to 9, which steps over the MIDI-key identifiers at 6, 7
                // and 8.
                const std::size_t registered[7]{0, 1, 2, 3, 4, 5, 9};
                for (std::size_t k = 0; k < 7; ++k)
                    registerGroupModSource(e, ids[registered[k]], "KeyTracking", names[k]);
            }
        };
        // Single values, told apart by their second code with index 0. The mod wheel reads the
        // same stored value as controller 1 of the controller family, but it is a separate
        // identifier with its own default lag.
        struct MIDISources
        {
            SourceIdentifier modWheel{shared::fourCharCode("gmid"), shared::fourCharCode("modw"),
                                      0};
            SourceIdentifier channelAT{shared::fourCharCode("gmid"), shared::fourCharCode("chat"),
                                       0};
            SourceIdentifier pitchBend{shared::fourCharCode("gmid"), shared::fourCharCode("pb11"),
                                       0};
            template <typename EngineT> explicit MIDISources(EngineT* e)
            {
                registerGroupModSource(e, modWheel, "MIDI", "Mod Wheel");
                registerGroupModSource(e, channelAT, "MIDI", "Channel AT");
                registerGroupModSource(e, pitchBend, "MIDI", "Pitch Bend");
            }
        };
        struct PhasorSources
        {
            std::array<SourceIdentifier, 4> ids{};
            template <typename EngineT> explicit PhasorSources(EngineT* e)
            {
                for (std::uint32_t i = 0; i < ids.size(); ++i)
                {
                    // The index selects the phasor's value when binding, and the names run from
                    // "Phasor A" to "Phasor D".
                    ids[i] = {shared::fourCharCode("gtsp"), shared::fourCharCode("phsr"), i};
                    registerGroupModSource(e, ids[i], "Phasors",
                                           "Phasor " + group_endpoint_detail::letter(i));
                }
            }
        };
        // The two channels of a follower share the group code and the index and differ only in the
        // second code, so a lookup has to compare the whole identifier.
        struct EnvelopeFollowerSources
        {
            std::array<SourceIdentifier, 2> left{};
            std::array<SourceIdentifier, 2> right{};
            template <typename EngineT> explicit EnvelopeFollowerSources(EngineT* e)
            {
                for (std::uint32_t f = 0; f < 2; ++f)
                {
                    left[f] = {shared::fourCharCode("gef"), shared::fourCharCode("efsL"), f};
                    right[f] = {shared::fourCharCode("gef"), shared::fourCharCode("efsR"), f};
                    // Follower 0 gives "Envelope Follower A Left" and "Envelope Follower A Right".
                    const auto name = "Envelope Follower " + group_endpoint_detail::letter(f);
                    registerGroupModSource(e, left[f], "Audio", name + " Left");
                    registerGroupModSource(e, right[f], "Audio", name + " Right");
                }
            }
        };
        struct MacroSources
        {
            std::array<SourceIdentifier, 16> ids{};
            template <typename EngineT> explicit MacroSources(EngineT* e)
            {
                for (std::uint32_t m = 0; m < ids.size(); ++m)
                {
                    ids[m] = {shared::fourCharCode("gmac"), shared::fourCharCode("mcro"), m};
                    // Without an engine the lambdas are not made and their bodies are not compiled
                    // for the group, so the group type need not be complete in that case.
                    if constexpr (group_endpoint_detail::registers<EngineT>)
                        registerGroupModSource(
                            e, ids[m],
                            [](const engine::Group&, const SourceIdentifier&)
                            { return std::string{"Macro"}; },
                            [](const auto& g, const SourceIdentifier& id) -> std::string
                            {
                                // A group outside a part, or a part without macros, has no macro
                                // names. The name is read from the part on each call, so a renamed
                                // macro shows its new name the next time it is asked for.
                                const auto* part = g.parentPart.get();
                                const auto* macros = part ? part->macroArray() : nullptr;
                                if (!macros || id.index >= 16)
                                    return {};
                                return macros[id.index].name.str();
                            });
                }
            }
        };
        // Summaries of the group's voices. 'vcnt' is also a code of the key-tracking family: only
        // the group code separates the two, and they are bound to different values of the group
        // (`soundingVoices` here, `voiceCountValue` there).
        struct SubordinateVoiceSources
        {
            SourceIdentifier anyGate{shared::fourCharCode("gvoc"), shared::fourCharCode("avgt"), 0};
            SourceIdentifier anySounding{shared::fourCharCode("gvoc"), shared::fourCharCode("avsd"),
                                         0};
            SourceIdentifier voiceCount{shared::fourCharCode("gvoc"), shared::fourCharCode("vcnt"),
                                        0};
            SourceIdentifier gatedCount{shared::fourCharCode("gvoc"), shared::fourCharCode("vgct"),
                                        0};
            template <typename EngineT> explicit SubordinateVoiceSources(EngineT* e)
            {
                registerGroupModSource(e, anyGate, "Voices", "Any Gate");
                registerGroupModSource(e, anySounding, "Voices", "Any Sounding");
                registerGroupModSource(e, voiceCount, "Voices", "Voices");
                registerGroupModSource(e, gatedCount, "Voices", "Gated Voices");
            }
        };

        // Members are constructed in the order declared, so this order is also the order of
        // registration. These eight families register 4 + 128 + 7 + 3 + 4 + 4 + 16 + 4 = 170
        // sources; the constructor body adds 5 envelopes and 4 random values, which makes 179.
        LFOSources lfoSources;
        MIDICCSources midiCCSources;
        KeyTrackingSources keyTrackingSources;
        MIDISources midiSources;
        // Empty until the constructor body fills it.
        std::array<SourceIdentifier, 5> groupEGSources{};
        PhasorSources phasorSources;
        std::array<SourceIdentifier, 4> randomSources{};
        EnvelopeFollowerSources envelopeFollowerSources;
        MacroSources macroSources;
        SubordinateVoiceSources subordinateVoiceSources;
        // What a source reads when its LFO slot runs nothing or the group has no part. The matrix
        // keeps the address, so the value must stay zero and the object must outlive the binding.
        float zeroValue{0.f};

        template <typename EngineT>
        explicit Sources(EngineT* e)
            : lfoSources(e), midiCCSources(e), keyTrackingSources(e), midiSources(e),
              phasorSources(e), envelopeFollowerSources(e), macroSources(e),
              subordinateVoiceSources(e)
        {
            for (std::uint32_t k = 0; k < groupEGSources.size(); ++k)
            {
                // Shifting k by eight bits changes the third character of the code, so the
                // envelopes are 'eg1 ' to 'eg5 ' and the index is 0 for all of them. Code that
                // needs the envelope's number must therefore compare identifiers and cannot read
                // it from the index.
                groupEGSources[k] = {shared::fourCharCode("greg"),
                                     shared::fourCharCode("eg1 ") + (k << 8), 0};
                registerGroupModSource(e, groupEGSources[k], "Group EG",
                                       "GEG" + std::to_string(k + 1));
            }
            for (std::uint32_t i = 0; i < randomSources.size(); ++i)
            {
                randomSources[i] = {shared::fourCharCode("grng"), shared::fourCharCode("rnds"), i};
                // The function form is needed because the name contains the present style, and the
                // engine test keeps its lambdas from being made for nothing.
                if constexpr (group_endpoint_detail::registers<EngineT>)
                    registerGroupModSource(
                        e, randomSources[i],
                        [](const engine::Group&, const SourceIdentifier&)
                        { return std::string{"Random"}; },
                        [](const auto& g, const SourceIdentifier& id) -> std::string
                        {
                            // An index without a random slot gives an empty name.
                            if (id.index >= g.miscSourceStorage.randoms.size())
                                return {};
                            // Slot 0 gives "Rnd A " followed by the name of the style the group
                            // uses at the time of the call.
                            return "Rnd " + group_endpoint_detail::letter(id.index) + " " +
                                   randomStyleName(g.miscSourceStorage.randoms[id.index].style);
                        });
            }
        }
    };

    // ---- The endpoints object --------------------------------------------------------------

    std::array<EGTarget, 5> egTargets;
    std::array<LFOTarget, 4> lfoTargets;
    std::array<ProcessorTarget, 4> processorTargets;
    // The target arrays above, this output and the row depths are built in the order declared and
    // register 55 + 76 + 44 + 2 + 18 = 195 targets.
    OutputTarget outputTarget;
    SelfModTarget selfModTarget;
    Sources sources;

    /// With an engine every group endpoint is registered (once per engine); with null nothing.
    template <typename EngineT>
    explicit GroupMatrixEndpoints(EngineT* e)
        : egTargets{EGTarget(e, 0), EGTarget(e, 1), EGTarget(e, 2), EGTarget(e, 3), EGTarget(e, 4)},
          lfoTargets{LFOTarget(e, 0), LFOTarget(e, 1), LFOTarget(e, 2), LFOTarget(e, 3)},
          processorTargets{ProcessorTarget(e, 0), ProcessorTarget(e, 1), ProcessorTarget(e, 2),
                           ProcessorTarget(e, 3)},
          outputTarget(e), selfModTarget(e), sources(e)
    {
        // Builds the lag map now, while endpoints are being set up, so that a later first use on
        // another thread finds it ready and does not allocate.
        groupDefaultSourceLags();
    }
    // A bare nullptr has no pointed-to type from which EngineT could be deduced, so this overload
    // passes on a null pointer of type NoEngine.
    explicit GroupMatrixEndpoints(std::nullptr_t) : GroupMatrixEndpoints(noEngine()) {}

    /// The lag in milliseconds the editor gives a group row's source when it is picked: 50 for
    /// the MIDI controllers, 25 for the mod wheel and the macros, 10 for pitch bend. Filled once
    /// per process and never written again, so any thread may read it.
    using SourceLagMap =
        std::unordered_map<SourceIdentifier, std::int32_t, shared::EndpointIdentifierHash>;
    static const SourceLagMap& groupDefaultSourceLags()
    {
        // The initializer of a function-local static runs once even if several threads arrive
        // together, and the others wait for it to finish.
        static const SourceLagMap lags = []
        {
            using shared::fourCharCode;
            SourceLagMap m;
            // The codes must equal those in `MIDICCSources`; here and below a mismatch would not
            // fail, it would only leave a source without its lag.
            for (std::uint32_t k = 0; k < 128; ++k)
                m[{fourCharCode("gncc"), fourCharCode("m1cc"), k}] = 50;
            m[{fourCharCode("gmid"), fourCharCode("modw"), 0}] = 25;
            m[{fourCharCode("gmid"), fourCharCode("pb11"), 0}] = 10;
            // The finished map has 128 + 2 + 16 = 146 entries. A source without an entry, such as
            // channel aftertouch, has no default lag, so readers must allow for a failed lookup.
            for (std::uint32_t k = 0; k < 16; ++k)
                m[{fourCharCode("gmac"), fourCharCode("mcro"), k}] = 25;
            return m;
        }();
        return lags;
    }

    // ---- Polarity --------------------------------------------------------------------------

    /// 0 unipolar, 1 bipolar, 2 negative, from the group's present settings.
    template <typename GroupT>
    static std::int32_t sourcePolarity(const GroupT& g, const SourceIdentifier& id)
    {
        using shared::fourCharCode;
        if (id.gid == fourCharCode("grlf") && id.tid == fourCharCode("outp"))
        {
            // The index is tested before it selects one of the four modulator slots; an unknown
            // LFO counts as unipolar.
            if (id.index > 3)
                return 0;
            return lfoSourcePolarity(g.modulatorStorage[id.index]);
        }
        if (id.gid == fourCharCode("grng") && id.tid == fourCharCode("rnds"))
        {
            if (id.index > 3)
                return 0;
            // The answer depends on the style chosen for that slot, so it has to be asked for
            // again after the style changes.
            return randomSourcePolarity(g.miscSourceStorage.randoms[id.index].style);
        }
        if (id.gid == fourCharCode("gmac") && id.tid == fourCharCode("mcro"))
        {
            const auto* macros = g.parentPart ? g.parentPart->macroArray() : nullptr;
            // A group without a part, or a part without macros, is treated as unipolar and not
            // dereferenced.
            if (id.index > 15 || !macros)
                return 0;
            // Mode 1 is the only bipolar one; any other mode counts as unipolar.
            return macros[id.index].mode == 1 ? 1 : 0;
        }
        // The voice count cannot go below zero and is unipolar. Every other identifier of this
        // family answers bipolar, including the MIDI-key ones that are not offered.
        if (id.gid == fourCharCode("gkap"))
            return id.tid == fourCharCode("vcnt") && id.index == 0 ? 0 : 1;
        if (id.gid == fourCharCode("gmid") && id.tid == fourCharCode("pb11") && id.index == 0)
            return 1;
        // Everything else, such as controllers, envelopes and phasors, is unipolar. The returns
        // written in this function give 0 or 1, so a negative polarity can come only from the LFO
        // and random helpers.
        return 0;
    }

    // ---- Binding ---------------------------------------------------------------------------

    /// The one value every pre-filled endpoint reads until the group binds it.
    static float* sharedZero() noexcept
    {
        // A single value for all matrices of the process. It is not const because `bindBaseValue`
        // takes a writable pointer, but nothing may write through it: that would move every
        // endpoint still waiting for its binding.
        static float zero{0.f};
        return &zero;
    }

    /// Enters every registered group source and target the matrix does not hold yet into its
    /// maps, pointing at one shared zero, so that later bindings only overwrite entries.
    template <typename EngineT>
    static void attachAllEndpointsToZero(GroupMatrix& matrix, const EngineT& engine)
    {
        // An endpoint the group has bound already keeps its binding.
        for (const auto& [id, reg] : engine.endpoints.groupModSources)
            if (!matrix.isSourceBound(id))
                matrix.bindSource(id, sharedZero());
        // Targets have a base value in place of a source value, so a separate test and a separate
        // bind call are used. Without the test, a second pre-fill would replace a group's real
        // values by zero.
        for (const auto& [id, reg] : engine.endpoints.groupModTargets)
            if (!matrix.isBaseValueBound(id))
                matrix.bindBaseValue(id, sharedZero());
    }

    /// Points every bound group source at its value in the group (or its part): LFO outputs by
    /// the slot's kind (zero for a slot that runs nothing), controllers, key tracking, macros,
    /// envelopes, random values, phasors, envelope followers, MIDI values and voice summaries.
    /// A group without a part reads zero for the part's values.
    template <typename GroupT>
    static void attachSourceValues(const Sources& s, GroupMatrix& m, const GroupT& g)
    {
        // The zero of the endpoints object, not the shared one, so a source bound to it counts as
        // bound by its group.
        const float* zero = &s.zeroValue;
        for (std::size_t i = 0; i < s.lfoSources.ids.size(); ++i)
        {
            const auto& slot = g.slots[i];
            // Kinds up to 2 produce an output; kind 3 and above leave the slot idle. The kind is
            // read only while binding, so after a slot changes between running and idle the
            // sources must be bound again.
            const bool runs = static_cast<std::int32_t>(slot.kind) <= 2;
            m.bindSource(s.lfoSources.ids[i], runs ? &slot.output : zero);
        }
        // May be null. The controllers, macros and MIDI values belong to the part, while all other
        // sources here are read from the group itself.
        const auto* part = g.parentPart.get();
        for (std::size_t k = 0; k < s.midiCCSources.ids.size(); ++k)
            m.bindSource(s.midiCCSources.ids[k], part ? &part->midiControllers[k] : zero);
        attachKeyTrackingSources(s.keyTrackingSources, m, g);
        // The macros need a test of their own, since a part may have no macro array.
        const auto* macros = part ? part->macroArray() : nullptr;
        for (std::size_t k = 0; k < s.macroSources.ids.size(); ++k)
            m.bindSource(s.macroSources.ids[k], macros ? &macros[k].value : zero);
        // Position k stands for envelope k, which the identifiers express in their code and not in
        // their index.
        for (std::size_t k = 0; k < s.groupEGSources.size(); ++k)
            m.bindSource(s.groupEGSources[k], &g.envelopes[k].output);
        for (std::size_t k = 0; k < s.randomSources.size(); ++k)
            m.bindSource(s.randomSources[k], &g.randomValues[k]);
        for (std::size_t k = 0; k < s.phasorSources.ids.size(); ++k)
            m.bindSource(s.phasorSources.ids[k], &g.phasors.values[k]);
        for (std::size_t f = 0; f < 2; ++f)
        {
            // Output 0 is the left channel and output 1 the right.
            m.bindSource(s.envelopeFollowerSources.left[f], &g.followers[f].outputs[0]);
            m.bindSource(s.envelopeFollowerSources.right[f], &g.followers[f].outputs[1]);
        }
        // Controller 1 is the mod wheel in the MIDI standard, so this reads the same value as the
        // source "CC 001".
        m.bindSource(s.midiSources.modWheel, part ? &part->midiControllers[1] : zero);
        m.bindSource(s.midiSources.channelAT, part ? &part->channelPressure : zero);
        m.bindSource(s.midiSources.pitchBend, part ? &part->smoothedPitchBend : zero);
        const auto& v = s.subordinateVoiceSources;
        m.bindSource(v.anyGate, &g.anyGated);
        m.bindSource(v.anySounding, &g.anySounding);
        m.bindSource(v.voiceCount, &g.soundingVoices);
        m.bindSource(v.gatedCount, &g.gatedVoices);
    }
    /// The value `attachSourceValues` binds source `id` to, found from the identifier's family
    /// and index without the matrix's maps (a binding by code); null for an identifier it does
    /// not bind (the three MIDI-key identifiers, anything unknown).
    template <typename GroupT>
    static const float* sourceValue(const Sources& s, const SourceIdentifier& id,
                                    const GroupT& g) noexcept
    {
        // The same address that `attachSourceValues` uses, so both ways of binding give equal
        // pointers even for an idle source.
        const float* zero = &s.zeroValue;
        const auto* part = g.parentPart.get();
        const auto i = static_cast<std::size_t>(id.index);
        // The range is tested before the array is read, and then the whole identifier is compared,
        // because a matching group code and index do not yet prove that the second code matches.
        const auto is = [&id](const auto& ids, std::size_t k)
        { return k < ids.size() && id == ids[k]; };
        // The group code picks the family first, so an identifier is compared with a few
        // candidates and not with all of the sources. Each family below returns by itself, and an
        // unknown member of a known family gives null.
        if (id.gid == s.lfoSources.ids[0].gid)
        {
            if (!is(s.lfoSources.ids, i))
                return nullptr;
            const auto& slot = g.slots[i];
            // The same rule as in `attachSourceValues`; if one changes, the other must change with
            // it.
            return static_cast<std::int32_t>(slot.kind) <= 2 ? &slot.output : zero;
        }
        if (id.gid == s.midiCCSources.ids[0].gid)
            return is(s.midiCCSources.ids, i) ? (part ? &part->midiControllers[i] : zero) : nullptr;
        if (id.gid == s.keyTrackingSources.ids[0].gid)
        {
            const auto& k = s.keyTrackingSources.ids;
            // In the order of the first six key-tracking identifiers, so position j serves both
            // arrays.
            const float* values[]{&g.lowestPitch, &g.highestPitch, &g.latestPitch,
                                  &g.lowestKey,   &g.highestKey,   &g.latestKey};
            for (std::size_t j = 0; j < 6; ++j)
                if (id == k[j])
                    return values[j];
            // Position 9 is the voice count. The MIDI-key identifiers at 6 to 8 match neither test
            // and give null.
            return id == k[9] ? &g.voiceCountValue : nullptr;
        }
        if (id.gid == s.macroSources.ids[0].gid)
        {
            if (!is(s.macroSources.ids, i))
                return nullptr;
            // Null without a part as well as for a part without macros; the source then reads zero
            // and still counts as known.
            const auto* macros = part ? part->macroArray() : nullptr;
            return macros ? &macros[i].value : zero;
        }
        if (id.gid == s.groupEGSources[0].gid)
        {
            // The envelope number is part of the second code and the index is 0, so the position
            // has to be found by comparison: 'eg3 ' matches at k = 2.
            for (std::size_t k = 0; k < s.groupEGSources.size(); ++k)
                if (id == s.groupEGSources[k])
                    return &g.envelopes[k].output;
            return nullptr;
        }
        if (id.gid == s.randomSources[0].gid)
            return is(s.randomSources, i) ? &g.randomValues[i] : nullptr;
        if (id.gid == s.phasorSources.ids[0].gid)
            return is(s.phasorSources.ids, i) ? &g.phasors.values[i] : nullptr;
        if (id.gid == s.envelopeFollowerSources.left[0].gid)
        {
            // Left and right carry the same index, so a right-hand identifier fails this full
            // comparison and is matched by the next one.
            if (is(s.envelopeFollowerSources.left, i))
                return &g.followers[i].outputs[0];
            return is(s.envelopeFollowerSources.right, i) ? &g.followers[i].outputs[1] : nullptr;
        }
        if (id.gid == s.midiSources.modWheel.gid)
        {
            if (id == s.midiSources.modWheel)
                return part ? &part->midiControllers[1] : zero;
            if (id == s.midiSources.channelAT)
                return part ? &part->channelPressure : zero;
            if (id == s.midiSources.pitchBend)
                return part ? &part->smoothedPitchBend : zero;
            return nullptr;
        }
        // No test of the group code is needed for the last family: an identifier that belongs to
        // none of the families also arrives here, fails the four comparisons and gives null.
        const auto& v = s.subordinateVoiceSources;
        if (id == v.anyGate)
            return &g.anyGated;
        if (id == v.anySounding)
            return &g.anySounding;
        if (id == v.voiceCount)
            return &g.soundingVoices;
        if (id == v.gatedCount)
            return &g.gatedVoices;
        return nullptr;
    }

    /// The key-tracking step: lowest, highest and last pitch and key, and the voice count. The
    /// three MIDI-key identifiers are not bound.
    template <typename GroupT>
    static void attachKeyTrackingSources(const Sources::KeyTrackingSources& k, GroupMatrix& m,
                                         const GroupT& g)
    {
        // The numbers are positions in `KeyTrackingSources::codes`, and `sourceValue` has to use
        // the same pairs.
        m.bindSource(k.ids[0], &g.lowestPitch);
        m.bindSource(k.ids[1], &g.highestPitch);
        m.bindSource(k.ids[2], &g.latestPitch);
        m.bindSource(k.ids[3], &g.lowestKey);
        m.bindSource(k.ids[4], &g.highestKey);
        m.bindSource(k.ids[5], &g.latestKey);
        // Position 9, because 6 to 8 are the MIDI-key identifiers left unbound.
        m.bindSource(k.ids[9], &g.voiceCountValue);
    }

    /// Binds every group target after `prepare`: output amplitude (0 and up) and pan (-1..1),
    /// each processor slot's mix, level and float parameters and each envelope's parameters
    /// through the binders shared with the voice matrix (ranges and flags from the members'
    /// descriptions), each LFO's parameters, and the retrigger inputs (which start from the
    /// record's zero). Sets each record's consumer pointers: the modulated slot when a row
    /// drives the target, else the stored value. Row depths are the matrix's own business.
    /// `m` is the matrix, or its `TargetBinder` in a binding by code.
    template <typename Binder, typename GroupT>
    static void attachTargetBaseValues(GroupMatrixEndpoints& ep, Binder& m, GroupT& g)
    {
        using Bounds = GroupMatrix::Bounds;
        // Binds the stored value and then asks where a consumer should read it. The answer depends
        // on the rows already prepared, which is why `prepare` must come first; for a target no
        // row drives it is the stored value itself, so consumers need no case of their own.
        // Without a third argument the default range of `Bounds` applies.
        const auto bind = [&m](const TargetIdentifier& id, float* value, Bounds range = {})
        {
            m.bindBaseValue(id, value, range);
            return m.valuePointer(id, value);
        };
        auto& out = ep.outputTarget;
        // The amplitude must not fall below zero but has no practical upper limit, hence FLT_MAX.
        out.ampP = bind(out.ampT, &g.outputInfo.amplitude, Bounds{0.f, FLT_MAX});
        out.panP = bind(out.panT, &g.outputInfo.pan, Bounds{-1.f, 1.f});

        // Processor slots and envelopes go through the binders the voice matrix uses.
        for (std::size_t s = 0; s < ep.processorTargets.size(); ++s)
        {
            auto& pt = ep.processorTargets[s];
            // The description goes along with the storage because the ranges of the float
            // parameters depend on the processor loaded. The targets must be bound again when it
            // changes.
            attachProcessorTargetBaseValues(m, pt.ids, pt.values, g.processorStorage[s],
                                            g.processorDescription[s]);
        }

        for (std::size_t l = 0; l < ep.lfoTargets.size(); ++l)
        {
            auto& lt = ep.lfoTargets[l];
            auto& ms = g.modulatorStorage[l];
            auto& c = ms.curveLfoStorage;
            auto& e = ms.envLfoStorage;
            // Paired by position with `LFOTarget::entries`: 2 is the retrigger, which has no
            // stored value and uses the record's zero, 8 is the step smoothing, 9 to 18 are the
            // envelope values. An entry added to the table needs its member at the same place
            // here, since a missing one would be a null pointer.
            float* members[LFOTarget::count]{&ms.rate,  &ms.amplitude, &lt.zeroValue,
                                             &c.deform, &c.angle,      &c.delay,
                                             &c.attack, &c.release,    &ms.stepLfoStorage.smooth,
                                             &e.delay,  &e.attack,     &e.hold,
                                             &e.decay,  &e.sustain,    &e.release,
                                             &e.aShape, &e.dShape,     &e.rShape,
                                             &e.rateMul};
            // Bound for all 19 entries whatever the present shape is, so a row aimed at a
            // parameter of another shape still has a valid place to write.
            for (std::size_t t = 0; t < LFOTarget::count; ++t)
                lt.values[t] = bind(lt.ids[t], members[t]);
        }

        for (std::size_t k = 0; k < ep.egTargets.size(); ++k)
        {
            auto& et = ep.egTargets[k];
            // Passes the record's zero as well, for the retrigger input, which has no counterpart
            // in the envelope's storage.
            attachEnvelopeTargetBaseValues(m, et.ids, et.values, et.zeroValue, g.egStorage[k]);
        }
    }

    /// The metadata of the group's matrix (engine-to-editor message 12) from the group
    /// registries of `engine`.
    template <typename GroupT, typename EngineT>
    static MatrixMetadata buildMetadata(const GroupT& g, const EngineT& engine)
    {
        // `sourcePolarity` is a template and cannot be passed by name without choosing its group
        // type; the lambda fixes it. The polarities come from the group's present settings, so the
        // metadata must be built again when those change.
        return buildMatrixMetadata(g, engine.endpoints.groupModTargets,
                                   engine.endpoints.groupModSources, groupSortCodes,
                                   [](const GroupT& owner, const SourceIdentifier& id)
                                   { return sourcePolarity(owner, id); });
    }

  private:
    // Gives the null pointer a type, so the constructor template can deduce NoEngine and drop the
    // registration code.
    static group_endpoint_detail::NoEngine* noEngine() noexcept { return nullptr; }

    // A named return type: the registration functions above call this before its body is seen.
    template <typename Id>
    static std::function<std::string(const engine::Group&, const Id&)> textFn(std::string text)
    {
        // The function owns its copy of the text, so the caller's string may be a temporary. Each
        // call returns a fresh copy and ignores the group and the identifier.
        return [text = std::move(text)](const engine::Group&, const Id&) { return text; };
    }
};
} // namespace klvn::modulation
