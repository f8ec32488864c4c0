/*
 * Tests how instrument and wavetable records are found in RIFF, AIFF and FLAC files whose bytes
 * are put together by hand. instrumentOf and wavetableOf run the same bytes through the file
 * reader and the memory reader, require both to agree, and hand back the file reader's result.
 * Tests that look at the chunk list or at open() itself use the readers directly. Many inputs are
 * wrong on purpose, with false sizes, missing markers or cut ends, and the expected values fix how
 * much of a record is still accepted. A reader is opened before it is asked for records.
 */
#include "AudioTestFiles.h"

#include "tamsel/audio/MetadataReader.h"

#include <gtest/gtest.h>

#include <memory>

using namespace sfz;
using namespace audio_test;

namespace
{
/// Reads a record through both byte sources (file and memory), which must agree.
struct Readers
{
    // `memory` points into the `data` member and not into the argument, which may be a temporary.
    // That works only while `data` is declared before `memory`, because members are initialised in
    // declaration order. Each object rewrites the same meta.bin, so only one should be in use per
    // directory.
    Readers(const TempDir& dir, const ByteVector& bytes)
        : data(bytes), file(dir.write("meta.bin", bytes)), memory(data.data(), data.size())
    {
    }
    ByteVector data;
    FileMetadataReader file;
    MemoryMetadataReader memory;
};

// `info` receives the file reader's record, and the memory reader's goes into a zeroed local.
// Callers reset `info` before using it again, so that values of an earlier read cannot upset the
// comparison or pass for new ones.
bool instrumentOf(const TempDir& dir, const ByteVector& bytes, InstrumentInfo& info)
{
    Readers readers(dir, bytes);
    InstrumentInfo fromMemory{};
    EXPECT_TRUE(readers.file.open());
    EXPECT_TRUE(readers.memory.open());
    const bool fileResult = readers.file.readInstrument(info);
    const bool memoryResult = readers.memory.readInstrument(fromMemory);
    EXPECT_EQ(fileResult, memoryResult);
    EXPECT_EQ(info.loopCount, fromMemory.loopCount);
    EXPECT_EQ(info.baseNote, fromMemory.baseNote);
    return fileResult;
}

bool wavetableOf(const TempDir& dir, const ByteVector& bytes, WavetableInfo& info)
{
    Readers readers(dir, bytes);
    WavetableInfo fromMemory{};
    EXPECT_TRUE(readers.file.open());
    EXPECT_TRUE(readers.memory.open());
    const bool fileResult = readers.file.readWavetable(info);
    EXPECT_EQ(fileResult, readers.memory.readWavetable(fromMemory));
    // Only the size is compared between the sources. Mode and flag reach the caller from the file
    // reader alone.
    EXPECT_EQ(info.tableSize, fromMemory.tableSize);
    return fileResult;
}

ByteVector flacWithRiffBlock(const ByteVector& riffChunk, uint32_t blockLength)
{
    Bytes b;
    b.tag("fLaC");
    // STREAMINFO (34 bytes), then the application block, marked last.
    b.u8(0).u8(0).u8(0).u8(34).zeros(34);
    // The top bit marks the last metadata block, 2 is the application type, and the length is 24
    // bits, big-endian. It is written as given: the true value is the chunk's size plus 4 for the
    // "riff" identifier, and a smaller one cuts the chunk off.
    b.u8(0x80 | 2).u8(blockLength >> 16).u8(blockLength >> 8).u8(blockLength);
    b.tag("riff").append(riffChunk);
    return b.data;
}
} // namespace

