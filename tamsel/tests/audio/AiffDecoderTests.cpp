/*
 * Tests the AIFF decoder on files assembled in memory chunk by chunk, then written to a temporary
 * folder and opened from there. The fixture's open returns an owning pointer that closes the
 * decoder, and readAll collects a whole file as floats. Expected samples are mostly simple
 * fractions of full scale, so they can be compared exactly. The failure tests separate two stages:
 * a bad header makes opening return null, while missing or unusable sound data still opens and
 * then gives -1 from reading and seeking.
 */
#include "AudioTestFiles.h"

#include "tamsel/audio/AiffDecoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace sfz;
using namespace audio_test;

namespace
{
// Lets unique_ptr close the decoder even when an ASSERT leaves the test early. unique_ptr does not
// call it for null, so a failed open closes nothing.
struct AiffCloser
{
    void operator()(AiffDecoder* d) const { closeAiff(d); }
};
using AiffPtr = std::unique_ptr<AiffDecoder, AiffCloser>;

class AiffDecoderTest : public testing::Test
{
  protected:
    AiffPtr open(const ByteVector& bytes)
    {
        // The counter gives every file a new name, file0.aif, file1.aif and so on, so a later open
        // does not overwrite the file of a decoder still in use.
        return AiffPtr(openAiff(dir.write("file" + std::to_string(count++) + ".aif", bytes)));
    }

    /// Opens and reads every sample, n samples per call.
    std::vector<float> readAll(const ByteVector& bytes, int64_t n = 64)
    {
        auto d = open(bytes);
        // ASSERT needs a function returning void, so the failure is recorded here and the null
        // case returned by hand below.
        EXPECT_TRUE(d);
        std::vector<float> out;
        if (!d)
            return out;
        std::vector<float> block(static_cast<std::size_t>(n));
        for (;;)
        {
            const int64_t got = readAiffFloat(d.get(), block.data(), n);
            // Both the end of the data (0) and an error (-1) stop the loop, so a caller sees an
            // error only as missing samples.
            if (got <= 0)
                break;
            // The last block may be partly filled; only the first got samples are new.
            out.insert(out.end(), block.begin(), block.begin() + got);
        }
        return out;
    }

    // Builds an AIFF-C file at 44100 Hz. The frame count is written as given and not worked out
    // from the bytes, so the caller has to make them agree.
    static ByteVector aifc(std::string_view compression, uint16_t channels, uint16_t bits,
                           const ByteVector& sampleBytes, uint32_t frames)
    {
        return form("AIFC",
                    {chunk("COMM", commBody(channels, frames, bits, 44100, compression), true),
                     chunk("SSND", ssndBody(sampleBytes), true)});
    }

    TempDir dir;
    int count{0};
};
} // namespace

