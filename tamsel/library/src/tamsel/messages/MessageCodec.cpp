#include "tamsel/messages/MessageCodec.h"

#include <cstddef>
#include <cstring>
#include <limits>

namespace sfz
{
namespace
{
/// Bytes of the packet field of a fixed-size tag, 0 for the tags without bytes, -1 for texts
/// and blobs (sized by their content) and -2 for a tag the codec does not know.
int fixedFieldSize(char tag) noexcept
{
    switch (tag)
    {
    case 'i':
    case 'c':
    case 'r':
    case 'f':
    case 'm':
        return 4;
    case 'h':
    case 'd':
        return 8;
    case 's':
    case 'S':
    case 'b':
        return -1;
    case 'T':
    case 'F':
    case 'N':
    case 'I':
        return 0;
    default:
        return -2;
    }
}

/// Zero bytes that follow `length` bytes up to the next multiple of 4.
constexpr std::uint64_t padding(std::uint64_t length) noexcept
{
    return (4 - length % 4) % 4;
}

/// Writes forward through the caller's buffer: every piece is copied as far as the room left
/// allows, while `total` counts the whole packet.
class PacketWriter
{
  public:
    PacketWriter(void* buffer, std::uint32_t capacity) noexcept
        : out_(static_cast<unsigned char*>(buffer)), room_(buffer != nullptr ? capacity : 0)
    {
    }

    void bytes(const void* data, std::uint64_t count) noexcept
    {
        const std::uint64_t copied = count < room_ ? count : room_;
        if (copied > 0)
        {
            std::memcpy(out_, data, static_cast<std::size_t>(copied));
            out_ += copied;
            room_ -= copied;
        }
        total_ += count;
    }

    void zeros(std::uint64_t count) noexcept
    {
        const std::uint64_t written = count < room_ ? count : room_;
        if (written > 0)
        {
            std::memset(out_, 0, static_cast<std::size_t>(written));
            out_ += written;
            room_ -= written;
        }
        total_ += count;
    }

    void bigEndian(std::uint64_t value, int byteCount) noexcept
    {
        unsigned char encoded[8];
        for (int k = 0; k < byteCount; ++k)
            encoded[k] = static_cast<unsigned char>(value >> (8 * (byteCount - 1 - k)));
        bytes(encoded, static_cast<std::uint64_t>(byteCount));
    }

    std::uint64_t total() const noexcept { return total_; }

  private:
    unsigned char* out_;
    std::uint64_t room_;
    std::uint64_t total_{0};
};

/// The byte count a blob argument packs with: a missing blob or missing data packs as empty.
std::uint32_t blobCount(const MessageBlob* blob) noexcept
{
    return blob != nullptr && blob->data != nullptr ? blob->size : 0;
}

/// Reads forward through a packet with a count of the bytes left.
class PacketReader
{
  public:
    PacketReader(const unsigned char* packet, std::uint32_t size) noexcept
        : in_(packet), left_(packet != nullptr ? size : 0)
    {
    }

    /// A zero-terminated, zero-padded text field; null when its zero byte or its padding lies
    /// past the end.
    const char* text() noexcept
    {
        const void* zero =
            left_ > 0 ? std::memchr(in_, 0, static_cast<std::size_t>(left_)) : nullptr;
        if (zero == nullptr)
            return nullptr;
        const auto length =
            static_cast<std::uint64_t>(static_cast<const unsigned char*>(zero) - in_);
        const std::uint64_t field = length + 1 + padding(length + 1);
        if (field > left_)
            return nullptr;
        const char* start = reinterpret_cast<const char*>(in_);
        skip(field);
        return start;
    }

    bool has(std::uint64_t count) const noexcept { return count <= left_; }

    const unsigned char* current() const noexcept { return in_; }

    void skip(std::uint64_t count) noexcept
    {
        in_ += count;
        left_ -= count;
    }

