#pragma once

#include <array>
#include <cstddef>

namespace varnolo
{

// First-order allpass (c + z^-1) / (1 + c z^-1) in transposed form, running at the rate it is fed.
struct AllpassSection
{
    double c = 0.0;
    double s = 0.0;

    double process(double x)
    {
        const double y = c * x + s;
        s = x - c * y;
        return y;
    }
};

// Half-band 2x up- and down-sampler built from two polyphase branches of three allpass sections
// each. The up and down directions share the coefficients but keep separate states.
//
// Thread: audio thread only (render). Plain value: no allocation, no locks; copying it copies the
// state.
class Oversampler2x
{
  public:
    static constexpr std::size_t kSections = 3;
    using Chain = std::array<AllpassSection, kSections>;

    // Cleared states.
    Oversampler2x();

    // input[0..n) at the lower rate -> output[0..2n) at twice the rate (even phase from branch A,
    // odd from B). No gain factor is applied: a constant input settles at the same constant on both
    // phases.
    void upsample(const double* input, double* output, std::size_t n);

    // input[0..2n) at the higher rate -> output[0..n). The odd-phase branch reaches the output one
    // output sample later than the even one.
    void downsample(const double* input, double* output, std::size_t n);

    // Every section state and the branch delay back to 0; coefficients stay.
    void clear();

    const Chain& getUpA() const { return upA; }
    const Chain& getUpB() const { return upB; }
    const Chain& getDownA() const { return downA; }
    const Chain& getDownB() const { return downB; }
    double getDelay() const { return delay; }

  private:
    Chain upA{};
    Chain upB{};
    Chain downA{};
    Chain downB{};
    double delay = 0.0; // previous output of the down B branch
};

} // namespace varnolo
