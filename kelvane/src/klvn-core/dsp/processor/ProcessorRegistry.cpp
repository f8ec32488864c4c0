#include "dsp/processor/ProcessorRegistry.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <utility>

namespace klvn::dsp::processor
{
namespace
{
struct TypeInfo
{
    std::string_view displayName;
    std::string_view streamingName;
    std::string_view displayGroup;
    std::string_view effectName;
    int16_t streamingVersion;
    int8_t floatParams;
    int8_t intParams;
    bool groupOnly;
};

// clang-format off
constexpr std::array<TypeInfo, processorTypeCount> types{{
    {"None", "none", "none", "None", 0, 0, 0, false},
    {"Fast SVF", "filt-cytomic", "Filters", "Vudaviz++ Fast SVF", 1, 4, 5, false},
    {"Fast SVF (24db)", "filt-cytomic-cascade", "Filters", "Vudaviz++ Cascade SVF", 1, 4, 5, false},
    {"Static Phaser", "filt-statph", "Filters", "Static Phaser", 2, 5, 2, false},
    {"error", "error", "error", "", 0, 0, 0, false},
    {"Dorvel Classic", "dorvelclassic", "Filters", "Vudaviz++ Dorvel Classic", 1, 4, 5, false},
    {"K35", "k35", "Filters", "Vudaviz++ K35", 1, 4, 5, false},
    {"Linear Ladder", "diodeladder", "Filters", "Vudaviz++ Diode Ladder", 1, 4, 5, false},
    {"Tripole", "tripole", "Filters", "Vudaviz++ Tri-pole", 1, 4, 5, false},
    {"OB-Xd 4-Pole", "obxd-4pole", "Filters", "Vudaviz++ OB-Xd 4-pole", 1, 4, 5, false},
    {"OB-Xd Xpander", "obxd-Xpander", "Filters", "Vudaviz++ OB-Xd Xpander", 1, 4, 5, false},
    {"Cutoff Warp", "cutoffwarp", "Filters", "Vudaviz++ Cutoff Warp", 1, 4, 5, false},
    {"Resonance Warp", "reswarp", "Filters", "Vudaviz++ Resonance Warp", 1, 4, 5, false},
    {"Vintage Ladder", "vintageladder", "Filters", "Vudaviz++ Vintage Ladder", 1, 4, 5, false},
    {"Sample & Hold", "SnH", "Filters", "Vudaviz++ Sample & Hold", 1, 4, 5, false},
    {"Comb", "Comb", "Resonators", "Vudaviz++ Comb", 1, 4, 5, false},
    {"Utility Filter", "util-filt", "Filters", "Utility Filter", 2, 8, 0, false},
    {"error", "error", "error", "", 0, 0, 0, false},
    {"Tremolo", "tremolo", "Modulation", "Tremolo", 1, 4, 3, false},
    {"Phaser", "modulated-phaser", "Modulation", "Phaser", 1, 6, 2, false},
    {"Shepard Phaser", "shepard", "Modulation", "Shepard Phaser", 1, 4, 2, false},
    {"Chorus", "voice-chorus", "Modulation", "Chorus", 1, 4, 2, false},
    {"Circle Flanger", "voice-flanger", "Modulation", "VoiceFlanger", 1, 4, 3, false},
    {"Volume & Pan", "volume-pan", "Utility", "Vol/Pan Utility", 1, 2, 0, false},
    {"Stereo Tool", "stereo-tool", "Utility", "Stereo Tool", 1, 4, 0, false},
    {"Gain Matrix", "gain-matrix", "Utility", "Gain Matrix", 1, 4, 0, false},
    {"Compressor", "compressor", "Dynamics", "Compressor", 1, 7, 1, false},
    {"Auto Wah", "autowah", "Dynamics", "Auto Wah", 1, 5, 1, false},
    {"String Resonator", "stringex-fx", "Resonators", "String Resonator", 1, 8, 2, false},
    {"3op Phase Mod", "3op-pm", "Generators", "3op Phase Mod", 1, 9, 0, false},
    {"Tetrad Resonator", "four-voice-resonator", "Resonators", "FourVoiceResonator", 1, 2, 5, false},
    {"3 Band Parametric", "eq-parm-3band", "EQ", "EQNBand", 2, 9, 0, false},
    {"6 Band Graphic", "eq-grp-6", "EQ", "6 Band Graphic", 1, 6, 0, false},
    {"Morph", "eq-morph", "Filters", "Morph", 1, 5, 2, false},
    {"Tilt EQ", "eq-tilt", "EQ", "Tilt EQ", 1, 2, 0, false},
    {"Bitcrusher", "bit-crusher-fx", "Distortion", "BitCrusher", 1, 5, 2, false},
    {"Slewer", "slewer-fx", "Distortion", "Slewer", 1, 7, 0, false},
    {"Microgate", "micro-gate-fx", "Delay", "MicroGate", 1, 4, 0, false},
    {"Ring Mod", "ringmod-fx", "Audio Rate Mod", "Ring Mod", 2, 1, 0, false},
    {"WaveShaper", "waveshaper-fx", "Distortion", "WaveShaper", 1, 5, 1, false},
    {"Freqshift Mod", "pitchring-fx", "Audio Rate Mod", "Freqshift Mod", 1, 3, 1, false},
    {"Widener", "fxstereo-fx", "Utility", "Widener", 1, 3, 0, false},
    {"Simple Delay", "simpdel-fx", "Delay", "Simple Delay", 1, 6, 1, false},
    {"FM Filter", "filt-fm", "Audio Rate Mod", "FM Filter", 2, 5, 2, false},
    {"Noise AM", "noise-am", "Audio Rate Mod", "Noise AM", 1, 3, 2, false},
    {"Phase Mod", "osc-phase-mod", "Audio Rate Mod", "Phase Mod", 3, 3, 0, false},
    {"Reverb 1", "lifted-reverb1", "Reverb", "Reverb1", 1, 8, 1, true},
    {"Reverb 2", "lifted-reverb2", "Reverb", "Reverb2", 1, 8, 0, true},
    {"Dual Delay", "lifted-delay", "Delay", "Dual Delay", 1, 8, 0, true},
    {"Treemonster", "treemonster-voice", "Distortion", "Treemonster", 1, 4, 0, false},
    {"Virtual Analog", "osc-ebwf", "Generators", "Virtual Analog", 1, 7, 5, false},
    {"Sine +", "osc-sineplus", "Generators", "Sine Plus", 1, 6, 3, false},
    {"Tilt Noise", "osc-tilt-noise", "Generators", "Tilt Noise", 1, 3, 1, false},
    {"Correlated Noise", "osc-correlated-noise", "Generators", "Correlated Noise", 1, 3, 1, false},
}};
// clang-format on

constexpr ProcessorType staticPhaser{3}, placeholderA{4}, utilityFilter{16}, placeholderB{17},
    volumePan{23}, threeBandParametric{31}, ringMod{38}, fmFilter{43}, phaseMod{45},
    treemonster{49};

// The delays, reverbs and generators start partly wet; every other type fully processed.
constexpr std::array<float, processorTypeCount> defaultMixes = []
{
    std::array<float, processorTypeCount> m{};
    for (auto& v : m)
        v = 1.f;
    m[42] = 0.3f;   // Simple Delay
    m[46] = 0.333f; // Reverb 1
    m[47] = 0.333f; // Reverb 2
    m[48] = 0.333f; // Dual Delay
    m[50] = 0.5f;   // Virtual Analog
    m[51] = 0.5f;   // Sine +
    m[52] = 0.5f;   // Tilt Noise
    m[53] = 0.5f;   // Correlated Noise
    return m;
}();

bool inRegistry(ProcessorType type) noexcept
{
    return type >= 0 && type < processorTypeCount;
}

const TypeInfo& infoOf(ProcessorType type) noexcept
{
    return types[static_cast<std::size_t>(inRegistry(type) ? type : 0)];
}

// ---- upgrade hooks --------------------------------------------------------------------------

using Floats = std::array<float, maxProcessorFloatParams>;
using Ints = std::array<int32_t, maxProcessorIntParams>;
using Flags = std::array<int32_t, maxProcessorFloatParams>;

/// 12 log2(a / b) in semitones, the ratio taken in single precision; nothing when the ratio has
/// no finite logarithm (a stored count of 0 or of the wrong sign).
std::optional<float> semitonesOfRatio(int32_t a, int32_t b) noexcept
{
    if (b == 0)
        return std::nullopt;
    const float ratio = static_cast<float>(a) / static_cast<float>(b);
    if (!(ratio > 0.f) || !std::isfinite(ratio))
        return std::nullopt;
    return 12.f * std::log2(ratio);
}

void remapNothing(uint16_t, Floats&, Ints&, const Flags&) noexcept {}

// Version 1 (with two or more stages): the first two parameters move by half the stage count
// times the third, which becomes (stages - 1) times itself, limited to -96..96.
void remapStaticPhaser(uint16_t version, Floats& f, Ints& i, const Flags&) noexcept
{
    if (version != 1 || i[0] < 2)
        return;
    const double n = i[0];
    const double s = f[2];
    f[0] = static_cast<float>(f[0] + -0.5 * n * s);
    f[1] = static_cast<float>(f[1] + -0.5 * n * s);
    f[2] = static_cast<float>(std::clamp((n - 1.0) * s, -96.0, 96.0));
}

// Versions up to 1 held parameters 3 and 4 the other way round.
void remapUtilityFilter(uint16_t version, Floats& f, Ints&, const Flags&) noexcept
{
    if (version <= 1)
        std::swap(f[3], f[4]);
}

// Versions up to 1: the third parameter of each band in mode 1 was stored three times larger.
void remapThreeBandParametric(uint16_t version, Floats& f, Ints& i, const Flags&) noexcept
{
    if (version > 1)
        return;
    for (std::size_t k = 0; k < 3; ++k)
        if (i[k] == 1)
            f[3 * k + 2] /= 3.f;
}

// Stored version 1: the second parameter becomes -0.5. The type's current version is 1 as well
// and readers remap only a differing version, so no stored setting reaches this rule.
void remapVolumePan(uint16_t version, Floats& f, Ints&, const Flags&) noexcept
{
    if (version == 1)
        f[1] = -0.5f;
}

// Version 1 gave a frequency ratio as two integers; it is folded into the pitch in semitones.
void remapRingMod(uint16_t version, Floats& f, Ints& i, const Flags&) noexcept
{
    if (version != 1)
        return;
    if (const auto st = semitonesOfRatio(i[0], i[1]))
        f[0] += *st;
}

void remapFmFilter(uint16_t version, Floats& f, Ints& i, const Flags&) noexcept
{
    if (version != 1)
        return;
    if (const auto st = semitonesOfRatio(i[2], i[3]))
        f[4] = *st;
}

void remapPhaseMod(uint16_t version, Floats& f, Ints& i, const Flags&) noexcept
{
    if (version == 2)
        f[0] -= 12.f;
    else if (version == 1)
        if (const auto st = semitonesOfRatio(i[0], i[1]))
            f[0] += *st;
}
} // namespace

float getProcessorDefaultMix(ProcessorType type) noexcept
{
    if (!inRegistry(type))
        return 1.f;
    return defaultMixes[static_cast<std::size_t>(type)];
}

bool isProcessorImplemented(ProcessorType type) noexcept
{
    return inRegistry(type) && type != placeholderA && type != placeholderB;
}

std::string_view getProcessorName(ProcessorType type) noexcept
{
    return infoOf(type).displayName;
}

std::string_view getProcessorDisplayGroup(ProcessorType type) noexcept
{
    return infoOf(type).displayGroup;
}

std::string getProcessorShortName(ProcessorType type)
{
    if (!inRegistry(type) || type == 0)
        return "None";
    if (type == placeholderA || type == placeholderB)
        return "ERR";
    if (type == treemonster)
        return "TREE";

    std::string alnum;
    for (const char c : infoOf(type).displayName)
        if (std::isalnum(static_cast<unsigned char>(c)))
            alnum.push_back(c);
    std::string consonants;
    for (const char c : alnum)
    {
        const auto lower = std::tolower(static_cast<unsigned char>(c));
        if (lower != 'a' && lower != 'e' && lower != 'i' && lower != 'o' && lower != 'u')
            consonants.push_back(c);
    }
    std::string result = consonants.size() > 3 ? consonants.substr(0, 4) : alnum.substr(0, 4);
    if (result.empty())
        return "ERR";
    for (auto& c : result)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

bool getProcessorGroupOnly(ProcessorType type) noexcept
{
    return infoOf(type).groupOnly;
}

std::string_view getProcessorStreamingName(ProcessorType type) noexcept
{
    return infoOf(type).streamingName;
}

std::optional<ProcessorType> fromProcessorStreamingName(std::string_view name) noexcept
{
    for (ProcessorType t = 0; t < processorTypeCount; ++t)
        if (types[static_cast<std::size_t>(t)].streamingName == name)
            return t;
    return std::nullopt;
}

int16_t getProcessorStreamingVersion(ProcessorType type) noexcept
{
    return infoOf(type).streamingVersion;
}

int getProcessorFloatParamCount(ProcessorType type) noexcept
{
    return infoOf(type).floatParams;
}

int getProcessorIntParamCount(ProcessorType type) noexcept
{
    return infoOf(type).intParams;
}

std::string getProcessorEffectName(ProcessorType type)
{
    return std::string(infoOf(type).effectName);
}

ParameterRemap remapParametersForStreamingVersion(ProcessorType type) noexcept
{
    if (!isProcessorImplemented(type) || type == 0)
        return nullptr;
    switch (type)
    {
    case staticPhaser:
        return &remapStaticPhaser;
    case utilityFilter:
        return &remapUtilityFilter;
    case volumePan:
        return &remapVolumePan;
    case threeBandParametric:
        return &remapThreeBandParametric;
    case ringMod:
        return &remapRingMod;
    case fmFilter:
        return &remapFmFilter;
    case phaseMod:
        return &remapPhaseMod;
    default:
        return &remapNothing;
    }
}

std::vector<ProcessorDescription> getAllProcessorDescriptions()
{
    std::vector<ProcessorDescription> list;
    for (ProcessorType t = 0; t < processorTypeCount; ++t)
    {
        if (!isProcessorImplemented(t))
            continue;
        const auto& info = infoOf(t);
        list.push_back({t, std::string(info.streamingName), std::string(info.displayName),
                        std::string(info.displayGroup), getProcessorShortName(t), info.groupOnly});
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const ProcessorDescription& a, const ProcessorDescription& b)
                     {
                         const bool aNone = a.displayName == "None";
                         const bool bNone = b.displayName == "None";
                         if (aNone != bNone)
                             return aNone;
                         if (a.displayGroup != b.displayGroup)
                             return a.displayGroup < b.displayGroup;
                         return a.displayName < b.displayName;
                     });
    return list;
}
} // namespace klvn::dsp::processor
