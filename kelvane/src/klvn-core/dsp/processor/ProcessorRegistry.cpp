#include "dsp/processor/ProcessorRegistry.h"

#include "dsp/processor/ProcessorTypeList.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <utility>

namespace klvn::dsp::processor
{
namespace
{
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
struct TypeInfo
{
    std::string_view displayName;
    std::string_view streamingName;
    std::string_view displayGroup;
    std::string_view effectName;
    std::string_view shortName; // a fixed label; empty: derived from the display name
    float defaultMix{1.f};
    bool groupOnly{false};
    int16_t streamingVersion{0};
    int8_t floatParams{0};
    int8_t intParams{0};
    ParameterRemap remap{nullptr};
};

constexpr std::array<TypeInfo, processorTypeCount> types = []
{
    std::array<TypeInfo, processorTypeCount> t{};
    t[0] = {"None", "none", "none", "None", "None"};
#define KLVN_TYPE_INFO(number, c, e, remap, displayName, streamingName, displayGroup, effectName,  \
                       shortName, defaultMix, groupOnly, version, floats, ints, traits)            \
    t[number] = {displayName, streamingName, displayGroup, effectName, shortName, defaultMix,      \
                 groupOnly,   version,       floats,       ints,       &remap};
#define KLVN_PLACEHOLDER_INFO(number) t[number] = {"error", "error", "error", "", "ERR"};
    KLVN_PROCESSOR_TYPES(KLVN_TYPE_INFO, KLVN_PLACEHOLDER_INFO)
#undef KLVN_TYPE_INFO
#undef KLVN_PLACEHOLDER_INFO
    return t;
}();

// Stored settings find a type by its streaming id and the editor's menus tell types apart by
// their display names: among the types that exist, both are unique.
constexpr bool namesAreUnique = []
{
    for (ProcessorType a = 0; a < processorTypeCount; ++a)
        for (ProcessorType b = a + 1; b < processorTypeCount; ++b)
        {
            if (isProcessorPlaceholder(a) || isProcessorPlaceholder(b))
                continue;
            const auto& x = types[static_cast<std::size_t>(a)];
            const auto& y = types[static_cast<std::size_t>(b)];
            if (x.streamingName == y.streamingName || x.displayName == y.displayName)
                return false;
        }
    return true;
}();
static_assert(namesAreUnique, "two processor types share a streaming id or a display name");

bool inRegistry(ProcessorType type) noexcept
{
    return type >= 0 && type < processorTypeCount;
}

const TypeInfo& infoOf(ProcessorType type) noexcept
{
    return types[static_cast<std::size_t>(inRegistry(type) ? type : 0)];
}

} // namespace

float getProcessorDefaultMix(ProcessorType type) noexcept
{
    if (!inRegistry(type))
        return 1.f;
    return types[static_cast<std::size_t>(type)].defaultMix;
}

bool isProcessorImplemented(ProcessorType type) noexcept
{
    return inRegistry(type) && !isProcessorPlaceholder(type);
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
    if (!inRegistry(type))
        return "None";
    const auto& info = infoOf(type);
    if (!info.shortName.empty())
        return std::string(info.shortName);

    std::string alnum;
    for (const char c : info.displayName)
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
    return inRegistry(type) ? infoOf(type).remap : nullptr;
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
