/*
 * Opens a sample from a file or from memory as one of several formats and delivers interleaved
 * floats through one handle. Openers are tried in a fixed order: the first to accept fills the
 * handle with its decoder, its `kind` and the stream's format, a refusal passes on to the next,
 * and some failures end the whole attempt. Reading, seeking and closing switch on `kind` to cast
 * the untyped decoder pointer back. Decoders opened from memory read the caller's bytes in place,
 * so those must stay valid until the handle is closed. AIFF is tried for files only.
 */
#include "tamsel/audio/AudioDecoders.h"

#include "tamsel/audio/AiffDecoder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <mpg123.h>
#include <sndfile.h>
#include <wavpack/wavpack.h>
#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

namespace sfz
{
namespace decoder_detail
{
/// Bytes in memory read through a decoder's I/O callbacks.
struct MemorySource
{
    // Borrowed from the caller; nothing here copies or frees the block as a whole.
    const uint8_t* data{nullptr};
    int64_t size{0};
    // May lie past `size` after a seek, in which case reads deliver nothing.
    int64_t position{0};

    // Delivers what is left when less than `n` remains, and 0 for a negative `n` or a position
    // past the end. With size 100 and position 90, a request for 20 returns 10.
    int64_t read(void* out, int64_t n)
    {
        const int64_t count = std::max<int64_t>(0, std::min(n, size - position));
        if (count > 0)
            std::memcpy(out, data + position, static_cast<std::size_t>(count));
        position += count;
        return count;
    }
    // Returns the new position, or -1 with the position unchanged. A target past the end is
    // accepted, as with an ordinary file; one before the start is not.
    int64_t seek(int64_t offset, int whence)
    {
        int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? position : size;
        // Only a positive offset can overflow, because the base is never negative.
        if ((offset > 0 && base > INT64_MAX - offset))
            return -1;
        const int64_t target = base + offset;
        if (target < 0)
            return -1;
        position = target;
        return position;
    }
};

// WAV and FLAC through libsndfile, restricted to their container types.
struct SndfileDecoder
{
    SNDFILE* file{nullptr};
    SF_INFO info{};
    // libsndfile gets the address of this member as callback data, so the decoder must not move
    // while the file is open.
    MemorySource memory;
    int descriptor{-1}; ///< the file opened here, closed after libsndfile is done with it
};

// Also serves opens that failed halfway, when either resource may still be unset.
void closeSndfile(SndfileDecoder* decoder)
{
    if (decoder->file != nullptr)
        sf_close(decoder->file);
    if (decoder->descriptor >= 0)
        ::close(decoder->descriptor);
    delete decoder;
}

sf_count_t sfLength(void* user)
{
    return static_cast<MemorySource*>(user)->size;
}
sf_count_t sfSeek(sf_count_t offset, int whence, void* user)
{
    return static_cast<MemorySource*>(user)->seek(offset, whence);
}
sf_count_t sfRead(void* out, sf_count_t count, void* user)
{
    return static_cast<MemorySource*>(user)->read(out, count);
}
// Fills the write slot of the callback table; files are opened for reading only.
sf_count_t sfWrite(const void*, sf_count_t, void*)
{
    return 0;
}
sf_count_t sfTell(void* user)
{
    return static_cast<MemorySource*>(user)->position;
}

// The mask removes the sample encoding and byte order and leaves the container. All four
// RIFF-style containers count as WAV.
bool isWavType(int format)
{
    const int type = format & SF_FORMAT_TYPEMASK;
    return type == SF_FORMAT_WAV || type == SF_FORMAT_WAVEX || type == SF_FORMAT_RF64 ||
           type == SF_FORMAT_W64;
}

bool isFlacType(int format)
{
    return (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC;
}

/// Whether the first bytes are those of a RIFF-family WAV or of a FLAC stream. libsndfile is only
/// asked about such files, so that it never decodes (and reports on) files of other formats.
bool looksLikeWavOrFlac(const uint8_t* magic, std::size_t count)
{
    if (count < 4)
        return false;
    // RIFX is the big-endian form and RF64 the one with 64-bit sizes; lower-case "riff" starts the
    // identifier of a W64 file.
    return std::memcmp(magic, "RIFF", 4) == 0 || std::memcmp(magic, "RIFX", 4) == 0 ||
           std::memcmp(magic, "RF64", 4) == 0 || std::memcmp(magic, "riff", 4) == 0 ||
           std::memcmp(magic, "fLaC", 4) == 0;
}

// Uses a file handle of its own, closed before the real open. A file that cannot be opened, or is
// shorter than four bytes, gives false.
bool fileLooksLikeWavOrFlac(const std::filesystem::path& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    uint8_t magic[4];
    const std::size_t got = std::fread(magic, 1, 4, file);
    std::fclose(file);
    return looksLikeWavOrFlac(magic, got);
}

/// Opens with libsndfile and keeps the decoder only when it is a WAV (or FLAC) file with a usable
/// format.
SndfileDecoder* openSndfile(const std::filesystem::path* path, const void* bytes, std::size_t count,
                            bool wanted(int))
{
    // A non-null `path` selects the file; otherwise `bytes` and `count` are used.
    if (path != nullptr ? !fileLooksLikeWavOrFlac(*path)
                        : !looksLikeWavOrFlac(static_cast<const uint8_t*>(bytes), count))
        return nullptr;
    auto* decoder = new (std::nothrow) SndfileDecoder;
    if (decoder == nullptr)
        return nullptr;
    if (path != nullptr)
    {
        // Opened here and handed over by descriptor: libsndfile keeps a copy of a name it opens
        // and refuses one of 1,024 bytes or more, where the file system takes 4,095.
        decoder->descriptor = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
        // SF_FALSE leaves the descriptor with the decoder, so `closeSndfile` releases it whether
        // or not this call succeeds.
        if (decoder->descriptor >= 0)
            decoder->file = sf_open_fd(decoder->descriptor, SFM_READ, &decoder->info, SF_FALSE);
    }
    else
    {
        decoder->memory.data = static_cast<const uint8_t*>(bytes);
        decoder->memory.size = static_cast<int64_t>(std::min<std::size_t>(count, INT64_MAX));
        SF_VIRTUAL_IO io{sfLength, sfSeek, sfRead, sfWrite, sfTell};
        decoder->file = sf_open_virtual(&io, SFM_READ, &decoder->info, &decoder->memory);
    }
    const SF_INFO& info = decoder->info;
    // The first bytes were only a hint; the format libsndfile reports decides. A failed open is
    // caught here as well, through the null file.
    if (decoder->file == nullptr || !wanted(info.format) || info.channels <= 0 ||
        info.samplerate <= 0 || info.frames < 0)
    {
        closeSndfile(decoder);
        return nullptr;
    }
    return decoder;
}

// MP3 through libmpg123, with float output.
struct Mp3Decoder
{
    mpg123_handle* handle{nullptr};
    MemorySource memory;
    // The count at opening. Reading stops if the stream later changes to another.
    int channels{0};
};

mpg123_ssize_t mp3Read(void* user, void* out, size_t count)
{
    return static_cast<mpg123_ssize_t>(
        static_cast<MemorySource*>(user)->read(out, static_cast<int64_t>(count)));
}
off_t mp3Seek(void* user, off_t offset, int whence)
{
    return static_cast<off_t>(static_cast<MemorySource*>(user)->seek(offset, whence));
}

// Accepts a decoder whose handle was never created. Memory sources need no step of their own,
// since they are part of the decoder.
void mp3Release(Mp3Decoder* decoder)
{
    if (decoder->handle != nullptr)
    {
        mpg123_close(decoder->handle);
        mpg123_delete(decoder->handle);
    }
    delete decoder;
}

// Tells the open functions whether to go on to the next format after a failure.
enum class OpenResult
{
    Opened,
    // Leaves the handle free for the next opener.
    NotThisFormat,
    // The format was recognised but the stream is unusable, so no other decoder gets to try it.
    FailWholeOpen,
};

// Fills `handle` only on success. Failures up to the format query mean "not MP3" and let the next
// opener try; after that, a stream without length ends the whole open.
OpenResult openMp3(DecoderHandle* handle, const std::filesystem::path* path, const void* bytes,
                   std::size_t count)
{
    // Runs the library's set-up once per process, even when several threads open their first MP3
    // together.
    static std::once_flag initialised;
    std::call_once(initialised, [] { mpg123_init(); });

    auto* decoder = new (std::nothrow) Mp3Decoder;
    if (decoder == nullptr)
        return OpenResult::NotThisFormat;
    int error = MPG123_OK;
    decoder->handle = mpg123_new(nullptr, &error);
    if (decoder->handle == nullptr)
    {
        delete decoder;
        return OpenResult::NotThisFormat;
    }
    mpg123_handle* h = decoder->handle;
    // Adds to the library's flags instead of replacing them. Quiet mode matters because files of
    // other formats also reach this opener, and they would otherwise cause messages.
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_FORCE_FLOAT, 0.0);
    // Clears the accepted output formats, then allows 32-bit float at each rate the library knows,
    // in mono and stereo. The stream thus keeps its own rate and channel count.
    mpg123_format_none(h);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);

