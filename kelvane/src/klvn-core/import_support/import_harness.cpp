/*
 * Lets sample-format importers build groups and zones in the selected part of an engine.
 * Constructing an ImportContext picks the part, records its size and secures an undo step; the
 * importer then adds groups and zones through it and fills zones with the free setter functions.
 * finish() clamps what was added, sends the collected messages and selects the first new zone. If
 * an exception unwinds past the context instead, its destructor removes the additions again. The
 * setters mostly store values as given and rely on the clamping in finish(), so an import has to
 * end with that call before the part is played or saved.
 */
#include "import_support/import_harness.h"
#include "infrastructure/FileNotFound.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <exception>
#include <limits>
#include <map>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Patch.h"
#include "engine/Zone.h"
#include "messaging/ClientSend.h"
#include "messaging/MessageController.h"
#include "modulation/ModulationShared.h"
#include "sample/SampleManager.h"
#include "selection/SelectionManager.h"
#include "undo_manager/StructureUndoItems.h"
#include "undo_manager/UndoHistory.h"
#include "undo_manager/UndoItems.h"
#include "utils/Logging.h"
#include "utils/MemberWrites.h"

namespace klvn::import_support
{
namespace fs = std::filesystem;
using modulation::shared::fourCharCode;

namespace
{
engine::Part& selectedTargetPart(engine::Engine& engine, std::int32_t& partIndex)
{
    // The part number is bounded before it indexes the parts, so a selection of -1 gives part 0
    // and one of 20 gives part 15. The bounded number also goes back to the caller, which keeps it
    // for the undo step and the final selection.
    partIndex = std::clamp<std::int32_t>(engine.selectionManager->selectedPart, 0, 15);
    return *engine.patch->parts[static_cast<std::size_t>(partIndex)];
}

// Saturates instead of wrapping: 70000 becomes 32767, where a plain cast to 16 bits would give
// 4464 and could pass for a real value. Values outside the playable range are still possible here;
// clampImportedValues deals with them later.
std::int16_t toKeyField(int v) noexcept
{
    return static_cast<std::int16_t>(std::clamp<int>(v, std::numeric_limits<std::int16_t>::min(),
                                                     std::numeric_limits<std::int16_t>::max()));
}

// A regular file at `path` (devices, pipes and folders are never loaded as samples, and a path
// the file system cannot resolve names no sample).
bool isRegularSampleFile(const fs::path& path)
{
    return infrastructure::regularFileAt(path);
}
} // namespace

// ---- ImportContext ------------------------------------------------------------------------------

ImportContext::ImportContext(engine::Engine& e, const std::string& statusText)
    : engine(e), part(selectedTargetPart(e, partIndex)), groupsBefore(part.groups.size()),
      exceptionsBefore(std::uncaught_exceptions()), status(*e.messageController, statusText)
{
    // Zones can also be added to groups that existed before the import, so the zone count of each
    // old group is kept. takeBackAddedZones cuts the groups back to these counts.
    zoneCountsBefore.reserve(groupsBefore);
    for (const auto& group : part.groups)
        zoneCountsBefore.push_back(group->zones.size());
    // Imports into one part in a row are undone together: when the newest step already restores
    // this whole part, it holds the part as it was before the first of them.
    const auto* newest =
        dynamic_cast<const undo::PartStreamRestoreItem*>(engine.undoHistory->newestUndoStep());
    // No second step is stored when the newest one already covers this part, but the refresh is
    // still posted. Otherwise the restore step has to be stored here, before the importer changes
    // anything, because it captures the part as it is now.
    if (newest && newest->part == partIndex)
        engine.messageController->postUndoRedoRefresh();
    else
        undo::storePartStreamRestore(engine, static_cast<std::int16_t>(partIndex), "Import", 0);
}

// Remembers what setting a processor type did to an untouched slot, keyed by slot and type. Later
// zones of the same import copy that result instead of repeating the work.
struct ImportContext::RetypedSlots
{
    struct Retyped
    {
        dsp::processor::ProcessorStorage storage;
        // Four descriptions, "None" but in the retyped slot: zones without descriptions of their
        // own share them.
        engine::Zone::ProcessorDescriptions descriptions;
        // Starts at -1, the value isUntouchedSlot expects of a slot whose key tracking has not
        // been recorded.
        std::int32_t previousIsKeytracked{-1};
    };
    std::map<std::pair<int, int>, Retyped> bySlotAndType;
};

// Compares exception counts instead of testing for any exception, because a context may itself be
// created while another exception is unwinding. With a count of 1 at construction, only a count of
// 2 or more here means that this import failed. An exception caught inside the importer does not
// undo anything. Warnings are sent in either case, unless finish() has already sent them.
ImportContext::~ImportContext()
{
    if (std::uncaught_exceptions() > exceptionsBefore)
        takeBackAddedZones();
    sendWarnings();
}

std::string ImportContext::tooManyZonesText()
{
    return fmt::format("The file makes more than {} zones, the most one import adds. Nothing was "
                       "imported.",
                       maxZonesPerImport);
}

// Restores the group and zone counts recorded by the constructor. New groups and zones sit at the
// end of their lists, so removing from the back leaves the older entries and their indices alone.
// It runs during unwinding and so must not throw.
void ImportContext::takeBackAddedZones() noexcept
{
    while (part.groups.size() > groupsBefore)
    {
        auto& group = *part.groups.back();
        // Voices of the group have to end while the group still exists; pop_back then destroys it.
        engine.terminateVoicesForGroup(group);
        group.parentPart = nullptr;
        part.groups.pop_back();
    }
    // Only the older groups are left at this point. A group that had 3 zones before the import and
    // has 5 now loses its last 2.
    for (std::size_t g = 0; g < part.groups.size() && g < zoneCountsBefore.size(); ++g)
    {
        auto& zones = part.groups[g]->zones;
        while (zones.size() > zoneCountsBefore[g])
            zones.pop_back();
    }
    engine.markTreeChanged();
}

namespace
{
// True when the slot equals a default-constructed storage and no routing row of the zone has a
// target, whichever slot the target names. setProcessorType copies a remembered result only from
// this starting state, since a copy matches a real call only if both begin alike. A new member of
// ProcessorStorage that can differ from its default has to be compared here too.
bool isUntouchedSlot(const engine::Zone& zone, std::size_t s) noexcept
{
    const dsp::processor::ProcessorStorage fresh{};
    const auto& st = zone.processorStorage[s];
    return zone.previousIsKeytracked[s] == -1 && st.type == fresh.type &&
           st.pitchControl == fresh.pitchControl && st.mix == fresh.mix &&
           st.outputLevel == fresh.outputLevel && st.floatParams == fresh.floatParams &&
           st.deactivated == fresh.deactivated && st.intParams == fresh.intParams &&
           st.isActive == fresh.isActive && st.isKeytracked == fresh.isKeytracked &&
           st.isTemposynced == fresh.isTemposynced &&
           st.streamingVersion == fresh.streamingVersion &&
           std::none_of(zone.routingTable.routes.begin(), zone.routingTable.routes.end(),
                        [](const auto& row) { return row.target.has_value(); });
}
} // namespace

// Has the same effect as the zone's own setProcessorType, but does the full work once per slot and
// type. If 500 fresh zones all get type 5 in slot 0, the first goes through the zone's method and
// the other 499 copy its result.
void ImportContext::setProcessorType(engine::Zone& zone, int slot, int type)
{
    // Slots out of range, zones tied to another engine and slots already changed all go to the
    // zone's own method. The range test has to come first, because isUntouchedSlot indexes arrays
    // with the slot.
    if (slot < 0 || slot >= engine::Zone::processorsPerZone || zone.engine != &engine ||
        !isUntouchedSlot(zone, static_cast<std::size_t>(slot)))
    {
        zone.setProcessorType(slot, type);
        return;
    }
    const auto s = static_cast<std::size_t>(slot);
    if (!retypedSlots)
        retypedSlots = std::make_unique<RetypedSlots>();
    auto& known = retypedSlots->bySlotAndType;
    if (const auto found = known.find({slot, type}); found != known.end())
    {
        const auto& retyped = found->second;
        zone.processorStorage[s] = retyped.storage;
        // A zone that holds its own descriptions gets just this slot replaced, so its other slots
        // keep theirs. A zone without any shares the remembered set, which saves one set of
        // descriptions per zone.
        if (zone.processorDescription.held())
            zone.processorDescription.writable()[s] = retyped.descriptions[s];
        else
            zone.processorDescription.share(retyped.descriptions);
        zone.previousIsKeytracked[s] = retyped.previousIsKeytracked;
        return;
    }
    zone.setProcessorType(slot, type);
    // Taken right after the real call, before the importer writes parameters into the slot. Later
    // zones therefore receive the fresh state of the type and not the first zone's cutoff or mix.
    RetypedSlots::Retyped retyped{zone.processorStorage[s], {}, zone.previousIsKeytracked[s]};
    retyped.descriptions.writable()[s] = zone.processorDescription[s];
    known.emplace(std::pair{slot, type}, std::move(retyped));
}

// Returns the index of the new group within the part, which is the number addZone expects. In a
// part that already had 2 groups, the first call returns 2.
int ImportContext::addGroup(const std::string& name)
{
    // One namer serves the whole import and is created on the first call. Names given by the
    // importer are passed to it through take(), so it knows of them when it generates later ones.
    if (!groupNames)
        groupNames = std::make_unique<engine::NewGroupNamer>(part);
    if (name.empty())
        part.addNewGroup(groupNames->next());
    else
    {
        groupNames->take(name);
        part.addNewGroup(name);
    }
    auto& group = *part.groups.back();
    group.outputInfo.oversample = 1;
    groupsAdded.push_back(static_cast<std::int32_t>(part.groups.size()) - 1);
    return groupsAdded.back();
}

// All checks run before the group is touched, so a throw leaves the part as it was before this
// call. If the exception leaves the context's scope, the destructor also takes back the zones
// added earlier.
void ImportContext::addZone(int groupIndex, std::unique_ptr<engine::Zone> zone)
{
    if (groupIndex < 0 || static_cast<std::size_t>(groupIndex) >= part.groups.size())
        throw KLVNError(
            fmt::format("Import added a zone to group {} of part {}, which has {} groups",
                        groupIndex, partIndex + 1, part.groups.size()));
    if (!zone)
        throw KLVNError("Import added no zone");
    // Tested before adding, so exactly maxZonesPerImport zones are accepted and the next one
    // throws.
    if (zonesAdded.size() >= maxZonesPerImport)
        throw ImportTooLarge(tooManyZonesText());
    auto& group = *part.groups[static_cast<std::size_t>(groupIndex)];
    // The group returns its zone count after adding, so the new zone's index is one less. finish()
    // uses these pairs to find the zones again.
    const auto count = group.addZone(std::move(zone));
    zonesAdded.emplace_back(groupIndex, static_cast<std::int32_t>(count) - 1);
}

void ImportContext::addWarning(const std::string& title, const std::string& text)
{
    warnings.emplace_back(title, text);
}

// Collected here and sent as one list by finish(). Unlike warnings, these entries are not sent by
// the destructor, so a failed import drops them.
void ImportContext::addUnhandled(const std::string& format, const std::string& key,
                                 const std::string& value)
{
    unhandled.emplace_back(format, key, value);
}

// Tries each candidate as it stands, then with each suffix, before moving to the next candidate,
// so earlier entries win. A file that exists but yields no sample does not end the search.
std::optional<SampleID> ImportContext::findAndLoadSample(const std::vector<fs::path>& candidates,
                                                         const std::vector<const char*>& suffixes)
{
    auto& manager = *engine.sampleManager;
    for (const auto& candidate : candidates)
    {
        if (isRegularSampleFile(candidate))
            if (auto id = manager.loadSampleByPath(candidate))
                return id;
        for (const char* suffix : suffixes)
        {
            // The suffix is appended and does not replace an extension: "kick.aif" with ".wav"
            // becomes "kick.aif.wav".
            fs::path withSuffix = candidate;
            withSuffix += suffix;
            if (isRegularSampleFile(withSuffix))
                if (auto id = manager.loadSampleByPath(withSuffix))
                    return id;
        }
    }
    return std::nullopt;
}

void ImportContext::reportError(const std::string& title, const std::string& text)
{
    engine.messageController->reportErrorToClient(title, text);
}

void ImportContext::reportWarning(const std::string& title, const std::string& text)
{
    engine.messageController->reportWarningToClient(title, text);
}

// The constant false lets an importer report and leave in one statement, as in "return
// context.failWithError(...)".
bool ImportContext::failWithError(const std::string& title, const std::string& text)
{
    reportError(title, text);
    return false;
}

// Logs and reports but does not throw. The setters call it for bad arguments, and the import
// carries on without the rejected setting.
void ImportContext::reportSoftwareError(const std::string& where, const std::string& what)
{
    KLVN_LOG_WARNING("Software error in " + where + ": " + what);
    reportError("Software Error", where + ": " + what);
}

// Repeats are dropped when both title and text match, and the order of first appearance is kept.
// The warnings (A, x), (B, y), (A, x) give "A: x; B: y".
std::string ImportContext::joinedWarnings() const
{
    std::string joined;
    std::set<std::pair<std::string, std::string>> seen;
    for (const auto& w : warnings)
    {
        if (!seen.insert(w).second)
            continue;
        if (!joined.empty())
            joined += "; ";
        joined += w.first + ": " + w.second;
    }
    return joined;
}

void ImportContext::sendWarnings() noexcept
{
    if (warningsSent || warnings.empty())
        return;
    // Set before the attempt, so a send that fails in finish() is not tried again by the
    // destructor. The catch below is needed because an exception leaving this noexcept function
    // would end the program.
    warningsSent = true;
    try
    {
        reportWarning("Import Warnings", joinedWarnings());
    }
    catch (...)
    {
        // Building the text failed (out of memory); the import's result stands without it.
    }
}

namespace
{
// A matrix row's depth: typed depths may pass -1 .. 1 (an SF2 velocity-to-attenuation row is
// -96 / 72), and every target is clamped to its range after modulation, but a depth past
// +-`maxImportedDepth` would overflow the product of depth, range and source to infinity (and a
// NaN where the source is 0). One that is not finite becomes 0.
constexpr float maxImportedDepth{1000.f};

template <typename Rows> void clampRowDepths(Rows& rows) noexcept
{
    for (auto& row : rows)
        row.depth = std::isfinite(row.depth)
                        ? std::clamp(row.depth, -maxImportedDepth, maxImportedDepth)
                        : 0.f;
}

// A value that is not finite takes the default first and is then bounded like any other. The range
// test matters because std::clamp is undefined when the lower bound exceeds the upper; such a
// description leaves the value unbounded.
void clampToDescription(float& value, const nxa::basic_blocks::params::ParamMetaData& d) noexcept
{
    if (!std::isfinite(value))
        value = d.defaultValue;
    if (d.minimum <= d.maximum)
        value = std::clamp(value, d.minimum, d.maximum);
}

// Processor slots: the storage members, then each described float parameter into its
// description's range (integer parameters are choices an importer sets from its own tables).
template <typename Storages, typename Descriptions>
void clampProcessorSlots(Storages& storages, const Descriptions& descriptions)
{
    for (std::size_t s = 0; s < storages.size(); ++s)
    {
        auto& storage = storages[s];
        clampRecordToMembers(storage);
        const auto& d = descriptions[s];
        // The described count is raised to at least 0 before the cast, since a negative number
        // would turn into a huge unsigned one. The upper limit keeps the loop inside the storage
        // when a description names more parameters than it holds.
        const auto floats = std::clamp<std::size_t>(
            static_cast<std::size_t>(std::max(d.numFloatParams, 0)), 0, storage.floatParams.size());
        for (std::size_t p = 0; p < floats; ++p)
            clampToDescription(storage.floatParams[p], d.floatControlDescriptions[p]);
    }
}

// The modulation records zones and groups both hold.
template <typename Owner> void clampModulationRecords(Owner& owner)
{
    for (auto& eg : owner.egStorage)
        clampRecordToMembers(eg);
    for (auto& modulator : owner.modulatorStorage)
        clampRecordToMembers(modulator);
    clampRecordToMembers(owner.audioSourceStorage);
    clampRowDepths(owner.routingTable.routes);
    clampProcessorSlots(owner.processorStorage, owner.processorDescription);
}
} // namespace

void clampImportedValues(engine::Zone& zone)
{
    clampRecordToMembers(zone.mapping);
    // importZoneMapping normalizes as well, but the clamp above may have moved the ends of a range
    // since then, and an importer may have written the mapping directly.
    zone.mapping.keyboardRange.normalize();
    zone.mapping.velocityRange.normalize();
    clampRecordToMembers(zone.outputInfo);
    for (auto& variant : zone.variantData.variants)
        clampRecordToMembers(variant);
    clampModulationRecords(zone);
}

void clampImportedValues(engine::Group& group)
{
    clampRecordToMembers(group.outputInfo);
    clampModulationRecords(group);
}

// Returns true when at least one zone was added. Values are clamped first, so the selection made
// at the end already shows the final ones. An import without zones reports an error and returns
// false, but groups it added stay, because the destructor removes them only on an exception.
bool ImportContext::finish()
{
    // Everything the import made or touched is brought into the ranges edits keep to before
    // the part plays or saves it.
    const auto groupAt = [this](std::int32_t g) -> engine::Group*
    {
        // Gives null for an index the part no longer has, so an importer that removed groups after
        // adding them does not cause an access out of bounds.
        return g >= 0 && static_cast<std::size_t>(g) < part.groups.size()
                   ? part.groups[static_cast<std::size_t>(g)].get()
                   : nullptr;
    };
    // Covers groups made by this import. An older group that merely received new zones keeps its
    // own values, while those zones are clamped by the next loop.
    for (const auto g : groupsAdded)
        if (auto* group = groupAt(g))
            clampImportedValues(*group);
    for (const auto& [g, z] : zonesAdded)
        if (auto* group = groupAt(g);
            group && z >= 0 && static_cast<std::size_t>(z) < group->zones.size())
            clampImportedValues(*group->zones[static_cast<std::size_t>(z)]);

    auto& controller = *engine.messageController;
    if (!unhandled.empty())
        messaging::client::sendToClient<messaging::client::EngineToClientMessageId::importWarnings>(
            unhandled, controller);
    sendWarnings();
    // The first zone added becomes the sole selection and its lead.
    if (!zonesAdded.empty())
    {
        messaging::client::SelectionAction action;
        action.part = partIndex;
        action.group = zonesAdded.front().first;
        action.zone = zonesAdded.front().second;
        action.selecting = true;
        action.distinct = true;
        action.selectingAsLead = true;
        action.forZone = true;
        engine.selectionManager->selectAction(engine, action);
        return true;
    }
    reportError("Import produced no zones",
                "The importer ran without adding any zones to the part.");
    return false;
}

// ---- Setters ------------------------------------------------------------------------------------

float envelopeTimeFromSeconds(double seconds) noexcept
{
    // Maps time logarithmically onto 0 to 1: milliseconds plus 2, natural logarithm, minus about
    // ln 2, divided by the span. 0 s gives 0, 1 s gives ln(1002) = 6.910, less 0.693, over 9.434,
    // or about 0.659, and roughly 25 s reaches 1. The lower bound inside the logarithm keeps
    // negative times from producing a NaN.
    const double v =
        (std::log(std::max(1e-7, seconds * 1000.0 + 2.0)) - 0.6931471824646) / 9.4335641860962;
    if (!(v > 0.0)) // also a NaN time
        return 0.f;
    return static_cast<float>(std::min(v, 1.0));
}

void importZoneMapping(engine::Zone& zone, ImportContext& context,
                       const ImportedZoneMapping& mapping)
{
    // The root key is the one required field, because the default key range derives from it.
    // Without it the zone's mapping stays unchanged.
    if (!mapping.rootKey)
    {
        context.reportSoftwareError("importZoneMapping", "rootKey is required");
        return;
    }
    auto& m = zone.mapping;
    const int root = *mapping.rootKey;
    m.rootKey = toKeyField(root);
    // Missing fields are reset to defaults here, whereas the envelope and variant setters leave
    // them alone. A root of 60 with nothing else set gives keyStart 60, keyEnd 61 and velocities 0
    // to 127. A second call therefore replaces the whole mapping written by the first.
    m.keyboardRange.keyStart = toKeyField(mapping.keyStart.value_or(root));
    m.keyboardRange.keyEnd = toKeyField(mapping.keyEnd.value_or(root + 1));
    m.keyboardRange.fadeStart = toKeyField(mapping.keyFadeStart.value_or(0));
    m.keyboardRange.fadeEnd = toKeyField(mapping.keyFadeEnd.value_or(0));
    m.velocityRange.velStart = toKeyField(mapping.velStart.value_or(0));
    m.velocityRange.velEnd = toKeyField(mapping.velEnd.value_or(127));
    m.velocityRange.fadeStart = toKeyField(mapping.velFadeStart.value_or(0));
    m.velocityRange.fadeEnd = toKeyField(mapping.velFadeEnd.value_or(0));
    m.tracking = mapping.pitchKeytrack.value_or(1.f);
    m.pitchOffset = mapping.tune.value_or(0.f);
    m.keyboardRange.normalize();
    m.velocityRange.normalize();
}

// Converts the times that are present from seconds and copies sustain and shapes as given. Fields
// without a value keep what the envelope already holds. Returns the envelope index, or -1 if there
// is no such envelope.
int importZoneEnvelope(engine::Zone& zone, ImportContext& context, int egIndex,
                       const ImportedEnvelope& envelope)
{
    if (egIndex < 0 || egIndex >= engine::Zone::egsPerZone)
    {
        context.reportSoftwareError("importZoneEnvelope", "no such envelope");
        return -1;
    }
    auto& eg = zone.egStorage[static_cast<std::size_t>(egIndex)];
    const auto time = [](const std::optional<float>& t, float& into)
    {
        if (t)
            into = envelopeTimeFromSeconds(*t);
    };
    time(envelope.delay, eg.delay);
    time(envelope.attack, eg.attack);
    time(envelope.hold, eg.hold);
    time(envelope.decay, eg.decay);
    if (envelope.sustain)
        eg.sustain = *envelope.sustain;
    time(envelope.release, eg.release);
    if (envelope.attackShape)
        eg.aShape = *envelope.attackShape;
    if (envelope.decayShape)
        eg.dShape = *envelope.decayShape;
    if (envelope.releaseShape)
        eg.rShape = *envelope.releaseShape;
    return egIndex;
}

// Copies only the loop fields that are present, so several calls can fill one variant step by
// step.
void importZoneVariant(engine::Zone& zone, ImportContext& context, int variantIndex,
                       const ImportedVariant& variant)
{
    if (variantIndex < 0 || variantIndex >= engine::Zone::maxVariantsPerZone)
    {
        context.reportSoftwareError("importZoneVariant", "no such variant");
        return;
    }
    auto& v = zone.variantData.variants[static_cast<std::size_t>(variantIndex)];
    if (variant.loopMode)
        v.loopMode = *variant.loopMode;
    if (variant.loopDirection)
        v.loopDirection = *variant.loopDirection;
    if (variant.startLoop)
        v.startLoop = *variant.startLoop;
    if (variant.endLoop)
        v.endLoop = *variant.endLoop;
    if (variant.loopFade)
        v.loopFade = *variant.loopFade;
    if (variant.loopActive)
        v.loopActive = *variant.loopActive;
}

namespace
{
// Translates an imported filter type into a processor and its two integer settings. Type 15, for
// example, selects processor 5 with mode 2 and slope 1. The order of the table entries is the
// mapping itself, so inserting one in the middle shifts all later types.
struct FilterChoice
{
    int processorType;
    int mode;  // integer parameter 1
    int slope; // integer parameter 2
};

constexpr int fastSVF{1};
constexpr int dorvelClassic{5};
constexpr int combFilter{15};

// Indexed by `ImportedFilter::Type`.
constexpr std::array<FilterChoice, 21> filterChoices{{
    {fastSVF, 0, 0},       // unsupported (bypassed)
    {fastSVF, 0, 0},       // low-pass one pole
    {fastSVF, 0, 0},       // low-pass two poles
    {dorvelClassic, 0, 1}, // low-pass
    {dorvelClassic, 0, 1}, // low-pass four poles
    {dorvelClassic, 0, 1}, // low-pass six poles
    {dorvelClassic, 0, 1}, // low-pass
    {fastSVF, 1, 0},       // high-pass one pole
    {fastSVF, 1, 0},       // high-pass two poles
    {dorvelClassic, 1, 1}, // high-pass
    {dorvelClassic, 1, 1}, // high-pass four poles
    {dorvelClassic, 1, 1}, // high-pass six poles
    {dorvelClassic, 1, 1}, // high-pass
    {fastSVF, 2, 0},       // band-pass one pole
    {fastSVF, 2, 0},       // band-pass two poles
    {dorvelClassic, 2, 1}, // band-pass
    {fastSVF, 3, 0},       // band-reject
    {dorvelClassic, 3, 1}, // band-reject
    {fastSVF, 4, 0},       // peaking
    {fastSVF, 5, 0},       // all-pass
    {combFilter, 0, 0},    // comb
}};
} // namespace

// Returns the slot and the processor type chosen, or {-1, 0} if the request was rejected before
// the zone was changed.
std::pair<int, int> importZoneFilter(engine::Zone& zone, ImportContext& context, int slot,
                                     const ImportedFilter& filter)
{
    if (!filter.type)
    {
        context.reportSoftwareError("importZoneFilter", "type is required");
        return {-1, 0};
    }
    if (slot < 0 || slot >= engine::Zone::processorsPerZone)
    {
        context.reportSoftwareError("importZoneFilter", "no such processor slot");
        return {-1, 0};
    }
    const int type = *filter.type;
    // Types outside 1 to 20 use entry 0, which keeps the table index valid.
    const bool known = type >= 1 && type <= 20;
    const auto& choice = filterChoices[static_cast<std::size_t>(known ? type : 0)];
    // Has to come before the parameters are written: setting the type can replace the slot's whole
    // storage, and values written earlier would be lost.
    context.setProcessorType(zone, slot, choice.processorType);
    auto& storage = zone.processorStorage[static_cast<std::size_t>(slot)];
    storage.intParams[1] = choice.mode;
    storage.intParams[2] = choice.slope;
    if (filter.cutoff)
        storage.floatParams[0] = *filter.cutoff;
    if (filter.resonance)
        storage.floatParams[2] = *filter.resonance;
    // An unsupported filter still occupies its slot, but a mix of 0 takes it out of the sound.
    if (!known)
        storage.mix = 0.f;
    return {slot, choice.processorType};
}

int importZoneLFO(engine::Zone& zone, ImportContext& context, int lfoIndex, const ImportedLFO& lfo)
{
    if (!lfo.shape)
    {
        context.reportSoftwareError("importZoneLFO", "shape is required");
        return -1;
    }
    if (lfoIndex < 0 || lfoIndex >= engine::Zone::modulatorsPerZone)
    {
        context.reportSoftwareError("importZoneLFO", "no such LFO");
        return -1;
    }
    auto& storage = zone.modulatorStorage[static_cast<std::size_t>(lfoIndex)];
    storage.modulatorShape = static_cast<modulation::ModulatorStorage::ModulatorShape>(*lfo.shape);
    // The rate is stored without conversion, unlike envelope times, so the importer has to supply
    // it in the unit of the storage.
    if (lfo.rate)
        storage.rate = *lfo.rate;
    return lfoIndex;
}

// Turns cutoff (0) and resonance (1) into the float parameters importZoneFilter writes, 0 and 2.
// Other values of param count as cutoff.
ImportedTarget filterTarget(int slot, int param)
{
    return ImportedTarget{1, slot, param == 1 ? 2 : 0};
}

namespace
{
using modulation::shared::SourceIdentifier;
using modulation::shared::TargetIdentifier;

// An empty optional means the source cannot be expressed. addImportedModRoute then rejects the
// route, or drops just the via if that was the part affected.
std::optional<SourceIdentifier> resolveImportedSource(const ImportedSource& s)
{
    const auto midi = [](const char* code) {
        return SourceIdentifier{fourCharCode("zmid"), fourCharCode(code), 0};
    };
    switch (s.kind)
    {
    case 0:
        return SourceIdentifier{fourCharCode("znlf"), fourCharCode("outp"),
                                static_cast<std::uint32_t>(s.index)};
    case 1:
    {
        static constexpr std::array<const char*, 5> egs{"aeg ", "eg2 ", "eg3 ", "eg4 ", "eg5 "};
        if (s.index < 0 || s.index >= 5)
            return SourceIdentifier{};
        return SourceIdentifier{fourCharCode("zneg"),
                                fourCharCode(egs[static_cast<std::size_t>(s.index)]), 0};
    }
    case 2:
        if (s.index < 0 || s.index > 127)
            return std::nullopt;
        return SourceIdentifier{fourCharCode("zncc"), fourCharCode("m1cc"),
                                static_cast<std::uint32_t>(s.index)};
    case 3:
        return midi("velo");
    case 4:
        return midi("rvel");
    case 5:
        return midi("chat");
    case 6:
        return midi("plyt");
    case 7:
        return midi("modw");
    case 8:
        return midi("pb11");
    case 9:
        return midi("ktrk");
    default:
        return std::nullopt;
    }
}

// The target's identifier and the scale that turns a depth in its own unit into a row depth.
std::pair<TargetIdentifier, float> resolveImportedTarget(const ImportedTarget& t)
{
    // The second value is a divisor: addImportedModRoute stores depth / scale. A pitch depth of 12
    // becomes 12 / 192 = 0.0625, and a level depth of 36 becomes 36 / 72 = 0.5.
    switch (t.kind)
    {
    case 0:
        return {{fourCharCode("zmap"), fourCharCode("ptof"), 0}, 192.f};
    case 1:
    {
        // The limit to 0 through 8 keeps the sum below a single digit after "fp ", so an odd index
        // cannot run into a different code.
        const auto param = static_cast<std::uint32_t>(std::clamp(t.subIndex, 0, 8));
        return {{fourCharCode("proc"), fourCharCode("fp 0") + param,
                 static_cast<std::uint32_t>(t.index)},
                param <= 1 ? 130.f : 1.f};
    }
    case 2:
    {
        static constexpr std::array<const char*, 6> stages{"dlay", "atck", "hld ",
                                                           "dcay", "sust", "rels"};
        if (t.subIndex < 0 || t.subIndex > 5)
            return {{}, 1.f};
        return {{fourCharCode("envg"), fourCharCode(stages[static_cast<std::size_t>(t.subIndex)]),
                 static_cast<std::uint32_t>(t.index)},
                1.f};
    }
    case 3:
        return {{fourCharCode("zmap"), fourCharCode("pan "), 0}, 2.f};
    case 4:
        return {{fourCharCode("zmap"), fourCharCode("ampl"), 0}, 72.f};
    default:
        return {{}, 1.f};
    }
}

struct SourceSpan
{
    float low, high;
};

// The values a row's source gives, over the keys the zone plays for the key track.
SourceSpan sourceSpan(const SourceIdentifier& source, const engine::Zone& zone)
{
    if (source == SourceIdentifier{fourCharCode("zmid"), fourCharCode("ktrk"), 0})
    {
        const auto& m = zone.mapping;
        // Keys are bounded here because the mapping may not have been through clampImportedValues
        // yet. With root 60 and keys 48 to 72 the span is -12 / 12 to 12 / 12, that is -1 to 1.
        const auto key = [](int k) { return static_cast<float>(std::clamp(k, 0, 127)); };
        const float root = key(m.rootKey);
        const float a = (key(m.keyboardRange.keyStart) - root) / 12.f;
        const float b = (key(m.keyboardRange.keyEnd) - root) / 12.f;
        return {std::min(a, b), std::max(a, b)};
    }
    // Controllers and MIDI sources other than pitch bend run from 0 to 1. Everything else is
    // treated as -1 to 1, which is the wider assumption and so cannot make a bound too small for a
    // source within that range.
    const bool unipolar =
        source.gid == fourCharCode("zncc") ||
        (source.gid == fourCharCode("zmid") && source.tid != fourCharCode("pb11"));
    return unipolar ? SourceSpan{0.f, 1.f} : SourceSpan{-1.f, 1.f};
}

// A row counts as free only if it is still in its initial state. A depth of 0 alone is not enough,
// since a route with a source and no depth has been set up on purpose.
template <typename Row> bool isFreeRow(const Row& r) noexcept
{
    return r.active && r.depth == 0.f && !r.source && !r.sourceVia && !r.target && !r.curve &&
           !r.extraPayload;
}
} // namespace

// Writes a route into the first free row and returns that row's index, or -1. The free row and the
// source are both settled before anything is written, so a rejected route leaves the table
// unchanged.
int addImportedModRoute(engine::Zone& zone, ImportContext& context, const ImportedModRoute& route)
{
    auto& rows = zone.routingTable.routes;
    auto free = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return isFreeRow(r); });
    if (free == rows.end())
    {
        context.reportSoftwareError("addImportedModRoute", "no free routing row available");
        return -1;
    }
    const auto source = resolveImportedSource(route.source);
    if (!source)
    {
        context.reportSoftwareError("addImportedModRoute", "could not resolve source");
        return -1;
    }
    auto& row = *free;
    row.source = *source;
    if (route.via)
    {
        // A via that cannot be resolved is reported, but the route is still added and then acts
        // without it.
        if (const auto via = resolveImportedSource(*route.via))
            row.sourceVia = *via;
        else
            context.reportSoftwareError("addImportedModRoute", "could not resolve via");
    }
    if (route.curve)
        row.curve = static_cast<std::uint32_t>(*route.curve);
    else
        row.curve.reset();
    const auto [target, scale] = resolveImportedTarget(route.target);
    row.target = target;
    row.depth = route.depth / scale;
    row.active = route.active;
    // The zone has to be told once the row is complete, as the row was changed directly in the
    // table.
    zone.onRoutingChanged();
    return static_cast<int>(free - rows.begin());
}

