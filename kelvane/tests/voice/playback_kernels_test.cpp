// The playback kernels rendered over generated samples: exact reads of ramp, sawtooth and impulse
// samples at rates from 1/16 to 16 in every mode and data layout at every interpolation, the loop
// crossfades and turns measured in the output, the conditional loops, the selector and the bounds
// update.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dsp/SamplePlayback.h"
#include "dsp/SincTable.h"
#include "dsp/SampleInterpolators.h"
#include "playback_test_support.h"

namespace
{
using namespace klvn::dsp;
using playback_test::PaddedChannel;
using playback_test::toFrame;

// One frame in the fixed-point positions and increments used throughout: whole frames sit above
// bit 24 and the low 24 bits are the fraction. A step of ratio 0.5 is therefore 8388608.
constexpr std::int64_t unity{1 << 24};

// The enumerators are used as indices into the name table in describe(), so their order must match
// the order of that table.
enum class Mode
{
    oneShot,
    forwardLoop,
    forwardLoopCrossfade,
    alternateLoop,
};

// A sample length with its play region and loop markers, all in frames. Each layout below leaves
// 16 frames between the play start and the loop start, exactly the room that the 16-frame
// crossfade of runExactCase needs. The shortest loop is 32 frames, longer than the largest step of
// 16, so one step crosses a loop bound at most once.
struct Layout
{
    const char* name;
    int frames, playStart, playEnd, loopStart, loopEnd;
};

// Loop markers are multiples of 8 so that a pattern of period 8 continues across every seam.
constexpr std::array<Layout, 3> layouts{{
    {"loop in the middle", 128, 0, 128, 16, 48},
    {"loop to the sample end", 64, 0, 64, 16, 64},
    {"play region inside the sample", 128, 8, 100, 24, 72},
}};

// The sense of travel is direction times incrementSign. The last two rows of the table both move
// towards lower frames, one through the reverse flag and the other through the sign of the step,
// and both have to match the same reference path.
struct Travel
{
    const char* name;
    int direction;
    int incrementSign;
};
constexpr std::array<Travel, 3> travels{{
    {"forward", 1, 1},
    {"reverse", -1, 1},
    {"negative increment", 1, -1},
}};

// The sample's content as a function of the frame: one-shot modes play a ramp or a single
// impulse, loops a sawtooth or an impulse train of period 8.
using Pattern = std::function<double(int)>;
// The periodic flag pairs a pattern with the modes it suits. A loop needs content that repeats
// every 8 frames, so that the expected value near a seam can be computed from the frame number
// alone.
struct NamedPattern
{
    const char* name;
    Pattern f;
    bool periodic;
};
// The values are exact in int16 as well as in float, so both data formats can share one expected
// value: a ramp step of 1/512 is 64 of the 32768 int16 units, and a sawtooth step of 1/8 is 4096.
// The single impulse at frame 40 lies inside the play region of all three layouts.
const std::array<NamedPattern, 4> patterns{{
    {"ramp", [](int j) { return j / 512.0; }, false},
    {"impulse", [](int j) { return j == 40 ? 0.5 : 0.0; }, false},
    {"sawtooth", [](int j) { return (j % 8) / 8.0; }, true},
    {"impulse train", [](int j) { return j % 8 == 3 ? 0.5 : 0.0; }, true},
}};

// Reference interpolation of frames F at read point p - 1 + f / 2^24.
double referenceRead(const std::function<double(std::int64_t)>& F, int type, std::int64_t p,
                     std::int32_t f)
{
    // The fraction is below 2^24, so t stays in [0, 1). At t = 0 each type handled here returns
    // F(p - 1), which is why a playhead at position 0 sounds the zero frame before the sample.
    const double t = f / 16777216.0;
    switch (type)
    {
    case interpolationLinear:
        return (1 - t) * F(p - 1) + t * F(p);
    case interpolationHold:
        return F(p - 1);
    default: // cubic
    {
        // A cubic through the two middle points: t = 0 gives y1, and at t = 1 the terms a + b + c
        // + y1 sum to y2. The outer frames y0 and y3 shape only the slope, so the reference needs
        // F to answer one frame further out on each side than the linear type does.
        const double y0 = F(p - 2), y1 = F(p - 1), y2 = F(p), y3 = F(p + 1);
        const double a = (3 * (y1 - y2) - y0 + y3) * 0.5;
        const double b = 2 * y2 + y0 - (5 * y1 + y3) * 0.5;
        const double c = (y2 - y0) * 0.5;
        return ((a * t + b) * t + c) * t + y1;
    }
    }
}

std::int64_t floorShift(std::int64_t x)
{
    // The shift rounds towards minus infinity, which a division would not. A playhead one unit
    // below position 0 gives -1 and so counts as past a play start of 0, while -1 / unity would
    // give 0 and let it play one more step.
    return x >> 24;
}

// Where each output frame reads, found by unfolding the playhead's travel: a straight line
// from the start, wrapped into a forward loop, folded into an alternate loop, or cut at the
// play region's end.
std::vector<std::optional<std::int64_t>> referencePath(Mode mode, const Layout& l, int travel,
                                                       std::int64_t step, int count)
{
    std::vector<std::optional<std::int64_t>> out;
    // Reverse travel begins on the play end itself, not one frame before it. Position playEnd
    // reads frame playEnd - 1, so it is still a valid first read.
    const std::int64_t start = (travel > 0 ? l.playStart : l.playEnd) * unity;
    const std::int64_t L = l.loopEnd - l.loopStart;
    std::int64_t X = start;
    bool finished = false;
    for (int k = 0; k < count; ++k)
    {
        if (finished)
        {
            // An empty entry marks a frame after the end, where the kernel has to write silence.
            out.emplace_back();
            continue;
        }
        if (mode == Mode::alternateLoop)
        {
            const std::int64_t LO = l.loopStart * unity, HI = l.loopEnd * unity, P = HI - LO;
            // The alternate path is computed straight from k and not by stepping, so an error in
            // one turn of the kernel cannot be hidden by the same error in the reference. U is
            // where the playhead would be if it had never turned.
            const std::int64_t U = start + k * travel * step;
            // A triangle wave with period 2P: it rises from 0 to P and falls back to 0. The
            // argument must not be negative, which the conditions on U below ensure.
            auto tri = [&](std::int64_t y)
            {
                const std::int64_t m = y % (2 * P);
                return m < P ? m : 2 * P - m;
            };
            // Until the first turn the playhead travels in a straight line, including the approach
            // from outside the loop. After that, with a loop of 16 to 48, an unfolded position of
            // 50 is 34 past the low bound, folds to 64 - 34 = 30 and lands on 46, two frames back
            // from the turn.
            std::int64_t V = U;
            if (travel > 0 && U > HI)
                V = LO + tri(U - LO);
            if (travel < 0 && U < LO)
                V = HI - tri(HI - U);
            out.emplace_back(V);
            continue;
        }
        // The position is recorded before the step and tested after it. The step that leaves the
        // region therefore ends the sound or wraps for the next frame, and the current frame is
        // still heard.
        out.emplace_back(X);
        X += travel * step;
        if (mode == Mode::oneShot)
        {
            // The bound itself is still inside: position playEnd plays, and so does any fraction
            // beyond it, until the whole part exceeds playEnd.
            if ((travel < 0 && floorShift(X) < l.playStart) ||
                (travel > 0 && floorShift(X) > l.playEnd))
                finished = true;
        }
        else
        {
            // The wrap subtracts the loop length instead of jumping to the loop start, which keeps
            // the overshoot and the fraction. With a loop of 16 to 48, a step to 49.25 becomes
            // 17.25. Position 16 is not played again, since position 48 already stood at the same
            // point of the cycle.
            if (travel > 0 && floorShift(X) > l.loopEnd)
                X -= L * unity;
            else if (travel < 0 && floorShift(X) < l.loopStart)
                X += L * unity;
        }
    }
    return out;
}

// One combination of kernel flags and playhead settings. The conditional kernels are run with
// keepLooping held true, so they must give the same output as the unconditional ones.
struct KernelCase
{
    Mode mode;
    bool conditional;
    bool stereo;
    bool floatData;
    int interpolation;
    double ratio;
};

std::string describe(const KernelCase& c, const Layout& l, const Travel& t, const char* pattern)
{
    // Indexed by the value of Mode, so a new mode needs its name at the same place here.
    const char* modes[]{"one-shot", "forward loop", "crossfaded forward loop", "alternate loop"};
    return std::string(modes[static_cast<int>(c.mode)]) + (c.conditional ? " (with release)" : "") +
           ", " + (c.stereo ? "stereo" : "mono") + ", " + (c.floatData ? "float" : "int16") +
           ", interpolation " + std::to_string(c.interpolation) + ", ratio " +
           std::to_string(c.ratio) + ", " + l.name + ", " + t.name + ", " + pattern;
}

// Renders one case in blocks of 16 frames and compares each output frame with a value computed
// independently from the unfolded path. The ASSERT macros leave only this function, so the caller
// has to check for a fatal failure itself.
template <typename T>
void runExactCase(const KernelCase& c, const Layout& l, const Travel& tr, const NamedPattern& pat)
{
    SCOPED_TRACE(describe(c, l, tr, pat.name));
    PaddedChannel<T> left(l.frames), right(l.frames);
    for (int j = 0; j < l.frames; ++j)
    {
        left[j] = toFrame<T>(pat.f(j));
        // The right channel holds the negated pattern, so a stereo kernel that swapped the
        // channels or read one of them twice would show up as a wrong sign.
        right[j] = toFrame<T>(-pat.f(j));
    }
    const bool looping = c.mode != Mode::oneShot;
    const bool forward = c.mode != Mode::alternateLoop;

    SamplePlayhead ph;
    PlayheadStart s;
    s.start = l.playStart;
    s.end = l.playEnd;
    s.loopStart = l.loopStart;
    s.loopEnd = l.loopEnd;
    s.looping = looping;
    s.reverse = tr.direction < 0;
    // Curve 0 with a 16-frame fade makes the two gains add up to 1, which the linear mix in the
    // reference below relies on.
    s.loopFade = c.mode == Mode::forwardLoopCrossfade ? 16 : 0;
    s.loopCurve = 0.f;
    s.interpolation = c.interpolation;
    const auto step = static_cast<std::int64_t>(std::llround(c.ratio * unity));
    s.increment = step * tr.incrementSign;
    startPlayhead(ph, s, l.frames);
    if (tr.incrementSign < 0)
    {
        // A negative increment with direction +1 plays backwards from the end.
        ph.position = ph.playEnd;
    }
    // Both signs enter here once. From this point on the reference uses the positive step together
    // with travel.
    const int travel = tr.direction * tr.incrementSign;
    auto kernel = selectPlaybackKernel(c.stereo, c.floatData, looping, forward, c.conditional);

    // 48 blocks of 16 give 768 frames. At ratio 1/16 that moves the playhead by only 48 frames, so
    // the slowest cases test fractions and the fast ones go round the loops many times.
    constexpr int blocks = 48;
    // The right output starts at 7 so that a mono kernel writing to it can be detected at the end.
    std::vector<float> outL(blocks * 16), outR(blocks * 16, 7.f);
    PlaybackBuffers b;
    b.channel0 = left.data();
    b.channel1 = right.data();
    b.sampleFrames = l.frames;
    for (int k = 0; k < blocks; ++k)
    {
        b.outputLeft = outL.data() + k * 16;
        b.outputRight = outR.data() + k * 16;
        ph.keepLooping = true;
        ph.recomputeDerived();
        kernel(ph, b);
        if (c.mode != Mode::alternateLoop)
            ASSERT_EQ(ph.lastDirection, travel);
        ASSERT_GE(ph.position, 0);
        ASSERT_LE(ph.position, l.frames);
    }

    const std::int64_t L = l.loopEnd - l.loopStart;
    // The content outside the sample. Frames before it are zero for every pattern. Past the end a
    // one-shot pattern is zero too, but a periodic one carries on, because a loop ending on the
    // last frame continues there with its own start: in the 64-frame layout, frame 64 has the
    // value of frame 16.
    auto F = [&](std::int64_t j)
    {
        if (j < 0 || (!pat.periodic && j >= l.frames))
            return 0.0;
        return pat.f(static_cast<int>(j));
    };
    const auto path = referencePath(c.mode, l, travel, step, blocks * 16);
    // Set once the path has wrapped. A reverse playhead enters the fade region from above on its
    // first pass, before any wrap, and is not crossfaded there. Forward travel is crossfaded from
    // the first pass.
    bool looped{false};
    for (std::size_t i = 0; i < path.size(); ++i)
    {
        // A step against the sense of travel is a wrap.
        if (i > 0 && path[i] && path[i - 1] && (*path[i] - *path[i - 1]) * travel < 0)
            looped = true;
        if (!path[i])
        {
            ASSERT_EQ(outL[i], 0.f) << "frame " << i << " after the end";
            continue;
        }
        const std::int64_t p = *path[i] >> 24;
        const auto f = static_cast<std::int32_t>(*path[i] & 0xFFFFFF);
        // Sinc and the anti-aliased hold read a 16-frame window around the point: straight
        // reads see the zero frames past the sample, while near the sample end a loop reads
        // its 16-frame copy, which continues the loop (the periodic pattern). The other types
        // read the frames themselves.
        auto read = [&](std::int64_t q, bool straight) -> double
        {
            if (c.interpolation != interpolationSinc &&
                c.interpolation != interpolationAntiAliasedHold)
                return referenceRead(F, c.interpolation, q, f);
            // True only in the layout whose loop ends with the sample: there positions 48 to 64
            // read a window that continues into the loop. In the other layouts the loop ends more
            // than 16 frames before the sample does. The earlier side of a crossfade asks for a
            // straight read, so it takes the frames as stored.
            const bool copy = !straight && looping && q <= l.loopEnd && q >= l.frames - 16;
            T w[16];
            for (int j = 0; j < 16; ++j)
            {
                // The window runs from q - 8 to q + 7, so w[7] is frame q - 1, the one that a zero
                // fraction lands on.
                const std::int64_t J = q - 8 + j;
                w[j] = toFrame<T>(J < 0 || (!copy && J >= l.frames) ? 0.0 : F(J));
            }
            // The reference calls the same interpolators as the code under test. For these two
            // types the case thus checks that the kernel picks the right window, fraction and
            // warp, not the interpolation formula.
            if (c.interpolation == interpolationSinc)
                return interpolation::sinc(w, f);
            return interpolation::antiAliasedHold(w, static_cast<float>(f) / 16777216.f,
                                                  interpolation::warpForStep(step));
        };
        double expected = read(p, false);
        const std::int64_t fadeStart = l.loopEnd - 16;
        if (c.mode == Mode::forwardLoopCrossfade && p > fadeStart && p <= l.loopEnd &&
            (travel > 0 || looped))
        {
            // The weight follows the whole position and ignores the fraction. With a loop of 16 to
            // 48 the fade starts at 32: position 40 mixes equal parts of positions 40 and 8, and
            // position 48 reads position 16 alone. The wrap to 17 then continues what is already
            // sounding.
            const double x = static_cast<double>(p - fadeStart) / 16.0;
            expected = (1 - x) * expected + x * read(p - L, true);
        }
        // The tolerance is below one int16 step, 1/32768 or about 3.1e-5, so even an error of a
        // single step in a stored frame fails.
        ASSERT_NEAR(outL[i], expected, 2e-5) << "frame " << i << " at " << p << " + " << f;
        if (c.stereo)
            ASSERT_NEAR(outR[i], -expected, 2e-5) << "right, frame " << i;
    }
    if (!c.stereo)
        EXPECT_EQ(outR.front(), 7.f) << "a mono kernel leaves the right output alone";
    // A slow one-shot may still be playing after the last block, so the flag is compared with the
    // end of the path and not simply expected to be true.
    if (c.mode == Mode::oneShot)
        EXPECT_EQ(static_cast<bool>(ph.finished), !path.back().has_value());
}

// The sweep multiplies out to 15120 renderings: 7 modes, 4 data layouts, 6 ratios, 3 layouts, 3
// travels, 2 matching patterns and 5 interpolations.
TEST(PlaybackKernels, ReadRampAndImpulseSamplesExactlyInEveryModeAndRate)
{
    sincTable.initialize();
    const std::array<double, 6> ratios{1.0 / 16, 0.37, 1.0, 1.4142, 3.3, 16.0};
    const std::array<int, 5> interpolations{interpolationLinear, interpolationHold,
                                            interpolationCubic, interpolationAntiAliasedHold,
                                            interpolationSinc};
    const std::array<std::pair<Mode, bool>, 7> modes{{
        {Mode::oneShot, false},
        {Mode::forwardLoop, false},
        {Mode::forwardLoop, true},
        {Mode::forwardLoopCrossfade, false},
        {Mode::forwardLoopCrossfade, true},
        {Mode::alternateLoop, false},
        {Mode::alternateLoop, true},
    }};
    for (auto [mode, conditional] : modes)
        for (bool stereo : {false, true})
            for (bool floatData : {false, true})
                for (double ratio : ratios)
                    for (const auto& l : layouts)
                        for (const auto& tr : travels)
                            for (const auto& pat : patterns)
                            {
                                // Skips the pairs that do not match: periodic patterns for
                                // one-shots and the others for loops.
                                if (pat.periodic == (mode == Mode::oneShot))
                                    continue;
                                for (int type : interpolations)
                                {
                                    const KernelCase c{mode,      conditional, stereo,
                                                       floatData, type,        ratio};
                                    if (floatData)
                                        runExactCase<float>(c, l, tr, pat);
                                    else
                                        runExactCase<std::int16_t>(c, l, tr, pat);
                                    // A fatal failure in the helper does not stop this test by
                                    // itself. Without the check, one broken kernel could report
                                    // thousands of failing cases.
                                    if (HasFatalFailure())
                                        return;
                                }
                            }
}

// One block of blockSize 1 per output frame, so each frame's position can be followed.
struct FrameByFrame
{
    SamplePlayhead ph;
    PlaybackBuffers b;
    PlaybackKernel kernel{nullptr};
    float left{0.f}, right{0.f};

