/*
 * Filters audio in blocks, with one section type per shape: cascaded biquads, one-pole and
 * state-variable sections, or a fixed pinking filter. Filter::process clamps the targets, then for
 * each short run of updateInterval frames works out coefficients for the run's end, runs every
 * channel through them and finally adopts the targets. The members cutoff_, resonance_ and gain_
 * hold the values at the block's start until that last step, so every run interpolates from the
 * same origin. Callers that run the section themselves call glideFor, then findTwins, then glideTo
 * for each run in order, then endGlide. FilterEq follows the same plan with one biquad per
 * channel.
 */
#include "tamsel/dsp/Filter.h"

#include "tamsel/concurrency/AvxClones.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

// The filters' helpers are built into each form of the block (see Filter::process).
#define TAMSEL_FILTER_INLINE __attribute__((always_inline)) inline

namespace sfz
{
namespace filter_impl
{
constexpr double pi = std::numbers::pi;

// Limits a cutoff to the range from filterMinCutoff to a fixed share of the sample rate; positive
// infinity ends at the upper limit.
TAMSEL_FILTER_INLINE float clampCutoff(float cutoff, float sampleRate) noexcept
{
    const float highest = filterMaxCutoffRatio * sampleRate;
    // The negated comparison is needed: NaN fails every comparison, so a plain `cutoff <
    // filterMinCutoff` would let it through into the coefficients and from there into the states.
    if (!(cutoff >= filterMinCutoff)) // also catches NaN
        return filterMinCutoff;
    return std::min(cutoff, highest);
}

// NaN and negative infinity give `low`, positive infinity gives `high`, so the result is finite
// whenever both limits are.
TAMSEL_FILTER_INLINE float clampFinite(float value, float low, float high) noexcept
{
    if (!(value >= low))
        return low;
    return std::min(value, high);
}

// Decibels of resonance above the Butterworth quality factor: 0 dB gives 0.7071 and 20 dB gives
// 7.071. The result is above zero for every finite input in the clamped range, which the divisions
// by q rely on.
TAMSEL_FILTER_INLINE double qFromResonance(float resonanceDb) noexcept
{
    return std::pow(10.0, static_cast<double>(resonanceDb) / 20.0) * std::numbers::sqrt2 / 2.0;
}

// The number of two-pole biquads in series, or 0 for shapes that run other sections or none.
// Filter keeps the result in stages_, which guards the biquad design, selects the loop in
// processRun and decides whether a glide can be recorded.
unsigned stagesOf(FilterShape shape) noexcept
{
    switch (shape)
    {
    case FilterShape::lpf_2p:
    case FilterShape::hpf_2p:
    case FilterShape::bpf_2p:
    case FilterShape::brf_2p:
    case FilterShape::peq:
    case FilterShape::lsh:
    case FilterShape::hsh:
        return 1;
    case FilterShape::lpf_4p:
    case FilterShape::hpf_4p:
    case FilterShape::bpf_4p:
        return 2;
    case FilterShape::lpf_6p:
    case FilterShape::hpf_6p:
    case FilterShape::bpf_6p:
        return 3;
    default:
        return 0;
    }
}

/// How many of a channel's `z` states the shape's sections write; the others stay at zero.
unsigned liveStatesOf(FilterShape shape) noexcept
{
    // Each biquad has two states, so lpf_6p with three stages has six.
    if (const unsigned stages = stagesOf(shape); stages > 0)
        return 2 * stages;
    switch (shape)
    {
    case FilterShape::lpf_1p:
    case FilterShape::hpf_1p:
    case FilterShape::apf_1p:
        return 1;
    case FilterShape::bpf_1p:
    case FilterShape::brf_1p:
    case FilterShape::lpf_2p_sv:
    case FilterShape::hpf_2p_sv:
    case FilterShape::bpf_2p_sv:
    case FilterShape::brf_2p_sv:
        return 2;
    // The pink shape lands here too: its states live in a separate array, which finishGlide
    // flushes by itself.
    default:
        return 0;
    }
}

/// The two-pole shape that each stage of a cascade uses.
TAMSEL_FILTER_INLINE FilterShape stageShape(FilterShape shape) noexcept
{
    switch (shape)
    {
    case FilterShape::lpf_4p:
    case FilterShape::lpf_6p:
        return FilterShape::lpf_2p;
    case FilterShape::hpf_4p:
    case FilterShape::hpf_6p:
        return FilterShape::hpf_2p;
    case FilterShape::bpf_4p:
    case FilterShape::bpf_6p:
        return FilterShape::bpf_2p;
    default:
        return shape;
    }
}

// Divides by a0 so that the leading feedback coefficient becomes 1 and need not be stored. The
// result is filled by position, in the order b0, b1, b2, a1, a2.
TAMSEL_FILTER_INLINE BiquadCoefficients normalise(double b0, double b1, double b2, double a0,
                                                  double a1, double a2) noexcept
{
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

inline double biquad(const BiquadCoefficients& c, double* z, double x) noexcept
{
    // Transposed direct form II, in double precision so that low cutoffs stay accurate.
    const double y = c.b0 * x + z[0];
    // z[0] must be updated before z[1], since it takes in the old z[1]; swapping the two lines
    // would lose one sample of delay.
    z[0] = c.b1 * x - c.a1 * y + z[1];
    z[1] = c.b2 * x - c.a2 * y;
    return y;
}

/// The sine and cosine of x, each the bits of std::sin and std::cos: the GNU library's sincos
/// takes the steps of its sin and its cos with one argument reduction (checked for the w0 of
/// every float cutoff at 44.1, 48 and 96 kHz).
TAMSEL_FILTER_INLINE void sineAndCosine(double x, double& sine, double& cosine) noexcept
{
#if defined(__GLIBC__)
    ::sincos(x, &sine, &cosine);
#else
    sine = std::sin(x);
    cosine = std::cos(x);
#endif
}

/// Flushes tiny states to zero so that silent tails never reach denormal numbers.
TAMSEL_FILTER_INLINE void flushDenormals(double* z, std::size_t count) noexcept
{
    // The limit is far above the point where doubles (about 2.2e-308) or floats (about 1.2e-38)
    // turn denormal, and far below anything audible. A NaN state fails the comparison and stays as
    // it is.
    for (std::size_t i = 0; i < count; ++i)
        if (std::abs(z[i]) < 1e-30)
            z[i] = 0.0;
}
} // namespace filter_impl

namespace filter_impl
{
/// The cookbook design from the cosine and sine of w0 (shared by the stages of a cascade).
TAMSEL_FILTER_INLINE BiquadCoefficients designBiquad(FilterShape shape, double cosw, double sinw,
                                                     double q, double gainDb) noexcept
{
    // Half the bandwidth term of the design: a larger q gives a smaller alpha and a narrower,
    // sharper response. q must not be zero.
    const double alpha = sinw / (2.0 * q);
    const bool shelfOrPeak =
        shape == FilterShape::peq || shape == FilterShape::lsh || shape == FilterShape::hsh;
    // The square root of the linear gain, because numerator and denominator each contribute one
    // factor of it. For 12 dB, a is about 1.995 and the peak's gain a * a about 3.98. Other shapes
    // skip the costly power.
    const double a = shelfOrPeak ? std::pow(10.0, gainDb / 40.0) : 1.0;
    switch (shape)
    {
    case FilterShape::lpf_2p:
        // Gain is 1 at zero frequency: the numerator sums to 2 - 2 cosw, and so does the
        // denominator, where alpha cancels.
        return filter_impl::normalise((1 - cosw) / 2, 1 - cosw, (1 - cosw) / 2, 1 + alpha,
                                      -2 * cosw, 1 - alpha);
    case FilterShape::hpf_2p:
        // The mirror of the low pass, with a gain of 1 at half the sample rate and 0 for a
        // constant input.
        return filter_impl::normalise((1 + cosw) / 2, -(1 + cosw), (1 + cosw) / 2, 1 + alpha,
                                      -2 * cosw, 1 - alpha);
    case FilterShape::bpf_2p:
        // The response peaks at a gain of 1 at w0 whatever q is, so resonance narrows the band
        // without making it louder.
        return filter_impl::normalise(alpha, 0, -alpha, 1 + alpha, -2 * cosw, 1 - alpha);
    case FilterShape::brf_2p:
        return filter_impl::normalise(1, -2 * cosw, 1, 1 + alpha, -2 * cosw, 1 - alpha);
    case FilterShape::peq:
        // At 0 dB, a is 1 and the numerator equals the denominator, so the signal passes
        // unchanged. A cut swaps the roles of the two, making it the inverse of the boost of the
        // same size.
        return filter_impl::normalise(1 + alpha * a, -2 * cosw, 1 - alpha * a, 1 + alpha / a,
                                      -2 * cosw, 1 - alpha / a);
    case FilterShape::lsh:
    {
        // Gain is a * a at zero frequency and 1 at half the sample rate; the high shelf below has
        // the two ends exchanged.
        const double s = 2 * std::sqrt(a) * alpha;
        return filter_impl::normalise(
            a * ((a + 1) - (a - 1) * cosw + s), 2 * a * ((a - 1) - (a + 1) * cosw),
            a * ((a + 1) - (a - 1) * cosw - s), (a + 1) + (a - 1) * cosw + s,
            -2 * ((a - 1) + (a + 1) * cosw), (a + 1) + (a - 1) * cosw - s);
    }
    case FilterShape::hsh:
    {
        const double s = 2 * std::sqrt(a) * alpha;
        return filter_impl::normalise(
            a * ((a + 1) + (a - 1) * cosw + s), -2 * a * ((a - 1) + (a + 1) * cosw),
            a * ((a + 1) + (a - 1) * cosw - s), (a + 1) - (a - 1) * cosw + s,
            2 * ((a - 1) - (a + 1) * cosw), (a + 1) - (a - 1) * cosw - s);
    }
    default:
        return {};
    }
}

/// Whether a shape runs the one-pole or state-variable sections (which use tan(w0 / 2)).
TAMSEL_FILTER_INLINE bool usesIntegratorGain(FilterShape shape) noexcept
{
    switch (shape)
    {
    case FilterShape::apf_1p:
    case FilterShape::bpf_1p:
    case FilterShape::brf_1p:
    case FilterShape::hpf_1p:
    case FilterShape::lpf_1p:
    case FilterShape::lpf_2p_sv:
    case FilterShape::hpf_2p_sv:
    case FilterShape::bpf_2p_sv:
    case FilterShape::brf_2p_sv:
        return true;
    default:
        return false;
    }
}
} // namespace filter_impl

// The entry for callers with only an angle. Filter itself goes to the inner form, to share one
// sine and cosine among its stages.
BiquadCoefficients designBiquad(FilterShape shape, double w0, double q, double gainDb) noexcept
{
    return filter_impl::designBiquad(shape, std::cos(w0), std::sin(w0), q, gainDb);
}

// Turns a bandwidth in octaves into a quality factor and hands over to the biquad design. w0 must
// lie strictly between 0 and pi, because the sine is a divisor. One octave at a low frequency,
// where w0 / sinw is near 1, gives sinh(0.3466) = 0.3536 and so a q of about 1.414.
BiquadCoefficients designEqBand(EqShape shape, double w0, double bandwidthOctaves,
                                double gainDb) noexcept
{
    const double sinw = std::sin(w0);
    // The lower limit keeps the hyperbolic sine above zero, and with it the divisor of q.
    const double bw = std::clamp(bandwidthOctaves, 0.001, 12.0);
    // Bandwidth in octaves between the -3 dB (midpoint gain) frequencies, as the cookbook
    // defines it for the bilinear transform.
    const double alpha = sinw * std::sinh(std::numbers::ln2 / 2.0 * bw * w0 / sinw);
    // designBiquad takes q, not alpha, and inverts this very formula, so it arrives at the alpha
    // worked out above.
    const double q = sinw / (2.0 * alpha);
    switch (shape)
    {
    case EqShape::Peak:
        return designBiquad(FilterShape::peq, w0, q, gainDb);
    case EqShape::Lshelf:
        return designBiquad(FilterShape::lsh, w0, q, gainDb);
    case EqShape::Hshelf:
        return designBiquad(FilterShape::hsh, w0, q, gainDb);
    default:
        return {};
    }
}

// A count of 0 becomes 1, and a count above maxChannels is cut to it, so loops over channels_ stay
// inside the state array.
Filter::Filter(unsigned channels) noexcept : channels_(std::clamp(channels, 1u, maxChannels)) {}

// A rate that is zero, negative or not finite leaves the old one in force. The states are kept,
// unlike in setType and prepare.
void Filter::setSampleRate(float sampleRate) noexcept
{
    if (sampleRate > 0.0f && std::isfinite(sampleRate))
        sampleRate_ = sampleRate;
    computeCoefficients(cutoff_, resonance_, gain_);
    coefficientsStale_ = false;
}

// The states are cleared because the same slots mean different things to different sections.
// finishGlide also depends on it: it flushes just the first liveStates_ slots and counts on the
// rest being zero. The stage count must be set before the coefficients, which are designed per
// stage.
void Filter::setType(FilterShape shape) noexcept
{
    shape_ = shape;
    stages_ = filter_impl::stagesOf(shape);
    liveStates_ = filter_impl::liveStatesOf(shape);
    clear();
    computeCoefficients(cutoff_, resonance_, gain_);
    coefficientsStale_ = false;
}

void Filter::clear() noexcept
{
    state_ = {};
}

// Sets the parameters at once, without a glide, and silences the states. The limits must match
// those in targetsOf: then a following block with the same arguments compares equal and does not
// glide.
void Filter::prepare(float cutoff, float resonanceDb, float gainDb) noexcept
{
    cutoff_ = filter_impl::clampCutoff(cutoff, sampleRate_);
    resonance_ = filter_impl::clampFinite(resonanceDb, -40.0f, 60.0f);
    gain_ = filter_impl::clampFinite(gainDb, -96.0f, 48.0f);
    clear();
    computeCoefficients(cutoff_, resonance_, gain_);
    coefficientsStale_ = false;
}

// Takes its values as arguments because a glide asks for points between the members and the
// targets, and the members must stay at the start meanwhile.
TAMSEL_FILTER_INLINE void Filter::computeCoefficients(float cutoff, float resonanceDb,
                                                      float gainDb) noexcept
{
    // The cutoff as an angle per sample: 1000 Hz at 48000 Hz gives about 0.1309.
    const double w0 =
        2.0 * filter_impl::pi * static_cast<double>(cutoff) / static_cast<double>(sampleRate_);
    // The quality factor of the last resonance asked for is kept: a glide of the cutoff alone
    // does not work it out again.
    if (std::bit_cast<std::uint32_t>(resonanceDb) != qResonanceBits_)
    {
        qResonanceBits_ = std::bit_cast<std::uint32_t>(resonanceDb);
        q_ = filter_impl::qFromResonance(resonanceDb);
        // The damping of the state-variable section; at 0 dB of resonance it is about 1.414. It
        // must change together with q_ and the kept bits.
        svfK_ = 1.0 / q_;
    }
    const double q = q_;
    if (filter_impl::usesIntegratorGain(shape_))
    {
        // The bilinear transform's warped gain, which puts the digital cutoff exactly at w0. At a
        // quarter of the sample rate it is tan(pi / 4) = 1.
        onePoleG_ = std::tan(w0 / 2.0);
        svfG_ = onePoleG_;
    }
    if (stages_ == 0)
        return;
    const FilterShape stage = filter_impl::stageShape(shape_);
    double sinw, cosw;
    filter_impl::sineAndCosine(w0, sinw, cosw);
    // The resonance shapes the first stage of a cascade; the others are Butterworth sections.
    coefficients_[0] = filter_impl::designBiquad(stage, cosw, sinw, q, gainDb);
    for (unsigned i = 1; i < stages_; ++i)
        coefficients_[i] =
            filter_impl::designBiquad(stage, cosw, sinw, std::numbers::sqrt2 / 2.0, gainDb);
}

// Called for blocks that do not glide. The last step of a glide reaches its cutoff by a power and
// a product, which can differ from the target in the last bits, so the first steady block designs
// the coefficients from the target itself. Glides following one another never pay for this.
TAMSEL_FILTER_INLINE void Filter::refreshCoefficients() noexcept
{
    if (!coefficientsStale_)
        return;
    computeCoefficients(cutoff_, resonance_, gain_);
    coefficientsStale_ = false;
}

namespace filter_impl
{
/// Runs `step(x)` over a run of samples: the shape is chosen once per run, not per sample.
template <class Step>
TAMSEL_FILTER_INLINE void runSamples(const float* in, float* out, unsigned count,
                                     Step&& step) noexcept
{
    // Each input is read before its output is written, so `in` and `out` may be the same buffer.
    for (unsigned i = 0; i < count; ++i)
        out[i] = static_cast<float>(step(static_cast<double>(in[i])));
}

/// One biquad section with its state, as plain values that the compiler keeps in registers.
struct BiquadSection
{
    double b0, b1, b2, a1, a2, z0, z1;

