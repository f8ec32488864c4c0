// The FLAC, MP3 and Opus readers over files written in the test by libFLAC's encoder and by
// libsndfile (through its LAME and libopus encoders): counts, rates, channel layout, the frames
// themselves (exact for FLAC, by measured pitch for the lossy formats), FLAC's 'smpl' block, and
// truncated, lying and foreign bytes failing cleanly. The file route and the memory route must
// agree on everything.
#include "SampleFixtures.h"
#include "sample/Sample.h"

#include <FLAC++/encoder.h>
#include <FLAC++/metadata.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

using klvn::sample::Sample;
using namespace kelvane_sample_test;

namespace
{
/// A FLAC stream encoded into memory. Without a seek callback the encoder never rewrites its
/// stream information, so `declaredTotal` is what the header says, whatever the frames are.
class FlacMemoryEncoder : public FLAC::Encoder::Stream
{
  public:
    Bytes bytes;

  protected:
    ::FLAC__StreamEncoderWriteStatus write_callback(const FLAC__byte buffer[], size_t n, uint32_t,
                                                    uint32_t) override
    {
        // Output is appended in the order the encoder hands it over. That gives a valid stream
        // because nothing is rewritten later.
        bytes.insert(bytes.end(), buffer, buffer + n);
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    }
};

// Describes one stream to encode. `value` has no default and must be set before encodeFlac is
// called, as calling an empty std::function throws.
struct FlacSpec
{
    unsigned channels{1};
    unsigned bits{16};
    unsigned rate{44100};
    unsigned frames{1000};
    // Kept apart from `frames` so that a test can make the header disagree with the audio; 0 means
    // the length is unknown.
    std::uint64_t declaredTotal{1000};
    /// Value of channel c at frame i, within the bit depth's range.
    std::function<std::int32_t(unsigned c, unsigned i)> value;
    /// Application blocks: id and data.
    std::vector<std::pair<std::string, Bytes>> applications;
};

// Encodes the described stream in memory and returns its bytes, or an empty vector if the encoder
// refuses the settings.
Bytes encodeFlac(const FlacSpec& spec)
{
    FlacMemoryEncoder enc;
    enc.set_channels(spec.channels);
    enc.set_bits_per_sample(spec.bits);
    enc.set_sample_rate(spec.rate);
    enc.set_total_samples_estimate(spec.declaredTotal);
    // Small blocks make even short streams span several FLAC frames: 1000 samples per channel
    // become three blocks of 256 and one of 232.
    enc.set_blocksize(256);
    // `apps` owns the metadata objects and `blocks` holds plain pointers to them for the encoder.
    // Both must stay alive until finish() has run, because the encoder does not take ownership.
    std::vector<std::unique_ptr<FLAC::Metadata::Application>> apps;
    std::vector<FLAC::Metadata::Prototype*> blocks;
    for (const auto& [id, data] : spec.applications)
    {
        auto a = std::make_unique<FLAC::Metadata::Application>();
        // An application id is exactly four bytes and is read without a length, so the string must
        // hold at least four characters.
        a->set_id(reinterpret_cast<const FLAC__byte*>(id.data()));
        a->set_data(data.data(), static_cast<uint32_t>(data.size()));
        blocks.push_back(a.get());
        apps.push_back(std::move(a));
    }
    if (!blocks.empty())
        enc.set_metadata(blocks.data(), static_cast<uint32_t>(blocks.size()));
    if (enc.init() != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        return {};
    std::vector<FLAC__int32> interleaved;
    for (unsigned i = 0; i < spec.frames; ++i)
        for (unsigned c = 0; c < spec.channels; ++c)
            interleaved.push_back(spec.value(c, i));
    // The count is samples per channel, not the number of interleaved values, so it is not
    // multiplied by the channel count.
    enc.process_interleaved(interleaved.data(), spec.frames);
    // Writes out the last, partly filled block; the bytes are complete only after this call.
    enc.finish();
    return enc.bytes;
}

// A repeatable ramp that differs by channel and stays within the middle half of the depth's range.
// With 16 bits, channel 1 and frame 700 it gives (25900 + 1000) % 32768 - 16384 = 10516; with 8
// bits, channel 0 and frame 1 it gives 37 - 64 = -27.
std::int32_t rampValue(unsigned c, unsigned i, unsigned bits)
{
    const std::int32_t range = 1 << (bits - 1);
    return static_cast<std::int32_t>((i * 37 + c * 1000) % static_cast<unsigned>(range)) -
           range / 2;
}

/// Both routes over the same bytes: a file read by path, and the bytes read from memory.
struct BothRoutes
{
    Sample fromFile, fromMemory;
    bool fileOk{false}, memoryOk{false};
};

// Takes the two readers as member pointers, so all formats share this comparison. Each route fills
// a Sample of its own, which keeps state left by one from hiding a failure in the other.
BothRoutes readBoth(const Bytes& bytes, const std::string& extension,
                    bool (Sample::*byPath)(const std::filesystem::path&),
                    bool (Sample::*byMemory)(const std::uint8_t*, std::uint64_t))
{
    TempDir dir;
    const auto p = dir.write("input" + extension, bytes);
    BothRoutes r;
    r.fileOk = (r.fromFile.*byPath)(p);
    r.memoryOk = (r.fromMemory.*byMemory)(bytes.data(), bytes.size());
    return r;
}

BothRoutes readFlac(const Bytes& bytes)
{
    return readBoth(bytes, ".flac", &Sample::parseFLAC, &Sample::parseFLACFromMemory);
}

// Copies one channel without scaling: 16-bit data stays within ±32768 and float data keeps its own
// scale. T must match the sample's dataFormat, since it picks the getter.
template <typename T> std::vector<double> channelValues(const Sample& s, int c)
{
    std::vector<double> v;
    if constexpr (std::is_same_v<T, float>)
    {
        const auto* d = s.getFloatChannelData(c);
        v.assign(d, d + s.sampleLength);
    }
    else
    {
        const auto* d = s.getInt16ChannelData(c);
        v.assign(d, d + s.sampleLength);
    }
    return v;
}

/// Frequency measured from rising zero crossings over the middle of a channel.
double measuredFrequency(const Sample& s, int c)
{
    std::vector<double> v = s.dataFormat == Sample::floatFrames ? channelValues<float>(s, c)
                                                                : channelValues<std::int16_t>(s, c);
    // Using just the middle half keeps the silence and delay that lossy encoders add at the ends
    // out of the measurement.
    const std::size_t from = v.size() / 4, to = v.size() * 3 / 4;
    std::size_t first = 0, last = 0, crossings = 0;
    for (std::size_t i = from + 1; i < to; ++i)
        if (v[i - 1] < 0 && v[i] >= 0)
        {
            if (crossings == 0)
                first = i;
            last = i;
            ++crossings;
        }
    // With fewer than two crossings there is no full period to measure, and the division below
    // would be by zero.
    if (crossings < 2)
        return 0;
    // N crossings enclose N - 1 periods. Eleven crossings spread over 1000 frames at 44100 Hz give
    // 10 * 44100 / 1000 = 441 Hz. The sample's own rate is used, so a wrongly reported rate shows
    // up as a wrong pitch.
    return static_cast<double>(crossings - 1) * s.sampleRate / static_cast<double>(last - first);
}

// The result is in the units of the stored frames: a half-scale sine gives about 11585 for 16-bit
// data and about 0.354 for float data. An empty channel gives 0.
double rms(const Sample& s, int c)
{
    std::vector<double> v = s.dataFormat == Sample::floatFrames ? channelValues<float>(s, c)
                                                                : channelValues<std::int16_t>(s, c);
    double sum = 0;
    for (double x : v)
        sum += x * x;
    return v.empty() ? 0 : std::sqrt(sum / static_cast<double>(v.size()));
}

/// Stereo sines: 440 Hz on the left, 880 Hz on the right (or one 440 Hz channel), half scale.
std::vector<double> twoTones(int channels, int rate, int frames)
{
    std::vector<double> v;
    // The product is a double before it is divided by `rate`, so the phase does not suffer from
    // integer division.
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            v.push_back(0.5 * std::sin(2 * std::numbers::pi * (440.0 * (c + 1)) * i / rate));
    return v;
}

// Compares layout and then raw bytes, so float frames must match bit for bit, not just closely.
bool sameFrames(const Sample& a, const Sample& b)
{
    // This has to come first: the byte count and the choice of getter below assume that both
    // samples have the same shape.
    if (a.channels != b.channels || a.sampleLength != b.sampleLength ||
        a.dataFormat != b.dataFormat || a.sampleRate != b.sampleRate)
        return false;
    // Bytes in one channel, because channels are compared one at a time: 3000 frames take 6000
    // bytes as 16-bit and 12000 as float.
    const std::size_t bytes = a.sampleLength * (a.dataFormat == Sample::floatFrames ? 4 : 2);
    for (int c = 0; c < a.channels; ++c)
    {
        const void* x = a.dataFormat == Sample::floatFrames
                            ? static_cast<const void*>(a.getFloatChannelData(c))
                            : static_cast<const void*>(a.getInt16ChannelData(c));
        const void* y = b.dataFormat == Sample::floatFrames
                            ? static_cast<const void*>(b.getFloatChannelData(c))
                            : static_cast<const void*>(b.getInt16ChannelData(c));
        if (std::memcmp(x, y, bytes) != 0)
            return false;
    }
    return true;
}
} // namespace

TEST(FlacReader, StoresEveryDepthExactlyByBothRoutes)
{
    struct Case
    {
        const char* name;
        unsigned channels, bits, rate;
        std::int32_t format;
    };
    // Depths up to 16 bits are expected as 16-bit frames and deeper ones as float. The 12-bit and
    // 20-bit cases cover depths that do not fill whole bytes.
    for (const Case& k : {Case{"16-bit stereo", 2, 16, 44100, Sample::int16Frames},
                          Case{"12-bit mono", 1, 12, 22050, Sample::int16Frames},
                          Case{"8-bit stereo", 2, 8, 8000, Sample::int16Frames},
                          Case{"24-bit stereo", 2, 24, 96000, Sample::floatFrames},
                          Case{"20-bit mono", 1, 20, 48000, Sample::floatFrames}})
    {
        SCOPED_TRACE(k.name);
        FlacSpec spec;
        spec.channels = k.channels;
        spec.bits = k.bits;
        spec.rate = k.rate;
        spec.frames = spec.declaredTotal = 1500;
        spec.value = [&](unsigned c, unsigned i) { return rampValue(c, i, k.bits); };
        const auto r = readFlac(encodeFlac(spec));
        ASSERT_TRUE(r.fileOk) << r.fromFile.errorText;
        ASSERT_TRUE(r.memoryOk) << r.fromMemory.errorText;
        EXPECT_TRUE(sameFrames(r.fromFile, r.fromMemory));
        const Sample& s = r.fromFile;
        EXPECT_EQ(s.channels, k.channels);
        EXPECT_EQ(s.sampleRate, k.rate);
        EXPECT_EQ(s.sampleLength, 1500u);
        EXPECT_EQ(s.dataFormat, k.format);
        EXPECT_EQ(s.type, Sample::FLAC_FILE);
        // Looks at the first two frames, one inside a later block (frame 700 falls in the block
        // from 512 to 767) and the very last one.
        for (unsigned c = 0; c < k.channels; ++c)
            for (unsigned i : {0u, 1u, 700u, 1499u})
            {
                const auto v = rampValue(c, i, k.bits);
                // Shallow depths are scaled up to fill 16 bits: an 8-bit -27 is stored as -27 *
                // 256 = -6912. Multiplying keeps the sign plain for negative values. Deeper
                // samples are divided by their full scale, 524288 for 20 bits.
                if (k.format == Sample::int16Frames)
                    ASSERT_EQ(s.getInt16ChannelData(int(c))[i], v * (1 << (16 - k.bits)));
                else
                    ASSERT_FLOAT_EQ(s.getFloatChannelData(int(c))[i],
                                    float(v / std::ldexp(1.0, int(k.bits) - 1)));
            }
    }
}

TEST(FlacReader, FullScale24BitAndLengthsTheHeaderGetsWrong)
{
    FlacSpec spec;
    spec.bits = 24;
    spec.frames = spec.declaredTotal = 300;
    // Alternates between the two extremes of 24 bits. Both have an exact float value after
    // division by 8388608, so neither end may be clipped.
    spec.value = [](unsigned, unsigned i) { return i % 2 ? 8388607 : -8388608; };
    auto r = readFlac(encodeFlac(spec));
    ASSERT_TRUE(r.fileOk);
    EXPECT_FLOAT_EQ(r.fromFile.getFloatChannelData(0)[1], 8388607.f / 8388608.f);
    EXPECT_FLOAT_EQ(r.fromFile.getFloatChannelData(0)[0], -1.f);

    // No declared length: counted on a first pass, stored exactly on the second. A header that
    // declares fewer frames keeps those; one that declares more leaves the rest silent.
    for (const std::uint64_t declared :
         {std::uint64_t{0}, std::uint64_t{1000}, std::uint64_t{5000}})
    {
        SCOPED_TRACE(declared);
        FlacSpec s;
        s.frames = 3000;
        s.declaredTotal = declared;
        // Each frame holds its index plus one, so no encoded frame is zero and silence can be told
        // apart from audio.
        s.value = [](unsigned, unsigned i) { return std::int32_t(i % 20000) + 1; };
        r = readFlac(encodeFlac(s));
        ASSERT_TRUE(r.fileOk) << r.fromFile.errorText;
        ASSERT_TRUE(r.memoryOk) << r.fromMemory.errorText;
        EXPECT_TRUE(sameFrames(r.fromFile, r.fromMemory));
        // Zero means unknown, so the length must come from the 3000 frames actually decoded;
        // otherwise the declared number wins.
        const auto expected = declared == 0 ? 3000u : unsigned(declared);
        ASSERT_EQ(r.fromFile.sampleLength, expected);
        const auto* d = r.fromFile.getInt16ChannelData(0);
        // Checks the last frame that has audio. Declaring 1000 gives d[999] = 1000, while
        // declaring 5000 gives d[2999] = 3000 with d[4999] silent.
        EXPECT_EQ(d[std::min(expected, 3000u) - 1], std::int16_t(std::min(expected, 3000u)));
        if (expected > 3000)
        {
            EXPECT_EQ(d[expected - 1], 0);
        }
    }
}

TEST(FlacReader, SmplApplicationBlockGivesRootDetuneAndLoop)
{
    // Builds the chunk from a fraction of a semitone, stored as a 32-bit fraction: 0.7 becomes
    // 3006477107.
    auto riffSmpl = [](std::int32_t unity, double fraction, std::int32_t loops,
                       std::uint32_t loopType, std::uint32_t start, std::uint32_t end)
    {
        return smplChunk(unity, static_cast<std::uint32_t>(fraction * 4294967296.0), loops,
                         loopType, start, end);
    };
    struct Case
    {
        const char* name;
        std::string id;
        Bytes data;
        bool hasKeyRoot;
        int keyRoot;
        float detune;
        bool hasLoop;
        int loopStart, loopEnd, playMode;
    };
    // Detune is the distance in cents from the true pitch to the chosen root. A pitch of 60.7
    // rounds to root 61 with +30, 60.2 stays at 60 with -20, and 127.7 has no higher key and keeps
    // -70. Loop ends are inclusive in the chunk, so 199 becomes 200. An end of 0xFFFFFFFF would
    // wrap to 0 if one were added in 32 bits; it must clamp to the 1000 frames instead.
    const Case cases[]{
        {"rounds up past 50 cents", "riff", riffSmpl(60, 0.7, 0, 0, 0, 0), true, 61, 30.f, false, 0,
         0, 0},
        {"below 50 cents", "riff", riffSmpl(60, 0.2, 0, 0, 0, 0), true, 60, -20.f, false, 0, 0, 0},
        {"127 never rounds up", "riff", riffSmpl(127, 0.7, 0, 0, 0, 0), true, 127, -70.f, false, 0,
         0, 0},
        {"unity clamped", "riff", riffSmpl(300, 0.0, 0, 0, 0, 0), true, 127, 0.f, false, 0, 0, 0},
        {"forward loop, inclusive end", "riff", riffSmpl(60, 0, 1, 0, 100, 199), true, 60, 0.f,
         true, 100, 200, Sample::PLAY_FORWARD_LOOP},
        {"alternating loop", "riff", riffSmpl(60, 0, 1, 1, 10, 20), true, 60, 0.f, true, 10, 21,
         Sample::PLAY_ALTERNATING_LOOP},
        {"type 2 plays forward", "riff", riffSmpl(60, 0, 1, 2, 10, 20), true, 60, 0.f, true, 10, 21,
         Sample::PLAY_FORWARD_LOOP},
        {"loop end past the frames", "riff", riffSmpl(60, 0, 1, 0, 0, 0xFFFFFFFFu), true, 60, 0.f,
         true, 0, 1000, Sample::PLAY_FORWARD_LOOP},
        {"loop past the frames entirely", "riff", riffSmpl(60, 0, 1, 0, 5000, 6000), true, 60, 0.f,
         true, 1000, 1000, Sample::PLAY_FORWARD_LOOP},
        {"other application id", "abcd", riffSmpl(60, 0.7, 1, 0, 1, 2), false, 0, 0.f, false, 0, 0,
         0},
        {"riff block that is not smpl", "riff", chunk("inst", Bytes(60, 1)), false, 0, 0.f, false,
         0, 0, 0},
        {"smpl chunk too short", "riff", chunk("smpl", Bytes(30, 1)), false, 0, 0.f, false, 0, 0,
         0},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.name);
        FlacSpec spec;
        spec.value = [](unsigned, unsigned i) { return std::int32_t(i); };
        // The block's data is a complete chunk with its own id. The reader has to check both the
        // application id and the chunk id inside, and the last cases get one of the two wrong or
        // cut the chunk short.
        spec.applications = {{k.id, k.data}};
        const auto r = readFlac(encodeFlac(spec));
        ASSERT_TRUE(r.fileOk) << r.fromFile.errorText;
        ASSERT_TRUE(r.memoryOk) << r.fromMemory.errorText;
        for (const Sample* s : {&r.fromFile, &r.fromMemory})
        {
            const auto& m = s->meta;
            EXPECT_EQ(m.hasKeyRoot, k.hasKeyRoot);
            EXPECT_EQ(m.keyRoot, k.keyRoot);
            // A small tolerance is needed because the fraction was cut to 32 bits and detune is a
            // float.
            EXPECT_NEAR(m.detune, k.detune, 1e-3);
            EXPECT_EQ(m.hasLoop, k.hasLoop);
            EXPECT_EQ(m.loopStart, k.loopStart);
            EXPECT_EQ(m.loopEnd, k.loopEnd);
            EXPECT_EQ(m.playMode, k.playMode);
        }
    }
}

