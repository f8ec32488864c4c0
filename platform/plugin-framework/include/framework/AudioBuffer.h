#pragma once

// The output the plug-in renders one piece into.

#include <cstdint>

namespace framework
{

// Channels of 32-bit samples, each getFrames() long. The framework always provides every channel
// of the declared output layout with valid memory: where the host gave no buffer, scratch
// memory stands in. The plug-in must write every sample it is given; the contents on entry
// are unspecified.
class AudioBuffer
{
  public:
    AudioBuffer(float* const* channels, uint32_t channelCount, uint32_t frames)
        : channels(channels), channelCount(channelCount), frames(frames)
    {
    }

    uint32_t getChannelCount() const { return channelCount; }
    uint32_t getFrames() const { return frames; }
    float* channel(uint32_t index) const { return channels[index]; }

  private:
    float* const* channels;
    uint32_t channelCount;
    uint32_t frames;
};

} // namespace framework
