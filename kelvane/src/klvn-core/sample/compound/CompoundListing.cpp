/*
 * Turns a container file (SF2, SFZ, GIG, EXS or multisample zip) into a flat list of
 * CompoundElement values, each carrying a display name and the address needed to load that item
 * later. Every listing builds its elements through one helper and then sets the index that
 * applies: preset for instruments, region for samples. SF2 and GIG files pass a structure check
 * before libgig opens them, and problems found there or raised as RIFF exceptions become a single
 * ERROR element in place of a list. Indices are positions in the file, not in the returned list,
 * so sorting or skipping entries must leave them untouched.
 */
#include "sample/compound/CompoundListing.h"
#include "infrastructure/PathText.h"

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <set>
#include <system_error>
#include <string_view>
#include <utility>

#include <libgig/SF.h>
#include <libgig/gig.h>
#include <zip.h>

#include "infrastructure/ExtensionMatches.h"
#include "utils/NaturalCompare.h"
#include "sample/EXSReader.h"
#include "sample/ZipEntryReader.h"
#include "sfz_parser/SFZParse.h"
#include "sample/loaders/ContainerStructure.h"

namespace klvn::sample::compound
{
namespace
{
CompoundElement item(CompoundElement::Type type, std::string name, std::int32_t fileType,
                     const std::filesystem::path& path)
{
    // Address fields other than type and path keep their defaults here; the caller sets preset or
    // region afterwards, where one applies.
    CompoundElement element;
    element.type = type;
    element.name = std::move(name);
    element.addr.type = fileType;
    element.addr.path = path;
    return element;
}

std::vector<CompoundElement> sf2Error(const std::string& message)
{
    CompoundElement error;
    error.type = CompoundElement::ERROR;
    error.name = "Error loading SF2 file";
    error.emsg = message;
    return {error};
}

// Goes by the extension alone; the entry's data is not opened.
bool isSingleSampleName(const std::filesystem::path& path)
{
    constexpr std::array<std::string_view, 6> extensions{".wav",  ".flac", ".mp3",
                                                         ".opus", ".aif",  ".aiff"};
    return std::any_of(extensions.begin(), extensions.end(),
                       [&](std::string_view e)
                       { return infrastructure::extensionMatches(path, e); });
}

// Runs `list` over the opened SF2 file; any library error becomes the one ERROR item.
template <typename Fn>
std::vector<CompoundElement> withSF2(const std::filesystem::path& path, Fn list)
{
    // Runs before libgig touches the file, so a file with a reported problem is not parsed at all.
    if (const auto problem = sf2StructureProblem(path))
        return sf2Error(*problem);
    try
    {
        // The sf2::File works through a pointer to this RIFF::File, so riff must be declared first
        // and destroyed last. Both are gone once this returns, so `list` must copy what it needs
        // out of them.
        RIFF::File riff(infrastructure::pathToUtf8(path));
        sf2::File file(&riff);
        return list(file);
    }
    catch (const RIFF::Exception& e)
    {
        // RIFF::Exception does not derive from std::exception, which is why two handlers are
        // needed.
        return sf2Error(e.Message);
    }
    catch (const std::exception& e)
    {
        return sf2Error(e.what());
    }
}
} // namespace

std::vector<CompoundElement> listGIGItems(const std::filesystem::path& path);

bool presetListOrder(const PresetSortKey& a, const PresetSortKey& b) noexcept
{
    // The name decides first: "Piano" in bank 0 comes before "Piano" in bank 8 whatever their
    // preset numbers, and the number counts only when name and bank are both equal.
    const auto byName = klvn::naturalCompareCaseSensitive(a.name.c_str(), b.name.c_str());
    if (byName != 0)
        return byName < 0;
    if (a.bank != b.bank)
        return a.bank < b.bank;
    return a.presetNumber < b.presetNumber;
}

std::vector<CompoundElement> listSF2Presets(const std::filesystem::path& path)
{
    return withSF2(path,
                   [&](sf2::File& file)
                   {
                       // Each key travels with the preset's index in the file, because the sort
                       // below loses that position. If preset 0 is "Piano 10" and preset 1 is
                       // "Piano 2", the list shows "Piano 2" first, still with index 1.
                       std::vector<std::pair<PresetSortKey, int>> presets;
                       const int count = file.GetPresetCount();
                       for (int i = 0; i < count; ++i)
                       {
                           auto* preset = file.GetPreset(i);
                           if (!preset)
                               continue;
                           presets.push_back({{preset->Name, preset->Bank, preset->PresetNum}, i});
                       }
                       // Stable, so presets equal in name, bank and number stay in file order.
                       std::stable_sort(presets.begin(), presets.end(),
                                        [](const auto& a, const auto& b)
                                        { return presetListOrder(a.first, b.first); });
                       std::vector<CompoundElement> items;
                       for (const auto& [key, index] : presets)
                       {
                           auto element =
                               item(CompoundElement::INSTRUMENT, key.name, Sample::SF2_FILE, path);
                           element.addr.preset = index;
                           items.push_back(std::move(element));
                       }
                       return items;
                   });
}

std::vector<CompoundElement> listSF2Samples(const std::filesystem::path& path)
{
    return withSF2(path,
                   [&](sf2::File& file)
                   {
                       std::vector<CompoundElement> items;
                       const int count = file.GetSampleCount();
                       for (int i = 0; i < count; ++i)
                       {
                           // A null sample still gets an item, with an empty name, whereas a null
                           // preset is skipped in the preset listing.
                           auto* sample = file.GetSample(i);
                           auto element = item(CompoundElement::SAMPLE, sample ? sample->Name : "",
                                               Sample::SF2_FILE, path);
                           element.addr.region = i;
                           items.push_back(std::move(element));
                       }
                       return items;
                   });
}

std::vector<CompoundElement> listSFZContents(const std::filesystem::path& path)
{
    namespace fs = std::filesystem;
    // Added before parsing, so the instrument item is there even when no sample is found.
    std::vector<CompoundElement> items{item(CompoundElement::INSTRUMENT,
                                            infrastructure::pathToUtf8(path.stem()),
                                            Sample::SFZ_FILE, path)};
    sfz_support::SFZParser parser;
    const auto document = parser.parse(path);
    // Each existing file once, in path order, however many regions name it or how.
    std::set<fs::path> samplePaths;
    for (const auto& header : document)
    {
        if (header.type != sfz_support::SFZParser::Header::region &&
            header.type != sfz_support::SFZParser::Header::group)
            continue;
        for (const auto& opcode : header.opcodes)
        {
            if (opcode.key != "sample")
                continue;
            auto value = opcode.value;
            // On systems where a backslash is an ordinary file name character, the path would
            // otherwise not split into folders.
            std::replace(value.begin(), value.end(), '\\', '/');
            // Normalising lets the set see different spellings as one file: for an SFZ in /kits,
            // "a/../kick.wav" and "kick.wav" both become /kits/kick.wav. An absolute sample path
            // replaces the parent folder.
            const auto candidate =
                (path.parent_path() / std::filesystem::path(value)).lexically_normal();
            // A sample path the file system cannot resolve is left out like a missing one.
            std::error_code ec;
            if (fs::exists(candidate, ec) && !ec)
                samplePaths.insert(candidate);
        }
    }
    // These items address the sample file itself, not the SFZ, so they need no region index.
    for (const auto& sample : samplePaths)
        items.push_back(item(CompoundElement::SAMPLE, infrastructure::pathToUtf8(sample.filename()),
                             infrastructure::extensionMatches(sample, ".flac") ? Sample::FLAC_FILE
                                                                               : Sample::WAV_FILE,
                             sample));
    return items;
}

std::vector<CompoundElement> listGIGContents(const std::filesystem::path& path)
{
    if (const auto problem = gigStructureProblem(path))
    {
        CompoundElement error;
        error.type = CompoundElement::ERROR;
        error.name = "Error loading GIG file";
        error.emsg = *problem;
        return {error};
    }
    try
    {
        // An exception part way through discards the items gathered so far; the caller gets the
        // error item alone.
        return listGIGItems(path);
    }
    catch (const RIFF::Exception& e)
    {
        CompoundElement error;
        error.type = CompoundElement::ERROR;
        error.name = "Error loading GIG file";
        error.emsg = e.Message;
        return {error};
    }
}

std::vector<CompoundElement> listGIGItems(const std::filesystem::path& path)
{
    RIFF::File riff(infrastructure::pathToUtf8(path));
    gig::File file(&riff);
    std::vector<CompoundElement> items;
    std::int32_t number = 0;
    for (auto* instrument = file.GetFirstInstrument(); instrument;
         instrument = file.GetNextInstrument(), ++number)
    {
        // The fallback name counts from one while the stored index counts from zero: an unnamed
        // first instrument is "Instrument 1" with preset 0.
        auto name = instrument->pInfo ? instrument->pInfo->Name
                                      : "Instrument " + std::to_string(number + 1);
        auto element = item(CompoundElement::INSTRUMENT, std::move(name), Sample::GIG_FILE, path);
        element.addr.preset = number;
        items.push_back(std::move(element));
    }
    // Samples are numbered separately from instruments: two instruments and three samples give
    // presets 0 and 1, then regions 0 to 2.
    number = 0;
    for (auto* sample = file.GetFirstSample(); sample; sample = file.GetNextSample(), ++number)
    {
        auto name = sample->pInfo ? sample->pInfo->Name : "Sample " + std::to_string(number + 1);
        auto element = item(CompoundElement::SAMPLE, std::move(name), Sample::GIG_FILE, path);
        element.addr.region = number;
        items.push_back(std::move(element));
    }
    return items;
}

std::vector<CompoundElement> listEXSSamples(const std::filesystem::path& path)
{
    std::vector<CompoundElement> items;
    // The qualifier selects the reader's function in the enclosing namespace; without it the call
    // would find this function itself.
    for (const auto& entry : sample::listEXSSamples(path))
    {
        auto element = item(CompoundElement::SAMPLE, entry.name, Sample::EXS_FILE, path);
        element.addr.region = entry.index;
        items.push_back(std::move(element));
    }
    return items;
}

std::vector<CompoundElement> listMultisampleContents(const std::filesystem::path& path)
{
    int error = 0;
    // The deleter closes the archive on every way out and is not called when opening gave null.
    std::unique_ptr<zip_t, decltype(&zip_close)> archive(
        zip_open(infrastructure::pathToUtf8(path).c_str(), ZIP_RDONLY, &error), &zip_close);
    if (!archive)
        return {};
    std::vector<CompoundElement> items;
    const auto entries = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < entries; ++i)
    {
        const auto name = zipEntryName(archive.get(), static_cast<zip_uint64_t>(i));
        if (!name)
            continue;
        const std::string& entryName = *name;
        // Going through u8string makes the path read the name as UTF-8 rather than in the
        // platform's narrow encoding.
        if (!isSingleSampleName(
                std::filesystem::path(std::u8string(entryName.begin(), entryName.end()))))
            continue;
        auto element = item(CompoundElement::SAMPLE, entryName, Sample::MULTISAMPLE_FILE, path);
        element.addr.md5sum = "no-md5-for-multisample";
        // The index within the zip, counting skipped entries too: if entry 0 is not audio and
        // entry 1 is "a.wav", the first item has region 1.
        element.addr.region = static_cast<std::int32_t>(i);
        items.push_back(std::move(element));
    }
    return items;
}
} // namespace klvn::sample::compound
