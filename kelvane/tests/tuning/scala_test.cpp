// Reading Scala scale and keyboard-mapping texts, and the pitch tables they give.
#include <gtest/gtest.h>

#include <locale>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../support/error_text.h"
#include "tuning/TuningManager.h"
#include "tuning/Tunings.h"

using namespace Tunings;
using klvn::test::errorOf;

namespace
{
const std::string builtInScale = "! 12 Tone Equal Temperament.scl\n"
                                 "!\n"
                                 "12 Tone Equal Temperament | ED2-12 - Equal division of harmonic "
                                 "2 into 12 parts\n"
                                 " 12\n"
                                 "!\n"
                                 " 100.00000\n 200.00000\n 300.00000\n 400.00000\n 500.00000\n"
                                 " 600.00000\n 700.00000\n 800.00000\n 900.00000\n 1000.00000\n"
                                 " 1100.00000\n"
                                 " 2/1\n";

// Twelve just ratios with CR LF ends, a blank line among the tones, comments after tones and
// no line end after the last line.
const std::string justScaleCrLf = "! just.scl\r\n"
                                  "Just intonation\r\n"
                                  "12\r\n"
                                  "16/15\r\n9/8 ! major second\r\n6/5\r\n5/4\r\n\r\n4/3\r\n"
                                  "45/32\r\n3/2\r\n8/5\r\n5/3\r\n9/5 ! comment\r\n15/8\r\n2/1";

// A 13-step division of the tritave, in cents, with a 3/1 period.
std::string tritaveScale()
{
    // The loop writes steps 1 to 12 and the ratio supplies the 13th. The period is about 1901.955
    // cents, so a step is about 146.304. std::to_string keeps six decimals, which limits how
    // exactly the steps can be compared later.
    std::string s = "! bp.scl\nBohlen-Pierce equal\n13\n";
    for (int i = 1; i < 13; ++i)
        s += std::to_string(1200.0 * std::log2(3.0) * i / 13.0) + "\n";
    s += "3/1\n";
    return s;
}

// The lines follow the order the reader expects: size, first and last key (fixed at 0 and 127),
// middle note, reference note, its frequency, formal octave degree, then the key entries. The size
// is written as given and not derived from the entries, so the caller must keep the two in step.
// The frequency is passed as text, which keeps its digits exact and its decimal point independent
// of the locale.
std::string mapping(int size, int middle, int constant, const std::string& frequency,
                    int formalDegree, const std::vector<std::string>& keys)
{
    std::string s = "! map\n" + std::to_string(size) + "\n0\n127\n" + std::to_string(middle) +
                    "\n" + std::to_string(constant) + "\n" + frequency + "\n" +
                    std::to_string(formalDegree) + "\n";
    for (const auto& k : keys)
        s += k + "\n";
    return s;
}

std::vector<std::string> identityKeys(int n)
{
    std::vector<std::string> keys;
    for (int i = 0; i < n; ++i)
        keys.push_back(std::to_string(i));
    return keys;
}

// The stored ratios are relative to the frequency of key 0, and key k sits at index k + 256. The
// key must lie between -256 and 255.
double frequency(const Tuning& t, int key)
{
    return midi0Frequency * t.frequencyRatios[static_cast<std::size_t>(key + 256)];
}

// An empty mapping text selects the default-constructed mapping and never reaches the mapping
// parser.
Tuning tuningOf(const std::string& scl, const std::string& kbm = "")
{
    return Tuning(readScaleFromText(scl),
                  kbm.empty() ? KeyboardMapping() : readKeyboardMappingFromText(kbm));
}
} // namespace

// ---- Lines and numbers ------------------------------------------------------------------------

TEST(ScalaLines, LfCrAndCrLfReadAlikeAndALastLineNeedsNoEnd)
{
    // CR followed by LF must count as one line end, while two CRs in a row enclose a blank line. A
    // line end at the close of the text must not yield an extra empty line.
    for (const std::string text :
         {"a\nb\n\nc\n", "a\rb\r\rc\r", "a\r\nb\r\n\r\nc\r\n", "a\nb\n\nc"})
    {
        std::istringstream in(text);
        std::vector<std::string> lines;
        std::string line;
        // The return value of readLine ends the loop, so the blank third line has to count as a
        // successful read.
        while (readLine(in, line))
            lines.push_back(line);
        EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "", "c"})) << text;
    }
}

