#pragma once
// Drives one activated plug-in instance through a timeline, block by block, as a host's audio
// thread would, and hands every rendered block on as it is done: nothing grows with the length.

#include "PluginModule.h"
#include "Score.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace plugin_host
{

struct RenderOptions
{
    double sampleRate = 48000.0;
    uint32_t blockSize = 256;  // the block size, or the largest one with randomBlocks
    bool randomBlocks = false; // sizes drawn from 1..blockSize, reproducible from seed
    uint32_t seed = 1;
    double seconds = 0.0; // how much audio to render
    // When 0 or more, the render times its steady part: the process's processor time from the
    // first block that starts at or after this many seconds to the end of the render.
    double steadyFrom = -1.0;
    // Whether the render times each process call on the wall clock (RenderResult's renderSeconds
    // and worst block). Off, the calls read no clock, and those figures stay at zero.
    bool timesBlocks = false;
};

struct RenderResult
{
    uint64_t frames = 0;
    double renderSeconds = 0.0;     // wall time spent inside process calls (timesBlocks)
    double worstBlockSeconds = 0.0; // the slowest process call (timesBlocks)
    uint32_t worstBlockFrames = 0;
    // The steady part (RenderOptions::steadyFrom): processor seconds of every thread of the
    // process, counted from just before the part's first process call to just after the last
    // block is handed on, and the frames it spans (0 when no block starts in it).
    double steadyProcessorSeconds = 0.0;
    uint64_t steadyStartFrame = 0;
    uint64_t steadyFrames = 0;
};

// Receives each block once the host has checked it: block.ports[port][channel] points at
// `frames` floats, valid only during the call. Blocks arrive in order, every frame once.
using BlockSink = std::function<void(const OutputBuffers& block, uint32_t frames)>;

// The number of frames a render of these options produces.
uint64_t renderFrames(const RenderOptions& options);

// Renders options.seconds of audio into `sink`; events after the end are left out. The instance
// must already be activated with a maximum block of at least options.blockSize. Every block
// starts out silent, so a channel the plug-in leaves alone stays silent. Throws HostError when
// the plug-in writes a non-finite sample or its process call fails.
RenderResult render(PluginInstance& instance, const std::vector<TimedEvent>& timeline,
                    const RenderOptions& options, const BlockSink& sink);

} // namespace plugin_host