    double run(double x) noexcept
    {
        // The steps of biquad() in the same order.
        const double y = b0 * x + z0;
        z0 = b1 * x - a1 * y + z1;
        z1 = b2 * x - a2 * y;
        return y;
    }
};

/// `stages` biquads in series over a run of samples.
template <unsigned stages>
TAMSEL_FILTER_INLINE void runBiquads(const std::array<BiquadCoefficients, 3>& coefficients,
                                     double* z, const float* in, float* out,
                                     unsigned count) noexcept
{
    // The sections are local copies: the stages advance these, and the loop at the end must store
    // them back or the next run would start from old states. `z` needs 2 * stages entries, with
    // stage k at 2k and 2k + 1.
    BiquadSection s[stages];
    for (unsigned k = 0; k < stages; ++k)
    {
        const BiquadCoefficients& c = coefficients[k];
        s[k] = {c.b0, c.b1, c.b2, c.a1, c.a2, z[2 * k], z[2 * k + 1]};
    }
#pragma GCC unroll 4
    for (unsigned i = 0; i < count; ++i)
    {
        // The signal stays in double precision from stage to stage and is rounded to float once,
        // after the last.
        double y = static_cast<double>(in[i]);
        for (unsigned k = 0; k < stages; ++k)
            y = s[k].run(y);
        out[i] = static_cast<float>(y);
    }
    for (unsigned k = 0; k < stages; ++k)
    {
        z[2 * k] = s[k].z0;
        z[2 * k + 1] = s[k].z1;
    }
}
} // namespace filter_impl

// Runs one channel through the current shape for a run of constant coefficients. It changes the
// channel's state and no coefficient, so the channels can be taken one after another with the same
// set.
TAMSEL_FILTER_INLINE void Filter::processRun(ChannelState& s, const float* in, float* out,
                                             unsigned count) noexcept
{
    using filter_impl::runSamples;
    // Solves the one-pole's feedback loop, where the output depends on itself within the sample.
    // With onePoleG_ at 1, g is 0.5.
    const double g = onePoleG_ / (1.0 + onePoleG_);
    // The TPT one-pole low pass: `z` is its integrator's state.
    auto onePoleLow = [g](double x, double& z) noexcept
    {
        // With g = 0.5, a zero state and a constant input of 1, the first sample gives v = 0.5,
        // low = 0.5 and z = 1; the second gives v = 0 and low = 1, where it settles. Every call
        // advances `z` by one sample, so it must be called once per sample and state.
        const double v = (x - z) * g;
        const double low = v + z;
        z = low + v;
        return low;
    };
    switch (shape_)
    {
    case FilterShape::none:
        // In place there is nothing to do, since the samples are already where they belong.
        if (in != out)
            std::copy(in, in + count, out);
        return;
    case FilterShape::lpf_1p:
    {
        double z = s.z[0];
        runSamples(in, out, count, [&](double x) noexcept { return onePoleLow(x, z); });
        s.z[0] = z;
        return;
    }
    case FilterShape::hpf_1p:
    {
        double z = s.z[0];
        runSamples(in, out, count, [&](double x) noexcept { return x - onePoleLow(x, z); });
        s.z[0] = z;
        return;
    }
    case FilterShape::apf_1p:
    {
        double z = s.z[0];
        // The low pass minus the high pass: low - (x - low) is 2 * low - x.
        runSamples(in, out, count, [&](double x) noexcept { return 2.0 * onePoleLow(x, z) - x; });
        s.z[0] = z;
        return;
    }
    case FilterShape::bpf_1p:
    case FilterShape::brf_1p:
    {
        // Low pass then high pass at the same cutoff peak at 0.5; scaled to unity.
        const bool bandPass = shape_ == FilterShape::bpf_1p;
        double z0 = s.z[0], z1 = s.z[1];
        runSamples(in, out, count,
                   [&](double x) noexcept
                   {
                       // `low` is kept because it is used twice; calling onePoleLow again for it
                       // would advance z0 a second time.
                       const double low = onePoleLow(x, z0);
                       const double y = 2.0 * (low - onePoleLow(low, z1));
                       return bandPass ? y : x - y;
                   });
        s.z[0] = z0;
        s.z[1] = z1;
        return;
    }
    case FilterShape::lpf_2p_sv:
    case FilterShape::hpf_2p_sv:
    case FilterShape::bpf_2p_sv:
    case FilterShape::brf_2p_sv:
    {
        const double k = svfK_;
        // The closed solution of the two-integrator loop, so no sample of delay is needed in the
        // feedback. With svfG_ = 1 and k = 1.414, a1, a2 and a3 are all about 0.293.
        const double a1 = 1.0 / (1.0 + svfG_ * (svfG_ + k));
        const double a2 = svfG_ * a1;
        const double a3 = svfG_ * a2;
        double ic1 = s.z[0], ic2 = s.z[1];
        // Shared steps for the four responses; `output` picks the mix, so the choice among shapes
        // is made outside the sample loop.
        auto run = [&](auto output) noexcept
        {
            runSamples(in, out, count,
                       [&](double x) noexcept
                       {
                           const double v3 = x - ic2;
                           // v1 is the band-pass and v2 the low-pass signal. Both need the old
                           // integrator states, so ic1 and ic2 are updated after them. A constant
                           // input settles with ic1 = 0 and ic2 = x, giving v2 = x.
                           const double v1 = a1 * ic1 + a2 * v3;
                           const double v2 = ic2 + a2 * ic1 + a3 * v3;
                           ic1 = 2.0 * v1 - ic1;
                           ic2 = 2.0 * v2 - ic2;
                           return output(x, v1, v2);
                       });
        };
        switch (shape_)
        {
        case FilterShape::lpf_2p_sv:
            run([](double, double, double v2) noexcept { return v2; });
            break;
        case FilterShape::hpf_2p_sv:
            run([k](double x, double v1, double v2) noexcept { return x - k * v1 - v2; });
            break;
        case FilterShape::bpf_2p_sv:
            // v1 alone peaks at 1 / k, so the factor brings the peak to 1; the notch subtracts
            // this same signal from the input.
            run([k](double, double v1, double) noexcept { return k * v1; });
            break;
        default:
            run([k](double x, double v1, double) noexcept { return x - k * v1; });
            break;
        }
        s.z[0] = ic1;
        s.z[1] = ic2;
        return;
    }
    case FilterShape::pink:
    {
        // Economy pinking filter: three leaky integrators summed, -3 dB per octave from about
        // 10 Hz up, close to unity gain at the top of the band.
        auto b = s.pink;
        runSamples(in, out, count,
                   [&](double x) noexcept
                   {
                       b[0] = 0.99765 * b[0] + x * 0.0990460;
                       b[1] = 0.96300 * b[1] + x * 0.2965164;
                       b[2] = 0.57000 * b[2] + x * 1.0526913;
                       return b[0] + b[1] + b[2] + x * 0.1848;
                   });
        s.pink = b;
        return;
    }
    default:
        switch (stages_)
        {
        case 1:
            filter_impl::runBiquads<1>(coefficients_, s.z.data(), in, out, count);
            return;
        case 2:
            filter_impl::runBiquads<2>(coefficients_, s.z.data(), in, out, count);
            return;
        case 3:
            filter_impl::runBiquads<3>(coefficients_, s.z.data(), in, out, count);
            return;
        default:
            // A shape without any section passes its input through unchanged.
            if (in != out)
                std::copy(in, in + count, out);
            return;
        }
    }
}

// Clamps the targets and compares them with the values the last block ended on. A change in any
// one of them makes the block a glide. The logarithm behind cutoffPower is prepared only then, as
// a steady block takes no powers.
TAMSEL_FILTER_INLINE Filter::Glide Filter::targetsOf(float cutoff, float resonanceDb,
                                                     float gainDb) const noexcept
{
    Glide glide;
    glide.cutoff = filter_impl::clampCutoff(cutoff, sampleRate_);
    glide.resonanceDb = filter_impl::clampFinite(resonanceDb, -40.0f, 60.0f);
    glide.gainDb = filter_impl::clampFinite(gainDb, -96.0f, 48.0f);
    glide.gliding =
        glide.cutoff != cutoff_ || glide.resonanceDb != resonance_ || glide.gainDb != gain_;
    glide.cutoffRatio = glide.cutoff / cutoff_;
    if (glide.gliding)
        glide.cutoffPower = powBaseOf(glide.cutoffRatio);
    return glide;
}

// Sets the coefficients for the run that ends before frame `end`, which must be at least 1. Runs
// must be taken in order from the first, with the same `frames`, and be cut at multiples of
// updateInterval: stepPowers_ is filled once per powerSteps runs and read by the ones after.
TAMSEL_FILTER_INLINE void Filter::coefficientsAt(const Glide& glide, unsigned end,
                                                 unsigned frames) noexcept
{
    const unsigned step = (end - 1) / updateInterval;
    if (step % powerSteps == 0)
    {
        // The powers of this step and the next ones, from the ends of their runs.
        std::array<float, powerSteps> at;
        // With an interval of 16, powerSteps of 4 and 100 frames, step 0 prepares the powers for
        // 16, 32, 48 and 64 hundredths, and step 4 those for 0.80, 0.96, 1 and 1. The limit at
        // `frames` serves a short last run and the unused places behind it.
        for (unsigned k = 0; k < powerSteps; ++k)
            at[k] = static_cast<float>(std::min((step + k + 1) * updateInterval, frames)) /
                    static_cast<float>(frames);
        powOfBase4(glide.cutoffPower, at.data(), stepPowers_.data());
    }
    const float t = static_cast<float>(end) / static_cast<float>(frames);
    // The cutoff moves by equal ratios, the decibel values by equal differences. From 200 Hz to
    // 800 Hz the ratio is 4, so halfway through the block the cutoff is 200 * 4^0.5 = 400 Hz.
    computeCoefficients(cutoff_ * stepPowers_[step % powerSteps],
                        resonance_ + (glide.resonanceDb - resonance_) * t,
                        gain_ + (glide.gainDb - gain_) * t);
}

TAMSEL_FILTER_INLINE void Filter::finishGlide(const Glide& glide) noexcept
{
    // Only the states the shape writes can hold anything: the others keep the zeros of the
    // clear that every change of shape makes, so a block reads no more of the state than it ran.
    for (unsigned c = 0; c < channels_; ++c)
    {
        filter_impl::flushDenormals(state_[c].z.data(), liveStates_);
        if (shape_ == FilterShape::pink)
            filter_impl::flushDenormals(state_[c].pink.data(), state_[c].pink.size());
    }
    if (glide.gliding)
    {
        // The targets become the next block's start only here, after every run has interpolated
        // from the old values.
        cutoff_ = glide.cutoff;
        resonance_ = glide.resonanceDb;
        gain_ = glide.gainDb;
        coefficientsStale_ = true;
    }
}

// A block is built twice (TAMSEL_AVX_CLONES), with the coefficient work and the sample loops it
// calls built into it: AVX's three-operand forms need no copies of registers between the steps,
// and the output is the same to the bit. The parts of a block for callers that run the section
// themselves are built the same two ways.
#define TAMSEL_FILTER_CLONES TAMSEL_AVX_CLONES

// Within a run the coefficients are constant and belong to its end, so the last run plays at the
// targets. Channels share the coefficients but have their own states. With 0 frames no sample is
// touched, yet the targets are still adopted, and the next block starts from them.
TAMSEL_FILTER_CLONES
void Filter::process(const float* const inputs[], float* const outputs[], float cutoff,
                     float resonanceDb, float gainDb, unsigned frames) noexcept
{
    const Glide glide = targetsOf(cutoff, resonanceDb, gainDb);
    // A gliding block skips this, since its first run replaces the coefficients anyway.
    if (!glide.gliding)
        refreshCoefficients();
    for (unsigned start = 0; start < frames; start += updateInterval)
    {
        const unsigned count = std::min(updateInterval, frames - start);
        if (glide.gliding)
            coefficientsAt(glide, start + count, frames);
        for (unsigned c = 0; c < channels_; ++c)
        {
            processRun(state_[c], inputs[c] + start, outputs[c] + start, count);
        }
    }
    finishGlide(glide);
}

// The first part of a block for callers that run the section themselves: it leaves a steady filter
// with current coefficients and returns the glide to hand to findTwins, glideTo and endGlide.
TAMSEL_FILTER_CLONES
Filter::Glide Filter::glideFor(float cutoff, float resonanceDb, float gainDb) noexcept
{
    const Glide glide = targetsOf(cutoff, resonanceDb, gainDb);
    if (!glide.gliding)
        refreshCoefficients();
    return glide;
}

// `gliding` and `cutoffPower` are left out because they follow from the fields compared. By bits,
// 0.0 and -0.0 count as different, which costs a recomputation but cannot give a wrong match.
TAMSEL_FILTER_INLINE bool Filter::GlideKey::operator==(const GlideKey& other) const noexcept
{
    // Bits, not values: the coefficients are the same only for the same inputs.
    auto same = [](float a, float b) noexcept
    { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); };
    return shape == other.shape && same(sampleRate, other.sampleRate) &&
           same(cutoff, other.cutoff) && same(resonance, other.resonance) &&
           same(gain, other.gain) && same(glide.cutoff, other.glide.cutoff) &&
           same(glide.resonanceDb, other.glide.resonanceDb) &&
           same(glide.gainDb, other.glide.gainDb) &&
           same(glide.cutoffRatio, other.glide.cutoffRatio) && frames == other.frames;
}

// Must be taken before finishGlide, while the members still hold the block's starting values. The
// fields are filled by position.
TAMSEL_FILTER_INLINE Filter::GlideKey Filter::glideKey(const Glide& glide,
                                                       unsigned frames) const noexcept
{
    return {shape_, sampleRate_, cutoff_, resonance_, gain_, glide, frames};
}

// Both keys get a length of 0, so the length plays no part: filters compared here are stepped
// through the same block.
TAMSEL_FILTER_INLINE bool Filter::sameGlide(const Filter& other, const Glide& glide,
                                            const Glide& otherGlide) const noexcept
{
    return glideKey(glide, 0) == other.glideKey(otherGlide, 0);
}

// One entry per run, rounded up for a short last one: with an interval of 16, 100 frames need 7.
// It may allocate, and it drops what was recorded.
void FilterGlideRecord::setSamplesPerBlock(std::size_t frames)
{
    steps_.assign((frames + Filter::updateInterval - 1) / Filter::updateInterval,
                  BiquadCoefficients{});
    valid_ = false;
}

// True when the recorded steps can stand in for this filter's own over a block of `frames`. A
// record holds one section per step, so cascades are excluded.
bool Filter::glidesLike(const FilterGlideRecord& record, const Glide& glide,
                        unsigned frames) const noexcept
{
    return record.valid_ && stages_ == 1 && record.key_ == glideKey(glide, frames);
}

// Marks the record valid before any step is in it; the entries arrive as glideTo goes through the
// block, so it is complete only after the last run.
void Filter::startRecord(FilterGlideRecord& record, const Glide& glide,
                         unsigned frames) const noexcept
{
    record.key_ = glideKey(glide, frames);
    // `frames > 0` must come before the subtraction, which would wrap around for 0. The last
    // step's index has to fit: with an interval of 16, 100 frames end at index 6. If it does not
    // fit, glideTo records nothing.
    record.valid_ =
        stages_ == 1 && frames > 0 && (frames - 1) / updateInterval < record.steps_.size();
}

TAMSEL_FILTER_INLINE void Filter::copyCoefficients(const Filter& other) noexcept
{
    // A twin has the same shape: one section's coefficients are all a single section uses.
    if (stages_ == 1)
        coefficients_[0] = other.coefficients_[0];
    else
        coefficients_ = other.coefficients_;
    onePoleG_ = other.onePoleG_;
    svfG_ = other.svfG_;
    svfK_ = other.svfK_;
    // q_ and the bits it was worked out from travel together; copying one alone would make
    // computeCoefficients keep a quality factor of another resonance. The step powers are not
    // copied, so a twin must stay one for the whole glide.
    q_ = other.q_;
    qResonanceBits_ = other.qResonanceBits_;
}

// Gives each filter the index of the first one with the same glide, or its own: glides A, B, A, A
// give 0, 1, 0, 0. It must run while the filters still hold their starting values.
void Filter::findTwins(const Filter* const filters[], const Glide glides[], std::size_t count,
                       std::size_t twins[]) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
    {
        twins[i] = i;
        // Comparing only with filters that are their own twin avoids chains, and the lower index
        // means glideTo has already set the leader when a twin copies from it.
        for (std::size_t j = 0; j < i; ++j)
            if (twins[j] == j && filters[i]->sameGlide(*filters[j], glides[i], glides[j]))
            {
                twins[i] = j;
                break;
            }
    }
}