TEST(ScalaLines, ScaleReadsAlikeWithEveryLineEnd)
{
    const auto lf = readScaleFromText(builtInScale);
    for (const std::string& ends : {std::string("\r"), std::string("\r\n")})
    {
        std::string text;
        for (const char c : builtInScale)
            text += c == '\n' ? ends : std::string(1, c);
        const auto s = readScaleFromText(text);
        // The stored text is rebuilt with LF ends, whatever ends the input had, so it equals the
        // LF version and not the input itself.
        EXPECT_EQ(s.text, lf.text);
        ASSERT_EQ(s.tones.size(), lf.tones.size());
        for (std::size_t i = 0; i < s.tones.size(); ++i)
            EXPECT_EQ(s.tones[i].cents, lf.tones[i].cents);
    }
    // Without the final line end the last tone is still read.
    const auto cut = readScaleFromText(builtInScale.substr(0, builtInScale.size() - 1));
    ASSERT_EQ(cut.tones.size(), 12u);
    // The tone keeps its line as written, including the leading space.
    EXPECT_EQ(cut.tones.back().text, " 2/1");
}

// A process locale whose numbers use a decimal comma.
struct CommaDecimals : std::numpunct<char>
{
    char do_decimal_point() const override { return ','; }
};

TEST(ScalaLines, NumbersReadInTheClassicLocaleWhateverTheProcessLocale)
{
    // The new locale owns the facet and deletes it, so there is no matching delete here. The
    // change affects the whole process, hence the saved previous locale.
    const std::locale previous =
        std::locale::global(std::locale(std::locale::classic(), new CommaDecimals));
    // Leading spaces are skipped and reading stops at the first text that does not belong to the
    // number.
    EXPECT_DOUBLE_EQ(textToDouble("  261.6255653 trailing"), 261.6255653);
    EXPECT_EQ(readKeyboardMappingFromText(mapping(0, 60, 60, "440.5", 0, {})).referenceFrequency,
              440.5);
    EXPECT_NEAR(readScaleFromText("d\n1\n701.955\n").tones[0].cents, 701.955, 1e-9);
    // This checks writing as well as reading: the default mapping formats its frequency when it is
    // constructed, and under the comma locale it must still print 261.626.
    EXPECT_EQ(KeyboardMapping().text, "! Default KBM file\n0\n0\n127\n60\n60\n261.626\n0\n");
    // The checks above are EXPECT and not ASSERT, so a failed one does not return early and leave
    // the comma locale in force for later tests.
    std::locale::global(previous);

    // Text that holds no number gives 0.0 and raises nothing, so a caller cannot tell it from a
    // real zero by the result.
    EXPECT_EQ(textToDouble("."), 0.0);
    EXPECT_EQ(textToDouble("abc"), 0.0);
    EXPECT_EQ(textToDouble("1e999"), 0.0); // out of range: no number
}

// ---- SCL --------------------------------------------------------------------------------------

TEST(ScalaScale, BuiltInScale)
{
    const auto s = readScaleFromText(builtInScale);
    EXPECT_EQ(s.count, 12);
    ASSERT_EQ(s.tones.size(), 12u);
    EXPECT_EQ(s.tones.back().kind, Tone::RATIO);
    EXPECT_EQ(s.tones.back().numerator, 2);
    EXPECT_EQ(s.tones.back().denominator, 1);
    // A ratio is converted as 1200 * log2(2/1) = 1200 cents.
    EXPECT_NEAR(s.tones.back().cents, 1200.0, 1e-9);
    EXPECT_EQ(s.tones[0].kind, Tone::CENTS);
    // Line numbers start at 1 and include comment lines: two comments, the description, the count
    // and another comment come before the first tone.
    EXPECT_EQ(s.tones[0].lineNumber, 6);
    EXPECT_EQ(s.description,
              "12 Tone Equal Temperament | ED2-12 - Equal division of harmonic 2 into 12 parts");
    EXPECT_EQ(s.comments.size(), 3u);
    EXPECT_EQ(s.text, builtInScale);
    // Reading from a string gives a fixed name. Reading the same text from a stream, as below,
    // takes the name from the first comment line.
    EXPECT_EQ(s.name, "Scale from patch");
    EXPECT_EQ(klvn::tuning::TuningManager::defaultScale(), builtInScale);

    std::istringstream in(builtInScale);
    EXPECT_EQ(readScale(in).name, "12 Tone Equal Temperament.scl");
}

