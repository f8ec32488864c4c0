// A zone's sample variants (declared in engine/Zone.h): the variant a new voice plays, marker
// moves and region actions on one variant or all of them (each variant's own are
// voice/ZoneContext.cpp's), and inserting and removing variants.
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
