/*
 * nxa::filters::CytomicSVF: the four-lane trapezoidal state-variable filter unit that phasers,
 * utility filters and equalisers are built on. One unit filters up to four channels at once,
 * one per lane; coefficients are set per lane and ramp sample by sample by their deltas.
 *
 * Modes: 0 low-pass, 1 high-pass, 2 band-pass, 3 notch, 4 peak, 5 all-pass, 6 bell, 7 low shelf,
 * 8 high shelf; any other mode outputs silence. A shelf's or bell's far side is A^2 (40 log10 A
 * decibels). Frequencies are normalised by the inverse rate and held within 0..0.499.
 *
 * Threads: a plain value owned by one effect; no state is shared.
 */
#pragma once

#include <algorithm>
#include <cstdint>

#include "nxa/basic_blocks/dsp/FourLane.h"

namespace nxa::filters
{
struct CytomicSVF
{
    using FourLane = nxa::basic_blocks::dsp::FourLane;
    enum Mode : std::int32_t
    {
        LP = 0,
        HP = 1,
        BP = 2,
        NOTCH = 3,
        PEAK = 4,
        ALL = 5,
        BELL = 6,
        LOW_SHELF = 7,
        HIGH_SHELF = 8
    };

    FourLane s1{_mm_setzero_ps()}, s2{_mm_setzero_ps()};
    FourLane g{}, k{}, gk{};
    FourLane a1{}, a2{}, a3{}, m0{}, m1{}, m2{};
    FourLane da1{_mm_setzero_ps()}, da2{_mm_setzero_ps()}, da3{_mm_setzero_ps()};
    FourLane dm0{_mm_setzero_ps()}, dm1{_mm_setzero_ps()}, dm2{_mm_setzero_ps()};
    bool firstRun{true};

    /// The same coefficients on lanes 0 and 1; lanes 2 and 3 at frequency 0, as the per-channel
    /// form gives them. Each design is computed once.
    void setCoefficients(std::int32_t mode, float freq, float res, float srInv,
                         float amp = 1.f) noexcept
    {
        float c[9], z[9];
        laneCoefficients(mode, freq, res, srInv, amp, c[0], c[1], c[2], c[3], c[4], c[5], c[6],
                         c[7], c[8]);
        laneCoefficients(mode, 0.f, 0.f, srInv, 0.001f, z[0], z[1], z[2], z[3], z[4], z[5], z[6],
                         z[7], z[8]);
        FourLane* to[9]{&g, &k, &gk, &a1, &a2, &a3, &m0, &m1, &m2};
        for (int i = 0; i < 9; ++i)
            *to[i] = _mm_setr_ps(c[i], c[i], z[i], z[i]);
    }

    /// Lane 0 the left values, lane 1 the right ones; lanes 2 and 3 at frequency 0. The right
    /// amplitude comes before the left one.
    void setCoefficients(std::int32_t mode, float freqL, float freqR, float resL, float resR,
                         float srInv, float ampR, float ampL) noexcept
    {
        alignas(16) float lg[4], lk[4], lgk[4], la1[4], la2[4], la3[4], lm0[4], lm1[4], lm2[4];
        const float f[4]{freqL, freqR, 0.f, 0.f}, r[4]{resL, resR, 0.f, 0.f},
            a[4]{ampL, ampR, 0.001f, 0.001f};
        for (int i = 0; i < 4; ++i)
            laneCoefficients(mode, f[i], r[i], srInv, a[i], lg[i], lk[i], lgk[i], la1[i], la2[i],
                             la3[i], lm0[i], lm1[i], lm2[i]);
        g = _mm_load_ps(lg);
        k = _mm_load_ps(lk);
        gk = _mm_load_ps(lgk);
        a1 = _mm_load_ps(la1);
        a2 = _mm_load_ps(la2);
        a3 = _mm_load_ps(la3);
        m0 = _mm_load_ps(lm0);
        m1 = _mm_load_ps(lm1);
        m2 = _mm_load_ps(lm2);
    }

