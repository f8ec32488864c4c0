#pragma once
// The electric piano's six parameters, in the order hosts list them (also the order of the
// framework's id map). Values are plain: the three percent parameters 0..1, the noise level
// 0..30, the switches on/off. Any thread may read them; the framework writes them.

#include "framework/Param.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnolo
{

struct PianoParams
{
    PianoParams();

    framework::FloatParam volume;
    framework::FloatParam tremDepth;
    framework::FloatParam speaker;
    framework::BoolParam mlp;
    framework::BoolParam noiseEnable;
    framework::FloatParam noiseGain;

    std::vector<framework::Param*> all();

    // Text conversions of the parameters, without their units.
    static std::string percentText(float value);                     // 0.8 -> "80"
    static std::optional<float> percentValue(std::string_view text); // "80 %" -> 0.8
    static std::string noiseText(float value);                       // 1 -> "1.0"
    static std::optional<float> noiseValue(std::string_view text);   // " 2.5×" -> 2.5
};

} // namespace varnolo
