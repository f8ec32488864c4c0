#include "sample/Sample.h"
#include "infrastructure/FileNotFound.h"
#include "infrastructure/PathText.h"
#include "sample/loaders/ByteOrder.h"

#include "infrastructure/ExtensionMatches.h"
#include "infrastructure/FileMapView.h"
#include "infrastructure/MD5.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fmt/format.h>
#include <future>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <system_error>

namespace klvn::sample
{
using loaders::readBE16;
using loaders::readBE32;
using loaders::readLE16;
using loaders::readLE32;

void Sample::Metadata::allocateSlices(std::int32_t count)
{
    const auto n = static_cast<std::size_t>(std::max(count, 0));
    sliceStarts = std::make_unique<std::int32_t[]>(n);
    sliceEnds = std::make_unique<std::int32_t[]>(n);
    sliceCount = static_cast<std::int32_t>(n);
}

Sample::Sample(Sample&& other) noexcept
{
    *this = std::move(other);
}

Sample& Sample::operator=(Sample&& o) noexcept
{
    if (this == &o)
        return *this;
    freeChannels();
    type = o.type;
    displayName = std::move(o.displayName);
    containerLocation = std::move(o.containerLocation);
    md5Sum = std::move(o.md5Sum);
    preset = o.preset;
    instrument = o.instrument;
    region = o.region;
    isMissingPlaceholder = o.isMissingPlaceholder;
    for (int c = 0; c < 2; ++c)
    {
        sampleData[c] = o.sampleData[c];
        o.sampleData[c] = nullptr;
    }
    dataFormat = o.dataFormat;
    channels = o.channels;
    sampleLength = o.sampleLength;
    sampleRate = o.sampleRate;
    inverseSampleRate = o.inverseSampleRate;
    meta = std::move(o.meta);
    isLoaded = o.isLoaded;
    path = std::move(o.path);
    errorText = std::move(o.errorText);
    id = o.id;
    return *this;
}

Sample::~Sample()
{
    freeChannels();
}

void Sample::freeChannels() noexcept
{
    for (auto& block : sampleData)
    {
        std::free(block);
        block = nullptr;
    }
}

namespace
{
// A long sample's block is fresh memory that faults in page by page as the frames are written;
// where the system offers large pages on request, asking for them for the block's interior
// takes most of those faults away. Only a hint: the block stays an ordinary heap block.
void adviseLargePages(void* block, std::size_t bytes) noexcept
{
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t largePage = 2u << 20;
    if (!block || bytes < 2 * largePage)
        return;
    const auto begin = (reinterpret_cast<std::uintptr_t>(block) + largePage - 1) & ~(largePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(largePage - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}
} // namespace

void* Sample::allocateChannel(int c, std::size_t frames, std::size_t elementSize,
                              std::int32_t format)
{
    if (c < 0 || c > 1)
        return nullptr;
    std::free(sampleData[c]);
    sampleData[c] = nullptr;
    dataFormat = format;
    if (!fitsSampleBound(frames,
                         std::max<std::uint64_t>(channels, static_cast<std::uint64_t>(c) + 1)))
        return nullptr;
    // n + 16 elements, the margins and frames all zero; an element count that overflows the
    // byte count is refused like a failed allocation.
    const std::size_t elements = frames + 2 * frameMargin;
    if (elements < frames || elements > SIZE_MAX / elementSize)
        return nullptr;
    sampleData[c] = std::calloc(elements, elementSize);
    adviseLargePages(sampleData[c], elements * elementSize);
    return sampleData[c];
}

bool Sample::allocateInt16Channel(int c, std::size_t frames)
{
    return allocateChannel(c, frames, sizeof(std::int16_t), int16Frames) != nullptr;
}

bool Sample::allocateFloatChannel(int c, std::size_t frames)
{
    return allocateChannel(c, frames, sizeof(float), floatFrames) != nullptr;
}

const std::int16_t* Sample::getInt16ChannelData(int c) const noexcept
{
    if (c < 0 || c > 1 || dataFormat != int16Frames || !sampleData[c])
        return nullptr;
    return static_cast<const std::int16_t*>(sampleData[c]) + frameMargin;
}

const float* Sample::getFloatChannelData(int c) const noexcept
{
    if (c < 0 || c > 1 || dataFormat != floatFrames || !sampleData[c])
        return nullptr;
    return static_cast<const float*>(sampleData[c]) + frameMargin;
}

std::int16_t* Sample::getInt16ChannelData(int c) noexcept
{
    return const_cast<std::int16_t*>(std::as_const(*this).getInt16ChannelData(c));
}

float* Sample::getFloatChannelData(int c) noexcept
{
    return const_cast<float*>(std::as_const(*this).getFloatChannelData(c));
}

namespace
{
template <typename Out, typename Convert>
bool convertChannelFrames(Sample& s, int c, const void* source, std::size_t frames,
                          std::size_t stride, Convert convert)
{
    const bool ok = std::is_same_v<Out, float> ? s.allocateFloatChannel(c, frames)
                                               : s.allocateInt16Channel(c, frames);
    if (!ok)
        return false;
    Out* out = static_cast<Out*>(s.sampleData[c]) + Sample::frameMargin;
    const auto* in = static_cast<const std::uint8_t*>(source);
    for (std::size_t i = 0; i < frames; ++i, in += stride)
        out[i] = convert(in);
    return true;
}

inline std::int32_t signExtend24(std::uint32_t v) noexcept
{
    return static_cast<std::int32_t>(v << 8) >> 8;
}

constexpr float scale23 = 1.f / 8388608.f;
constexpr float scale31 = 1.f / 2147483648.f;
} // namespace

bool Sample::loadInt16ChannelFromUnsignedPCM8(int c, const void* source, std::size_t frames,
                                              std::size_t stride)
{
    return convertChannelFrames<std::int16_t>(
        *this, c, source, frames, stride,
        [](const std::uint8_t* p)
        { return static_cast<std::int16_t>(static_cast<std::uint16_t>((p[0] << 8) ^ 0x8000)); });
}

bool Sample::loadInt16ChannelFromSignedPCM8(int c, const void* source, std::size_t frames,
                                            std::size_t stride)
{
    return convertChannelFrames<std::int16_t>(
        *this, c, source, frames, stride,
        [](const std::uint8_t* p)
        { return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] << 8)); });
}

