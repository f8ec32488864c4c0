// The voice's built-in wave generators: the oscillators of `*sine`, `*saw`, `*square`,
// `*triangle` and of regions that play a file as a wavetable (with their unison, ring and
// frequency-modulation modes), and noise and silence. Audio thread; allocation-free, the second
// oscillator's block is borrowed from the buffer pool.
#include "tamsel/voice/Voice.h"

#include "tamsel/EngineResources.h"
#include "tamsel/buffers/BufferPool.h"
#include "tamsel/dsp/Cents.h"
#include "tamsel/region/Region.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace sfz
{
void Voice::startOscillators(const Region& region, const WavetableMulti* wave) noexcept
{
    const float phase = region.getPhase();
    oscillator_.setWavetable(wave);
    oscillator_.setSampleRate(sampleRate_);
    oscillator_.setPhase(phase - std::floor(phase));
    oscillatorRatios_.fill(1.0f);
    numOscillators_ = 1;
    oscillatorMode_ = region.oscillator_mode;
    oscillatorModDepth_ = std::clamp(region.oscillator_mod_depth, 0.0f, 1.0f);
    const float detune = std::isfinite(region.oscillator_detune) ? region.oscillator_detune : 0.0f;
    if (oscillatorMode_ == 0)
    {
        // Unison: `oscillator_multi` oscillators spread evenly over -detune..+detune cents.
        numOscillators_ = std::clamp(region.oscillator_multi, 1, maxOscillators);
        for (int k = 0; k < numOscillators_ && numOscillators_ > 1; ++k)
        {
            const float share =
                2.0f * static_cast<float>(k) / static_cast<float>(numOscillators_ - 1) - 1.0f;
            oscillatorRatios_[static_cast<std::size_t>(k)] = centsToRatio(share * detune);
        }
    }
    else
    {
        // Ring (mode 1) or frequency modulation (mode 2) by the same wave, `oscillator_detune`
        // cents away.
        numOscillators_ = 2;
        oscillatorRatios_[1] = centsToRatio(detune);
    }
    for (int k = 1; k < numOscillators_; ++k)
    {
        WavetableOscillator& extra = extraOscillators_[static_cast<std::size_t>(k - 1)];
        extra.setWavetable(wave);
        extra.setSampleRate(sampleRate_);
        extra.setPhase(phase - std::floor(phase));
    }
}

void Voice::renderGenerator(const AudioSpan<float>& out, Speeds speeds) noexcept
{
    const std::size_t frames = out.getNumFrames();
    float* left = out.getChannel(0);
    const std::size_t start =
        std::min<std::size_t>(static_cast<std::size_t>(initialDelay_), frames);
    initialDelay_ -= static_cast<int>(start);
    std::fill(left, left + start, 0.0f);
    const std::span<float> sound(left + start, frames - start);
    switch (generator_)
    {
    case Generator::Wave:
    {
        if (sound.empty())
            break;
        const float frequency = speeds.at(start);
        BufferPool::MonoLoan loan;
        if (numOscillators_ > 1)
            loan = resources_.getBufferPool().getBuffer(sound.size());
        if (numOscillators_ == 1 || !loan)
        {
            // One oscillator (or no room for more this block).
            oscillator_.process(frequency * oscillatorRatios_[0], sound);
            break;
        }
        const std::span<float> other = loan->first(sound.size());
        if (oscillatorMode_ == 2)
        {
            // The modulator moves the carrier's phase: full depth is a modulation index of 1
            // (the first side bands at J1(1) / J0(1) of the carrier).
            extraOscillators_[0].process(frequency * oscillatorRatios_[1], other);
            oscillator_.processPhaseModulated(frequency * oscillatorRatios_[0], other,
                                              oscillatorModDepth_, sound);
            break;
        }
        oscillator_.process(frequency * oscillatorRatios_[0], sound);
        if (oscillatorMode_ == 1)
        {
            extraOscillators_[0].process(frequency * oscillatorRatios_[1], other);
            const float depth = oscillatorModDepth_;
            for (std::size_t i = 0; i < sound.size(); ++i)
                sound[i] *= (1.0f - depth) + depth * other[i];
            break;
        }
        for (int k = 1; k < numOscillators_; ++k)
        {
            extraOscillators_[static_cast<std::size_t>(k - 1)].process(
                frequency * oscillatorRatios_[static_cast<std::size_t>(k)], other);
            for (std::size_t i = 0; i < sound.size(); ++i)
                sound[i] += other[i];
        }
        // Detuned copies add up like unrelated signals: the sum keeps the level of one.
        const float scale = 1.0f / std::sqrt(static_cast<float>(numOscillators_));
        for (float& v : sound)
            v *= scale;
        break;
    }
    case Generator::Noise:
        for (float& v : sound)
        {
            noiseState_ = noiseState_ * 1664525u + 1013904223u;
            v = static_cast<float>(static_cast<std::int32_t>(noiseState_)) * (1.0f / 2147483648.0f);
        }
        break;
    default:
        std::fill(sound.begin(), sound.end(), 0.0f);
        break;
    }
    position_ += static_cast<double>(sound.size());
}
} // namespace sfz
