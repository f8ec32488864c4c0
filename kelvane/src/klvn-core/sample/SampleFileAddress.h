/*
 * klvn::sample::Sample::SampleFileAddress: where a sample comes from. `path` is the file to open
 * (the sample file itself, or the container holding it); the three indices pick an item inside a
 * container (-1 when not used).
 *
 * Stored form: {"type": stored type name, "path": UTF-8 text, "md5sum", "preset", "instrument",
 * "region"}. Reading starts from the defaults and keeps the default of every absent member; an
 * unknown type name or a member of the wrong JSON type throws.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace klvn::sample
{
namespace Sample
{
/// File type numbers; their stored names are those of `sampleFileTypeName`.
enum SampleFileType : std::int32_t
{
    WAV_FILE = 0,
    SF2_FILE = 1,
    SFZ_FILE = 2,
    FLAC_FILE = 3,
    MP3_FILE = 4,
    OPUS_FILE = 5,
    AIFF_FILE = 6,
    MULTISAMPLE_FILE = 7,
    GIG_FILE = 8,
    EXS_FILE = 9,
    KLVN_MONOLITH = 10
};

struct SampleFileAddress
{
    std::int32_t type{WAV_FILE};
    std::filesystem::path path;
    std::string md5sum;
    std::int32_t preset{-1};
    std::int32_t instrument{-1};
    std::int32_t region{-1};

    bool operator==(const SampleFileAddress&) const = default;
};

/// "wav", "sf2", ... "klvn"; "err" for a number outside the table.
std::string_view sampleFileTypeName(std::int32_t type) noexcept;
std::optional<std::int32_t> sampleFileTypeFromName(std::string_view name) noexcept;
} // namespace Sample
} // namespace klvn::sample