    std::uint64_t bigEndian(int byteCount) noexcept
    {
        std::uint64_t value = 0;
        for (int k = 0; k < byteCount; ++k)
            value = (value << 8) | in_[k];
        skip(static_cast<std::uint64_t>(byteCount));
        return value;
    }

  private:
    const unsigned char* in_;
    std::uint64_t left_;
};

/// Hands out room from the caller's argument buffer, each piece at the next multiple of 8 of
/// its address.
class ArgumentRoom
{
  public:
    ArgumentRoom(void* buffer, std::uint32_t capacity) noexcept
        : start_(reinterpret_cast<std::uintptr_t>(buffer)), end_(start_ + capacity), next_(start_)
    {
    }

    void* take(std::uint64_t bytes) noexcept
    {
        if (start_ == 0)
            return nullptr;
        const std::uintptr_t aligned = (next_ + 7) & ~static_cast<std::uintptr_t>(7);
        if (aligned < next_ || aligned > end_ || bytes > end_ - aligned)
            return nullptr;
        next_ = aligned + static_cast<std::uintptr_t>(bytes);
        return reinterpret_cast<void*>(aligned);
    }

  private:
    std::uintptr_t start_;
    std::uintptr_t end_;
    std::uintptr_t next_;
};
} // namespace

std::uint32_t oscPrepareMessage(void* buffer, std::uint32_t capacity, const char* path,
                                const char* typeTags, const MessageArgument* arguments) noexcept
{
    if (path == nullptr)
        path = "";
    if (typeTags == nullptr)
        typeTags = "";
    const std::size_t tagCount = std::strlen(typeTags);
    for (std::size_t t = 0; t < tagCount; ++t)
    {
        const int fixed = fixedFieldSize(typeTags[t]);
        // An unknown tag, or a tag that carries a value when no values were given, is refused.
        if (fixed == -2 || (fixed != 0 && arguments == nullptr))
            return 0;
    }

    // Sizes first, in 64 bits, so that a packet too large for the 32-bit result fails before
    // anything is written.
    auto textField = [](std::uint64_t length) { return length + 1 + padding(length + 1); };
    std::uint64_t total = textField(std::strlen(path)) + textField(tagCount + 1);
    for (std::size_t t = 0; t < tagCount; ++t)
    {
        const char tag = typeTags[t];
        const int fixed = fixedFieldSize(tag);
        if (fixed >= 0)
            total += static_cast<std::uint64_t>(fixed);
        else if (tag == 'b')
        {
            const std::uint64_t count = blobCount(arguments[t].b);
            total += 4 + count + padding(count);
        }
        else
        {
            const char* text = arguments[t].s;
            total += textField(text != nullptr ? std::strlen(text) : 0);
        }
        if (total > std::numeric_limits<std::uint32_t>::max())
            return 0;
    }
    if (total > std::numeric_limits<std::uint32_t>::max())
        return 0;

    PacketWriter writer(buffer, capacity);
    auto writeText = [&writer](const char* text)
    {
        const std::uint64_t length = std::strlen(text);
        writer.bytes(text, length);
        writer.zeros(1 + padding(length + 1));
    };
    writeText(path);
    writer.bytes(",", 1);
    writer.bytes(typeTags, tagCount);
    writer.zeros(1 + padding(tagCount + 2));

    for (std::size_t t = 0; t < tagCount; ++t)
    {
        // 'T', 'F', 'N' and 'I' take a slot but no bytes, and may come with no values at all.
        if (fixedFieldSize(typeTags[t]) == 0)
            continue;
        const MessageArgument& argument = arguments[t];
        switch (typeTags[t])
        {
        case 'i':
        case 'c':
        case 'r':
            writer.bigEndian(static_cast<std::uint32_t>(argument.i), 4);
            break;
        case 'f':
        {
            std::uint32_t bits;
            std::memcpy(&bits, &argument.f, sizeof(bits));
            writer.bigEndian(bits, 4);
            break;
        }
        case 'h':
            writer.bigEndian(static_cast<std::uint64_t>(argument.h), 8);
            break;
        case 'd':
        {
            std::uint64_t bits;
            std::memcpy(&bits, &argument.d, sizeof(bits));
            writer.bigEndian(bits, 8);
            break;
        }
        case 'm':
            writer.bytes(argument.m, 4);
            break;
        case 's':
        case 'S':
            writeText(argument.s != nullptr ? argument.s : "");
            break;
        case 'b':
        {
            const std::uint32_t count = blobCount(argument.b);
            writer.bigEndian(count, 4);
            if (count > 0)
                writer.bytes(argument.b->data, count);
            writer.zeros(padding(count));
            break;
        }
        default:
            break;
        }
    }
    return static_cast<std::uint32_t>(writer.total());
}

std::int32_t oscExtractMessage(const void* packet, std::uint32_t size, void* argumentBuffer,
                               std::uint32_t argumentCapacity, const char** path,
                               const char** typeTags, const MessageArgument** arguments) noexcept
{
    PacketReader reader(static_cast<const unsigned char*>(packet), size);
    const char* pathText = reader.text();
    if (pathText == nullptr)
        return 0;
    const char* tagText = reader.text();
    if (tagText == nullptr || tagText[0] != ',')
        return 0;
    const char* tags = tagText + 1;
    const std::size_t tagCount = std::strlen(tags);

    ArgumentRoom room(argumentBuffer, argumentCapacity);
    auto* slots = static_cast<MessageArgument*>(room.take(tagCount * sizeof(MessageArgument)));
    if (slots == nullptr)
        return -1;

    for (std::size_t t = 0; t < tagCount; ++t)
    {
        MessageArgument& slot = slots[t];
        const char tag = tags[t];
        const int fixed = fixedFieldSize(tag);
        if (fixed == -2)
            return 0;
        if (fixed > 0 && !reader.has(static_cast<std::uint64_t>(fixed)))
            return 0;
        switch (tag)
        {
        case 'i':
        case 'c':
        case 'r':
            slot.i = static_cast<std::int32_t>(static_cast<std::uint32_t>(reader.bigEndian(4)));
            break;
        case 'f':
        {
            const auto bits = static_cast<std::uint32_t>(reader.bigEndian(4));
            std::memcpy(&slot.f, &bits, sizeof(bits));
            break;
        }
        case 'h':
            slot.h = static_cast<std::int64_t>(reader.bigEndian(8));
            break;
        case 'd':
        {
            const std::uint64_t bits = reader.bigEndian(8);
            std::memcpy(&slot.d, &bits, sizeof(bits));
            break;
        }
        case 'm':
            std::memcpy(slot.m, reader.current(), 4);
            reader.skip(4);
            break;
        case 's':
        case 'S':
            slot.s = reader.text();
            if (slot.s == nullptr)
                return 0;
            break;
        case 'b':
        {
            auto* record = static_cast<MessageBlob*>(room.take(sizeof(MessageBlob)));
            if (record == nullptr)
                return -1;
            if (!reader.has(4))
                return 0;
            const auto count = static_cast<std::uint32_t>(reader.bigEndian(4));
            // In 64 bits: a count near 2^32 plus its padding must not wrap around.
            const std::uint64_t field = std::uint64_t{count} + padding(count);
            if (!reader.has(field))
                return 0;
            record->data = reader.current();
            record->size = count;
            reader.skip(field);
            slot.b = record;
            break;
        }
        default: // 'T', 'F', 'N' and 'I' leave their slot untouched
            break;
        }
    }

    const auto used =
        static_cast<std::uint64_t>(reader.current() - static_cast<const unsigned char*>(packet));
    if (used > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        return 0;
    *path = pathText;
    *typeTags = tags;
    *arguments = slots;
    return static_cast<std::int32_t>(used);
}
} // namespace sfz