TEST(MetadataReader, SmplChunkGivesRootKeyDetuneAndLoops)
{
    TempDir dir;
    InstrumentInfo info{};
    // A pitch fraction of 0x80000000 is half of the 32-bit range, so half a semitone, or 50 cents.
    // The three loops use types 0, 1 and 2 to cover each mode.
    const auto smpl = chunk(
        "smpl", smplBody(200, 0x80000000u, {{0, 10, 999, 0}, {1, 5, 6, 3}, {2, 1, 2, 0}}), false);
    ASSERT_TRUE(instrumentOf(dir, wav16(1, 44100, {1, 2, 3}, {smpl}), info));
    EXPECT_EQ(info.gain, 1);
    EXPECT_EQ(info.baseNote, 200) << "the file's value, limited later by the file pool";
    EXPECT_EQ(info.detune, 50);
    EXPECT_EQ(info.keyHigh, 127);
    EXPECT_EQ(info.velocityHigh, 127);
    // An ASSERT, as the lines below look into the loop records.
    ASSERT_EQ(info.loopCount, 3);
    EXPECT_EQ(info.loops[0].mode, int32_t(LoopMode::Forward));
    EXPECT_EQ(info.loops[0].start, 10u);
    EXPECT_EQ(info.loops[0].end, 1000u) << "one past the stored end";
    EXPECT_EQ(info.loops[1].mode, int32_t(LoopMode::Alternating));
    EXPECT_EQ(info.loops[1].count, 3u);
    EXPECT_EQ(info.loops[2].mode, int32_t(LoopMode::Backward));
}

TEST(MetadataReader, SmplLoopCountsAndShortChunks)
{
    TempDir dir;
    std::vector<SmplLoop> twenty(20, SmplLoop{0, 1, 2, 0});
    InstrumentInfo info{};
    ASSERT_TRUE(instrumentOf(
        dir, wav16(1, 8000, {0}, {chunk("smpl", smplBody(60, 0, twenty), false)}), info));
    // Twenty loops are stored, but no more than 16 are reported.
    EXPECT_EQ(info.loopCount, 16);

    // 36 bytes: the loop count says 1, but its loop record is not there.
    auto body = smplBody(61, 0, {}, 1);
    ASSERT_EQ(body.size(), 36u);
    info = {};
    ASSERT_TRUE(instrumentOf(dir, wav16(1, 8000, {0}, {chunk("smpl", body, false)}), info));
    ASSERT_EQ(info.loopCount, 1);
    // The missing record counts as all zeros: type 0 is a forward loop, and the stored end 0
    // becomes 1 because the reported end is one past it.
    EXPECT_EQ(info.loops[0].mode, int32_t(LoopMode::Forward));
    EXPECT_EQ(info.loops[0].start, 0u);
    EXPECT_EQ(info.loops[0].end, 1u);

    // 14 bytes leave just two of the four bytes of the unity note, at 12 to 15, and nothing of the
    // loop count. The read still succeeds, with 0 for both.
    body.resize(14);
    info = {};
    ASSERT_TRUE(instrumentOf(dir, wav16(1, 8000, {0}, {chunk("smpl", body, false)}), info));
    EXPECT_EQ(info.baseNote, 0) << "the unity note lies beyond the bytes read";
    EXPECT_EQ(info.loopCount, 0);

    info = {};
    EXPECT_FALSE(instrumentOf(dir, wav16(1, 8000, {0}), info)) << "no smpl chunk";
}

TEST(MetadataReader, OddChunksArePaddedAndTheWalkSurvivesLyingSizes)
{
    TempDir dir;
    const auto smpl = chunk("smpl", smplBody(64, 0, {}), false);
    InstrumentInfo info{};
    ASSERT_TRUE(
        instrumentOf(dir, wav16(1, 8000, {0}, {chunk("LIST", {1, 2, 3}, false), smpl}), info));
    // The LIST body has 3 bytes and a pad byte. A walk that skipped only the 3 would look for the
    // next header one byte early and miss smpl.
    EXPECT_EQ(info.baseNote, 64);

    // A last chunk that claims 4 GiB, and one of odd size without its pad byte: the chunks before
    // them are still listed, and the walk ends.
    for (const auto& tail :
         {chunk("junk", {1, 2}, false, 0xFFFFFFFFu), chunk("odd ", {1, 2, 3}, false, -1, false)})
    {
        const auto bytes = wav16(1, 8000, {0}, {smpl, tail});
        Readers readers(dir, bytes);
        ASSERT_TRUE(readers.memory.open());
        ASSERT_TRUE(readers.file.open());
        // The four are fmt, data, smpl and the damaged tail, which is listed too. That puts smpl
        // at index 2.
        EXPECT_EQ(readers.memory.chunks().size(), 4u);
        EXPECT_EQ(readers.file.chunks().size(), 4u);
        info = {};
        EXPECT_TRUE(readers.memory.readInstrument(info));
        EXPECT_EQ(readers.memory.chunks()[2].chunkIndex, 2u);
    }
}

