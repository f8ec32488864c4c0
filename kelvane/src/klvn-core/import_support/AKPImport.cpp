// The AKP importer: each keygroup's zones become zones gathered into groups by the keygroup's
// group key, with key and velocity ranges, tuning, pan, level, the amplitude and filter
// envelopes, one low-pass filter and the keygroup's modulations as routing rows.
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "engine/Engine.h"
#include "engine/Zone.h"
#include "infrastructure/PathText.h"
#include "sample/SampleManager.h"
#include "import_support/AKPImport.h"
#include "import_support/AKPReader.h"
#include "import_support/BankImports.h"
#include "import_support/import_harness.h"

namespace klvn::sample
{
namespace
{
namespace is = import_support;
namespace fs = std::filesystem;

/// The largest program file read into memory; real programs are a few kilobytes.
constexpr std::uintmax_t maxAKPFileBytes{std::uintmax_t{16} << 20};

// Indexed by the file's filter type number; used for messages alone, since whatever the type, a
// low-pass is built.
constexpr std::array<const char*, 26> akpFilterNames{
    "2-POLE LP", "4-POLE LP",  "2-POLE LP+", "2-POLE BP", "4-POLE BP", "2-POLE BP+", "1-POLE HP",
    "2-POLE HP", "1-POLE HP+", "LO<>HI",     "LO<>BAND",  "BAND<>HI",  "NOTCH 1",    "NOTCH 2",
    "NOTCH 3",   "WIDE NOTCH", "BI-NOTCH",   "PEAK 1",    "PEAK 2",    "PEAK 3",     "WIDE PEAK",
    "BI-PEAK",   "PHASER 1",   "PHASER 2",   "BI-PHASE",  "VOWELISER"};

const char* akpFilterName(std::uint16_t type)
{
    return type < akpFilterNames.size() ? akpFilterNames[type] : "UNKNOWN";
}

// An envelope time byte in seconds.
float akpEnvelopeSeconds(std::uint16_t v)
{
    // The formula would give 0.00108 s for 0, so 0 is handled apart to mean no time at all.
    if (v == 0)
        return 0.f;
    // The time grows exponentially: 50 gives about 0.06 s and 100 about 3.3 s.
    return std::exp(0.0803f * static_cast<float>(v)) * 0.00108f;
}

is::ImportedEnvelope akpEnvelope(const AKPEnvelope& env)
{
    // Sustain is a level in percent, not a time: 75 becomes 0.75.
    return {.attack = akpEnvelopeSeconds(env.attack),
            .decay = akpEnvelopeSeconds(env.decay),
            .sustain = static_cast<float>(env.sustain) / 100.f,
            .release = akpEnvelopeSeconds(env.release)};
}

// The file-name part of a stored sample name, so that a name never leaves the program's folder;
// nothing for a name that is only a folder reference.
std::optional<fs::path> akpSampleFileName(const std::string& name)
{
    const fs::path file = fs::path(name).filename();
    if (file.empty() || file == "." || file == "..")
        return std::nullopt;
    return file;
}

// The state of one program's import. It holds references to the path and the engine, so it must
// not outlive them. The map turns a file's group key into the engine group's index, and the three
// sets remember what was already reported, so that a number used by many keygroups is reported
// once.
struct AKPImport
{
    AKPImport(const fs::path& path, engine::Engine& engine)
        : path(path), engine(engine),
          context(engine, "Loading AKP '" + infrastructure::pathToUtf8(path) + "'")
    {
    }

    const fs::path& path;
    engine::Engine& engine;
    is::ImportContext context;
    std::map<std::uint16_t, int> groups;
    std::set<std::uint16_t> reportedFilterTypes;
    std::set<std::uint16_t> reportedSources;
    std::set<std::uint16_t> reportedDestinations;

