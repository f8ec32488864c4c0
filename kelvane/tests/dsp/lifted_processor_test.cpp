// The lifted bus effects measured on rendered audio: the reverbs' decay times from their
// impulse responses, the dual delay's echoes and tail; their engine blocks from the pool.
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

// The time for the response's energy to fall by 60 dB, extrapolated from the fall from -5 to
// -25 dB of its backward-integrated energy.
double decayTime(const std::vector<float>& l, const std::vector<float>& r, double rate)
{
    std::vector<double> tail(l.size() + 1, 0.0);
    for (std::size_t i = l.size(); i-- > 0;)
        tail[i] = tail[i + 1] + double(l[i]) * l[i] + double(r[i]) * r[i];
    auto dbAt = [&](std::size_t i) { return 10 * std::log10(tail[i] / tail[0]); };
    std::size_t a = 0, b = 0;
    while (a < l.size() && dbAt(a) > -5)
        ++a;
    b = a;
    while (b < l.size() && dbAt(b) > -25)
        ++b;
    return (b - a) / rate * 3.0;
}

std::vector<float> impulse(std::size_t n)
{
    std::vector<float> v(n, 0.f);
    v[0] = 1.f;
    return v;
}

TEST(LiftedProcessors, ReverbsDecayInTheirDecayTime)
{
    struct Case
    {
        ProcessorType type;
        int decayParam;
        float seconds;
        bool os;
    };
    for (const auto& c : {Case{46, 2, 1.f, false}, Case{46, 2, 2.f, true}, Case{47, 2, 1.f, false},
                          Case{47, 2, 0.5f, true}})
    {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.seconds << (c.os ? " OS" : ""));
        PlayingSlot ps(c.type, c.os);
        auto& s = ps.slot;
        s.floats[c.decayParam] = c.seconds;
        if (c.type == 46)
            s.floats[3] = 0.f; // no HF damping
        else
        {
            s.floats[5] = 0.f; // no modulation
            s.floats[6] = s.floats[7] = 0.f;
        }
        s.p->init();
        const auto y =
            renderThrough(s, impulse(static_cast<std::size_t>(s.rate * c.seconds * 1.5)));
        EXPECT_NEAR(decayTime(y.left, y.right, s.rate), c.seconds, 0.2 * c.seconds);
        EXPECT_EQ(y.left[0], 0.f); // fully wet: nothing arrives at once
        EXPECT_EQ(s.p->getTailLength(), 10);
    }
}

TEST(LiftedProcessors, ReverbOneHandsItsRoomShapeToTheEngine)
{
    PlayingSlot ps(46);
    auto& s = ps.slot;
    s.ints[0] = 2;
    std::vector<float> in(16, 0.f), l(16), r(16);
    s.p->processStereo(in.data(), in.data(), l.data(), r.data(), 0.f);
    const auto* bus = static_cast<procimpl::LiftedReverb1*>(s.p)->bus();
    EXPECT_EQ(bus[1], 2.f);
    EXPECT_EQ(bus[9], 1.f);
    EXPECT_EQ(bus[2], s.floats[1]);
}

TEST(LiftedProcessors, DualDelayEchoesAndReportsItsTail)
{
    PlayingSlot ps(48);
    auto& s = ps.slot;
    s.floats[0] = -5.f; // 1/32 s: 1,500 samples
    s.floats[1] = -4.f; // 3,000
    s.floats[2] = 0.5f;
    s.floats[4] = -60.f;
    s.floats[5] = 70.f;
    s.floats[7] = 0.f;
    s.p->init();
    const auto y = renderThrough(s, impulse(9600));
    EXPECT_NEAR(y.left[1500], 1.f, 1e-4);
    EXPECT_NEAR(y.left[3000], 0.5f, 1e-4);
    EXPECT_NEAR(y.right[3000], 1.f, 1e-4);
    EXPECT_NEAR(y.right[6000], 0.5f, 1e-4);
    EXPECT_EQ(y.left[100], 0.f);
    EXPECT_EQ(s.p->getTailLength(), static_cast<int>(48000 * 0.0625 * 1.1));
    s.floats[0] = s.floats[1] = 0.f;
    std::vector<float> in(16, 0.f), l(16), r(16);
    s.p->processStereo(in.data(), in.data(), l.data(), r.data(), 0.f);
    EXPECT_EQ(s.p->getTailLength(), 52800);
}

TEST(LiftedProcessors, EachInstanceHoldsOneEngineBlockAndGivesItBack)
{
    for (const ProcessorType type : {46, 47, 48})
    {
        SCOPED_TRACE(type);
        RecordingPool pool;
        {
            ProcessorSlot a(type, false, false, &pool, false), b(type, false, false, &pool, false);
            // Each plain instance reserves its engine's block and its oversampled twin's.
            EXPECT_EQ(pool.singleReservations.size(), 4u);
            EXPECT_EQ(pool.outstanding, 2);
        }
        EXPECT_EQ(pool.outstanding, 0);
        // A processor that only describes a slot takes no engine.
        ProcessorSlot d(type, false, false, &pool, true);
        EXPECT_EQ(pool.outstanding, 0);
    }
}
} // namespace

namespace
{
TEST(LiftedProcessors, DualDelayFollowsTheTempoUnderTempoSync)
{
    PlayingSlot ps(48);
    auto& s = ps.slot;
    s.floats[0] = s.floats[1] = -5.f; // 1,500 samples at 120 beats per minute
    s.floats[2] = 0.f;
    s.floats[7] = 0.f;
    const double tempo{240.0};
    s.p->setTempoSource(&tempo);
    s.storage.isTemposynced = true;
    s.p->init();
    const auto y = renderThrough(s, impulse(4800));
    EXPECT_NEAR(y.left[750], 1.f, 1e-4); // twice the tempo: half the time
    EXPECT_EQ(y.left[1500], 0.f);
}
} // namespace

namespace
{
// A slot played loud and then initialised again answers an impulse exactly as a fresh one does:
// nothing its lines held before leaks into the new sound, however long the delay.
TEST(LiftedProcessors, InitialisingAgainForgetsEverythingTheLinesHeld)
{
    for (const ProcessorType type : {46, 47, 48})
    {
        SCOPED_TRACE(type);
        auto setUp = [type](ProcessorSlot& s)
        {
            if (type == 48)
            {
                s.floats[0] = 1.f; // two seconds: the longest time reaches far back
                s.floats[1] = -3.f;
                s.floats[2] = 0.9f;
            }
            s.p->init();
        };
        PlayingSlot fresh(type), reused(type);
        setUp(fresh.slot);
        setUp(reused.slot);
        // Longer than the longest line (2^18 samples), so every place in it holds noise.
        std::vector<float> noise(6 * 48000);
        std::uint32_t x{12345};
        for (auto& v : noise)
        {
            x = x * 1664525u + 1013904223u;
            v = static_cast<float>(x >> 8) / 8388608.f - 1.f;
        }
        renderThrough(reused.slot, noise);
        reused.slot.p->init();
        const auto a = renderThrough(fresh.slot, impulse(3 * 48000));
        const auto b = renderThrough(reused.slot, impulse(3 * 48000));
        std::size_t differ{0};
        for (std::size_t i = 0; i < a.left.size(); ++i)
            differ += a.left[i] != b.left[i] || a.right[i] != b.right[i];
        EXPECT_EQ(differ, 0u);
    }
}
} // namespace
