#pragma once
// Second-order IIR section (transposed direct form II) with the low-pass, high-pass and
// band-pass designs used by the speaker model and the voices' attack noise.
//
// Frequencies in Hz, sample rates in Hz, Q dimensionless. A plain value type: copying a filter
// copies its state. Audio thread: design() and process() allocate nothing.

#include <cstdint>

namespace varnolo
{

enum class BiquadKind : uint8_t
{
    LowPass = 0,
    HighPass = 1,
    BandPass = 2, // constant 0 dB peak gain
};

class BiquadFilter
{
public:
    // A pass-through filter (b0 = 1) with cleared state.
    BiquadFilter() = default;

    // Designs the filter and clears its state.
    BiquadFilter(BiquadKind kind, double frequency, double q, double sample_rate);

    // Replaces the coefficients and keeps the state words, so a running filter can be retuned
    // without a click. The frequency is limited to at most 0.499 times the sample rate.
    void design(BiquadKind kind, double frequency, double q, double sample_rate);

    double process(double x)
    {
        const double y = b0_ * x + s1_;
        s1_ = b1_ * x - a1_ * y + s2_;
        s2_ = b2_ * x - a2_ * y;
        return y;
    }

    // Sets both state words to 0; the coefficients stay.
    void clear()
    {
        s1_ = 0.0;
        s2_ = 0.0;
    }

    double b0() const { return b0_; }
    double b1() const { return b1_; }
    double b2() const { return b2_; }
    double a1() const { return a1_; }
    double a2() const { return a2_; }
    double s1() const { return s1_; }
    double s2() const { return s2_; }

private:
    double b0_ = 1.0;
    double b1_ = 0.0;
    double b2_ = 0.0;
    double a1_ = 0.0;
    double a2_ = 0.0;
    double s1_ = 0.0;
    double s2_ = 0.0;
};

} // namespace varnolo
