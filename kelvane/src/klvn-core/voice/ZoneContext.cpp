// The records a voice reads of its zone's tree (declared in voice/ZoneContext.h): a variant's
// marker moves and region actions, the count of a zone's leading active variants and the outside
// pitch inputs of a group's voices.
//
// Marker values are 64-bit frame positions. Editor messages write them byte for byte and send
// 64-bit deltas, so every sum and difference here saturates instead of overflowing.
#include "voice/ZoneContext.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <utility>

#include "tuning/TuningProvider.h"

namespace klvn::voice
{
namespace
{
constexpr int64_t int64Max{std::numeric_limits<int64_t>::max()};
constexpr int64_t int64Min{std::numeric_limits<int64_t>::min()};

constexpr int64_t satAdd(int64_t a, int64_t b) noexcept
{
    int64_t r{};
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? int64Max : int64Min;
    return r;
}

constexpr int64_t satSub(int64_t a, int64_t b) noexcept
{
    int64_t r{};
    if (__builtin_sub_overflow(a, b, &r))
        return b < 0 ? int64Max : int64Min;
    return r;
}

/// The shortest region between markers, in frames.
constexpr int64_t minimumSpan{16};

/// The crossfade that actually applies: the stored length, not negative and no longer than the
/// loop or the stretch before the loop.
int64_t effectiveFade(const ZoneContext::SingleVariant& v) noexcept
{
    int64_t f = std::max<int64_t>(0, v.loopFade);
    f = std::min(f, satSub(v.endLoop, v.startLoop));
    return std::min(f, satSub(v.startLoop, v.startSample));
}

/// The highest start: 16 frames before the end (or the sample's end when earlier), 0 when that
/// leaves no room.
int64_t startLimit(const ZoneContext::SingleVariant& v, int64_t frameCount) noexcept
{
    const int64_t last = std::min(v.endSample, frameCount);
    return last <= minimumSpan ? 0 : last - minimumSpan;
}

/// The lowest end: 16 frames after the start (after frame 0 for a start at or before it), but
/// never past the sample's end.
int64_t endLowerLimit(const ZoneContext::SingleVariant& v, int64_t frameCount) noexcept
{
    const int64_t lower = v.startSample <= 0 ? minimumSpan : satAdd(v.startSample, minimumSpan);
    return std::min(lower, frameCount);
}

/// A start at most `limit` (see `startLimit`) and, with an active loop and crossfade, not inside
/// the crossfade before the loop.
int64_t boundedStart(const ZoneContext::SingleVariant& v, int64_t wanted, int64_t limit,
                     int64_t fade) noexcept
{
    int64_t n = std::min(limit, std::max<int64_t>(0, wanted));
    if (v.loopActive && fade > 0)
        n = std::min(n, satSub(v.startLoop, fade));
    return n;
}

/// A loop start between the start and the loop end, clear of the crossfade on both sides.
int64_t boundedLoopStart(const ZoneContext::SingleVariant& v, int64_t wanted, int64_t fade) noexcept
{
    int64_t n = std::max(std::min(v.endLoop, wanted), v.startSample);
    if (fade > 0)
        n = std::max(std::min(n, satSub(v.endLoop, fade)), satAdd(v.startSample, fade));
    return n;
}

/// A loop end between the loop start and the sample's end, at least a crossfade after the start.
int64_t boundedLoopEnd(const ZoneContext::SingleVariant& v, int64_t wanted, int64_t frameCount,
                       int64_t fade) noexcept
{
    int64_t n = std::min(std::max(v.startLoop, wanted), frameCount);
    if (fade > 0)
        n = std::max(n, satAdd(v.startLoop, fade));
    return n;
}

/// A loop taken from elsewhere, put inside the sample and widened to at least 16 frames where
/// the sample allows it.
std::pair<int64_t, int64_t> clampedLoop(int64_t start, int64_t end, int64_t frameCount) noexcept
{
    end = std::clamp<int64_t>(end, 0, frameCount);
    start = std::clamp<int64_t>(start, 0, frameCount);
    if (end - start < minimumSpan)
    {
        start = std::max(end, minimumSpan) - minimumSpan;
        if (end - start < minimumSpan)
            end = std::min(minimumSpan, frameCount);
    }
    return {start, end};
}

/// The fields a region action may change, for telling whether it did.
struct RegionFields
{
    bool loopActive;
    int64_t startSample, endSample, startLoop, endLoop, loopFade;
    int32_t loopMode, loopDirection, loopCountWhenCounted;
    float loopCurve;