bool Sample::loadInt16ChannelFromPCM16(int c, const void* source, std::size_t frames,
                                       std::size_t stride)
{
    return convertChannelFrames<std::int16_t>(*this, c, source, frames, stride,
                                              [](const std::uint8_t* p)
                                              { return static_cast<std::int16_t>(readLE16(p)); });
}

bool Sample::loadInt16ChannelFromBigEndianPCM16(int c, const void* source, std::size_t frames,
                                                std::size_t stride)
{
    return convertChannelFrames<std::int16_t>(*this, c, source, frames, stride,
                                              [](const std::uint8_t* p)
                                              { return static_cast<std::int16_t>(readBE16(p)); });
}

bool Sample::loadFloatChannelFromPCM24(int c, const void* source, std::size_t frames,
                                       std::size_t stride)
{
    return convertChannelFrames<float>(*this, c, source, frames, stride,
                                       [](const std::uint8_t* p)
                                       {
                                           const auto v = static_cast<std::uint32_t>(p[0]) |
                                                          (static_cast<std::uint32_t>(p[1]) << 8) |
                                                          (static_cast<std::uint32_t>(p[2]) << 16);
                                           return static_cast<float>(signExtend24(v)) * scale23;
                                       });
}

bool Sample::loadFloatChannelFromBigEndianPCM24(int c, const void* source, std::size_t frames,
                                                std::size_t stride)
{
    return convertChannelFrames<float>(*this, c, source, frames, stride,
                                       [](const std::uint8_t* p)
                                       {
                                           const auto v = (static_cast<std::uint32_t>(p[0]) << 16) |
                                                          (static_cast<std::uint32_t>(p[1]) << 8) |
                                                          static_cast<std::uint32_t>(p[2]);
                                           return static_cast<float>(signExtend24(v)) * scale23;
                                       });
}

