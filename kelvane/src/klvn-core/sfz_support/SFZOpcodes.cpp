/*
 * Reads SFZ opcode texts as numbers, notes, ranges, filter types and random widths, and works out
 * the choke and round-robin sets of an import. The number readers take the leading number, ignore
 * what follows and saturate, so a malformed text gives a value, often 0, and no error. takeOpcode
 * marks what it finds, which lets leftovers be told apart later. ChokeSets keeps state between
 * calls and needs an order: collect first, then numberSets, then exclusiveGroupFor.
 */
#include "sfz_support/SFZOpcodes.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

namespace klvn::sfz_support
{
namespace
{
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool isSpace(char c)
{
    // The cast matters because std::isspace is undefined for negative values, which a signed char
    // holds for bytes above 127.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The leading integer digits with their sign, as a saturated 64-bit value; 0 when none.
std::int64_t leadingInteger(std::string_view text)
{
    std::size_t p = 0;
    while (p < text.size() && isSpace(text[p]))
        ++p;
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-'))
        negative = text[p++] == '-';
    std::int64_t value = 0;
    constexpr auto limit = std::numeric_limits<std::int64_t>::max();
    for (; p < text.size() && isDigit(text[p]); ++p)
    {
        const int d = text[p] - '0';
        // The test comes before the multiplication, so the sum cannot overflow, and once the limit
        // is reached further digits keep it there. "12.7" gives 12 and "abc" gives 0.
        value = value > (limit - d) / 10 ? limit : value * 10 + d;
    }
    return negative ? -value : value;
}
} // namespace

std::optional<std::string> takeOpcode(RegionOpcodes& table, std::string_view key)
{
    const auto it = table.find(key);
    if (it == table.end())
        return std::nullopt;
    // The mark is set by the lookup itself, whatever the caller then does with the value.
    it->second.used = true;
    return it->second.value;
}

std::optional<std::string> takeOpcodeEither(RegionOpcodes& table, std::string_view preferred,
                                            std::string_view alias)
{
    // Both spellings are looked up even when the preferred one exists, so a losing alias is marked
    // as well and not left over as unhandled.
    auto aliasValue = takeOpcode(table, alias);
    auto preferredValue = takeOpcode(table, preferred);
    return preferredValue ? preferredValue : aliasValue;
}

std::optional<std::string>
findInheritedOpcode(const std::vector<const std::vector<SFZParser::Opcode>*>& levels,
                    std::string_view key)
{
    // The match is overwritten as the search goes on, so a later level beats an earlier one and
    // the last duplicate within a level wins. Levels must therefore be passed from the outermost
    // to the innermost; null ones are skipped.
    const std::string* found = nullptr;
    for (const auto* level : levels)
        if (level)
            for (const auto& op : *level)
                if (op.key == key)
                    found = &op.value;
    if (!found)
        return std::nullopt;
    return *found;
}

std::int32_t readSFZInt(std::string_view text)
{
    // Values beyond 32 bits are held at the limit instead of wrapping: 4294967295 becomes
    // 2147483647, the value of sfzOpenLoopEnd.
    const auto v = leadingInteger(text);
    constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v < lo ? lo : (v > hi ? hi : v));
}

std::int64_t readSFZInt64(std::string_view text)
{
    return leadingInteger(text);
}

double readSFZReal(std::string_view text)
{
    // The end of the number is found by hand, so strtod sees only a sign, digits, a point and a
    // complete exponent. Forms it would otherwise accept, such as "inf", "nan" or "0x10", read as
    // 0.
    std::size_t p = 0;
    while (p < text.size() && isSpace(text[p]))
        ++p;
    const std::size_t start = p;
    if (p < text.size() && (text[p] == '+' || text[p] == '-'))
        ++p;
    std::size_t digits = 0;
    while (p < text.size() && isDigit(text[p]))
        ++p, ++digits;
    if (p < text.size() && text[p] == '.')
    {
        ++p;
        while (p < text.size() && isDigit(text[p]))
            ++p, ++digits;
    }
    // A lone sign or point is not a number, while ".5" and "5." both are.
    if (digits == 0)
        return 0.0;
    if (p < text.size() && (text[p] == 'e' || text[p] == 'E'))
    {
        // q looks ahead and p follows only when an exponent digit is there: "2e3" is 2000, but
        // "2e" and "2e+" stay 2.
        std::size_t q = p + 1;
        if (q < text.size() && (text[q] == '+' || text[q] == '-'))
            ++q;
        if (q < text.size() && isDigit(text[q]))
        {
            while (q < text.size() && isDigit(text[q]))
                ++q;
            p = q;
        }
    }
    const std::string number(text.substr(start, p - start));
    double v = std::strtod(number.c_str(), nullptr);
    constexpr double big = std::numeric_limits<float>::max();
    // An exponent such as in "1e400" makes strtod return infinity, which becomes the largest float
    // of the same sign.
    if (!std::isfinite(v))
        v = v < 0 ? -big : big;
    // Holding the result to the range of float keeps the cast in readSFZFloat defined.
    return v < -big ? -big : (v > big ? big : v);
}

float readSFZFloat(std::string_view text)
{
    return static_cast<float>(readSFZReal(text));
}

namespace
{
struct RangeRow
{
    std::string_view name; // a trailing '&' stands for one or more digits
    SFZValueRange range;
};

// Times in seconds, levels in percent or decibels, pitches in cents, frames; the "eg_" rows
// stand for both envelopes the importer reads, "ampeg_" and "fileg_". The loudest level the format
// allows in all, +6 dB, is the importer's to keep (see `boundZoneLevel`), over the static volume
// and what controllers add to it.
constexpr SFZValueRange levelDb{-144.0, 48.0};
constexpr SFZValueRange stageTime{0.0, 100.0};
// Signed, because modulation can shorten a stage as well as lengthen it. The sustain rows use it
// too, there as percent.
constexpr SFZValueRange stageChange{-100.0, 100.0};
constexpr SFZValueRange percent{0.0, 100.0};
constexpr SFZValueRange signedPercent{-100.0, 100.0};
constexpr SFZValueRange cents{-12000.0, 12000.0};
// The upper bound equals sfzOpenLoopEnd, so a larger loop_end is held to exactly the value that
// stands for an open loop.
constexpr SFZValueRange frames{0.0, 2147483647.0};
constexpr SFZValueRange velocity{0.0, 127.0};
// Opcodes without a row are not limited. "end" has none, so a negative end is not raised to 0 and
// readPlayRangeOpcodes can still see it.
constexpr RangeRow rangeRows[]{
    {"volume", levelDb},
    {"volume_oncc&", levelDb},
    {"volume_chanaft", levelDb},
    {"pan", signedPercent},
    {"pan_oncc&", {-200.0, 200.0}},
    {"pan_chanaft", {-200.0, 200.0}},
    {"pan_keytrack", signedPercent},
    {"pitch", {-2400.0, 2400.0}},
    {"tune", {-2400.0, 2400.0}},
    {"transpose", {-127.0, 127.0}},
    {"pitch_keytrack", {-1200.0, 1200.0}},
    {"pitch_veltrack", cents},
    {"pitch_oncc&", cents},
    {"pitch_chanaft", cents},
    {"amp_keytrack", {-96.0, 12.0}},
    {"amp_veltrack", signedPercent},
    {"cutoff_oncc&", cents},
    {"cutoff_chanaft", cents},
    {"resonance", {0.0, 96.0}},
    {"resonance_oncc&", {0.0, 96.0}},
    {"resonance_chanaft", {0.0, 96.0}},
    {"fil_keytrack", {0.0, 1200.0}},
    {"offset", frames},
    {"loop_start", frames},
    {"loopstart", frames},
    {"loop_end", frames},
    {"loopend", frames},
    {"lovel", velocity},
    {"hivel", velocity},
    {"xfin_lovel", velocity},
    {"xfin_hivel", velocity},
    {"xfout_lovel", velocity},
    {"xfout_hivel", velocity},
    {"lorand", {0.0, 1.0}},
    {"hirand", {0.0, 1.0}},
    {"eg_delay", stageTime},
    {"eg_attack", stageTime},
    {"eg_hold", stageTime},
    {"eg_decay", stageTime},
    {"eg_release", stageTime},
    {"eg_sustain", percent},
    {"eg_vel2delay", stageChange},
    {"eg_vel2attack", stageChange},
    {"eg_vel2hold", stageChange},
    {"eg_vel2decay", stageChange},
    {"eg_vel2release", stageChange},
    {"eg_vel2sustain", stageChange},
    {"eg_delaycc&", stageChange},
    {"eg_attackcc&", stageChange},
    {"eg_holdcc&", stageChange},
    {"eg_decaycc&", stageChange},
    {"eg_releasecc&", stageChange},
    {"eg_sustaincc&", stageChange},
};

// For the row name "pan_oncc&" the keys pan_oncc1 and pan_oncc10 match, while pan_oncc and
// pan_oncc1x do not.
bool matchesRangeName(std::string_view name, std::string_view key)
{
    if (!name.ends_with('&'))
        return name == key;
    const auto stem = name.substr(0, name.size() - 1);
    if (!key.starts_with(stem) || key.size() == stem.size())
        return false;
    return std::all_of(key.begin() + static_cast<std::ptrdiff_t>(stem.size()), key.end(), isDigit);
}
} // namespace

std::optional<SFZValueRange> sfzValueRange(std::string_view key)
{
    // Declared outside the loop because key is a view that may point into this string until the
    // rows have been searched. ampeg_attack is looked up as eg_attack.
    std::string envelopeKey;
    for (const std::string_view prefix : {"ampeg_", "fileg_"})
        if (key.starts_with(prefix))
        {
            envelopeKey = "eg_" + std::string(key.substr(prefix.size()));
            key = envelopeKey;
        }
    for (const auto& row : rangeRows)
        if (matchesRangeName(row.name, key))
            return row.range;
    return std::nullopt;
}

std::string heldToSFZRange(std::string_view key, std::string value)
{
    const auto range = sfzValueRange(key);
    if (!range)
        return value;
    // A text without a number reads as 0, which lies inside every range of the table, so it is
    // returned as it came. A volume of 60 comes back as the text for 48.
    const double v = readSFZReal(value);
    if (v < range->low)
        return fmt::format("{}", range->low);
    if (v > range->high)
        return fmt::format("{}", range->high);
    return value;
}

// Walks the bytes sequence by sequence: the lead byte gives a length of 1 to 4, and the bytes
// after it must have 10 as their top two bits. C3 A9 passes, while C3 at the very end fails
// because a second byte is due. An empty text passes.
bool isValidUtf8(std::string_view bytes) noexcept
{
    std::size_t p = 0;
    while (p < bytes.size())
    {
        const auto lead = static_cast<unsigned char>(bytes[p]);
        std::size_t length;
        if (lead < 0x80)
            length = 1;
        else if (lead >= 0xC0 && lead <= 0xDF)
            length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF)
            length = 3;
        else if (lead >= 0xF0 && lead <= 0xF7)
            length = 4;
        else
            return false;
        // Checked before the following bytes are read, so the loop below stays inside the text.
        if (bytes.size() - p < length)
            return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(bytes[p + k]) & 0xC0) != 0x80)
                return false;
        p += length;
    }
    return true;
}

