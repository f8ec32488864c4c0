/*
 * klvn::modulation::modulators::StepLFO: the step-sequencer modulator. It plays up to 32 stored
 * step values in a cycle, advanced once per 16-sample block, and shapes them by "smooth":
 *   s <= -1        each step falls from its value to 0 over the first s + 2 of the step;
 *   -1 < s < 0     each step holds and falls to 0 over its last |s|;
 *   0 .. 1         hard steps (0) to linear glides between step midpoints (1);
 *   1 .. 2         from the linear glide to a quadratic B-spline through the steps (2).
 * The output is held within -1..1.
 *
 * A rate x is 2^x cycles per second (steps per second when "rateIsForSingleStep"), times
 * tempo / 120 with tempo sync.
 *
 * Threads: audio thread (the editor's drawing instance on its own thread). No allocation.
 */
#pragma once

#include <cstdint>

#include "modulation/ModulatorStorage.h"
#include "modulation/modulators/ModulatorSupport.h"
#include "utils/SampleRateSupport.h"

namespace klvn::modulation::modulators
{
class StepLFO : public SampleRateSupport
{
  public:
    static constexpr int blockSize{16};

    StepLFO() noexcept;
    StepLFO(StepLFO&&) noexcept = default;
    StepLFO& operator=(StepLFO&&) noexcept = default;
    StepLFO(const StepLFO&) = delete;
    StepLFO& operator=(const StepLFO&) = delete;
    ~StepLFO() = default;

    void onSampleRateChanged() override {}

    /// Binds the settings and transport, resets to step 0 and computes the increment.
    void assign(const StepLFOStorage* settings, float rate, const TransportState* transport,
                bool tempoSync) noexcept;
    /// Back to step 0 at phase 0 with the bound settings; output and increment are kept.
    void resetPosition() noexcept;
    /// Places the sequence at `step` (wrapped into the cycle) and `fraction`; computes the output.
    void setPhase(int32_t step, double fraction) noexcept;
    /// One block at `rate`; `oneShot` holds the last step after one pass.
    void process(float rate, bool tempoSync, bool oneShot) noexcept;
    /// Where a free-running sequence started at song position 0 with `startPhase` is now.
    void setPhaseFromSongPosition(float startPhase, double songSeconds) noexcept;

    bool isBound() const noexcept { return settings != nullptr; }

    float output{0.0f};
    double phase{0.0};
    int32_t stepIndex{0};
    double increment{0.0};
    float next{0.0f}, current{0.0f}, previous{0.0f}, beforePrevious{0.0f};

  private:
    int32_t stepCount() const noexcept;
    double cyclesPerSecond(float rate, bool tempoSync) noexcept;
    void updateIncrement(float rate, bool tempoSync) noexcept;
    void loadWindowAround(int32_t step, int32_t count) noexcept;
    float interpolate(double u) const noexcept;

    const dsp::PitchTables* pitch{nullptr};
    float lastRate{0.0f};
    float cachedRate{-10000.0f};
    double cachedPower{1.0};
    bool rateBound{false};
    bool synced{false};
    const TransportState* transport{nullptr};
    const StepLFOStorage* settings{nullptr};
};
} // namespace klvn::modulation::modulators
