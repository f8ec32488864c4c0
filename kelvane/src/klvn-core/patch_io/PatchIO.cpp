#include "patch_io/PatchIO.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <stdexcept>

#include <fmt/format.h>
#include <tao/json/msgpack/to_string.hpp>
#include <tao/json/value.hpp>

#include "engine/MacroValueFlush.h"
#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Patch.h"
#include "engine/Zone.h"
#include "infrastructure/PathText.h"
#include "messaging/MessageController.h"
#include "modulation/ModulationShared.h"
#include "patch_io/PatchFile.h"
#include "patch_io/SampleGathering.h"
#include "sample/SampleFileExport.h"
#include "sample/SampleManager.h"
#include "selection/SelectionManager.h"
#include "json/EngineState.h"
#include "json_records/JsonRules.h"
#include "json/PartJson.h"
#include "json/PartNamesJson.h"
#include "json/RoutingTableJson.h"
#include "json_records/SampleFileAddressJson.h"
#include "json_records/SampleIDJson.h"
#include "json_records/StreamContext.h"
#include "utils/Logging.h"

namespace klvn::patch_io
{
namespace
{
namespace fs = std::filesystem;
using infrastructure::pathToUtf8;
using Address = sample::Sample::SampleFileAddress;

constexpr const char* here = "src/klvn-core/patch_io/patch_io";

void report(engine::Engine& engine, std::string_view title, std::string_view text)
{
    engine.messageController->reportErrorToClient(title, text, here, 0);
}

bool validPart(std::int16_t part) noexcept
{
    return part >= 0 && part < engine::Engine::numParts;
}

// Single audio files, which a collect folder or a monolith can carry whole.
bool isSingleAudioFile(const Address& a) noexcept
{
    using S = sample::Sample;
    switch (a.type)
    {
    case S::WAV_FILE:
    case S::FLAC_FILE:
    case S::MP3_FILE:
    case S::AIFF_FILE:
    case S::OPUS_FILE:
        return true;
    default:
        return false;
    }
}

// The files that carry the saved samples whole, by path (each once, in path order) with the
// address of a sample stored in it: single audio files as they lie, samples inside other files
// as the WAV files they are exported to first (whose paths `temporaries` keeps, and whose address
// overrides make the saved document name them). False after reporting, under `title`, a
// contained sample that could not be exported: the save would otherwise name its container,
// which it does not carry.
bool gatherSampleFiles(engine::Engine& engine, std::int16_t part,
                       std::vector<fs::path>& temporaries, std::map<fs::path, Address>& files,
                       std::string_view title)
{
    const auto gathered = collectSamplesUsedBy(engine, part);
    for (const auto& [id, s] : collectSamplesWithExportedSubSamples(engine, gathered, temporaries))
    {
        auto address = s->getSampleFileAddress();
        files.try_emplace(address.path, std::move(address));
    }
    const auto& overrides = engine.sampleManager->saveAddressOverrides;
    for (const auto& [id, s] : gathered)
        if (sample::isContainerSample(s->type) && !overrides.contains(id))
        {
            report(engine, title,
                   pathToUtf8(s->getSampleFileAddress().path) +
                       "\nA sample inside this file could not be written as a WAV file");
            return false;
        }
    return true;
}

// Copies the files of the saved samples into `folder`, which exists, each under its own name. A
// file already there with the same content stays; one of other content is never overwritten: the
// copying is refused instead, as it is for two samples of one file name. The document of a save
// that goes on names the copies through the relative save prefix. The number of files the folder
// holds for the save, or nothing after a report.
std::optional<std::size_t> copySamplesToFolder(engine::Engine& engine, const fs::path& folder,
                                               std::int16_t part,
                                               std::vector<fs::path>& temporaries)
{
    constexpr std::string_view title = "Unable to copy sample";
    std::map<fs::path, Address> files;
    if (!gatherSampleFiles(engine, part, temporaries, files, title))
        return std::nullopt;
    std::set<fs::path> names;
    for (const auto& [file, address] : files)
        if (!names.insert(file.filename()).second)
        {
            report(engine, title,
                   "Your patch has two samples with the same filename ('" +
                       pathToUtf8(file.filename()) +
                       "' with different paths. This is currently unsupported for collect mode "
                       "and needs fixing soonish!");
            return std::nullopt;
        }
    for (const auto& [source, address] : files)
    {
        const auto target = folder / source.filename();
        try
        {
            if (fs::exists(target) && fs::equivalent(target, source))
                continue;
            const auto bytes = sample::riff::readFile(source);
            if (fs::exists(target))
            {
                if (sample::riff::readFile(target) == bytes)
                    continue;
                report(engine, title,
                       pathToUtf8(target) + "\nA different file of that name is already there");
                return std::nullopt;
            }
            sample::riff::writeFileAtomically(target, bytes);
        }
        catch (const std::exception& e)
        {
            report(engine, title, pathToUtf8(source) + "\n" + e.what());
            return std::nullopt;
        }
    }
    return files.size();
}

// Creates `folder` with its parents; an existing folder is used as it is. The error's text when
// there is no folder afterwards.
std::optional<std::string> makeFolder(const fs::path& folder)
{
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!ec && fs::is_directory(folder, ec))
        return std::nullopt;
    return ec ? ec.message() : std::string("Not a directory");
}

// The files a monolith embeds, each path once: the saved samples, those inside other files
// exported to WAV files first (whose temporary paths `scope` deletes at its end). False after
// reporting a sample that is not one whole file or a file that cannot be read.
bool gatherEmbeddedFiles(engine::Engine& engine, std::int16_t part,
                         std::vector<fs::path>& temporaries, std::vector<EmbeddedFile>& files)
{
    std::map<fs::path, Address> paths;
    if (!gatherSampleFiles(engine, part, temporaries, paths, "Unable to add sample to monolith"))
        return false;
    for (const auto& [path, address] : paths)
        if (!isSingleAudioFile(address))
        {
            report(engine, "Unable to add multifile to monolith",
                   "Monoliths currently only support single file (wav, flac, aiff, etc...)");
            return false;
        }
    for (const auto& [path, address] : paths)
    {
        try
        {
            files.push_back({path, sample::riff::readFile(path)});
            if (files.back().bytes.empty())
                throw std::runtime_error("Could not read file");
        }
        catch (const std::exception& e)
        {
            report(engine, "Unable to add sample to monolith", pathToUtf8(path) + "\n" + e.what());
            return false;
        }
    }
    return true;
}

// The sample manager's save settings and the stream reason for one save; all put back on every
// exit.
struct SaveScope
{
    SaveScope(engine::Engine& e, json::StreamReason reason) : engine(e), streamReason(reason)
    {
        engine.sampleManager->saveAddressOverrides.clear();
        engine.sampleManager->clearRelativeSavePrefix();
    }
    ~SaveScope()
    {
        engine.sampleManager->saveAddressOverrides.clear();
        engine.sampleManager->clearRelativeSavePrefix();
        for (const auto& file : temporaries)
        {
            std::error_code ec;
            if (!file.empty())
                fs::remove(file, ec);
        }
        if (!temporaries.empty())
            sample::removeFolderIfEmpty(exportFolder(engine));
    }
    engine::Engine& engine;
    json::ScopedStreamReason streamReason;
    /// Files written for this save only (samples exported from other files).
    std::vector<fs::path> temporaries;
};

fs::path collectFolderFor(const fs::path& file)
{
    return file.parent_path() / (pathToUtf8(file.stem()) + " Samples");
}

// A save with collected samples: the samples go to "<stem> Samples" beside `file`, and the
// document about to be written names them there. False after a report.
bool collectBeside(engine::Engine& engine, const fs::path& file, std::int16_t part,
                   SaveScope& scope)
{
    const auto folder = collectFolderFor(file);
    if (const auto error = makeFolder(folder))
    {
        report(engine, "Unable to create collect dir",
               "Unable to create collect directory: " + pathToUtf8(folder) + " " + *error);
        return false;
    }
    if (!copySamplesToFolder(engine, folder, part, scope.temporaries))
        return false;
    engine.sampleManager->setRelativeSavePrefix(folder.filename());
    return true;
}

// The collect-only style: the samples of `part` (-1: the multi) are copied into `folder`, and no
// patch file is written. False after a report, also when there was nothing to copy.
bool collectSamplesOnly(engine::Engine& engine, const fs::path& folder, std::int16_t part)
{
    if (!checkSampleFilesPresent(engine, part, ONLY_COLLECT))
        return false;
    if (const auto error = makeFolder(folder))
    {
        report(engine, "Unable to create directory", pathToUtf8(folder) + "\n" + *error);
        return false;
    }
    SaveScope scope(engine, json::streamContext().reason);
    const auto copied = copySamplesToFolder(engine, folder, part, scope.temporaries);
    if (copied && *copied == 0)
        report(engine, "No Samples Collected", "No samples were saved to " + pathToUtf8(folder));
    return copied && *copied > 0;
}

void setPartName(engine::Part& part, std::string_view name)
{
    json::storePartName(part.names, name);
}

// The part document of a part file: the part's own record, which (streamed for a part) carries
// the addresses of its samples.
std::string partFileData(engine::Engine& engine, std::int16_t part)
{
    json::ScopedStreamReason reason(json::StreamReason::PART);
    return tao::json::msgpack::to_string(
        json::partToJson(*engine.patch->parts[static_cast<std::size_t>(part)]));
}

void writePatch(engine::Engine& engine, const fs::path& path, std::string_view type,
                std::string_view data, bool monolith, std::vector<EmbeddedFile> files)
{
    sample::riff::writeFileAtomically(path, buildPatchFile(type, data, monolith, std::move(files)));
    (void)engine;
}

// ---- Loading ------------------------------------------------------------------------------------

struct LoadedFile
{
    PatchFileContents contents;
    fs::path path;
};

std::optional<LoadedFile> readPatchFileAt(const fs::path& path, std::string& error)
{
    try
    {
        LoadedFile f{readPatchFile(sample::riff::readFile(path, maxPatchFileBytes)), path};
        return f;
    }
    catch (const std::exception& e)
    {
        error = e.what();
        return std::nullopt;
    }
}

// Runs `half` with the audio thread kept out of the engine, the pause raised and lowered on the
// side that holds the audio side: at once when no process call can run, else at the next block
// boundary with a restart after it.
void runWithAudioStopped(engine::Engine& engine, std::function<void(engine::Engine&)> half)
{
    auto& controller = *engine.messageController;
    auto* target = &engine;
    controller.stopAudioThreadThenRunOnSerial(
        [target, half = std::move(half)](const engine::Engine&)
        {
            half(*target);
            target->messageController->restartAudioThreadFromSerial();
        });
}

// Binds the sample manager to the file being read for the time of one load.
struct LoadScope
{
    LoadScope(engine::Engine& e, const LoadedFile& file) : engine(e)
    {
        auto& sm = *engine.sampleManager;
        sm.relativeRoot = file.path.parent_path();
        sm.clearRelativeSavePrefix();
        if (!file.contents.embeddedPaths.empty())
            sm.setMonolithBinding(file.path, file.contents.embeddedPaths);
    }
    ~LoadScope()
    {
        engine.sampleManager->clearRelativeSavePrefix();
        engine.sampleManager->clearMonolithBinding();
    }
    engine::Engine& engine;
};

// Replaces part `target` by `document` (a part record) with the samples it lists; on a
// failure everything stays as it was and the failure is passed on.
void replacePart(engine::Engine& engine, std::int16_t target, const tao::json::value& document)
{
    json::ScopedStreamReason reason(json::StreamReason::PART);
    json::replacePartFromJson(document, engine, target);
    engine.onPartConfigurationUpdated();
    engine.purgeUnreferencedSamples();
}

void setPartPath(engine::Engine& engine, std::int16_t part, const fs::path& path, bool monolith)
{
    auto& paths = engine.selectionManager->patchPaths[static_cast<std::size_t>(part) + 1];
    paths.path = pathToUtf8(path);
    paths.monolith = monolith;
    engine.selectionManager->sendPatchPathsToClient(engine);
}

bool partFileLoad(const fs::path& path, engine::Engine& engine, std::int16_t targetPart,
                  std::int16_t sourcePart)
{
    const char* title = "Unable to load Part";
    if (!validPart(targetPart))
    {
        report(engine, title, fmt::format("There is no part {}", targetPart + 1));
        return false;
    }
    std::string error;
    auto file = readPatchFileAt(path, error);
    if (!file)
    {
        report(engine, title, pathToUtf8(path) + "\n" + error);
        return false;
    }
    runWithAudioStopped(
        engine,
        [file = std::move(*file), targetPart, sourcePart, title](engine::Engine& e)
        {
            try
            {
                LoadScope scope(e, file);
                auto document = json::parseStream(file.contents.data, true);
                if (sourcePart >= 0)
                {
                    const auto& parts = document.at("patch").at("parts").get_array();
                    if (static_cast<std::size_t>(sourcePart) >= parts.size())
                        throw std::runtime_error(
                            fmt::format("The multi has no part {}", sourcePart + 1));
                    // The entry is read as a stand-alone part of the multi's version, whose
                    // samples (the multi's) join those already loaded.
                    auto entry = parts[static_cast<std::size_t>(sourcePart)];
                    (void)entry.get_object();
                    entry["streamedForPart"] = true;
                    entry["streamingVersion"] =
                        json::numberOr<std::uint64_t>(document, "streamingVersion", 0);
                    entry.get_object().erase("samplesUsedByPart");
                    if (const auto* sm = document.find("sampleManager"); sm && !sm->is_null())
                        if (const auto* addresses = sm->find("sampleAddresses"))
                            entry["samplesUsedByPart"] = *addresses;
                    replacePart(e, targetPart, entry);
                    e.selectionManager->clearPartPath(targetPart);
                    e.selectionManager->sendPatchPathsToClient(e);
                }
                else
                {
                    replacePart(e, targetPart, document);
                    setPartName(*e.patch->parts[static_cast<std::size_t>(targetPart)],
                                pathToUtf8(file.path.stem()));
                    setPartPath(e, targetPart, file.path, !file.contents.embeddedPaths.empty());
                }
                // The full refresh carries the part's new names.
                e.sendFullRefreshToClient();
            }
            catch (const std::exception& ex)
            {
                report(e, title, ex.what());
            }
        });
    return true;
}

// A multi file's data must hold an engine document with its patch. The engine reader takes a
// missing patch for an engine without parts and would empty every part, so a part document
// (or any other object) in a multi file is refused before the engine is touched.
void checkMultiDocument(const tao::json::value& document)
{
    const auto* patch = document.is_object() ? document.find("patch") : nullptr;
    if (patch && patch->is_object())
        return;
    if (document.is_object() && document.find("groups"))
        throw std::runtime_error("The file holds a part, not a multi");
    throw std::runtime_error("The file holds no multi");
}

// After a multi load: the other-tab selections are those from before the load, and the part
// selected before stays selected when the loaded multi has it active.
void restoreSelectionAfterMultiLoad(engine::Engine& engine,
                                    const std::map<std::string, std::string>& tabs,
                                    std::int16_t selectedPart)
{
    auto& selection = *engine.selectionManager;
    engine.otherTabSelections = tabs;
    selection.sendOtherTabSelectionToClient(engine);
    if (selectedPart != selection.selectedPart && validPart(selectedPart) &&
        engine.patch->parts[static_cast<std::size_t>(selectedPart)]->configuration.active)
        selection.selectPart(engine, selectedPart);
}

// ---- Built-in states ----------------------------------------------------------------------------

// The sixteen parts of a built-in state, part n on channel n; `active` says which play.
tao::json::value builtInParts(bool allActive)
{
    tao::json::value parts = tao::json::empty_array;
    for (int p = 0; p < engine::Engine::numParts; ++p)
        parts.get_array().push_back(
            tao::json::value{{"config", {{"a", allActive || p == 0}, {"c", p}}},
                             {"groups", tao::json::empty_array}});
    return parts;
}

// The plucked saw of the synthesizer state: one zone without samples whose generator runs
// through a filter that the second envelope opens. A stored slot without "isActive" reads as
// switched off, so both slots say that they play.
tao::json::value pluckedSawGroup()
{
    const auto zeros = [](int n)
    {
        tao::json::value a = tao::json::empty_array;
        for (int i = 0; i < n; ++i)
            a.get_array().emplace_back(0.0);
        return a;
    };
    auto filterFloats = zeros(9);
    filterFloats.get_array()[0] = -9.950418;
    filterFloats.get_array()[2] = 0.707;
    tao::json::value zone{
        {"givenName", "Filtered Plucked Saw"},
        {"mappingData",
         {{"rootKey", 66},
          {"keyR", {{"ks", 0}, {"ke", 127}, {"fs", 0}, {"fe", 0}}},
          {"velR", {{"vs", 0}, {"ve", 127}, {"fs", 0}, {"fe", 0}}},
          {"pbUp", 2.0},
          {"pbDown", -2.0},
          {"tracking", 1.0},
          {"velocitySens", 1.0}}},
        {"processorStorage",
         tao::json::value::array({{{"type", "osc-ebwf"},
                                   {"isActive", true},
                                   {"isKeytracked", true},
                                   {"mix", 0.5},
                                   {"out", 0.5011872},
                                   {"floatParams", tao::json::value::array({0.0, 0.0, 0.5, 0.1, 1.0,
                                                                            0.0, 1.0, 0.0, 0.0})},
                                   {"intParams", tao::json::value::array({0, 1, 0, 1, 0})}},
                                  {{"type", "filt-cytomic"},
                                   {"isActive", true},
                                   {"mix", 1.0},
                                   {"out", 0.5011872},
                                   {"floatParams", std::move(filterFloats)},
                                   {"intParams", tao::json::value::array({0, 0, 0, 0, 0})}},
                                  tao::json::empty_object,
                                  tao::json::empty_object})},
        {"egs", tao::json::value::array({tao::json::empty_object,
                                         {{"d", 0.5699298}, {"s", 0.0}, {"r", 0.3557891}},
                                         tao::json::empty_object,
                                         tao::json::empty_object,
                                         tao::json::empty_object})}};
    // The second envelope opens the filter: row 0 raises its cutoff (float parameter 0 of slot 1).
    voice::modulation::VoiceRoutingTable routing;
    auto& row = routing.routes[0];
    row.active = true;
    row.source = modulation::shared::SourceIdentifier{modulation::shared::fourCharCode("zneg"),
                                                      modulation::shared::fourCharCode("eg2 "), 0};
    row.target = modulation::shared::TargetIdentifier{modulation::shared::fourCharCode("proc"),
                                                      modulation::shared::fourCharCode("fp 0"), 1};
    row.depth = 0.2810281f;
    zone["routingTable"] = json::routingTableToJson(routing);
    return tao::json::value{
        {"name", "New Group"},
        {"outputInfo", {{"amplitude", 1.0}, {"oversample", true}, {"velocitySensitivity", 0.6}}},
        {"zones", tao::json::value::array({std::move(zone)})}};
}

// The selection record of a built-in state, in the per-part array layout of its stream version:
// part 0 selected; in the synthesizer state its group and zone selected with the zone as lead.
tao::json::value builtInSelection(const std::string& name)
{
    const auto perPart = [](const tao::json::value& first, const tao::json::value& rest)
    {
        tao::json::value a = tao::json::empty_array;
        a.get_array().push_back(first);
        for (int p = 1; p < engine::Engine::numParts; ++p)
            a.get_array().push_back(rest);
        return a;
    };
    const tao::json::value none = tao::json::empty_array;
    const bool synth = name == "InitSynth.dat";
    const tao::json::value zone{{"p", 0}, {"g", 0}, {"z", 0}};
    const tao::json::value group{{"p", 0}, {"g", 0}, {"z", -1}};
    tao::json::value tabs = tao::json::empty_object;
    if (name == "InitSamplerMulti.dat")
        tabs = {{"main_screen", "multi"}, {"mixer_screen", "0"}, {"multi.group.output", "0"},
                {"multi.mapping", "1"},   {"multi.pgz", "part"}, {"multi.zone.output", "0"}};
    else if (synth)
        tabs = {{"main_screen", "multi"},    {"mixer_screen", "0"},   {"multi.group.lfo", "0"},
                {"multi.group.output", "0"}, {"multi.mapping", "1"},  {"multi.part.top", "0"},
                {"multi.pgz", "zone"},       {"multi.zone.lfo", "0"}, {"multi.zone.output", "0"}};
    return tao::json::value{
        {"selectedPart", 0},
        {"zones", perPart(synth ? tao::json::value::array({zone}) : none, none)},
        {"groups", perPart(synth ? tao::json::value::array({group}) : none, none)},
        {"dgroups", perPart(none, none)},
        {"leadZone", perPart(synth ? zone : tao::json::empty_object, tao::json::empty_object)},
        {"collapsedGroups", perPart(none, none)},
        {"tabs", std::move(tabs)}};
}

// The three states the plug-in carries, by resource name; none refers to a sample.
std::optional<tao::json::value> builtInState(const std::string& name)
{
    tao::json::value parts;
    std::uint64_t version = 0x20240818;
    if (name == "InitSampler.dat")
        parts = builtInParts(false);
    else if (name == "InitSamplerMulti.dat")
        parts = builtInParts(true);
    else if (name == "InitSynth.dat")
    {
        parts = builtInParts(false);
        parts.get_array()[0]["groups"] = tao::json::value::array({pluckedSawGroup()});
        version = 0x20250619;
    }
    else
        return std::nullopt;
    return tao::json::value{{"patch", {{"parts", std::move(parts)}}},
                            {"selectionManager", builtInSelection(name)},
                            {"streamingVersion", version}};
}

// After a built-in state: fresh path records named after the state, every part "Default Part"
// (part 0 "Synth" in the synthesizer state), all sent to the editor.
void applyInitStateNames(engine::Engine& engine, const std::string& name)
{
    auto& selection = *engine.selectionManager;
    selection.multiName = name == "InitSampler.dat"        ? "Init"
                          : name == "InitSamplerMulti.dat" ? "Init 16 Part"
                          : name == "InitSynth.dat"        ? "Init Synth"
                                                           : "Default Multi";
    selection.patchPaths.fill({});
    for (auto& part : engine.patch->parts)
        setPartName(*part, "Default Part");
    if (name == "InitSynth.dat")
        setPartName(*engine.patch->parts[0], "Synth");
    selection.sendPatchPathsToClient(engine);
    engine.sendFullRefreshToClient();
}
} // namespace