bool Sample::loadFloatChannelFromPCM32(int c, const void* source, std::size_t frames,
                                       std::size_t stride)
{
    return convertChannelFrames<float>(
        *this, c, source, frames, stride,
        [](const std::uint8_t* p)
        { return static_cast<float>(static_cast<std::int32_t>(readLE32(p))) * scale31; });
}

bool Sample::loadFloatChannelFromBigEndianPCM32(int c, const void* source, std::size_t frames,
                                                std::size_t stride)
{
    return convertChannelFrames<float>(
        *this, c, source, frames, stride,
        [](const std::uint8_t* p)
        { return static_cast<float>(static_cast<std::int32_t>(readBE32(p))) * scale31; });
}

bool Sample::loadFloatChannelFromFloat32(int c, const void* source, std::size_t frames,
                                         std::size_t stride)
{
    return convertChannelFrames<float>(*this, c, source, frames, stride,
                                       [](const std::uint8_t* p)
                                       {
                                           float f;
                                           const auto bits = readLE32(p);
                                           std::memcpy(&f, &bits, 4);
                                           return cleanDecodedValue(f);
                                       });
}

bool Sample::loadFloatChannelFromFloat64(int c, const void* source, std::size_t frames,
                                         std::size_t stride)
{
    return convertChannelFrames<float>(*this, c, source, frames, stride,
                                       [](const std::uint8_t* p)
                                       {
                                           const std::uint64_t bits =
                                               static_cast<std::uint64_t>(readLE32(p)) |
                                               (static_cast<std::uint64_t>(readLE32(p + 4)) << 32);
                                           double d;
                                           std::memcpy(&d, &bits, 8);
                                           return cleanDecodedValue(d);
                                       });
}

bool Sample::setMeta(std::uint32_t ch, std::uint32_t rate, std::uint32_t length)
{
    if (ch > 2)
    {
        addError(fmt::format("Channel count {} is not supported", ch));
        return false;
    }
    if (!fitsSampleBound(length, ch))
        return false;
    channels = static_cast<std::uint8_t>(ch);
    sampleRate = rate;
    sampleLength = length;
    inverseSampleRate = 1.f / static_cast<float>(rate);
    return true;
}

bool Sample::fitsSampleBound(std::uint64_t frames, std::uint64_t channels)
{
    if (channels == 0 || frames <= maxSampleValues / channels)
        return true;
    addError(fmt::format("The sample has {} frames of {} channels, more than the {} sample values "
                         "a sample may hold",
                         frames, channels, maxSampleValues));
    refusedAsTooLong = true;
    return false;
}

void Sample::addError(std::string_view message)
{
    errorText.append(message);
    errorText.push_back('\n');
}

Sample::SampleFileAddress Sample::getSampleFileAddress() const
{
    SampleFileAddress a;
    a.type = type;
    a.path = path;
    a.md5sum = md5Sum;
    a.preset = preset;
    a.instrument = instrument;
    a.region = region;
    return a;
}

std::shared_ptr<Sample> Sample::createMissingPlaceholder(const SampleFileAddress& address)
{
    auto s = std::make_shared<Sample>();
    s->type = address.type;
    s->path = address.path;
    s->md5Sum = address.md5sum;
    s->preset = address.preset;
    s->instrument = address.instrument;
    s->region = address.region;
    s->isMissingPlaceholder = true;
    const auto name = address.path.filename().u8string();
    s->displayName = fmt::format(
        "Missing {}", std::string_view(reinterpret_cast<const char*>(name.data()), name.size()));
    return s;
}

std::int32_t Sample::fileTypeForPath(const std::filesystem::path& p)
{
    using infrastructure::extensionMatches;
    static constexpr std::pair<std::string_view, std::int32_t> table[]{
        {".wav", WAV_FILE},   {".sf2", SF2_FILE},   {".sfz", SFZ_FILE},
        {".flac", FLAC_FILE}, {".mp3", MP3_FILE},   {".opus", OPUS_FILE},
        {".aif", AIFF_FILE},  {".aiff", AIFF_FILE}, {".multisample", MULTISAMPLE_FILE},
        {".gig", GIG_FILE},   {".exs", EXS_FILE}};
    for (const auto& [ext, t] : table)
        if (extensionMatches(p, ext))
            return t;
    return WAV_FILE;
}