// Advances all filters to the run ending at `end`: leaders compute, filters marked fromRecord read
// `from`, twins copy. `from` must have passed glidesLike for the filters so marked, as its steps
// are read without a check. The filter at `recorded` writes to `into` only if it computes its own
// coefficients.
TAMSEL_FILTER_CLONES
void Filter::glideTo(Filter* const filters[], const Glide glides[], const std::size_t twins[],
                     std::size_t count, unsigned end, unsigned frames,
                     const FilterGlideRecord& from, FilterGlideRecord& into,
                     std::size_t recorded) noexcept
{
    const std::size_t step = (end - 1) / updateInterval;
    for (std::size_t i = 0; i < count; ++i)
        if (twins[i] == i)
        {
            filters[i]->coefficientsAt(glides[i], end, frames);
            if (i == recorded && into.valid_)
                into.steps_[step] = filters[i]->coefficients_[0];
        }
        else if (twins[i] == fromRecord)
            filters[i]->coefficients_[0] = from.steps_[step];
        else
            filters[i]->copyCoefficients(*filters[twins[i]]);
}

// The form without records: every entry of `twins` is used as an index here, so none may be
// fromRecord.
TAMSEL_FILTER_CLONES
void Filter::glideTo(Filter* const filters[], const Glide glides[], const std::size_t twins[],
                     std::size_t count, unsigned end, unsigned frames) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
        if (twins[i] == i)
            filters[i]->coefficientsAt(glides[i], end, frames);
        else
            filters[i]->copyCoefficients(*filters[twins[i]]);
}

