/*
 * Loops over the host's stream callbacks, which may move fewer bytes than asked, until a whole
 * state is written or read.
 */
#include "plugin-clap/HostState.h"

#include <algorithm>
#include <cstring>

namespace klvn::clap_first::klvn_plugin
{
bool writeWholeStream(const clap_ostream_t& stream, std::string_view bytes) noexcept
{
    std::size_t written = 0;
    while (written < bytes.size())
    {
        const auto n = stream.write(&stream, bytes.data() + written, bytes.size() - written);
        if (n <= 0)
            return false;
        // Clamped so that an overstated count cannot carry `written` past the end and wrap the
        // next length.
        written += std::min(static_cast<std::size_t>(n), bytes.size() - written);
    }
    return true;
}

std::string_view HostStateBytes::text() const noexcept
{
    return {buffer.get(), strnlen(buffer.get(), size)};
}

HostStateBytes readWholeStream(const clap_istream_t& stream)
{
    HostStateBytes r;
    r.buffer.reset(new char[HostStateBytes::initialCapacity]);
    r.capacity = HostStateBytes::initialCapacity;
    for (;;)
    {
        // The extra byte is for the closing zero. With full pieces, 65,280 bytes read leave 256
        // free, less than 257, so the buffer grows to 131,072 before the next read.
        if (r.capacity - r.size < HostStateBytes::readPiece + 1)
        {
            if (r.capacity >= HostStateBytes::maxHostStateBytes)
            {
                r.outcome = HostStateBytes::Outcome::tooLarge;
                break;
            }
            std::unique_ptr<char[]> larger(new char[r.capacity * 2]);
            std::memcpy(larger.get(), r.buffer.get(), r.size);
            r.buffer = std::move(larger);
            r.capacity *= 2;
        }
        const auto n = stream.read(&stream, r.buffer.get() + r.size, HostStateBytes::readPiece);
        if (n < 0)
            r.outcome = HostStateBytes::Outcome::readError;
        if (n <= 0)
            break;
        // A stream may not claim more than it was asked for.
        r.size += std::min(static_cast<std::size_t>(n), HostStateBytes::readPiece);
    }
    // In range on every exit: each read starts with at least 257 bytes free and adds at most 256.
    r.buffer[r.size] = '\0';
    return r;
}
} // namespace klvn::clap_first::klvn_plugin