// Keeps the zone's amplitude plus the largest boost its routes can add at or below ceilingDb. Key
// range and routes must be in place beforehand, because the boost is computed from both; routes
// added afterwards are not counted.
void boundZoneLevel(engine::Zone& zone, float ceilingDb)
{
    auto& level = zone.mapping.amplitude;
    // Written as a negated comparison so that a NaN level is also replaced by the ceiling. The
    // headroom below is then not negative.
    if (!(level <= ceilingDb))
        level = ceilingDb;
    const float headroom = ceilingDb - level;
    // Resolving target kind 4 yields the same identifier and scale that addImportedModRoute used,
    // so the rows match and their depths can be turned back into decibels.
    const auto [amplitude, scale] = resolveImportedTarget(ImportedTarget{4, 0, 0});
    // Gives the largest boost in decibels one row can cause, or 0 if it can only lower the level.
    // A depth of 0.5 on a source from 0 to 1 gives 0.5 * 72 = 36, and a depth of -0.5 gives 0.
    const auto rise = [&](const auto& row)
    {
        if (!row.active || !row.source || !row.target || *row.target != amplitude ||
            !std::isfinite(row.depth))
            return 0.f;
        auto span = sourceSpan(*row.source, zone);
        if (row.curve == fourCharCode("bip "))
            span = {-1.f, 1.f};
        if (row.sourceVia)
        {
            // Either span can include negative values, so the extremes may lie at any of the four
            // corner products. Spans of -2 to 1 and -1 to 0 give 2, 0, -1 and 0, so the result
            // runs from -1 to 2, with the maximum coming from the two low ends.
            const auto via = sourceSpan(*row.sourceVia, zone);
            const float products[] = {span.low * via.low, span.low * via.high, span.high * via.low,
                                      span.high * via.high};
            span = {*std::min_element(std::begin(products), std::end(products)),
                    *std::max_element(std::begin(products), std::end(products))};
        }
        const float db = row.depth * scale;
        return std::max({0.f, db * span.low, db * span.high});
    };
    float total{0.f};
    for (const auto& row : zone.routingTable.routes)
        total += rise(row);
    if (!(total > headroom))
        return;
    // Scaling the boosting rows by one factor keeps their proportions. With a ceiling of 0, a
    // level of -6 and boosts of 8 and 4, the total of 12 exceeds the headroom of 6; the share is
    // 0.5 and the boosts become 4 and 2.
    const float share = headroom / total;
    for (auto& row : zone.routingTable.routes)
        if (rise(row) > 0.f)
            row.depth *= share;
    zone.onRoutingChanged();
}
} // namespace klvn::import_support
