// The kernels' faster forms against the full kernel: plain blocks and the AVX2 runs must give
// the full kernel's output and playhead bit for bit (the float sinc's vector form, which sums in
// another order, within -120 dBFS), over full-scale noise samples (every tap and sub-phase of
// the sinc counts), every kernel and interpolation, rates from 1/16 to 16 and beyond the runs'
// step limit, block sizes of 3 to 333 frames and sizes moving every block, rates moving every
// block, markers edited and loops released mid-note. The kernels made for one interpolation must
// match too, with a one-channel kernel's copy into the right output, and for a playhead of another
// interpolation.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "dsp/SamplePlayback.h"
#include "dsp/SincTable.h"
#include "playback_test_support.h"

namespace playback_paths_test
{
using namespace klvn::dsp;
using playback_test::PaddedChannel;

struct PathsCase
{
    int frames, start, end, loopStart, loopEnd, fade;
    bool reverse;
};

// A loop inside the sample, one from frame 0 to the end (the seam copies), a crossfaded loop,
// a play region whose loop starts before it, a reverse start, and two loops whose last frames
// lie within 16 frames of the sample's end (their windows there are copied across the seam):
// one ending 8 frames before it, and one of 12 frames ending at it, shorter than the copies'
// reach; and long loops whose copies take 8, 20 and 24 of their last frames (ending 16 and 4
// frames before the sample's end, and at it).
constexpr std::array<PathsCase, 10> layouts{{
    {600, 0, 600, 100, 500, 0, false},
    {300, 0, 300, 0, 300, 0, false},
    {600, 20, 580, 200, 520, 64, false},
    {400, 100, 390, 40, 300, 32, false},
    {500, 0, 500, 120, 400, 0, true},
    {560, 0, 560, 480, 552, 0, false},
    {400, 0, 400, 388, 400, 0, false},
    {600, 0, 600, 300, 584, 0, false},
    {600, 0, 600, 150, 596, 0, false},
    {500, 0, 500, 200, 500, 0, false},
}};

struct Rendered
{
    std::vector<float> left, right;
    std::vector<SamplePlayhead> states;
};

// Which kernel renders: the general one of the index, or the one made for an interpolation
// (the playhead's own or another), asked to copy a one-channel output into the right one.
enum class KernelChoice
{
    general,
    madeForItsInterpolation,
    madeForAnotherInterpolation,
};

template <typename T>
Rendered render(PlaybackPaths paths, int index, int interpolation, std::int64_t increment,
                const PathsCase& c, int blockSize, const PaddedChannel<T>& l,
                const PaddedChannel<T>& r, KernelChoice choice = KernelChoice::general)
{
    EXPECT_TRUE(setPlaybackPaths(paths) || paths == PlaybackPaths::vectorRuns);
    PlayheadStart s;
    s.start = c.start;
    s.end = c.end;
    s.loopStart = c.loopStart;
    s.loopEnd = c.loopEnd;
    s.looping = (index & 4) != 0;
    s.reverse = c.reverse;
    s.loopFade = c.fade;
    s.interpolation = interpolation;
    s.increment = increment;
    s.blockSize = static_cast<std::int16_t>(blockSize);
    SamplePlayhead ph;
    startPlayhead(ph, s, c.frames);
    PlaybackBuffers b;
    b.channel0 = l.data();
    b.channel1 = r.data();
    b.sampleFrames = c.frames;
    b.copyMonoToRight = choice != KernelChoice::general;
    const auto kernel = choice == KernelChoice::general ? playbackKernelAt(index)
                        : choice == KernelChoice::madeForItsInterpolation
                            ? playbackKernelAt(index, interpolation)
                            : playbackKernelAt(index, (interpolation + 1) % 5);
    constexpr int total{1600};
    Rendered out;
    out.left.assign(total + 333, 0.f);
    out.right.assign(total + 333, 0.f);
    // Block size 0: the size moves every block, and a conditional loop is let go for a block now
    // and then before its release.
    constexpr std::array<int, 6> varyingSizes{16, 32, 8, 24, 16, 5};
    const int editBlock = blockSize > 0 ? total / blockSize / 2 : 48;
    for (int at = 0, block = 0, size = 0; at < total; at += size, ++block)
    {
        size = blockSize > 0 ? blockSize : varyingSizes[block % varyingSizes.size()];
        ph.blockSize = static_cast<std::int16_t>(size);
        b.outputLeft = out.left.data() + at;
        b.outputRight = out.right.data() + at;
        // A conditional loop is released two thirds of the way through; halfway the markers
        // are edited (the loop shrinks towards its middle, the play region ends earlier).
        ph.keepLooping = at < total * 2 / 3 && (blockSize > 0 || block % 5 != 2);
        if (block == editBlock)
        {
            const int quarter = (c.loopEnd - c.loopStart) / 4;
            updatePlaybackBounds(ph, c.start, c.end - 7, c.loopStart + quarter, c.loopEnd - quarter,
                                 s.looping, (index & 2) != 0, (index & 1) != 0);
        }
        // From a quarter of the way on the rate moves every block, as under a pitch bend, but
        // for the blocks around the edit (which must drop what the kernel planned for the old
        // markers).
        if (at >= total / 4 && (at < total * 3 / 8 || at >= total * 5 / 8))
            ph.increment = increment + (block % 3) * (increment / 64);
        kernel(ph, b);
        out.states.push_back(ph);
    }
    setPlaybackPaths(PlaybackPaths::vectorRuns);
    return out;
}

// What a block leaves in the playhead for the next block and for the voice.
auto stateOf(const SamplePlayhead& p)
{
    return std::make_tuple(p.position, p.fraction, p.direction, p.lastDirection, p.finished,
                           p.loopCount, p.inLoop, p.hasLooped);
}

// The largest difference between the float sinc's vector form and the full kernel.
float worstFloatSinc{0.f};

template <typename T> void compareAllPaths(std::mt19937& random)
{
    std::uniform_int_distribution<int> noise(-32768, 32767);
    const std::array<double, 8> ratios{1.0 / 16, 0.37, 1.0, 1.0075369, 1.4142, 3.3, 16.0, 70000.0};
    const std::array<int, 5> blockSizes{3, 16, 32, 333, 0};
    for (const auto& c : layouts)
    {
        PaddedChannel<T> l(c.frames), r(c.frames);
        for (int j = 0; j < c.frames; ++j)
        {
            const int a = noise(random), b = noise(random);
            if constexpr (std::is_same_v<T, float>)
            {
                l[j] = static_cast<float>(a) / 32768.f;
                r[j] = static_cast<float>(b) / 32768.f;
            }
            else
            {
                l[j] = static_cast<std::int16_t>(a);
                r[j] = static_cast<std::int16_t>(b);
            }
        }
        const int layoutBits = std::is_same_v<T, float> ? 8 : 0;
        for (int stereo : {0, 16})
            for (int mode : {0, 4, 5, 6, 7})
                for (int interpolation = 0; interpolation < 5; ++interpolation)
                    for (double ratio : ratios)
                        for (int blockSize : blockSizes)
                        {
                            const int index = stereo + layoutBits + mode;
                            const auto increment = static_cast<std::int64_t>(ratio * (1 << 24));
                            SCOPED_TRACE(
                                "kernel " + std::to_string(index) + ", interpolation " +
                                std::to_string(interpolation) + ", ratio " + std::to_string(ratio) +
                                ", block " + std::to_string(blockSize) + ", loop " +
                                std::to_string(c.loopStart) + ".." + std::to_string(c.loopEnd));
                            const Rendered full =
                                render<T>(PlaybackPaths::fullKernel, index, interpolation,
                                          increment, c, blockSize, l, r);
                            for (const auto& [paths, choice] :
                                 {std::pair{PlaybackPaths::plainBlocks, KernelChoice::general},
                                  std::pair{PlaybackPaths::vectorRuns, KernelChoice::general},
                                  std::pair{PlaybackPaths::plainBlocks,
                                            KernelChoice::madeForItsInterpolation},
                                  std::pair{PlaybackPaths::vectorRuns,
                                            KernelChoice::madeForItsInterpolation},
                                  std::pair{PlaybackPaths::vectorRuns,
                                            KernelChoice::madeForAnotherInterpolation}})
                            {
                                SCOPED_TRACE("paths " + std::to_string(static_cast<int>(paths)) +
                                             ", kernel choice " +
                                             std::to_string(static_cast<int>(choice)));
                                const Rendered fast =
                                    render<T>(paths, index, interpolation, increment, c, blockSize,
                                              l, r, choice);
                                // A one-channel kernel asked to copy writes its left output
                                // into the right one, else leaves it alone.
                                const bool copied = stereo == 0 && choice != KernelChoice::general;
                                if (copied)
                                    ASSERT_EQ(std::memcmp(fast.left.data(), fast.right.data(),
                                                          fast.left.size() * sizeof(float)),
                                              0);
                                if (std::is_same_v<T, float> && interpolation == 0 &&
                                    paths == PlaybackPaths::vectorRuns)
                                {
                                    // The float sinc's vector form sums in another order.
                                    for (std::size_t i = 0; i < full.left.size(); ++i)
                                    {
                                        worstFloatSinc = std::max(
                                            {worstFloatSinc, std::fabs(full.left[i] - fast.left[i]),
                                             copied ? 0.f
                                                    : std::fabs(full.right[i] - fast.right[i])});
                                    }
                                    ASSERT_LT(worstFloatSinc, 1e-6f);
                                }
                                else
                                {
                                    ASSERT_EQ(std::memcmp(full.left.data(), fast.left.data(),
                                                          full.left.size() * sizeof(float)),
                                              0);
                                    if (!copied)
                                        ASSERT_EQ(std::memcmp(full.right.data(), fast.right.data(),
                                                              full.right.size() * sizeof(float)),
                                                  0);
                                }
                                for (std::size_t k = 0; k < full.states.size(); ++k)
                                    ASSERT_EQ(stateOf(full.states[k]), stateOf(fast.states[k]))
                                        << "after block " << k;
                                if (::testing::Test::HasFailure())
                                    return;
                            }
                        }
    }
}

TEST(PlaybackPathsTest, PlainBlocksAndVectorRunsMatchTheFullKernel)
{
    sincTable.initialize();
    std::mt19937 random{20261218};
    compareAllPaths<std::int16_t>(random);
    if (::testing::Test::HasFailure())
        return;
    compareAllPaths<float>(random);
    std::printf("float sinc, vector form against the full kernel: %.1f dBFS at most\n",
                20.0 * std::log10(std::max(worstFloatSinc, 1e-30f)));
}

// One note's changes, each for 40 blocks of 16 frames: what the kernel decided for the blocks
// across the loop's end must follow each of them. Each phase starts the playhead again on a
// sample (with its loop counters as constructed), edits its markers in place, or only moves its
// rate.
enum class LoopEndChange
{
    start,
    markers,
    rate,
};
struct LoopEndPhase
{
    LoopEndChange change;
    int sample; // 0: 400 frames, 1: 600 frames
    int loopStart, loopEnd, fade;
    double ratio;
};
constexpr std::array<LoopEndPhase, 10> loopEndPhases{{
    // A loop ending 4 frames before the sample's end, moved to within 8 frames of the sample's
    // start and back.
    {LoopEndChange::start, 0, 200, 396, 0, 1.0},
    {LoopEndChange::markers, 0, 4, 396, 0, 1.0},
    {LoopEndChange::markers, 0, 200, 396, 0, 1.0},
    // A step beyond the plain blocks' limit, and back.
    {LoopEndChange::rate, 0, 200, 396, 0, 70000.0},
    {LoopEndChange::rate, 0, 200, 396, 0, 1.0},
    // A loop of 12 frames, stepped by more than its length and within it again.
    {LoopEndChange::markers, 0, 384, 396, 0, 1.0},
    {LoopEndChange::rate, 0, 384, 396, 0, 16.0},
    {LoopEndChange::rate, 0, 384, 396, 0, 1.4142},
    // Another sample whose loop crossfades, and one whose loop ends at the sample's end.
    {LoopEndChange::start, 1, 300, 596, 64, 1.0},
    {LoopEndChange::start, 1, 300, 600, 0, 0.37},
}};

// The blocks of a forward loop across its end, rendered through the vector runs with the kernel's
// decisions kept from block to block, against the full kernel, bit for bit, through edited
// markers, moved rates and a playhead started again on another sample; one- and two-channel
// kernels, the one-channel one also copying into the right output.
TEST(PlaybackPathsTest, LoopEndBlocksFollowEditedMarkersRatesAndSamples)
{
    sincTable.initialize();
    std::mt19937 random{20261230};
    std::uniform_int_distribution<int> noise(-32768, 32767);
    std::array<PaddedChannel<std::int16_t>, 2> left{PaddedChannel<std::int16_t>(400),
                                                    PaddedChannel<std::int16_t>(600)};
    std::array<PaddedChannel<std::int16_t>, 2> right{PaddedChannel<std::int16_t>(400),
                                                     PaddedChannel<std::int16_t>(600)};
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < left[k].frames(); ++j)
        {
            left[k][j] = static_cast<std::int16_t>(noise(random));
            right[k][j] = static_cast<std::int16_t>(noise(random));
        }
    constexpr int blockSize{16}, blocksPerPhase{40};
    for (const auto& [index, copy] :
         {std::pair{6, false}, std::pair{6, true}, std::pair{22, false}})
    {
        SCOPED_TRACE("kernel " + std::to_string(index) + (copy ? ", copying" : ""));
        const auto kernel =
            copy ? playbackKernelAt(index, interpolationSinc) : playbackKernelAt(index);
        SamplePlayhead fast, full;
        PlaybackBuffers fastOut, fullOut;
        std::array<float, blockSize> fastL{}, fastR{}, fullL{}, fullR{};
        fastOut.outputLeft = fastL.data();
        fastOut.outputRight = fastR.data();
        fullOut.outputLeft = fullL.data();
        fullOut.outputRight = fullR.data();
        fastOut.copyMonoToRight = fullOut.copyMonoToRight = copy;
        for (std::size_t phase = 0; phase < loopEndPhases.size(); ++phase)
        {
            const LoopEndPhase& c = loopEndPhases[phase];
            const int frames = left[c.sample].frames();
            for (PlaybackBuffers* b : {&fastOut, &fullOut})
            {
                b->channel0 = left[c.sample].data();
                b->channel1 = right[c.sample].data();
                b->sampleFrames = frames;
            }
            for (SamplePlayhead* ph : {&fast, &full})
            {
                if (c.change == LoopEndChange::start)
                {
                    PlayheadStart s;
                    s.end = frames;
                    s.loopStart = c.loopStart;
                    s.loopEnd = c.loopEnd;
                    s.looping = true;
                    s.loopFade = c.fade;
                    s.blockSize = blockSize;
                    ph->loopCount = -1;
                    ph->hasLooped = false;
                    startPlayhead(*ph, s, frames);
                }
                else if (c.change == LoopEndChange::markers)
                    updatePlaybackBounds(*ph, 0, frames, c.loopStart, c.loopEnd, true, true, false);
                ph->increment = static_cast<std::int64_t>(c.ratio * (1 << 24));
            }
            for (int block = 0; block < blocksPerPhase; ++block)
            {
                ASSERT_TRUE(setPlaybackPaths(PlaybackPaths::fullKernel));
                kernel(full, fullOut);
                setPlaybackPaths(PlaybackPaths::vectorRuns);
                kernel(fast, fastOut);
                ASSERT_EQ(std::memcmp(fullL.data(), fastL.data(), sizeof(fullL)), 0)
                    << "phase " << phase << ", block " << block;
                ASSERT_EQ(std::memcmp(fullR.data(), fastR.data(), sizeof(fullR)), 0)
                    << "phase " << phase << ", block " << block;
                ASSERT_EQ(stateOf(full), stateOf(fast)) << "phase " << phase << ", block " << block;
            }
        }
    }
}

