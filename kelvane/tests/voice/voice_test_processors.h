// Processors with a known sound for the voice tests: each multiplies its input by its first
// float parameter (the right channel by its second when that is not 0), with or without a
// mono path, and counts the instances alive.
#pragma once

#include <atomic>

#include "dsp/processor/Processor.h"

namespace klvn::test
{
inline std::atomic<int> liveTestProcessors{0};

enum class MonoPath
{
    none,        // only a stereo path
    keepsMono,   // mono in, mono out
    makesStereo, // mono in, stereo out (right channel inverted)
};

template <MonoPath path> class GainProcessor : public dsp::processor::Processor
{
  public:
    GainProcessor() { ++liveTestProcessors; }
    explicit GainProcessor(const dsp::processor::ProcessorFactoryArgs& a)
    {
        ++liveTestProcessors;
        blockSize = a.oversampled ? 32 : 16;
        if (a.storage)
            setupProcessor(a.storage->type, a.pool, *a.storage, a.floats, a.ints, false);
    }
    ~GainProcessor() override { --liveTestProcessors; }

    float leftGain() const { return floatValues ? floatValues[0] : 1.f; }
    float rightGain() const
    {
        return floatValues && floatValues[1] != 0.f ? floatValues[1] : leftGain();
    }
    void processStereo(const float* inL, const float* inR, float* outL, float* outR,
                       float pitch) override
    {
        lastPitch = pitch;
        for (int k = 0; k < n(); ++k)
        {
            outL[k] = inL[k] * leftGain();
            outR[k] = inR[k] * rightGain();
        }
    }
    bool canProcessMono() const override { return path != MonoPath::none; }
    bool makesStereoFromMono() const override { return path == MonoPath::makesStereo; }
    void processMonoToMono(const float* in, float* out, float) override
    {
        for (int k = 0; k < n(); ++k)
            out[k] = in[k] * leftGain();
    }
    void processMonoToStereo(const float* in, float* outL, float* outR, float) override
    {
        for (int k = 0; k < n(); ++k)
        {
            outL[k] = in[k] * leftGain();
            outR[k] = -in[k] * leftGain();
        }
    }

    /// 16, or 32 for processors owned by an oversampled voice.
    int blockSize{16};
    float lastPitch{0.f};

  private:
    int n() const { return blockSize; }
};
} // namespace klvn::test
