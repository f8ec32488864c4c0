// The region's opcode table: places in the region that rows store in, the ways rows read and
// store a value, the opcodes whose effect reaches beyond one place, the rows themselves and
// the pattern-hash index over them.
#include "tamsel/region/RegionOpcodes.h"

#include "tamsel/region/Region.h"
#include "tamsel/region/RegionReading.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <type_traits>
#include <utility>

namespace sfz
{
namespace opcode_rows_impl
{
using namespace region_reading;
using Row = RegionOpcodeRow;

// The comparisons need no locale and take a negative char as it comes, which the standard isspace
// would not without a cast.
bool isBlank(char c)
{
    return c == ' ' || c == '\r' || c == '\t' || c == '\n' || c == '\f' || c == '\v';
}

// The result is a view into the caller's own characters, so it must not outlive them. Text made
// only of blanks comes back empty, because the first loop eats it whole and the second then has
// nothing to look at.
std::string_view stripBlanks(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Declared without a body on purpose: it appears only inside decltype, where overload deduction
// splits a member pointer into member and owner and the return type hands back the member's type.
template <typename Member, typename Owner> Member memberType(Member Owner::*);
/// The type of the member a member pointer names.
template <auto Pointer> using MemberType = decltype(memberType(Pointer));

// Places: where in the region a row stores, found for an opcode (null when its numbers are
// refused; a numbered list grows to the number first) and read back without changing anything.

/// A member of the region, or a member of a member (`Path` is a chain of member pointers).
template <auto... Path> struct Member
{
    // The fold applies the pointers from left to right, so a path of two gives
    // (region.*first).*second. The opcode is ignored because such a place does not depend on a
    // number in the name.
    static auto* find(Region& region, const Opcode&) { return &(region.*....*Path); }
    // The plain auto return type makes this a copy of the stored value, not a reference into the
    // region.
    static auto peek(const Region& region, const Opcode&) { return (region.*....*Path); }
};

/// One end of a range member of the region.
template <auto Range> using Low = Member<Range, &MemberType<Range>::low>;
template <auto Range> using High = Member<Range, &MemberType<Range>::high>;

/// A member of filter N or equaliser band N (`List` is the region's list of them).
template <auto List, auto... Path> struct Numbered
{
    using Description = typename MemberType<List>::value_type;

    // Opcode numbers count from 1 and list positions from 0, so filter 2 lives at index 1. The
    // pointer leads into a list that a later opcode may grow, so callers store through it at once
    // and do not keep it.
    static auto* find(Region& region, const Opcode& opcode)
    {
        using Result = decltype(&(std::declval<Description&>().*....*Path));
        // Result spells out the pointer type because both returns of an auto* function must deduce
        // the same type, and a bare nullptr would not.
        const unsigned number = familyNumber(opcode);
        if (!extendIfNecessary(region.*List, number))
            return Result{nullptr};
        // The subtraction relies on extendIfNecessary having accepted the number just above; with
        // 0 the unsigned value would wrap round.
        return &((region.*List)[number - 1].*....*Path);
    }
    // Unlike find, this must leave the list at its present length, so a number beyond it is
    // answered from a default Description. With two filters stored, filter 3 reads as the defaults
    // and the list still holds two.
    static auto peek(const Region& region, const Opcode& opcode)
    {
        const unsigned number = familyNumber(opcode);
        const auto& list = region.*List;
        // The test for at least 1 comes first, so number 0 takes the default branch and number - 1
        // is not worked out for it.
        const Description description =
            number >= 1 && number <= list.size() ? list[number - 1] : Description{};
        // The function returns by value, so the result outlives the local description. The outer
        // parentheses belong to the fold expression and cannot be dropped. With an empty path the
        // result is the whole description.
        return (description.*....*Path);
    }
};

// An empty path is allowed: Filter<> stands for the whole description of filter N, which is how
// FilterController below gets the owner of its map.
template <auto... Path> using Filter = Numbered<&Region::filters, Path...>;
template <auto... Path> using Band = Numbered<&Region::equalizers, Path...>;

/// The entry of the opcode's controller in a per-controller map (`Map`, found in the region
/// or in filter N through `Owner`), or a member of that entry.
template <typename Owner, auto Map, auto... Path> struct PerController
{
    // Two numbers can come from one name. In fil2_veltrack_oncc30 the owner is filter 2, found
    // through Owner, and 30 picks the entry of that filter's map.
    static auto* find(Region& region, const Opcode& opcode)
    {
        using Entry = typename MemberType<Map>::Entry::second_type;
        using Result = decltype(&(std::declval<Entry&>().*....*Path));
        // The owner is looked up before the controller number is tested, so a Filter owner may
        // already have grown the region's list when a missing controller number makes this return
        // null.
        auto* owner = Owner::find(region, opcode);
        const auto cc = controllerNumber(opcode);
        if (!owner || !cc)
            return Result{nullptr};
        return &(((*owner).*Map)[*cc].*....*Path);
    }
    static auto peek(const Region& region, const Opcode& opcode)
    {
        // decltype(auto) keeps what the owner's peek returns: a const reference for WholeRegion,
        // which avoids copying a region, and a value for a filter, which then lives in this
        // variable while its map is read.
        decltype(auto) owner = Owner::peek(region, opcode);
        const auto cc = controllerNumber(opcode);
        const auto& map = owner.*Map;
        // The const region rules out the subscript used in find. A missing controller number falls
        // back on the map's default entry, so there is a value to report in either case.
        const auto entry = cc ? map.getWithDefault(*cc) : map.getDefault();
        return (entry.*....*Path);
    }
};

/// The region itself, as the owner of a per-controller map.
struct WholeRegion
{
    // The address is not null, so for maps held directly by the region only a missing controller
    // number can make PerController::find refuse.
    static Region* find(Region& region, const Opcode&) { return &region; }
    // This must return a reference: PerController::peek binds to it, and a plain auto would copy
    // the entire region for one number.
    static const Region& peek(const Region& region, const Opcode&) { return region; }
};

template <auto Map, auto... Path> using Controller = PerController<WholeRegion, Map, Path...>;
template <auto Map, auto... Path> using FilterController = PerController<Filter<>, Map, Path...>;

// Numbers, flags and enumerators all become double so that rows of different types share one
// reading signature; true gives 1. A double holds whole numbers exactly up to 2 to the 53rd, well
// past 4294967295, the largest whole-number limit in the table.
template <typename T> std::optional<double> asNumber(const T& value)
{
    if constexpr (std::is_enum_v<T>)
        return static_cast<double>(static_cast<std::underlying_type_t<T>>(value));
    else
        return static_cast<double>(value);
}

// An empty optional stays empty here, which keeps "not set" apart from a stored 0. Overload
// resolution prefers this version for optionals because it is the more specialised one.
template <typename T> std::optional<double> asNumber(const std::optional<T>& value)
{
    return value ? asNumber(*value) : std::nullopt;
}

// Each instantiation is a plain function whose address a row can hold. It needs a place whose
// member asNumber can turn into a double; rows made by special and accepted leave this slot at its
// default, and modulation rows set it to null.
template <typename Place>
std::optional<double> storedNumber(const Region& region, const Opcode& opcode)
{
    return asNumber(Place::peek(region, opcode));
}

// T must be the type the row's rules were built with. get_if gives null for another alternative
// and the result is dereferenced unchecked. The value builder deduces T from the rules, which
// keeps the two in step; for special rows the handler and the table line have to be matched by
// hand, as readCount and its U32Spec are.
template <typename T> const OpcodeValueSpec<T>& rulesOf(const Row& row)
{
    return *std::get_if<OpcodeValueSpec<T>>(&row.rules);
}

// Ways of storing.

/// The value under the row's rules; where it does not read, their default or (`Optional`)
/// nothing.
template <typename Place, typename T, bool Optional = false>
bool readValue(Region& region, const Opcode& opcode, const Row& row)
{
    // False means that the numbers in the opcode's name led to no place. Text that does not read
    // is no failure: the default is stored and the result is true, so unreadable text for
    // sample_quality stores 2.
    auto* place = Place::find(region, opcode);
    if (!place)
        return false;
    // In the optional form the place is itself an optional, so text that does not read also clears
    // a value left there by an earlier opcode.
    if constexpr (Optional)
        *place = opcode.readOptional(rulesOf<T>(row));
    else
        *place = opcode.read(rulesOf<T>(row));
    return true;
}

/// A named value read by `Read`; `Default` (when given) where the text is not a name it knows.
template <typename Place, auto Read, auto... Default>
bool readChoice(Region& region, const Opcode& opcode, const Row&)
{
    // The row goes unused here, since the names and the fallback are fixed by the template
    // arguments.
    auto* place = Place::find(region, opcode);
    if (!place)
        return false;
    // With no default, the result of Read is stored just as it comes, as for loop_mode. With one,
    // Read must return an optional; value_or takes a single argument, so a pack of two defaults
    // would not compile.
    if constexpr (sizeof...(Default) == 0)
        *place = Read(opcode.value);
    else
        *place = Read(opcode.value).value_or(Default...);
    return true;
}

/// A bound of a controller range that starts the region: the region then also plays on
/// controller changes.
template <typename Place>
bool readStartCondition(Region& region, const Opcode& opcode, const Row& row)
{
    // The flag is set only after the bound has found its place, so an opcode with a refused
    // controller number does not make the region start on controllers. Text that falls back on the
    // default bound does set it.
    if (!readValue<Place, float>(region, opcode, row))
        return false;
    // Nothing in these rows sets this back to false, so one start condition is enough however many
    // bounds follow.
    region.trigger_on_cc = true;
    return true;
}

/// Where a controller modulation row finds its target.
enum class TargetOwner
{
    Region,
    Filter,
    Equalizer
};

template <TargetOwner Owner>
bool readControllerModulation(Region& region, const Opcode& opcode, const Row& row)
{
    // This key, with the region's id and no index, is final for region targets. For a filter or
    // band it is replaced below, once the number is known to be usable.
    ModKey target(row.target, region.id);
    if constexpr (Owner != TargetOwner::Region)
    {
        const unsigned number = familyNumber(opcode);
        // The filter or band has to exist before a connection names it, so the list is grown here
        // just as a plain value row would grow it. The order of the opcodes for one filter
        // therefore does not matter.
        const bool exists = Owner == TargetOwner::Filter
                                ? extendIfNecessary(region.filters, number)
                                : extendIfNecessary(region.equalizers, number);
        if (!exists)
            return false;
        // The key counts filters and bands from 0: a modulation of cutoff2 gets index 1.
        target = ModKey(row.target, region.id, static_cast<std::uint8_t>(number - 1));
    }
    // Whether the opcode was accepted is decided by processGenericCc, whose answer is passed on
    // unchanged. The rules must be float ones, which the modulation builder ensures by taking only
    // a FloatSpec.
    return region.processGenericCc(opcode, rulesOf<float>(row), target);
}

// Row builders.

template <typename Place, typename T>
constexpr Row value(std::string_view pattern, OpcodeValueSpec<T> rules)
{
    // Place and T are baked into the function's address, so the table needs neither virtual calls
    // nor captured state and can be built at compile time. T is deduced from the rules, so callers
    // name only the place.
    return {pattern, &readValue<Place, T>, rules, &storedNumber<Place>};
}

template <typename Place, typename T>
constexpr Row optionalValue(std::string_view pattern, OpcodeValueSpec<T> rules)
{
    // The third argument selects the form of readValue that stores nothing for unreadable text.
    // The default inside the rules then has no effect on what is stored.
    return {pattern, &readValue<Place, T, true>, rules, &storedNumber<Place>};
}

template <typename Place, auto Read, auto... Default> constexpr Row choice(std::string_view pattern)
{
    // The rules are left empty because readChoice does not look at them.
    return {pattern, &readChoice<Place, Read, Default...>, {}, &storedNumber<Place>};
}

template <typename Place> constexpr Row startCondition(std::string_view pattern, FloatSpec rules)
{
    return {pattern, &readStartCondition<Place>, rules, &storedNumber<Place>};
}

template <TargetOwner Owner = TargetOwner::Region>
constexpr Row modulation(std::string_view stem, FloatSpec rules, ModId target)
{
    // The stem is not a full pattern. The final true marks the row for rowIndex, which enters it
    // once for each controller suffix. The null pointer says that no single stored number can be
    // read back, because the effect is a connection between two keys.
    return {stem, &readControllerModulation<Owner>, rules, nullptr, target, true};
}

/// An opcode the region takes without effect.
constexpr Row accepted(std::string_view pattern)
{
    // A lambda without captures converts to the function pointer the row wants. Returning true
    // reports the opcode as taken, which sets it apart from one that has no row.
    return {pattern, [](Region&, const Opcode&, const Row&) { return true; }};
}

// For handlers that need more than one store. No reading-back function is set, and the rules may
// be left out only if the handler does not call rulesOf.
constexpr Row special(std::string_view pattern, bool (*apply)(Region&, const Opcode&, const Row&),
                      RegionValueRules rules = {})
{
    return {pattern, apply, rules};
}

// Opcodes whose effect reaches beyond one place, or that read their value in their own way.

bool readSample(Region& region, const Opcode& opcode, const Row&)
{
    // A blank value counts as taken but leaves the sample as it was, so an empty sample opcode
    // does not erase an inherited name.
    const std::string_view text = stripBlanks(opcode.value);
    if (text.empty())
        return true;
    std::string filename;
    // A leading * marks a generated sound and not a file, so the name gets no default path and its
    // characters stay untouched.
    if (text.front() == '*')
        filename = text;
    else
    {
        // The default path is put in front as it stands, with no separator added, so it has to
        // bring its own. Only the opcode's text has its backslashes turned: "Piano/" and
        // "C4\soft.wav" give "Piano/C4/soft.wav".
        filename.reserve(region.defaultPath.size() + text.size());
        filename = region.defaultPath;
        for (char c : text)
            filename += c == '\\' ? '/' : c;
    }
    *region.sampleId = FileId(std::move(filename), region.sampleId->isReverse());
    // The new FileId carried over the old direction flag, so a direction given before the sample
    // is kept.
    return true;
}

// This is the counterpart of readSample: the file name is kept and only the flag changes, so the
// two opcodes may come in either order. Only the exact text "reverse" turns the flag on; other
// text turns it off.
bool readDirection(Region& region, const Opcode& opcode, const Row&)
{
    *region.sampleId = FileId(std::string(region.sampleId->filename()), opcode.value == "reverse");
    return true;
}

bool readCount(Region& region, const Opcode& opcode, const Row& row)
{
    region.count = opcode.readOptional(rulesOf<std::uint32_t>(row));
    // The mode changes even when the count does not read. A loop_mode opcode that comes later
    // replaces it, so the last of the two decides.
    region.loop_mode = LoopBehaviour::OneShot;
    return true;
}

// Only the fraction of a phase matters, so 1.25 is stored as 0.25. All negative phases collapse to
// the single marker -1, so -0.5 and -3 are stored alike. NaN fails both the sign test and the
// finite test and so ends as 0.
bool readOscillatorPhase(Region& region, const Opcode& opcode, const Row& row)
{
    const float phase = opcode.read(rulesOf<float>(row));
    if (phase < 0)
        region.oscillator_phase = -1.0f;
    else // a phase too large to have a fraction (infinity among them) starts at 0
        region.oscillator_phase = std::isfinite(phase) ? phase - std::trunc(phase) : 0.0f;
    return true;
}

// Giving a time also selects the mode that uses it. An off_mode read later overrides that choice
// but keeps the time.
bool readOffTime(Region& region, const Opcode& opcode, const Row& row)
{
    region.off_mode = OffStyle::Time;
    region.off_time = opcode.read(rulesOf<float>(row));
    return true;
}

// A value that does not read, such as -1 against note rules of 0 to 127, is meaningful here: the
// range stays open at 127 but notes no longer start the region. That is why the optional read is
// needed, as a plain default would hide the difference.
bool readHighKey(Region& region, const Opcode& opcode, const Row& row)
{
    const auto key = opcode.readOptional(rulesOf<std::uint8_t>(row));
    region.key_range.high = key.value_or(127);
    region.trigger_on_note = key.has_value();
    return true;
}

// One opcode sets both ends of the range and the pitch centre: key=62 gives 62 to 62 with centre
// 62. It overwrites an earlier lokey, hikey or pitch_keycenter, while later ones refine it.
// Unreadable text uses 60 and stops notes from starting the region, as in readHighKey.
bool readKey(Region& region, const Opcode& opcode, const Row& row)
{
    const auto key = opcode.readOptional(rulesOf<std::uint8_t>(row));
    region.key_range = {key.value_or(60), key.value_or(60)};
    region.pitch_keycenter = key.value_or(60);
    region.trigger_on_note = key.has_value();
    return true;
}

bool readLowTimer(Region& region, const Opcode& opcode, const Row& row)
{
    region.timer_range.low = opcode.read(rulesOf<float>(row));
    // The flag is only ever raised. After lotimer=0.5, a later lotimer=0 puts the bound back but
    // the range stays in use; a lone lotimer=0 does not switch it on.
    region.use_timer_range = region.use_timer_range || region.timer_range.low != 0.0f;
    return true;
}

bool readHighTimer(Region& region, const Opcode& opcode, const Row& row)
{
    region.timer_range.high = opcode.read(rulesOf<float>(row));
    // The exact comparison works because the row's default is this same largest float, so text
    // that falls back on the default does not switch the range on.
    region.use_timer_range =
        region.use_timer_range || region.timer_range.high != std::numeric_limits<float>::max();
    return true;
}

bool readLastKeyswitch(Region& region, const Opcode& opcode, const Row& row)
{
    // A keyswitch range outranks a single last key in either order: sw_last is ignored once a
    // range end was read, and readKeyswitchRangeEnd clears one that came earlier.
    if (region.keyswitchRangeGiven)
        return true;
    region.sw_last = opcode.readOptional(rulesOf<std::uint8_t>(row));
    region.usesKeySwitches = region.sw_last.has_value();
    return true;
}

/// One end of the keyswitch range; the first end given stands for both until the other comes.
template <bool Low> bool readKeyswitchRangeEnd(Region& region, const Opcode& opcode, const Row& row)
{
    // Unreadable text still counts as a given end and uses note 60, since this is the plain read
    // and not the optional one.
    const auto key = opcode.read(rulesOf<std::uint8_t>(row));
    auto& range = region.keyswitchRange;
    (Low ? range.low : range.high) = key;
    // Only the first end fills the other side. sw_lolast=36 gives 36 to 36, then sw_hilast=40
    // gives 36 to 40; the opposite order ends the same. Without the flag, the second end would
    // overwrite the first.
    if (!region.keyswitchRangeGiven)
    {
        (Low ? range.high : range.low) = key;
        region.keyswitchRangeGiven = true;
    }
    region.usesKeySwitches = true;
    // Dropping the single key keeps at most one of the two ways of naming a last keyswitch in
    // force.
    region.sw_last.reset();
    return true;
}

// A note that does not read empties sw_down, where sw_default would take its default note instead.
bool readDownKeyswitch(Region& region, const Opcode& opcode, const Row& row)
{
    region.sw_down = opcode.readOptional(rulesOf<std::uint8_t>(row));
    region.usesKeySwitches = region.sw_down.has_value();
    return true;
}

// The previous-key condition has a flag of its own, apart from usesKeySwitches, so it can be on
// without the other.
bool readPreviousKeyswitch(Region& region, const Opcode& opcode, const Row& row)
{
    region.sw_previous = opcode.readOptional(rulesOf<std::uint8_t>(row));
    region.usesPreviousKeySwitches = region.sw_previous.has_value();
    return true;
}

bool readKeyswitchLabel(Region& region, const Opcode& opcode, const Row&)
{
    // The label is stored as it stands, with no rules applied and no blanks stripped.
    region.sw_label = opcode.value;
    return true;
}

bool readSequencePosition(Region& region, const Opcode& opcode, const Row& row)
{
    region.seq_position = opcode.read(rulesOf<std::uint8_t>(row));
    // Recorded separately because a given position of 1 equals the default and could not be told
    // from an absent one by its value.
    region.seqPositionGiven = true;
    return true;
}

bool readVelocityCurvePoint(Region& region, const Opcode& opcode, const Row& row)
{
    // The curve position is the last number in the name. Checking it against 127 first makes the
    // narrowing cast below exact.
    if (opcode.parameters.empty() || opcode.parameters.back() > 127)
        return false;
    // Points are collected in reading order and not merged here: amp_velcurve_64=0.5 appends the
    // pair 64 and 0.5, and repeating the opcode appends a second pair for 64.
    region.velocityPoints.emplace_back(static_cast<std::uint8_t>(opcode.parameters.back()),
                                       opcode.read(rulesOf<float>(row)));
    return true;
}

bool readPitchKeycenter(Region& region, const Opcode& opcode, const Row& row)
{
    // The word "sample" is tested before the note rules, which would otherwise treat it as
    // unreadable. The stored number stays as it was and only the flag changes; a later number
    // clears the flag again, so the last opcode decides.
    if (opcode.value == "sample")
    {
        region.pitchKeycenterFromSample = true;
        return true;
    }
    region.pitchKeycenterFromSample = false;
    region.pitch_keycenter = opcode.read(rulesOf<std::uint8_t>(row));
    return true;
}

bool readEffectSend(Region& region, const Opcode& opcode, const Row& row)
{
    const unsigned bus = familyNumber(opcode);
    // A bus outside 1 to 256 is taken without effect, not refused, and the upper limit also bounds
    // how far the list can grow.
    if (bus >= 1 && bus <= 256)
    {
        // The bus number is used directly as the index, so the list needs one element more than
        // the number. For effect3 on a list of one it grows to four, with the buses in between
        // silent at 0. Growing only when short keeps sends that are already set.
        if (region.gainToEffect.size() < bus + 1)
            region.gainToEffect.resize(bus + 1, 0.0f);
        region.gainToEffect[bus] = opcode.read(rulesOf<float>(row));
    }
    return true;
}

/// The depth of an aftertouch modulation of filter N's cutoff.
template <bool Channel>
bool readCutoffAftertouch(Region& region, const Opcode& opcode, const Row& row)
{
    // The filter is created first if need be, as for the plain cutoff row, so the zero-based index
    // in the target key refers to an existing entry.
    const unsigned number = familyNumber(opcode);
    if (!extendIfNecessary(region.filters, number))
        return false;
    const ModKey target(ModId::FilCutoff, region.id, static_cast<std::uint8_t>(number - 1));
    // Channel aftertouch is keyed with -1 in place of a region id, which gives all regions the
    // same source key, while the polyphonic source is keyed to this region.
    const ModKey source =
        Channel ? ModKey(ModId::ChannelAftertouch, -1) : ModKey(ModId::PolyAftertouch, region.id);
    region.getOrCreateConnection(source, target).sourceDepth = opcode.read(rulesOf<float>(row));
    return true;
}

// The upper ends of MIDI ranges carry MidiFillGap and the lower ends do not. A new pair of 0 to
// 127 bounds needs one of each; ranges already given as 0 to 1, such as lohdcc&, use neither.
constexpr std::uint32_t midiHigh = keep | MidiRange | MidiFillGap;
constexpr std::uint32_t midiLow = keep | MidiRange;
// The fields of a spec are default, lowest, highest and flags. Only the default differs between
// the note opcodes, for example 0 for lokey and 127 for xfout_lokey.
constexpr U8Spec noteSpec(std::uint8_t defaultNote)
{
    return {defaultNote, 0, 127, reject | note};
}
// This serves as both the default and the upper limit of hitimer, and readHighTimer compares
// against the same value to see whether a limit was given. Change them together.
constexpr float floatMax = std::numeric_limits<float>::max();

// An & stands for a number in the name. The order of rows does not affect lookup, which goes
// through the sorted rowIndex, but patterns must differ. A name may appear both as a value and as
// a modulation, since the latter is indexed with its suffixes. Patterns may share a place: locc&
// and lohdcc& write the same bound, so the later opcode wins.
constexpr Row rows[] = {
    // Sample and playback
    special("sample", &readSample),
    special("direction", &readDirection),
    value<Member<&Region::sample_quality>>("sample_quality", I32Spec{2, 0, 10, reject}),
    value<Member<&Region::delay>>("delay", FloatSpec{0, 0, 100, keep}),
    value<Member<&Region::delay_random>>("delay_random", FloatSpec{0, 0, 100, keep}),
    value<Controller<&Region::delayCC>>("delay_oncc&", FloatSpec{0, 0, 100, keep}),
    value<Member<&Region::offset>>("offset", I64Spec{0, 0, 2147483647, keep}),
    value<Member<&Region::offset_random>>("offset_random", I64Spec{0, 0, 2147483647, keep}),
    value<Controller<&Region::offsetCC>>("offset_oncc&", I64Spec{0, 0, 2147483647, keep}),
    value<Member<&Region::end>>("end", I64Spec{2147483647, 0, 2147483647, clamp}),
    value<Controller<&Region::endCC>>("end_oncc&", I64Spec{0, -2147483647, 2147483647, keep}),
    special("count", &readCount, U32Spec{0, 0, 4294967295u, clampHigh}),
    choice<Member<&Region::loop_mode>, &readLoopBehaviour>("loop_mode"),
    value<Low<&Region::loop_range>>("loop_start", I64Spec{0, 0, 2147483647, clampHigh}),
    value<High<&Region::loop_range>>("loop_end", I64Spec{2147483647, 0, 2147483647, clampHigh}),
    value<Controller<&Region::loopStartCC>>("loop_start_oncc&",
                                            I64Spec{0, -2147483647, 2147483647, keep}),
    value<Controller<&Region::loopEndCC>>("loop_end_oncc&",
                                          I64Spec{0, -2147483647, 2147483647, keep}),
    optionalValue<Member<&Region::loop_count>>("loop_count", U32Spec{0, 0, 4294967295u, clampHigh}),
    value<Member<&Region::loop_crossfade>>("loop_crossfade",
                                           FloatSpec{0.001f, 0.001f, 1, clampLowKeepHigh}),

    // Oscillator
    choice<Member<&Region::oscillator>, &readAutoOrBoolean, -1>("oscillator"),
    special("oscillator_phase", &readOscillatorPhase, FloatSpec{0, -1000, 1000, keep}),
    value<Member<&Region::oscillator_mode>>("oscillator_mode", I32Spec{0, 0, 2, reject}),
    value<Member<&Region::oscillator_multi>>("oscillator_multi", I32Spec{1, 1, 9, clamp}),
    value<Member<&Region::oscillator_detune>>("oscillator_detune",
                                              FloatSpec{0, -12000, 12000, keep}),
    value<Member<&Region::oscillator_mod_depth>>("oscillator_mod_depth",
                                                 FloatSpec{0, 0, 10000, keep | Percent}),
    optionalValue<Member<&Region::oscillator_quality>>("oscillator_quality",
                                                       I32Spec{1, 0, 3, reject}),

    // Grouping, polyphony and output
    value<Member<&Region::group>>("group", I64Spec{0, -2147483647, 4294967295, reject}),
    value<Member<&Region::output>>("output", U16Spec{0, 0, 15, clamp}),
    optionalValue<Member<&Region::off_by>>("off_by", I64Spec{0, -2147483647, 4294967295, reject}),
    choice<Member<&Region::off_mode>, &readOffStyle, OffStyle::Fast>("off_mode"),
    special("off_time", &readOffTime, FloatSpec{0.006f, 0, 100, keep}),
    value<Member<&Region::polyphony>>("polyphony", I32Spec{256, 0, 256, clamp}),
    value<Member<&Region::note_polyphony>>("note_polyphony", I32Spec{256, 1, 256, clamp}),
    choice<Member<&Region::note_selfmask>, &readNoteSelfMask, NoteSelfMask::Mask>("note_selfmask"),
    choice<Member<&Region::rt_dead>, &readBoolean, false>("rt_dead"),

    // Keys, velocities and conditions
    value<Low<&Region::key_range>>("lokey", noteSpec(0)),
    special("hikey", &readHighKey, noteSpec(127)),
    special("key", &readKey, noteSpec(60)),
    value<Low<&Region::vel_range>>("lovel", FloatSpec{0, 0, 127, midiLow}),
    value<High<&Region::vel_range>>("hivel", FloatSpec{127, 0, 127, midiHigh}),
    value<Low<&Region::bend_range>>("lobend", FloatSpec{-8191, -8192, 8191, keep | BendRange}),
    value<High<&Region::bend_range>>("hibend", FloatSpec{8191, -8192, 8191, keep | BendRange}),
    value<Low<&Region::program_range>>("loprog", U8Spec{0, 0, 127, reject}),
    value<High<&Region::program_range>>("hiprog", U8Spec{127, 0, 127, reject}),
    value<Low<&Region::chanaft_range>>("lochanaft", FloatSpec{0, 0, 127, midiLow}),
    value<High<&Region::chanaft_range>>("hichanaft", FloatSpec{127, 0, 127, midiHigh}),
    value<Low<&Region::polyaft_range>>("lopolyaft", FloatSpec{0, 0, 127, midiLow}),
    value<High<&Region::polyaft_range>>("hipolyaft", FloatSpec{127, 0, 127, midiHigh}),
    value<Low<&Region::bpm_range>>("lobpm", FloatSpec{0, 0, 500, keep}),
    value<High<&Region::bpm_range>>("hibpm", FloatSpec{500, 0, 500, keep}),
    value<Low<&Region::rand_range>>("lorand", FloatSpec{0, 0, 1, keep}),
    value<High<&Region::rand_range>>("hirand", FloatSpec{1, 0, 1, keep}),
    special("lotimer", &readLowTimer, FloatSpec{0, 0, floatMax, reject}),
    special("hitimer", &readHighTimer, FloatSpec{floatMax, 0, floatMax, reject}),
    value<Controller<&Region::cc_range, &Range<float>::low>>("locc&",
                                                             FloatSpec{0, 0, 127, midiLow}),
    value<Controller<&Region::cc_range, &Range<float>::high>>("hicc&",
                                                              FloatSpec{127, 0, 127, midiHigh}),
    value<Controller<&Region::cc_range, &Range<float>::low>>("lohdcc&", FloatSpec{0, 0, 1, keep}),
    value<Controller<&Region::cc_range, &Range<float>::high>>("hihdcc&", FloatSpec{1, 0, 1, keep}),
    startCondition<Controller<&Region::start_cc_range, &Range<float>::low>>(
        "start_locc&", FloatSpec{0, 0, 127, midiLow}),
    startCondition<Controller<&Region::start_cc_range, &Range<float>::high>>(
        "start_hicc&", FloatSpec{127, 0, 127, midiHigh}),
    startCondition<Controller<&Region::start_cc_range, &Range<float>::low>>(
        "start_lohdcc&", FloatSpec{0, 0, 1, keep}),
    startCondition<Controller<&Region::start_cc_range, &Range<float>::high>>(
        "start_hihdcc&", FloatSpec{1, 0, 1, keep}),
    accepted("lochan"),
    accepted("hichan"),

    // Keyswitches
    special("sw_last", &readLastKeyswitch, noteSpec(60)),
    special("sw_lolast", &readKeyswitchRangeEnd<true>, noteSpec(60)),
    special("sw_hilast", &readKeyswitchRangeEnd<false>, noteSpec(60)),
    optionalValue<Member<&Region::sw_up>>("sw_up", noteSpec(60)),
    special("sw_down", &readDownKeyswitch, noteSpec(60)),
    special("sw_previous", &readPreviousKeyswitch, noteSpec(60)),
    value<Member<&Region::sw_default>>("sw_default", noteSpec(60)),
    special("sw_label", &readKeyswitchLabel),
    choice<Member<&Region::sw_vel>, &readSwitchVelocity, SwitchVelocity::Current>("sw_vel"),
    accepted("sw_lokey"),
    accepted("sw_hikey"),

    // Pedals, sequence and trigger
    choice<Member<&Region::sustain_sw>, &readBoolean, true>("sustain_sw"),
    choice<Member<&Region::sostenuto_sw>, &readBoolean, true>("sostenuto_sw"),
    value<Member<&Region::sustain_cc>>("sustain_cc", U8Spec{64, 0, 127, reject}),
    value<Member<&Region::sostenuto_cc>>("sostenuto_cc", U8Spec{66, 0, 127, reject}),
    value<Member<&Region::sustain_lo>>("sustain_lo", FloatSpec{1, 0, 127, midiLow}),
    value<Member<&Region::sostenuto_lo>>("sostenuto_lo", FloatSpec{1, 0, 127, midiLow}),
    value<Member<&Region::seq_length>>("seq_length", U8Spec{1, 1, 100, reject}),
    special("seq_position", &readSequencePosition, U8Spec{1, 1, 100, reject}),
    choice<Member<&Region::trigger>, &readTriggerKind, TriggerKind::Attack>("trigger"),

    // Levels and stereo
    value<Member<&Region::volume>>("volume", FloatSpec{0, -144, 48, keep}),
    value<Member<&Region::amplitude>>("amplitude", FloatSpec{100, 0, 10000, keep | Percent}),
    value<Member<&Region::pan>>("pan", FloatSpec{0, -100, 100, keep | Percent}),
    value<Member<&Region::width>>("width", FloatSpec{100, -100, 100, keep | Percent}),
    value<Member<&Region::position>>("position", FloatSpec{0, -100, 100, keep | Percent}),
    value<Member<&Region::amp_keycenter>>("amp_keycenter", noteSpec(60)),
    value<Member<&Region::amp_keytrack>>("amp_keytrack", FloatSpec{0, -96, 12, keep}),
    value<Member<&Region::amp_veltrack>>("amp_veltrack", FloatSpec{100, -100, 100, keep | Percent}),
    value<Controller<&Region::ampVeltrackCC, &ModifierCurvePair::modifier>>(
        "amp_veltrack_oncc&", FloatSpec{0, -100, 100, keep | Percent}),
    value<Controller<&Region::ampVeltrackCC, &ModifierCurvePair::curve>>("amp_veltrack_curvecc&",
                                                                         curveSpec),
    special("amp_velcurve_&", &readVelocityCurvePoint, FloatSpec{0, 0, 1, keep}),
    value<Member<&Region::amp_random>>("amp_random", FloatSpec{0, -24, 24, keep}),
    value<Member<&Region::global_amplitude>>("global_amplitude",
                                             FloatSpec{100, 0, 10000, keep | Percent}),
    value<Member<&Region::master_amplitude>>("master_amplitude",
                                             FloatSpec{100, 0, 10000, keep | Percent}),
    value<Member<&Region::group_amplitude>>("group_amplitude",
                                            FloatSpec{100, 0, 10000, keep | Percent}),
    value<Member<&Region::global_volume>>("global_volume", FloatSpec{0, -144, 48, keep}),
    value<Member<&Region::master_volume>>("master_volume", FloatSpec{0, -144, 48, keep}),
    value<Member<&Region::group_volume>>("group_volume", FloatSpec{0, -144, 48, keep}),
    value<Member<&Region::rt_decay>>("rt_decay", FloatSpec{0, 0, 200, clampLowKeepHigh}),
    accepted("ampeg_depth"),
    accepted("ampeg_veltodepth"),

    // Crossfades
    value<Low<&Region::xfin_key_range>>("xfin_lokey", noteSpec(0)),
    value<High<&Region::xfin_key_range>>("xfin_hikey", noteSpec(0)),
    value<Low<&Region::xfout_key_range>>("xfout_lokey", noteSpec(127)),
    value<High<&Region::xfout_key_range>>("xfout_hikey", noteSpec(127)),
    value<Low<&Region::xfin_vel_range>>("xfin_lovel", FloatSpec{0, 0, 127, midiLow}),
    value<High<&Region::xfin_vel_range>>("xfin_hivel", FloatSpec{0, 0, 127, midiHigh}),
    value<Low<&Region::xfout_vel_range>>("xfout_lovel", FloatSpec{127, 0, 127, midiLow}),
    value<High<&Region::xfout_vel_range>>("xfout_hivel", FloatSpec{127, 0, 127, midiHigh}),
    choice<Member<&Region::xf_keycurve>, &readXfadeCurve, XfadeCurve::Power>("xf_keycurve"),
    choice<Member<&Region::xf_velcurve>, &readXfadeCurve, XfadeCurve::Power>("xf_velcurve"),
    choice<Member<&Region::xf_cccurve>, &readXfadeCurve, XfadeCurve::Power>("xf_cccurve"),
    value<Controller<&Region::xfin_cc_range, &Range<float>::low>>("xfin_locc&",
                                                                  FloatSpec{0, 0, 127, midiLow}),
    value<Controller<&Region::xfin_cc_range, &Range<float>::high>>("xfin_hicc&",
                                                                   FloatSpec{0, 0, 127, midiHigh}),
    value<Controller<&Region::xfout_cc_range, &Range<float>::low>>("xfout_locc&",
                                                                   FloatSpec{127, 0, 127, midiLow}),
    value<Controller<&Region::xfout_cc_range, &Range<float>::high>>(
        "xfout_hicc&", FloatSpec{127, 0, 127, midiHigh}),

    // Pitch
    special("pitch_keycenter", &readPitchKeycenter, noteSpec(60)),
    value<Member<&Region::pitch_keytrack>>("pitch_keytrack", FloatSpec{100, -1200, 1200, keep}),
    value<Member<&Region::pitch_random>>("pitch_random", FloatSpec{0, -12000, 12000, keep}),
    value<Member<&Region::pitch_veltrack>>("pitch_veltrack", FloatSpec{0, -12000, 12000, keep}),
    value<Controller<&Region::pitchVeltrackCC, &ModifierCurvePair::modifier>>(
        "pitch_veltrack_oncc&", FloatSpec{0, -12000, 12000, keep}),
    value<Controller<&Region::pitchVeltrackCC, &ModifierCurvePair::curve>>(
        "pitch_veltrack_curvecc&", curveSpec),
    value<Member<&Region::transpose>>("transpose", FloatSpec{0, -127, 127, keep}),
    value<Member<&Region::pitch>>("pitch", FloatSpec{0, -2400, 2400, keep}),
    value<Member<&Region::bend_up>>("bend_up", FloatSpec{200, -12000, 12000, keep}),
    value<Member<&Region::bend_down>>("bend_down", FloatSpec{-200, -12000, 12000, keep}),
    value<Member<&Region::bend_step>>("bend_step", FloatSpec{1, 1, 1200, clampLowKeepHigh}),
    value<Member<&Region::bend_smooth>>("bend_smooth", U16Spec{0, 0, 100, AcceptAbove}),

    // Filters
    value<Filter<&FilterDescription::cutoff>>("cutoff&", FloatSpec{0, 0, 20000, keep}),
    value<Filter<&FilterDescription::resonance>>("resonance&", FloatSpec{0, 0, 96, keep}),
    value<Filter<&FilterDescription::gain>>("fil&_gain", FloatSpec{0, -96, 96, keep}),
    value<Filter<&FilterDescription::keytrack>>("fil&_keytrack", FloatSpec{0, 0, 1200, keep}),
    value<Filter<&FilterDescription::keycenter>>("fil&_keycenter", noteSpec(60)),
    value<Filter<&FilterDescription::veltrack>>("fil&_veltrack", FloatSpec{0, -12000, 12000, keep}),
    value<FilterController<&FilterDescription::veltrackCC, &ModifierCurvePair::modifier>>(
        "fil&_veltrack_oncc&", FloatSpec{0, -12000, 12000, keep}),
    value<FilterController<&FilterDescription::veltrackCC, &ModifierCurvePair::curve>>(
        "fil&_veltrack_curvecc&", curveSpec),
    value<Filter<&FilterDescription::random>>("fil&_random", FloatSpec{0, -12000, 12000, keep}),
    choice<Filter<&FilterDescription::type>, &readFilterShape, FilterShape::none>("fil&_type"),

    // Equalisers
    value<Band<&EQDescription::bandwidth>>("eq&_bw", FloatSpec{1, 0.001f, 4, keep}),
    value<Band<&EQDescription::frequency>>("eq&_freq", FloatSpec{0, 0, 20000, keep}),
    value<Band<&EQDescription::gain>>("eq&_gain", FloatSpec{0, -96, 96, keep}),
    value<Band<&EQDescription::vel2frequency>>("eq&_veltofreq", FloatSpec{0, -30000, 30000, keep}),
    value<Band<&EQDescription::vel2gain>>("eq&_veltogain", FloatSpec{0, -96, 96, keep}),
    choice<Band<&EQDescription::type>, &readEqShape, EqShape::None>("eq&_type"),

    // Effect sends
    special("effect&", &readEffectSend, FloatSpec{0, 0, 100, reject | Percent}),

    // Controller modulations
    modulation("amplitude", FloatSpec{0, 0, 10000, keep | Percent}, ModId::Amplitude),
    modulation("pan", FloatSpec{0, -200, 200, keep | Percent}, ModId::Pan),
    modulation("width", FloatSpec{0, -200, 200, keep | Percent}, ModId::Width),
    modulation("position", FloatSpec{0, -200, 200, keep | Percent}, ModId::Position),
    modulation("pitch", FloatSpec{0, -12000, 12000, keep}, ModId::Pitch),
    modulation("volume", FloatSpec{0, -144, 48, keep}, ModId::Volume),
    modulation<TargetOwner::Filter>("fil&_gain", FloatSpec{0, -96, 96, keep}, ModId::FilGain),
    modulation<TargetOwner::Filter>("cutoff&", FloatSpec{0, -12000, 12000, keep}, ModId::FilCutoff),
    modulation<TargetOwner::Filter>("resonance&", FloatSpec{0, 0, 96, keep}, ModId::FilResonance),
    modulation<TargetOwner::Equalizer>("eq&_gain", FloatSpec{0, -96, 96, keep}, ModId::EqGain),
    modulation<TargetOwner::Equalizer>("eq&_freq", FloatSpec{0, -20000, 20000, keep},
                                       ModId::EqFrequency),
    modulation<TargetOwner::Equalizer>("eq&_bw", FloatSpec{0, -4, 4, keep}, ModId::EqBandwidth),
    modulation("oscillator_detune", FloatSpec{0, -12000, 12000, keep}, ModId::OscillatorDetune),
    modulation("oscillator_mod_depth", FloatSpec{0, 0, 10000, keep | Percent},
               ModId::OscillatorModDepth),
    special("cutoff&_chanaft", &readCutoffAftertouch<true>, FloatSpec{0, -12000, 12000, keep}),
    special("cutoff&_polyaft", &readCutoffAftertouch<false>, FloatSpec{0, -12000, 12000, keep}),
};

struct IndexEntry
{
    std::uint64_t hash{};
    // Sixteen bits limit the table to 65536 rows, since the cast in rowIndex would wrap beyond
    // that.
    std::uint16_t row{};
};

// The array length has to be a constant before the array can be filled, so the entries are counted
// first. The condition here must mirror the one in rowIndex, or the fill would run past the end or
// leave empty entries.
constexpr std::size_t indexSize()
{
    std::size_t size = 0;
    for (const Row& row : rows)
        size += row.controllerForms ? std::size(controllerFormSuffixes) : 1;
    return size;
}

/// Every pattern hash of the rows (four for a controller modulation row), in hash order.
constexpr auto rowIndex = []
{
    std::array<IndexEntry, indexSize()> index{};
    std::size_t next = 0;
    for (std::size_t r = 0; r < std::size(rows); ++r)
    {
        const auto number = static_cast<std::uint16_t>(r);
        // For a modulation row the stem's hash is the starting value for hashing the suffix, so an
        // entry stands for stem and suffix together without the joined text being built. All of
        // its entries lead to the same row number.
        if (!rows[r].controllerForms)
            index[next++] = {hashText(rows[r].pattern), number};
        else
            for (std::string_view suffix : controllerFormSuffixes)
                index[next++] = {hashText(suffix, hashText(rows[r].pattern)), number};
    }
    // Both the binary search in findRegionOpcodeRow and the neighbour check in eachPatternOnce
    // depend on this order.
    std::sort(index.begin(), index.end(),
              [](const IndexEntry& a, const IndexEntry& b) { return a.hash < b.hash; });
    return index;
}();

// After sorting, equal hashes lie side by side, so comparing neighbours from index 1 on finds any
// repeat in one pass.
constexpr bool eachPatternOnce()
{
    for (std::size_t i = 1; i < rowIndex.size(); ++i)
    {
        if (rowIndex[i - 1].hash == rowIndex[i].hash)
            return false;
    }
    return true;
}
// The check compares hashes, so it stops the build both for a repeated pattern and for two
// different patterns that happen to hash alike. Lookup could otherwise reach only one of the two
// rows.
static_assert(eachPatternOnce(), "two region opcode rows share a name pattern");
} // namespace opcode_rows_impl

// The rows have static storage, so the span and pointers to its elements stay valid for the whole
// run. They come in table order, not hash order.
std::span<const RegionOpcodeRow> regionOpcodeRows()
{
    return opcode_rows_impl::rows;
}

// The caller passes the hash of a pattern, with & where the name has numbers, made in the same way
// as the hashText calls in rowIndex. Null means that no row matches.
const RegionOpcodeRow* findRegionOpcodeRow(std::uint64_t patternHash)
{
    using namespace opcode_rows_impl;
    const auto it = std::lower_bound(rowIndex.begin(), rowIndex.end(), patternHash,
                                     [](const IndexEntry& entry, std::uint64_t hash)
                                     { return entry.hash < hash; });
    // lower_bound stops at the first entry not less than the hash, which may be a larger one or
    // the end, so both cases must be ruled out before the entry is used.
    if (it == rowIndex.end() || it->hash != patternHash)
        return nullptr;
    // The index entry holds only a position, and the pointer returned is into the static table, so
    // the caller does not own it.
    return &rows[it->row];
}
} // namespace sfz
