/*
 * Plays wavetables through an oscillator and measures the result with single-bin Fourier sums,
 * comparing harmonic levels with those of the ideal waveforms. The same path serves the standard
 * waves and waves built from a loader's samples. The cache tests count loader calls to show when a
 * wave is reused, refused or forgotten.
 */
#include "Measure.h"

#include "tamsel/dsp/Wavetables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace sfz;

namespace
{
// Both the oscillator and the Fourier sum use this rate; with two different rates the sum would
// look at the wrong frequency.
constexpr float rate = 48000.0f;

// Renders in blocks of 256 with one oscillator, so its phase has to run on across block edges. The
// last block takes what is left: 24000 frames end with a block of 192.
std::vector<float> play(const WavetableMulti& wave, float frequency, std::size_t frames)
{
    WavetableOscillator oscillator;
    oscillator.setSampleRate(rate);
    oscillator.setWavetable(&wave);
    std::vector<float> out(frames);
    for (std::size_t start = 0; start < frames; start += 256)
        oscillator.process(frequency, std::span<float>(out).subspan(
                                          start, std::min<std::size_t>(256, frames - start)));
    return out;
}

/// Amplitude of the component at `frequency` (single-bin Fourier sum).
double amplitudeAt(const std::vector<float>& signal, double frequency)
{
    // The signal should hold a whole number of cycles of the frequency, or neighbouring components
    // leak into the sum. One second holds 440 cycles of 440 Hz, and half a second 3500 of 7 kHz.
    // The factor 2 / size makes a unit sine read 1; the size is a divisor, so the signal must not
    // be empty.
    double c = 0.0, s = 0.0;
    for (std::size_t i = 0; i < signal.size(); ++i)
    {
        const double angle = 2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate;
        c += signal[i] * std::cos(angle);
        s += signal[i] * std::sin(angle);
    }
    return 2.0 * std::hypot(c, s) / static_cast<double>(signal.size());
}
} // namespace

TEST(Wavetables, StandardWavesPlayAtPitchWithTheirShapes)
{
    WavetableCache cache;
    const std::size_t frames = 48000;
    for (StandardWave wave :
         {StandardWave::Sine, StandardWave::Triangle, StandardWave::Saw, StandardWave::Square})
    {
        // Adds the wave's number to a failure's message, since all four share these checks.
        SCOPED_TRACE(static_cast<unsigned>(wave));
        const auto out = play(cache.getStandardWave(wave), 440.0f, frames);
        EXPECT_NEAR(dsptest::zeroCrossingFrequency(out, rate), 440.0, 0.5);
        const double fundamental = amplitudeAt(out, 440.0);
        switch (wave)
        {
        case StandardWave::Sine:
            EXPECT_NEAR(fundamental, 1.0, 0.01);
            EXPECT_LT(amplitudeAt(out, 880.0), 1e-3);
            break;
        case StandardWave::Triangle: // odd harmonics falling as 1/n^2
            EXPECT_NEAR(amplitudeAt(out, 1320.0) / fundamental, 1.0 / 9.0, 0.01);
            EXPECT_LT(amplitudeAt(out, 880.0), 1e-3);
            break;
        case StandardWave::Saw: // every harmonic, falling as 1/n
            EXPECT_NEAR(amplitudeAt(out, 880.0) / fundamental, 0.5, 0.01);
            EXPECT_NEAR(amplitudeAt(out, 1320.0) / fundamental, 1.0 / 3.0, 0.01);
            break;
        case StandardWave::Square: // odd harmonics falling as 1/n, peak near 1
            EXPECT_NEAR(amplitudeAt(out, 1320.0) / fundamental, 1.0 / 3.0, 0.01);
            EXPECT_LT(amplitudeAt(out, 880.0), 1e-3);
            // An ideal square between -1 and 1 has an RMS of exactly 1; the missing upper
            // harmonics and their ripple need the tolerance.
            EXPECT_NEAR(dsptest::rms(out), 1.0, 0.05);
            break;
        }
    }
}

TEST(Wavetables, HighNotesAreBandLimited)
{
    // A 7 kHz saw at 48 kHz: its 7th harmonic (49 kHz) would alias to 1 kHz; the table chosen
    // for that pitch keeps only harmonics below Nyquist.
    WavetableCache cache;
    const auto out = play(cache.getStandardWave(StandardWave::Saw), 7000.0f, 24000);
    const double fundamental = amplitudeAt(out, 7000.0);
    EXPECT_GT(fundamental, 0.5);
    EXPECT_LT(amplitudeAt(out, 1000.0) / fundamental, 1e-3);
    EXPECT_LT(amplitudeAt(out, 6000.0) / fundamental, 1e-3); // the 6th (42 kHz) would fold to 6 kHz
    // The ideal ratio is 0.5. This guards against passing the alias checks by dropping every
    // overtone.
    EXPECT_GT(amplitudeAt(out, 14000.0) / fundamental, 0.4); // the 2nd harmonic is kept
}

TEST(Wavetables, FileWavesAreBuiltOnceKeptByNameAndForgottenOnClear)
{
    WavetableCache cache;
    int loads = 0;
    // One cycle of 600 samples: fundamental plus a third harmonic at half amplitude.
    auto loader = [&]() -> std::optional<std::vector<float>>
    {
        // Counts the calls, so the test can tell a cached wave from one built again.
        ++loads;
        std::vector<float> cycle(600);
        for (std::size_t i = 0; i < cycle.size(); ++i)
        {
            const double x = 2.0 * std::numbers::pi * static_cast<double>(i) / 600.0;
            cycle[i] = static_cast<float>(std::sin(x) + 0.5 * std::sin(3.0 * x));
        }
        return cycle;
    };
    auto wave = cache.getOrCreateFileWave("cycle.wav", loader);
    ASSERT_NE(wave, nullptr);
    // The same name must give the very same object, not an equal copy, and the loader must not run
    // a second time.
    EXPECT_EQ(cache.getOrCreateFileWave("cycle.wav", loader).get(), wave.get());
    EXPECT_EQ(loads, 1);
    const auto out = play(*wave, 220.0f, 48000);
    EXPECT_NEAR(amplitudeAt(out, 220.0), 1.0, 0.01);
    EXPECT_NEAR(amplitudeAt(out, 660.0), 0.5, 0.01);
    EXPECT_LT(amplitudeAt(out, 440.0), 1e-3);

    // Files that give nothing or garbage give no wave and are not kept.
    EXPECT_EQ(cache.getOrCreateFileWave("missing.wav",
                                        [] { return std::optional<std::vector<float>>{}; }),
              nullptr);
    EXPECT_EQ(cache.getOrCreateFileWave("short.wav",
                                        [] { return std::optional(std::vector<float>{0.5f}); }),
              nullptr);
    EXPECT_EQ(
        cache.getOrCreateFileWave("nan.wav",
                                  [] {
                                      return std::optional(std::vector<float>{0.0f, NAN, 1.0f});
                                  }),
        nullptr);
    EXPECT_EQ(cache.numFileWaves(), 1u);

    cache.clear();
    EXPECT_EQ(cache.numFileWaves(), 0u);
    // After the clear the name is unknown again, so the loader runs a second time.
    EXPECT_NE(cache.getOrCreateFileWave("cycle.wav", loader), nullptr);
    EXPECT_EQ(loads, 2);
    // 4800 frames at 48 kHz hold ten whole cycles of 100 Hz, which the amplitude sum needs.
    EXPECT_NEAR(amplitudeAt(play(cache.getStandardWave(StandardWave::Sine), 100.0f, 4800), 100.0),
                1.0,
                0.01); // standard waves survive a clear
}
