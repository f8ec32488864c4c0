/*
 * Flexible envelopes: an envelope made of points, each with the time to reach it from the
 * previous one, its level (-1..1) and the shape of the segment that leads to it, and one
 * sustain point at which the envelope waits for its release.
 *
 * Segment shapes are curves over 0..1: shape 0 is a straight line, a positive shape s bends the
 * segment to start slowly (x^(1+s)), a negative one to start fast (1 - (1-x)^(1-s)). Curves are
 * shared by every point of every engine through a process-wide cache keyed by the shape value:
 * `getFlexShapeCurve` builds a curve on first use (allocates and locks: load time only) and
 * `purgeFlexShapeCurves` forgets the curves that no point holds any more.
 *
 * `FlexEnvelope` runs the points given to it; it keeps them in fixed storage and never
 * allocates while rendering. A point's curve pointer must stay valid while the envelope uses it
 * (the region's points hold their curves); a null curve is a straight line.
 */
#pragma once

#include "tamsel/midi/Curve.h"

#include <array>
#include <cstddef>
#include <memory>
#include <span>

namespace sfz
{
/// The shared curve for a segment shape (built and cached on first use).
std::shared_ptr<const Curve> getFlexShapeCurve(float shape);
/// Drops from the cache every curve that nobody holds any more.
void purgeFlexShapeCurves();
/// Entries in the cache, live or not (for tests and diagnostics).
std::size_t flexShapeCurveCacheSize();

class FlexEnvelope
{
  public:
    static constexpr unsigned maxPoints = 128;

    void setSampleRate(float sampleRate) noexcept;
    /// Number of points in use (clamped to `maxPoints`).
    void setNumPoints(unsigned count) noexcept;
    unsigned getNumPoints() const noexcept { return numPoints_; }
    /// Sets point `index`: seconds to reach it from the previous point, its level, its curve.
    void setPoint(unsigned index, float time, float level, const Curve* curve) noexcept;
    /// The point at which the envelope holds until released (none when outside the points).
    void setSustainPoint(int index) noexcept { sustain_ = index; }

    /// Starts from level 0 at `delayFrames` into the next block.
    void start(int delayFrames = 0) noexcept;
    /// Releases at `delayFrames` into the next block: the envelope leaves its sustain point (or
    /// the segment it is on) and runs the points after the sustain point.
    void release(int delayFrames = 0) noexcept;
    void getBlock(std::span<float> output) noexcept;

    bool isFinished() const noexcept { return finished_; }
    bool isReleased() const noexcept { return released_; }
    float getLevel() const noexcept { return level_; }

  private:
    struct Point
    {
        float time{0.0f};
        float level{0.0f};
        const Curve* curve{nullptr};
    };
    void enterPoint(int index) noexcept;
    float next() noexcept;

    float sampleRate_{48000.0f};
    std::array<Point, maxPoints> points_{};
    unsigned numPoints_{0};
    int sustain_{0};

    int current_{-1}; // index of the point being approached
    float segmentStart_{0.0f};
    int segmentFrames_{0};
    int segmentPosition_{0};
    float level_{0.0f};
    int startDelay_{0};
    bool running_{false};
    bool holding_{false};
    bool released_{false};
    bool releasePending_{false};
    int releaseDelay_{0};
    bool finished_{true};
};
} // namespace sfz
