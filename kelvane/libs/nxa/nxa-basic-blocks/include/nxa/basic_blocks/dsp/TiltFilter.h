/*
 * nxa::basic_blocks::dsp::TiltFilter: a constant spectral slope for one mono signal. Eleven
 * two-pole shelving sections, one per octave at 10 * 2^n Hz (n = 1 .. 11: 20 Hz .. 20,480 Hz),
 * each moving the level by the same step across its octave; low shelves at 20 .. 160 Hz and at
 * 1,280 and 2,560 Hz, high shelves at 320 and 640 Hz and from 5,120 Hz up, so the 0 dB point
 * lies between 640 and 1,280 Hz. The sections run as three four-lane vectors, each section fed
 * by its neighbour's output of the previous sample, so the chain adds a 10-sample delay.
 *
 * The tilt argument h is half the slope in dB per octave. A section at or above 0.45 of the
 * sample rate is flat (its rational tangent would leave the unit circle below 40,960 Hz).
 *
 * Threads: the owner's audio thread; no allocation and no library calls per sample.
 */
#pragma once

#include <cmath>

#include <xmmintrin.h>

namespace nxa::basic_blocks::dsp
{
template <int N> class TiltFilter
{
  public:
    static constexpr int sectionCount{11};

    /// Designs the sections for the rate, sets the mix for `h` at once and runs 11 steps of the
    /// chain over `values` in place (filling its pipeline). `db` maps decibels to amplitude.
    template <typename DbToLinear>
    void prepare(float* values, float h, double sampleRateInv, const DbToLinear& db) noexcept
    {
        alignas(16) float a1v[12]{}, a2v[12]{}, a3v[12]{};
        for (int j = 0; j < 12; ++j)
        {
            const double f = 10.0 * std::exp2(j + 1);
            flat[j] = j >= sectionCount || f >= 0.45 / sampleRateInv;
            float gj = 0.f;
            if (!flat[j])
            {
                const float x =
                    static_cast<float>(static_cast<float>(sampleRateInv) * 3.141592653589793 * f);
                const float x2 = x * x;
                gj = x * (((x2 - 378.f) * x2 + 17325.f) * x2 - 135135.f) /
                     (((28.f * x2 - 3150.f) * x2 + 62370.f) * x2 - 135135.f);
            }
            a1v[j] = 1.f / (1.f + gj * (gj + k));
            a2v[j] = gj * a1v[j];
            a3v[j] = gj * a2v[j];
        }
        for (int v = 0; v < 3; ++v)
        {
            a1[v] = _mm_load_ps(a1v + 4 * v);
            a2[v] = _mm_load_ps(a2v + 4 * v);
            a3[v] = _mm_load_ps(a3v + 4 * v);
        }
        computeMix(h, db, m0, m1, m2);
        for (int i = 0; i < sectionCount; ++i)
            values[i] = step(values[i]);
    }

    /// Once per block before `processBlock`: the mix glides linearly to `h`'s over N samples
    /// (the first call after construction takes it at once).
    template <typename DbToLinear> void setCoefficients(float h, const DbToLinear& db) noexcept
    {
        __m128 n0[3], n1[3], n2[3];
        computeMix(h, db, n0, n1, n2);
        if (firstUse)
        {
            firstUse = false;
            for (int v = 0; v < 3; ++v)
            {
                m0[v] = n0[v];
                m1[v] = n1[v];
                m2[v] = n2[v];
            }
        }
        const __m128 inv = _mm_set1_ps(1.f / static_cast<float>(N));
        for (int v = 0; v < 3; ++v)
        {
            d0[v] = _mm_mul_ps(_mm_sub_ps(n0[v], m0[v]), inv);
            d1[v] = _mm_mul_ps(_mm_sub_ps(n1[v], m1[v]), inv);
            d2[v] = _mm_mul_ps(_mm_sub_ps(n2[v], m2[v]), inv);
        }
    }

    /// N samples; `out` may be `in`.
    void processBlock(const float* in, float* out) noexcept
    {
        for (int i = 0; i < N; ++i)
        {
            out[i] = step(in[i]);
            for (int v = 0; v < 3; ++v)
            {
                m0[v] = _mm_add_ps(m0[v], d0[v]);
                m1[v] = _mm_add_ps(m1[v], d1[v]);
                m2[v] = _mm_add_ps(m2[v], d2[v]);
            }
        }
        // States decaying toward denormals are cleared.
        const __m128 tiny = _mm_set1_ps(1e-30f), sign = _mm_set1_ps(-0.f);
        for (int v = 0; v < 3; ++v)
        {
            s1[v] = _mm_and_ps(s1[v], _mm_cmpge_ps(_mm_andnot_ps(sign, s1[v]), tiny));
            s2[v] = _mm_and_ps(s2[v], _mm_cmpge_ps(_mm_andnot_ps(sign, s2[v]), tiny));
        }
    }

  private:
    static constexpr float k{1.86f};

    // Sections 5 and 6 (lanes 0 and 1 of vector 1) and all of vector 2 are high shelves.
    static constexpr bool highShelf(int j) noexcept { return j == 4 || j == 5 || j >= 8; }

    template <typename DbToLinear>
    void computeMix(float h, const DbToLinear& db, __m128* n0, __m128* n1, __m128* n2) const
    {
        const float X = db(-h), W = db(h);
        alignas(16) float v0[12], v1[12], v2[12];
        for (int j = 0; j < 12; ++j)
        {
            if (flat[j])
            {
                v0[j] = 1.f;
                v1[j] = 0.f;
                v2[j] = 0.f;
            }
            else if (highShelf(j))
            {
                v0[j] = W * W;
                v1[j] = k * (1.f - W) * W;
                v2[j] = 1.f - W * W;
            }
            else
            {
                v0[j] = 1.f;
                v1[j] = k * (X - 1.f);
                v2[j] = X * X - 1.f;
            }
        }
        for (int v = 0; v < 3; ++v)
        {
            n0[v] = _mm_load_ps(v0 + 4 * v);
            n1[v] = _mm_load_ps(v1 + 4 * v);
            n2[v] = _mm_load_ps(v2 + 4 * v);
        }
    }

    float step(float u) noexcept
    {
        // Each vector hears the previous vector's outputs of the last step, shifted one lane.
        const __m128 in0 = shiftIn(y[0], _mm_set1_ps(u));
        const __m128 in1 = shiftIn(y[1], y[0]);
        const __m128 in2 = shiftIn(y[2], y[1]);
        const __m128 in[3]{in0, in1, in2};
        for (int v = 0; v < 3; ++v)
        {
            const __m128 d = _mm_sub_ps(in[v], s2[v]);
            const __m128 bp = _mm_add_ps(_mm_mul_ps(a1[v], s1[v]), _mm_mul_ps(a2[v], d));
            const __m128 lp =
                _mm_add_ps(_mm_add_ps(s2[v], _mm_mul_ps(a2[v], s1[v])), _mm_mul_ps(a3[v], d));
            s1[v] = _mm_sub_ps(_mm_add_ps(bp, bp), s1[v]);
            s2[v] = _mm_sub_ps(_mm_add_ps(lp, lp), s2[v]);
            y[v] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(m0[v], in[v]), _mm_mul_ps(m1[v], bp)),
                              _mm_mul_ps(m2[v], lp));
        }
        alignas(16) float last[4];
        _mm_store_ps(last, y[2]);
        return last[2];
    }

    // (previous lane 3, own lanes 0, 1, 2): lane 0 of this vector hears the last section of the
    // vector before it.
    static __m128 shiftIn(__m128 own, __m128 before) noexcept
    {
        const __m128 t = _mm_shuffle_ps(before, own, _MM_SHUFFLE(0, 0, 3, 3)); // b3 b3 o0 o0
        return _mm_shuffle_ps(t, own, _MM_SHUFFLE(2, 1, 2, 0));                // b3 o0 o1 o2
    }

    __m128 y[3]{}, s1[3]{}, s2[3]{};
    __m128 a1[3]{}, a2[3]{}, a3[3]{};
    __m128 m0[3]{}, m1[3]{}, m2[3]{};
    __m128 d0[3]{}, d1[3]{}, d2[3]{};
    bool flat[12]{};
    bool firstUse{true};
};
} // namespace nxa::basic_blocks::dsp
