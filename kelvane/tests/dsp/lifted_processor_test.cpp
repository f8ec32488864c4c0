// The lifted bus effects (the bus algorithms run in a processor slot) measured on rendered audio:
// their stored tables, the reverbs' decay times from their impulse responses in both instances,
// the dual delay's echoes, tail, tempo sync and its loop kept below unity; their state blocks
// from the pool, and what initialising again and a non-finite input do.
#include "dsp/processor/ProcessorImplementations.h"
#include "processor_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace lifted_processor_test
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

// The time for the response's energy to fall by 60 dB, fitted by least squares to its
// backward-integrated energy between -5 and -35 dB.
double rt60(const std::vector<float>& l, const std::vector<float>& r, double rate)
{
    std::vector<double> tail(l.size() + 1, 0.0);
    for (std::size_t i = l.size(); i-- > 0;)
        tail[i] = tail[i + 1] + double(l[i]) * l[i] + double(r[i]) * r[i];
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < l.size(); ++i)
    {
        const double db = 10 * std::log10(tail[i] / tail[0] + 1e-300);
        if (db > -5)
            continue;
        if (db < -35)
            break;
        const double t = i / rate;
        n += 1;
        sx += t;
        sy += db;
        sxx += t * t;
        sxy += t * db;
    }
    return n < 2 ? 0.0 : -60.0 / ((n * sxy - sx * sy) / (n * sxx - sx * sx));
}

std::vector<float> impulse(std::size_t n)
{
    std::vector<float> v(n, 0.f);
    v[0] = 1.f;
    return v;
}

// The sum of `x` within 8 samples of `centre`: the level of an interpolated impulse there.
double echoAt(const std::vector<float>& x, std::size_t centre)
{
    double s = 0;
    for (std::size_t i = centre - 8; i <= centre + 8; ++i)
        s += x.at(i);
    return s;
}

std::size_t loudestIn(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    std::size_t at = from;
    for (std::size_t i = from; i < to; ++i)
        if (std::fabs(x[i]) > std::fabs(x[at]))
            at = i;
    return at;
}

struct Row
{
    const char* name;
    float low, high, dflt;
};