    int opened = MPG123_ERR;
    if (path != nullptr)
    {
        opened = mpg123_open(h, path->c_str());
    }
    else
    {
        decoder->memory.data = static_cast<const uint8_t*>(bytes);
        decoder->memory.size = static_cast<int64_t>(std::min<std::size_t>(count, INT64_MAX));
        // The callbacks must be in place before the handle is opened. The cleanup callback is null
        // because the source is released with the decoder.
        if (mpg123_replace_reader_handle(h, mp3Read, mp3Seek, nullptr) == MPG123_OK)
            opened = mpg123_open_handle(h, &decoder->memory);
    }
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    // An open alone proves little; asking for the format makes the library find and parse a first
    // frame.
    if (opened != MPG123_OK || mpg123_getformat(h, &rate, &channels, &encoding) != MPG123_OK ||
        channels <= 0 || rate <= 0)
    {
        mp3Release(decoder);
        return OpenResult::NotThisFormat;
    }
    // The decoder initialised: from here on a stream without frames ends the whole open.
    mpg123_scan(h);
    // After the full scan this is a counted length in frames, not an estimate from the file size.
    const off_t length = mpg123_length(h);
    if (length <= 0)
    {
        mp3Release(decoder);
        return OpenResult::FailWholeOpen;
    }
    decoder->channels = channels;
    handle->decoder = decoder;
    handle->channels = static_cast<uint32_t>(channels);
    handle->sampleRate = static_cast<float>(rate);
    handle->frames = static_cast<uint64_t>(length);
    handle->kind = static_cast<int32_t>(DecoderKind::Mp3);
    return OpenResult::Opened;
}

// Repeats the library's read until the request is met, since one call may deliver less than was
// asked for. Returns the whole frames obtained.
uint64_t mp3ReadFrames(Mp3Decoder* decoder, float* output, uint64_t frames)
{
    const std::size_t frameBytes = static_cast<std::size_t>(decoder->channels) * sizeof(float);
    // The cap keeps the byte count within size_t and a multiple of the frame size: 512 stereo
    // frames are 512 * 8 = 4096 bytes.
    const std::size_t wanted = static_cast<std::size_t>(
        std::min<uint64_t>(frames, (SIZE_MAX / 2) / frameBytes) * frameBytes);
    auto* out = reinterpret_cast<unsigned char*>(output);
    std::size_t total = 0;
    while (total < wanted)
    {
        size_t done = 0;
        const int result = mpg123_read(decoder->handle, out + total, wanted - total, &done);
        // Added before the result is examined, because a read that ends the stream can still have
        // delivered samples.
        total += done;
        // Reported when the stream's format changes, possibly with no samples, so it must not
        // count as a read without progress. A new rate alone does not stop the loop; only the
        // channel count is compared.
        if (result == MPG123_NEW_FORMAT)
        {
            long rate = 0;
            int channels = 0;
            int encoding = 0;
            // A stream whose channel count changes cannot go on in the same layout.
            if (mpg123_getformat(decoder->handle, &rate, &channels, &encoding) != MPG123_OK ||
                channels != decoder->channels)
                break;
            continue;
        }
        // The end of the stream, an error, or a read that made no progress.
        if (result != MPG123_OK || done == 0)
            break;
    }
    return total / frameBytes;
}

// WavPack.
struct WavPackDecoder
{
    WavpackContext* context{nullptr};
    MemorySource memory;
    // WavPack calls through this table for as long as the context is open, so it lives in the
    // decoder and not on the opener's stack.
    WavpackStreamReader64 reader{};
};

int32_t wvRead(void* id, void* data, int32_t count)
{
    return static_cast<int32_t>(static_cast<MemorySource*>(id)->read(data, count));
}
int32_t wvWrite(void*, void*, int32_t)
{
    return 0;
}
int64_t wvGetPosition(void* id)
{
    return static_cast<MemorySource*>(id)->position;
}
// WavPack expects 0 for success, while the source's seek returns the new position.
int wvSetPositionAbsolute(void* id, int64_t position)
{
    return static_cast<MemorySource*>(id)->seek(position, SEEK_SET) < 0 ? -1 : 0;
}
int wvSetPositionRelative(void* id, int64_t delta, int mode)
{
    return static_cast<MemorySource*>(id)->seek(delta, mode) < 0 ? -1 : 0;
}
// Steps back over the byte just read instead of storing `c`, since the data is read-only and still
// holds it. At the start there is nothing to step back over, and EOF is returned.
int wvPushBack(void* id, int c)
{
    auto* source = static_cast<MemorySource*>(id);
    if (source->position <= 0)
        return EOF;
    source->position -= 1;
    return c;
}
int64_t wvLength(void* id)
{
    return static_cast<MemorySource*>(id)->size;
}
// Memory can be sought freely, which the library needs to know before it allows seeking by sample.
int wvCanSeek(void*)
{
    return 1;
}
int wvTruncate(void*)
{
    return -1;
}
// Nothing to release: the bytes belong to the caller and the source to the decoder.
int wvClose(void*)
{
    return 0;
}

// Fills `handle` only on success; each failure frees what was opened and leaves the handle for the
// caller to delete.
bool openWavPack(DecoderHandle* handle, const std::filesystem::path* path, const void* bytes,
                 std::size_t count)
{
    auto* decoder = new (std::nothrow) WavPackDecoder;
    if (decoder == nullptr)
        return false;
    // Receives the library's message on failure; it is not passed on.
    char error[128] = {};
    if (path != nullptr)
    {
        // The name is UTF-8 (flag 0x80).
        decoder->context = WavpackOpenFileInput(path->c_str(), error, OPEN_FILE_UTF8, 0);
    }
    else
    {
        decoder->memory.data = static_cast<const uint8_t*>(bytes);
        decoder->memory.size = static_cast<int64_t>(std::min<std::size_t>(count, INT64_MAX));
        decoder->reader = WavpackStreamReader64{wvRead,
                                                wvWrite,
                                                wvGetPosition,
                                                wvSetPositionAbsolute,
                                                wvSetPositionRelative,
                                                wvPushBack,
                                                wvLength,
                                                wvCanSeek,
                                                wvTruncate,
                                                wvClose};
        decoder->context =
            WavpackOpenFileInputEx64(&decoder->reader, &decoder->memory, nullptr, error, 0, 0);
    }
    if (decoder->context == nullptr)
    {
        delete decoder;
        return false;
    }
    WavpackContext* context = decoder->context;
    const int channels = WavpackGetNumChannels(context);
    const uint32_t rate = WavpackGetSampleRate(context);
    const int64_t frames = WavpackGetNumSamples64(context);
    // A negative count is how the library reports an unknown length, which the handle's unsigned
    // frame count could not express.
    if (channels <= 0 || rate == 0 || frames < 0)
    {
        WavpackCloseFile(context);
        delete decoder;
        return false;
    }
    handle->decoder = decoder;
    handle->channels = static_cast<uint32_t>(channels);
    handle->sampleRate = static_cast<float>(rate);
    handle->frames = static_cast<uint64_t>(frames);
    // This and the mode flags are kept for `wavPackReadFrames`, which chooses its conversion by
    // them.
    handle->bitsPerSample = WavpackGetBitsPerSample(context);
    handle->modeFlags = WavpackGetMode(context);
    handle->kind = static_cast<int32_t>(DecoderKind::WavPack);
    return true;
}

// Float files are unpacked straight into the output; integer files go through a temporary buffer
// and are scaled to the range -1 to 1.
uint64_t wavPackReadFrames(DecoderHandle* handle, float* output, uint64_t frames)
{
    auto* decoder = static_cast<WavPackDecoder*>(handle->decoder);
    const uint64_t channels = handle->channels;
    if (channels == 0)
        return 0;
    // The library counts in 32 bits, and dividing by the channels keeps the total of samples in 32
    // bits too. A larger request simply returns fewer frames.
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(frames, UINT32_MAX / channels));
    if ((handle->modeFlags & MODE_FLOAT) != 0)
    {
        // The samples arrive as 32-bit float bit patterns.
        return WavpackUnpackSamples(decoder->context, reinterpret_cast<int32_t*>(output), n);
    }
    // Value-free allocation that gives null instead of throwing; the read then reports 0 frames.
    std::unique_ptr<int32_t[]> temporary(new (std::nothrow) int32_t[uint64_t{n} * channels]);
    if (!temporary)
        return 0;
    const uint32_t got = WavpackUnpackSamples(decoder->context, temporary.get(), n);
    const uint64_t samples = uint64_t{got} * channels;
    const int bits = handle->bitsPerSample;
    // Moves samples up so that full scale is 2^31 at any depth, which lets one factor serve all.
    // For 16 bits the shift is 16: 16384 becomes 2^30 and then 0.5.
    const int shift = (bits > 0 && bits < 32) ? 32 - bits : 0;
    for (uint64_t i = 0; i < samples; ++i)
    {
        // Shifted as unsigned so that moving a negative sample's bits is well defined; the cast
        // back restores the sign.
        const auto shifted = static_cast<int32_t>(static_cast<uint32_t>(temporary[i]) << shift);
        output[i] = static_cast<float>(shifted) * 0x1p-31f;
    }
    return got;
}

