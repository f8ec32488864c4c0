// Reed parameters, the modal reed with its damper, the attack noise and the whole voice.

#include "mlp/MlpCorrector.h"
#include "voice/PianoVoice.h"
#include "voice/ReedModel.h"
#include "voice/ReedParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <type_traits>
#include <vector>

namespace varnolo
{
namespace
{

// Follows a note from its parameter tables to the finished voice: the per-key formulas first, then
// the reed as a set of decaying rotating phasors with an onset window and a damper, and then the
// voice that adds noise and the pickup. Expected values are either fixed reference numbers or the
// same formula worked out again in the test. Setup fixes a note's rates and amplitudes, and
// rendering advances its state, so many tests copy a voice at one moment and let the copies run
// apart.
constexpr double kFs = 44100.0;

// The tests below rely on this too: assigning a voice gives an independent snapshot with the same
// state.
static_assert(std::is_trivially_copyable_v<PianoVoice>, "a voice must own no heap memory");

std::vector<double> renderReed(ReedModel& reed, uint32_t count)
{
    // Zeroed first, so the result is the reed alone whether render adds to the buffer or
    // overwrites it.
    std::vector<double> out(count, 0.0);
    reed.render(out.data(), count);
    return out;
}

std::vector<double> renderVoice(PianoVoice& voice, uint32_t count)
{
    std::vector<double> out(count, 123.0); // render must overwrite, not add
    voice.render(out.data(), count);
    return out;
}

// Covers the half-open range from..to, which must not be empty because its length is the divisor.
double rms(const std::vector<double>& x, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += x[i] * x[i];
    return std::sqrt(sum / double(to - from));
}

TEST(ReedParams, Note60And69References)
{
    EXPECT_NEAR(struckFundamental(60), 261.89987, 1e-5);
    // The detuning is a relative offset from equal temperament: 261.89987 Hz against 261.62557 Hz
    // is a ratio of about 1.00105, or 1.81 cents. Note 69 lies slightly below 440 Hz and so comes
    // out negative.
    EXPECT_NEAR(1200.0 * std::log2(1.0 + keyDetuning(60)), 1.81, 0.005);
    EXPECT_NEAR(struckFundamental(69), 439.87485, 1e-5);
    EXPECT_NEAR(1200.0 * std::log2(1.0 + keyDetuning(69)), -0.49, 0.005);

    const ModeArray variation = keyVariation(60);
    const ModeArray expectedVariation = {1.003174, 1.056468, 1.025946, 1.002755,
                                         1.000876, 0.973536, 0.921188};
    for (int k = 0; k < kReedModeCount; ++k)
        EXPECT_NEAR(variation[k], expectedVariation[k], 1e-6) << k;

    const ReedParams p = reedParams(60);
    const ModeArray ratios = {1.0, 6.2669, 17.5477, 34.386, 56.8431, 84.9138, 118.5986};
    const ModeArray amplitudes = {1.0,       0.003791,  0.001913, 0.000617,
                                  0.0001785, 8.781e-06, 5.008e-05};
    for (int k = 0; k < kReedModeCount; ++k)
    {
        EXPECT_NEAR(p.ratios[k], ratios[k], 1e-3) << k;
        // The tolerance is relative, as the amplitudes run from 1 down to about 1e-5 and one
        // absolute limit would not test the small ones.
        EXPECT_NEAR(p.amplitudes[k], amplitudes[k], 1e-3 * amplitudes[k]) << k;
    }
    // Decay rates are in dB per second; the reed turns them into a factor per sample with
    // exp(-rate / (8.686 * fs)).
    EXPECT_NEAR(p.decayRates[0], 4.4518, 1e-4);
    EXPECT_NEAR(p.decayRates[1], 174.844, 1e-3);
}

TEST(ReedParams, TipMassEigenvaluesInterpolateBetweenRows)
{
    const ModeArray row0 = {1.8751, 4.6941, 7.8548, 10.9955, 14.1372, 17.2788, 20.4204};
    const ModeArray row05 = {1.792, 4.6477, 7.8316, 10.983, 14.1288, 17.2726, 20.4158};
    const ModeArray row10 = {1.7227, 4.6024, 7.8077, 10.97, 14.1198, 17.266, 20.411};
    const ModeArray last = {1.3853, 4.3601, 7.6745, 10.897, 14.065, 17.2252, 20.3814};
    EXPECT_EQ(tipMassEigenvalues(0.0), row0);
    // Ratios outside the table take the nearest end row, below 0 as well as above 0.5.
    EXPECT_EQ(tipMassEigenvalues(-0.2), row0);
    EXPECT_EQ(tipMassEigenvalues(0.5), last);
    EXPECT_EQ(tipMassEigenvalues(2.0), last);
    EXPECT_EQ(tipMassEigenvalues(0.10), row10);
    // 0.075 lies midway between the rows for 0.05 and 0.10, so each value is their plain average;
    // the first is (1.792 + 1.7227) / 2 = 1.75735.
    const ModeArray mid = tipMassEigenvalues(0.075);
    for (int k = 0; k < kReedModeCount; ++k)
        EXPECT_NEAR(mid[k], (row05[k] + row10[k]) / 2.0, 1e-12) << k;
}

TEST(ReedParams, ModeShapesAreNormalisedToTheFundamental)
{
    for (uint8_t note : {33, 52, 60, 96})
    {
        SCOPED_TRACE(int(note));
        const ModeArray s = modeShapeFactors(tipMassRatio(note), reedLengthMm(note));
        // Exact, because the fundamental's factor is divided by itself; the higher modes may only
        // be weakened relative to it.
        EXPECT_EQ(s[0], 1.0);
        for (double v : s)
        {
            EXPECT_GE(v, 0.0);
            EXPECT_LE(v, 1.0);
        }
    }
    EXPECT_EQ(modeShapeFactors(0.0, 1e15), ModeArray({1, 1, 1, 1, 1, 1, 1})); // no zone at all
    // Lengths are checked as inches times 25.4, so the 2.95 inches of note 33 become 74.93 mm.
    EXPECT_NEAR(reedLengthMm(33), 2.95 * 25.4, 1e-12);
    EXPECT_NEAR(reedLengthMm(52), 2.0 * 25.4, 1e-12);
    EXPECT_NEAR(reedLengthMm(96), 25.4, 1e-12);
}

TEST(ReedParams, KeyTablesInterpolateOnlyWithinTheirZone)
{
    // Blends in the logarithm, which gives a geometric mean and not an arithmetic one. A third of
    // the way from 0.259 to 0.356 is about 0.288, where a straight line would give 0.291.
    auto loglin = [](double a, double b, double t)
    { return std::exp((1 - t) * std::log(a) + t * std::log(b)); };
    struct Case
    {
        uint8_t note;
        double displacement, damping;
    };
    // Notes 20 and 120 lie outside the tables and take the end values. Notes 52 and 53 are
    // neighbours on either side of the zone break.
    const Case cases[] = {
        {20, 2.46, 0.259},
        {33, 2.46, 0.259},
        {34, loglin(2.46, 2.44, 1.0 / 3.0), loglin(0.259, 0.356, 1.0 / 3.0)},
        {52, 1.98, 1.519},
        {53, 1.16, 0.664}, // the upper zone starts afresh, no blend across the break
        {58, loglin(1.14, 1.11, 1.0 / 3.0), loglin(1.114, 1.633, 1.0 / 3.0)},
        {96, 0.21, 27.02},
        {120, 0.21, 27.02},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.note));
        EXPECT_NEAR(displacementScale(c.note), c.displacement, 1e-12);
        EXPECT_NEAR(nonlinearDamping(c.note), c.damping, 1e-12);
    }
}