TEST(ScalaScale, BlankLinesAmongTonesAreCommentsAndLinesAfterTheLastToneAreIgnored)
{
    // The scale text has no final line end, so the added CR LF first closes the 2/1 line and 7/4
    // becomes a thirteenth tone line. The count of 12 stops the reading before it.
    const auto s = readScaleFromText(justScaleCrLf + "\r\n7/4\r\n");
    ASSERT_EQ(s.tones.size(), 12u);
    EXPECT_EQ(s.description, "Just intonation");
    // Comments that follow a tone on the same line are not collected here; they stay in that
    // tone's text, as the check on 9/8 shows.
    EXPECT_EQ(s.comments, (std::vector<std::string>{"! just.scl", ""}));
    EXPECT_NEAR(s.tones[1].cents, 203.910, 1e-3);
    EXPECT_EQ(s.tones[1].text, "9/8 ! major second");
    EXPECT_EQ(s.tones.back().numerator, 2);
}

TEST(ScalaScale, ToneLines)
{
    struct Case
    {
        const char* line;
        int kind;
        double cents;
    };
    // A period makes the line a cents value, and otherwise it is a ratio. That is why "2" means
    // 2/1, or 1200 cents, while "3/2." is read as a number that stops at the slash and gives 3
    // cents. Two minus signs cancel, so -3/-2 equals 3/2.
    for (const Case c : {Case{"100.", Tone::CENTS, 100.0},
                         {"100.0", Tone::CENTS, 100.0},
                         {" 100.0 ! comment", Tone::CENTS, 100.0},
                         {"3/2", Tone::RATIO, 701.955},
                         {"2", Tone::RATIO, 1200.0},
                         {"3/2.", Tone::CENTS, 3.0},
                         {".", Tone::CENTS, 0.0},
                         {"-3/-2 ! two signs", Tone::RATIO, 701.955}})
    {
        const auto t = parseTone(c.line, 4);
        EXPECT_EQ(t.kind, c.kind) << c.line;
        EXPECT_NEAR(t.cents, c.cents, 1e-3) << c.line;
        // The octave value is offset by one: 1200 cents gives 2.0 and 0 cents gives 1.0.
        EXPECT_DOUBLE_EQ(t.octaveValue, t.cents / 1200.0 + 1.0);
        EXPECT_EQ(t.text, c.line);
        EXPECT_EQ(t.lineNumber, 4);
    }
}

TEST(ScalaScale, BadToneLinesRaiseTheToneError)
{
    struct Case
    {
        const char* line;
        int lineNumber;
        const char* error;
    };
    // The quoted line is what remains after the comment is cut off, so "3/0 ! no" is shown as '3/0
    // ' with its trailing space. A line number of -1 leaves the "Line N." part out of the message.
    // A zero on either side of the slash is refused.
    for (const Case c : {Case{"0/1", 7, "Invalid tone in SCL file.Line 7. Line is '0/1'."},
                         {"3/0 ! no", 8, "Invalid tone in SCL file.Line 8. Line is '3/0 '."},
                         {"abc", 9, "Invalid tone in SCL file.Line 9. Line is 'abc'."},
                         {"   ", 2, "Invalid tone in SCL file.Line 2. Line is '   '."},
                         {"! only a comment", -1, "Invalid tone in SCL file. Line is ''."},
                         // Numerators beyond 64 bits are refused rather than wrapped.
                         {"99999999999999999999/1", 3,
                          "Invalid tone in SCL file.Line 3. Line is '99999999999999999999/1'."}})
        EXPECT_EQ(errorOf([&] { parseTone(c.line, c.lineNumber); }), c.error) << c.line;
}

