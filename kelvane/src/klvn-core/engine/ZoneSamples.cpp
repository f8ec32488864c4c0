// Attaching a zone's variants to loaded samples, re-attaching them after a read, and the zone's
// name. Serialization thread.
#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/Zone.h"
#include "messaging/MessageController.h"
#include "sample/Sample.h"
#include "sample/SampleManager.h"
#include "voice/modulation/VoiceSourceLayout.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace klvn::engine
{
// The zone starts with one active variant that only names its sample. samplePointers[0] stays
// empty until a sample is attached to it, and until then an unnamed zone reports itself as
// BadVariant in getName().
Zone::Zone(const SampleID& sample) : voice::ZoneContext(voiceHooks)
{
    auto& v0 = variantData.variants[0];
    v0.sampleID = sample;
    v0.active = true;
}

// Looks up the sample the variant names and hands it to attachResolvedSample(). When nothing is
// found the slot is still overwritten, so a failed attach leaves it empty rather than holding its
// former sample.
bool Zone::attachToSample(const sample::SampleManager& manager, int32_t variantIndex, int32_t flags)
{
    if (variantIndex < 0 || variantIndex >= maxVariantsPerZone)
        return false;
    const auto& variant = variantData.variants[static_cast<std::size_t>(variantIndex)];
    // The new reference is taken before the old one goes, so a re-attach to the same sample
    // never drops it in between.
    std::shared_ptr<sample::Sample> found;
    if (identityNamesSample(variant.sampleID))
        found = manager.getSample(variant.sampleID);
    const bool attached = attachResolvedSample(variantIndex, found, flags);
    // After the swap `found` holds the slot's former sample, so its reference is dropped here,
    // once the new one is in place.
    found.reset();
    return attached;
}

// Swaps `sample` into the slot, so on return the caller holds the slot's former sample and decides
// where its last reference goes. An index out of range returns false with `sample` untouched. A
// null `sample` empties the slot, changes no mapping or marker, and also returns false.
bool Zone::attachResolvedSample(int32_t variantIndex, std::shared_ptr<sample::Sample>& sample,
                                int32_t flags) noexcept
{
    if (variantIndex < 0 || variantIndex >= maxVariantsPerZone)
        return false;
    const auto n = static_cast<std::size_t>(variantIndex);
    auto& variant = variantData.variants[n];
    samplePointers[n].swap(sample);

    const auto* s = samplePointers[n].get();
    auto takeRootKey = [this, s]()
    {
        mapping.rootKey = static_cast<int16_t>(s->meta.rootKey);
        mapping.pitchOffset += s->meta.fineTuneCents * 0.01f;
    };
    // The mapping belongs to the whole zone, so only variant 0 may set it; attaching to a later
    // slot leaves keys and pitch alone.
    if (n == 0 && s)
    {
        if (flags & attachMappingFromSample)
        {
            if (s->meta.rootKeyPresent)
                takeRootKey();
            if (s->meta.keyRangePresent)
            {
                mapping.keyboardRange = {static_cast<int16_t>(s->meta.keyLow),
                                         static_cast<int16_t>(s->meta.keyHigh), 0, 0};
                mapping.keyboardRange.normalize();
            }
            if (s->meta.velocityRangePresent)
            {
                mapping.velocityRange = {static_cast<int16_t>(s->meta.velocityLow),
                                         static_cast<int16_t>(s->meta.velocityHigh), 0, 0};
                mapping.velocityRange.normalize();
            }
        }
        else if ((flags & attachRootKeyOnly) && s->meta.rootKeyPresent)
        {
            takeRootKey();
        }
    }
    // With neither flag set, the markers already in the variant survive the attach.
    if (s && (flags & (attachBounds | attachBoundsAndLoop)))
    {
        const auto frames = static_cast<int64_t>(s->frameCount);
        variant.startSample = 0;
        variant.endSample = frames;
        if (flags & attachBoundsAndLoop)
        {
            if (s->meta.loopPresent)
            {
                variant.startLoop = s->meta.loopStart;
                variant.endLoop = s->meta.loopEnd;
                variant.loopActive = true;
            }
            else
            {
                // Without a loop in the sample the markers span all of it (0 to 480 for 480
                // frames), and loopActive keeps its value.
                variant.startLoop = 0;
                variant.endLoop = frames;
            }
        }
    }
    return s != nullptr;
}

void Zone::attachSamplesAfterUnstream(Engine& eng)
{
    const auto count = activeVariantCount();
    if (eng.sampleManager)
    {
        auto& manager = *eng.sampleManager;
        for (int32_t i = 0; i < count; ++i)
        {
            auto& variant = variantData.variants[static_cast<std::size_t>(i)];
            // The resolved identity is stored in the variant, so later lookups and the error text
            // below use it.
            const auto resolved = manager.resolveAlias(variant.sampleID);
            if (!(resolved == variant.sampleID))
                variant.sampleID = resolved;
            // Flags of 0 keep the mapping and markers as they were read. A failure is reported and
            // the loop goes on to the next variant.
            if (!attachToSample(manager, i, 0) && eng.messageController)
            {
                const auto& md5 = variant.sampleID.md5;
                // The length is bounded by the array, as an identity that fills it has no
                // terminating zero.
                const std::string idText(md5.data(), strnlen(md5.data(), md5.size()));
                eng.messageController->reportErrorToClient(
                    "Sample Unstream Error",
                    fmt::format("Unable to attach zone to sample {} at index {}", idText, i));
            }
        }
    }
    // These two steps run even when the engine has no sample manager.
    rebuildProcessorDescriptionsAfterRead();
    clearModRowsWithUnknownEndpoints(eng);
}

// Recomputes which sources the rows use, and rebuilds the group's modulation only if this zone's
// use of group sources changed. The old group flags must be copied before the fill wipes them.
void Zone::onRoutingChanged()
{
    using Layout = voice::modulation::VoiceSourceLayout;
    const auto& layout = voice::modulation::voiceSourceLayout();
    const auto groupBegin = sourceUse.begin() + Layout::firstGroupFlag;
    std::array<bool, Layout::groupFlagCount> groupBefore{};
    std::copy_n(groupBegin, Layout::groupFlagCount, groupBefore.begin());

    sourceUse.fill(false);
    // This envelope counts as used even when no row reads it.
    sourceUse[Layout::firstZoneEnvelopeFlag] = true;
    lfosReadGeneration = 0;
    auto mark = [&](const auto& source)
    {
        if (!source)
            return;
        if (const auto f = layout.flagFor(*source); f >= 0)
            sourceUse[static_cast<std::size_t>(f)] = true;
    };
    for (const auto& row : routingTable.routes)
    {
        if (!row.active || !row.target)
            continue;
        mark(row.source);
        mark(row.sourceVia);
    }
    if (parentGroup && !std::equal(groupBefore.begin(), groupBefore.end(), groupBegin))
        parentGroup->rebuildModulation();
}

// Stricter than the flags of onRoutingChanged(): a row counts only if it can contribute. Rows
// reading flags 0 and 2 give bits 1 and 4, so 5.
std::uint8_t Zone::findLfosRead(std::uint64_t generation) noexcept
{
    const auto& layout = voice::modulation::voiceSourceLayout();
    const auto& rows = routingTable.routes;
    std::uint8_t bits{0};
    // Flags 0..3 are the zone's LFOs.
    const auto mark = [&](const auto& source)
    {
        if (!source)
            return;
        if (const auto f = layout.flagFor(*source); f >= 0 && f < 4)
            bits = static_cast<std::uint8_t>(bits | 1u << f);
    };
    for (std::size_t k = 0; k < rows.size(); ++k)
    {
        const auto& row = rows[k];
        if (!row.active || !row.target)
            continue;
        // A row at depth 0 still counts if it has a lag or a curve, or if an active row targets
        // its depth. With row 3 at depth 0 and row 5 aimed at row 3's depth, row 3's sources are
        // marked, since its depth can move away from 0.
        const bool adds =
            !(row.depth == 0.f) || row.sourceLagMS >= 1 || row.sourceViaLagMS >= 1 || row.curve ||
            std::any_of(rows.begin(), rows.end(),
                        [&](const auto& r)
                        { return r.active && r.targetsRowDepth() && r.target->index == k; });
        if (adds)
        {
            mark(row.source);
            mark(row.sourceVia);
        }
    }
    lfosRead = bits;
    lfosReadGeneration = generation;
    return bits;
}

// The zone's own name wins, then the display name of the sample in slot 0; later variants are not
// consulted.
std::string Zone::getName() const
{
    if (!name.empty())
        return name;
    if (const auto& s0 = samplePointers[0])
        return s0->displayName;
    if (variantData.variants[0].active)
        return fmt::format("{}/BadVariant", id.toString());
    return id.toString();
}
} // namespace klvn::engine
