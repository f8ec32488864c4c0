// The delay processors measured on rendered audio: the simple delay's echo times, feedback decay
// and crossfeed, the widener's delayed mid copy, the microgate's repeats; and their pool lines
// by rate.
#include "dsp/processor/ProcessorImplementations.h"
#include "processor_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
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

TEST(DelayProcessors, WidenerAddsADelayedMidCopyAndKeepsTheSum)
{
    PlayingSlot ps(41);
    auto& s = ps.slot;
    s.floats[0] = 0.f; // unity copy
    s.floats[1] = 1.f; // 48 samples
    s.floats[2] = 0.f; // mid
    s.p->init();
    const auto y = renderThrough(s, impulse(480));
    EXPECT_FLOAT_EQ(y.left[0], 1.f);
    EXPECT_NEAR(y.left[48], 1.f, 1e-5);
    EXPECT_NEAR(y.right[48], -1.f, 1e-5);
    for (std::size_t k = 0; k < y.left.size(); ++k)
        EXPECT_NEAR(y.left[k] + y.right[k], k == 0 ? 2.f : 0.f, 1e-5);
    EXPECT_FALSE(s.p->canProcessMono());
}

TEST(DelayProcessors, MicroGateRepeatsWhatFollowsAnOnset)
{
    PlayingSlot ps(37);
    auto& s = ps.slot;
    s.floats[0] = 2.f / 15; // three repeats
    s.floats[1] = 5.f;      // 240 samples
    s.floats[2] = -20.f;
    s.floats[3] = 0.f;
    std::vector<float> in(4800, 0.f);
    for (std::size_t k = 100; k < 340; ++k)
        in[k] = std::sin(0.05f * static_cast<float>(k - 100)) + 0.5f;
    in[50] = 0.01f; // below the threshold: held back
    const auto y = renderThrough(s, in, true).left;
    EXPECT_EQ(y[50], 0.f);
    for (int rep = 1; rep <= 3; ++rep)
        for (std::size_t k = 0; k < 240; k += 37)
            EXPECT_FLOAT_EQ(y[100 + rep * 240 + k], in[100 + k]) << rep << " " << k;
    EXPECT_EQ(y[100 + 4 * 240 + 10], 0.f); // listening again, to silence
}
} // namespace
