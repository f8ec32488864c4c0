// The delay processors measured on rendered audio: the simple delay's echo times, feedback
// decay, crossfeed and cuts; the widener's delayed source on the side and its untouched mid;
// the micro gate's loops, repeats, thru level and threshold; and their pool lines by rate.
#include "dsp/processor/ProcessorImplementations.h"
#include "processor_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace delay_processor_test
{
using namespace klvn::dsp::processor;
using klvn::test::ProcessorSlot;
using klvn::test::RecordingPool;
using klvn::test::renderThrough;

struct PlayingSlot
{
    RecordingPool pool;
    ProcessorSlot slot;
    explicit PlayingSlot(ProcessorType type, bool os = false) : slot(type, os, false, &pool, false)
    {
    }
};

std::vector<float> impulse(std::size_t n)
{
    std::vector<float> v(n, 0.f);
    v[0] = 1.f;
    return v;
}

// Energy of `y` in the window of `w` samples starting at `at`.
double energy(const std::vector<float>& y, std::size_t at, std::size_t w)
{
    double e = 0;
    for (std::size_t i = at; i < at + w && i < y.size(); ++i)
        e += static_cast<double>(y[i]) * y[i];
    return e;
}

// Sum of `y` over the 13 samples around `at`: an echo's level, since the 12-tap read spreads a
// click but passes DC at unity.
double echoAt(const std::vector<float>& y, std::size_t at)
{
    double e = 0;
    for (std::size_t i = at - 6; i <= at + 6 && i < y.size(); ++i)
        e += y[i];
    return e;
}

TEST(DelayProcessors, SimpleDelayEchoesAtItsTimesAndDecaysByItsFeedback)
{
    struct Case
    {
        float ms, feedback;
    };
    for (const auto& c :
         {Case{0.f, 0.5f}, Case{10.f, 0.f}, Case{10.f, 0.5f}, Case{10.f, 1.f}, Case{250.f, 0.5f}})
        for (const bool os : {false, true})
        {
            SCOPED_TRACE(testing::Message() << c.ms << " " << c.feedback << (os ? " OS" : ""));
            PlayingSlot ps(42, os);
            auto& s = ps.slot;
            s.floats[0] = c.ms;
            s.floats[2] = c.feedback;
            s.storage.deactivated[4] = s.storage.deactivated[5] = true; // no filtering
            const auto d = static_cast<std::size_t>(std::max(12.0, c.ms * s.rate / 1000));
            auto in = impulse(4 * d + 64);
            in[0] = 0.01f; // small, so that the clipper in the loop is all but linear
            const auto y = renderThrough(s, in).left;
            const auto peak = std::max_element(y.begin(), y.end()) - y.begin();
            EXPECT_EQ(static_cast<std::size_t>(peak), d);
            EXPECT_NEAR(energy(y, 0, d - 6), 0.0, 1e-14); // nothing of the dry signal
            double level = 0.01;
            for (std::size_t k = 1; k <= 3; ++k, level *= c.feedback)
                EXPECT_NEAR(echoAt(y, k * d), level, 0.01 * 0.01) << k;
        }
}

TEST(DelayProcessors, SimpleDelayCrossfeedPingPongsAndTheCutsSitInTheLoop)
{
    // A click on the left: left after Time L, then right after a further Time R, and so on.
    PlayingSlot ps(42);
    auto& s = ps.slot;
    s.ints[0] = 1;
    s.floats[0] = 10.f;
    s.floats[1] = 20.f;
    s.floats[2] = 0.f;
    s.floats[3] = 1.f;
    s.storage.deactivated[4] = s.storage.deactivated[5] = true;
    std::vector<float> silent(4800, 0.f);
    auto in = impulse(4800);
    in[0] = 0.01f;
    const auto y = renderThrough(s, in, false, 0.f, &silent);
    for (const std::size_t at : {480u, 1920u, 3360u})
        EXPECT_NEAR(echoAt(y.left, at), 0.01, 1e-4) << at;
    for (const std::size_t at : {1440u, 2880u, 4320u})
        EXPECT_NEAR(echoAt(y.right, at), 0.01, 1e-4) << at;
    EXPECT_NEAR(energy(y.right, 0, 1400), 0.0, 1e-14);

    // Each cut at 1 kHz passes a 1 kHz tone 3 dB down; a cut above the rate's Nyquist
    // frequency silences the low cut and leaves the high cut open.
    struct Cut
    {
        int on;
        float note;
        double db;
    };
    const float at1k = static_cast<float>(12 * std::log2(1000.0 / 440));
    for (const auto& c : {Cut{4, at1k, -3.01}, Cut{5, at1k, -3.01}, Cut{5, 70.f, 0.0}})
    {
        SCOPED_TRACE(c.on);
        PlayingSlot pf(42);
        pf.slot.floats[2] = 0.f;
        pf.slot.floats[c.on] = c.note;
        pf.slot.storage.deactivated[c.on == 4 ? 5 : 4] = true;
        const auto t = renderThrough(pf.slot, klvn::test::sineWave(1000, 1.f, 48000, 48000)).left;
        EXPECT_NEAR(20 * std::log10(klvn::test::toneAmplitude(t, 1000, 48000, 24000)), c.db, 0.5);
    }
    PlayingSlot open(42);
    open.slot.floats[4] = 70.f; // above 24 kHz
    open.slot.storage.deactivated[5] = true;
    const auto z = renderThrough(open.slot, klvn::test::sineWave(1000, 1.f, 9600, 48000)).left;
    EXPECT_LT(klvn::test::toneAmplitude(z, 1000, 48000, 4800), 1e-3);
}

TEST(DelayProcessors, SimpleDelayMonoPathsFollowTheStereoSwitchAndFaultsAreSilent)
{
    PlayingSlot ps(42);
    auto& s = ps.slot;
    EXPECT_TRUE(s.p->canProcessMono());
    s.ints[0] = 0;
    EXPECT_FALSE(s.p->makesStereoFromMono());
    s.ints[0] = 1;
    EXPECT_TRUE(s.p->makesStereoFromMono());
    EXPECT_EQ(s.p->getTailLength(), 12000);
    s.p->buildParamMetadata(); // the names follow the switch
    const auto d = s.p->getControlDescription();
    EXPECT_EQ(d.floatControlDescriptions[0].name, "Time L");
    EXPECT_EQ(d.floatControlDescriptions[1].name, "Time R");
    EXPECT_EQ(d.floatControlDescriptions[3].name, "Crossfeed");

    // A non-finite input clears the lines and the echoes of what follows come through.
    auto in = klvn::test::sineWave(300, 0.5f, 9600, 48000);
    in[100] = std::numeric_limits<float>::quiet_NaN();
    const auto y = renderThrough(s, in, true).left;
    EXPECT_TRUE(std::all_of(y.begin(), y.end(), [](float v) { return std::isfinite(v); }));
    EXPECT_GT(klvn::test::toneAmplitude(y, 300, 48000, 4800), 0.3);

    // Without a pool block there is no line, and the delay plays silence.
    ProcessorSlot bare(42, false);
    const auto z = renderThrough(bare, in);
    EXPECT_TRUE(std::all_of(z.left.begin(), z.left.end(), [](float v) { return v == 0.f; }));
}

TEST(DelayProcessors, LinesComeFromThePoolSizedByRate)
{
    struct Case
    {
        ProcessorType type;
        bool os;
        double rate; // the processor's own
        int sizeClass;
    };
    for (const auto& c :
         {Case{42, false, 48000, 14}, Case{42, true, 96000, 15}, Case{42, false, 16000, 12},
          Case{42, false, 192000, 16}, Case{37, false, 44100, 14}, Case{37, true, 88200, 15},
          Case{41, false, 48000, 14}, Case{41, true, 96000, 14}, Case{41, false, 192000, 16}})
    {
        SCOPED_TRACE(testing::Message() << c.type << " at " << c.rate);
        PlayingSlot ps(c.type, c.os);
        auto& s = ps.slot;
        s.p->setSampleRate(c.rate);
        int held = 0;
#define KLVN_HELD(T)                                                                               \
    held = c.os ? static_cast<procimpl::OS##T*>(s.p)->heldSizeClass()                              \
                : static_cast<procimpl::T*>(s.p)->heldSizeClass()
        if (c.type == 42)
            KLVN_HELD(ShortDelay);
        else if (c.type == 37)
            KLVN_HELD(MicroGate);
        else
            KLVN_HELD(Widener);
#undef KLVN_HELD
        EXPECT_EQ(held, c.sizeClass);
        EXPECT_EQ(ps.pool.outstanding, c.type == 41 ? 1 : 2);
        if (c.type == 42)
            EXPECT_EQ(s.p->getTailLength(), static_cast<int>(c.rate * 0.25));
        destroyProcessorInPlace(s.p);
        s.p = nullptr;
        EXPECT_EQ(ps.pool.outstanding, 0);
    }
    // A processor that was never initialised holds nothing and returns nothing.
    RecordingPool pool;
    ProcessorBuffer buffer;
    ProcessorStorage storage;
    std::array<float, 9> f{};
    std::array<int32_t, 5> i{};
    destroyProcessorInPlace(constructProcessorInPlace(42, nullptr, &pool, buffer,
                                                      processorBufferSize, storage, f.data(),
                                                      i.data(), false, false));
    EXPECT_EQ(pool.outstanding, 0);
}

TEST(DelayProcessors, WidenerAddsItsDelayedSourceToTheSideAndKeepsTheMid)
{
    // A click on both channels: mid 1, side 0, so the source is 1 - Source. The side gains the
    // source d - 1 samples late (written before it is read) at the "Amplitude" gain; the mid
    // passes unchanged. Delay 0 reads at the 7-sample floor, never at the oldest samples.
    struct Case
    {
        float source, ms;
        std::size_t lag;
    };
    const float gain = std::pow(10.f, 6.f / 20);
    for (const auto& c : {Case{0.f, 30.f, 1439}, Case{0.5f, 30.f, 1439}, Case{1.f, 30.f, 1439},
                          Case{0.f, 100.f, 4799}, Case{0.5f, 0.f, 6}, Case{0.f, 250.f, 4799}})
    {
        SCOPED_TRACE(testing::Message() << c.source << " " << c.ms);
        PlayingSlot ps(41);
        auto& s = ps.slot;
        s.floats[1] = c.ms;
        s.floats[2] = c.source;
        s.p->init();
        const auto y = renderThrough(s, impulse(20000));
        std::vector<float> side(y.left.size());
        for (std::size_t k = 0; k < side.size(); ++k)
        {
            ASSERT_NEAR((y.left[k] + y.right[k]) * 0.5f, k == 0 ? 1.f : 0.f, 1e-6) << k;
            side[k] = (y.left[k] - y.right[k]) * 0.5f;
        }
        const double expected = gain * (1 - c.source);
        if (expected > 0)
        {
            const auto peak = std::max_element(side.begin(), side.end()) - side.begin();
            EXPECT_EQ(static_cast<std::size_t>(peak), c.lag);
        }
        EXPECT_NEAR(echoAt(side, c.lag), expected, 0.01);
        EXPECT_NEAR(energy(side, c.lag + 7, side.size()), 0.0, 1e-12); // no later echo
    }
    ProcessorSlot s(41, false);
    EXPECT_FALSE(s.p->canProcessMono());
}

TEST(DelayProcessors, MicroGateLoopsItsCaptureForItsRepeats)
{
    // A loud 480 Hz tone of rising level from sample 160: the gate arms on that block, waits
    // out its hold-off, captures from the next zero crossing for 2^-6 s and ends the pass on
    // the eighth same-direction crossing (eight periods); every later pass repeats the first
    // sample for sample, so the rising level stops rising until the repeats are done.
    struct Case
    {
        float repeats;
        bool os, mono;
    };
    for (const auto& c : {Case{2.f, false, false}, Case{4.f, false, true}, Case{4.7f, true, false},
                          Case{65.f, false, false}})
    {
        SCOPED_TRACE(testing::Message()
                     << c.repeats << (c.os ? " OS" : "") << (c.mono ? " mono" : ""));
        PlayingSlot ps(37, c.os);
        auto& s = ps.slot;
        s.floats[0] = c.repeats;
        const double period = s.rate / 480;
        const auto loop = static_cast<std::size_t>(8 * period);
        std::vector<float> in(static_cast<std::size_t>(s.rate * 0.2), 0.f);
        for (std::size_t n = 160; n < in.size(); ++n)
            in[n] = static_cast<float>(3 * (1 + n / s.rate) *
                                       std::sin(2 * std::numbers::pi * (n - 160) / period + 0.3));
        const auto y = renderThrough(s, in, c.mono).left;
        const std::size_t holdoff = c.os ? 10 : 5;
        std::size_t start = 160 + holdoff;
        while (!std::signbit(in[start] * in[start - 1]))
            ++start;
        const int whole = static_cast<int>(c.repeats);
        const int passes = whole == 65 ? 5 : whole;
        for (int k = 1; k < passes; ++k)
            for (std::size_t j = 0; j < loop; ++j)
                ASSERT_EQ(y[start + 1 + k * loop + j], y[start + 1 + j]) << k << " " << j;
        const std::size_t after = start + 1 + static_cast<std::size_t>(passes) * loop + 8;
        if (whole == 65)
            EXPECT_EQ(y[after], y[start + 9]); // still looping
        else
            EXPECT_EQ(y[after], in[after]); // live again
    }
}

TEST(DelayProcessors, MicroGateIdlesAtItsThruLevelAndTriggersOnlyAboveItsThreshold)
{
    // Idle, the gate passes at the thru gain (-6 dB here); armed, it plays at unity.
    struct Case
    {
        float level; // of an input of constant magnitude
        float threshold;
        bool triggers;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const auto& c :
         {Case{0.1f, 0.f, false}, Case{1.f, 0.f, false}, Case{1.01f, 0.f, true},
          Case{0.2f, -20.f, true}, Case{0.05f, -20.f, false}, Case{nan, -60.f, false}})
    {
        SCOPED_TRACE(testing::Message() << c.level << " " << c.threshold);
        PlayingSlot ps(37);
        auto& s = ps.slot;
        s.floats[2] = c.threshold;
        s.floats[3] = -6.0206f;
        std::vector<float> in(4800);
        for (std::size_t n = 0; n < in.size(); ++n)
            in[n] = n % 2 ? -c.level : c.level; // a crossing at every sample once armed
        const auto y = renderThrough(s, in, true).left;
        bool unity = false;
        for (std::size_t n = 16; n < y.size(); ++n)
            unity = unity || y[n] == in[n];
        if (std::isnan(c.level))
            EXPECT_TRUE(std::isnan(y[100]));
        else
            EXPECT_EQ(unity, c.triggers);
        if (!c.triggers && !std::isnan(c.level))
            EXPECT_NEAR(y[100] / in[100], 0.5, 1e-4);
    }
    // Without its buffers the gate is silent.
    ProcessorSlot bare(37, false);
    const auto z = renderThrough(bare, std::vector<float>(160, 0.5f));
    EXPECT_TRUE(std::all_of(z.left.begin(), z.left.end(), [](float v) { return v == 0.f; }));
}

} // namespace delay_processor_test
