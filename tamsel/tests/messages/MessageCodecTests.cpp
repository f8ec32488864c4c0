/*
 * Checks oscPrepareMessage and oscExtractMessage against packets written out byte by byte and
 * against each other. Helpers build one argument per tag, pack() measures a packet and then fills
 * it, and unpack() reads it back through an ArgumentBuffer whose alignment a test can choose. The
 * result consists of pointers: path, tags, texts and blob data lie in the packet, the argument
 * array and blob records in the buffer, so both must outlive it. Extraction answers with the bytes
 * used, 0 for a malformed packet or -1 for too little argument room.
 */
#include "tamsel/messages/MessageCodec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace sfz;

namespace
{
using Bytes = std::vector<std::uint8_t>;

// This and the helpers below clear the argument and then set the one member that its tag reads.
// Nothing records which member that was, so the tag string has to match.
MessageArgument integer(std::int32_t value)
{
    MessageArgument argument{};
    argument.i = value;
    return argument;
}
MessageArgument integer64(std::int64_t value)
{
    MessageArgument argument{};
    argument.h = value;
    return argument;
}
MessageArgument real(float value)
{
    MessageArgument argument{};
    argument.f = value;
    return argument;
}
MessageArgument real64(double value)
{
    MessageArgument argument{};
    argument.d = value;
    return argument;
}
// Keeps the pointer and not the characters, so the text must live until the message is packed. The
// same goes for the record passed to blob().
MessageArgument text(const char* value)
{
    MessageArgument argument{};
    argument.s = value;
    return argument;
}
MessageArgument blob(const MessageBlob* value)
{
    MessageArgument argument{};
    argument.b = value;
    return argument;
}
MessageArgument midi(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
{
    MessageArgument argument{};
    argument.m[0] = a;
    argument.m[1] = b;
    argument.m[2] = c;
    argument.m[3] = d;
    return argument;
}

// The first call has no room and just returns the size; the second writes into a vector of that
// size and must report the same number.
Bytes pack(const char* path, const char* tags, const std::vector<MessageArgument>& arguments)
{
    const std::uint32_t size = oscPrepareMessage(nullptr, 0, path, tags, arguments.data());
    Bytes packet(size);
    EXPECT_EQ(oscPrepareMessage(packet.data(), size, path, tags, arguments.data()), size);
    return packet;
}

/// An argument buffer whose start is a multiple of 8 plus `misalignment`.
struct ArgumentBuffer
{
    // Two spare words leave room for the shift: a capacity of 1024 gives 130 words or 1040 bytes,
    // so 1024 bytes still fit after a misalignment of up to 16. The 64-bit elements supply the
    // aligned address from which the shift is counted.
    explicit ArgumentBuffer(std::size_t capacity, std::size_t misalignment = 0)
        : storage(capacity / 8 + 2), capacity(static_cast<std::uint32_t>(capacity))
    {
        start = reinterpret_cast<std::uint8_t*>(storage.data()) + misalignment;
    }
    std::vector<std::uint64_t> storage;
    // Points into `storage`, so a copy of this struct would still refer to the buffer of the
    // original.
    std::uint8_t* start;
    std::uint32_t capacity;
};

// The initial values remain when extraction refuses the packet, so null pointers here mean that
// nothing was handed out.
struct Unpacked
{
    std::int32_t result{0};
    const char* path{nullptr};
    const char* tags{nullptr};
    const MessageArgument* arguments{nullptr};
};

Unpacked unpack(const Bytes& packet, ArgumentBuffer& buffer)
{
    Unpacked out;
    out.result =
        oscExtractMessage(packet.data(), static_cast<std::uint32_t>(packet.size()), buffer.start,
                          buffer.capacity, &out.path, &out.tags, &out.arguments);
    return out;
}

Bytes cat(std::initializer_list<Bytes> pieces)
{
    Bytes all;
    for (const Bytes& piece : pieces)
        all.insert(all.end(), piece.begin(), piece.end());
    return all;
}
// Adds no zero byte, so each expected packet has to spell out its terminator and padding.
Bytes chars(const std::string& value)
{
    return Bytes(value.begin(), value.end());
}
} // namespace

TEST(MessageCodec, PacksEachFieldByteForByte)
{
    const std::uint8_t blobData[5]{0xde, 0xad, 0xbe, 0xef, 0x42};
    const MessageBlob fiveBytes{blobData, 5};
    const MessageBlob empty{blobData, 0};
    struct Case
    {
        const char* path;
        const char* tags;
        std::vector<MessageArgument> arguments;
        Bytes expected;
    };
    // Strings end in at least one zero and are filled up to a multiple of four: 6 characters get
    // two zeros, 11 get one and 12 get four. Numbers go out with the highest byte first, so 258
    // becomes 0, 0, 1, 2, and a character takes four bytes like an integer. A blob is its count,
    // its data and padding: 5 bytes take 4 + 5 + 3 = 12, an empty one just the 4 of its count.
    const std::vector<Case> cases{
        {"/hello", "", {}, cat({chars("/hello"), {0, 0}, {',', 0, 0, 0}})},
        {"/num_regions", "", {}, cat({chars("/num_regions"), {0, 0, 0, 0}, {',', 0, 0, 0}})},
        {"/num_groups", "", {}, cat({chars("/num_groups"), {0}, {',', 0, 0, 0}})},
        {"", "", {}, {0, 0, 0, 0, ',', 0, 0, 0}},
        {"/x", "i", {integer(1)}, {'/', 'x', 0, 0, ',', 'i', 0, 0, 0, 0, 0, 1}},
        {"/x",
         "ii",
         {integer(258), integer(-2)},
         {'/', 'x', 0, 0, ',', 'i', 'i', 0, 0, 0, 1, 2, 0xff, 0xff, 0xff, 0xfe}},
        {"/x",
         "cr",
         {integer('A'), integer(static_cast<std::int32_t>(0x11223344))},
         {'/', 'x', 0, 0, ',', 'c', 'r', 0, 0, 0, 0, 'A', 0x11, 0x22, 0x33, 0x44}},
        {"/x", "fff", {real(1.0f), real(-2.0f), real(0.5f)}, {'/',  'x', 0, 0, ',',  'f',  'f', 'f',
                                                              0,    0,   0, 0, 0x3f, 0x80, 0,   0,
                                                              0xc0, 0,   0, 0, 0x3f, 0,    0,   0}},
        {"/x",
         "hd",
         {integer64(0x0102030405060708), real64(1.0)},
         {'/', 'x', 0, 0, ',', 'h', 'd', 0, 1, 2, 3, 4, 5, 6, 7, 8, 0x3f, 0xf0, 0, 0, 0, 0, 0, 0}},
        {"/x",
         "h",
         {integer64(-1)},
         {'/', 'x', 0, 0, ',', 'h', 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
        {"/x",
         "sS",
         {text("abc"), text("abcd")},
         cat({{'/', 'x', 0, 0, ',', 's', 'S', 0}, chars("abc"), {0}, chars("abcd"), {0, 0, 0, 0}})},
        {"/x", "s", {text("")}, {'/', 'x', 0, 0, ',', 's', 0, 0, 0, 0, 0, 0}},
        {"/x", "b", {blob(&fiveBytes)}, {'/', 'x', 0,    0,    ',',  'b',  0,    0, 0, 0,
                                         0,   5,   0xde, 0xad, 0xbe, 0xef, 0x42, 0, 0, 0}},
        {"/x", "b", {blob(&empty)}, {'/', 'x', 0, 0, ',', 'b', 0, 0, 0, 0, 0, 0}},
        {"/x",
         "m",
         {midi(0x90, 0x3c, 0x7f, 0x01)},
         {'/', 'x', 0, 0, ',', 'm', 0, 0, 0x90, 0x3c, 0x7f, 0x01}},
        // Tags without bytes still take an argument slot: the 'i' after them reads the fifth.
        {"/x",
         "TFNIi",
         {integer(9), integer(9), integer(9), integer(9), integer(7)},
         {'/', 'x', 0, 0, ',', 'T', 'F', 'N', 'I', 'i', 0, 0, 0, 0, 0, 7}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.path) + " ," + c.tags);
        EXPECT_EQ(pack(c.path, c.tags, c.arguments), c.expected);
    }
}

TEST(MessageCodec, UnpacksWhatWasPackedPointingIntoThePacket)
{
    const std::uint8_t blobData[5]{1, 2, 3, 4, 5};
    const MessageBlob fiveBytes{blobData, 5};
    // The final T has no bytes in the packet but still needs an entry in the argument list, here
    // an empty one.
    const Bytes packet = pack("/region12/volume", "ifhdsbmT",
                              {integer(-7),
                               real(0.25f),
                               integer64(-1234567890123),
                               real64(-0.125),
                               text("lfo"),
                               blob(&fiveBytes),
                               midi(0xb0, 7, 100, 0),
                               {}});

    ArgumentBuffer buffer(1024);
    const Unpacked out = unpack(packet, buffer);
    ASSERT_EQ(out.result, static_cast<std::int32_t>(packet.size()));
    const auto* base = reinterpret_cast<const char*>(packet.data());
    EXPECT_EQ(out.path, base) << "the path is not copied";
    EXPECT_STREQ(out.path, "/region12/volume");
    // The path has 16 characters and takes 20 bytes with its zeros, so the ',' is at 20 and the
    // first tag at 21.
    EXPECT_EQ(out.tags, base + 21) << "the tags follow the ','";
    EXPECT_STREQ(out.tags, "ifhdsbmT");
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(out.arguments), buffer.start);

    const MessageArgument* a = out.arguments;
    EXPECT_EQ(a[0].i, -7);
    EXPECT_EQ(a[1].f, 0.25f);
    EXPECT_EQ(a[2].h, -1234567890123);
    EXPECT_EQ(a[3].d, -0.125);
    EXPECT_STREQ(a[4].s, "lfo");
    // The text is not copied either: its pointer must lie within the packet.
    EXPECT_GT(a[4].s, base);
    EXPECT_LT(a[4].s, base + packet.size());
    ASSERT_NE(a[5].b, nullptr);
    // Eight arguments of 8 bytes put the record at offset 64. The record is in the buffer, while
    // the data it points to stays in the packet.
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(a[5].b), buffer.start + 8 * 8)
        << "the blob record follows the argument array";
    EXPECT_EQ(a[5].b->size, 5u);
    EXPECT_EQ(std::memcmp(a[5].b->data, blobData, 5), 0);
    EXPECT_GT(static_cast<const char*>(a[5].b->data), base);
    EXPECT_EQ(a[6].m[0], 0xb0);
    EXPECT_EQ(a[6].m[1], 7);
    EXPECT_EQ(a[6].m[2], 100);
    EXPECT_EQ(a[6].m[3], 0);
}

