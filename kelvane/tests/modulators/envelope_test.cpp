// The envelope generator measured on its block outputs and its per-sample output block: stage
// times against the time law and the beat table in both block forms, zero-length stages,
// releases from every stage, curves, the rate multiplier, the delay, and retriggers; the decay's
// block with its kept step against the general block; the curves' remembered answers against
// the library's.
#include "modulation/modulators/AdsrEnvelope.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace
{
using klvn::modulation::modulators::AdsrEnvelope;

struct Rate : klvn::SampleRateSupport
{
    explicit Rate(double sr)
    {
        setSampleRate(sr);
        oversampledRate = 2.0 * sr;
        oversampledRateInv = 1.0 / oversampledRate;
    }
};

/// Stage settings; times normalised.
struct Env
{
    float delay{0}, attack{0}, hold{0}, decay{0}, sustain{1}, release{0.5f};
    float aShape{0}, dShape{0}, rShape{0};
    float rateMul{1};
    bool sync{false};
    float tempo{1};
};

template <int N> void step(AdsrEnvelope<N>& e, const Env& s, bool gate, bool fill = false)
{
    e.processBlock(s.delay, s.attack, s.hold, s.decay, s.sustain, s.release, s.aShape, s.dShape,
                   s.rShape, gate, fill, s.rateMul, s.sync, s.tempo);
}

/// The free-running time law in seconds.
double lawSeconds(double x)
{
    return 2.0 * (std::exp(9.4335641860962 * x) - 1.0) / 1000.0;
}

/// Blocks from a fresh start until the attack completes (the output first reaches 1).
template <int N> int attackBlocks(AdsrEnvelope<N>& e, const Env& s, int limit)
{
    e.start(s.delay, s.attack);
    for (int b = 1; b <= limit; ++b)
    {
        step(e, s, true);
        if (e.output >= 1.0f)
            return b;
    }
    return -1;
}

/// The per-sample output (fill on) of an envelope of block size N from a fresh start at the
/// engine rate `rate` (N = 32 runs at twice it), the gate held for `gateSeconds`, until
/// `maxSeconds` or one block after the envelope finished.
struct Rendered
{
    std::vector<float> samples;
    double rate{48000.0};

    /// Seconds from sample `from` until the output first reaches `level` (rising) or falls to
    /// it (falling); -1 when it never does.
    double secondsTo(float level, bool rising, std::size_t from = 0) const
    {
        for (std::size_t i = from; i < samples.size(); ++i)
            if (rising ? samples[i] >= level : samples[i] <= level)
                return static_cast<double>(i - from) / rate;
        return -1.0;
    }
};

template <int N> Rendered render(const Env& s, double rate, double gateSeconds, double maxSeconds)
{
    const Rate provider{rate};
    AdsrEnvelope<N> e{&provider};
    e.start(s.delay, s.attack);
    Rendered r;
    r.rate = N == 32 ? 2.0 * rate : rate;
    const auto blocks = static_cast<long>(maxSeconds * r.rate / N);
    for (long b = 0; b < blocks; ++b)
    {
        step(e, s, static_cast<double>(b * N) / r.rate < gateSeconds, true);
        r.samples.insert(r.samples.end(), e.outputBlock, e.outputBlock + N);
        if (e.isFinished() && e.outputBlock[N - 1] == 0.0f)
            break;
    }
    return r;
}

TEST(Envelope, AttackDecayAndReleaseLastTheirLawTimesInBothBlockForms)
{
    const Rate rate{48000.0};
    const double blockSeconds = 16.0 / 48000.0;
    // The law's anchor points: 0.25 is about 19.1 ms, 0.5 about 221.6 ms, 1 is 25 s.
    EXPECT_NEAR(lawSeconds(0.25), 0.0191, 0.0191 * 0.01);
    EXPECT_NEAR(lawSeconds(0.5), 0.2216, 0.2216 * 0.01);
    EXPECT_NEAR(lawSeconds(1.0), 25.0, 25.0 * 0.01);
    for (const float x : {0.01f, 0.1f, 0.25f, 0.5f, 0.75f, 1.0f})
    {
        SCOPED_TRACE(x);
        const double expected = lawSeconds(x);
        const int limit = static_cast<int>(expected / blockSeconds) + 10;
        const double tolerance = std::max(1.5 * blockSeconds, 0.002 * expected);

        AdsrEnvelope<16> attack{&rate};
        Env a;
        a.attack = x;
        EXPECT_NEAR(attackBlocks(attack, a, limit) * blockSeconds, expected, tolerance);

        // The same stages on the per-sample output of both forms.
        const double sampleTolerance = 0.002 * expected + 2.0 * blockSeconds;
        a.release = 0.0f;
        EXPECT_NEAR(render<16>(a, 48000.0, 100.0, expected + 0.1).secondsTo(0.999f, true), expected,
                    sampleTolerance);
        EXPECT_NEAR(render<32>(a, 48000.0, 100.0, expected + 0.1).secondsTo(0.999f, true), expected,
                    sampleTolerance);
        Env toZero;
        toZero.decay = x;
        toZero.sustain = 0.0f;
        toZero.release = 0.0f;
        EXPECT_NEAR(render<16>(toZero, 48000.0, 100.0, expected + 0.1).secondsTo(0.001f, false),
                    expected, sampleTolerance);
        Env fall;
        fall.release = x;
        const auto r16 = render<16>(fall, 48000.0, 0.01, expected + 0.2);
        const auto r32 = render<32>(fall, 48000.0, 0.01, expected + 0.2);
        const auto gateEnd = static_cast<std::size_t>(std::ceil(0.01 * 48000.0 / 16) * 16);
        EXPECT_NEAR(r16.secondsTo(0.001f, false, gateEnd), expected, sampleTolerance);
        EXPECT_NEAR(r32.secondsTo(0.001f, false, 2 * gateEnd), expected, sampleTolerance);

        // Decay: from 1 down to the sustain level.
        AdsrEnvelope<16> decay{&rate};
        Env d;
        d.decay = x;
        d.sustain = 0.25f;
        decay.start(0, 0);
        int blocks = 0;
        while (decay.stage != decay.s_sustain && blocks < limit + 2)
        {
            step(decay, d, true);
            ++blocks;
        }
        EXPECT_NEAR((blocks - 1) * blockSeconds, expected, tolerance);
        EXPECT_FLOAT_EQ(decay.output, 0.25f);

        // Release: from sustain 1 down to 0.
        AdsrEnvelope<16> release{&rate};
        Env r;
        r.release = x;
        release.start(0, 0);
        step(release, r, true);
        blocks = 0;
        while (!release.isFinished() && blocks < limit + 2)
        {
            step(release, r, false);
            ++blocks;
        }
        EXPECT_NEAR((blocks - 1) * blockSeconds, expected, tolerance);
        EXPECT_EQ(release.output, 0.0f);
    }
}

TEST(Envelope, TimesGrowWithTheSettingNearZero)
{
    // The directly computed short times join the table's times without a jump back.
    const Rate rate{48000.0};
    const double blockSeconds = 16.0 / 48000.0;
    double previousSeconds = 0.0;
    for (const float x : {0.001f, 0.0019f, 0.002f, 0.01f, 0.05f, 0.1f})
    {
        SCOPED_TRACE(x);
        AdsrEnvelope<16> e{&rate};
        const float inc = e.phaseIncrementForTime(x);
        const double seconds = blockSeconds / inc;
        EXPECT_NEAR(seconds, lawSeconds(x), 0.01 * lawSeconds(x) + 1e-7);
        EXPECT_GE(seconds, previousSeconds);
        previousSeconds = seconds;
    }
}

TEST(Envelope, TempoSyncedStagesLastTheirNoteLengths)
{
    const Rate rate{48000.0};
    const double blockSeconds = 16.0 / 48000.0;
    struct Case
    {
        float x;
        double bpm;
        double beats;
    } cases[] = {{0.5f, 120.0, 1.0},           {0.5f, 60.0, 1.0},   {0.5f, 240.0, 1.0},
                 {1.0f, 120.0, 48.0},          {1.5f, 120.0, 48.0}, {0.3125f, 90.0, 0.25},
                 {1.0f / 64, 120.0, 1.0 / 64}, {0.75f, 120.0, 6.0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << " at " << c.bpm);
        const double expected = c.beats * 60.0 / c.bpm;
        AdsrEnvelope<16> e{&rate};
        Env s;
        s.attack = c.x;
        s.sync = true;
        s.tempo = static_cast<float>(c.bpm / 120.0);
        const int limit = static_cast<int>(expected / blockSeconds) + 10;
        EXPECT_NEAR(attackBlocks(e, s, limit) * blockSeconds, expected,
                    1.5 * blockSeconds + 1e-4 * expected);
    }
    // Time 0 under sync: the stage takes one block.
    AdsrEnvelope<16> e{&rate};
    e.tempoSync = true;
    EXPECT_FLOAT_EQ(e.phaseIncrementForTime(0.0f), 1.0f);
}

TEST(Envelope, ZeroLengthStagesAreSkippedInTheFirstBlock)
{
    const Rate rate{48000.0};
    AdsrEnvelope<16> e{&rate};
    Env s;
    s.sustain = 0.4f;
    e.start(0, 0); // no delay and no attack: the hold at 1
    EXPECT_EQ(e.stage, e.s_hold);
    EXPECT_FLOAT_EQ(e.output, 1.0f);
    step(e, s, true);
    EXPECT_FLOAT_EQ(e.output, 0.4f);
    EXPECT_EQ(e.stage, e.s_sustain);

    // No attack and no hold, a decay: 1.0 first, then falling.
    AdsrEnvelope<16> d{&rate};
    s.decay = 0.3f;
    d.restart(0, 0, 0);
    EXPECT_FLOAT_EQ(d.output, 1.0f);
    step(d, s, true);
    const float first = d.output;
    EXPECT_GT(first, 0.99f);
    step(d, s, true);
    EXPECT_LT(d.output, first);
}

TEST(Envelope, ReleaseStartsFromTheLevelOfAnyStage)
{
    const Rate rate{48000.0};
    Env s;
    s.delay = 0.3f;
    s.attack = 0.4f;
    s.hold = 0.3f;
    s.decay = 0.4f;
    s.sustain = 0.6f;
    s.release = 0.4f;
    const double releaseBlocks = lawSeconds(0.4) / (16.0 / 48000.0);
    for (int target = 0; target <= 4; ++target)
    {
        SCOPED_TRACE(target);
        AdsrEnvelope<16> e{&rate};
        e.start(s.delay, s.attack);
        int guard = 0;
        while (e.stage != target && guard++ < 100000)
            step(e, s, true);
        for (int i = 0; i < 5; ++i) // a little way into the stage
            step(e, s, true);
        ASSERT_EQ(e.stage, target);
        const float level = e.output;

        step(e, s, false);
        EXPECT_EQ(e.stage, e.s_release);
        EXPECT_FLOAT_EQ(e.output, level);
        int blocks = 0;
        float previous = e.output;
        while (!e.isFinished() && blocks < 100000)
        {
            step(e, s, false);
            EXPECT_LE(e.output, previous);
            previous = e.output;
            ++blocks;
        }
        EXPECT_NEAR(blocks, releaseBlocks, 2.0);
        EXPECT_EQ(e.output, 0.0f);
    }
}

TEST(Envelope, ZeroReleaseEndsAtOnceAndRaisingTheGateDoesNotRestart)
{
    const Rate rate{48000.0};
    AdsrEnvelope<16> e{&rate};
    Env s;
    s.attack = 0.3f;
    s.release = 0.0f;
    e.start(0, s.attack);
    for (int i = 0; i < 20; ++i)
        step(e, s, true);
    ASSERT_GT(e.output, 0.0f);
    step(e, s, false);
    EXPECT_EQ(e.output, 0.0f);
    EXPECT_EQ(e.stage, e.s_finished);
    step(e, s, true);
    EXPECT_EQ(e.output, 0.0f);
}

TEST(Envelope, SustainChangesAreFollowedWhileHeld)
{
    const Rate rate{48000.0};
    AdsrEnvelope<16> e{&rate};
    Env s;
    s.sustain = 0.8f;
    e.restart(0, 0, 0);
    step(e, s, true);
    s.sustain = 0.3f;
    step(e, s, true);
    EXPECT_FLOAT_EQ(e.output, 0.3f);
}

TEST(Envelope, EditsDuringTheDecayAreFollowedFromThePresentPhase)
{
    // A decay of 0.75 (about 2.2 s) to 0.2, edited a second in: the decay goes on from the
    // level and phase it reached, ends when what is left of the edited length has passed, and
    // lands on the (edited) sustain exactly, inside a block.
    const Rate rate{48000.0};
    const double blockSeconds = 16.0 / 48000.0;
    const int before = static_cast<int>(1.0 / blockSeconds);
    struct Case
    {
        const char* name;
        float decay, sustain, rateMul;
    } cases[] = {
        {"no edit", 0.75f, 0.2f, 1.f},          {"a shorter decay", 0.25f, 0.2f, 1.f},
        {"a longer decay", 0.85f, 0.2f, 1.f},   {"a faster rate", 0.75f, 0.2f, 4.f},
        {"a lower sustain", 0.75f, 0.05f, 1.f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AdsrEnvelope<16> e{&rate};
        Env s;
        s.decay = 0.75f;
        s.sustain = 0.2f;
        s.release = 0.f;
        e.start(0, 0);
        for (int b = 0; b < before; ++b)
            step(e, s, true, true);
        ASSERT_EQ(e.stage, e.s_decay);
        // What is left of the decay (the phase runs 0..1) at the edited length and rate.
        const double secondsLeft = (1.0 - e.phase) * lawSeconds(c.decay) / c.rateMul;
        const float levelBefore = e.output;
        s.decay = c.decay;
        s.sustain = c.sustain;
        s.rateMul = c.rateMul;
        step(e, s, true, true);
        // The line of a block runs from the last level down to this block's.
        EXPECT_EQ(e.outputBlock[0], levelBefore);
        EXPECT_LT(e.output, levelBefore);
        EXPECT_GT(e.output, c.sustain);
        int blocks = 1;
        while (e.stage == e.s_decay && blocks < 100000)
        {
            step(e, s, true, true);
            ++blocks;
        }
        EXPECT_NEAR(blocks * blockSeconds, secondsLeft,
                    std::max(2.0 * blockSeconds, 0.002 * secondsLeft));
        EXPECT_EQ(e.output, c.sustain);
        EXPECT_GT(e.outputBlock[15], c.sustain);
        EXPECT_LT(e.outputBlock[15], e.outputBlock[0]);
        // Then the sustain holds and the gate's fall releases from it.
        step(e, s, true, true);
        EXPECT_TRUE(e.holdsSustain());
        step(e, s, false, true);
        EXPECT_TRUE(e.isFinished());
    }
}

/// Blocks of two envelopes on the same settings, one through the voice's order (the decay's
/// block with its kept step, else the general block), the other through the general block
/// alone; `edit` changes the settings, gate or rate before block b (true: start both again, as
/// a voice start does after setting its rate). Gives the first block whose values differ, or -1.
template <int N, typename Edit>
int firstDifferingBlock(Rate& rate, Env s, int blocks, bool fill, Edit edit)
{
    AdsrEnvelope<N> kept{&rate};
    AdsrEnvelope<N> plain{&rate};
    kept.start(s.delay, s.attack);
    plain.start(s.delay, s.attack);
    bool gate = true;
    for (int b = 0; b < blocks; ++b)
    {
        switch (edit(b, s, gate))
        {
        case 1:
            kept.start(s.delay, s.attack);
            plain.start(s.delay, s.attack);
            break;
        case 2:
            kept.restart(s.delay, s.attack, kept.output);
            plain.restart(s.delay, s.attack, plain.output);
            break;
        default:
            break;
        }
        if (!kept.template processDecayBlock<true>(s.decay, s.sustain, s.dShape, gate, fill,
                                                   s.rateMul, s.sync, s.tempo))
            step(kept, s, gate, fill);
        step(plain, s, gate, fill);
        if (std::bit_cast<std::uint32_t>(kept.output) !=
                std::bit_cast<std::uint32_t>(plain.output) ||
            kept.stage != plain.stage ||
            (fill &&
             std::memcmp(kept.outputBlock, plain.outputBlock, sizeof kept.outputBlock) != 0))
            return b;
    }
    return -1;
}

TEST(Envelope, KeptDecayStepGivesTheFramesOfTheGeneralBlock)
{
    // A decay of about 0.2 s to 0.3 after a short attack, with edits while it runs; every
    // block's level, stage and line must be those of the general block.
    struct Case
    {
        const char* name;
        // 0: nothing; 1: start again; 2: retrigger from the present level.
        int (*edit)(int b, Env& s, bool& gate);
    } cases[] = {
        {"decays and lands on the sustain inside a block", [](int, Env&, bool&) { return 0; }},
        {"a shorter then a longer decay",
         [](int b, Env& s, bool&)
         {
             s.decay = b < 60 ? 0.4f : (b < 120 ? 0.3f : 0.55f);
             return 0;
         }},
        {"the rate multiplier moves",
         [](int b, Env& s, bool&)
         {
             s.rateMul = b < 80 ? 1.f : (b < 140 ? 2.5f : 0.5f);
             return 0;
         }},
        {"a curved decay edited to a lower sustain",
         [](int b, Env& s, bool&)
         {
             s.dShape = 0.6f;
             s.sustain = b < 100 ? 0.3f : 0.1f;
             return 0;
         }},
        {"a retrigger mid-decay", [](int b, Env&, bool&) { return b == 90 || b == 300 ? 2 : 0; }},
        {"a release mid-decay",
         [](int b, Env&, bool& gate)
         {
             gate = b < 150;
             return 0;
         }},
        {"tempo sync on and off",
         [](int b, Env& s, bool&)
         {
             s.sync = b >= 70 && b < 200;
             s.tempo = b < 120 ? 1.f : 1.5f;
             return 0;
         }},
        {"the tempo moves while unsynced, then tempo sync on",
         [](int b, Env& s, bool&)
         {
             s.tempo = b < 60 ? 1.f : 2.f;
             s.sync = b >= 100;
             return 0;
         }},
        {"a straight decay curved mid-way",
         [](int b, Env& s, bool&)
         {
             s.dShape = b < 80 ? 0.f : -0.7f;
             return 0;
         }},
        {"a zero decay then the decay again",
         [](int b, Env& s, bool&)
         {
             s.decay = b >= 50 && b < 52 ? 0.f : 0.4f;
             return b == 52 ? 2 : 0;
         }},
    };
    for (const bool fill : {true, false})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            Env s;
            s.attack = 0.1f;
            s.decay = 0.4f;
            s.sustain = 0.3f;
            s.release = 0.3f;
            Rate r16{48000.0};
            EXPECT_EQ(firstDifferingBlock<16>(r16, s, 1500, fill, c.edit), -1);
            Rate r32{48000.0};
            EXPECT_EQ(firstDifferingBlock<32>(r32, s, 1500, fill, c.edit), -1);
        }
}

TEST(Envelope, KeptDecayStepFollowsARateChangeAtTheNextStart)
{
    // A voice sets its envelopes' rate and then starts them: the kept step of the last note at
    // the old rate must not carry over into the decay at the new one.
    Env s;
    s.decay = 0.4f;
    s.sustain = 0.3f;
    Rate rate{48000.0};
    const int differs =
        firstDifferingBlock<16>(rate, s, 800, true,
                                [&rate](int b, Env&, bool&)
                                {
                                    if (b != 200 && b != 500)
                                        return 0;
                                    rate.setSampleRate(b == 200 ? 96000.0 : 22050.0);
                                    return 1;
                                });
    EXPECT_EQ(differs, -1);
}

TEST(Envelope, ShapesBendTheReleaseEarlyOrLate)
{
    const Rate rate{48000.0};
    const auto levelAtHalf = [&](float shape)
    {
        AdsrEnvelope<16> e{&rate};
        Env s;
        s.release = 0.5f;
        s.rShape = shape;
        e.restart(0, 0, 0);
        step(e, s, true);
        const int half = static_cast<int>(lawSeconds(0.5) / (16.0 / 48000.0) / 2);
        step(e, s, false);
        for (int i = 0; i < half; ++i)
            step(e, s, false);
        return e.output;
    };
    EXPECT_NEAR(levelAtHalf(0.0f), 0.5f, 0.01f);
    EXPECT_GT(levelAtHalf(1.0f), 0.95f);  // falls late
    EXPECT_LT(levelAtHalf(-1.0f), 0.05f); // falls early
    // The attack shape mirrors it: +1 rises early, -1 late; measured half way on the
    // per-sample output.
    struct Case
    {
        float shape, low, high;
    } cases[] = {{0.0f, 0.48f, 0.52f}, {1.0f, 0.95f, 1.0f}, {-1.0f, 0.0f, 0.05f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.shape);
        Env s;
        s.attack = 0.5f;
        s.aShape = c.shape;
        const auto r = render<16>(s, 48000.0, 100.0, 0.3);
        const auto mid = static_cast<std::size_t>(lawSeconds(0.5) * 0.5 * 48000.0);
        EXPECT_GE(r.samples[mid], c.low);
        EXPECT_LE(r.samples[mid], c.high);
    }
}

TEST(Envelope, EachStageAndEachShapeEditBendsWhatIsLeftOfTheStage)
{
    // An attack and a decay of the same shape bend opposite ways (the attack's curve mirrors
    // the decay's), and a shape edited during the decay bends the rest of it by the edited
    // shape. Each block's level against the stage's curve at its phase:
    // expm1(k u) / expm1(k), k = -8 s|s| for the attack and 8 s|s| for the decay (from the
    // decay's second block: the attack's last gives the peak).
    const Rate rate{48000.0};
    const auto curve = [](double u, double k) { return std::expm1(k * u) / std::expm1(k); };
    AdsrEnvelope<16> e{&rate};
    Env s;
    s.attack = 0.4f;
    s.aShape = 0.5f;
    s.decay = 0.5f;
    s.dShape = 0.5f;
    s.sustain = 0.25f;
    e.start(0, s.attack);
    int blocks{0};
    bool edited{false};
    while (!e.holdsSustain() && blocks++ < 100000)
    {
        const auto before = e.stage;
        step(e, s, true, true);
        if (e.stage == e.s_attack)
            EXPECT_NEAR(e.output, curve(e.phase, -2.0), 1e-5) << "attack block " << blocks;
        if (e.stage != e.s_decay || before != e.s_decay)
            continue;
        if (!edited && e.phase > 0.3f)
        {
            s.dShape = -0.75f;
            edited = true;
            continue;
        }
        const double k = 8.0 * s.dShape * std::fabs(s.dShape);
        EXPECT_NEAR(e.output, 1.0 - 0.75 * curve(e.phase, k), 1e-5) << "decay block " << blocks;
    }
    EXPECT_TRUE(edited);
    EXPECT_EQ(e.output, 0.25f);
}

TEST(Envelope, RateMultiplierAndOversampledFormKeepStageTimes)
{
    const Rate rate{48000.0};
    Env s;
    s.attack = 0.5f;
    AdsrEnvelope<16> plain{&rate};
    const int plainBlocks = attackBlocks(plain, s, 100000);
    AdsrEnvelope<32> oversampled{&rate}; // 32 samples at 96 kHz: the same block duration
    EXPECT_NEAR(attackBlocks(oversampled, s, 100000), plainBlocks, 1);
    s.rateMul = 2.0f;
    AdsrEnvelope<16> doubled{&rate};
    EXPECT_NEAR(attackBlocks(doubled, s, 100000), plainBlocks / 2.0, 1.0);
}

TEST(Envelope, FilledBlockRampsAndFeedsTheRelease)
{
    const Rate rate{48000.0};
    AdsrEnvelope<16> e{&rate};
    Env s;
    s.attack = 0.3f;
    e.start(0, s.attack);
    for (int i = 0; i < 5; ++i)
        step(e, s, true, true);
    const float before = e.output;
    step(e, s, true, true);
    EXPECT_FLOAT_EQ(e.outputBlock[0], before);
    EXPECT_LT(e.outputBlock[15], e.output);
    EXPECT_GT(e.outputBlock[15], e.outputBlock[0]);
    const float firstOfBlock = e.outputBlock[0];
    step(e, s, false, true);
    EXPECT_FLOAT_EQ(e.releaseStart, firstOfBlock);
    // Raising the gate again does not restart it; a retrigger does, from the present level.
    step(e, s, true, true);
    EXPECT_EQ(e.stage, e.s_release);
    const float level = e.output;
    e.restart(s.delay, s.attack, e.output);
    EXPECT_EQ(e.stage, e.s_attack);
    EXPECT_EQ(e.attackStart, level);
    step(e, s, true, true);
    EXPECT_FLOAT_EQ(e.outputBlock[0], level);
    EXPECT_GT(e.output, level);

    // A new note in the same envelope, released in its first block, falls from its own start
    // level, not from the last note's block.
    for (int i = 0; i < 20; ++i)
        step(e, s, true, true);
    ASSERT_GT(e.outputBlock[0], 0.0f);
    e.start(s.delay, s.attack);
    step(e, s, false, true);
    EXPECT_EQ(e.releaseStart, 0.0f);
    EXPECT_EQ(e.output, 0.0f);
}

TEST(Envelope, DelayHoldsItsLevelAndReleasesFromIt)
{
    const Rate rate{48000.0};
    AdsrEnvelope<16> e{&rate};
    Env s;
    s.delay = 0.3f;
    s.attack = 0.2f;
    e.restart(s.delay, s.attack, 0.0f);
    for (int i = 0; i < 10; ++i)
    {
        step(e, s, true);
        EXPECT_EQ(e.output, 0.0f);
    }
    step(e, s, false);
    EXPECT_EQ(e.stage, e.s_release);
    EXPECT_EQ(e.output, 0.0f);

    // The delay lasts its time, then the attack takes its own.
    Env timed;
    timed.delay = 0.5f;
    timed.attack = 0.25f;
    const auto r = render<16>(timed, 48000.0, 100.0, 0.5);
    EXPECT_NEAR(r.secondsTo(0.001f, true), lawSeconds(0.5), 0.003);
    EXPECT_NEAR(r.secondsTo(0.999f, true), lawSeconds(0.5) + lawSeconds(0.25), 0.004);
}
/// Every block's output and line of an envelope with curved stages, from its start through the
/// attack's end inside a block, the decay, and a release to its end (with `others` envelopes
/// run before and after it each block).
template <int N>
std::vector<std::vector<float>> curvedFrames(const Env& s, std::vector<Env> others = {})
{
    static const Rate rate(48000.0);
    AdsrEnvelope<N, true> e{&rate};
    std::vector<AdsrEnvelope<N, true>> more(others.size(), AdsrEnvelope<N, true>{&rate});
    e.start(s.delay, s.attack);
    for (std::size_t i = 0; i < others.size(); ++i)
        more[i].start(others[i].delay, others[i].attack);
    std::vector<std::vector<float>> frames;
    const auto run = [&](auto& env, const Env& settings, bool gate)
    {
        env.processBlock(settings.delay, settings.attack, settings.hold, settings.decay,
                         settings.sustain, settings.release, settings.aShape, settings.dShape,
                         settings.rShape, gate, true, settings.rateMul, settings.sync,
                         settings.tempo);
    };
    for (int b = 0; b < 4000 && !e.isFinished(); ++b)
    {
        const bool gate = b < 1500;
        for (std::size_t i = 0; i < others.size(); i += 2)
            run(more[i], others[i], gate);
        run(e, s, gate);
        for (std::size_t i = 1; i < others.size(); i += 2)
            run(more[i], others[i], gate);
        std::vector<float> frame(e.outputBlock, e.outputBlock + N);
        frame.push_back(e.output);
        frame.push_back(static_cast<float>(e.stage));
        frames.push_back(std::move(frame));
    }
    return frames;
}

template <int N> void expectCurvesKeepTheirFramesBesideOthers()
{
    Env s;
    s.attack = 0.3f;
    s.aShape = 0.6f;
    s.decay = 0.35f;
    s.dShape = -1.0f;
    s.sustain = 0.2f;
    s.release = 0.3f;
    s.rShape = -1.0f;
    // The frames of the envelope alone, on a thread that runs no other curve.
    std::vector<std::vector<float>> alone;
    std::thread([&] { alone = curvedFrames<N>(s); }).join();
    ASSERT_GT(alone.size(), 1500u);
    ASSERT_EQ(alone.back()[N + 1], static_cast<float>(AdsrEnvelope<N>::s_finished));
    // Beside it, envelopes on the same settings (which ask for its arguments just before it, and
    // just after it) and on others (which ask for other arguments in between, some of them a
    // unit in the last place from its own).
    Env other = s;
    other.attack = 0.28f;
    other.decay = 0.4f;
    other.dShape = -0.5f;
    other.rShape = 0.7f;
    Env near = s;
    near.decay = std::nextafter(s.decay, 1.0f);
    const auto beside = curvedFrames<N>(s, {s, other, near, s, other, near});
    ASSERT_EQ(beside.size(), alone.size());
    for (std::size_t b = 0; b < alone.size(); ++b)
        ASSERT_EQ(std::memcmp(beside[b].data(), alone[b].data(), alone[b].size() * sizeof(float)),
                  0)
            << "block " << b;
    // The same while two more threads run other curves at the same time (engines of other
    // instances on their own audio threads), whatever the order their calls fall in.
    std::vector<std::vector<float>> meanwhile;
    {
        std::vector<std::thread> others;
        for (const Env& o : {other, near})
            others.emplace_back(
                [o]
                {
                    for (int i = 0; i < 3; ++i)
                        curvedFrames<N>(o, {o, o});
                });
        meanwhile = curvedFrames<N>(s, {other, near, s});
        for (auto& t : others)
            t.join();
    }
    ASSERT_EQ(meanwhile.size(), alone.size());
    for (std::size_t b = 0; b < alone.size(); ++b)
        ASSERT_EQ(
            std::memcmp(meanwhile[b].data(), alone[b].data(), alone[b].size() * sizeof(float)), 0)
            << "block " << b << " beside other threads";
}

TEST(Envelope, CurvesGiveTheLibraryAnswerWhateverElseWasAsked)
{
    // The remembered answer against the library's, asked in turn with equal, neighbouring (a
    // unit in the last place away), other and special arguments (zeros of both signs, a
    // not-a-number, infinities, a subnormal).
    const float special[] = {0.0f,
                             -0.0f,
                             std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::denorm_min(),
                             -8.0f,
                             8.0f};
    std::vector<float> asked;
    for (float x : special)
        asked.insert(asked.end(), {x, x, 0.5f, x});
    for (int i = 0; i < 2000; ++i)
    {
        const float x = -8.0f + 16.0f * static_cast<float>(i) / 2000.0f;
        asked.insert(asked.end(), {x, x, std::nextafter(x, 9.0f), -x, x});
    }
    for (float x : asked)
    {
        const float shared = AdsrEnvelope<16>::sharedExpm1(x);
        const float library = std::expm1(x);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(shared), std::bit_cast<std::uint32_t>(library)) << x;
    }

    // An envelope's every block, through the attack's end inside a block, keeps its levels and
    // lines when others run curves between its blocks, or on other threads, in both forms.
    expectCurvesKeepTheirFramesBesideOthers<16>();
    expectCurvesKeepTheirFramesBesideOthers<32>();
}
} // namespace