TEST(ReedParams, VelocityCurve)
{
    for (uint8_t note : {33, 61, 62, 96})
    {
        SCOPED_TRACE(int(note));
        // Exactly zero, not merely small, so that a note at velocity 0 can be fully silent.
        EXPECT_EQ(velocityCurve(note, 0.0), 0.0);
        EXPECT_NEAR(velocityCurve(note, 1.0), 1.0, 1e-15);
        EXPECT_LT(velocityCurve(note, 0.3), velocityCurve(note, 0.6));
    }
    // The exponent is a bell curve over the keys, 0.55 + 1.15 exp(-0.5 ((note - 62) / 15)^2). It
    // peaks at 1.7 on note 62 and falls to about 0.73 on note 33.
    EXPECT_DOUBLE_EQ(velocityExponent(62), 1.7);
    EXPECT_NEAR(velocityExponent(60), 1.6898230755615276, 1e-15);
    EXPECT_NEAR(velocityExponent(33), 0.55 + 1.15 * std::exp(-0.5 * (29.0 / 15.0) * (29.0 / 15.0)),
                1e-15);
}

TEST(ReedModel, OnsetWindowSpansOneToTwoPeriodsAndAtLeastTwoMilliseconds)
{
    const double g60 = struckFundamental(60);
    struct Case
    {
        uint8_t note;
        double velocity;
        uint64_t len;
    };
    // The window lasts 2 - velocity periods. For note 60 that is 44100 / 261.9, rounded to 168
    // samples, at full velocity and 337 at zero. Two periods of note 96 would be shorter than 2
    // ms, so the floor of 88 samples applies.
    const Case cases[] = {
        {60, 1.0, uint64_t(std::round(kFs / g60))},
        {60, 0.0, uint64_t(std::round(2.0 * kFs / g60))},
        {96, 1.0, uint64_t(std::round(0.002 * kFs))},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.note));
        const ReedModel r = ReedModel::setup(c.note, c.velocity, kFs, false).reed;
        EXPECT_EQ(r.attackLen, c.len);
        // The window's angle advances by pi over its whole length, so the step must come from the
        // rounded length and not from the exact period.
        EXPECT_DOUBLE_EQ(r.attackStep, std::numbers::pi / double(c.len));
        EXPECT_EQ(r.attackPower, 2.0 - c.velocity);
    }

    ReedModel r = ReedModel::setup(60, 0.7, kFs, false).reed;
    const std::vector<double> out = renderReed(r, 400);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_NE(out[1], 0.0);
}

