// Loading an instrument: the two load operations, reload detection, clearing the previous
// instrument and the order of the steps that finish a load.
#include "tamsel/dsp/FlexEnvelope.h"
#include "tamsel/files/FilePool.h"
#include "tamsel/midi/MidiState.h"
#include "tamsel/synth/SynthImpl.h"
#include "tamsel/synth/SynthLog.h"

#include <bitset>
#include <exception>
#include <system_error>

namespace sfz
{
bool Synth::loadSfzFile(const std::filesystem::path& path)
{
    return impl_->loadInstrument(path, std::nullopt);
}

bool Synth::loadSfzString(const std::filesystem::path& path, std::string_view text)
{
    return impl_->loadInstrument(path, text);
}

bool Synth::instrumentFileChanged() const
{
    return instrumentFileWatch().changed();
}

// Watches each file the last parse read, so an edit to an included file counts as a change as
// well. The reference time is empty after clear() until a load reaches finalizeLoad().
FileWatch Synth::instrumentFileWatch() const
{
    const Impl& impl = *impl_;
    return FileWatch(impl.includedFilePaths(), impl.instrumentModificationTime,
                     FileWatch::Rule::Newer);
}

// The parser calls back into this object while it reads, and those callbacks fill the layers.
// Since prepareLoad() has already cleared the previous instrument, a failed load does not bring it
// back.
bool Synth::Impl::loadInstrument(const std::filesystem::path& path,
                                 std::optional<std::string_view> text)
{
    try
    {
        prepareLoad(path);
        if (text)
        {
            parser.readText(path, *text);
        }
        else
        {
            // With an error code, canonical() reports a missing file without throwing, and the
            // path is then tried as given.
            std::error_code error;
            auto canonical = std::filesystem::canonical(path, error);
            parser.readFile(error ? path : canonical);
        }

        if (layers.empty())
        {
            synthLog(logging::Level::error) << "[tamsel] Loading failed\n";
            parser.reset();
            resources.getFilePool().clear();
            return false;
        }
        finalizeLoad();
        return true;
    }
    catch (const std::exception& exception)
    {
        // Out of memory or a file-system failure half-way: nothing of the instrument is kept.
        synthLog(logging::Level::error) << "[tamsel] Loading failed: " << exception.what() << '\n';
        // The cleanup can throw too, as clear() builds the main output's buses again; the inner
        // handler keeps that from reaching the caller.
        try
        {
            clear();
            parser.reset();
            resources.getFilePool().clear();
        }
        catch (const std::exception&)
        {
        }
        return false;
    }
}

void Synth::Impl::prepareLoad(const std::filesystem::path& path)
{
    const std::string pathText = path.string();
    // Only the exact text counts: "a/b.sfz" followed by "a/./b.sfz" is a new load, not a reload.
    reloading = pathText == lastLoadPath;

    // A reload keeps the labels of the previous load; the new parse replaces them in place.
    auto previousCCLabels = std::move(ccLabels);
    auto previousCCLabelIndex = std::move(ccLabelIndex);
    auto previousKeyLabels = std::move(keyLabels);
    auto previousKeyLabelIndex = std::move(keyLabelIndex);

    // This empties the label lists and their indexes, which is why both were moved out first, in
    // pairs so that they stay in step.
    clear();

    if (reloading)
    {
        ccLabels = std::move(previousCCLabels);
        ccLabelIndex = std::move(previousCCLabelIndex);
        keyLabels = std::move(previousKeyLabels);
        keyLabelIndex = std::move(previousKeyLabelIndex);
        // Leaving here skips emptying the file pool and resetting the controller defaults;
        // finalizeLoad() later drops the files that are no longer requested.
        return;
    }

    FilePool& filePool = resources.getFilePool();
    filePool.waitForPendingLoads();
    filePool.clear();
    resetDefaultCCValues();
    lastLoadPath = pathText;
}

// Order matters: pending loads end and voices let go of their regions before any layer is
// destroyed. The dispatch lists hold plain pointers to layers that `layers` owns, so they are
// emptied before it.
void Synth::Impl::clear()
{
    FilePool& filePool = resources.getFilePool();
    filePool.waitForPendingLoads();
    voiceManager.reset();

    for (auto& list : lastKeyswitchLayers)
        list.clear();
    for (auto& list : downKeyswitchLayers)
        list.clear();
    for (auto& list : upKeyswitchLayers)
        list.clear();
    previousKeyswitchLayers.clear();
    for (auto& list : noteLayers)
        list.clear();
    for (auto& list : controllerLayers)
        list.clear();

    // Points at a set of the current load, so it must not outlive regionSets.
    currentSet_ = nullptr;
    regionSets.clear();
    layers.clear();

    resources.clear();

    rootPath.clear();
    numGroups = 0;
    numMasters = 0;
    numEffectHeaders = 0;
    numOutputs = 1;
    noteOffset = 0;
    octaveOffset = 0;
    hasCurrentKeyswitch = false;
    defaultPath.clear();
    image.clear();

    MidiState& midiState = resources.getMidiState();
    midiState.clearNotes();
    midiState.collapseEvents();

    filePool.setWholeFilesInMemory(false);

    ccLabels.clear();
    ccLabelIndex.clear();
    keyLabels.clear();
    keyLabelIndex.clear();
    keyswitchLabels.clear();
    keyswitchLabelIndex.clear();
    usedControllers.reset();
    pedalControllerSlots.reset();
    keySlots.reset();
    lastKeyswitchSlots.reset();
    changedControllers.reset();
    changedControllersLastCycle.reset();

    globalOpcodes.clear();
    masterOpcodes.clear();
    groupOpcodes.clear();
    unknownOpcodes.clear();
    unknownOpcodeSet.clear();

    instrumentModificationTime.reset();
    playheadMoved = false;

    effectBuses.clear();
    // Output 0 exists even with no instrument loaded, matching numOutputs = 1.
    ensureOutputBuses(0);
}

void Synth::Impl::finalizeLoad()
{
    FilePool& filePool = resources.getFilePool();
    filePool.setSampleRoot(parser.baseDirectory());
    // In C++20 u8string() yields char8_t, so the bytes are copied one by one; rootPath is UTF-8 on
    // every platform.
    const auto root = parser.baseDirectory().u8string();
    rootPath.assign(root.begin(), root.end());

    purgeFlexShapeCurves();

    absl::flat_hash_map<FileId, std::int64_t> preloadOffsets;
    finalizeRegions(preloadOffsets);

    // On a reload the pool still holds the earlier files. The preloads must run between this call
    // and dropUnrequestedFiles(), which would otherwise find none of them requested.
    if (reloading)
        filePool.beginReuseScan();
    for (const auto& [fileId, offset] : preloadOffsets)
        filePool.preloadHead(fileId, static_cast<std::uint32_t>(offset));
    if (reloading)
        filePool.dropUnrequestedFiles();

    std::bitset<config::numCCs> regionControllers;
    addDefaultControllerConnections(regionControllers);

    instrumentModificationTime = FileWatch::newestTime(includedFilePaths());

    applySettingsPerVoice();
    // Takes an index, not a count: with numOutputs at 3, the highest output is 2.
    ensureOutputBuses(numOutputs - 1);

    setupModMatrix();
    fillSlotSets(regionControllers);
}

std::vector<std::filesystem::path> Synth::Impl::includedFilePaths() const
{
    // Copies the paths, so the result stays valid when the parser is reset or reads again.
    const auto& files = parser.includedFiles();
    return std::vector<std::filesystem::path>(files.begin(), files.end());
}
} // namespace sfz
