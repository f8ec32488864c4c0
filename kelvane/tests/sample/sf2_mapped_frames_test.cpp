// SF2 sample frames read from a mapping of the file must be the very frames the SF2 library
// delivers, for every sample of the installed General MIDI fonts, and a mapping that does not
// hold the sample data must leave the load on the library's path.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <libgig/SF.h>

#include "infrastructure/FileMapView.h"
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

class SF2MappedFrames : public ::testing::TestWithParam<const char*>
{
};

TEST_P(SF2MappedFrames, EveryFrameMatchesTheLibrary)
{
    const std::filesystem::path path = GetParam();
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << path << " is not installed";
    RIFF::File riff(path.string());
    sf2::File font(&riff);
    const klvn::infrastructure::FileMapView view(path);
    ASSERT_TRUE(view.isMapped());
    int mono{0}, sides{0};
    for (int i = 0; i < font.GetSampleCount(); ++i)
    {
        Sample library, mapped;
        const bool a = library.loadFromSF2(path, &font, i);
        const bool b = mapped.loadFromSF2(path, &font, i, view.data(), view.dataSize());
        ASSERT_EQ(a, b) << "sample " << i;
        if (!a)
            continue;
        expectSameFrames(library, mapped, i);
        const auto type = font.GetSample(i)->SampleType;
        mono += type == sf2::Sample::MONO_SAMPLE;
        sides += type == sf2::Sample::LEFT_SAMPLE || type == sf2::Sample::RIGHT_SAMPLE;
    }
    EXPECT_GT(mono, 0);
    // FluidR3_GM holds stereo pairs; TimGM6mb none.
    if (path.filename() == "FluidR3_GM.sf2")
        EXPECT_GT(sides, 0) << "both sides of stereo pairs compared";

    // A mapping too short to hold the sample data chunk: the library reads the frames.
    for (int i = 0; i < std::min(font.GetSampleCount(), 8); ++i)
    {
        Sample library, truncated;
        ASSERT_EQ(library.loadFromSF2(path, &font, i),
                  truncated.loadFromSF2(path, &font, i, view.data(), 4096));
        expectSameFrames(library, truncated, i);
    }
}

INSTANTIATE_TEST_SUITE_P(GeneralMidiFonts, SF2MappedFrames,
                         ::testing::Values("/usr/share/sounds/sf2/TimGM6mb.sf2",
                                           "/usr/share/sounds/sf2/FluidR3_GM.sf2"));
} // namespace
