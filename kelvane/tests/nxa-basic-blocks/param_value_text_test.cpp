/*
 * Checks how a parameter's metadata turns a stored float into the text shown for it. Small builder
 * functions assemble metadata for display forms that need fields set by hand, and each row of one
 * table joins metadata, a value and options to the expected text. A single parameterized body
 * sends the rows through formatValueForDisplay and compares. The tests after the table cover
 * formulas that yield no text, the octave offset shared by all parameters, and out-of-range
 * decimal counts. Having no text is a result of its own, distinct from empty text.
 */
#include "nxa/basic_blocks/params/ParamMetaData.h"

#include <gtest/gtest.h>

#include "param_shapes.h"

namespace
{
using nxa::basic_blocks::params::ParamMetaData;
using nxa::basic_blocks::params::TextOptions;
using PMD = ParamMetaData;
using nxa::basic_blocks::params::test::extendedPercent;
using nxa::basic_blocks::params::test::reciprocal;

// Each of the option sets below turns on one flag at most, so a changed result in the table can be
// put down to that flag alone.
constexpr TextOptions plain{};
constexpr TextOptions editing{.editing = true};
constexpr TextOptions precise{.extraPrecision = true};
constexpr TextOptions synced{.temposynced = true};
constexpr TextOptions extended{.extended = true};

// The empty unit still leaves its separating space, so expected texts end in a blank: 12 reads
// "12th ". Zero decimals keep a fraction from appearing before the suffix.
PMD ordinal()
{
    auto r = PMD().withLinearDisplay("", 1, 0).withBounds(0, 100);
    r.ordinalSuffix = true;
    r.decimals = 0;
    return r;
}

// Only the type and bounds are set, leaving no labels and no unit. The value is therefore rounded
// and printed as a bare number: 2.5 gives "3".
PMD integerCount()
{
    auto r = PMD().withBounds(0, 10);
    r.type = PMD::INTEGER;
    return r;
}

// The shown value is 440 * 2^value. At 1 that is 880, below the threshold, so it stays in Hz; at 2
// it is 1760, which passes 1000 and is scaled by 0.001 to "1.76 kHz".
PMD hertzWithKilo()
{
    auto r = PMD().withPowerOfTwoDisplay(440, 1, "Hz").withBounds(-4, 6);
    // Here 2 selects the alternate unit above the threshold; milliLinear uses 1 to select it
    // below.
    r.altDisplayWhen = 2;
    r.altDisplayThreshold = 1000;
    r.altDisplayFactor = 0.001;
    r.altDisplayUnit = "kHz";
    return r;
}

// With these constants the text is the base-ten logarithm of the value: 100 reads "2.00 dec". Zero
// has no finite logarithm and reads "-inf", without the unit.
PMD logarithmic()
{
    auto r = PMD().withBounds(0, 100);
    r.displayFormula = PMD::LOGARITHMIC;
    r.svA = 1;
    r.svB = 10;
    r.svC = 0;
    r.unit = "dec";
    r.hasTextForm = true;
    return r;
}

// The offset of 5 is there to show that it plays no part once an alternate display is set: 2 reads
// "2.00 s", not 7. Below the threshold 0.25 is multiplied by 1000 and reads "250 ms".
PMD milliLinear()
{
    auto r = PMD().withLinearDisplay("s", 1, 5).withBounds(0, 10);
    r.altDisplayWhen = 1;
    r.altDisplayThreshold = 1;
    r.altDisplayFactor = 1000;
    r.altDisplayUnit = "ms";
    r.altDisplayDecimals = 0;
    return r;
}

// The labels sit at exactly 0 and 1, yet 0.2 must read "Lo" and 0.7 "Hi", so a switch has to
// settle on a side before its label is looked up.
PMD switchWithLabels()
{
    auto r = PMD().withValueLabel("Lo", 0.f, 0.f).withValueLabel("Hi", 1.f, 0.f);
    r.type = PMD::SWITCH;
    return r;
}

struct DisplayCase
{
    const char* what;
    PMD md;
    float value;
    TextOptions opts;
    // nullopt means the metadata has no text for the value. An empty string is a different answer,
    // as for MIDI note -1, and the comparison keeps the two apart.
    std::optional<std::string> text;
};

class ValueText : public ::testing::TestWithParam<DisplayCase>
{
};

TEST_P(ValueText, FormatsAsShown)
{
    const auto& c = GetParam();
    EXPECT_EQ(c.md.formatValueForDisplay(c.value, c.opts), c.text) << c.what;
}

const std::optional<std::string> none{};

// Some rows pin down rules that are easy to break. Amplitude follows a cube law: 0.5 becomes
// 0.125, which is -18.06 dB. Editing drops the unit, except from "-inf dB" and from a linear
// display with an alternate unit. An LFO value is an exponent of two, so 0 is 1 Hz, and syncing
// shows a note length instead. A switch given 2 matches neither label and has no text.
INSTANTIATE_TEST_SUITE_P(
    Table, ValueText,
    ::testing::Values(
        DisplayCase{"percent", PMD().asPercent(), 0.5f, plain, "50.00 %"},
        DisplayCase{"percent editing", PMD().asPercent(), 0.5f, editing, "50.00"},
        DisplayCase{"percent extra precision", PMD().asPercent(), 0.5f, precise, "50.000000 %"},
        DisplayCase{"pan left", PMD().asPanPosition(), -1.f, plain, "L"},
        DisplayCase{"pan centre", PMD().asPanPosition(), 0.f, plain, "C"},
        DisplayCase{"pan right", PMD().asPanPosition(), 1.f, plain, "R"},
        DisplayCase{"pan near centre", PMD().asPanPosition(), 0.004f, plain, "C"},
        DisplayCase{"pan half", PMD().asPanPosition(), 0.5f, plain, "50 %"},
        DisplayCase{"switch off", PMD().asSwitch(), 0.4f, plain, "Off"},
        DisplayCase{"switch on", PMD().asSwitch(), 0.6f, plain, "On"},
        DisplayCase{"switch kind low label", switchWithLabels(), 0.2f, plain, "Lo"},
        DisplayCase{"switch kind high label", switchWithLabels(), 0.7f, plain, "Hi"},
        DisplayCase{"midi note", PMD().asMidiNote(), 60.f, plain, "C4"},
        DisplayCase{"midi note rounds", PMD().asMidiNote(), 60.4f, plain, "C4"},
        DisplayCase{"midi note sharp", PMD().asMidiNote(), 61.f, plain, "C#4"},
        DisplayCase{"midi note lowest", PMD().asMidiNote(), 0.f, plain, "C-1"},
        DisplayCase{"midi note negative is empty", PMD().asMidiNote(), -1.f, plain, ""},
        DisplayCase{"unlabelled integer", PMD().asSwitch(), 2.f, plain, none},
        DisplayCase{"integer without unit", integerCount(), 3.f, plain, "3"},
        DisplayCase{"integer rounds halves away", integerCount(), 2.5f, plain, "3"},
        DisplayCase{"integer with unit", integerCount().withUnitText("semitones"), 3.f, plain,
                    "3 semitones"},
        DisplayCase{"integer with unit editing", integerCount().withUnitText("semitones"), 3.f,
                    editing, "3"},
        DisplayCase{"amplitude unity", PMD().asDecibelFromAmplitude(0), 1.f, plain, "0.00 dB"},
        DisplayCase{"amplitude zero", PMD().asDecibelFromAmplitude(0), 0.f, plain, "-inf dB"},
        DisplayCase{"amplitude zero editing", PMD().asDecibelFromAmplitude(0), 0.f, editing,
                    "-inf dB"},
        DisplayCase{"amplitude unity editing", PMD().asDecibelFromAmplitude(0), 1.f, editing,
                    "0.00"},
        DisplayCase{"amplitude half", PMD().asDecibelFromAmplitude(0), 0.5f, plain, "-18.06 dB"},
        DisplayCase{"seconds at top", PMD().asExponentialSeconds(), 1.f, plain, "25.00 s"},
        DisplayCase{"seconds as ms", PMD().asExponentialSeconds(), 0.5f, plain, "221.6 ms"},
        DisplayCase{"seconds small", PMD().asExponentialSeconds(), 0.1f, plain, "3.1 ms"},
        DisplayCase{"seconds editing", PMD().asExponentialSeconds(), 0.5f, editing, "221.6"},
        DisplayCase{"seconds zero", PMD().asExponentialSeconds(), 0.f, plain, "0.0 ms"},
        DisplayCase{"lfo rate", PMD().asLfoRate(-3, 4), 0.f, plain, "1.00 Hz"},
        DisplayCase{"lfo rate synced", PMD().asLfoRate(-3, 4), 0.f, synced, "1/2 note"},
        DisplayCase{"lfo rate synced dotted", PMD().asLfoRate(-3, 4), -0.6f, synced, "1/2 dotted"},
        DisplayCase{"lfo rate synced triplet", PMD().asLfoRate(-3, 4), 0.7f, synced, "1/2 triplet"},
        DisplayCase{"lfo rate synced long", PMD().asLfoRate(-3, 4), -1.3f, synced,
                    "2 whole triplets"},
        DisplayCase{"stepped length synced", PMD().asSyncableExponentialSeconds(), 0.5f, synced,
                    "1/4 note"},
        DisplayCase{"stepped length first step", PMD().asSyncableExponentialSeconds(), 0.f, synced,
                    "0 s"},
        DisplayCase{"linear empty unit keeps separator", PMD().withLinearDisplay("", 1, 0), 0.5f,
                    plain, "0.50 "},
        DisplayCase{"linear with offset", PMD().withLinearDisplay("st", 2, 1), 0.5f, plain,
                    "2.00 st"},
        DisplayCase{"ordinal 12", ordinal(), 12.f, plain, "12th "},
        DisplayCase{"ordinal 22", ordinal(), 22.f, plain, "22nd "},
        DisplayCase{"ordinal 1", ordinal(), 1.f, plain, "1st "},
        DisplayCase{"ordinal 63", ordinal(), 63.f, plain, "63rd "},
        DisplayCase{"ordinal 73", ordinal(), 73.f, plain, "73th "},
        DisplayCase{"ordinal 11", ordinal(), 11.f, plain, "11th "},
        DisplayCase{"alt linear below", milliLinear(), 0.25f, plain, "250 ms"},
        DisplayCase{"alt linear above ignores offset", milliLinear(), 2.f, plain, "2.00 s"},
        DisplayCase{"alt linear ignores editing", milliLinear(), 2.f, editing, "2.00 s"},
        DisplayCase{"power of two", hertzWithKilo(), 1.f, plain, "880.00 Hz"},
        DisplayCase{"power of two alternate", hertzWithKilo(), 2.f, plain, "1.76 kHz"},
        DisplayCase{"reciprocal prefix", reciprocal(), -2.f, plain, "1/4.00 x"},
        DisplayCase{"reciprocal prefix editing", reciprocal(), -2.f, editing, "1/4.00"},
        DisplayCase{"reciprocal above one", reciprocal(), 1.f, plain, "2.00 x"},
        DisplayCase{"logarithmic", logarithmic(), 100.f, plain, "2.00 dec"},
        DisplayCase{"logarithmic zero", logarithmic(), 0.f, plain, "-inf"},
        DisplayCase{"extended percent", extendedPercent(), 0.75f, extended, "50.00 %"},
        DisplayCase{"extension only when asked", extendedPercent(), 0.75f, plain, "75.00 %"}));

TEST(ValueTextFormulas, NonIntegerKindsWithoutFormulaHaveNoText)
{
    auto r = PMD().asMidiNote();
    // Changing the type takes away the note-name path, and no display formula has been set to
    // replace it, so 60 no longer reads "C4".
    r.type = PMD::CONTINUOUS;
    EXPECT_EQ(r.formatValueForDisplay(60.f), std::nullopt);
    r.displayFormula = static_cast<PMD::DisplayFormula>(4);
    EXPECT_EQ(r.formatValueForDisplay(60.f), std::nullopt);
    r.displayFormula = static_cast<PMD::DisplayFormula>(99);
    EXPECT_EQ(r.formatValueForDisplay(60.f), std::nullopt);
}

TEST(ValueTextFormulas, OctaveOffsetShiftsNoteNames)
{
    // This offset is a global that other tests rely on being 0, since they expect 60 to read "C4".
    // The checks use EXPECT rather than ASSERT, so a failed one still reaches the line that resets
    // it.
    nxa::basic_blocks::params::midiNoteOctaveOffset = 1;
    EXPECT_EQ(PMD().asMidiNote().formatValueForDisplay(60.f), "C5");
    std::string err;
    // Parsing must apply the same offset in reverse, or text that was just displayed would come
    // back an octave away.
    EXPECT_EQ(PMD().asMidiNote().valueFromString("C5", err), 60.f);
    nxa::basic_blocks::params::midiNoteOctaveOffset = 0;
}

// A negative count acts as zero decimals, giving "50 %", and a huge one must be capped rather than
// produce a text of that length.
TEST(ValueTextFormulas, HostileStoredDecimalsStayBounded)
{
    auto r = PMD().asPercent();
    r.decimals = -7;
    EXPECT_EQ(r.formatValueForDisplay(0.5f), "50 %");
    r.decimals = 1'000'000'000;
    auto text = r.formatValueForDisplay(0.5f);
    // The next line dereferences the optional, so the test has to stop here if there is no text.
    ASSERT_TRUE(text);
    EXPECT_LT(text->size(), 40u);
}
} // namespace
