// The AIFF reader: sample sizes through files written by libsndfile, the 80-bit rate, markers,
// the instrument chunk and hostile headers through exact byte layouts.
#include <gtest/gtest.h>

#include "sample/Sample.h"

#include "SampleFixtures.h"

#include <cmath>

namespace
{
using namespace kelvane_sample_test;
using klvn::sample::Sample;

// Brings both storage formats to one float scale, so a test can compare frames without knowing
// which one the reader chose. A null float pointer means the sample holds 16-bit frames; -32768
// then becomes exactly -1. The index is signed because callers also read frames before 0.
float aiffFrame(const Sample& s, int c, std::ptrdiff_t i)
{
    if (const auto* f = s.getFloatChannelData(c))
        return f[i];
    return static_cast<float>(s.getInt16ChannelData(c)[i]) / 32768.f;
}

TEST(AiffReader, ReadsEverySampleSizeInMonoAndStereo)
{
    struct Case
    {
        const char* name;
        int format;
        std::int32_t dataFormat;
        // Each tolerance allows for the step of its format. An 8-bit step is 1/128, so 1/120 is
        // just over one step, and 1/30000 is just over the 16-bit step of 1/32768.
        double tolerance;
    };
    const Case cases[]{
        {"s8", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, Sample::int16Frames, 1.0 / 120},
        {"pcm16", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, Sample::int16Frames, 1.0 / 30000},
        {"pcm24", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, Sample::floatFrames, 1e-6},
        {"pcm32", SF_FORMAT_AIFF | SF_FORMAT_PCM_32, Sample::floatFrames, 1e-7},
    };
    TempDir dir;
    // An even count: libsndfile pads (and counts) an odd 8-bit payload.
    constexpr std::size_t frames = 776;
    for (const auto& fc : cases)
        for (int channels : {1, 2})
        {
            SCOPED_TRACE(std::string(fc.name) + (channels == 1 ? " mono" : " stereo"));
            // The channels differ in both sign and level, so swapped or duplicated channels fail.
            // One cycle takes 50 frames: at frame 5 the left value is about 0.294 and the right
            // about -0.147.
            auto tone = [](std::size_t i, int c) {
                return (c ? -0.25 : 0.5) *
                       std::sin(6.283185307179586 * static_cast<double>(i) / 50.0);
            };
            std::vector<double> interleaved;
            for (std::size_t i = 0; i < frames; ++i)
                for (int c = 0; c < channels; ++c)
                    interleaved.push_back(tone(i, c));
            const auto p = dir.path / "tone.aiff";
            ASSERT_TRUE(writeWithSndfile(p, fc.format, channels, 96000, interleaved));
            const auto bytes = readFile(p);
            Sample s;
            ASSERT_TRUE(s.parseAIFF(bytes.data(), bytes.size())) << s.errorText;
            EXPECT_EQ(s.channels, channels);
            // Length counts frames per channel, not stored values: the stereo file holds 1552
            // values and still reports 776.
            EXPECT_EQ(s.sampleLength, frames);
            EXPECT_EQ(s.sampleRate, 96000u);
            EXPECT_EQ(s.dataFormat, fc.dataFormat);
            for (int c = 0; c < channels; ++c)
                for (std::size_t i = 0; i < frames; ++i)
                    ASSERT_NEAR(aiffFrame(s, c, static_cast<std::ptrdiff_t>(i)), tone(i, c),
                                fc.tolerance)
                        << c << " " << i;
            // Eight silent frames must lie on each side of the audio in each channel. With 776
            // frames, k = 1 reads indices -1 and 776, and k = 8 reads -8 and 783, so the channel
            // pointers must sit inside a larger buffer.
            for (int c = 0; c < channels; ++c)
                for (std::ptrdiff_t k = 1; k <= 8; ++k)
                {
                    ASSERT_EQ(aiffFrame(s, c, -k), 0.f);
                    ASSERT_EQ(aiffFrame(s, c, static_cast<std::ptrdiff_t>(frames) - 1 + k), 0.f);
                }
        }
}

Bytes frames16(std::initializer_list<std::int16_t> values)
{
    Bytes b;
    // The cast to unsigned keeps the two's complement bits, so -0x4000 is written as the bytes C0
    // 00.
    for (auto v : values)
        putBE(b, static_cast<std::uint16_t>(v), 2);
    return b;
}

// Wraps extra chunks in an otherwise valid mono 16-bit file of silence. The extra chunks follow
// the sound data, and the 1000 default frames are the limit that marker positions get clamped to.
Bytes aiffWith(const Bytes& extra, std::uint32_t frames = 1000, std::uint32_t rate = 44100)
{
    Bytes body = commChunk(1, frames, 16, extended80(rate));
    append(body, ssndChunk(Bytes(2 * frames, 0)));
    append(body, extra);
    return aiffForm(body);
}

Bytes markChunk(const std::vector<std::tuple<std::uint16_t, std::uint32_t, std::size_t>>& markers)
{
    Bytes d;
    putBE(d, markers.size(), 2);
    for (const auto& [markerId, position, nameLength] : markers)
    {
        putBE(d, markerId, 2);
        putBE(d, position, 4);
        // The name is stored as a length byte plus its characters, so 255 is the longest name this
        // can write.
        d.push_back(static_cast<std::uint8_t>(nameLength));
        d.insert(d.end(), nameLength, 'm');
        // Length byte and characters together must fill an even number of bytes. A 254-character
        // name takes 255 bytes and gets a pad, a 255-character name takes 256 and gets none, and
        // an empty name takes one byte plus a pad.
        if ((nameLength + 1) & 1)
            d.push_back(0);
    }
    return chunk("MARK", d, true);
}

Bytes instChunk(std::uint16_t loopMode, std::uint16_t beginId, std::uint16_t endId)
{
    // Root key, detune in cents, low and high key, low and high velocity. The high key of 200 lies
    // outside the MIDI range on purpose, so the reader has to clamp it to 127.
    Bytes d{60, static_cast<std::uint8_t>(-7), 36, 200, 1, 100};
    putBE(d, 0, 2);
    putBE(d, loopMode, 2);
    putBE(d, beginId, 2);
    putBE(d, endId, 2);
    // Six zero bytes stand for an unused release loop and bring the chunk to its fixed 20 bytes.
    putBE(d, 0, 6);
    return chunk("INST", d, true);
}

TEST(AiffReader, RateSizesAndOffsets)
{
    // 44,100 Hz as the standard's extended bytes.
    const Bytes rate44k{0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    // Checks the fixture against hand-written bytes first, since the other tests build their rates
    // with it. The exponent 0x400E is 16383 + 15, and the mantissa starts with 0xAC44, which is
    // 44100.
    EXPECT_EQ(extended80(44100), rate44k);
    {
        Bytes body = commChunk(1, 2, 16, rate44k);
        append(body, ssndChunk(frames16({1, 2})));
        const auto image = aiffForm(body);
        Sample s;
        ASSERT_TRUE(s.parseAIFF(image.data(), image.size())) << s.errorText;
        EXPECT_EQ(s.sampleRate, 44100u);
    }

    struct Case
    {
        const char* name;
        std::uint16_t bits;
        Bytes frameBytes;
        std::uint32_t offset;
        float first, second;
    };
    // Expected values are the signed sample over its full scale: 0x80 is -128/128 = -1, and 0x2000
    // is 8192/32768 = 0.25. Depths of 12 and 20 bits sit at the top of their 16-bit and 24-bit
    // words, so they scale like the wider form.
    const Case cases[]{
        {"8-bit 0x80 is the lowest value", 8, {0x80, 0x40}, 0, -1.f, 0.5f},
        {"12-bit in 16-bit words", 12, frames16({0x4000, -0x4000}), 0, 0.5f, -0.5f},
        {"20-bit through the 24-bit form", 20, {0x40, 0, 0, 0xC0, 0, 0}, 0, 0.5f, -0.5f},
        {"offset 4 skips non-audio bytes", 16, frames16({0x2000, 0x1000}), 4, 0.25f, 0.125f},
    };
    for (const auto& c : cases)
    {
        Bytes body = commChunk(1, 2, c.bits, extended80(48000));
        append(body, ssndChunk(c.frameBytes, c.offset));
        const auto image = aiffForm(body);
        Sample s;
        ASSERT_TRUE(s.parseAIFF(image.data(), image.size())) << c.name << ": " << s.errorText;
        EXPECT_EQ(s.sampleLength, 2u) << c.name;
        EXPECT_FLOAT_EQ(aiffFrame(s, 0, 0), c.first) << c.name;
        EXPECT_FLOAT_EQ(aiffFrame(s, 0, 1), c.second) << c.name;
    }

    // A frame count above what 'SSND' holds is clamped to the whole frames present.
    Bytes body = commChunk(1, 1000, 16, extended80(48000));
    // 1801 bytes hold 900 two-byte frames and one byte left over, which must not count as a frame.
    append(body, ssndChunk(Bytes(1801, 0)));
    const auto image = aiffForm(body);
    Sample s;
    ASSERT_TRUE(s.parseAIFF(image.data(), image.size()));
    EXPECT_EQ(s.sampleLength, 900u);
}

TEST(AiffReader, MarkersAndInstrumentLoop)
{
    // Long names take their full padded room; the markers after them are still found.
    auto s = Sample();
    auto image = aiffWith(
        []
        {
            // The names of 254 and 255 characters cover both padding cases. A wrong skip over
            // either one would misplace the markers behind it.
            Bytes b = markChunk({{1, 100, 254}, {2, 600, 255}, {3, 5000, 0}});
            append(b, instChunk(2, 1, 2));
            return b;
        }());
    ASSERT_TRUE(s.parseAIFF(image.data(), image.size())) << s.errorText;
    ASSERT_EQ(s.meta.sliceCount, 3);
    EXPECT_EQ(s.meta.sliceStarts[0], 100);
    EXPECT_EQ(s.meta.sliceStarts[1], 600);
    EXPECT_EQ(s.meta.sliceStarts[2], 1000); // past the end: clamped to the length
    EXPECT_TRUE(s.meta.hasLoop);
    EXPECT_EQ(s.meta.playMode, Sample::PLAY_ALTERNATING_LOOP);
    EXPECT_EQ(s.meta.loopStart, 100);
    // The loop end is stored as one past the end marker, so a marker at 600 gives 601.
    EXPECT_EQ(s.meta.loopEnd, 601);
    EXPECT_EQ(s.meta.keyRoot, 60);
    EXPECT_FLOAT_EQ(s.meta.detune, -7.f);
    EXPECT_EQ(s.meta.keyLow, 36);
    EXPECT_EQ(s.meta.keyHigh, 127);
    EXPECT_EQ(s.meta.velocityLow, 1);
    EXPECT_EQ(s.meta.velocityHigh, 100);

    Sample plain;
    // Loop mode 0 and marker ids that no 'MARK' chunk defines must leave the loop unset, while the
    // key root and range are still taken.
    image = aiffWith(instChunk(0, 1, 2));
    ASSERT_TRUE(plain.parseAIFF(image.data(), image.size()));
    EXPECT_TRUE(plain.meta.hasKeyRoot && plain.meta.hasKeyRange);
    EXPECT_FALSE(plain.meta.hasLoop);

    Sample forward;
    image = aiffWith(
        []
        {
            // Ids are out of order here, so the loop has to be found by marker id and not by place
            // in the list: begin id 2 is at 10, and end id 1 at 20 gives 21.
            Bytes b = markChunk({{2, 10, 3}, {1, 20, 0}});
            append(b, instChunk(1, 2, 1));
            return b;
        }());
    ASSERT_TRUE(forward.parseAIFF(image.data(), image.size()));
    EXPECT_EQ(forward.meta.playMode, Sample::PLAY_FORWARD_LOOP);
    EXPECT_EQ(forward.meta.loopStart, 10);
    EXPECT_EQ(forward.meta.loopEnd, 21);
}

TEST(AiffReader, RefusesHostileHeadersWithTheirMessages)
{
    struct Case
    {
        const char* name;
        Bytes image;
        std::string error;
    };
    auto form = [](std::initializer_list<Bytes> chunks, std::string_view type = "AIFF")
    {
        Bytes b;
        for (const auto& c : chunks)
            append(b, c);
        return aiffForm(b, type);
    };
    const auto comm = commChunk(1, 2, 16, extended80(48000));
    const auto ssnd = ssndChunk(frames16({1, 2}));
    const Case cases[]{
        {"empty", {}, "Unable to locate 'AIFF' chunk in file\n"},
        {"AIFF-C", form({comm, ssnd}, "AIFC"), "Unable to locate 'AIFF' chunk in file\n"},
        {"no COMM", form({ssnd}), "Unable to locate 'COMM' chunk in file\n"},
        {"COMM cut off",
         []
         {
             // These bytes are appended behind a finished empty form. The chunk declares 18 bytes
             // but holds just the two of its channel count.
             Bytes b = aiffForm({});
             putText(b, "COMM");
             putBE(b, 18, 4);
             putBE(b, 1, 2);
             return b;
         }(),
         "AIFF 'COMM' chunk is truncated\n"},
        {"3 channels", form({commChunk(3, 2, 16, extended80(48000)), ssnd}),
         "Unable to load aif with 3 channels\n"},
        {"0 channels", form({commChunk(0, 2, 16, extended80(48000)), ssnd}),
         "Unable to load aif with 0 channels\n"},
        {"rate 0", form({commChunk(1, 2, 16, extended80(0)), ssnd}),
         "AIFF sample rate 0 is not supported\n"},
        {"no SSND", form({comm}), "AIFF file is missing 'SSND' chunk\n"},
        {"SSND past the end", form({comm, chunkDeclaring("SSND", 5000, Bytes(12, 0), true)}),
         "AIFF 'SSND' chunk is shorter than the declared audio length\n"},
        {"40-bit samples", form({commChunk(1, 2, 40, extended80(48000)), ssndChunk(Bytes(10, 0))}),
         "Failed to load sample data - no supported sample/bitdepth combo found bd=40\n"},
    };
    for (const auto& c : cases)
    {
        Sample s;
        EXPECT_FALSE(s.parseAIFF(c.image.data(), c.image.size())) << c.name;
        // The whole message is compared, including its final line break, so rewording an error in
        // the reader means changing this table.
        EXPECT_EQ(s.errorText, c.error) << c.name;
        EXPECT_FALSE(s.isLoaded) << c.name;
    }
    // An infinite rate (exponent all ones) is refused too.
    Bytes inf{0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0};
    const auto image = form({commChunk(1, 2, 16, inf), ssnd});
    Sample s;
    EXPECT_FALSE(s.parseAIFF(image.data(), image.size()));
}

TEST(AiffReader, EveryTruncationFailsCleanlyOrKeepsMarkersInside)
{
    Bytes extra = markChunk({{1, 100, 5}, {2, 900, 0}});
    append(extra, instChunk(1, 1, 2));
    const auto full = aiffWith(extra, 1000);
    // Runs from no bytes at all up to the complete file. An empty vector may hand over a null
    // pointer with size 0, which the reader must accept as input.
    for (std::size_t n = 0; n <= full.size(); ++n)
    {
        // Copying the prefix puts its end at the end of a vector of its own, so a read past n does
        // not quietly land on the rest of the file.
        Bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        Sample s;
        if (!s.parseAIFF(prefix.data(), prefix.size()))
        {
            ASSERT_FALSE(s.errorText.empty()) << n;
            continue;
        }
        // A prefix that does load may have lost frames or chunks, yet its loop must still be
        // ordered and lie within the frames that were kept.
        ASSERT_LE(s.meta.loopStart, s.meta.loopEnd) << n;
        ASSERT_LE(s.meta.loopEnd, static_cast<std::int32_t>(s.sampleLength)) << n;
    }
}
} // namespace