// Ogg Vorbis through stb_vorbis.
constexpr int vorbisOutOfMemory = 3; // VORBIS_outofmem
// Growing by half from here gives at most 12 attempts: the last is 11,337,408 bytes, and the next,
// 17,006,112, exceeds the maximum.
constexpr int vorbisFirstWorkSize = 0x20000;
constexpr int vorbisMaxWorkSize = 0x1000000;

// Writes the stream's format to the handle only when all of it is usable. On false the caller
// still owns `vorbis` and must close it.
bool finishVorbisOpen(DecoderHandle* handle, stb_vorbis* vorbis)
{
    // Counted per channel, so this is the number of frames. Zero also covers a length the library
    // could not determine.
    const unsigned length = stb_vorbis_stream_length_in_samples(vorbis);
    if (length == 0)
        return false;
    const stb_vorbis_info info = stb_vorbis_get_info(vorbis);
    if (info.channels <= 0 || info.sample_rate == 0)
        return false;
    handle->decoder = vorbis;
    handle->frames = length;
    handle->channels = static_cast<uint32_t>(info.channels);
    handle->sampleRate = static_cast<float>(info.sample_rate);
    handle->kind = static_cast<int32_t>(DecoderKind::Vorbis);
    return true;
}

/// Opens with work memory that the engine supplies, growing it while the decoder runs out
/// (128 KiB first, then 1.5 times the last size, up to 16 MiB). With its own memory the decoder
/// never allocates from the heap, so nothing of a stream it refuses is left behind.
template <class Opener> OpenResult openVorbisWithWorkMemory(DecoderHandle* handle, Opener open)
{
    int size = 0;
    char* work = nullptr;
    stb_vorbis* vorbis = nullptr;
    // Starts as "out of memory" so that the loop runs a first time.
    int error = vorbisOutOfMemory;
    while (vorbis == nullptr && error == vorbisOutOfMemory)
    {
        const int next = size == 0 ? vorbisFirstWorkSize : size + size / 2;
        if (next > vorbisMaxWorkSize)
            break;
        // The failed attempt left nothing in use in the old block, and the next one starts from
        // scratch, so the contents need not be kept.
        std::free(work);
        work = static_cast<char*>(std::malloc(static_cast<std::size_t>(next)));
        if (work == nullptr)
            break;
        size = next;
        const stb_vorbis_alloc alloc{work, size};
        // Cleared so that an opener returning null without reporting an error, such as one whose
        // file cannot be opened, ends the loop instead of growing the memory.
        error = 0;
        vorbis = open(&alloc, &error);
    }
    if (vorbis == nullptr)
    {
        std::free(work);
        return OpenResult::NotThisFormat;
    }
    // The decoder lives inside this block, so the handle keeps it until the decoder is closed.
    handle->workBuffer = work;
    handle->workBufferSize = size;
    if (!finishVorbisOpen(handle, vorbis))
    {
        // Close before free, since the decoder's own state lies in `work`. The handle's fields are
        // then reset so that they do not refer to freed memory.
        stb_vorbis_close(vorbis);
        std::free(work);
        handle->workBuffer = nullptr;
        handle->workBufferSize = 0;
        return OpenResult::FailWholeOpen;
    }
    return OpenResult::Opened;
}

