/*
 * Builds the parameter table for the two output layouts and turns values into display text and
 * back. Each table is made once and handed out as a span, so callers share the same entries.
 * formatValue and parseValue must stay in step: what one prints, such as "4x", "Off" or a plain
 * number, the other has to read.
 */
#include "plugin-core/TamselParameters.h"

#include "vst3/helpers/Strings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace tamsel
{
namespace
{
std::vector<ParamDef> buildDefs(int outputChannels)
{
    // The three numbers of a row are the low end, the high end and the default in plain units; the
    // three flags are integer, hidden and read-only. The output count has its default as its only
    // source of the channel number, hence the function's argument.
    std::vector<ParamDef> defs = {
        {kParamVolume, "Volume", "Volume", "dB", -60.0, 6.0, 0.0, false, false, false},
        {kParamPolyphony, "Polyphony", "Voices", "", 1.0, 256.0, 64.0, true, false, false},
        {kParamOversampling, "Oversampling", "Oversmp", "", 0.0, 3.0, 0.0, true, false, false},
        {kParamPreloadSize, "Preload size", "Preload", "frames", 1024.0, 65536.0, 8192.0, true,
         false, false},
        {kParamScalaRootKey, "Scala root key", "Root key", "", 0.0, 127.0, 60.0, true, false,
         false},
        {kParamTuningFrequency, "Tuning frequency", "Tuning", "Hz", 300.0, 500.0, 440.0, false,
         false, false},
        {kParamStretchTuning, "Stretched tuning", "Stretch", "", 0.0, 1.0, 0.0, false, false,
         false},
        {kParamSampleQuality, "Sample quality", "Smp qual", "", 0.0, 10.0, 2.0, true, false, false},
        {kParamOscillatorQuality, "Oscillator quality", "Osc qual", "", 0.0, 3.0, 1.0, true, false,
         false},
        {kParamFreewheelingSampleQuality, "Freewheeling sample quality", "FW smp q", "", 0.0, 10.0,
         10.0, true, false, false},
        {kParamFreewheelingOscillatorQuality, "Freewheeling oscillator quality", "FW osc q", "",
         0.0, 3.0, 3.0, true, false, false},
        {kParamSustainCancelsRelease, "Sustain cancels release", "Sus canc", "", 0.0, 1.0, 0.0,
         true, false, false},
        {kParamPitchBend, "Pitch bend", "Bend", "", -1.0, 1.0, 0.0, false, true, false},
        {kParamChannelAftertouch, "Channel aftertouch", "Aftertch", "", 0.0, 1.0, 0.0, false, true,
         false},
        {kParamOutputCount, "Output count", "Outputs", "", 0.0, 16.0, double(outputChannels), true,
         false, true},
    };
    // The levels take ids 16 to 31, directly below no other entry: the controllers start at 1024.
    for (int n = 0; n < kNumOutputLevels; ++n)
        defs.push_back({kParamOutputLevel0 + std::uint32_t(n), "Output level " + std::to_string(n),
                        "Level " + std::to_string(n), "", 0.0, 1.0, 0.0, false, false, true});
    for (int cc = 0; cc < kNumControllers; ++cc)
        defs.push_back({kParamController0 + std::uint32_t(cc), "CC " + std::to_string(cc),
                        "CC " + std::to_string(cc), "", 0.0, 1.0, defaultControllerValue(cc), false,
                        false, false});
    return defs;
}

} // namespace

std::span<const ParamDef> paramDefs(int outputChannels)
{
    // Function-local statics are built on the first call, even if threads race for it, and live
    // until the program ends, so the spans stay valid.
    static const std::vector<ParamDef> stereo = buildDefs(2);
    // Sixteen channels make eight stereo outputs. A request for more than two channels gets this
    // table.
    static const std::vector<ParamDef> eight = buildDefs(16);
    return outputChannels > 2 ? std::span<const ParamDef>(eight)
                              : std::span<const ParamDef>(stereo);
}

float defaultControllerValue(int cc)
{
    // These are the MIDI numbers for channel volume (7), pan (10) and expression (11). 100/127 is
    // about 0.787, and 0.5 is the centre.
    switch (cc)
    {
    case 7:
        return 100.0f / 127.0f;
    case 10:
        return 0.5f;
    case 11:
        return 1.0f;
    default:
        return 0.0f;
    }
}

std::string formatValue(const ParamDef& def, double normalized)
{
    const double plain = toPlain(def, normalized);
    char text[64];
    // The plain value is an exponent: 3 gives 1 << 3 and prints "8x". This and the switch are
    // integer parameters as well, so both must be tested before the general integer case.
    if (def.id == kParamOversampling)
        std::snprintf(text, sizeof text, "%dx", 1 << int(plain));
    else if (def.id == kParamSustainCancelsRelease)
        std::snprintf(text, sizeof text, "%s", plain >= 0.5 ? "On" : "Off");
    else if (def.integer)
        std::snprintf(text, sizeof text, "%d", int(plain));
    else if (def.id == kParamVolume || def.id == kParamTuningFrequency)
        std::snprintf(text, sizeof text, "%.1f", plain);
    else
        std::snprintf(text, sizeof text, "%.3f", plain);
    return text;
}

std::optional<double> parseValue(const ParamDef& def, std::string_view input)
{
    std::string text(vst3::trimBlanks(input));
    // Other texts for the switch fall through to the number parser, so "1" and "0" work too.
    if (def.id == kParamSustainCancelsRelease)
    {
        if (text == "On" || text == "on")
            return 1.0;
        if (text == "Off" || text == "off")
            return 0.0;
    }
    // Only a text with the suffix is read as a factor; a bare number is taken as the exponent, so
    // "2" means the same as "4x".
    if (def.id == kParamOversampling && !text.empty() && (text.back() == 'x' || text.back() == 'X'))
    {
        text.pop_back();
        char* end = nullptr;
        const long factor = std::strtol(text.c_str(), &end, 10);
        if (text.empty() || *end != '\0')
            return std::nullopt;
        // "4x" matches 1 << 2 and yields the normalised form of 2. "3x" matches no power and is
        // refused.
        for (int n = 0; n <= 3; ++n)
            if (factor == (1L << n))
                return toNormalized(def, n);
        return std::nullopt;
    }
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    const double plain = std::strtod(text.c_str(), &end);
    const std::string_view rest = vst3::trimBlanks(end);
    // Refuses text without a number, "nan" and "inf", and any trailing word but the parameter's
    // own unit: "-6 dB" is a volume, "-6 Hz" is not. A finite number beyond the range is clamped
    // by toNormalized, so "20 dB" becomes 6 dB.
    if (end == text.c_str() || !std::isfinite(plain) || (!rest.empty() && rest != def.units))
        return std::nullopt;
    return toNormalized(def, plain);
}
} // namespace tamsel
