#pragma once
// An in-process plug-in instance for driving the renderer without a plug-in file: several output
// ports of different widths, each sample telling where it belongs, and a record of the events
// it got. Port 1 is written only in even-numbered blocks, so stale audio in a reused buffer shows.

#include "PluginModule.h"

#include <cstdint>
#include <vector>

namespace plugin_host::test_support
{

class CountingInstance : public PluginInstance
{
  public:
    // The sample on `channel` of `port` at absolute frame `frame`; exact in a float for frames
    // below 2^20.
    static float sample(size_t port, size_t channel, uint64_t frame)
    {
        return float(frame % (1u << 20)) + 0.25f * float(port) + 0.0625f * float(channel + 1);
    }

    std::vector<AudioPortInfo> audioOutputs() override
    {
        return {{0, "Main", 2, true}, {1, "Every other block", 1, false}, {2, "Wide", 3, false}};
    }
    std::vector<NotePortInfo> noteInputs() override { return {{0, "Notes"}}; }
    std::vector<ParamInfo> params() override { return {}; }
    void activate(double, uint32_t) override {}
    void deactivate() override {}
    void process(const std::vector<InputEvent>& events, uint32_t frames,
                 OutputBuffers& outputs) override
    {
        for (const auto& e : events)
            eventFrames.push_back(position + e.frame);
        for (size_t p = 0; p < outputs.ports.size(); ++p)
        {
            if (p == 1 && blocks % 2 == 1)
                continue;
            for (size_t c = 0; c < outputs.ports[p].size(); ++c)
                for (uint32_t i = 0; i < frames; ++i)
                    outputs.ports[p][c][i] = sample(p, c, position + i);
        }
        position += frames;
        ++blocks;
    }
    std::vector<uint8_t> saveState() override { return {}; }
    void loadState(const std::vector<uint8_t>&) override {}
    bool paramsAreNormalised() const override { return false; }

    std::vector<uint64_t> eventFrames; // absolute frame of every event received
    uint64_t position = 0;
    uint64_t blocks = 0;
};

} // namespace plugin_host::test_support
