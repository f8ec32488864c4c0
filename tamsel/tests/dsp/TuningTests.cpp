/*
 * Checks how keys become frequencies under equal temperament and loaded Scala scales, how stretch
 * curves blend, and how a clock turns frames into beats. Most scale tests load text and then
 * compare ratios to key 60, so they hold whatever the reference pitch is. A scale that fails to
 * load has to log a message and leave the previous one playing. The clock tests wrap each block in
 * beginCycle and endCycle, with changes placed at a frame in between, and the position carries
 * over from block to block.
 */
#include "tamsel/dsp/BeatClock.h"
#include "tamsel/dsp/Tuning.h"
#include "test_support/CapturedLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

using namespace sfz;

namespace
{
// A well-formed comment, description and count, with the pitch list left out. It is the last entry
// of the bad scales, where the count of 24 promises lines that never come.
constexpr const char* quarterTone = "! a comment\n"
                                    "24 equal steps\n"
                                    " 24\n"
                                    "!\n";

// Builds a scale whose pitches are cents, since std::to_string of a double writes a decimal point,
// while the count stays a plain integer. equalScale(24) lists 50.000000 up to 1200.000000, so the
// last pitch is the octave at which the scale repeats.
std::string equalScale(int steps)
{
    std::string text =
        "! generated\nequal " + std::to_string(steps) + "\n" + std::to_string(steps) + "\n";
    for (int i = 1; i <= steps; ++i)
        text += std::to_string(1200.0 * i / steps) + "\n";
    return text;
}

// Owns one file in the temporary folder for the length of a test. The seed is appended after the
// whole name, so the path does not end in ".scl".
struct TempFile
{
    explicit TempFile(const std::string& name, const std::string& contents)
        : path(std::filesystem::temp_directory_path() /
               (name + std::to_string(::testing::UnitTest::GetInstance()->random_seed())))
    {
        write(contents);
    }
    ~TempFile() { std::filesystem::remove(path); }
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the caller loads the file or changes its time.
    void write(const std::string& contents) { std::ofstream(path, std::ios::binary) << contents; }
    std::filesystem::path path;
};
} // namespace

TEST(Tuning, EqualTemperamentByDefault)
{
    // Key 60 is nine semitones below 69, so 440 * 2^(-9/12) gives 261.6256 Hz; key 81 is twelve
    // above and doubles it.
    Tuning tuning;
    EXPECT_EQ(tuning.getScalaRootKey(), 60);
    EXPECT_FLOAT_EQ(tuning.getTuningFrequency(), 440.0f);
    EXPECT_NEAR(tuning.getFrequencyOfKey(69), 440.0f, 1e-3f);
    EXPECT_NEAR(tuning.getFrequencyOfKey(60), 261.6256f, 1e-3f);
    EXPECT_NEAR(tuning.getFrequencyOfKey(81), 880.0f, 1e-3f);
    EXPECT_NEAR(tuning.getKeyFractional12TET(64.5f), 64.5f, 1e-4f);
    // The new reference must reach the key frequencies at once, without loading a scale again.
    tuning.setTuningFrequency(432.0f);
    EXPECT_NEAR(tuning.getFrequencyOfKey(69), 432.0f, 1e-3f);
}

// Each key is one scale step, so a five-note scale repeats every five keys. Key 66 is one period
// and one step up, 2 * 9/8 = 2.25; key 59 is one step down, 27/16 / 2 = 27/32.
TEST(Tuning, ScalaScalesRatiosCentsAndRootKey)
{
    Tuning tuning;
    // Pythagorean-ish pentatonic in ratios, with a period of 2/1.
    ASSERT_TRUE(tuning.loadScalaString("!\npentatonic\n5\n9/8\n81/64\n3/2\n27/16\n2/1\n"));
    const float root = tuning.getFrequencyOfKey(60);
    EXPECT_NEAR(root, 261.6256f, 1e-3f); // the root keeps its equal-tempered pitch
    EXPECT_NEAR(tuning.getFrequencyOfKey(61) / root, 9.0f / 8.0f, 1e-5f);
    EXPECT_NEAR(tuning.getFrequencyOfKey(63) / root, 1.5f, 1e-5f);
    EXPECT_NEAR(tuning.getFrequencyOfKey(65) / root, 2.0f, 1e-5f);
    EXPECT_NEAR(tuning.getFrequencyOfKey(66) / root, 2.25f, 1e-5f);
    EXPECT_NEAR(tuning.getFrequencyOfKey(59) / root, 27.0f / 32.0f, 1e-5f); // octave below
    EXPECT_NEAR(tuning.getFrequencyOfKey(55) / root, 0.5f, 1e-5f);

    // 24 equal steps in cents: each key is a quarter tone.
    ASSERT_TRUE(tuning.loadScalaString(equalScale(24)));
    // The root moves to the key that equal temperament puts at 440 Hz. Two quarter tones make a
    // semitone, so key 71 sounds like 69 + 2/2 = 70 and key 67 like 68.
    tuning.setScalaRootKey(69);
    EXPECT_NEAR(tuning.getFrequencyOfKey(69), 440.0f, 1e-2f);
    EXPECT_NEAR(tuning.getFrequencyOfKey(93), 880.0f, 1e-2f);
    EXPECT_NEAR(tuning.getKeyFractional12TET(71.0f), 70.0f, 1e-3f);
    EXPECT_NEAR(tuning.getKeyFractional12TET(67.0f), 68.0f, 1e-3f);

    // A period of 3/1 per key runs past the range of floats within a hundred keys: the keys
    // stay finite and the fractional lookups never give NaN.
    ASSERT_TRUE(tuning.loadScalaString("tritave steps\n1\n3/1\n"));
    // With the root at key 0, about 8.18 Hz, every other key lies above it. 8.18 * 3^79 is about
    // 4.0e38, beyond the largest float, so keys from 79 up need a limit.
    tuning.setScalaRootKey(0);
    for (int key = 0; key < 128; ++key)
    {
        EXPECT_TRUE(std::isfinite(tuning.getFrequencyOfKey(key))) << key;
        EXPECT_FALSE(std::isnan(tuning.getKeyFractional12TET(key + 0.5f))) << key;
    }
    EXPECT_NEAR(tuning.getFrequencyOfKey(1) / tuning.getFrequencyOfKey(0), 3.0f, 1e-4f);
}

