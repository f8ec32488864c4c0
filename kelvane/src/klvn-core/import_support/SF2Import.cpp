/*
 * Turns the presets of an SF2 file into groups and zones, one zone for each pair of preset region
 * and instrument region whose key and velocity ranges overlap. The run checks the file's
 * structure, opens it with the SF2 library, and also reads the raw generator and modulator tables
 * for what the library does not supply. Each region pair is then loaded, mapped and given
 * envelopes, loop, filter, LFOs and modulation routes before its zone joins a group. Group and
 * exclusive-class numbering is shared by all regions of one import. Exceptions are turned into
 * error reports at the entry point.
 */
#include "import_support/SF2Import.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>

#include <libgig/RIFF.h>
#include <libgig/SF.h>

#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Zone.h"
#include "infrastructure/MD5.h"
#include "infrastructure/PathText.h"
#include "messaging/MessageController.h"
#include "sample/Sample.h"
#include "sample/SampleManager.h"
#include "sample/loaders/ContainerStructure.h"

namespace klvn::sample
{
namespace is = import_support;

namespace
{
// Generator numbers 0 to 60 index a set directly; higher numbers in a file are not stored.
constexpr int sf2GeneratorCount{61};
// Amounts in the file have 16 bits, so this value cannot collide with a stated one, and a stated 0
// stays distinct from an absent generator.
constexpr std::int32_t unsetGenerator{INT_MIN};
using GeneratorSet = std::array<std::int32_t, sf2GeneratorCount>;

GeneratorSet emptyGenerators()
{
    GeneratorSet g;
    g.fill(unsetGenerator);
    return g;
}

// The generators of the preset and instrument zones as the file states them, for the generators
// the SF2 library does not combine itself. Zones are numbered as the library numbers its regions:
// the non-global zones of each preset or instrument in file order.
struct SF2RawGenerators
{
    // One preset or one instrument. The lists zones and modulators run in parallel: entry n of
    // both belongs to the same non-global zone, so they have to grow together.
    struct Holder
    {
        GeneratorSet global{emptyGenerators()};
        std::vector<SF2Modulator> globalModulators;
        std::vector<GeneratorSet> zones;
        std::vector<std::vector<SF2Modulator>> modulators; // per zone
    };
    std::vector<Holder> presets;
    std::vector<Holder> instruments;
    bool read{false};

    // SF2 words are little-endian; reading them byte by byte works on any host and at any
    // alignment.
    static std::uint16_t u16(const std::uint8_t* p) noexcept
    {
        return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    }

    // One table of holders (phdr/inst) over its bags (pbag/ibag) and generators (pgen/igen);
    // `terminal` is the generator that ends a non-global zone. The file passed the structural
    // check, so every index lies inside its table; they are checked again all the same.
    static SF2Operand operand(std::uint16_t v) noexcept
    {
        // Splits a modulator operand into its bit fields. 0x0502, for example, gives index 2, not
        // a controller, reversed, not bipolar, type 1.
        return SF2Operand{v & 0x7F, (v & 0x80) != 0, (v & 0x100) != 0, (v & 0x200) != 0, v >> 10};
    }

    // Walks header, bag, then generator and modulator records. Each header names its first bag,
    // each bag its first generator and modulator, and the following record marks where the range
    // ends. A missing chunk gives an empty result, which importRegion later notices because the
    // zone counts differ.
    static std::vector<Holder> readTable(RIFF::List* pdta, std::uint32_t headerId,
                                         std::size_t headerSize, std::size_t bagOffset,
                                         std::uint32_t bagId, std::uint32_t modId,
                                         std::uint32_t genId, int terminal)
    {
        auto* headers = pdta->GetSubChunk(headerId);
        auto* bags = pdta->GetSubChunk(bagId);
        auto* mods = pdta->GetSubChunk(modId);
        auto* gens = pdta->GetSubChunk(genId);
        if (!headers || !bags || !gens || !mods)
            return {};
        const auto* h = static_cast<const std::uint8_t*>(headers->LoadChunkData());
        const auto* b = static_cast<const std::uint8_t*>(bags->LoadChunkData());
        const auto* md = static_cast<const std::uint8_t*>(mods->LoadChunkData());
        const auto* g = static_cast<const std::uint8_t*>(gens->LoadChunkData());
        const std::size_t nh = headers->GetSize() / headerSize;
        const std::size_t nb = bags->GetSize() / 4;
        const std::size_t nm = mods->GetSize() / 10;
        const std::size_t ng = gens->GetSize() / 4;
        std::vector<Holder> out;
        if (!h || !b || !g || !md || nh < 1)
            return out;
        // The last header only closes the table, so there is one holder fewer than there are
        // headers.
        out.resize(nh - 1);
        for (std::size_t i = 0; i + 1 < nh; ++i)
        {
            const std::size_t bag0 = u16(h + i * headerSize + bagOffset);
            const std::size_t bag1 = u16(h + (i + 1) * headerSize + bagOffset);
            // The second condition keeps the following bag readable, since it supplies the ends of
            // both ranges.
            for (std::size_t bag = bag0; bag < bag1 && bag + 1 < nb; ++bag)
            {
                const std::size_t g0 = u16(b + bag * 4);
                // A bag is two words: the first generator index, then the first modulator index.
                // Ends are limited to the record count; a start at or beyond its end gives an
                // empty range.
                const std::size_t g1 = std::min<std::size_t>(u16(b + (bag + 1) * 4), ng);
                GeneratorSet set = emptyGenerators();
                std::vector<SF2Modulator> list;
                const std::size_t m0 = u16(b + bag * 4 + 2);
                const std::size_t m1 = std::min<std::size_t>(u16(b + (bag + 1) * 4 + 2), nm);
                for (std::size_t k = m0; k < m1; ++k)
                {
                    const auto* r = md + k * 10;
                    list.push_back(SF2Modulator{operand(u16(r)), u16(r + 2),
                                                static_cast<std::int16_t>(u16(r + 4)),
                                                operand(u16(r + 6)), u16(r + 8)});
                }
                int last = -1;
                for (std::size_t k = g0; k < g1; ++k)
                {
                    const int oper = u16(g + k * 4);
                    // Amounts are signed: the word 0xFFFF is read as -1.
                    const auto amount = static_cast<std::int16_t>(u16(g + k * 4 + 2));
                    // When a zone states a generator twice, the later amount wins.
                    if (oper >= 0 && oper < sf2GeneratorCount)
                        set[static_cast<std::size_t>(oper)] = amount;
                    // Kept for unknown generators too, because the test below asks what the zone
                    // really ends with.
                    last = oper;
                }
                // Only the first bag of a holder can be global. A first bag without any generators
                // leaves last at -1 and so counts as global as well.
                if (last != terminal && bag == bag0)
                {
                    out[i].global = set;
                    out[i].globalModulators = std::move(list);
                }
                else
                {
                    out[i].zones.push_back(set);
                    out[i].modulators.push_back(std::move(list));
                }
            }
        }
        return out;
    }

