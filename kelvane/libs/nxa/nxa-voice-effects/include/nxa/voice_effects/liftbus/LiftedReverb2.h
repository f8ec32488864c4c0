/*
 * nxa::voice_effects::liftbus::LiftedReverb2: the second bus reverb (`nxa::effects::reverb2`) in
 * a processor slot. Processor floats 0..7 are the algorithm's entries 0..7; Width is held at
 * 0 dB (the shared width 1) and Mix at 1. The pre-delay always counts seconds: the slot's tempo
 * sync is not read. Initialising again re-derives the lengths and keeps the tail.
 *
 * Threads: the audio thread of the owning processor.
 */
#pragma once

#include <cstdint>

#include <nxa/effects/reverb2/Reverb2.h>

#include "nxa/voice_effects/liftbus/LiftedBusEffect.h"

namespace nxa::voice_effects::liftbus
{
struct LiftedReverb2Table
{
    template <typename C> using Algorithm = nxa::effects::reverb2::Reverb2<C>;
    using A = Algorithm<LiftedAlgorithmConfig<void>>;

    static ParamMetaData paramAt(int index) { return A::describe(index); }
    static ParamMetaData intParamAt(int) { return ParamMetaData().withName("Error"); }
    static void translate(float* p, const float* floats, const std::int32_t*) noexcept
    {
        for (int j = 0; j < 8; ++j)
            p[j] = floats[j];
        p[A::width] = linearWidthOfDecibels(0.f);
        p[A::mix] = 1.f;
    }
};

template <typename VFXConfig>
class LiftedReverb2
    : public LiftedBusEffect<VFXConfig, LiftedReverb2Table::Algorithm, LiftedReverb2Table>
{
};
} // namespace nxa::voice_effects::liftbus
