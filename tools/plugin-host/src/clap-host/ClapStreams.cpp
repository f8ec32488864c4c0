/*
 * Backs CLAP's state streams with byte vectors. The static callbacks find their object through
 * ctx: write appends to its own vector, and read copies from the caller's vector and moves a
 * position forward. The input stream holds only a reference, so that vector must outlive it.
 */
#include "clap-host/ClapStreams.h"

#include <algorithm>
#include <cstring>

namespace plugin_host::clap
{

MemoryOStream::MemoryOStream()
{
    stream_.ctx = this;
    stream_.write = write;
}

int64_t MemoryOStream::write(const clap_ostream_t* stream, const void* buffer, uint64_t size)
{
    if (!stream || (!buffer && size > 0))
        return -1;
    auto* self = static_cast<MemoryOStream*>(stream->ctx);
    // Written as a subtraction because a sum with a huge size could wrap around; bytes_ never
    // exceeds kMaxBytes, so the difference can't.
    if (size > kMaxBytes - self->bytes_.size())
        return -1;
    try
    {
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        self->bytes_.insert(self->bytes_.end(), bytes, bytes + size);
    }
    catch (...)
    {
        return -1;
    }
    return int64_t(size);
}

MemoryIStream::MemoryIStream(const std::vector<uint8_t>& bytes) : bytes_(bytes)
{
    stream_.ctx = this;
    stream_.read = read;
}

int64_t MemoryIStream::read(const clap_istream_t* stream, void* buffer, uint64_t size)
{
    if (!stream || (!buffer && size > 0))
        return -1;
    auto* self = static_cast<MemoryIStream*>(stream->ctx);
    // With 10 bytes and position 8, a read of 4 yields 2 and the next one 0.
    const size_t n = size_t(std::min<uint64_t>(size, self->bytes_.size() - self->position_));
    if (n > 0)
        std::memcpy(buffer, self->bytes_.data() + self->position_, n);
    self->position_ += n;
    return int64_t(n);
}

} // namespace plugin_host::clap
