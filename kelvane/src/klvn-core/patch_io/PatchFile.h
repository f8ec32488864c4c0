/*
 * The chunks of the sampler's part (".klp") and multi (".klm") files: a RIFF file of form `KLVN`
 * holding the manifest `klmf` ({"type":"part"|"multi","version":"1"}), for a monolith the list
 * `klsm` (a `klsp` chunk with the JSON array of the embedded files' paths in ascending order,
 * then a `klsl` list with one `klsf` name chunk and one `klsm` content chunk per path), and the
 * data chunk `kldt` with the msgpack document.
 *
 * Readers take the last chunk of an id and the first list of a type; other chunks are ignored.
 * Every failure of the container is a `sample::riff::RiffError`.
 *
 * Threads: the caller's; nothing is shared.
 */
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sample/RiffTree.h"

namespace klvn::patch_io
{
using sample::riff::RiffError;

inline constexpr std::uint32_t formKLVN{sample::riff::fourCC("KLVN")};
inline constexpr std::uint32_t manifestId{sample::riff::fourCC("klmf")};
inline constexpr std::uint32_t dataId{sample::riff::fourCC("kldt")};
inline constexpr std::uint32_t samplesListType{sample::riff::fourCC("klsm")};
inline constexpr std::uint32_t samplePathsId{sample::riff::fourCC("klsp")};
inline constexpr std::uint32_t sampleFilesListType{sample::riff::fourCC("klsl")};
inline constexpr std::uint32_t sampleFileNameId{sample::riff::fourCC("klsf")};
inline constexpr std::uint32_t sampleFileDataId{sample::riff::fourCC("klsm")};

/// Patch files larger than this are refused when read (far beyond any real patch).
inline constexpr std::uint64_t maxPatchFileBytes{std::uint64_t{1} << 32};

/// One file to embed: its path (the key the document uses) and its bytes.
struct EmbeddedFile
{
    std::filesystem::path path;
    std::string bytes;
};

/// The whole file: manifest of `type` ("part" or "multi"), the embedded files when `monolith`
/// (sorted by path, each path once), and the data chunk. Throws RiffError.
std::string buildPatchFile(std::string_view type, std::string_view data, bool monolith,
                           std::vector<EmbeddedFile> embedded);

/// What a loader takes out of a patch file.
struct PatchFileContents
{
    std::map<std::string, std::string> manifest;
    std::string data;
    std::vector<std::filesystem::path> embeddedPaths;
};

/// Reads the three parts of a file held in `bytes`. Throws RiffError ("File has no KLVN manifest
/// chunk", "File has no KLVN data chunk", "Monolith sample list has no paths chunk", or the
/// container's own text) or the JSON library's error for a manifest or path list that is not
/// the JSON it must be.
PatchFileContents readPatchFile(std::string_view bytes);

/// The name and bytes of embedded file `index` of a parsed file; RiffError when there is none
/// or the list is damaged.
std::pair<std::string, std::string_view> embeddedFile(const sample::riff::Parsed& root,
                                                      std::size_t index);
} // namespace klvn::patch_io
