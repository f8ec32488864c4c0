// kelvane-describe: writes, as JSON on standard output, the description of every processor
// type in its default state: {"voice": {"<type>": {"name", "streaming_id", "float": [...],
// "int": [...]}}, "bus": {...}}. Each float entry holds index, name, min, max, default and
// unit; each integer entry index, name, labels and default. The sampler has no bus-effect
// types yet, so "bus" is empty.
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "dsp/StaticTables.h"
#include "dsp/processor/ProcessorImplementations.h"
#include "dsp/processor/ProcessorRegistry.h"
#include "dsp/processor/ProcessorStorage.h"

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
        const auto& m = d.floatControlDescriptions[static_cast<std::size_t>(i)];
        out += (i ? ", " : "") + std::string("{\"index\": ") + std::to_string(i) +
               ", \"name\": " + quoted(m.name) + ", \"min\": " + number(m.minimum) +
               ", \"max\": " + number(m.maximum) + ", \"default\": " + number(m.defaultValue) +
               ", \"unit\": " + quoted(m.unit) + "}";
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
} // namespace

int main()
{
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
    out += "\n}, \"bus\": {}}\n";
    std::fputs(out.c_str(), stdout);
    return 0;
}
