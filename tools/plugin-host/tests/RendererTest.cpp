// The renderer hands on every block as it is made: each frame once, in order, from buffers that
// start silent, with every event in the block that holds its frame.

#include "Renderer.h"
#include "CountingInstance.h"

#include <gtest/gtest.h>

#include <limits>

using namespace plugin_host;
using test_support::CountingInstance;

namespace
{
TimedEvent noteAt(double seconds)
{
    TimedEvent t;
    t.seconds = seconds;
    return t;
}
} // namespace

TEST(Renderer, BlocksReachTheSinkInOrderFromSilentBuffersWithTheirEvents)
{
    CountingInstance instance;
    RenderOptions options;
    options.randomBlocks = true;
    options.blockSize = 1024;
    options.seed = 3;
    options.seconds = 1.0;
    const std::vector<TimedEvent> timeline = {noteAt(0.0),
                                              noteAt(0.01),
                                              noteAt(0.5),
                                              noteAt(0.999),
                                              noteAt(1.0),
                                              noteAt(1e9),
                                              noteAt(std::numeric_limits<double>::infinity())};

    const auto ports = instance.audioOutputs();
    uint64_t at = 0, block = 0, mismatches = 0;
    const RenderResult result =
        render(instance, timeline, options,
               [&](const OutputBuffers& b, uint32_t n)
               {
                   ASSERT_EQ(b.ports.size(), ports.size());
                   for (size_t p = 0; p < ports.size(); ++p)
                   {
                       ASSERT_EQ(b.ports[p].size(), ports[p].channelCount);
                       const bool written = !(p == 1 && block % 2 == 1);
                       for (size_t c = 0; c < b.ports[p].size(); ++c)
                           for (uint32_t i = 0; i < n; ++i)
                               mismatches +=
                                   b.ports[p][c][i] !=
                                   (written ? CountingInstance::sample(p, c, at + i) : 0.0f);
                   }
                   at += n;
                   ++block;
               });
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(result.frames, 48000u);
    EXPECT_EQ(at, 48000u);
    EXPECT_GT(block, 50u); // random sizes up to 1024
    // Events at or after the end, even at an infinite time, never arrive.
    EXPECT_EQ(instance.eventFrames, (std::vector<uint64_t>{0, 480, 24000, 47952}));
}