TEST(ReedModel, PhasorsTurnAtTheModeFrequencyAndAreRenormalised)
{
    ReedModel r = ReedModel::setup(69, 0.8, kFs, false).reed;
    const double w = 2.0 * std::numbers::pi * struckFundamental(69) / kFs;
    // x is the sine and y the cosine of the phase, so each mode starts at x = 0 and y = 1, and the
    // angle per sample can be read back from its rotation pair.
    EXPECT_NEAR(std::atan2(r.modes[0].sinW, r.modes[0].cosW), w, 1e-15);

    // Knock every phasor off the unit circle; the renormalisation after sample 1024 pulls it
    // back without touching its phase.
    for (ReedMode& m : r.modes)
        m.y = 1.01;
    // One sample more than 1024, so that the renormalisation has surely run. Changing y alone at
    // the start alters the phasor's length but not its angle.
    renderReed(r, 1025);
    for (const ReedMode& m : r.modes)
        EXPECT_NEAR(std::hypot(m.x, m.y), 1.0, 1e-12);
    EXPECT_NEAR(r.modes[0].x, std::sin(1025 * w), 1e-9);

    renderReed(r, 200000);
    // The total is 1025 + 200000 samples, about 4.6 s, over which rounding must not let the phase
    // drift noticeably.
    EXPECT_NEAR(r.modes[0].x, std::sin(201025 * w), 1e-7);
}

TEST(ReedModel, ModesDecayAtTheirRates)
{
    const ReedParams p = reedParams(90);
    // At velocity 0.01 the amplitude-dependent extra decay is negligible, so this reed shows the
    // plain rates.
    ReedModel soft = ReedModel::setup(90, 0.01, kFs, false).reed;
    ReedModel loud = ReedModel::setup(90, 1.0, kFs, false).reed;
    // Exactly one second is rendered, so the level lost in dB equals the decay rate itself.
    renderReed(soft, uint32_t(kFs));
    renderReed(loud, uint32_t(kFs));

    // The reed uses the rounded constant 8.686 for 20 / ln 10. This factor, about 0.99999, removes
    // that rounding from the expected loss.
    const double perDb = 20.0 / (8.686 * std::log(10.0));
    EXPECT_NEAR(20.0 * std::log10(soft.modes[1].envelope), -p.decayRates[1] * perDb,
                1e-6 * p.decayRates[1]);
    EXPECT_NEAR(20.0 * std::log10(soft.modes[0].envelope), -p.decayRates[0] * perDb, 0.01);
    // A loud fundamental loses more: its extra decay follows its own amplitude.
    EXPECT_LT(20.0 * std::log10(loud.modes[0].envelope), -p.decayRates[0] * perDb - 1.0);
    // The second mode must lose the same at both velocities, which shows that the extra decay of
    // the loud fundamental does not reach it.
    EXPECT_EQ(loud.modes[1].envelope, soft.modes[1].envelope);
}

