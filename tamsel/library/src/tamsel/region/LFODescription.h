/*
 * LFODescription: one LFO of a region: frequency (or beats when synced), start phase, delay and
 * fade-in with their per-controller changes, a repeat count, an optional step sequence and its
 * sub-oscillators, and the keys of its frequency, beats and phase modulation targets.
 */
#pragma once

#include "tamsel/buffers/CCMap.h"
#include "tamsel/modulation/ModKey.h"

#include <optional>
#include <vector>

namespace sfz
{
struct LFODescription
{
    struct Sub
    {
        int wave{0};
        float offset{0.0f};
        float ratio{1.0f};
        float scale{1.0f};
    };

    LFODescription() : sub(1) {}

    float freq{0.0f}; ///< Hz
    float beats{0.0f};
    float phase0{0.0f}; ///< 0..1
    CCMap<float> phaseCC{};
    float delay{0.0f}; ///< seconds
    CCMap<float> delayCC{};
    float fade{0.0f}; ///< seconds
    CCMap<float> fadeCC{};
    int count{0};
    std::optional<std::vector<float>> seq;
    std::vector<Sub> sub;
    ModKey beatsKey{};
    ModKey freqKey{};
    ModKey phaseKey{};
};
} // namespace sfz