bool saveMulti(const fs::path& path, engine::Engine& engine, SaveStyles style)
{
    if (style == ONLY_COLLECT)
        return collectSamplesOnly(engine, path, -1);
    if (style != NO_SAMPLES && style != COLLECT_SAMPLES && style != AS_MONOLITH)
        return false;
    if (!checkSampleFilesPresent(engine, -1, style))
        return false;
    SaveScope scope(engine, json::StreamReason::MULTI);
    engine::flushMacroValuesBeforeStreaming(engine);
    std::vector<EmbeddedFile> files;
    if (style == COLLECT_SAMPLES && !collectBeside(engine, path, -1, scope))
        return false;
    if (style == AS_MONOLITH && !gatherEmbeddedFiles(engine, -1, scope.temporaries, files))
        return false;
    auto& selection = *engine.selectionManager;
    const auto previousName = selection.multiName;
    try
    {
        selection.multiName = pathToUtf8(path.stem());
        const auto data = tao::json::msgpack::to_string(json::engineStateToJson(engine));
        writePatch(engine, path, "multi", data, style == AS_MONOLITH, std::move(files));
    }
    catch (const std::exception& e)
    {
        selection.multiName = previousName;
        report(engine, "Exception saving Multi", pathToUtf8(path) + " threw " + e.what());
        return false;
    }
    selection.patchPaths[0] = {pathToUtf8(path), style == AS_MONOLITH};
    selection.sendPatchPathsToClient(engine);
    return true;
}

