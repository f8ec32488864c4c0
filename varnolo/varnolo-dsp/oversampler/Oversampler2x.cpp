/*
 * Doubles or halves the sample rate by running two allpass chains at the lower rate, one for each
 * phase. Chain states and the branch delay carry over between calls, so the blocks of a stream
 * must arrive in order; clear() starts a new one.
 */
#include "oversampler/Oversampler2x.h"

namespace varnolo
{

namespace
{

constexpr std::array<double, Oversampler2x::kSections> kCoeffsA{0.036681502163648, 0.24803092158011,
                                                                0.64318462013648};
constexpr std::array<double, Oversampler2x::kSections> kCoeffsB{0.11037763476868, 0.42039930419088,
                                                                0.85464011270192};

Oversampler2x::Chain makeChain(const std::array<double, Oversampler2x::kSections>& coeffs)
{
    Oversampler2x::Chain chain{};
    for (std::size_t i = 0; i < coeffs.size(); ++i)
        chain[i].c = coeffs[i];
    return chain;
}

double runChain(Oversampler2x::Chain& chain, double x)
{
    for (auto& section : chain)
        x = section.process(x);
    return x;
}

} // namespace

Oversampler2x::Oversampler2x()
    : upA(makeChain(kCoeffsA)), upB(makeChain(kCoeffsB)), downA(makeChain(kCoeffsA)),
      downB(makeChain(kCoeffsB))
{
}

// The buffers must not overlap: in place, the first pass would overwrite input[1] before it is
// read.
void Oversampler2x::upsample(const double* input, double* output, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
    {
        const double x = input[i];
        output[2 * i] = runChain(upA, x);
        output[2 * i + 1] = runChain(upB, x);
    }
}

void Oversampler2x::downsample(const double* input, double* output, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
    {
        const double a = runChain(downA, input[2 * i]);
        const double b = runChain(downB, input[2 * i + 1]);
        // Each chain passes a constant at unity gain, so the sum is halved. The first output after
        // clear() has no odd-phase share, because delay is still 0.
        output[i] = 0.5 * (a + delay);
        delay = b;
    }
}

void Oversampler2x::clear()
{
    for (Chain* chain : {&upA, &upB, &downA, &downB})
        for (auto& section : *chain)
            section.s = 0.0;
    delay = 0.0;
}

} // namespace varnolo
