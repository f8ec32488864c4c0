// The host-state record: its documented byte layout, a round trip of every field, and damaged
// records refused whole with a reason.
#include "plugin-core/PluginStateRecord.h"
#include "StateBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace
{
using tamsel::PluginStateRecord;
using tamsel::readStateRecord;
using tamsel::writeStateRecord;
using tamsel::test::StateBytes;
using tamsel::test::StateFields;

// Gives every field a value other than its default, so a field that is skipped when writing or
// reading cannot pass unnoticed. The paths use forward slashes and come back unchanged.
PluginStateRecord everyFieldChanged()
{
    PluginStateRecord r;
    r.instrumentPath = "/sounds/piano/grand.sfz";
    r.volume = -12.5f;
    r.numVoices = 200;
    r.oversampling = 4;
    r.preloadSize = 32768;
    r.scalaPath = "/tunings/werckmeister.scl";
    r.scalaRootKey = 57;
    r.tuningFrequency = 415.0f;
    r.stretchTuning = 0.25f;
    r.sampleQuality = 7;
    r.oscillatorQuality = 2;
    r.freewheelingSampleQuality = 9;
    r.freewheelingOscillatorQuality = 1;
    r.sustainCancelsRelease = true;
    r.lastKeyswitch = 24;
    // Numbers rise strictly, as the reader demands. 511 is the highest number accepted, and
    // controller 300 shows that an entry with value 0 is kept.
    r.controllers = {{1, 0.25f}, {7, 1.0f}, {300, 0.0f}, {511, 0.5f}};
    return r;
}

// Compares the writer with bytes built independently by StateFields before reading them back. A
// round trip alone would miss a mistake that writer and reader share, such as two swapped fields.
TEST(StateRecord, WritesTheDocumentedLayoutAndReadsEveryFieldBack)
{
    const PluginStateRecord r = everyFieldChanged();
    StateFields f;
    f.instrument = r.instrumentPath;
    f.volume = r.volume;
    f.voices = r.numVoices;
    f.oversampling = r.oversampling;
    f.preload = r.preloadSize;
    f.scala = r.scalaPath;
    f.rootKey = r.scalaRootKey;
    f.frequency = r.tuningFrequency;
    f.stretch = r.stretchTuning;
    f.sampleQuality = r.sampleQuality;
    f.oscillatorQuality = r.oscillatorQuality;
    f.freewheelingSampleQuality = r.freewheelingSampleQuality;
    f.freewheelingOscillatorQuality = r.freewheelingOscillatorQuality;
    // The switch takes a full 32-bit value in the record, with 1 for true.
    f.sustainCancelsRelease = 1;
    f.lastKeyswitch = r.lastKeyswitch;
    f.controllers = r.controllers;
    const auto bytes = writeStateRecord(r);
    EXPECT_EQ(bytes, f.bytes());

    std::string error;
    const auto back = readStateRecord(bytes, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, r);
    // The result is an optional, so this equality also fails if the default record is refused.
    EXPECT_EQ(readStateRecord(writeStateRecord(PluginStateRecord{})), PluginStateRecord{});
}

// Both absolute and relative paths are covered, and the drive prefix must survive the change of
// separators.
TEST(StateRecord, StoresPathsWithForwardSlashes)
{
    PluginStateRecord r;
    r.instrumentPath = "C:\\Sounds\\Piano.sfz";
    r.scalaPath = "tunings\\just.scl";
    const auto back = readStateRecord(writeStateRecord(r));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->instrumentPath, "C:/Sounds/Piano.sfz");
    EXPECT_EQ(back->scalaPath, "tunings/just.scl");

    // A backslash a record holds reads as a separator, and the record writes back as it came.
    StateFields f;
    f.instrument = "a\\b.sfz";
    // The byte 0xFF cannot occur in valid UTF-8. It must pass through unchanged, so paths are
    // handled as bytes and not rejected for their encoding.
    f.scala = "/t\\\xff.scl";
    const auto read = readStateRecord(f.bytes());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->instrumentPath, "a/b.sfz");
    EXPECT_EQ(read->scalaPath, "/t/\xff.scl");
    EXPECT_EQ(writeStateRecord(*read), f.bytes());
}

// Tries each prefix from zero bytes up to one byte short of the whole. With all fields filled, the
// cuts fall inside numbers, paths and controller entries as well as between them.
TEST(StateRecord, RefusesEveryTruncationOfAValidRecord)
{
    const auto bytes = writeStateRecord(everyFieldChanged());
    for (std::size_t n = 0; n < bytes.size(); ++n)
    {
        std::string error;
        // Passes a pointer and a length, so the reader sees just the first n bytes although more
        // follow in memory.
        EXPECT_FALSE(readStateRecord({bytes.data(), n}, &error)) << "first " << n << " bytes";
        EXPECT_FALSE(error.empty()) << "first " << n << " bytes";
    }
}

struct DamagedCase
{
    const char* name;
    // Called inside the loop, so a record is built when its case is checked.
    std::function<std::vector<std::uint8_t>()> bytes;
    const char* reason; // a piece of the error text
};