bool savePart(const fs::path& path, engine::Engine& engine, std::int16_t part, SaveStyles style)
{
    if (!validPart(part))
        return false;
    if (style == ONLY_COLLECT)
        return collectSamplesOnly(engine, path, part);
    if (style != NO_SAMPLES && style != COLLECT_SAMPLES && style != AS_MONOLITH)
        return false;
    if (!checkSampleFilesPresent(engine, part, style))
        return false;
    auto& target = *engine.patch->parts[static_cast<std::size_t>(part)];
    const auto names = target.names;
    SaveScope scope(engine, json::StreamReason::PART);
    engine::flushMacroValuesBeforeStreaming(engine);
    std::vector<EmbeddedFile> files;
    if (style == COLLECT_SAMPLES && !collectBeside(engine, path, part, scope))
        return false;
    if (style == AS_MONOLITH && !gatherEmbeddedFiles(engine, part, scope.temporaries, files))
        return false;
    try
    {
        setPartName(target, pathToUtf8(path.stem()));
        writePatch(engine, path, "part", partFileData(engine, part), style == AS_MONOLITH,
                   std::move(files));
    }
    catch (const std::exception& e)
    {
        target.names = names;
        report(engine, "Exception saving Part", pathToUtf8(path) + " threw " + e.what());
        return false;
    }
    setPartPath(engine, part, path, style == AS_MONOLITH);
    return true;
}