TEST(ScalaScale, ErrorTexts)
{
    struct Case
    {
        std::string text;
        const char* error;
    };
    // The message names the last stage the reader was trying to reach, and its line count includes
    // comments. A blank line directly after the description is taken as the count and refused,
    // unlike a blank line among the tones. A count too large for 32 bits is refused in the same
    // way as zero or a negative one.
    for (const Case& c : std::vector<Case>{
             {"", "Incomplete SCL content. Only able to read 0 lines of data. Found content up to "
                  "reading header."},
             {"! name\n!\n", "Incomplete SCL content. Only able to read 2 lines of data. Found "
                             "content up to reading header."},
             {"! name\ndescription\n", "Incomplete SCL content. Only able to read 2 lines of "
                                       "data. Found content up to reading scale count."},
             {"desc\n0\n", "Invalid SCL note count."},
             {"desc\n\n100.0\n", "Invalid SCL note count."},
             {"desc\n-3\n", "Invalid SCL note count."},
             {"desc\n99999999999\n", "Invalid SCL note count."},
             {"desc\n5\n100.\n200.\n300.\n2/1\n",
              "Read fewer notes than count in file. Count = 5 notes. Array size = 4"},
             {"desc\n2\n100.\n0/1\n", "Invalid tone in SCL file.Line 4. Line is '0/1'."},
         })
        EXPECT_EQ(errorOf([&] { readScaleFromText(c.text); }), c.error) << c.text;
}

// ---- KBM --------------------------------------------------------------------------------------

TEST(ScalaMapping, DefaultMappingAndTheBuiltInText)
{
    const KeyboardMapping d;
    EXPECT_EQ(d.text, "! Default KBM file\n0\n0\n127\n60\n60\n261.626\n0\n");
    // Key 60 lies five octaves above key 0, and 2^5 = 32. The value is exact although the default
    // text shows the frequency rounded to 261.626, so it cannot have come from that text.
    EXPECT_EQ(d.referencePitch, 32.0);

    // With a map size of 0 no key entries are expected, so the two extra lines are neither parsed
    // nor refused. They still remain in the stored text.
    const auto m =
        readKeyboardMappingFromText(klvn::tuning::TuningManager::defaultMapping() + "5\nhello\n");
    EXPECT_EQ(m.mapSize, 0);
    EXPECT_TRUE(m.keys.empty());
    EXPECT_EQ(m.middleNote, 60);
    EXPECT_EQ(m.tuningConstantNote, 60);
    EXPECT_DOUBLE_EQ(m.referenceFrequency, 261.6255653);
    EXPECT_NEAR(m.referencePitch, 32.0, 1e-8);
    EXPECT_EQ(m.name, "Mapping from patch");
    EXPECT_EQ(m.text, klvn::tuning::TuningManager::defaultMapping() + "5\nhello\n");
}

TEST(ScalaMapping, KeysWithUnmappedEntries)
{
    const auto m = readKeyboardMappingFromText(
        mapping(7, 60, 60, "261.6255653", 12, {"0", "2", "x", "5", "7", "x", "11"}) +
        "! trailing comment\n");
    EXPECT_EQ(m.mapSize, 7);
    EXPECT_EQ(m.formalOctaveDegree, 12);
    // An x is stored as -1, which keeps its place in the map so that later entries stay on their
    // own keys. The trailing comment does not count as an eighth entry.
    EXPECT_EQ(m.keys, (std::vector<std::int32_t>{0, 2, -1, 5, 7, -1, 11}));
}