// A short loop's layout: the sample's length and the loop's markers.
struct ShortLoop
{
    int frames, loopStart, loopEnd;
};
// Loops of 1, 2, 3 and 40 frames in a sample of 300, ending on a block's boundary and inside a
// block; and loops that start within 8 frames of the sample's start, whose windows there read
// copies of the loop's end once it has wrapped: samples of 16 to 343 frames with the whole sample
// but its first frame and last 6 looped, as General MIDI banks hold their waveforms, and loops
// from frames 0, 3 and 7 in a longer one.
std::vector<ShortLoop> shortLoops()
{
    std::vector<ShortLoop> loops;
    for (const int length : {1, 2, 3, 40})
        for (const int loopEnd : {96, 101, 107, 296, 300})
            loops.push_back({300, loopEnd - length, loopEnd});
    for (const int frames : {16, 27, 48, 90, 343})
        loops.push_back({frames, 1, frames - 6});
    for (const auto& [loopStart, loopEnd] :
         {std::pair{0, 40}, std::pair{3, 60}, std::pair{7, 47}, std::pair{2, 300}})
        loops.push_back({300, loopStart, loopEnd});
    return loops;
}

// Short forward loops, which cross their end in many blocks or several times in one (the
// layouts above), stepped within the loop's length and beyond it, at a steady rate and at one
// moving every block, rendered through the vector runs against the full kernel bit for bit at
// block sizes of 8 to 32 frames; one- and two-channel kernels, plain and conditional loops, the
// one-channel one also copying into the right output.
TEST(PlaybackPathsTest, ShortLoopsWrapAsThroughTheFullKernel)
{
    sincTable.initialize();
    std::mt19937 random{20270102};
    std::uniform_int_distribution<int> noise(-32768, 32767);
    constexpr int blocks{120};
    for (const ShortLoop& layout : shortLoops())
    {
        const int frames = layout.frames;
        PaddedChannel<std::int16_t> l(frames), r(frames);
        for (int j = 0; j < frames; ++j)
        {
            l[j] = static_cast<std::int16_t>(noise(random));
            r[j] = static_cast<std::int16_t>(noise(random));
        }
        for (const double ratio : {1.0, 0.37, 1.0075369, 2.5})
            for (const int blockSize : {8, 16, 24, 32})
                for (const auto& [index, copy] : {std::pair{6, false}, std::pair{6, true},
                                                  std::pair{7, false}, std::pair{22, false}})
                {
                    SCOPED_TRACE("sample " + std::to_string(frames) + ", loop " +
                                 std::to_string(layout.loopStart) + ".." +
                                 std::to_string(layout.loopEnd) + ", ratio " +
                                 std::to_string(ratio) + ", block " + std::to_string(blockSize) +
                                 ", kernel " + std::to_string(index) + (copy ? ", copying" : ""));
                    const auto kernel =
                        copy ? playbackKernelAt(index, interpolationSinc) : playbackKernelAt(index);
                    PlayheadStart s;
                    s.end = frames;
                    s.loopStart = layout.loopStart;
                    s.loopEnd = layout.loopEnd;
                    s.looping = true;
                    s.interpolation = interpolationSinc;
                    s.increment = static_cast<std::int64_t>(ratio * (1 << 24));
                    s.blockSize = static_cast<std::int16_t>(blockSize);
                    SamplePlayhead fast, full;
                    startPlayhead(fast, s, frames);
                    startPlayhead(full, s, frames);
                    fast.keepLooping = full.keepLooping = true;
                    std::vector<float> fastL(32), fastR(32), fullL(32), fullR(32);
                    PlaybackBuffers fastOut, fullOut;
                    for (auto& [b, left, right] :
                         {std::tuple{&fastOut, fastL.data(), fastR.data()},
                          std::tuple{&fullOut, fullL.data(), fullR.data()}})
                    {
                        b->channel0 = l.data();
                        b->channel1 = r.data();
                        b->sampleFrames = frames;
                        b->outputLeft = left;
                        b->outputRight = right;
                        b->copyMonoToRight = copy;
                    }
                    for (int block = 0; block < blocks; ++block)
                    {
                        // From the second half on the rate moves a little every block, as
                        // under a vibrato.
                        if (block >= blocks / 2)
                            fast.increment = full.increment =
                                s.increment + (block % 3) * (s.increment / 512);
                        ASSERT_TRUE(setPlaybackPaths(PlaybackPaths::fullKernel));
                        kernel(full, fullOut);
                        setPlaybackPaths(PlaybackPaths::vectorRuns);
                        kernel(fast, fastOut);
                        ASSERT_EQ(fullL, fastL) << "block " << block;
                        ASSERT_EQ(fullR, fastR) << "block " << block;
                        ASSERT_EQ(stateOf(full), stateOf(fast)) << "block " << block;
                    }
                    // The playhead went round the loop.
                    ASSERT_TRUE(fast.hasLooped);
                }
    }
}

TEST(PlaybackPathsTest, VectorRunsAreOnWhereTheProcessorHasThem)
{
    EXPECT_TRUE(setPlaybackPaths(PlaybackPaths::fullKernel));
    EXPECT_EQ(playbackPaths(), PlaybackPaths::fullKernel);
    EXPECT_TRUE(setPlaybackPaths(PlaybackPaths::plainBlocks));
    EXPECT_EQ(playbackPaths(), PlaybackPaths::plainBlocks);
    const bool vector = setPlaybackPaths(PlaybackPaths::vectorRuns);
#if defined(__x86_64__)
    EXPECT_EQ(vector, __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"));
#endif
    EXPECT_EQ(playbackPaths(), vector ? PlaybackPaths::vectorRuns : PlaybackPaths::plainBlocks);
}
} // namespace playback_paths_test