TEST(MessageCodec, PackingIntoSmallRoomCountsTheWholePacketAndWritesOnlyThePrefix)
{
    const std::vector<MessageArgument> arguments{integer(1), text("abcdef")};
    const Bytes full = pack("/hello", "is", arguments);
    // The path takes 8 bytes, the tags 4, the integer 4 and the text with its two zeros 8, which
    // makes 24.
    ASSERT_EQ(full.size(), 8u + 4u + 4u + 8u);

    EXPECT_EQ(oscPrepareMessage(nullptr, 0, "/hello", "is", arguments.data()), full.size());
    // The capacities end inside the path, right after it, inside the integer, inside the text and
    // one byte short of the whole. A field that fits in part is written in part, and the size
    // returned stays 24.
    for (std::uint32_t capacity : {0u, 3u, 8u, 13u, 20u, 23u})
    {
        // Four bytes more than the packet needs, all preset, so that a write past the capacity
        // shows up even at the end.
        Bytes out(full.size() + 4, 0xaa);
        EXPECT_EQ(oscPrepareMessage(out.data(), capacity, "/hello", "is", arguments.data()),
                  full.size());
        for (std::size_t k = 0; k < out.size(); ++k)
        {
            if (k < capacity)
                ASSERT_EQ(out[k], full[k]) << "capacity " << capacity << " byte " << k;
            else
                ASSERT_EQ(out[k], 0xaa) << "capacity " << capacity << " wrote byte " << k;
        }
    }
}