TEST_F(AiffDecoderTest, ReadsTheFormatFromComm)
{
    auto d = open(aiff16(2, 44100, sine16(100, 2, 440, 44100)));
    ASSERT_TRUE(d);
    uint64_t frames = 0;
    int32_t channels = 0;
    double rate = 0;
    int32_t bits = 0;
    int32_t segment = 0;
    EXPECT_EQ(aiffFormat(d.get(), &frames, &channels, &rate, &bits, &segment), 1);
    EXPECT_EQ(frames, 100u);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(rate, 44100.0);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(segment, 2);
    // Each output pointer may be null, so a caller can ask for just the fields it needs. Only a
    // null decoder is an error.
    EXPECT_EQ(aiffFormat(d.get(), nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(aiffFormat(nullptr, &frames, nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(closeAiff(nullptr), -1);
}

TEST_F(AiffDecoderTest, ExtendedFloatRates)
{
    // The exponent 0x400E is 16398, less the bias of 16383 gives 15. The mantissa starts with
    // 0xAC44, whose top bit is then worth 2^15, so the value is 44100.
    const uint8_t rate44100[10]{0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(readExtendedFloat(rate44100), 44100.0);
    const uint8_t zero[10]{};
    EXPECT_EQ(readExtendedFloat(zero), 0.0);
    // An exponent of all ones with the sign bit set reads as minus infinity, even though the
    // mantissa is not zero.
    const uint8_t infinite[10]{0xFF, 0xFF, 0x12, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(readExtendedFloat(infinite), -INFINITY);
    EXPECT_EQ(readExtendedFloat(extended80(22050.5).data()), 22050.5);
}

TEST_F(AiffDecoderTest, ConvertsEverySampleEncoding)
{
    struct Case
    {
        const char* name;
        ByteVector file;
        std::vector<float> expected;
    };
    // Integer samples are divided by full scale: 16-bit 0x4000 is 16384 / 32768 = 0.5 and 0x8000
    // is -1. The sowt case holds the same values with the bytes swapped. The 12-bit sample sits in
    // the upper bits of its two bytes, so 0x4000 is 0.5 there too. A-law has no code for zero; its
    // smallest steps are 8 and -8.
    const std::vector<Case> cases{
        {"sowt 16-bit little-endian",
         aifc("sowt", 1, 16, {0x00, 0x40, 0x00, 0x80}, 2),
         {0.5f, -1.0f}},
        {"twos 16-bit big-endian", aifc("twos", 1, 16, {0x40, 0x00, 0xC0, 0x00}, 2), {0.5f, -0.5f}},
        {"24-bit big-endian",
         form("AIFF", {chunk("COMM", commBody(1, 2, 24, 44100), true),
                       chunk("SSND", ssndBody({0x80, 0x00, 0x00, 0x40, 0x00, 0x00}), true)}),
         {-1.0f, 0.5f}},
        {"8-bit",
         form("AIFF", {chunk("COMM", commBody(1, 2, 8, 44100), true),
                       chunk("SSND", ssndBody({0x80, 0x40}), true)}),
         {-1.0f, 0.5f}},
        {"32-bit", aifc("NONE", 1, 32, {0x40, 0, 0, 0, 0x80, 0, 0, 0}, 2), {0.5f, -1.0f}},
        {"12-bit in two bytes", aifc("lpcm", 1, 12, {0x40, 0x00}, 1), {0.5f}},
        {"fl32",
         aifc("fl32", 1, 32, {0x3F, 0x00, 0x00, 0x00, 0xBF, 0x80, 0x00, 0x00}, 2),
         {0.5f, -1.0f}},
        {"ulaw",
         aifc("ulaw", 1, 16, {0x00, 0x80, 0xFF}, 3),
         {-32124.0f / 32768.0f, 32124.0f / 32768.0f, 0.0f}},
        {"alaw", aifc("ALAW", 1, 16, {0xD5, 0x55}, 2), {8.0f / 32768.0f, -8.0f / 32768.0f}},
    };
    // Reading one sample per call also shows that the position carries over between calls.
    for (const auto& c : cases)
        EXPECT_EQ(readAll(c.file, 1), c.expected) << c.name;
}

TEST_F(AiffDecoderTest, PlainAiffIsAlwaysBigEndianPcm)
{
    // An AIFF (not AIFF-C) whose COMM chunk carries a compression field anyway.
    const auto file = form("AIFF", {chunk("COMM", commBody(1, 1, 16, 44100, "sowt"), true),
                                    chunk("SSND", ssndBody({0x40, 0x00}), true)});
    // Big-endian 0x4000 gives 0.5. If the sowt field were obeyed, the bytes would read as 0x0040,
    // or 64 / 32768.
    EXPECT_EQ(readAll(file, 1), std::vector<float>{0.5f});
}

TEST_F(AiffDecoderTest, FindsChunksInEitherOrderAndSkipsPadBytes)
{
    const ByteVector samples{0x40, 0x00, 0x20, 0x00};
    // NAME holds three bytes, so a pad byte follows it; a reader that missed it would look for
    // COMM one byte too early. SSND comes first, so its samples can be interpreted only after a
    // later chunk is read.
    const auto file =
        form("AIFF", {chunk("SSND", ssndBody(samples), true), chunk("NAME", {'a', 'b', 'c'}, true),
                      chunk("COMM", commBody(1, 2, 16, 44100), true)});
    EXPECT_EQ(readAll(file), (std::vector<float>{0.5f, 0.25f}));
}

TEST_F(AiffDecoderTest, DataOffsetSkipsBytesAndShortensTheData)
{
    // The offset of 4 places the samples after four other bytes. Four samples are requested below
    // but only two exist, and soundDataSize counts just their 4 bytes.
    const auto file = form("AIFF", {chunk("COMM", commBody(1, 2, 16, 44100), true),
                                    chunk("SSND", ssndBody({0x40, 0x00, 0x20, 0x00}, 4), true)});
    auto d = open(file);
    ASSERT_TRUE(d);
    std::vector<float> out(4, -7.0f);
    EXPECT_EQ(readAiffFloat(d.get(), out.data(), 4), 2);
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[1], 0.25f);
    EXPECT_EQ(d->soundDataSize, 4u);
}

TEST_F(AiffDecoderTest, SeeksByFrameAndPastTheEndRestartsAtTheFirstFrame)
{
    std::vector<int16_t> ramp;
    for (int i = 0; i < 10; ++i)
        ramp.push_back(static_cast<int16_t>(i * 1000));
    ramp.push_back(0);
    ramp.pop_back();
    std::vector<int16_t> stereo;
    // The right channel is the negated left one, so swapped channels or a seek that lands half a
    // frame off would show in the signs.
    for (auto v : ramp)
    {
        stereo.push_back(v);
        stereo.push_back(static_cast<int16_t>(-v));
    }
    auto d = open(aiff16(2, 44100, stereo));
    ASSERT_TRUE(d);
    float frame[2];
    EXPECT_EQ(seekAiff(d.get(), 7), 1);
    ASSERT_EQ(readAiffFloat(d.get(), frame, 2), 2);
    EXPECT_EQ(frame[0], 7000.0f / 32768.0f);
    EXPECT_EQ(frame[1], -7000.0f / 32768.0f);

    // The frames are 0 to 9, so 10 is the first position past the end. UINT64_MAX times the frame
    // size would not fit in 64 bits. Both return 0 and rewind, as the next read shows by starting
    // with frame 0.
    EXPECT_EQ(seekAiff(d.get(), 10), 0);
    EXPECT_EQ(seekAiff(d.get(), UINT64_MAX), 0);
    ASSERT_EQ(readAiffFloat(d.get(), frame, 2), 2);
    EXPECT_EQ(frame[0], 0.0f);
    EXPECT_EQ(readAiffFloat(d.get(), frame, 1), 0) << "not a whole frame";
}

TEST_F(AiffDecoderTest, ZeroChannelsOpensAndReadsNothing)
{
    // A frame of no channels has no bytes, so the frame size cannot be used as a divisor here.
    // Reading gives 0, not the -1 of broken data.
    auto d = open(form("AIFF", {chunk("COMM", commBody(0, 4, 16, 44100), true),
                                chunk("SSND", ssndBody({1, 2, 3, 4}), true)}));
    ASSERT_TRUE(d);
    float out[4];
    EXPECT_EQ(readAiffFloat(d.get(), out, 4), 0);
    EXPECT_EQ(readAiffFloat(d.get(), out, 0), 0);
}

TEST_F(AiffDecoderTest, RefusesFilesWhoseHeaderIsNotAnAiffForm)
{
    const auto good = aiff16(1, 44100, {1, 2});
    auto zeroSize = good;
    // Bytes 4 to 7 hold the form size and bytes 8 to 11 the form type.
    zeroSize[4] = zeroSize[5] = zeroSize[6] = zeroSize[7] = 0;
    auto otherType = good;
    std::memcpy(otherType.data() + 8, "WAVE", 4);
    // Each case has one fault. A COMM body needs 18 bytes, so 17 is one too few. The cut file
    // keeps the 12-byte form header, the 8-byte chunk header and 10 bytes of the body.
    const std::vector<std::pair<const char*, ByteVector>> cases{
        {"empty", {}},
        {"RIFF", wav16(1, 44100, {1, 2})},
        {"zero form size", zeroSize},
        {"other form type", otherType},
        {"no COMM", form("AIFF", {chunk("SSND", ssndBody({0, 1}), true)})},
        {"short COMM", form("AIFF", {chunk("COMM", ByteVector(17, 0), true)})},
        {"COMM cut short", ByteVector(good.begin(), good.begin() + 12 + 8 + 10)},
        {"40-bit samples", form("AIFF", {chunk("COMM", commBody(1, 1, 40, 44100), true),
                                         chunk("SSND", ssndBody(ByteVector(5, 0)), true)})},
        {"0-bit samples", form("AIFF", {chunk("COMM", commBody(1, 1, 0, 44100), true),
                                        chunk("SSND", ssndBody(ByteVector(5, 0)), true)})},
        {"zero rate", form("AIFF", {chunk("COMM", commBody(1, 1, 16, 0), true),
                                    chunk("SSND", ssndBody({0, 0}), true)})},
    };
    for (const auto& [name, bytes] : cases)
        EXPECT_FALSE(open(bytes)) << name;

    ByteVector infiniteRate = aiff16(1, 44100, {1, 2});
    // After both headers come 2 bytes of channels, 4 of frames and 2 of bits, so the rate starts
    // at byte 8 of the COMM body.
    infiniteRate[12 + 8 + 8] = 0x7F; // exponent 0x7FFF
    infiniteRate[12 + 8 + 9] = 0xFF;
    EXPECT_FALSE(open(infiniteRate));
    EXPECT_FALSE(openAiff(dir.path("missing.aif")));
}

TEST_F(AiffDecoderTest, BrokenSoundDataFailsReadingAndSeeking)
{
    // COMM is acceptable in each case, so opening succeeds. An SSND body starts with 8 bytes of
    // offset and block size, so one of 4 bytes is too short, and an offset of 0x7FFFFFF0 points
    // far beyond the 4 sample bytes.
    const std::vector<std::pair<const char*, ByteVector>> cases{
        {"no SSND", form("AIFF", {chunk("COMM", commBody(1, 4, 16, 44100), true)})},
        {"short SSND", form("AIFF", {chunk("COMM", commBody(1, 4, 16, 44100), true),
                                     chunk("SSND", {0, 0, 0, 0}, true)})},
        {"unsupported compression", aifc("ima4", 1, 16, {0, 0, 0, 0}, 2)},
        {"offset past the data",
         form("AIFF",
              {chunk("COMM", commBody(1, 2, 16, 44100), true),
               chunk("SSND", Bytes().be32(0x7FFFFFF0).be32(0).be16(1).be16(2).data, true)})},
    };
    for (const auto& [name, bytes] : cases)
    {
        auto d = open(bytes);
        ASSERT_TRUE(d) << name;
        float out[4];
        EXPECT_EQ(readAiffFloat(d.get(), out, 2), -1) << name;
        EXPECT_EQ(seekAiff(d.get(), 0), -1) << name;
    }
}

TEST_F(AiffDecoderTest, FrameCountIsLimitedToTheSoundData)
{
    // COMM claims 4 billion frames; the data holds 3.
    auto lying = form("AIFF", {chunk("COMM", commBody(1, 0xFFFFFFF0u, 16, 44100), true),
                               chunk("SSND", ssndBody({0, 1, 0, 2, 0, 3}), true)});
    auto d = open(lying);
    ASSERT_TRUE(d);
    // Six bytes of 16-bit mono make 3 frames, whatever COMM says.
    EXPECT_EQ(d->frames, 3u);

    // An SSND chunk that claims more bytes than the file holds delivers only what is there.
    auto cut = aiff16(1, 44100, sine16(1000, 1, 100, 44100));
    // 1000 frames take 2000 bytes; removing 1001 leaves 999, which is 499 whole frames and half of
    // another that is dropped.
    cut.resize(cut.size() - 1001);
    auto d2 = open(cut);
    ASSERT_TRUE(d2);
    EXPECT_EQ(d2->frames, 499u);
    const auto samples = readAll(cut);
    EXPECT_EQ(samples.size(), 499u);
}

TEST_F(AiffDecoderTest, EveryTruncationFailsCleanly)
{
    // A frame is 2 channels of 3 bytes, so the 300 bytes are exactly the 50 frames that COMM
    // names.
    const auto full = form("AIFC", {chunk("COMM", commBody(2, 50, 24, 48000, "NONE"), true),
                                    chunk("MARK", {0, 0}, true),
                                    chunk("SSND", ssndBody(ByteVector(300, 0x11), 2), true)});
    // Each prefix is tried, from the empty file to the whole one. Cuts that make opening fail are
    // skipped; the others must read within bounds.
    for (std::size_t length = 0; length <= full.size(); ++length)
    {
        auto d = open(ByteVector(full.begin(), full.begin() + static_cast<long>(length)));
        if (!d)
            continue;
        std::vector<float> out(64);
        int64_t total = 0;
        // The limit of 100 calls ends the test even if a decoder kept returning samples. The whole
        // file needs two filled calls, 64 and 36 samples.
        for (int i = 0; i < 100; ++i)
        {
            const int64_t got = readAiffFloat(d.get(), out.data(), 64);
            if (got <= 0)
                break;
            total += got;
        }
        EXPECT_LE(total, 300) << length;
        EXPECT_LE(d->frames, 50u);
        // The result is not checked, since whether frame 3 exists depends on the cut; the call
        // only has to return.
        seekAiff(d.get(), 3);
    }
}