    bool run();
    void importZone(const AKPKeygroup& keygroup, const AKPZone& akpZone, int groupIndex,
                    const fs::path& folder);
    void importModulation(engine::Zone& zone, const AKPModulation& mod, int ampEnv, int filterEnv,
                          int filterSlot);
};

bool AKPImport::run()
{
    // The error_code form of status reports failure without throwing. Checking for a regular file
    // first keeps folders and devices from being opened. All the error returns come before the
    // first addGroup, so a file that fails to parse adds no group.
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec || !fs::is_regular_file(status))
        return context.failWithError("AKP Load Error", "Cannot open file");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return context.failWithError("AKP Load Error", "Cannot open file");
    in.seekg(0, std::ios::end);
    const auto end = in.tellg();
    in.seekg(0, std::ios::beg);
    // tellg gives -1 on failure; it must be caught before the cast below, which would turn it into
    // a huge size.
    if (end < 0 || !in)
        return context.failWithError("AKP Load Error", "Cannot open file");
    const auto size = static_cast<std::uintmax_t>(end);
    // The limit is tested before the buffer is made, so an oversized file costs no memory.
    if (size > maxAKPFileBytes)
        return context.failWithError("AKP Load Error", "Failed to parse AKP file");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (size > 0 &&
        !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
        return context.failWithError("AKP Load Error", "Cannot open file");

    AKPProgram program;
    if (!parseAKPProgram(program, bytes.data(), bytes.size()))
        return context.failWithError("AKP Load Error", "Failed to parse AKP file");

    const fs::path folder = path.parent_path();
    for (const auto& keygroup : program.keygroups)
    {
        // Keygroups sharing a key share a group: keys 0, 3, 0 make two groups, the third
        // keygroup's zones joining the first. The group is made before its zones are tried, so it
        // exists even if none of them loads.
        auto found = groups.find(keygroup.groupKey);
        if (found == groups.end())
            found = groups
                        .emplace(keygroup.groupKey,
                                 context.addGroup("AKP Group " + std::to_string(keygroup.groupKey)))
                        .first;
        for (const auto& zone : keygroup.zones)
            if (zone.present && !zone.sampleName.empty())
                importZone(keygroup, zone, found->second, folder);
    }
    return context.finish();
}

void AKPImport::importZone(const AKPKeygroup& keygroup, const AKPZone& akpZone, int groupIndex,
                           const fs::path& folder)
{
    const auto file = akpSampleFileName(akpZone.sampleName);
    if (!file)
        return;
    // The sample is looked for beside the program file. If none is found, the zone is left out
    // before anything is built for it.
    const auto id = context.findAndLoadSample({folder / *file}, {".WAV", ".wav", ".AIF", ".aif"});
    if (!id)
        return;

    auto zone = std::make_unique<engine::Zone>(*id);
    zone->engine = &engine;
    // The root key is the middle of the key range, rounded down: keys 60 to 71 give 65. Tuning
    // joins semitones and hundredths: -2 and 50 give -1.5.
    is::importZoneMapping(*zone, context,
                          {.rootKey = (keygroup.lowKey + keygroup.highKey) >> 1,
                           .keyStart = keygroup.lowKey,
                           .keyEnd = keygroup.highKey,
                           .velStart = akpZone.lowVelocity,
                           .velEnd = akpZone.highVelocity,
                           .tune = static_cast<float>(akpZone.semitoneTune) +
                                   static_cast<float>(akpZone.fineTune) * 0.01f});

    // Pan 50 becomes 1 and -25 becomes -0.5; 0 leaves the zone's own default.
    if (akpZone.pan != 0)
        zone->outputInfo.pan = static_cast<float>(akpZone.pan) / 50.f;
    // mapping.amplitude is in decibels, so level counts half decibels: 12 gives 6 dB.
    if (akpZone.level != 0)
        zone->mapping.amplitude = static_cast<float>(akpZone.level) * 0.5f;

    // -1 stands for no envelope. These, and the filter slot below, must be settled before the
    // modulations, which depend on them.
    int ampEnv{-1}, filterEnv{-1};
    if (!keygroup.envelopes.empty())
        ampEnv = is::importZoneEnvelope(*zone, context, 0, akpEnvelope(keygroup.envelopes[0]));
    if (keygroup.envelopes.size() >= 2)
        filterEnv = is::importZoneEnvelope(*zone, context, 1, akpEnvelope(keygroup.envelopes[1]));

    int filterSlot{-1};
    if (!keygroup.filters.empty())
    {
        const auto& filter = keygroup.filters[0];
        // A wide open filter without resonance is left out; its slot stays -1, and a modulation
        // aimed at it is then reported as unmapped.
        const bool open = filter.cutoff >= 100 && filter.resonance == 0;
        if (!open)
        {
            if (filter.type != 0 && reportedFilterTypes.insert(filter.type).second)
                context.reportError("AKP Filter Type Not Mapped",
                                    "AKP requested filter type " + std::to_string(filter.type) +
                                        " (" + akpFilterName(filter.type) +
                                        "); defaulting to CytomicSVF LP12.");
            // Cutoff 0 to 100 is spread over 127 steps and shifted: 0 gives -69, 50 gives -5.5 and
            // 100 gives 58. Resonance 12 gives 1.
            filterSlot = is::importZoneFilter(
                             *zone, context, 0,
                             {.type = is::ImportedFilter::lowpass2Pole,
                              .cutoff = static_cast<float>(filter.cutoff) / 100.f * 127.f - 69.f,
                              .resonance = static_cast<float>(filter.resonance) / 12.f})
                             .first;
        }
    }

    for (const auto& mod : keygroup.modulations)
        importModulation(*zone, mod, ampEnv, filterEnv, filterSlot);

    // The zone is attached while it is still held here; the move in addZone empties the pointer,
    // so this order must stay.
    zone->attachToSample(*engine.sampleManager, 0, 2 | 4 | 8);
    context.addZone(groupIndex, std::move(zone));
}

void AKPImport::importModulation(engine::Zone& zone, const AKPModulation& mod, int ampEnv,
                                 int filterEnv, int filterSlot)
{
    is::ImportedSource source;
    switch (mod.source)
    {
    case 0:
        return;
    case 1:
    case 12:
        source = {7, 0};
        break;
    case 2:
    case 13:
        source = {8, 0};
        break;
    case 3:
        source = {5, 0};
        break;
    case 5:
        source = {3, 0};
        break;
    case 6:
        source = {9, 0};
        break;
    case 9:
        // ampEnv just tells whether the envelope exists; the second number of the source, 0 here
        // and 1 for the filter envelope, is the one given to importZoneEnvelope.
        if (ampEnv < 0)
            return;
        source = {1, 0};
        break;
    case 10:
        if (filterEnv < 0)
            return;
        source = {1, 1};
        break;
    default:
        if (reportedSources.insert(mod.source).second)
            context.addWarning("AKP mod source", std::to_string(mod.source));
        return;
    }

    is::ImportedTarget target;
    // 0 also marks a destination with no usable target, which the check after the switch relies
    // on; a new case must set a scale other than 0.
    float scale{0.f};
    switch (mod.destination)
    {
    case 0:
        target = {0, 0, 0};
        scale = 12.f;
        break;
    case 1:
        if (filterSlot >= 0)
        {
            target = is::filterTarget(filterSlot, 0);
            scale = 36.f;
        }
        break;
    case 3:
        target = {4, 0, 0};
        scale = 1.f;
        break;
    case 4:
        target = {3, 0, 0};
        scale = 1.f;
        break;
    default:
        break;
    }
    // Destination 1 also ends here when the zone has no filter slot.
    if (scale == 0.f)
    {
        if (reportedDestinations.insert(mod.destination).second)
            context.addWarning("AKP mod dest", std::to_string(mod.destination));
        return;
    }
    // An amount of 127 gives the whole scale; for destination 0, with scale 12, an amount of 64
    // gives about 6.05.
    is::addImportedModRoute(zone, context,
                            {.source = source,
                             .target = target,
                             .depth = static_cast<float>(mod.amount) / 127.f * scale,
                             .active = true});
}
} // namespace

// A new AKPImport for each call starts with an empty map and sets, so group keys and reports do
// not carry over between files.
bool importAKP(const std::filesystem::path& path, engine::Engine& engine)
{
    AKPImport import(path, engine);
    return import.run();
}
} // namespace klvn::sample
