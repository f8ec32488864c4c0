#include "dsp/processor/processor_registry.h"

#include <array>

namespace klvn::dsp::processor
{
namespace
{
// The delays, reverbs and generators start partly wet; every other type fully processed.
constexpr std::array<float, processorTypeCount> defaultMixes = []
{
    std::array<float, processorTypeCount> m{};
    for (auto& v : m)
        v = 1.f;
    m[42] = 0.3f;   // Simple Delay
    m[46] = 0.333f; // Reverb 1
    m[47] = 0.333f; // Reverb 2
    m[48] = 0.333f; // Dual Delay
    m[50] = 0.5f;   // Virtual Analog
    m[51] = 0.5f;   // Sine +
    m[52] = 0.5f;   // Tilt Noise
    m[53] = 0.5f;   // Correlated Noise
    return m;
}();
} // namespace

float getProcessorDefaultMix(ProcessorType type) noexcept
{
    if (type < 0 || type >= processorTypeCount)
        return 1.f;
    return defaultMixes[static_cast<std::size_t>(type)];
}
} // namespace klvn::dsp::processor