    // The tables are copied into vectors, so nothing here points into the RIFF file afterwards.
    // The flag is set even when a table came out empty; only a missing pdta list leaves it false.
    void load(RIFF::File& riff)
    {
        auto* pdta = riff.GetSubList(LIST_TYPE_PDTA);
        if (!pdta)
            return;
        presets =
            readTable(pdta, CHUNK_ID_PHDR, 38, 24, CHUNK_ID_PBAG, CHUNK_ID_PMOD, CHUNK_ID_PGEN, 41);
        instruments =
            readTable(pdta, CHUNK_ID_INST, 22, 20, CHUNK_ID_IBAG, CHUNK_ID_IMOD, CHUNK_ID_IGEN, 53);
        read = true;
    }

    /// A zone's modulators with those of its holder's global zone that it does not restate
    /// (same sources, destination and transform).
    std::vector<SF2Modulator> modulatorsOf(const std::vector<Holder>& t, int holder, int z) const
    {
        if (holder < 0 || static_cast<std::size_t>(holder) >= t.size())
            return {};
        const auto& h = t[static_cast<std::size_t>(holder)];
        if (z < 0 || static_cast<std::size_t>(z) >= h.modulators.size())
            return {};
        // A copy, so the tables stay unchanged while global modulators are appended for this one
        // zone.
        auto list = h.modulators[static_cast<std::size_t>(z)];
        const auto same = [](const SF2Modulator& a, const SF2Modulator& b)
        {
            const auto op = [](const SF2Operand& o)
            { return std::tuple(o.index, o.cc, o.reversed, o.bipolar, o.type); };
            return op(a.source) == op(b.source) && a.destination == b.destination &&
                   op(a.amountSource) == op(b.amountSource) && a.transform == b.transform;
        };
        // The amount is left out of the comparison on purpose: a zone that states the same
        // modulator with another amount replaces the global one instead of adding to it.
        for (const auto& g : h.globalModulators)
            if (std::none_of(list.begin(), list.end(), [&](const auto& m) { return same(m, g); }))
                list.push_back(g);
        return list;
    }

    // Points into the table, so it stays valid only while the table is not changed. Null stands
    // for an index outside the table.
    const GeneratorSet* zone(const std::vector<Holder>& t, int holder, int z) const noexcept
    {
        if (holder < 0 || static_cast<std::size_t>(holder) >= t.size() || z < 0 ||
            static_cast<std::size_t>(z) >= t[static_cast<std::size_t>(holder)].zones.size())
            return nullptr;
        return &t[static_cast<std::size_t>(holder)].zones[static_cast<std::size_t>(z)];
    }
};

// The combined generators of one instrument region reached through one preset region.
struct Sf2RegionView
{
    // Any of the four may be null, which reads as nothing stated at that level.
    const GeneratorSet* instZone{nullptr};
    const GeneratorSet* instGlobal{nullptr};
    const GeneratorSet* presetZone{nullptr};
    const GeneratorSet* presetGlobal{nullptr};

