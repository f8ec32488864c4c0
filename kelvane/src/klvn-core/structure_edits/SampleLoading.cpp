// Loading sample files and container samples into new zones, into the variant slots of a zone and
// into the lead zone.
#include "structure_edits/SampleLoading.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "browser/Browser.h"
#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Patch.h"
#include "engine/Zone.h"
#include "infrastructure/ExtensionMatches.h"
#include "messaging/ClientSend.h"
#include "messaging/MessageController.h"
#include "structure_edits/ClipboardEdits.h"
#include "import_support/AKPImport.h"
#include "import_support/BankImports.h"
#include "sfz_support/SFZImport.h"
#include "sample/Sample.h"
#include "sample/SampleManager.h"
#include "selection/SelectionManager.h"
#include "undo_manager/StructureUndoItems.h"
#include "undo_manager/UndoCaptures.h"
#include "undo_manager/UndoHistory.h"
#include "undo_manager/UndoItems.h"
#include "patch_io/PatchIO.h"

namespace klvn::structure_edits
{
using engine::Engine;
using engine::Group;
using engine::KeyboardRange;
using engine::VelocityRange;
using engine::Zone;
using engine::ZoneAddress;

namespace
{
constexpr std::string_view unableToLoadSample{"Unable to load Sample"};
constexpr std::int32_t loadAttachFlags{Zone::attachBoundsAndLoop | Zone::attachBounds};

std::string loadingUtf8(const std::filesystem::path& p)
{
    const auto s = p.u8string();
    return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

void reportSampleLoadFailure(Engine& e, const std::filesystem::path& path)
{
    e.messageController->reportErrorToClient(
        unableToLoadSample,
        fmt::format("Sample load failed:\n\n{}\n\nIt is either an unsupported format or invalid "
                    "file. More information may be available in the log file (menu/log)",
                    loadingUtf8(path)));
}

void reportElementLoadFailure(Engine& e, std::string_view title, const std::filesystem::path& path)
{
    e.messageController->reportErrorToClient(
        title, fmt::format("Sample load failed:\n\n{}\n\nMore information may be available in the "
                           "log file (menu/log)",
                           loadingUtf8(path)));
}

// Parts 0..15 and groups up to the bound every new zone keeps to, so that a hostile index can
// neither index past the parts nor make the audio half create an unbounded number of groups.
bool isLoadTarget(std::int32_t part, std::int32_t group) noexcept
{
    return part >= 0 && part < Engine::numParts && group >= 0 && group <= maxGroupIndexForNewZones;
}

void reportBadLoadTarget(Engine& e, std::int32_t part, std::int32_t group)
{
    e.messageController->reportErrorToClient(
        unableToLoadSample,
        fmt::format("Part {} group {} is not a place samples can be loaded into", part, group));
}

// Multi and part files: loaded by the patch loader, which stops and restarts audio itself and
// reports its own failures.
bool isMultiFile(const std::filesystem::path& path)
{
    return infrastructure::extensionMatches(path, ".klm");
}
bool isPartFile(const std::filesystem::path& path)
{
    return infrastructure::extensionMatches(path, ".klp");
}

// Instrument files with an importer of their own: SF2, SFZ, GIG, AKP, EXS and multisample
// archives.
bool hasBankImporter(const std::filesystem::path& path)
{
    return infrastructure::extensionMatches(path, ".sf2") ||
           infrastructure::extensionMatches(path, ".akp") ||
           infrastructure::extensionMatches(path, ".sfz") ||
           infrastructure::extensionMatches(path, ".gig") ||
           infrastructure::extensionMatches(path, ".exs") ||
           infrastructure::extensionMatches(path, ".multisample");
}

// Runs the file's importer into the selected part with audio stopped (`index`: the preset or
// instrument of an SF2 or GIG file, -1 the whole file). An importer's exception is reported,
// never passed on. A file dropped by path then sends the structure of every part, the load
// result (message 38: the path and whether the import succeeded) and only then restarts audio;
// an element chosen in the browser restarts audio, then sends the structure.
void runBankImport(Engine& e, const std::filesystem::path& path, std::int32_t index, bool byPath)
{
    e.messageController->stopAudioThreadThenRunOnSerial(
        [&e, path, index, byPath](const Engine&)
        {
            auto& controller = *e.messageController;
            bool result = true;
            try
            {
                e.stopAllSounds();
                if (infrastructure::extensionMatches(path, ".sf2"))
                    sample::importSF2(path, e, index);
                else if (infrastructure::extensionMatches(path, ".gig"))
                    sample::importGIG(path, e, index);
                else if (infrastructure::extensionMatches(path, ".akp"))
                {
                    result = sample::importAKP(path, e);
                    if (!result && byPath)
                        controller.reportErrorToClient("AKP Import Failed",
                                                       "Check log for subsequent errors");
                }
                else if (infrastructure::extensionMatches(path, ".exs"))
                {
                    result = sample::importEXS(path, e);
                    if (!result)
                        controller.reportErrorToClient("EXS Import Failed",
                                                       "Check log for subsequent errors");
                }
                else if (infrastructure::extensionMatches(path, ".sfz"))
                {
                    result = sfz_support::importSFZ(path, e);
                    if (!result)
                        controller.reportErrorToClient("SFZ Import Failed",
                                                       byPath ? "Check log for further errors"
                                                              : "Check log for errors");
                }
                else
                {
                    result = sample::importMultisample(path, e);
                    if (!result)
                        controller.reportErrorToClient("Multisample Import Failed",
                                                       "Check log for subsequent errors");
                }
            }
            catch (const std::exception& ex)
            {
                result = false;
                controller.reportErrorToClient("Import Failed", ex.what());
            }
            if (!byPath)
            {
                controller.restartAudioThreadFromSerial();
                e.sendAllPartsStructureToClient();
                return;
            }
            e.sendAllPartsStructureToClient();
            messaging::client::sendToClient<
                messaging::client::EngineToClientMessageId::instrumentLoadResult>(
                {loadingUtf8(path), result}, controller);
            controller.restartAudioThreadFromSerial();
        });
}

// A new zone whose variant 0 names `id`, with the given mapping, attached with `flags`.
std::unique_ptr<Zone> makeSampleZone(Engine& e, const SampleID& id, std::int16_t rootKey,
                                     const KeyboardRange& keyRange,
                                     const VelocityRange& velocityRange, std::int32_t flags)
{
    auto zone = std::make_unique<Zone>(id);
    zone->engine = &e;
    zone->mapping.rootKey = rootKey;
    zone->mapping.keyboardRange = keyRange;
    zone->mapping.velocityRange = velocityRange;
    zone->attachToSample(*e.sampleManager, 0, flags);
    return zone;
}

// New zones on their way to the end of one group, with the groups that must exist first (built
// here, so that the audio half only links them).
struct LoadedZonesHandOff
{
    std::int32_t part{-1};
    std::int32_t group{-1};
    std::vector<std::unique_ptr<Group>> newGroups;
    std::vector<std::unique_ptr<Zone>> zones;
};

// Stores the undo step, then hands the zones to an audio half that appends them to group `group`
// of `part` (creating the groups up to it) and asks for a structure refresh; the serial half
// selects the group's last zone. The caller has checked the target.
void handOffLoadedZones(Engine& e, std::int32_t part, std::int32_t group,
                        std::vector<std::unique_ptr<Zone>> zones)
{
    if (zones.empty())
        return;
    undo::storeGroupChangeUndoStep(e, static_cast<std::int16_t>(part), group);

    const auto& target = *e.patch->parts[static_cast<std::size_t>(part)];
    auto handOff = std::make_shared<LoadedZonesHandOff>();
    handOff->part = part;
    handOff->group = group;
    std::vector<std::string> names;
    for (auto n = target.groups.size(); n <= static_cast<std::size_t>(group); ++n)
    {
        auto g = std::make_unique<Group>();
        g->name = target.newGroupName(names);
        names.push_back(g->name);
        handOff->newGroups.push_back(std::move(g));
    }
    if (!handOff->newGroups.empty())
        handOff->newGroups.back()->reserveZones(zones.size());
    handOff->zones = std::move(zones);

    e.messageController->postAudioAndReplyCallbacks(
        [handOff](Engine& en)
        {
            auto& p = *en.patch->parts[static_cast<std::size_t>(handOff->part)];
            for (auto& g : handOff->newGroups)
                if (p.groups.size() <= static_cast<std::size_t>(handOff->group))
                    p.addGroup(std::move(g));
            if (auto* g = en.groupAt(handOff->part, handOff->group))
                for (auto& z : handOff->zones)
                    g->addZone(std::move(z));
            en.messageController->postStructureChanged();
        },
        [&e, part, group](const Engine&)
        {
            const auto* g = e.groupAt(part, group);
            if (!g || g->zones.empty())
                return;
            const auto last = static_cast<std::int32_t>(g->zones.size()) - 1;
            e.selectionManager->selectAction(e, {part, group, last, true, true, true, true});
        });
}

// The load target when a request names no part and group: the lead zone's, else the selected
// part's highest selected group (or 0).
std::pair<std::int32_t, std::int32_t> selectedLoadTarget(const Engine& e)
{
    return e.selectionManager->partAndGroupForNewZones(e);
}

// Hands one new zone to the selection's load target, or reports that there is none (the zone is
// then let go).
void handOffZoneToSelectedTarget(Engine& e, std::unique_ptr<Zone> zone)
{
    const auto [p, g] = selectedLoadTarget(e);
    if (!isLoadTarget(p, g))
    {
        reportBadLoadTarget(e, p, g);
        return;
    }
    std::vector<std::unique_ptr<Zone>> zones;
    zones.push_back(std::move(zone));
    handOffLoadedZones(e, p, g, std::move(zones));
}

bool leadZoneExists(const Engine& e, ZoneAddress& lead)
{
    lead = e.selectionManager->leadZoneOfSelectedPart();
    return lead.isValidZoneIn(e);
}

// An instrument element of a multi or part file, after one undo step: the whole multi (container
// index below 0) replaces the engine; one part of a multi, or a part file, replaces the selected
// part. Elements of other files load nothing.
void loadPatchElement(Engine& e, const sample::compound::CompoundElement& element)
{
    const auto& path = element.addr.path;
    const auto part = e.selectionManager->selectedPart;
    if (isMultiFile(path) && element.addr.preset < 0)
    {
        e.undoHistory->storeUndoStep(e, undo::EngineStateRestoreItem::capture(e));
        patch_io::loadMulti(path, e);
        return;
    }
    if (!isMultiFile(path) && !isPartFile(path))
        return;
    undo::storePartStreamRestore(e, part, "Load Part", undo::UndoHistory::CONTINUOUS_EDIT);
    if (isPartFile(path))
        patch_io::loadPartInto(path, e, part);
    else if (element.addr.preset <= std::numeric_limits<std::int16_t>::max())
        patch_io::loadPartFromMultiInto(path, static_cast<std::int16_t>(element.addr.preset), e,
                                        part);
    else
        e.messageController->reportErrorToClient(
            "Unable to load Part", fmt::format("The multi has no part {}", element.addr.preset));
}

// One variant slot to fill: its identity and the sample looked up for it here. After the audio
// half the sample field holds the slot's former reference, let go by the serial half.
struct PendingVariant
{
    std::int32_t slot{0};
    SampleID id{};
    std::shared_ptr<sample::Sample> sample;
};
} // namespace

void SampleLoading::loadSampleIntoSelectedPartAndGroup(const std::filesystem::path& path,
                                                       std::int16_t rootKey, KeyboardRange keyRange,
                                                       VelocityRange velocityRange,
                                                       bool useFileMapping, bool)
{
    if (hasBankImporter(path))
    {
        runBankImport(engine, path, -1, true);
        return;
    }
    // A dropped multi or part file takes no undo step of its own.
    if (isMultiFile(path))
    {
        patch_io::loadMulti(path, engine);
        return;
    }
    if (isPartFile(path))
    {
        patch_io::loadPartInto(path, engine, engine.selectionManager->selectedPart);
        return;
    }
    const auto id = engine.sampleManager->loadSampleByPath(path);
    if (!id)
    {
        reportSampleLoadFailure(engine, path);
        return;
    }
    const auto flags = loadAttachFlags | (useFileMapping ? Zone::attachMappingFromSample : 0);
    auto zone = makeSampleZone(engine, *id, rootKey, keyRange, velocityRange, flags);
    handOffZoneToSelectedTarget(engine, std::move(zone));
}

void SampleLoading::loadCompoundElementIntoSelectedPartAndGroup(
    const sample::compound::CompoundElement& element, std::int16_t rootKey, KeyboardRange keyRange,
    VelocityRange velocityRange)
{
    using sample::compound::CompoundElement;
    if (element.type == CompoundElement::ERROR)
    {
        engine.messageController->reportErrorToClient(element.name, element.emsg);
        return;
    }
    if (element.type == CompoundElement::INSTRUMENT && hasBankImporter(element.addr.path))
    {
        runBankImport(engine, element.addr.path, element.addr.preset, false);
        return;
    }
    if (element.type == CompoundElement::INSTRUMENT)
    {
        loadPatchElement(engine, element);
        return;
    }
    if (element.type != CompoundElement::SAMPLE)
        return;
    const auto id = engine.sampleManager->loadSampleByFileAddress(element.addr);
    if (!id)
    {
        reportElementLoadFailure(engine, "Unable to load Compound Sample Element",
                                 element.addr.path);
        return;
    }
    auto zone = makeSampleZone(engine, *id, rootKey, keyRange, velocityRange,
                               loadAttachFlags | Zone::attachMappingFromSample);
    handOffZoneToSelectedTarget(engine, std::move(zone));
}

void SampleLoading::loadSamplesIntoNewZoneAsVariants(
    const std::vector<std::filesystem::path>& paths, std::int16_t rootKey, KeyboardRange keyRange,
    VelocityRange velocityRange)
{
    if (paths.size() > static_cast<std::size_t>(Zone::maxVariantsPerZone))
    {
        engine.messageController->reportErrorToClient(
            "Too many samples",
            fmt::format("Cannot stack {} samples as variants; a zone holds at most {}.",
                        paths.size(), Zone::maxVariantsPerZone));
        return;
    }
    std::vector<SampleID> loaded;
    for (const auto& path : paths)
    {
        if (const auto id = engine.sampleManager->loadSampleByPath(path))
            loaded.push_back(*id);
        else
            reportSampleLoadFailure(engine, path);
    }
    if (loaded.empty())
        return;
    auto zone =
        makeSampleZone(engine, loaded[0], rootKey, keyRange, velocityRange, loadAttachFlags);
    // Slots are filled in order, so a file that failed leaves no gap.
    for (std::size_t i = 1; i < loaded.size(); ++i)
    {
        auto& v = zone->variantData.variants[i];
        v.sampleID = loaded[i];
        v.active = true;
        zone->attachToSample(*engine.sampleManager, static_cast<std::int32_t>(i), loadAttachFlags);
    }
    handOffZoneToSelectedTarget(engine, std::move(zone));
}

void SampleLoading::loadSampleIntoGroup(const std::filesystem::path& path, std::int32_t part,
                                        std::int32_t group)
{
    if (!isLoadTarget(part, group))
    {
        reportBadLoadTarget(engine, part, group);
        return;
    }
    const auto id = engine.sampleManager->loadSampleByPath(path);
    if (!id)
    {
        reportSampleLoadFailure(engine, path);
        return;
    }
    KeyboardRange keys{0, 127, 0, 0};
    keys.normalize();
    VelocityRange velocities{0, 127, 0, 0};
    velocities.normalize();
    std::vector<std::unique_ptr<Zone>> zones;
    zones.push_back(makeSampleZone(engine, *id, 60, keys, velocities,
                                   loadAttachFlags | Zone::attachMappingFromSample));
    handOffLoadedZones(engine, part, group, std::move(zones));
}

void SampleLoading::loadSamplesIntoPartAndGroup(const std::vector<SampleToAdd>& samples,
                                                std::int32_t part, std::int32_t group)
{
    const bool selectionDecides = part < 0 || group < 0;
    if (!selectionDecides && !isLoadTarget(part, group))
    {
        reportBadLoadTarget(engine, part, group);
        return;
    }
    std::vector<std::unique_ptr<Zone>> pending;
    for (const auto& item : samples)
    {
        if (!browser::Browser::isLoadableSingleSample(item.path))
        {
            // Anything else takes its own route at once.
            if (selectionDecides)
                loadSampleIntoSelectedPartAndGroup(item.path, item.rootKey, item.keyRange,
                                                   item.velocityRange, item.useFileMapping, false);
            else
                loadSampleIntoGroup(item.path, part, group);
            continue;
        }
        const auto id = engine.sampleManager->loadSampleByPath(item.path);
        if (!id)
        {
            reportSampleLoadFailure(engine, item.path);
            continue;
        }
        const auto flags =
            loadAttachFlags | (item.useFileMapping ? Zone::attachMappingFromSample : 0);
        pending.push_back(
            makeSampleZone(engine, *id, item.rootKey, item.keyRange, item.velocityRange, flags));
    }
    if (pending.empty())
        return;
    auto p = part;
    auto g = group;
    if (selectionDecides)
    {
        std::tie(p, g) = selectedLoadTarget(engine);
        if (!isLoadTarget(p, g))
        {
            reportBadLoadTarget(engine, p, g);
            return;
        }
    }
    handOffLoadedZones(engine, p, g, std::move(pending));
}

void SampleLoading::loadSamplesIntoZone(const std::vector<VariantToAdd>& variants,
                                        std::int16_t part, std::int16_t group, std::int16_t zone)
{
    ZoneAddress lead;
    if (!leadZoneExists(engine, lead))
    {
        engine.messageController->reportErrorToClient(unableToLoadSample,
                                                      "There is no currentLeadZone");
        return;
    }
    // The audio half writes the zone the request names, so that address must name one.
    const auto* target = engine.zoneAt(part, group, zone);
    if (!target)
    {
        engine.messageController->reportErrorToClient(
            unableToLoadSample,
            fmt::format("There is no zone {} in group {} of part {}", zone, group, part));
        return;
    }
    auto pending = std::make_shared<std::vector<PendingVariant>>();
    for (const auto& item : variants)
    {
        if (item.variant < 0 || item.variant >= Zone::maxVariantsPerZone)
            continue;
        std::optional<SampleID> id;
        if (item.element)
        {
            const auto& element = *item.element;
            if (element.type == sample::compound::CompoundElement::ERROR)
            {
                engine.messageController->reportErrorToClient(element.name, element.emsg);
                continue;
            }
            id = engine.sampleManager->loadSampleByFileAddress(element.addr);
            if (!id)
            {
                reportElementLoadFailure(engine, "Unable to load Compound Sample",
                                         element.addr.path);
                continue;
            }
        }
        else
        {
            using infrastructure::extensionMatches;
            if (extensionMatches(item.path, ".multisample") ||
                extensionMatches(item.path, ".sf2") || extensionMatches(item.path, ".sfz"))
                continue;
            id = engine.sampleManager->loadSampleByPath(item.path);
            if (!id)
            {
                reportSampleLoadFailure(engine, item.path);
                continue;
            }
        }
        pending->push_back({item.variant, *id, engine.sampleManager->getSample(*id)});
    }
    if (pending->empty())
        return;

    undo::storeZoneVariantsUndo(engine, {ZoneAddress{part, group, zone}}, -1, 0);
    engine.messageController->postAudioAndReplyCallbacks(
        [pending, part, group, zone, zoneId = target->id](Engine& e)
        {
            auto* z = e.zoneAt(part, group, zone);
            if (!z || !(z->id == zoneId))
                return;
            z->terminateAllVoices();
            for (auto& v : *pending)
            {
                auto& slot = z->variantData.variants[static_cast<std::size_t>(v.slot)];
                slot.sampleID = v.id;
                slot.active = true;
                z->attachResolvedSample(v.slot, v.sample, loadAttachFlags);
            }
        },
        [&engine = engine, pending, part, group, zone](const Engine&)
        {
            pending->clear();
            // A zone without a name of its own is listed under its first sample's, and a list
            // entry flags missing samples: the structure changed with the samples.
            engine.sendAllPartsStructureToClient();
            engine.selectionManager->selectAction(engine,
                                                  {part, group, zone, true, true, true, true});
        });
}

bool SampleLoading::autoLoadSampleIntoLeadZone(const std::filesystem::path& path)
{
    ZoneAddress lead;
    if (!leadZoneExists(engine, lead))
        return false;
    const auto id = engine.sampleManager->loadSampleByPath(path);
    if (!id)
        return false;
    undo::storeZoneVariantsUndo(engine, {lead}, -1, 0);

    // Slot 0's new sample, then the references the audio half takes out of the slots.
    struct Replacement
    {
        SampleID id{};
        std::shared_ptr<sample::Sample> sample;
        std::array<std::shared_ptr<sample::Sample>, Zone::maxVariantsPerZone> released{};
    };
    auto replacement = std::make_shared<Replacement>();
    replacement->id = *id;
    replacement->sample = engine.sampleManager->getSample(*id);
    const auto zoneId = engine.zoneAt(lead.part, lead.group, lead.zone)->id;
    engine.messageController->postAudioAndReplyCallbacks(
        [replacement, lead, zoneId](Engine& e)
        {
            auto* z = e.zoneAt(lead.part, lead.group, lead.zone);
            if (!z || !(z->id == zoneId))
                return;
            z->terminateAllVoices();
            for (std::size_t i = 1; i < Zone::maxVariantsPerZone; ++i)
            {
                z->variantData.variants[i] = Zone::SingleVariant{};
                z->samplePointers[i].swap(replacement->released[i]);
            }
            auto& slot0 = z->variantData.variants[0];
            slot0.sampleID = replacement->id;
            slot0.active = true;
            z->attachResolvedSample(0, replacement->sample, loadAttachFlags);
            const auto* s = z->samplePointers[0].get();
            if (!s || !s->meta.loopPresent)
                slot0.loopActive = false;
        },
        [&engine = engine, replacement, lead](const Engine&)
        {
            replacement->sample.reset();
            for (auto& r : replacement->released)
                r.reset();
            engine.sendAllPartsStructureToClient(); // the zone's listed name and flags, as above
            engine.selectionManager->selectAction(
                engine, {lead.part, lead.group, lead.zone, true, true, true, true});
        });
    return true;
}
} // namespace klvn::structure_edits
