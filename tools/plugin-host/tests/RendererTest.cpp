// The renderer hands on every block as it is made: each frame once, in order, from buffers that
// start silent, with every event in the block that holds its frame.

#include "Renderer.h"
#include "CountingInstance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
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

namespace
{
// Writes silence but for one value at one absolute frame of one channel; or, `constant`, that
// value over the whole block holding the frame, the channel marked constant there.
class OneValueInstance : public CountingInstance
{
  public:
    OneValueInstance(float value, uint64_t frame, size_t port, size_t channel, bool constant)
        : value(value), frame(frame), port(port), channel(channel), constant(constant)
    {
    }
    void process(const std::vector<InputEvent>&, uint32_t frames, OutputBuffers& outputs) override
    {
        outputs.constantMasks[port] = 0;
        if (frame >= position && frame < position + frames)
        {
            float* out = outputs.ports[port][channel];
            if (constant)
            {
                std::fill(out, out + frames, value);
                outputs.constantMasks[port] = uint64_t{1} << channel;
            }
            else
                out[frame - position] = value;
        }
        position += frames;
    }
    float value;
    uint64_t frame;
    size_t port, channel;
    bool constant;
};
} // namespace

TEST(Renderer, ANonFiniteSampleStopsTheRenderNamingItsFrameAndChannel)
{
    struct Case
    {
        float value;
        bool finite;
    };
    const Case cases[] = {{std::numeric_limits<float>::quiet_NaN(), false},
                          {-std::numeric_limits<float>::quiet_NaN(), false},
                          {std::numeric_limits<float>::infinity(), false},
                          {-std::numeric_limits<float>::infinity(), false},
                          {std::numeric_limits<float>::max(), true},
                          {-std::numeric_limits<float>::max(), true},
                          {std::numeric_limits<float>::denorm_min(), true},
                          {-0.0f, true}};
    RenderOptions options;
    options.blockSize = 100;
    options.seconds = 0.01; // 480 frames at the default rate
    for (const auto& c : cases)
        for (const bool constant : {false, true})
        {
            SCOPED_TRACE(c.value);
            SCOPED_TRACE(constant ? "the channel marked constant" : "one sample");
            OneValueInstance instance(c.value, 437, 2, 1, constant);
            uint64_t frames = 0;
            const auto run = [&] {
                render(instance, {}, options,
                       [&](const OutputBuffers&, uint32_t n) { frames += n; });
            };
            if (c.finite)
            {
                EXPECT_NO_THROW(run());
                EXPECT_EQ(frames, 480u);
                continue;
            }
            try
            {
                run();
                ADD_FAILURE() << "no error";
            }
            catch (const HostError& e)
            {
                const std::string text = e.what();
                EXPECT_NE(text.find("non-finite"), std::string::npos) << text;
                // A constant channel is faulty from its block's first frame on.
                const std::string where = constant ? "at frame 400" : "at frame 437";
                EXPECT_NE(text.find(where + ", output port 2, channel 1"), std::string::npos)
                    << text;
            }
            // The blocks before the faulty one reached the sink; the faulty one did not.
            EXPECT_EQ(frames, 400u);
        }
}

namespace
{
// Writes every channel in blocks 0, 3, 6, ..., the zero `zero` (of either sign) in blocks 1, 4,
// 7, ... (with every channel marked constant when `marks`) and nothing in blocks 2, 5, 8, ...: a
// block that finds its buffers silent must still hand on positive zeros, over all its frames,
// whatever the blocks before wrote.
class ZeroWritingInstance : public CountingInstance
{
  public:
    ZeroWritingInstance(float zero, bool marks) : zero(zero), marks(marks) {}
    void process(const std::vector<InputEvent>&, uint32_t frames, OutputBuffers& outputs) override
    {
        for (size_t p = 0; p < outputs.ports.size(); ++p)
        {
            const bool constant = marks && blocks % 3 == 1;
            outputs.constantMasks[p] = constant ? (uint64_t{1} << outputs.ports[p].size()) - 1 : 0;
            if (blocks % 3 != 2)
                for (size_t c = 0; c < outputs.ports[p].size(); ++c)
                    for (uint32_t i = 0; i < frames; ++i)
                        outputs.ports[p][c][i] =
                            blocks % 3 == 0 ? sample(p, c, position + i) : zero;
        }
        position += frames;
        ++blocks;
    }
    float zero;
    bool marks;
};
} // namespace

TEST(Renderer, AnUnwrittenBlockReadsPositiveZerosAfterBlocksOfZerosOfEitherSign)
{
    RenderOptions options;
    options.randomBlocks = true;
    options.blockSize = 512;
    options.seed = 11;
    options.seconds = 0.5;
    for (const float zero : {0.0f, -0.0f})
        for (const bool marks : {false, true})
        {
            SCOPED_TRACE(zero);
            SCOPED_TRACE(marks ? "zeros marked constant" : "zeros unmarked");
            ZeroWritingInstance instance(zero, marks);
            uint64_t at = 0, block = 0, mismatches = 0;
            render(instance, {}, options,
                   [&](const OutputBuffers& b, uint32_t n)
                   {
                       for (size_t p = 0; p < b.ports.size(); ++p)
                           for (size_t c = 0; c < b.ports[p].size(); ++c)
                               for (uint32_t i = 0; i < n; ++i)
                               {
                                   const float expected =
                                       block % 3 == 0 ? CountingInstance::sample(p, c, at + i)
                                                      : (block % 3 == 1 ? zero : 0.0f);
                                   mismatches += std::bit_cast<uint32_t>(b.ports[p][c][i]) !=
                                                 std::bit_cast<uint32_t>(expected);
                               }
                       at += n;
                       ++block;
                   });
            EXPECT_EQ(mismatches, 0u);
            EXPECT_GT(block, 30u); // random sizes up to 512, shorter and longer blocks in turn
        }
}
