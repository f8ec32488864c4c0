/*
 * Sets up the piano's parameters with their ranges and defaults, and converts the float ones to
 * and from text. The constructor gives each float parameter a unit, a formatter and a parser; the
 * formatters leave the unit out, while the parsers accept text with or without it.
 */
#include "PianoParams.h"

#include "framework/Text.h"

#include <cmath>
#include <cstdio>

namespace varnolo
{

namespace
{
constexpr std::string_view kTimes = "\xC3\x97"; // "×"

framework::FloatParam::Options percentOptions()
{
    return {" %", &PianoParams::percentText, &PianoParams::percentValue};
}
} // namespace

PianoParams::PianoParams()
    : volume("volume", "Volume", 0.0f, 1.0f, 0.8f, percentOptions()),
      tremDepth("trem_depth", "Tremolo Depth", 0.0f, 1.0f, 0.5f, percentOptions()),
      speaker("speaker", "Speaker Character", 0.0f, 1.0f, 0.0f, percentOptions()),
      mlp("mlp", "MLP Corrections", false), noiseEnable("noise_enable", "Authentic Noise", false),
      noiseGain("noise_gain", "Noise Level", 0.0f, 30.0f, 1.0f,
                {std::string(kTimes), &noiseText, &noiseValue})
{
}

// The pointers refer to members of this object, so they are valid only while it lives.
// PianoPlugin::prepareRestore relies on volume, tremDepth and speaker being the first three.
std::vector<framework::Param*> PianoParams::all()
{
    return {&volume, &tremDepth, &speaker, &mlp, &noiseEnable, &noiseGain};
}

std::string PianoParams::percentText(float value)
{
    char text[32];
    // Rounds to a whole percent, so 0.804 becomes "80" and reads back as 0.8.
    std::snprintf(text, sizeof text, "%.0f", double(value) * 100.0);
    return text;
}

std::optional<float> PianoParams::percentValue(std::string_view text)
{
    // Every trailing "%" and blank goes; the rest must read as a number.
    while (!text.empty() && (text.back() == '%' || text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    const auto number = framework::text::parseFloat(text);
    if (!number)
        return std::nullopt;
    // No clamping here: "150 %" gives 1.5.
    return float(double(*number) / 100.0);
}

std::string PianoParams::noiseText(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", double(value));
    return text;
}

std::optional<float> PianoParams::noiseValue(std::string_view text)
{
    // Blanks at both ends go, then every trailing "×"; a blank before the "×" stays and makes
    // the text unreadable.
    text = framework::text::trim(text);
    // The sign is two bytes long, so it is compared and removed whole; the size test keeps the
    // subtraction from wrapping on shorter text.
    while (text.size() >= kTimes.size() && text.substr(text.size() - kTimes.size()) == kTimes)
        text.remove_suffix(kTimes.size());
    return framework::text::parseFloat(text);
}

} // namespace varnolo
