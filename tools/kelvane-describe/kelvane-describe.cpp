// kelvane-describe: writes, as JSON on standard output, the description of every processor
// type in its default state: {"voice": {"<type>": {"name", "streaming_id", "float": [...],
// "int": [...]}}, "bus": {...}}. Each float entry holds index, name, min, max, default and
// unit; each integer entry index, name, labels and default. The bus-effect types are those the
// shipped factory table builds (floats only: a bus effect has no integer parameters), so a type
// appears here as soon as it has a builder. The engine's log goes to standard error only with
// INSTRUMENTS_VERBOSE=1 in the environment.
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "console/ConsoleOutput.h"
#include "dsp/StaticTables.h"
#include "dsp/processor/Processor.h"
#include "dsp/processor/ProcessorRegistry.h"
#include "dsp/processor/ProcessorStorage.h"
#include "engine/BusEffect.h"

namespace
{
using namespace klvn::dsp::processor;

std::string quoted(std::string_view s)
{
    std::string r{"\""};
    for (const char c : s)
    {
        if (c == '"' || c == '\\')
            r += '\\';
        if (static_cast<unsigned char>(c) < 0x20)
        {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            r += esc;
            continue;
        }
        r += c;
    }
    return r + "\"";
}

std::string number(float v)
{
    if (!std::isfinite(v))
        return "null";
    char b[32];
    std::snprintf(b, sizeof b, "%.9g", static_cast<double>(v));
    return b;
}

std::string floatRow(int i, const nxa::basic_blocks::params::ParamMetaData& m)
{
    return std::string("{\"index\": ") + std::to_string(i) + ", \"name\": " + quoted(m.name) +
           ", \"min\": " + number(m.minimum) + ", \"max\": " + number(m.maximum) +
           ", \"default\": " + number(m.defaultValue) + ", \"unit\": " + quoted(m.unit) + "}";
}

std::string describe(ProcessorType type)
{
    ProcessorBuffer buffer;
    ProcessorStorage storage;
    float floats[maxProcessorFloatParams]{};
    int32_t ints[maxProcessorIntParams]{};
    auto* p = constructProcessorInPlace(type, nullptr, nullptr, buffer, processorBufferSize,
                                        storage, floats, ints, false, true);
    p->resetValuesToDefaults();
    const auto d = p->getControlDescription();
    std::string out = "{\"name\": " + quoted(getProcessorName(type)) +
                      ", \"streaming_id\": " + quoted(getProcessorStreamingName(type)) +
                      ", \"float\": [";
    for (int i = 0; i < d.numFloatParams; ++i)
    {
        out +=
            (i ? ", " : "") + floatRow(i, d.floatControlDescriptions[static_cast<std::size_t>(i)]);
    }
    out += "], \"int\": [";
    for (int i = 0; i < d.numIntParams; ++i)
    {
        const auto& m = d.intControlDescriptions[static_cast<std::size_t>(i)];
        out += (i ? ", " : "") + std::string("{\"index\": ") + std::to_string(i) +
               ", \"name\": " + quoted(m.name) + ", \"labels\": {";
        bool first = true;
        for (const auto& [value, label] : m.discreteLabels)
        {
            out += (first ? "" : ", ") + quoted(std::to_string(value)) + ": " + quoted(label);
            first = false;
        }
        out += "}, \"default\": " + number(m.defaultValue) + "}";
    }
    destroyProcessorInPlace(p);
    return out + "]}";
}
/// A bus effect of `type` built through the shipped factory over a storage of its own, with
/// its defaults taken; empty when the type builds nothing.
std::string describeBus(klvn::engine::AvailableBusEffects type)
{
    using namespace klvn::engine;
    BusEffectStorage storage;
    auto effect = createBusEffect(type, nullptr, storage);
    if (!effect)
        return {};
    effect->sampleRate = 48000.0;
    effect->sampleRateInv = 1.0 / 48000.0;
    effect->initialize(true);
    std::string out = "{\"name\": " + quoted(BusEffect::displayNameOf(type)) +
                      ", \"streaming_id\": " + quoted(BusEffectStorage::streamingNameOf(type)) +
                      ", \"float\": [";
    for (int i = 0; i < effect->numParams(); ++i)
        out += (i ? ", " : "") + floatRow(i, effect->paramAt(i));
    return out + "], \"int\": []}";
}
} // namespace

int main()
{
    console::showDetailedLog(console::detailedLogRequested());
    klvn::dsp::prepareEngineStaticTables();
    std::string out = "{\"voice\": {";
    bool first = true;
    for (ProcessorType t = 1; t < processorTypeCount; ++t)
    {
        if (!isProcessorImplemented(t))
            continue;
        out += (first ? "\n  " : ",\n  ") + quoted(std::to_string(t)) + ": " + describe(t);
        first = false;
    }
    out += "\n}, \"bus\": {";
    first = true;
    for (int t = 1; t < klvn::engine::numBusEffectTypes; ++t)
    {
        const auto d = describeBus(static_cast<klvn::engine::AvailableBusEffects>(t));
        if (d.empty())
            continue;
        out += (first ? "\n  " : ",\n  ") + quoted(std::to_string(t)) + ": " + d;
        first = false;
    }
    out += "\n}}\n";
    std::fputs(out.c_str(), stdout);
    return 0;
}
