/*
 * Listings of the loadable items inside container files, for the sample browser, drag and drop
 * and the prompt that asks which instrument of a multi-instrument file to load.
 *
 * Each call opens, reads and closes its file and keeps nothing. SF2 failures give one ERROR item;
 * an unreadable multisample archive gives an empty list; GIG errors are raised to the caller.
 *
 * Threads: the caller's (the editor's user-interface thread).
 */
#pragma once

#include <filesystem>
#include <vector>

#include "sample/compound/CompoundElement.h"

namespace klvn::sample::compound
{
/// Natural order of names (case-sensitive), then the lower bank, then the lower preset number.
struct PresetSortKey
{
    std::string name;
    int bank{0};
    int presetNumber{0};
};
bool presetListOrder(const PresetSortKey& a, const PresetSortKey& b) noexcept;

std::vector<CompoundElement> listSF2Presets(const std::filesystem::path& path);
std::vector<CompoundElement> listSF2Samples(const std::filesystem::path& path);
/// The instrument item for the whole file, then each existing sample file that a region or group
/// names, once, in path order (FLAC files as type 3, the rest as WAV). Missing samples are left
/// out; parse problems are logged; a file-system failure other than "not found" is raised.
std::vector<CompoundElement> listSFZContents(const std::filesystem::path& path);
/// A file libgig cannot read gives one ERROR item "Error loading GIG file" with its message.
std::vector<CompoundElement> listGIGContents(const std::filesystem::path& path);
/// One sample item per sample record of the EXS reader, region = the record's position; an
/// unreadable file lists nothing.
std::vector<CompoundElement> listEXSSamples(const std::filesystem::path& path);
std::vector<CompoundElement> listMultisampleContents(const std::filesystem::path& path);
} // namespace klvn::sample::compound
