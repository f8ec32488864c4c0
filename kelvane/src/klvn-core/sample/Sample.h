/*
 * klvn::sample::Sample: one loaded sample, held through shared references. Every holder (the
 * sample manager, zones, voices, the clipboard) keeps it loaded while it holds the reference.
 *
 * The record holds the frames, one heap block per channel (at most two channels), with the facts
 * the rest of the sampler needs to play, show, save and find the sample again: file type, path,
 * digest, container indices, names, and the metadata the file carried. A channel of n frames is
 * one block of n + 16 elements, int16 or float by `dataFormat`: 8 zero elements, the n frames,
 * 8 zero elements, so interpolating readers may look 8 frames past either end without tests.
 * 8- and 16-bit sources stay int16; 24- and 32-bit integers and floating sources become float.
 * Decoded floating frames are cleaned as they are stored: a NaN or infinite value becomes 0 and a
 * finite one is limited to +-`decodedSampleLimit` (16, +24 dBFS), so no file can make the sampler
 * play non-finite or absurdly loud frames while ordinary over-full-scale material keeps its level.
 *
 * The format readers (WAV, AIFF, FLAC, MP3, Ogg Opus) fill it through the channel operations and
 * `setMeta`; every refusal appends one line to `errorText`, the reader's lines first and the
 * dispatcher's summary after them (an MP3 file's has none: the reader's one line says it all).
 * Frame markers taken from a file (loop points, slices) are clamped to the frames read, so a
 * lying header never points a player past the data.
 *
 * Some fields answer to two names, the second kept for code written against the first version
 * of this record: `frameCount` is `sampleLength`, `isMissing` is `isMissingPlaceholder`, and the
 * metadata's `rootKey`, `fineTuneCents`, `rootKeyPresent`, `keyRangePresent`,
 * `velocityRangePresent` and `loopPresent` are `keyRoot`, `detune`, `hasKeyRoot`, `hasKeyRange`,
 * `hasVelocityRange` and `hasLoop`.
 *
 * klvn::sample::Sample::SampleFileAddress: where a sample comes from. `path` is the file to open
 * (the sample file itself, or the container holding it); the three indices pick an item inside a
 * container (-1 when not used).
 *
 * Stored form of an address: {"type": stored type name, "path": the path's bytes as text (bytes
 * that are not UTF-8 escaped, json/SampleFileAddressJson.h), "md5sum", "preset", "instrument",
 * "region"}. Reading starts from the defaults and keeps the default of every absent
 * member; an unknown type name or a member of the wrong JSON type throws.
 *
 * Threads: the fields are written while the sample is loaded (on the serialization thread, before
 * it is shared) and only read afterwards, so any thread that holds a reference may read them.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sample/SampleID.h"
#include "utils/MoveableOnly.h"

struct OggOpusFile;

namespace sf2
{
class File;
class Sample;
} // namespace sf2
namespace gig
{
class File;
}
namespace klvn::infrastructure
{
class ReadOnlyFile;
}

namespace klvn::sample
{
struct Sample : MoveableOnly<Sample>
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

        SampleFileAddress() = default;
        SampleFileAddress(const SampleFileAddress&) = default;
        SampleFileAddress& operator=(const SampleFileAddress&) = default;
        /// Moving takes over the two texts and leaves them empty in the source.
        SampleFileAddress(SampleFileAddress&& other) noexcept;
        SampleFileAddress& operator=(SampleFileAddress&& other) noexcept;

        bool operator==(const SampleFileAddress&) const = default;
    };

    /// "wav", "sf2", ... "klvn"; "err" for a number outside the table.
    static std::string_view sampleFileTypeName(std::int32_t type) noexcept;
    static std::optional<std::int32_t> sampleFileTypeFromName(std::string_view name) noexcept;

    /// `dataFormat` values.
    static constexpr std::int32_t int16Frames{0};
    static constexpr std::int32_t floatFrames{1};
    /// Zero elements before the first and after the last frame of every channel block.
    static constexpr std::uint32_t frameMargin{8};
    /// The most sample values (frames times channels) one sample holds: 2^29, 2 GiB of floats,
    /// about 93 minutes of stereo at 48 kHz. What a file declares is checked against it before
    /// anything is allocated, so a huge or lying file is refused at once.
    static constexpr std::uint64_t maxSampleValues{std::uint64_t{1} << 29};
    /// The largest magnitude a decoded float frame keeps (see the top of this file).
    static constexpr float decodedSampleLimit{16.f};
    /// A decoded floating value as it is stored: 0 when not finite, else limited to
    /// +-`decodedSampleLimit`.
    static constexpr float cleanDecodedValue(double v) noexcept
    {
        constexpr auto limit = static_cast<double>(decodedSampleLimit);
        if (!(v - v == 0.0)) // NaN or infinite
            return 0.f;
        return static_cast<float>(v < -limit ? -limit : (v > limit ? limit : v));
    }

    /// `playMode` values of the metadata.
    enum PlayMode : std::uint8_t
    {
        PLAY_NONE = 0,
        PLAY_FORWARD_LOOP = 1,
        PLAY_ALTERNATING_LOOP = 3,
        PLAY_SLICES = 5
    };

    /// What the file itself says about the sample; each value counts only with its flag set.
    struct Metadata
    {
        /// Title (WAV INFO 'INAM'), zero-terminated.
        char name[64]{};
        std::uint8_t keyLow{0}, keyHigh{0};
        union
        {
            std::uint8_t keyRoot{0};
            std::uint8_t rootKey;
        };
        std::uint8_t velocityLow{0}, velocityHigh{0};
        std::uint8_t playMode{PLAY_NONE};
        /// Cents to add to `keyRoot` so the sample plays in tune.
        union
        {
            float detune{0.f};
            float fineTuneCents;
        };
        /// First frame of the loop and one past its last frame.
        std::int32_t loopStart{0}, loopEnd{0};
        union
        {
            bool hasKeyRoot{false};
            bool rootKeyPresent;
        };
        union
        {
            bool hasKeyRange{false};
            bool keyRangePresent;
        };
        union
        {
            bool hasVelocityRange{false};
            bool velocityRangePresent;
        };
        union
        {
            bool hasLoop{false};
            bool loopPresent;
        };
        bool hasSlices{false};
        std::int32_t sliceCount{0};
        /// `sliceCount` entries each; slice i runs from its start to its end, the last ending at
        /// the sample's length.
        std::unique_ptr<std::int32_t[]> sliceStarts, sliceEnds;
        std::int32_t beatCount{0};

        /// Makes both slice arrays `count` zeros long.
        void allocateSlices(std::int32_t count);
    };

    Sample() = default;
    Sample(Sample&& other) noexcept;
    Sample& operator=(Sample&& other) noexcept;
    virtual ~Sample();

    // The six fields of the sample's file address, field for field.
    std::int32_t type{WAV_FILE};
    std::string displayName;
    /// For an entry of a container: "<container file name> @ <entry index>"; empty otherwise.
    std::string containerLocation;
    std::string md5Sum;
    std::int32_t preset{-1};
    std::int32_t instrument{-1};
    std::int32_t region{-1};
    /// Set on the placeholder that stands for a file that was not found.
    union
    {
        bool isMissingPlaceholder{false};
        bool isMissing;
    };
    /// Channel blocks (see the top of this file); null where a channel has none.
    void* sampleData[2]{nullptr, nullptr};
    std::int32_t dataFormat{floatFrames};
    std::uint8_t channels{0};
    /// Frames per channel.
    union
    {
        std::uint32_t sampleLength{0};
        std::uint32_t frameCount;
    };
    std::uint32_t sampleRate{1};
    float inverseSampleRate{1.f};
    Metadata meta;
    bool isLoaded{false};
    std::filesystem::path path;
    std::string errorText;
    SampleID id;

    // Channel access: the first frame of channel c, or null when the channel has no block or
    // the frames are of the other kind.
    const std::int16_t* getInt16ChannelData(int c) const noexcept;
    const float* getFloatChannelData(int c) const noexcept;
    std::int16_t* getInt16ChannelData(int c) noexcept;
    float* getFloatChannelData(int c) noexcept;

    /// Frees channel c's block and allocates one of `frames` + 16 zeroed elements; sets
    /// `dataFormat`. False when c is not 0 or 1, the frames of all channels (`channels`, at
    /// least c + 1) would pass `maxSampleValues`, or the heap refused.
    bool allocateInt16Channel(int c, std::size_t frames);
    bool allocateFloatChannel(int c, std::size_t frames);

    // Conversions: reallocate channel c as above, then read `frames` source samples starting at
    // `source`, stepping `stride` bytes between frames. False when the allocation failed.
    bool loadInt16ChannelFromUnsignedPCM8(int c, const void* source, std::size_t frames,
                                          std::size_t stride);
    bool loadInt16ChannelFromSignedPCM8(int c, const void* source, std::size_t frames,
                                        std::size_t stride);
    bool loadInt16ChannelFromPCM16(int c, const void* source, std::size_t frames,
                                   std::size_t stride);
    bool loadInt16ChannelFromBigEndianPCM16(int c, const void* source, std::size_t frames,
                                            std::size_t stride);
    bool loadFloatChannelFromPCM24(int c, const void* source, std::size_t frames,
                                   std::size_t stride);
    bool loadFloatChannelFromBigEndianPCM24(int c, const void* source, std::size_t frames,
                                            std::size_t stride);
    bool loadFloatChannelFromPCM32(int c, const void* source, std::size_t frames,
                                   std::size_t stride);
    bool loadFloatChannelFromBigEndianPCM32(int c, const void* source, std::size_t frames,
                                            std::size_t stride);
    bool loadFloatChannelFromFloat32(int c, const void* source, std::size_t frames,
                                     std::size_t stride);
    bool loadFloatChannelFromFloat64(int c, const void* source, std::size_t frames,
                                     std::size_t stride);

    /// Stores the channel count, rate and length (and the inverse rate) when channels is at most
    /// 2 and the frames fit `maxSampleValues`; otherwise adds "Channel count <n> is not
    /// supported" or the refusal of `fitsSampleBound` and changes nothing.
    bool setMeta(std::uint32_t channels, std::uint32_t sampleRate, std::uint32_t sampleLength);
    /// True when `frames` of `channels` fit `maxSampleValues`; otherwise adds "The sample has
    /// <frames> frames of <channels> channels, more than the 536870912 sample values a sample
    /// may hold" and remembers the refusal (`refusedAsTooLong`).
    bool fitsSampleBound(std::uint64_t frames, std::uint64_t channels);
    /// A reader refused the file for its length; a load then stops digesting it.
    bool refusedAsTooLong{false};
    /// The last load found nothing it could read: the file is not there (or its path cannot be
    /// resolved), it could not be read whole as it was sized (it changed or went away while it
    /// was read), or, inside an SF2 file, the entry's frames lie outside the sample data. A
    /// stored address of such a sample stands for a missing sample.
    bool unreadable{false};
    /// Appends the message and a line feed to `errorText`.
    void addError(std::string_view message);

    /// The sample's file address, copied from its six fields.
    SampleFileAddress getSampleFileAddress() const;
    /// A placeholder for an address whose file is missing: no channels, no frames,
    /// "Missing <file name>".
    static std::shared_ptr<Sample> createMissingPlaceholder(const SampleFileAddress& address);

    /// Loads a sample file, dispatching on its extension (see Sample.cpp's loader). On success
    /// the frames, counts, `type`, `path`, `displayName`, `md5Sum` and `id` are set; on failure
    /// `errorText` says why (empty for an extension that no reader takes).
    bool load(const std::filesystem::path& path);
    /// Reads a sample file image held in memory (a container's entry), choosing the reader by the
    /// extension of `fileName`. Fills the frames and metadata as `load` does, but not the address
    /// fields, digest or identity, which belong to the container.
    bool parseSampleImage(const std::filesystem::path& fileName, const std::uint8_t* data,
                          std::size_t size);
    /// The format readers over a file image in memory.
    bool parseWAV(const std::uint8_t* data, std::size_t size);
    bool parseAIFF(const std::uint8_t* data, std::size_t size);

    // The compressed readers, each over a file on disk and over the bytes of one in memory (a
    // container's entry); both routes decode identically. True when the sample was filled.
    /// FLAC: 16-bit and narrower streams as int16, wider ones as float; a WAV 'smpl' chunk kept
    /// in a "riff" application block gives root key, detune and the first loop.
    bool parseFLAC(const std::filesystem::path& path);
    bool parseFLACFromMemory(const std::uint8_t* data, std::uint64_t size);
    /// MP3: decoded whole to int16 frames at the stream's rate; no tags are read.
    bool parseMP3(const std::filesystem::path& path);
    bool parseMP3FromMemory(const std::uint8_t* data, std::uint64_t size);
    /// Ogg Opus: decoded whole to float frames at 48 kHz. The bytes must stay valid for the call.
    bool parseOpus(const std::filesystem::path& path);
    bool parseOpusFromMemory(const std::uint8_t* data, std::uint64_t size);
    /// The decoding step both Opus routes share; always frees `stream`.
    bool decodeOpusStream(OggOpusFile* stream);

    /// Fills the record from sample `sampleIndex` of an SF2 file the caller opened; `path` is
    /// the SF2 file's. One side of a stereo pair becomes a mono sample. The caller sets the
    /// digest and identity. An index the file does not hold is refused with a message; so is,
    /// as damaged and `unreadable`, a sample whose start, end or loop points lie outside the
    /// file's sample data (checked before the library reads any of it). `frames`, when given,
    /// is the SF2 file open for reading: 16-bit frames are then read from it straight into the
    /// channel instead of through the library, and a read that fails (the file changed) refuses
    /// the sample as `unreadable`.
    bool loadFromSF2(const std::filesystem::path& path, sf2::File* file, std::int32_t sampleIndex,
                     infrastructure::ReadOnlyFile* frames = nullptr);
    /// The same for a GIG file: 16-bit mono or stereo samples only.
    bool loadFromGIG(const std::filesystem::path& path, gig::File* file, std::int32_t sampleIndex);

    /// The file type number a path's extension suggests; 0 for any extension not listed.
    static std::int32_t fileTypeForPath(const std::filesystem::path& path);

  private:
    /// The WAV and AIFF readers over the first `size` bytes of a file of `fileSize` bytes. With
    /// `headerOnly` they stop once the sample's channels, rate and length are taken (`setMeta`),
    /// before any frame, and return false: a header that declares a sample longer than a sample
    /// may hold is refused as over the whole image (`refusedAsTooLong`), and any other message
    /// may only mean that the header does not lie within the bytes given.
    bool readWAV(const std::uint8_t* data, std::size_t size, std::uint64_t fileSize,
                 bool headerOnly);
    bool readAIFF(const std::uint8_t* data, std::size_t size, std::uint64_t fileSize,
                  bool headerOnly);
    void freeChannels() noexcept;
    void* allocateChannel(int c, std::size_t frames, std::size_t elementSize, std::int32_t format);
};
} // namespace klvn::sample