// The opener may run several times with growing memory, so it opens the file anew on each attempt.
OpenResult openVorbisFile(DecoderHandle* handle, const std::filesystem::path& path)
{
    return openVorbisWithWorkMemory(
        handle,
        [&path](const stb_vorbis_alloc* alloc, int* error) -> stb_vorbis*
        {
            std::FILE* file = std::fopen(path.c_str(), "rb");
            if (file == nullptr)
                return nullptr;
            // The decoder owns the file from here on: it closes it when it is closed, and also
            // when it fails to open.
            return stb_vorbis_open_file(file, 1, error, alloc);
        });
}

OpenResult openVorbisMemory(DecoderHandle* handle, const void* bytes, std::size_t count)
{
    // The library takes the length as an int; larger blocks are left to the next format instead of
    // being cut short.
    if (count > static_cast<std::size_t>(INT_MAX))
        return OpenResult::NotThisFormat;
    const auto* data = static_cast<const unsigned char*>(bytes);
    const int length = static_cast<int>(count);
    // The data is captured by pointer and read in place, also after opening.
    return openVorbisWithWorkMemory(handle,
                                    [data, length](const stb_vorbis_alloc* alloc, int* error)
                                    { return stb_vorbis_open_memory(data, length, error, alloc); });
}

/// AIFF: the open fails as a whole when the file opens but its format cannot be given.
OpenResult openAiffDecoder(DecoderHandle* handle, const std::filesystem::path& path)
{
    AiffDecoder* aiff = openAiff(path, 1);
    if (aiff == nullptr)
        return OpenResult::NotThisFormat;
    uint64_t frames = 0;
    int32_t channels = 0;
    double rate = 0.0;
    // This refuses a header with zero channels, which `openAiff` itself lets through.
    if (aiffFormat(aiff, &frames, &channels, &rate, nullptr, nullptr) != 1 || channels <= 0)
    {
        closeAiff(aiff);
        return OpenResult::FailWholeOpen;
    }
    handle->decoder = aiff;
    handle->channels = static_cast<uint32_t>(channels);
    handle->sampleRate = static_cast<float>(rate);
    handle->frames = frames;
    handle->kind = static_cast<int32_t>(DecoderKind::Aiff);
    return OpenResult::Opened;
}
} // namespace decoder_detail

