/*
 * Checks Filter and FilterEq by what they do to signals. Most gain tests run a sine through gainAt
 * and compare the level in dB with the figure expected for that shape, while the others check the
 * output samples for stability, channel separation, gliding and equality. Each object is set up in
 * the same order, sample rate, then shape, then prepare with the starting parameters, before any
 * block is processed. The parameters are then passed again with each block, so a test can hold
 * them constant or change them between blocks.
 */
#include "Measure.h"

#include "tamsel/dsp/Filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using namespace sfz;
using dsptest::gainAt;

namespace
{
constexpr float rate = 48000.0f;

// Returns the steady gain in dB at one frequency. The filter is new for each call, so no state
// leaks from one probe to the next. gainAt runs half a second, or 40 periods if that is longer,
// and compares only the second half: at 50 Hz that is 38400 frames, of which the last 19200 count.
// A silent output gives -240 dB rather than minus infinity, because toDb floors the ratio at
// 1e-12.
double filterGain(FilterShape shape, float cutoff, float resonance, float gain, float frequency,
                  float sampleRate = rate)
{
    Filter filter;
    filter.setSampleRate(sampleRate);
    filter.setType(shape);
    // The same values go to prepare and to each block below, so no parameter changes while the
    // gain is being measured.
    filter.prepare(cutoff, resonance, gain);
    // gainAt hands over the whole signal in one call and the lambda splits it. The last block may
    // be short: 24000 frames make 93 blocks of 256 and one of 192.
    return gainAt(frequency, sampleRate,
                  [&](const float* in, float* out, unsigned frames)
                  {
                      // Blocks of 256 frames, as a voice renders them.
                      for (unsigned start = 0; start < frames; start += 256)
                          filter.processMono(in + start, out + start, cutoff, resonance, gain,
                                             std::min(256u, frames - start));
                  });
}

struct ResponseCase
{
    FilterShape shape;
    float frequency;  // probe frequency, cutoff 1 kHz
    double expected;  // dB
    double tolerance; // dB
};
} // namespace

TEST(Filter, MagnitudeResponsesAtPassbandCutoffAndStopband)
{
    // The stopband figures are slope times distance in octaves: 8 kHz is three octaves above the
    // cutoff, so one pole gives 3 * -6 = -18 dB, and 4 kHz is two octaves above, so six poles give
    // 2 * -36 = -72 dB. These are asymptotes, which an ideal one-pole misses slightly (10 *
    // log10(1 + 64) is 18.1 dB), hence the wider tolerances there. At the cutoff, each pair of
    // poles in the low-pass rows contributes -3 dB: -3, -6, -9.
    const ResponseCase cases[] = {
        // One pole: -3 dB at cutoff, -6 dB per octave far from it.
        {FilterShape::lpf_1p, 50.0f, 0.0, 0.1},
        {FilterShape::lpf_1p, 1000.0f, -3.0, 0.3},
        {FilterShape::lpf_1p, 8000.0f, -18.0, 1.5},
        {FilterShape::hpf_1p, 20000.0f, 0.0, 0.3},
        {FilterShape::hpf_1p, 1000.0f, -3.0, 0.3},
        {FilterShape::hpf_1p, 125.0f, -18.0, 1.0},
        {FilterShape::apf_1p, 100.0f, 0.0, 0.05},
        {FilterShape::apf_1p, 5000.0f, 0.0, 0.05},
        {FilterShape::bpf_1p, 1000.0f, 0.0, 0.3},
        {FilterShape::bpf_1p, 50.0f, -20.0, 1.5},
        // Two poles, no resonance (Butterworth): -3 dB at cutoff, -12 dB per octave.
        {FilterShape::lpf_2p, 100.0f, 0.0, 0.1},
        {FilterShape::lpf_2p, 1000.0f, -3.0, 0.3},
        {FilterShape::lpf_2p, 4000.0f, -24.0, 1.0},
        {FilterShape::hpf_2p, 10000.0f, 0.0, 0.2},
        {FilterShape::hpf_2p, 1000.0f, -3.0, 0.3},
        {FilterShape::hpf_2p, 250.0f, -24.0, 1.0},
        {FilterShape::bpf_2p, 1000.0f, 0.0, 0.2},
        {FilterShape::bpf_2p, 10000.0f, -20.0, 3.0},
        {FilterShape::brf_2p, 100.0f, 0.0, 0.2},
        // Four and six poles: -24 and -36 dB per octave beyond the cutoff.
        {FilterShape::lpf_4p, 100.0f, 0.0, 0.2},
        {FilterShape::lpf_4p, 1000.0f, -6.0, 0.5},
        {FilterShape::lpf_4p, 4000.0f, -48.0, 2.0},
        {FilterShape::lpf_6p, 1000.0f, -9.0, 0.6},
        {FilterShape::lpf_6p, 4000.0f, -72.0, 3.0},
        {FilterShape::hpf_4p, 250.0f, -48.0, 2.0},
        {FilterShape::hpf_6p, 250.0f, -72.0, 3.0},
        {FilterShape::hpf_6p, 15000.0f, 0.0, 0.3},
        {FilterShape::bpf_4p, 1000.0f, 0.0, 0.3},
        {FilterShape::bpf_6p, 8000.0f, -50.0, 12.0},
        // State-variable shapes.
        {FilterShape::lpf_2p_sv, 100.0f, 0.0, 0.1},
        {FilterShape::lpf_2p_sv, 1000.0f, -3.0, 0.3},
        {FilterShape::lpf_2p_sv, 4000.0f, -24.0, 1.0},
        {FilterShape::hpf_2p_sv, 1000.0f, -3.0, 0.3},
        {FilterShape::hpf_2p_sv, 250.0f, -24.0, 1.0},
        {FilterShape::bpf_2p_sv, 1000.0f, 0.0, 0.2},
        {FilterShape::brf_2p_sv, 10000.0f, 0.0, 0.3},
        {FilterShape::none, 3000.0f, 0.0, 1e-4},
    };
    for (const ResponseCase& c : cases)
    {
        // The trace adds the row to a failure message, which would otherwise show only the
        // expressions. It lasts for one turn of the loop.
        SCOPED_TRACE(testing::Message()
                     << "shape " << static_cast<int>(c.shape) << " at " << c.frequency << " Hz");
        const double measured = filterGain(c.shape, 1000.0f, 0.0f, 0.0f, c.frequency);
        EXPECT_NEAR(measured, c.expected, c.tolerance);
    }
    // Notches: deep at the cutoff.
    for (FilterShape shape : {FilterShape::brf_1p, FilterShape::brf_2p, FilterShape::brf_2p_sv})
        EXPECT_LT(filterGain(shape, 1000.0f, 0.0f, 0.0f, 1000.0f), -30.0)
            << static_cast<int>(shape);
}

