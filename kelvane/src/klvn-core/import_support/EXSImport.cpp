// The EXS importer: the file's groups become groups of the selected part, its zones (narrowed by
// their groups' ranges) zones with mapping, level, play range, loop and trigger behaviour, and
// the instrument parameters give every zone two envelopes, a filter and its modulation rows.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Zone.h"
#include "infrastructure/PathText.h"
#include "modulation/ModulatorStorage.h"
#include "sample/Sample.h"
#include "sample/SampleManager.h"
#include "import_support/BankImports.h"
#include "sample/EXSReader.h"
#include "import_support/import_harness.h"

namespace klvn::sample
{
namespace
{
namespace is = import_support;

/// The parameter ids of one modulation slot.
struct EXSModSlot
{
    // These are ids to look up with EXSParameters::get, not values. A file may lack any of them,
    // so each lookup has to deal with an absent result.
    std::uint16_t destination, source, via, amount, amountWithVia, invert, bypass;
};

// The first ten rows are regular: row i starts at 173 + 6 * i, with invert at 233 + i and bypass
// at 244 + i, so row 2 has 185, 235 and 246. The eleventh row breaks the pattern, which is why the
// ids are listed and not computed.
constexpr std::array<EXSModSlot, 11> exsModSlots{{
    {173, 174, 175, 176, 177, 233, 244},
    {179, 180, 181, 182, 183, 234, 245},
    {185, 186, 187, 188, 189, 235, 246},
    {191, 192, 193, 194, 195, 236, 247},
    {197, 198, 199, 200, 201, 237, 248},
    {203, 204, 205, 206, 207, 238, 249},
    {209, 210, 211, 212, 213, 239, 250},
    {215, 216, 217, 218, 219, 240, 251},
    {221, 222, 223, 224, 225, 241, 252},
    {227, 228, 229, 230, 231, 242, 253},
    {411, 412, 413, 414, 415, 416, 418},
}};

/// An envelope time parameter 0..127 in seconds.
float exsEnvelopeTime(int v)
{
    if (v <= 0)
        return 0.f;
    const float x = static_cast<float>(v) / 127.f;
    // A fourth-power curve gives fine steps for short times: 127 is 10 s, while 64, about half
    // way, is only about 0.65 s.
    return 10.f * x * x * x * x;
}

// A parameter the file lacks leaves its member unset instead of zero, so that "not given" stays
// distinct from "no time at all" when the envelope is applied to a zone.
is::ImportedEnvelope exsEnvelope(const EXSParameters& p, std::uint16_t delay, std::uint16_t attack,
                                 std::uint16_t hold, std::uint16_t decay, std::uint16_t sustain,
                                 std::uint16_t release)
{
    is::ImportedEnvelope e;
    const auto time = [&p](std::uint16_t id) -> std::optional<float>
    {
        if (const auto v = p.get(id))
            return exsEnvelopeTime(*v);
        return std::nullopt;
    };
    e.delay = time(delay);
    e.attack = time(attack);
    e.hold = time(hold);
    e.decay = time(decay);
    // Sustain is a level and not a time, so it is scaled in a straight line: 127 gives 1.
    if (const auto v = p.get(sustain))
        e.sustain = static_cast<float>(*v) / 127.f;
    e.release = time(release);
    return e;
}

// One import of one file. run() first fills the per-file state (samples, groups, instrument
// values), then importZone reads it for each zone record. The object is meant for a single run:
// the index lists and the zone counter are appended to and are not reset.
class EXSImport
{
  public:
    EXSImport(const std::filesystem::path& path, engine::Engine& engine)
        : path(path), engine(engine),
          context(engine, "Loading EXS '" + infrastructure::pathToUtf8(path) + "'")
    {
    }

    bool run();

  private:
    void loadSamples();
    void importGroups();
    void computeInstrumentValues();
    void importZone(const EXSZone& record);
    void importModulation(engine::Zone& zone, int filterSlot, int ampEg, int secondEg);
    std::optional<is::ImportedSource> exsSource(int code, int ampEg, int secondEg) const;

    const std::filesystem::path path;
    engine::Engine& engine;
    is::ImportContext context;
    EXSInstrument instrument;

