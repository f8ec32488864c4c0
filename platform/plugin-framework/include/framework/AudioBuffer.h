#pragma once

// The output the plug-in renders one piece into.

#include <cstdint>

namespace framework {

// Channels of 32-bit samples, each frames() long. The framework always provides every channel
// of the declared output layout with valid memory: where the host gave no buffer, scratch
// memory stands in. The plug-in must write every sample it is given; the contents on entry
// are unspecified.
class AudioBuffer {
public:
    AudioBuffer(float* const* channels, uint32_t channelCount, uint32_t frames)
        : channels_(channels), channelCount_(channelCount), frames_(frames) {}

    uint32_t channelCount() const { return channelCount_; }
    uint32_t frames() const { return frames_; }
    float* channel(uint32_t index) const { return channels_[index]; }

private:
    float* const* channels_;
    uint32_t channelCount_;
    uint32_t frames_;
};

}  // namespace framework
