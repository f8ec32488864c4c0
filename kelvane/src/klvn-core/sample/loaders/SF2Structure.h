/*
 * A structural check of an SF2 file before the SF2 library parses it: the RIFF chunks lie within
 * their parents, the INFO, sdta and pdta lists and the nine preset-data chunks are there with
 * whole records, and every index one record holds into another table (bags, generators,
 * modulators, instruments, samples, stereo links) is in range. The library trusts all of these
 * and reads past its tables or dereferences missing chunks when they are wrong.
 *
 * Threads: any; reads the file through a read-only mapping.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace klvn::sample
{
/// Why the file is not a sound SF2 file, or nothing when it is.
std::optional<std::string> sf2StructureProblem(const std::filesystem::path& path);
std::optional<std::string> sf2StructureProblem(const std::uint8_t* data, std::size_t size);
} // namespace klvn::sample
