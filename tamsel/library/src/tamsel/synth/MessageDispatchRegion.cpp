/*
 * The region paths of the message dispatcher: "/region&/..." queries that read one opcode value
 * of the region at that position of the engine's region list, and the few setters that change
 * one (loop mode, pitch key centre, filter type, LFO waves).
 *
 * Every path is silent when the region index is not below the region count. Fractions stored
 * for percent opcodes go out multiplied by 100; some stored floats go out as truncated
 * integers; enumerations go out by name, and a stored number outside the names is not
 * answered.
 */
#include "tamsel/synth/MessageDispatch.h"

#include "tamsel/messages/MessageCodec.h"
#include "tamsel/parser/OpcodeValue.h"
#include "tamsel/region/Region.h"

#include <cstdint>
#include <optional>

namespace sfz
{
// A named namespace rather than an anonymous one: in unity builds this file shares one unit with
// others, and their file-local names must not meet these.
namespace region_paths
{
using Context = MessageContext;

// ----------------------------------------------------------------------------------------------
// Generic readers of plain region fields.

enum class As
{
    // The kinds choose both the reply type and the cast made before it, so one field can be sent
    // in a type other than the one it is stored in.
    Float,
    Percent,
    // The fraction is cut off, not rounded: a stored 3.7 goes out as 3 and -3.7 as -3.
    Truncated,
    Int32,
    Int64,
    Flag,
};

// The readers below pass a template constant for the kind, but the switch is an ordinary one, so
// each field type used must be convertible to float, to both integer types and to bool, even for
// the cases it never takes.
template <class T> void replyAs(const Context& c, As as, const T& value) noexcept
{
    switch (as)
    {
    case As::Float:
        c.replyFloat(static_cast<float>(value));
        break;
    case As::Percent:
        // The scaling happens in replyPercent, so the stored fraction is passed on as it is: 0.25
        // is sent as 25.
        c.replyPercent(static_cast<float>(value));
        break;
    case As::Truncated:
        c.replyTruncated(static_cast<float>(value));
        break;
    case As::Int32:
        c.replyInt32(static_cast<std::int32_t>(value));
        break;
    case As::Int64:
        c.replyInt64(static_cast<std::int64_t>(value));
        break;
    case As::Flag:
        c.replyFlag(static_cast<bool>(value));
        break;
    }
}

// The member and the kind are template arguments, not function arguments, so each instantiation is
// a plain function with the signature of MessageEntry::action and its address can stand in the
// table.
template <auto Member, As Kind> void field(Context& c) noexcept
{
    // A region index beyond the list gives null and ends here without a reply; the other readers
    // follow the same rule.
    if (const Region* r = c.region())
        replyAs(c, Kind, r->*Member);
}

/// An optional field: its value, or "N" when absent.
template <auto Member, As Kind> void optionalField(Context& c) noexcept
{
    // Two kinds of absence stay apart here: a missing region sends nothing, while an existing
    // region without the value sends "N".
    if (const Region* r = c.region())
    {
        // The test asks whether a value is held, not whether it is nonzero, so a held 0 is
        // answered with 0 and not with "N".
        if (const auto& value = r->*Member)
            replyAs(c, Kind, *value);
        else
            c.replyNil();
    }
}

/// A controller map read with its default for controller index 1.
template <auto Member, As Kind> void ccWithDefault(Context& c) noexcept
{
    // A controller without an entry is answered with the map's default, so the client cannot tell
    // it from an entry of that value. An index such as 4000000000 fits the path's 32 bits but not
    // an int, becomes -1 and also gets the default.
    if (const Region* r = c.region())
        replyAs(c, Kind, (r->*Member).getWithDefault(c.ccIndex(1)));
}

// Both bounds travel in one reply, low first, so a client cannot see the low bound of one state
// paired with the high bound of another.
template <auto Member> void rangeFloat(Context& c) noexcept
{
    if (const Region* r = c.region())
        c.replyFloatPair((r->*Member).low, (r->*Member).high);
}

// The integer twin of rangeFloat. The bounds are converted to 32 bits by the call itself, which
// suits keys and programs; the sample positions of loop_range have their own 64-bit reader.
template <auto Member> void rangeInt(Context& c) noexcept
{
    if (const Region* r = c.region())
        c.replyInt32Pair((r->*Member).low, (r->*Member).high);
}

/// A controller map of ranges: the entry for index 1, or "N" when there is none.
template <auto Member> void ccRangeOrNil(Context& c) noexcept
{
    if (const Region* r = c.region())
    {
        // The lookup without a default is what makes "N" possible here. The "cc_range&" entry of
        // the table uses getWithDefault instead and answers for every controller.
        if (const auto range = (r->*Member).get(c.ccIndex(1)))
            c.replyFloatPair(range->low, range->high);
        else
            c.replyNil();
    }
}

/// A map of modifier and curve per controller (index 1): the modifier or the curve index, "N"
/// without an entry.
template <auto Member, bool Curve, As Kind> void modifierOrNil(Context& c) noexcept
{
    // Curve is tested with an ordinary if, so both branches are compiled in each instantiation and
    // Kind must be given even where it has no effect: with Curve true the index goes out through
    // replyInt32 whatever Kind says.
    if (const Region* r = c.region())
    {
        const auto& map = r->*Member;
        const int cc = c.ccIndex(1);
        // Presence has to be asked first, because getWithDefault gives the same result for a
        // missing entry as for one that happens to equal the default.
        if (!map.contains(cc))
            c.replyNil();
        else if (Curve)
            c.replyInt32(map.getWithDefault(cc).curve);
        else
            replyAs(c, Kind, map.getWithDefault(cc).modifier);
    }
}

// ----------------------------------------------------------------------------------------------
// Enumerations by name.

const char* loopModeName(const std::optional<LoopBehaviour>& mode) noexcept
{
    // An unset mode is reported by the same name as a stored 0, so a client cannot learn from the
    // reply whether the mode was given.
    if (!mode)
        return "no_loop";
    // The case numbers are the enumerator values of LoopBehaviour; reordering that enumeration
    // without changing the cases would send wrong names. The cast to unsigned turns a negative
    // value into a large one, which lands in the default case.
    switch (static_cast<unsigned>(*mode))
    {
    case 0:
        return "no_loop";
    case 1:
        return "one_shot";
    case 2:
        return "loop_continuous";
    case 3:
        return "loop_sustain";
    default:
        // Null is the signal for loopMode to send nothing.
        return nullptr;
    }
}

// The bound N is deduced from the table itself, so adding a name extends the accepted range with
// no other change. Because the value is unsigned, one comparison also rejects negatives: -1
// arrives as 4294967295.
template <std::size_t N> const char* nameOf(const char* const (&names)[N], unsigned value) noexcept
{
    return value < N ? names[value] : nullptr;
}

// In this and the following tables the position of a name is the number of its enumerator, so a
// name may only be inserted or moved together with the enumeration it mirrors.
constexpr const char* offModeNames[] = {"fast", "normal", "time"};
constexpr const char* triggerNames[] = {"attack", "release", "release_key", "first", "legato"};
constexpr const char* switchVelocityNames[] = {"current", "previous"};
constexpr const char* crossfadeCurveNames[] = {"gain", "power"};
constexpr const char* eqTypeNames[] = {"none", "peak", "lshelf", "hshelf"};
// Positions run from 0 to 23: a stored 13 is sent as "lpf_2p" and 16 as "pink", while 24 finds no
// name and gets no answer. filterType is the reader of this table.
constexpr const char* filterTypeNames[] = {
    "none",   "apf_1p",    "bpf_1p",    "bpf_2p",    "bpf_4p",    "bpf_6p", "brf_1p", "brf_2p",
    "hpf_1p", "hpf_2p",    "hpf_4p",    "hpf_6p",    "lpf_1p",    "lpf_2p", "lpf_4p", "lpf_6p",
    "pink",   "lpf_2p_sv", "hpf_2p_sv", "bpf_2p_sv", "brf_2p_sv", "lsh",    "hsh",    "peq"};

// The table is passed as a reference template argument, which requires an object with static
// storage; the namespace-scope arrays above meet that, a local array would not.
template <auto Member, const auto& Names> void enumName(Context& c) noexcept
{
    if (const Region* r = c.region())
        if (const char* name = nameOf(Names, static_cast<unsigned>(r->*Member)))
            c.replyString(name);
}

// ----------------------------------------------------------------------------------------------
// Controller modulation of the region's targets.

enum class ModPart
{
    // Depth is looked up with ccModDepth, the other three parts with ccModParameters, which is why
    // the readers below split on Depth first.
    Depth,
    Curve,
    Smooth,
    Step,
};

// One reader for the region-wide targets. Percent affects the depth and the step; curve and smooth
// are plain integers and ignore it, although the table macro passes the flag to all four parts.
template <ModId Target, ModPart Part, bool Percent> void ccModulation(Context& c) noexcept
{
    const Region* r = c.region();
    if (r == nullptr)
        return;
    // With Percent, a stored depth of 0.25 is answered as 25; without it, the stored number goes
    // out unchanged.
    const float scale = Percent ? 100.0f : 1.0f;
    const int cc = c.ccIndex(1);
    // The choice is made at compile time, so each instantiation contains a single lookup and a
    // single kind of reply.
    if constexpr (Part == ModPart::Depth)
    {
        if (const auto depth = r->ccModDepth(cc, Target))
            c.replyFloat(*depth * scale);
        else
            c.replyNil();
    }
    else
    {
        // A controller that does not modulate the target has no parameters and is answered with
        // "N" for curve, smooth and step alike, matching the depth query.
        const auto parameters = r->ccModParameters(cc, Target);
        if (!parameters)
            c.replyNil();
        else if constexpr (Part == ModPart::Curve)
            c.replyInt32(parameters->curve);
        else if constexpr (Part == ModPart::Smooth)
            c.replyInt32(parameters->smooth);
        else
            c.replyFloat(parameters->step * scale);
    }
}

/// The cutoff modulation of filter k (index 1) by controller n (index 2); silent when missing.
template <ModPart Part> void cutoffModulation(Context& c) noexcept
{
    const Region* r = c.region();
    // The filter number must be checked before it is narrowed to 8 bits: 256 would otherwise wrap
    // to 0 and the query would answer for the first filter.
    if (r == nullptr || c.indices[1] > 255)
        return;
    const auto filter = static_cast<std::uint8_t>(c.indices[1]);
    // The controller is index 2 here, since the filter number takes index 1:
    // "/region0/filter1/cutoff_cc74" gives the indices 0, 1 and 74.
    const int cc = c.ccIndex(2);
    if constexpr (Part == ModPart::Depth)
    {
        // There is no else branch: a missing modulation leaves the query unanswered, where
        // ccModulation would send "N".
        if (const auto depth = r->ccModDepth(cc, ModId::FilCutoff, filter))
            c.replyFloat(*depth);
    }
    else if (const auto parameters = r->ccModParameters(cc, ModId::FilCutoff, filter))
    {
        // The step is sent as a truncated integer here, while ccModulation sends it as a float; a
        // client has to expect a different type tag for the two paths.
        if constexpr (Part == ModPart::Curve)
            c.replyInt32(parameters->curve);
        else if constexpr (Part == ModPart::Smooth)
            c.replyInt32(parameters->smooth);
        else
            c.replyTruncated(parameters->step);
    }
}

// ----------------------------------------------------------------------------------------------
// Envelopes.

enum class Eg
{
    // These values are compile-time selectors for envelope() and are not stored in a region.
    Amplitude,
    Pitch,
    Filter,
};

// Gives the three envelopes one shape for egCC and egDynamic. The amplitude envelope is a direct
// member and thus never null; the other two are null until the region holds one. The pointer
// refers into the region, so it must not outlive the request.
template <Eg Which> const EGDescription* envelope(const Region& r) noexcept
{
    if constexpr (Which == Eg::Amplitude)
        return &r.amplitudeEG;
    else if constexpr (Which == Eg::Pitch)
        return r.pitchEG ? &*r.pitchEG : nullptr;
    else
        return r.filterEG ? &*r.filterEG : nullptr;
}

// Reads the amplitude envelope directly instead of through envelope(), because that member exists
// in every region and needs no second null check.
template <auto Member, As Kind> void ampeg(Context& c) noexcept
{
    if (const Region* r = c.region())
        replyAs(c, Kind, r->amplitudeEG.*Member);
}

/// "ampeg_vel&<stage>": only index 1 = 2 (velocity to the stage) exists.
template <auto Member, As Kind> void ampegVelocity(Context& c) noexcept
{
    // The key folds the literal 2 of "ampeg_vel2attack" into "&", so "ampeg_vel3attack" reaches
    // the same entry. This check restores the exact name: the indices of
    // "/region0/ampeg_vel2attack" are 0 and 2, and another second number gets no reply.
    if (c.indices[1] != 2)
        return;
    ampeg<Member, Kind>(c);
}

/// The per-controller change of one envelope stage (index 1 the controller), with default: the
/// modifier (start and sustain as percent), or the curve index as a float.
template <Eg Which, auto Member, bool Curve, bool Percent> void egCC(Context& c) noexcept
{
    const Region* r = c.region();
    if (r == nullptr)
        return;
    // The pitch and filter envelopes may be absent; the query is then silent, which differs from a
    // present envelope without an entry for this controller, answered with the map's default.
    const EGDescription* eg = envelope<Which>(*r);
    if (eg == nullptr)
        return;
    const ModifierCurvePair& entry = (eg->*Member).getWithDefault(c.ccIndex(1));
    // Curve wins over Percent: the curve index is never scaled. It goes out as a float, unlike in
    // modifierOrNil, which sends it as an integer.
    if (Curve)
        c.replyFloat(static_cast<float>(entry.curve));
    else
        c.replyFloat(Percent ? entry.modifier * 100.0f : entry.modifier);
}

template <Eg Which> void egDynamic(Context& c) noexcept
{
    if (const Region* r = c.region())
    {
        const EGDescription* eg = envelope<Which>(*r);
        // A region without this envelope answers false instead of staying silent, so the order of
        // the two operands matters: the null test must come before the access.
        c.replyFlag(eg != nullptr && eg->dynamic);
    }
}

// ----------------------------------------------------------------------------------------------
// Filters, equalisers, LFOs, flex envelopes, effect sends.

const FilterDescription* filterAt(const Context& c) noexcept
{
    // The shared lookup of the filter paths. The region has to be checked before its list is
    // touched, and as the index is unsigned, comparing it with the size is enough; an empty list
    // rejects every index.
    const Region* r = c.region();
    if (r == nullptr || c.indices[1] >= r->filters.size())
        return nullptr;
    return &r->filters[c.indices[1]];
}

template <auto Member, As Kind> void filterField(Context& c) noexcept
{
    // The type of the member and the kind of reply are independent, so keytrack and veltrack can
    // go out truncated while cutoff keeps its fraction.
    if (const FilterDescription* filter = filterAt(c))
        replyAs(c, Kind, filter->*Member);
}

template <bool Curve> void filterVeltrackCC(Context& c) noexcept
{
    // A missing filter sends nothing, while an existing filter without an entry for the controller
    // sends "N".
    const FilterDescription* filter = filterAt(c);
    if (filter == nullptr)
        return;
    // Index 1 was used up by the filter number, so the controller is the third number of the path.
    const int cc = c.ccIndex(2);
    if (!filter->veltrackCC.contains(cc))
        c.replyNil();
    else if (Curve)
        c.replyInt32(filter->veltrackCC.getWithDefault(cc).curve);
    else
        c.replyFloat(filter->veltrackCC.getWithDefault(cc).modifier);
}

// Works like filterAt, on the equaliser list; the equaliser readers below rely on its null result
// for silence.
const EQDescription* eqAt(const Context& c) noexcept
{
    const Region* r = c.region();
    if (r == nullptr || c.indices[1] >= r->equalizers.size())
        return nullptr;
    return &r->equalizers[c.indices[1]];
}

template <auto Member> void eqField(Context& c) noexcept
{
    if (const EQDescription* eq = eqAt(c))
        c.replyFloat(eq->*Member);
}

/// "eq&/vel&<target>": only index 2 = 2 exists.
template <auto Member> void eqVelocity(Context& c) noexcept
{
    // The path "/region0/eq1/vel2freq" gives the indices 0, 1 and 2; the last one is the digit of
    // the name and not an address, so it must be exactly 2.
    if (c.indices[2] == 2)
        eqField<Member>(c);
}

/// Point p (index 2) of flex envelope g (index 1): the list entry p + 1.
const FlexEGPoint* flexPointAt(const Context& c) noexcept
{
    const Region* r = c.region();
    if (r == nullptr || c.indices[1] >= r->flexEGs.size())
        return nullptr;
    const auto& points = r->flexEGs[c.indices[1]].points;
    // The sum is made in 64 bits because index 4294967295 plus 1 would wrap to 0 in 32 bits and
    // address the first entry, which these paths otherwise skip.
    const std::uint64_t entry = std::uint64_t{c.indices[2]} + 1;
    // With three entries in the list, points 0 and 1 exist (entries 1 and 2); point 2 asks for
    // entry 3 and gets null.
    if (entry >= points.size())
        return nullptr;
    return &points[entry];
}

template <auto Member> void flexPoint(Context& c) noexcept
{
    if (const FlexEGPoint* point = flexPointAt(c))
        c.replyFloat(point->*Member);
}

template <auto Member> void flexPointCC(Context& c) noexcept
{
    // The controller is the fourth number: "/region0/eg1/point0/time_cc20" gives 0, 1, 0 and 20. A
    // controller without an entry gets the map's default.
    if (const FlexEGPoint* point = flexPointAt(c))
        c.replyFloat((point->*Member).getWithDefault(c.ccIndex(3)));
}

/// The wave of sub-oscillator `sub` of LFO k (index 1), or null when either is missing.
int* lfoWave(const Context& c, std::uint64_t sub) noexcept
{
    // The region is taken as non-const although the context is const, because the returned pointer
    // is also used for writing by setLfoWave.
    Region* r = c.region();
    if (r == nullptr || c.indices[1] >= r->lfos.size())
        return nullptr;
    auto& subs = r->lfos[c.indices[1]].sub;
    // The list of sub-oscillators has its own length for each LFO, so it is checked separately; an
    // LFO with none yields null even for sub 0.
    if (sub >= subs.size())
        return nullptr;
    return &subs[sub].wave;
}

// Takes the result of lfoWave unchecked, so the table lambdas can chain the two calls; a failed
// lookup or a request without arguments leaves the region as it was.
void setLfoWave(const Context& c, int* wave) noexcept
{
    if (wave == nullptr || c.arguments == nullptr)
        return;
    // Reading the integer member of the union is valid because the entries using this setter
    // accept just the tag string "i". Numbers from 0 to 12 are stored as they are; -1 or 13 stores
    // 0 and does not keep the old wave.
    const std::int32_t value = c.arguments[0].i;
    *wave = value >= 0 && value <= 12 ? value : 0;
}

// The union does not say which member it holds, so this may be called only from actions whose
// entry has the tag string "s". Null means there is no text, and the setters then change nothing.
const char* textArgument(const Context& c) noexcept
{
    return c.arguments != nullptr ? c.arguments[0].s : nullptr;
}

// ----------------------------------------------------------------------------------------------
// Paths that need their own reading.

void sampleName(Context& c) noexcept
{
    // A region without a sample answers with an empty string, so silence still means that the
    // region itself is missing.
    if (const Region* r = c.region())
        c.replyString(r->sampleId ? r->sampleId->filename().c_str() : "");
}

void direction(Context& c) noexcept
{
    // The sample is tested before it is asked for its direction; a region without one reports
    // "forward".
    if (const Region* r = c.region())
        c.replyString(r->sampleId && r->sampleId->isReverse() ? "reverse" : "forward");
}

void enabled(Context& c) noexcept
{
    // An end of exactly 0 is what marks a region as disabled; there is no separate flag to read.
    if (const Region* r = c.region())
        c.replyFlag(r->end != 0);
}

void loopMode(Context& c) noexcept
{
    // Both an absent region and an unnamed mode end without a reply.
    if (const Region* r = c.region())
        if (const char* name = loopModeName(r->loop_mode))
            c.replyString(name);
}

void setLoopMode(Context& c) noexcept
{
    Region* r = c.region();
    const char* text = textArgument(c);
    // Both checks come before the write, so a request without text leaves the current mode
    // untouched.
    if (r != nullptr && text != nullptr)
        r->loop_mode = readLoopBehaviour(text);
}

void loopRange(Context& c) noexcept
{
    // The bounds are sent as 64-bit integers, which is why this path does not use rangeInt.
    if (const Region* r = c.region())
        c.replyInt64Pair(r->loop_range.low, r->loop_range.high);
}

void noteSelfmask(Context& c) noexcept
{
    if (const Region* r = c.region())
    {
        const auto mode = static_cast<unsigned>(r->note_selfmask);
        // The reply is true for the stored value 0 and false for 1, the reverse of a plain cast to
        // bool; other values are not answered.
        if (mode <= 1)
            c.replyFlag(mode == 0);
    }
}

void swLast(Context& c) noexcept
{
    if (const Region* r = c.region())
    {
        // The single key takes precedence: when it is set, a range given as well is not reported.
        // The client tells the cases apart by the reply, one integer for a key, two for a range
        // and "N" for neither.
        if (r->sw_last)
            c.replyInt32(*r->sw_last);
        else if (r->keyswitchRangeGiven)
            c.replyInt32Pair(r->keyswitchRange.low, r->keyswitchRange.high);
        else
            c.replyNil();
    }
}

void swLabel(Context& c) noexcept
{
    if (const Region* r = c.region())
    {
        // The test is for presence, so a label that is set but empty is sent as an empty string
        // and not as "N".
        if (r->sw_label)
            c.replyString(r->sw_label->c_str());
        else
            c.replyNil();
    }
}

void setPitchKeycenter(Context& c) noexcept
{
    Region* r = c.region();
    if (r == nullptr || c.arguments == nullptr)
        return;
    const OpcodeValueSpec<std::uint8_t> spec{60, 0, 127, 0};
    // When the conversion yields no value, the key centre becomes 60; it does not keep its former
    // value.
    r->pitch_keycenter =
        applyValueSpec(spec, static_cast<std::int64_t>(c.arguments[0].i)).value_or(60);
}

void filterType(Context& c) noexcept
{
    // The type belongs to the filter and not to the region, so enumName cannot read it; the bounds
    // check of the name table is the same.
    if (const FilterDescription* filter = filterAt(c))
        if (const char* name = nameOf(filterTypeNames, static_cast<unsigned>(filter->type)))
            c.replyString(name);
}

void setFilterType(Context& c) noexcept
{
    const char* text = textArgument(c);
    // filterAt serves purely as a check here, because its result is const. Once it has succeeded,
    // the region is known to exist and index 1 to be inside the list, so the write below needs no
    // further test.
    if (filterAt(c) == nullptr || text == nullptr)
        return;
    Region* r = c.region();
    // A text that is not a known filter name sets the type to none; the previous type is not kept.
    r->filters[c.indices[1]].type = readFilterShape(text).value_or(FilterShape::none);
}

void eqType(Context& c) noexcept
{
    // Mirrors filterType with the four equaliser names: a stored 1 is sent as "peak", while 4 gets
    // no answer.
    if (const EQDescription* eq = eqAt(c))
        if (const char* name = nameOf(eqTypeNames, static_cast<unsigned>(eq->type)))
            c.replyString(name);
}

void effectSend(Context& c) noexcept
{
    const Region* r = c.region();
    const std::uint32_t bus = c.indices[1];
    // Entry 0 of the list is not readable through this path. With three entries, buses 1 and 2 are
    // answered and bus 3 is silent; a stored 0.3 goes out as 30.
    if (r != nullptr && bus != 0 && bus < r->gainToEffect.size())
        c.replyPercent(r->gainToEffect[bus]);
}

using R = Region;
using E = EGDescription;
using F = FilterDescription;
using Q = EQDescription;

// Makes the fourteen controller entries of one envelope. The prefix must be a string literal,
// since it is joined to each suffix by literal concatenation. The last entry has no trailing
// comma, so the use in the table supplies it. Percent is set just for the start and sustain
// modifiers.
#define TAMSEL_EG_CC_PATHS(prefix, which)                                                          \
    {prefix "_attack_cc&", "", egCC<which, &E::ccAttack, false, false>},                           \
        {prefix "_decay_cc&", "", egCC<which, &E::ccDecay, false, false>},                         \
        {prefix "_delay_cc&", "", egCC<which, &E::ccDelay, false, false>},                         \
        {prefix "_hold_cc&", "", egCC<which, &E::ccHold, false, false>},                           \
        {prefix "_release_cc&", "", egCC<which, &E::ccRelease, false, false>},                     \
        {prefix "_start_cc&", "", egCC<which, &E::ccStart, false, true>},                          \
        {prefix "_sustain_cc&", "", egCC<which, &E::ccSustain, false, true>},                      \
        {prefix "_attack_curvecc&", "", egCC<which, &E::ccAttack, true, false>},                   \
        {prefix "_decay_curvecc&", "", egCC<which, &E::ccDecay, true, false>},                     \
        {prefix "_delay_curvecc&", "", egCC<which, &E::ccDelay, true, false>},                     \
        {prefix "_hold_curvecc&", "", egCC<which, &E::ccHold, true, false>},                       \
        {prefix "_release_curvecc&", "", egCC<which, &E::ccRelease, true, false>},                 \
        {prefix "_start_curvecc&", "", egCC<which, &E::ccStart, true, false>},                     \
    {                                                                                              \
        prefix "_sustain_curvecc&", "", egCC<which, &E::ccSustain, true, false>                    \
    }

// Makes the four entries of one modulation target; as above, the prefix must be a literal and the
// comma after the last entry comes from the use.
#define TAMSEL_CC_MOD_PATHS(prefix, target, percent)                                               \
    {prefix "_cc&", "", ccModulation<target, ModPart::Depth, percent>},                            \
        {prefix "_curvecc&", "", ccModulation<target, ModPart::Curve, percent>},                   \
        {prefix "_smoothcc&", "", ccModulation<target, ModPart::Smooth, percent>},                 \
    {                                                                                              \
        prefix "_stepcc&", "", ccModulation<target, ModPart::Step, percent>                        \
    }

// A pattern may appear twice if the tags differ, as with "loop_mode"; a pair of equal pattern and
// tags would give two entries with one key. constinit makes the compiler reject an entry that
// needs run-time initialisation, so the table is ready before any constructor of a static object
// runs.
constinit const MessageEntry entries[] = {
    // Sample and playback window.
    {"/region&/sample", "", sampleName},
    {"/region&/direction", "", direction},
    {"/region&/delay", "", field<&R::delay, As::Float>},
    {"/region&/delay_random", "", field<&R::delay_random, As::Float>},
    {"/region&/delay_cc&", "", ccWithDefault<&R::delayCC, As::Float>},
    {"/region&/offset", "", field<&R::offset, As::Int64>},
    {"/region&/offset_random", "", field<&R::offset_random, As::Int64>},
    {"/region&/offset_cc&", "", ccWithDefault<&R::offsetCC, As::Int64>},
    {"/region&/end", "", field<&R::end, As::Int64>},
    {"/region&/end_cc&", "", ccWithDefault<&R::endCC, As::Int64>},
    {"/region&/enabled", "", enabled},
    {"/region&/count", "", optionalField<&R::count, As::Int64>},
    {"/region&/loop_mode", "", loopMode},
    {"/region&/loop_mode", "s", setLoopMode},
    {"/region&/loop_range", "", loopRange},
    {"/region&/loop_start_cc&", "", ccWithDefault<&R::loopStartCC, As::Int64>},
    {"/region&/loop_end_cc&", "", ccWithDefault<&R::loopEndCC, As::Int64>},
    {"/region&/loop_count", "", optionalField<&R::loop_count, As::Int64>},
    {"/region&/loop_crossfade", "", field<&R::loop_crossfade, As::Float>},
    // Oscillator.
    {"/region&/oscillator_phase", "", field<&R::oscillator_phase, As::Float>},
    {"/region&/oscillator_quality", "", optionalField<&R::oscillator_quality, As::Int32>},
    {"/region&/oscillator_mode", "", field<&R::oscillator_mode, As::Int32>},
    {"/region&/oscillator_multi", "", field<&R::oscillator_multi, As::Int32>},
    {"/region&/oscillator_detune", "", field<&R::oscillator_detune, As::Float>},
    {"/region&/oscillator_mod_depth", "", field<&R::oscillator_mod_depth, As::Percent>},
    // Grouping, outputs and note-off behaviour.
    {"/region&/group", "", field<&R::group, As::Int64>},
    {"/region&/output", "", field<&R::output, As::Int32>},
    {"/region&/off_by", "", optionalField<&R::off_by, As::Int64>},
    {"/region&/off_mode", "", enumName<&R::off_mode, offModeNames>},
    {"/region&/off_time", "", field<&R::off_time, As::Float>},
    {"/region&/note_polyphony", "", optionalField<&R::note_polyphony, As::Int32>},
    {"/region&/note_selfmask", "", noteSelfmask},
    {"/region&/rt_dead", "", field<&R::rt_dead, As::Flag>},
    // Conditions.
    {"/region&/key_range", "", rangeInt<&R::key_range>},
    {"/region&/vel_range", "", rangeFloat<&R::vel_range>},
    {"/region&/bend_range", "", rangeFloat<&R::bend_range>},
    {"/region&/program_range", "", rangeInt<&R::program_range>},
    {"/region&/cc_range&", "",
     [](Context& c) noexcept
     {
         if (const Region* r = c.region())
         {
             // A controller without a condition is answered with the map's default range, so this
             // query has no "N" reply.
             const auto& range = r->cc_range.getWithDefault(c.ccIndex(1));
             c.replyFloatPair(range.low, range.high);
         }
     }},
    {"/region&/chanaft_range", "", rangeFloat<&R::chanaft_range>},
    {"/region&/polyaft_range", "", rangeFloat<&R::polyaft_range>},
    {"/region&/bpm_range", "", rangeFloat<&R::bpm_range>},
    {"/region&/rand_range", "", rangeFloat<&R::rand_range>},
    {"/region&/timer_range", "", rangeFloat<&R::timer_range>},
    {"/region&/use_timer_range", "", field<&R::use_timer_range, As::Flag>},
    {"/region&/seq_length", "", field<&R::seq_length, As::Int64>},
    {"/region&/seq_position", "", field<&R::seq_position, As::Int64>},
    {"/region&/trigger", "", enumName<&R::trigger, triggerNames>},
    {"/region&/start_cc_range&", "", ccRangeOrNil<&R::start_cc_range>},
    {"/region&/trigger_on_note", "", field<&R::trigger_on_note, As::Flag>},
    {"/region&/trigger_on_cc", "", field<&R::trigger_on_cc, As::Flag>},
    // Keyswitches.
    {"/region&/sw_last", "", swLast},
    {"/region&/sw_label", "", swLabel},
    {"/region&/sw_up", "", optionalField<&R::sw_up, As::Int32>},
    {"/region&/sw_down", "", optionalField<&R::sw_down, As::Int32>},
    {"/region&/sw_previous", "", optionalField<&R::sw_previous, As::Int32>},
    {"/region&/sw_vel", "", enumName<&R::sw_vel, switchVelocityNames>},
    // Pedals.
    {"/region&/sustain_sw", "", field<&R::sustain_sw, As::Flag>},
    {"/region&/sostenuto_sw", "", field<&R::sostenuto_sw, As::Flag>},
    {"/region&/sustain_cc", "", field<&R::sustain_cc, As::Int32>},
    {"/region&/sostenuto_cc", "", field<&R::sostenuto_cc, As::Int32>},
    {"/region&/sustain_lo", "", field<&R::sustain_lo, As::Float>},
    {"/region&/sostenuto_lo", "", field<&R::sostenuto_lo, As::Float>},
    // Crossfades.
    {"/region&/xfin_key_range", "", rangeInt<&R::xfin_key_range>},
    {"/region&/xfout_key_range", "", rangeInt<&R::xfout_key_range>},
    {"/region&/xfin_vel_range", "", rangeFloat<&R::xfin_vel_range>},
    {"/region&/xfout_vel_range", "", rangeFloat<&R::xfout_vel_range>},
    {"/region&/xfin_cc_range&", "", ccRangeOrNil<&R::xfin_cc_range>},
    {"/region&/xfout_cc_range&", "", ccRangeOrNil<&R::xfout_cc_range>},
    {"/region&/xf_keycurve", "", enumName<&R::xf_keycurve, crossfadeCurveNames>},
    {"/region&/xf_velcurve", "", enumName<&R::xf_velcurve, crossfadeCurveNames>},
    {"/region&/xf_cccurve", "", enumName<&R::xf_cccurve, crossfadeCurveNames>},

    // Levels.
    {"/region&/volume", "", field<&R::volume, As::Float>},
    {"/region&/amplitude", "", field<&R::amplitude, As::Percent>},
    {"/region&/pan", "", field<&R::pan, As::Percent>},
    {"/region&/width", "", field<&R::width, As::Percent>},
    {"/region&/position", "", field<&R::position, As::Percent>},
    {"/region&/amp_keycenter", "", field<&R::amp_keycenter, As::Int32>},
    {"/region&/amp_keytrack", "", field<&R::amp_keytrack, As::Float>},
    {"/region&/amp_veltrack", "", field<&R::amp_veltrack, As::Percent>},
    {"/region&/amp_veltrack_cc&", "", modifierOrNil<&R::ampVeltrackCC, false, As::Percent>},
    {"/region&/amp_veltrack_curvecc&", "", modifierOrNil<&R::ampVeltrackCC, true, As::Int32>},
    {"/region&/amp_random", "", field<&R::amp_random, As::Float>},
    {"/region&/global_volume", "", field<&R::global_volume, As::Float>},
    {"/region&/master_volume", "", field<&R::master_volume, As::Float>},
    {"/region&/group_volume", "", field<&R::group_volume, As::Float>},
    {"/region&/global_amplitude", "", field<&R::global_amplitude, As::Percent>},
    {"/region&/master_amplitude", "", field<&R::master_amplitude, As::Percent>},
    {"/region&/group_amplitude", "", field<&R::group_amplitude, As::Percent>},
    // Pitch.
    {"/region&/pitch_keycenter", "", field<&R::pitch_keycenter, As::Int32>},
    {"/region&/pitch_keycenter", "i", setPitchKeycenter},
    {"/region&/pitch_keytrack", "", field<&R::pitch_keytrack, As::Truncated>},
    {"/region&/pitch_veltrack", "", field<&R::pitch_veltrack, As::Truncated>},
    {"/region&/pitch_veltrack_cc&", "", modifierOrNil<&R::pitchVeltrackCC, false, As::Float>},
    {"/region&/pitch_veltrack_curvecc&", "", modifierOrNil<&R::pitchVeltrackCC, true, As::Int32>},
    {"/region&/pitch_random", "", field<&R::pitch_random, As::Float>},
    {"/region&/transpose", "", field<&R::transpose, As::Truncated>},
    {"/region&/pitch", "", field<&R::pitch, As::Float>},
    {"/region&/bend_up", "", field<&R::bend_up, As::Float>},
    {"/region&/bend_down", "", field<&R::bend_down, As::Float>},
    {"/region&/bend_step", "", field<&R::bend_step, As::Float>},
    {"/region&/bend_smooth", "", field<&R::bend_smooth, As::Int32>},
    // Controller modulation.
    TAMSEL_CC_MOD_PATHS("/region&/volume", ModId::Volume, false),
    TAMSEL_CC_MOD_PATHS("/region&/amplitude", ModId::Amplitude, true),
    TAMSEL_CC_MOD_PATHS("/region&/pan", ModId::Pan, true),
    TAMSEL_CC_MOD_PATHS("/region&/width", ModId::Width, true),
    TAMSEL_CC_MOD_PATHS("/region&/position", ModId::Position, true),
    TAMSEL_CC_MOD_PATHS("/region&/pitch", ModId::Pitch, false),

    // Amplitude envelope.
    {"/region&/ampeg_attack", "", ampeg<&E::attack, As::Float>},
    {"/region&/ampeg_decay", "", ampeg<&E::decay, As::Float>},
    {"/region&/ampeg_delay", "", ampeg<&E::delay, As::Float>},
    {"/region&/ampeg_hold", "", ampeg<&E::hold, As::Float>},
    {"/region&/ampeg_release", "", ampeg<&E::release, As::Float>},
    {"/region&/ampeg_start", "", ampeg<&E::start, As::Percent>},
    {"/region&/ampeg_sustain", "", ampeg<&E::sustain, As::Percent>},
    {"/region&/ampeg_depth", "", ampeg<&E::depth, As::Float>},
    {"/region&/ampeg_vel&attack", "", ampegVelocity<&E::vel2attack, As::Float>},
    {"/region&/ampeg_vel&decay", "", ampegVelocity<&E::vel2decay, As::Float>},
    {"/region&/ampeg_vel&delay", "", ampegVelocity<&E::vel2delay, As::Float>},
    {"/region&/ampeg_vel&hold", "", ampegVelocity<&E::vel2hold, As::Float>},
    {"/region&/ampeg_vel&release", "", ampegVelocity<&E::vel2release, As::Float>},
    {"/region&/ampeg_vel&sustain", "", ampegVelocity<&E::vel2sustain, As::Percent>},
    {"/region&/ampeg_vel&depth", "", ampegVelocity<&E::vel2depth, As::Float>},
    {"/region&/ampeg_dynamic", "", ampeg<&E::dynamic, As::Flag>},
    TAMSEL_EG_CC_PATHS("/region&/ampeg", Eg::Amplitude),
    TAMSEL_EG_CC_PATHS("/region&/pitcheg", Eg::Pitch),
    TAMSEL_EG_CC_PATHS("/region&/fileg", Eg::Filter),
    {"/region&/pitcheg_dynamic", "", egDynamic<Eg::Pitch>},
    {"/region&/fileg_dynamic", "", egDynamic<Eg::Filter>},
    // Filters.
    {"/region&/filter&/cutoff", "", filterField<&F::cutoff, As::Float>},
    {"/region&/filter&/resonance", "", filterField<&F::resonance, As::Float>},
    {"/region&/filter&/gain", "", filterField<&F::gain, As::Float>},
    {"/region&/filter&/keycenter", "", filterField<&F::keycenter, As::Int32>},
    {"/region&/filter&/keytrack", "", filterField<&F::keytrack, As::Truncated>},
    {"/region&/filter&/veltrack", "", filterField<&F::veltrack, As::Truncated>},
    {"/region&/filter&/veltrack_cc&", "", filterVeltrackCC<false>},
    {"/region&/filter&/veltrack_curvecc&", "", filterVeltrackCC<true>},
    {"/region&/filter&/type", "", filterType},
    {"/region&/filter&/type", "s", setFilterType},
    {"/region&/filter&/cutoff_cc&", "", cutoffModulation<ModPart::Depth>},
    {"/region&/filter&/cutoff_curvecc&", "", cutoffModulation<ModPart::Curve>},
    {"/region&/filter&/cutoff_smoothcc&", "", cutoffModulation<ModPart::Smooth>},
    {"/region&/filter&/cutoff_stepcc&", "", cutoffModulation<ModPart::Step>},
    // Equalisers.
    {"/region&/eq&/bandwidth", "", eqField<&Q::bandwidth>},
    {"/region&/eq&/frequency", "", eqField<&Q::frequency>},
    {"/region&/eq&/gain", "", eqField<&Q::gain>},
    {"/region&/eq&/vel&freq", "", eqVelocity<&Q::vel2frequency>},
    {"/region&/eq&/vel&gain", "", eqVelocity<&Q::vel2gain>},
    {"/region&/eq&/type", "", eqType},
    // LFOs and flex envelopes.
    {"/region&/lfo&/wave", "",
     [](Context& c) noexcept
     {
         // The query reads sub-oscillator 0; the "wave&" pattern has a setter but no query in this
         // table.
         if (const int* wave = lfoWave(c, 0))
             c.replyInt32(*wave);
     }},
    {"/region&/lfo&/wave", "i", [](Context& c) noexcept { setLfoWave(c, lfoWave(c, 0)); }},
    {"/region&/lfo&/wave&", "i",
     [](Context& c) noexcept { setLfoWave(c, lfoWave(c, c.indices[2])); }},
    {"/region&/eg&/point&/time", "", flexPoint<&FlexEGPoint::time>},
    {"/region&/eg&/point&/level", "", flexPoint<&FlexEGPoint::level>},
    {"/region&/eg&/point&/time_cc&", "", flexPointCC<&FlexEGPoint::ccTime>},
    {"/region&/eg&/point&/level_cc&", "", flexPointCC<&FlexEGPoint::ccLevel>},
    // Effect sends.
    {"/region&/effect&", "", effectSend},
};

} // namespace region_paths

// The extern declaration in the header gives this constant external linkage; without it, a const
// at namespace scope would be local to this unit and the dispatcher could not link to it.
constinit const MessageEntry* const regionMessageEntries = region_paths::entries;
// Counted from the array itself, so a new entry needs no second edit.
constinit const std::size_t numRegionMessageEntries = std::size(region_paths::entries);

#undef TAMSEL_EG_CC_PATHS
#undef TAMSEL_CC_MOD_PATHS
} // namespace sfz
