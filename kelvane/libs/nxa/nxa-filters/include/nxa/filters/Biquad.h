/*
 * nxa::filters::Biquad::BiquadFilter: a stereo second-order section in transposed direct form
 * II, in double precision, whose five coefficients glide toward their targets at every sample
 * (current = 0.996 current + 0.004 target: a 250-sample time constant at the filter's rate).
 * The first design after construction is taken at once.
 *
 * `coeffOrfanidisEQ` designs a peaking section by Orfanidis' digital parametric equaliser with
 * a prescribed gain at the Nyquist frequency: centre w (radians per sample), bandwidth in
 * octaves, gain G at the centre, GB at the band edges and G0 far from the band. A centre above
 * the Nyquist frequency is designed just below it. A design that comes out non-finite (a band
 * edge at the Nyquist frequency) keeps the previous targets.
 *
 * `coeffLowPassMatched` is a low-pass whose gain at the Nyquist frequency follows its analogue
 * prototype, `coeffLowPass` and `coeffHighPass` the plain second-order designs; above the
 * Nyquist frequency (w > pi) the low-passes pass the signal and the high-pass is silent.
 *
 * Threads: the owner's audio thread; the design calls sinh, tan and atan, the block path none.
 */
#pragma once

#include <algorithm>
#include <cmath>

namespace nxa::filters::Biquad
{
class BiquadFilter
{
  public:
    struct Smoothed
    {
        double current{0.0}, target{0.0};
        void glide() noexcept { current = 0.996 * current + 0.004 * target; }
    };
    Smoothed a1, a2, b0, b1, b2;
    double z1[2]{0.0, 0.0}, z2[2]{0.0, 0.0};
    bool firstRun{true};

    void coeffOrfanidisEQ(double w, double bandwidth, double G, double GB, double G0) noexcept
    {
        constexpr double pi = 3.141592653589793, pi2 = 9.869604401089358;
        const double B = std::max(bandwidth, 0.0001);
        const double s = std::sinh(0.34657359027997264 * B);
        if (std::abs(G - G0) <= 0.00001)
        {
            setCoefficients(0.0, 0.0, 1.0, 0.0, 0.0);
            return;
        }
        const double dw = 2.0 * w * s;
        const double G2 = G * G, GB2 = GB * GB, G02 = G0 * G0;
        const double D = std::abs(G2 - GB2), E = std::abs(GB2 - G02);
        double F = std::abs(G2 - G02);
        const double P = (w * w - pi2) * (w * w - pi2);
        const double G12 = (G02 * P + G2 * E * pi2 * dw * dw / D) / (E * pi2 * dw * dw / D + P);
        const double G1 = std::sqrt(G12);
        double gg = G2;
        if (w > pi)
        {
            const double g = 0.9999 * G1;
            gg = g * g;
            w = 3.141582653589793;
            F = std::abs(gg - G02);
        }
        const double H = std::abs(gg - G0 * G1), I = std::abs(gg - G12);
        const double J = std::abs(GB2 - G0 * G1), K = std::abs(GB2 - G12);
        const double t = std::tan(w / 2.0), t2 = t * t;
        const double W2 = std::sqrt(I / F) * t2;
        const double w1 = w * static_cast<double>(std::exp2(static_cast<float>(-B / 2.0)));
        const double x = t2 * std::sqrt(I / F) * std::sqrt(E / K) / std::tan(w1 / 2.0);
        const double w2 = 2.0 * std::atan(x);
        const double dW = (1.0 + std::sqrt(E / K) * W2) * std::tan(std::abs(w2 - w1) / 2.0);
        const double C = dW * dW * K - 2.0 * W2 * (J - std::sqrt(E * K));
        const double Dp = 2.0 * W2 * (H - std::sqrt(F * I));
        const double A = std::sqrt((C + Dp) / D);
        const double Bq = std::sqrt((gg * C + GB2 * Dp) / D);
        const double n = 1.0 / (1.0 + W2 + A);
        setCoefficients(-2.0 * (1.0 - W2) * n, (1.0 + W2 - A) * n, (G1 + G0 * W2 + Bq) * n,
                        -2.0 * (G1 - G0 * W2) * n, (G1 + G0 * W2 - Bq) * n);
    }

    /// Every coefficient, target and register to 0; the next design is taken at once.
    void reset() noexcept
    {
        for (auto* c : {&a1, &a2, &b0, &b1, &b2})
            c->current = c->target = 0.0;
        z1[0] = z1[1] = z2[0] = z2[1] = 0.0;
        firstRun = true;
    }