DecoderHandle* openDecoderFile(const std::filesystem::path& path)
{
    using namespace decoder_detail;
    // Only regular files are opened: opening a FIFO waits for a writer for ever, and a device
    // or a folder is no sample.
    std::error_code error;
    // The overload with an error code does not throw; a missing or unreadable path simply gives
    // false.
    if (!std::filesystem::is_regular_file(path, error))
        return nullptr;
    auto* handle = new (std::nothrow) DecoderHandle;
    if (handle == nullptr)
        return nullptr;
    // For use only when no decoder is attached: each opener has already released its own by the
    // time it reports failure, so deleting the handle is enough.
    const auto fail = [&]() -> DecoderHandle*
    {
        delete handle;
        return nullptr;
    };

    // WAV, then FLAC (one libsndfile open tells which of the two the file is).
    if (SndfileDecoder* sndfile =
            openSndfile(&path, nullptr, 0, [](int f) { return isWavType(f) || isFlacType(f); }))
    {
        handle->decoder = sndfile;
        // The open accepted either type, so the reported container decides between the two kinds.
        handle->kind = static_cast<int32_t>(isWavType(sndfile->info.format) ? DecoderKind::Wav
                                                                            : DecoderKind::Flac);
        handle->channels = static_cast<uint32_t>(sndfile->info.channels);
        handle->sampleRate = static_cast<float>(sndfile->info.samplerate);
        handle->frames = static_cast<uint64_t>(sndfile->info.frames);
        return handle;
    }
    // AIFF comes early because its form header identifies it clearly. MP3 is tried late, as it has
    // no fixed file header and the library searches for a frame.
    switch (openAiffDecoder(handle, path))
    {
    case OpenResult::Opened:
        return handle;
    case OpenResult::FailWholeOpen:
        return fail();
    case OpenResult::NotThisFormat:
        break;
    }
    switch (openVorbisFile(handle, path))
    {
    case OpenResult::Opened:
        return handle;
    case OpenResult::FailWholeOpen:
        return fail();
    case OpenResult::NotThisFormat:
        break;
    }
    switch (openMp3(handle, &path, nullptr, 0))
    {
    case OpenResult::Opened:
        return handle;
    case OpenResult::FailWholeOpen:
        return fail();
    case OpenResult::NotThisFormat:
        break;
    }
    // The last candidate, so a plain yes or no is enough.
    if (openWavPack(handle, &path, nullptr, 0))
        return handle;
    return fail();
}