    // The zone's own value comes first, then that of the global zone. The two are never added
    // together.
    static std::optional<std::int32_t> from(const GeneratorSet* local, const GeneratorSet* global,
                                            int gen) noexcept
    {
        const auto i = static_cast<std::size_t>(gen);
        if (local && (*local)[i] != unsetGenerator)
            return (*local)[i];
        if (global && (*global)[i] != unsetGenerator)
            return (*global)[i];
        return std::nullopt;
    }
    /// An instrument-level value (its default when unset) plus the preset's relative value,
    /// clamped to the generator's range.
    int combined(int gen, int fallback, int lo, int hi) const noexcept
    {
        // With scale tuning unset in the instrument (fallback 100) and -50 in the preset, the
        // result is 50. A preset that states nothing adds 0.
        const int inst = from(instZone, instGlobal, gen).value_or(fallback);
        const int preset = from(presetZone, presetGlobal, gen).value_or(0);
        return std::clamp(inst + preset, lo, hi);
    }
    /// A generator only instruments state.
    int instrumentOnly(int gen, int fallback) const noexcept
    {
        return from(instZone, instGlobal, gen).value_or(fallback);
    }
};

constexpr int genChorusSend{15}, genReverbSend{16}, genKeynumToModEnvHold{31},
    genKeynumToModEnvDecay{32}, genKeynumToVolEnvHold{39}, genKeynumToVolEnvDecay{40},
    genKeynum{46}, genVelocity{47}, genInitialAttenuation{48}, genSampleModes{54},
    genScaleTuning{56};

// Lends the sample manager the SF2 file, open for its frames, for the loads of one import;
// closed when the import ends whichever way.
struct SF2FramesScope
{
    SF2FramesScope(SampleManager& m, const std::filesystem::path& path) : manager(m)
    {
        manager.openSF2Frames(path);
    }
    ~SF2FramesScope() { manager.closeSF2Frames(); }
    SF2FramesScope(const SF2FramesScope&) = delete;
    SF2FramesScope& operator=(const SF2FramesScope&) = delete;
    SampleManager& manager;
};

double normalisedTime(double seconds)
{
    return is::envelopeTimeFromSeconds(seconds);
}

// The library marks an unstated bound with sf2::NONE. Here and in highBound it becomes the end of
// the full range 0 to 127, so an unstated side does not narrow the overlap.
int lowBound(int v)
{
    return v == static_cast<int>(sf2::NONE) ? 0 : v;
}
int highBound(int v)
{
    return v == static_cast<int>(sf2::NONE) ? 127 : v;
}

// State shared by all regions of one import. run sets up the files and the index maps,
// importRegion fills in groups and zones, and run completes the group settings at the end.
struct SF2Import
{
    SF2Import(const std::filesystem::path& path, engine::Engine& engine)
        : path(path), engine(engine),
          context(engine, "Loading SF2 '" + infrastructure::pathToUtf8(path.filename()) + "'"),
          warnings(context)
    {
    }

    // A reference; the path passed to importSF2 has to outlive the import.
    const std::filesystem::path& path;
    engine::Engine& engine;
    is::ImportContext context;
    SF2WarningFilter warnings;

    std::string digest;
    // Group of each instrument for its regions without an exclusive class. Regions reached through
    // several presets share it. The key is the address of the library's object, valid only while
    // the file is open.
    std::unordered_map<const sf2::Instrument*, int> instrumentGroups;
    std::unordered_map<const sf2::Instrument*, int> instrumentIndices;
    // Number given to each pair of instrument and exclusive class, so class 1 of two instruments
    // does not become one exclusive group.
    std::map<std::pair<const sf2::Instrument*, std::uint32_t>, int> exclusiveNumbers;
    std::int32_t exclusiveCounter{0};
    std::set<int> createdGroups;
    // Groups that the modulator mapping marks as handling velocity themselves; run sets their
    // velocity sensitivity to 0.
    std::set<int> velocityHandledGroups;
    SF2RawGenerators raw;

