/*
 * The decoder front end: one handle type over the six decoders of sample files (WAV, FLAC, AIFF
 * and AIFF-C, Ogg Vorbis, MP3, WavPack), opened from a path or from bytes in memory by trying the
 * decoders in a fixed order, with one set of operations that switch on the decoder found.
 *
 * The first decoder that accepts wins: WAV, FLAC, AIFF, Ogg Vorbis, MP3, WavPack for files; WAV,
 * FLAC, Ogg Vorbis, MP3, WavPack for memory (there is no AIFF decoder for memory). A decoder that
 * opens but reports no frames (Ogg Vorbis, MP3) or whose format cannot be given (AIFF) ends the
 * whole open. Frames are delivered as interleaved 32-bit floats; a value that is not a number or
 * infinite (a float file may hold any bit pattern) is delivered as 0, so that one broken sample
 * cannot make the engine silence whole blocks. Finite values pass as they are (the engine bounds
 * its output).
 *
 * A handle belongs to one thread.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace sfz
{
enum class DecoderKind : int32_t
{
    Wav = 0,
    Flac = 1,
    Aiff = 2,
    Vorbis = 3,
    Mp3 = 4,
    WavPack = 5,
};

struct DecoderHandle
{
    int32_t kind{-1};
    void* decoder{nullptr};
    uint32_t channels{0};
    float sampleRate{0.0f};
    uint64_t frames{0};
    int32_t bitsPerSample{0};  // WavPack: bits per sample of integer data
    int32_t modeFlags{0};      // WavPack: the decoder's mode word (8: 32-bit float samples)
    void* workBuffer{nullptr}; // Ogg Vorbis: the work memory the engine gives the decoder
    int32_t workBufferSize{0};
};

/// Null when the path names no regular file or no decoder reads it.
DecoderHandle* openDecoderFile(const std::filesystem::path& path);
/// The bytes must outlive the handle.
DecoderHandle* openDecoderMemory(const void* bytes, std::size_t count);
uint32_t decoderChannels(const DecoderHandle* handle);
float decoderSampleRate(const DecoderHandle* handle);
uint64_t decoderFrames(const DecoderHandle* handle);
/// Reads up to `frames` frames (frames × channels floats at most); returns the frames delivered.
uint64_t decoderReadFrames(DecoderHandle* handle, float* output, uint64_t frames);
bool decoderSeek(DecoderHandle* handle, uint64_t frame);
void closeDecoder(DecoderHandle* handle);
} // namespace sfz
