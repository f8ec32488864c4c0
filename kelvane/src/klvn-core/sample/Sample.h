/*
 * klvn::sample::Sample: one loaded sample, held through shared references. Every holder (the
 * sample manager, zones, voices, the clipboard) keeps it loaded while it holds the reference.
 *
 * This record carries what the engine reads of a sample: its length, its display name, whether
 * it is a placeholder for a file that was not found, where it came from and the file's own
 * mapping and loop metadata, each with a presence flag. The audio data and its readers belong to
 * the sample manager.
 *
 * klvn::sample::Sample::SampleFileAddress: where a sample comes from. `path` is the file to open
 * (the sample file itself, or the container holding it); the three indices pick an item inside a
 * container (-1 when not used).
 *
 * Stored form of an address: {"type": stored type name, "path": UTF-8 text, "md5sum", "preset",
 * "instrument", "region"}. Reading starts from the defaults and keeps the default of every absent
 * member; an unknown type name or a member of the wrong JSON type throws.
 *
 * Threads: the fields are written while the sample is loaded (before it is shared) and only read
 * afterwards, so any thread that holds a reference may read them.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace klvn::sample
{
struct Sample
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
    static std::string_view sampleFileTypeName(std::int32_t type) noexcept;
    static std::optional<std::int32_t> sampleFileTypeFromName(std::string_view name) noexcept;

    /// What the file itself says about the sample; each value counts only with its flag set.
    struct Metadata
    {
        bool rootKeyPresent{false};
        std::uint8_t rootKey{60};
        float fineTuneCents{0.f};
        bool keyRangePresent{false};
        std::uint8_t keyLow{0}, keyHigh{127};
        bool velocityRangePresent{false};
        std::uint8_t velocityLow{0}, velocityHigh{127};
        bool loopPresent{false};
        std::uint32_t loopStart{0}, loopEnd{0};
    };

    /// Frames per channel.
    std::uint32_t frameCount{0};
    std::string displayName;
    /// Set on the placeholder that stands for a file that was not found.
    bool isMissing{false};
    SampleFileAddress fileAddress;
    Metadata meta;
};
} // namespace klvn::sample
