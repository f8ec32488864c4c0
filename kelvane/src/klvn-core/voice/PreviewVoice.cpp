// The preview voice: start, stop and one block of the auditioned sample.
#include "voice/PreviewVoice.h"

#include <algorithm>
#include <cstring>

#include "sample/Sample.h"
#include "voice/SampleGenerators.h"

namespace klvn::voice
{
PreviewVoice::PreviewVoice() : generator(std::make_unique<Generator>())
{
    // The generator points back at this voice, so the link holds only while the voice stays at the
    // same address.
    generator->owner = this;
    generator->generator.playhead.increment = dsp::playbackUnity;
    generator->generator.playing = false;
}

PreviewVoice::~PreviewVoice() = default;

void PreviewVoice::startPreview(std::shared_ptr<sample::Sample> s, float amplitude) noexcept
{
    // A null sample changes nothing; a running preview goes on.
    if (!s)
        return;
    auto& g = *generator;
    if (isActive)
    {
        stateChanged = true;
        // Samples are matched by id, not by pointer. A different id falls through and replaces the
        // running sample from its beginning.
        if (g.sample && g.sample->id == s->id)
        {
            // Starting what plays stops it.
            g.sample.reset();
            isActive = false;
            return;
        }
    }
    // Held for as long as the preview plays, because the frames set up below refer to this
    // sample's channel data.
    g.sample = std::move(s);
    g.amplitude = amplitude;

    auto& gen = g.generator;
    // Clears the position and state left by the previous preview before the new frames are filled
    // in.
    gen = SampleGenerator{};
    const auto& smp = *g.sample;
    gen.frames.channels = std::min<std::int32_t>(smp.channels, 2);
    gen.frames.frameCount = smp.sampleLength;
    gen.frames.sampleRate = smp.sampleRate > 0 ? static_cast<double>(smp.sampleRate) : 48000.0;
    for (int c = 0; c < 2; ++c)
    {
        gen.frames.floatData[c] = smp.getFloatChannelData(c);
        gen.frames.int16Data[c] = smp.getInt16ChannelData(c);
    }
    // Once from the first frame to the last, at the file's own speed: its rate over the engine's,
    // in 8.24 fixed point, through the sinc kernel.
    GeneratorVariant whole;
    whole.startSample = 0;
    whole.endSample = smp.sampleLength;
    whole.startLoop = 0;
    whole.endLoop = smp.sampleLength;
    whole.interpolationType = dsp::interpolationSinc;
    // A 44100 Hz file in a 48000 Hz engine steps 0.91875 frames per output sample, stored as
    // 15414067 after truncation. Without a valid engine rate, the file's rate is scaled by 1
    // instead.
    const auto fixedIncrement = static_cast<std::int64_t>(gen.frames.sampleRate * 16777216.0 *
                                                          (sampleRate > 0.0 ? sampleRateInv : 1.0));
    // A copy, so that the frames argument does not refer into the generator passed in the same
    // call.
    const auto frames = gen.frames;
    startSampleGenerator(gen, frames, whole, false, fixedIncrement, blockSize);
    isActive = true;
}

void PreviewVoice::stopPreview() noexcept
{
    generator->sample.reset();
    generator->generator.playing = false;
    isActive = false;
    stateChanged = true;
}

void PreviewVoice::setPreviewAmplitude(float amplitude) noexcept
{
    generator->amplitude = amplitude;
}

void PreviewVoice::processPreview() noexcept
{
    // Cleared before any early return, so an idle voice hands out silence instead of its last
    // block.
    std::memset(output, 0, sizeof(output));
    if (!isActive)
        return;
    auto& g = *generator;
    // The end is noticed one block late: the block in which the generator stopped has already been
    // delivered, and this one stays silent while the sample is released.
    if (!g.generator.playing)
    {
        g.sample.reset();
        isActive = false;
        stateChanged = true;
        return;
    }
    runSampleGenerator(g.generator, output[0], output[1], blockSize, true);
    // Mono is duplicated before the gain loop, so both channels are scaled alike.
    if (g.generator.frames.channels < 2)
        std::memcpy(output[1], output[0], sizeof(output[0]));
    // The cubic curve turns an amplitude of 0.5 into a gain of 0.125, about -18 dB. It is read
    // once per block, so a new amplitude applies from the next block without a ramp.
    const float gain = g.amplitude * g.amplitude * g.amplitude;
    for (auto& channel : output)
        for (float& x : channel)
            x *= gain;
}
} // namespace klvn::voice