// Each shape is probed where its gain should apply in full and at least once where it should leave
// the signal alone. The far probes, 50 Hz and 15 kHz, lie about four octaves from the 1 kHz
// cutoff, well clear of the transition.
TEST(Filter, PeakingAndShelvingShapesApplyTheirGain)
{
    EXPECT_NEAR(filterGain(FilterShape::peq, 1000.0f, 0.0f, 9.0f, 1000.0f), 9.0, 0.3);
    EXPECT_NEAR(filterGain(FilterShape::peq, 1000.0f, 0.0f, -9.0f, 1000.0f), -9.0, 0.3);
    EXPECT_NEAR(filterGain(FilterShape::peq, 1000.0f, 0.0f, 9.0f, 50.0f), 0.0, 0.3);
    EXPECT_NEAR(filterGain(FilterShape::lsh, 1000.0f, 0.0f, 6.0f, 50.0f), 6.0, 0.3);
    EXPECT_NEAR(filterGain(FilterShape::lsh, 1000.0f, 0.0f, 6.0f, 15000.0f), 0.0, 0.3);
    EXPECT_NEAR(filterGain(FilterShape::hsh, 1000.0f, 0.0f, -6.0f, 15000.0f), -6.0, 0.3);
    EXPECT_NEAR(filterGain(FilterShape::hsh, 1000.0f, 0.0f, -6.0f, 50.0f), 0.0, 0.3);
}

TEST(Filter, ResonanceRaisesThePeakAtTheCutoff)
{
    for (FilterShape shape : {FilterShape::lpf_2p, FilterShape::hpf_2p, FilterShape::lpf_2p_sv,
                              FilterShape::hpf_2p_sv, FilterShape::lpf_4p})
    {
        SCOPED_TRACE(static_cast<int>(shape));
        // Taking the difference of two runs cancels the level the shape has at its cutoff without
        // resonance. A two-pole low-pass goes from about -3 to +9 dB and the four-pole one from
        // about -6 to +6 dB, so the rise is 12 dB in total and not 12 dB per pair of poles.
        const double flat = filterGain(shape, 1000.0f, 0.0f, 0.0f, 1000.0f);
        const double resonant = filterGain(shape, 1000.0f, 12.0f, 0.0f, 1000.0f);
        // The quality factor is multiplied by 10^(12/20): the level at the cutoff rises by 12 dB.
        EXPECT_NEAR(resonant - flat, 12.0, 0.6);
        // Far into the passband the resonance changes little.
        const float far =
            shape == FilterShape::hpf_2p || shape == FilterShape::hpf_2p_sv ? 12000.0f : 80.0f;
        EXPECT_NEAR(filterGain(shape, 1000.0f, 12.0f, 0.0f, far), 0.0, 0.5);
    }
}