TEST(FlacReader, RefusesWhatItCannotHoldAndSurvivesEveryTruncation)
{
    FlacSpec three;
    // Three channels make a valid FLAC stream that the encoder accepts, so the refusal has to come
    // from the reader.
    three.channels = 3;
    three.value = [](unsigned c, unsigned i) { return std::int32_t(i + c); };
    auto r = readFlac(encodeFlac(three));
    EXPECT_FALSE(r.fileOk);
    EXPECT_FALSE(r.memoryOk);
    EXPECT_EQ(r.fromFile.errorText, "Unable to decode flac stream\n");
    EXPECT_EQ(r.fromMemory.errorText, "Unable to decode flac stream\n");
    // A refused stream must not leave its channel count behind in the sample.
    EXPECT_EQ(r.fromMemory.channels, 0);

    // A header declaring far more frames than its bytes could carry is refused before any
    // allocation.
    FlacSpec liar;
    liar.frames = 10;
    // This count still fits in 32 bits, so a check for overflow would not catch it; it has to be
    // weighed against the few bytes present.
    liar.declaredTotal = 4000000000ull;
    liar.value = [](unsigned, unsigned i) { return std::int32_t(i); };
    r = readFlac(encodeFlac(liar));
    EXPECT_FALSE(r.fileOk);
    EXPECT_FALSE(r.memoryOk);
    EXPECT_EQ(r.fromMemory.getInt16ChannelData(0), nullptr);

    const Bytes foreign{'R', 'I', 'F', 'F', 0, 0, 0, 0};
    r = readFlac(foreign);
    EXPECT_FALSE(r.fileOk);
    EXPECT_FALSE(r.memoryOk);
    EXPECT_EQ(r.fromMemory.errorText, "Unable to decode flac stream\n");
    Sample missing;
    EXPECT_FALSE(missing.parseFLAC("/nonexistent/kelvane/none.flac"));
    // Searching backwards from position 0 tests for a prefix, which leaves the rest of the message
    // open.
    EXPECT_EQ(missing.errorText.rfind("Unable to initiate flac streamer ", 0), 0u);

    FlacSpec spec;
    spec.channels = 2;
    spec.frames = spec.declaredTotal = 600;
    spec.value = [](unsigned c, unsigned i) { return std::int32_t(i * 50 + c); };
    spec.applications = {{"riff", smplChunk(60, 0, 1, 0, 10, 500)}};
    const auto whole = encodeFlac(spec);
    // Steps of 7 bytes put cuts in the stream header, the metadata and the audio blocks without
    // trying each length. The buffer is the whole stream, and only the size passed in shrinks.
    for (std::size_t n = 0; n < whole.size(); n += 7)
    {
        Sample s;
        if (s.parseFLACFromMemory(whole.data(), n))
        {
            // A cut stream may load or fail. If it loads, the loop must end within its length and
            // the second channel must exist; if it fails, there must be a message.
            ASSERT_LE(s.meta.loopEnd, std::int64_t(s.sampleLength));
            ASSERT_NE(s.getInt16ChannelData(1), nullptr);
        }
        else
        {
            ASSERT_FALSE(s.errorText.empty()) << n;
        }
    }
}

