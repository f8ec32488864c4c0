// The plug-in-side helpers the VST3 plug-ins share: the bus table, the parameter table with its
// conversions and the controller's values, the processing set-up check and the state records.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "vst3/helpers/Buses.h"
#include "vst3/helpers/Parameters.h"
#include "vst3/helpers/Processing.h"
#include "vst3/helpers/Records.h"
#include "vst3/helpers/Strings.h"

namespace
{
using namespace vst3;

// Builds a bus table with no audio input, three audio outputs and one event input, then checks
// lookup, activation and which speaker arrangements are accepted.
TEST(Vst3Buses, DescribeActivateAndTakeOnlyTheirOwnArrangements)
{
    // Main and Notes rely on the defaults, which make a bus active from the start. Side and Wide
    // are auxiliary buses that start inactive.
    Buses buses({}, {{"Main", 2}, {"Side", 1, kAux, false}, {"Wide", 3, kAux, false}},
                {{"Notes", 16}});
    EXPECT_EQ(buses.count(kAudio, kOutput), 3);
    EXPECT_EQ(buses.count(kAudio, kInput), 0);
    EXPECT_EQ(buses.count(kEvent, kInput), 1);
    EXPECT_EQ(buses.count(kEvent, kOutput), 0);
    BusInfo info{};
    ASSERT_EQ(buses.info(kAudio, kOutput, 1, info), kResultOk);
    EXPECT_EQ(fromString128(info.name), "Side");
    EXPECT_EQ(info.channelCount, 1);
    EXPECT_EQ(info.busType, kAux);
    // Side was declared inactive by default, so no flag is set.
    EXPECT_EQ(info.flags, 0u);
    ASSERT_EQ(buses.info(kEvent, kInput, 0, info), kResultOk);
    EXPECT_EQ(info.flags, uint32(BusInfo::kDefaultActive));
    // Three outputs have indices 0 to 2, so 3 is the first one out of range.
    EXPECT_EQ(buses.info(kAudio, kOutput, 3, info), kInvalidArgument);
    EXPECT_EQ(buses.info(kAudio, kInput, -1, info), kInvalidArgument);

    EXPECT_TRUE(buses.isActive(kAudio, kOutput, 0)); // as their hint says, until the host says
    EXPECT_FALSE(buses.isActive(kAudio, kOutput, 1));
    EXPECT_EQ(buses.activate(kAudio, kOutput, 1, 1), kResultOk);
    EXPECT_TRUE(buses.isActive(kAudio, kOutput, 1));
    EXPECT_EQ(buses.activate(kAudio, kInput, 0, 1), kInvalidArgument);
    // The refused activation of a bus that does not exist must not make it look active.
    EXPECT_FALSE(buses.isActive(kAudio, kInput, 0));

    // Three bits stand for three speakers, matching the three channels of Wide.
    const SpeakerArrangement three = 0x7;
    struct Case
    {
        std::vector<SpeakerArrangement> outputs;
        tresult expected;
    };
    // Each refused case departs from the accepted one in a single respect: a missing bus, a wrong
    // speaker count, or the right count with the wrong speakers.
    const Case cases[] = {
        {{arrangement::kStereo, arrangement::kMono, three}, kResultTrue},
        {{arrangement::kStereo, arrangement::kMono}, kResultFalse},
        {{arrangement::kStereo, 0x3, three}, kResultFalse}, // two speakers, not mono
        {{0x30, arrangement::kMono, three}, kResultFalse},  // two channels, not L and R
    };
    for (const Case& c : cases)
        EXPECT_EQ(buses.acceptArrangements(nullptr, 0, c.outputs.data(), int32(c.outputs.size())),
                  c.expected);
    // A null list with a non-zero count must be refused and not read.
    EXPECT_EQ(buses.acceptArrangements(nullptr, 0, nullptr, 3), kResultFalse);
    SpeakerArrangement arr = 0;
    ASSERT_EQ(buses.arrangement(kOutput, 2, arr), kResultOk);
    EXPECT_EQ(arr, three);
    EXPECT_EQ(buses.arrangement(kInput, 0, arr), kInvalidArgument);
}

// Covers the conversions between plain and normalised values first, then a value table built from
// the same three definitions.
TEST(Vst3Parameters, ConvertDescribeAndKeepTheControllersValues)
{
    // The three numbers are minimum, maximum and default. The first flag makes a parameter
    // stepped; the Meter row sets the other two and is reported as read-only and hidden.
    const ParamDef defs[] = {
        {3, "Level", "Lvl", "dB", -60.0, 6.0, 0.0, false, false, false},
        {5, "Octave", "Oct", "", -2.0, 2.0, 0.0, true, false, false},
        {9, "Meter", "Mtr", "", 0.0, 1.0, 0.0, false, true, true},
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        int def;
        double normalized, plain;
    };
    // Plain values of normalised ones; stepped ones go to the nearest whole value, halves up.
    const Case toPlainCases[] = {{0, 0.5, -27.0},  {0, 2.0, 6.0}, {0, nan, -60.0},
                                 {1, 0.125, -1.0}, {1, 0.6, 0.0}, {1, -1.0, -2.0}};
    // Level spans 66 dB, so 0.5 gives -60 + 33 = -27. For Octave, 0.125 gives -1.5, which rounds
    // up to -1, and 0.6 gives 0.4, which rounds to 0. Values outside 0 to 1 are clamped, and NaN
    // gives the minimum.
    for (const Case& c : toPlainCases)
        EXPECT_DOUBLE_EQ(toPlain(defs[c.def], c.normalized), c.plain) << c.normalized;
    const Case toNormalizedCases[] = {{0, 0.5, -27.0}, {0, 1.0, 100.0}, {0, 0.0, nan},
                                      {1, 0.5, -0.5},  {1, 0.25, -1.4}, {1, 1.0, 9.0}};
    // Stepped values are rounded before scaling: -1.4 becomes -1, and (-1 + 2) / 4 = 0.25. Plain
    // values above the maximum give 1, and NaN gives 0.
    for (const Case& c : toNormalizedCases)
        EXPECT_DOUBLE_EQ(toNormalized(defs[c.def], c.plain), c.normalized) << c.plain;

    ParamValues values(defs);
    ASSERT_EQ(values.count(), 3);
    ParameterInfo info{};
    ASSERT_EQ(values.info(1, info), kResultOk);
    EXPECT_EQ(info.id, 5u);
    EXPECT_EQ(fromString128(info.shortTitle), "Oct");
    // Five whole values from -2 to 2 have four steps between them.
    EXPECT_EQ(info.stepCount, 4);
    EXPECT_DOUBLE_EQ(info.defaultNormalizedValue, 0.5);
    EXPECT_EQ(info.flags, ParameterInfo::kCanAutomate);
    ASSERT_EQ(values.info(2, info), kResultOk);
    EXPECT_EQ(info.flags, ParameterInfo::kIsReadOnly | ParameterInfo::kIsHidden);
    EXPECT_EQ(values.info(3, info), kInvalidArgument);

    // The table starts at the defaults: 0 dB lies 60 above the minimum in a range of 66.
    EXPECT_DOUBLE_EQ(values.normalized(3), 60.0 / 66.0);
    EXPECT_EQ(values.setNormalized(3, 1.5), kResultOk);
    // 1.5 was accepted but clamped to 1.
    EXPECT_EQ(values.normalized(3), 1.0);
    EXPECT_DOUBLE_EQ(values.plain(3), 6.0);
    // NaN cannot be clamped to a meaningful value, so the table refuses it, unlike the free
    // conversion function.
    EXPECT_EQ(values.setNormalized(3, nan), kInvalidArgument);
    EXPECT_EQ(values.setNormalized(4, 0.5), kInvalidArgument);
    values.setPlain(5, 1.0);
    // (1 + 2) / 4 = 0.75.
    EXPECT_DOUBLE_EQ(values.normalized(5), 0.75);
    // Id 4 is not in the table: its normalised value reads as 0 and its plain value as NaN.
    EXPECT_EQ(values.normalized(4), 0.0);
    EXPECT_TRUE(std::isnan(values.plain(4)));
    EXPECT_EQ(values.toPlain(4, 0.3), 0.3); // unknown ids pass through
    EXPECT_DOUBLE_EQ(values.toNormalized(5, 2.0), 1.0);
}

TEST(Vst3Processing, TakesThirtyTwoBitSetUpsAtARealRate)
{
    EXPECT_TRUE(isUsableSetup({kRealtime, kSample32, 512, 44100.0}));
    // Each entry spoils one field of the good set-up above: sample size, block size, or a rate
    // that is negative or infinite.
    for (const ProcessSetup& bad :
         {ProcessSetup{kRealtime, kSample64, 512, 44100.0},
          ProcessSetup{kRealtime, kSample32, 0, 44100.0},
          ProcessSetup{kRealtime, kSample32, 512, -1.0},
          ProcessSetup{kRealtime, kSample32, 512, std::numeric_limits<double>::infinity()}})
        EXPECT_FALSE(isUsableSetup(bad));
    EXPECT_EQ(canProcess32BitOnly(kSample32), kResultTrue);
    EXPECT_EQ(canProcess32BitOnly(kSample64), kResultFalse);
}

// Writes one value of every kind, reads them back, then cuts or cuts short the reading to check
// each error text.
TEST(Vst3Records, ReadBackWhatWasWrittenAndSayWhyTheyStop)
{
    RecordWriter out;
    out.u32(0xA1B2C3D4);
    out.i32(-7);
    out.f32(0.25f);
    out.f64(-1.0 / 3.0);
    out.text("path");
    const std::vector<uint8_t> bytes = out.take();
    // Text is stored as a four-byte length and then its characters, so "path" takes the last 4 + 4
    // of the 28 bytes.
    ASSERT_EQ(bytes.size(), 4u + 4 + 4 + 8 + 4 + 4);
    EXPECT_EQ(bytes[0], 0xD4); // little-endian

    RecordReader in(bytes);
    uint32_t u = 0, length = 0;
    int32_t i = 0;
    float f = 0;
    double d = 0;
    std::string text;
    // The && chain evaluates from left to right, so the reads follow the order of writing, and
    // length is known before bytes uses it.
    ASSERT_TRUE(in.u32(u) && in.i32(i) && in.f32(f) && in.f64(d) && in.u32(length) &&
                in.bytes(text, length, "the path") && in.atEnd());
    EXPECT_EQ(u, 0xA1B2C3D4u);
    EXPECT_EQ(i, -7);
    EXPECT_EQ(f, 0.25f);
    // Exact comparison is right here, because the eight bytes of the double are stored without
    // conversion to text.
    EXPECT_EQ(d, -1.0 / 3.0);
    EXPECT_EQ(text, "path");

    // The first three values take 12 of the 18 bytes, leaving 6, too few for an eight-byte double.
    RecordReader shortOne(std::span<const uint8_t>(bytes.data(), 18));
    ASSERT_TRUE(shortOne.u32(u) && shortOne.i32(i) && shortOne.f32(f));
    EXPECT_FALSE(shortOne.f64(d));
    EXPECT_EQ(shortOne.error(), "the record ends early");
    // One byte is missing at the end, so the length still says 4 while 3 characters remain.
    RecordReader pastTheEnd(std::span<const uint8_t>(bytes.data(), bytes.size() - 1));
    ASSERT_TRUE(pastTheEnd.u32(u) && pastTheEnd.i32(i) && pastTheEnd.f32(f) && pastTheEnd.f64(d) &&
                pastTheEnd.u32(length));
    EXPECT_FALSE(pastTheEnd.bytes(text, length, "the path"));
    EXPECT_EQ(pastTheEnd.error(), "the path runs past the end of the record");
    RecordReader more(bytes);
    EXPECT_TRUE(more.u32(u));
    // After one value 24 bytes are left over, so atEnd fails and records its reason.
    EXPECT_FALSE(more.atEnd());
    EXPECT_EQ(more.error(), "bytes follow the record");
    // fail itself returns false, and it does not replace a reason that is already set.
    EXPECT_FALSE(more.fail("a later reason"));
    EXPECT_EQ(more.error(), "bytes follow the record"); // the first reason stays
}

// Blanks here are spaces and tabs. The one inside "0.5 dB" stays, and text made only of blanks
// becomes empty.
TEST(Vst3Strings, TrimsBlanksAtBothEnds)
{
    EXPECT_EQ(trimBlanks(" \t0.5 dB\t "), "0.5 dB");
    EXPECT_EQ(trimBlanks(" \t "), "");
    EXPECT_EQ(trimBlanks("x"), "x");
}

} // namespace
