/*
 * Feeds typed text to ParamMetaData and checks the stored value or the error message that comes
 * back. Small helpers build the records that need more than one builder call, and a parameterised
 * table runs them through valueFromString. Separate tests cover the steps around it: clamping,
 * alternate units, snapping, sync lengths, lenient numbers and note names. The round-trip test
 * joins formatValueForDisplay to valueFromString, so a change to either side can break it.
 * Expected notes rely on the global midiNoteOctaveOffset being 0, which the note name test changes
 * and must put back.
 */
#include "nxa/basic_blocks/params/ParamMetaData.h"

#include <gtest/gtest.h>

#include "param_shapes.h"

#include <cmath>

namespace
{
using nxa::basic_blocks::params::ParamMetaData;
using nxa::basic_blocks::params::TextOptions;
using PMD = ParamMetaData;
using nxa::basic_blocks::params::test::extendedPercent;
using nxa::basic_blocks::params::test::reciprocal;

// Unlike asSwitch(), which gives an INTEGER record with labels, this has type SWITCH and no
// labels. It therefore reads a few exact words such as "True" and "on" and treats other text as a
// number, so "0.75" stays 0.75 and "yes" fails.
PMD handMadeSwitch()
{
    auto r = PMD().withLinearDisplay("", 1, 0);
    r.type = PMD::SWITCH;
    return r;
}

// asSemitoneRange already sets RATIO_AS_SEMITONES; with fractions accepted as well, "3/2" is read
// as a frequency ratio and becomes 12 * log2(1.5), about 7.02 semitones. A negative fraction has
// no logarithm, so "-3/2" is plain -1.5.
PMD fractionSemitones()
{
    auto r = PMD().asSemitoneRange(-48, 48);
    r.featureBits |= PMD::ACCEPTS_FRACTIONS;
    return r;
}

// Shows 440 * 2^v Hz, from 13.75 Hz at -5 to 14080 Hz at 5. "A5" is 880 Hz and so reads as 1.
PMD noteFrequency()
{
    auto r = PMD().withPowerOfTwoDisplay(440, 1, "Hz").withBounds(-5, 5);
    r.featureBits |= PMD::ACCEPTS_NOTE_NAMES;
    return r;
}

PMD labelledLevels()
{
    return PMD().withDiscreteValueList({{0, "Low"}, {1, "Mid"}, {2, "High"}}, true);
}

// The minimum is above zero because the logarithm of 0 is not finite; "-inf" then reads as that
// minimum, 0.5. With these scalars a stored 10 is shown as 1.
PMD logarithmicFromHalf()
{
    auto r = PMD().withBounds(0.5f, 100);
    r.displayFormula = PMD::LOGARITHMIC;
    r.svA = 1;
    r.svB = 10;
    return r;
}

// One row of the table. The trailing members have defaults, so a row names an error text or
// options only when it needs them.
struct InputCase
{
    const char* what;
    PMD md;
    const char* text;
    std::optional<float> value; // empty: must fail
    // nullptr skips the check, while "" demands that the message is left empty.
    const char* error{nullptr}; // expected error text on failure, when it matters
    TextOptions opts{};
};

class TextInput : public ::testing::TestWithParam<InputCase>
{
};

TEST_P(TextInput, ReadsTypedText)
{
    const auto& c = GetParam();
    std::string err;
    const auto v = c.md.valueFromString(c.text, err, c.opts);
    if (!c.value)
    {
        // The streamed text is evaluated only when the expectation fails, which is when v holds a
        // value, so reading *v is valid here.
        EXPECT_FALSE(v) << c.what << " gave " << *v;
        if (c.error)
        {
            EXPECT_EQ(err, c.error) << c.what;
        }
        // A row that must fail ends here, since the assertion below requires a value.
        return;
    }
    ASSERT_TRUE(v) << c.what << ": " << err;
    EXPECT_NEAR(*v, *c.value, 1e-4) << c.what;
}

const std::optional<float> fails{};

// Rows come in pairs around a rule. "-18.0618" reads as 0.5 because decibels are taken from the
// cube: 20 * log10(0.125). A note without an octave gets octave 0, so "A" is 21. Without
// ACCEPTS_FRACTIONS only the 1/n form is a fraction: "3/4" is read as 3, giving log2(3) = 1.585.
// The extended percentage is undone as (0.5 + 1) / 2 = 0.75.
INSTANTIATE_TEST_SUITE_P(
    Table, TextInput,
    ::testing::Values(
        InputCase{"switch True", handMadeSwitch(), "True", 1.f},
        InputCase{"switch on", handMadeSwitch(), "on", 1.f},
        InputCase{"switch 0", handMadeSwitch(), "0", 0.f},
        InputCase{"switch False", handMadeSwitch(), "False", 0.f},
        InputCase{"switch yes is numeric", handMadeSwitch(), "yes", fails},
        InputCase{"switch numeric", handMadeSwitch(), "0.75", 0.75f},
        InputCase{"asSwitch label", PMD().asSwitch(), "On", 1.f},
        InputCase{"asSwitch number fails", PMD().asSwitch(), "1", fails, ""},
        InputCase{"labels", labelledLevels(), "High", 2.f},
        InputCase{"labels unknown fails quietly", labelledLevels(), "Loud", fails, ""},
        InputCase{"labels in another case", labelledLevels(), "hIGH", 2.f},
        InputCase{"switch TRUE is no boolean word", handMadeSwitch(), "TRUE", fails},
        InputCase{"percent comma decimal", PMD().asPercent(), "12,5 %", 0.125f},
        InputCase{"empty float text", PMD().asPercent(), "", fails, "0.00 % < val () < 100.00 %"},
        InputCase{"percent", PMD().asPercent(), "50", 0.5f},
        InputCase{"percent with unit", PMD().asPercent(), "25 %", 0.25f},
        InputCase{"percent out of range", PMD().asPercent(), "150", fails,
                  "0.00 % < val (150) < 100.00 %"},
        InputCase{"percent garbage", PMD().asPercent(), "abc", fails,
                  "0.00 % < val (abc) < 100.00 %"},
        InputCase{"percent nan rejected", PMD().asPercent(), "nan", fails},
        InputCase{"percent inf rejected", PMD().asPercent(), "inf", fails},
        InputCase{"pan label", PMD().asPanPosition(), "L", -1.f},
        InputCase{"decibel -inf", PMD().asDecibelFromAmplitude(0), "-inf", 0.f},
        InputCase{"decibel zero", PMD().asDecibelFromAmplitude(0), "0", 1.f},
        InputCase{"decibel -18.06", PMD().asDecibelFromAmplitude(0), "-18.0618", 0.5f},
        InputCase{"decibel above top", PMD().asDecibelFromAmplitude(0), "3", fails},
        InputCase{"note C4", PMD().asMidiNote(), "C4", 60.f},
        InputCase{"note c#4", PMD().asMidiNote(), "c#4", 61.f},
        InputCase{"note Bb3", PMD().asMidiNote(), "Bb3", 58.f},
        InputCase{"note without octave", PMD().asMidiNote(), "A", 21.f},
        InputCase{"note with blanks", PMD().asMidiNote(), "  G 2", 43.f},
        InputCase{"note C-1", PMD().asMidiNote(), "C-1", 0.f},
        InputCase{"note number", PMD().asMidiNote(), "61", 61.f},
        InputCase{"note number truncated", PMD().asMidiNote(), "61.9", 61.f},
        InputCase{"note out of range fails quietly", PMD().asMidiNote(), "A9", fails, ""},
        InputCase{"note top", PMD().asMidiNote(), "G9", 127.f},
        InputCase{"note garbage fails quietly", PMD().asMidiNote(), "Cx", fails, ""},
        InputCase{"ms input",
                  PMD().withLinearDisplay("s", 1, 0).withBounds(0, 10).withMillisecondsDisplay(),
                  "250 ms", 0.25f},
        InputCase{"ms default unit",
                  PMD().withLinearDisplay("s", 1, 0).withBounds(0, 10).withMillisecondsDisplay(),
                  "250", 0.25f},
        InputCase{"seconds typed",
                  PMD().withLinearDisplay("s", 1, 0).withBounds(0, 10).withMillisecondsDisplay(),
                  "2 s", 2.f},
        InputCase{"exponential seconds ms", PMD().asExponentialSeconds(), "221.6 ms", 0.5f},
        InputCase{"exponential seconds s", PMD().asExponentialSeconds(), "25 s", 1.f},
        InputCase{"exponential seconds zero", PMD().asExponentialSeconds(), "0", 0.f},
        InputCase{"lfo rate hz", PMD().asLfoRate(-3, 4), "4", 2.f},
        InputCase{"lfo rate too fast", PMD().asLfoRate(-3, 4), "100", fails},
        InputCase{"lfo rate negative", PMD().asLfoRate(-3, 4), "-2", fails},
        InputCase{"frequency note name", noteFrequency(), "A5", 1.f},
        InputCase{"frequency plain", noteFrequency(), "220", -1.f},
        InputCase{"reciprocal", reciprocal(), "1/4", -2.f},
        InputCase{"reciprocal negative", reciprocal(), "-4", -2.f},
        InputCase{"reciprocal of zero is one", reciprocal(), "1/0", 0.f},
        InputCase{"note H4 is no note and no number", PMD().asMidiNote(), "H4", fails, ""},
        InputCase{"note Cb4", PMD().asMidiNote(), "Cb4", 59.f},
        InputCase{"reciprocal as fraction needs its bit", reciprocal(), "3/4", 1.5849625f},
        InputCase{"fraction ratio as semitones", fractionSemitones(), "3/2", 12.f * log2f(1.5f)},
        InputCase{"semitones plain", fractionSemitones(), "-7", -7.f},
        InputCase{"semitones negative ratio is a plain fraction", fractionSemitones(), "-3/2",
                  -1.5f},
        InputCase{"semitones half a ratio", fractionSemitones(), "3/", fails},
        InputCase{"logarithmic", logarithmicFromHalf(), "1", 10.f},
        InputCase{"logarithmic -inf is minimum", logarithmicFromHalf(), "-inf", 0.5f},
        InputCase{"extended undone", extendedPercent(), "50", 0.75f, nullptr,
                  TextOptions{.extended = true}}));

// Clamping applies only to text that gives a number: 150 % becomes 1 and "A9", note 129, becomes
// 127. Unreadable text and a number too large to represent, such as "1e400", give no value instead
// of a bound.
TEST(TextInputClamped, OutOfRangeValuesAreClamped)
{
    EXPECT_EQ(PMD().asPercent().valueFromStringClamped("150"), 1.f);
    EXPECT_EQ(PMD().asPercent().valueFromStringClamped("-20"), 0.f);
    EXPECT_EQ(PMD().asPercent().valueFromStringClamped("abc"), std::nullopt);
    EXPECT_EQ(PMD().asMidiNote().valueFromStringClamped("A9"), 127.f);
    EXPECT_EQ(PMD().asPercent().valueFromStringClamped("1e400"), std::nullopt);
}

TEST(TextInputAlternateUnit, DecidesWhichUnitWasTyped)
{
    // Three ways to treat a bare number: ms reads "250" in the alternate unit, noInput reads it in
    // the main unit, and kilo does not set altDisplayForInput, so its "2" is 2 Hz. A unit that was
    // typed out decides in each of them.
    auto ms = PMD().withLinearDisplay("s", 1, 0).withMillisecondsDisplay();
    auto noInput = ms;
    noInput.altDisplayForInput = false;
    auto kilo = PMD().withLinearDisplay("Hz", 1, 0);
    kilo.altDisplayWhen = 2;
    kilo.altDisplayFactor = 0.001;
    kilo.altDisplayUnit = "kHz";

    struct Case
    {
        const PMD* md;
        const char* text;
        float expected;
    };
    const Case cases[] = {
        {&ms, "250 ms", 0.25f},   {&ms, "250", 0.25f},         {&ms, "2 s", 2.f},
        {&noInput, "250", 250.f}, {&noInput, "250 ms", 0.25f}, {&kilo, "2 kHz", 2000.f},
        {&kilo, "2 Hz", 2.f},     {&kilo, "2", 2.f},
    };
    for (const auto& c : cases)
    {
        // strtod stops at the unit, so x is the bare number. The text is passed along only to find
        // the unit, and the number is divided by the factor: 2 kHz / 0.001 = 2000 Hz.
        double x = std::strtod(c.text, nullptr);
        EXPECT_FLOAT_EQ(c.md->rescaleFromAlternateUnits(c.text, static_cast<float>(x)), c.expected)
            << c.text;
    }
    auto factorless = ms;
    // A factor of 0 cannot be divided by, so the number comes back unchanged.
    factorless.altDisplayFactor = 0;
    EXPECT_EQ(factorless.rescaleFromAlternateUnits("250 ms", 250.f), 250.f);
}

TEST(Snapping, ByModeAndFormula)
{
    // A fresh record does not snap. A percentage moves in steps of 0.1, so 0.37 goes to 0.4.
    EXPECT_EQ(PMD().quantize(0.37f), 0.37f);
    EXPECT_NEAR(PMD().asPercent().quantize(0.37f), 0.4f, 1e-6);
    // Four equal steps over 0..2 are 0.5 wide; 0.8 is 1.6 steps, which rounds to 2 and gives 1.0.
    auto steps = PMD().withBounds(0, 2);
    steps.snapMode = 2;
    steps.snapParam = 4;
    EXPECT_NEAR(steps.quantize(0.8f), 1.f, 1e-6);

    const auto db = PMD().asDecibelFromAmplitude(0);
    // Snapping works on the shown decibels and converts back to the stored value, so the check
    // cubes the result again. The grid is coarser than 1 dB, as the nearest whole decibel would be
    // -16.
    const float snapped = db.quantize(0.55f); // about -15.6 dB -> -15 dB
    EXPECT_NEAR(20 * std::log10(snapped * snapped * snapped), -15.f, 1e-3);
    // Silence has no finite decibel value to round, so 0 must come back as it is.
    EXPECT_EQ(db.quantize(0.f), 0.f);

    const auto secs = PMD().asExponentialSeconds();
    // stod drops whatever follows the number, so the unit depends on the size: 200 below is in
    // milliseconds, 21 in seconds.
    const auto shown = [&](float v)
    { return std::stod(*secs.withBounds(0, 1).formatValueForDisplay(v, {.editing = true})); };
    EXPECT_NEAR(shown(secs.quantize(0.5f)), 200.0, 1e-3); // 0.2216 s -> 0.2 s
    EXPECT_NEAR(shown(secs.quantize(0.98f)), 21.0, 1e-4); // about 20.7 s -> 21 s
    EXPECT_EQ(secs.quantize(0.01f), 0.f);                 // shown 0 stays 0
}

TEST(SyncLengths, SteppedTableAndLog2Lengths)
{
    // In this style v * 32 picks one of the steps 0 to 32, ordered by length. Steps 16, 17 and 18
    // are a 1/4 note, a 1/2 triplet and a dotted 1/4: 0.25, 0.333 and 0.375 of a whole note.
    auto stepped = PMD();
    stepped.syncLengthStyle = 1;
    // Only the name of step 0 differs: "0 s" instead of the shortest triplet.
    auto zeroFirst = stepped;
    zeroFirst.syncFirstStepIsZero = true;

    struct Case
    {
        const PMD* md;
        float v;
        const char* text;
    };
    // A fresh record reads v as an exponent, with a length of 2^(v - 1) whole notes taken to a
    // nearby named length. 1.6 gives 1.52, a dotted whole note; 0.3 gives 0.62, a whole triplet of
    // 2/3; -1.9 gives 0.134, a 1/8 note. NaN is turned into zero length.
    const PMD log2 = PMD();
    const Case cases[] = {
        {&stepped, 0.5f, "1/4 note"},
        {&stepped, 0.f, "1/128 triplet"},
        {&zeroFirst, 0.f, "0 s"},
        {&stepped, 1.f, "12 whole notes"},
        {&stepped, 1.f / 32, "1/128 note"},
        {&stepped, 3.f / 32, "1/128 dotted"},
        {&stepped, 2.f / 32, "1/64 triplet"},
        {&stepped, 17.f / 32, "1/2 triplet"},
        {&stepped, 18.f / 32, "1/4 dotted"},
        {&stepped, 20.f / 32, "whole triplet"},
        {&stepped, 24.f / 32, "dotted whole note"},
        {&stepped, 26.f / 32, "4 whole triplets"},
        {&log2, 1.6f, "dotted whole note"},
        {&log2, -1.9f, "1/8 note"},
        {&log2, -1.3f, "1/8 dotted"},
        {&log2, 1.f, "whole note"},
        {&log2, 2.f, "2 whole notes"},
        {&log2, 2.7f, "3 whole notes"},
        {&log2, 0.3f, "whole triplet"},
        {&log2, 1.3f, "2 whole triplets"},
        {&log2, std::nanf(""), "0 s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(noteLengthName(c.md->temposyncNoteLength(c.v)), c.text) << c.v;
}

TEST(LenientNumbers, EitherSeparatorAndTheLocalesGrouping)
{
    using nxa::basic_blocks::params::NumberPunctuation;
    using nxa::basic_blocks::params::parseLenientNumber;
    // The punctuation matters only when the text is ambiguous. "1,500" is 1.5 here, but 1500 where
    // the comma is the grouping sign and three digits follow; "1,5" is 1.5 in both.
    const NumberPunctuation plainDot{};
    const NumberPunctuation commaGroups{'.', ',', true};
    const NumberPunctuation dotGroups{',', '.', true};
    struct Case
    {
        const char* text;
        const NumberPunctuation* punct;
        std::optional<double> value;
    };
    // With two kinds of separator the last one is the decimal sign, so "1.234,5" is 1234.5. One
    // kind that repeats is grouping throughout, so "0.5.1" becomes 051 = 51. Reading stops at the
    // first character that does not fit: "+7e" is 7, because an exponent without digits is not
    // taken.
    const Case cases[] = {
        {"1,5", &plainDot, 1.5},          {"1.234,5", &plainDot, 1234.5},
        {"1,234.5", &plainDot, 1234.5},   {"12,345.6", &plainDot, 12345.6},
        {"12.345,6", &plainDot, 12345.6}, {"1.2.3", &plainDot, 123.0},
        {"0.5.1", &plainDot, 51.0},       {"1,500", &plainDot, 1.5},
        {"1,500", &commaGroups, 1500.0},  {"1.500", &dotGroups, 1500.0},
        {"1,5", &commaGroups, 1.5},       {" -2.5e3 dB", &plainDot, -2500.0},
        {"\t+7e", &plainDot, 7.0},        {"3e-2x", &plainDot, 0.03},
        {"", &plainDot, std::nullopt},    {"-", &plainDot, std::nullopt},
        {",.", &plainDot, std::nullopt},  {"abc", &plainDot, std::nullopt},
        {"inf", &plainDot, std::nullopt},
    };
    for (const auto& c : cases)
    {
        const auto v = parseLenientNumber(c.text, *c.punct);
        // Presence is compared first, so that a row expecting no number never reaches the
        // dereference below.
        ASSERT_EQ(v.has_value(), c.value.has_value()) << c.text;
        if (v)
        {
            EXPECT_DOUBLE_EQ(*v, *c.value) << c.text;
        }
    }
    // This entry point reports text without a number by an exception, where parseLenientNumber
    // returns an empty optional.
    EXPECT_THROW(nxa::basic_blocks::params::parseFloatOrThrow("dB"), std::invalid_argument);
}

TEST(TextInputRoundTrip, ShownTextReadsBackToTheValue)
{
    // Each record's own text of a value, typed back, gives the value again.
    struct Case
    {
        const char* what;
        PMD md;
        float value;
        float tolerance;
    };
    // Tolerances are in stored units and follow the decimals shown. They are 0 where the text
    // stands for an exact value: labels, silence and whole notes. Pan shows no decimals, so one
    // shown step is already 0.01.
    const Case cases[] = {
        {"percent", PMD().asPercent(), 0.37f, 1e-4f},
        {"pan label", PMD().asPanPosition(), -1.f, 0.f},
        {"pan", PMD().asPanPosition(), 0.25f, 1e-2f},
        {"cubic decibels", PMD().asDecibelFromAmplitude(0), 0.5f, 1e-3f},
        {"cubic decibels silence", PMD().asDecibelFromAmplitude(0), 0.f, 0.f},
        {"exponential seconds", PMD().asExponentialSeconds(), 0.5f, 1e-3f},
        {"lfo rate", PMD().asLfoRate(-3, 4), 2.5f, 1e-3f},
        {"note frequency", noteFrequency(), 1.f, 1e-4f},
        {"reciprocal", reciprocal(), -2.f, 1e-4f},
        {"semitones", PMD().asSemitoneRange(-48, 48), -7.25f, 1e-2f},
        {"midi note", PMD().asMidiNote(), 61.f, 0.f},
        {"discrete labels", labelledLevels(), 1.f, 0.f},
        {"logarithmic", logarithmicFromHalf(), 10.f, 1e-2f},
    };
    for (const auto& c : cases)
    {
        const auto text = c.md.formatValueForDisplay(c.value);
        ASSERT_TRUE(text) << c.what;
        std::string err;
        const auto back = c.md.valueFromString(*text, err);
        // Both the text and the message are printed, which tells a formatting change from a
        // parsing one.
        ASSERT_TRUE(back) << c.what << ": '" << *text << "' " << err;
        EXPECT_NEAR(*back, c.value, c.tolerance) << c.what << ": '" << *text << "'";
    }
}

TEST(TextInputMessages, RangeMessageNamesLabelledBoundsWithTheirNumbers)
{
    std::string err;
    EXPECT_FALSE(PMD().asPanPosition().valueFromString("300", err));
    // A bound that has a label is named by it, with its number in brackets; the typed text is
    // repeated as it was entered.
    EXPECT_EQ(err, "L (-100 %) < val (300) < R (100 %)");
    EXPECT_EQ(PMD().asPercent().rangeErrorMessage("x"), "0.00 % < val (x) < 100.00 %");

    // Integer records fail without touching the message.
    err = "kept";
    // The preset "kept" can tell an untouched message from a cleared one, which an empty string
    // could not.
    EXPECT_FALSE(PMD().asMidiNote().valueFromString("nothing", err));
    EXPECT_EQ(err, "kept");
}

TEST(NoteNames, TypedNamesAndTheAlternateTextFollowTheOctaveOffset)
{
    using nxa::basic_blocks::params::midiNoteOctaveOffset;
    const auto midi = PMD().asMidiNote();
    // The offset is a global that lowers a typed note by 12 for each unit: C4 is 60 - 12 = 48, and
    // A# without an octave is 22 - 12 = 10. Shown names move the other way, so 440 Hz is "A5".
    midiNoteOctaveOffset = 1;
    EXPECT_EQ(midi.midiNoteFromNoteName("C#4"), 49);
    EXPECT_EQ(midi.midiNoteFromNoteName("C4"), 48);
    EXPECT_EQ(midi.midiNoteFromNoteName("A#"), 10);
    EXPECT_EQ(noteFrequency().valueToNoteNameString(0.f), "A5");
    // Back to 0 for the checks below and for other tests in the same process. The checks above use
    // EXPECT, which does not leave the function on failure, so this line is still reached.
    midiNoteOctaveOffset = 0;
    EXPECT_EQ(midi.midiNoteFromNoteName("A4"), 69);
    EXPECT_EQ(midi.midiNoteFromNoteName("c4"), 60);
    EXPECT_EQ(midi.midiNoteFromNoteName("H4"), std::nullopt);
    // An octave this large leads to no valid note and gives an empty result, not a wrapped number.
    EXPECT_EQ(midi.midiNoteFromNoteName("C999999999"), std::nullopt);

    // 440 * 2^v Hz: whole values are exact notes, others approximate.
    EXPECT_EQ(noteFrequency().valueToNoteNameString(0.f), "A4");
    EXPECT_EQ(noteFrequency().valueToNoteNameString(1.f), "A5");
    // Three quarters of an octave down is 9 semitones below A4, note 60; "~" marks the name as
    // approximate.
    EXPECT_EQ(noteFrequency().valueToNoteNameString(-1.f / 12.f * 9.f), "~C4");
    EXPECT_EQ(PMD().asPercent().valueToNoteNameString(0.5f), std::nullopt);
}
} // namespace