TEST(MetadataReader, FlacApplicationBlocksCarryRiffChunks)
{
    TempDir dir;
    const auto smpl = chunk("smpl", smplBody(48, 0, {{0, 100, 199, 0}}), false);
    InstrumentInfo info{};
    // The length is honest here: 4 bytes for "riff" plus the whole chunk. The same record is then
    // read as from a WAV, with the stored end 199 reported as 200.
    ASSERT_TRUE(
        instrumentOf(dir, flacWithRiffBlock(smpl, static_cast<uint32_t>(4 + smpl.size())), info));
    EXPECT_EQ(info.baseNote, 48);
    EXPECT_EQ(info.loops[0].end, 200u);

    // A block too short for the chunk it names lists nothing.
    Readers readers(dir, flacWithRiffBlock(smpl, 20));
    // Of the 20 bytes, 4 are the identifier and 8 the chunk header, which leaves 8 for a body that
    // claims 60. The file still opens, but without chunks.
    ASSERT_TRUE(readers.memory.open());
    EXPECT_TRUE(readers.memory.chunks().empty());
}

TEST(MetadataReader, InstChunkWithMarkers)
{
    TempDir dir;
    Bytes inst;
    // In order: base note, detune, lowest and highest key, lowest and highest velocity, and a
    // 16-bit gain. 0xFB is read as signed, -5, while the gain 0xFFFE is read as unsigned, 65534.
    inst.u8(57).u8(0xFB).u8(10).u8(90).u8(1).u8(127).be16(0xFFFE);
    inst.be16(1).be16(1).be16(2); // sustain loop: forward, markers 1 and 2
    inst.be16(2).be16(3).be16(9); // release loop: alternating, marker 9 is missing
    Bytes mark;
    // The marker count comes first. Each marker then has a number, a 32-bit position and a name
    // with a length byte, padded so that length byte and name together are even: "beg" takes 1 + 3
    // bytes and needs none.
    mark.be16(4);
    mark.be16(1).be32(100).u8(3).tag("beg");      // odd name length: no pad
    mark.be16(2).be32(200).u8(2).tag("en").u8(0); // even: pad
    mark.be16(3).be32(300).u8(0).u8(0);           // empty name: pad
    mark.be16(1).be32(150).u8(0);                 // replaces marker 1; last, so no pad
    InstrumentInfo info{};
    ASSERT_TRUE(instrumentOf(
        dir,
        aiff16(1, 44100, {0}, {chunk("MARK", mark.data, true), chunk("INST", inst.data, true)}),
        info));
    EXPECT_EQ(info.baseNote, 57);
    EXPECT_EQ(info.detune, -5);
    EXPECT_EQ(info.keyLow, 10);
    EXPECT_EQ(info.keyHigh, 90);
    EXPECT_EQ(info.velocityLow, 1);
    EXPECT_EQ(info.gain, 65534);
    ASSERT_EQ(info.loopCount, 2);
    EXPECT_EQ(info.loops[0].mode, int32_t(LoopMode::Forward));
    // Marker 1 occurs twice, at 100 and at 150, and the later one counts.
    EXPECT_EQ(info.loops[0].start, 150u);
    EXPECT_EQ(info.loops[0].end, 200u);
    EXPECT_EQ(info.loops[1].mode, int32_t(LoopMode::Alternating));
    EXPECT_EQ(info.loops[1].start, 300u);
    // A loop whose marker is missing is kept, with 0 as the position.
    EXPECT_EQ(info.loops[1].end, 0u);
}