std::int32_t parseSFZNote(std::string_view text, std::int32_t octaveOffset)
{
    if (text.empty())
        return 0;
    static constexpr int pitchClass[7] = {9, 11, 0, 2, 4, 5, 7}; // a..g
    const char first = text[0];
    const char lower =
        (first >= 'A' && first <= 'Z') ? static_cast<char>(first - 'A' + 'a') : first;
    // Held in 64 bits, since twelve times an extreme octave would overflow 32; the result is cut
    // back to the 32-bit range at the end.
    std::int64_t key;
    if (lower >= 'a' && lower <= 'g')
    {
        int accidental = 0;
        std::size_t octaveAt = 1;
        // In second place a "b" is always a flat, so "bb3" is 12 * 4 + 11 - 1 = 58, while "b3" is
        // 59.
        if (text.size() > 1 && (text[1] == '#' || text[1] == 'b'))
        {
            accidental = text[1] == '#' ? 1 : -1;
            octaveAt = 2;
        }
        const std::int64_t octave = readSFZInt(text.substr(octaveAt));
        // "c4" with an offset of 0 gives 12 * 5 + 0 = 60, and "c-1" gives 0. A name without an
        // octave counts as octave 0. The offset applies to note names only; a plain number such as
        // 60 is taken as it stands.
        key = 12 * (octave + octaveOffset + 1) + pitchClass[lower - 'a'] + accidental;
    }
    else
        key = readSFZInt(text);
    constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(key < lo ? lo : (key > hi ? hi : key));
}