TEST(FlacReader, ReadsFilesLibsndfileWrites)
{
    TempDir dir;
    const auto p = dir.path / "tones.flac";
    ASSERT_TRUE(writeWithSndfile(p, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100,
                                 twoTones(2, 44100, 44100)));
    // One second of audio gives the pitch measurement half a second to work on, where an error of
    // one frame shifts the result by about 0.02 Hz.
    Sample s;
    ASSERT_TRUE(s.parseFLAC(p)) << s.errorText;
    EXPECT_EQ(s.sampleLength, 44100u);
    EXPECT_EQ(s.channels, 2);
    EXPECT_NEAR(measuredFrequency(s, 0), 440, 1);
    EXPECT_NEAR(measuredFrequency(s, 1), 880, 1);
}

TEST(Mp3Reader, DecodesLameFilesAtTheirRateByBothRoutes)
{
    struct Case
    {
        int channels, rate;
    };
    // 22050 Hz is an MPEG-2 rate and the other two are MPEG-1 rates, so both forms of Layer III
    // are decoded.
    for (const Case k : {Case{2, 22050}, Case{1, 44100}, Case{2, 48000}})
    {
        SCOPED_TRACE(testing::Message() << k.channels << " ch " << k.rate);
        TempDir dir;
        const auto p = dir.path / "tones.mp3";
        const int frames = k.rate; // one second
        ASSERT_TRUE(writeWithSndfile(p, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, k.channels,
                                     k.rate, twoTones(k.channels, k.rate, frames)));
        const auto bytes = readFile(p);
        const auto r = readBoth(bytes, ".mp3", &Sample::parseMP3, &Sample::parseMP3FromMemory);
        ASSERT_TRUE(r.fileOk) << r.fromFile.errorText;
        ASSERT_TRUE(r.memoryOk) << r.fromMemory.errorText;
        EXPECT_TRUE(sameFrames(r.fromFile, r.fromMemory));
        const Sample& s = r.fromFile;
        EXPECT_EQ(s.channels, k.channels);
        EXPECT_EQ(s.sampleRate, unsigned(k.rate));
        EXPECT_EQ(s.dataFormat, Sample::int16Frames);
        // The encoder pads to whole frames of 1152 and may keep its delay.
        EXPECT_GE(s.sampleLength, unsigned(frames));
        // For 44100 frames the limit is 44100 + 3456 = 47556.
        EXPECT_LE(s.sampleLength, unsigned(frames + 3 * 1152));
        EXPECT_NEAR(measuredFrequency(s, 0), 440, 2);
        // A half-scale sine has an RMS of about 11585 here, with about 1638 allowed either way.
        // The room is needed because padding counts as silence: 3456 extra frames on 22050 lower
        // the RMS by about 7%.
        EXPECT_NEAR(rms(s, 0), 0.5 / std::sqrt(2.0) * 32768, 0.1 * 16384);
        if (k.channels == 2)
        {
            EXPECT_NEAR(measuredFrequency(s, 1), 880, 3);
        }
    }
}