TEST(MetadataReader, InstChunkEdgeCases)
{
    TempDir dir;
    Bytes inst;
    inst.u8(60).u8(0).u8(0).u8(127).u8(0).u8(127).be16(0);
    inst.be16(1).be16(1).be16(2).be16(1).be16(1).be16(2);
    InstrumentInfo info{};
    ASSERT_TRUE(instrumentOf(dir, aiff16(1, 44100, {0}, {chunk("INST", inst.data, true)}), info));
    // Both loops name markers 1 and 2, but without a MARK chunk that is no error: the loops stay
    // and their positions are 0.
    ASSERT_EQ(info.loopCount, 2) << "no MARK chunk: loops from and to 0";
    EXPECT_EQ(info.loops[0].start, 0u);
    EXPECT_EQ(info.loops[0].end, 0u);

    auto noSustain = inst.data;
    // The play mode of the sustain loop is the 16-bit value at bytes 8 and 9, after six single
    // bytes and the gain, so clearing the low byte makes it 0.
    noSustain[9] = 0;
    info = {};
    ASSERT_TRUE(instrumentOf(dir, aiff16(1, 44100, {0}, {chunk("INST", noSustain, true)}), info));
    EXPECT_EQ(info.loopCount, 0) << "sustain play mode 0 stops before the release loop";

    info = {};
    auto shortInst = inst.data;
    // The complete body has 20 bytes: 8 of settings and 6 for each of the two loops. One byte less
    // is refused, unlike a short smpl chunk, which is read as far as it goes.
    shortInst.resize(19);
    EXPECT_FALSE(instrumentOf(dir, aiff16(1, 44100, {0}, {chunk("INST", shortInst, true)}), info));

    Bytes cutMark;
    // The marker announces a name of 10 bytes and only 3 follow. A damaged MARK chunk fails the
    // whole read, whereas a missing one does not.
    cutMark.be16(3).be16(1).be32(5).u8(10).tag("abc");
    info = {};
    EXPECT_FALSE(instrumentOf(
        dir,
        aiff16(1, 44100, {0}, {chunk("INST", inst.data, true), chunk("MARK", cutMark.data, true)}),
        info))
        << "a marker that runs past the end of the file";
}

TEST(MetadataReader, WavetableMarkers)
{
    TempDir dir;
    // The chunks to add to a small WAV and the record expected from them. Size, mode and flag are
    // compared even when nothing is found, and must then still be 0.
    struct Case
    {
        const char* name;
        std::vector<ByteVector> chunks;
        bool found;
        uint32_t size;
        int32_t mode;
        bool flag;
    };
    // The table size is the number after "<!>", and the digit after the space, at index 8, is the
    // mode. The cases below change single characters of this text.
    const ByteVector clm{'<', '!', '>', '2', '0', '4', '8', ' ',
                         '1', '0', '0', '0', '0', '0', '0', '0'};
    auto clmMode9 = clm;
    clmMode9[8] = '9';
    auto clmNoNumber = clm;
    clmNoNumber[3] = 'x';
    // They also show where the other chunks keep the size: in the second 32-bit word of grls and
    // grlo, and in the third of uhWT, which is why two words are too short for it. Only grlo sets
    // the flag. A clm chunk without a number does not end the search, so grls is still found.
    const std::vector<Case> cases{
        {"clm", {chunk("clm ", clm, false)}, true, 2048, 1, false},
        {"clm mode out of range", {chunk("clm ", clmMode9, false)}, true, 2048, 0, false},
        {"clm without a number then grls",
         {chunk("clm ", clmNoNumber, false), chunk("grls", Bytes().le32(0).le32(256).data, false)},
         true,
         256,
         0,
         false},
        {"grlo", {chunk("grlo", Bytes().le32(0).le32(512).data, false)}, true, 512, 0, true},
        {"uhWT",
         {chunk("uhWT", Bytes().le32(0).le32(0).le32(1024).data, false)},
         true,
         1024,
         0,
         false},
        {"short uhWT", {chunk("uhWT", Bytes().le32(0).le32(0).data, false)}, false, 0, 0, false},
        {"none", {}, false, 0, 0, false},
    };
    for (const auto& c : cases)
    {
        WavetableInfo info{};
        EXPECT_EQ(wavetableOf(dir, wav16(1, 44100, {0}, c.chunks), info), c.found) << c.name;
        EXPECT_EQ(info.tableSize, c.size) << c.name;
        EXPECT_EQ(info.tableMode, c.mode) << c.name;
        EXPECT_EQ(info.tableFlag, c.flag) << c.name;
    }
}

