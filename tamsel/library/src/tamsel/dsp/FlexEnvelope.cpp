/*
 * Renders envelopes one frame at a time and shares the segment curves they bend by. getBlock
 * applies a release that has come due before each frame, then takes the sample from next, which
 * counts down the start delay, moves along the current segment and calls enterPoint at its end.
 * enterPoint begins the next segment from the level reached so far, so a release leaves from
 * wherever the envelope stands. The curve cache is separate from this: its functions share one map
 * under one mutex.
 */
#include "tamsel/dsp/FlexEnvelope.h"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace sfz
{
namespace flex_impl
{
struct ShapeCache
{
    std::mutex mutex;
    // Weak pointers, so the cache keeps no curve alive; an expired entry stays until its shape is
    // asked for again or the cache is purged.
    absl::flat_hash_map<float, std::weak_ptr<const Curve>> curves;
};

ShapeCache& shapeCache()
{
    static ShapeCache cache;
    return cache;
}

// Samples the shape at evenly spaced x. At x = 0.5, shape 1 gives 0.5^2 = 0.25 and shape -1 gives
// 1 - 0.5^2 = 0.75.
Curve buildShapeCurve(float shape)
{
    std::array<float, Curve::NumValues> values{};
    const double last = static_cast<double>(Curve::NumValues - 1);
    for (int i = 0; i < Curve::NumValues; ++i)
    {
        const double x = static_cast<double>(i) / last;
        double y = x;
        if (shape > 0.0f)
            y = std::pow(x, 1.0 + shape);
        else if (shape < 0.0f)
            y = 1.0 - std::pow(1.0 - x, 1.0 - shape);
        values[static_cast<std::size_t>(i)] = static_cast<float>(y);
    }
    return Curve::fromTable(values);
}
} // namespace flex_impl

std::shared_ptr<const Curve> getFlexShapeCurve(float shape)
{
    // A NaN key never equals itself, so it would add a new entry at each call; non-finite shapes
    // share the straight line instead.
    if (!std::isfinite(shape))
        shape = 0.0f;
    if (shape == 0.0f)
        shape = 0.0f; // one key for +0 and -0
    flex_impl::ShapeCache& cache = flex_impl::shapeCache();
    // Held while the curve is built too, so two threads asking for the same new shape get one
    // curve.
    std::lock_guard lock(cache.mutex);
    auto& entry = cache.curves[shape];
    if (auto curve = entry.lock())
        return curve;
    auto curve = std::make_shared<const Curve>(flex_impl::buildShapeCurve(shape));
    entry = curve;
    return curve;
}

void purgeFlexShapeCurves()
{
    flex_impl::ShapeCache& cache = flex_impl::shapeCache();
    std::lock_guard lock(cache.mutex);
    absl::erase_if(cache.curves, [](const auto& entry) { return entry.second.expired(); });
}

std::size_t flexShapeCurveCacheSize()
{
    flex_impl::ShapeCache& cache = flex_impl::shapeCache();
    std::lock_guard lock(cache.mutex);
    return cache.curves.size();
}

void FlexEnvelope::setSampleRate(float sampleRate) noexcept
{
    if (sampleRate > 0.0f && std::isfinite(sampleRate))
        sampleRate_ = sampleRate;
}

void FlexEnvelope::setNumPoints(unsigned count) noexcept
{
    numPoints_ = std::min(count, maxPoints);
}

void FlexEnvelope::setPoint(unsigned index, float time, float level, const Curve* curve) noexcept
{
    if (index >= maxPoints)
        return;
    Point& point = points_[index];
    // NaN fails the first comparison, so it becomes 0 like a negative time.
    point.time = time >= 0.0f && std::isfinite(time) ? time : 0.0f;
    point.level = std::isfinite(level) ? std::clamp(level, -1.0f, 1.0f) : 0.0f;
    point.curve = curve;
}

// The segment fields are left alone here, since enterPoint sets them once the delay has run out.
void FlexEnvelope::start(int delayFrames) noexcept
{
    level_ = 0.0f;
    startDelay_ = std::max(delayFrames, 0);
    running_ = false;
    holding_ = false;
    released_ = false;
    releasePending_ = false;
    finished_ = false;
    current_ = -1;
}

void FlexEnvelope::release(int delayFrames) noexcept
{
    // The first release wins: a later one cannot move its frame. An envelope never started counts
    // as finished, so it ignores releases.
    if (finished_ || released_ || releasePending_)
        return;
    releasePending_ = true;
    releaseDelay_ = std::max(delayFrames, 0);
}

void FlexEnvelope::enterPoint(int index) noexcept
{
    // Points of zero time are reached at once; stop at the first timed one, at the sustain
    // point (before release) or past the last point.
    while (true)
    {
        current_ = index;
        if (index < 0 || static_cast<unsigned>(index) >= numPoints_)
        {
            finished_ = true;
            holding_ = false;
            return;
        }
        const Point& point = points_[static_cast<std::size_t>(index)];
        segmentStart_ = level_;
        segmentPosition_ = 0;
        // Rounds to the nearest frame; a time under half a frame gives 0 and is passed at once.
        // The cap keeps the conversion within int.
        const double frames = static_cast<double>(point.time) * sampleRate_ + 0.5;
        segmentFrames_ = static_cast<int>(std::min(frames, 2.0e9));
        if (segmentFrames_ > 0)
            return;
        level_ = point.level;
        if (index == sustain_ && !released_)
        {
            holding_ = true;
            return;
        }
        ++index;
    }
}

float FlexEnvelope::next() noexcept
{
    if (finished_)
        return level_;
    if (!running_)
    {
        if (startDelay_ > 0)
        {
            --startDelay_;
            return 0.0f;
        }
        running_ = true;
        enterPoint(0);
    }
    if (holding_ || finished_)
        return level_;

    const Point& point = points_[static_cast<std::size_t>(current_)];
    // Counted before use, so a segment of 4 frames gives x = 0.25, 0.5, 0.75, 1 and ends on its
    // last frame.
    ++segmentPosition_;
    const float x = static_cast<float>(segmentPosition_) / static_cast<float>(segmentFrames_);
    const float shaped = point.curve != nullptr ? point.curve->evalNormalized(x) : x;
    level_ = segmentStart_ + (point.level - segmentStart_) * shaped;
    if (segmentPosition_ >= segmentFrames_)
    {
        // Takes the level exactly, free of the curve's rounding. Points of zero time entered below
        // may replace it within this same frame.
        level_ = point.level;
        if (current_ == sustain_ && !released_)
            holding_ = true;
        else
            enterPoint(current_ + 1);
    }
    return level_;
}

void FlexEnvelope::getBlock(std::span<float> output) noexcept
{
    for (auto& value : output)
    {
        // The delay counts down across blocks; a delay of 0 fires before the first frame is
        // computed.
        if (releasePending_ && releaseDelay_-- <= 0)
        {
            releasePending_ = false;
            released_ = true;
            // running_ is set by next, after this test, so a release on the very frame the start
            // delay ends also silences the envelope.
            if (!running_)
            {
                // Released before it started: nothing sounds.
                finished_ = true;
                level_ = 0.0f;
            }
            else if (!finished_ && current_ <= sustain_)
            {
                // With a sustain point below 0 this branch is not taken, and the envelope plays on
                // through its remaining points.
                holding_ = false;
                enterPoint(sustain_ + 1);
            }
        }
        value = next();
    }
}
} // namespace sfz