TEST(Tuning, BadScalesKeepThePreviousOne)
{
    Tuning tuning;
    ASSERT_TRUE(tuning.loadScalaString(equalScale(24)));
    // A quarter tone above 261.63 Hz is about 269.3 Hz, while the default tuning gives 277.2 Hz
    // here. Falling back to the default after a bad scale would therefore fail the test too.
    const float before = tuning.getFrequencyOfKey(61);
    const char* bad[] = {
        "",                                  // nothing
        "desc only\n",                       // no count
        "desc\n3\n100.0\n200.0\n",           // fewer pitches than announced
        "desc\n2\n100.0\nabc\n",             // unreadable pitch
        "desc\n2\n3/0\n2/1\n",               // zero denominator
        "desc\n2\n-3/2\n2/1\n",              // negative ratio
        "desc\n0\n",                         // no notes
        "desc\n99999999999999999999\n1/1\n", // absurd count
        quarterTone,                         // count without pitches
    };
    for (const char* text : bad)
    {
        // Capture starts anew for each text, so every refusal has to log its own message and
        // cannot pass on an earlier one.
        instruments::test::startLogCapture();
        EXPECT_FALSE(tuning.loadScalaString(text)) << text;
        EXPECT_NE(instruments::test::endLogCapture().find("[tamsel] "), std::string::npos);
        EXPECT_EQ(tuning.getFrequencyOfKey(61), before);
    }
}

TEST(Tuning, ScalaFilesLoadReportFailuresAndNoticeChanges)
{
    Tuning tuning;
    TempFile file("tamsel_tuning_test.scl", equalScale(19));
    ASSERT_TRUE(tuning.loadScalaFile(file.path));
    // Nineteen steps make the octave, so key 79 = 60 + 19 is twice key 60.
    EXPECT_NEAR(tuning.getFrequencyOfKey(79) / tuning.getFrequencyOfKey(60), 2.0f, 1e-4f);
    EXPECT_FALSE(tuning.shouldReloadScala());

    file.write(equalScale(12));
    // A rewrite soon after the load may get the same time stamp on a coarse file clock, so the
    // time is pushed on by five seconds.
    std::filesystem::last_write_time(file.path, std::filesystem::last_write_time(file.path) +
                                                    std::chrono::seconds(5));
    EXPECT_TRUE(tuning.shouldReloadScala());

    instruments::test::startLogCapture();
    EXPECT_FALSE(tuning.loadScalaFile(file.path.string() + ".missing"));
    EXPECT_NE(instruments::test::endLogCapture().find("[tamsel] "), std::string::npos);
    // The 19-step scale is still the one in use: noticing the change loaded nothing. Twelve steps
    // would give 2^(19/12), about 3.0.
    EXPECT_NEAR(tuning.getFrequencyOfKey(79) / tuning.getFrequencyOfKey(60), 2.0f, 1e-4f);
}

