// Opcode value readers: integers and floats under value specs (bounds, clamping, units), note
// names, switches and the enumeration texts with their warnings.
#include "tamsel/parser/OpcodeValue.h"

#include "../support/PrintableText.h"
#include "test_support/CapturedLog.h"
#include <gtest/gtest.h>

#include <absl/strings/numbers.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace sfz
{
namespace
{
using test::printable;

// With clampBoth a number outside the bounds is pulled to the nearer one: under 10 to 100, "5"
// reads as 10 and "200" as 100.
constexpr std::uint32_t clampBoth = ClampLow | ClampHigh;
// With keepBoth a number outside the bounds passes, limited only by what the value type holds:
// under 0 to 100 in eight unsigned bits, 200 stays 200 but 99999 becomes 255.
constexpr std::uint32_t keepBoth = AcceptBelow | AcceptAbove;

// One row of the integer tables. Bounds and result are 64 bits wide so that the same row type
// serves each integer type under test; readAs narrows them.
struct IntCase
{
    std::int64_t low;
    std::int64_t high;
    std::uint32_t flags;
    const char* text;
    // Empty means that the reader must refuse the text, which is different from reading it as 0.
    std::optional<std::int64_t> expected;

    // GoogleTest finds this friend through argument-dependent lookup and describes the parameter
    // with it, so a failing row shows its text and not the raw bytes of the struct.
    friend void PrintTo(const IntCase& c, std::ostream* os) { *os << printable(c.text); }
};

// Reads the text of a row as a T and widens the result to 64 bits. The wide result keeps the
// comparison free of sign conversions and makes an eight-bit value print as a number, not as a
// character. The expected field is not looked at here.
template <typename T> std::optional<std::int64_t> readAs(const IntCase& c)
{
    // The casts are unchecked, so a row must give bounds that fit into T. The leading T{} is the
    // default of the spec; a refused text still comes back empty and not as this default.
    const OpcodeValueSpec<T> spec{T{}, static_cast<T>(c.low), static_cast<T>(c.high), c.flags};
    const auto value = readOpcodeValue(spec, c.text);
    if (!value)
        return std::nullopt;
    return static_cast<std::int64_t>(*value);
}

class SfzUnsigned8Values : public ::testing::TestWithParam<IntCase>
{
};

TEST_P(SfzUnsigned8Values, ReadUnderTheirSpec)
{
    EXPECT_EQ(readAs<std::uint8_t>(GetParam()), GetParam().expected) << GetParam().text;
}

// An integer is the leading run of digits: "60.7" gives 60 and "1e3" gives 1, as neither fraction
// nor exponent is read. Trailing text is ignored after a number ("+12abc") but not after a note
// name ("c4x"), and a leading blank is refused. Without a flag for its side, a number outside the
// bounds is refused; the bounds themselves belong to the range. The last row exceeds even 64 bits
// and is refused although keepBoth is set, while 99999 only saturates.
INSTANTIATE_TEST_SUITE_P(
    Table, SfzUnsigned8Values,
    ::testing::Values(
        IntCase{0, 127, AllowNoteName, "c4", 60}, IntCase{0, 127, AllowNoteName, "60.7", 60},
        IntCase{0, 127, AllowNoteName, "+12abc", 12}, IntCase{0, 127, AllowNoteName, "1e3", 1},
        IntCase{0, 127, AllowNoteName, "c4x", std::nullopt}, IntCase{0, 127, 0, " 5", std::nullopt},
        IntCase{0, 127, 0, "-", std::nullopt}, IntCase{0, 127, 0, "", std::nullopt},
        IntCase{10, 100, 0, "5", std::nullopt}, IntCase{10, 100, 0, "200", std::nullopt},
        IntCase{10, 100, 0, "10", 10}, IntCase{10, 100, 0, "100", 100},
        IntCase{10, 100, clampBoth, "5", 10}, IntCase{10, 100, clampBoth, "200", 100},
        IntCase{10, 100, ClampHigh, "5", std::nullopt}, IntCase{0, 100, keepBoth, "-5", 0},
        IntCase{0, 100, keepBoth, "200", 200}, IntCase{0, 100, keepBoth, "99999", 255},
        IntCase{0, 100, keepBoth, "99999999999999999999", std::nullopt}));

// Numbers that fit into 64 bits but not into the target type stop at its nearest limit and do not
// wrap: 70000 would wrap to 4464 in 16 bits, but must give 65535.
TEST(SfzIntegerValues, SaturateToTheirType)
{
    EXPECT_EQ(readAs<std::int32_t>({0, 100, keepBoth, "99999999999", {}}), 2147483647);
    EXPECT_EQ(readAs<std::int32_t>({0, 100, keepBoth, "-99999999999", {}}), -2147483648LL);
    EXPECT_EQ(readAs<std::uint16_t>({0, 100, keepBoth, "70000", {}}), 65535);
    EXPECT_EQ(readAs<std::uint32_t>({0, 100, keepBoth, "-1", {}}), 0);
    // The magnitude of this number, 2^63, has no positive counterpart in 64 signed bits, so
    // reading the digits first and negating afterwards would lose it.
    EXPECT_EQ(readAs<std::int64_t>({0, 100, keepBoth, "-9223372036854775808", {}}),
              std::numeric_limits<std::int64_t>::min());
    // Note names need AllowNoteName. Without it "c4" is just a text that has no leading digits.
    EXPECT_EQ(readAs<std::int32_t>({0, 127, 0, "c4", {}}), std::nullopt);
    EXPECT_EQ(readAs<std::int32_t>({0, 127, AllowNoteName, "c#4", {}}), 61);
}

// One row of the float table. The bounds are in the unit of the text, whereas the expected value
// is what remains after the unit conversion: "10dB" under 0 to 100 with Percent gives 0.1.
struct FloatCase
{
    float low;
    float high;
    std::uint32_t flags;
    const char* text;
    std::optional<float> expected;

    friend void PrintTo(const FloatCase& c, std::ostream* os) { *os << printable(c.text); }
};

class SfzFloatValues : public ::testing::TestWithParam<FloatCase>
{
};

TEST_P(SfzFloatValues, ReadUnderTheirSpec)
{
    const auto& c = GetParam();
    const auto value = readLeadingNumber({0.0f, c.low, c.high, c.flags}, c.text);
    // Presence is compared first and ends the test on a mismatch, so that below a value on one
    // side guarantees one on the other and both may be dereferenced.
    ASSERT_EQ(value.has_value(), c.expected.has_value()) << c.text;
    if (value)
    {
        // The comparison allows a few units in the last place, which the rounded decibel constants
        // of the table need; equal infinities pass too.
        EXPECT_FLOAT_EQ(*value, *c.expected) << c.text;
    }
}

// Expected where AcceptAbove is set and the text lies beyond the range of a float, such as 3.4e39.
constexpr float inf = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Table, SfzFloatValues,
    ::testing::Values(
        FloatCase{0, 100, Percent, "10dB", 0.1f}, FloatCase{0, 100, Percent, "-0.5", std::nullopt},
        FloatCase{0, 100, Percent | ClampHigh, "2.5e2", 1.0f}, FloatCase{0, 1000, 0, "2.5E2", 2.5f},
        FloatCase{0, 10, 0, "1.5.3", 1.5f}, FloatCase{-10, 10, 0, ".5", 0.5f},
        FloatCase{-10, 10, 0, "-3.", -3.0f}, FloatCase{0, 10, 0, "2.5e", std::nullopt},
        FloatCase{0, 10, 0, "1e+", std::nullopt}, FloatCase{0, 10, 0, "inf", std::nullopt},
        FloatCase{0, 10, 0, "nan", std::nullopt}, FloatCase{0, 10, 0, "0x10", 0.0f},
        FloatCase{0, 10, 0, " 1", std::nullopt}, FloatCase{0, 10, AcceptAbove, "1e400", inf},
        FloatCase{0, 10, AcceptAbove, "3.4e39", inf}, FloatCase{0, 10, ClampHigh, "1e400", 10.0f},
        FloatCase{0, 10, ClampLow, "-1e400", 0.0f}, FloatCase{0, 1, PhaseWrap, "-0.5", 0.5f},
        FloatCase{0, 1, PhaseWrap, "2.5", 0.5f}, FloatCase{0, 1, PhaseWrap, "-1", 0.0f},
        FloatCase{0, 1, PhaseWrap | keepBoth, "1e400", std::nullopt},
        FloatCase{-100, 100, Decibels, "1", 1.1220185f},
        FloatCase{-100, 100, Decibels, "-1", 0.8912509f},
        FloatCase{-100, 100, Decibels | Percent, "50", 0.5f},
        FloatCase{-8192, 8192, BendRange, "8191", 1.0f},
        FloatCase{0, 127, MidiRange, "127", 1.0f}));

TEST(SfzFloatValues, WholeNumbersReadBitForBitAsDecimalsDo)
{
    // Short whole numbers take a quicker road; signs, zeros, lengths at and past the short
    // ones, and numbers past a float's exact integers must come out as the general reading.
    const OpcodeValueSpec<float> spec{0.0f, -1e30f, 1e30f, 0};
    // 16777217 is 2^24 + 1, halfway between two floats, and rounds to the even one, 16777216;
    // -16777219 likewise becomes -16777220.
    for (const char* text : {"0", "-0", "+0", "7", "+12", "-42", "0000001", "9999999", "-9999999",
                             "12345678", "16777217", "-16777219", "123456789012", "3dB", "-5x"})
    {
        float expected = 0.0f;
        std::string_view digits{text};
        // SimpleAtof accepts only a text that is a number as a whole, so a suffix such as "dB" is
        // cut off first. Where there is none, the search returns npos and substr keeps everything.
        digits = digits.substr(0, digits.find_first_not_of("+-0123456789"));
        ASSERT_TRUE(absl::SimpleAtof({digits.data(), digits.size()}, &expected)) << text;
        const auto value = readLeadingNumber(spec, text);
        ASSERT_TRUE(value) << text;
        // Comparing bytes tells -0.0 from 0.0, which the == operator treats as equal; "-0" must
        // keep its sign.
        EXPECT_EQ(std::memcmp(&*value, &expected, sizeof(float)), 0) << text;
    }
    // A sign needs a digit right after it, and a second sign does not count as one.
    for (const char* text : {"", "-", "+", "+-1", "x1"})
        EXPECT_FALSE(readLeadingNumber(spec, text)) << text;
}

// With MidiFillGap a step covers everything up to the next one: "1" gives the largest float below
// 2/127 instead of 1/127, so no value falls between two neighbouring steps.
TEST(SfzFloatValues, MidiFillGapReachesJustBelowTheNextStep)
{
    const OpcodeValueSpec<float> spec{0.0f, 0.0f, 127.0f, MidiRange | MidiFillGap};
    const auto one = readLeadingNumber(spec, "1");
    ASSERT_TRUE(one);
    EXPECT_LT(*one, 2.0f / 127.0f);
    // One representable step upwards must land exactly on 2/127, which pins the result to the last
    // bit.
    EXPECT_EQ(std::nextafter(*one, 1.0f), 2.0f / 127.0f);
    // The top step has no successor and stays at exactly 1.0.
    EXPECT_EQ(readLeadingNumber(spec, "127"), 1.0f);
    EXPECT_EQ(spec.normalizeInput(127.0f), 1.0f);
    EXPECT_EQ((OpcodeValueSpec<float>{0, 0, 100, Percent}.normalizeInput(50.0f)), 0.5f);
    // Units apply to float specs only; an integer spec with Percent returns 50 unchanged.
    EXPECT_EQ((OpcodeValueSpec<std::int32_t>{0, 0, 100, Percent}.normalizeInput(50)), 50);
}

TEST(SfzValuesAtHand, PassTheBoundsAndUnitsOfTheSpec)
{
    EXPECT_EQ(applyValueSpec(OpcodeValueSpec<float>{0, 0, 100, Percent | ClampHigh}, 150.0f), 1.0f);
    // NaN compares false with both bounds, so a plain range check would let it through. It is
    // refused even with keepBoth.
    EXPECT_EQ(applyValueSpec(OpcodeValueSpec<float>{0, 0, 100, keepBoth},
                             std::numeric_limits<float>::quiet_NaN()),
              std::nullopt);
    EXPECT_EQ(applyValueSpec(OpcodeValueSpec<std::uint8_t>{60, 0, 127, 0}, 128), std::nullopt);
    // The number must meet the bounds before it is narrowed: -4 cast to eight unsigned bits would
    // be 252 and clamp to 127 instead of 0.
    EXPECT_EQ(applyValueSpec(OpcodeValueSpec<std::uint8_t>{60, 0, 127, clampBoth}, -4), 0);
    // With the bounds reversed no number lies between them, so 5 is refused here. The variant
    // below takes the larger of the two as its upper limit, whichever field holds it: -10 passes
    // and -9 does not.
    EXPECT_EQ(applyValueSpec(OpcodeValueSpec<std::int32_t>{0, 10, -10, 0}, 5), std::nullopt);
    EXPECT_EQ(applyValueSpecUpToLargerBound(OpcodeValueSpec<std::int32_t>{0, -10, -20, 0}, -10),
              -10);
    EXPECT_EQ(applyValueSpecUpToLargerBound(OpcodeValueSpec<std::int32_t>{0, -10, -20, 0}, -9),
              std::nullopt);
}

// This reader ignores the flags of the spec: 13 is refused although AcceptAbove and ClampHigh are
// both set. It also takes the bounds in either order, as the last check with 5 and 2 shows.
TEST(SfzIntInRange, AcceptsOnlyNumbersBetweenTheBounds)
{
    const OpcodeValueSpec<std::int32_t> spec{0, 0, 12, AcceptAbove | ClampHigh};
    EXPECT_EQ(readIntInRange(spec, "12"), 12);
    EXPECT_EQ(readIntInRange(spec, "0"), 0);
    EXPECT_EQ(readIntInRange(spec, "13"), std::nullopt);
    EXPECT_EQ(readIntInRange(spec, "-1"), std::nullopt);
    EXPECT_EQ(readIntInRange(spec, "c4"), std::nullopt);
    EXPECT_EQ(readIntInRange({0, 5, 2, 0}, "5"), 5);
}

// The words on and off match in any case, and otherwise a leading number decides, with zero as
// false and the rest, negative ones included, as true. "auto" on the other hand must be written in
// small letters.
TEST(SfzSwitches, ReadOnOffAndNumbers)
{
    EXPECT_EQ(readBoolean("On"), true);
    EXPECT_EQ(readBoolean("OFF"), false);
    EXPECT_EQ(readBoolean("2x"), true);
    EXPECT_EQ(readBoolean("-3"), true);
    EXPECT_EQ(readBoolean("0"), false);
    EXPECT_EQ(readBoolean("true"), std::nullopt);
    EXPECT_EQ(readBoolean(""), std::nullopt);
    // Both bounds are false here, yet "on" gives true, so bounds do not limit a switch.
    EXPECT_EQ(readOpcodeValue(OpcodeValueSpec<bool>{false, false, false, 0}, "on"), true);
    // Three outcomes share one integer: -1 for auto, 0 for off and 1 for on. An unknown text stays
    // empty, apart from all three.
    EXPECT_EQ(readAutoOrBoolean("auto"), -1);
    EXPECT_EQ(readAutoOrBoolean("Auto"), std::nullopt);
    EXPECT_EQ(readAutoOrBoolean("on"), 1);
    EXPECT_EQ(readAutoOrBoolean("0"), 0);
}

struct NoteCase
{
    const char* text;
    // Twelve notes per octave, with c-1 as 0: c4 is (4 + 1) * 12 = 60, and g9 is 10 * 12 + 7 =
    // 127, the highest note allowed.
    std::optional<int> note;

    friend void PrintTo(const NoteCase& c, std::ostream* os) { *os << printable(c.text); }
};

class SfzNoteNames : public ::testing::TestWithParam<NoteCase>
{
};

TEST_P(SfzNoteNames, ReadAsMidiNotes)
{
    const auto note = readNoteName(GetParam().text);
    // Both sides become optional ints, so that an empty result compares as such and a note as a
    // number.
    EXPECT_EQ(note ? std::optional<int>{*note} : std::nullopt, GetParam().note) << GetParam().text;
}

// In "bb3" the first letter is the note and the second the flat. Accidentals that would name a
// neighbouring white key (cb, e#, fb, b#) are refused, as is g#9, which would be 128. Blanks may
// surround the octave but not precede the letter. The two huge octaves must not overflow the
// arithmetic. The literals with a sharp or flat sign are split because a hex escape takes in all
// hex digits that follow, so the 4 would become part of it.
INSTANTIATE_TEST_SUITE_P(
    Table, SfzNoteNames,
    ::testing::Values(
        NoteCase{"C4", 60}, NoteCase{"a4", 69}, NoteCase{"c-1", 0}, NoteCase{"g9", 127},
        NoteCase{"Bb3", 58}, NoteCase{"bb3", 58}, NoteCase{"db4", 61}, NoteCase{"c#4", 61},
        NoteCase{"c\xE2\x99\xAF"
                 "4",
                 61},
        NoteCase{"e\xE2\x99\xAD"
                 "4",
                 63},
        NoteCase{"c +4 ", 60}, NoteCase{"g#9", std::nullopt}, NoteCase{"c10", std::nullopt},
        NoteCase{"cb4", std::nullopt}, NoteCase{"e#4", std::nullopt}, NoteCase{"fb4", std::nullopt},
        NoteCase{"b#3", std::nullopt}, NoteCase{"c##4", std::nullopt},
        NoteCase{"c4x", std::nullopt}, NoteCase{"h4", std::nullopt}, NoteCase{" c4", std::nullopt},
        NoteCase{"c", std::nullopt}, NoteCase{"", std::nullopt},
        NoteCase{"c2147483647", std::nullopt}, NoteCase{"c-2147483648", std::nullopt}));

// Some texts are aliases and share a value with another name: "brf_1p" reads as brf_2p and
// "bpk_2p" as peq.
TEST(SfzEnumerations, ReadTheirTextsExactly)
{
    EXPECT_EQ(readXfadeCurve("power"), XfadeCurve::Power);
    EXPECT_EQ(readEqShape("hshelf"), EqShape::Hshelf);
    EXPECT_EQ(readFilterShape("brf_1p"), FilterShape::brf_2p);
    EXPECT_EQ(readFilterShape("bpk_2p"), FilterShape::peq);
    EXPECT_EQ(readFilterShape("lpf_2p_sv"), FilterShape::lpf_2p_sv);
    EXPECT_EQ(readLoopBehaviour("loop_sustain"), LoopBehaviour::LoopSustain);
    EXPECT_EQ(readOffStyle("time"), OffStyle::Time);
    EXPECT_EQ(readNoteSelfMask("on"), NoteSelfMask::Mask);
    EXPECT_EQ(readNoteSelfMask("off"), NoteSelfMask::DontMask);
    EXPECT_EQ(readTriggerKind("release_key"), TriggerKind::ReleaseKey);
    EXPECT_EQ(readSwitchVelocity("previous"), SwitchVelocity::Previous);
}

// One row for any enumeration reader. The line is the complete log output that the text must
// cause, with its line break.
struct UnknownCase
{
    std::optional<int> (*read)(std::string_view);
    const char* text;
    const char* line;
};

// The readers return different enumeration types and cannot share a table directly. Taking the
// reader as a template argument makes one plain function per reader, all with the signature that
// UnknownCase::read needs.
template <auto Reader> std::optional<int> asInt(std::string_view text)
{
    const auto value = Reader(text);
    return value ? std::optional<int>{static_cast<int>(*value)} : std::nullopt;
}

TEST(SfzEnumerations, WarnAboutUnknownTexts)
{
    // Texts must match exactly: a capital letter ("Peak") or a trailing blank ("attack ") is
    // enough to make them unknown. The warning repeats the text as given, blank included.
    const UnknownCase cases[]{
        {asInt<readEqShape>, "Peak", "Unknown EQ type: Peak\n"},
        {asInt<readEqShape>, "none", "Unknown EQ type: none\n"},
        {asInt<readFilterShape>, "apf_1p", "Unknown/unsupported filter type: apf_1p\n"},
        {asInt<readFilterShape>, "bpf_4p", "Unknown/unsupported filter type: bpf_4p\n"},
        {asInt<readXfadeCurve>, "", "Unknown crossfade power curve: \n"},
        {asInt<readLoopBehaviour>, "loop", "Unknown loop mode: loop\n"},
        {asInt<readOffStyle>, "Fast", "Unknown off mode: Fast\n"},
        {asInt<readNoteSelfMask>, "yes", "Unknown velocity override: yes\n"},
        {asInt<readSwitchVelocity>, "now", "Unknown velocity override: now\n"},
        {asInt<readTriggerKind>, "attack ", "Unknown trigger value: attack \n"},
    };
    for (const auto& c : cases)
    {
        // Each row has a capture of its own, begun before the read and ended right after it, so
        // the comparison also fails on a second warning or on one left over from another row.
        instruments::test::startLogCapture();
        const auto value = c.read(c.text);
        EXPECT_EQ(instruments::test::endLogCapture(), c.line);
        EXPECT_EQ(value, std::nullopt) << c.text;
    }
}
} // namespace
} // namespace sfz
