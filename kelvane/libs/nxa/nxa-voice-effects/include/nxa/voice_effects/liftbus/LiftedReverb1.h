/*
 * nxa::voice_effects::liftbus::LiftedReverb1: the first bus reverb (`nxa::effects::reverb1`) in a
 * processor slot. Processor floats 0..7 are the algorithm's Pre-Delay and Size .. High Cut
 * (entries 0 and 2..8), integer 0 its Room Shape (entry 1); Mix is held at 1 and Width at 0 dB
 * (the shared width 1). The pre-delay always counts seconds: the slot's tempo sync is not read.
 * Initialising again (a rate change among others) clears the room.
 *
 * Threads: the audio thread of the owning processor.
 */
#pragma once

#include <cstdint>

#include <nxa/effects/reverb1/Reverb1.h>

#include "nxa/voice_effects/liftbus/LiftedBusEffect.h"

namespace nxa::voice_effects::liftbus
{
struct LiftedReverb1Table
{
    template <typename C> using Algorithm = nxa::effects::reverb1::Reverb1<C>;
    using A = Algorithm<LiftedAlgorithmConfig<void>>;

    static ParamMetaData paramAt(int index) { return A::describe(index == 0 ? 0 : index + 1); }
    static ParamMetaData intParamAt(int index)
    {
        return index == 0 ? A::describe(A::roomShape) : ParamMetaData().withName("Error");
    }
    static void translate(float* p, const float* floats, const std::int32_t* ints) noexcept
    {
        p[A::preDelay] = floats[0];
        p[A::roomShape] = static_cast<float>(ints[0]);
        for (int j = 1; j < 8; ++j)
            p[j + 1] = floats[j];
        p[A::mix] = 1.f;
        p[A::width] = linearWidthOfDecibels(0.f);
    }
};

template <typename VFXConfig>
class LiftedReverb1
    : public LiftedBusEffect<VFXConfig, LiftedReverb1Table::Algorithm, LiftedReverb1Table>
{
};
} // namespace nxa::voice_effects::liftbus