TEST(StretchTuning, FactorsInterpolateBetweenTheBuiltInCurves)
{
    const auto none = makeStretchTuning(0.0f);
    // A ratio above 1 is not held to the full curve; it gives no stretch, like 0.
    const auto tooMuch = makeStretchTuning(1.5f);
    for (std::size_t key = 0; key < 128; ++key)
    {
        EXPECT_EQ(none[key], 1.0f);
        EXPECT_EQ(tooMuch[key], 1.0f);
    }
    const auto full = makeStretchTuning(1.0f);
    const auto half = makeStretchTuning(0.5f);
    const auto quarter = makeStretchTuning(0.25f);
    // Bass flat, treble sharp, the middle untouched, more so as the ratio grows.
    EXPECT_LT(full[21], half[21]);
    EXPECT_LT(half[21], 1.0f);
    EXPECT_GT(full[108], half[108]);
    EXPECT_GT(half[108], 1.0f);
    EXPECT_NEAR(full[64], 1.0f, 1e-6f);
    // About 30 cents at the ends of a piano's range for the full curve.
    EXPECT_NEAR(1200.0 * std::log2(full[108]), 30.0, 1.0);
    // Linear between the built-in curves, and between 1 and the 0.25 curve below it.
    const auto between = makeStretchTuning(0.75f);
    const auto low = makeStretchTuning(0.125f);
    for (std::size_t key : {0u, 30u, 100u, 127u})
    {
        EXPECT_NEAR(between[key], (half[key] + full[key]) / 2.0f, 1e-6f);
        EXPECT_NEAR(low[key], (1.0f + quarter[key]) / 2.0f, 1e-6f);
    }
}

TEST(BeatClock, PositionAdvancesWithTempoWhilePlaying)
{
    BeatClock clock;
    EXPECT_DOUBLE_EQ(clock.getSamplePeriod(), 1.0 / 48000.0);
    EXPECT_DOUBLE_EQ(clock.getBeatsPerSecond(), 2.0);
    EXPECT_EQ(clock.getBeatsPerBar(), 4);
    EXPECT_EQ(clock.getTimeSignature().beatUnit, 4);
    EXPECT_FALSE(clock.isPlaying());

    // At 1000 Hz a frame is one millisecond, so 500 frames at 2 beats per second are exactly one
    // beat.
    clock.setSampleRate(1000.0);
    // Stopped: no advance.
    clock.beginCycle(500);
    clock.endCycle();
    EXPECT_EQ(clock.getBeatPosition(), 0.0);

    // Playing from frame 250 of a 500-frame block at 2 beats per second: half a beat.
    clock.beginCycle(500);
    clock.setPlaying(250, true);
    clock.endCycle();
    EXPECT_NEAR(clock.getBeatPosition(), 0.5, 1e-9);

    // Tempo change mid-block: 100 frames at 2 beats/s, then 400 at 4 beats/s.
    clock.beginCycle(500);
    // The tempo is given in seconds per beat, so 0.25 means 4 beats per second from frame 100 on.
    clock.setTempo(100, 0.25);
    clock.endCycle();
    EXPECT_NEAR(clock.getBeatPosition(), 0.5 + 0.2 + 1.6, 1e-9);
    EXPECT_DOUBLE_EQ(clock.getSecondsPerBeat(), 0.25);

    // Position set: bar 3, beat 1.5 of 4/4 is beat 13.5; bar and beat read back.
    clock.beginCycle(100);
    // Bars count from 0: 3 * 4 + 1.5 = 13.5. The rest of the block then adds 100 frames at 4 beats
    // per second, 0.4 beats.
    clock.setTimePosition(0, 3, 1.5);
    EXPECT_NEAR(clock.getBeatPosition(), 13.5, 1e-9);
    EXPECT_EQ(clock.getBar(), 3);
    EXPECT_NEAR(clock.getBeatInBar(), 1.5, 1e-9);
    clock.endCycle();
    EXPECT_NEAR(clock.getBeatPosition(), 13.9, 1e-9);
}

TEST(BeatClock, TimeSignatureKeepsBarAndBeatAndRefusesNonPositiveParts)
{
    BeatClock clock;
    clock.beginCycle(10);
    clock.setTimePosition(0, 2, 1.0);
    // Bar 2, beat 1 in 4/4 is beat 9. Left at 9 with three beats to a bar it would read as bar 3,
    // beat 0, so the position must be worked out again.
    clock.setTimeSignature(0, 3, 8);
    EXPECT_EQ(clock.getBar(), 2);
    EXPECT_NEAR(clock.getBeatInBar(), 1.0, 1e-9);
    EXPECT_EQ(clock.getBeatsPerBar(), 3);

    instruments::test::startLogCapture();
    clock.setTimeSignature(0, 0, 4);
    // One bad part refuses the whole signature: the valid 5 is not taken either, and 3/8 stays.
    clock.setTimeSignature(0, 5, -2);
    const std::string log = instruments::test::endLogCapture();
    EXPECT_NE(log.find("Check failed: beatsPerBar > 0"), std::string::npos);
    EXPECT_NE(log.find("Check failed: beatUnit > 0"), std::string::npos);
    EXPECT_EQ(clock.getBeatsPerBar(), 3);
    EXPECT_EQ(clock.getTimeSignature().beatUnit, 8);
    clock.endCycle();
}
