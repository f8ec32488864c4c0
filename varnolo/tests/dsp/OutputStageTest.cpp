// Volume pot, power amplifier, speaker and the biquad they share.

#include "output/BiquadFilter.h"
#include "output/PowerAmp.h"
#include "output/SpeakerModel.h"
#include "output/VolumeStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace varnolo
{
namespace
{

// Three measuring methods carry these tests: evaluating a biquad's transfer function from its
// coefficients, running a sine sample by sample and taking the settled peak, and holding a
// constant input until the output stops moving. The processors keep state between samples, so a
// test builds a new object wherever an earlier signal would disturb the result. The speaker checks
// lean on the biquad ones: they compare the speaker's two filters with separately built
// BiquadFilter objects and read their corners with the same magnitude helper.
constexpr double kPi = std::numbers::pi;

double magnitude(const BiquadFilter& f, double frequency, double sampleRate)
{
    // z1 stands for a delay of one sample, and the leading denominator coefficient is taken as 1,
    // so the getters must return coefficients already normalised. At 0 Hz z1 is 1 and the
    // numerator is b0 + b1 + b2; at half the sample rate z1 is -1 and it is b0 - b1 + b2.
    const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * frequency / sampleRate);
    const std::complex<double> num = f.getB0() + f.getB1() * z1 + f.getB2() * z1 * z1;
    const std::complex<double> den = 1.0 + f.getA1() * z1 + f.getA2() * z1 * z1;
    return std::abs(num / den);
}

// Peak amplitude of the steady-state response to a unit sine, measured by running the filter.
template <class Process>
double sineGain(Process&& process, double frequency, double sampleRate, int settle, int measure,
                double amplitude = 1.0)
{
    // Outputs before settle are computed but not measured, so the start-up transient cannot raise
    // the peak. The peak is read at sample instants and can miss a crest that falls between two of
    // them.
    double peak = 0.0;
    for (int n = 0; n < settle + measure; ++n)
    {
        const double y = process(amplitude * std::sin(2.0 * kPi * frequency * n / sampleRate));
        if (n >= settle)
            peak = std::max(peak, std::abs(y));
    }
    return peak / amplitude;
}

TEST(BiquadFilter, DesignsHaveTheirTextbookResponses)
{
    constexpr double fs = 48000.0;
    struct Case
    {
        BiquadKind kind;
        double f0, q;
        // Expected magnitudes at 0 Hz, at f0 and at half the sample rate. At f0 the low-pass and
        // high-pass magnitude equals q itself, while the band-pass reaches 1 whatever its q.
        double dc, atF0, nyquist;
    };
    const Case cases[] = {
        {BiquadKind::LowPass, 1000.0, 0.707, 1.0, 0.707, 0.0},
        {BiquadKind::HighPass, 1000.0, 0.75, 0.0, 0.75, 1.0},
        {BiquadKind::BandPass, 1000.0, 0.7, 0.0, 1.0, 0.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.kind));
        const BiquadFilter f(c.kind, c.f0, c.q, fs);
        EXPECT_NEAR(magnitude(f, 0.0, fs), c.dc, 1e-12);
        EXPECT_NEAR(magnitude(f, c.f0, fs), c.atF0, 1e-12);
        EXPECT_NEAR(magnitude(f, fs / 2.0, fs), c.nyquist, 1e-12);

        // The running filter agrees with its transfer function.
        BiquadFilter run = f;
        // At 1000 Hz and 48 kHz a period is 48 samples, so 100 periods settle and 10 are measured.
        // A response shifted by whole quarter turns has its crest exactly on a sample, which makes
        // the 1e-3 tolerance reachable.
        EXPECT_NEAR(sineGain([&](double x) { return run.process(x); }, c.f0, fs, 4800, 480), c.atF0,
                    1e-3);
    }
}

TEST(BiquadFilter, FrequencyIsLimitedBelowNyquist)
{
    constexpr double fs = 44100.0;
    // 0.7 fs lies above half the sample rate and must be pulled down to 0.499 fs. The coefficients
    // are compared exactly because both designs then start from the same frequency.
    const BiquadFilter high(BiquadKind::BandPass, 0.7 * fs, 0.7, fs);
    const BiquadFilter limit(BiquadKind::BandPass, 0.499 * fs, 0.7, fs);
    EXPECT_EQ(high.getB0(), limit.getB0());
    EXPECT_EQ(high.getA1(), limit.getA1());
    EXPECT_EQ(high.getA2(), limit.getA2());
}

