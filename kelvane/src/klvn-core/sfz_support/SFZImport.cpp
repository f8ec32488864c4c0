/*
 * Turns a parsed SFZ document into groups, zones and variants added to the part of an import
 * context. One walk over the headers keeps the current global, master and group opcode lists, and
 * a region is resolved against them into a sample, a group and a zone. Regions drawn by random
 * range are held back and merged after the walk, because a later region may still join them. Choke
 * sets are numbered before the walk, since regions look their numbers up during it. A failed or
 * throwing run has its added groups and changed part settings rolled back by the entry point at
 * the end.
 */
#include "sfz_support/SFZImport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Patch.h"
#include "engine/Zone.h"
#include "infrastructure/PathText.h"
#include "sample/Sample.h"
#include "sample/SampleManager.h"
#include "import_support/import_harness.h"
#include "sfz_support/SFZMappers.h"
#include "sfz_parser/SFZParse.h"
#include "utils/Logging.h"

namespace klvn::sfz_support
{
namespace fs = std::filesystem;
namespace is = import_support;

namespace
{
using OpcodeList = std::vector<SFZParser::Opcode>;

// The loudest "volume" the format allows, in decibels over the sample's own level.
constexpr float maxSFZVolumeDb{6.f};

// Parser reports forwarded to the editor one by one; beyond this many they are counted and
// summed up in one last report, so a garbage file cannot flood the editor and the log.
constexpr std::size_t maxForwardedParserReports{100};
// Unhandled opcodes named one by one in the import's warnings; the rest are counted.
constexpr std::size_t maxListedUnhandledOpcodes{100};

std::string replaceBackslashes(std::string text)
{
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// A group index with a zone's root key, key range and velocity range: the mapping by which a
// region's own round-robin position finds the zone its sample joins.
using MappingKey = std::array<std::int32_t, 10>;

// The group index comes first, so equal ranges in two groups never match. Fades count too: a
// region that differs from the intended host in one fade value alone finds no host.
MappingKey mappingKey(int groupIndex, const engine::Zone& z)
{
    const auto& m = z.mapping;
    return {groupIndex,
            m.rootKey,
            m.keyboardRange.keyStart,
            m.keyboardRange.keyEnd,
            m.keyboardRange.fadeStart,
            m.keyboardRange.fadeEnd,
            m.velocityRange.velStart,
            m.velocityRange.velEnd,
            m.velocityRange.fadeStart,
            m.velocityRange.fadeEnd};
}

// Keeps the play range and the loop of one variant inside its sample: a kernel that trusted a
// point past the end would read beyond the sample data.
void keepVariantInsideSample(engine::Zone& zone, int variantIndex, is::ImportContext& context)
{
    // Slots without a sample, or with a sample of no frames, are left as they are, since there is
    // no length to hold the points to.
    const auto n = static_cast<std::size_t>(variantIndex);
    const auto& sample = zone.samplePointers[n];
    if (!sample)
        return;
    auto& v = zone.variantData.variants[n];
    const auto length = static_cast<std::int64_t>(sample->frameCount);
    if (length <= 0)
        return;
    // The end is settled first and is at least 1, so the upper bound for the start is never below
    // 0, which std::clamp requires. With 1000 frames, a range of 3000 to 5000 becomes 999 to 1000.
    // The play range is moved without a warning.
    v.endSample = std::clamp<std::int64_t>(v.endSample, 1, length);
    v.startSample = std::clamp<std::int64_t>(v.startSample, 0, v.endSample - 1);
    // Two negative loop points mean that no loop was set, and clamping them to 0 would create one.
    // A single negative point is still brought into the sample below.
    if (v.startLoop < 0 && v.endLoop < 0)
        return;
    // The values as they came in are kept to tell afterwards whether clamping changed them.
    const auto start = v.startLoop;
    const auto end = v.endLoop;
    v.endLoop = std::clamp<std::int64_t>(end, 0, length);
    v.startLoop = std::clamp<std::int64_t>(start, 0, length);
    // A loop that is empty or reversed after clamping becomes one frame long. With 1000 frames, a
    // loop of 1200 to 1500 is first clamped to 1000 and 1000, then set to 999 and 1000. The end is
    // exclusive, so it may equal the length while the start may not.
    if (v.startLoop >= v.endLoop)
    {
        v.startLoop = std::max<std::int64_t>(0, std::min(v.startLoop, length - 1));
        v.endLoop = std::min(length, v.startLoop + 1);
    }
    // An open loop end ("loop_end" at the format's largest value) runs to the end of the sample
    // without a word.
    const bool openEnd = end > sfzOpenLoopEnd;
    if (start != v.startLoop || (end != v.endLoop && !openEnd))
        context.addWarning("SFZ loop points", "loop points outside the sample moved inside it");
}

// The variants a region's own "seq_position" placed into each zone, by zone: the positions of
// its active variants, variant 0 counting as position 1.
using PlacedPositions = std::unordered_map<const engine::Zone*, std::vector<std::int32_t>>;

// Holds the state of one import. It keeps references to the path, engine, context and part, so it
// must not outlive them, and it serves a single run because nothing resets its tables. The methods
// of a region step depend on what earlier headers left in the members, so headers have to be
// handled in document order.
class SFZImporter
{
  public:
    SFZImporter(const fs::path& file, engine::Engine& engine, is::ImportContext& context)
        : file(file), engine(engine), context(context), part(context.part)
    {
    }

    bool run();

  private:
    // Region steps; false stops the import (the text of the failure is already reported).
    bool importRegion(const SFZParser::Header& header);
    // Returns the index of the group for this key, creating the group with its triggers when the
    // key is new.
    int groupFor(const SFZGroupKey& key, const std::string& name);
    void reportUnhandledOpcodes();
    // Returns the zone and slot that took the sample, or a null zone and -1 when the sample was
    // dropped with a report.
    std::pair<engine::Zone*, int> placeVariant(int groupIndex, const engine::Zone& newZone,
                                               std::int32_t position, const SampleID& sample,
                                               const std::string& rawPath,
                                               std::int32_t attachFlags);

    const fs::path& file;
    engine::Engine& engine;
    is::ImportContext& context;
    engine::Part& part;

    fs::path folder;
    // Starts as the folder of the SFZ file and changes with "default_path"; regions read before
    // such a change keep the earlier root.
    fs::path sampleRoot;
    std::int32_t octaveOffset{0};
    // Part of the group key. It rises with each global, master and group header, so regions under
    // different headers never share a group even if their other settings agree.
    std::int32_t headerOrdinal{0};
    std::int32_t regionNumber{0};
    std::map<SFZGroupKey, int> groupTable;
    bool keyswitchSeen{false};
    // The first "sw_default" met wins; later ones are taken and ignored.
    std::optional<std::int32_t> defaultKeyswitch;
    /// Each opcode no reader used: the first value met, and how many regions carried it.
    std::map<std::string, std::pair<std::string, std::int32_t>> unhandledOpcodes;
    std::set<std::string> warnedFilterTypes;
    ChokeSets chokes;
    RoundRobinSets roundRobins;
    // Regions with a random range, by group index. Their zones are owned here until the end of the
    // run and are in no group before that.
    std::map<int, RandomSet> randomSets;
    // Keyed by zone address, which stays the same when the owning pointer is moved into the group.
    PlacedPositions placed;
    bool warnedPackedPositions{false};
    // Keyed by both the full path and the path as written, because both are offered to the sample
    // search.
    std::map<std::pair<std::string, std::string>, SampleID> loadedSamples;
    /// The first zone the header walk added to a group for each mapping; the same zone a scan of
    /// the group in order would find, without the scan.
    std::map<MappingKey, engine::Zone*> firstZoneByMapping;

    OpcodeList globalList, masterList, groupList;
    // Set by a group header and cleared by global and master headers. A change of it always comes
    // with a new header ordinal, so the groups made under one ordinal all see the same range.
    std::optional<std::pair<float, float>> groupRandomRange;
};

bool SFZImporter::run()
{
    SFZParser parser;
    std::size_t reports = 0;
    // The counter goes on past the limit though forwarding stops, which gives the summary its
    // number: 150 reports yield 100 single ones and "... and 50 more".
    parser.onError = [this, &reports](const std::string& message)
    {
        if (++reports <= maxForwardedParserReports)
            context.reportError("SFZ Import Error", message);
    };
    const auto doc = parser.parse(file);
    if (reports > maxForwardedParserReports)
        context.reportError("SFZ Import Error",
                            "... and " + std::to_string(reports - maxForwardedParserReports) +
                                " more reports of the SFZ reader");

    // Every region makes a zone or a variant: a file of more regions than one import adds zones
    // is refused before any is built.
    const auto regions = std::count_if(doc.begin(), doc.end(),
                                       [](const SFZParser::Header& h)
                                       { return h.type == SFZParser::Header::region; });
    if (static_cast<std::size_t>(regions) > is::ImportContext::maxZonesPerImport)
        return context.failWithError("SFZ Import Error", is::ImportContext::tooManyZonesText());

    folder = file.parent_path();
    sampleRoot = folder;

    // The whole document is scanned before any region is built, so that a region's choke number
    // does not depend on which regions came before it.
    chokes.collect(doc);
    chokes.numberSets(part.configuration.exclusiveGroupCount);
    if (chokes.oneWayChoke)
        context.addWarning("SFZ off_by", "one way chokes import as mutual");
    if (chokes.chokeOutsideGroup)
        context.addWarning("SFZ off_by", "regions outside a choke group can't be choked");

    for (const auto& header : doc)
    {
        switch (header.type)
        {
        case SFZParser::Header::control:
            for (const auto& op : header.opcodes)
            {
                // The path is taken relative to the SFZ file's folder, not to an earlier
                // "default_path", so a second one replaces the first. An absolute value replaces
                // the folder altogether, as path joining does.
                if (op.key == "default_path")
                    sampleRoot = folder / fs::path(replaceBackslashes(op.value));
                else if (op.key == "octave_offset")
                    octaveOffset = readSFZInt(op.value);
            }
            break;
        case SFZParser::Header::global:
            // An outer header ends the scope of the inner ones. Without clearing the lists, a
            // region under a new global header would still inherit opcodes from the previous
            // master and group.
            globalList = header.opcodes;
            masterList.clear();
            groupList.clear();
            groupRandomRange.reset();
            ++headerOrdinal;
            break;
        case SFZParser::Header::master:
            masterList = header.opcodes;
            groupList.clear();
            groupRandomRange.reset();
            ++headerOrdinal;
            break;
        case SFZParser::Header::group:
            groupList = header.opcodes;
            // Read once here rather than per region, since the range becomes a trigger of the
            // group and not a property of its zones.
            groupRandomRange = takeGroupRandomRange(groupList);
            ++headerOrdinal;
            break;
        case SFZParser::Header::region:
            // False means the whole import fails. A region that is merely left out returns true
            // and the walk goes on with the next one.
            if (!importRegion(header))
                return false;
            break;
        default:
            break;
        }
    }

    // Runs after the walk, when all members of a set are known. Zones from these sets therefore
    // follow the group's ordinary zones.
    for (auto& [groupIndex, set] : randomSets)
    {
        if (set.unequal)
            context.addWarning("SFZ lorand/hirand weighting",
                               "ranges of unequal width import as evenly picked variants");
        const auto count = set.entries.size();
        auto zones = is::mergeRoundRobinVariants(context, set.entries, 1);
        // A merged zone with no active second variant found no partner with its mapping, so there
        // is nothing to draw between.
        const bool lonely =
            std::any_of(zones.begin(), zones.end(),
                        [](const auto& z) { return !z->variantData.variants[1].active; });
        if (count <= 16 && lonely)
            context.reportWarning(
                "SFZ Random Round Robin",
                "A region chosen by lorand/hirand shares its key and velocity range with no "
                "other, so it will sound on every note rather than on its share of the random "
                "draw. Check the mapping.");
        for (auto& zone : zones)
            context.addZone(groupIndex, std::move(zone));
    }
    randomSets.clear();

    if (keyswitchSeen)
    {
        // The default is stored only when some region has a keyswitch of its own; a lone
        // "sw_default" leaves the part's setting unchanged.
        if (defaultKeyswitch)
            part.configuration.defaultKeyswitch = static_cast<std::int16_t>(*defaultKeyswitch);
        // Comes after the groups have their keyswitch triggers and the default is set, as both
        // belong to the state being updated.
        part.updateKeyswitchState();
    }
    reportUnhandledOpcodes();
    return context.finish();
}

// The opcodes no reader used go to the editor as the import's unhandled items, and into the
// import's warnings, each once with the number of regions that carried it, so the user learns
// what the instrument lost (a file of thousands of unknown opcodes lists the first ones).
void SFZImporter::reportUnhandledOpcodes()
{
    std::size_t listed = 0;
    for (const auto& [key, entry] : unhandledOpcodes)
    {
        const auto& [value, regions] = entry;
        // Called for all opcodes, while the warnings stop at the limit. The map is sorted by name,
        // so the ones listed are the first in alphabetical order.
        context.addUnhandled("sfz", key, value);
        if (++listed <= maxListedUnhandledOpcodes)
            context.addWarning("SFZ opcode not imported",
                               key + " (" + std::to_string(regions) +
                                   (regions == 1 ? " region)" : " regions)"));
    }
    if (listed > maxListedUnhandledOpcodes)
        context.addWarning("SFZ opcode not imported",
                           "... and " + std::to_string(listed - maxListedUnhandledOpcodes) +
                               " more opcodes");
}

int SFZImporter::groupFor(const SFZGroupKey& key, const std::string& name)
{
    // A known key returns its group as it stands, so the name passed by a later region with the
    // same key is ignored.
    if (const auto it = groupTable.find(key); it != groupTable.end())
        return it->second;
    const int index = context.addGroup(name);
    auto& group = *part.groups[static_cast<std::size_t>(index)];
    // The range is not part of the key. It can be read from the member here because it cannot
    // change while the header ordinal in the key stays the same.
    if (groupRandomRange)
        addGroupTrigger(group, part, context, 8, groupRandomRange->first, groupRandomRange->second);
    if (key.keyswitchKind != 0)
        addGroupTrigger(group, part, context, key.keyswitchKind,
                        static_cast<float>(key.keyswitchKey), 0.f);
    // Position and set together form the trigger: groups with the same set and different positions
    // take turns. A negative set means that no round robin was inherited.
    if (key.roundRobinSet >= 0)
        addGroupTrigger(group, part, context, 5, static_cast<float>(key.roundRobinSet),
                        static_cast<float>(key.roundRobinPosition));
    group.triggerConditions.voiceCreationMode = key.release ? engine::VoiceCreationMode::ON_NOTE_OFF
                                                            : engine::VoiceCreationMode::ON_NOTE_ON;
    group.outputInfo.exclusiveGroup = key.exclusiveGroup;
    groupTable.emplace(key, index);
    return index;
}

// A region's own "seq_position": its sample becomes a variant of the first zone of the group with
// the same mapping. Variants stay packed from slot 0 in position order: a position between two
// placed ones is inserted there, a repeated position replaces the sample placed before.
std::pair<engine::Zone*, int> SFZImporter::placeVariant(int groupIndex, const engine::Zone& newZone,
                                                        std::int32_t position,
                                                        const SampleID& sample,
                                                        const std::string& rawPath,
                                                        std::int32_t attachFlags)
{
    if (position > 16)
    {
        context.reportWarning("SFZ Round Robin", "KLVN only supports " + std::to_string(16) +
                                                     " variations in round robin; seq_position=" +
                                                     std::to_string(position) + " dropped.");
        return {nullptr, -1};
    }
    // The host has to be added already, so a region at position 1, or without a position, must
    // come earlier in the file than its variants. Zones waiting in a random set are not in this
    // table and cannot be hosts.
    const auto found = firstZoneByMapping.find(mappingKey(groupIndex, newZone));
    engine::Zone* host = found == firstZoneByMapping.end() ? nullptr : found->second;
    if (!host)
    {
        context.reportError("Mis-mapped SFZ Round Robin",
                            "Unable to locate zone for sample " + rawPath);
        return {nullptr, -1};
    }
    auto& positions = placed[host];
    const int active = host->activeVariantCount();
    // On the first visit, the variants the host already has count as position 1.
    if (positions.empty())
        positions.assign(static_cast<std::size_t>(std::max(active, 1)), 1);
    // Keeps the list as long as the number of active variants, since the search below uses one
    // index for both.
    positions.resize(static_cast<std::size_t>(active));

    engine::Zone::SingleVariant variant;
    variant.active = true;
    variant.sampleID = sample;
    int index = 0;
    // Finds the first slot whose position is not below the new one. If 1 and 4 are placed, a new 2
    // stops at slot 1, and inserting it there gives 1, 2, 4 with the sample of 4 now in slot 2.
    while (index < active && positions[static_cast<std::size_t>(index)] < position)
        ++index;
    const bool replace = index < active && positions[static_cast<std::size_t>(index)] == position;
    if (replace)
    {
        host->variantData.variants[static_cast<std::size_t>(index)] = variant;
    }
    else
    {
        // The limit matters for insertion alone; a repeated position can still replace a sample in
        // a full zone.
        if (active >= engine::Zone::maxVariantsPerZone)
        {
            context.reportWarning("SFZ Round Robin", "KLVN only supports " + std::to_string(16) +
                                                         " variations in round robin; "
                                                         "seq_position=" +
                                                         std::to_string(position) + " dropped.");
            return {nullptr, -1};
        }
        host->insertVariant(static_cast<std::uint64_t>(index), variant, nullptr);
        // Must use the same index as the variant insertion above, or later positions would be
        // compared with the wrong slots.
        positions.insert(positions.begin() + index, position);
    }
    // Slots count from 0 and positions from 1, so an unbroken row puts position 3 into slot 2.
    // Position 4 placed right after 1 lands in slot 1 and triggers the warning, once per import.
    if (index != position - 1 && !warnedPackedPositions)
    {
        warnedPackedPositions = true;
        context.addWarning("SFZ seq_position",
                           "missing or repeated positions; variants packed in position order");
    }
    // Done after the slot is final, because the sample is attached by slot index.
    host->attachToSample(*engine.sampleManager, index, attachFlags);
    return {host, index};
}

bool SFZImporter::importRegion(const SFZParser::Header& header)
{
    // Ordered from the outermost level to the region itself; filling the opcode table below relies
    // on this order for overriding.
    const std::vector<const OpcodeList*> levels{&globalList, &masterList, &groupList,
                                                &header.opcodes};
    // A region without a sample at any level is treated as the built-in silence, not as an error.
    const std::string sampleName = findInheritedOpcode(levels, "sample").value_or("*silence");
    ++regionNumber;

    // Checked before a path is built from the name or the name is shown to the user. The region
    // number in the message counts from 1 and includes regions that were left out.
    if (!isValidUtf8(sampleName))
    {
        KLVN_LOG_WARNING("Original file name is `" + sampleName + "`");
        return context.failWithError("SFZ Import Error",
                                     "Sample filename in region " + std::to_string(regionNumber) +
                                         " contains invalid UTF-8 sequence. Stopping SFZ import");
    }
    const bool builtin = isBuiltinSample(sampleName);
    const auto written = replaceBackslashes(sampleName);
    const fs::path rawPath(written);
    // Normalized as text alone, so "a/../b.wav" and "b.wav" share a cache entry without a look at
    // the disk.
    const fs::path fullPath = (sampleRoot / rawPath).lexically_normal();

    std::unique_ptr<engine::Zone> zone;
    // Stays empty for a built-in sample; the code below reads it only in branches where the sample
    // came from a file.
    std::optional<SampleID> sampleID;
    if (builtin)
    {
        zone = std::make_unique<engine::Zone>();
        zone->engine = &engine;
        if (!applyBuiltinSample(*zone, context, sampleName))
        {
            context.reportError("SFZ Import Error",
                                "Unknown virtual sample name '" + sampleName + "'");
            // The bad region is skipped and the import continues, as it does for a sample that
            // cannot be loaded.
            return true;
        }
    }
    else
    {
        // Regions naming one file load it once: the sample manager would hand back the same
        // sample for the same path, after the same file-system tests.
        const auto cacheKey = std::make_pair(fullPath.native(), rawPath.native());
        if (const auto cached = loadedSamples.find(cacheKey); cached != loadedSamples.end())
            sampleID = cached->second;
        else
        {
            sampleID = context.findAndLoadSample({fullPath, rawPath}, {});
            if (sampleID)
                loadedSamples.emplace(cacheKey, *sampleID);
        }
        if (!sampleID)
        {
            context.reportError("SFZ Import Error",
                                "Unable to load sample '" + infrastructure::pathToUtf8(fullPath) +
                                    "' or '" + infrastructure::pathToUtf8(rawPath) + "'");
            return true;
        }
        zone = std::make_unique<engine::Zone>(*sampleID);
        zone->engine = &engine;
    }

    // A region that gives no ranges covers all keys and velocities with root key 60. These values
    // go in first so that the key and velocity opcodes can override them.
    is::ImportedZoneMapping defaults;
    defaults.rootKey = 60;
    defaults.keyStart = 0;
    defaults.keyEnd = 127;
    defaults.velStart = 0;
    defaults.velEnd = 127;
    is::importZoneMapping(*zone, context, defaults);
    // Starts by asking for mapping, loop and play range from the sample. It is handed to the key
    // and loop readers before the sample is attached with it, so attaching has to stay after them.
    std::int32_t attachFlags = useSampleMapping | useSampleLoop | useSamplePlayRange;

    // Every number is held to the range the format gives it before any mapper reads it.
    RegionOpcodes table;
    // Inner levels overwrite outer ones: "pan" in a group replaces "pan" in global, and the
    // region's own value replaces both.
    for (const auto* level : levels)
        for (const auto& op : *level)
            table.insert_or_assign(op.key,
                                   RegionOpcodeEntry{heldToSFZRange(op.key, op.value), false});
    if (auto it = table.find("sample"); it != table.end())
        it->second.used = true;
    // Looks at the region's own opcodes, as the merged table no longer tells where a value came
    // from. An own position makes a variant within a zone; an inherited one makes the whole group
    // a round robin step.
    const bool ownSeqPosition =
        std::any_of(header.opcodes.begin(), header.opcodes.end(),
                    [](const SFZParser::Opcode& op) { return op.key == "seq_position"; });
    const auto seqPosition = takeOpcode(table, "seq_position");
    const auto seqLength = takeOpcode(table, "seq_length");

    // A negative high key means "not played from the keyboard"; swapping it into the range
    // would make the region sound on key 0.
    if (const auto hikey = table.find("hikey");
        hikey != table.end() && parseSFZNote(hikey->second.value, octaveOffset) < 0)
    {
        context.addWarning("SFZ hikey", "regions with a negative hikey are not played from the "
                                        "keyboard and are left out");
        return true;
    }
    applyKeyVelocityOpcodes(
        *zone, table, attachFlags,
        [this](const std::string& title, const std::string& text)
        { context.reportWarning(title, text); },
        octaveOffset);

    SFZGroupKey key;
    key.headerOrdinal = headerOrdinal;
    if (const auto trigger = takeOpcode(table, "trigger"))
    {
        if (*trigger == "release" || *trigger == "release_key")
            key.release = 1;
        else if (*trigger != "attack")
            context.addWarning("SFZ trigger", *trigger);
    }
    // Both are taken before the choice, so "sw_down" is consumed even when "sw_last" wins.
    const auto swLast = takeOpcode(table, "sw_last");
    const auto swDown = takeOpcode(table, "sw_down");
    if (swLast)
    {
        key.keyswitchKind = 1;
        key.keyswitchKey = parseSFZNote(*swLast, octaveOffset);
    }
    else if (swDown)
    {
        key.keyswitchKind = 2;
        key.keyswitchKey = parseSFZNote(*swDown, octaveOffset);
    }
    if (swLast || swDown)
        keyswitchSeen = true;
    for (const auto* name : {"sw_up", "sw_previous", "sw_lolast", "sw_hilast"})
        if (takeOpcode(table, name))
            context.addWarning("SFZ keyswitch", name);
    (void)takeOpcode(table, "sw_lokey");
    (void)takeOpcode(table, "sw_hikey");
    if (const auto swDefault = takeOpcode(table, "sw_default"); swDefault && !defaultKeyswitch)
        defaultKeyswitch = parseSFZNote(*swDefault, octaveOffset);
    const auto swLabel = takeOpcode(table, "sw_label");
    (void)takeOpcode(table, "off_by");
    if (const auto groupNumber = takeOpcode(table, "group"))
    {
        key.exclusiveGroup = chokes.exclusiveGroupFor(readSFZInt(*groupNumber));
        if (key.exclusiveGroup != 0)
        {
            // The key range joins the key for choked regions, so regions of one choke group with
            // different ranges get separate groups sharing an exclusive group. It needs the final
            // range, hence its place after the key opcodes.
            key.chokeLowKey = zone->mapping.keyboardRange.keyStart;
            key.chokeHighKey = zone->mapping.keyboardRange.keyEnd;
        }
    }
    std::int32_t variantPosition = -1;
    if (seqPosition && ownSeqPosition)
    {
        const auto p = readSFZInt(*seqPosition);
        // Position 1 or lower is handled as an ordinary zone, which can then host the positions
        // from 2 up.
        variantPosition = p < 2 ? -1 : p;
    }
    else if (seqPosition)
    {
        bool overflow = false;
        key.roundRobinSet = roundRobins.setFor(seqLength ? readSFZInt(*seqLength) : 0, overflow);
        if (overflow)
            context.addWarning("SFZ seq_length", "more distinct lengths than round robin sets");
        key.roundRobinPosition = std::clamp(readSFZInt(*seqPosition), 1, 100);
    }

    std::string groupName = takeOpcode(table, "group_label").value_or("");
    // "name" wins over "group_label", and "sw_label" is used when both leave the name empty.
    // Release groups get a suffix so that they can be told from attack groups of the same name.
    if (const auto name = takeOpcode(table, "name"))
        groupName = *name;
    if (groupName.empty() && swLabel)
        groupName = *swLabel;
    if (!groupName.empty() && key.release)
        groupName += " Release";

    const int groupIndex = groupFor(key, groupName);
    auto& group = *part.groups[static_cast<std::size_t>(groupIndex)];

    if (const auto velTrack = takeOpcode(table, "amp_veltrack"))
    {
        const double v = readSFZReal(*velTrack) / 127.0;
        group.outputInfo.velocitySensitivity = static_cast<float>(v * v);
    }
    applyLevelAndPitchOpcodes(*zone, table);
    const auto width = regionRandomWidth(table);
    if (width && groupRandomRange)
        context.addWarning("SFZ lorand/hirand nesting",
                           "a region range inside a group that already has one");
    auto loop = readLoopOpcodes(table, context, attachFlags);
    const auto playRange = readPlayRangeOpcodes(table, context);
    importEnvelopeOpcodes(*zone, context, table, 0, "ampeg");
    importEnvelopeOpcodes(*zone, context, table, 1, "fileg");
    // Set after the envelope opcodes so that they cannot undo the gate mode of a one-shot region.
    if (loop.oneShot)
        zone->egStorage[0].gateMode = modulation::modulators::AdsrStorage::GateMode::SampleGated;
    // For a built-in sample the search starts at slot 1, since slot 0 is where the generator goes.
    const int filterSlot =
        importFilterOpcodes(*zone, context, table, warnedFilterTypes, builtin ? 1 : 0);
    importEnvelopeModulation(table, context, *zone, "ampeg", 0);
    importEnvelopeModulation(table, context, *zone, "fileg", 1);
    // A negative slot means there is no filter to aim at, so these routes are not built.
    if (filterSlot >= 0)
    {
        // Cutoff depths are in cents and are divided by 100: 1200 becomes 12.
        importModulationOpcodes(
            table, context, *zone, "cutoff",
            [filterSlot] { return is::filterTarget(filterSlot, 0); },
            [](float v) { return v / 100.f; });
        importModulationOpcodes(
            table, context, *zone, "resonance",
            [filterSlot] { return is::filterTarget(filterSlot, 1); },
            [](float v) { return v / 40.f; });
        // The factor is the hundredth used for cents times 12 keys, so 100 cents per key becomes
        // 12.
        importKeytrackOpcodes(
            table, context, *zone, "fil", [filterSlot] { return is::filterTarget(filterSlot, 0); },
            [](float v) { return v * 0.12f; });
    }
    importModulationOpcodes(
        table, context, *zone, "volume",
        [] {
            return is::ImportedTarget{4, 0, 0};
        },
        [](float v) { return v; });
    importModulationOpcodes(
        table, context, *zone, "pan",
        [] {
            return is::ImportedTarget{3, 0, 0};
        },
        [](float v) { return v / 100.f; });
    importModulationOpcodes(
        table, context, *zone, "pitch",
        [] {
            return is::ImportedTarget{0, 0, 0};
        },
        [](float v) { return v / 100.f; });
    importKeytrackOpcodes(
        table, context, *zone, "amp",
        [] {
            return is::ImportedTarget{4, 0, 0};
        },
        [](float v) { return v * 12.f; });
    importKeytrackOpcodes(
        table, context, *zone, "pan",
        [] {
            return is::ImportedTarget{3, 0, 0};
        },
        [](float v) { return v * 0.12f; });
    if (const auto pitchVelTrack = takeOpcode(table, "pitch_veltrack"))
    {
        is::ImportedModRoute r;
        r.source = is::ImportedSource{3, 0};
        r.target = is::ImportedTarget{0, 0, 0};
        r.depth = readSFZFloat(*pitchVelTrack) / 100.f;
        r.active = true;
        is::addImportedModRoute(*zone, context, r);
    }
    // No key, controller or aftertouch lifts the region past the loudest volume the format has.
    is::boundZoneLevel(*zone, maxSFZVolumeDb);
    // Must follow the last reader, because it counts what is still unmarked. The zero is inserted
    // for a new opcode alone and then raised, so the first value is kept while the count grows.
    for (const auto& [opKey, entry] : table)
        if (!entry.used)
            ++unhandledOpcodes.try_emplace(opKey, entry.value, 0).first->second.second;

    // Where the sample goes.
    engine::Zone* target = zone.get();
    int targetVariant = 0;
    if (builtin && variantPosition >= 2)
    {
        // A generator has no sample to put into another zone's variant; the region stays a zone
        // of its own.
        context.addWarning("SFZ Round Robin",
                           "a built-in sample with its own seq_position imports as a zone of its "
                           "own");
    }
    else if (!builtin && variantPosition >= 2)
    {
        const auto [host, index] = placeVariant(groupIndex, *zone, variantPosition, *sampleID,
                                                infrastructure::pathToUtf8(rawPath), attachFlags);
        if (!host)
            return true;
        target = host;
        targetVariant = index;
    }
    else if (!builtin)
        zone->attachToSample(*engine.sampleManager, 0, attachFlags);

    // The loop end is one past the loop's last frame already (see `readLoopOpcodes`).
    if (loop.variant.startLoop || loop.variant.endLoop)
    {
        const std::int64_t s = loop.variant.startLoop.value_or(-1);
        const std::int64_t e = loop.variant.endLoop.value_or(-1);
        // A missing start becomes 0, and the end is kept at least one frame past the start: 500
        // with an end of 400 becomes 500 to 501.
        loop.variant.startLoop = std::max<std::int64_t>(s, 0);
        loop.variant.endLoop = std::max({std::int64_t{0}, s + 1, e});
    }
    is::importZoneVariant(*target, context, targetVariant, loop.variant);
    if (!builtin)
    {
        // Opcode values go on top of what attaching took from the sample. The check against the
        // sample's length comes last, after all writers of these points.
        applyPlayRange(*target, context, targetVariant, playRange);
        keepVariantInsideSample(*target, targetVariant, context);
    }

    if (target != zone.get())
        return true; // the region's own zone is dropped with its settings
    if (width)
        randomSets[groupIndex].add(std::move(zone), *width);
    else
    {
        // The pointer has to be read before the zone is moved away on the next line. try_emplace
        // keeps the first zone of a mapping, so later layers with the same ranges do not take over
        // as host.
        firstZoneByMapping.try_emplace(mappingKey(groupIndex, *zone), zone.get());
        context.addZone(groupIndex, std::move(zone));
    }
    return true;
}

// Takes the groups an import added out of the part again, with their zones.
void removeGroupsFrom(engine::Engine& engine, engine::Part& part, std::size_t firstAdded)
{
    while (part.groups.size() > firstAdded)
    {
        // Groups are taken from the back, so the indices of the groups that were there before do
        // not shift. Voices are ended first, while the group they play still exists.
        auto& group = *part.groups.back();
        engine.terminateVoicesForGroup(group);
        group.parentPart = nullptr;
        part.groups.pop_back();
    }
    engine.markTreeChanged();
}
} // namespace

void RandomSet::add(std::unique_ptr<engine::Zone> zone, float width)
{
    const auto& m = zone->mapping;
    const auto ranges = std::make_tuple(m.keyboardRange.keyStart, m.keyboardRange.keyEnd,
                                        m.velocityRange.velStart, m.velocityRange.velEnd);
    // The first width seen for a pair of ranges is the reference. A later 0.5 against a first 0.25
    // sets the flag, while differences up to 0.0001 pass as rounding.
    const auto [it, fresh] = widths.try_emplace(ranges, width);
    if (!fresh && std::fabs(it->second - width) > 0.0001f)
        unequal = true;
    entries.emplace_back(std::move(zone), -1);
}

bool applyBuiltinSample(engine::Zone& zone, is::ImportContext&, std::string_view name)
{
    const auto kind = builtinSampleKind(name);
    // Relies on the order of the kinds: the four waves are 0 to 3 and index the table below, with
    // noise after them. A later kind gets no generator, yet counts as known unless it is
    // builtinNone.
    if (kind <= builtinNoise)
    {
        zone.setProcessorType(0, kind == builtinNoise ? 52 : 50);
        auto& slot = zone.processorStorage[0];
        slot.mix = 1.f;
        if (kind != builtinNoise)
        {
            static constexpr std::array<int, 4> waves{4, 0, 2, 3}; // sine, saw, square, triangle
            slot.intParams[0] = waves[static_cast<std::size_t>(kind)];
            if (kind == builtinSquare)
                slot.floatParams[2] = 0.5f;
        }
    }
    return kind != builtinNone;
}

bool importSFZ(const fs::path& file, engine::Engine& engine)
{
    is::ImportContext context(engine,
                              "Loading SFZ '" + infrastructure::pathToUtf8(file.filename()) + "'");
    auto& part = context.part;
    // Taken before the importer runs, as the run appends groups and may change both settings.
    const auto groupsBefore = part.groups.size();
    const auto exclusiveBefore = part.configuration.exclusiveGroupCount;
    const auto keyswitchBefore = part.configuration.defaultKeyswitch;
    auto rollBack = [&]
    {
        // Groups go first and the keyswitch state is refreshed last, so that it reflects the
        // remaining groups and the restored default.
        removeGroupsFrom(engine, part, groupsBefore);
        part.configuration.exclusiveGroupCount = exclusiveBefore;
        part.configuration.defaultKeyswitch = keyswitchBefore;
        part.updateKeyswitchState();
    };
    bool result = false;
    try
    {
        // Scoped to the try block, so the importer, with its zone pointers and held-back random
        // zones, is gone before a rollback removes groups.
        SFZImporter importer(file, engine, context);
        result = importer.run();
    }
    catch (...)
    {
        rollBack();
        throw;
    }
    if (!result)
        rollBack();
    return result;
}
} // namespace klvn::sfz_support
