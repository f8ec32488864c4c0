// The multisample importer: a zip archive of "multisample.xml" and the WAV files it names. Each
// "group" and "layer" element becomes a group, each "sample" a zone; samples of one group marked
// as round robins become the variants of shared zones.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <tinyxml2.h>
#include <zip.h>

#include "engine/Engine.h"
#include "engine/Zone.h"
#include "infrastructure/MD5.h"
#include "infrastructure/PathText.h"
#include "sample/Sample.h"
#include "sample/SampleManager.h"
#include "sample/ZipEntryReader.h"
#include "import_support/BankImports.h"
#include "import_support/import_harness.h"
#include "import_support/RoundRobinMerge.h"

namespace klvn::sample
{
namespace
{
namespace is = import_support;

/// The largest archive entry read into memory: a description or one sample.
constexpr std::uint64_t maxMultisampleEntryBytes{std::uint64_t{1} << 30};

// Reads a whole-number attribute strictly: the text must be used up to its last character, so "12"
// gives 12 while "12.5" and " 12" give nothing. A number beyond 64 bits also gives nothing. A null
// element counts as a missing attribute, which lets sampleStep pass an absent child element
// straight in.
std::optional<long long> integerAttribute(const tinyxml2::XMLElement* e, const char* name)
{
    const char* text = e ? e->Attribute(name) : nullptr;
    if (!text || !*text)
        return std::nullopt;
    long long v{0};
    const char* end = text + std::strlen(text);
    const auto [at, ec] = std::from_chars(text, end, v);
    if (ec != std::errc{} || at != end)
        return std::nullopt;
    return v;
}

// Accepts the number only when strtod leaves no text over. "nan", "inf" and overflowing text such
// as "1e999" are read but are not finite, so they give nothing and the arithmetic in sampleStep
// starts from finite values.
std::optional<double> numberAttribute(const tinyxml2::XMLElement* e, const char* name)
{
    const char* text = e ? e->Attribute(name) : nullptr;
    if (!text || !*text)
        return std::nullopt;
    char* end{nullptr};
    const double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// Unlike the two number readers, this returns an empty attribute as an empty string; only an
// absent one gives nothing.
std::optional<std::string> textAttribute(const tinyxml2::XMLElement* e, const char* name)
{
    const char* text = e ? e->Attribute(name) : nullptr;
    if (!text)
        return std::nullopt;
    return std::string(text);
}

// Limits the value to 16 bits before narrowing, so 100000 becomes 32767 instead of wrapping. The
// fallback stands in for absent and unparsable text alike.
int clampedInt(std::optional<long long> v, int fallback)
{
    if (!v)
        return fallback;
    return static_cast<int>(std::clamp<long long>(*v, -32768, 32767));
}

// Frames from a number attribute, truncated; kept within what 64 bits hold.
std::int64_t frames(double v)
{
    // The bounds lie just under 2^63 (about 9.22e18). Casting a double outside the target range is
    // undefined, so the clamp has to come before the cast. 3.9 gives 3 and -0.5 gives 0.
    return static_cast<std::int64_t>(std::clamp(v, -9.0e18, 9.0e18));
}

// A finished zone waiting to be added. Zones are held back until the whole description is read,
// because the round robins of a group can be merged only once all of them are known.
struct ImportedZoneRecord
{
    int groupIndex{0};
    bool roundRobin{false};
    int position{-1};
    std::unique_ptr<engine::Zone> zone;
};

// The state of a single import: run opens the archive and walks the XML, sampleStep appends one
// record per usable sample, and run then hands the zones to the context.
struct MultisampleImport
{
    MultisampleImport(const std::filesystem::path& path, engine::Engine& engine)
        : path(path), engine(engine),
          context(engine,
                  "Loading Multisample '" + infrastructure::pathToUtf8(path.filename()) + "'")
    {
    }
    // Covers the early returns of run, which leave the archive open. After a complete walk the
    // pointer is already null, so nothing is discarded twice.
    ~MultisampleImport()
    {
        if (archive)
            zip_discard(archive);
    }

    // A reference, so the caller's path has to outlive this object.
    const std::filesystem::path& path;
    engine::Engine& engine;
    is::ImportContext context;
    zip_t* archive{nullptr};
    std::unordered_map<std::string, std::int64_t> entries;
    // MD5 of the whole archive, not of one entry; every sample loaded from it carries the same
    // digest, and the entry index tells the samples apart.
    std::string digest;
    // Group indices in document order. The "group" number of a sample is a position in this list,
    // not a group index of the part.
    std::vector<int> createdGroups;
    std::vector<ImportedZoneRecord> records;

    // The entry's bytes, or nothing when it cannot be read whole (or is beyond the size cap).
    std::optional<std::vector<std::uint8_t>> extract(std::int64_t index);
    bool sampleStep(const tinyxml2::XMLElement& sample, std::optional<int> groupIndex);
    bool run();
};

std::optional<std::vector<std::uint8_t>> MultisampleImport::extract(std::int64_t index)
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    // The size counts only when libzip marks it as valid, and it is compared with the cap before
    // any bytes are read. An entry of exactly 1 GiB still passes.
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_SIZE) || stat.size > maxMultisampleEntryBytes)
        return std::nullopt;
    return readZipEntry(archive, static_cast<zip_uint64_t>(index), stat.size);
}