// Names must match whole and in lower case; any other text, ordinary file names included, gives
// builtinNone.
BuiltinSampleKind builtinSampleKind(std::string_view name)
{
    if (name == "*sine")
        return builtinSine;
    if (name == "*saw")
        return builtinSaw;
    if (name == "*square")
        return builtinSquare;
    if (name == "*tri" || name == "*triangle")
        return builtinTriangle;
    if (name == "*noise")
        return builtinNoise;
    if (name == "*silence")
        return builtinSilence;
    return builtinNone;
}

bool isBuiltinSample(std::string_view name)
{
    return builtinSampleKind(name) != builtinNone;
}

const std::map<std::string, std::int32_t, std::less<>>& sfzFilterTypes()
{
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid. Several names share a type: the _sv names use that of their plain _2p name, and
    // all brf names use 16. No name maps to 0, the type importFilterOpcodes falls back to.
    static const std::map<std::string, std::int32_t, std::less<>> table{
        {"lpf_1p", 1},     {"lpf_2p", 2},  {"lpf_2p_sv", 2},  {"lpf_4p", 4},  {"lpf_6p", 5},
        {"hpf_1p", 7},     {"hpf_2p", 8},  {"hpf_2p_sv", 8},  {"hpf_4p", 10}, {"hpf_6p", 11},
        {"bpf_1p", 13},    {"bpf_2p", 14}, {"bpf_2p_sv", 14}, {"brf_1p", 16}, {"brf_2p", 16},
        {"brf_2p_sv", 16}, {"pkf_2p", 18}, {"apf_1p", 19},    {"comb", 20}};
    return table;
}