std::vector<std::uint8_t> withTrailingByte()
{
    auto b = StateFields{}.bytes();
    b.push_back(0);
    return b;
}

// Lets the announced path length disagree with the number of path bytes present. With 5000 and
// 100, the reader finds 100 path bytes and 60 bytes of other fields, far fewer than announced.
std::vector<std::uint8_t> withInstrumentLength(std::uint32_t length, std::size_t present)
{
    StateBytes b;
    b.u32(5).u32(length);
    b.bytes.resize(b.bytes.size() + present, 'a');
    // The first eight bytes of a default record are its version and its empty path's length. Both
    // were already written above, so the copy starts after them.
    auto rest = StateFields{}.bytes();
    b.bytes.insert(b.bytes.end(), rest.begin() + 8, rest.end());
    return b.bytes;
}

// Wraps a change to the default fields as a function that builds the bytes. Everything the change
// leaves alone is valid, so the refusal can be traced to that change.
template <class Change> std::function<std::vector<std::uint8_t>()> changed(Change change)
{
    // The change is captured by copy because the returned function runs long after this call has
    // ended.
    return [change]
    {
        StateFields f;
        change(f);
        return f.bytes();
    };
}

TEST(StateRecord, RefusesDamagedRecordsWithAReason)
{
    // Comparisons with NaN are false, so a check that merely asks whether a value is too small or
    // too large would let it through.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Several values sit just outside a limit, such as versions 4 and 6 around 5 or root key 128.
    // The expected text also fixes which check speaks: a path length of 2^32-1 with 16 bytes
    // present must be called too long, not cut short.
    const DamagedCase cases[] = {
        {"older version", changed([](StateFields& f) { f.version = 4; }), "version"},
        {"newer version", changed([](StateFields& f) { f.version = 6; }), "version"},
        {"path length 2^32-1", [] { return withInstrumentLength(0xFFFFFFFFu, 16); }, "longest"},
        {"path longer than the limit",
         [] { return withInstrumentLength(PluginStateRecord::kMaxPathBytes + 1, 0); }, "longest"},
        {"path past the end", [] { return withInstrumentLength(5000, 100); }, "end"},
        {"zero byte in a path", changed([](StateFields& f) { f.scala = std::string("a\0b", 3); }),
         "zero"},
        {"volume NaN", changed([=](StateFields& f) { f.volume = nan; }), "volume"},
        {"volume 7 dB", changed([](StateFields& f) { f.volume = 7.0f; }), "volume"},
        {"no voices", changed([](StateFields& f) { f.voices = 0; }), "polyphony"},
        {"oversampling 3", changed([](StateFields& f) { f.oversampling = 3; }), "oversampling"},
        {"preload 100", changed([](StateFields& f) { f.preload = 100; }), "preload"},
        {"root key 128", changed([](StateFields& f) { f.rootKey = 128; }), "root key"},
        {"tuning at infinity",
         changed([](StateFields& f) { f.frequency = std::numeric_limits<float>::infinity(); }),
         "frequency"},
        {"oscillator quality 4", changed([](StateFields& f) { f.oscillatorQuality = 4; }),
         "oscillator"},
        {"switch 2", changed([](StateFields& f) { f.sustainCancelsRelease = 2; }), "sustain"},
        {"keyswitch -2", changed([](StateFields& f) { f.lastKeyswitch = -2; }), "keyswitch"},
        {"controller 512",
         changed(
             [](StateFields& f) {
                 // The first number past 511, which the round trip above accepts.
                 f.controllers = {{512, 0.5f}};
             }),
         "controller"},
        {"controllers out of order",
         changed(
             [](StateFields& f) {
                 f.controllers = {{9, 0.5f}, {3, 0.5f}};
             }),
         "controller"},
        {"controller twice",
         changed(
             [](StateFields& f) {
                 // Equal neighbours are refused too, so the numbers must rise strictly and a
                 // controller has at most one value.
                 f.controllers = {{3, 0.5f}, {3, 0.5f}};
             }),
         "controller"},
        {"controller value 1.5",
         changed(
             [](StateFields& f) {
                 // The longer reason text tells a bad value apart from a bad controller number.
                 f.controllers = {{3, 1.5f}};
             }),
         "controller value"},
        {"controller count past the end",
         []
         {
             auto b = StateFields{}.bytes();
             // The count fills the last four bytes of a default record, low byte first, so this
             // byte alone turns 0 into 3.
             b[b.size() - 4] = 3; // three controllers announced, none follow
             return b;
         },
         "ends early"},
        {"controller count 2^32-1",
         []
         {
             auto b = StateFields{}.bytes();
             // All four count bytes become 0xFF, which reads as 4294967295. The expected reason
             // names the count and not an early end, so the count has to be judged before its
             // entries are looked for.
             for (std::size_t i = b.size() - 4; i < b.size(); ++i)
                 b[i] = 0xFF;
             return b;
         },
         "count"},
        {"trailing byte", withTrailingByte, "follow"},
    };
    for (const auto& c : cases)
    {
        std::string error;
        EXPECT_FALSE(readStateRecord(c.bytes(), &error)) << c.name;
        // Looking for the reason in the text keeps a case from passing when the record is refused
        // for something else.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
}
} // namespace