// Indexes the archive by entry name, parses the description, builds groups and records in document
// order, then merges round robins and adds the zones. No zone reaches the context before the whole
// description has been walked.
bool MultisampleImport::run()
{
    int error{0};
    archive = zip_open(infrastructure::pathToUtf8(path).c_str(), ZIP_RDONLY, &error);
    if (!archive)
        return context.failWithError("Multisample Error", "Unable to open " +
                                                              infrastructure::pathToUtf8(path) +
                                                              " as a zip archive");
    digest = infrastructure::MD5::hexDigestOfFile(path);
    const auto count = zip_get_num_entries(archive, 0);
    // Entries without a readable name are left out. When two entries share a name, the later index
    // replaces the earlier one.
    for (zip_int64_t i = 0; i < count; ++i)
        if (const auto name = zipEntryName(archive, static_cast<zip_uint64_t>(i)))
            entries[*name] = i;

    const auto xmlEntry = entries.find("multisample.xml");
    if (xmlEntry == entries.end())
        return context.failWithError("Multisample Error", "No XML file in Multisample");
    const auto xmlBytes = extract(xmlEntry->second);
    tinyxml2::XMLDocument doc;
    if (!xmlBytes || doc.Parse(reinterpret_cast<const char*>(xmlBytes->data()), xmlBytes->size()) !=
                         tinyxml2::XML_SUCCESS)
        return context.failWithError("Multisample Error", "XML Failed to parse");
    const auto* root = doc.FirstChildElement();
    if (!root || std::strcmp(root->Name(), "multisample") != 0)
        return context.failWithError("Multisample Error", "XML invalid");
    // With the root named "Piano", a group named "Soft" becomes "Piano Soft".
    const std::string prefix =
        root->Attribute("name") ? std::string(root->Attribute("name")) + " " : "";

    // Document order matters: a top-level sample can refer only to groups and layers that stand
    // before it, since createdGroups grows during this walk.
    for (const auto* child = root->FirstChildElement(); child; child = child->NextSiblingElement())
    {
        const std::string name = child->Name();
        if (name == "group" || name == "layer")
        {
            const char* groupName = child->Attribute("name");
            const int g = context.addGroup(groupName ? prefix + groupName : std::string());
            // Layers are entered here as well as groups, so both count when a "group" number is
            // resolved.
            createdGroups.push_back(g);
            if (name == "layer")
                for (const auto* s = child->FirstChildElement("sample"); s;
                     s = s->NextSiblingElement("sample"))
                    sampleStep(*s, g);
        }
        else if (name == "sample")
        {
            if (!sampleStep(*child, std::nullopt))
                return false;
        }
        else if (name != "description" && name != "keywords" && name != "creator" &&
                 name != "category" && name != "generator")
            context.addWarning("multisample field", name);
    }

    // Round robins of one group fold into shared zones.
    std::map<int, std::vector<is::RoundRobinEntry>> roundRobins;
    // Moving the zone out leaves a null pointer in the record; the loop that adds zones therefore
    // tests roundRobin before it touches r.zone.
    for (auto& r : records)
        if (r.roundRobin)
            roundRobins[r.groupIndex].emplace_back(std::move(r.zone), r.position);
    std::map<int, std::vector<std::unique_ptr<engine::Zone>>> merged;
    for (auto& [group, list] : roundRobins)
        merged[group] = is::mergeRoundRobinVariants(context, list, 0);

    // The first round robin record of a group brings in all merged zones of that group, and later
    // ones add nothing. Records A, R1, B, R2 of one group are thus added as A, the merge of R1 and
    // R2, then B.
    std::set<int> added;
    for (auto& r : records)
    {
        if (!r.roundRobin)
            context.addZone(r.groupIndex, std::move(r.zone));
        else if (added.insert(r.groupIndex).second)
            for (auto& z : merged[r.groupIndex])
                context.addZone(r.groupIndex, std::move(z));
    }
    // Closed without writing anything back; the null pointer keeps the destructor from discarding
    // it again.
    zip_discard(archive);
    archive = nullptr;
    return context.finish();
}

