// The preview voice measured on its blocks: a file at its own pitch at another engine rate, its
// end, the toggle of starting what plays, the amplitude law, mono to both sides, and the engine
// adding it to the main output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "../engine/render_test_support.h"
#include "dsp/SincTable.h"
#include "voice/PreviewVoice.h"

using namespace klvn;

namespace
{
// The preview plays through the sinc kernel, whose table the engine builds at start.
const bool sincTableBuilt = []
{
    dsp::sincTable.initialize();
    return true;
}();
} // namespace

namespace
{
std::shared_ptr<sample::Sample> sineAt(std::uint32_t rate, double hz, int channels,
                                       std::uint32_t frames, const char* digest)
{
    auto s = test::makeSample(
        frames, channels,
        [=](int, std::uint32_t i)
        { return 0.5f * static_cast<float>(std::sin(2.0 * M_PI * hz * i / rate)); },
        rate);
    std::strcpy(s->id.md5.data(), digest);
    return s;
}

// Whether `out` holds the frames of channel 0 of `s` in order, from output sample 0 or 1 on
// (the playback kernel may start one frame before the first), exactly away from the ends.
bool holdsFrames(const std::vector<float>& out, const sample::Sample& s, std::size_t count)
{
    const float* d = s.getFloatChannelData(0);
    for (std::size_t lead : {0u, 1u})
    {
        bool all{out.size() >= count + lead};
        for (std::size_t i = 0; all && i < count; ++i)
        {
            // The sinc kernel reproduces frames exactly once its taps are inside the sample;
            // at the hard start and end its taps read the zero margin.
            const bool edge = i < 8 || i + 8 >= count;
            all = std::fabs(out[i + lead] - d[i]) < (edge ? 0.02f : 1e-6f);
        }
        if (all)
            return true;
    }
    return false;
}

std::vector<float> renderPreview(voice::PreviewVoice& p, int blocks,
                                 std::vector<float>* right = nullptr)
{
    std::vector<float> left;
    for (int b = 0; b < blocks && p.isActive; ++b)
    {
        p.processPreview();
        left.insert(left.end(), p.output[0], p.output[0] + 16);
        if (right)
            right->insert(right->end(), p.output[1], p.output[1] + 16);
    }
    return left;
}

TEST(PreviewVoice, AFilePlaysAtItsOwnPitchAtAnotherEngineRate)
{
    voice::PreviewVoice p;
    p.setSampleRate(44100.0);
    p.startPreview(sineAt(48000, 1000.0, 2, 48000, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"), 1.f);
    EXPECT_EQ(static_cast<std::int64_t>(p.increment() * 16777216.0),
              static_cast<std::int64_t>(48000.0 * 16777216.0 / 44100.0));
    const auto left = renderPreview(p, 1000);
    // frequencyOf counts at 48 kHz; the blocks here are at 44.1 kHz.
    EXPECT_NEAR(test::frequencyOf(left, 64) * 44100.0 / 48000.0, 1000.0, 2.0);
}

TEST(PreviewVoice, ItStopsAtTheEndOfTheSampleAndLetsItGo)
{
    voice::PreviewVoice p;
    p.setSampleRate(48000.0);
    auto s = sineAt(48000, 1000.0, 1, 1000, "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
    p.startPreview(s, 1.f);
    EXPECT_EQ(s.use_count(), 2);
    std::vector<float> right;
    const auto left = renderPreview(p, 1000, &right);
    EXPECT_FALSE(p.isActive);
    EXPECT_TRUE(p.stateChanged);
    EXPECT_EQ(s.use_count(), 1);
    // Every frame was heard once, in order, and nothing after the last; it ends within two
    // blocks of the last frame.
    EXPECT_LE(left.size(), static_cast<std::size_t>(1000 + 32 + 16));
    EXPECT_EQ(left, right); // mono: the same on both sides
    EXPECT_TRUE(holdsFrames(left, *s, 1000));
    for (std::size_t i = 1002; i < left.size(); ++i)
        ASSERT_EQ(left[i], 0.f) << i;
}

TEST(PreviewVoice, StartingWhatPlaysStopsItAndStartingAgainPlaysFromTheStart)
{
    voice::PreviewVoice p;
    p.setSampleRate(48000.0);
    auto s = sineAt(48000, 1000.0, 2, 48000, "cccccccccccccccccccccccccccccccc");
    p.startPreview(s, 1.f);
    renderPreview(p, 10);
    p.stateChanged = false;
    p.startPreview(s, 1.f);
    EXPECT_FALSE(p.isActive);
    EXPECT_TRUE(p.stateChanged);
    EXPECT_EQ(p.currentSample(), nullptr);
    p.startPreview(s, 1.f);
    ASSERT_TRUE(p.isActive);
    EXPECT_TRUE(holdsFrames(renderPreview(p, 4), *s, 60));
    // Another sample switches at once.
    auto other = sineAt(48000, 500.0, 2, 48000, "dddddddddddddddddddddddddddddddd");
    p.startPreview(other, 1.f);
    EXPECT_TRUE(p.isActive);
    EXPECT_EQ(p.currentSample(), other.get());
    p.stopPreview();
    EXPECT_FALSE(p.isActive);
}

TEST(PreviewVoice, TheAmplitudeIsACubeLawAndTheEngineAddsThePreviewToTheMainOutput)
{
    test::RenderRig rig;
    auto s = test::makeDC(0.8f, 1, 4800);
    std::strcpy(s->id.md5.data(), "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee");
    auto& p = *rig.e.previewVoice;
    p.startPreview(s, 0.5f);
    std::vector<float> left;
    std::vector<float> right;
    rig.render(4, &left, &right);
    EXPECT_NEAR(left.back(), 0.8f * 0.125f, 1e-6f);
    EXPECT_NEAR(right.back(), 0.8f * 0.125f, 1e-6f);
    p.setPreviewAmplitude(1.f);
    rig.render(1, &left);
    EXPECT_NEAR(left.back(), 0.8f, 1e-6f);
    rig.render(400, &left);
    EXPECT_FALSE(p.isActive);
    EXPECT_EQ(left.back(), 0.f);
}
} // namespace