    void coeffLowPassMatched(double w, double q) noexcept
    {
        constexpr double pi = 3.141592653589793, pi2 = 9.869604401089358, pi4 = 97.40909103400242;
        if (w > pi)
            return setCoefficients(0.0, 0.0, 1.0, 0.0, 0.0);
        const double c = std::cos(w), s = std::sin(w), alpha = s / (2.0 * q),
                     g = 1.0 / (1.0 + alpha);
        const double w2 = w * w, w4 = w2 * w2;
        const double den = w2 * pi2 * (1.0 / q - 2.0) + (pi4 + w4);
        const double G = std::min(1.0, 0.5 * std::sqrt(w4 / den));
        const double A = 2.0 * std::sqrt(G) * std::sqrt(2.0 - G);
        setCoefficients(-2.0 * c * g, (1.0 - alpha) * g,
                        0.5 * (1.0 - c + G * (1.0 + c) + A * s) * g, (1.0 - c - G * (1.0 + c)) * g,
                        0.5 * (1.0 - c + G * (1.0 + c) - A * s) * g);
    }
    void coeffLowPass(double w, double q) noexcept
    {
        if (w > 3.141592653589793)
            return setCoefficients(0.0, 0.0, 1.0, 0.0, 0.0);
        const double c = std::cos(w), alpha = std::sin(w) / (2.0 * q), g = 1.0 / (1.0 + alpha);
        setCoefficients(-2.0 * c * g, (1.0 - alpha) * g, 0.5 * (1.0 - c) * g, (1.0 - c) * g,
                        0.5 * (1.0 - c) * g);
    }
    void coeffHighPass(double w, double q) noexcept
    {
        if (w > 3.141592653589793)
            return setCoefficients(0.0, 0.0, 0.0, 0.0, 0.0);
        const double c = std::cos(w), alpha = std::sin(w) / (2.0 * q), g = 1.0 / (1.0 + alpha);
        setCoefficients(-2.0 * c * g, (1.0 - alpha) * g, 0.5 * (1.0 + c) * g, -(1.0 + c) * g,
                        0.5 * (1.0 + c) * g);
    }

    /// One sample of both lanes: the coefficients glide one step, then each lane filters.
    void step(float x0, float x1, float& y0, float& y1) noexcept
    {
        glideAll();
        y0 = step(0, x0);
        y1 = step(1, x1);
    }
    /// The four registers that have decayed below 1e-30 to 0.
    void flushDenormals() noexcept
    {
        flush(0);
        flush(1);
    }

    /// Both channels, `n` samples; outputs may be the inputs.
    void processStereoBlock(const float* inL, const float* inR, float* outL, float* outR,
                            int n) noexcept
    {
        for (int j = 0; j < n; ++j)
        {
            glideAll();
            outL[j] = step(0, inL[j]);
            outR[j] = step(1, inR[j]);
        }
        flush(0);
        flush(1);
    }

    /// The left channel's registers alone; the right ones are left as they are.
    void processMonoBlock(const float* in, float* out, int n) noexcept
    {
        for (int j = 0; j < n; ++j)
        {
            glideAll();
            out[j] = step(0, in[j]);
        }
        flush(0);
    }

    /// |H| at `w` radians per sample with the current coefficients.
    double magnitudeAt(double w) const noexcept
    {
        const double c1 = std::cos(w), s1 = std::sin(w), c2 = std::cos(2 * w), s2 = std::sin(2 * w);
        const double nr = b0.current + b1.current * c1 + b2.current * c2,
                     ni = -b1.current * s1 - b2.current * s2;
        const double dr = 1.0 + a1.current * c1 + a2.current * c2,
                     di = -a1.current * s1 - a2.current * s2;
        return std::sqrt((nr * nr + ni * ni) / (dr * dr + di * di));
    }

    /// Sets the five targets (a0 normalised to 1); the first design after construction is
    /// taken at once, a non-finite one is ignored.
    void setCoefficients(double na1, double na2, double nb0, double nb1, double nb2) noexcept
    {
        if (!std::isfinite(na1) || !std::isfinite(na2) || !std::isfinite(nb0) ||
            !std::isfinite(nb1) || !std::isfinite(nb2))
        {
            if (!firstRun)
                return;
            na1 = na2 = nb1 = nb2 = 0.0; // nothing designed yet: pass the signal
            nb0 = 1.0;
        }
        a1.target = na1;
        a2.target = na2;
        b0.target = nb0;
        b1.target = nb1;
        b2.target = nb2;
        if (firstRun)
        {
            firstRun = false;
            for (auto* c : {&a1, &a2, &b0, &b1, &b2})
                c->current = c->target;
        }
    }

  private:
    void glideAll() noexcept
    {
        a1.glide();
        a2.glide();
        b0.glide();
        b1.glide();
        b2.glide();
    }
    float step(int c, float in) noexcept
    {
        const double x = in;
        const double y = b0.current * x + z1[c];
        z1[c] = b1.current * x - a1.current * y + z2[c];
        z2[c] = b2.current * x - a2.current * y;
        return static_cast<float>(y);
    }
    // Registers decaying toward denormals become 0; a non-finite one (from a non-finite
    // input) restarts the channel instead of sticking.
    void flush(int c) noexcept
    {
        for (double* z : {&z1[c], &z2[c]})
            if (std::abs(*z) < 1e-30 || !std::isfinite(*z))
                *z = 0.0;
    }
};
} // namespace nxa::filters::Biquad