std::optional<std::pair<float, float>> takeGroupRandomRange(std::vector<SFZParser::Opcode>& list)
{
    bool seen = false;
    float low = 0.f;
    float high = 1.f;
    // A bound that is missing keeps its default, so lorand=0.5 alone means 0.5 to 1. Of duplicates
    // the last one counts.
    for (const auto& op : list)
    {
        if (op.key == "lorand")
        {
            low = readSFZFloat(op.value);
            seen = true;
        }
        else if (op.key == "hirand")
        {
            high = readSFZFloat(op.value);
            seen = true;
        }
    }
    // A range that covers all of 0 to 1 restricts nothing and is treated as absent; its opcodes
    // then stay in the list.
    if (!seen || (low <= 0.f && high >= 1.f))
        return std::nullopt;
    // A range that is returned also leaves the list, so opcodes copied from the list afterwards do
    // not carry it a second time.
    std::erase_if(list, [](const SFZParser::Opcode& op)
                  { return op.key == "lorand" || op.key == "hirand"; });
    return std::make_pair(low, high);
}

std::optional<float> regionRandomWidth(RegionOpcodes& table)
{
    // Both are marked used ahead of the returns. lorand=0.25 with hirand=0.5 gives a width of
    // 0.25, and bounds in reverse order give 0 instead of a negative width.
    const auto lo = takeOpcode(table, "lorand");
    const auto hi = takeOpcode(table, "hirand");
    if (!lo && !hi)
        return std::nullopt;
    const float low = lo ? readSFZFloat(*lo) : 0.f;
    const float high = hi ? readSFZFloat(*hi) : 1.f;
    if (low <= 0.f && high >= 1.f)
        return std::nullopt;
    return std::max(0.f, high - low);
}

