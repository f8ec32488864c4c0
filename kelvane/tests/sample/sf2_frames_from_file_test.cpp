// SF2 sample frames read from the file straight into the sample must be the very frames the SF2
// library delivers, for every sample of the installed General MIDI fonts, and a file read that
// does not hold the sample data must leave the load on the library's path.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <libgig/SF.h>
#include <vector>
#include <unistd.h>

#include "infrastructure/ReadOnlyFile.h"
#include "sample/Sample.h"

namespace
{
using klvn::sample::Sample;

void expectSameFrames(const Sample& a, const Sample& b, int index)
{
    ASSERT_EQ(a.sampleLength, b.sampleLength) << "sample " << index;
    ASSERT_EQ(a.channels, b.channels) << "sample " << index;
    const auto* x = a.getInt16ChannelData(0);
    const auto* y = b.getInt16ChannelData(0);
    ASSERT_EQ(x == nullptr, y == nullptr) << "sample " << index;
    if (x)
        EXPECT_EQ(std::memcmp(x, y, sizeof(std::int16_t) * a.sampleLength), 0)
            << "sample " << index;
}

class SF2FramesFromTheFile : public ::testing::TestWithParam<const char*>
{
};

TEST_P(SF2FramesFromTheFile, EveryFrameMatchesTheLibrary)
{
    const std::filesystem::path path = GetParam();
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << path << " is not installed";
    RIFF::File riff(path.string());
    sf2::File font(&riff);
    klvn::infrastructure::ReadOnlyFile reader(path);
    ASSERT_TRUE(reader.isOpen());
    int mono{0}, sides{0};
    for (int i = 0; i < font.GetSampleCount(); ++i)
    {
        Sample library, read;
        const bool a = library.loadFromSF2(path, &font, i);
        const bool b = read.loadFromSF2(path, &font, i, &reader);
        ASSERT_EQ(a, b) << "sample " << i;
        if (!a)
            continue;
        expectSameFrames(library, read, i);
        const auto type = font.GetSample(i)->SampleType;
        mono += type == sf2::Sample::MONO_SAMPLE;
        sides += type == sf2::Sample::LEFT_SAMPLE || type == sf2::Sample::RIGHT_SAMPLE;
    }
    EXPECT_GT(mono, 0);
    // FluidR3_GM holds stereo pairs; TimGM6mb none.
    if (path.filename() == "FluidR3_GM.sf2")
        EXPECT_GT(sides, 0) << "both sides of stereo pairs compared";

    // A file read too short to hold the sample data chunk (not the one the library parsed):
    // the library reads the frames.
    const auto head = std::filesystem::temp_directory_path() /
                      ("kelvane-sf2-head-" + std::to_string(::getpid()) + ".sf2");
    {
        std::vector<char> bytes(4096);
        std::ifstream(path, std::ios::binary).read(bytes.data(), 4096);
        std::ofstream(head, std::ios::binary).write(bytes.data(), 4096);
    }
    klvn::infrastructure::ReadOnlyFile shortReader(head);
    for (int i = 0; i < std::min(font.GetSampleCount(), 8); ++i)
    {
        Sample library, truncated;
        ASSERT_EQ(library.loadFromSF2(path, &font, i),
                  truncated.loadFromSF2(path, &font, i, &shortReader));
        expectSameFrames(library, truncated, i);
    }
    std::filesystem::remove(head);
}

INSTANTIATE_TEST_SUITE_P(GeneralMidiFonts, SF2FramesFromTheFile,
                         ::testing::Values("/usr/share/sounds/sf2/TimGM6mb.sf2",
                                           "/usr/share/sounds/sf2/FluidR3_GM.sf2"));
} // namespace
