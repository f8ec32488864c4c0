// Rows of the parameter tables of the modulation, EQ, dynamics, distortion and audio-rate voice
// effects, as stored patches index them: names, ranges, defaults and units, plain and key
// tracked.
#include "dsp/processor/ProcessorImplementations.h"
#include "processor_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace voice_effect_tables_test
{
using namespace klvn::dsp::processor;
using klvn::test::ProcessorSlot;

// One expected row: the first four fields pick a parameter, the rest are the values it must have.
// The table fills the struct by position, so moving a field changes the meaning of every row.
struct Row
{
    // Written in the table as a bare number, the one stored patches refer to. Renumbering a type
    // would point its rows at another effect's parameters.
    ProcessorType type;
    // Goes to the slot's constructor and to setKeytrack. One index can have a row for each
    // setting: float 3 of type 18 runs from -60 to 70 Hz when false and from -24 to 48 semitones
    // when true.
    bool keytrack;
    // Chooses between the int and the float descriptions, which are numbered separately: for type
    // 18, index 0 is "Volume" among the floats and "Harmonic" among the ints.
    bool isInt;
    // Position in the list that isInt chooses, counted from 0. Nothing in the test checks it
    // before the lookup, so a new row must stay below that list's size.
    int index;
    const char* name;
    // Kept on the parameter's own scale, which need not be the unit shown. "Freq 3" of type 31 has
    // default 18 and unit "Hz", and the EQ display tests treat that parameter as semitones from
    // 440 Hz: 440 * 2^(18/12) is about 1245 Hz.
    float minimum, maximum, defaultValue;
    // Compared for float rows only. In an int row it is a note to the reader, like "peaks" for int
    // 1 of type 20.
    const char* unit;
};

// Each row is checked on a processor built for it alone, so the order of the rows doesn't matter.
// Two shorter passes then cover what Row has no field for: the short names and the labels of
// discrete values.
TEST(VoiceEffectTables, RowsAreAsStored)
{
    // Rows for a type need not be complete: type 26 has only floats 1, 3 and 6 here, and a change
    // to a parameter without a row passes this loop. Where the plain and key tracked forms differ,
    // each needs its own row, as with "Base Freq" and "Base Offset" of type 22.
    const Row rows[] = {
        {18, false, false, 0, "Volume", -60.f, 12.f, 0.f, "dB"},
        {18, false, false, 1, "Rate", -3.f, 4.f, 0.f, "Hz"},
        {18, false, false, 2, "Depth", 0.f, 1.f, 0.5f, "%"},
        {18, false, false, 3, "Crossover", -60.f, 70.f, 0.f, "Hz"},
        {18, true, false, 3, "Crossover", -24.f, 48.f, 0.f, "semitones"},
        {18, false, true, 0, "Harmonic", 0.f, 1.f, 0.f, ""},
        {18, false, true, 1, "LFO shape", 0.f, 6.f, 0.f, ""},
        {18, false, true, 2, "Stereo", 0.f, 1.f, 0.f, ""},
        {19, false, false, 0, "Feedback", 0.f, 1.f, 0.5f, "%"},
        {19, false, false, 1, "Spacing", -48.f, 48.f, 12.f, "semitones"},
        {19, false, false, 2, "Resonance", 0.f, 1.f, 0.707f, "%"},
        {19, false, false, 3, "Rate", -3.f, 4.f, 0.f, "Hz"},
        {19, false, false, 4, "Depth", 0.f, 1.f, 1.f, "%"},
        {19, false, false, 5, "Center Frequency", -60.f, 70.f, 0.f, "Hz"},
        {19, true, false, 5, "Center Freq Offset", -48.f, 48.f, 0.f, "semitones"},
        {19, false, true, 0, "LFO shape", 0.f, 6.f, 0.f, ""},
        {19, false, true, 1, "Stereo", 0.f, 1.f, 0.f, ""},
        {20, false, false, 0, "Resonance", 0.f, 1.f, 1.f, "%"},
        {20, false, false, 1, "Rate", -7.f, 3.f, 0.f, "Hz"},
        {20, false, false, 2, "Start Freq", -60.f, 70.f, -30.f, "Hz"},
        {20, false, false, 3, "End Freq", -60.f, 70.f, 40.f, "Hz"},
        {20, false, true, 0, "Stereo", 0.f, 1.f, 0.f, ""},
        {20, false, true, 1, "Peaks", 4.f, 12.f, 8.f, "peaks"},
        {21, false, false, 0, "Base Delay", 0.f, 25.f, 7.5f, "ms"},
        {21, false, false, 1, "Feedback", 0.f, 1.f, 0.f, "%"},
        {21, false, false, 2, "Rate", -3.f, 4.f, 0.f, "Hz"},
        {21, false, false, 3, "Depth", 0.f, 1.f, 0.25f, "%"},
        {21, false, true, 0, "LFO shape", 0.f, 6.f, 0.f, ""},
        {21, false, true, 1, "Stereo", 0.f, 1.f, 0.f, ""},
        {22, false, false, 0, "Base Freq", -24.f, 24.f, 0.f, "Hz"},
        {22, true, false, 0, "Base Offset", -36.f, 36.f, 0.f, "semitones"},
        {22, false, false, 1, "Feedback", 0.f, 1.f, 0.75f, "%"},
        {22, false, false, 2, "Rate", -7.f, 3.321928f, -2.f, "Hz"},
        {22, false, false, 3, "Depth", 0.f, 1.f, 0.5f, "%"},
        {22, false, true, 0, "Stereo", 0.f, 1.f, 1.f, ""},
        {22, false, true, 1, "Polarity", 0.f, 1.f, 0.f, ""},
        {22, false, true, 2, "Rotation", 0.f, 1.f, 0.f, ""},
        {37, false, false, 0, "Repeats", 2.f, 65.f, 4.f, "repeats"},
        {37, false, false, 1, "Repeat Length", -8.f, -2.f, -6.f, "s"},
        {37, false, false, 2, "Threshold", -60.f, 12.f, 0.f, "dB"},
        {37, false, false, 3, "Thru Level", -96.f, 12.f, 0.f, "dB"},
        {41, false, false, 0, "Amplitude", -24.f, 24.f, 6.f, "db"},
        {41, false, false, 1, "Delay", 0.f, 100.f, 30.f, "ms"},
        {41, false, false, 2, "Source (M/S)", 0.f, 1.f, 0.5f, "%"},
        {42, false, false, 0, "Time", 0.f, 250.f, 50.f, "ms"},
        {42, false, false, 1, "", 0.f, 250.f, 50.f, "ms"},
        {42, false, false, 2, "Feedback", 0.f, 1.f, 0.f, "%"},
        {42, false, false, 3, "", 0.f, 1.f, 0.f, "%"},
        {42, false, false, 4, "Lo Cut", -60.f, 70.f, -60.f, "Hz"},
        {42, false, false, 5, "Hi Cut", -60.f, 70.f, 70.f, "Hz"},
        {42, false, true, 0, "Stereo", 0.f, 1.f, 0.f, ""},
        {26, false, false, 1, "Ratio", 1.f, 12.f, 2.f, "1"},
        {26, false, false, 3, "Release", 0.000001f, 0.5f, 0.2f, "ms"},
        {26, true, false, 6, "Tilt Freq", -48.f, 48.f, 0.f, "semitones"},
        {31, false, false, 7, "Freq 3", -60.f, 70.f, 18.f, "Hz"},
        {31, false, false, 8, "BW 3", 0.0833333f, 5.f, 1.f, "octaves"},
        {36, false, false, 2, "Pre BW", 0.f, 2.f, 1.f, "octaves"},
        {40, true, false, 1, "Coarse Offset", -48.f, 48.f, 0.f, "semitones"},
        {40, false, false, 0, "Fine", -10.f, 10.f, 0.f, "hz"},
        {43, false, false, 0, "Cutoff", -60.f, 70.f, 0.f, "Hz"},
        {43, true, false, 0, "Cutoff Offset", -48.f, 96.f, 0.f, "semitones"},
        {43, false, false, 3, "Resonance", 0.f, 1.f, 0.7f, ""},
        {43, false, true, 1, "Mode", 0.f, 4.f, 0.f, ""},
        {44, false, false, 2, "Tilt", -6.f, 6.f, 0.f, "dB"},
        {44, false, true, 0, "Mode", 0.f, 1.f, 1.f, ""},
        {45, false, false, 0, "Frequency", -140.f, 70.f, 0.f, "Hz"},
        {45, true, false, 0, "Frequency Offset", -128.f, 128.f, -12.f, "semitones"},
        {45, true, false, 1, "Lowpass Offset", -128.f, 128.f, 128.f, "semitones"},
        {49, false, false, 2, "Pitch", -60.f, 60.f, 0.f, "keys"},
        {29, false, false, 0, "Op2 Freq", -60.f, 70.f, 0.f, "Hz"},
        {29, true, false, 0, "Op2 Ratio", -5.f, 5.f, 0.f, "x"},
        {29, true, false, 1, "Op3 Ratio", -5.f, 5.f, 0.f, "x"},
        {29, false, false, 2, "Op2 Feedback", -1.f, 1.f, 0.f, "%"},
        {29, false, false, 3, "Op3 Feedback", -1.f, 1.f, 0.f, "%"},
        {29, false, false, 4, "1->2 Depth", 0.f, 1.f, 0.f, "%"},
        {29, false, false, 5, "1->3 Depth", 0.f, 1.f, 0.f, "%"},
        {29, false, false, 6, "2->3 Depth", 0.f, 1.f, 0.f, "%"},
        {29, false, false, 7, "Op2 Level", 0.f, 1.f, 0.f, "%"},
        {29, false, false, 8, "Op3 Level", 0.f, 1.f, 0.75f, "%"},
        {30, true, false, 0, "Base Offset", -36.f, 36.f, 0.f, "semitones"},
        {30, false, false, 0, "Base Freq", -24.f, 24.f, 0.f, "Hz"},
        {30, false, false, 1, "Feedback", 0.f, 1.f, 0.75f, "%"},
        {30, false, true, 0, "Stereo", 0.f, 1.f, 1.f, ""},
        {30, false, true, 1, "Polarity", 0.f, 1.f, 0.f, ""},
        {30, false, true, 2, "Chord", 0.f, 5.f, 0.f, ""},
        {30, false, true, 3, "Inversion", 0.f, 3.f, 0.f, ""},
        {30, false, true, 4, "Tuning", 0.f, 1.f, 0.f, ""},
        {50, true, false, 0, "Tune", -48.f, 48.f, 0.f, "semitones"},
        {50, false, false, 0, "Frequency", -60.f, 70.f, 0.f, "Hz"},
        {50, false, false, 1, "Sync", 0.f, 48.f, 0.f, "semitones"},
        {50, false, false, 2, "Pulse Width", 0.f, 1.f, 0.5f, "%"},
        {50, false, false, 3, "Detune", 0.f, 1.f, 0.1f, "cents"},
        {50, false, false, 4, "Unison Width", 0.f, 1.f, 1.f, "%"},
        {50, false, false, 5, "Drift", 0.f, 1.f, 0.f, "%"},
        {50, false, false, 6, "Level", 0.f, 1.f, 1.f, ""},
        {50, false, true, 0, "Wave", 0.f, 4.f, 0.f, ""},
        {50, false, true, 1, "Unison Count", 1.f, 7.f, 1.f, ""},
        {50, false, true, 2, "Extend Unison", 0.f, 1.f, 0.f, ""},
        {50, false, true, 3, "Stereo", 0.f, 1.f, 0.f, ""},
        {50, false, true, 4, "Randomize Phase", 0.f, 1.f, 0.f, ""},
        {51, true, false, 0, "Tune", -48.f, 48.f, 0.f, "semitones"},
        {51, false, false, 0, "Frequency", -60.f, 70.f, 0.f, "Hz"},
        {51, false, false, 1, "Tune A", 2.f, 24.f, 2.f, "harmonic"},
        {51, false, false, 2, "Tune B", 2.f, 24.f, 12.f, "harmonic"},
        {51, false, false, 3, "Root<>Overtones Blend", -1.f, 1.f, -0.5f, "%"},
        {51, false, false, 4, "Overtone A<>B Blend", -1.f, 1.f, -0.5f, "%"},
        {51, false, false, 5, "Level", 0.f, 1.f, 1.f, ""},
        {51, false, true, 0, "Harmonic Quantize A", 0.f, 1.f, 1.f, ""},
        {51, false, true, 1, "Harmonic Quantize B", 0.f, 1.f, 1.f, ""},
        {51, false, true, 2, "Stereo", 0.f, 1.f, 0.f, ""},
        {52, false, false, 0, "Level", 0.f, 1.f, 0.5f, ""},
        {52, false, false, 1, "Tilt", -6.f, 6.f, 0.f, "dB"},
        {52, false, false, 2, "", 0.f, 2.f, 1.f, "%"}, // "Width" only while Stereo is on
        {52, false, true, 0, "Stereo", 0.f, 1.f, 0.f, ""},
        {53, false, false, 0, "Color", -1.f, 1.f, 0.f, "%"},
        {53, false, false, 1, "Level", 0.f, 1.f, 0.5f, ""},
        {53, false, false, 2, "", -2.f, 2.f, 1.f, "%"},
        {53, false, true, 0, "Stereo", 0.f, 1.f, 0.f, ""},
    };
    for (const auto& r : rows)
    {
        // All rows share the expectations below, so the place of a failure doesn't tell which row
        // it was. The trace adds the type and name.
        SCOPED_TRACE(testing::Message() << r.type << " " << r.name);
        ProcessorSlot s(r.type, false, r.keytrack);
        // Set before the rebuild, so that names and ranges are built for this row's mode: float 0
        // of type 45 is "Frequency" with a maximum of 70 when plain, and "Frequency Offset" with
        // 128 when key tracked.
        s.p->setKeytrack(r.keytrack);
        s.p->buildParamMetadata();
        // A local copy that md refers into, so it has to live until the last expectation of the
        // loop body.
        const auto d = s.p->getControlDescription();
        const auto& md = r.isInt ? d.intControlDescriptions[static_cast<std::size_t>(r.index)]
                                 : d.floatControlDescriptions[static_cast<std::size_t>(r.index)];
        // EXPECT rather than ASSERT: after a mismatch the other fields and rows are still
        // compared, so one run lists all the rows that moved.
        EXPECT_EQ(md.name, r.name);
        // EXPECT_FLOAT_EQ accepts a difference of four units in the last place, so a row needs the
        // table's value to about seven digits: 0.7071f would not pass for the 0.707f of type 19's
        // "Resonance".
        EXPECT_FLOAT_EQ(md.minimum, r.minimum);
        EXPECT_FLOAT_EQ(md.maximum, r.maximum);
        EXPECT_FLOAT_EQ(md.defaultValue, r.defaultValue);
        if (!r.isInt)
        {
            // Spelling counts down to the case: type 41 has "db" where type 18 has "dB", and type
            // 40 has "hz" where type 18 has "Hz".
            EXPECT_EQ(md.unit, r.unit);
        }
    }
    // The second names that differ from the names.
    for (const auto& [type, index, shortName] :
         {std::tuple{19, 5, "Center"},    std::tuple{20, 2, "Start"},
          std::tuple{20, 3, "End"},       std::tuple{21, 0, "Time"},
          std::tuple{22, 0, "Base"},      std::tuple{42, 3, "Crossfeed"},
          std::tuple{37, 1, "Length"},    std::tuple{37, 3, "Thru"},
          std::tuple{41, 2, "Source"},    std::tuple{29, 0, "Freq 2"},
          std::tuple{29, 2, "Fdbk 2"},    std::tuple{29, 6, "2->3"},
          std::tuple{29, 8, "Level 3"},   std::tuple{30, 0, "Base"},
          std::tuple{50, 0, "Tune"},      std::tuple{50, 2, "PW"},
          std::tuple{50, 4, "Uni Width"}, std::tuple{51, 0, "Tune"},
          std::tuple{51, 3, "Root<>AB"},  std::tuple{51, 4, "A<>B"}})
        EXPECT_EQ(ProcessorSlot(type, false)
                      .p->getControlDescription()
                      .floatControlDescriptions[static_cast<std::size_t>(index)]
                      .shortName,
                  shortName);
    // The LFO shapes of the tremolo, the phaser and the chorus, in their stored order.
    for (const auto& [type, index] : {std::pair{18, 1}, std::pair{19, 0}, std::pair{21, 0}})
    {
        // Neither setKeytrack nor buildParamMetadata is called here or for the short names above,
        // so both passes read the description as construction leaves it.
        ProcessorSlot s(type, false);
        const auto labels = s.p->getControlDescription()
                                .intControlDescriptions[static_cast<std::size_t>(index)]
                                .discreteLabels;
        // The position is the stored value, so a patch that holds 5 means "Noise". Seven entries
        // match the range 0 to 6 that the "LFO shape" rows give for these three types.
        const char* expected[] = {"Sine",   "Triangle", "Ramp Up", "Ramp Down",
                                  "Square", "Noise",    "S&H"};
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(labels.at(i), expected[i]) << type;
    }
    // The labels of the FM filter's modes, in their stored order.
    ProcessorSlot fm(43, false);
    const auto labels = fm.p->getControlDescription().intControlDescriptions[1].discreteLabels;
    // Only two of the five modes in the "Mode" row of type 43 are sampled. As 4 is that row's
    // maximum, a mode inserted earlier in the list would push "Allpass" off its place and fail
    // here.
    EXPECT_EQ(labels.at(1), "Highpass");
    EXPECT_EQ(labels.at(4), "Allpass");
}
} // namespace voice_effect_tables_test