TEST(BiquadFilter, RedesignKeepsStateAndClearEmptiesIt)
{
    BiquadFilter f(BiquadKind::LowPass, 500.0, 0.707, 44100.0);
    for (int i = 0; i < 10; ++i)
        f.process(1.0);
    const double s1 = f.getS1(), s2 = f.getS2();
    // Without nonzero state the two equality checks after the redesign would prove nothing.
    ASSERT_NE(s1, 0.0);
    // Kind, frequency and q all change here, yet the state must survive, so a design can be
    // replaced while a signal is running.
    f.design(BiquadKind::HighPass, 2000.0, 0.75, 44100.0);
    EXPECT_EQ(f.getS1(), s1);
    EXPECT_EQ(f.getS2(), s2);
    f.clear();
    EXPECT_EQ(f.getS1(), 0.0);
    EXPECT_EQ(f.getS2(), 0.0);
    EXPECT_EQ(f.process(0.0), 0.0);
}

TEST(VolumeStage, PotPositions)
{
    constexpr double trim = 17200.0;
    constexpr double modelRate = 88200.0;

    // Fully down: silence and no filtering.
    const VolumeGain off = VolumeStage::gain(0.0, trim, modelRate);
    EXPECT_EQ(off.g, 0.0);
    EXPECT_EQ(off.alpha, 1.0);

    // Half rotation sits exactly on the taper's 15 % point: R_low = 1500 ohms.
    const double rPar = 1500.0 * 15000.0 / 16500.0;
    // The 10000 ohm track splits into 1500 below and 8500 above the wiper. The lower part in
    // parallel with 15000 gives about 1363.6 ohms, so g = 1.068 * 1363.6 / 33863.6, about 0.0430.
    const VolumeGain half = VolumeStage::gain(0.5, trim, modelRate);
    EXPECT_DOUBLE_EQ(half.g, 1.068 * rPar / (8500.0 + 24000.0 + rPar));

    // Fully up: g = 0.2136, Thevenin 4800 ohms, corner about 33157 Hz.
    const VolumeGain full = VolumeStage::gain(1.0, trim, modelRate);
    // With the whole 10000 ohms below the wiper, the parallel value is 6000 and g = 1.068 * 6000 /
    // 30000. The source resistance is 6000 in parallel with 24000, which is 4800.
    EXPECT_NEAR(full.g, 0.2136, 1e-12);
    const double fc = 1.0 / (2.0 * kPi * 4800.0 * 1e-9);
    EXPECT_NEAR(fc, 33157.0, 1.0);
    // With a 1 nF capacitance the exponent is about -2.36, so alpha is about 0.906. The corner
    // lies below 44100 Hz, half of this model rate, but above 22050 Hz, which is why the same pot
    // position at a 44.1 kHz model rate gives alpha 1.
    EXPECT_NEAR(full.alpha, 1.0 - std::exp(-2.0 * kPi * fc / modelRate), 1e-12);

    // A corner at or above half the model rate leaves the signal unfiltered.
    EXPECT_EQ(VolumeStage::gain(1.0, trim, 44100.0).alpha, 1.0);

    // The trim resistance is limited to 25 kOhm.
    EXPECT_EQ(VolumeStage::gain(0.8, 1e6, modelRate).g,
              VolumeStage::gain(0.8, 25000.0, modelRate).g);
    EXPECT_GT(VolumeStage::gain(0.8, 0.0, modelRate).g, VolumeStage::gain(0.8, trim, modelRate).g);
}

double settleDc(PowerAmp& amp, double x, int samples)
{
    // Returns just the last output. The amplifier keeps its state, so a second call on the same
    // object continues from where the first one ended.
    double y = 0.0;
    for (int i = 0; i < samples; ++i)
        y = amp.process(x);
    return y;
}

