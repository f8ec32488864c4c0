/*
 * Checks the audio readers by encoding known samples, opening the bytes from a path or from
 * memory, and comparing the delivered frames with what went in. encodeAll supplies one stereo sine
 * in several formats to the general tests; the others build small files whose expected values can
 * be worked out by hand. readForward drains a reader of either direction, and
 * readBackwardInFileOrder uses it to turn reverse output round for comparison. Failed opens are
 * tested as well: they still yield a reader that can be called, with the reason in an error code.
 * Files go into a TempDir that outlives the readers opened on them.
 */
#include "AudioTestFiles.h"

#include "tamsel/audio/AudioDecoders.h"
#include "tamsel/audio/AudioReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

using namespace sfz;
using namespace audio_test;

namespace
{
// Counts in frames, not samples: `block` and the reader's return value are both multiplied by the
// channel count. Only a return of 0 ends the loop, so a short block in the middle loses nothing.
// 5000 frames in blocks of 1000 take five full calls and a sixth that returns 0.
std::vector<float> readForward(AudioReader& reader, std::size_t block = 256)
{
    std::vector<float> out;
    std::vector<float> buffer(block * reader.channels());
    for (;;)
    {
        const std::size_t got = reader.readNextBlock(buffer.data(), block);
        if (got == 0)
            break;
        // Only the delivered part is copied, since the tail of the buffer still holds samples of
        // the previous block after a short read.
        out.insert(out.end(), buffer.begin(),
                   buffer.begin() + static_cast<long>(got * reader.channels()));
    }
    return out;
}

/// Reads a reverse reader to its end and puts the frames back in file order.
std::vector<float> readBackwardInFileOrder(AudioReader& reader, std::size_t block)
{
    const std::size_t channels = reader.channels();
    std::vector<float> delivered = readForward(reader, block);
    std::vector<float> out(delivered.size());
    const std::size_t frames = delivered.size() / channels;
    // Whole frames are swapped while the samples inside a frame keep their channel order. With
    // three stereo frames, the first delivered pair goes to samples 4 and 5 and the last to 0 and
    // 1.
    for (std::size_t f = 0; f < frames; ++f)
        std::copy_n(delivered.begin() + static_cast<long>(f * channels), channels,
                    out.begin() + static_cast<long>((frames - 1 - f) * channels));
    return out;
}

// Sums in double so that thousands of small squares keep their precision. Empty input gives 0,
// whose logarithm is minus infinity, so the level check still fails if a reader delivers nothing.
double rms(const std::vector<float>& samples)
{
    double sum = 0.0;
    for (float s : samples)
        sum += double(s) * s;
    return samples.empty() ? 0.0 : std::sqrt(sum / double(samples.size()));
}

// One encoded file with what a test may expect of it: `kind` is compared with the reader's
// format(), and `lossless` chooses between comparing samples and comparing only length and level.
struct Encoded
{
    const char* name;
    DecoderKind kind;
    ByteVector bytes;
    bool lossless;
    bool inMemory; // decodable from memory (every format but AIFF)
};

constexpr int testRate = 44100;
// At 44100 Hz a 441 Hz sine takes 100 frames per period, so 5000 frames hold 50 whole periods and
// the RMS is not skewed by a partial one.
constexpr std::size_t testFrames = 5000;

/// The same stereo sine in every format this machine can write.
std::vector<Encoded> encodeAll(const TempDir& dir)
{
    const auto samples = sine16(testFrames, 2, 441.0, testRate);
    const auto floats = toFloat(samples);
    std::vector<Encoded> files;
    files.push_back({"wav16", DecoderKind::Wav, wav16(2, testRate, samples), true, true});
    files.push_back({"aiff16", DecoderKind::Aiff, aiff16(2, testRate, samples), true, false});
    struct SndfileFormat
    {
        const char* name;
        DecoderKind kind;
        int format;
        bool lossless;
    };
    for (const auto& f :
         {SndfileFormat{"wavfloat", DecoderKind::Wav, SF_FORMAT_WAV | SF_FORMAT_FLOAT, true},
          SndfileFormat{"flac", DecoderKind::Flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, true},
          SndfileFormat{"ogg", DecoderKind::Vorbis, SF_FORMAT_OGG | SF_FORMAT_VORBIS, false},
          SndfileFormat{"mp3", DecoderKind::Mp3, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, false}})
    {
        const auto path = dir.path(std::string("encoded.") + f.name);
        // A format that this libsndfile cannot write is left out without failing, so the result
        // has between four and eight entries. Callers must go by `kind` or `name`, not by
        // position.
        if (writeWithSndfile(path, f.format, 2, testRate, floats))
            files.push_back({f.name, f.kind, readFile(path), f.lossless, true});
    }
    // Widened without scaling, because encodeWavPack expects 16-bit values right-justified in
    // their 32-bit integers.
    std::vector<int32_t> ints(samples.begin(), samples.end());
    files.push_back({"wavpack16", DecoderKind::WavPack, encodeWavPack(2, testRate, 16, false, ints),
                     true, true});
    std::vector<int32_t> floatBits(floats.size());
    // encodeWavPack takes float input as bit patterns in 32-bit integers. Copying the bytes keeps
    // each pattern exactly, where a cast would convert the values and turn nearly all of them into
    // 0.
    std::memcpy(floatBits.data(), floats.data(), floats.size() * sizeof(float));
    files.push_back({"wavpackfloat", DecoderKind::WavPack,
                     encodeWavPack(2, testRate, 32, true, floatBits), true, true});
    return files;
}
} // namespace