// The processor's float parameters are the stored layout of each type: caption, range, default.
TEST(LiftedProcessors, EachTypeKeepsItsStoredTable)
{
    struct Case
    {
        ProcessorType type;
        std::vector<Row> rows;
    };
    const Case cases[] = {
        {46,
         {{"Pre-Delay", -8, 5, -4},
          {"Size", 0, 1, 0.5f},
          {"Decay Time", -4, 6, 1},
          {"HF Damping", 0, 1, 0.2f},
          {"Low Cut", -60, 70, -24},
          {"Peak Freq", -60, 70, 0},
          {"Peak Gain", -48, 48, 0},
          {"High Cut", -60, 70, 70}}},
        {47,
         {{"Pre-Delay", -8, 1, -4},
          {"Room Size", -1, 1, 0},
          {"Decay Time", -4, 6, 0.75f},
          {"Diffusion", 0, 1, 1},
          {"Buildup", 0, 1, 1},
          {"Modulation", 0, 1, 0.5f},
          {"LF Damping", 0, 1, 0.2f},
          {"HF Damping", 0, 1, 0.2f}}},
        {48,
         {{"Left", -8, 5, -1},
          {"Right", -8, 5, -1},
          {"Feedback", 0, 1, 0},
          {"Crossfeed", 0, 1, 0},
          {"Low Cut", -60, 70, -60},
          {"High Cut", -60, 70, 70},
          {"Rate", -7, 9, 0},
          {"Depth", 0, 2, 0}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type);
        ProcessorSlot described(c.type, false);
        for (std::size_t i = 0; i < c.rows.size(); ++i)
        {
            const auto& d = described.p->floatParamMetadata[i];
            EXPECT_EQ(d.name, c.rows[i].name) << i;
            EXPECT_EQ(d.minimum, c.rows[i].low) << i;
            EXPECT_EQ(d.maximum, c.rows[i].high) << i;
            EXPECT_EQ(described.floats[i], c.rows[i].dflt) << i;
        }
    }
    ProcessorSlot reverb1(46, false);
    const auto& shape = reverb1.p->intParamMetadata[0];
    EXPECT_EQ(shape.name, "Room Shape");
    EXPECT_EQ(shape.maximum, 3.f);
    EXPECT_EQ(shape.formatValueForDisplay(1.f), "Type 2");
}

// Reverb 1's RT60 is 2^Decay Time in both instances (the oversampled room is half the size, the
// decay follows the rate); Reverb 2's loop all-passes lengthen it to about 1.67 times, alike in
// both instances.
TEST(LiftedProcessors, ReverbsDecayInTheirDecayTime)
{
    struct Case
    {
        ProcessorType type;
        float exponent;
        bool os;
        double factor;
    };
    for (const auto& c : {Case{46, 0, false, 1.0}, Case{46, 1, true, 1.0}, Case{47, 0, false, 1.67},
                          Case{47, -1, true, 1.67}})
    {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.exponent << (c.os ? " OS" : ""));
        PlayingSlot ps(c.type, c.os);
        auto& s = ps.slot;
        s.floats[c.type == 46 ? 2 : 2] = c.exponent;
        s.floats[0] = -8.f;
        if (c.type == 46)
        {
            s.floats[3] = 0.f;   // no HF damping
            s.floats[4] = -60.f; // the lowest low cut
        }
        else
        {
            s.floats[4] = 0.f; // no Buildup: the blocks' all-passes ring for a second themselves
            s.floats[6] = s.floats[7] = 0.f;
        }
        s.p->init();
        // A new Reverb 2 clears its lines a megabyte per block first, adding nothing meanwhile.
        renderThrough(s, std::vector<float>(8192, 0.f));
        const double nominal = std::exp2(c.exponent) * c.factor;
        const auto y =
            renderThrough(s, impulse(static_cast<std::size_t>(s.rate * (nominal * 1.2 + 0.3))));
        EXPECT_NEAR(rt60(y.left, y.right, s.rate), nominal, 0.15 * nominal);
        EXPECT_NEAR(y.left[0], 0.f, 1e-6f); // fully wet: nothing arrives at once
        EXPECT_EQ(s.p->getTailLength(), 10);
    }
}

TEST(LiftedProcessors, ReverbOneHandsItsRoomShapeAndTheHeldStagesToTheAlgorithm)
{
    PlayingSlot ps(46);
    auto& s = ps.slot;
    s.ints[0] = 2;
    std::vector<float> in(16, 0.f), l(16), r(16);
    s.p->processStereo(in.data(), in.data(), l.data(), r.data(), 0.f);
    const auto* bus = static_cast<procimpl::LiftedReverb1*>(s.p)->bus();
    EXPECT_EQ(bus[1], 2.f);
    EXPECT_EQ(bus[2], s.floats[1]);
    EXPECT_EQ(bus[9], 1.f) << "fully wet";
    EXPECT_EQ(bus[10], 1.f) << "0 dB is the shared width 1, not mono";
}

// Reverb 2's sweep starts with block 3's read at its shortest: with the all-passes flat (pure
// delays), the first echo the sweep moves in the right output (block 3's line read by block 0's
// tap) arrives about 220 samples early, the full 5 ms push a quarter second into its first turn.
TEST(LiftedProcessors, ReverbTwoSweepStartsWithBlockThreeAtItsShortest)
{
    auto render = [](float modulation)
    {
        PlayingSlot ps(47);
        auto& s = ps.slot;
        const float values[8]{-8.f, 0.f, 0.75f, 0.f, 0.f, modulation, 0.f, 0.f};
        std::copy(std::begin(values), std::end(values), s.floats.begin());
        s.p->init();
        // The first 14 blocks clear the lines; the impulse comes in the first block that sounds.
        std::vector<float> in(20480, 0.f);
        in[256] = 1.f;
        return renderThrough(s, in).right;
    };
    const auto swept = render(1.f), still = render(0.f);
    std::size_t arrives = 17000, leaves = 17000;
    for (std::size_t i = 17000; i < 19700; ++i)
    {
        const float d = swept[i] - still[i];
        arrives = d > swept[arrives] - still[arrives] ? i : arrives;
        leaves = d < swept[leaves] - still[leaves] ? i : leaves;
    }
    ASSERT_GT(swept[arrives] - still[arrives], 0.01f);
    EXPECT_NEAR(double(arrives) - double(leaves), -220.0, 12.0);
}

