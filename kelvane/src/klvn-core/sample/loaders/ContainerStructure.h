/*
 * Structural checks of SF2 and GIG files before the SF2 and GIG library parses them. The library
 * allocates what a chunk header declares and trusts every index, so a hostile file makes it read
 * past its tables or ask for gigabytes. Both checks walk the whole RIFF tree: every chunk lies
 * within its parent. For SF2 files, the INFO, sdta and pdta lists and the nine preset-data chunks
 * are there with whole records, and every index one record holds into another table (bags,
 * generators, modulators, instruments, samples, stereo links) is in range; for GIG files the wave
 * pool table fits and every wave has its format (with a frame size) and its data.
 *
 * The checks of a file on disk read its chunk headers and tables, not its sample data, and never
 * map it: a file that cannot be read as it was sized (it changed while it was checked) is "the
 * file cannot be read".
 *
 * Threads: any.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace klvn::sample
{
/// Why the bytes are not a sound RIFF tree (every chunk, and every chunk of every LIST, inside its
/// parent, at most 32 lists deep) with the form type given, or nothing when they are.
std::optional<std::string> riffTreeProblem(const std::uint8_t* data, std::size_t size,
                                           const char* formType);
/// Why the file is not a sound GIG file (a sound RIFF tree of form "DLS "), or nothing.
std::optional<std::string> gigStructureProblem(const std::filesystem::path& path);

/// Why the file is not a sound SF2 file, or nothing when it is.
std::optional<std::string> sf2StructureProblem(const std::filesystem::path& path);
std::optional<std::string> sf2StructureProblem(const std::uint8_t* data, std::size_t size);

/// One preset header of an SF2 file: its name (the 20 bytes up to the first zero byte) and its
/// bank and preset numbers.
struct SF2PresetHeader
{
    std::string name;
    int bank{0};
    int program{0};
};
/// The preset headers of a sound SF2 file in file order without the closing record, numbered as
/// the SF2 importer numbers presets; nothing but `problem` (why the file is not a sound SF2
/// file) when it is not one.
std::vector<SF2PresetHeader> sf2PresetHeaders(const std::filesystem::path& path,
                                              std::string& problem);
} // namespace klvn::sample
