/*
 * nxa::voice_effects::core::ShearOscillator: a sine oscillator that turns the vector (cosine,
 * sine) by w per sample with three shears (cosine -= a sine; sine += b cosine; cosine -= a sine,
 * with a = tan(w / 2) and b = sin(w)), which is an exact rotation and needs no trigonometric
 * call per sample.
 *
 * Rounding makes a rotation by nearly pi (or a tangent that overflows) grow or shrink the
 * vector, and a growing vector would take the signal it multiplies with it; so each new step
 * first brings the vector back to length 1, once per block, and a vector that is not finite or
 * has collapsed to zero starts again at (1, 0).
 *
 * Threads: each value belongs to one effect instance.
 */
#pragma once

#include <cmath>

namespace nxa::voice_effects::core
{
struct ShearOscillator
{
    float cosine{1.f};
    float sine{0.f};
    float a{0.f}; // tan(w / 2)
    float b{0.f}; // sin(w)

    /// The shears of the next block, after the vector is renormalised; a step that is not
    /// finite stands the oscillator still.
    void setShears(float tangentOfHalf, float sineOfStep) noexcept
    {
        const bool finite = std::isfinite(tangentOfHalf) && std::isfinite(sineOfStep);
        a = finite ? tangentOfHalf : 0.f;
        b = finite ? sineOfStep : 0.f;
        const float r = cosine * cosine + sine * sine;
        if (r > 0.f && std::isfinite(r))
        {
            if (r != 1.f)
            {
                const float k = 1.f / std::sqrt(r);
                cosine *= k;
                sine *= k;
            }
        }
        else
        {
            cosine = 1.f;
            sine = 0.f;
        }
    }
    /// One sample's turn; returns the new sine.
    float turn() noexcept
    {
        const float c = cosine - a * sine;
        sine = sine + b * c;
        cosine = c - a * sine;
        return sine;
    }
};
} // namespace nxa::voice_effects::core
