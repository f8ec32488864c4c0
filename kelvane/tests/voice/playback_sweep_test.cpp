// Random playheads over tiny samples: whatever the markers, rates, loop modes, fades and block
// sizes, no kernel reads outside the sample's padded buffers or leaves the sample (the same case
// runner as the fuzz target, over a seeded stream of cases, its buffers flush against
// inaccessible pages so that a stray read faults in a plain build too).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "../../fuzz/playback_kernels/PlaybackFuzzCase.h"
#include "../support/guard_page_buffer.h"

namespace
{
TEST(PlaybackSweep, RandomCasesOverOneToFortyFrameSamplesStayInside)
{
    // Each form of the kernels in turn: the full kernel, plain blocks and the vector runs.
    using klvn::dsp::PlaybackPaths;
    struct Restore
    {
        PlaybackPaths chosen{klvn::dsp::playbackPaths()};
        ~Restore() { klvn::dsp::setPlaybackPaths(chosen); }
    } restore;
    for (const auto paths :
         {PlaybackPaths::fullKernel, PlaybackPaths::plainBlocks, PlaybackPaths::vectorRuns})
    {
        if (!klvn::dsp::setPlaybackPaths(paths))
            continue; // no AVX2 here
        std::mt19937 random{20261217};
        std::vector<std::uint8_t> bytes(400);
        for (int n = 0; n < 20000; ++n)
        {
            for (auto& b : bytes)
                b = static_cast<std::uint8_t>(random());
            // Every kernel index in turn, tiny samples three times in four (the random bits
            // choose the general kernel or one made for an interpolation).
            bytes[0] = static_cast<std::uint8_t>((bytes[0] & 0x5F) | (n % 4 == 0 ? 0x80 : 0));
            bytes[1] = static_cast<std::uint8_t>(n % 32);
            const char* broken = playback_fuzz::runPlaybackFuzzCase(bytes.data(), bytes.size());
            ASSERT_EQ(broken, nullptr)
                << "paths " << static_cast<int>(paths) << ", case " << n << ": " << broken;
        }
    }
}

template <typename T> void expectReadsPastTheSpanToFault()
{
    using klvn::test::GuardPageBuffer;
    const GuardPageBuffer memory;
    for (const auto side : {GuardPageBuffer::Guarded::after, GuardPageBuffer::Guarded::before})
    {
        const volatile T* span = memory.place<T>(5, side);
        EXPECT_EQ(span[0] + span[4], T{}) << "the span itself reads";
        if (side == GuardPageBuffer::Guarded::after)
            EXPECT_DEATH((void)span[5], "");
        else
            EXPECT_DEATH((void)span[-1], "");
    }
}

TEST(PlaybackSweepDeathTest, AReadJustPastTheGuardedSpanFaults)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    expectReadsPastTheSpanToFault<std::int16_t>();
    expectReadsPastTheSpanToFault<float>();
}
} // namespace