TEST(MetadataReader, ByteSourcesAndUnknownFiles)
{
    const uint8_t bytes[8]{'O', 'g', 'g', 'S', 0, 0, 0, 0};
    MemoryMetadataReader empty(bytes, 0);
    // The pointer is valid but the length is 0, and that alone makes open() fail.
    EXPECT_FALSE(empty.open());
    EXPECT_FALSE(empty.isOpen());

    MemoryMetadataReader unknown(bytes, sizeof(bytes));
    ASSERT_TRUE(unknown.open());
    // Content that is no known container is not an error: the reader opens, has no chunks, and
    // finds no record.
    EXPECT_EQ(unknown.container(), MetadataReader::NoChunks);
    InstrumentInfo info{};
    WavetableInfo table{};
    EXPECT_FALSE(unknown.readInstrument(info));
    EXPECT_FALSE(unknown.readWavetable(table));

    MemoryMetadataReader tiny(bytes, 3);
    EXPECT_TRUE(tiny.open()) << "fewer than 4 bytes: open, with no chunks";

    FileMetadataReader missing("/nonexistent/file.wav");
    EXPECT_FALSE(missing.open());

    // A RIFF header cut before its form type fails the walk.
    const uint8_t cut[10]{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A'};
    MemoryMetadataReader cutReader(cut, sizeof(cut));
    // The first four bytes do name a container, so unlike the unknown file above, the missing end
    // of its 12-byte header counts as a failure.
    EXPECT_FALSE(cutReader.open());
    EXPECT_FALSE(cutReader.isOpen());
}

TEST(MetadataReader, EveryTruncationOfEveryContainerFailsCleanly)
{
    Bytes inst;
    // Fills all 20 bytes, with a forward sustain loop on markers 1 and 2, so cuts also fall inside
    // a record that is valid as a whole.
    inst.u8(60).zeros(7).be16(1).be16(1).be16(2).zeros(6);
    Bytes mark;
    mark.be16(2).be16(1).be32(5).u8(1).tag("a").be16(2).be32(9).u8(0);
    const auto smpl = chunk("smpl", smplBody(64, 7, {{0, 1, 2, 0}}), false);
    const std::vector<ByteVector> files{
        wav16(1, 8000, {1, 2}, {smpl, chunk("clm ", ByteVector(16, '1'), false)}),
        aiff16(1, 8000, {1, 2}, {chunk("MARK", mark.data, true), chunk("INST", inst.data, true)}),
        flacWithRiffBlock(smpl, static_cast<uint32_t>(4 + smpl.size())),
    };
    for (const auto& file : files)
    {
        // Runs from no bytes at all up to and including the complete file, so that each boundary
        // between fields is cut once.
        for (std::size_t length = 0; length <= file.size(); ++length)
        {
            MemoryMetadataReader reader(file.data(), length);
            // The result is ignored on purpose. Many of these lengths make open() fail, and the
            // reads below must cope with that as well.
            reader.open();
            InstrumentInfo info{};
            WavetableInfo table{};
            reader.readInstrument(info);
            reader.readWavetable(table);
            // Which lengths still give a record is left open here. The only demand is that the
            // loop count stays within the limit of 16.
            EXPECT_LE(info.loopCount, 16);
        }
    }
}
