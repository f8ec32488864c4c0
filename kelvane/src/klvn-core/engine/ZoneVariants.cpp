// A zone's sample variants (declared in engine/Zone.h): the variant a new voice plays, marker
// moves and region actions on one variant or all of them, and inserting and removing variants.
//
// Marker values are 64-bit frame positions. Editor messages write them byte for byte and send
// 64-bit deltas, so every sum and difference here saturates instead of overflowing.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include <nxa/basic_blocks/dsp/RNG.h>

#include "engine/Zone.h"
#include "sample/Sample.h"

namespace klvn::engine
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
int64_t effectiveFade(const Zone::SingleVariant& v) noexcept
{
    int64_t f = std::max<int64_t>(0, v.loopFade);
    f = std::min(f, satSub(v.endLoop, v.startLoop));
    return std::min(f, satSub(v.startLoop, v.startSample));
}

/// The highest start: 16 frames before the end (or the sample's end when earlier), 0 when that
/// leaves no room.
int64_t startLimit(const Zone::SingleVariant& v, int64_t frameCount) noexcept
{
    const int64_t last = std::min(v.endSample, frameCount);
    return last <= minimumSpan ? 0 : last - minimumSpan;
}

/// The lowest end: 16 frames after the start (after frame 0 for a start at or before it), but
/// never past the sample's end.
int64_t endLowerLimit(const Zone::SingleVariant& v, int64_t frameCount) noexcept
{
    const int64_t lower = v.startSample <= 0 ? minimumSpan : satAdd(v.startSample, minimumSpan);
    return std::min(lower, frameCount);
}

/// A start at most `limit` (see `startLimit`) and, with an active loop and crossfade, not inside
/// the crossfade before the loop.
int64_t boundedStart(const Zone::SingleVariant& v, int64_t wanted, int64_t limit,
                     int64_t fade) noexcept
{
    int64_t n = std::min(limit, std::max<int64_t>(0, wanted));
    if (v.loopActive && fade > 0)
        n = std::min(n, satSub(v.startLoop, fade));
    return n;
}

/// A loop start between the start and the loop end, clear of the crossfade on both sides.
int64_t boundedLoopStart(const Zone::SingleVariant& v, int64_t wanted, int64_t fade) noexcept
{
    int64_t n = std::max(std::min(v.endLoop, wanted), v.startSample);
    if (fade > 0)
        n = std::max(std::min(n, satSub(v.endLoop, fade)), satAdd(v.startSample, fade));
    return n;
}

