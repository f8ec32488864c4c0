// libFuzzer entry for the host-state reader: arbitrary bytes go through the CLAP state load of
// a plug-in with the electric piano's parameters.

#include "../../tests/RecordingPlugin.h"

#include "framework/PluginInstance.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static framework::PluginInstance instance(fwtest::recordingRegistration());
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (instance.loadState(text))
    {
        const framework::ParamMap& params = instance.getParams();
        for (std::size_t i = 0; i < params.size(); ++i)
        {
            const float v = params[i].baseValue();
            if (!(v >= params[i].minValue() && v <= params[i].maxValue()))
                __builtin_trap();
        }
    }
    return 0;
}
