/*
 * nxa::voice_effects::core::ModulationLFO: the block-rate LFO the tremolo, phaser and chorus
 * run, a SimpleLFO over the processor's rate with its own random generator. Once per block it
 * maps the stored "LFO shape" through the effect's table (a value outside 0..6 keeps the shape
 * in force), places the start phase on the very first block, and advances one block at 2^Rate
 * Hz, times tempo / 120 while the slot is tempo-synced. The tempo ratio is part of the LFO's
 * increment cache, so a synced LFO follows a tempo change on the next block.
 *
 * Threads: the owning effect's audio thread; nothing allocated.
 */
#pragma once

#include <cstdint>

#include <nxa/basic_blocks/dsp/RNG.h>
#include <nxa/basic_blocks/modulators/SimpleLFO.h>
#include <nxa/basic_blocks/params/ParamMetaData.h>

#include "nxa/voice_effects/core/EffectBlocks.h"

namespace nxa::voice_effects::core
{
/// The "LFO shape" choice of the modulation effects: integer 0..6, default 0.
inline nxa::basic_blocks::params::ParamMetaData modulationShapeParamMetaData()
{
    return nxa::basic_blocks::params::ParamMetaData()
        .withDiscreteValueMap({{0, "Sine"},
                               {1, "Triangle"},
                               {2, "Ramp Up"},
                               {3, "Ramp Down"},
                               {4, "Square"},
                               {5, "Noise"},
                               {6, "S&H"}},
                              true)
        .withName("LFO shape");
}

/// The LFO's own shape numbers for the stored choices: the phaser and chorus order, and the
/// tremolo's (whose gain falls as the LFO rises, so its ramps swap).
inline constexpr std::int32_t phaserShapeMap[7]{0, 3, 1, 2, 4, 5, 6};
inline constexpr std::int32_t tremoloShapeMap[7]{0, 3, 2, 1, 4, 5, 6};

template <typename Config> struct ModulationLFO
{
    static constexpr int blockSize{Config::blockSize};
    struct RateSource
    {
        double sampleRate{48000.0};
        double sampleRateInv{1.0 / 48000.0};
    };
    enum class StartRule
    {
        random,    // sine and triangle anywhere, the pulse at 0 or 0.5
        fullLevel, // the tremolo's one-channel start: at the lowest point of the wave
    };

    RateSource source;
    nxa::basic_blocks::dsp::RNG rng{
        nxa::basic_blocks::dsp::RNG::stateFromSeed(EffectRandom::seedNext())};
    nxa::basic_blocks::modulators::SimpleLFO<RateSource, blockSize> lfo{&source, &rng,
                                                                        &Config::powerOfTwoTable()};
    std::int32_t shape{0};
    bool started{false};

    /// One block; returns the LFO value at its end, in [-1, 1].
    template <typename Owner>
    float step(const Owner* owner, float rate, std::int32_t storedShape,
               const std::int32_t (&map)[7], StartRule rule) noexcept
    {
        if (static_cast<std::uint32_t>(storedShape) <= 6u)
            shape = map[storedShape];
        source.sampleRate = Config::getSampleRate(owner);
        source.sampleRateInv = Config::getSampleRateInv(owner);
        if (!started)
        {
            lfo.phase = startPhase(rule);
            started = true;
        }
        const double tempo = Config::getTempo(owner);
        const float ratio =
            Config::getIsTemposync(owner) && tempo > 0.0 ? static_cast<float>(tempo / 120.0) : 1.f;
        lfo.processBlock(rate, 0.f, shape, false, ratio, 0.f);
        return lfo.lastTarget;
    }

  private:
    double startPhase(StartRule rule) noexcept
    {
        const bool sineLike = shape == 0 || shape == 3;
        if (rule == StartRule::fullLevel)
            return sineLike ? 0.75 : shape == 4 ? 0.5 : 0.0;
        if (sineLike)
            return rng.unipolar();
        if (shape == 4)
            return rng.unipolar() < 0.5f ? 0.0 : 0.5;
        return 0.0;
    }
};
} // namespace nxa::voice_effects::core