TEST(Mp3Reader, ForeignAndTruncatedBytesFailCleanly)
{
    // An MPEG frame starts with a 0xFF byte, which this data does not contain, so no frame is
    // found and the channel count in the message stays 0.
    const Bytes noise(5000, 0x5A);
    auto r = readBoth(noise, ".mp3", &Sample::parseMP3, &Sample::parseMP3FromMemory);
    EXPECT_FALSE(r.fileOk);
    EXPECT_FALSE(r.memoryOk);
    EXPECT_EQ(r.fromMemory.errorText, "Unable to load 0 channel MP3\n");
    EXPECT_EQ(r.fromFile.errorText, "Unable to load 0 channel MP3\n");
    Sample missing;
    EXPECT_FALSE(missing.parseMP3("/nonexistent/kelvane/none.mp3"));
    // A file that cannot be opened has its own message, distinct from the one for a file without
    // MP3 frames.
    EXPECT_EQ(missing.errorText, "Failed to parse MP3\n");

    TempDir dir;
    const auto p = dir.path / "tones.mp3";
    ASSERT_TRUE(writeWithSndfile(p, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, 44100,
                                 twoTones(2, 44100, 20000)));
    const auto whole = readFile(p);
    // Length of the last prefix that loaded. A longer prefix must not decode to fewer frames than
    // a shorter one.
    std::uint32_t previous = 0;
    // The step is rounded down, so the last prefix may stop a little short of the file: 10000
    // bytes give steps of 434 and a last cut at 9982.
    for (std::size_t n = 0; n <= whole.size(); n += whole.size() / 23)
    {
        Sample s;
        if (s.parseMP3FromMemory(whole.data(), n))
        {
            ASSERT_GE(s.sampleLength, previous) << n;
            previous = s.sampleLength;
        }
        else
        {
            ASSERT_FALSE(s.errorText.empty());
        }
    }
    // More than half of the 20000 frames written must have been decoded by the end, so the test
    // cannot pass with each prefix refused.
    EXPECT_GT(previous, 10000u);
}