void ChokeSets::collect(const SFZParser::Document& doc)
{
    // These point at the opcode lists of the headers now in force, inside doc. A global header
    // ends the master and group before it, and a master ends the group, so a region inherits
    // nothing from a header that no longer applies.
    const std::vector<SFZParser::Opcode>* global = nullptr;
    const std::vector<SFZParser::Opcode>* master = nullptr;
    const std::vector<SFZParser::Opcode>* group = nullptr;
    for (const auto& header : doc)
    {
        switch (header.type)
        {
        case SFZParser::Header::global:
            global = &header.opcodes;
            master = group = nullptr;
            break;
        case SFZParser::Header::master:
            master = &header.opcodes;
            group = nullptr;
            break;
        case SFZParser::Header::group:
            group = &header.opcodes;
            break;
        case SFZParser::Header::region:
        {
            const std::vector<const std::vector<SFZParser::Opcode>*> levels{global, master, group,
                                                                            &header.opcodes};
            const auto offBy = findInheritedOpcode(levels, "off_by");
            if (!offBy)
                break;
            const auto groupText = findInheritedOpcode(levels, "group");
            // b is the group the region belongs to, 0 when none is named, and c the group that
            // silences it.
            const std::int32_t b = groupText ? readSFZInt(*groupText) : 0;
            const std::int32_t c = readSFZInt(*offBy);
            if (b == 0)
                chokeOutsideGroup = true;
            else if (c != 0)
            {
                // off_by has a direction but a set has none: group=1 with off_by=2 puts both into
                // one set, and the flag records that the direction was lost.
                if (c != b)
                    oneWayChoke = true;
                // This also runs when c equals b. Uniting a group with itself enters it in parent,
                // without which a group that chokes itself would get no exclusive group.
                unite(b, c);
            }
            break;
        }
        default:
            break;
        }
    }
}

void ChokeSets::unite(std::int32_t a, std::int32_t b)
{
    // Both numbers are entered as their own roots first, because find and the final link rely on
    // every parent being a key too. Uniting two members of the same set changes nothing.
    parent.try_emplace(a, a);
    parent.try_emplace(b, b);
    const auto rootB = find(b);
    const auto rootA = find(a);
    parent[rootA] = rootB;
}

std::int32_t ChokeSets::find(std::int32_t a)
{
    for (;;)
    {
        auto it = parent.find(a);
        if (it == parent.end() || it->second == a)
            return a;
        // The walk shortens the path as it goes by pointing an entry at its grandparent. With 1
        // under 2 and 2 under 3, find(1) puts 1 directly under 3 and returns 3. A number that was
        // never united comes back unchanged.
        const auto grand = parent[it->second];
        it->second = grand;
        a = grand;
    }
}

void ChokeSets::numberSets(std::int32_t& counter)
{
    // The numbers are copied out first because find rewrites entries of parent on its way.
    std::vector<std::int32_t> numbers;
    numbers.reserve(parent.size());
    for (const auto& [number, up] : parent)
        numbers.push_back(number);
    for (const auto number : numbers)
    {
        const auto root = find(number);
        // The counter is raised before use, so starting from 3 the sets {1, 2} and {5} get 4 and
        // 5, and starting from 0 no set gets 0, which stands for no exclusive group. A later unite
        // could change a root and part a set from its number, so all collecting must be done by
        // now.
        if (!setNumber.contains(root))
            setNumber[root] = ++counter;
    }
}

std::int32_t ChokeSets::exclusiveGroupFor(std::int32_t group)
{
    // Group 0 and groups that take part in no choke have no set. A set not yet numbered also gives
    // 0.
    if (group == 0 || !parent.contains(group))
        return 0;
    const auto it = setNumber.find(find(group));
    return it == setNumber.end() ? 0 : it->second;
}

std::int32_t RoundRobinSets::setFor(std::int32_t length, bool& overflow)
{
    overflow = false;
    // Equal lengths share a set, numbered in order of first use: lengths 4, 3, 4 give 0, 1, 0.
    if (const auto it = setByLength.find(length); it != setByLength.end())
        return it->second;
    auto count = static_cast<std::int32_t>(setByLength.size());
    if (count >= maxSets)
    {
        // Once the sets run out, further lengths share the last one. The length is remembered
        // below, so asking for it again returns early with overflow false, and the caller hears of
        // it once per length.
        overflow = true;
        count = maxSets - 1;
    }
    setByLength[length] = count;
    return count;
}
} // namespace klvn::sfz_support