    explicit RegionFields(const ZoneContext::SingleVariant& v) noexcept
        : loopActive(v.loopActive), startSample(v.startSample), endSample(v.endSample),
          startLoop(v.startLoop), endLoop(v.endLoop), loopFade(v.loopFade), loopMode(v.loopMode),
          loopDirection(v.loopDirection), loopCountWhenCounted(v.loopCountWhenCounted),
          loopCurve(v.loopCurve)
    {
    }
    bool operator==(const RegionFields&) const = default;
};

/// Sets `target` to `value` and tells whether that changed it.
bool assign(int64_t& target, int64_t value) noexcept
{
    const bool changed = target != value;
    target = value;
    return changed;
}
} // namespace

bool ZoneContext::SingleVariant::shiftMarker(int32_t marker, int64_t delta,
                                             int64_t frameCount) noexcept
{
    if (marker < 0 || marker > 4 || delta == 0)
        return false;
    if (marker >= 2 && !loopActive)
        return false;
    const int64_t fade = effectiveFade(*this);
    switch (marker)
    {
    case 0:
        return assign(startSample, boundedStart(*this, satAdd(startSample, delta),
                                                startLimit(*this, frameCount), fade));
    case 1:
        return assign(endSample, std::clamp(satAdd(endSample, delta),
                                            endLowerLimit(*this, frameCount), frameCount));
    case 2:
        return assign(startLoop, boundedLoopStart(*this, satAdd(startLoop, delta), fade));
    case 3:
        return assign(endLoop, boundedLoopEnd(*this, satAdd(endLoop, delta), frameCount, fade));
    default:
    {
        int64_t n = std::max<int64_t>(0, satAdd(loopFade, delta));
        n = std::min(n, satSub(endLoop, startLoop));
        n = std::min(n, satSub(startLoop, startSample));
        return assign(loopFade, std::max<int64_t>(0, n));
    }
    }
}

bool ZoneContext::SingleVariant::applyRegionAction(const SingleVariant& sourceRecord,
                                                   int32_t action, int64_t frameCount,
                                                   const SampleLoop& sampleLoop) noexcept
{
    // The source may be this very variant; work from a copy of it.
    const SingleVariant source = sourceRecord;
    const int64_t fade = effectiveFade(*this);
    const RegionFields before(*this);

    // The loop becomes [start, end) and the crossfade `crossfade` is kept within the new loop and
    // the stretch before it.
    const auto takeLoop = [this](std::pair<int64_t, int64_t> loop, int64_t crossfade)
    {
        startLoop = loop.first;
        endLoop = loop.second;
        loopFade =
            std::min({crossfade, satSub(endLoop, startLoop), satSub(startLoop, startSample)});
    };

    switch (action)
    {
    case 0:
        if (!sampleLoop.present)
            return false;
        loopActive = true;
        takeLoop(clampedLoop(sampleLoop.start, sampleLoop.end, frameCount), loopFade);
        break;
    case 1:
        loopActive = source.loopActive;
        loopMode = source.loopMode;
        loopDirection = source.loopDirection;
        loopCountWhenCounted = source.loopCountWhenCounted;
        loopCurve = source.loopCurve;
        takeLoop(clampedLoop(source.startLoop, source.endLoop, frameCount), source.loopFade);
        break;
    case 2:
        startSample = boundedStart(*this, source.startSample, startLimit(*this, frameCount), fade);
        break;
    case 3:
        endSample = std::clamp(source.endSample, endLowerLimit(*this, frameCount), frameCount);
        break;
    case 4:
    case 5:
        if (!loopActive)
            return false;
        return assign(startLoop,
                      boundedLoopStart(*this, satAdd(startLoop, action == 4 ? -1 : 1), fade));
    case 6:
    case 7:
        if (!loopActive)
            return false;
        return assign(endLoop, boundedLoopEnd(*this, satAdd(endLoop, action == 6 ? -1 : 1),
                                              frameCount, fade));
    default:
        return false;
    }
    return !(RegionFields(*this) == before);
}

int32_t ZoneContext::activeVariantCount() const noexcept
{
    int32_t n = 0;
    while (n < maxVariantsPerZone && variantData.variants[static_cast<std::size_t>(n)].active)
        ++n;
    return n;
}

GroupContext::OutsidePitchInputs
GroupContext::OutsidePitchInputs::read(const tuning::TuningProvider& provider,
                                       const PartContext* part) noexcept
{
    return {std::bit_cast<std::uint32_t>(part ? part->smoothedPitchBend : 0.f),
            static_cast<std::int32_t>(provider.getMode()), provider.changeCount(), &provider};
}
} // namespace klvn::voice
