/*
 * nxa::voice_effects::liftbus::LiftedDelay: the bus dual delay (`nxa::effects::delay`) in a
 * processor slot. Processor floats 0..7 are the algorithm's Left .. Depth; Channel is held at 0
 * (each input feeds its own line), Mix at 1 and Width at 0 dB (the shared width 1). Under the
 * slot's tempo sync the times follow the host tempo (divided by tempo / 120), and so does the
 * tail, 1.1 times the longer time.
 *
 * The loop is kept below unity: when feedback and crossfeed together would give a loop gain
 * (|feedback|^3 + max(crossfeed, 0)^3) above 0.999, both are scaled down to that; settings below
 * it pass unchanged. The output is held to +-8, a safety limit that a hot input piling up in a
 * loop near unity reaches long before anything downstream overflows.
 *
 * Threads: the audio thread of the owning processor.
 */
#pragma once

#include <cmath>
#include <cstdint>

#include <nxa/effects/delay/Delay.h>

#include "nxa/voice_effects/liftbus/LiftedBusEffect.h"

namespace nxa::voice_effects::liftbus
{
struct LiftedDelayTable
{
    template <typename C> using Algorithm = nxa::effects::delay::Delay<C>;
    using A = Algorithm<LiftedAlgorithmConfig<void>>;
    static constexpr bool followsTempo{true};
    static constexpr float largestLoopGain{0.999f};
    static constexpr float outputLimit{8.f};

    static ParamMetaData paramAt(int index) { return A::describe(index); }
    static ParamMetaData intParamAt(int) { return ParamMetaData().withName("Error"); }
    static void translate(float* p, const float* floats, const std::int32_t*) noexcept
    {
        for (int j = 0; j < 8; ++j)
            p[j] = floats[j];
        const float fb = std::fabs(p[A::feedback]), cf = std::fmax(p[A::crossfeed], 0.f);
        const float loop = fb * fb * fb + cf * cf * cf;
        if (loop > largestLoopGain)
        {
            const float s = std::cbrt(largestLoopGain / loop);
            p[A::feedback] *= s;
            p[A::crossfeed] *= s;
        }
        p[A::channel] = 0.f;
        p[A::unused] = 0.f;
        p[A::mix] = 1.f;
        p[A::width] = linearWidthOfDecibels(0.f);
    }
};

template <typename VFXConfig>
class LiftedDelay : public LiftedBusEffect<VFXConfig, LiftedDelayTable::Algorithm, LiftedDelayTable>
{
};
} // namespace nxa::voice_effects::liftbus
