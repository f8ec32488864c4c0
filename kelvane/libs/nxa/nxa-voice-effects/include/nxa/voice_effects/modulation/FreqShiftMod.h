/*
 * nxa::voice_effects::modulation::FreqShiftMod: a single-sideband frequency shifter. Two chains
 * of allpass sections (a Hilbert transformer) give each channel two signals 90 degrees apart;
 * an oscillator at the shift frequency combines them so that every partial moves by the same
 * number of hertz. "Feedback" returns the output through a high-shelf cut and a soft
 * saturator; a 15 Hz high-pass cleans the output. With "Stereo" on the left channel is
 * shifted by Coarse + Fine and the right by Coarse - Fine.
 *
 * Floats: 0 "Fine" (Hz), 1 "Coarse" (Hz; semitones about the note while key tracking is on),
 * 2 "Feedback" (-1..1). Int 0 "Stereo".
 *
 * Threads: the audio thread of the owning processor; nothing allocated while processing.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <string>

#include "nxa/voice_effects/core/ShearOscillator.h"
#include "nxa/voice_effects/core/VoiceEffectTemplateBase.h"

namespace nxa::voice_effects::modulation
{
namespace freqshift
{
/// The shear oscillator at `hz`, its step worked out in single precision.
struct Oscillator : core::ShearOscillator
{
    void setFrequency(float hz, float sampleRateInv) noexcept
    {
        const float w = sampleRateInv * hz * 6.283185307179586f;
        setShears(static_cast<float>(std::tan(static_cast<double>(w) * 0.5)), std::sin(w));
    }
};

/// One lane of a state-variable filter step with fixed coefficients.
struct SVFLane
{
    float s1{0.f}, s2{0.f};
    float step(float v, float a1, float a2, float a3, float m0, float m1, float m2) noexcept
    {
        const float d = v - s2;
        const float bp = a1 * s1 + a2 * d;
        const float lp = s2 + a2 * s1 + a3 * d;
        s1 = 2.f * bp - s1;
        s2 = 2.f * lp - s2;
        return m0 * v + m1 * bp + m2 * lp;
    }
};

struct FixedSVF
{
    float a1{0.f}, a2{0.f}, a3{0.f}, m0{0.f}, m1{0.f}, m2{0.f};
    void set(float hz, float k, float sampleRateInv, float mix0, float mix1, float mix2) noexcept
    {
        const float w = std::clamp(hz * sampleRateInv, 0.f, 0.499f) * 3.1415927f;
        const float w2 = w * w;
        const float g = w * (((w2 - 378.f) * w2 + 17325.f) * w2 - 135135.f) /
                        (((28.f * w2 - 3150.f) * w2 + 62370.f) * w2 - 135135.f);
        a1 = 1.f / (g * (g + k) + 1.f);
        a2 = g * a1;
        a3 = g * a2;
        m0 = mix0;
        m1 = mix1;
        m2 = mix2;
    }
    float step(SVFLane& l, float v) const noexcept { return l.step(v, a1, a2, a3, m0, m1, m2); }
};

// Pole frequencies of the two chains' section pairs.
inline constexpr double chainA[3][2]{{28.345020866750488, 62710.730907522404},
                                     {215.29334221358468, 14107.652192057158},
                                     {876.2922924879083, 3515.292843940433}};
inline constexpr double chainB[3][2]{{98.36326917469631, 217564.03495158412},
                                     {437.2390153200243, 28650.65052856124},
                                     {1754.7601712045728, 7039.295822542079}};

/// A pair of first-order allpass sections as one second-order section.
struct AllpassPair
{
    float p{0.f}, q{0.f}; // a1 + a2 and a1 * a2
    float z1{0.f}, z2{0.f};

    void set(const double (&poles)[2], float sampleRate) noexcept
    {
        float a[2];
        for (int i = 0; i < 2; ++i)
        {
            const double r = poles[i] / static_cast<double>(sampleRate);
            a[i] = static_cast<float>((1.0 - r) / (1.0 + r));
        }
        p = a[0] + a[1];
        q = a[0] * a[1];
        z1 = z2 = 0.f;
    }
    float step(float x) noexcept
    {
        const float y = q * x + z1;
        z1 = -p * x + p * y + z2;
        z2 = x - q * y;
        return y;
    }
    /// The same in double precision, stored as floats (the mono network).
    float stepDouble(float x) noexcept
    {
        const double y = double(q) * x + z1;
        z1 = static_cast<float>(-double(p) * x + double(p) * y + z2);
        z2 = static_cast<float>(double(x) - double(q) * y);
        return static_cast<float>(y);
    }
};
} // namespace freqshift

template <typename VFXConfig> class FreqShiftMod : public core::VoiceEffectTemplateBase<VFXConfig>
{
  public:
    using Config = VFXConfig;
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    static constexpr int blockSize{VFXConfig::blockSize};

    ParamMetaData paramAt(int index) const
    {
        auto hertz = [](float lo, float hi)
        {
            auto r = ParamMetaData().withBounds(lo, hi).withLinearDisplay("hz", 1.f, 0.f);
            r.defaultValue = 0.f;
            return r;
        };
        switch (index)
        {
        case 0:
            return hertz(-10.f, 10.f).withName("Fine");
        case 1:
            if (keytrack)
                return this->named(ParamMetaData().withBounds(-48.f, 48.f).withSemitoneUnit(),
                                   "Coarse Offset", "Coarse");
            return hertz(-1000.f, 1000.f).withName("Coarse");
        case 2:
            return ParamMetaData().asPercentBipolar().withName("Feedback");
        default:
            return ParamMetaData().withName("Unknown " + std::to_string(index)).asPercent();
        }
    }
    ParamMetaData intParamAt(int) const
    {
        auto r = this->stereoParamMetaData();
        r.defaultValue = 0.f;
        return r;
    }

    void initVoiceEffect() noexcept
    {
        const float sr = this->getSampleRate(), srInv = this->getSampleRateInv();
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 3; ++k)
            {
                stereoA[c][k].set(freqshift::chainA[k], sr);
                stereoB[c][k].set(freqshift::chainB[k], sr);
            }
        for (int k = 0; k < 3; ++k)
        {
            monoA[k].set(freqshift::chainA[k], sr);
            monoB[k].set(freqshift::chainB[k], sr);
        }
        highPass.set(15.f, 1.f, srInv, 1.f, -1.f, -1.f);
        shelf.set(5000.f, 1.8f, srInv, 0.7225f, (1.f - 0.85f) * 1.8f * 0.85f, 1.f - 0.7225f);
    }

    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float pitch)
    {
        run(inL, inR, outL, outR, pitch, this->getIntParam(0) != 0);
    }
    void processMonoToStereoEffect(const float* in, float* outL, float* outR, float pitch)
    {
        run(in, in, outL, outR, pitch, true);
    }
    void processMonoToMono(const float* in, float* out, float pitch)
    {
        prepareBlock(pitch, false);
        for (int i = 0; i < blockSize; ++i)
        {
            const float c = feedback(0);
            float a = in[i] + c, b = a;
            for (int k = 0; k < 3; ++k)
            {
                a = monoA[k].stepDouble(a);
                b = monoB[k].stepDouble(b);
            }
            osc[0].turn();
            osc[1].turn();
            out[i] = previous[0] = highPass.step(hp[0], a * osc[0].sine - b * osc[0].cosine);
            fb += fbStep;
        }
        guard();
    }

    bool keytrack{false};

  private:
    void prepareBlock(float pitch, bool stereo) noexcept
    {
        const float coarse = this->getFloatParam(1), fine = this->getFloatParam(0);
        const float base =
            keytrack ? 440.f * this->noteToPitchRatio(coarse + (std::isfinite(pitch) ? pitch : 0.f))
                     : coarse;
        const float srInv = this->getSampleRateInv();
        osc[0].setFrequency(base + fine, srInv);
        if (stereo)
            osc[1].setFrequency(base - fine, srInv);
        const float f = this->getFloatParam(2);
        float current = fbTarget;
        if (fbFirst)
        {
            fbFirst = false;
            current = f;
        }
        fbTarget = f;
        fb = current;
        fbStep = (fbTarget - current) * (1.f / static_cast<float>(blockSize));
    }

    float feedback(int c) noexcept
    {
        const float y = shelf.step(shelfState[c], previous[c] * fb);
        return y * 1.4142137f / (y * y + 1.f);
    }

    void run(const float* inL, const float* inR, float* outL, float* outR, float pitch,
             bool stereo) noexcept
    {
        prepareBlock(pitch, stereo);
        for (int i = 0; i < blockSize; ++i)
        {
            const float cl = feedback(0), cr = feedback(1);
            float al = inL[i] + cl, bl = al, ar = inR[i] + cr, br = ar;
            for (int k = 0; k < 3; ++k)
            {
                al = stereoA[0][k].step(al);
                bl = stereoB[0][k].step(bl);
                ar = stereoA[1][k].step(ar);
                br = stereoB[1][k].step(br);
            }
            osc[0].turn();
            osc[1].turn();
            const auto& o2 = stereo ? osc[1] : osc[0];
            outL[i] = previous[0] = highPass.step(hp[0], al * osc[0].sine - bl * osc[0].cosine);
            outR[i] = previous[1] = highPass.step(hp[1], ar * o2.sine - br * o2.cosine);
            fb += fbStep;
        }
        guard();
    }

    // A non-finite input clears the loop rather than circulating in it.
    void guard() noexcept
    {
        if (std::isfinite(previous[0] + previous[1] + hp[0].s1 + hp[1].s1))
            return;
        previous[0] = previous[1] = 0.f;
        hp[0] = hp[1] = shelfState[0] = shelfState[1] = {};
        for (auto* chain : {&stereoA[0], &stereoA[1], &stereoB[0], &stereoB[1], &monoA, &monoB})
            for (auto& section : *chain)
                section.z1 = section.z2 = 0.f;
    }

    float previous[2]{0.f, 0.f};
    freqshift::AllpassPair stereoA[2][3]{}, stereoB[2][3]{};
    freqshift::AllpassPair monoA[3]{}, monoB[3]{};
    freqshift::Oscillator osc[2]{};
    freqshift::FixedSVF highPass{}, shelf{};
    freqshift::SVFLane hp[2]{}, shelfState[2]{};
    float fb{0.f}, fbTarget{0.f}, fbStep{0.f};
    bool fbFirst{true};
};
} // namespace nxa::voice_effects::modulation