TEST(ScalaMapping, ErrorTexts)
{
    struct Case
    {
        std::string text;
        const char* error;
    };
    // The head announces three keys, and the case that uses it supplies two.
    const std::string head = "! m\n3\n0\n127\n60\n60\n261.6\n0\n";
    // A bad character is reported together with its decimal code, as in '-/45', and an empty line
    // reports code 0. Spaces are accepted but a comment after a value is not, so "0 ! size" fails
    // at the exclamation mark. An x in the size line is read as -1 like an unmapped key, and is
    // caught only when the parsed keys are compared with the count.
    for (const Case& c : std::vector<Case>{
             {"! m\n-1\n", "Invalid line 2. line='-1'. Bad character is '-/45'"},
             {"! m\n1\t\n", "Invalid line 2. line='1\t'. Bad character is '\t/9'"},
             {"! m\n0 ! size\n", "Invalid line 2. line='0 ! size'. Bad character is '!/33'"},
             {"! m\n0\n\n", "Invalid line 3. line=''. Bad character is '/0'"},
             {"! m\n", "Incomplete KBM stream. Only able to read 1 lines. Read up to map size."},
             {"0\n0\n", "Incomplete KBM stream. Only able to read 2 lines. Read up to last midi "
                        "note."},
             {"0\n0\n127\n60\n60\n261\n",
              "Incomplete KBM stream. Only able to read 6 lines. Read up to scale degree."},
             {"0\n0\n127\n60\n", "Incomplete KBM stream. Only able to read 4 lines. Read up to "
                                 "scale reference note."},
             {head + "0\n1\n",
              "Different number of keys than mapping file indicates. Count is 3 and we parsed 2 "
              "keys."},
             {"x\n0\n127\n60\n60\n261\n0\n1\n2\n",
              "Different number of keys than mapping file indicates. Count is -1 and we parsed 2 "
              "keys."},
         })
        EXPECT_EQ(errorOf([&] { readKeyboardMappingFromText(c.text); }), c.error) << c.text;
}

// ---- Tables -----------------------------------------------------------------------------------

TEST(ScalaTuning, BuiltInScaleAndMappingAreEqualTemperamentOnEveryKey)
{
    const auto t = tuningOf(builtInScale, klvn::tuning::TuningManager::defaultMapping());
    EXPECT_NEAR(frequency(t, 60), 261.6255653, 1e-6);
    EXPECT_NEAR(frequency(t, 69), 440.0, 1e-6);
    EXPECT_NEAR(frequency(t, 72), 2.0 * frequency(t, 60), 1e-9);
    // Every key from -256 to 255, negative keys included (floor division and modulo).
    for (int k = -256; k < 256; ++k)
    {
        const double expected = 261.6255653 * std::exp2((k - 60) / 12.0);
        EXPECT_NEAR(frequency(t, k) / expected, 1.0, 1e-9) << k;
        // The logarithmic ratio counts octaves from key 0, so key 60 gives 5 and key -12 gives -1.
        EXPECT_NEAR(t.logFrequencyRatios[static_cast<std::size_t>(k + 256)], k / 12.0, 1e-9);
        // The % operator keeps the sign of its left side, so the expected degree is shifted back
        // into 0 to 11: for key 59, -1 + 12 = 11, and for key -256, -316 % 12 = -4 gives 8.
        EXPECT_EQ(t.scaleDegrees[static_cast<std::size_t>(k + 256)], ((k - 60) % 12 + 12) % 12);
    }
}

TEST(ScalaTuning, TuningConstantAnOctaveAboveTheMiddleGivesTheSameTable)
{
    const auto low =
        tuningOf(builtInScale, mapping(12, 60, 60, "261.6255653", 0, identityKeys(12)));
    // The middle note stays at 60, and only the reference moves, by 12 keys and a factor of two in
    // frequency. The reference therefore fixes the pitch level without moving the map.
    const auto high =
        tuningOf(builtInScale, mapping(12, 60, 72, "523.2511306", 0, identityKeys(12)));
    EXPECT_NEAR(frequency(high, 72), 523.2511306, 1e-6);
    EXPECT_NEAR(frequency(high, 60), 523.2511306 / 2.0, 1e-6);
    for (int k = -256; k < 256; ++k)
        EXPECT_NEAR(frequency(high, k) / frequency(low, k), 1.0, 1e-9) << k;
}

TEST(ScalaTuning, NonOctaveScaleRepeatsAtItsPeriod)
{
    const auto t = tuningOf(tritaveScale());
    // The last key is 242 because 242 + 13 = 255 is the end of the table.
    for (int k : {-256, -100, -1, 0, 47, 60, 100, 242})
        EXPECT_NEAR(frequency(t, k + 13) / frequency(t, k), 3.0, 1e-9) << k;
    EXPECT_NEAR(frequency(t, 60), 261.6255653, 1e-6);
    // The tolerance is wider than for the period because the step comes from cents written with
    // six decimals, while the period is the exact ratio 3/1.
    EXPECT_NEAR(frequency(t, 61) / frequency(t, 60), std::pow(3.0, 1.0 / 13.0), 1e-6);
}

