/*
 * The engine's own decoder for AIFF and AIFF-C sample files: integer PCM of 8 to 32 bits (big- or
 * little-endian), big-endian 32-bit float, μ-law and A-law, delivered as interleaved floats.
 *
 * Plain records and free functions: results are 1 for success, 0 for "nothing" and -1 for
 * failure. Every size and offset read from the file is checked against what the file holds: the
 * frame count is limited to the frames the sound data can hold, sample sizes above 32 bits and
 * sample rates that are not a positive finite number are refused at open, and a data offset past
 * the sound data fails reading. Nothing is printed.
 *
 * A context belongs to one reader on one thread.
 */
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>

namespace sfz
{
struct AiffCodec;

struct AiffScratch
{
    uint8_t* data{nullptr};
    uint64_t capacity{0};
};

struct AiffDecoder
{
    static constexpr uint32_t flagRead = 1;
    static constexpr uint32_t flagBigEndian = 4;
    static constexpr uint32_t flagLittleEndian = 8;

    std::FILE* file{nullptr};
    uint32_t flags{0};
    int32_t state{0}; // 0: format known; 1: inside the sound data with the codec started
    int32_t segmentSize{0};
    int32_t bitsPerSample{0};
    int32_t channels{0};
    double sampleRate{0.0};
    uint64_t frames{0};
    uint64_t soundDataSize{0};
    uint64_t position{0};
    char formType[4]{};
    char compression[4]{}; // "NONE", "ULAW", "ALAW", "FL32"; all 0xFF when unsupported
    const AiffCodec* codec{nullptr};
    void* codecState{nullptr};
    AiffScratch scratch[2]{};
};

/// Opens `path` for reading (mode 1, the only mode). Null when the file is not an AIFF or AIFF-C
/// file whose format can be read.
AiffDecoder* openAiff(const std::filesystem::path& path, int mode = 1);
/// Any out pointer may be null. 1, or -1 for a null context.
int aiffFormat(const AiffDecoder* context, uint64_t* frames, int32_t* channels, double* sampleRate,
               int32_t* bitsPerSample, int32_t* segmentSize);
/// Reads up to `samples` interleaved samples (a whole number of frames) into `output`.
/// Returns the samples delivered, 0 at the end or for a request that is not whole frames, -1 on
/// failure.
int64_t readAiffFloat(AiffDecoder* context, float* output, int64_t samples);
/// Positions the next read at `frame`: 1; 0 when the frame lies past the sound data (the next read
/// starts at the first frame); -1 on failure.
int seekAiff(AiffDecoder* context, uint64_t frame);
/// Closes the file and frees the context. 1, or -1 for a null context.
int closeAiff(AiffDecoder* context);

/// The 80-bit extended float of AIFF sample rates (big-endian bytes).
double readExtendedFloat(const uint8_t bytes[10]);
/// The 16-bit linear value of a G.711 μ-law / A-law code.
int16_t expandMuLaw(uint8_t code);
int16_t expandALaw(uint8_t code);
} // namespace sfz
