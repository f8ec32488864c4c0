// Samples written out as WAV files of their own (collect folders, monoliths, SFZ exports): the
// exact bytes of both frame kinds, a read back through the WAV reader, and the check that a
// save's sample files are still there.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "sample/Sample.h"
#include "sample/SampleFileExport.h"

namespace
{
namespace fs = std::filesystem;
using klvn::sample::Sample;

// A file that cannot be opened reads as an empty string, so a missing export shows up as a byte
// mismatch in the caller's comparison.
std::string readAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Appends the low bytes of v, lowest first, whatever the host's byte order: 22050 (0x5622) in 2
// bytes becomes 22 56.
void le(std::string& out, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The canonical 44-byte header these files have always had, then the frames.
std::string expectedWav(std::uint16_t format, std::uint16_t channels, std::uint32_t rate,
                        std::uint16_t bits, const std::string& frames)
{
    std::string out = "RIFF";
    // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 24 for the fmt chunk and 8 for
    // the data header make 36. Three mono 16-bit frames give 36 + 6 = 42.
    le(out, static_cast<std::uint32_t>(36 + frames.size()), 4);
    out += "WAVEfmt ";
    le(out, 16, 4);
    le(out, format, 2);
    le(out, channels, 2);
    le(out, rate, 4);
    // Bytes per second, then bytes per frame: stereo 32-bit at 48000 gives 384000 and 8.
    le(out, rate * channels * bits / 8, 4);
    le(out, channels * bits / 8, 2);
    le(out, bits, 2);
    out += "data";
    le(out, static_cast<std::uint32_t>(frames.size()), 4);
    return out + frames;
}

struct Folder
{
    // The process id keeps test processes running at the same time out of each other's folder.
    // Tests within one process reuse the path, so each must be done with it before the next
    // starts.
    Folder() : path(fs::temp_directory_path() / ("klvn-wav-export-" + std::to_string(::getpid())))
    {
        fs::create_directories(path);
    }
    ~Folder()
    {
        // The error_code overload keeps a failed cleanup from throwing out of the destructor,
        // which would end the process.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};
} // namespace

TEST(SampleFileExport, WavBytesOfIntegerAndFloatFrames)
{
    Folder folder;
    // Mono 16-bit: the frames as stored, little-endian.
    Sample mono;
    ASSERT_TRUE(mono.setMeta(1, 22050, 3));
    ASSERT_TRUE(mono.allocateInt16Channel(0, 3));
    const std::int16_t values[3]{1, -2, 32767};
    std::memcpy(mono.getInt16ChannelData(0), values, sizeof values);
    const auto monoFile = folder.path / "mono.wav";
    ASSERT_TRUE(klvn::sample::writeSampleAsWav(mono, monoFile));
    std::string frames;
    // The cast keeps the two's complement bits, so -2 is expected as FE FF.
    for (const auto v : values)
        le(frames, static_cast<std::uint16_t>(v), 2);
    EXPECT_EQ(readAll(monoFile), expectedWav(1, 1, 22050, 16, frames));

    // Stereo float: frames interleaved, each value's bits as stored.
    Sample stereo;
    ASSERT_TRUE(stereo.setMeta(2, 48000, 2));
    ASSERT_TRUE(stereo.allocateFloatChannel(0, 2));
    ASSERT_TRUE(stereo.allocateFloatChannel(1, 2));
    // Negative zero and a subnormal value reveal any conversion on the way out: -0.0f equals 0.0f
    // as a number, but its sign bit differs in the bytes.
    const float left[2]{0.5f, -0.0f}, right[2]{-1.25f, 1e-40f};
    std::memcpy(stereo.getFloatChannelData(0), left, sizeof left);
    std::memcpy(stereo.getFloatChannelData(1), right, sizeof right);
    const auto stereoFile = folder.path / "stereo.wav";
    ASSERT_TRUE(klvn::sample::writeSampleAsWav(stereo, stereoFile));
    frames.clear();
    // Frame by frame, left before right: 0.5, -1.25, -0.0, 1e-40.
    for (int f = 0; f < 2; ++f)
        for (const float v : {left[f], right[f]})
        {
            std::uint32_t bits;
            std::memcpy(&bits, &v, 4);
            le(frames, bits, 4);
        }
    EXPECT_EQ(readAll(stereoFile), expectedWav(3, 2, 48000, 32, frames));

    Sample back;
    ASSERT_TRUE(back.load(stereoFile)) << back.errorText;
    EXPECT_EQ(back.channels, 2);
    EXPECT_EQ(back.frameCount, 2u);
    // The first right value differs from the first left one, 0.5, so swapped channels would fail
    // here.
    EXPECT_EQ(back.getFloatChannelData(1)[0], -1.25f);

    // Nothing in memory to write, and a folder that is not there.
    EXPECT_FALSE(klvn::sample::writeSampleAsWav(Sample{}, folder.path / "empty.wav"));
    // The same sample was written above, so this refusal comes from the absent folder, which the
    // writer does not create.
    EXPECT_FALSE(klvn::sample::writeSampleAsWav(mono, folder.path / "no" / "such.wav"));
}

TEST(SampleFileExport, GoneFilesAndTheirReport)
{
    Folder folder;
    const auto kept = folder.path / "kept.wav";
    // The temporary stream closes at the end of this statement, so the file exists before the
    // first check.
    std::ofstream(kept) << "x";
    Sample wav;
    wav.type = Sample::WAV_FILE;
    wav.path = kept;
    EXPECT_FALSE(klvn::sample::sampleFileIsGone(wav));
    wav.path = folder.path / "gone.wav";
    EXPECT_TRUE(klvn::sample::sampleFileIsGone(wav));
    // Back to the existing file, so that the flag alone decides the result.
    wav.path = kept;
    wav.isMissing = true;
    EXPECT_TRUE(klvn::sample::sampleFileIsGone(wav)) << "missing when it was loaded";
    Sample contained;
    contained.type = Sample::SF2_FILE;
    contained.path = folder.path / "gone.sf2";
    EXPECT_FALSE(klvn::sample::sampleFileIsGone(contained)) << "container files are not examined";

    std::set<fs::path> missing;
    EXPECT_EQ(klvn::sample::missingSampleFilesText("save part 1", {"/a/one.wav"}),
              "Unable to save part 1. A sample file has moved or been deleted since loading, so "
              "nothing was written.\n\n/a/one.wav");
    // Single-digit names sort in number order in the set, so the report lists 0 to 7 and counts 8
    // and 9 as the 2 more.
    for (int i = 0; i < 10; ++i)
        missing.insert("/s/" + std::to_string(i) + ".wav");
    const auto text = klvn::sample::missingSampleFilesText("export part 2 as SFZ", missing);
    // Searching backwards from position 0 can match just at the start of the text.
    EXPECT_EQ(text.rfind("Unable to export part 2 as SFZ. 10 sample files have", 0), 0u);
    EXPECT_NE(text.find("/s/7.wav\n... and 2 more"), std::string::npos) << text;
    EXPECT_EQ(text.find("/s/8.wav"), std::string::npos);
}
