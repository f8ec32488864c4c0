/*
 * The importers of instrument banks and archives, for the engine's load requests: SF2 files, GIG
 * files, EXS instruments and multisample archives. Each imports into the selected part and answers
 * true when it added at least one zone; every failure is reported to the user by the importer
 * itself.
 *
 * Threads: the serialization thread, engine mutex held, audio stopped.
 */
#pragma once

#include <filesystem>

namespace klvn::engine
{
class Engine;
}

namespace klvn::sample
{
/// Preset `presetIndex` of the file, or every preset when negative.
bool importSF2(const std::filesystem::path& path, engine::Engine& engine, int presetIndex);
/// Instrument `instrumentIndex` of the file, or every instrument when negative.
bool importGIG(const std::filesystem::path& path, engine::Engine& engine, int instrumentIndex);
/// A zip archive of "multisample.xml" and WAV files.
bool importMultisample(const std::filesystem::path& path, engine::Engine& engine);
/// An EXS instrument file.
bool importEXS(const std::filesystem::path& path, engine::Engine& engine);
} // namespace klvn::sample