TEST(MessageCodec, PackingAnUnknownTagGivesZeroAndWritesNothing)
{
    const std::vector<MessageArgument> arguments{integer(1), integer(2)};
    // In "ix" and "i?" a good tag comes first, so the tags must all be checked before the first
    // byte is written.
    for (const char* tags : {"x", "ix", "i?", "t"})
    {
        Bytes out(64, 0xaa);
        EXPECT_EQ(oscPrepareMessage(out.data(), 64, "/hello", tags, arguments.data()), 0u) << tags;
        EXPECT_EQ(out, Bytes(64, 0xaa)) << tags;
    }
}

TEST(MessageCodec, WithoutValuesOnlyTagsThatCarryNoneArePacked)
{
    // "/sw" ",TFNI" padded to four bytes each, and nothing after the tags.
    Bytes out(64, 0xaa);
    ASSERT_EQ(oscPrepareMessage(out.data(), 64, "/sw", "TFNI", nullptr), 12u);
    // Compares 12 bytes by count because the zeros inside would end a string comparison after
    // "/sw".
    EXPECT_EQ(std::memcmp(out.data(), "/sw\0,TFNI\0\0\0", 12), 0);
    // One tag that needs a value is enough to refuse the message, even after N or T, which need
    // none.
    for (const char* tags : {"i", "Ns", "Tb", "f"})
    {
        Bytes untouched(64, 0xaa);
        EXPECT_EQ(oscPrepareMessage(untouched.data(), 64, "/sw", tags, nullptr), 0u) << tags;
        EXPECT_EQ(untouched, Bytes(64, 0xaa)) << tags;
    }
}