TEST(ScalaTuning, KeyEntryBeyondTheScaleExtendsIt)
{
    auto keys = identityKeys(12);
    // Degree 24 of a 12-note scale lies two periods up, so the scale is extended to reach it. With
    // a formal octave degree of 0, the map then repeats at the extended length, which is why one
    // pass of 12 keys covers a factor of 4.
    keys[5] = "24";
    const auto t = tuningOf(builtInScale, mapping(12, 60, 60, "261.6255653", 0, keys));
    EXPECT_NEAR(frequency(t, 65) / frequency(t, 60), 4.0, 1e-9); // two periods above degree 0
    EXPECT_NEAR(frequency(t, 72) / frequency(t, 60), 4.0, 1e-9); // the map repeats 2 periods up
    EXPECT_NEAR(frequency(t, 61) / frequency(t, 60), std::exp2(1.0 / 12.0), 1e-9);
    EXPECT_NEAR(frequency(t, 48) / frequency(t, 60), 0.25, 1e-9);
    EXPECT_NEAR(frequency(t, 73) / frequency(t, 61), 4.0, 1e-9);
}

TEST(ScalaTuning, FormalOctaveSmallerThanThePeriodRepeatsTheMapThere)
{
    // A 7-key map of a 12-note scale repeating at degree 12: the white keys of the scale.
    const auto t = tuningOf(
        builtInScale, mapping(7, 60, 60, "261.6255653", 12, {"0", "2", "4", "5", "7", "9", "11"}));
    const int semitones[] = {0, 2, 4, 5, 7, 9, 11};
    for (int i = 0; i < 7; ++i)
        EXPECT_NEAR(frequency(t, 60 + i), 261.6255653 * std::exp2(semitones[i] / 12.0), 1e-6);
    // Key 67 is entry 0 of the next copy of the map, so it sounds degree 12, an octave above key
    // 60. Key 53, seven keys below the middle note, is an octave down in the same way.
    EXPECT_NEAR(frequency(t, 67), 2.0 * 261.6255653, 1e-6);
    EXPECT_NEAR(frequency(t, 53), 261.6255653 / 2.0, 1e-6);
}

TEST(ScalaTuning, UnmappedKeysAndTheirInterpolation)
{
    const auto t = tuningOf(builtInScale,
                            mapping(12, 60, 60, "261.6255653", 12,
                                    {"0", "x", "2", "3", "4", "5", "6", "7", "8", "9", "x", "11"}));
    EXPECT_EQ(t.scaleDegrees[61 + 256], -1);
    EXPECT_EQ(t.scaleDegrees[70 + 256], -1);
    const auto i = t.withUnmappedKeysInterpolated();
    // Interpolation fills in the pitch but leaves the degree at -1, so a key can still be
    // recognised as unmapped afterwards.
    EXPECT_EQ(i.scaleDegrees[61 + 256], -1);
    // The midpoint is taken between logarithms, not frequencies: halfway between 60/12 and 62/12
    // is 61/12, the equal-tempered pitch. The plain ratio must be updated to match, as the next
    // check requires.
    EXPECT_NEAR(i.logFrequencyRatios[61 + 256],
                (t.logFrequencyRatios[60 + 256] + t.logFrequencyRatios[62 + 256]) / 2, 1e-9);
    EXPECT_NEAR(i.frequencyRatios[61 + 256], std::exp2(i.logFrequencyRatios[61 + 256]), 1e-9);
    EXPECT_EQ(i.logFrequencyRatios[60 + 256], t.logFrequencyRatios[60 + 256]);

    // A map whose only mapped key leaves every other key without a neighbour on one side.
    const auto sparse = tuningOf(builtInScale, mapping(512, 60, 60, "261.6255653", 0,
                                                       []
                                                       {
                                                           std::vector<std::string> k(512, "x");
                                                           k[0] = "0";
                                                           return k;
                                                       }()));
    const auto filled = sparse.withUnmappedKeysInterpolated();
    for (int k = 0; k < 512; ++k)
    {
        // Here k is a table index and not a key, so the mapped key 60 is index 316.
        if (k == 60 + 256)
            continue;
        EXPECT_EQ(filled.logFrequencyRatios[static_cast<std::size_t>(k)],
                  sparse.logFrequencyRatios[static_cast<std::size_t>(k)]);
    }
}

