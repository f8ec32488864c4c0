/*
 * Moving the host state through the host's byte streams.
 *
 * Threads: the host's main thread (state save and load). Allocates.
 */
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include <clap/stream.h>

namespace klvn::clap_first::klvn_plugin
{
/// Writes every byte, calling the stream again for what a write did not take. False as soon as
/// a write returns 0 or a negative count.
bool writeWholeStream(const clap_ostream_t& stream, std::string_view bytes) noexcept;

struct HostStateBytes
{
    enum class Outcome
    {
        complete,  // the stream ended (a read returned 0)
        readError, // a read returned a negative count: what came before is not the whole state
        tooLarge   // more than `maxHostStateBytes`
    };
    static constexpr std::size_t initialCapacity{65536};
    static constexpr std::size_t readPiece{256};
    /// The largest state taken, 128 MiB: about 50,000 zones with every member stored, far beyond
    /// a real session. A longer stream is refused before anything is parsed (reading and parsing
    /// take about eight bytes of memory per byte of state).
    static constexpr std::size_t maxHostStateBytes{std::size_t{1} << 27};
    /// The longest state the reading below takes whole, its zero byte included: the buffer keeps
    /// room for one more piece and the zero byte behind the data. The plug-in writes no longer
    /// state, so that every state it writes loads again.
    static constexpr std::size_t maxSavedStateBytes{maxHostStateBytes - readPiece - 1};

    Outcome outcome{Outcome::complete};
    /// The bytes read, then a zero byte; its size is the buffer's capacity.
    std::vector<char> buffer;
    std::size_t size{0};

    /// The text up to the first zero byte.
    std::string_view text() const noexcept;
};

/// Reads the stream in pieces of at most 256 bytes into a buffer that starts at 65,536 bytes and
/// doubles whenever fewer than 257 bytes would remain free behind the data, until a read returns
/// 0 (or a negative count), then ends the data with a zero byte. Throws std::bad_alloc.
HostStateBytes readWholeStream(const clap_istream_t& stream);
} // namespace klvn::clap_first::klvn_plugin
