/*
 * klvn::voice::PreviewVoice: the voice that auditions a sample from the browser, outside the
 * patch. The engine owns one; it plays one sample once, from its first frame to its last, at
 * the sample's own speed (no tuning, no envelope, no processors), scaled by the cube of one
 * amplitude, into two 16-frame channels that the engine adds to the main bus.
 *
 * Starting the sample that is playing stops it; starting another switches to it at once.
 * `stateChanged` is set whenever a preview starts over a playing one, stops or ends; the
 * engine reads and clears it.
 *
 * Threads: built and destroyed with the engine; everything else runs on the audio thread
 * (reached through callbacks handed to it at block boundaries), so nothing locks. The sample
 * is held as shared ownership: the sample manager keeps its own reference, so releasing the
 * preview's never frees a sample here.
 */
#pragma once

#include <memory>

#include "utils/MoveableOnly.h"
#include "utils/SampleRateSupport.h"
#include "voice/VoiceRenderState.h"

namespace klvn::sample
{
struct Sample;
}

namespace klvn::voice
{
class PreviewVoice : public MoveableOnly<PreviewVoice>, public SampleRateSupport
{
  public:
    static constexpr int blockSize{16};

    /// The playback of the previewed sample: its generator, amplitude and the sample itself.
    struct Generator
    {
        SampleGenerator generator{};
        float amplitude{1.f};
        PreviewVoice* owner{nullptr};
        std::shared_ptr<sample::Sample> sample;
    };

    /// Builds the generator in its reset state: finished, amplitude 1, no sample.
    PreviewVoice();
    /// Releases the sample and frees the generator.
    virtual ~PreviewVoice();

    /// Plays `sample` at `amplitude` from its start; the sample that is playing stops instead.
    void startPreview(std::shared_ptr<sample::Sample> sample, float amplitude) noexcept;
    /// Releases the sample; the voice is idle.
    void stopPreview() noexcept;
    /// Takes effect at the next block.
    void setPreviewAmplitude(float amplitude) noexcept;
    /// One block into `output`; at the end of the sample the voice releases it and goes idle.
    void processPreview() noexcept;

    /// The generator's read step per output frame (frames of the sample).
    double increment() const noexcept
    {
        return static_cast<double>(generator->generator.playhead.increment) / 16777216.0;
    }
    const sample::Sample* currentSample() const noexcept { return generator->sample.get(); }

    bool isActive{false};
    bool stateChanged{false};
    alignas(16) float output[2][blockSize]{};

  private:
    std::unique_ptr<Generator> generator;
};
} // namespace klvn::voice
