/*
 * Saving and loading parts and multis, and the start-up patch.
 *
 * Part files (".klp") hold one part's document with the addresses of its samples, multi files
 * (".klm") the engine state document; both in the container of PatchFile.h. Styles: samples by
 * path, collected into "<file stem> Samples" beside the file (stored relative to it), or
 * embedded (a monolith). Collected and embedded saves carry each sample that lives inside
 * another file (SF2, GIG, EXS, multisample, monolith) as a WAV file of its own, never the whole
 * container; a sample that cannot be exported so refuses the save. Loads resolve relative paths
 * against the file's folder and embedded samples from the file itself; samples that are gone load
 * as missing.
 *
 * Threads: serialization thread, engine mutex held. Each operation reports its own failures to
 * the user; operations of this area that are not built yet raise
 * `klvn::engine::NotYetAvailable`, which the message boundary reports.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "sample/compound/CompoundElement.h"

namespace klvn::engine
{
class Engine;
}

namespace klvn::patch_io
{
/// How a part or multi is saved; the editor's save menus use the same numbers.
enum SaveStyles : std::int32_t
{
    NO_SAMPLES = 0,      // the patch file refers to its samples by path
    COLLECT_SAMPLES = 1, // the samples are copied next to the patch file
    AS_MONOLITH = 2,     // the samples are embedded in the patch file
    SFZ_EXPORT = 3,      // an SFZ file and a samples folder (parts only)
    ONLY_COLLECT = 4     // copy the samples into a folder, write no patch
};

/// Writes all 16 parts to a multi file in style 0, 1, 2 or 4 (4 only collects the samples into
/// the folder `path`, made when absent). The file is replaced whole or not at all. Collecting
/// never overwrites a different file of a sample's name and refuses two samples of one file
/// name. Reports its own failures; false when nothing (or, for 4, not every sample, or no
/// sample at all) was written.
bool saveMulti(const std::filesystem::path& path, engine::Engine& engine, SaveStyles style);
/// Writes one part in style 0, 1, 2 or 4, then names the part after the file and records its
/// path (sent to the editor; the caller sends the part's new names). A part outside 0..15 is
/// refused silently.
bool savePart(const std::filesystem::path& path, engine::Engine& engine, std::int16_t part,
              SaveStyles style);

/// Loads a multi file and replaces the engine state with the audio stopped. The file is read
/// and checked first: one that cannot be read is reported ("Unable to load Multi") and answers
/// false with nothing changed. A document that fails while it is read is reported and leaves
/// the engine as it was.
bool loadMulti(const std::filesystem::path& path, engine::Engine& engine);
/// Loads a part file into `part` the same way ("Unable to load Part").
bool loadPartInto(const std::filesystem::path& path, engine::Engine& engine, std::int16_t part);
/// Loads part `partInFile` of a multi file into `targetPart` ("Unable to load Part" on failure,
/// "The multi has no part N" for a part the multi does not hold).
bool loadPartFromMultiInto(const std::filesystem::path& path, std::int16_t partInFile,
                           engine::Engine& engine, std::int16_t targetPart);
/// What a part or multi file holds, for the sample browser: "Part: <name>" for a part file;
/// "Full Multi" and "Part <n>: <name>" for each active part of a multi; then each embedded
/// sample by its file name. A file that cannot be read ends the list with an error element
/// "Unable to read file". Reads the names from the stored document without building parts, so
/// it may run on any thread.
std::vector<sample::compound::CompoundElement>
listFileContentsForBrowser(const std::filesystem::path& path);

/// Replaces the engine with the built-in state `name` ("InitSampler.dat", "InitSamplerMulti.dat"
/// or "InitSynth.dat") with the audio stopped, then names the multi and the parts after it.
/// False, with nothing changed, for any other name.
bool initFromResourceBundle(engine::Engine& engine, const std::string& name);

/// Loads the user's start-up patch when one is stored (user default "startupPatchPath") and
/// answers whether a path was stored. With no user defaults, or an empty path, nothing happens
/// and the answer is false. A stored patch that is not a part or multi file, is a folder or a
/// link, or does not load is reported ("Startup Patch Unavailable"), the setting cleared and
/// the empty one-part sampler loaded.
bool loadStartupPatch(engine::Engine& engine);
} // namespace klvn::patch_io
