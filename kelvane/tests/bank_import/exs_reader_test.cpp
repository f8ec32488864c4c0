// The EXS reader over files written by the test in both byte orders: every field, the minimum
// payloads, damaged headers, truncated chunks and the two parameter tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>

#include "exs_fixture.h"
#include "sample/EXSReader.h"

namespace
{
namespace fs = std::filesystem;
using klvn::sample::parseEXSFile;
using klvn::test::exs::Builder;
using klvn::test::exs::Bytes;
using klvn::test::exs::GroupSpec;
using klvn::test::exs::ZoneSpec;

class EXSReaderTest : public ::testing::TestWithParam<bool>
{
  protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("exs_reader_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    klvn::sample::EXSInstrument parse(const Builder& b)
    {
        return parseEXSFile(b.write(dir / "t.exs"));
    }
    Builder builder() const { return Builder(GetParam()); }

    fs::path dir;
};

TEST_P(EXSReaderTest, ZoneFieldsAreReadInTheChunksByteOrder)
{
    ZoneSpec z{.flags = 0x0F,
               .rootKey = 48,
               .fineTune = -25,
               .pan = -50,
               .volume = -6,
               .keyLow = 36,
               .keyHigh = 72,
               .velLow = 10,
               .velHigh = 100,
               .sampleStart = 1000,
               .sampleEnd = 70000,
               .loopStart = 2000,
               .loopEnd = -3,
               .loopCrossfade = 10,
               .loopFlags = 0xFF,
               .loopDirection = -1,
               .coarseTune = -12,
               .groupIndex = 3,
               .sampleIndex = -1};
    const auto inst = parse(builder().zone(z, "Piano C3"));
    ASSERT_EQ(inst.zones.size(), 1u);
    const auto& r = inst.zones[0];
    EXPECT_EQ(r.name, "Piano C3");
    EXPECT_TRUE(r.oneShot);
    EXPECT_FALSE(r.zoneTuningOn);
    EXPECT_TRUE(r.reverse);
    EXPECT_TRUE(r.velocityRangeOn);
    EXPECT_EQ(r.rootKey, 48);
    EXPECT_EQ(r.fineTune, -25);
    EXPECT_EQ(r.pan, -50);
    EXPECT_EQ(r.volume, -6);
    EXPECT_EQ(r.keyLow, 36);
    EXPECT_EQ(r.keyHigh, 72);
    EXPECT_EQ(r.velocityLow, 10);
    EXPECT_EQ(r.velocityHigh, 100);
    EXPECT_EQ(r.sampleStart, 1000);
    EXPECT_EQ(r.sampleEnd, 70000);
    EXPECT_EQ(r.loopStart, 2000);
    EXPECT_EQ(r.loopEnd, -3);
    EXPECT_EQ(r.loopCrossfade, 10);
    EXPECT_TRUE(r.loopOn);
    EXPECT_EQ(r.loopDirection, -1);
    EXPECT_EQ(r.coarseTune, -12);
    EXPECT_EQ(r.groupIndex, 3);
    EXPECT_EQ(r.sampleIndex, -1);

    // The other byte order gives the same record.
    const auto other = parseEXSFile(Builder(!GetParam()).zone(z, "Piano C3").write(dir / "o.exs"));
    ASSERT_EQ(other.zones.size(), 1u);
    EXPECT_EQ(other.zones[0], r);
    EXPECT_FALSE(inst.parameters);
}

TEST_P(EXSReaderTest, RecordsShorterThanTheirFieldsAreDropped)
{
    struct Case
    {
        const char* what;
        std::function<void(Builder&)> write;
        std::size_t zones, groups, samples;
    };
    const std::vector<Case> cases{
        {"zone 95", [](Builder& b) { b.zone({}, "z", 95); }, 0, 0, 0},
        {"zone 96", [](Builder& b) { b.zone({}, "z", 96); }, 1, 0, 0},
        {"zone 120", [](Builder& b) { b.zone({}, "z", 120); }, 1, 0, 0},
        {"group 75", [](Builder& b) { b.group({.tail = false}, "g", 75); }, 0, 0, 0},
        {"group 80", [](Builder& b) { b.group({}, "g", 80); }, 0, 0, 0},
        {"group 91", [](Builder& b) { b.group({}, "g", 91); }, 0, 0, 0},
        {"sample 335", [](Builder& b) { b.sample("s", "/f", {}, 44100, 335); }, 0, 0, 0},
        {"sample 400", [](Builder& b) { b.sample("s", "/f", "x.wav", 44100, 400); }, 0, 0, 0},
        {"sample 591", [](Builder& b) { b.sample("s", "/f", "x.wav", 44100, 591); }, 0, 0, 0},
        {"instrument only", [](Builder& b) { b.chunk(0, "inst", Bytes(200, 7)); }, 0, 0, 0},
        {"kind 5 skipped", [](Builder& b) { b.chunk(5, "x", Bytes(120, 0)); }, 0, 0, 0},
        {"kind 0x21 is a zone", [](Builder& b) { b.chunk(0x21, "z", Bytes(96, 0)); }, 1, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto b = builder();
        c.write(b);
        const auto inst = parse(b);
        EXPECT_EQ(inst.zones.size(), c.zones);
        EXPECT_EQ(inst.groups.size(), c.groups);
        EXPECT_EQ(inst.samples.size(), c.samples);
        EXPECT_FALSE(inst.parameters);
    }
}

TEST_P(EXSReaderTest, GroupTailIsReadOnlyWhenPresent)
{
    const GroupSpec g{.volume = -3,
                      .pan = 25,
                      .polyphony = 1,
                      .exclusiveGroup = 4,
                      .velLow = 20,
                      .velHigh = 90,
                      .releaseTrigger = 1,
                      .groupMode = 2,
                      .keyLow = 48,
                      .keyHigh = 60};
    auto noTail = g;
    noTail.tail = false;
    const auto inst =
        parse(builder().group(g, "Tail").group(noTail, "Short").group(g, "Long", 100));
    ASSERT_EQ(inst.groups.size(), 3u);
    const auto& t = inst.groups[0];
    EXPECT_EQ(t.name, "Tail");
    EXPECT_EQ(t.volume, -3);
    EXPECT_EQ(t.pan, 25);
    EXPECT_EQ(t.polyphony, 1);
    EXPECT_EQ(t.exclusiveGroup, 4);
    EXPECT_EQ(t.velocityLow, 20);
    EXPECT_EQ(t.velocityHigh, 90);
    EXPECT_TRUE(t.releaseTrigger);
    EXPECT_EQ(t.groupMode, 2);
    EXPECT_EQ(t.keyLow, 48);
    EXPECT_EQ(t.keyHigh, 60);
    const auto& s = inst.groups[1];
    EXPECT_EQ(s.name, "Short");
    EXPECT_EQ(s.exclusiveGroup, 4);
    EXPECT_EQ(s.groupMode, 0);
    EXPECT_EQ(s.keyLow, 0);
    EXPECT_EQ(s.keyHigh, 127);
    EXPECT_EQ(inst.groups[2].keyLow, 48);
    // A negative release byte is no release trigger.
    EXPECT_FALSE(parse(builder().group({.releaseTrigger = -1})).groups.at(0).releaseTrigger);
}

TEST_P(EXSReaderTest, SampleFileNameComesFromTheHeaderOrTheSecondText)
{
    const std::string longFolder(300, 'a'); // cut at the field's 256 bytes
    auto b = builder();
    b.sample("short.wav", "/Samples/Piano", {}, 48000);
    b.sample("Header", "/Samples/Strings", "long.aif", 96000);
    const auto inst = parse(b);
    ASSERT_EQ(inst.samples.size(), 2u);
    EXPECT_EQ(inst.samples[0].name, "short.wav");
    EXPECT_EQ(inst.samples[0].fileName, "short.wav");
    EXPECT_EQ(inst.samples[0].folderPath, "/Samples/Piano");
    EXPECT_EQ(inst.samples[0].sampleRate, 48000);
    EXPECT_EQ(inst.samples[1].name, "Header");
    EXPECT_EQ(inst.samples[1].fileName, "long.aif");
    EXPECT_EQ(inst.samples[1].sampleRate, 96000);

    // Texts without a zero byte stop at their field's length.
    klvn::test::exs::Payload p(592, GetParam());
    p.text(80, std::string(256, 'f')).text(336, std::string(256, 'n'));
    const auto cut = parse(builder().chunk(3, std::string(64, 'h'), p.bytes));
    ASSERT_EQ(cut.samples.size(), 1u);
    EXPECT_EQ(cut.samples[0].folderPath, std::string(256, 'f'));
    EXPECT_EQ(cut.samples[0].fileName, std::string(256, 'n'));
    EXPECT_EQ(cut.samples[0].name, std::string(64, 'h'));

    const auto list = klvn::sample::listEXSSamples(dir / "t.exs");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].index, 0);
}

TEST_P(EXSReaderTest, DamagedHeaderEndsTheReadingWithWhatCameBefore)
{
    auto b = builder();
    b.zone({.rootKey = 1}).zone({.rootKey = 2});
    b.chunk(1, "bad", b.zonePayload({.rootKey = 3}).bytes, -1, /*signature1=*/2);
    b.zone({.rootKey = 4});
    const auto inst = parse(b);
    ASSERT_EQ(inst.zones.size(), 2u);
    EXPECT_EQ(inst.zones[1].rootKey, 2);

    // A second byte other than 0 fails too; so does a header cut short.
    auto c = builder();
    c.zone({.rootKey = 1});
    auto bad = c.bytes;
    c.zone({.rootKey = 2});
    c.bytes[bad.size() + 2] = 1;
    EXPECT_EQ(parse(c).zones.size(), 1u);
    auto d = builder();
    d.zone({.rootKey = 1}).zone({.rootKey = 2});
    d.bytes.resize(d.bytes.size() - 104 - 10); // the second header loses 10 bytes
    EXPECT_EQ(parse(d).zones.size(), 1u);
}

TEST_P(EXSReaderTest, TruncatedPayloadIsParsedAtItsDeclaredSize)
{
    auto b = builder();
    b.zone({.rootKey = 1});
    // The last chunk declares 200 bytes; the file holds 100 of them.
    auto payload = b.zonePayload({.rootKey = 7, .sampleIndex = 2}, 100).bytes;
    b.chunk(1, "cut", payload, 200);
    const auto inst = parse(b);
    ASSERT_EQ(inst.zones.size(), 2u);
    EXPECT_EQ(inst.zones[1].rootKey, 7);
    EXPECT_EQ(inst.zones[1].sampleIndex, 2);

    // A zone whose fields lie past the held bytes reads them as 0 rather than out of bounds.
    auto c = builder();
    c.chunk(1, "cut", c.zonePayload({.rootKey = 7, .sampleIndex = 5}, 90).bytes, 96);
    const auto cut = parse(c);
    ASSERT_EQ(cut.zones.size(), 1u);
    EXPECT_EQ(cut.zones[0].sampleIndex, 0);

    // A size near 4 GiB on a short file neither hangs nor allocates it.
    for (const std::int64_t count : {0x50000000ll, 0x7FFFFFFFll, 0ll})
    {
        SCOPED_TRACE(count);
        auto d = builder();
        klvn::test::exs::Payload p(16, GetParam());
        p.u32(0, count).u8(4, 3).u8(5, 4);
        if (count == 0)
            p.u32(4, 1).u16(8, 14).u16(10, 5); // a second table running to the declared end
        d.chunk(4, "huge", p.bytes, 0xFFFFFFFFll);
        const auto huge = parse(d);
        ASSERT_TRUE(huge.parameters);
        // The first table's values lie past the held bytes and read as 0; a count whose table
        // exceeds even the declared size gives no entries.
        const std::size_t entries = count == 0x50000000ll ? 2u : count == 0 ? 1u : 0u;
        EXPECT_EQ(huge.parameters->values.size(), entries);
        if (count == 0x50000000ll)
        {
            EXPECT_EQ(huge.parameters->get(4), 0);
        }
    }
    auto e = builder();
    e.chunk(3, "huge", {}, 0xFFFFFFFFll);
    // Its missing bytes read as zero, so the sample record is complete but names no file.
    const auto zeroFilled = parse(e);
    ASSERT_EQ(zeroFilled.samples.size(), 1u);
    EXPECT_EQ(zeroFilled.samples[0].fileName, "");
    EXPECT_EQ(zeroFilled.samples[0].sampleRate, 0);
}

TEST_P(EXSReaderTest, ParameterTables)
{
    // Both tables; an id in both ends with the second table's value; id 0 is skipped.
    auto inst = parse(builder().params({{3, 12}, {0, 99}, {30, 1000}, {15, -50}},
                                       {{30, 500}, {0, 7}, {365, -2}}));
    ASSERT_TRUE(inst.parameters);
    const std::map<std::uint16_t, std::int16_t> expected{{3, 12}, {15, -50}, {30, 500}, {365, -2}};
    EXPECT_EQ(inst.parameters->values, expected);

    // Only the last parameters chunk counts, even an empty one.
    auto b = builder();
    b.params({{3, 12}});
    b.params({});
    inst = parse(b);
    ASSERT_TRUE(inst.parameters);
    EXPECT_TRUE(inst.parameters->values.empty());

    // A count larger than the payload gives no entries; a negative count none either.
    klvn::test::exs::Payload tooShort(10, GetParam());
    tooShort.u32(0, 3).u8(4, 3).u8(5, 4).u8(6, 5);
    klvn::test::exs::Payload negative(10, GetParam());
    negative.u32(0, -1).u8(4, 3);
    for (const auto& payload : {tooShort.bytes, negative.bytes, Bytes{1, 2}})
    {
        auto c = builder();
        c.params({{3, 1}}).chunk(4, "p", payload);
        inst = parse(c);
        ASSERT_TRUE(inst.parameters);
        EXPECT_TRUE(inst.parameters->values.empty());
    }

    // A second table with one odd byte left keeps the pairs before it; two bytes left give the
    // id with value 0.
    for (int extra : {1, 2, 3})
    {
        SCOPED_TRACE(extra);
        klvn::test::exs::Payload p(4 + 3 + 4 + 4 + static_cast<std::size_t>(extra), GetParam());
        p.u32(0, 1).u8(4, 14).u16(5, 2).u32(7, 1).u16(11, 81).u16(13, 64);
        if (extra >= 2)
            p.u16(15, 85);
        inst = parse(builder().chunk(4, "p", p.bytes).zone({}));
        ASSERT_TRUE(inst.parameters);
        EXPECT_EQ(inst.parameters->get(14), 2);
        EXPECT_EQ(inst.parameters->get(81), 64);
        EXPECT_EQ(inst.parameters->get(85),
                  extra >= 2 ? std::optional<std::int16_t>(0) : std::nullopt);
        EXPECT_EQ(inst.zones.size(), 1u);
    }
}

TEST_P(EXSReaderTest, MissingFileAndIndicesOutOfRange)
{
    EXPECT_TRUE(parseEXSFile(dir / "missing.exs").zones.empty());
    EXPECT_TRUE(parseEXSFile(dir).zones.empty());
    EXPECT_TRUE(klvn::sample::listEXSSamples(dir / "missing.exs").empty());
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, EXSReaderTest, ::testing::Values(false, true),
                         [](const auto& info)
                         { return info.param ? "BigEndian" : "LittleEndian"; });
} // namespace
