#include "SineShared.h"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vst3/helpers/Strings.h"

namespace sine_test
{
namespace
{
using vst3::ParameterInfo;

constexpr ParamDef kDefs[kParamCount] = {
    {kGain, "Gain", "Gain", "", 0, 0.5, ParameterInfo::kCanAutomate},
    {kOctave, "Octave", "Oct", "oct", 4, 0.5, ParameterInfo::kCanAutomate},
    {kSustain, "Sustain", "Sus", "", 1, 0.0,
     ParameterInfo::kCanAutomate | ParameterInfo::kIsHidden},
};

constexpr uint32_t kStateVersion = 1;

double clamp01(double v)
{
    return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

void putU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t getU32(const uint8_t* p)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(p[i]) << (8 * i);
    return v;
}

void putF64(uint8_t* p, double d)
{
    const auto v = std::bit_cast<uint64_t>(d);
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

double getF64(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= uint64_t(p[i]) << (8 * i);
    return std::bit_cast<double>(v);
}
} // namespace

std::span<const ParamDef> paramDefs()
{
    return kDefs;
}

const ParamDef* findParam(vst3::ParamID id)
{
    for (const ParamDef& s : kDefs)
        if (s.id == id)
            return &s;
    return nullptr;
}

double toPlain(vst3::ParamID id, double normalized)
{
    switch (id)
    {
    case kGain:
        return clamp01(normalized);
    case kOctave:
        return std::round(clamp01(normalized) * 4.0) - 2.0;
    case kSustain:
        return clamp01(normalized) >= 0.5 ? 1.0 : 0.0;
    default:
        return normalized;
    }
}

double toNormalized(vst3::ParamID id, double plain)
{
    switch (id)
    {
    case kGain:
        return clamp01(plain);
    case kOctave:
        return clamp01((std::round(plain) + 2.0) / 4.0);
    case kSustain:
        return plain >= 0.5 ? 1.0 : 0.0;
    default:
        return plain;
    }
}

bool formatValue(vst3::ParamID id, double normalized, vst3::String128 out)
{
    if (!findParam(id) || !std::isfinite(normalized))
        return false;
    char text[32];
    const double plain = toPlain(id, normalized);
    switch (id)
    {
    case kGain:
        std::snprintf(text, sizeof text, "%.2f", plain);
        break;
    case kOctave:
        std::snprintf(text, sizeof text, plain > 0 ? "+%d" : "%d", static_cast<int>(plain));
        break;
    default:
        std::snprintf(text, sizeof text, "%s", plain >= 0.5 ? "On" : "Off");
        break;
    }
    vst3::toString128(text, out);
    return true;
}

std::optional<double> parseValue(vst3::ParamID id, std::string_view text)
{
    const std::string s(trim(text));
    if (s.empty())
        return std::nullopt;
    switch (id)
    {
    case kGain:
    case kOctave:
    {
        errno = 0;
        char* end = nullptr;
        const double v = std::strtod(s.c_str(), &end);
        if (errno != 0 || end != s.c_str() + s.size() || !std::isfinite(v))
            return std::nullopt;
        if (id == kGain)
            return v >= 0.0 && v <= 1.0 ? std::optional<double>(v) : std::nullopt;
        if (v != std::round(v) || v < -2.0 || v > 2.0)
            return std::nullopt;
        return toNormalized(kOctave, v);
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

void encodeState(const State& state, uint8_t (&out)[kStateSize])
{
    std::memcpy(out, "SINE", 4);
    putU32(out + 4, kStateVersion);
    putF64(out + 8, state.gain);
    putF64(out + 16, state.octave);
}

std::optional<State> decodeState(const uint8_t* bytes, size_t size)
{
    if (!bytes || size != kStateSize || std::memcmp(bytes, "SINE", 4) != 0 ||
        getU32(bytes + 4) != kStateVersion)
        return std::nullopt;
    State s{getF64(bytes + 8), getF64(bytes + 16)};
    const auto valid = [](double v) { return std::isfinite(v) && v >= 0.0 && v <= 1.0; };
    if (!valid(s.gain) || !valid(s.octave))
        return std::nullopt;
    return s;
}

double noteFrequency(int pitch, int octaveShift)
{
    return 440.0 * std::exp2((pitch - 69) / 12.0 + octaveShift);
}

} // namespace sine_test
