/*
 * Holds the one parameter table and the conversions built on it: values to and from display text,
 * the saved state to and from bytes, and MIDI notes to frequencies. The functions keep no state,
 * so processor and controller can both call them. Text and records are checked in full, and a bad
 * one yields an empty result instead of a partly filled one.
 */
#include "SineShared.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vst3/helpers/Records.h"
#include "vst3/helpers/Strings.h"

namespace sine_test
{
namespace
{
// Row order must follow the ParamId values, because paramDef uses the id as the index.
const vst3::ParamDef kDefs[kParamCount] = {
    {kGain, "Gain", "Gain", "", 0.0, 1.0, 0.5, false, false, false},
    {kOctave, "Octave", "Oct", "oct", -2.0, 2.0, 0.0, true, false, false},
    {kSustain, "Sustain", "Sus", "", 0.0, 1.0, 0.0, true, true, false},
};

constexpr char kMagic[] = "SINE";
constexpr uint32_t kStateVersion = 1;
} // namespace

std::span<const vst3::ParamDef> paramDefs()
{
    return kDefs;
}

const vst3::ParamDef& paramDef(ParamId id)
{
    return kDefs[id];
}

bool formatValue(vst3::ParamID id, double normalized, vst3::String128 out)
{
    const vst3::ParamDef* def = vst3::findParam(paramDefs(), id);
    if (!def || !std::isfinite(normalized))
        return false;
    char text[32];
    const double plain = vst3::toPlain(*def, normalized);
    switch (id)
    {
    case kGain:
        std::snprintf(text, sizeof text, "%.2f", plain);
        break;
    case kOctave:
        // Only positive shifts get a sign, giving "-1", "0" and "+1".
        std::snprintf(text, sizeof text, plain > 0 ? "+%d" : "%d", static_cast<int>(plain));
        break;
    default:
        // Only Sustain gets here, as findParam has already turned unknown ids away. The 0.5
        // threshold is the one applyParam uses.
        std::snprintf(text, sizeof text, "%s", plain >= 0.5 ? "On" : "Off");
        break;
    }
    vst3::toString128(text, out);
    return true;
}

std::optional<double> parseValue(vst3::ParamID id, std::string_view text)
{
    const std::string s(vst3::trimBlanks(text));
    if (s.empty())
        return std::nullopt;
    switch (id)
    {
    case kGain:
    case kOctave:
    {
        // strtod sets errno on a range error but never clears it, so an old error would otherwise
        // refuse good text.
        errno = 0;
        char* end = nullptr;
        const double v = std::strtod(s.c_str(), &end);
        // The end check refuses trailing characters, as in "0.5x", and the finite check refuses
        // "inf" and "nan", which strtod accepts.
        if (errno != 0 || end != s.c_str() + s.size() || !std::isfinite(v))
            return std::nullopt;
        if (id == kGain)
            return v >= 0.0 && v <= 1.0 ? std::optional<double>(v) : std::nullopt;
        // Octaves must be whole: "+1" passes, "1.5" does not.
        if (v != std::round(v) || v < -2.0 || v > 2.0)
            return std::nullopt;
        return vst3::toNormalized(paramDef(kOctave), v);
    }
    case kSustain:
        if (s == "On")
            return 1.0;
        if (s == "Off")
            return 0.0;
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

std::vector<uint8_t> encodeState(const State& state)
{
    // Field order and widths must match decodeState: 4 + 4 + 8 + 8 bytes make kStateSize.
    vst3::RecordWriter out;
    out.bytes(kMagic, 4);
    out.u32(kStateVersion);
    out.f64(state.gain);
    out.f64(state.octave);
    return out.take();
}

std::optional<State> decodeState(std::span<const uint8_t> bytes)
{
    vst3::RecordReader in(bytes);
    std::string magic;
    uint32_t version = 0;
    State s;
    // The reads run left to right and stop at the first failure; atEnd refuses a record with bytes
    // left over.
    if (!in.bytes(magic, 4, "the magic") || magic != kMagic || !in.u32(version) ||
        version != kStateVersion || !in.f64(s.gain) || !in.f64(s.octave) || !in.atEnd())
        return std::nullopt;
    const auto valid = [](double v) { return std::isfinite(v) && v >= 0.0 && v <= 1.0; };
    if (!valid(s.gain) || !valid(s.octave))
        return std::nullopt;
    return s;
}

double noteFrequency(int pitch, int octaveShift)
{
    // Twelve semitones double the frequency: note 57 with a shift of +1 gives exponent -1 + 1 = 0,
    // so 440 Hz.
    return 440.0 * std::exp2((pitch - 69) / 12.0 + octaveShift);
}

} // namespace sine_test