TEST(AudioReader, DecodesEveryFormatByPathAndFromMemory)
{
    TempDir dir;
    const auto expected = toFloat(sine16(testFrames, 2, 441.0, testRate));
    const auto files = encodeAll(dir);
    ASSERT_GE(files.size(), 6u) << "flac and ogg are always writable";
    for (const auto& file : files)
    {
        SCOPED_TRACE(file.name);
        const auto path = dir.write(std::string("sample.") + file.name, file.bytes);
        // The same checks run on both ways of opening. The vector is declared inside the loop, so
        // its readers are gone before TempDir removes the files, and file.bytes outlives the
        // memory reader built on it.
        std::vector<AudioReaderPtr> readers;
        readers.push_back(createAudioReader(path, false));
        if (file.inMemory)
            readers.push_back(
                createAudioReaderFromMemory(file.bytes.data(), file.bytes.size(), false));
        for (auto& reader : readers)
        {
            EXPECT_EQ(reader->type(), AudioReaderType::Forward);
            EXPECT_EQ(reader->format(), static_cast<int>(file.kind));
            EXPECT_EQ(reader->channels(), 2u);
            EXPECT_EQ(reader->sampleRate(), unsigned(testRate));
            const auto samples = readForward(*reader, 1000);
            // Holds for lossy formats too: their length may differ from 5000 frames, but a reader
            // has to deliver exactly as many as it announces.
            EXPECT_EQ(samples.size(), reader->frames() * 2) << "frames delivered = frames told";
            if (file.lossless)
            {
                EXPECT_EQ(reader->frames(), testFrames);
                // Must be an ASSERT, because the loop below indexes both vectors. The tolerance of
                // 1e-6 is far below one 16-bit step (1/32768, about 3e-5), so an error of a single
                // step fails.
                ASSERT_EQ(samples.size(), expected.size());
                for (std::size_t i = 0; i < samples.size(); ++i)
                    ASSERT_NEAR(samples[i], expected[i], 1e-6) << i;
            }
            else
            {
                // Lossy codecs: the level of the 0.5 sine (-9 dB RMS) within half a decibel.
                EXPECT_NEAR(double(reader->frames()), double(testFrames), 2400.0);
                EXPECT_NEAR(20 * std::log10(rms(samples)), 20 * std::log10(0.5 / std::sqrt(2.0)),
                            0.5);
            }
        }
    }
}

TEST(AudioReader, ReverseReadersDeliverTheFileBackwards)
{
    TempDir dir;
    for (const auto& file : encodeAll(dir))
    {
        if (file.kind == DecoderKind::Mp3)
            continue; // frame-exact seeking is not promised by the MP3 decoder
        SCOPED_TRACE(file.name);
        const auto path = dir.write(std::string("rev.") + file.name, file.bytes);
        auto forward = createAudioReader(path, false);
        // The reference is a forward decode of the same file and not the original sine, which lets
        // the lossy formats be compared sample by sample too.
        const auto reference = readForward(*forward);
        // 5000 frames divide evenly by 4 and by 1000 but not by 4096, where the second call has
        // only 904 frames left. A new reader is opened per size because each is read to its end.
        for (std::size_t block : {4u, 1000u, 4096u})
        {
            auto reverse = createAudioReader(path, true);
            EXPECT_EQ(reverse->type(), AudioReaderType::Reverse);
            const auto backward = readBackwardInFileOrder(*reverse, block);
            ASSERT_EQ(backward.size(), reference.size()) << block;
            // Lossless formats must match bit for bit in both directions. Lossy ones get a small
            // margin for rounding in the decoder.
            const double tolerance = file.lossless ? 0.0 : 1e-4;
            for (std::size_t i = 0; i < backward.size(); ++i)
                ASSERT_NEAR(backward[i], reference[i], tolerance) << block << " at " << i;
        }
    }
}

