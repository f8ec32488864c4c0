/*
 * Computes what the equalizer and waveform displays draw: response curves, handle positions and
 * one period of a generated wave. The curve functions share sampleCurve, which turns columns into
 * frequencies on a logarithmic axis and asks a callback for the level there; curveY maps such a
 * level to a pixel row. handleRect and handleTargetAt convert between band parameters and pixels
 * in opposite directions. Curves built on biquadMagnitude read a filter's current coefficients, so
 * the effect has to process audio before it is sampled, while the graphic equalizer's curve is
 * worked out from its parameters alone.
 */
#include "sidebar-logic/EqDisplayLogic.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

namespace klvn::ui::app::edit_screen
{
// Fills the lookup tables once per object. Entry 384 of decibelTable is 0 dB, a factor of 1; entry
// 256 of noteTable is a ratio of 1 and entry 268, twelve semitones up, is 2. The fine tables split
// one semitone into 1000 steps.
fxAdapterBase::fxAdapterBase()
{
    for (std::size_t i = 0; i < decibelTable.size(); ++i)
        decibelTable[i] =
            static_cast<float>(std::pow(10.0, (static_cast<double>(i) - 384.0) / 20.0));
    for (std::size_t i = 0; i < noteTable.size(); ++i)
    {
        noteTable[i] = std::pow(2.f, (static_cast<float>(i) - 256.f) / 12.f);
        noteTableInverse[i] = 1.f / noteTable[i];
    }
    for (std::size_t j = 0; j < fineUp.size(); ++j)
    {
        fineUp[j] = static_cast<float>(std::pow(2.0, static_cast<double>(j) / 12000.0));
        fineDown[j] = static_cast<float>(std::pow(2.0, -static_cast<double>(j) / 12000.0));
    }
}

float fxAdapter::getFloatParam(const BaseClass* b, int i) noexcept
{
    // Without storage a parameter reads as zero, which graphicCurve takes as 0 dB in each band and
    // so draws flat.
    if (!b->storage || i < 0 || i >= maxProcessorFloatParams)
        return 0.f;
    return b->storage->floatParams[static_cast<std::size_t>(i)];
}

std::int32_t fxAdapter::getIntParam(const BaseClass* b, int i) noexcept
{
    if (!b->storage || i < 0 || i >= maxProcessorIntParams)
        return 0;
    return b->storage->intParams[static_cast<std::size_t>(i)];
}

bool fxAdapter::getIsDeactivated(const BaseClass* b, int i) noexcept
{
    if (!b->storage || i < 0 || i >= maxProcessorFloatParams)
        return false;
    return b->storage->deactivated[static_cast<std::size_t>(i)];
}

float fxAdapter::noteToPitchRatio(const BaseClass* b, float n) noexcept
{
    // The clamp keeps whole within 0 to 511, and NaN becomes a ratio of 1. For n = 12.5, k is
    // 268.5: entry 268 gives 2, fine step 500 adds the half semitone, and the result is about
    // 2.059.
    const float k = std::clamp(std::isnan(n) ? 256.f : n + 256.f, 0.0001f, 511.9999f);
    const int whole = static_cast<int>(k);
    const float q = (k - static_cast<float>(whole)) * 1000.f;
    // The interpolation reads fineUp[j + 1], so j stops at 999 and the table must reach index
    // 1000.
    const int j = std::min(static_cast<int>(q), 999);
    const float s = q - static_cast<float>(j);
    const auto uj = static_cast<std::size_t>(j);
    return b->noteTable[static_cast<std::size_t>(whole)] *
           ((1.f - s) * b->fineUp[uj] + s * b->fineUp[uj + 1]);
}

float fxAdapter::dbToLinear(const BaseClass* b, float d) noexcept
{
    // Levels outside the table read its ends; NaN reads 0 dB.
    const float e = std::clamp(std::isnan(d) ? 384.f : d + 384.f, 0.f, 510.9999f);
    // Interpolates between whole decibels: d = -6.5 gives e = 377.5, the mean of the -7 and -6 dB
    // entries, about 0.474. The upper clamp keeps p + 1 within index 511.
    const int p = static_cast<int>(e);
    const float r = e - static_cast<float>(p);
    const auto up = static_cast<std::size_t>(p);
    return (1.f - r) * b->decibelTable[up] + r * b->decibelTable[up + 1];
}

float biquadMagnitude(const nxa::filters::Biquad::BiquadFilter& f, float x)
{
    // x is the frequency as a fraction of the sample rate, and zi is a delay of one sample at that
    // frequency. At x = 0, zi is 1 and the result is |(b0 + b1 + b2) / (1 + a1 + a2)|.
    const double w = -6.283 * static_cast<double>(x);
    const std::complex<double> zi = std::exp(std::complex<double>(0.0, w));
    const std::complex<double> zi2 = zi * zi;
    const std::complex<double> den = 1.0 + f.a1.current * zi + f.a2.current * zi2;
    if (!std::isfinite(den.real()) || !std::isfinite(den.imag()))
        return std::numeric_limits<float>::quiet_NaN();
    const std::complex<double> num = f.b0.current + f.b1.current * zi + f.b2.current * zi2;
    return static_cast<float>(std::abs(num / den));
}

float columnFrequency(int i, int w, double lo, double span)
{
    // A display one column wide shows its left edge.
    const auto t = w > 1 ? static_cast<float>(static_cast<double>(i) / (w - 1)) : 0.f;
    // lo and span are in octaves: with lo 3, span 11.5 and w 101, column 50 is 2 to the 8.75,
    // about 430 Hz.
    return static_cast<float>(std::pow(2.0, lo + span * static_cast<double>(t)));
}

namespace
{
template <typename Magnitude>
void sampleCurve(int w, double lo, double span, Curve& curve, Magnitude magnitude)
{
    curve.clear();
    // A negative width would become a huge size in the cast; this way zero or less yields an empty
    // curve.
    curve.reserve(static_cast<std::size_t>(std::max(w, 0)));
    for (int i = 0; i < w; ++i)
    {
        const float f = columnFrequency(i, w, lo, span);
        const auto x = static_cast<float>(f * fxAdapter::sampleRateInv);
        curve.push_back({f, static_cast<float>(i), magnitude(x)});
    }
}
} // namespace

bool handleHit(const RectF& handle, float px, float py) noexcept
{
    const auto& [x, y, w, h] = handle;
    // The target reaches 5 pixels past the handle on each side, right and bottom edges excluded: x
    // = 10 with w = 5 accepts px from 5 to just under 20.
    const float gw = std::max(0.f, w + 10.f), gh = std::max(0.f, h + 10.f);
    return px >= x - 5.f && px < x - 5.f + gw && py >= y - 5.f && py < y - 5.f + gh;
}

RectF handleRect(const ProcessorStorage& s, int k, int w, int h)
{
    RectF r;
    // Band k keeps its gain at 3k and its frequency, in semitones from 440 Hz, at 3k + 1.
    const auto gi = static_cast<std::size_t>(3 * k), fi = gi + 1;
    if (fi >= s.floatParams.size())
        return r;
    const float F = s.floatParams[fi], G = s.floatParams[gi];
    const float hz = 440.f * std::exp2(F / 12.f);
    r.x = static_cast<float>((w - 1) * ((static_cast<double>(std::log2(hz)) - 3.0) / 11.5) - 2.5);
    const auto hf = static_cast<float>(h);
    // The factor is about -1/48, so +24 dB centres the handle on the top edge, 0 dB at half height
    // and -24 dB on the bottom. Subtracting 2.5 centres the 5-pixel square on its point.
    r.y = hf + hf * ((G + 24.f) * -0.0208333f) - 2.5f;
    r.w = 5.f;
    r.h = 5.f;
    // A value without a place (NaN, infinite) leaves its handle far outside the display, where
    // it is neither drawn nor hit.
    if (!std::isfinite(r.x) || !std::isfinite(r.y))
        r.x = r.y = -1.0e4f;
    return r;
}

std::optional<HandleTarget> handleTargetAt(float px, float py, int w, int h)
{
    // A width of 1 would divide by zero below.
    if (w < 2 || h < 1)
        return std::nullopt;
    // Inverts handleRect for the handle's centre; 8.78136 is log2 of 440. Nothing is clamped, so a
    // pointer above the display gives more than 24 dB.
    const float S = (px / static_cast<float>(w - 1) * 11.5f + 3.f - 8.78136f) * 12.f;
    const float D = (static_cast<float>(h) - py) / static_cast<float>(h) * 48.f - 24.f;
    return HandleTarget{S, D};
}

float curveY(float magnitude, int h, float zeroLine)
{
    // Doubling the magnitude moves the point up 9 pixels: h = 100, zeroLine 0.5 and magnitude 2
    // give 41. Magnitude 0 gives infinity, which lands on the bottom edge like NaN.
    const float y = static_cast<float>(h) * zeroLine - 9.f * std::log2(magnitude);
    if (!std::isfinite(y))
        return static_cast<float>(h);
    return y;
}

void parametricCurves(ParametricEqFx& fx, int w, std::array<Curve, 4>& curves)
{
    // Running silence gives the gliding coefficients time to approach the present settings before
    // they are read. This advances the state of fx.
    float silence[fxAdapter::blockSize]{};
    for (int b = 0; b < 50; ++b)
        fx.processMonoToMono(silence, silence, 60.f);
    sampleCurve(w, responseAxisLo, responseAxisSpan, curves[0],
                [&](float x)
                {
                    return biquadMagnitude(fx.section(0), x) * biquadMagnitude(fx.section(1), x) *
                           biquadMagnitude(fx.section(2), x);
                });
    for (int b = 0; b < 3; ++b)
        sampleCurve(w, responseAxisLo, responseAxisSpan, curves[static_cast<std::size_t>(b + 1)],
                    [&](float x) { return biquadMagnitude(fx.section(b), x); });
}

float graphicBandMagnitude(const GraphicEqFx& fx, int band, float gainDb, float frequency)
{
    using C = std::complex<double>;
    constexpr double pi = 3.141592653589793, k = 2.0 - 2.0 * 0.2;
    const double fc = GraphicEqFx::bandHz[band];
    // Halving the decibels makes A the square root of the band's gain, since the formulas below
    // reach A squared: 12 dB gives A of about 2 and a peak of about 4.
    const double A = fxAdapter::dbToLinear(&fx, gainDb * 0.5f);
    const double g = std::tan(pi * fc / 48000.0);
    const C z = std::exp(C(0.0, 2.0 * pi * static_cast<double>(frequency) / 48000.0));
    // The bilinear transform, with g chosen so that fc lands on s = j. There s * s + 1 vanishes
    // and a middle band is left with exactly A squared.
    const C s = (z - 1.0) / (g * (z + 1.0));
    const double rA = std::sqrt(A);
    C num, den;
    if (band == 0)
    {
        // Low shelf: A squared at s = 0, falling to 1 at high frequencies. The last band mirrors
        // it.
        num = A * (s * s + k * rA * s + A);
        den = A * s * s + k * rA * s + 1.0;
    }
    else if (band == GraphicEqFx::bandCount - 1)
    {
        num = A * (A * s * s + k * rA * s + 1.0);
        den = s * s + k * rA * s + A;
    }
    else
    {
        num = s * s + k * A * s + 1.0;
        den = s * s + (k / A) * s + 1.0;
    }
    if (!std::isfinite(den.real()) || !std::isfinite(den.imag()))
        return std::numeric_limits<float>::quiet_NaN();
    return static_cast<float>(std::abs(num / den));
}

void graphicCurve(const GraphicEqFx& fx, int w, Curve& curve)
{
    sampleCurve(w, graphicAxisLo, graphicAxisSpan, curve,
                [&](float x)
                {
                    // sampleCurve passes a fraction of the sample rate, but graphicBandMagnitude
                    // takes hertz.
                    const float f = x * 48000.f;
                    float m = 1.f;
                    for (int b = 0; b < GraphicEqFx::bandCount; ++b)
                        m *= graphicBandMagnitude(fx, b, fxAdapter::getFloatParam(&fx, b), f);
                    return m;
                });
}

MorphEqCurves::MorphEqCurves(ProcessorStorage* v) : view(v)
{
    // Each end point reads its own copy of the parameters, so designing one leaves the view
    // untouched. The pointers hold only while this object stays at its address.
    for (int k = 0; k < 2; ++k)
        endPoint[k].storage = &endPointStorage[k];
}

void MorphEqCurves::designEndPoint(int k)
{
    if (k < 0 || k > 1 || !view)
        return;
    // An end point alone is the blend pinned at it, without the offsets that only the blend
    // takes; a fresh design applies at once rather than gliding.
    auto& s = endPointStorage[k];
    s = *view;
    s.floatParams[0] = static_cast<float>(k);
    s.floatParams[3] = 0.f;
    s.floatParams[4] = 0.f;
    endPoint[k].initVoiceEffect();
    float silence[fxAdapter::blockSize]{};
    endPoint[k].processMonoToMono(silence, silence, 60.f);
}

void MorphEqCurves::sample(const MorphEqFx& fx, int w, Curve& curve) const
{
    sampleCurve(w, responseAxisLo, responseAxisSpan, curve,
                [&](float x)
                {
                    // Inactive sections are skipped, so with none active the curve is a flat line
                    // at the output level.
                    float m = fx.outputLevel();
                    for (int n = 0; n < 8; ++n)
                        if (fx.bandActive(n))
                            m *= biquadMagnitude(fx.section(n), x);
                    return m;
                });
}

SinePlusWaveform sinePlusWaveform(SinePlusFx& fx, const SinePlusFx& pristine,
                                  ProcessorStorage& view, int n)
{
    SinePlusWaveform out;
    if (n <= 0)
        return out;
    // Each drawing starts from the generator's state at construction, so that one period looks
    // the same whatever was drawn before.
    fx = pristine;
    // Has to follow the copy, which replaced the storage pointer along with the rest of the state.
    fx.storage = &view;
    fx.keytrack = false;
    fx.setKeytrackPitchEffect(0.f);
    fx.resetPhases();
    const float saved = view.floatParams[0];
    // Tunes the generator so that one period at 48000 Hz fills n samples: n = 100 needs 480 Hz,
    // about 1.51 semitones above 440. The view is changed only for the rendering and gets its
    // value back at the end.
    view.floatParams[0] = 12.f * std::log2(48000.f / (static_cast<float>(n) * 440.f));
    const bool stereo = view.intParams[2] > 0;
    const auto count = static_cast<std::size_t>(n);
    out.first.reserve(count);
    if (stereo)
        out.second.reserve(count);
    float l[fxAdapter::blockSize]{}, r[fxAdapter::blockSize]{};
    while (out.first.size() < count)
    {
        if (stereo)
            fx.processStereo(l, r, l, r, 0.f);
        else
            fx.processMonoToMono(l, l, 0.f);
        // The second test cuts the last block short when n is not a multiple of the block size.
        for (int i = 0; i < fxAdapter::blockSize && out.first.size() < count; ++i)
        {
            if (stereo)
            {
                // The opposite offsets keep the two channels apart when their waves match; in
                // mono, second stays empty.
                out.first.push_back(l[i] - 0.1f);
                out.second.push_back(r[i] + 0.1f);
            }
            else
                out.first.push_back(l[i]);
        }
    }
    view.floatParams[0] = saved;
    return out;
}
} // namespace klvn::ui::app::edit_screen
