/*
 * Export of one part as an SFZ file with a folder of copies of its samples ("<name> Samples"
 * beside the file). Each group becomes a <group> header and each zone a <region> with its key
 * and velocity range, root key, level, pan, pitch, amplitude envelope, sample, play range and
 * loop; nothing else of the part is written.
 *
 * The text is written to a temporary file beside the target and moved over it only when it was
 * written whole, so a failed export never leaves a truncated file and never touches an existing
 * one.
 *
 * Threads: serialization thread, engine mutex held. Reports its own failures.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <unordered_map>

#include "sample/SampleID.h"

namespace klvn::engine
{
class Engine;
}

namespace klvn::sfz_support
{
/// Each sample of a part and the path of its copy.
using SampleRemapTable = std::unordered_map<SampleID, std::filesystem::path, SampleID::hash>;

/// Writes part `part` (0..15) to `path`; true when the SFZ file was written. Every false result
/// has been reported to the user.
bool exportSFZ(const std::filesystem::path& path, engine::Engine& engine, std::int16_t part);
} // namespace klvn::sfz_support