bool loadMulti(const fs::path& path, engine::Engine& engine)
{
    std::string error;
    auto file = readPatchFileAt(path, error);
    if (!file)
    {
        report(engine, "Unable to load Multi", pathToUtf8(path) + "\n" + error);
        return false;
    }
    // What the user was looking at stays: the editor's other tabs, and the selected part when
    // the loaded multi plays it.
    auto tabs = engine.otherTabSelections;
    const auto selectedPart = engine.selectionManager->selectedPart;
    runWithAudioStopped(
        engine,
        [file = std::move(*file), tabs = std::move(tabs), selectedPart](engine::Engine& e)
        {
            try
            {
                LoadScope scope(e, file);
                e.stopAllSounds();
                const auto document = json::parseStream(file.contents.data, true);
                checkMultiDocument(document);
                json::unstreamEngineState(e, document);
                auto& selection = *e.selectionManager;
                selection.multiName = pathToUtf8(file.path.stem());
                selection.patchPaths[0] = {pathToUtf8(file.path),
                                           !file.contents.embeddedPaths.empty()};
                selection.sendPatchPathsToClient(e);
            }
            catch (const std::exception& ex)
            {
                report(e, "Unable to load Multi", ex.what());
            }
            restoreSelectionAfterMultiLoad(e, tabs, selectedPart);
        });
    return true;
}

