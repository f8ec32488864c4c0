// Random playheads over tiny samples: whatever the markers, rates, loop modes, fades and block
// sizes, no kernel reads outside the sample's padded buffers or leaves the sample (the same case
// runner as the fuzz target, over a seeded stream of cases).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "../../fuzz/playback_kernels/PlaybackFuzzCase.h"

namespace
{
TEST(PlaybackSweep, RandomCasesOverOneToFortyFrameSamplesStayInside)
{
    std::mt19937 random{20261217};
    std::vector<std::uint8_t> bytes(400);
    for (int n = 0; n < 20000; ++n)
    {
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(random());
        // Every kernel index in turn, tiny samples three times in four.
        bytes[0] = static_cast<std::uint8_t>((bytes[0] & 0x47) | (n % 4 == 0 ? 0x80 : 0));
        bytes[1] = static_cast<std::uint8_t>(n % 32);
        const char* broken = playback_fuzz::runPlaybackFuzzCase(bytes.data(), bytes.size());
        ASSERT_EQ(broken, nullptr) << "case " << n << ": " << broken;
    }
}
} // namespace
