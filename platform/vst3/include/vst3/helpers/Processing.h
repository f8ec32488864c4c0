#pragma once
// What every plug-in here answers about processing set-up: 32-bit samples only, at a positive
// finite sample rate, in blocks of at least one frame. Any thread; pure.

#include <cmath>

#include "vst3/AudioProcessor.h"

namespace vst3
{

// IAudioProcessor::canProcessSampleSize.
inline tresult canProcess32BitOnly(int32 symbolicSampleSize)
{
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

// Whether setupProcessing can take the set-up.
inline bool isUsableSetup(const ProcessSetup& setup)
{
    return setup.symbolicSampleSize == kSample32 && setup.maxSamplesPerBlock > 0 &&
           std::isfinite(setup.sampleRate) && setup.sampleRate > 0.0;
}

} // namespace vst3