TEST(ScalaTuning, ErrorTexts)
{
    // A default scale has no tones, and it must be refused before the table is built, since there
    // is no period to repeat.
    Scale empty;
    EXPECT_EQ(errorOf([&] { Tuning(empty, KeyboardMapping()); }),
              "Unable to tune to a scale with no notes. Your scale provided 0 notes.");

    struct Case
    {
        std::string kbm;
        const char* error;
    };
    // Key 61 is one key above the root, so it falls on the x entry and no degree defines its
    // pitch. In the second case the formal octave degree, 13, exceeds the 12 notes of the scale.
    // The 20-digit entry is clamped to the largest 32-bit value, 2147483647, and then meets the
    // same length limit as the entry of two billion.
    for (const Case& c : std::vector<Case>{
             {mapping(12, 60, 61, "277.18", 0,
                      {"0", "x", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}),
              "Keyboard mapping is tuning an unmapped key. Your tuning mapping is mapping key 61 "
              "as the tuning constant note, but that is scale note 1 given your scale root of 60 "
              "which your mapping does not assign. Please set your tuning constant note to a "
              "mapped key."},
             {mapping(2, 60, 60, "261.6", 13, {"0", "1"}),
              "Unable to apply mapping of size 13 to smaller scale of size 12"},
             // A huge entry is refused at once instead of building billions of tones.
             {mapping(1, 60, 60, "261.6", 0, {"2000000000"}),
              "Mapping KBM note 2000000000 needs a scale longer than 65536 notes; scale count=12"},
             {mapping(1, 60, 60, "261.6", 0, {"99999999999999999999"}),
              "Mapping KBM note 2147483647 needs a scale longer than 65536 notes; scale count=12"},
         })
        EXPECT_EQ(errorOf([&] { tuningOf(builtInScale, c.kbm); }), c.error) << c.kbm;
}

// Mutated texts either read or raise TuningError; never crash, hang or run away.
TEST(ScalaRobustness, MutatedTextsParseOrThrowQuickly)
{
    const std::vector<std::string> seeds = {
        builtInScale, justScaleCrLf, tritaveScale(), klvn::tuning::TuningManager::defaultMapping(),
        mapping(7, 60, 60, "261.6255653", 12, {"0", "2", "x", "5", "7", "x", "11"})};
    // The seed is fixed, so a failing round comes up again when the same build is run again.
    std::mt19937 random(1234);
    const std::string alphabet = "0123456789./x!- \n\r\t";
    for (int round = 0; round < 600; ++round)
    {
        std::string scl = seeds[random() % seeds.size()];
        // Both texts are drawn from the same list, so scale texts are also fed to the mapping
        // reader and mapping texts to the scale reader.
        std::string kbm = seeds[random() % seeds.size()];
        for (std::string* text : {&scl, &kbm})
        {
            const int edits = 1 + static_cast<int>(random() % 6);
            // An erase may empty the text, and the loop must stop then because the position is
            // taken modulo the text's size.
            for (int e = 0; e < edits && !text->empty(); ++e)
            {
                const auto at = random() % text->size();
                switch (random() % 3)
                {
                case 0:
                    (*text)[at] = alphabet[random() % alphabet.size()];
                    break;
                case 1:
                    // The count may run past the end of the text; std::string::erase cuts it
                    // short.
                    text->erase(at, 1 + random() % 8);
                    break;
                default:
                    // The index modulo 10 picks one of the digits at the start of the alphabet, so
                    // this inserts a run of 1 to 10 equal digits. Such runs produce very large
                    // counts, degrees and ratios, which test the limits on range and length.
                    text->insert(at, std::string(1 + random() % 10, alphabet[random() % 10]));
                }
            }
        }
        klvn::tuning::StaticTuningTable table;
        std::string error;
        const bool built = klvn::tuning::TuningManager::buildStaticTable(scl, kbm, table, error);
        // Either outcome is accepted, but a failure has to come with a message. An exception
        // escaping from the builder would fail the test as well.
        EXPECT_TRUE(built || !error.empty());
    }
}