TEST(MessageCodec, MalformedPacketsAreRefusedWithZero)
{
    const Bytes path = {'/', 'x', 0, 0};
    struct Case
    {
        const char* what;
        Bytes packet;
    };
    // Missing padding is refused like missing data: "/abcd" with two zeros is 7 bytes where 8 are
    // needed. Rounding the count 0xfffffffe up to a multiple of four gives 2^32, which is 0 in 32
    // bits, so a length check done in that width would let such a blob pass.
    const std::vector<Case> cases{
        {"empty", {}},
        {"path without its zero byte", chars("/abc")},
        {"path padding past the end", {'/', 'a', 'b', 'c', 'd', 0, 0}},
        {"no type tags", path},
        {"tags without ','", cat({path, {'i', 0, 0, 0, 0, 0, 0, 1}})},
        {"tags without their zero byte", cat({path, {',', 'i', 'i', 'i'}})},
        {"tag padding past the end", cat({path, {',', 'i', 'i', 'i', 0}})},
        {"unknown tag", cat({path, {',', 'x', 0, 0, 0, 0, 0, 1}})},
        {"unknown tag after a good one", cat({path, {',', 'i', 'q', 0, 0, 0, 0, 1}})},
        {"truncated integer", cat({path, {',', 'i', 0, 0, 0, 0, 1}})},
        {"truncated float", cat({path, {',', 'f', 0, 0, 0x3f}})},
        {"truncated 64-bit integer", cat({path, {',', 'h', 0, 0, 1, 2, 3, 4, 5, 6, 7}})},
        {"truncated double", cat({path, {',', 'd', 0, 0, 0x3f, 0xf0}})},
        {"truncated midi", cat({path, {',', 'm', 0, 0, 0x90, 0x3c}})},
        {"text without its zero byte", cat({path, {',', 's', 0, 0, 'a', 'b', 'c', 'd'}})},
        {"text padding past the end", cat({path, {',', 's', 0, 0, 'a', 'b', 'c', 'd', 0}})},
        {"blob without its count", cat({path, {',', 'b', 0, 0, 0, 0}})},
        {"blob data past the end", cat({path, {',', 'b', 0, 0, 0, 0, 0, 5, 1, 2, 3, 4, 5, 0, 0}})},
        {"blob count near 2^32", cat({path, {',', 'b', 0, 0, 0xff, 0xff, 0xff, 0xfe, 1, 2, 3, 4}})},
        {"blob count of 2^32 - 1", cat({path, {',', 'b', 0, 0, 0xff, 0xff, 0xff, 0xff, 0, 0, 0}})},
    };
    for (const Case& c : cases)
    {
        ArgumentBuffer buffer(1024);
        // Marker values, to show that a refused packet leaves the three outputs as they were.
        const char* pathOut = "untouched";
        const char* tagsOut = "untouched";
        const MessageArgument* argumentsOut = nullptr;
        // The empty case passes a null packet with length 0, which must be refused without being
        // read.
        EXPECT_EQ(oscExtractMessage(c.packet.empty() ? nullptr : c.packet.data(),
                                    static_cast<std::uint32_t>(c.packet.size()), buffer.start,
                                    buffer.capacity, &pathOut, &tagsOut, &argumentsOut),
                  0)
            << c.what;
        EXPECT_STREQ(pathOut, "untouched") << c.what;
        EXPECT_STREQ(tagsOut, "untouched") << c.what;
        EXPECT_EQ(argumentsOut, nullptr) << c.what;
    }
}