DecoderHandle* openDecoderMemory(const void* bytes, std::size_t count)
{
    using namespace decoder_detail;
    if (bytes == nullptr || count == 0)
        return nullptr;
    auto* handle = new (std::nothrow) DecoderHandle;
    if (handle == nullptr)
        return nullptr;
    const auto fail = [&]() -> DecoderHandle*
    {
        delete handle;
        return nullptr;
    };

    // The same sequence as for files, with AIFF left out because its decoder reads only from a
    // path.
    if (SndfileDecoder* sndfile =
            openSndfile(nullptr, bytes, count, [](int f) { return isWavType(f) || isFlacType(f); }))
    {
        handle->decoder = sndfile;
        handle->kind = static_cast<int32_t>(isWavType(sndfile->info.format) ? DecoderKind::Wav
                                                                            : DecoderKind::Flac);
        handle->channels = static_cast<uint32_t>(sndfile->info.channels);
        handle->sampleRate = static_cast<float>(sndfile->info.samplerate);
        handle->frames = static_cast<uint64_t>(sndfile->info.frames);
        return handle;
    }
    switch (openVorbisMemory(handle, bytes, count))
    {
    case OpenResult::Opened:
        return handle;
    case OpenResult::FailWholeOpen:
        return fail();
    case OpenResult::NotThisFormat:
        break;
    }
    switch (openMp3(handle, nullptr, bytes, count))
    {
    case OpenResult::Opened:
        return handle;
    case OpenResult::FailWholeOpen:
        return fail();
    case OpenResult::NotThisFormat:
        break;
    }
    if (openWavPack(handle, nullptr, bytes, count))
        return handle;
    return fail();
}