    float next(bool keepLooping = true)
    {
        // The output pointers are set on each call because makePlayer returns this struct by
        // value. Pointers stored there could refer to the members of an object that no longer
        // exists.
        b.outputLeft = &left;
        b.outputRight = &right;
        ph.keepLooping = keepLooping;
        ph.blockSize = 1;
        kernel(ph, b);
        return left;
    }
};

// Builds a mono float player. It keeps only the pointer to the data, so the channel must outlive
// it. After each next() the playhead stands on the position the following call will read.
FrameByFrame makePlayer(const float* data, int frames, PlayheadStart s, bool forward,
                        bool conditional)
{
    FrameByFrame p;
    startPlayhead(p.ph, s, frames);
    p.b.channel0 = data;
    p.b.sampleFrames = frames;
    p.kernel = selectPlaybackKernel(false, true, s.looping, forward, conditional);
    return p;
}

TEST(PlaybackKernels, OneShotStartsAtTheZeroFrameBeforeTheSampleAndEndsSilent)
{
    PaddedChannel<float> ch(20);
    // Frame j holds j + 1, so at one frame per step the output equals the position being read, and
    // 0 can only mean silence.
    for (int j = 0; j < 20; ++j)
        ch[j] = static_cast<float>(j + 1);
    PlayheadStart s;
    s.end = 20;
    s.interpolation = interpolationLinear;
    SamplePlayhead ph;
    startPlayhead(ph, s, 20);
    PlaybackBuffers b;
    b.channel0 = ch.data();
    b.sampleFrames = 20;
    std::array<float, 16> out{};
    b.outputLeft = out.data();
    auto kernel = selectPlaybackKernel(false, true, false, false, false);
    kernel(ph, b);
    EXPECT_EQ(out[0], 0.f) << "frame -1 is a zero frame";
    EXPECT_EQ(out[1], 1.f);
    EXPECT_EQ(out[15], 15.f);
    kernel(ph, b);
    // Positions 16 to 20 still play; the step past the play end finishes the playhead.
    EXPECT_EQ(out[0], 16.f);
    EXPECT_EQ(out[4], 20.f);
    EXPECT_TRUE(ph.finished);
    EXPECT_EQ(ph.position, 20);
    for (int i = 5; i < 16; ++i)
        EXPECT_EQ(out[static_cast<std::size_t>(i)], 0.f);
    // Filled with a nonzero value to prove that a finished playhead overwrites the block with
    // silence instead of leaving it untouched.
    out.fill(3.f);
    kernel(ph, b);
    for (float v : out)
        EXPECT_EQ(v, 0.f);

    // In reverse it stops below the play start, resting on it.
    PlayheadStart r = s;
    r.reverse = true;
    r.start = 4;
    startPlayhead(ph, r, 20);
    // Positions 20 down to 4 are 17 frames, so the playhead finishes at the start of the second
    // block and the third runs on a finished one.
    for (int k = 0; k < 3; ++k)
        kernel(ph, b);
    EXPECT_TRUE(ph.finished);
    EXPECT_EQ(ph.position, 4);
    EXPECT_EQ(ph.lastDirection, -1);
}

TEST(PlaybackKernels, ForwardLoopCountsOnePassPerWrap)
{
    PaddedChannel<float> ch(64);
    PlayheadStart s;
    s.end = 64;
    s.loopStart = 16;
    s.loopEnd = 32;
    s.looping = true;
    auto p = makePlayer(ch.data(), 64, s, true, false);
    std::vector<int> counts;
    for (int i = 0; i < 80; ++i)
    {
        p.next();
        // hasLooped excludes the first approach, which also passes through 17. The 80 calls stop
        // just short of the fourth wrap, which would come on the 81st.
        if (p.ph.position == 17 && p.ph.hasLooped)
            counts.push_back(p.ph.loopCount);
    }
    // Positions 0 to 32, then each step past 32 wraps back to 17 (frames 16 to 31 repeat):
    // wraps on frames 33, 49 and 65. The count is 0 once inside the loop, then one per wrap.
    EXPECT_EQ(counts, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(p.ph.inLoop);
}

TEST(PlaybackKernels, ForwardCrossfadeCurvesMeasuredOnAConstantSample)
{
    // A constant sample shows the crossfade's summed gain: 1 for the linear curve, the
    // equal-power rise of sqrt 2 at the middle for curve 1, 1.8639611 x ... for curve 2.
    PaddedChannel<float> ch(256);
    for (int j = 0; j < 256; ++j)
        ch[j] = 0.5f;
    struct Row
    {
        // The curve setting, paired with the summed gain of both sides in the middle of the fade.
        // A curve of -1 is expected to behave like 0.
        float curve;
        double midGain;
    };
    // Gains at c = 0.5: (2k/1.5 + 1 - k) x 0.5 + (2k/1.5 + 1 - k) x 0.5 = 1 + k/3.
    const std::array<Row, 4> rows{
        {{0.f, 1.0}, {-1.f, 1.0}, {1.f, 1.0 + 1.2426407 / 3.0}, {2.f, 1.0 + 1.8639611 / 3.0}}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.curve);
        PlayheadStart s;
        s.end = 256;
        s.loopStart = 128;
        s.loopEnd = 192;
        s.looping = true;
        s.loopFade = 64;
        s.loopCurve = row.curve;
        s.interpolation = interpolationLinear;
        auto p = makePlayer(ch.data(), 256, s, true, false);
        for (int i = 0; i < 160; ++i)
            p.next();
        // The frame read at position 160, the middle of the fade 128..192.
        EXPECT_NEAR(p.next(), 0.5 * row.midGain, 1e-5);
    }
    // Curve 1 gives 1/sqrt 2 to each side at the middle: the equal-power crossfade, measured
    // with silence on one side.
    PaddedChannel<float> half(256);
    for (int j = 0; j < 128; ++j)
        half[j] = 1.f;
    PlayheadStart s;
    s.end = 256;
    s.loopStart = 128;
    s.loopEnd = 192;
    s.looping = true;
    s.loopFade = 64;
    s.loopCurve = 1.f;
    s.interpolation = interpolationHold;
    auto p = makePlayer(half.data(), 256, s, true, false);
    for (int i = 0; i < 160; ++i)
        p.next();
    // Hold reads frame 159 (silent) normally and frame 95 (1.0) in the crossfade.
    EXPECT_NEAR(p.next(), 0.70710677, 1e-5);
}

TEST(PlaybackKernels, FadeCannotReachBeforeThePlayStart)
{
    PaddedChannel<float> ch(128);
    // If a 40-frame fade were applied, positions 57 to 94 would mix in positions at or below 30,
    // some of which read the loud frames. Any such mix would raise the peak above 0.
    for (int j = 0; j < 128; ++j)
        ch[j] = j < 31 ? 1.f : 0.f; // the read at the play start is frame 31
    PlayheadStart s;
    s.start = 32;
    s.end = 128;
    s.loopStart = 32; // the loop starts at the play start: no room, no crossfade
    s.loopEnd = 96;
    s.looping = true;
    s.loopFade = 40;
    s.interpolation = interpolationHold;
    auto p = makePlayer(ch.data(), 128, s, true, false);
    float loudest{0.f};
    // 300 frames pass the loop end four times, so both the first pass and the repeats are covered.
    for (int i = 0; i < 300; ++i)
        loudest = std::max(loudest, std::fabs(p.next()));
    EXPECT_EQ(loudest, 0.f) << "the frames before the play start are never mixed in";
}

TEST(PlaybackKernels, AlternateLoopTurnsHalfAFadeEarlyAndCrossfadesTheTurn)
{
    PaddedChannel<float> ch(600);
    for (int j = 0; j < 600; ++j)
        ch[j] = 0.25f;
    // The fade length and the two positions where the playhead should turn. A fade of 100 moves
    // both bounds down by 50, from 200 and 400 to 150 and 350. A fade of 1 halves to 0 in integers
    // and moves nothing.
    struct Row
    {
        int fade;
        int low, high;
    };
    for (const Row row : {Row{100, 150, 350}, Row{1, 200, 400}, Row{0, 200, 400}})
    {
        SCOPED_TRACE(row.fade);
        PlayheadStart s;
        s.start = 1; // frame -1 would read a zero frame
        s.end = 600;
        s.loopStart = 200;
        s.loopEnd = 400;
        s.looping = true;
        s.loopFade = row.fade;
        s.interpolation = interpolationLinear;
        auto p = makePlayer(ch.data(), 600, s, false, false);
        int lowest = 600, highest = 0;
        float minOut = 1.f, maxOut = 0.f;
        for (int i = 0; i < 1500; ++i)
        {
            const float v = p.next();
            minOut = std::min(minOut, v);
            maxOut = std::max(maxOut, v);
            // Even with the later turn at 400, the approach from position 1 is over by then, so
            // the extremes measure the turns and not the way in.
            if (i > 400)
            {
                lowest = std::min(lowest, p.ph.position);
                highest = std::max(highest, p.ph.position);
            }
        }
        EXPECT_EQ(lowest, row.low);
        EXPECT_EQ(highest, row.high);
        // The mirror blend of a constant sample keeps it constant.
        EXPECT_NEAR(minOut, 0.25f, 1e-6);
        EXPECT_NEAR(maxOut, 0.25f, 1e-6);
        EXPECT_TRUE(p.ph.hasLooped);
    }
}

TEST(PlaybackKernels, AlternateTurnIsTheMeanOfSignalAndMirror)
{
    // A ramp through the turn: at the boundary the output is the mean of the signal and its
    // mirror image, which for a ramp is the boundary value itself, so the turn has no corner
    // sharper than the ramp.
    PaddedChannel<float> ch(400);
    for (int j = 0; j < 400; ++j)
        ch[j] = static_cast<float>(j) / 400.f;
    PlayheadStart s;
    s.end = 400;
    s.loopStart = 100;
    s.loopEnd = 300;
    s.looping = true;
    s.loopFade = 40;
    s.interpolation = interpolationLinear;
    auto p = makePlayer(ch.data(), 400, s, false, false);
    // Primed with a rendered frame so that the first difference is a real step of the output.
    float previous = p.next();
    float largestStep{0.f};
    float peak{0.f};
    for (int i = 0; i < 1200; ++i)
    {
        const float v = p.next();
        largestStep = std::max(largestStep, std::fabs(v - previous));
        peak = std::max(peak, v);
        previous = v;
    }
    // The turn at 300 - 20 reads frame 279 on both sides; the blend bends the ramp into the
    // turn at no more than twice its slope.
    EXPECT_NEAR(peak, 279.f / 400.f, 1e-6f);
    EXPECT_LE(largestStep, 2.f / 400.f + 1e-6f);
}

TEST(PlaybackKernels, AlternateLoopStepLongerThanTheLoopStaysInsideAndCountsCycles)
{
    PaddedChannel<float> ch(64);
    PlayheadStart s;
    s.end = 64;
    s.loopStart = 20;
    s.loopEnd = 24;
    s.looping = true;
    // A step of 11 across a 4-frame loop covers almost three legs, so a single reflection at the
    // bound is not enough. From 22 the step reaches 33, which is 13 past the low bound; 13 modulo
    // 8 is 5, and that folds back to 3, or position 23.
    s.increment = 11 * unity;
    auto p = makePlayer(ch.data(), 64, s, false, false);
    for (int i = 0; i < 40; ++i)
    {
        p.next();
        // The first steps from position 0 are still below the loop, so the range holds only after
        // the first turn.
        if (p.ph.hasLooped)
        {
            ASSERT_GE(p.ph.position, 20);
            ASSERT_LE(p.ph.position, 24);
        }
    }
    // 40 steps of 11 frames cross the 4-frame loop about 440 / 8 times back and forth.
    EXPECT_GE(p.ph.loopCount, 50);
    EXPECT_LE(p.ph.loopCount, 56);
}

TEST(PlaybackKernels, ForCountPlaysTheLoopThreeTimesThenToTheEnd)
{
    PaddedChannel<float> ch(200);
    for (int j = 0; j < 200; ++j)
        ch[j] = 1.f;
    for (bool forward : {true, false})
    {
        SCOPED_TRACE(forward ? "forward" : "alternate");
        PlayheadStart s;
        s.end = 200;
        s.loopStart = 50;
        s.loopEnd = 100;
        s.looping = true;
        s.interpolation = interpolationHold;
        SamplePlayhead ph;
        startPlayhead(ph, s, 200);
        PlaybackBuffers b;
        b.channel0 = ch.data();
        b.sampleFrames = 200;
        std::array<float, 16> out{};
        b.outputLeft = out.data();
        auto kernel = selectPlaybackKernel(false, true, true, forward, true);
        int sounding{0};
        for (int k = 0; k < 100 && !ph.finished; ++k)
        {
            // Three passes are two wraps, so the gate closes when the count reaches 2. It is
            // evaluated once per block, which is exact here because a 16-frame block cannot wrap a
            // 50-frame loop twice.
            ph.keepLooping = 3 - 1 > ph.loopCount;
            ph.recomputeDerived();
            kernel(ph, b);
            // Each frame of the sample is 1 and hold does not blend, so every nonzero output is
            // one played position and the silence after the end adds nothing.
            for (float v : out)
                sounding += v != 0.f;
        }
        EXPECT_TRUE(ph.finished);
        EXPECT_EQ(ph.position, 200);
        if (forward)
        {
            // Positions 0 to 100, 51 to 100 twice more, then 101 to 200; position 0 reads the
            // zero frame before the sample.
            EXPECT_EQ(ph.loopCount, 2);
            EXPECT_EQ(sounding, 101 + 50 + 150 - 1);
        }
        else
        {
            EXPECT_GE(ph.loopCount, 2);
        }
    }
}

TEST(PlaybackKernels, ReleasedAlternateLoopTurnsAtTheLowerBoundThenPlaysOut)
{
    // The channel is not filled, since the test looks at the playhead's state and not at its
    // output.
    PaddedChannel<float> ch(300);
    PlayheadStart s;
    s.end = 300;
    s.loopStart = 100;
    s.loopEnd = 200;
    s.looping = true;
    auto p = makePlayer(ch.data(), 300, s, false, true);
    // Gated until the playhead has turned at 200 and travels back down through 150.
    int i{0};
    // The release has to fall on the downward leg. On the upward leg the playhead would simply run
    // out through 200 and the lower turn would go untested. The cap of 1000 keeps a broken kernel
    // from hanging the test.
    while (!(p.ph.hasLooped && p.ph.direction < 0 && p.ph.position <= 150) && i++ < 1000)
        p.next(true);
    ASSERT_LT(p.ph.position, 160);
    int lowest = p.ph.position;
    int frames{0};
    while (!p.ph.finished && frames++ < 1000)
    {
        p.next(false);
        lowest = std::min(lowest, p.ph.position);
    }
    EXPECT_EQ(lowest, 100) << "the backward leg still turns at the loop start";
    EXPECT_TRUE(p.ph.finished);
    EXPECT_EQ(p.ph.position, 300);
    EXPECT_EQ(p.ph.lastDirection, 1);
}

TEST(PlaybackKernels, ReleasedForwardLoopRunsThroughTheLoopEnd)
{
    PaddedChannel<float> ch(300);
    PlayheadStart s;
    s.end = 300;
    s.loopStart = 100;
    s.loopEnd = 200;
    s.looping = true;
    auto p = makePlayer(ch.data(), 300, s, true, true);
    // The 201st call wraps to 101 and the remaining 49 bring the playhead to 150, so the release
    // happens well inside the loop.
    for (int i = 0; i < 250; ++i)
        p.next(true);
    EXPECT_TRUE(p.ph.hasLooped);
    int frames{0};
    while (!p.ph.finished && frames++ < 1000)
    {
        p.next(false);
        ASSERT_FALSE(p.ph.inLoop) << "a released loop no longer counts as in the loop";
    }
    EXPECT_EQ(p.ph.position, 300);
}

TEST(PlaybackKernels, SincReadsASlowSineCloselyAtEveryRate)
{
    // Filled here as well, so the test also works when it is run on its own.
    sincTable.initialize();
    constexpr int n = 4096;
    const double w = 2 * M_PI / 37.0;
    PaddedChannel<float> f(n);
    PaddedChannel<std::int16_t> s(n);
    for (int j = 0; j < n; ++j)
    {
        f[j] = static_cast<float>(0.8 * std::sin(w * j));
        s[j] = toFrame<std::int16_t>(0.8 * std::sin(w * j));
    }
    for (double ratio : {1.0 / 16, 0.5, 1.0, 1.4142, 3.0, 16.0})
    {
        SCOPED_TRACE(ratio);
        for (bool isFloat : {true, false})
        {
            SamplePlayhead ph;
            PlayheadStart st;
            // The margins keep the 16-frame window inside the sample at the first reads. At the
            // highest ratio 192 frames cover 3072, so the playhead also stays clear of the play
            // end and no silence enters the comparison.
            st.start = 16;
            st.end = n - 16;
            st.increment = static_cast<std::int64_t>(ratio * unity);
            startPlayhead(ph, st, n);
            PlaybackBuffers b;
            // The cast gives both branches of the conditional a common pointer type.
            b.channel0 = isFloat ? static_cast<const void*>(f.data()) : s.data();
            b.sampleFrames = n;
            std::array<float, 16> out{};
            b.outputLeft = out.data();
            auto kernel = selectPlaybackKernel(false, isFloat, false, false, false);
            double worst{0.0};
            for (int k = 0; k < 12; ++k)
            {
                // The position is taken again before each block, so the small loss from truncating
                // the increment to 24 bits cannot build up over the run. The 1.0 subtracted below
                // reflects that position p reads frame p - 1.
                const double x0 = ph.position + ph.fraction / 16777216.0;
                kernel(ph, b);
                for (int i = 0; i < 16; ++i)
                {
                    const double x = x0 + i * ratio - 1.0;
                    worst = std::max(
                        worst, std::fabs(out[static_cast<std::size_t>(i)] - 0.8 * std::sin(w * x)));
                }
            }
            EXPECT_LT(worst, 3e-3) << (isFloat ? "float" : "int16");
        }
    }
}

TEST(PlaybackKernels, ZeroBlockSizeAndFinishedPlayheadsWriteOnlyTheirFrames)
{
    PaddedChannel<float> ch(8);
    // Two outputs of 8 frames, each followed by one guard value at index 8 and 17 that must
    // survive.
    std::array<float, 18> out{};
    out.fill(9.f);
    SamplePlayhead ph; // constructed: finished
    PlaybackBuffers b;
    b.channel0 = ch.data();
    b.channel1 = ch.data();
    b.sampleFrames = 8;
    b.outputLeft = out.data();
    b.outputRight = out.data() + 9;
    ph.blockSize = 8;
    // Index 31 has every flag set: stereo, float, looping, forward and conditional.
    playbackKernelAt(31)(ph, b);
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(out[static_cast<std::size_t>(i)], (i == 8 || i == 17) ? 9.f : 0.f) << i;
    out.fill(9.f);
    // With the playhead active again, a block size of 0 is the only thing that keeps the kernel
    // from writing.
    ph.finished = false;
    ph.blockSize = 0;
    playbackKernelAt(31)(ph, b);
    for (float v : out)
        EXPECT_EQ(v, 9.f);
}

TEST(PlaybackSelection, EveryIndexMapsAsTheFlagsSay)
{
    for (int index = 0; index < 32; ++index)
    {
        const bool st = index & 16, fl = index & 8, lp = index & 4, fw = index & 2, cd = index & 1;
        EXPECT_EQ(selectPlaybackKernel(st, fl, lp, fw, cd), playbackKernelAt(index));
        // Without a loop, the forward and conditional bits have no effect, so the four indices of
        // such a group must share one kernel.
        if (!lp)
            EXPECT_EQ(playbackKernelAt(index), playbackKernelAt(index & ~3)) << index;
    }
    std::vector<PlaybackKernel> distinct;
    for (int index = 0; index < 32; ++index)
        if (std::find(distinct.begin(), distinct.end(), playbackKernelAt(index)) == distinct.end())
            distinct.push_back(playbackKernelAt(index));
    // Four data layouts, each with one one-shot kernel and four looping ones, give 4 x 5 = 20.
    EXPECT_EQ(distinct.size(), 20u);
    EXPECT_EQ(selectPlaybackKernel(false, false, false, false, false), playbackKernelAt(0));
    EXPECT_EQ(selectPlaybackKernel(true, true, false, false, false), playbackKernelAt(24));
}

TEST(PlaybackBounds, OneFrameSampleHasUnitReciprocalsAndPlaysInside)
{
    PaddedChannel<std::int16_t> ch(1);
    ch[0] = 16384;
    SamplePlayhead ph;
    PlayheadStart s;
    s.end = 1;
    s.interpolation = interpolationLinear;
    startPlayhead(ph, s, 1);
    EXPECT_EQ(ph.playLengthInv, 1.f);
    EXPECT_EQ(ph.loopLengthInv, 1.f);
    PlaybackBuffers b;
    b.channel0 = ch.data();
    b.sampleFrames = 1;
    std::array<float, 16> out{};
    b.outputLeft = out.data();
    selectPlaybackKernel(false, false, false, false, false)(ph, b);
    // Position 0 reads the zero frame before the sample, position 1 reads the only frame as 16384
    // / 32768 = 0.5, and the step to 2 passes the play end of 1.
    EXPECT_EQ(out[0], 0.f);
    EXPECT_EQ(out[1], 0.5f);
    EXPECT_EQ(out[2], 0.f);
    EXPECT_TRUE(ph.finished);
}

TEST(PlaybackBounds, EditedMarkersMoveOnlyAPlayheadTheLoopLeftBehind)
{
    // The first fields are the playhead's state before the edit, then come the new markers and
    // flags, then the state expected afterwards. The rows also pin down how bad markers are
    // resolved: an end below its start is raised to the start, and without a loop the loop bounds
    // become the play region.
    struct Row
    {
        const char* name;
        bool inLoop;
        int position;
        int start, end, loopStart, loopEnd;
        bool looping, forward;
        int expectedPosition;
        int expectedLoopStart, expectedLoopEnd, expectedEnd;
    };
    const std::array<Row, 7> rows{{
        {"loop moved below a playhead outside it", false, 300, 0, 400, 50, 100, true, true, 100, 50,
         100, 400},
        {"loop moved ahead of a playhead outside it", false, 30, 0, 400, 50, 100, true, true, 30,
         50, 100, 400},
        {"playhead inside the loop is clamped", true, 30, 0, 400, 50, 100, true, true, 50, 50, 100,
         400},
        {"no loop: only the bounds change", true, 300, 0, 400, 50, 100, false, true, 300, 0, 400,
         400},
        {"end before start", false, 30, 60, 40, 0, 0, false, true, 30, 60, 60, 60},
        {"loop end before loop start", true, 70, 0, 400, 80, 60, true, true, 80, 80, 80, 400},
        {"alternate loop shifted by half the fade", true, 99, 0, 400, 50, 100, true, false, 90, 50,
         100, 400},
    }};
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.name);
        SamplePlayhead ph;
        ph.finished = false;
        ph.direction = 1;
        ph.startDirection = 1;
        ph.position = r.position;
        ph.fraction = 1234;
        ph.inLoop = r.inLoop;
        // Set in every row, but it matters only to the alternate one: its turns lie at 40 and 90,
        // so a playhead at 99 is pulled back to 90 while the stored loop markers stay at 50 and
        // 100.
        ph.loopFade = 20;
        updatePlaybackBounds(ph, r.start, r.end, r.loopStart, r.loopEnd, r.looping, r.forward,
                             false);
        EXPECT_EQ(ph.position, r.expectedPosition);
        // A playhead that is moved lands exactly on the bound with no fraction, and one that stays
        // keeps its fraction.
        EXPECT_EQ(ph.fraction, r.position == r.expectedPosition ? 1234 : 0);
        EXPECT_EQ(ph.loopStart, r.expectedLoopStart);
        EXPECT_EQ(ph.loopEnd, r.expectedLoopEnd);
        EXPECT_EQ(ph.playEnd, r.expectedEnd);
    }
    // A released conditional loop on its way out keeps its position.
    SamplePlayhead ph;
    ph.finished = false;
    ph.direction = ph.startDirection = 1;
    ph.position = 300;
    // The same markers and position as the first row, where the playhead is pulled back to 100.
    // Here the conditional flag and the closed gate together must prevent that, or editing a
    // marker during the release would throw the sound back into the loop.
    ph.keepLooping = false;
    updatePlaybackBounds(ph, 0, 400, 50, 100, true, true, true);
    EXPECT_EQ(ph.position, 300);
}
} // namespace
