/*
 * Gathers the samples a save carries, checks that their files still exist, and turns those inside
 * container files into WAV files. The check gathers its own collection, while the export takes one
 * from the caller and builds a new one, leaving the given one unchanged. Exporting also changes
 * the engine's sample manager: each WAV is loaded into it and an override is stored there, and
 * both outlast the call. The caller's list of temporary files doubles as the list of names in use,
 * so one list has to serve the whole save.
 */
#include "patch_io/SampleGathering.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <system_error>

#include "engine/Engine.h"
#include "engine/Part.h"
#include "engine/Patch.h"
#include "infrastructure/PathText.h"
#include "infrastructure/PlatformPaths.h"
#include "messaging/MessageController.h"
#include "sample/SampleFileExport.h"
#include "sample/SampleManager.h"
#include "sample/SubSampleName.h"

namespace klvn::patch_io
{
namespace
{
namespace fs = std::filesystem;
using infrastructure::pathToUtf8;

std::string whatIsSaved(std::int16_t part)
{
    // Parts count from 0 in code and from 1 in messages: part 0 reads "part 1", and a negative
    // part means the multi.
    return part < 0 ? std::string("the multi") : "part " + std::to_string(part + 1);
}

std::string actionOf(SaveStyles style, std::int16_t part)
{
    const auto what = whatIsSaved(part);
    switch (style)
    {
    case COLLECT_SAMPLES:
        return "save " + what + " with collected samples";
    case AS_MONOLITH:
        return "save " + what + " as a monolith";
    case SFZ_EXPORT:
        return "export " + what + " as SFZ";
    case ONLY_COLLECT:
        return "collect the samples for " + what;
    default:
        return "save " + what;
    }
}

// "<stem> subsamp <indices>.wav", made unique among the files this save wrote.
fs::path exportPathFor(const fs::path& folder, const sample::Sample& s,
                       const std::vector<fs::path>& taken)
{
    const auto name = sample::subSampleExportName(s);
    auto path = folder / infrastructure::pathFromUtf8Text(name + ".wav");
    // Only `taken` is consulted, not the disk. With "A.wav" and "A 2.wav" taken, n reaches 3 and
    // "A 3.wav" is used.
    for (int n = 2; std::find(taken.begin(), taken.end(), path) != taken.end(); ++n)
        path = folder / infrastructure::pathFromUtf8Text(name + " " + std::to_string(n) + ".wav");
    return path;
}

} // namespace

fs::path exportFolder(engine::Engine& engine)
{
    const auto& files = engine.serviceEntryPoints().options.userDataFileSystem;
    return sample::exportFolderOf(files ? files->temporaryDirectory() : fs::temp_directory_path(),
                                  &engine);
}

SampleCollection collectSamplesUsedBy(engine::Engine& engine, std::int16_t part)
{
    SampleCollection collection;
    auto& manager = *engine.sampleManager;
    manager.purgeUnreferencedSamples();
    if (part < 0)
    {
        // Held while the map is walked and released on return.
        std::lock_guard guard(manager.sampleMutex);
        for (const auto& [id, s] : manager.samples)
            if (s)
                collection.emplace(id, s);
        return collection;
    }
    // Guards the index below; a part past the last gives an empty collection, not an error.
    if (part >= engine::Engine::numParts)
        return collection;
    for (const auto& id :
         engine.patch->parts[static_cast<std::size_t>(part)]->getSamplesUsedByPart())
        if (auto s = manager.getSample(id))
            collection.emplace(id, std::move(s));
    return collection;
}

bool checkSampleFilesPresent(engine::Engine& engine, std::int16_t part, SaveStyles style)
{
    if (style == NO_SAMPLES)
        return true;
    // A set names a file once however many samples share it, and keeps the paths sorted for the
    // message.
    std::set<fs::path> missing;
    for (const auto& [id, s] : collectSamplesUsedBy(engine, part))
        if (sample::sampleFileIsGone(*s))
            missing.insert(s->getSampleFileAddress().path);
    if (missing.empty())
        return true;
    engine.messageController->reportErrorToClient(
        "Missing Sample Files", sample::missingSampleFilesText(actionOf(style, part), missing),
        "src/klvn-core/patch_io/patch_io", 0);
    return false;
}

SampleCollection collectSamplesWithExportedSubSamples(engine::Engine& engine,
                                                      const SampleCollection& gathered,
                                                      std::vector<fs::path>& temporaryFiles)
{
    SampleCollection result;
    // Identity order, so that the names made unique are the same on every save.
    std::vector<SampleID> ids;
    for (const auto& [id, s] : gathered)
        ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    for (const auto& id : ids)
    {
        const auto& s = gathered.at(id);
        if (!sample::isContainerSample(s->type))
        {
            result.emplace(id, s);
            continue;
        }
        const auto path = exportSubSampleToWav(engine, result, id, *s, temporaryFiles);
        // Added before the next sample is exported, so that its name is seen as taken.
        temporaryFiles.push_back(path);
    }
    return result;
}

fs::path exportSubSampleToWav(engine::Engine& engine, SampleCollection& collection,
                              const SampleID& id, const sample::Sample& s,
                              const std::vector<fs::path>& taken)
{
    const auto folder = exportFolder(engine);
    fs::create_directories(folder);
    const auto path = exportPathFor(folder, s, taken);
    if (!sample::writeSampleAsWav(s, path))
    {
        // The error code overload keeps a failed removal of a partial file from throwing.
        std::error_code ec;
        fs::remove(path, ec);
        return {};
    }
    auto& manager = *engine.sampleManager;
    if (const auto loaded = manager.loadSampleByPath(path))
        if (auto exported = manager.getSample(*loaded))
        {
            // The address is read before `exported` is moved from below. Assigning replaces an
            // override that an earlier save left for the same identity.
            manager.saveAddressOverrides.insert_or_assign(
                id, std::make_pair(*loaded, exported->getSampleFileAddress()));
            collection.emplace(*loaded, std::move(exported));
        }
    // Returned even when the WAV could not be loaded, so that the caller can still delete it.
    return path;
}
} // namespace klvn::patch_io
