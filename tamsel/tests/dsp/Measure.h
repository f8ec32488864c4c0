// Measurements on rendered audio shared by the DSP tests.
#pragma once

#include <cmath>
#include <cstddef>
#include <numbers>
#include <span>
#include <vector>

namespace dsptest
{
inline std::vector<float> sine(float frequency, float sampleRate, std::size_t frames,
                               float amplitude = 1.0f)
{
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i)
        out[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency *
                                                         static_cast<double>(i) / sampleRate));
    return out;
}

inline double rms(std::span<const float> signal)
{
    double sum = 0.0;
    for (float v : signal)
        sum += static_cast<double>(v) * v;
    return signal.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(signal.size()));
}

inline double toDb(double ratio)
{
    return 20.0 * std::log10(std::max(ratio, 1e-12));
}

/// Gain in dB of a processor at one frequency: a sine is run through it and the level of the
/// second half (after the transient) is compared with the input's.
template <class Process>
double gainAt(float frequency, float sampleRate, Process process, std::size_t frames = 0)
{
    if (frames == 0)
        frames =
            static_cast<std::size_t>(std::max(sampleRate / 2.0f, 40.0f * sampleRate / frequency));
    std::vector<float> in = sine(frequency, sampleRate, frames);
    std::vector<float> out(frames);
    process(in.data(), out.data(), static_cast<unsigned>(frames));
    const std::size_t half = frames / 2;
    return toDb(rms(std::span<const float>(out).subspan(half)) /
                rms(std::span<const float>(in).subspan(half)));
}

/// Frequency estimated from the rising zero crossings of a signal.
inline double zeroCrossingFrequency(std::span<const float> signal, float sampleRate)
{
    double first = -1.0, last = -1.0;
    int count = 0;
    for (std::size_t i = 1; i < signal.size(); ++i)
    {
        if (signal[i - 1] < 0.0f && signal[i] >= 0.0f)
        {
            const double t = static_cast<double>(i - 1) +
                             signal[i - 1] / static_cast<double>(signal[i - 1] - signal[i]);
            if (first < 0.0)
                first = t;
            else
                ++count;
            last = t;
        }
    }
    if (count == 0)
        return 0.0;
    return sampleRate * count / (last - first);
}
} // namespace dsptest