TEST(MessageCodec, EveryCutOfAPacketIsRefusedAndTrailingBytesAreIgnored)
{
    const std::uint8_t blobData[6]{1, 2, 3, 4, 5, 6};
    const MessageBlob sixBytes{blobData, 6};
    const Bytes packet = pack("/key/label", "isbhdfmS",
                              {integer(60), text("C4 pad"), blob(&sixBytes), integer64(3),
                               real64(2.5), real(1.5f), midi(1, 2, 3, 4), text("x")});
    // The last text "x" is followed by three zeros, so the final cuts remove padding alone and
    // still have to fail.
    for (std::size_t cut = 0; cut < packet.size(); ++cut)
    {
        // Exactly `cut` bytes on the heap, so that a read past them shows under the sanitizers.
        const Bytes prefix(packet.begin(), packet.begin() + static_cast<std::ptrdiff_t>(cut));
        ArgumentBuffer buffer(1024);
        EXPECT_EQ(unpack(prefix, buffer).result, 0) << "cut at " << cut;
    }

    Bytes longer = packet;
    longer.insert(longer.end(), {9, 9, 9, 9, 9});
    ArgumentBuffer buffer(1024);
    const Unpacked out = unpack(longer, buffer);
    // The result is the length of the message and not of the bytes given, so a caller can tell
    // where the message ended.
    EXPECT_EQ(out.result, static_cast<std::int32_t>(packet.size()));
    EXPECT_STREQ(out.arguments[7].s, "x");
}

TEST(MessageCodec, ArgumentBufferRoomIsCountedFromItsAlignedStart)
{
    const std::uint8_t blobData[1]{7};
    const MessageBlob oneByte{blobData, 1};
    // The blob goes in front of the integers, which moves each of them up by one slot.
    auto packetOf = [&](std::size_t integers, bool withBlob)
    {
        std::string tags(integers, 'i');
        std::vector<MessageArgument> arguments(integers, integer(3));
        if (withBlob)
        {
            tags.insert(tags.begin(), 'b');
            arguments.insert(arguments.begin(), blob(&oneByte));
        }
        return pack("/many", tags.c_str(), arguments);
    };
    struct Case
    {
        std::size_t integers;
        bool withBlob;
        std::size_t misalignment;
        bool fits;
    };
    // 1024 bytes hold 128 arguments. A start one byte off skips 7 bytes and leaves 1017, enough
    // for 127. With a blob, 126 arguments take 1008 bytes and its record of 16, with 8-byte
    // pointers, fills the rest; one more integer is too many.
    const std::vector<Case> cases{
        {128, false, 0, true},  {129, false, 0, false}, {127, false, 1, true},
        {128, false, 1, false}, {125, true, 0, true},   {126, true, 0, false},
        {0, false, 0, true},
    };
    for (const Case& c : cases)
    {
        const Bytes packet = packetOf(c.integers, c.withBlob);
        ArgumentBuffer buffer(1024, c.misalignment);
        const Unpacked out = unpack(packet, buffer);
        SCOPED_TRACE(testing::Message() << c.integers << " integers, blob " << c.withBlob
                                        << ", start 8k+" << c.misalignment);
        if (c.fits)
        {
            ASSERT_EQ(out.result, static_cast<std::int32_t>(packet.size()));
            const auto start = reinterpret_cast<std::uintptr_t>(out.arguments);
            EXPECT_EQ(start % 8, 0u);
            // The array starts at the next multiple of 8: a misalignment of 1 skips 7 bytes and an
            // aligned start skips none, which is what the outer % 8 is for.
            EXPECT_EQ(start - reinterpret_cast<std::uintptr_t>(buffer.start),
                      (8 - c.misalignment) % 8);
            if (c.integers > 0)
            {
                // The last integer is at index `integers` when the blob holds slot 0, and one
                // lower without it.
                EXPECT_EQ(out.arguments[c.withBlob ? c.integers : c.integers - 1].i, 3);
            }
        }
        else
        {
            // Lack of room is -1 and not 0, so a caller can tell it from a malformed packet.
            EXPECT_EQ(out.result, -1);
        }
    }

    const Bytes packet = packetOf(1, false);
    const char* path = nullptr;
    const char* tags = nullptr;
    const MessageArgument* arguments = nullptr;
    // A null buffer counts as no room whatever capacity is claimed, and the path is not handed out
    // even though the packet itself is well formed.
    EXPECT_EQ(oscExtractMessage(packet.data(), static_cast<std::uint32_t>(packet.size()), nullptr,
                                1024, &path, &tags, &arguments),
              -1);
    EXPECT_EQ(path, nullptr);
}