// Echoes at 2^time seconds on each side (1,500 and 3,000 samples), the second left echo at the
// feedback gain (Feedback 0.5: 0.5^3); the tail is 1.1 times the longer time.
TEST(LiftedProcessors, DualDelayEchoesAndReportsItsTail)
{
    PlayingSlot ps(48);
    auto& s = ps.slot;
    s.floats[0] = -5.f; // 1/32 s: 1,500 samples
    s.floats[1] = -4.f; // 3,000
    s.floats[2] = 0.5f;
    s.p->init();
    const auto y = renderThrough(s, impulse(9600));
    EXPECT_NEAR(static_cast<double>(loudestIn(y.left, 100, 2000)), 1500.0, 1.0);
    EXPECT_NEAR(static_cast<double>(loudestIn(y.right, 100, 4000)), 3000.0, 1.0);
    EXPECT_NEAR(echoAt(y.left, loudestIn(y.left, 100, 2000)), 1.0, 0.03);
    EXPECT_NEAR(echoAt(y.left, loudestIn(y.left, 2500, 3500)), 0.125, 0.01);
    EXPECT_EQ(y.left[100], 0.f);
    EXPECT_EQ(s.p->getTailLength(), static_cast<int>(48000 * 0.0625 * 1.1));
    s.floats[0] = s.floats[1] = 0.f;
    std::vector<float> in(16, 0.f), l(16), r(16);
    s.p->processStereo(in.data(), in.data(), l.data(), r.data(), 0.f);
    EXPECT_EQ(s.p->getTailLength(), 52800);
}

TEST(LiftedProcessors, DualDelayFollowsTheTempoUnderTempoSync)
{
    PlayingSlot ps(48);
    auto& s = ps.slot;
    s.floats[0] = s.floats[1] = -5.f; // 1,500 samples at 120 beats per minute
    const double tempo{240.0};
    s.p->setTempoSource(&tempo);
    s.storage.isTemposynced = true;
    s.p->init();
    const auto y = renderThrough(s, impulse(4800));
    EXPECT_NEAR(static_cast<double>(loudestIn(y.left, 100, 4800)), 750.0, 1.0); // half the time
    EXPECT_EQ(s.p->getTailLength(), static_cast<int>(48000 / 32.0 / 2.0 * 1.1));
}

// The delay heard on `y`, a tone of `hz` from phase 0 through a line, in seconds, read every four
// periods of the tone: the phase of each stretch against the tone's, unwrapped.
std::vector<double> heardDelay(const std::vector<float>& y, double hz, double rate)
{
    const auto window = static_cast<std::size_t>(4 * rate / hz);
    std::vector<double> seconds;
    double previous = 0, unwrapped = 0;
    for (std::size_t from = 0; from + window <= y.size(); from += window)
    {
        double a = 0, b = 0;
        for (std::size_t n = from; n < from + window; ++n)
        {
            const double w = 2 * std::numbers::pi * hz * double(n) / rate;
            a += y[n] * std::sin(w);
            b += y[n] * std::cos(w);
        }
        const double phase = std::atan2(b, a);
        double step = seconds.empty() ? 0.0 : phase - previous;
        step -= 2 * std::numbers::pi * std::round(step / (2 * std::numbers::pi));
        unwrapped = seconds.empty() ? phase : unwrapped + step;
        previous = phase;
        seconds.push_back(-unwrapped / (2 * std::numbers::pi * hz));
    }
    return seconds;
}

