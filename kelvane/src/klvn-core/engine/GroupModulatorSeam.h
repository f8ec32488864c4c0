/*
 * The group's running modulators as the group block drives them: per LFO slot the modulator of
 * its kind, five envelopes and two envelope followers, each exposing the value the group matrix
 * reads (`output`) and, for envelopes and envelope LFOs, a stage (6 = ended).
 *
 * This is the one place the group meets the modulator classes. Until those classes join, the
 * types here are neutral: LFOs output 0; an envelope follows its gate (1 while gated, ended at
 * 0 once the gate falls); a follower tracks the block's peak with its per-sample coefficient.
 * Swapping in the real classes means replacing these types and keeping the calls.
 *
 * Audio thread; nothing here allocates.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace klvn::engine::groupmod
{
inline constexpr int32_t endedStage{6};

struct Lfo
{
    float output{0.f};
    int32_t stage{endedStage};
    float phase{0.f};
    void attack() noexcept
    {
        phase = 0.f;
        stage = 0;
    }
    void resetPhase() noexcept { phase = 0.f; }
    void block(bool /*gated*/, bool /*retrigger*/) noexcept {}
};

struct Envelope
{
    float output{0.f};
    int32_t stage{endedStage};
    /// Starts from `level` (0 for a fresh start).
    void start(float level) noexcept
    {
        output = level;
        stage = 0;
    }
    /// Starts again from where it is.
    void restartFromPresent() noexcept { stage = 0; }
    void setPhaseZero() noexcept
    {
        output = 0.f;
        stage = endedStage;
    }
    void block(bool gate) noexcept
    {
        if (stage >= endedStage)
            return;
        if (gate)
        {
            output = 1.f;
            stage = 2;
        }
        else
        {
            output = 0.f;
            stage = endedStage;
        }
    }
};

struct Follower
{
    float output{0.f};
    float coefficient{-1.f / 48000.f};
    void block(const float* left, const float* right, int n) noexcept
    {
        float peak{0.f};
        for (int i = 0; i < n; ++i)
            peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
        const float fall = output * std::exp(coefficient * static_cast<float>(n) * 10.f);
        output = std::max(peak, fall);
    }
};
} // namespace klvn::engine::groupmod