bool loadPartInto(const fs::path& path, engine::Engine& engine, std::int16_t part)
{
    return partFileLoad(path, engine, part, -1);
}

bool loadPartFromMultiInto(const fs::path& path, std::int16_t partInFile, engine::Engine& engine,
                           std::int16_t targetPart)
{
    if (partInFile < 0)
    {
        report(engine, "Unable to load Part",
               fmt::format("The multi has no part {}", partInFile + 1));
        return false;
    }
    return partFileLoad(path, engine, targetPart, partInFile);
}

std::vector<sample::compound::CompoundElement> listFileContentsForBrowser(const fs::path& path)
{
    using Element = sample::compound::CompoundElement;
    std::vector<Element> list;
    const auto element =
        [&](Element::Type type, std::string name, std::int32_t part, std::int32_t position)
    {
        Element e;
        e.type = type;
        e.name = std::move(name);
        e.addr.type = sample::Sample::KLVN_MONOLITH;
        e.addr.path = path;
        e.addr.preset = part;
        e.addr.instrument = -1;
        e.addr.region = position;
        list.push_back(std::move(e));
    };
    // A part's name as stored, read without building the part.
    const auto partName = [](const tao::json::value& part)
    {
        std::string name{"Default Part"};
        if (const auto* names = part.find("names"))
            json::readTextIfPresent(*names, "nm", name);
        return std::string(json::cutAtUtf8Boundary(name, 255));
    };
    try
    {
        auto extension = pathToUtf8(path.extension());
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const auto contents = readPatchFile(sample::riff::readFile(path, maxPatchFileBytes));
        const auto document = json::parseStream(contents.data, true);
        if (extension == ".klm")
        {
            const auto& parts = document.at("patch").at("parts").get_array();
            element(Element::INSTRUMENT, "Full Multi", -1, -1);
            for (std::size_t i = 0; i < parts.size() && i < engine::Engine::numParts; ++i)
            {
                if (parts[i].is_null())
                    continue;
                const auto* config = parts[i].find("config");
                if (config && json::flagOr(*config, "a", true))
                    element(Element::INSTRUMENT,
                            fmt::format("Part {}: {}", i + 1, partName(parts[i])),
                            static_cast<std::int32_t>(i), -1);
            }
        }
        else
        {
            element(Element::INSTRUMENT, "Part: " + partName(document), -1, -1);
        }
        for (std::size_t j = 0; j < contents.embeddedPaths.size(); ++j)
            element(Element::SAMPLE, pathToUtf8(contents.embeddedPaths[j].filename()), -1,
                    static_cast<std::int32_t>(j));
    }
    catch (const std::exception& e)
    {
        element(Element::ERROR, "Unable to read file", -1, -1);
        list.back().emsg = e.what();
    }
    return list;
}