TEST(Filter, StereoChannelsAreFilteredAlikeAndIndependently)
{
    Filter filter(2);
    filter.setSampleRate(rate);
    filter.setType(FilterShape::lpf_2p);
    filter.prepare(500.0f, 0.0f, 0.0f);
    // 4 kHz is three octaves above the cutoff, so two poles take off about 36 dB and the sine's
    // RMS of 0.707 falls to roughly 0.011. That lies between the two limits checked below; the
    // lower one rejects a left channel that is merely silent.
    const auto left = dsptest::sine(4000.0f, rate, 4800);
    const std::vector<float> right(4800, 0.0f);
    // The right output starts at 1 so that a channel the filter never wrote would fail the check
    // for silence.
    std::vector<float> outLeft(4800), outRight(4800, 1.0f);
    const float* in[2] = {left.data(), right.data()};
    float* out[2] = {outLeft.data(), outRight.data()};
    filter.process(in, out, 500.0f, 0.0f, 0.0f, 4800);
    // The first 2400 frames, 50 ms, are left out because they hold the filter's starting
    // transient.
    EXPECT_LT(dsptest::rms(std::span<const float>(outLeft).subspan(2400)), 0.02);
    EXPECT_GT(dsptest::rms(std::span<const float>(outLeft).subspan(2400)), 1e-4);
    EXPECT_EQ(dsptest::rms(outRight), 0.0); // silence stays silence on the other channel
}

TEST(Filter, StableAndFiniteOverCutoffResonanceAndSampleRateSweeps)
{
    // This list is kept by hand, so a new shape is swept only once it is added here.
    const FilterShape shapes[] = {
        FilterShape::apf_1p,    FilterShape::bpf_1p,    FilterShape::bpf_2p,
        FilterShape::bpf_4p,    FilterShape::bpf_6p,    FilterShape::brf_1p,
        FilterShape::brf_2p,    FilterShape::hpf_1p,    FilterShape::hpf_2p,
        FilterShape::hpf_4p,    FilterShape::hpf_6p,    FilterShape::lpf_1p,
        FilterShape::lpf_2p,    FilterShape::lpf_4p,    FilterShape::lpf_6p,
        FilterShape::pink,      FilterShape::lpf_2p_sv, FilterShape::hpf_2p_sv,
        FilterShape::bpf_2p_sv, FilterShape::brf_2p_sv, FilterShape::lsh,
        FilterShape::hsh,       FilterShape::peq};
    // The Nyquist frequencies are 4000, 22050 and 96000 Hz, so the 23 kHz cutoff below is out of
    // range at two of the rates, 96 kHz is at or beyond the limit at each of them, and 1e9 is far
    // beyond.
    const float rates[] = {8000.0f, 44100.0f, 192000.0f};
    // Cutoffs beyond Nyquist, zero, negative and not-a-number are all clamped.
    const float cutoffs[] = {-5.0f, 0.0f, 20.0f, 3000.0f, 23000.0f, 96000.0f, 1e9f, NAN};
    std::vector<float> noise(2048);
    // A fixed seed gives the same noise on each run, so a failure can be reproduced.
    uint32_t seed = 1;
    for (float& v : noise)
    {
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits, divided by 2^23, span 0 up to just under 2, and the subtraction moves
        // them to -1 up to just under 1. A 24-bit integer fits a float exactly, so nothing is
        // rounded. The first sample is 3967065 / 8388608 - 1, about -0.527.
        v = static_cast<float>(seed >> 8) / static_cast<float>(1u << 23) - 1.0f;
    }
    std::vector<float> out(noise.size());
    for (FilterShape shape : shapes)
        for (float sampleRate : rates)
        {
            // One filter lives through all 96 blocks of the sweep (4 rounds, 8 cutoffs, 3
            // resonances), so state left by one extreme setting is carried into the next.
            Filter filter;
            filter.setSampleRate(sampleRate);
            filter.setType(shape);
            filter.prepare(1000.0f, 0.0f, 0.0f);
            double peak = 0.0;
            // Sweeps jump between extreme cutoffs and resonances from block to block.
            for (int round = 0; round < 4; ++round)
                for (float cutoff : cutoffs)
                    for (float resonance : {0.0f, 24.0f, 40.0f})
                    {
                        filter.processMono(noise.data(), out.data(), cutoff, resonance, 12.0f,
                                           static_cast<unsigned>(noise.size()));
                        for (float v : out)
                        {
                            // This has to come before the peak is updated: std::max(peak, NaN)
                            // returns peak, so a NaN would pass the bound unnoticed. ASSERT ends
                            // the test at the first bad sample instead of reporting thousands.
                            ASSERT_TRUE(std::isfinite(v))
                                << "shape " << static_cast<int>(shape) << " rate " << sampleRate
                                << " cutoff " << cutoff << " resonance " << resonance;
                            peak = std::max(peak, static_cast<double>(std::abs(v)));
                        }
                    }
            // Bounded: 40 dB of resonance with 12 dB of shelf gain on full-scale noise stays far
            // under this; an unstable filter grows without bound.
            EXPECT_LT(peak, 1e5) << static_cast<int>(shape) << " at " << sampleRate;
            // And it settles: silence in, silence out after the tail.
            std::vector<float> silence(48000, 0.0f);
            // Filters in place, with one buffer as input and output. The filter comes here
            // straight from the NaN cutoff at 40 dB of resonance, so it must also recover from
            // that. The 48000 frames last 6 s at 8 kHz but only 250 ms at 192 kHz, within which
            // the tail has to fall below -80 dB of full scale.
            filter.processMono(silence.data(), silence.data(), 2000.0f, 0.0f, 0.0f,
                               static_cast<unsigned>(silence.size()));
            EXPECT_LT(std::abs(silence.back()), 1e-4) << static_cast<int>(shape);
        }
}