    /// Moves to new coefficients across `blockSize` samples (at once the first time).
    template <typename Set> void setCoefficientsRamped(int blockSize, Set&& set) noexcept
    {
        const FourLane c[6]{a1, a2, a3, m0, m1, m2};
        set(*this);
        if (firstRun)
        {
            firstRun = false;
            zeroDeltas();
            return;
        }
        const FourLane inv = _mm_set1_ps(1.f / static_cast<float>(blockSize));
        da1 = _mm_mul_ps(_mm_sub_ps(a1, c[0]), inv);
        da2 = _mm_mul_ps(_mm_sub_ps(a2, c[1]), inv);
        da3 = _mm_mul_ps(_mm_sub_ps(a3, c[2]), inv);
        dm0 = _mm_mul_ps(_mm_sub_ps(m0, c[3]), inv);
        dm1 = _mm_mul_ps(_mm_sub_ps(m1, c[4]), inv);
        dm2 = _mm_mul_ps(_mm_sub_ps(m2, c[5]), inv);
        a1 = c[0];
        a2 = c[1];
        a3 = c[2];
        m0 = c[3];
        m1 = c[4];
        m2 = c[5];
    }

    void zeroDeltas() noexcept { da1 = da2 = da3 = dm0 = dm1 = dm2 = _mm_setzero_ps(); }
    void clearState() noexcept { s1 = s2 = _mm_setzero_ps(); }

    /// One sample of every lane; the coefficients then take their step.
    FourLane step(FourLane x) noexcept
    {
        const FourLane two = _mm_set1_ps(2.f);
        const FourLane t = _mm_sub_ps(x, s2);
        const FourLane band = _mm_add_ps(_mm_mul_ps(a1, s1), _mm_mul_ps(a2, t));
        const FourLane low = _mm_add_ps(_mm_add_ps(s2, _mm_mul_ps(a2, s1)), _mm_mul_ps(a3, t));
        s1 = _mm_sub_ps(_mm_mul_ps(two, band), s1);
        s2 = _mm_sub_ps(_mm_mul_ps(two, low), s2);
        const FourLane out =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(m0, x), _mm_mul_ps(m1, band)), _mm_mul_ps(m2, low));
        a1 = _mm_add_ps(a1, da1);
        a2 = _mm_add_ps(a2, da2);
        a3 = _mm_add_ps(a3, da3);
        m0 = _mm_add_ps(m0, dm0);
        m1 = _mm_add_ps(m1, dm1);
        m2 = _mm_add_ps(m2, dm2);
        return out;
    }

    static void laneCoefficients(std::int32_t mode, float freq, float res, float srInv, float amp,
                                 float& g, float& k, float& gk, float& a1, float& a2, float& a3,
                                 float& m0, float& m1, float& m2) noexcept
    {
        // NaN-safe clamps: a non-finite frequency or resonance lands inside the range.
        const float nf = freq * srInv;
        const double w =
            3.141592653589793 * static_cast<double>(nf > 0.f ? std::min(nf, 0.499f) : 0.f);
        const double w2 = w * w, w4 = w2 * w2, w6 = w4 * w2;
        g = static_cast<float>(w * (w6 - 378.0 * w4 + 17325.0 * w2 - 135135.0) /
                               (28.0 * w6 - 3150.0 * w4 + 62370.0 * w2 - 135135.0));
        const float r = res > 0.f ? std::min(res, 0.98f) : 0.f;
        k = 2.f - 2.f * r;
        const float A = amp > 0.001f ? amp : 0.001f;
        if (mode == BELL)
            k = k / A;
        gk = g + k;
        a1 = 1.f / (1.f + g * gk);
        a2 = g * a1;
        a3 = g * a2;
        switch (mode)
        {
        case LP:
            m0 = 0.f, m1 = 0.f, m2 = 1.f;
            break;
        case HP:
            m0 = 1.f, m1 = -k, m2 = -1.f;
            break;
        case BP:
            m0 = 0.f, m1 = 1.f, m2 = 0.f;
            break;
        case NOTCH:
            m0 = 1.f, m1 = -k, m2 = 0.f;
            break;
        case PEAK:
            m0 = 1.f, m1 = -k, m2 = -2.f;
            break;
        case ALL:
            m0 = 1.f, m1 = -2.f * k, m2 = 0.f;
            break;
        case BELL:
            m0 = 1.f, m1 = k * (A * A - 1.f), m2 = 0.f;
            break;
        case LOW_SHELF:
            m0 = 1.f, m1 = k * (A - 1.f), m2 = A * A - 1.f;
            break;
        case HIGH_SHELF:
            m0 = A * A, m1 = k * (1.f - A) * A, m2 = 1.f - A * A;
            break;
        default:
            m0 = m1 = m2 = 0.f;
            break;
        }
    }
};
} // namespace nxa::filters
