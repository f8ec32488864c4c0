/*
 * The samples a save of a part or of the multi carries: gathering them, refusing a save whose
 * sample files have gone, and turning samples that live inside another file (an SF2, GIG, EXS,
 * multisample or monolith entry) into WAV files of their own, so that a monolith or a collect
 * folder can carry them whole.
 *
 * Exported samples are written to "klvn_multi_samples" in the temporary folder, loaded through
 * the sample manager, and recorded as address overrides (the contained sample's identity ->
 * the WAV's sample and address), so that the document of the save names the WAV file. The
 * caller deletes the temporary files and clears the overrides when the save is done.
 *
 * Threads: serialization thread, engine mutex held.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "patch_io/PatchIO.h"
#include "sample/Sample.h"
#include "sample/SampleID.h"

namespace klvn::patch_io
{
/// Shared references to the samples of a save, by identity; never copies of audio.
using SampleCollection =
    std::unordered_map<SampleID, std::shared_ptr<sample::Sample>, SampleID::hash>;

/// "klvn_multi_samples" in the engine's temporary folder, where contained samples are exported.
std::filesystem::path exportFolder(engine::Engine& engine);

/// Drops the samples nothing holds, then gathers every sample of the sample manager (`part`
/// below 0: the multi) or each distinct sample the part's zones use.
SampleCollection collectSamplesUsedBy(engine::Engine& engine, std::int16_t part);

/// True when the save may go on: style NO_SAMPLES always; otherwise when no gathered sample
/// was missing at load time and no single-file sample's file has gone (container files are not
/// examined). Else reports "Missing Sample Files" naming the first 8 paths in path order and
/// answers false.
bool checkSampleFilesPresent(engine::Engine& engine, std::int16_t part, SaveStyles style);

/// `gathered` (from collectSamplesUsedBy) with every container sample replaced by the sample of
/// its exported WAV file (see exportSubSampleToWav). Appends every file it tried to write to
/// `temporaryFiles`. Throws std::filesystem::filesystem_error when the temporary folder cannot be
/// made.
SampleCollection
collectSamplesWithExportedSubSamples(engine::Engine& engine, const SampleCollection& gathered,
                                     std::vector<std::filesystem::path>& temporaryFiles);

/// Writes the frames of contained sample `s` (identity `id`) as "<container stem> subsamp
/// <indices>.wav" (the indices of 0 or more joined by "_"; a name already used by this save
/// gets " 2", " 3", ... before ".wav"), loads it, puts its sample into `collection` and
/// records the override from `id`. Returns the file's path, or an empty path when it could not
/// be written (the sample then stays out; nothing is reported). `taken` holds the paths this
/// save already wrote.
std::filesystem::path exportSubSampleToWav(engine::Engine& engine, SampleCollection& collection,
                                           const SampleID& id, const sample::Sample& s,
                                           const std::vector<std::filesystem::path>& taken);
} // namespace klvn::patch_io
