// The voice envelope measured on its per-sample output: stage times at the ends of the free and
// tempo-synced scales in both block forms, the rate multiplier, curve shapes, zero-length
// stages and the release start after a gate drop.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "voice/VoiceEnvelope.h"

using namespace klvn::voice;

namespace
{
struct Rendered
{
    std::vector<float> samples;
    double rate{48000.0};
};

// Runs an envelope of block size N at `rate` until `until` holds for the block value or
// `maxSeconds` passes; the gate drops after `gateSeconds`.
template <int N>
Rendered render(VoiceEnvelopeInputs in, double rate, double gateSeconds, double maxSeconds)
{
    VoiceEnvelope<N>::prepareTables();
    VoiceEnvelope<N> env;
    env.sampleRate = rate;
    env.start(in.delay, in.attack);
    in.fill = true;
    Rendered r;
    r.rate = rate;
    const auto blocks = static_cast<long>(maxSeconds * rate / N);
    for (long b = 0; b < blocks; ++b)
    {
        in.gate = static_cast<double>(b * N) / rate < gateSeconds;
        env.processBlock(in);
        r.samples.insert(r.samples.end(), env.outputBlock, env.outputBlock + N);
        // One block more after the end, so that the ramp's arrival at 0 is seen.
        if (env.finished() && env.outputBlock[N - 1] == 0.f)
            break;
    }
    return r;
}

// Seconds until the output first reaches `level` (rising) or falls to it (falling), counted
// from sample `from`.
double secondsTo(const Rendered& r, float level, bool rising, std::size_t from = 0)
{
    for (std::size_t i = from; i < r.samples.size(); ++i)
        if (rising ? r.samples[i] >= level : r.samples[i] <= level)
            return static_cast<double>(i - from) / r.rate;
    return -1.0;
}

double freeSeconds(double x)
{
    return 2.0 * (std::exp(9.4335641860962 * x) - 1.0) / 1000.0;
}

TEST(VoiceEnvelope, AttackDecayAndReleaseTakeTheirFreeRunningTimesInBothBlockForms)
{
    struct Case
    {
        double x;
        double seconds; // 2 (e^(9.43 x) - 1) ms
    };
    // The scale's ends and two points between; x = 0.5 is about 221.6 ms, x = 1 is 25 s.
    const Case cases[] = {{0.01, freeSeconds(0.01)}, {0.25, 0.0191}, {0.5, 0.2216}, {1.0, 25.0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.x);
        const double tolerance = c.seconds * 0.01 + 2.0 * 32.0 / 96000.0;
        EXPECT_NEAR(freeSeconds(c.x), c.seconds, c.seconds * 0.01);

        VoiceEnvelopeInputs attack;
        attack.attack = static_cast<float>(c.x);
        attack.release = 0.f;
        const auto a16 = render<16>(attack, 48000.0, 100.0, c.seconds + 0.1);
        const auto a32 = render<32>(attack, 96000.0, 100.0, c.seconds + 0.1);
        EXPECT_NEAR(secondsTo(a16, 0.999f, true), c.seconds, tolerance);
        EXPECT_NEAR(secondsTo(a32, 0.999f, true), c.seconds, tolerance);

        VoiceEnvelopeInputs decay;
        decay.decay = static_cast<float>(c.x);
        decay.sustain = 0.f;
        decay.release = 0.f;
        const auto d16 = render<16>(decay, 48000.0, 100.0, c.seconds + 0.1);
        EXPECT_NEAR(secondsTo(d16, 0.001f, false), c.seconds, tolerance);

        VoiceEnvelopeInputs release;
        release.release = static_cast<float>(c.x);
        const auto r16 = render<16>(release, 48000.0, 0.01, c.seconds + 0.2);
        const auto r32 = render<32>(release, 96000.0, 0.01, c.seconds + 0.2);
        const auto gateEnd16 = static_cast<std::size_t>(std::ceil(0.01 * 48000.0 / 16) * 16);
        const auto gateEnd32 = static_cast<std::size_t>(std::ceil(0.01 * 96000.0 / 32) * 32);
        EXPECT_NEAR(secondsTo(r16, 0.001f, false, gateEnd16), c.seconds, tolerance);
        EXPECT_NEAR(secondsTo(r32, 0.001f, false, gateEnd32), c.seconds, tolerance);
    }
}

TEST(VoiceEnvelope, TempoSyncedTimesAreNoteValuesAtTheHostTempo)
{
    struct Case
    {
        float x;
        float tempoRatio; // bpm / 120
        double seconds;
    };
    // x = 0.5 is one beat, x = 1 is 48 beats, x = 1/64 half of 1/32 beat; 120 bpm is 0.5 s a beat.
    const Case cases[] = {{0.5f, 1.f, 0.5},
                          {0.5f, 0.5f, 1.0},
                          {1.f, 1.f, 24.0},
                          {1.f / 64.f, 1.f, 0.5 / 64.0},
                          {0.75f, 1.f, 3.0}}; // row 24: 6 beats
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.x);
        VoiceEnvelopeInputs in;
        in.attack = c.x;
        in.tempoSync = true;
        in.tempoRatio = c.tempoRatio;
        const auto r = render<16>(in, 48000.0, 100.0, c.seconds + 0.1);
        EXPECT_NEAR(secondsTo(r, 0.999f, true), c.seconds, c.seconds * 0.01 + 32.0 / 48000.0);
    }
}

