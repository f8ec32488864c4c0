/*
 * FlexEGDescription: one flexible envelope of a region, a list of points (time to reach the
 * point, level, shape of the segment) with a sustain point; FlexEGPoint is one such point with
 * its per-controller changes of time and level.
 */
#pragma once

#include "tamsel/buffers/CCMap.h"
#include "tamsel/midi/Curve.h"

#include <memory>
#include <vector>

namespace sfz
{
struct FlexEGPoint
{
    float time{0.0f};  ///< seconds
    float level{0.0f}; ///< -1..1
    CCMap<float> ccTime{};
    CCMap<float> ccLevel{};

    /// Stores the segment shape and takes the curve for it from the process-wide cache of shape
    /// curves, shared with every point of that shape. Load time only: it may allocate and lock.
    /// Until a shape is set, `shapeCurve()` holds none (a straight segment).
    void setShape(float shape);
    float shape() const noexcept { return shape_; }
    const std::shared_ptr<const Curve>& shapeCurve() const noexcept { return shapeCurve_; }

  private:
    float shape_{0.0f};
    std::shared_ptr<const Curve> shapeCurve_;
};

struct FlexEGDescription
{
    bool dynamic{false};
    int sustain{0}; ///< index of the sustain point
    std::vector<FlexEGPoint> points;
    bool ampeg{false}; ///< this envelope is the region's amplitude envelope
};
} // namespace sfz