// Due once per block for every filter, twins included, after its last run: states and starting
// values belong to each filter alone.
TAMSEL_FILTER_CLONES
void Filter::endGlide(const Glide& glide) noexcept
{
    finishGlide(glide);
}

FilterEq::FilterEq(unsigned channels) noexcept : channels_(std::clamp(channels, 1u, maxChannels)) {}

// An unusable rate is ignored as in Filter, but the coefficients are worked out at once, since
// there is no stale flag here.
void FilterEq::setSampleRate(float sampleRate) noexcept
{
    if (sampleRate > 0.0f && std::isfinite(sampleRate))
        sampleRate_ = sampleRate;
    computeCoefficients(frequency_, bandwidth_, gain_);
}

void FilterEq::setType(EqShape shape) noexcept
{
    shape_ = shape;
    clear();
    computeCoefficients(frequency_, bandwidth_, gain_);
}

void FilterEq::clear() noexcept
{
    z_ = {};
}

// The frequency is clamped against the current sample rate, so the rate should be set first.
// Clearing the states makes the band start from silence.
void FilterEq::prepare(float frequency, float bandwidthOctaves, float gainDb) noexcept
{
    frequency_ = filter_impl::clampCutoff(frequency, sampleRate_);
    bandwidth_ = filter_impl::clampFinite(bandwidthOctaves, 0.001f, 12.0f);
    gain_ = filter_impl::clampFinite(gainDb, -96.0f, 48.0f);
    clear();
    computeCoefficients(frequency_, bandwidth_, gain_);
}