    // False when the import must stop (already reported).
    bool importRegion(sf2::File& file, int p, int pr, int ir, sf2::Preset& preset,
                      sf2::Region& presetRegion, sf2::Instrument& instrument, sf2::Region& region);
    bool run(int presetIndex);
};

// Imports one preset, or all of them for a negative index. The structure check comes first, before
// the SF2 library opens the file.
bool SF2Import::run(int presetIndex)
{
    const auto utf8 = infrastructure::pathToUtf8(path);
    if (const auto problem = sf2StructureProblem(path))
        return context.failWithError("SF2 Load Error", *problem);
    // The digest of the whole file is taken on a worker thread while the tables are parsed;
    // the first sample needs it.
    auto digestJob = std::async(std::launch::async, [file = path]
                                { return infrastructure::MD5::hexDigestOfFile(file); });
    // The sf2::File works on this RIFF::File, so it has to be created after it and destroyed
    // before it. The declaration order ensures that when an exception or an early return ends the
    // function.
    auto riff = std::make_unique<RIFF::File>(utf8);
    auto file = std::make_unique<sf2::File>(riff.get());
    raw.load(*riff);
    // Maps the library's pointers back to table positions; importRegion needs the position to find
    // an instrument in the raw tables.
    for (int i = 0; i < file->GetInstrumentCount(); ++i)
        instrumentIndices[file->GetInstrument(i)] = i;
    // Waits for the worker and rethrows an exception raised there. Should the parsing above throw
    // instead, the future's destructor still waits for the worker to end.
    digest = digestJob.get();
    // Sample frames are read from the file, open once for the whole import.
    SF2FramesScope frames(*engine.sampleManager, path);

    int first = 0;
    int last = file->GetPresetCount() - 1;
    if (presetIndex >= 0)
    {
        file->GetPreset(presetIndex); // throws for an index out of bounds
        first = last = presetIndex;
    }
    // Counting goes on from the part's current number, so new exclusive groups do not clash with
    // those already there.
    exclusiveCounter = context.part.configuration.exclusiveGroupCount;

    for (int p = first; p <= last; ++p)
    {
        auto* preset = file->GetPreset(p);
        for (int pr = 0; pr < preset->GetRegionCount(); ++pr)
        {
            auto* presetRegion = preset->GetRegion(pr);
            auto* instrument = presetRegion ? presetRegion->pInstrument : nullptr;
            if (!instrument)
                continue;
            for (int ir = 0; ir < instrument->GetRegionCount(); ++ir)
            {
                auto* region = instrument->GetRegion(ir);
                if (!region || !region->GetSample())
                    continue;
                if (!importRegion(*file, p, pr, ir, *preset, *presetRegion, *instrument, *region))
                    return false;
            }
        }
    }

    // Done after all regions, because a group shared by several regions may be marked by any one
    // of them.
    for (const int g : createdGroups)
        context.part.groups[static_cast<std::size_t>(g)]->outputInfo.velocitySensitivity =
            velocityHandledGroups.count(g) ? 0.f : 0.75f;
    // Written back only when every region went through; an early return leaves the part's count as
    // it was.
    context.part.configuration.exclusiveGroupCount = exclusiveCounter;
    // Explicit resets close the library's objects before finish is called, the dependent one
    // first.
    file.reset();
    riff.reset();
    return context.finish();
}

// Builds the zone for one instrument region seen through one preset region. Skipped regions return
// true so that the import goes on; false ends it.
bool SF2Import::importRegion(sf2::File& file, int p, int pr, int ir, sf2::Preset& preset,
                             sf2::Region& presetRegion, sf2::Instrument& instrument,
                             sf2::Region& region)
{
    auto* sample = region.GetSample();
    // The zone covers the overlap of both regions. An instrument region on keys 0 to 59 under a
    // preset region on 60 to 127 gives low 60 and high 59, which is empty and is skipped below.
    const int keyLow = std::max(lowBound(region.loKey), lowBound(presetRegion.loKey));
    const int keyHigh = std::min(highBound(region.hiKey), highBound(presetRegion.hiKey));
    const int velLow = std::max(lowBound(region.minVel), lowBound(presetRegion.minVel));
    const int velHigh = std::min(highBound(region.maxVel), highBound(presetRegion.maxVel));
    if (keyLow > keyHigh || velLow > velHigh)
        return true;

    auto& manager = *engine.sampleManager;
    // Loading comes after the overlap test, so a region that can never sound does not load its
    // sample.
    const auto id = manager.loadSampleFromSF2(path, digest, &file, p, pr, ir);
    if (!id)
        return true;
    const auto loaded = manager.getSample(*id);
    // A sample without frames has nothing to play: skipped like one that does not load.
    if (!loaded || loaded->frameCount == 0)
        return true;
    loaded->md5Sum = digest;

    // Generators the SF2 library leaves out, combined here from the file's own tables.
    Sf2RegionView view;
    int instIndex{-1};
    bool presetIndexOk{false};
    if (raw.read)
    {
        const auto inst = instrumentIndices.find(&instrument);
        instIndex = inst == instrumentIndices.end() ? -1 : inst->second;
        // The raw tables are used only if they hold as many zones as the library has regions.
        // Otherwise index ir could name a different zone than the library's region, and generators
        // would land on the wrong sample.
        const bool instOk = instIndex >= 0 &&
                            static_cast<std::size_t>(instIndex) < raw.instruments.size() &&
                            raw.instruments[static_cast<std::size_t>(instIndex)].zones.size() ==
                                static_cast<std::size_t>(instrument.GetRegionCount());
        const bool presetOk = static_cast<std::size_t>(p) < raw.presets.size() &&
                              raw.presets[static_cast<std::size_t>(p)].zones.size() ==
                                  static_cast<std::size_t>(preset.GetRegionCount());
        if (instOk)
        {
            view.instZone = raw.zone(raw.instruments, instIndex, ir);
            view.instGlobal = &raw.instruments[static_cast<std::size_t>(instIndex)].global;
        }
        presetIndexOk = presetOk;
        // Instrument and preset are judged separately: if one of them does not match, the
        // modulators and generators of the other are still used.
        if (!instOk)
            instIndex = -1;
        if (presetOk)
        {
            view.presetZone = raw.zone(raw.presets, p, pr);
            view.presetGlobal = &raw.presets[static_cast<std::size_t>(p)].global;
        }
        if (!instOk || !presetOk)
            warnings.warnOnce("SF2 generator", "zone layout not understood; defaults used");
    }

    // Group.
    int groupIndex{-1};
    const std::string names = instrument.Name + " / " + preset.Name;
    // Regions without an exclusive class share one group per instrument. It is named after the
    // preset that reaches the instrument first.
    if (region.exclusiveClass == 0)
    {
        auto found = instrumentGroups.find(&instrument);
        if (found == instrumentGroups.end())
            found = instrumentGroups.emplace(&instrument, context.addGroup(names)).first;
        groupIndex = found->second;
    }
    else
    {
        const auto key = std::make_pair(static_cast<const sf2::Instrument*>(&instrument),
                                        static_cast<std::uint32_t>(region.exclusiveClass));
        // Each region with an exclusive class gets a group of its own, but all groups of the same
        // instrument and class carry one number. Three regions of class 1 in one instrument make
        // three groups with the same number.
        auto number = exclusiveNumbers.find(key);
        if (number == exclusiveNumbers.end())
            number = exclusiveNumbers.emplace(key, ++exclusiveCounter).first;
        groupIndex = context.addGroup(names + " / " + sample->Name);
        context.part.groups[static_cast<std::size_t>(groupIndex)]->outputInfo.exclusiveGroup =
            number->second;
    }
    createdGroups.insert(groupIndex);

    auto zone = std::make_unique<engine::Zone>(*id);
    zone->engine = &engine;

    // Mapping. An unpitched or out-of-range original pitch plays at key 60.
    const int originalPitch = sample->OriginalPitch <= 127 ? sample->OriginalPitch : 60;
    // A root key outside 0 to 127 counts as not stated, and the sample's original pitch is used.
    const int rootKey = region.overridingRootKey >= 0 && region.overridingRootKey <= 127
                            ? region.overridingRootKey
                            : originalPitch;
    // The correction is a signed byte of cents: a stored 251 means -5.
    const auto correction = static_cast<std::int8_t>(sample->PitchCorrection);
    // Coarse tune is in semitones, the other two in cents, and the result is in semitones. Coarse
    // 1, fine -20 and correction -5 give 0.75.
    const float tune = static_cast<float>(100 * region.GetCoarseTune(&presetRegion) +
                                          region.GetFineTune(&presetRegion) + correction) /
                       100.f;
    // The range is already the overlap of both levels. Scale tuning is in cents per key, so the
    // usual 100 becomes a tracking of 1.
    is::importZoneMapping(
        *zone, context,
        {.rootKey = rootKey,
         .keyStart = keyLow,
         .keyEnd = keyHigh,
         .velStart = velLow,
         .velEnd = velHigh,
         .pitchKeytrack = static_cast<float>(view.combined(genScaleTuning, 100, 0, 1200)) / 100.f,
         .tune = tune});

    if (!zone->attachToSample(manager, 0, 1 | 2 | 4))
        return context.failWithError("SF2 Load Error", "Can't attach to sample");

    // The fallback of -1 separates an absent generator from a stated key 0.
    if (view.instrumentOnly(genKeynum, -1) >= 0)
        warnings.warnOnce("SF2 generator", "fixed key number");
    if (view.instrumentOnly(genVelocity, -1) >= 0)
        warnings.warnOnce("SF2 generator", "fixed velocity");
    if (view.combined(genReverbSend, 0, 0, 1000) > 0 ||
        view.combined(genChorusSend, 0, 0, 1000) > 0)
        warnings.warnOnce("SF2 generator", "reverb and chorus sends have no fixed destination");

    // Sample offsets.
    auto& v0 = zone->variantData.variants[0];
    // Read from the file's tables where they were understood: the SF2 library drops negative
    // end offsets.
    const std::int64_t so =
        static_cast<std::int64_t>(view.instrumentOnly(0, region.startAddrsOffset)) +
        32768LL * view.instrumentOnly(4, region.startAddrsCoarseOffset);
    // Fine offset plus coarse offset in steps of 32768 frames, as for the start: coarse 1 with
    // fine -100 gives 32668. The library's own value is used when neither the zone nor its global
    // zone states the generator.
    const std::int64_t eo =
        static_cast<std::int64_t>(view.instrumentOnly(1, region.endAddrsOffset)) +
        32768LL * view.instrumentOnly(12, region.endAddrsCoarseOffset);
    // The attached bounds are needed here, so attachToSample has to come first. With fewer than
    // two frames there is nothing to trim.
    if ((so != 0 || eo != 0) && v0.endSample >= 2)
    {
        const std::int64_t end = v0.endSample;
        const std::int64_t start = std::clamp<std::int64_t>(v0.startSample + so, 0, end - 1);
        std::int64_t newEnd = end;
        // At least one frame always remains. For bounds 0 to 1000, an end offset of -200 gives
        // 800, while -1000 would give 0 and is raised to start + 1. The new end never passes the
        // attached one.
        if (eo <= 0)
            newEnd = end + eo > start ? end + eo : start + 1;
        v0.startSample = start;
        v0.endSample = newEnd;
    }

    // Envelopes, hold and decay scaled to the root key.
    const auto keyScale = [&](int k)
    { return std::pow(2.0, (60.0 - rootKey) * static_cast<double>(k) / 1200.0); };
    // These four amounts are in timecents per key and are neutral at key 60. For root key 72 an
    // amount of 100 gives 2^(-12 * 100 / 1200), so the hold or decay is halved. The remaining
    // change across the keyboard is left to the key tracking routes further down.
    const int kVolHold = view.combined(genKeynumToVolEnvHold, 0, -1200, 1200);
    const int kVolDecay = view.combined(genKeynumToVolEnvDecay, 0, -1200, 1200);
    const int kModHold = view.combined(genKeynumToModEnvHold, 0, -1200, 1200);
    const int kModDecay = view.combined(genKeynumToModEnvDecay, 0, -1200, 1200);
    // delay, attack, hold, decay, release of each envelope, seconds.
    const std::array<std::array<double, 5>, 2> times{{
        {region.GetEG1PreAttackDelay(&presetRegion), region.GetEG1Attack(&presetRegion),
         region.GetEG1Hold(&presetRegion) * keyScale(kVolHold),
         region.GetEG1Decay(&presetRegion) * keyScale(kVolDecay),
         region.GetEG1Release(&presetRegion)},
        {region.GetEG2PreAttackDelay(&presetRegion), region.GetEG2Attack(&presetRegion),
         region.GetEG2Hold(&presetRegion) * keyScale(kModHold),
         region.GetEG2Decay(&presetRegion) * keyScale(kModDecay),
         region.GetEG2Release(&presetRegion)},
    }};
    // The volume sustain is an attenuation in centibels turned into a linear level: 0 gives 1 and
    // 200 gives 0.1.
    const float volSustain = static_cast<float>(
        std::pow(10.0, -std::clamp(region.GetEG1Sustain(&presetRegion), 0, 1440) / 200.0));
    // The modulation sustain is a decrease in tenths of a percent, so 250 gives 0.75.
    const float modSustain =
        1.f - static_cast<float>(std::clamp(region.GetEG2Sustain(&presetRegion), 0, 1000)) / 1000.f;
    const auto envelope = [&](int e, float sustain)
    {
        const auto& t = times[static_cast<std::size_t>(e)];
        return is::ImportedEnvelope{.delay = static_cast<float>(t[0]),
                                    .attack = static_cast<float>(t[1]),
                                    .hold = static_cast<float>(t[2]),
                                    .decay = static_cast<float>(t[3]),
                                    .sustain = sustain,
                                    .release = static_cast<float>(t[4])};
    };
    is::importZoneEnvelope(*zone, context, 0, envelope(0, volSustain));
    // The returned index is kept because the routes must address the envelope where it was really
    // placed, which need not be slot 1.
    const int eg2 = is::importZoneEnvelope(*zone, context, 1, envelope(1, modSustain));

    // Loop, kept inside the sample.
    if (region.HasLoop)
    {
        // When the generator is unstated but the library reports a loop, 1 is assumed. Only 3
        // selects the second loop mode; other values get mode 0.
        const int modes = view.instrumentOnly(genSampleModes, 1);
        const std::int64_t length = loaded ? static_cast<std::int64_t>(loaded->frameCount) : 0;
        const std::int64_t ls = region.LoopStart;
        const std::int64_t le = region.LoopEnd;
        // An empty or reversed loop fails this test too, and the zone then plays without a loop.
        if (ls >= 0 && ls < le && le <= length)
            is::importZoneVariant(*zone, context, 0,
                                  {.loopMode = modes == 3 ? 1 : 0,
                                   .startLoop = ls,
                                   .endLoop = le,
                                   .loopActive = true});
        else
        {
            // Attaching may have set up a loop, so it is switched off explicitly.
            v0.loopActive = false;
            warnings.warnOnce("SF2 loop", "loop outside the sample switched off");
        }
    }

    // Pan and level.
    const int pan = region.GetPan(&presetRegion);
    // The two sides are divided differently because the range is lopsided: -64 gives -1 and 63
    // gives 1.
    if (pan != 0)
        zone->outputInfo.pan =
            pan < 0 ? static_cast<float>(pan) / 64.f : static_cast<float>(pan) / 63.f;
    // In centibels. An attenuation of 60 is 6 dB, a linear gain of about 0.501, and its cube root
    // of about 0.794 is stored.
    const int attenuation = view.combined(genInitialAttenuation, 0, 0, 1440);
    if (attenuation > 0)
        zone->outputInfo.amplitude =
            static_cast<float>(std::cbrt(std::pow(10.0, -(attenuation / 10.0) / 20.0)));

    const int modEnvToPitch = region.GetModEnvToPitch(&presetRegion);
    const int modEnvToFilterFc = region.GetModEnvToFilterFc(&presetRegion);
    const int vibLfoToPitch = region.GetVibLfoToPitch(&presetRegion);
    const int modLfoToPitch = region.GetModLfoToPitch(&presetRegion);
    const int modLfoToFilterFc = region.GetModLfoToFilterFc(&presetRegion);
    const int modLfoToVolume = static_cast<int>(region.GetModLfoToVolume(&presetRegion));

    // Modulators: the instrument region's, then the preset region's.
    float filterOffset{0.f};
    // Routes wanted by modulators, collected first: the filter and the LFOs are created only if
    // something uses them, and these requests count as use.
    std::vector<PendingSF2Route> pending;
    // The mapping delivers its results through this context. Both calls below have to finish
    // before the filter section, which reads pending and filterOffset.
    SF2ModulatorContext mods{warnings,   rootKey, *zone, filterOffset, velocityHandledGroups,
                             groupIndex, pending};
    // The SF2 library does not decode modulator destinations and amounts; the file's own tables
    // are read instead.
    if (instIndex >= 0)
        mapSF2Modulators(mods, raw.modulatorsOf(raw.instruments, instIndex, ir));
    // Preset modulators are mapped as well as those of the instrument; they do not replace them.
    if (presetIndexOk)
        mapSF2Modulators(mods, raw.modulatorsOf(raw.presets, p, pr));

    // Filter.
    const int fc = region.GetInitialFilterFc(&presetRegion);
    const int q = region.GetInitialFilterQ(&presetRegion);
    // Routes to cutoff or resonance need a filter to aim at, even if the region leaves its own
    // filter open.
    const bool routeToFilter =
        std::any_of(pending.begin(), pending.end(),
                    [](const auto& r) { return r.targetKind == 1 || r.targetKind == 2; });
    int filterSlot{-1};
    // A filter is added only when its cutoff lies below 13400 cents or something modulates or
    // shifts it. Otherwise the slot stays at -1. The cutoff is converted from absolute cents to
    // semitones around 440 Hz: 6900 gives 0 and 8100 gives 12.
    if (modLfoToFilterFc != 0 || modEnvToFilterFc != 0 || fc < 13400 || routeToFilter ||
        filterOffset != 0.f)
        filterSlot =
            is::importZoneFilter(*zone, context, 0,
                                 {.type = is::ImportedFilter::lowpass2Pole,
                                  .cutoff = static_cast<float>(fc) / 100.f - 69.f + filterOffset,
                                  .resonance = std::clamp(static_cast<float>(q) / 100.f, 0.f, 1.f)})
                .first;

    // LFOs.
    const auto needs = [&](int indirection)
    {
        // True when a pending route takes its depth from the given LFO, which then has to exist
        // even though no generator uses it.
        return std::any_of(pending.begin(), pending.end(),
                           [&](const auto& r) { return r.depthIndirection == indirection; });
    };
    const auto makeLfo = [&](int index, double hertz, double delay)
    {
        // The rate is the base-2 logarithm of the frequency: 1 Hz gives 0 and 8 Hz gives 3. The
        // lower limit keeps a frequency of 0 from becoming minus infinity.
        is::importZoneLFO(
            *zone, context, index,
            {.shape = 3, .rate = static_cast<float>(std::log2(std::max(0.001, hertz)))});
        // SF2's default delay of -12000 timecents is about 1 ms and falls below this limit, so the
        // LFO envelope is switched on only for a real delay.
        if (delay > 0.0015)
        {
            auto& curve = zone->modulatorStorage[static_cast<std::size_t>(index)].curveLfoStorage;
            curve.useenv = true;
            curve.delay = static_cast<float>(normalisedTime(delay));
            curve.attack = 0.f;
        }
    };
    if (vibLfoToPitch != 0 || needs(1))
        makeLfo(0, region.GetFreqVibLfo(&presetRegion), region.GetDelayVibLfo(&presetRegion));
    if (modLfoToPitch != 0 || modLfoToFilterFc != 0 || modLfoToVolume != 0 || needs(2))
        makeLfo(1, region.GetFreqModLfo(&presetRegion), region.GetDelayModLfo(&presetRegion));

    // If no envelope index was returned, the slot that was asked for is used.
    const is::ImportedSource eg2Source{1, eg2 >= 0 ? eg2 : 1};
    const is::ImportedSource vibLfo{0, 0};
    const is::ImportedSource modLfo{0, 1};
    const is::ImportedSource keyTrack{9, 0};

    // Modulator routes, resolved before any route is written so that the level routes among
    // them can be bounded with the generator's.
    std::vector<is::ImportedModRoute> modulatorRoutes;
    for (const auto& r : pending)
    {
        is::ImportedModRoute out;
        out.source = r.source.source;
        if (r.source.curve)
            out.curve = static_cast<int>(*r.source.curve);
        out.via = r.via;
        // Sources with a key transform contribute their slope, others their scale.
        const float m = r.source.keyTransform ? r.source.slope : r.source.scale;
        // The modulator controls how strongly an LFO or the second envelope acts. That generator
        // therefore becomes the source, and the controller moves to via, where it scales the
        // depth.
        if (r.depthIndirection != 0)
        {
            out.via = r.source.source;
            out.source = r.depthIndirection == 1   ? vibLfo
                         : r.depthIndirection == 2 ? modLfo
                                                   : eg2Source;
            // The curve described the controller, which is no longer the source, so it must not
            // shape the LFO or the envelope.
            out.curve.reset();
        }
        const float linear = m * r.scale * r.amount;
        switch (r.targetKind)
        {
        case 0:
            out.target = {0, 0, 0};
            out.depth = linear;
            break;
        case 1:
            out.target = is::filterTarget(filterSlot, 0);
            out.depth = linear;
            break;
        case 2:
            out.target = is::filterTarget(filterSlot, 1);
            out.depth = linear;
            break;
        case 3:
            out.target = {3, 0, 0};
            out.depth = linear;
            break;
        case 4:
            out.target = {4, 0, 0};
            out.depth = linear;
            break;
        case 5:
        {
            // Envelope 0 has a fixed index; the other one goes to the slot found when it was
            // created.
            const int envIndex = r.envelope == 0 ? 0 : eg2Source.index;
            // The table of times has no sustain column, so stage 5 (release) is read from column
            // 4. Stages 0 to 3 match their columns.
            const auto stageTime =
                times[static_cast<std::size_t>(r.envelope == 0 ? 0 : 1)]
                     [static_cast<std::size_t>(r.stage == 5 ? 4 : std::clamp(r.stage, 0, 3))];
            out.target = {2, envIndex, r.stage};
            // Times are stored on a normalised scale, so a change in timecents has no fixed depth
            // and is measured from the stage's own time. An amount of 1200 doubles it: for 0.5 s
            // the depth is m times the distance between the normalised values of 1 s and 0.5 s.
            out.depth = m * static_cast<float>(
                                normalisedTime(stageTime * std::pow(2.0, r.amount / 1200.0)) -
                                normalisedTime(stageTime));
            break;
        }
        case 6:
            // Stage 4 is the sustain level. It is a level and not a time, so the depth stays
            // linear.
            out.target = {2, r.envelope == 0 ? 0 : eg2Source.index, 4};
            out.depth = linear;
            break;
        // An unknown target kind produces no route; the continue belongs to the for loop, so the
        // push below is skipped.
        default:
            continue;
        }
        out.active = true;
        modulatorRoutes.push_back(out);
    }

    // Centibels become decibels: an amount of 60 gives a depth of 6.
    is::ImportedModRoute lfoLevel{
        .source = modLfo, .target = {4, 0, 0}, .depth = modLfoToVolume / 10.f, .active = true};
    {
        // Holds pointers into modulatorRoutes, so that vector must not grow between here and the
        // call. Passing pointers lets the call work on the very routes that are written later.
        std::vector<is::ImportedModRoute*> level;
        if (modLfoToVolume != 0)
            level.push_back(&lfoLevel);
        for (auto& out : modulatorRoutes)
            if (out.target.kind == 4)
                level.push_back(&out);
        // The region's fixed attenuation is passed along in decibels, since it sets the level the
        // routes start from.
        boundSF2Loudness(*zone, static_cast<float>(attenuation) / 10.f, rootKey, level);
    }

    // Generator routes.
    const auto cutoff = is::filterTarget(filterSlot, 0);
    // An amount of 0 writes no route. This also covers a missing filter: if filterSlot is -1, both
    // filter amounts are 0 and the cutoff target is never used.
    const auto route =
        [&](int amount, is::ImportedSource source, is::ImportedTarget target, float depth)
    {
        if (amount != 0)
            addSF2Route(*zone, warnings, context,
                        {.source = source, .target = target, .depth = depth, .active = true});
    };
    // Depth of key tracking for a stage, taken as the change over one octave upwards. With k at
    // 100 the time halves, so for 2 s this is the normalised value of 1 s minus that of 2 s, a
    // negative depth.
    const auto keyDepth = [&](double t, int k)
    {
        return static_cast<float>(normalisedTime(t * std::pow(2.0, -12.0 * k / 1200.0)) -
                                  normalisedTime(t));
    };
    // Amounts in cents become semitones, so 1200 gives a depth of 12.
    route(modEnvToPitch, eg2Source, {0, 0, 0}, modEnvToPitch / 100.f);
    route(modEnvToFilterFc, eg2Source, cutoff, modEnvToFilterFc / 100.f);
    route(vibLfoToPitch, vibLfo, {0, 0, 0}, vibLfoToPitch / 100.f);
    route(modLfoToPitch, modLfo, {0, 0, 0}, modLfoToPitch / 100.f);
    route(modLfoToFilterFc, modLfo, cutoff, modLfoToFilterFc / 100.f);
    // Written from lfoLevel and not recomputed, so that whatever boundSF2Loudness did to its depth
    // is kept.
    if (modLfoToVolume != 0)
        addSF2Route(*zone, warnings, context, lfoLevel);
    // The times already include the scaling to the root key, so the depth is measured from the
    // value actually stored in the envelope.
    route(kVolHold, keyTrack, {2, 0, 2}, keyDepth(times[0][2], kVolHold));
    route(kVolDecay, keyTrack, {2, 0, 3}, keyDepth(times[0][3], kVolDecay));
    route(kModHold, keyTrack, {2, eg2Source.index, 2}, keyDepth(times[1][2], kModHold));
    route(kModDecay, keyTrack, {2, eg2Source.index, 3}, keyDepth(times[1][3], kModDecay));

    for (const auto& out : modulatorRoutes)
        addSF2Route(*zone, warnings, context, out);

    // The zone is handed over last, once it is complete; v0 and the other references into it are
    // not used after this.
    context.addZone(groupIndex, std::move(zone));
    return true;
}
} // namespace

// Entry point of the import. A negative presetIndex takes all presets. Exceptions from the RIFF
// and SF2 libraries, such as the one for a preset index out of bounds, end here as a reported
// error and a false result.
bool importSF2(const std::filesystem::path& path, engine::Engine& engine, int presetIndex)
{
    // Declared outside the try block so that the handlers can still reach its context. A null
    // pointer there means the constructor itself threw, and the message controller is used
    // directly.
    std::unique_ptr<SF2Import> import;
    try
    {
        import = std::make_unique<SF2Import>(path, engine);
        return import->run(presetIndex);
    }
    catch (const RIFF::Exception& e)
    {
        if (import)
            return import->context.failWithError("SF2 Load Error", e.Message);
        engine.messageController->reportErrorToClient("SF2 Load Error", e.Message);
        return false;
    }
    catch (const KLVNError& e)
    {
        if (import)
            return import->context.failWithError("SF2 Load Error", e.what());
        engine.messageController->reportErrorToClient("SF2 Load Error", e.what());
        return false;
    }
    catch (const std::exception& e)
    {
        // Reported all the same, so that a failed import never passes in silence.
        engine.messageController->reportErrorToClient("SF2 Load Error", e.what());
        return false;
    }
}
} // namespace klvn::sample
