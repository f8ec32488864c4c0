/*
 * The response displays' computations without a toolkit: `fxAdapter`, the configuration on which
 * the voice effects run inside the editor (16-sample blocks at 48000 Hz, parameters read live
 * from a processor pane's copy of the slot), and the curves, handles and waveforms the
 * equaliser and sine-plus displays draw.
 *
 * The displays run the effects' own code: each builds its effect on `fxAdapter`, points it at
 * the pane's storage, lets it design (and glide) its filters and reads the resulting biquads, so
 * a display shows what the engine's copy of the same effect renders. The graphic equaliser's
 * curve is its bands' exact (bilinear) response.
 *
 * Threads: the user-interface thread (each effect instance is private to its display).
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <nxa/filters/Biquad.h>
#include <nxa/voice_effects/eq/EqNBandParametric.h>
#include <nxa/voice_effects/eq/GraphicAndTiltEQ.h>
#include <nxa/voice_effects/eq/MorphEQ.h>
#include <nxa/voice_effects/generator/SinePlus.h>

#include "sidebar-logic/ProcessorPaneLogic.h"
#include "editor-responses/Rect.h"

namespace klvn::ui::app::edit_screen
{
/// What an effect built on `fxAdapter` derives from: the storage it reads and its own lookup
/// tables, filled at construction.
struct fxAdapterBase
{
    fxAdapterBase();

    /// The storage the effect reads its parameters from (not owned); null reads zeros.
    ProcessorStorage* storage{nullptr};
    /// 10^((i - 384) / 20): -384 dB to +127 dB.
    std::array<float, 512> decibelTable{};
    /// 2^((i - 256) / 12) and its reciprocals.
    std::array<float, 512> noteTable{}, noteTableInverse{};
    /// 2^(j / 12000) and 2^(-j / 12000), j = 0 .. 1000.
    std::array<float, 1001> fineUp{}, fineDown{};
};

/// The editor-side configuration of the voice effects.
struct fxAdapter
{
    using BaseClass = fxAdapterBase;
    static constexpr int blockSize{16};
    static constexpr float sampleRate{48000.f};
    static constexpr float sampleRateInv{0.000020833333f};

    static float getSampleRate(const BaseClass*) noexcept { return sampleRate; }
    static float getSampleRateInv(const BaseClass*) noexcept { return sampleRateInv; }
    static float getFloatParam(const BaseClass* b, int i) noexcept;
    static std::int32_t getIntParam(const BaseClass* b, int i) noexcept;
    static bool getIsDeactivated(const BaseClass* b, int i) noexcept;
    static bool getIsTemposync(const BaseClass* b) noexcept
    {
        return b->storage && b->storage->isTemposynced;
    }
    static double getTempo(const BaseClass*) noexcept { return 120.0; }
    /// 2^(n / 12) through the semitone and fine tables.
    static float noteToPitchRatio(const BaseClass* b, float n) noexcept;
    /// 10^(d / 20) interpolated in the decibel table.
    static float dbToLinear(const BaseClass* b, float d) noexcept;
    /// The displays' effects use no memory blocks.
    static std::byte* checkoutBlock(BaseClass*, std::uint64_t) noexcept { return nullptr; }
    static void returnBlock(BaseClass*, std::byte*, std::uint64_t) noexcept {}
    static void preReservePool(BaseClass*, std::uint64_t) noexcept {}
    static void preReserveSingleBlock(BaseClass*, std::uint64_t) noexcept {}
};

using MorphEqFx = nxa::voice_effects::eq::MorphEQ<fxAdapter>;
using GraphicEqFx = nxa::voice_effects::eq::EqGraphic6Band<fxAdapter>;
using ParametricEqFx = nxa::voice_effects::eq::EqNBandParametric<fxAdapter, 3>;
using SinePlusFx = nxa::voice_effects::generator::SinePlus<fxAdapter, 1>;

/// One column of a curve: its frequency, its pixel column and the linear magnitude there.
struct CurvePoint
{
    float frequency;
    float x;
    float magnitude;
};
using Curve = std::vector<CurvePoint>;

/// |H| of the section's current coefficients at the normalised frequency x (cycles per sample);
/// NaN when the denominator is not finite.
float biquadMagnitude(const nxa::filters::Biquad::BiquadFilter& section, float x);

/// The frequency of column i of w on the axis 2^lo .. 2^(lo + span) Hz.
float columnFrequency(int i, int w, double lo, double span);

/// The morph and parametric displays' axis: 8 Hz to about 23170 Hz.
inline constexpr double responseAxisLo{3.0}, responseAxisSpan{11.5};
/// The graphic display's axis: 32 Hz to about 20171 Hz.
inline constexpr double graphicAxisLo{5.0}, graphicAxisSpan{9.3};

/// Band k's handle, a 5 x 5 square centred on the band's frequency and gain, from float 3k + 1
/// (semitones about 440 Hz) and 3k (dB) on a w x h display.
RectF handleRect(const ProcessorStorage& s, int k, int w, int h);
/// Whether (px, py) lies in the handle grown by 5 on every side.
bool handleHit(const RectF& handle, float px, float py) noexcept;

/// The frequency (semitones about 440 Hz) and gain (dB) under (px, py) of a w x h display;
/// nothing on a display too small to map (w < 2 or h < 1).
struct HandleTarget
{
    float semitones;
    float gainDb;
};
std::optional<HandleTarget> handleTargetAt(float px, float py, int w, int h);

/// The vertical pixel of magnitude m on a display of height h: 9 px per doubling of the
/// magnitude about the zero line at h * zeroLine. Zero and non-finite magnitudes are drawn at the
/// bottom edge, so a path never receives a non-finite point.
float curveY(float magnitude, int h, float zeroLine = 0.5f);

/// Settles the parametric equaliser on the current values (its update and 50 silent blocks) and
/// samples the total (curve 0) and each band's response (curves 1 to 3) over w columns.
void parametricCurves(ParametricEqFx& fx, int w, std::array<Curve, 4>& curves);

/// The graphic equaliser's exact response over w columns from its six bands' stored gains.
void graphicCurve(const GraphicEqFx& fx, int w, Curve& curve);
/// One graphic band's magnitude at f Hz for a gain in dB (through the effect's decibel table).
float graphicBandMagnitude(const GraphicEqFx& fx, int band, float gainDb, float frequency);

/// The morph equaliser's three curves: the blended (smoothed) equaliser, and each end point alone
/// (its shape with its frequency offset, designed at once on its own instance).
class MorphEqCurves
{
  public:
    explicit MorphEqCurves(ProcessorStorage* view);
    /// Settles the blended equaliser (its update and 50 silent blocks); `prepare(k)` runs before
    /// curve k + 1 is sampled.
    template <typename Prepare>
    void compute(MorphEqFx& blended, int w, std::array<Curve, 3>& curves, Prepare prepare);
    /// Designs end point k (0: A, 1: B) at once from the current values.
    void designEndPoint(int k);

  private:
    ProcessorStorage* view;
    ProcessorStorage endPointStorage[2];
    MorphEqFx endPoint[2];
    void sample(const MorphEqFx& fx, int w, Curve& curve) const;
};

/// One period of the sine-plus generator's root over n samples.
struct SinePlusWaveform
{
    std::vector<float> first, second;
};
/// Runs the generator (reset to its state at construction, oscillators at phase zero) with its
/// root pitch set so that one period of the root fills n samples; `view`'s root pitch is
/// restored afterwards. Stereo (int 2 above 0) offsets left by -0.1 and right by +0.1.
SinePlusWaveform sinePlusWaveform(SinePlusFx& fx, const SinePlusFx& pristine,
                                  ProcessorStorage& view, int n);

template <typename Prepare>
void MorphEqCurves::compute(MorphEqFx& blended, int w, std::array<Curve, 3>& curves,
                            Prepare prepare)
{
    float silence[fxAdapter::blockSize]{};
    for (int b = 0; b < 50; ++b)
        blended.processMonoToMono(silence, silence, 60.f);
    for (auto& c : curves)
        c.clear();
    if (w < 1)
    {
        prepare(0);
        prepare(1);
        return;
    }
    sample(blended, w, curves[0]);
    prepare(0);
    sample(endPoint[0], w, curves[1]);
    prepare(1);
    sample(endPoint[1], w, curves[2]);
}
} // namespace klvn::ui::app::edit_screen