void FilterEq::computeCoefficients(float frequency, float bandwidth, float gainDb) noexcept
{
    const double w0 =
        2.0 * filter_impl::pi * static_cast<double>(frequency) / static_cast<double>(sampleRate_);
    coefficients_ = designEqBand(shape_, w0, bandwidth, gainDb);
}

// Runs the band over a block, gliding from the last block's values. A steady block uses the
// coefficients already in place, so every method that changes a parameter must leave them up to
// date.
void FilterEq::process(const float* const inputs[], float* const outputs[], float frequency,
                       float bandwidthOctaves, float gainDb, unsigned frames) noexcept
{
    const float targetFrequency = filter_impl::clampCutoff(frequency, sampleRate_);
    const float targetBandwidth = filter_impl::clampFinite(bandwidthOctaves, 0.001f, 12.0f);
    const float targetGain = filter_impl::clampFinite(gainDb, -96.0f, 48.0f);
    const bool gliding =
        targetFrequency != frequency_ || targetBandwidth != bandwidth_ || targetGain != gain_;
    const float frequencyRatio = targetFrequency / frequency_;

    for (unsigned start = 0; start < frames; start += updateInterval)
    {
        const unsigned count = std::min(updateInterval, frames - start);
        if (gliding)
        {
            // Reaches exactly 1 on the last run, because `start + count` then equals `frames`.
            const float t = static_cast<float>(start + count) / static_cast<float>(frames);
            // From 1000 Hz to 4000 Hz, halfway is 1000 * 4^0.5 = 2000 Hz; bandwidth and gain move
            // in a straight line.
            computeCoefficients(frequency_ * std::pow(frequencyRatio, t),
                                bandwidth_ + (targetBandwidth - bandwidth_) * t,
                                gain_ + (targetGain - gain_) * t);
        }
        for (unsigned c = 0; c < channels_; ++c)
        {
            const float* in = inputs[c] + start;
            float* out = outputs[c] + start;
            for (unsigned i = 0; i < count; ++i)
                out[i] =
                    static_cast<float>(filter_impl::biquad(coefficients_, z_[c].data(), in[i]));
        }
    }
    for (unsigned c = 0; c < channels_; ++c)
        filter_impl::flushDenormals(z_[c].data(), 2);
    if (gliding)
    {
        frequency_ = targetFrequency;
        bandwidth_ = targetBandwidth;
        gain_ = targetGain;
        // Designs once more from the targets themselves, as the frequency reached through the
        // power can be off in the last bits. Steady blocks that follow then need no design.
        computeCoefficients(frequency_, bandwidth_, gain_);
    }
}
} // namespace sfz