TEST(PowerAmp, DcIsPassedWithUnityGainRelativeToTheRail)
{
    for (double x : {0.01, 0.1, -0.2, 0.5, -1.0})
    {
        SCOPED_TRACE(x);
        PowerAmp amp(88200.0);
        // The output is a fraction of the rail, so unity voltage gain appears as x / kRailVolts.
        // The tolerance grows with x because the static loop error does too.
        EXPECT_NEAR(settleDc(amp, x, 20000), x / PowerAmp::kRailVolts, 2e-4 * std::abs(x));
    }
}

TEST(PowerAmp, CrossoverLowersTheLoopGainNearZero)
{
    // The static error of the DC loop is 1 / (1 + loop gain): the full open-loop gain for
    // large signals, the reduced gain o A inside the crossover width.
    constexpr double A = PowerAmp::kOpenLoopGain;
    constexpr double o = PowerAmp::kMinimumGain;
    PowerAmp largeAmp(88200.0), smallAmp(88200.0);
    const double large = 0.2, small = 2e-5;
    // The error is the relative shortfall from unity gain, after the output is turned back into
    // volts. Each signal level has its own amplifier so that neither starts from the other's
    // state.
    const double largeErr = 1.0 - settleDc(largeAmp, large, 20000) * PowerAmp::kRailVolts / large;
    const double smallErr = 1.0 - settleDc(smallAmp, small, 20000) * PowerAmp::kRailVolts / small;
    EXPECT_NEAR(largeErr, 1.0 / (1.0 + A), 0.1 / (1.0 + A));
    EXPECT_NEAR(smallErr, 1.0 / (1.0 + o * A), 0.1 / (1.0 + o * A));
}

TEST(PowerAmp, ClosedLoopGainRisesToAbout69AndSaturatesAtTheRail)
{
    constexpr double fs = 88200.0;
    PowerAmp amp(fs);
    // The closed-loop gain is |1 / H(j w)| of the feedback network: 69.1 at 1 kHz, heading
    // for 0.33484 / 0.00484 higher up.
    const double w = 2.0 * kPi * 1000.0;
    const double expected =
        std::abs(std::complex<double>(1.0, w * 0.33484) / std::complex<double>(1.0, w * 0.00484));
    // An input of 0.02 gives roughly 1.4 V at the output, which keeps this measurement in the
    // linear range; the 882 measured samples cover ten periods.
    const double gain = sineGain([&](double x) { return amp.process(x) * PowerAmp::kRailVolts; },
                                 1000.0, fs, 20000, 882, 0.02);
    EXPECT_NEAR(gain, expected, 0.01 * expected);

    PowerAmp hot(fs);
    for (double x : {100.0, -100.0, 5.0, -3.0})
    {
        SCOPED_TRACE(x);
        // The same amplifier takes all four inputs, so each one must also pull the output away
        // from the previous rail. 2000 samples are about 23 ms, short against the 0.33484 s of the
        // feedback network, so even 5 and -3 still hold the output at the rail although the
        // settled DC gain is one.
        const double y = settleDc(hot, x, 2000);
        EXPECT_LE(std::abs(y), 1.0);
        EXPECT_GT(std::abs(y), 0.99);
        EXPECT_EQ(std::signbit(y), std::signbit(x));
    }
}

TEST(PowerAmp, ClearRestartsFromRest)
{
    PowerAmp fresh(96000.0), used(96000.0);
    settleDc(used, 0.7, 500);
    used.clear();
    for (int i = 0; i < 200; ++i)
    {
        const double x = 0.3 * std::sin(0.01 * i);
        // Exact equality on every sample: any state left by the earlier 0.7 input would show as a
        // difference.
        ASSERT_EQ(fresh.process(x), used.process(x));
    }
}

TEST(SpeakerModel, NewSpeakerIsDesignedForFullCharacter)
{
    constexpr double fs = 44100.0;
    const SpeakerModel s(fs);
    EXPECT_EQ(s.getCharacter(), 1.0);
    const BiquadFilter hp(BiquadKind::HighPass, 30.0, 0.75, fs);
    const BiquadFilter lp(BiquadKind::LowPass, 5500.0, 0.707, fs);
    EXPECT_DOUBLE_EQ(s.getHighPass().getB0(), hp.getB0());
    EXPECT_DOUBLE_EQ(s.getHighPass().getA1(), hp.getA1());
    EXPECT_DOUBLE_EQ(s.getLowPass().getB0(), lp.getB0());
    EXPECT_DOUBLE_EQ(s.getLowPass().getA2(), lp.getA2());
}

