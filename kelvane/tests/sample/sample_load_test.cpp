// Loading a sample file by path (digest, identity, dispatch by extension, failures), the same
// bytes from memory, and the sample record's own operations.
#include <gtest/gtest.h>

#include "infrastructure/MD5.h"
#include "sample/Sample.h"

#include "../support/unusable_files.h"
#include "SampleFixtures.h"

namespace
{
using namespace kelvane_sample_test;
using klvn::sample::Sample;

Bytes smallWav(std::uint32_t frames = 64)
{
    Bytes body = fmtChunk(1, 1, 48000, 16);
    append(body, rampData16(frames));
    append(body, smplChunk(64, 0, 1, 0, 8, 31));
    return wavForm(body);
}

Bytes smallAiff()
{
    Bytes body = commChunk(2, 3, 16, extended80(22050));
    Bytes frames;
    for (int v : {1, -1, 2, -2, 3, -3})
        putBE(frames, static_cast<std::uint16_t>(v * 1000), 2);
    append(body, ssndChunk(frames));
    return aiffForm(body);
}

TEST(SampleLoad, PlainFilesSetAddressDigestAndIdentity)
{
    TempDir dir;
    const std::pair<std::string, Bytes> files[]{
        {"Ramp.WAV", smallWav()}, {"pair.Aiff", smallAiff()}, {"pair.aif", smallAiff()}};
    for (const auto& [name, bytes] : files)
    {
        const auto p = dir.write(name, bytes);
        Sample s;
        ASSERT_TRUE(s.load(p)) << name << ": " << s.errorText;
        const auto digest = klvn::infrastructure::MD5::hexDigestOf(bytes.data(), bytes.size());
        EXPECT_EQ(s.md5Sum, digest);
        EXPECT_EQ(s.id.md5Text(), digest);
        klvn::SampleID expected;
        expected.setPathHash(p);
        EXPECT_EQ(s.id.pathHash, expected.pathHash);
        EXPECT_EQ(s.id.containerIndices, (std::array<std::int32_t, 3>{-1, -1, -1}));
        EXPECT_EQ(s.path, p);
        EXPECT_EQ(s.displayName, name);
        EXPECT_EQ(s.type,
                  name.find(".WAV") != std::string::npos ? Sample::WAV_FILE : Sample::AIFF_FILE);
        EXPECT_TRUE(s.isLoaded);
        EXPECT_TRUE(s.errorText.empty());

        const auto address = s.getSampleFileAddress();
        EXPECT_EQ(address.type, s.type);
        EXPECT_EQ(address.path, p);
        EXPECT_EQ(address.md5sum, digest);
        EXPECT_EQ(address.region, -1);
    }
}

// Files of several MiB are digested beside the decode: the digest is the same, loaded or not.
TEST(SampleLoad, LargeFilesAreDigestedWhetherTheyLoadOrNot)
{
    TempDir dir;
    const std::pair<std::string, Bytes> files[]{{"long.wav", smallWav(3u << 20)},
                                                {"long.txt", Bytes(5u << 20, 'x')},
                                                {"cut.wav", Bytes(5u << 20, 0)}};
    for (const auto& [name, bytes] : files)
    {
        Sample s;
        EXPECT_EQ(s.load(dir.write(name, bytes)), name == "long.wav") << name;
        EXPECT_EQ(s.md5Sum, klvn::infrastructure::MD5::hexDigestOf(bytes.data(), bytes.size()))
            << name;
        EXPECT_EQ(s.id.md5Text(), name == "long.wav" ? s.md5Sum : "!") << name;
    }
}

TEST(SampleLoad, FailuresExplainThemselves)
{
    TempDir dir;
    struct Case
    {
        const char* name;
        std::filesystem::path path;
        std::string error;
        bool digested;
    };
    const auto missing = dir.path / "nowhere" / "gone.wav";
    const Case cases[]{
        {"missing", missing, "File '" + missing.string() + "' does not exist.\n", false},
        {"no reader for the extension", dir.write("notes.txt", Bytes(10, 'x')), "", true},
        {"empty wav", dir.write("empty.wav", {}),
         "Failed to load wave: not a WAVE LIST\nUnable to parse RIFF\n", false},
        {"broken aiff", dir.write("broken.aiff", Bytes(40, 0)),
         "Unable to locate 'AIFF' chunk in file\nUnable to parse AIF\n", true},
        {"broken flac", dir.write("x.flac", Bytes(40, 0)),
         "Unable to decode flac stream\nUnable to parse FLAC\n", true},
        {"broken opus", dir.write("x.opus", Bytes(40, 0)),
         "Unable to open Opus file (code -132)\nUnable to parse Opus\n", true},
        // The MP3 reader's line stands alone, whichever of its failures it is.
        {"broken mp3", dir.write("x.mp3", Bytes(40, 0)), "Unable to load 0 channel MP3\n", true},
        {"empty mp3", dir.write("empty.mp3", {}), "Failed to parse MP3\n", false},
    };
    for (const auto& c : cases)
    {
        Sample s;
        EXPECT_FALSE(s.load(c.path)) << c.name;
        EXPECT_EQ(s.errorText, c.error) << c.name;
        EXPECT_EQ(s.md5Sum.empty(), !c.digested) << c.name;
        EXPECT_FALSE(s.isLoaded) << c.name;
        EXPECT_EQ(s.id.md5Text(), "!") << c.name; // a failed load never names a sample
    }
}

// A path the file system cannot resolve names no file, like a missing one: the load says so and
// raises nothing; a pipe or a folder in a file's place is refused at once, never read (a pipe's
// reading would wait for a writer for ever). The first kind stands for a missing sample.
TEST(SampleLoad, PathsThatNameNoFileAreRefusedWithoutRaisingOrWaiting)
{
    TempDir dir;
    for (const auto& [what, path, resolves] : klvn::test::unusableSamplePaths(dir.path))
    {
        SCOPED_TRACE(what);
        Sample s;
        bool loaded{true};
        EXPECT_NO_THROW(loaded = s.load(path));
        EXPECT_FALSE(loaded);
        EXPECT_EQ(s.unreadable, !resolves);
        const auto where = "File '" + path.string() + "'";
        const std::string why = resolves ? " is not a regular file.\n"
                                : std::string(what) == "a symbolic link loop"
                                    ? " cannot be found: Too many levels of symbolic links.\n"
                                    : " does not exist.\n";
        EXPECT_EQ(s.errorText, where + why);
        EXPECT_TRUE(s.md5Sum.empty());
    }
}

// A file cut short after it was opened and sized, before it was read, as when another program
// rewrites it while it loads: a read error, not a crash, and the sample stands for a missing
// one. The same file read again whole loads.
TEST(SampleLoad, AFileCutShortWhileItIsReadIsRefusedAsUnreadable)
{
    TempDir dir;
    for (const auto& [name, bytes] :
         {std::pair<std::string, Bytes>{"cut.wav", smallWav(20000)}, {"cut.aiff", smallAiff()}})
    {
        SCOPED_TRACE(name);
        const auto p = dir.write(name, bytes);
        {
            const klvn::test::CutWhileRead cut(p, 30);
            Sample s;
            EXPECT_FALSE(s.load(p));
            EXPECT_GE(klvn::test::CutWhileRead::cuts().load(), 1);
            EXPECT_TRUE(s.unreadable);
            EXPECT_EQ(s.errorText, "File '" + p.string() +
                                       "' could not be read: it changed or went away while it "
                                       "was read.\n");
            EXPECT_FALSE(s.isLoaded);
            EXPECT_EQ(s.getInt16ChannelData(0), nullptr);
        }
        dir.write(name, bytes);
        Sample again;
        EXPECT_TRUE(again.load(p)) << again.errorText;
        EXPECT_FALSE(again.unreadable);
    }
}

// A file whose header declares more than a sample may hold (2^29 values) is refused before any
// frame is allocated, and its digest is given up rather than read to the end. The files hold
// their headers and are extended, without data on disk, to the sizes the headers declare.
TEST(SampleLoad, AFileLongerThanASampleMayHoldIsRefusedBeforeItIsRead)
{
    TempDir dir;
    constexpr std::uint32_t dataBytes = 0xF0000000u; // 3.75 GiB
    Bytes wav;
    putText(wav, "RIFF");
    putLE(wav, 4 + 24 + 8 + std::uint64_t{dataBytes}, 4);
    putText(wav, "WAVE");
    append(wav, fmtChunk(1, 2, 48000, 16));
    append(wav, chunkDeclaring("data", dataBytes, {}));
    // A mono 16-bit AIFF of 2^29 + 1 frames, one past the bound.
    constexpr std::uint32_t aiffFrames = (1u << 29) + 1;
    const std::uint64_t ssndBytes = 8 + 2 * std::uint64_t{aiffFrames};
    Bytes aiffBody = commChunk(1, aiffFrames, 16, extended80(48000));
    append(aiffBody,
           chunkDeclaring("SSND", static_cast<std::uint32_t>(ssndBytes), Bytes(8, 0), true));
    Bytes aiff;
    putText(aiff, "FORM");
    putBE(aiff, 4 + aiffBody.size() - 8 + ssndBytes, 4);
    putText(aiff, "AIFF");
    append(aiff, aiffBody);
    const struct
    {
        const char* name;
        Bytes header;
        std::uint64_t size;
        const char* says;
    } cases[]{
        {"huge.wav", wav, wav.size() + dataBytes,
         "The sample has 1006632960 frames of 2 channels, more than the 536870912 sample values "
         "a sample may hold\n"},
        {"huge.aiff", aiff, aiff.size() - 8 + ssndBytes,
         "The sample has 536870913 frames of 1 channels, more than the 536870912 sample values "
         "a sample may hold\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto p = dir.write(c.name, c.header);
        std::filesystem::resize_file(p, c.size);
        Sample s;
        EXPECT_FALSE(s.load(p));
        EXPECT_EQ(s.errorText.rfind(c.says, 0), 0u) << s.errorText;
        EXPECT_FALSE(s.isLoaded);
        EXPECT_EQ(s.getInt16ChannelData(0), nullptr);
        EXPECT_TRUE(s.md5Sum.empty()) << "the whole file was digested";
    }
}

TEST(SampleLoad, MemoryImagesReadLikeFiles)
{
    TempDir dir;
    for (const auto& [name, bytes] :
         {std::pair<std::string, Bytes>{"a.wav", smallWav(500)}, {"b.aiff", smallAiff()}})
    {
        Sample fromFile, fromMemory;
        ASSERT_TRUE(fromFile.load(dir.write(name, bytes)));
        ASSERT_TRUE(fromMemory.parseSampleImage(name, bytes.data(), bytes.size()))
            << fromMemory.errorText;
        EXPECT_EQ(fromMemory.channels, fromFile.channels);
        EXPECT_EQ(fromMemory.sampleLength, fromFile.sampleLength);
        EXPECT_EQ(fromMemory.sampleRate, fromFile.sampleRate);
        EXPECT_EQ(fromMemory.dataFormat, fromFile.dataFormat);
        EXPECT_EQ(fromMemory.meta.loopStart, fromFile.meta.loopStart);
        EXPECT_EQ(fromMemory.meta.loopEnd, fromFile.meta.loopEnd);
        for (int c = 0; c < fromFile.channels; ++c)
            EXPECT_EQ(std::memcmp(fromMemory.getInt16ChannelData(c) - 8,
                                  fromFile.getInt16ChannelData(c) - 8,
                                  (fromFile.sampleLength + 16) * sizeof(std::int16_t)),
                      0);
    }
    const std::pair<const char*, const char*> refusals[]{
        {"x.wav", "Failed to load wave: not a WAVE LIST\nUnable to parse embedded wav\n"},
        {"x.aif", "Unable to locate 'AIFF' chunk in file\nUnable to parse embedded aif\n"},
        {"x.mp3", "Unable to load 0 channel MP3\nUnable to parse embedded MP3\n"},
        {"x.ogg", "Unknown embedded sample format .ogg\n"}};
    const Bytes junk(64, 7);
    for (const auto& [name, error] : refusals)
    {
        Sample s;
        EXPECT_FALSE(s.parseSampleImage(name, junk.data(), junk.size())) << name;
        EXPECT_EQ(s.errorText, error) << name;
    }
}

TEST(SampleLoad, FileTypeByExtension)
{
    const std::pair<const char*, std::int32_t> cases[]{
        {"a.wav", 0},  {"a.SF2", 1},     {"a.sfz", 2},       {"a.Flac", 3},        {"a.mp3", 4},
        {"a.opus", 5}, {"a.aif", 6},     {"a.AIFF", 6},      {"a.multisample", 7}, {"a.gig", 8},
        {"a.exs", 9},  {"notes.txt", 0}, {"noextension", 0}, {"a.wavx", 0}};
    for (const auto& [path, type] : cases)
        EXPECT_EQ(Sample::fileTypeForPath(path), type) << path;
}

TEST(SampleRecord, ChannelsMetaAndPlaceholder)
{
    Sample s;
    // 2^29 sample values at most, whatever the channels; a channel block past that is refused.
    EXPECT_TRUE(s.setMeta(2, 48000, 1u << 28));
    EXPECT_FALSE(s.setMeta(2, 48000, (1u << 28) + 1));
    EXPECT_FALSE(s.allocateFloatChannel(1, (1u << 28) + 1));
    s.errorText.clear();
    ASSERT_TRUE(s.setMeta(1, 48000, 10));
    EXPECT_FALSE(s.setMeta(3, 44100, 99));
    EXPECT_EQ(s.errorText, "Channel count 3 is not supported\n");
    EXPECT_EQ(s.channels, 1);
    EXPECT_EQ(s.sampleRate, 48000u);
    EXPECT_EQ(s.sampleLength, 10u);
    EXPECT_EQ(s.frameCount, 10u); // the earlier name reads the same field

    // Reallocating a channel as the other kind switches the whole sample's format.
    ASSERT_TRUE(s.allocateInt16Channel(0, 10));
    EXPECT_NE(s.getInt16ChannelData(0), nullptr);
    ASSERT_TRUE(s.allocateFloatChannel(0, 10));
    EXPECT_EQ(s.getInt16ChannelData(0), nullptr);
    ASSERT_NE(s.getFloatChannelData(0), nullptr);
    EXPECT_FALSE(s.allocateFloatChannel(2, 10));
    EXPECT_EQ(s.getFloatChannelData(1), nullptr);

    // Moving hands the blocks over.
    const float* block = s.getFloatChannelData(0);
    Sample moved(std::move(s));
    EXPECT_EQ(moved.getFloatChannelData(0), block);
    EXPECT_EQ(s.getFloatChannelData(0), nullptr);

    Sample::SampleFileAddress a;
    a.type = Sample::FLAC_FILE;
    a.path = "/some/where/Snare 01.flac";
    a.md5sum = "feed";
    a.region = 2;
    const auto p = Sample::createMissingPlaceholder(a);
    EXPECT_TRUE(p->isMissingPlaceholder);
    EXPECT_TRUE(p->isMissing);
    EXPECT_EQ(p->displayName, "Missing Snare 01.flac");
    EXPECT_EQ(p->channels, 0);
    EXPECT_EQ(p->sampleLength, 0u);
    EXPECT_EQ(p->getSampleFileAddress(), a);
}
} // namespace
