// FilterDescription and EQDescription: the settings of one filter and one equaliser band of a
// region.
#pragma once

#include "tamsel/buffers/CCMap.h"
#include "tamsel/parser/OpcodeValue.h"

#include <cstdint>

namespace sfz
{
struct FilterDescription
{
    float cutoff{0.0f};    ///< Hz
    float resonance{0.0f}; ///< dB
    float gain{0.0f};      ///< dB
    float keytrack{0.0f};  ///< cents per key
    std::uint8_t keycenter{60};
    float veltrack{0.0f}; ///< cents
    CCMap<ModifierCurvePair> veltrackCC{};
    float random{0.0f}; ///< cents
    FilterShape type{FilterShape::lpf_2p};
};

struct EQDescription
{
    float bandwidth{1.0f};     ///< octaves
    float frequency{0.0f};     ///< Hz
    float gain{0.0f};          ///< dB
    float vel2frequency{0.0f}; ///< Hz
    float vel2gain{0.0f};      ///< dB
    EqShape type{EqShape::Peak};
};
} // namespace sfz
