/*
 * nxa::voice_effects::eq::MorphEQ: a blend between two of 13 built-in equaliser shapes. Each
 * preset has an output level and eight bands: a high-pass, six Orfanidis peaking bands and a
 * low-pass, frequencies in octaves about 440 Hz. "Morph" moves every band's frequency, gain
 * and bandwidth and the level from the first chosen preset to the second; "Freq 1" and "Freq 2"
 * shift each preset's frequencies, "Gain" adds to the peaking bands, "BW Offset" to their
 * bandwidths. Bands neither preset enables do not run; a preset change clears the filters so
 * that the new shape applies at once, other changes glide.
 *
 * Floats: 0 "Morph", 1 "Freq 1", 2 "Freq 2" (octaves), 3 "Gain" (dB), 4 "BW Offset" (octaves).
 * Ints: 0 "Preset 1", 1 "Preset 2".
 *
 * Threads: the audio thread of the owning processor; nothing allocated while processing.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>

#include <nxa/filters/Biquad.h>

#include "nxa/voice_effects/core/BlockRamp.h"
#include "nxa/voice_effects/core/VoiceEffectTemplateBase.h"
#include "nxa/voice_effects/eq/EqNBandParametric.h"

namespace nxa::voice_effects::eq
{
namespace morph
{
// Frequency is in octaves about 440 Hz, gain in decibels and bandwidth in octaves. The values of a
// band that is not enabled still count: when the other preset enables the same band, they are the
// end point the blend starts from or moves to.
struct Band
{
    bool enabled;
    float frequency, gain, bandwidth;
};
// The position in bands fixes the role: 0 is the high-pass, 1 to 6 are peaking bands and 7 is the
// low-pass. Two presets blend band by band at equal positions. The level is in decibels and scales
// the input before the bands run.
struct Preset
{
    const char* name;
    float level;
    Band bands[8];
};

// Gain and bandwidth only fill the struct here, since the high-pass design takes nothing but a
// frequency; the same holds for lp.
constexpr Band hp(bool on, float f)
{
    return {on, f, 0.f, 1.f};
}
constexpr Band pk(bool on, float f, float g, float bw)
{
    return {on, f, g, bw};
}
constexpr Band lp(bool on, float f)
{
    return {on, f, 0.f, 1.f};
}
// Fillers for positions 5 and 6. Blending Formant A1 into Combs at half morph puts band 6 at (4 +
// 2.58) / 2 = 3.29 octaves with -40 dB, so these frequencies are audible choices.
constexpr Band off5{false, 2.5f, 0.f, 1.f}, off6{false, 4.f, 0.f, 1.f};

// The index of an entry is the value of the preset parameter, so reordering entries changes what a
// stored number selects. The upper limit 12 is repeated in intParamAt and in the clamps of
// updateCoefficients and has to follow the size of this table.
inline constexpr std::array<Preset, 13> presets{{
    {"Flat",
     0.f,
     {hp(false, -8.f), pk(false, -2.5f, 0.f, 1.f), pk(false, -1.f, 0.f, 1.f),
      pk(false, 0.f, 0.f, 1.f), pk(false, 1.f, 0.f, 1.f), off5, off6, lp(false, 8.f)}},
    {"Tone LP 1",
     -6.f,
     {hp(false, -8.f), pk(true, -2.f, 24.f, 0.1f), pk(true, -1.f, 24.f, 0.1f),
      pk(true, 0.f, 24.f, 0.1f), pk(true, 1.f, 24.f, 0.1f), pk(true, 2.f, 24.f, 0.1f), off6,
      lp(true, 0.f)}},
    {"Tone LP 2",
     -6.f,
     {hp(false, -8.f), pk(true, -0.2f, 24.f, 0.01f), pk(true, -0.2f, 24.f, 0.01f),
      pk(true, 0.f, 24.f, 0.01f), pk(true, 0.2f, 24.f, 0.01f), pk(true, 0.2f, 24.f, 0.01f), off6,
      lp(true, 0.f)}},
    {"Bell labs",
     -40.f,
     {hp(true, -6.f), pk(true, -1.f, 50.f, 0.02f), pk(true, 1.f, 40.f, 0.04f),
      pk(true, 1.58f, 40.f, 0.06f), pk(true, 2.07f, 40.f, 0.07f), pk(true, 2.43f, 40.f, 0.08f),
      pk(true, 2.77f, 40.f, 0.1f), lp(true, 6.f)}},
    {"Combs",
     0.f,
     {hp(false, -8.f), pk(true, 0.f, -80.f, 0.01f), pk(true, 1.f, -80.f, 0.01f),
      pk(true, 1.58f, -80.f, 0.01f), pk(true, 2.f, -80.f, 0.01f), pk(true, 2.32f, -80.f, 0.01f),
      pk(true, 2.58f, -80.f, 0.01f), lp(false, 8.f)}},
    {"Random Dips",
     0.f,
     {hp(false, -8.f), pk(true, 0.f, -80.f, 0.01f), pk(true, 0.7f, -80.f, 0.01f),
      pk(true, 1.6f, -80.f, 0.01f), pk(true, 2.3f, -80.f, 0.01f), pk(true, 3.1f, -80.f, 0.01f),
      pk(true, 4.54f, -80.f, 0.01f), lp(false, 8.f)}},
    {"Ups and Downs",
     0.f,
     {hp(false, -8.f), pk(true, 0.f, -80.f, 0.01f), pk(true, 1.f, 12.f, 0.1f),
      pk(true, 1.58f, -80.f, 0.01f), pk(true, 2.f, 12.f, 0.1f), pk(true, 2.32f, -80.f, 0.01f),
      pk(true, 2.58f, 12.f, 0.1f), lp(false, 8.f)}},
    {"Formant A1",
     -40.f,
     {hp(false, -8.f), pk(true, 0.686f, 60.f, 1.6f), pk(true, 1.33f, 30.f, 0.13f),
      pk(true, 2.51f, 30.f, 0.07f), pk(true, 2.77f, 30.f, 0.05f), off5, off6, lp(false, 8.f)}},
    {"Formant A2",
     -40.f,
     {hp(false, -8.f), pk(true, 0.433f, 60.f, 1.8f), pk(true, 1.01f, 30.f, 0.15f),
      pk(true, 2.51f, 30.f, 0.07f), pk(true, 2.77f, 30.f, 0.05f), off5, off6, lp(false, 8.f)}},
    {"Formant E",
     -40.f,
     {hp(false, -8.f), pk(true, 0.35f, 60.f, 2.f), pk(true, 2.05f, 30.f, 0.11f),
      pk(true, 2.51f, 30.f, 0.07f), pk(true, 2.77f, 30.f, 0.05f), off5, off6, lp(false, 8.f)}},
    {"Formant I",
     -40.f,
     {hp(false, -8.f), pk(true, -0.65f, 60.f, 2.4f), pk(true, 2.357f, 30.f, 0.1f),
      pk(true, 2.51f, 30.f, 0.07f), pk(true, 2.77f, 30.f, 0.05f), off5, off6, lp(false, 8.f)}},
    {"Formant O",
     -40.f,
     {hp(false, -8.f), pk(true, 0.04f, 60.f, 2.f), pk(true, 0.87f, 30.f, 0.3f),
      pk(true, 2.51f, 30.f, 0.07f), pk(true, 2.77f, 30.f, 0.05f), off5, off6, lp(false, 8.f)}},
    {"Formant U",
     -40.f,
     {hp(false, -8.f), pk(true, -0.5f, 60.f, 2.3f), pk(true, 0.99f, 30.f, 0.4f),
      pk(true, 2.51f, 30.f, 0.07f), pk(true, 2.77f, 30.f, 0.05f), off5, off6, lp(false, 8.f)}},
}};

/// Second-order high-pass (Q 1/sqrt 2) at w; above the Nyquist frequency it passes nothing.
inline void designHighPass(nxa::filters::Biquad::BiquadFilter& f, double w) noexcept
{
    // All-zero coefficients give no output, and as the bands run in series this silences the whole
    // effect, not just one band.
    if (w > 3.141592653589793)
    {
        f.setCoefficients(0.0, 0.0, 0.0, 0.0, 0.0);
        return;
    }
    // The arguments are the two feedback terms, then the three feedforward terms, all divided by 1
    // + s. The feedforward terms b0, -2 b0 and b0 sum to zero, which blocks 0 Hz entirely.
    const double c = std::cos(w), s = std::sin(w) / 1.4142135381698608, n = 1.0 / (1.0 + s);
    const double b0 = 0.5 * (1.0 + c) * n;
    f.setCoefficients(-2.0 * c * n, (1.0 - s) * n, b0, -(1.0 + c) * n, b0);
}

/// Second-order low-pass with unit gain at 0 Hz and a matched gain at the Nyquist frequency;
/// above the Nyquist frequency it passes everything.
inline void designLowPass(nxa::filters::Biquad::BiquadFilter& f, double w) noexcept
{
    // The unused low-pass entries sit at 8 octaves, 440 * 256 = 112640 Hz, so at common sample
    // rates they land here and leave the signal unchanged.
    if (w > 3.141592653589793)
    {
        f.setCoefficients(0.0, 0.0, 1.0, 0.0, 0.0);
        return;
    }
    const double w2 = w * w, w4 = w2 * w2;
    const double q = w4 / (w4 + 97.40909103400242 - 0.5857864134236703 * 9.869604401089358 * w2);
    // K is the gain at the Nyquist frequency. It grows with w from 0 to about 0.42 at w = pi,
    // where q is about 0.707.
    const double K = std::min(0.5 * std::sqrt(q), 1.0);
    const double c = std::cos(w), s = std::sin(w) / 1.4142135381698608, n = 1.0 / (1.0 + s);
    // R moves weight between the first and last feedforward terms but cancels in their sum, so the
    // gains at 0 Hz (1) and at the Nyquist frequency (K) do not depend on it.
    const double R = 2.0 * std::sqrt(K) * std::sqrt(2.0 - K) * std::sin(w);
    f.setCoefficients(-2.0 * c * n, (1.0 - s) * n, (K * (1.0 + c) + (1.0 - c) + R) * 0.5 * n,
                      ((1.0 - c) - K * (1.0 + c)) * n, (K * (1.0 + c) + (1.0 - c) - R) * 0.5 * n);
}
} // namespace morph

template <typename VFXConfig> class MorphEQ : public core::VoiceEffectTemplateBase<VFXConfig>
{
  public:
    using Config = VFXConfig;
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    static constexpr int blockSize{VFXConfig::blockSize};

    ParamMetaData paramAt(int index) const
    {
        auto linear = [](float lo, float hi, const char* unit)
        { return ParamMetaData().withBounds(lo, hi).withLinearDisplay(unit, 1.f, 0.f); };
        switch (index)
        {
        case 0:
            return ParamMetaData().asPercent().withName("Morph");
        // The index doubles as the number in the name, so the shift at float 1 belongs to the
        // first preset and the one at float 2 to the second.
        case 1:
        case 2:
            return linear(-5.f, 5.f, "octaves").withName("Freq " + std::to_string(index));
        case 3:
            return linear(-24.f, 24.f, "dB").withName("Gain");
        case 4:
            return linear(-1.f, 1.f, "octaves").withName("BW Offset");
        default:
            return ParamMetaData().withName("Unknown " + std::to_string(index)).asPercent();
        }
    }
    // Builds a map and strings on each call, so it must stay out of the processing path.
    ParamMetaData intParamAt(int index) const
    {
        std::map<int32_t, std::string> labels;
        for (std::size_t i = 0; i < morph::presets.size(); ++i)
            labels.emplace(static_cast<int32_t>(i), morph::presets[i].name);
        ParamMetaData r;
        r.type = ParamMetaData::INTEGER;
        return r.withBounds(0.f, 12.f)
            .withName("Preset " + std::to_string(index + 1))
            .withDiscreteValueMap(labels, false);
    }

    // Stores values no real setting matches, so the next block sees a preset change, resets every
    // biquad and designs anew.
    void initVoiceEffect() noexcept
    {
        std::fill_n(lastFloats, 5, -188888.f);
        lastPresets[0] = lastPresets[1] = -13;
    }

    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float)
    {
        // Must come first: it decides which bands are active and sets levelTarget, both used
        // below.
        updateCoefficients();
        level.setTargetUnsnapped(levelTarget);
        // The level is applied ahead of the bands, so a 60 dB formant boost meets a signal already
        // lowered by 40 dB. From here on the output buffers are the working buffers, and each band
        // filters them in place.
        for (int j = 0; j < blockSize; ++j)
        {
            outL[j] = inL[j] * level.values[j];
            outR[j] = inR[j] * level.values[j];
        }
        for (int n = 0; n < 8; ++n)
            if (active[n])
                bands[n].processStereoBlock(outL, outR, outL, outR, blockSize);
    }
    void processMonoToMono(const float* in, float* out, float)
    {
        updateCoefficients();
        level.setTargetUnsnapped(levelTarget);
        for (int j = 0; j < blockSize; ++j)
            out[j] = in[j] * level.values[j];
        for (int n = 0; n < 8; ++n)
            if (active[n])
                bands[n].processMonoBlock(out, out, blockSize);
    }

    float pitchRatio(float v) const { return this->noteToPitchRatio(v); }
    float decibels(float d) const { return this->dbToLinear(d); }
    /// Band n's biquad and whether it runs, and the output level the last design aims at, for
    /// drawing the response.
    const nxa::filters::Biquad::BiquadFilter& section(int n) const noexcept { return bands[n]; }
    // An inactive band's section holds a freshly reset biquad and not a design, so a response
    // drawing should leave it out.
    bool bandActive(int n) const noexcept { return active[n]; }
    // A linear factor, not decibels.
    float outputLevel() const noexcept { return levelTarget; }

  private:
    // Converts octaves about 440 Hz to radians per sample, going through semitones for the pitch
    // table. One octave at 48 kHz gives 2 * 2764.6 / 48000, about 0.115.
    double omega(float octaves) const noexcept
    {
        return static_cast<double>(this->noteToPitchRatio(12.f * octaves)) * twoPi440 *
               static_cast<double>(this->getSampleRateInv());
    }

    // Runs once per block and returns early when neither the floats nor the presets moved, leaving
    // the biquads their present targets.
    void updateCoefficients() noexcept
    {
        float v[5];
        bool same = true;
        for (int i = 0; i < 5; ++i)
        {
            v[i] = this->getFloatParam(i);
            same = same && v[i] == lastFloats[i];
        }
        const int p1 = this->getIntParam(0), p2 = this->getIntParam(1);
        const bool presetsChanged = p1 != lastPresets[0] || p2 != lastPresets[1];
        if (!presetsChanged && same)
            return;
        const auto& A = morph::presets[static_cast<std::size_t>(std::clamp(p1, 0, 12))];
        const auto& B = morph::presets[static_cast<std::size_t>(std::clamp(p2, 0, 12))];
        // Has to precede the designs below, which it would otherwise erase. The active flags
        // depend on the presets alone, so a band that starts running does so from a cleared state.
        if (presetsChanged)
            for (auto& b : bands)
                b = {};
        // The morph position plays no part here. At morph 0 a band that only the second preset
        // enables already runs with the first preset's values, so moving the morph never switches
        // a band in or out.
        for (int n = 0; n < 8; ++n)
            active[n] = A.bands[n].enabled || B.bands[n].enabled;
        const float w = v[0] > 0.f ? std::min(v[0], 1.f) : 0.f; // NaN to 0
        const float u = 1.f - w;
        // Levels blend in decibels before conversion: halfway from Flat (0) to Bell labs (-40) is
        // -20 dB, a factor of 0.1.
        levelTarget = static_cast<float>(
            std::pow(10.0, 0.05 * static_cast<double>(A.level * u + B.level * w)));
        // Each shift is weighted with its own preset: shifts of 1 and -1 at morph 0.25 add 0.75 -
        // 0.25 = 0.5 octaves. Blending octaves makes the path geometric, so halfway between 220
        // and 880 Hz is 440 Hz.
        auto frequency = [&](int n)
        { return (A.bands[n].frequency + v[1]) * u + (B.bands[n].frequency + v[2]) * w; };
        if (active[0])
            morph::designHighPass(bands[0], omega(frequency(0)));
        if (active[7])
            morph::designLowPass(bands[7], omega(frequency(7)));
        for (int n = 1; n < 7; ++n)
        {
            if (!active[n])
                continue;
            const float g = A.bands[n].gain * u + B.bands[n].gain * w + v[3];
            // The floor keeps the width positive: a 0.01 octave band with an offset of -1 would
            // otherwise come to -0.99.
            const float bw =
                std::max(A.bands[n].bandwidth * u + B.bands[n].bandwidth * w + v[4], 0.001f);
            // The second gain is half the decibels, the square root of the first: 60 dB gives
            // about 1000 and 31.6.
            bands[n].coeffOrfanidisEQ(omega(frequency(n)), bw, this->dbToLinear(g),
                                      this->dbToLinear(0.5f * g), 1.0);
        }
        std::copy_n(v, 5, lastFloats);
        // The unclamped numbers are kept because the comparison above uses them too. With clamped
        // ones, an out-of-range preset would look changed and reset the biquads every block.
        lastPresets[0] = p1;
        lastPresets[1] = p2;
    }

    // The same impossible values as in initVoiceEffect, so the first block designs the filters
    // even without that call.
    float lastFloats[5]{-188888.f, -188888.f, -188888.f, -188888.f, -188888.f};
    int lastPresets[2]{-13, -13};
    nxa::filters::Biquad::BiquadFilter bands[8]{};
    bool active[8]{};
    float levelTarget{1.f};
    // Kept between blocks and used by both the stereo and the mono path.
    core::BlockRamp<blockSize> level;
};
} // namespace nxa::voice_effects::eq
