#pragma once
// Drives one activated plug-in instance through a timeline, block by block, as a host's audio
// thread would, and collects every output port.

#include "PluginModule.h"
#include "Score.h"
#include "WavFile.h"

#include <cstdint>
#include <vector>

namespace plugin_host
{

struct RenderOptions
{
    double sampleRate = 48000.0;
    uint32_t blockSize = 256;   // the block size, or the largest one with randomBlocks
    bool randomBlocks = false;  // sizes drawn from 1..blockSize, reproducible from seed
    uint32_t seed = 1;
    double seconds = 0.0;       // how much audio to render
};

struct RenderResult
{
    std::vector<WavData> ports; // one per audio output port, in port order
    uint64_t frames = 0;
    double renderSeconds = 0.0;     // wall time spent inside process calls
    double worstBlockSeconds = 0.0; // the slowest process call
    uint32_t worstBlockFrames = 0;
};

// Renders options.seconds of audio. The instance must already be activated with a maximum block
// of at least options.blockSize. Throws HostError when the plug-in writes a non-finite sample or
// its process call fails.
RenderResult render(PluginInstance& instance, const std::vector<TimedEvent>& timeline,
                    const RenderOptions& options);

} // namespace plugin_host
