/*
 * Cuts the readable number off the front of a value text, converts it and holds it against the
 * bounds of a spec. The integer overloads of readOpcodeValue work in int64_t, check the bounds
 * there and narrow to the target type last; floats pass through phase wrap, bounds and unit
 * conversion in that order. Numbers that arrive without text enter at applyValueSpec and so meet
 * the same bound rules. Named values are looked up in constant tables whose numbers are cast
 * straight to the enumerations. Refusal is an empty optional throughout, and no mutable state is
 * kept between calls.
 */
#include "tamsel/parser/OpcodeValue.h"

#include "tamsel/parser/AbslText.h"
#include "tamsel/parser/TextChars.h"
#include "tamsel/utility/LogLine.h"
#include "tamsel/utility/TextHash.h"

#include <absl/strings/numbers.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace sfz
{
// Helpers live in a namespace of their own so that unity builds of the library never see two
// files' helpers of one name.
namespace value_impl
{
/// An optional sign as the first character, then the digits that follow.
std::string_view integerPrefix(std::string_view text)
{
    // "12abc" gives "12"; "abc" gives an empty view and "+" just the sign, and the conversion that
    // follows refuses both.
    std::size_t end = 0;
    if (end < text.size() && (text[end] == '+' || text[end] == '-'))
        ++end;
    while (end < text.size() && text::isDigit(text[end]))
        ++end;
    return text.substr(0, end);
}

// Text after the digits is ignored, so "64.7" reads as 64. Digits beyond the range of int64_t give
// no value instead of saturating, because SimpleAtoi reports overflow as failure.
std::optional<std::int64_t> readLeadingInteger(std::string_view text)
{
    std::int64_t number = 0;
    if (!absl::SimpleAtoi(toAbsl(integerPrefix(text)), &number))
        return std::nullopt;
    return number;
}

/// Sign, digits, optionally '.' and digits, optionally 'e' with an optional sign or digit and
/// further digits. A lone 'e' stays in the prefix, which then does not read.
std::string_view floatPrefix(std::string_view text)
{
    // "-3.5e2dB" keeps "-3.5e2" and "3dB" keeps "3". In "2em" the 'e' is taken as an exponent, so
    // the prefix is "2e" and the whole text is refused. An upper-case 'E' ends the prefix: "1E3"
    // reads as 1.
    std::size_t end = 0;
    auto digits = [&]
    {
        while (end < text.size() && text::isDigit(text[end]))
            ++end;
    };
    if (end < text.size() && (text[end] == '+' || text[end] == '-'))
        ++end;
    digits();
    if (end < text.size() && text[end] == '.')
    {
        ++end;
        digits();
    }
    if (end < text.size() && text[end] == 'e')
    {
        ++end;
        if (end < text.size() && (text[end] == '+' || text[end] == '-' || text::isDigit(text[end])))
            ++end;
        digits();
    }
    return text.substr(0, end);
}

/// A signed run of at most seven digits and nothing else, which a float holds exactly: read
/// without the general decimal conversion, to the same value (a negative zero included).
std::optional<float> shortInteger(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-'))
    {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Seven digits reach at most 9,999,999, below 2^24 = 16,777,216, up to which a float holds
    // each integer exactly. The same limit keeps the int32_t sum below from overflowing. Longer
    // texts go to the general conversion.
    if (text.empty() || text.size() > 7)
        return std::nullopt;
    std::int32_t number = 0;
    for (char c : text)
    {
        // A '.' or an 'e' ends up here, so "1.5" is left to the caller's general conversion.
        if (!text::isDigit(c))
            return std::nullopt;
        number = number * 10 + (c - '0');
    }
    const auto magnitude = static_cast<float>(number);
    // The sign is applied after the conversion to float: an integer has no negative zero, so
    // negating earlier would turn "-0" into plain 0.
    return negative ? -magnitude : magnitude;
}

// Needed because AcceptAbove and AcceptBelow let numbers past the bounds that T may not hold: 300
// for uint8_t becomes 255 where a bare cast would wrap to 44. For int64_t both limits drop out at
// compile time.
template <typename T> std::optional<T> saturate(std::int64_t number)
{
    if constexpr (std::numeric_limits<T>::max() < std::numeric_limits<std::int64_t>::max())
        number = std::min<std::int64_t>(number, std::numeric_limits<T>::max());
    if constexpr (std::numeric_limits<T>::min() > std::numeric_limits<std::int64_t>::min())
        number = std::max<std::int64_t>(number, std::numeric_limits<T>::min());
    return static_cast<T>(number);
}

/// The bound checks: the upper bound first, then the lower; clamp, else accept, else refuse.
std::optional<std::int64_t> checkBounds(std::int64_t number, std::int64_t low, std::int64_t high,
                                        std::uint32_t flags)
{
    // The order matters when low is greater than high: with low 10 and high 0, the number 5 counts
    // as too high, and ClampHigh gives 0 without a look at low. Where both flags are set, clamping
    // wins over accepting.
    if (number > high)
    {
        if (flags & ClampHigh)
            return high;
        if (flags & AcceptAbove)
            return number;
        return std::nullopt;
    }
    if (number < low)
    {
        if (flags & ClampLow)
            return low;
        if (flags & AcceptBelow)
            return number;
        return std::nullopt;
    }
    return number;
}

// The upper bound comes in separately so that a caller can replace the one in the spec. The number
// is still an int64_t here, so 300 under a uint8_t spec of 0 to 127 with ClampHigh is seen as 300
// and becomes 127.
template <typename T>
std::optional<T> applyIntegerSpec(const OpcodeValueSpec<T>& spec, std::int64_t number,
                                  std::int64_t high)
{
    const auto checked =
        checkBounds(number, static_cast<std::int64_t>(spec.lowerBound), high, spec.flags);
    if (!checked)
        return std::nullopt;
    return saturate<T>(*checked);
}

// A leading integer takes precedence, and a note name is tried when there is none: "60" and "c4"
// both give 60. The note number then passes the same bounds as a typed number.
template <typename T>
std::optional<T> readInteger(const OpcodeValueSpec<T>& spec, std::string_view text)
{
    std::int64_t number = 0;
    if (auto leading = readLeadingInteger(text))
        number = *leading;
    else if (spec.flags & AllowNoteName)
    {
        const auto note = readNoteName(text);
        if (!note)
            return std::nullopt;
        number = *note;
    }
    else
        return std::nullopt;
    return applyIntegerSpec(spec, number, static_cast<std::int64_t>(spec.upperBound));
}

// Folds just the first text; the second must already be lower case or it cannot match.
bool equalsIgnoringCase(std::string_view text, std::string_view lowerCase)
{
    if (text.size() != lowerCase.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text::toLowerAscii(text[i]) != lowerCase[i])
            return false;
    }
    return true;
}

// One row of a lookup table. The hash is computed with the row, at compile time for the constexpr
// tables below. The view does not own its characters, so a row must be built from text that
// outlives it, as string literals do.
struct EnumText
{
    constexpr EnumText(std::string_view t, std::uint8_t n) : text(t), number(n), hash(hashText(t))
    {
    }
    std::string_view text;
    std::uint8_t number;
    std::uint64_t hash;
};

/// Looks the text up by its hash and confirms the match byte for byte; an unknown text writes
/// the reader's warning line.
template <typename E, std::size_t N>
std::optional<E> readEnumeration(std::string_view text, const EnumText (&table)[N],
                                 std::string_view warningPrefix)
{
    // Hashing the input once makes most mismatches a single integer comparison; the byte
    // comparison rules out two texts that share a hash.
    const std::uint64_t hash = hashText(text);
    for (const EnumText& entry : table)
    {
        if (entry.hash == hash && entry.text == text)
            return static_cast<E>(entry.number);
    }
    LogLine(logging::Level::warning) << warningPrefix << text << '\n';
    return std::nullopt;
}

// The numbers in these tables must equal the enumerator values in the header: the lookup casts
// them without a check, so renumbering an enumeration means changing its table too.
constexpr EnumText xfadeCurveTexts[]{{"gain", 0}, {"power", 1}};
constexpr EnumText eqShapeTexts[]{{"peak", 1}, {"lshelf", 2}, {"hshelf", 3}};
// Several texts may share a number: "peq", "pkf_2p" and "bpk_2p" all give 23, which is
// FilterShape::peq.
constexpr EnumText filterShapeTexts[]{
    {"bpf_1p", 2},     {"bpf_2p", 3},     {"brf_1p", 7},  {"brf_2p", 7},     {"hpf_1p", 8},
    {"hpf_2p", 9},     {"hpf_4p", 10},    {"hpf_6p", 11}, {"lpf_1p", 12},    {"lpf_2p", 13},
    {"lpf_4p", 14},    {"lpf_6p", 15},    {"pink", 16},   {"lpf_2p_sv", 17}, {"hpf_2p_sv", 18},
    {"bpf_2p_sv", 19}, {"brf_2p_sv", 20}, {"lsh", 21},    {"hsh", 22},       {"peq", 23},
    {"pkf_2p", 23},    {"bpk_2p", 23}};
constexpr EnumText loopBehaviourTexts[]{
    {"no_loop", 0}, {"one_shot", 1}, {"loop_continuous", 2}, {"loop_sustain", 3}};
constexpr EnumText offStyleTexts[]{{"fast", 0}, {"normal", 1}, {"time", 2}};
// The numbers run against the usual sense of a switch: "on" gives 0 (Mask) and "off" gives 1
// (DontMask).
constexpr EnumText noteSelfMaskTexts[]{{"on", 0}, {"mask", 0}, {"off", 1}};
constexpr EnumText triggerKindTexts[]{
    {"attack", 0}, {"release", 1}, {"release_key", 2}, {"first", 3}, {"legato", 4}};
constexpr EnumText switchVelocityTexts[]{{"current", 0}, {"previous", 1}};
} // namespace value_impl

float convertValueUnit(std::uint32_t flags, float value)
{
    if (flags & Percent)
        return value / 100.0f;
    if (flags & MidiRange)
    {
        // Each whole step reaches up to just under the start of the next one: 63 becomes the float
        // just below 64/127, so no gap is left between 63 and 64. 127 is left to the plain
        // division and gives exactly 1.
        if ((flags & MidiFillGap) && value >= 0.0f && value <= 126.0f)
            return std::nextafter((value + 1.0f) / 127.0f, 0.0f);
        return value / 127.0f;
    }
    if (flags & BendRange)
        return value / 8191.0f;
    // 0 gives a gain of 1, 20 gives 10 and -20 gives 0.1.
    if (flags & Decibels)
        return std::pow(10.0f, value * 0.05f);
    return value;
}

// These overloads fix the value types that can be read, which lets the template behind them stay
// in this source file.
std::optional<std::uint8_t> readOpcodeValue(const OpcodeValueSpec<std::uint8_t>& spec,
                                            std::string_view text)
{
    return value_impl::readInteger(spec, text);
}

std::optional<std::uint16_t> readOpcodeValue(const OpcodeValueSpec<std::uint16_t>& spec,
                                             std::string_view text)
{
    return value_impl::readInteger(spec, text);
}

std::optional<std::int32_t> readOpcodeValue(const OpcodeValueSpec<std::int32_t>& spec,
                                            std::string_view text)
{
    return value_impl::readInteger(spec, text);
}

std::optional<std::uint32_t> readOpcodeValue(const OpcodeValueSpec<std::uint32_t>& spec,
                                             std::string_view text)
{
    return value_impl::readInteger(spec, text);
}

std::optional<std::int64_t> readOpcodeValue(const OpcodeValueSpec<std::int64_t>& spec,
                                            std::string_view text)
{
    return value_impl::readInteger(spec, text);
}

std::optional<bool> readOpcodeValue(const OpcodeValueSpec<bool>&, std::string_view text)
{
    return readBoolean(text);
}

std::optional<float> readLeadingNumber(const OpcodeValueSpec<float>& spec, std::string_view text)
{
    const std::string_view prefix = value_impl::floatPrefix(text);
    // Whole numbers of up to seven digits take the short path; both paths end in applyValueSpec,
    // so the result does not depend on which one ran. "50%" with Percent and bounds 0 to 100 is
    // cut to "50" and gives 0.5.
    if (const auto whole = value_impl::shortInteger(prefix))
        return applyValueSpec(spec, *whole);
    float number = 0.0f;
    if (!absl::SimpleAtof(toAbsl(prefix), &number))
        return std::nullopt;
    return applyValueSpec(spec, number);
}

// The flags of the spec are not consulted: a number outside the range is refused even if the spec
// asks for clamping.
std::optional<std::int32_t> readIntInRange(const OpcodeValueSpec<std::int32_t>& spec,
                                           std::string_view text)
{
    const auto number = value_impl::readLeadingInteger(text);
    if (!number)
        return std::nullopt;
    const std::int64_t low = spec.lowerBound;
    // The lower limit stays as listed, so bounds of 10 and 0 leave 10 as both limits. Both limits
    // are int32_t values, which is why the cast at the end cannot lose anything.
    const std::int64_t high = std::max(spec.lowerBound, spec.upperBound);
    if (*number < low || *number > high)
        return std::nullopt;
    return static_cast<std::int32_t>(*number);
}

std::optional<float> applyValueSpec(const OpcodeValueSpec<float>& spec, float value)
{
    // Text never reads as not-a-number, but numbers from messages may be one; it lies within
    // no bound and would poison whatever stores it.
    if (std::isnan(value))
        return std::nullopt;
    if (spec.flags & PhaseWrap)
    {
        // An infinite phase has no fractional part (inf - inf is not a number).
        if (!std::isfinite(value))
            return std::nullopt;
        // trunc rounds toward zero and keeps the sign, hence the correction: 1.25 becomes 0.25,
        // while -0.25 stays negative and becomes 0.75. A negative value very close to zero can
        // round to exactly 1.
        value -= std::trunc(value);
        if (value < 0.0f)
            value += 1.0f;
    }
    // Bounds are compared after the wrap, so they apply to the phase and not to the number typed.
    // A value clamped to the upper bound is not compared with the lower one.
    if (value > spec.upperBound)
    {
        if (spec.flags & ClampHigh)
            value = spec.upperBound;
        else if (!(spec.flags & AcceptAbove))
            return std::nullopt;
    }
    else if (value < spec.lowerBound)
    {
        if (spec.flags & ClampLow)
            value = spec.lowerBound;
        else if (!(spec.flags & AcceptBelow))
            return std::nullopt;
    }
    // Conversion comes last because the bounds are in the typed unit: 150 with Percent, ClampHigh
    // and an upper bound of 100 is first cut to 100 and then becomes 1. Converting first would
    // compare 1.5 with 100.
    return convertValueUnit(spec.flags, value);
}

// Takes the number as int64_t so that the bounds see it whole; narrowing at the call would turn
// 256 into 0 before any check.
std::optional<std::uint8_t> applyValueSpec(const OpcodeValueSpec<std::uint8_t>& spec,
                                           std::int64_t value)
{
    return value_impl::applyIntegerSpec(spec, value, spec.upperBound);
}

std::optional<std::int32_t> applyValueSpec(const OpcodeValueSpec<std::int32_t>& spec,
                                           std::int64_t value)
{
    return value_impl::applyIntegerSpec(spec, value, spec.upperBound);
}

std::optional<std::int32_t> applyValueSpecUpToLargerBound(const OpcodeValueSpec<std::int32_t>& spec,
                                                          std::int64_t value)
{
    return value_impl::applyIntegerSpec(spec, value, std::max(spec.lowerBound, spec.upperBound));
}

std::optional<bool> readBoolean(std::string_view text)
{
    if (value_impl::equalsIgnoringCase(text, "off"))
        return false;
    if (value_impl::equalsIgnoringCase(text, "on"))
        return true;
    // Only the leading integer counts: "-1" and "2x" are true, but "0.5" reads as 0 and is false.
    // A word such as "yes" has no integer and gives no value.
    const auto number = value_impl::readLeadingInteger(text);
    if (!number)
        return std::nullopt;
    return *number != 0;
}

std::optional<std::int32_t> readAutoOrBoolean(std::string_view text)
{
    // Unlike "on" and "off", this word is matched with its case, so "Auto" falls through to
    // readBoolean and gives no value.
    if (text == "auto")
        return -1;
    const auto value = readBoolean(text);
    if (!value)
        return std::nullopt;
    return *value ? 1 : 0;
}

std::optional<std::uint8_t> readNoteName(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    // Semitones of c d e f g a b, and the letters that take a sharp or a flat.
    int semitone = 0;
    // E and B take no sharp, C and F no flat. "e#4" is therefore refused, not read as F4.
    bool sharpAllowed = false;
    bool flatAllowed = false;
    switch (text::toLowerAscii(text[0]))
    {
    case 'c':
        semitone = 0, sharpAllowed = true;
        break;
    case 'd':
        semitone = 2, sharpAllowed = true, flatAllowed = true;
        break;
    case 'e':
        semitone = 4, flatAllowed = true;
        break;
    case 'f':
        semitone = 5, sharpAllowed = true;
        break;
    case 'g':
        semitone = 7, sharpAllowed = true, flatAllowed = true;
        break;
    case 'a':
        semitone = 9, sharpAllowed = true, flatAllowed = true;
        break;
    case 'b':
        semitone = 11, flatAllowed = true;
        break;
    default:
        return std::nullopt;
    }
    // The letter is removed before the accidental is looked for, so in "bb3" the first 'b' is the
    // note and the second the flat.
    text.remove_prefix(1);

    // Each sign is three bytes of UTF-8, written as escapes so that it does not depend on the
    // encoding of this source. Its full size is removed below; taking one byte would leave the
    // rest in front of the octave.
    constexpr std::string_view sharpSign{"\xE2\x99\xAF"}; // U+266F
    constexpr std::string_view flatSign{"\xE2\x99\xAD"};  // U+266D
    int accidental = 0;
    std::size_t accidentalLength = 0;
    if (text.starts_with('#'))
        accidental = 1, accidentalLength = 1;
    else if (text.starts_with(sharpSign))
        accidental = 1, accidentalLength = sharpSign.size();
    else if (text.starts_with('b'))
        accidental = -1, accidentalLength = 1;
    else if (text.starts_with(flatSign))
        accidental = -1, accidentalLength = flatSign.size();
    if ((accidental > 0 && !sharpAllowed) || (accidental < 0 && !flatAllowed))
        return std::nullopt;
    text.remove_prefix(accidentalLength);

    std::int32_t octave = 0;
    // Here the whole remaining text must be an integer, unlike in the number readers: "c4x" is
    // refused, and so is "c" with no octave.
    if (!absl::SimpleAtoi(toAbsl(text), &octave))
        return std::nullopt;
    // Octave -1 starts at note 0, hence the + 1: "Bb3" is 11 - 1 + 12 * 4 = 58. The octave is
    // widened first because a large one would overflow 32 bits when multiplied. "g9" gives 127,
    // the highest note accepted; "g#9" gives 128 and is refused.
    const std::int64_t note = semitone + accidental + 12 * (static_cast<std::int64_t>(octave) + 1);
    if (note < 0 || note > 127)
        return std::nullopt;
    return static_cast<std::uint8_t>(note);
}

// The enumeration is named explicitly because a table row holds just a number and cannot tell the
// template which type to return.
std::optional<XfadeCurve> readXfadeCurve(std::string_view text)
{
    return value_impl::readEnumeration<XfadeCurve>(text, value_impl::xfadeCurveTexts,
                                                   "Unknown crossfade power curve: ");
}

std::optional<EqShape> readEqShape(std::string_view text)
{
    return value_impl::readEnumeration<EqShape>(text, value_impl::eqShapeTexts,
                                                "Unknown EQ type: ");
}

std::optional<FilterShape> readFilterShape(std::string_view text)
{
    return value_impl::readEnumeration<FilterShape>(text, value_impl::filterShapeTexts,
                                                    "Unknown/unsupported filter type: ");
}

std::optional<LoopBehaviour> readLoopBehaviour(std::string_view text)
{
    return value_impl::readEnumeration<LoopBehaviour>(text, value_impl::loopBehaviourTexts,
                                                      "Unknown loop mode: ");
}

std::optional<OffStyle> readOffStyle(std::string_view text)
{
    return value_impl::readEnumeration<OffStyle>(text, value_impl::offStyleTexts,
                                                 "Unknown off mode: ");
}

std::optional<NoteSelfMask> readNoteSelfMask(std::string_view text)
{
    return value_impl::readEnumeration<NoteSelfMask>(text, value_impl::noteSelfMaskTexts,
                                                     "Unknown velocity override: ");
}

// Texts are compared whole, so "release_key" is not taken for "release", and "Attack" with a
// capital is unknown.
std::optional<TriggerKind> readTriggerKind(std::string_view text)
{
    return value_impl::readEnumeration<TriggerKind>(text, value_impl::triggerKindTexts,
                                                    "Unknown trigger value: ");
}

std::optional<SwitchVelocity> readSwitchVelocity(std::string_view text)
{
    return value_impl::readEnumeration<SwitchVelocity>(text, value_impl::switchVelocityTexts,
                                                       "Unknown velocity override: ");
}
} // namespace sfz