/// A loop end between the loop start and the sample's end, at least a crossfade after the start.
int64_t boundedLoopEnd(const Zone::SingleVariant& v, int64_t wanted, int64_t frameCount,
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

    explicit RegionFields(const Zone::SingleVariant& v) noexcept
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

bool Zone::SingleVariant::shiftMarker(int32_t marker, int64_t delta, int64_t frameCount) noexcept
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

bool Zone::SingleVariant::applyRegionAction(const SingleVariant& sourceRecord, int32_t action,
                                            int64_t frameCount,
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

int32_t Zone::activeVariantCount() const noexcept
{
    int32_t n = 0;
    while (n < maxVariantsPerZone && variantData.variants[static_cast<std::size_t>(n)].active)
        ++n;
    return n;
}

int8_t Zone::pickNextVariant(nxa::basic_blocks::dsp::RNG& rng) noexcept
{
    const auto pick = [this, &rng]() -> int32_t
    {
        const auto& vs = variantData.variants;
        if (!vs[0].active)
            return -1;
        if (!vs[1].active)
            return 0;
        const int32_t count = activeVariantCount();
        const int32_t last = lastPlayedVariant;
        const int32_t next = last < 0 ? 0 : (last + 1) % count;
        const auto mode = variantData.variantPlaybackMode;
        if (mode == 4) // unison: every voice starts from the first variant
            return 0;
        if (count == 2 && mode != 1) // two variants alternate without a draw
            return last < 0 ? 0 : (last + 1) % 2;
        switch (mode)
        {
        case 0: // forward round robin
            return next;
        case 1: // true random
            return static_cast<int32_t>(rng.uniform(0, count));
        case 2: // random, never the same variant twice in a row (count is at least 3 here)
        {
            int32_t r;
            do
            {
                r = static_cast<int32_t>(rng.uniform(0, count));
            } while (r == last);
            return r;
        }
        case 3: // random cycles: each cycle plays every variant once
        {
            auto& bag = variantShuffleBag;
            int32_t position;
            if (variantShuffleRemaining > 0 && variantShuffleRemaining <= count &&
                variantShuffleSize == count)
            {
                position = variantShuffleRemaining == 1
                               ? 0
                               : static_cast<int32_t>(rng.uniform(0, variantShuffleRemaining));
            }
            else
            {
                for (int32_t i = 0; i < count; ++i)
                    bag[static_cast<std::size_t>(i)] = i;
                variantShuffleRemaining = variantShuffleSize = count;
                position = static_cast<int32_t>(rng.uniform(0, count));
                // A new cycle never starts with the variant that ended the last one.
                if (bag[static_cast<std::size_t>(position)] == variantShuffleLast)
                    position =
                        static_cast<int32_t>((position + rng.uniform(1, variantShuffleRemaining)) %
                                             variantShuffleRemaining);
            }
            const int32_t result = bag[static_cast<std::size_t>(position)];
            bag[static_cast<std::size_t>(position)] =
                bag[static_cast<std::size_t>(variantShuffleRemaining - 1)];
            --variantShuffleRemaining;
            variantShuffleLast = result;
            return result;
        }
        default: // an unknown mode keeps the last variant
            return last;
        }
    };
    lastPlayedVariant = static_cast<int8_t>(pick());
    return lastPlayedVariant;
}

bool Zone::shiftVariantMarker(int32_t marker, int64_t delta, uint64_t variantIndex,
                              bool allVariants) noexcept
{
    const auto shiftOne = [&](std::size_t i)
    {
        auto& v = variantData.variants[i];
        const auto& s = samplePointers[i];
        return v.active && s && v.shiftMarker(marker, delta, s->frameCount);
    };
    if (variantIndex >= maxVariantsPerZone)
        return false;
    if (!allVariants)
        return shiftOne(variantIndex);
    bool any = false;
    for (std::size_t i = 0, n = static_cast<std::size_t>(activeVariantCount()); i < n; ++i)
        any = shiftOne(i) || any;
    return any;
}

bool Zone::applyVariantRegionAction(const SingleVariant& sourceRecord, int32_t action,
                                    uint64_t variantIndex, bool allVariants) noexcept
{
    // The source may be one of this zone's own variants; keep it as it was before the action.
    const SingleVariant source = sourceRecord;
    const auto applyOne = [&](std::size_t i)
    {
        auto& v = variantData.variants[i];
        const auto& s = samplePointers[i];
        if (!v.active || !s)
            return false;
        const SingleVariant::SampleLoop loop{s->meta.loopPresent, s->meta.loopStart,
                                             s->meta.loopEnd};
        return v.applyRegionAction(source, action, s->frameCount, loop);
    };
    if (variantIndex >= maxVariantsPerZone)
        return false;
    if (!allVariants)
        return applyOne(variantIndex);
    bool any = false;
    for (std::size_t i = 0, n = static_cast<std::size_t>(activeVariantCount()); i < n; ++i)
        any = applyOne(i) || any;
    return any;
}

void Zone::endVoicesAfterVariantChange() noexcept
{
    // Only voices that sound now play the changed slots; a zone without any keeps its next
    // note.
    if (activeVoiceCount > 0)
        terminateAll = true;
}

std::shared_ptr<sample::Sample> Zone::deleteVariant(int32_t variant) noexcept
{
    if (variant < 0 || variant >= maxVariantsPerZone)
        return {};
    endVoicesAfterVariantChange();
    auto& vs = variantData.variants;
    auto removed = std::move(samplePointers[static_cast<std::size_t>(variant)]);
    for (auto i = static_cast<std::size_t>(variant); i + 1 < vs.size(); ++i)
    {
        vs[i] = vs[i + 1];
        samplePointers[i] = std::move(samplePointers[i + 1]);
    }
    vs.back() = SingleVariant{};
    samplePointers.back().reset();
    return removed;
}

bool Zone::insertVariant(uint64_t index, const SingleVariant& variant,
                         std::shared_ptr<sample::Sample> sample,
                         std::shared_ptr<sample::Sample>* released) noexcept
{
    if (index >= maxVariantsPerZone)
        return false;
    endVoicesAfterVariantChange();
    auto& vs = variantData.variants;
    // The variant may be one of this zone's own; copy it before the slots move.
    const SingleVariant record = variant;
    auto dropped = std::move(samplePointers.back());
    for (auto i = vs.size() - 1; i > index; --i)
    {
        vs[i] = vs[i - 1];
        samplePointers[i] = std::move(samplePointers[i - 1]);
    }
    vs[index] = record;
    if (identityNamesSample(record.sampleID))
        samplePointers[index] = std::move(sample);
    else
        samplePointers[index].reset();
    if (released)
        *released = std::move(dropped);
    return samplePointers[index] != nullptr;
}

int32_t Zone::missingSampleCount() const noexcept
{
    int32_t missing = 0;
    for (std::size_t i = 0, n = static_cast<std::size_t>(activeVariantCount()); i < n; ++i)
        if (samplePointers[i] && samplePointers[i]->isMissing)
            ++missing;
    return missing;
}

bool Zone::identityNamesSample(const SampleID& id) noexcept
{
    return id.md5[0] != 'x' && ::strnlen(id.md5.data(), id.md5.size()) > 1;
}
} // namespace klvn::engine
