// Missing samples of a restored patch: the list the editor's resolution screen shows, and the
// re-pointing of zone variants at the file the user chose for an item.
//
// Serialization thread, engine mutex held. Files are loaded here; the variants the audio thread
// reads change only in the audio half of one callback pair, which installs samples looked up here
// and hands the placeholders it takes out back to the serial half, so that the audio thread
// neither locks nor frees.
#include "engine/MissingSamples.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Patch.h"
#include "engine/Zone.h"
#include "infrastructure/ExtensionMatches.h"
#include "messaging/MessageController.h"
#include "sample/Sample.h"
#include "sample/SampleManager.h"

namespace klvn::engine
{
namespace
{
std::string missingUtf8(const std::filesystem::path& p)
{
    const auto s = p.u8string();
    return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

bool sameDigest(const SampleID& a, const SampleID& b) noexcept
{
    return std::strncmp(a.md5.data(), b.md5.data(), 32) == 0;
}

// One variant to re-point, found on this side, with the sample it gets.
struct VariantRepoint
{
    std::int32_t part{0};
    std::int32_t group{0};
    std::int32_t zone{0};
    std::int32_t variant{0};
    ObjectID zoneId{};
    SampleID expected{}; // the variant still names this when the audio half runs
    SampleID replacement{};
    std::shared_ptr<sample::Sample> sample; // afterwards: the reference taken out of the slot
};

// Calls `f(part, group, zone, variant index, zone, variant)` for every active variant of the patch.
template <typename F> void forEachActiveVariant(Engine& e, F&& f)
{
    for (std::size_t p = 0; p < e.patch->parts.size(); ++p)
    {
        auto& groups = e.patch->parts[p]->groups;
        for (std::size_t g = 0; g < groups.size(); ++g)
        {
            auto& zones = groups[g]->zones;
            for (std::size_t z = 0; z < zones.size(); ++z)
            {
                auto& zone = *zones[z];
                for (std::size_t v = 0; v < Zone::maxVariantsPerZone; ++v)
                {
                    auto& variant = zone.variantData.variants[v];
                    if (variant.active)
                        f(static_cast<std::int32_t>(p), static_cast<std::int32_t>(g),
                          static_cast<std::int32_t>(z), static_cast<std::int32_t>(v), zone,
                          variant);
                }
            }
        }
    }
}

// The audio half installs each new identity and sample: the play bounds become the whole new
// sample, its loop points and the zone's mapping stay. A variant that changed meanwhile is left.
void postRepoints(Engine& e, std::vector<VariantRepoint> found)
{
    if (found.empty())
        return;
    auto list = std::make_shared<std::vector<VariantRepoint>>(std::move(found));
    e.messageController->postAudioAndReplyCallbacks(
        [list](Engine& en)
        {
            for (auto& r : *list)
            {
                auto* z = en.zoneAt(r.part, r.group, r.zone);
                if (!z || !(z->id == r.zoneId))
                    continue;
                auto& v = z->variantData.variants[static_cast<std::size_t>(r.variant)];
                if (!v.active || !(v.sampleID == r.expected))
                    continue;
                v.sampleID = r.replacement;
                z->attachResolvedSample(r.variant, r.sample, Zone::attachBounds);
            }
        },
        [list](const Engine&) { list->clear(); });
}
} // namespace

std::vector<MissingResolutionWorkItem> MissingSamples::workItems() const
{
    std::vector<MissingResolutionWorkItem> items;
    const auto& sampleManager = engine.sampleManager;
    if (!sampleManager)
        return items;
    {
        std::lock_guard guard(sampleManager->sampleMutex);
        for (const auto& [id, s] : sampleManager->samples)
            if (s && s->isMissingPlaceholder)
                items.push_back({id, s->path, false});
    }
    // By path, then by digest, so that the items of one file sit together and the order does not
    // depend on the store's.
    std::sort(items.begin(), items.end(),
              [](const MissingResolutionWorkItem& a, const MissingResolutionWorkItem& b)
              {
                  const auto pa = missingUtf8(a.path);
                  const auto pb = missingUtf8(b.path);
                  if (pa != pb)
                      return pa < pb;
                  return std::strncmp(a.missingID.md5.data(), b.missingID.md5.data(), 32) < 0;
              });
    for (std::size_t i = 1; i < items.size();)
    {
        if (sameDigest(items[i - 1].missingID, items[i].missingID) &&
            items[i - 1].path == items[i].path)
        {
            items[i - 1].isMultiUsed = true;
            items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
        }
        else
        {
            ++i;
        }
    }
    return items;
}

void MissingSamples::resolveSample(const MissingResolutionWorkItem& item,
                                   const std::filesystem::path& chosen)
{
    auto& sampleManager = *engine.sampleManager;
    const auto id = sampleManager.loadSampleByPath(chosen);
    engine.messageController->sendLongOperationStatus("Resolving " + missingUtf8(chosen), -1);
    if (!id)
        return;
    const auto loaded = sampleManager.getSample(*id);
    std::vector<VariantRepoint> found;
    forEachActiveVariant(
        engine,
        [&](std::int32_t p, std::int32_t g, std::int32_t z, std::int32_t v, Zone& zone,
            Zone::SingleVariant& variant)
        {
            if (variant.sampleID == item.missingID)
                found.push_back({p, g, z, v, zone.id, variant.sampleID, *id, loaded});
        });
    postRepoints(engine, std::move(found));
}

void MissingSamples::resolveFromContainer(const MissingResolutionWorkItem& item,
                                          const std::filesystem::path& chosen)
{
    if (!infrastructure::extensionMatches(chosen, ".sf2"))
    {
        engine.messageController->reportErrorToClient(
            "Unable to resolve missing with multifile",
            fmt::format("Can't determine the multifile type for path '{}''", missingUtf8(chosen)));
        return;
    }
    std::vector<VariantRepoint> found;
    auto& sampleManager = engine.sampleManager;
    forEachActiveVariant(engine,
                         [&](std::int32_t p, std::int32_t g, std::int32_t z, std::int32_t v,
                             Zone& zone, Zone::SingleVariant& variant)
                         {
                             if (!sameDigest(variant.sampleID, item.missingID))
                                 return;
                             sample::Sample::SampleFileAddress address;
                             address.type = sample::Sample::SF2_FILE;
                             address.path = chosen;
                             address.md5sum = variant.sampleID.md5Text();
                             address.preset = variant.sampleID.containerIndices[0];
                             address.instrument = variant.sampleID.containerIndices[1];
                             address.region = variant.sampleID.containerIndices[2];
                             const auto id = sampleManager->loadSampleByFileAddress(address);
                             if (!id)
                                 return;
                             found.push_back({p, g, z, v, zone.id, variant.sampleID, *id,
                                              sampleManager->getSample(*id)});
                         });
    postRepoints(engine, std::move(found));
}
} // namespace klvn::engine