// The sweep pushes the two times apart by the same time in seconds in both instances: a 500 Hz
// tone through the left line gives the delay heard; over three seconds at Rate 1 Hz it swings
// across twice the sweep's depth, 100 steps of (2^(Depth / 12) - 1) 16-sample blocks at 48 kHz
// (0.39 ms at Depth 0.1 semitone).
TEST(LiftedProcessors, DualDelaySweepsAsDeepInSecondsInBothInstances)
{
    auto swing = [](bool os)
    {
        PlayingSlot ps(48, os);
        auto& s = ps.slot;
        s.floats[0] = s.floats[1] = -5.f; // 31.25 ms
        s.floats[6] = 0.f;                // 1 Hz
        s.floats[7] = 0.1f;
        s.p->init();
        const double hz = 500.0;
        const auto y =
            renderThrough(s, klvn::test::sineWave(hz, 0.5f, std::size_t(s.rate * 3), s.rate));
        const auto heard = heardDelay(y.left, hz, s.rate);
        const auto settled = heard.begin() + static_cast<std::ptrdiff_t>(0.2 * hz / 4);
        const auto [shortest, longest] = std::minmax_element(settled, heard.end());
        return *longest - *shortest;
    };
    const double nominal = 2 * 100 * 16 * (std::exp2(0.1 / 12) - 1) / 48000;
    const double plain = swing(false), oversampled = swing(true);
    EXPECT_NEAR(plain, nominal, 0.1 * nominal);
    EXPECT_NEAR(oversampled, plain, 0.05 * plain);
}

// Under tempo sync the sweep's rate follows the tempo as the bus delay's does, once: at Rate 2 Hz
// the delay heard swings up and down once every 120 / tempo seconds (2 s at 60 beats per minute,
// 1 s at 120, 0.5 s at 240), the period halving as the tempo doubles. Read from the times at
// which the delay heard crosses its middle, every other crossing a period apart.
TEST(LiftedProcessors, DualDelaySweepFollowsTheTempoOnceUnderTempoSync)
{
    for (const double tempo : {60.0, 120.0, 240.0})
    {
        SCOPED_TRACE(tempo);
        PlayingSlot ps(48);
        auto& s = ps.slot;
        s.floats[0] = s.floats[1] = -5.f;
        s.floats[2] = s.floats[3] = 0.f; // one echo, so the tone heard has one delay
        s.floats[6] = 1.f;               // 2 Hz at 120 beats per minute
        s.floats[7] = 0.5f;
        s.p->setTempoSource(&tempo);
        s.storage.isTemposynced = true;
        s.p->init();
        const double hz = 500.0, reading = 4 / hz;
        const auto y =
            renderThrough(s, klvn::test::sineWave(hz, 0.5f, std::size_t(s.rate * 5.5), s.rate));
        const auto heard = heardDelay(y.left, hz, s.rate);
        // From 1 s on, once the times' glide has left its start behind.
        const auto first = static_cast<std::size_t>(1.0 / reading);
        double middle = 0;
        for (std::size_t i = first; i < heard.size(); ++i)
            middle += heard[i] / double(heard.size() - first);
        std::vector<double> crossings;
        for (std::size_t i = first + 1; i < heard.size(); ++i)
        {
            const double a = heard[i - 1] - middle, b = heard[i] - middle;
            if ((a < 0) != (b < 0))
                crossings.push_back((double(i - 1) + a / (a - b)) * reading);
        }
        const double period = 120.0 / tempo;
        EXPECT_GE(crossings.size(), 4u) << "the delay heard swings at least twice";
        for (std::size_t i = 2; i < crossings.size(); ++i)
            EXPECT_NEAR(crossings[i] - crossings[i - 2], period, 0.03 * period);
    }
}

// Feedback and crossfeed both at 100 % would give a loop gain of 2; the loop is held just below
// unity, so noise fed in stays bounded and finite, and a lighter setting is left as it is.
TEST(LiftedProcessors, DualDelayLoopStaysBelowUnity)
{
    PlayingSlot ps(48);
    auto& s = ps.slot;
    s.floats[0] = -6.f;
    s.floats[1] = -5.5f;
    s.floats[2] = s.floats[3] = 1.f;
    s.p->init();
    std::vector<float> noise(48000 * 4, 0.f);
    std::uint32_t x{99};
    for (std::size_t i = 0; i < 48000; ++i)
    {
        x = x * 1664525u + 1013904223u;
        noise[i] = static_cast<float>(x >> 8) / 8388608.f - 1.f;
    }
    const auto y = renderThrough(s, noise);
    float loudest{0};
    for (std::size_t i = 0; i < y.left.size(); ++i)
    {
        ASSERT_TRUE(std::isfinite(y.left[i]) && std::isfinite(y.right[i])) << i;
        loudest = std::max({loudest, std::fabs(y.left[i]), std::fabs(y.right[i])});
    }
    EXPECT_LT(loudest, 100.f);
    const auto* bus = static_cast<procimpl::LiftedDelay*>(s.p)->bus();
    EXPECT_NEAR(bus[2] * bus[2] * bus[2] + bus[3] * bus[3] * bus[3], 0.999, 1e-5);

    s.floats[2] = 0.5f;
    s.floats[3] = 0.7f;
    std::vector<float> in(16, 0.f), l(16), r(16);
    s.p->processStereo(in.data(), in.data(), l.data(), r.data(), 0.f);
    EXPECT_EQ(bus[2], 0.5f);
    EXPECT_EQ(bus[3], 0.7f);
}