// A null handle or a `kind` outside 0 to 5 gives 0, so callers can query without checking the open
// first. The rate and frame queries follow the same rule.
uint32_t decoderChannels(const DecoderHandle* handle)
{
    if (handle == nullptr || handle->kind < 0 || handle->kind > 5)
        return 0;
    return handle->channels;
}

float decoderSampleRate(const DecoderHandle* handle)
{
    if (handle == nullptr || handle->kind < 0 || handle->kind > 5)
        return 0.0f;
    return handle->sampleRate;
}

uint64_t decoderFrames(const DecoderHandle* handle)
{
    if (handle == nullptr || handle->kind < 0 || handle->kind > 5)
        return 0;
    return handle->frames;
}

namespace decoder_detail
{
// Dispatches to the library that opened the stream and returns whole frames, with errors turned
// into 0. The caller must have ruled out zero channels, by which some cases divide.
uint64_t readRawFrames(DecoderHandle* handle, float* output, uint64_t frames)
{
    switch (static_cast<DecoderKind>(handle->kind))
    {
    case DecoderKind::Wav:
    case DecoderKind::Flac:
    {
        auto* sndfile = static_cast<SndfileDecoder*>(handle->decoder);
        const auto n = static_cast<sf_count_t>(std::min<uint64_t>(frames, INT64_MAX));
        const sf_count_t got = sf_readf_float(sndfile->file, output, n);
        return got > 0 ? static_cast<uint64_t>(got) : 0;
    }
    case DecoderKind::Aiff:
    {
        const uint64_t channels = handle->channels;
        // Capping the frames before multiplying avoids overflow and keeps a whole number of
        // frames, which `readAiffFloat` insists on.
        const auto samples =
            static_cast<int64_t>(std::min<uint64_t>(frames, INT64_MAX / channels) * channels);
        const int64_t got =
            readAiffFloat(static_cast<AiffDecoder*>(handle->decoder), output, samples);
        return got < 0 ? 0 : static_cast<uint64_t>(got) / channels;
    }
    case DecoderKind::Vorbis:
    {
        const uint64_t channels = handle->channels;
        // The library wants the number of floats as an int but returns frames per channel, so the
        // result is not divided again.
        const auto values =
            static_cast<int>(std::min<uint64_t>(frames, INT_MAX / channels) * channels);
        const int got = stb_vorbis_get_samples_float_interleaved(
            static_cast<stb_vorbis*>(handle->decoder), static_cast<int>(channels), output, values);
        return got > 0 ? static_cast<uint64_t>(got) : 0;
    }
    case DecoderKind::Mp3:
        return mp3ReadFrames(static_cast<Mp3Decoder*>(handle->decoder), output, frames);
    case DecoderKind::WavPack:
        return wavPackReadFrames(handle, output, frames);
    }
    return 0;
}

// Files with float samples can hold NaN or infinity, which would spread through any later mixing;
// they are replaced by silence.
void cleanSamples(float* samples, std::size_t count) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
        if (!std::isfinite(samples[i]))
            samples[i] = 0.0f;
}
} // namespace decoder_detail

