/*
 * klvn::voice::PreviewVoice: the voice that auditions a sample from the browser, outside the
 * patch. The engine owns one; it plays into two 16-frame channels of its own.
 *
 * This holds what the engine's construction, shutdown and sample-rate changes need of it;
 * playback joins with voice processing.
 *
 * Threads: rendered on the audio thread; built and destroyed with the engine.
 */
#pragma once

#include "utils/MoveableOnly.h"
#include "utils/SampleRateSupport.h"

namespace klvn::voice
{
class PreviewVoice : public MoveableOnly<PreviewVoice>, public SampleRateSupport
{
  public:
    static constexpr int blockSize{16};

    PreviewVoice() = default;
    virtual ~PreviewVoice() = default;

    bool isPlaying{false};
    /// Set when playing ended in the last block; cleared by the engine's block.
    bool justFinished{false};
    float output[2][blockSize]{};
};
} // namespace klvn::voice
