/*
 * Export of one part as an SFZ file with a folder of its samples.
 *
 * Threads: serialization thread, engine mutex held. Reports its own failures; raises
 * `klvn::engine::NotYetAvailable` until the exporter is built.
 */
#pragma once

#include <cstdint>
#include <filesystem>

namespace klvn::engine
{
class Engine;
}

namespace klvn::sfz_support
{
void exportSFZ(const std::filesystem::path& path, engine::Engine& engine, std::int16_t part);
} // namespace klvn::sfz_support