TEST(OpusReader, DecodesAt48kHzByBothRoutes)
{
    struct Case
    {
        int channels, rate;
    };
    // The 24000 Hz case shows that the source rate is not what the reader reports, as Opus decodes
    // at 48000 Hz.
    for (const Case k : {Case{2, 24000}, Case{1, 48000}})
    {
        SCOPED_TRACE(testing::Message() << k.channels << " ch " << k.rate);
        TempDir dir;
        const auto p = dir.path / "tones.opus";
        const int frames = k.rate;
        ASSERT_TRUE(writeWithSndfile(p, SF_FORMAT_OGG | SF_FORMAT_OPUS, k.channels, k.rate,
                                     twoTones(k.channels, k.rate, frames)));
        const auto bytes = readFile(p);
        const auto r = readBoth(bytes, ".opus", &Sample::parseOpus, &Sample::parseOpusFromMemory);
        ASSERT_TRUE(r.fileOk) << r.fromFile.errorText;
        ASSERT_TRUE(r.memoryOk) << r.fromMemory.errorText;
        EXPECT_TRUE(sameFrames(r.fromFile, r.fromMemory));
        const Sample& s = r.fromFile;
        EXPECT_EQ(s.type, Sample::OPUS_FILE);
        EXPECT_TRUE(s.isLoaded);
        EXPECT_EQ(s.channels, k.channels);
        EXPECT_EQ(s.sampleRate, 48000u);
        EXPECT_EQ(s.dataFormat, Sample::floatFrames);
        // One second of a 24 kHz source is one second at 48 kHz, give or take the last page.
        EXPECT_NEAR(double(s.sampleLength), 48000.0, 960.0);
        // Also guards the rate: 48000 frames labelled with the source's 24000 Hz would measure as
        // 220 Hz.
        EXPECT_NEAR(measuredFrequency(s, 0), 440, 2);
        // Float frames keep the ±1 scale, so the expected RMS is about 0.354 and is not multiplied
        // by 32768 as for MP3.
        EXPECT_NEAR(rms(s, 0), 0.5 / std::sqrt(2.0), 0.05);
        if (k.channels == 2)
        {
            EXPECT_NEAR(measuredFrequency(s, 1), 880, 3);
        }
    }
}

