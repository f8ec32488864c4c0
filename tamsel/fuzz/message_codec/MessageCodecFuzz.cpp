// Fuzz target: any bytes as a message packet. Unpacking must never read outside the packet or
// write outside the argument buffer, whatever its size and alignment; a packet it accepts must
// pack again to exactly the bytes it read (padding aside) and unpack again to the same message.
#include "tamsel/messages/MessageCodec.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

bool sameArgument(char tag, const sfz::MessageArgument& a, const sfz::MessageArgument& b)
{
    switch (tag)
    {
    case 'i':
    case 'c':
    case 'r':
        return a.i == b.i;
    case 'f':
        return std::memcmp(&a.f, &b.f, sizeof(float)) == 0;
    case 'h':
        return a.h == b.h;
    case 'd':
        return std::memcmp(&a.d, &b.d, sizeof(double)) == 0;
    case 'm':
        return std::memcmp(a.m, b.m, 4) == 0;
    case 's':
    case 'S':
        return std::strcmp(a.s, b.s) == 0;
    case 'b':
        return a.b->size == b.b->size &&
               (a.b->size == 0 || std::memcmp(a.b->data, b.b->data, a.b->size) == 0);
    default:
        return true;
    }
}

/// Unpacks into an argument buffer of exactly `capacity` bytes on the heap, starting
/// `misalignment` bytes past an 8-byte boundary; checks and repacks an accepted message.
void unpackAndRepack(const std::uint8_t* data, std::uint32_t size, std::uint32_t capacity,
                     std::uint32_t misalignment)
{
    std::vector<std::uint8_t> storage(capacity + misalignment);
    void* buffer = storage.data() + misalignment;
    const char* path = nullptr;
    const char* tags = nullptr;
    const sfz::MessageArgument* arguments = nullptr;
    const std::int32_t used =
        sfz::oscExtractMessage(data, size, buffer, capacity, &path, &tags, &arguments);
    require(used >= -1);
    if (used <= 0)
        return;
    require(static_cast<std::uint32_t>(used) <= size && used % 4 == 0);

    const std::size_t tagCount = std::strlen(tags);
    for (std::size_t t = 0; t < tagCount; ++t)
    {
        if (tags[t] == 's' || tags[t] == 'S')
            (void)std::strlen(arguments[t].s);
        if (tags[t] == 'b' && arguments[t].b->size > 0)
        {
            const auto* first = static_cast<const std::uint8_t*>(arguments[t].b->data);
            require(first >= data && first + arguments[t].b->size <= data + used);
        }
    }

    const std::uint32_t needed = sfz::oscPrepareMessage(nullptr, 0, path, tags, arguments);
    require(needed == static_cast<std::uint32_t>(used));
    std::vector<std::uint8_t> packet(needed);
    require(sfz::oscPrepareMessage(packet.data(), needed, path, tags, arguments) == needed);

    std::vector<std::uint8_t> again(capacity + misalignment);
    const char* path2 = nullptr;
    const char* tags2 = nullptr;
    const sfz::MessageArgument* arguments2 = nullptr;
    require(sfz::oscExtractMessage(packet.data(), needed, again.data() + misalignment, capacity,
                                   &path2, &tags2, &arguments2) == used);
    require(std::strcmp(path, path2) == 0 && std::strcmp(tags, tags2) == 0);
    for (std::size_t t = 0; t < tagCount; ++t)
        require(sameArgument(tags[t], arguments[t], arguments2[t]));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    const auto size32 = static_cast<std::uint32_t>(size);
    unpackAndRepack(data, size32, 1024, 0);
    unpackAndRepack(data, size32, 1024, 3);
    // Small rooms: the argument array or a blob record is refused at every boundary.
    unpackAndRepack(data, size32, static_cast<std::uint32_t>(size % 41),
                    static_cast<std::uint32_t>(size % 8));
    return 0;
}
