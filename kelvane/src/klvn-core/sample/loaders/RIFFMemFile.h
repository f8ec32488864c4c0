/*
 * klvn::sample::loaders::RIFFMemFile: a walker over the chunks of a RIFF-style file image held in
 * memory (not owned). A chunk is a 4-byte identifier, a 4-byte size and that many data bytes,
 * plus one pad byte when the size is odd. Identifiers are compared as the four characters in file
 * order; sizes are little-endian unless `littleEndian` is cleared (the AIFF reader's mode).
 *
 * Every walk checks that a header lies inside the image and never moves backwards, so a hostile
 * size can end a walk but never make it read outside the image or loop.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace klvn::sample::loaders
{
class RIFFMemFile
{
  public:
    RIFFMemFile(const std::uint8_t* data, std::uint64_t size);
    virtual ~RIFFMemFile() = default;

    bool littleEndian{true};
    std::uint64_t position{0};
    std::uint64_t size{0};
    /// Data start and end of every entered list, innermost last.
    std::vector<std::uint64_t> listStarts{0};
    std::vector<std::uint64_t> listEnds;
    const std::uint8_t* data{nullptr};

    /// Walks sibling chunks from the position, up to the innermost list end, for a chunk whose
    /// identifier is `id`; on a match leaves the position at its data and gives its size.
    bool findChunk(std::string_view id, std::uint32_t& chunkSize);
    /// The same with big-endian sizes, walking to the end of the image.
    bool findBigEndianChunk(std::string_view id, std::uint32_t& chunkSize);
    /// Walks chunks for a 'RIFF' or 'LIST' chunk of the given form type, passing over the first
    /// `skip` matches, and enters it: the position moves after the form type, `listSize` is the
    /// size after the form type, and the list's bounds are pushed.
    bool descendList(std::string_view formType, std::uint32_t& listSize, int skip = 0);
    /// Leaves the innermost list: to its end, or (rewind) to the start of the list around it.
    bool ascendList(bool rewind);

    /// The byte at the position; 0 at or past the end.
    virtual std::uint8_t peekByte() const noexcept;

    /// Whether `n` bytes from `at` lie inside the image.
    bool inside(std::uint64_t at, std::uint64_t n) const noexcept
    {
        return at <= size && n <= size - at;
    }
    std::uint64_t innermostEnd() const noexcept { return listEnds.back(); }

  private:
    std::uint32_t readSize(std::uint64_t at, bool little) const noexcept;
    bool idAt(std::uint64_t at, std::string_view id) const noexcept;
};

/// Root key and detune (cents) from a 'smpl' header: the unity note clamped to 0..127, moved up
/// one key when the pitch fraction exceeds 50 cents (detune then 100 - fraction), else detune is
/// minus the fraction.
std::pair<std::uint8_t, float> smplToKeyRootAndDetune(const std::uint8_t* smplHeader) noexcept;
/// The value of an 80-bit IEEE extended float (big-endian bytes).
double ieeeExtendedToDouble(const std::uint8_t* bytes) noexcept;
} // namespace klvn::sample::loaders