TEST(ReedModel, CorrectionsApplyToModesTwoAndThreeOnly)
{
    // Outside the corrected range the corrections are inert.
    const ReedModel plain26 = ReedModel::setup(26, 0.5, kFs, false).reed;
    const ReedModel mlp26 = ReedModel::setup(26, 0.5, kFs, true).reed;
    for (int k = 0; k < kReedModeCount; ++k)
    {
        EXPECT_EQ(plain26.modes[k].cosW, mlp26.modes[k].cosW);
        EXPECT_EQ(plain26.modes[k].decay, mlp26.modes[k].decay);
    }

    const ReedSetup plain = ReedModel::setup(60, 0.2, kFs, false);
    const ReedSetup mlp = ReedModel::setup(60, 0.2, kFs, true);
    const MlpCorrections c = MlpCorrector::evaluate(60, 0.2);
    const ReedParams p = reedParams(60);
    for (int k = 0; k < kReedModeCount; ++k)
    {
        SCOPED_TRACE(k);
        // The corrections change pitch and decay; the amplitudes stay as they were in every mode.
        EXPECT_EQ(plain.reed.modes[k].amplitude, mlp.reed.modes[k].amplitude);
        // k counts from zero, so 1 and 2 are the second and third modes, and their corrections sit
        // at index k - 1.
        if (k == 1 || k == 2)
        {
            // Cents scale the mode's ratio by 2^(cents / 1200), so 1200 would double its
            // frequency. The divisor works on the dB rate before it becomes a per-sample factor,
            // so a divisor of 2 would make the mode ring twice as long.
            const double w = 2.0 * std::numbers::pi * p.ratios[k] *
                             std::pow(2.0, c.cents[k - 1] / 1200.0) * mlp.fundamental / kFs;
            EXPECT_NEAR(mlp.reed.modes[k].cosW, std::cos(w), 1e-15);
            EXPECT_NEAR(mlp.reed.modes[k].decay,
                        std::exp(-p.decayRates[k] / c.divisors[k - 1] / (8.686 * kFs)), 1e-15);
            // Guards against a correction that leaves the decay as it was, with which the checks
            // above would pass without testing anything.
            EXPECT_NE(mlp.reed.modes[k].decay, plain.reed.modes[k].decay);
        }
        else
        {
            EXPECT_EQ(plain.reed.modes[k].cosW, mlp.reed.modes[k].cosW);
            EXPECT_EQ(plain.reed.modes[k].decay, mlp.reed.modes[k].decay);
        }
    }
}

TEST(ReedModel, DamperRatesAndRamps)
{
    struct Case
    {
        uint8_t note;
        double rampSeconds;
    };
    // The notes stand on both sides of the ramp changes at 48 and 72, and 91 is the last key with
    // a damper.
    for (const Case c :
         {Case{47, 0.05}, Case{48, 0.025}, Case{71, 0.025}, Case{72, 0.008}, Case{91, 0.008}})
    {
        SCOPED_TRACE(int(c.note));
        ReedModel r = ReedModel::setup(c.note, 0.5, kFs, false).reed;
        r.startDamper(c.note, kFs);
        EXPECT_TRUE(r.damperActive);
        EXPECT_DOUBLE_EQ(r.damperRampLen, c.rampSeconds * kFs);
        // The rate doubles every 24 keys: 55 per second at note 60 and about 77.8 at note 72.
        const double base = std::max(55.0 * std::pow(2.0, (c.note - 60.0) / 24.0), 0.5);
        EXPECT_DOUBLE_EQ(r.modes[0].dampRate, base / kFs);
        // The third mode is damped nine times as fast as the fundamental, up to a ceiling of 2000
        // per second. At note 91 that is about 1212, still below the ceiling, while the seventh
        // mode is at the ceiling for every note listed.
        EXPECT_DOUBLE_EQ(r.modes[2].dampRate, std::min(9.0 * base, 2000.0) / kFs);
        EXPECT_DOUBLE_EQ(r.modes[6].dampRate, 2000.0 / kFs);
        EXPECT_DOUBLE_EQ(r.modes[6].dampFactor, std::exp(-2000.0 / kFs));
    }

    ReedModel top = ReedModel::setup(92, 0.5, kFs, false).reed;
    top.startDamper(92, kFs);
    EXPECT_FALSE(top.damperActive);
    EXPECT_EQ(top.modes[0].dampRate, 0.0);
}