bool initFromResourceBundle(engine::Engine& engine, const std::string& name)
{
    const auto document = builtInState(name);
    if (!document)
        return false;
    auto bytes = tao::json::msgpack::to_string(*document);
    runWithAudioStopped(engine,
                        [bytes = std::move(bytes), name](engine::Engine& e)
                        {
                            try
                            {
                                e.stopAllSounds();
                                json::unstreamEngineState(e, bytes, true);
                            }
                            catch (const std::exception& ex)
                            {
                                // The built-in states are part of the program: a failure here
                                // is a fault of this build, which the log keeps.
                                KLVN_LOG_WARNING(std::string("Built-in state ") + name +
                                                 " did not load: " + ex.what());
                                return;
                            }
                            applyInitStateNames(e, name);
                        });
    return true;
}

bool loadStartupPatch(engine::Engine& engine)
{
    if (!engine.defaultsProvider)
        return false;
    const auto stored = engine.defaultsProvider->getUserDefaultText(
        infrastructure::DefaultKeys::startupPatchPath, "", false);
    if (stored.empty())
        return false;
    const auto path = infrastructure::pathFromUtf8Text(stored);
    auto extension = pathToUtf8(path.extension());
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const bool multi = extension == ".klm";
    const bool part = extension == ".klp";
    std::error_code ec;
    const auto status = fs::symlink_status(path, ec);
    const bool usable = !ec && (multi || part) && fs::exists(status) && !fs::is_directory(status) &&
                        !fs::is_symlink(status);
    if (usable)
    {
        if (multi && loadMulti(path, engine))
            return true;
        if (part)
        {
            initFromResourceBundle(engine, "InitSampler.dat");
            if (loadPartInto(path, engine, 0))
                return true;
        }
    }
    report(engine, "Startup Patch Unavailable",
           "Unable to load startup patch '" + stored +
               "'. Starting with an empty engine and clearing the startup patch.");
    // An override (a test's or a host's) is cleared in memory; otherwise the file is rewritten.
    auto& defaults = *engine.defaultsProvider;
    if (defaults.isUserDefaultOverridden(infrastructure::DefaultKeys::startupPatchPath))
        defaults.setUserDefaultOverride(infrastructure::DefaultKeys::startupPatchPath, "");
    else
        defaults.updateUserDefault(infrastructure::DefaultKeys::startupPatchPath, "", 1);
    initFromResourceBundle(engine, "InitSampler.dat");
    return true;
}
} // namespace klvn::patch_io
