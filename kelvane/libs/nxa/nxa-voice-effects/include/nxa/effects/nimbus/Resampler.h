/*
 * nxa::effects::nimbus::Resampler: a stereo sample-rate converter for the granular effect's trips
 * to and from its engine's 32 kHz. Frames are pushed at the input rate and pulled at the output
 * rate through an 8-tap windowed-sinc kernel (Lanczos, a = 4) read from a table of 8,193 phases
 * with linear interpolation between them; the table is built once per process, thread-safely,
 * at the first construction.
 *
 * Threads: one owner at a time; `push`, `pull` and `reset` neither allocate nor lock.
 */
#pragma once

#include <array>
#include <cstdint>

namespace nxa::effects::nimbus
{
class Resampler
{
  public:
    static constexpr int ringFrames{4096};

    Resampler() noexcept;
    /// Empties the ring and sets the rates (frames per second).
    void reset(float inputRate, float outputRate) noexcept;
    void push(float left, float right) noexcept;
    /// Up to `most` frames (at most 128) into `left` and `right`; returns how many.
    int pull(float* left, float* right, int most) noexcept;

  private:
    // Each channel twice, at i and i + 4,096, so that a read never wraps.
    std::array<float, 2 * ringFrames> left{}, right{};
    int writeIndex{0};
    float inRate{1.f}, outRate{1.f};
    double inputPosition{0.0}, outputPosition{0.0}, outputStep{1.0};
};
} // namespace nxa::effects::nimbus