TEST(Filter, CutoffChangesGlideWithinABlock)
{
    // A jump of the cutoff from 200 Hz to 10 kHz is spread over the block: a 5 kHz tone comes
    // through gradually instead of in one step.
    Filter filter;
    filter.setSampleRate(rate);
    filter.setType(FilterShape::lpf_2p);
    filter.prepare(200.0f, 0.0f, 0.0f);
    const auto in = dsptest::sine(5000.0f, rate, 4096);
    std::vector<float> out(4096);
    // The first block runs at the prepared cutoff and lets the filter settle; 5 kHz is then about
    // 56 dB down.
    filter.processMono(in.data(), out.data(), 200.0f, 0.0f, 0.0f, 2048);
    // Input and output both continue at frame 2048, so the tone has no phase jump and only the
    // cutoff changes.
    filter.processMono(in.data() + 2048, out.data() + 2048, 10000.0f, 0.0f, 0.0f, 2048);
    const auto part = [&](std::size_t start)
    { return dsptest::rms(std::span<const float>(out).subspan(start, 256)); };
    // With the cutoff at 10 kHz a two-pole low-pass lets this tone through at an RMS of about
    // 0.69. A filter that jumped there at once would reach that level in this first window, while
    // a gliding one reaches it near the end of the block.
    EXPECT_LT(part(2048), 0.05);
    EXPECT_GT(part(2048 + 1792), 0.6);
    EXPECT_LT(part(2048 + 512), part(2048 + 1536));
}