TEST(PianoVoice, ReleaseDampsExceptAboveNote91)
{
    for (uint8_t note : {40, 60, 91})
    {
        SCOPED_TRACE(int(note));
        PianoVoice held = PianoVoice::start(note, 0.8, kFs, 7, false);
        renderVoice(held, 4410);
        // The copy is taken after 0.1 s of sound, so both voices share one history and the release
        // is the single difference.
        PianoVoice released = held;
        released.release();
        const std::vector<double> a = renderVoice(held, uint32_t(0.4 * kFs));
        const std::vector<double> b = renderVoice(released, uint32_t(0.4 * kFs));
        // Only the last 0.1 s is compared, well after even the longest ramp of 50 ms has ended.
        const std::size_t from = std::size_t(0.3 * kFs), to = a.size();
        EXPECT_LT(rms(b, from, to), rms(a, from, to) * 0.01); // more than 40 dB down
    }

    PianoVoice held = PianoVoice::start(92, 0.8, kFs, 7, false);
    PianoVoice released = held;
    released.release();
    EXPECT_FALSE(released.reed.damperActive);
    // Exact equality: for a key without a damper, a release must leave the output untouched.
    EXPECT_EQ(renderVoice(held, 20000), renderVoice(released, 20000));
}

TEST(PianoVoice, ReleaseDuringTheRampRestartsIt)
{
    PianoVoice v = PianoVoice::start(50, 0.8, kFs, 1, false);
    v.release();
    renderVoice(v, 300);
    // The ramp of note 50 lasts 0.025 * 44100 = 1102.5 samples, so 300 samples leave it
    // unfinished.
    EXPECT_EQ(v.reed.damperCount, 300.0);
    EXPECT_FALSE(v.reed.damperRampDone);
    v.release();
    EXPECT_EQ(v.reed.damperCount, 0.0);
    EXPECT_FALSE(v.reed.damperRampDone);
    // 2206 samples are about twice that ramp, enough to complete it from the new start.
    renderVoice(v, uint32_t(0.05 * kFs) + 1);
    EXPECT_TRUE(v.reed.damperRampDone);
}

TEST(PianoVoice, VelocityZeroIsSilent)
{
    for (uint8_t note : {33, 60, 96})
    {
        PianoVoice v = PianoVoice::start(note, 0.0, kFs, 99, true);
        // Velocity 0 gives no amplitude to derive a level from, yet the level has to stay a usable
        // positive number. An infinite one would turn the zero signal into NaN.
        EXPECT_TRUE(std::isfinite(v.level));
        EXPECT_GT(v.level, 0.0);
        for (double s : renderVoice(v, 2000))
            ASSERT_EQ(s, 0.0) << int(note);
    }
}

TEST(PianoVoice, BlockSizesDoNotChangeTheOutput)
{
    for (uint8_t note : {45, 64, 88})
    {
        SCOPED_TRACE(int(note));
        PianoVoice whole = PianoVoice::start(note, 0.9, 48000.0, 12345, true);
        // Copied before anything is rendered, so both voices begin from the same state and the
        // same noise seed.
        PianoVoice pieces = whole;
        const std::vector<double> expected = renderVoice(whole, 6000);
        std::vector<double> got;
        // The sizes add up to 6000 and include empty blocks, a single sample and lengths around
        // 16. Several cuts fall inside the onset and the attack noise, where lost state would show
        // at once.
        const uint32_t sizes[] = {0, 1, 15, 16, 17, 300, 0, 511, 2048, 3092};
        for (uint32_t n : sizes)
        {
            const std::vector<double> part = renderVoice(pieces, n);
            got.insert(got.end(), part.begin(), part.end());
        }
        ASSERT_EQ(got.size(), expected.size());
        EXPECT_EQ(got, expected);
    }
}