TEST(VoiceEnvelope, ARateMultiplierOfTwoHalvesEveryStage)
{
    VoiceEnvelopeInputs in;
    in.attack = 0.5f;
    in.rateMultiplier = 2.f;
    const auto r = render<16>(in, 48000.0, 100.0, 1.0);
    EXPECT_NEAR(secondsTo(r, 0.999f, true), 0.2216 / 2.0, 0.003);
}

TEST(VoiceEnvelope, ShapesBendTheSegmentsAwayFromAStraightLine)
{
    struct Case
    {
        float attackShape;
        float midLow;
        float midHigh;
    };
    // Half way through the attack: straight 0.5; shape 1 (k = -8) about 0.98; shape -1 about 0.02.
    const Case cases[] = {{0.f, 0.48f, 0.52f}, {1.f, 0.95f, 1.f}, {-1.f, 0.f, 0.05f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.attackShape);
        VoiceEnvelopeInputs in;
        in.attack = 0.5f;
        in.attackShape = c.attackShape;
        const auto r = render<16>(in, 48000.0, 100.0, 0.3);
        const auto mid = static_cast<std::size_t>(0.2216 * 0.5 * 48000.0);
        EXPECT_GE(r.samples[mid], c.midLow);
        EXPECT_LE(r.samples[mid], c.midHigh);
    }
}

TEST(VoiceEnvelope, ZeroLengthStagesAndAZeroReleaseEndAtOnce)
{
    VoiceEnvelope<16>::prepareTables();
    VoiceEnvelope<16> env;
    VoiceEnvelopeInputs in;
    in.sustain = 0.3f;
    in.release = 0.f;
    in.gate = true;
    in.fill = true;
    env.start(0.f, 0.f);
    EXPECT_EQ(env.output, 1.f); // no delay, no attack: hold at 1
    env.processBlock(in);
    EXPECT_EQ(env.stage, VoiceEnvelope<16>::s_sustain);
    EXPECT_FLOAT_EQ(env.output, 0.3f);
    in.gate = false;
    env.processBlock(in);
    EXPECT_TRUE(env.finished());
    EXPECT_EQ(env.output, 0.f);
}

TEST(VoiceEnvelope, AGateDropDuringTheAttackReleasesFromTheStartOfThePreviousBlock)
{
    VoiceEnvelope<16>::prepareTables();
    VoiceEnvelope<16> env;
    VoiceEnvelopeInputs in;
    in.attack = 0.5f;
    in.release = 0.5f;
    in.gate = true;
    in.fill = true;
    env.start(in.delay, in.attack);
    for (int b = 0; b < 100; ++b)
        env.processBlock(in);
    const float blockStart = env.outputBlock[0];
    const float blockEnd = env.output;
    ASSERT_LT(blockStart, blockEnd);
    in.gate = false;
    env.processBlock(in);
    EXPECT_EQ(env.stage, VoiceEnvelope<16>::s_release);
    EXPECT_EQ(env.releaseStart, blockStart);
    // Raising the gate again does not restart it; a retrigger does, from the present level.
    in.gate = true;
    env.processBlock(in);
    EXPECT_EQ(env.stage, VoiceEnvelope<16>::s_release);
    const float level = env.output;
    env.restart(in.delay, in.attack);
    EXPECT_EQ(env.stage, VoiceEnvelope<16>::s_attack);
    EXPECT_EQ(env.attackStart, level);
}

TEST(VoiceEnvelope, ADelayHoldsItsLevelForItsTimeBeforeTheAttack)
{
    VoiceEnvelopeInputs in;
    in.delay = 0.5f;
    in.attack = 0.25f;
    const auto r = render<16>(in, 48000.0, 100.0, 0.5);
    const double rise = secondsTo(r, 0.001f, true);
    EXPECT_NEAR(rise, 0.2216, 0.003);
    EXPECT_NEAR(secondsTo(r, 0.999f, true), 0.2216 + 0.0191, 0.004);
}
} // namespace