TEST(Filter, AStartFiltersAsSettingTheRateShapeAndParametersInTurn)
{
    // Every shape, at parameters that are the defaults, ordinary and clamped, at two rates:
    // a new filter started at once gives the samples of one set up step by step, to the bit,
    // over blocks that glide to other parameters.
    struct Parameters
    {
        float cutoff, resonance, gain;
    };
    const Parameters starts[] = {
        {1000.0f, 0.0f, 0.0f}, {250.0f, 9.0f, -6.0f}, {90000.0f, -70.0f, 80.0f}};
    std::vector<float> left(256), right(256);
    std::uint32_t seed = 1;
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        left[i] = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
        // The index is at most i, so only samples already filled in are read. From i = 6 on it
        // works out as i - 6 (for i = 10, 70 % 11 = 4), which makes the right channel the left one
        // delayed by six samples, so the two channels differ.
        right[i] = left[(i * 7) % (i + 1)];
    }
    for (const float sampleRate : {44100.0f, 96000.0f})
        for (int shape = 0; shape <= static_cast<int>(FilterShape::peq); ++shape)
            for (const Parameters& p : starts)
            {
                // The loop counts through the enumerators as integers up to peq, so it relies on
                // their values running from 0 without gaps and on peq being the highest.
                const auto type = static_cast<FilterShape>(shape);
                Filter stepwise(2), started(2);
                stepwise.setSampleRate(sampleRate);
                stepwise.setType(type);
                stepwise.prepare(p.cutoff, p.resonance, p.gain);
                started.start(sampleRate, type, p.cutoff, p.resonance, p.gain);
                for (int block = 0; block < 3; ++block)
                {
                    // The factors are 1, 1.7 and 2.4, so a start at 1000 Hz goes on to 1700 and
                    // 2400 Hz. In the first block the cutoff stays as prepared, but resonance and
                    // gain already differ from their starting values by +2 and -3.
                    const float cutoff = p.cutoff * (1.0f + 0.7f * static_cast<float>(block));
                    std::vector<float> a[2] = {left, right}, b[2] = {left, right};
                    const float* in[2] = {left.data(), right.data()};
                    float* outA[2] = {a[0].data(), a[1].data()};
                    float* outB[2] = {b[0].data(), b[1].data()};
                    stepwise.process(in, outA, cutoff, p.resonance + 2.0f, p.gain - 3.0f, 256);
                    started.process(in, outB, cutoff, p.resonance + 2.0f, p.gain - 3.0f, 256);
                    // Vectors compare sample by sample with no tolerance, and a NaN in either
                    // output also fails because it equals nothing.
                    for (int c = 0; c < 2; ++c)
                        ASSERT_EQ(a[c], b[c]) << "shape " << shape << " at " << sampleRate
                                              << " Hz, cutoff " << p.cutoff << ", block " << block;
                }
            }
}

TEST(FilterEq, GainAtTheCentreAndShelvesAtTheEnds)
{
    struct Case
    {
        EqShape shape;
        float gain;
        float probe;
        double expected;
    };
    // The peak is probed at its centre and about four octaves to either side, each shelf at one
    // end where its gain is complete and at the other where it has none. All rows use 1 kHz and a
    // bandwidth of 1 octave.
    const Case cases[] = {
        {EqShape::Peak, 12.0f, 1000.0f, 12.0},    {EqShape::Peak, -12.0f, 1000.0f, -12.0},
        {EqShape::Peak, 12.0f, 60.0f, 0.0},       {EqShape::Peak, 12.0f, 16000.0f, 0.0},
        {EqShape::Lshelf, 6.0f, 40.0f, 6.0},      {EqShape::Lshelf, 6.0f, 16000.0f, 0.0},
        {EqShape::Hshelf, -8.0f, 16000.0f, -8.0}, {EqShape::Hshelf, -8.0f, 40.0f, 0.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.shape) << " probe " << c.probe);
        FilterEq eq;
        eq.setSampleRate(rate);
        eq.setType(c.shape);
        eq.prepare(1000.0f, 1.0f, c.gain);
        // Here the whole signal goes through in a single processMono call, 48000 frames for the 40
        // Hz probe, unlike the blocks of 256 in filterGain.
        const double measured = gainAt(c.probe, rate,
                                       [&](const float* in, float* out, unsigned frames)
                                       { eq.processMono(in, out, 1000.0f, 1.0f, c.gain, frames); });
        EXPECT_NEAR(measured, c.expected, 0.4);
    }
}

TEST(FilterEq, BandwidthSetsTheHalfGainPoints)
{
    // A 1-octave peak of +12 dB at 1 kHz has its midpoint gain (+6 dB) about half an octave
    // either side.
    FilterEq eq;
    eq.setSampleRate(rate);
    eq.setType(EqShape::Peak);
    eq.prepare(1000.0f, 1.0f, 12.0f);
    // The probes are about 707 and 1414 Hz, one octave apart with 1 kHz in the middle. The same eq
    // serves both, so the second run starts with state left by the first, which has died away by
    // the half that gainAt measures.
    for (float probe : {1000.0f / std::sqrt(2.0f), 1000.0f * std::sqrt(2.0f)})
    {
        const double measured = gainAt(probe, rate,
                                       [&](const float* in, float* out, unsigned frames)
                                       { eq.processMono(in, out, 1000.0f, 1.0f, 12.0f, frames); });
        EXPECT_NEAR(measured, 6.0, 1.0) << probe;
    }
}