TEST(AudioReader, ReverseReaderOfTenFramesInBlocksOfFour)
{
    // Frame i holds i * 100, so a delivered sample identifies its frame: 900 is read as 900/32768,
    // and scaling it back by 32768/100 gives 9.
    std::vector<int16_t> ramp;
    for (int i = 0; i < 10; ++i)
        ramp.push_back(static_cast<int16_t>(i * 100));
    const auto bytes = wav16(1, 8000, ramp);
    auto reader = createAudioReaderFromMemory(bytes.data(), bytes.size(), true);
    float block[4];
    std::vector<std::vector<int>> calls;
    // Ten frames in blocks of four come as 4, 4 and 2. The fourth call checks that the start of
    // the file is reported as 0 frames, not as an error or a repeat.
    for (int call = 0; call < 4; ++call)
    {
        const std::size_t got = reader->readNextBlock(block, 4);
        std::vector<int> frames;
        for (std::size_t i = 0; i < got; ++i)
            frames.push_back(static_cast<int>(std::lround(block[i] * 32768.0f / 100.0f)));
        calls.push_back(frames);
    }
    EXPECT_EQ(calls, (std::vector<std::vector<int>>{{9, 8, 7, 6}, {5, 4, 3, 2}, {1, 0}, {}}));

    auto forward = createAudioReaderFromMemory(bytes.data(), bytes.size(), false);
    // Asking for no frames returns 0 even though the reader still has all ten.
    EXPECT_EQ(forward->readNextBlock(block, 0), 0u);
}

TEST(AudioReader, WavPackIntegersAreScaledFromTheirBitDepth)
{
    // Each value is half of full scale at its depth: 16384/32768, 4194304/8388608 and -64/128. A
    // reader that scaled all depths by the same factor would pass one of them at most.
    for (const auto& [bits, value] :
         {std::pair{16, 16384}, std::pair{24, 4194304}, std::pair{8, -64}})
    {
        const auto bytes = encodeWavPack(1, 22050, bits, false, {value, 0, value});
        auto reader = createAudioReaderFromMemory(bytes.data(), bytes.size(), false);
        ASSERT_EQ(reader->format(), int(DecoderKind::WavPack)) << bits;
        float out[3]{};
        ASSERT_EQ(reader->readNextBlock(out, 3), 3u);
        // Exact comparison is sound here because 0.5 and -0.5 are representable in a float.
        EXPECT_EQ(out[0], value < 0 ? -0.5f : 0.5f) << bits;
        EXPECT_EQ(out[1], 0.0f);
    }
}

TEST(AudioReader, UndecodableInputGivesThePlaceholderAndAnUndetailedFailure)
{
    TempDir dir;
    // The bytes form a valid AIFF, and the same ones open without error from a path at the end of
    // this test. The failure below therefore comes from opening them from memory.
    const auto aiff = aiff16(1, 44100, {1, 2, 3, 4});
    std::error_code error;
    auto fromMemory = createAudioReaderFromMemory(aiff.data(), aiff.size(), true, &error);
    EXPECT_EQ(error.value(), 1) << "there is no AIFF decoder for memory";
    EXPECT_STREQ(error.category().name(), "undetailed");
    EXPECT_EQ(error.message(), "failure");
    // The placeholder keeps the direction that was asked for and reports one channel at 44100 Hz
    // with no frames, so a caller can size buffers and read without a special case.
    EXPECT_EQ(fromMemory->type(), AudioReaderType::Reverse);
    EXPECT_EQ(fromMemory->channels(), 1u);
    EXPECT_EQ(fromMemory->sampleRate(), 44100u);
    EXPECT_EQ(fromMemory->frames(), 0u);
    float out[4];
    EXPECT_EQ(fromMemory->readNextBlock(out, 4), 0u);
    InstrumentInfo info{};
    EXPECT_FALSE(fromMemory->getInstrumentInfo(info));

    const ByteVector text{'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o', '\n'};
    auto garbage = createAudioReader(dir.write("notes.txt", text), false, &error);
    EXPECT_EQ(error, std::error_code(1, undetailed_category()));
    EXPECT_EQ(garbage->type(), AudioReaderType::Forward);
    auto missing = createAudioReader(dir.path("missing.wav"), false, &error);
    EXPECT_EQ(error.value(), 1);
    EXPECT_EQ(missing->frames(), 0u);

    auto good = createAudioReader(dir.write("good.aif", aiff), false, &error);
    // `error` still holds the 1 of the missing file, so this proves that a successful open clears
    // it. The system category is the one a default-constructed std::error_code has.
    EXPECT_FALSE(error);
    EXPECT_EQ(error.category(), std::system_category());
    EXPECT_EQ(undetailed_category().message(0), "success");
}