// A hot input (noise at 12 times full scale) piling up in a loop near unity is held to +-8 at
// the output, and reaches that limit rather than being scaled down.
TEST(LiftedProcessors, DualDelayOutputIsHeldWithinEight)
{
    PlayingSlot ps(48);
    auto& s = ps.slot;
    s.floats[0] = -6.f;
    s.floats[1] = -5.5f;
    s.floats[2] = 0.99f;
    s.p->init();
    std::vector<float> noise(48000, 0.f);
    std::uint32_t x{7};
    for (auto& v : noise)
    {
        x = x * 1664525u + 1013904223u;
        v = 12.f * (static_cast<float>(x >> 8) / 8388608.f - 1.f);
    }
    const auto y = renderThrough(s, noise);
    float loudest{0};
    for (std::size_t i = 0; i < y.left.size(); ++i)
        loudest = std::max({loudest, std::fabs(y.left[i]), std::fabs(y.right[i])});
    EXPECT_EQ(loudest, 8.f);
}

TEST(LiftedProcessors, EachInstanceHoldsOneStateBlockAndGivesItBack)
{
    for (const ProcessorType type : {46, 47, 48})
    {
        SCOPED_TRACE(type);
        RecordingPool pool;
        {
            // Both instances run the same 16-sample algorithm, so one size serves both.
            ProcessorSlot a(type, false, false, &pool, false), b(type, true, false, &pool, false);
            EXPECT_EQ(pool.singleReservations.size(), 2u);
            EXPECT_EQ(pool.singleReservations[0], pool.singleReservations[1]);
            EXPECT_EQ(pool.outstanding, 2);
        }
        EXPECT_EQ(pool.outstanding, 0);
        // A processor that only describes a slot takes no state.
        ProcessorSlot d(type, false, false, &pool, true);
        EXPECT_EQ(pool.outstanding, 0);
    }
}

// A slot played loud and then initialised again answers an impulse exactly as a fresh one does
// (Reverb 1 and the delay clear; Reverb 2 re-derives its lengths and, like the bus reverb it
// runs, lets its tail ring on).
TEST(LiftedProcessors, InitialisingAgainForgetsWhatTheLinesHeldExceptReverbTwo)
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
        // From the second block on: in the first, the delay's mix still glides in from dry.
        std::size_t differ{0};
        for (std::size_t i = 16; i < a.left.size(); ++i)
            differ += a.left[i] != b.left[i] || a.right[i] != b.right[i];
        if (type == 47)
            EXPECT_GT(differ, a.left.size() / 2);
        else
            EXPECT_EQ(differ, 0u);
    }
}

// A non-finite input silences its block and starts the algorithm over; what follows plays.
TEST(LiftedProcessors, NonFiniteInputIsSilencedAndTheSlotRecovers)
{
    for (const ProcessorType type : {46, 47, 48})
    {
        SCOPED_TRACE(type);
        PlayingSlot ps(type);
        auto& s = ps.slot;
        auto in = impulse(48000);
        in[32] = std::numeric_limits<float>::quiet_NaN();
        in[4800] = 1.f;
        const auto y = renderThrough(s, in);
        bool sounds{false};
        for (std::size_t i = 0; i < y.left.size(); ++i)
        {
            ASSERT_TRUE(std::isfinite(y.left[i]) && std::isfinite(y.right[i])) << i;
            sounds = sounds || (i > 4800 && y.left[i] != 0.f);
        }
        EXPECT_TRUE(sounds);
    }
}
} // namespace lifted_processor_test