TEST(OpusReader, RefusesForeignWideAndTruncatedStreamsCleanly)
{
    const Bytes noise(3000, 0x33);
    auto r = readBoth(noise, ".opus", &Sample::parseOpus, &Sample::parseOpusFromMemory);
    EXPECT_FALSE(r.fileOk);
    EXPECT_FALSE(r.memoryOk);
    // Only the start of the message is fixed, up to the minus sign of the error code. The wording
    // tells the two routes apart, with "file" for one and "data" for the other.
    EXPECT_EQ(r.fromFile.errorText.rfind("Unable to open Opus file (code -", 0), 0u);
    EXPECT_EQ(r.fromMemory.errorText.rfind("Unable to open Opus data (code -", 0), 0u);

    TempDir dir;
    const auto wide = dir.path / "three.opus";
    // A valid stream of 4800 frames with three channels, so it opens normally and must be refused
    // for its channel count alone.
    ASSERT_TRUE(writeWithSndfile(wide, SF_FORMAT_OGG | SF_FORMAT_OPUS, 3, 48000,
                                 std::vector<double>(3 * 4800, 0.1)));
    Sample s3;
    EXPECT_FALSE(s3.parseOpus(wide));
    EXPECT_EQ(s3.errorText, "Unable to load 3 channel Opus\n");
    // The refusal must come without frame storage left in the sample.
    EXPECT_EQ(s3.getFloatChannelData(0), nullptr);

    const auto p = dir.path / "tones.opus";
    ASSERT_TRUE(
        writeWithSndfile(p, SF_FORMAT_OGG | SF_FORMAT_OPUS, 2, 48000, twoTones(2, 48000, 48000)));
    const auto whole = readFile(p);
    // Counts the prefixes that loaded. Without the check at the end, the loop would also pass if
    // each one were refused.
    int loaded = 0;
    for (std::size_t n = 0; n <= whole.size(); n += whole.size() / 31)
    {
        Sample s;
        if (s.parseOpusFromMemory(whole.data(), n))
        {
            ++loaded;
            // A stream cut short must still give both channels with storage behind them, even if
            // fewer frames were decoded.
            ASSERT_EQ(s.channels, 2);
            ASSERT_NE(s.getFloatChannelData(1), nullptr);
        }
        else
        {
            ASSERT_FALSE(s.errorText.empty());
        }
    }
    EXPECT_GT(loaded, 0);
}