namespace
{
// The digest of a file into `out`: a large file's on a worker thread, which reads the file a
// slice at a time beside the load's own read and decode, and which `join` (or the destructor)
// waits for; a small file's (or, when no worker can start, any file's) at once over the bytes the
// load read. A worker told to `stop` gives up at its next slice and leaves `out` empty: a file
// refused for its length, or one that could not be read, is not digested to its end.
class ConcurrentDigest
{
  public:
    // Below this a thread costs more than the overlap saves.
    static constexpr std::uint64_t concurrentFrom{4u << 20};

    ConcurrentDigest(const std::filesystem::path& path, std::uint64_t size, std::string& out)
        : out(out)
    {
        out.clear();
        if (size < concurrentFrom)
            return;
        try
        {
            job = std::async(std::launch::async, [path, this]
                             { return infrastructure::MD5::hexDigestOfFile(path, &stopped); });
        }
        catch (const std::system_error&)
        {
        }
    }
    ~ConcurrentDigest() { join(); }
    ConcurrentDigest(const ConcurrentDigest&) = delete;
    ConcurrentDigest& operator=(const ConcurrentDigest&) = delete;

    /// The digest of the bytes the load read (or, without them, of the file), when no worker
    /// takes it.
    void digestUnlessConcurrent(const infrastructure::FileMapView* view,
                                const std::filesystem::path& path)
    {
        if (job.valid())
            return;
        if (!view)
            out = infrastructure::MD5::hexDigestOfFile(path);
        else if (view->isMapped())
            out = infrastructure::MD5::hexDigestOf(view->data(), view->dataSize());
    }

    void stop() noexcept { stopped.store(true); }

    void join() noexcept
    {
        if (!job.valid())
            return;
        try
        {
            out = job.get();
        }
        catch (...)
        {
            out.clear();
        }
    }

  private:
    std::string& out;
    std::atomic<bool> stopped{false};
    std::future<std::string> job;
};
} // namespace

