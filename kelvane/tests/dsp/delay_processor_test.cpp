// The delay processors measured on rendered audio: the simple delay's echo times, feedback decay
// and crossfeed, the widener's delayed mid copy, the microgate's repeats; and their pool lines
// by rate.
#include "dsp/processor/ProcessorImplementations.h"
#include "processor_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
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

TEST(DelayProcessors, SimpleDelayEchoesAtItsTimesAndDecaysByItsFeedback)
{
    for (const bool os : {false, true})
    {
        SCOPED_TRACE(os ? "OS" : "plain");
        PlayingSlot ps(42, os);
        auto& s = ps.slot;
        s.floats[0] = 10.f; // 10 ms left
        s.floats[1] = 25.f; // 25 ms right
        s.floats[2] = 0.5f;
        s.floats[3] = 0.f;
        s.storage.deactivated[4] = s.storage.deactivated[5] = true; // no filtering
        const auto y = renderThrough(s, impulse(static_cast<std::size_t>(s.rate * 0.2)));
        const auto l = static_cast<std::size_t>(s.rate * 0.01),
                   r = static_cast<std::size_t>(s.rate * 0.025);
        EXPECT_EQ(y.left[l - 1], 0.f);
        EXPECT_NEAR(y.left[l], 1.f, 1e-5);      // the first echo, whole
        EXPECT_NEAR(y.left[2 * l], 0.5f, 1e-5); // then halved each time round
        EXPECT_NEAR(y.left[3 * l], 0.25f, 1e-5);
        EXPECT_NEAR(y.right[r], 1.f, 1e-5);
        EXPECT_NEAR(y.right[2 * r], 0.5f, 1e-5);
        EXPECT_NEAR(energy(y.left, 0, l), 0.0, 1e-12); // nothing of the dry signal
    }
}

TEST(DelayProcessors, SimpleDelayCrossfeedAndFiltersShapeTheEchoes)
{
    PlayingSlot ps(42);
    auto& s = ps.slot;
    s.floats[0] = 10.f;
    s.floats[1] = 10.f;
    s.floats[2] = 0.f;
    s.floats[3] = 1.f;
    s.storage.deactivated[4] = s.storage.deactivated[5] = true;
    std::vector<float> silent(9600, 0.f);
    auto in = impulse(9600);
    const auto y = renderThrough(s, in, false, 0.f, &silent);
    EXPECT_NEAR(y.left[480], 1.f, 1e-5);
    EXPECT_NEAR(y.right[960], 1.f, 1e-5); // the left echo crossed over

    // A high cut at 440 Hz keeps a low tone's echoes and dulls a high one's.
    for (const double hz : {110.0, 7040.0})
    {
        PlayingSlot pf(42);
        pf.slot.floats[2] = 0.f;
        pf.slot.floats[5] = 0.f;
        pf.slot.storage.deactivated[4] = true;
        const auto t = renderThrough(pf.slot, klvn::test::sineWave(hz, 1.f, 48000, 48000)).left;
        const double a = klvn::test::toneAmplitude(t, hz, 48000, 24000);
        if (hz < 440)
            EXPECT_NEAR(a, 1.0 / (1.0 + 0.0625), 0.01); // two poles at 440 Hz, a quarter below
        else
            EXPECT_LT(a, 0.01);
    }
}

TEST(DelayProcessors, SimpleDelayMonoPathsFollowTheStereoSwitch)
{
    PlayingSlot ps(42);
    auto& s = ps.slot;
    EXPECT_TRUE(s.p->canProcessMono());
    s.ints[0] = 0;
    EXPECT_FALSE(s.p->makesStereoFromMono());
    s.ints[0] = 1;
    EXPECT_TRUE(s.p->makesStereoFromMono());
    std::vector<float> in(16, 0.f), l(16), r(16);
    in[0] = 1.f;
    s.floats[0] = s.floats[1] = 0.125f; // six samples: the echo lands within the block
    s.storage.deactivated[4] = s.storage.deactivated[5] = true;
    s.p->processMonoToStereo(in.data(), l.data(), r.data(), 0.f);
    EXPECT_NEAR(l[6], 1.f, 1e-5);
    EXPECT_NEAR(r[6], 1.f, 1e-5);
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