TEST(AudioReader, FractionalAiffRatesAreTruncated)
{
    TempDir dir;
    // Rounding would give 22051, so .75 tells truncation from rounding.
    auto reader = createAudioReader(dir.write("rate.aif", aiff16(1, 22050.75, {1, 2})), false);
    EXPECT_EQ(reader->format(), int(DecoderKind::Aiff));
    EXPECT_EQ(reader->sampleRate(), 22050u);
}

TEST(AudioReader, ZeroLengthVorbisFailsTheWholeOpen)
{
    TempDir dir;
    const auto path = dir.path("empty.ogg");
    if (!writeWithSndfile(path, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 44100, {}))
        GTEST_SKIP() << "libsndfile writes no empty Vorbis stream";
    DecoderHandle* handle = openDecoderFile(path);
    // EXPECT lets the test run on, so a handle that was opened against expectation is still closed
    // below.
    EXPECT_EQ(handle, nullptr);
    closeDecoder(handle);
}

TEST(AudioReader, InstrumentAndWavetableRecordsComeThroughTheReader)
{
    TempDir dir;
    const auto bytes = wav16(
        1, 44100, {1, 2, 3},
        {chunk("smpl", smplBody(62, 0, {{0, 1, 2, 0}}), false),
         chunk("clm ",
               {'<', '!', '>', '0', '2', '5', '6', ' ', '3', '0', '0', '0', '0', '0', '0', '0'},
               false)});
    // One reader runs forward from a path and the other in reverse from memory: the records have
    // to be the same whatever the source and direction.
    std::vector<AudioReaderPtr> readers;
    readers.push_back(createAudioReader(dir.write("meta.wav", bytes), false));
    readers.push_back(createAudioReaderFromMemory(bytes.data(), bytes.size(), true));
    for (auto& reader : readers)
    {
        InstrumentInfo info{};
        ASSERT_TRUE(reader->getInstrumentInfo(info));
        EXPECT_EQ(info.baseNote, 62);
        // The file stores 2 as the last frame of the loop, and the reader reports one past it.
        EXPECT_EQ(info.loops[0].end, 3u);
        WavetableInfo table{};
        ASSERT_TRUE(reader->getWavetableInfo(table));
        EXPECT_EQ(table.tableSize, 256u);
        EXPECT_EQ(table.tableMode, 3);
    }
}

TEST(AudioReader, TruncatedAndCorruptedFilesNeverReadPastTheirData)
{
    TempDir dir;
    for (const auto& file : encodeAll(dir))
    {
        SCOPED_TRACE(file.name);
        // Every prefix of the header region, then every 97th length.
        std::vector<std::size_t> lengths;
        for (std::size_t n = 0; n < std::min<std::size_t>(file.bytes.size(), 160); ++n)
            lengths.push_back(n);
        for (std::size_t n = 160; n < file.bytes.size(); n += 97)
            lengths.push_back(n);
        // Divisibility by 3 decides whether the size is overwritten and parity decides the
        // direction, so any six successive entries above 8 bytes cover all four combinations.
        for (std::size_t length : lengths)
        {
            ByteVector cut(file.bytes.begin(), file.bytes.begin() + static_cast<long>(length));
            // Lying sizes too: the RIFF, FORM and data sizes set to their maximum.
            if (length > 8 && length % 3 == 0)
                std::fill_n(cut.begin() + 4, 4, uint8_t{0xFF});
            std::unique_ptr<AudioReader> reader;
            if (file.inMemory)
                reader = createAudioReaderFromMemory(cut.data(), cut.size(), length % 2 == 0);
            else
                reader = createAudioReader(dir.write("cut.bin", cut), length % 2 == 0);
            if (file.lossless)
            {
                // The frame count must be bounded by the data that is present, even when the
                // header claims more.
                EXPECT_LE(reader->frames(), testFrames) << length;
            }
            // At least one channel is assumed, so the buffer is never empty.
            std::vector<float> buffer(512 * std::max(1u, reader->channels()));
            std::size_t total = 0;
            // The limit of 64 blocks allows 32768 frames, well above the 7400 accepted below. A
            // reader that never ends thus fails the check instead of hanging the test.
            for (int i = 0; i < 64; ++i)
            {
                const std::size_t got = reader->readNextBlock(buffer.data(), 512);
                if (got == 0)
                    break;
                total += got;
            }
            EXPECT_LE(total, testFrames + 2400) << length;
        }
    }
}
