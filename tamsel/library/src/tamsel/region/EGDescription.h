/*
 * EGDescription: the settings of one classic envelope of a region (amplitude, pitch or filter):
 * delay, attack, hold, decay, sustain and release with a start level, their velocity amounts
 * and their per-controller changes. Times are in seconds, start and sustain are fractions.
 */
#pragma once

#include "tamsel/buffers/CCMap.h"

namespace sfz
{
struct EGDescription
{
    float attack{0.0f};
    float decay{0.0f};
    float delay{0.0f};
    float hold{0.0f};
    float release{0.0f};
    float start{0.0f};
    float sustain{1.0f};
    float depth{0.0f};
    float vel2attack{0.0f};
    float vel2decay{0.0f};
    float vel2delay{0.0f};
    float vel2hold{0.0f};
    float vel2release{0.0f};
    float vel2sustain{0.0f};
    float vel2depth{0.0f};

    CCMap<ModifierCurvePair> ccAttack{};
    CCMap<ModifierCurvePair> ccDecay{};
    CCMap<ModifierCurvePair> ccDelay{};
    CCMap<ModifierCurvePair> ccHold{};
    CCMap<ModifierCurvePair> ccRelease{};
    CCMap<ModifierCurvePair> ccStart{};
    CCMap<ModifierCurvePair> ccSustain{};

    bool dynamic{false};
};
} // namespace sfz