TEST(SpeakerModel, BypassedBelowOneThousandth)
{
    constexpr double fs = 48000.0;
    struct Case
    {
        double character;
        bool bypassed;
    };
    for (const Case c :
         {Case{0.0, true}, Case{0.0009, true}, Case{0.001, false}, Case{0.0015, false}})
    {
        SCOPED_TRACE(c.character);
        SpeakerModel s(fs);
        s.setCharacter(c.character);
        // The comparison is exact, since a bypassed speaker has to hand back the input value
        // itself and not a close filtered copy.
        bool identical = true;
        for (int i = 0; i < 2000; ++i)
        {
            const double x = 0.4 * std::sin(2.0 * kPi * 220.0 * i / fs);
            identical = identical && s.process(x) == x;
        }
        EXPECT_EQ(identical, c.bypassed);
        // The thermal state and the filters run even while bypassed.
        EXPECT_GT(s.thermalState(), 0.0);
        EXPECT_NE(s.getLowPass().getS1(), 0.0);
    }
}

TEST(SpeakerModel, CharacterZeroIsAWideBandAndFullCharacterANarrowOne)
{
    constexpr double fs = 48000.0;
    SpeakerModel s(fs);
    s.setCharacter(0.0);
    // A filter's magnitude at its corner equals its q, so finding 0.707 at 20 kHz and 0.75 at 20
    // Hz pins the corners without reading them directly.
    EXPECT_NEAR(magnitude(s.getLowPass(), 20000.0, fs), 0.707, 1e-9);
    EXPECT_NEAR(magnitude(s.getHighPass(), 20.0, fs), 0.75, 1e-9);
    s.setCharacter(1.0);
    EXPECT_NEAR(magnitude(s.getLowPass(), 5500.0, fs), 0.707, 1e-9);
    EXPECT_NEAR(magnitude(s.getHighPass(), 30.0, fs), 0.75, 1e-9);
}

TEST(SpeakerModel, ThermalCompressionFollowsTheSmoothedPower)
{
    // A steady sine heats the coil over seconds; the gain falls towards 1 / (1 + c sqrt(ms)).
    constexpr double fs = 44100.0;
    SpeakerModel s(fs);
    const double amp = 0.05;
    // The sine restarts at phase zero in every call. Each block length holds whole periods, 100 in
    // 0.1 s, so consecutive blocks join without a jump.
    auto blockPeak = [&](int samples)
    {
        double peak = 0.0;
        for (int i = 0; i < samples; ++i)
            peak = std::max(peak, std::abs(s.process(amp * std::sin(2.0 * kPi * 1000.0 * i / fs))));
        return peak;
    };
    // This block is thrown away so that the filter transients do not enter the early peak.
    blockPeak(int(0.1 * fs));
    const double early = blockPeak(int(0.1 * fs));
    const double msEarly = s.thermalState();
    blockPeak(int(15.0 * fs));
    const double late = blockPeak(int(0.1 * fs));
    const double msLate = s.thermalState();
    // The mean square of a sine is half its squared amplitude, here 0.00125.
    EXPECT_NEAR(msLate, amp * amp / 2.0, 0.05 * amp * amp / 2.0);
    // Dividing the two peaks cancels the fixed gain of the filters and leaves the ratio of the
    // thermal gains, with 2 as the compression factor c. Fully heated, the gain is about 1 / (1 +
    // 2 * 0.0354), or 0.934.
    EXPECT_NEAR(late / early, (1.0 + 2.0 * std::sqrt(msEarly)) / (1.0 + 2.0 * std::sqrt(msLate)),
                0.01);

    s.clear();
    EXPECT_EQ(s.thermalState(), 0.0);
    EXPECT_EQ(s.getHighPass().getS1(), 0.0);
    EXPECT_EQ(s.getLowPass().getS2(), 0.0);
}

} // namespace
} // namespace varnolo