TEST(PianoVoice, SetUpFromTheKey)
{
    const PianoVoice low = PianoVoice::start(52, 0.5, kFs, 1, false);
    const PianoVoice high = PianoVoice::start(53, 0.5, kFs, 1, false);
    // The sign makes up for the inverting high-pass: with polarity 1 a rising response gives a
    // negative first output, and with -1 a positive one.
    EXPECT_EQ(low.pickup.polarity, 1.0);
    EXPECT_EQ(high.pickup.polarity, -1.0);
    EXPECT_EQ(low.pickup.pickupTable, &pickupTable(52));
    EXPECT_EQ(high.pickup.pickupTable, &pickupTable(53));
    // The key's displacement scale has a floor of 0.02; note 53 is at 1.16, so the floor does not
    // act here.
    EXPECT_EQ(high.pickup.pickupScale, std::max(displacementScale(53), 0.02));
    EXPECT_NEAR(high.pickup.hpCoeff, std::numbers::pi * 880.5 / kFs, 1e-12);
    EXPECT_EQ(high.level, noteLevel(53, 0.5));

    // Noise amplitude follows the square of the velocity: 0.025 * 0.5^2 = 0.00625.
    EXPECT_EQ(high.noise.noiseAmp, 0.025 * 0.25);
    // The conversion cuts 661.5 down to 661 samples.
    EXPECT_EQ(high.noise.noiseRemaining, uint32_t(0.015 * kFs));
    EXPECT_EQ(high.noise.noiseState, 1u);
    // Band-pass centre 5 G, kept within 200..2000 Hz.
    const BiquadFilter centre(BiquadKind::BandPass, 5.0 * struckFundamental(53), 0.7, kFs);
    EXPECT_EQ(high.noise.noiseFilter.getA1(), centre.getA1());
    // Five times the fundamental of note 90 is about 7400 Hz, so the upper limit of 2000 Hz
    // decides the centre.
    const PianoVoice top = PianoVoice::start(90, 0.5, kFs, 1, false);
    EXPECT_EQ(top.noise.noiseFilter.getA1(),
              BiquadFilter(BiquadKind::BandPass, 2000.0, 0.7, kFs).getA1());
}

TEST(AttackNoise, FadesInAndStopsAfterFifteenMilliseconds)
{
    AttackNoise noise;
    noise.noiseAmp = 1.0;
    // A decay factor of 1 keeps the noise level constant, so just the fade-in and the sample count
    // shape the output.
    noise.noiseDecay = 1.0;
    noise.noiseFilter = BiquadFilter(BiquadKind::BandPass, 1000.0, 0.7, kFs);
    noise.noiseRemaining = 661;
    noise.noiseState = 42;
    std::vector<double> out(1000, 0.0);
    // Split into two calls so that the remaining count and the filter state have to carry over
    // from one block to the next.
    noise.render(out.data(), 100);
    noise.render(out.data() + 100, 900);
    EXPECT_EQ(out[0], 0.0); // the fade starts at 0
    EXPECT_NE(out[1], 0.0);
    // The last of the 661 noise samples; from the next index on, the buffer must keep its zeros.
    EXPECT_NE(out[660], 0.0);
    for (std::size_t i = 661; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.0) << i;
    EXPECT_EQ(noise.noiseRemaining, 0u);
    EXPECT_EQ(noise.noiseFade, 0u);

    // The seed only changes the noise.
    PianoVoice a = PianoVoice::start(60, 0.7, kFs, 1, false);
    PianoVoice b = PianoVoice::start(60, 0.7, kFs, 2, false);
    // Copied before rendering, so these two voices differ in their seeds alone. With the noise
    // amplitude at zero they must match exactly, which shows that the seed reaches nothing else in
    // the voice.
    PianoVoice quietA = a, quietB = b;
    quietA.noise.noiseAmp = quietB.noise.noiseAmp = 0.0;
    EXPECT_NE(renderVoice(a, 400), renderVoice(b, 400));
    EXPECT_EQ(renderVoice(quietA, 400), renderVoice(quietB, 400));
}

} // namespace
} // namespace varnolo
