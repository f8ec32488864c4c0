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
    BiquadFilter(BiquadKind kind, double frequency, double q, double sampleRate);

    // Replaces the coefficients and keeps the state words, so a running filter can be retuned
    // without a click. The frequency is limited to at most 0.499 times the sample rate.
    void design(BiquadKind kind, double frequency, double q, double sampleRate);

    double process(double x)
    {
        const double y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    // Sets both state words to 0; the coefficients stay.
    void clear()
    {
        s1 = 0.0;
        s2 = 0.0;
    }

    double getB0() const { return b0; }
    double getB1() const { return b1; }
    double getB2() const { return b2; }
    double getA1() const { return a1; }
    double getA2() const { return a2; }
    double getS1() const { return s1; }
    double getS2() const { return s2; }

  private:
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
    double s1 = 0.0;
    double s2 = 0.0;
};

} // namespace varnolo