TEST(CompressedLoading, DispatchByExtensionFromDiskAndFromContainers)
{
    TempDir dir;
    struct Case
    {
        const char* file;
        int format;
        std::int32_t type;
        // Text expected when the same format fails inside a container. It is searched for within
        // the message, which may hold more around it.
        const char* embeddedError;
    };
    for (const Case& k : {Case{"a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, Sample::FLAC_FILE,
                               "Unable to parse embedded FLAC"},
                          Case{"a.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, Sample::MP3_FILE,
                               "Unable to parse embedded MP3"},
                          Case{"a.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, Sample::OPUS_FILE,
                               "Unable to parse embedded Opus"}})
    {
        SCOPED_TRACE(k.file);
        const auto p = dir.path / k.file;
        // A fifth of a second is enough: the middle half has 4800 frames, about 44 periods of 440
        // Hz.
        ASSERT_TRUE(writeWithSndfile(p, k.format, 1, 48000, twoTones(1, 48000, 9600)));
        Sample s;
        ASSERT_TRUE(s.load(p)) << s.errorText;
        EXPECT_EQ(s.type, k.type);
        EXPECT_EQ(s.path, p);
        // load() must fill in the path and checksum besides the decoded frames.
        EXPECT_FALSE(s.md5Sum.empty());
        EXPECT_NEAR(measuredFrequency(s, 0), 440, 3);

        const auto bytes = readFile(p);
        Sample embedded;
        // The bytes are already in memory, so the name serves to choose the reader by its
        // extension. The result must match the sample loaded from disk bit for bit.
        ASSERT_TRUE(embedded.parseSampleImage(k.file, bytes.data(), bytes.size()))
            << embedded.errorText;
        EXPECT_TRUE(sameFrames(s, embedded));

        // 64 equal bytes form no valid header in any of the three formats, so the extension picks
        // a reader and that reader must fail with its own message.
        const Bytes junk(64, 0x11);
        Sample bad;
        EXPECT_FALSE(bad.parseSampleImage(k.file, junk.data(), junk.size()));
        EXPECT_NE(bad.errorText.find(k.embeddedError), std::string::npos) << bad.errorText;
    }
}
