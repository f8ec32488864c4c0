#include "dsp/processor/ProcessorShimMetadata.h"

#include <array>
#include <map>
#include <string>

#include <nxa/voice_effects/core/VoiceEffectTemplateBase.h>

namespace klvn::dsp::processor
{
namespace
{
using nxa::basic_blocks::params::ParamMetaData;

ParamMetaData named(ParamMetaData r, std::string name, std::string shortName = {})
{
    r.shortName = std::move(shortName);
    return r.withName(std::move(name));
}

ParamMetaData withDefault(ParamMetaData r, float value)
{
    r.defaultValue = value;
    return r;
}

ParamMetaData unknown(int index)
{
    return ParamMetaData().withName("Unknown " + std::to_string(index)).asPercent();
}

ParamMetaData linear(float lo, float hi, float dflt, std::string unit, float scale = 1.f)
{
    auto r = withDefault(ParamMetaData().withBounds(lo, hi), dflt);
    if (unit.empty())
        r.unitSeparator.clear(); // a bare number, without a trailing blank
    return r.withLinearDisplay(std::move(unit), scale, 0.f);
}

// A pitch in semitones about 440 Hz shown in hertz, with its default.
ParamMetaData audibleFrequency(float dflt)
{
    return withDefault(ParamMetaData().asFrequencyInSemitones(), dflt);
}

// An offset in semitones from the played note.
ParamMetaData semitoneOffset(float lo, float hi)
{
    return withDefault(ParamMetaData().withBounds(lo, hi).withSemitoneUnit(), 0.f);
}

ParamMetaData twoWaySwitch(std::string name, std::string off, std::string on)
{
    ParamMetaData r;
    r.type = ParamMetaData::SWITCH;
    return r.withDiscreteValueList({{0, std::move(off)}, {1, std::move(on)}}, false)
        .withName(std::move(name));
}

ParamMetaData autoWahFloat(int index, bool keytracked)
{
    switch (index)
    {
    case 0:
        return withDefault(ParamMetaData().asPercent(), 0.5f).withName("Sensitivity");
    case 1:
        return withDefault(ParamMetaData().asPercent(), 0.3f).withName("Depth");
    case 2:
    {
        auto r = linear(0.015f, 0.3f, 0.1f, "ms", 1000.f).withName("Speed");
        r.decimals = 3;
        return r;
    }
    case 3:
        return keytracked ? named(semitoneOffset(-48.f, 96.f), "Center Freq Offset", "Base Freq")
                          : named(audibleFrequency(0.f), "Center Freq", "Base Freq");
    case 4:
        return linear(0.f, 1.f, 0.7f, "").withName("Resonance");
    default:
        return ParamMetaData().withName("Error");
    }
}

constexpr std::array<const char*, 13> morphPresetNames{
    "Flat",        "Tone LP 1",     "Tone LP 2",  "Bell labs",  "Combs",
    "Random Dips", "Ups and Downs", "Formant A1", "Formant A2", "Formant E",
    "Formant I",   "Formant O",     "Formant U"};

ParamMetaData morphFloat(int index)
{
    switch (index)
    {
    case 0:
        return ParamMetaData().asPercent().withName("Morph");
    case 1:
    case 2:
        return linear(-5.f, 5.f, 0.f, "octaves").withName("Freq " + std::to_string(index));
    case 3:
        return linear(-24.f, 24.f, 0.f, "dB").withName("Gain");
    case 4:
        return linear(-1.f, 1.f, 0.f, "octaves").withName("BW Offset");
    default:
        return unknown(index);
    }
}

ParamMetaData morphInt(int index)
{
    std::map<int32_t, std::string> labels;
    for (std::size_t i = 0; i < morphPresetNames.size(); ++i)
        labels.emplace(static_cast<int32_t>(i), morphPresetNames[i]);
    ParamMetaData r;
    r.type = ParamMetaData::INTEGER;
    r = r.withBounds(0.f, 12.f).withName("Preset " + std::to_string(index + 1));
    return r.withDiscreteValueMap(labels, false);
}

} // namespace

ParamMetaData shimFloatParamMetadata(ProcessorType type, int index, bool keytracked)
{
    switch (type)
    {
    case 27:
        return autoWahFloat(index, keytracked);
    case 33:
        return morphFloat(index);
    default:
        return ParamMetaData().withName("Parameter " + std::to_string(index + 1));
    }
}

ParamMetaData shimIntParamMetadata(ProcessorType type, int index)
{
    switch (type)
    {
    case 27:
        return twoWaySwitch("Mode", "LP", "BP");
    case 33:
        return morphInt(index);
    default:
    {
        auto md = ParamMetaData().withName("Option " + std::to_string(index + 1));
        md.type = ParamMetaData::INTEGER;
        return md;
    }
    }
}
} // namespace klvn::dsp::processor
