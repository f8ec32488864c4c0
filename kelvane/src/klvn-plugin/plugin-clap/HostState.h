/*
 * Moving the host state through the host's byte streams.
 *
 * Threads: the host's main thread (state save and load). Allocates.
 */
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include <clap/stream.h>

#include "json/StateSizeLimits.h"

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
    static constexpr std::size_t readPiece{::klvn::json::hostStateReadPiece};
    /// See json/StateSizeLimits.h.
    static constexpr std::size_t maxHostStateBytes{::klvn::json::maxHostStateBytes};
    static constexpr std::size_t maxSavedStateBytes{::klvn::json::maxSavedStateBytes};

    Outcome outcome{Outcome::complete};
    /// The bytes read, then a zero byte, in a buffer of `capacity` bytes whose bytes past the
    /// zero are never written (a bank's state takes tens of megabytes: zeroing the buffer as it
    /// grows would cost as much as reading it).
    std::unique_ptr<char[]> buffer;
    std::size_t capacity{0};
    std::size_t size{0};

    /// The text up to the first zero byte.
    std::string_view text() const noexcept;
};

/// Reads the stream in pieces of at most 256 bytes into a buffer that starts at 65,536 bytes and
/// doubles whenever fewer than 257 bytes would remain free behind the data, until a read returns
/// 0 (or a negative count), then ends the data with a zero byte. Throws std::bad_alloc.
HostStateBytes readWholeStream(const clap_istream_t& stream);
} // namespace klvn::clap_first::klvn_plugin
