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
#include <memory>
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

    // ---- Frames ---------------------------------------------------------------------------------
    // One buffer per channel (at most two), each with 8 zero frames before the first and after
    // the last, so that interpolating readers may look a few frames past either end.

    static constexpr std::uint32_t frameMargin{8};
    /// 0: the channels hold 16-bit frames; 1: float frames.
    std::int32_t dataFormat{1};
    std::uint8_t channels{0};
    std::uint32_t sampleRate{1};

    /// The first frame of channel `c`, or null when the channel has none in that format.
    float* getFloatChannelData(int c) const noexcept
    {
        return validChannel(c) && dataFormat == 1 && floatChannels[c]
                   ? floatChannels[c].get() + frameMargin
                   : nullptr;
    }
    std::int16_t* getInt16ChannelData(int c) const noexcept
    {
        return validChannel(c) && dataFormat == 0 && int16Channels[c]
                   ? int16Channels[c].get() + frameMargin
                   : nullptr;
    }
    /// Replaces channel `c` by `frames` zero frames of that format. False for a channel outside
    /// 0..1.
    bool allocateFloatChannel(int c, std::uint32_t frames)
    {
        if (!validChannel(c))
            return false;
        int16Channels[c].reset();
        floatChannels[c] = std::make_unique<float[]>(frames + 2 * frameMargin);
        dataFormat = 1;
        return true;
    }
    bool allocateInt16Channel(int c, std::uint32_t frames)
    {
        if (!validChannel(c))
            return false;
        floatChannels[c].reset();
        int16Channels[c] = std::make_unique<std::int16_t[]>(frames + 2 * frameMargin);
        dataFormat = 0;
        return true;
    }

  private:
    static bool validChannel(int c) noexcept { return c == 0 || c == 1; }
    std::unique_ptr<float[]> floatChannels[2];
    std::unique_ptr<std::int16_t[]> int16Channels[2];
};
} // namespace klvn::sample
