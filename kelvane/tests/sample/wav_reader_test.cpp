// The WAV reader: every sample format through files written by libsndfile, the metadata chunks
// through exact byte layouts, and hostile headers through a table of refusals.
#include <gtest/gtest.h>

#include "sample/Sample.h"

#include "SampleFixtures.h"

#include <cmath>

namespace
{
using namespace kelvane_sample_test;
using klvn::sample::Sample;

constexpr double twoPi = 6.283185307179586;

// Gives the expected value of a frame, used both to write the files and to check what was read. At
// frame 25 the left is 0.5 and the right -0.25; the different sign and level make swapped or mixed
// channels fail the comparison.
double testTone(std::size_t i, int channel)
{
    // 441 Hz at 44.1 kHz: 100 frames a cycle; the right channel is the left at minus half level.
    const double v = 0.5 * std::sin(twoPi * static_cast<double>(i) / 100.0);
    return channel == 0 ? v : -0.5 * v;
}

// Brings both storage kinds to one scale: float frames as they are, 16-bit frames divided by
// 32768, so that 16384 reads as 0.5. The index is signed because the margin check asks for frames
// before 0. The channel must exist, as the 16-bit pointer is used without a null check.
float frameValue(const Sample& s, int c, std::ptrdiff_t i)
{
    if (const auto* f = s.getFloatChannelData(c))
        return f[i];
    return static_cast<float>(s.getInt16ChannelData(c)[i]) / 32768.f;
}

// Reads eight frames on either side of the sample, so each channel's buffer must really hold them.
// For 1000 frames these are -8 to -1 and 1000 to 1007.
void expectZeroMargins(const Sample& s)
{
    for (int c = 0; c < s.channels; ++c)
        for (std::ptrdiff_t k = 1; k <= 8; ++k)
        {
            // k = 1 is the frame just before the first one here, and the frame just after the last
            // one in the check below.
            ASSERT_EQ(frameValue(s, c, -k), 0.f) << "before, channel " << c;
            ASSERT_EQ(frameValue(s, c, static_cast<std::ptrdiff_t>(s.sampleLength) - 1 + k), 0.f)
                << "after";
        }
}

struct FormatCase
{
    const char* name;
    int format;
    std::int32_t dataFormat;
    // Largest allowed difference from testTone. It follows the coarser of file and storage: an
    // 8-bit step is 1/128, so 1/120 allows slightly more than one step, and 1/30000 does the same
    // for 16 bits.
    double tolerance;
};

TEST(WavReader, ReadsEverySampleFormatInMonoAndStereo)
{
    // The 8-bit and 16-bit files are expected as 16-bit frames; wider integers and both float
    // widths are expected as float, the 64-bit ones included.
    const FormatCase cases[]{
        {"u8", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, Sample::int16Frames, 1.0 / 120},
        {"pcm16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, Sample::int16Frames, 1.0 / 30000},
        {"pcm24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, Sample::floatFrames, 1e-6},
        {"pcm32", SF_FORMAT_WAV | SF_FORMAT_PCM_32, Sample::floatFrames, 1e-7},
        {"float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, Sample::floatFrames, 1e-7},
        {"double", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, Sample::floatFrames, 1e-7},
        {"extensible pcm24", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, Sample::floatFrames, 1e-6},
        {"extensible float", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, Sample::floatFrames, 1e-7},
    };
    TempDir dir;
    // Ten whole cycles of the tone, so the peaks at frames 25 and 75 of a cycle are certainly
    // among the frames.
    constexpr std::size_t frames = 1000;
    for (const auto& fc : cases)
        for (int channels : {1, 2})
        {
            SCOPED_TRACE(std::string(fc.name) + (channels == 1 ? " mono" : " stereo"));
            std::vector<double> interleaved;
            // Frame by frame, channel within frame, the order in which a WAV file interleaves its
            // data.
            for (std::size_t i = 0; i < frames; ++i)
                for (int c = 0; c < channels; ++c)
                    interleaved.push_back(testTone(i, c));
            const auto p = dir.path / "tone.wav";
            ASSERT_TRUE(writeWithSndfile(p, fc.format, channels, 44100, interleaved));
            const auto bytes = readFile(p);

            Sample s;
            ASSERT_TRUE(s.parseWAV(bytes.data(), bytes.size())) << s.errorText;
            EXPECT_TRUE(s.isLoaded);
            EXPECT_EQ(s.channels, channels);
            EXPECT_EQ(s.sampleLength, frames);
            EXPECT_EQ(s.sampleRate, 44100u);
            EXPECT_FLOAT_EQ(s.inverseSampleRate, 1.f / 44100.f);
            EXPECT_EQ(s.dataFormat, fc.dataFormat);
            double peak[2]{};
            for (int c = 0; c < channels; ++c)
                for (std::size_t i = 0; i < frames; ++i)
                {
                    ASSERT_NEAR(frameValue(s, c, static_cast<std::ptrdiff_t>(i)), testTone(i, c),
                                fc.tolerance)
                        << "frame " << i;
                    peak[c] = std::max(peak[c], std::abs(static_cast<double>(frameValue(
                                                    s, c, static_cast<std::ptrdiff_t>(i)))));
                }
            EXPECT_NEAR(peak[0], 0.5, 0.01);
            if (channels == 2)
                EXPECT_NEAR(peak[1], 0.25, 0.01);
            else
            {
                // A channel the sample lacks gives null from both accessors, so a caller has to
                // test the pointer before using it.
                EXPECT_EQ(s.getFloatChannelData(1), nullptr);
                EXPECT_EQ(s.getInt16ChannelData(1), nullptr);
            }
            // The other kind of frame is never handed out.
            EXPECT_EQ(fc.dataFormat == Sample::int16Frames
                          ? static_cast<const void*>(s.getFloatChannelData(0))
                          : static_cast<const void*>(s.getInt16ChannelData(0)),
                      nullptr);
            expectZeroMargins(s);
        }
}

TEST(WavReader, LayoutVariantsLoad)
{
    struct Case
    {
        const char* name;
        Bytes image;
        std::uint32_t frames;
        // Frame 1 is compared because the ramp and both hand-made data blocks tell nothing by
        // their first frame, or start at 0, while the second has a known level.
        float frame1;
    };
    Bytes pcm24;
    // Full scale at 24 bits is 2^23 = 8388608, so the second value reads as -1.0. The cast keeps
    // the two's complement bits, of which the low three bytes are written, least significant
    // first.
    for (std::int32_t v : {0, -8388608, 4194304})
        putLE(pcm24, static_cast<std::uint32_t>(v), 3);
    Bytes twelve; // 12-bit PCM in 16-bit words
    putLE(twelve, 0, 2);
    // 0x4000 is 16384, and 16384 / 32768 = 0.5: the 12 bits are taken as the upper part of the
    // 16-bit word. Four data bytes must also count as 2 frames, so the sample size is rounded up
    // to whole bytes.
    putLE(twelve, 0x4000, 2);
    const Case cases[]{
        {"data before fmt",
         wavForm(
             []
             {
                 // The data comes before the format that explains it, so the reader has to find
                 // chunks by id and not by position.
                 Bytes b = rampData16(4);
                 append(b, fmtChunk(1, 1, 48000, 16));
                 return b;
             }()),
         4, 100.f / 32768.f},
        {"LIST form",
         wavForm(
             []
             {
                 Bytes b = fmtChunk(1, 1, 48000, 16);
                 append(b, rampData16(4));
                 return b;
             }(),
             "LIST"),
         4, 100.f / 32768.f},
        {"12-bit as 16",
         wavForm(
             [&]
             {
                 Bytes b = fmtChunk(1, 1, 48000, 12);
                 append(b, chunk("data", twelve));
                 return b;
             }()),
         2, 0.5f},
        {"extensible 24-bit",
         wavForm(
             [&]
             {
                 Bytes b = fmtExtensible(1, 48000, 24, 1);
                 append(b, chunk("data", pcm24));
                 return b;
             }()),
         3, -1.f},
        {"odd chunk padded",
         wavForm(
             []
             {
                 // RIFF follows an odd-sized body with a padding byte that the chunk's size leaves
                 // out. A reader that skipped only 3 bytes would look for the next chunk one byte
                 // too early.
                 Bytes b = chunk("junk", Bytes(3, 1));
                 append(b, fmtChunk(1, 1, 48000, 16));
                 append(b, rampData16(4));
                 return b;
             }()),
         4, 100.f / 32768.f},
    };
    for (const auto& c : cases)
    {
        Sample s;
        ASSERT_TRUE(s.parseWAV(c.image.data(), c.image.size())) << c.name << ": " << s.errorText;
        EXPECT_EQ(s.sampleLength, c.frames) << c.name;
        EXPECT_FLOAT_EQ(frameValue(s, 0, 1), c.frame1) << c.name;
    }
}

// Puts the metadata behind the frames of a 48 kHz 16-bit mono file. The default of 1000 frames is
// the limit against which the loop and slice tests expect markers to be clamped.
Bytes wavWith(const Bytes& metadata, std::uint32_t frames = 1000)
{
    Bytes body = fmtChunk(1, 1, 48000, 16);
    append(body, rampData16(frames));
    append(body, metadata);
    return wavForm(body);
}

Sample parsed(const Bytes& image)
{
    Sample s;
    // An ASSERT cannot be used here because it returns without a value. A failed parse is recorded
    // and the unloaded sample still goes back to the caller, whose own checks then run on it.
    EXPECT_TRUE(s.parseWAV(image.data(), image.size())) << s.errorText;
    return s;
}

TEST(WavReader, SmplGivesRootKeyDetuneAndLoop)
{
    struct Case
    {
        std::int32_t unity;
        std::uint32_t fraction;
        std::uint8_t key;
        float detune;
    };
    // The fraction counts 2^32 parts of a semitone, and detune is the chosen key minus the pitch,
    // in cents. 60 with 3 << 30 is 60.75: nearest key 61, detune 25. A half stays on the lower key
    // with -50. 127.75 cannot go up to 128, so it stays at 127 with -75. Keys outside 0 to 127 are
    // clamped.
    const Case cases[]{{60, 3u << 30, 61, 25.f},  {60, 1u << 30, 60, -25.f},
                       {60, 1u << 31, 60, -50.f}, {127, 3u << 30, 127, -75.f},
                       {300, 0, 127, 0.f},        {-5, 0, 0, 0.f}};
    for (const auto& c : cases)
    {
        const auto s = parsed(wavWith(smplChunk(c.unity, c.fraction, 0)));
        EXPECT_TRUE(s.meta.hasKeyRoot);
        EXPECT_EQ(s.meta.keyRoot, c.key) << c.unity << " " << c.fraction;
        EXPECT_FLOAT_EQ(s.meta.detune, c.detune) << c.unity << " " << c.fraction;
        EXPECT_FALSE(s.meta.hasLoop);
    }

    // The chunk names the last frame of the loop, while loopEnd is the frame after it: 199 becomes
    // 200. Loop type 0 plays forward and type 1 alternates.
    auto s = parsed(wavWith(smplChunk(60, 0, 1, 0, 100, 199)));
    EXPECT_TRUE(s.meta.hasLoop);
    EXPECT_EQ(s.meta.loopStart, 100);
    EXPECT_EQ(s.meta.loopEnd, 200);
    EXPECT_EQ(s.meta.playMode, Sample::PLAY_FORWARD_LOOP);
    s = parsed(wavWith(smplChunk(60, 0, 1, 1, 100, 199)));
    EXPECT_EQ(s.meta.playMode, Sample::PLAY_ALTERNATING_LOOP);

    // A loop past the end of a file that got shorter stays inside the frames.
    s = parsed(wavWith(smplChunk(60, 0, 1, 0, 5000, 0xFFFFFFFFu), 1000));
    // The end given is 0xFFFFFFFF, and adding one to it in 32 bits would wrap to 0, so the
    // expected 1000 also covers the step from last frame to end.
    EXPECT_EQ(s.meta.loopEnd, 1000);
    EXPECT_LE(s.meta.loopStart, s.meta.loopEnd);
}

TEST(WavReader, InstAcidAndTitle)
{
    // In order: root key, fine tune, gain, low and high key, low and high velocity. The tune is a
    // signed byte: -12 is stored as 244 and must come back as -12.
    const Bytes inst{72, static_cast<std::uint8_t>(-12), 0, 48, 200, 10, 90};
    auto s = parsed(wavWith(chunk("inst", inst)));
    EXPECT_TRUE(s.meta.hasKeyRoot && s.meta.hasKeyRange && s.meta.hasVelocityRange);
    EXPECT_EQ(s.meta.keyRoot, 72);
    EXPECT_FLOAT_EQ(s.meta.detune, -12.f);
    EXPECT_EQ(s.meta.keyLow, 48);
    EXPECT_EQ(s.meta.keyHigh, 127); // a note byte above 127 never wraps into the key range
    EXPECT_EQ(s.meta.velocityLow, 10);
    EXPECT_EQ(s.meta.velocityHigh, 90);

    // With 'smpl' present, the root key comes from it; 'inst' still gives the ranges.
    Bytes both = smplChunk(50, 0, 0);
    append(both, chunk("inst", inst));
    s = parsed(wavWith(both));
    EXPECT_EQ(s.meta.keyRoot, 50);
    EXPECT_EQ(s.meta.keyLow, 48);

    // Builds a 24-byte body with the beat count, always 8 here, at offset 12; only the flags vary
    // between the calls.
    auto acid = [](std::uint32_t flags)
    {
        Bytes d;
        putLE(d, flags, 4);
        putLE(d, 60, 2);
        putLE(d, 0, 2);
        putLE(d, 0, 4);
        putLE(d, 8, 4);
        putLE(d, 0, 8);
        return chunk("acid", d);
    };
    EXPECT_EQ(parsed(wavWith(acid(0))).meta.beatCount, 8);
    // With the lowest flag bit set the beat count is left at 0, although the field in the file
    // still says 8.
    EXPECT_EQ(parsed(wavWith(acid(1))).meta.beatCount, 0);

    // The body of a LIST chunk starts with its four-character type, and the subchunks follow it.
    // The title of 100 characters is cut to 63 and must still end in a zero, since the comparison
    // reads it as a C string.
    Bytes info;
    putText(info, "INFO");
    append(info, chunk("INAM", Bytes(100, 'n')));
    s = parsed(wavWith(chunk("LIST", info)));
    EXPECT_EQ(std::string(s.meta.name), std::string(63, 'n'));
}

TEST(WavReader, SlicesFromCuePointsElseStrc)
{
    // One cue point divides nothing, so it must not turn the sample into a sliced one.
    auto s = parsed(wavWith(cueChunk({10})));
    EXPECT_FALSE(s.meta.hasSlices);

    s = parsed(wavWith(cueChunk({0, 250, 500, 9999})));
    ASSERT_TRUE(s.meta.hasSlices);
    ASSERT_EQ(s.meta.sliceCount, 4);
    EXPECT_EQ(s.meta.playMode, Sample::PLAY_SLICES);
    // Each slice ends where the next begins and the last ends at the sample length. The point at
    // 9999 is clamped to 1000, which leaves a fourth slice from 1000 to 1000 that is empty but
    // still counted.
    const std::int32_t starts[]{0, 250, 500, 1000}; // the last point clamped to the length
    const std::int32_t ends[]{250, 500, 1000, 1000};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(s.meta.sliceStarts[static_cast<std::size_t>(i)], starts[i]) << i;
        EXPECT_EQ(s.meta.sliceEnds[static_cast<std::size_t>(i)], ends[i]) << i;
    }

    // Lays out a 28-byte header with the record count at offset 4, then records of 32 bytes with
    // the position at offset 8. The count includes the skipped first record: three positions are
    // written as 4.
    auto strc = [](const std::vector<std::uint32_t>& positions)
    {
        Bytes d;
        putLE(d, 0, 4);
        putLE(d, positions.size() + 1, 4);
        d.resize(28, 0);
        d.resize(d.size() + 32, 0); // the skipped first record
        for (auto p : positions)
        {
            putLE(d, 0, 8);
            putLE(d, p, 4);
            d.resize(d.size() + 20, 0);
        }
        return chunk("strc", d);
    };
    // The first slice starts at 100, not at 0: nothing is added to cover the frames before the
    // first position.
    s = parsed(wavWith(strc({100, 300, 600})));
    ASSERT_EQ(s.meta.sliceCount, 3);
    EXPECT_EQ(s.meta.sliceStarts[0], 100);
    EXPECT_EQ(s.meta.sliceStarts[2], 600);
    EXPECT_EQ(s.meta.sliceEnds[0], 300);
    EXPECT_EQ(s.meta.sliceEnds[2], 1000);

    // With both chunks present the cue points win outright. Two slices, not three or five, show
    // that the lists are not merged.
    Bytes both = cueChunk({0, 400});
    append(both, strc({100, 300, 600}));
    s = parsed(wavWith(both));
    ASSERT_EQ(s.meta.sliceCount, 2);
    EXPECT_EQ(s.meta.sliceStarts[1], 400);
}

TEST(WavReader, RefusesHostileHeadersWithTheirMessages)
{
    struct Case
    {
        const char* name;
        Bytes image;
        // Compared as a whole, line ends included, so a change to the reader's wording has to be
        // made here too.
        std::string error;
    };
    auto form = [](std::initializer_list<Bytes> chunks)
    {
        Bytes b;
        for (const auto& c : chunks)
            append(b, c);
        return wavForm(b);
    };
    Bytes shortFmt; // the form ends 6 bytes into the format
    putText(shortFmt, "fmt ");
    putLE(shortFmt, 16, 4);
    putLE(shortFmt, 1, 2);
    putLE(shortFmt, 1, 2);
    // Only the lower two of the rate's four bytes are present, and they are not zero. The expected
    // message about a rate of 0 shows that a field cut off in the middle counts as 0 and is not
    // read in part.
    putLE(shortFmt, 48000, 2);
    Bytes notWave;
    putText(notWave, "AVI ");
    // The refusals differ by the first thing found wrong, so each image is sound up to the fault
    // it is named for. In the case with 3 channels, 60 bytes at 6 bytes a frame give the 10
    // samples in its message.
    const Case cases[]{
        {"empty", {}, "Failed to load wave: not a WAVE LIST\n"},
        {"other form", chunk("RIFF", notWave), "Failed to load wave: not a WAVE LIST\n"},
        {"no fmt", form({rampData16(4)}), "Failed to load wav: No 'fmt ' chunk found\n"},
        {"fmt cut off",
         [&]
         {
             Bytes b;
             putText(b, "RIFF");
             // The size is true for what follows, 4 bytes of form type and 14 of the cut chunk, so
             // it is the format chunk that claims more than the form holds.
             putLE(b, 4 + shortFmt.size(), 4);
             putText(b, "WAVE");
             append(b, shortFmt);
             return b;
         }(),
         "Failed to load wav: header samples per second == 0\n"},
        {"rate 0", form({fmtChunk(1, 1, 0, 16), rampData16(4)}),
         "Failed to load wav: header samples per second == 0\n"},
        {"channels 0", form({fmtChunk(1, 0, 48000, 16), rampData16(4)}),
         "Failed to load wav: channels == 0\n"},
        {"bits 0", form({fmtChunk(1, 1, 48000, 0), rampData16(4)}),
         "Failed to load wav: bits per sample == 0\n"},
        {"no data", form({fmtChunk(1, 1, 48000, 16)}), "Failed to load wav: no 'data' chunk\n"},
        {"empty data", form({fmtChunk(1, 1, 48000, 16), chunk("data", {})}),
         "Failed to load wav: datasize is zero\n"},
        {"data past the end",
         []
         {
             Bytes b = fmtChunk(1, 1, 48000, 16);
             append(b, chunkDeclaring("data", 1000, Bytes(10, 0)));
             return wavForm(b);
         }(),
         "Failed to load wav: read of 1000 returned a null\n"},
        {"huge data size",
         []
         {
             Bytes b = fmtChunk(1, 2, 48000, 16);
             // Added to an offset in 32 bits, this size would wrap round to a small number and
             // seem to fit. The message must also print it unsigned, as 4294967280.
             append(b, chunkDeclaring("data", 0xFFFFFFF0u, Bytes(16, 0)));
             return wavForm(b);
         }(),
         "Failed to load wav: read of 4294967280 returned a null\n"},
        {"3 channels", form({fmtChunk(1, 3, 48000, 16), chunk("data", Bytes(60, 0))}),
         "Channel count 3 is not supported\nFailed to load wav: setMeta failed with wh.nChannels=3 "
         "wh.nSamplesPerSec=48000 WaveDataSamples=10 \n"},
        {"format tag", form({fmtChunk(0x55, 1, 48000, 16), rampData16(4)}),
         "Failed to load wav: Format Tag 0x0055 must be IEEE FLOAT (0x0003) or PCM (0x0001)\n"},
        {"PCM 40 bits", form({fmtChunk(1, 1, 48000, 40), chunk("data", Bytes(20, 0))}),
         "Failed to load: wh.wBitsPerSample=40  must be at most 32 for PCM\n"},
        {"float 16 bits", form({fmtChunk(3, 1, 48000, 16), rampData16(4)}),
         "Failed to load wav: wh.wBitsPerSample=16  must be 32 or 64 for FLOAT wav\n"},
    };
    for (const auto& c : cases)
    {
        Sample s;
        EXPECT_FALSE(s.parseWAV(c.image.data(), c.image.size())) << c.name;
        EXPECT_EQ(s.errorText, c.error) << c.name;
        EXPECT_FALSE(s.isLoaded) << c.name;
    }

    // An unsupported tag is refused after the counts were stored.
    Sample s;
    // 40 bytes at 2 channels * 2 bytes make the 10 frames expected below. Since the counts stay
    // set after a refusal, they do not tell whether a sample can be used; the return value and
    // isLoaded do.
    const auto image = form({fmtChunk(0x55, 2, 22050, 16), chunk("data", Bytes(40, 0))});
    EXPECT_FALSE(s.parseWAV(image.data(), image.size()));
    EXPECT_EQ(s.channels, 2);
    EXPECT_EQ(s.sampleRate, 22050u);
    EXPECT_EQ(s.sampleLength, 10u);
}

// Every prefix of a file full of metadata either loads with markers inside its frames or fails
// with a message; none reads outside the bytes (the sanitiser builds check that part).
TEST(WavReader, EveryTruncationFailsCleanlyOrKeepsMarkersInside)
{
    // Every marker lies inside the 1000 frames of the whole file, so one found outside them would
    // come from the cut.
    Bytes meta = smplChunk(60, 0, 1, 0, 100, 899);
    append(meta, cueChunk({0, 200, 400, 800}));
    append(meta, chunk("inst", Bytes{60, 0, 0, 127, 0, 127, 0}));
    Bytes info;
    putText(info, "INFO");
    append(info, chunk("INAM", Bytes(20, 't')));
    append(meta, chunk("LIST", info));
    const auto full = wavWith(meta, 1000);
    // Runs up to and including the full size, so the first prefix is empty and the last is the
    // whole file.
    for (std::size_t n = 0; n <= full.size(); ++n)
    {
        // A copy of exactly n bytes, not a pointer into the full image: a read past the cut then
        // leaves the allocation, where a sanitiser can see it, instead of landing on the bytes
        // that follow.
        Bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        Sample s;
        if (!s.parseWAV(prefix.data(), prefix.size()))
        {
            // A refusal has to say why, and there are no markers to check after it, so the loop
            // goes on to the next length.
            ASSERT_FALSE(s.errorText.empty()) << n;
            continue;
        }
        ASSERT_LE(s.meta.loopStart, s.meta.loopEnd) << n;
        ASSERT_LE(s.meta.loopEnd, static_cast<std::int32_t>(s.sampleLength)) << n;
        for (std::int32_t i = 0; i < s.meta.sliceCount; ++i)
            ASSERT_LE(s.meta.sliceEnds[static_cast<std::size_t>(i)],
                      static_cast<std::int32_t>(s.sampleLength))
                << n;
    }
}
} // namespace