bool Sample::load(const std::filesystem::path& p)
{
    errorText.clear();
    unreadable = false;
    refusedAsTooLong = false;
    using infrastructure::extensionMatches;
    const auto where = infrastructure::pathToUtf8(p);
    // A path the file system cannot resolve (a symbolic link loop, a path through a file, a name
    // too long) names no file, like one that is not there; nothing here raises.
    std::error_code ec;
    const auto status = std::filesystem::status(p, ec);
    if (!std::filesystem::exists(status))
    {
        addError(!ec || infrastructure::meansFileNotFound(ec)
                     ? fmt::format("File '{}' does not exist.", where)
                     : fmt::format("File '{}' cannot be found: {}.", where, ec.message()));
        unreadable = true;
        return false;
    }
    // A folder, a device or a pipe holds no sample (and a pipe's reading might never end).
    if (!std::filesystem::is_regular_file(status))
    {
        addError(fmt::format("File '{}' is not a regular file.", where));
        return false;
    }

    // A WAV or AIFF file long enough to hold more frames than a sample may: its header is read
    // on its own first, so that one that declares too long a sample is refused without the rest
    // of the file being read or digested. Shorter files hold no such sample whatever they
    // declare (the frames must lie inside the file).
    const bool wav = extensionMatches(p, ".wav");
    const bool aiff = extensionMatches(p, ".aif") || extensionMatches(p, ".aiff");
    auto size = std::filesystem::file_size(p, ec);
    if (ec)
        size = 0;
    if ((wav || aiff) && size > maxSampleValues)
    {
        constexpr std::size_t headerBytes{1u << 20};
        const infrastructure::FileMapView head(p, headerBytes);
        Sample header;
        if (wav)
            header.readWAV(head.data(), head.dataSize(), head.fileSize(), true);
        else
            header.readAIFF(head.data(), head.dataSize(), head.fileSize(), true);
        if (header.refusedAsTooLong)
        {
            errorText = std::move(header.errorText);
            refusedAsTooLong = true;
            addError(wav ? "Unable to parse RIFF" : "Unable to parse AIF");
            return false;
        }
    }

    // A WAV or AIFF file is read whole into memory for its reader (the other readers read their
    // files themselves), and every file is digested: a large one on a second thread while it is
    // read and decoded, so that the load costs little more than the slower of the two; `md5Sum`
    // is set before any return. A file that cannot be read whole as it was sized (cut short or
    // replaced while it was read) is a file that is not there.
    const auto changedWhileRead = [&]
    {
        isLoaded = false;
        addError(fmt::format("File '{}' could not be read: it changed or went away while it was "
                             "read.",
                             where));
        unreadable = true;
        return false;
    };
    ConcurrentDigest digest(p, size, md5Sum);
    std::optional<infrastructure::FileMapView> image;
    if (wav || aiff)
    {
        image.emplace(p);
        if (image->readFailed())
        {
            digest.stop();
            return changedWhileRead();
        }
    }
    digest.digestUnlessConcurrent(image ? &*image : nullptr, p);
    // A file refused for its length leaves without its digest rather than after digesting it all.
    struct StopWhenTooLong
    {
        ConcurrentDigest& digest;
        const bool& tooLong;
        ~StopWhenTooLong()
        {
            if (tooLong)
                digest.stop();
        }
    } stopWhenTooLong{digest, refusedAsTooLong};
    id.setPathHash(p);

    auto finish = [&](std::int32_t fileType)
    {
        digest.join();
        // The digest's own read of a file that was read whole found it changed.
        if (md5Sum.empty())
            return changedWhileRead();
        isLoaded = true;
        type = fileType;
        path = p;
        displayName = infrastructure::pathToUtf8(p.filename());
        containerLocation.clear();
        id.setMD5(md5Sum);
        id.containerIndices = {-1, -1, -1};
        return true;
    };
    if (wav)
    {
        if (!parseWAV(image->data(), image->dataSize()))
        {
            addError("Unable to parse RIFF");
            return false;
        }
        return finish(WAV_FILE);
    }
    if (extensionMatches(p, ".flac"))
    {
        if (!parseFLAC(p))
        {
            addError("Unable to parse FLAC");
            return false;
        }
        return finish(FLAC_FILE);
    }
    if (extensionMatches(p, ".mp3"))
    {
        // The MP3 reader's own line says why; nothing is added to it.
        if (!parseMP3(p))
            return false;
        return finish(MP3_FILE);
    }
    if (extensionMatches(p, ".opus"))
    {
        if (!parseOpus(p))
        {
            addError("Unable to parse Opus");
            return false;
        }
        return finish(OPUS_FILE);
    }
    if (aiff)
    {
        if (!parseAIFF(image->data(), image->dataSize()))
        {
            addError("Unable to parse AIF");
            return false;
        }
        return finish(AIFF_FILE);
    }
    return false;
}

bool Sample::parseSampleImage(const std::filesystem::path& fileName, const std::uint8_t* data,
                              std::size_t size)
{
    using infrastructure::extensionMatches;
    if (extensionMatches(fileName, ".wav"))
    {
        if (parseWAV(data, size))
            return true;
        addError("Unable to parse embedded wav");
        return false;
    }
    if (extensionMatches(fileName, ".aif") || extensionMatches(fileName, ".aiff"))
    {
        if (parseAIFF(data, size))
            return true;
        addError("Unable to parse embedded aif");
        return false;
    }
    using Reader = bool (Sample::*)(const std::uint8_t*, std::uint64_t);
    static constexpr struct
    {
        std::string_view extension;
        Reader reader;
        std::string_view message;
    } compressed[]{{".flac", &Sample::parseFLACFromMemory, "Unable to parse embedded FLAC"},
                   {".mp3", &Sample::parseMP3FromMemory, "Unable to parse embedded MP3"},
                   {".opus", &Sample::parseOpusFromMemory, "Unable to parse embedded Opus"}};
    for (const auto& entry : compressed)
        if (extensionMatches(fileName, entry.extension))
        {
            if ((this->*entry.reader)(data, size))
                return true;
            addError(entry.message);
            return false;
        }
    addError(fmt::format("Unknown embedded sample format {}",
                         infrastructure::pathToUtf8(fileName.extension())));
    return false;
}
} // namespace klvn::sample