// Loads one sample and builds its zone from the attributes. The record is appended as the very
// last step, so a false return leaves no half-built zone behind. With a groupIndex (a sample
// inside a layer) the sample's own "group" attribute is not read.
bool MultisampleImport::sampleStep(const tinyxml2::XMLElement& sample,
                                   std::optional<int> groupIndex)
{
    const auto file = textAttribute(&sample, "file");
    if (!file)
        return context.failWithError("Multisample Error", "Sample is not a file");
    const auto entry = entries.find(*file);
    if (entry == entries.end())
        return context.failWithError("Multisample Error",
                                     "Referenced file not in archive: " + *file);
    auto bytes = extract(entry->second);
    if (!bytes)
        return context.failWithError("Multisample Error", "Unable to extract " + *file);
    auto& manager = *engine.sampleManager;
    const auto id = manager.loadSampleFromMultiSampleData(
        path, digest, static_cast<std::int32_t>(entry->second), bytes->data(), bytes->size());
    // The raw entry can be as large as 1 GiB, so it is released before the rest of the step.
    bytes.reset();
    if (!id)
        return false;
    const auto loaded = manager.getSample(*id);
    // A sample without frames has nothing to play: it counts as one that does not decode.
    if (!loaded || loaded->frameCount == 0)
        return false;
    loaded->md5Sum = digest;
    const auto length = static_cast<double>(loaded->frameCount);

    // Each of these may be null; the attribute readers then report nothing and the defaults below
    // apply.
    const auto* key = sample.FirstChildElement("key");
    const auto* velocity = sample.FirstChildElement("velocity");
    const auto* loop = sample.FirstChildElement("loop");

    int group{0};
    if (groupIndex)
        group = *groupIndex;
    else
    {
        // A missing number means position 0. The range check precedes the cast to size_t, where a
        // negative number would turn into a huge index.
        const auto number = integerAttribute(&sample, "group").value_or(0);
        if (number < 0 || number >= static_cast<long long>(createdGroups.size()))
            return false;
        group = createdGroups[static_cast<std::size_t>(number)];
    }

    auto zone = std::make_unique<engine::Zone>(*id);
    zone->engine = &engine;
    zone->name = *file;

    // Key tracking may be a number or a word: "0.5" gives 0.5, "true" gives 1, any other word
    // gives 0, and no attribute leaves 1.
    float tracking{1.f};
    if (key && key->Attribute("track"))
    {
        if (const auto t = numberAttribute(key, "track"))
            tracking = static_cast<float>(*t);
        else
            tracking = std::strcmp(key->Attribute("track"), "true") == 0 ? 1.f : 0.f;
    }
    // A readable tune on the sample wins over one on its key element; without either it is 0.
    const auto tune =
        numberAttribute(&sample, "tune").value_or(numberAttribute(key, "tune").value_or(0.0));
    is::importZoneMapping(*zone, context,
                          {.rootKey = clampedInt(integerAttribute(key, "root"), 90),
                           .keyStart = clampedInt(integerAttribute(key, "low"), 0),
                           .keyEnd = clampedInt(integerAttribute(key, "high"), 127),
                           .keyFadeStart = clampedInt(integerAttribute(key, "low-fade"), 0),
                           .keyFadeEnd = clampedInt(integerAttribute(key, "high-fade"), 0),
                           .velStart = clampedInt(integerAttribute(velocity, "low"), 1),
                           .velEnd = clampedInt(integerAttribute(velocity, "high"), 127),
                           .velFadeStart = clampedInt(integerAttribute(velocity, "low-fade"), 0),
                           .velFadeEnd = clampedInt(integerAttribute(velocity, "high-fade"), 0),
                           .pitchKeytrack = tracking,
                           .tune = static_cast<float>(tune)});

    // The loop flag is passed only when the description has no loop element. Otherwise the block
    // below sets the loop.
    zone->attachToSample(manager, 0,
                         loop ? engine::Zone::attachBounds
                              : engine::Zone::attachBoundsAndLoop | engine::Zone::attachBounds);
    auto& v0 = zone->variantData.variants[0];
    const auto frameCount = static_cast<std::int64_t>(loaded->frameCount);
    if (loop)
    {
        const std::string mode = textAttribute(loop, "mode").value_or("off");
        const double start = numberAttribute(loop, "start").value_or(0.0);
        // Without start and stop the loop spans the whole sample.
        const double stop = numberAttribute(loop, "stop").value_or(length);
        const double fade = numberAttribute(loop, "fade").value_or(0.0);
        const bool on = mode == "loop" || mode == "ping-pong";
        if (!on && mode != "off")
            context.addWarning("loop mode", mode);
        const auto ls = frames(start);
        const auto le = frames(stop);
        // A loop that does not lie inside the sample is kept switched off.
        const bool inside = ls >= 0 && ls < le && le <= frameCount;
        if (on && !inside)
            context.addWarning("Multisample loop", "loop outside the sample switched off");
        // The fade is a fraction of the loop length: 0.25 on a loop from 1000 to 5000 gives 1000
        // frames. Points inside the sample are stored even when the mode is "off".
        is::importZoneVariant(*zone, context, 0,
                              {.loopMode = 0,
                               .loopDirection = mode == "ping-pong" ? 1 : 0,
                               .startLoop = ls,
                               .endLoop = le,
                               .loopFade = frames(fade * (stop - start)),
                               .loopActive = on && inside});
        // Must follow importZoneVariant, which was given the stated points. With 44100 frames and
        // a stop of 50000, the stored loop becomes 0 to 44100 without a fade.
        if (!inside)
        {
            v0.startLoop = 0;
            v0.endLoop = frameCount;
            v0.loopFade = 0;
        }
    }
    const auto sampleStart = numberAttribute(&sample, "sample-start");
    const auto sampleStop = numberAttribute(&sample, "sample-stop");
    if (sampleStart || sampleStop)
    {
        // Kept inside the sample: 0 <= start < end <= length.
        const auto end =
            std::clamp<std::int64_t>(sampleStop ? frames(*sampleStop) : frameCount,
                                     std::min<std::int64_t>(1, frameCount), frameCount);
        // The end is settled first and limits the start. For 1000 frames, a start of 500 and a
        // stop of 200 give end 200 and begin 199, so one frame remains.
        const auto begin = std::clamp<std::int64_t>(sampleStart ? frames(*sampleStart) : 0, 0,
                                                    std::max<std::int64_t>(0, end - 1));
        v0.startSample = begin;
        v0.endSample = end;
    }
    v0.playReverse = textAttribute(&sample, "reverse").value_or("") == "true";
    // The gain in dB is capped at 12 but has no lower limit. The stored value is the cube root of
    // the linear gain: 0 dB gives 1, and 12 dB gives about 1.585, the cube root of 3.98.
    const double gain = std::min(numberAttribute(&sample, "gain").value_or(0.0), 12.0);
    v0.amplitude = static_cast<float>(std::cbrt(std::pow(10.0, gain / 20.0)));

    ImportedZoneRecord record;
    record.groupIndex = group;
    record.roundRobin = textAttribute(&sample, "zone-logic").value_or("") == "round-robin";
    // Without a readable position the record gets -1, and one such entry is enough to make
    // mergeRoundRobinVariants keep the document order for its whole group.
    record.position = clampedInt(integerAttribute(&sample, "round-robin"), -1);
    record.zone = std::move(zone);
    records.push_back(std::move(record));
    return true;
}
} // namespace

bool importMultisample(const std::filesystem::path& path, engine::Engine& engine)
{
    // The object lives for exactly one run; its destructor closes the archive on the failing
    // paths.
    MultisampleImport import(path, engine);
    return import.run();
}
} // namespace klvn::sample
