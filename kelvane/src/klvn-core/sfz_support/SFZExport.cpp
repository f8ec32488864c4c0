/*
 * Writes one part of the patch as an SFZ text file, with copies of its samples in a folder beside
 * it. The order is fixed: check that the samples are present, create the folder, copy the files
 * while building a table from sample ID to copy, then build the text, which looks up each zone's
 * sample in that table. The text stays in memory until every zone has succeeded, so a failure on
 * the way writes no SFZ file, though samples already copied remain. Most failures are reported to
 * the client before false is returned.
 */
#include "sfz_support/SFZExport.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Patch.h"
#include "engine/Zone.h"
#include "infrastructure/PathText.h"
#include "file_saves/SaveTarget.h"
#include "messaging/MessageController.h"
#include "sample/Sample.h"
#include "sample/SampleFileExport.h"
#include "sample/SampleManager.h"
#include "sample/SubSampleName.h"

namespace klvn::sfz_support
{
namespace fs = std::filesystem;
using infrastructure::pathToUtf8;

namespace
{
void reportExportError(engine::Engine& engine, const std::string& title, const std::string& text)
{
    engine.messageController->reportErrorToClient(title, text);
}

// The part's samples that are gone: placeholders of missing files, and sample files (not
// containers) that no longer exist. Reports them as one "Missing Sample Files" error.
bool checkExportSamplesPresent(engine::Engine& engine, int partIndex)
{
    // The index is used unchecked here and in collectExportSamples; exportSFZ tests its range
    // before calling either.
    const auto& part = *engine.patch->parts[static_cast<std::size_t>(partIndex)];
    std::set<fs::path> missing;
    for (const auto& id : part.getSamplesUsedByPart())
    {
        const auto s = engine.sampleManager->getSample(id);
        if (!s)
            missing.insert(infrastructure::pathFromUtf8Text(id.to_string()));
        else if (sample::sampleFileIsGone(*s))
            missing.insert(s->getSampleFileAddress().path);
    }
    // `missing` is a set of paths, so a file used by several samples is listed once.
    if (missing.empty())
        return true;
    reportExportError(engine, "Missing Sample Files",
                      sample::missingSampleFilesText(
                          "export part " + std::to_string(partIndex + 1) + " as SFZ", missing));
    return false;
}

// Copies every sample of the part into `folder` under its own file name (samples inside
// containers as WAV files first) and maps each sample to its copy; nothing when a copy failed
// (reported).
std::optional<SampleRemapTable> collectExportSamples(const fs::path& folder, engine::Engine& engine,
                                                     int partIndex)
{
    const auto& part = *engine.patch->parts[static_cast<std::size_t>(partIndex)];
    std::map<fs::path, std::vector<SampleID>> sources; // ascending path order
    std::vector<fs::path> temporaries;
    const auto tempFolder = sample::exportFolderOf(fs::temp_directory_path(), &engine);
    std::optional<SampleRemapTable> result;
    // Every return below this point must call this, or the temporary WAV files stay behind.
    // Removal uses the error-code form, so a file that cannot be deleted does not turn the export
    // into an exception.
    auto cleanUp = [&]
    {
        for (const auto& t : temporaries)
        {
            std::error_code ec;
            fs::remove(t, ec);
        }
        if (!temporaries.empty())
            sample::removeFolderIfEmpty(tempFolder);
    };
    for (const auto& id : part.getSamplesUsedByPart())
    {
        const auto s = engine.sampleManager->getSample(id);
        if (!s)
            continue;
        const auto address = s->getSampleFileAddress();
        if (!sample::isContainerSample(s->type))
        {
            // Several sample IDs can share one path. Grouping them by path means the file is
            // copied once and does not collide with its own name further down.
            sources[address.path].push_back(id);
            continue;
        }
        // A sample inside a container has no file of its own to copy, so it is written out as a
        // WAV and from then on treated like any other source.
        const auto name = sample::subSampleExportName(*s);
        std::error_code ec;
        fs::create_directories(tempFolder, ec);
        const auto wav = tempFolder / infrastructure::pathFromUtf8Text(name + ".wav");
        if (ec || !sample::writeSampleAsWav(*s, wav))
        {
            reportExportError(engine, "Unable to copy sample",
                              "Unable to write " + pathToUtf8(wav) +
                                  (ec ? "\n" + ec.message() : std::string()));
            cleanUp();
            return std::nullopt;
        }
        temporaries.push_back(wav);
        sources[wav].push_back(id);
    }
    SampleRemapTable table;
    std::set<fs::path> names;
    for (const auto& [source, ids] : sources)
    {
        const auto name = source.filename();
        // The copies share one flat folder, so "a/kick.wav" and "b/kick.wav" would land on the
        // same target and the second would overwrite the first. The export stops instead.
        if (!names.insert(name).second)
        {
            reportExportError(engine, "Unable to copy sample",
                              "Your patch has two samples with the same filename ('" +
                                  pathToUtf8(name) +
                                  "' with different paths. This is currently unsupported for "
                                  "collect mode and needs fixing soonish!");
            cleanUp();
            return std::nullopt;
        }
        const auto target = folder / name;
        std::error_code ec;
        // True when the sample already is the file in the target folder, for example when a patch
        // that uses exported samples is exported again to the same place; copying a file onto
        // itself would fail. An error here, such as a target that does not exist yet, gives false
        // and leads to the copy.
        if (!fs::equivalent(source, target, ec))
        {
            ec.clear();
            fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
            if (ec)
            {
                reportExportError(engine, "Unable to copy sample", ec.message());
                cleanUp();
                return std::nullopt;
            }
        }
        for (const auto& id : ids)
            table.emplace(id, target);
    }
    cleanUp();
    result = std::move(table);
    return result;
}

// Seconds as the envelope line writes them, from a stored normalised stage value.
std::string envelopeSeconds(float stored)
{
    // The stored value maps exponentially to milliseconds, then to seconds: 0 gives practically
    // nothing and is written "0.0", 0.5 gives "0.222" and 1 gives "25.000".
    const double t =
        (std::exp(static_cast<double>(stored) * 9.4335641860962 + 0.6931471824646) - 2.0) / 1000.0;
    if (t < 0.000001)
        return "0.0";
    return fmt::format("{:.3f}", t);
}

// A zone name inside a line comment: line ends and other control characters would start new
// lines of SFZ text, so they become spaces.
std::string commentSafe(std::string name)
{
    // The cast matters: where char is signed, the bytes of a UTF-8 name above 0x7F are negative
    // and would all pass the "< 0x20" test, turning accented letters into spaces.
    for (auto& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    return name;
}

// Turns a SaveError into a client report and a false result; other exception types pass through to
// the caller.
bool writeWhole(engine::Engine& engine, const fs::path& path, const std::string& text)
{
    try
    {
        file_saves::saveFile(path, text, file_saves::SpecialFiles::refuse);
        return true;
    }
    catch (const file_saves::SaveError& e)
    {
        reportExportError(engine, "Unable to write file", pathToUtf8(path) + "\n" + e.what());
        return false;
    }
}
} // namespace

bool exportSFZ(const fs::path& requested, engine::Engine& engine, std::int16_t partIndex)
{
    std::error_code absoluteError;
    // Made absolute so that the parent folder is never empty for a bare name like "Kit.sfz"; both
    // the sample folder and the relative sample paths are built from it. If that fails, the path
    // is used as given.
    auto path = fs::absolute(requested, absoluteError);
    if (absoluteError)
        path = requested;
    path = path.lexically_normal();
    // The one refusal that sends no report to the client.
    if (partIndex < 0 || partIndex >= engine::Engine::numParts)
        return false;
    // Runs before anything is created, so a part with missing samples leaves no empty folder
    // behind.
    if (!checkExportSamplesPresent(engine, partIndex))
        return false;

    // "Kit.sfz" gets the folder "Kit Samples" next to it. create_directories accepts one that
    // already exists, so a repeated export reuses it.
    auto folderName = path.stem();
    folderName += " Samples";
    const auto samplesFolder = path.parent_path() / folderName;
    std::error_code ec;
    fs::create_directories(samplesFolder, ec);
    if (ec)
    {
        reportExportError(engine, "Unable to create directory",
                          pathToUtf8(samplesFolder) + "\n" + ec.message());
        return false;
    }
    const auto remap = collectExportSamples(samplesFolder, engine, partIndex);
    if (!remap)
        return false;

    const auto& part = *engine.patch->parts[static_cast<std::size_t>(partIndex)];
    std::ostringstream out;
    out << "// SFZ exported from Kelvane\n";
    for (const auto& group : part.groups)
    {
        out << "\n<group>\n";
        for (const auto& zonePointer : group->zones)
        {
            const auto& zone = *zonePointer;
            const int variants = static_cast<int>(
                std::count_if(zone.variantData.variants.begin(), zone.variantData.variants.end(),
                              [](const auto& v) { return v.active; }));
            // A region names a single sample, so a zone with no active variant or with several
            // ends the whole export; it is not skipped.
            if (variants != 1)
            {
                reportExportError(engine, "SFZ Export Error",
                                  variants == 0
                                      ? "Zones with no samples are not yet supported in SFZ export"
                                      : "Zones multiple variants are not yet supported in SFZ "
                                        "export");
                return false;
            }
            const auto& m = zone.mapping;
            const auto& eg = zone.egStorage[0];
            const auto& v = zone.variantData.variants[0];
            out << "\n<region>\n";
            out << "// zone name: " << commentSafe(zone.getName()) << "\n";
            out << "lokey=" << m.keyboardRange.keyStart << " hikey=" << m.keyboardRange.keyEnd
                << "\n";
            out << "pitch_keycenter=" << m.rootKey << "\n";
            out << "lovel=" << m.velocityRange.velStart << " hivel=" << m.velocityRange.velEnd
                << "\n";
            // Pan, pitch offset and tracking are scaled by 100 for SFZ: a pan of 0.5 becomes 50,
            // an offset of 0.25 becomes 25 cents and full tracking of 1 becomes 100. The amplitude
            // is written unscaled.
            out << "volume=" << m.amplitude << " pan=" << m.pan * 100.f
                << " pitch=" << m.pitchOffset * 100.f << " pitch_keytrack=" << m.tracking * 100.f
                << "\n";
            // Delay, attack, hold, decay and release are times and go through the seconds
            // conversion. Sustain is a level, written as a percentage, so 0.5 becomes 50.
            out << "ampeg_delay=" << envelopeSeconds(eg.delay)
                << " ampeg_attack=" << envelopeSeconds(eg.attack)
                << " ampeg_hold=" << envelopeSeconds(eg.hold)
                << " ampeg_decay=" << envelopeSeconds(eg.decay)
                << " ampeg_sustain=" << eg.sustain * 100.f
                << " ampeg_release=" << envelopeSeconds(eg.release) << "\n";
            const auto copy = remap->find(v.sampleID);
            // An ID has no entry if the sample manager did not return its sample during the copy
            // step.
            if (copy == remap->end())
            {
                reportExportError(engine, "SFZ Export Error",
                                  "Can't remap " + v.sampleID.to_string());
                return false;
            }
            // Relative to the SFZ file's own folder, so the file and its sample folder can be
            // moved together.
            out << "sample=" << pathToUtf8(copy->second.lexically_relative(path.parent_path()))
                << "\n";
            // `endSample` is the frame after the last one played, while SFZ's "end" names the last
            // frame itself: 48000 is written as 47999.
            out << "offset=" << v.startSample << " end=" << v.endSample - 1 << "\n";
            // SFZ names the last frame of the loop; the zone holds the frame after it (and
            // without an end of its own the loop runs to the end of the play range).
            const auto loopEnd = (v.endLoop >= 0 ? v.endLoop : v.endSample) - 1;
            // Mode 1 is written as loop_sustain and every other mode as loop_continuous. With
            // `endLoop` at -1 and `endSample` at 48000 the loop end is 47999; with `endLoop` at
            // 24000 it is 23999.
            if (v.loopActive)
                out << (v.loopMode == 1 ? "loop_mode=loop_sustain " : "loop_mode=loop_continuous ")
                    << "loop_start=" << v.startLoop << " loop_end=" << loopEnd << "\n";
            else
                out << "loop_mode=no_loop\n";
        }
    }
    return writeWhole(engine, path, out.str());
}
} // namespace klvn::sfz_support