uint64_t decoderReadFrames(DecoderHandle* handle, float* output, uint64_t frames)
{
    using namespace decoder_detail;
    if (handle == nullptr || output == nullptr || frames == 0 || handle->channels == 0)
        return 0;
    // The cap guarantees that the pass below stays inside the caller's buffer. Output beyond the
    // frames returned is not cleaned.
    const uint64_t got = std::min(readRawFrames(handle, output, frames), frames);
    cleanSamples(output, static_cast<std::size_t>(got * handle->channels));
    return got;
}

// Each library takes its own integer type, so a frame that does not fit is refused before the cast
// could change its value.
bool decoderSeek(DecoderHandle* handle, uint64_t frame)
{
    using namespace decoder_detail;
    if (handle == nullptr)
        return false;
    switch (static_cast<DecoderKind>(handle->kind))
    {
    case DecoderKind::Wav:
    case DecoderKind::Flac:
        if (frame > static_cast<uint64_t>(INT64_MAX))
            return false;
        // libsndfile and mpg123 return the new position or a negative number, while stb_vorbis and
        // WavPack return nonzero for success.
        return sf_seek(static_cast<SndfileDecoder*>(handle->decoder)->file,
                       static_cast<sf_count_t>(frame), SEEK_SET) >= 0;
    case DecoderKind::Aiff:
        // Only -1 is a failure. A frame past the sound data gives 0, which counts as true here and
        // leaves the next read at the first frame.
        return seekAiff(static_cast<AiffDecoder*>(handle->decoder), frame) != -1;
    case DecoderKind::Vorbis:
        if (frame > UINT_MAX)
            return false;
        return stb_vorbis_seek(static_cast<stb_vorbis*>(handle->decoder),
                               static_cast<unsigned>(frame)) != 0;
    case DecoderKind::Mp3:
        if (frame > static_cast<uint64_t>(INT64_MAX))
            return false;
        return mpg123_seek(static_cast<Mp3Decoder*>(handle->decoder)->handle,
                           static_cast<off_t>(frame), SEEK_SET) >= 0;
    case DecoderKind::WavPack:
        if (frame > static_cast<uint64_t>(INT64_MAX))
            return false;
        return WavpackSeekSample64(static_cast<WavPackDecoder*>(handle->decoder)->context,
                                   static_cast<int64_t>(frame)) != 0;
    }
    return false;
}

// Releases the decoder by its kind and then the handle. A null handle is ignored.
void closeDecoder(DecoderHandle* handle)
{
    using namespace decoder_detail;
    if (handle == nullptr)
        return;
    switch (static_cast<DecoderKind>(handle->kind))
    {
    case DecoderKind::Wav:
    case DecoderKind::Flac:
        closeSndfile(static_cast<SndfileDecoder*>(handle->decoder));
        break;
    case DecoderKind::Aiff:
        closeAiff(static_cast<AiffDecoder*>(handle->decoder));
        break;
    case DecoderKind::Vorbis:
        // The decoder must be closed before its work memory is freed, because it lives inside that
        // block.
        stb_vorbis_close(static_cast<stb_vorbis*>(handle->decoder));
        std::free(handle->workBuffer);
        break;
    case DecoderKind::Mp3:
        mp3Release(static_cast<Mp3Decoder*>(handle->decoder));
        break;
    case DecoderKind::WavPack:
    {
        auto* decoder = static_cast<WavPackDecoder*>(handle->decoder);
        // Closed before the delete, since the context may still use the reader table and source
        // held in the decoder.
        WavpackCloseFile(decoder->context);
        delete decoder;
        break;
    }
    }
    delete handle;
}
} // namespace sfz