    // Runs parallel to instrument.samples. A sample that failed to load has an empty entry, so
    // that the indices in the zone records still fit.
    std::vector<std::optional<SampleID>> sampleIds;
    // Runs parallel to instrument.groups and gives the index of each file group within the part.
    std::vector<int> groupIndices;
    // Stays -1 until a zone without a group needs the extra group, so a file without such zones
    // gets none.
    int defaultGroup{-1};
    // Codes already reported. Every zone goes through the same slots, so without these sets each
    // warning would come once per zone.
    std::set<int> warnedSources, warnedDestinations;
    bool roundRobinWarned{false};
    // Counts the zone records begun, skipped ones included; it supplies the sample index for
    // records that have none.
    int zoneCounter{0};

    // Instrument tuning in semitones, added to the tuning of each zone.
    float tune{0.f};
    // Empty when the instrument's filter is off or the file has no parameters; zones then get no
    // filter.
    std::optional<is::ImportedFilter> filter;
    is::ImportedEnvelope ampEnvelope, secondEnvelope;
    // Set when the file has its own slot from the second envelope to the cutoff, which replaces
    // the default route made in importZone.
    bool explicitEnvelopeToCutoff{false};
};

bool EXSImport::run()
{
    instrument = parseEXSFile(path);
    // An empty list is reported but does not end the run; finish() gives the final answer.
    if (instrument.zones.empty())
        context.reportError("EXS Parse Warning", "Parsed file contains no zones");
    if (instrument.samples.empty())
        context.reportError("EXS Parse Warning", "Parsed file contains no sample references");
    // The order matters: computeInstrumentValues writes bend ranges through groupIndices, and
    // importZone needs the sample list, the group list and the instrument values to be complete.
    loadSamples();
    importGroups();
    computeInstrumentValues();
    for (const auto& z : instrument.zones)
        importZone(z);
    return context.finish();
}

void EXSImport::loadSamples()
{
    const auto folder = path.parent_path();
    for (const auto& s : instrument.samples)
    {
        const std::filesystem::path file(s.fileName);
        // The folder recorded in the file comes first, then the folder of the EXS file itself,
        // which finds the samples of an instrument that was moved together with them.
        const std::vector<std::filesystem::path> candidates{
            std::filesystem::path(s.folderPath) / file, folder / file};
        auto id = context.findAndLoadSample(candidates, {});
        if (!id)
            context.reportError("EXS Sample Not Found",
                                "Could not locate '" + s.fileName +
                                    "'. Tried: " + infrastructure::pathToUtf8(candidates[0]) +
                                    " and " + infrastructure::pathToUtf8(candidates[1]));
        // Pushed on failure too. Leaving the entry out would shift every later sample by one and
        // give zones the wrong sound.
        sampleIds.push_back(id);
    }
}

void EXSImport::importGroups()
{
    // The file's exclusive numbers are placed above those the part already uses, so that an
    // import never chokes groups that were there before.
    const int exclusiveBase = std::max(0, context.part.configuration.exclusiveGroupCount);
    int largestExclusive = 0;
    for (const auto& g : instrument.groups)
    {
        // The index counts within the part, so it differs from the file's own index when the part
        // already held groups.
        const int index = context.addGroup(g.name);
        groupIndices.push_back(index);
        auto& out = context.part.groups[static_cast<std::size_t>(index)]->outputInfo;
        // Decibels become a linear gain, and the cube root of that is stored: -6 dB is a gain of
        // 0.501 and is stored as 0.794. A volume of 0 leaves the group's default alone.
        if (g.volume != 0)
            out.amplitude = static_cast<float>(std::cbrt(std::pow(10.0, g.volume / 20.0)));
        // The file's -50..50 becomes -1..1, so 25 gives 0.5.
        if (g.pan != 0)
            out.pan = static_cast<float>(g.pan) / 50.f;
        // One voice is expressed as a play mode, more than one as a voice limit. Zero or less sets
        // neither.
        if (g.polyphony == 1)
            out.playMode = 1;
        else if (g.polyphony > 1)
        {
            out.hasPolyLimit = true;
            out.polyLimit = g.polyphony;
        }
        if (g.exclusiveGroup > 0)
        {
            // If the part already uses 3 exclusive groups, number 2 of the file becomes 5. Numbers
            // of 0 or less stand for no exclusive group and are not shifted.
            out.exclusiveGroup = exclusiveBase + g.exclusiveGroup;
            largestExclusive = std::max(largestExclusive, out.exclusiveGroup);
        }
    }
    if (largestExclusive > context.part.configuration.exclusiveGroupCount)
        context.part.configuration.exclusiveGroupCount = largestExclusive;
}

void EXSImport::computeInstrumentValues()
{
    // Without parameters the tuning stays 0, the filter stays empty and the envelopes stay unset;
    // importZone makes the same test before it uses them.
    if (!instrument.parameters)
        return;
    const auto& p = *instrument.parameters;
    const auto value = [&p](std::uint16_t id, int absent) { return p.get(id).value_or(absent); };

    const int bendUp = value(3, 2);
    // A downward range of -1, or none at all, follows the upward one: with both absent the range
    // is 2 up and 2 down.
    const int bendDown = value(4, -1) == -1 ? bendUp : value(4, -1);
    for (const int g : groupIndices)
    {
        auto& out = context.part.groups[static_cast<std::size_t>(g)]->outputInfo;
        out.pbUp = static_cast<float>(bendUp);
        // The downward range is stored as a negative number, so 2 becomes -2.
        out.pbDown = -static_cast<float>(bendDown);
    }

    // Semitones plus cents: 1 and -50 give 0.5.
    tune = static_cast<float>(value(14, 0)) + static_cast<float>(value(15, 0)) * 0.01f;

    if (value(44, 0) > 0)
    {
        is::ImportedFilter f;
        const int type = value(243, 0);
        switch (type)
        {
        case 0:
            f.type = is::ImportedFilter::lowpass4Pole;
            break;
        case 1:
            f.type = is::ImportedFilter::lowpass;
            break;
        case 2:
            f.type = is::ImportedFilter::lowpass2Pole;
            break;
        case 3:
            f.type = is::ImportedFilter::lowpass1Pole;
            break;
        case 4:
            f.type = is::ImportedFilter::highpass2Pole;
            break;
        case 5:
            f.type = is::ImportedFilter::bandpass2Pole;
            break;
        default:
            // The filter is still kept with the type marked as unsupported; importZoneFilter
            // receives it and its slot result decides what follows.
            f.type = is::ImportedFilter::unsupported;
            context.addWarning("EXS filter type", "FILTER1_TYPE=" + std::to_string(type));
            break;
        }
        const float c = std::clamp(static_cast<float>(value(30, 1000)) / 1000.f, 0.f, 1.f);
        // The parameter runs exponentially from 20 Hz to 20 kHz and is stored as semitones from
        // 440 Hz. 1000 gives about 66, 500 (632 Hz) about 6.3 and 0 about -53.5. An absent value
        // counts as 1000, fully open.
        f.cutoff = std::clamp(12.f * std::log2(20.f * std::pow(1000.f, c) / 440.f), -69.f, 70.f);
        f.resonance = std::clamp(static_cast<float>(value(29, 0)) / 1000.f, 0.f, 1.f);
        filter = f;
    }

    // The ids go in the order delay, attack, hold, decay, sustain, release, which is not their
    // numeric order: 84 is the decay and 81 the sustain.
    ampEnvelope = exsEnvelope(p, 365, 82, 88, 84, 81, 85);
    secondEnvelope = exsEnvelope(p, 364, 76, 56, 78, 79, 80);

    // An absent parameter compares unequal to any number, so a slot without a source or
    // destination cannot match.
    for (const auto& slot : exsModSlots)
        if (p.get(slot.source) == -14 && p.get(slot.destination) == 8)
            explicitEnvelopeToCutoff = true;
}

// The checks that can reject a record come first, so that no zone is built for it. After that the
// zone is mapped, attached to its sample, given its play range and loop, then its envelopes,
// filter and modulation, and is handed to the context last.
void EXSImport::importZone(const EXSZone& record)
{
    // Counted before any early return, so that a skipped record does not move the implied sample
    // index of those after it.
    ++zoneCounter;
    const int g = record.groupIndex;
    // A negative index means the sample at the record's own position: the third record takes
    // sample 2.
    const int s = record.sampleIndex < 0 ? zoneCounter - 1 : record.sampleIndex;

    int partGroup = -1;
    const EXSGroup* group = nullptr;
    if (g == -1)
    {
        // Created by the first zone that needs it and shared by the later ones.
        if (defaultGroup < 0)
            defaultGroup = context.addGroup("Default");
        partGroup = defaultGroup;
    }
    else if (g >= 0 && static_cast<std::size_t>(g) < instrument.groups.size())
    {
        partGroup = groupIndices[static_cast<std::size_t>(g)];
        group = &instrument.groups[static_cast<std::size_t>(g)];
    }
    else
    {
        context.reportError("EXS Zone Skipped",
                            "Zone references out-of-bounds group index " + std::to_string(g));
        return;
    }
    // The index cannot be negative here, since both sources of it are zero or more; the cast
    // therefore does not wrap, and only the upper bound needs a test.
    if (static_cast<std::size_t>(s) >= instrument.samples.size())
    {
        context.reportError("EXS Zone Skipped", "Zone in group " + std::to_string(g) +
                                                    " references out-of-bounds sample index " +
                                                    std::to_string(s));
        return;
    }
    const auto& id = sampleIds[static_cast<std::size_t>(s)];
    if (!id)
    {
        context.reportError("EXS Zone Skipped", "Zone references sample index " +
                                                    std::to_string(s) + " which failed to load");
        return;
    }

    if (group && group->groupMode == 2 && !roundRobinWarned)
    {
        context.addWarning("EXS round-robin groups",
                           "imported as parallel zones; per-variant RR not yet supported");
        roundRobinWarned = true;
    }

    int keyLow = record.keyLow, keyHigh = record.keyHigh;
    // With its velocity range switched off, a zone covers 0..127 whatever numbers the record
    // holds; the group may still narrow that.
    int velLow = record.velocityRangeOn ? record.velocityLow : 0;
    int velHigh = record.velocityRangeOn ? record.velocityHigh : 127;
    if (group)
    {
        // A zone that shares no key or no velocity with its group could not sound, so it is
        // dropped without a report.
        if (velHigh < group->velocityLow || velLow > group->velocityHigh ||
            keyHigh < group->keyLow || keyLow > group->keyHigh)
            return;
        // Keeps the tighter limit on each side: zone keys 20..90 in a group of 36..72 become
        // 36..72. A group limit of 0 does not narrow.
        const auto narrow = [](int& low, int& high, int groupLow, int groupHigh)
        {
            if (groupLow != 0)
                low = std::max(low, groupLow);
            if (groupHigh != 0)
                high = std::min(high, groupHigh);
        };
        narrow(keyLow, keyHigh, group->keyLow, group->keyHigh);
        narrow(velLow, velHigh, group->velocityLow, group->velocityHigh);
    }

    auto& manager = *engine.sampleManager;
    auto zone = std::make_unique<engine::Zone>(*id);
    zone->engine = &engine;

    is::ImportedZoneMapping mapping{.rootKey = record.rootKey,
                                    .keyStart = keyLow,
                                    .keyEnd = keyHigh,
                                    .velStart = velLow,
                                    .velEnd = velHigh};
    // The flag governs just the zone's own part; the instrument's tuning applies either way.
    // Coarse -1 and fine 25 with an instrument tuning of 0.5 give -0.25.
    const float zoneTune = (record.zoneTuningOn ? static_cast<float>(record.coarseTune) +
                                                      static_cast<float>(record.fineTune) * 0.01f
                                                : 0.f) +
                           tune;
    if (zoneTune != 0.f)
        mapping.tune = zoneTune;
    is::importZoneMapping(*zone, context, mapping);

    if (record.pan != 0)
        zone->outputInfo.pan = static_cast<float>(record.pan) / 50.f;
    // The zone's volume is passed on as it stands, without the conversion that group volumes go
    // through.
    if (record.volume != 0)
        zone->mapping.amplitude = static_cast<float>(record.volume);

    // Attached before the play range is set, because the clamps below read endSample even when the
    // record gives only a start.
    zone->attachToSample(manager, 0, engine::Zone::attachBounds);
    auto& v0 = zone->variantData.variants[0];
    const auto loaded = manager.getSample(*id);
    // Without a loaded sample the length is 0, and then no loop can pass the test further down.
    const std::int64_t length = loaded ? static_cast<std::int64_t>(loaded->frameCount) : 0;
    if (record.sampleStart > 0)
        v0.startSample = record.sampleStart;
    if (record.sampleEnd > 0)
        v0.endSample = record.sampleEnd;
    // The recorded play range is kept inside the sample: 0 <= start < end <= length.
    if (record.sampleStart > 0 || record.sampleEnd > 0)
    {
        // The end is clamped first because the start is limited by it: with 1000 frames,
        // 1500..2000 becomes end 1000 and start 999. The lower bound is min(1, length), since
        // std::clamp needs its low bound not to exceed the high one, even for an empty sample.
        v0.endSample =
            std::clamp<std::int64_t>(v0.endSample, std::min<std::int64_t>(1, length), length);
        v0.startSample = std::clamp<std::int64_t>(v0.startSample, 0,
                                                  std::max<std::int64_t>(0, v0.endSample - 1));
    }
    v0.playReverse = record.reverse;

    // The release trigger takes precedence: a one-shot zone in such a group does not get the
    // sample-gated envelope.
    if (group && group->releaseTrigger)
        v0.playMode = 1;
    else if (record.oneShot)
        zone->egStorage[0].gateMode = modulation::modulators::AdsrStorage::GateMode::SampleGated;

    if (record.loopOn)
    {
        const std::int64_t rate = instrument.samples[static_cast<std::size_t>(s)].sampleRate;
        // Milliseconds become frames at the rate the file records for the sample: 20 ms at 44100
        // is 882 frames. The product is formed in 64 bits, so a long fade does not overflow.
        const std::int64_t fade =
            record.loopCrossfade > 0 ? std::int64_t{record.loopCrossfade} * rate / 1000 : 0;
        // A loop that does not lie inside the sample is not played.
        const bool inside =
            record.loopStart >= 0 && record.loopStart < record.loopEnd && record.loopEnd <= length;
        if (inside)
            is::importZoneVariant(*zone, context, 0,
                                  {.loopMode = 0,
                                   .loopDirection = record.loopDirection != 0 ? 1 : 0,
                                   .startLoop = record.loopStart,
                                   .endLoop = record.loopEnd,
                                   .loopFade = std::max<std::int64_t>(0, fade),
                                   .loopActive = true});
        else
            context.addWarning("EXS loop", "loop outside the sample switched off");
    }

    // -1 stands for "no such envelope"; exsSource and the default route test for it before they
    // use the index.
    int ampEg = -1, secondEg = -1;
    if (instrument.parameters)
    {
        // Slot 0 takes the amplitude envelope and slot 1 the second one. The returned indices name
        // them as modulation sources later, so both must exist before any route is added.
        ampEg = is::importZoneEnvelope(*zone, context, 0, ampEnvelope);
        secondEg = is::importZoneEnvelope(*zone, context, 1, secondEnvelope);
    }

    int filterSlot = -1;
    if (filter)
    {
        filterSlot = is::importZoneFilter(*zone, context, 0, *filter).first;
        // The second envelope drives the cutoff by default. With a slot of the file's own for this
        // pair, a second route would add to it and move the cutoff twice.
        if (!explicitEnvelopeToCutoff && filterSlot >= 0 && secondEg >= 0)
            is::addImportedModRoute(*zone, context,
                                    {.source = {.kind = 1, .index = secondEg},
                                     .target = is::filterTarget(filterSlot, 0),
                                     .depth = 1.f,
                                     .active = true});
    }

    if (instrument.parameters)
        importModulation(*zone, filterSlot, ampEg, secondEg);

    // Comes last because ownership moves to the context; `zone` is empty afterwards.
    context.addZone(partGroup, std::move(zone));
}

// Translates a source code of the file into a source of the engine. An envelope code resolves only
// if that envelope was imported for this zone; an empty answer makes the caller warn once for the
// code.
std::optional<is::ImportedSource> EXSImport::exsSource(int code, int ampEg, int secondEg) const
{
    switch (code)
    {
    case -14:
        if (secondEg >= 0)
            return is::ImportedSource{.kind = 1, .index = secondEg};
        return std::nullopt;
    case -13:
        if (ampEg >= 0)
            return is::ImportedSource{.kind = 1, .index = ampEg};
        return std::nullopt;
    case -4:
        return is::ImportedSource{.kind = 9};
    case -3:
        return is::ImportedSource{.kind = 3};
    case 1:
        return is::ImportedSource{.kind = 7};
    default:
        return std::nullopt;
    }
}

// Takes each slot through the same steps: skip it if unused, resolve source and target, then add
// one route, or two when a via source scales the depth. The caller must have checked that the
// instrument has parameters, as they are dereferenced at once.
void EXSImport::importModulation(engine::Zone& zone, int filterSlot, int ampEg, int secondEg)
{
    const auto& p = *instrument.parameters;
    for (const auto& slot : exsModSlots)
    {
        const auto destination = p.get(slot.destination);
        const auto sourceCode = p.get(slot.source);
        const auto bypass = p.get(slot.bypass);
        // Unused slots are passed over without a warning. A missing bypass parameter counts as
        // "not bypassed", while a missing source or destination makes the slot unused.
        if (!destination || !sourceCode || (bypass && *bypass != 0) || *destination <= 0 ||
            *sourceCode == -1 || *sourceCode == 0)
            continue;

        const auto source = exsSource(*sourceCode, ampEg, secondEg);
        if (!source)
        {
            // insert() reports true just for a new code, so the test and the bookkeeping are one
            // step.
            if (warnedSources.insert(*sourceCode).second)
                context.addWarning("EXS mod source", std::to_string(*sourceCode));
            continue;
        }

        std::optional<is::ImportedTarget> target;
        // The depth that an amount of 1000 stands for, in the target's own unit. For destination 1
        // an amount of 500 gives 96.
        float scale = 0.f;
        switch (*destination)
        {
        case 1:
            target = is::ImportedTarget{.kind = 0};
            scale = 192.f;
            break;
        case 4:
            target = is::ImportedTarget{.kind = 4};
            scale = 72.f;
            break;
        case 5:
            target = is::ImportedTarget{.kind = 3};
            scale = 2.f;
            break;
        case 8:
            // Without a filter slot the target stays empty, and the slot ends in the same warning
            // as an unknown destination.
            if (filterSlot >= 0)
            {
                target = is::filterTarget(filterSlot, 0);
                scale = 130.f;
            }
            break;
        case 9:
            if (filterSlot >= 0)
            {
                target = is::filterTarget(filterSlot, 1);
                scale = 1.f;
            }
            break;
        default:
            break;
        }
        if (!target)
        {
            if (warnedDestinations.insert(*destination).second)
                context.addWarning("EXS mod dest", std::to_string(*destination));
            continue;
        }

        const float amount = static_cast<float>(p.get(slot.amount).value_or(0));
        float depth = amount / 1000.f * scale;
        if (const auto invert = p.get(slot.invert); invert && *invert != 0)
            depth = -depth;

        std::optional<is::ImportedSource> via;
        if (const auto viaCode = p.get(slot.via); viaCode && *viaCode != -1 && *viaCode != 0)
        {
            via = exsSource(*viaCode, ampEg, secondEg);
            // An unresolved via source costs only the second route; the plain one is still added.
            if (!via && warnedSources.insert(*viaCode).second)
                context.addWarning("EXS mod via source", std::to_string(*viaCode));
        }

        is::addImportedModRoute(
            zone, context, {.source = *source, .target = *target, .depth = depth, .active = true});
        if (via)
        {
            const float withVia = static_cast<float>(p.get(slot.amountWithVia).value_or(0));
            // The second route carries the difference between the two amounts, so both add up when
            // the via source is at full. With amount 200, with-via amount 700, scale 72 and no
            // invert, the first route has 14.4 and this one 36, together 50.4, which is 700 / 1000
            // * 72.
            is::addImportedModRoute(zone, context,
                                    {.source = *source,
                                     .via = via,
                                     .target = *target,
                                     .depth = (withVia - amount) / 1000.f * scale,
                                     .active = true});
        }
    }
}
} // namespace

bool importEXS(const std::filesystem::path& path, engine::Engine& engine)
{
    EXSImport import(path, engine);
    return import.run();
}
} // namespace klvn::sample
