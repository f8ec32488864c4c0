// The value rules every record reader shares: member lookups, numbers, booleans, text,
// enumeration keys by stream version, and the stream context openers.
#include <gtest/gtest.h>

#include "../support/error_text.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <variant>

#include <tao/json/from_string.hpp>
#include <tao/json/to_string.hpp>
#include <tao/json/value.hpp>

#include "json_records/JsonRules.h"
#include "json_records/SampleFileAddressJson.h"
#include "json_records/StreamContext.h"

using klvn::test::errorOf;
namespace
{
using namespace klvn::json;
using tao::json::value;

TEST(JsonRules, MemberLookupsFindWhatTheObjectsOwnLookupFinds)
{
    // Keys that share long beginnings and differ in one byte anywhere, bytes above 0x7F (which
    // order after ASCII), empty keys and keys that begin another: every key of the object and
    // others are looked up, and the in-line order is the order of the object's keys.
    std::mt19937 rng(7);
    // The fixed seed makes a failure repeatable. The last two characters are negative where char
    // is signed, so a comparison of plain chars would order them before "a", while std::string
    // compares them as unsigned.
    const std::string alphabet{"ab\x7f\x80\xff"};
    for (int round = 0; round < 300; ++round)
    {
        value object = tao::json::empty_object;
        std::vector<std::string> keys;
        for (int k = 0; k < 40; ++k)
        {
            // Up to 17 equal letters and a tail of up to three bytes give lengths from 0 to 20, so
            // many keys first differ late or are prefixes of one another.
            std::string key(rng() % 18, 'a');
            for (auto tail = rng() % 4; tail > 0; --tail)
                key += alphabet[rng() % alphabet.size()];
            keys.push_back(key);
            // Only about half of the keys go in, so the lookups below also meet absent ones. A
            // repeated key keeps its first value.
            if (rng() % 2)
                object.get_object().try_emplace(key, k);
        }
        // Both lookups return pointers, so equality means the very same member, or null from both
        // when the key is absent.
        for (const auto& key : keys)
            EXPECT_EQ(findMember(object, key), object.find(key)) << round;
        for (const auto& a : keys)
            for (const auto& b : keys)
            {
                // Only the sign is compared, because the size of a non-zero result from compare
                // carries no promise. Each pair is met in both orders, and each key is also
                // compared with itself.
                const int order = a.compare(b);
                const int inLine = compareMemberKeys(a, b);
                ASSERT_EQ(order < 0, inLine < 0) << round;
                ASSERT_EQ(order == 0, inLine == 0) << round;
            }
    }
    // A value that is not an object raises instead of counting as an object without the member.
    EXPECT_THROW((void)findMember(value(3), "a"), std::bad_variant_access);
}

TEST(JsonRules, Numbers)
{
    // Fractions are cut towards zero. Integers that do not fit wrap instead of failing: 70000 -
    // 65536 is 4464, 4294967298 is 2^32 + 2 and gives 2, and -1 gives the largest uint32_t.
    EXPECT_EQ(numberFromJson<int16_t>(value(3.9)), 3);
    EXPECT_EQ(numberFromJson<int16_t>(value(-3.9)), -3);
    EXPECT_EQ(numberFromJson<int16_t>(value(70000)), 4464); // low 16 bits
    EXPECT_EQ(numberFromJson<int16_t>(value(16.9)), 16);
    EXPECT_EQ(numberFromJson<int32_t>(value(uint64_t{4294967298u})), 2);
    EXPECT_EQ(numberFromJson<uint32_t>(value(-1)), 4294967295u);
    EXPECT_FLOAT_EQ(numberFromJson<float>(value(1)), 1.f);
    EXPECT_FLOAT_EQ(numberFromJson<float>(value(0.1)), 0.1f);

    struct Failure
    {
        std::string (*attempt)();
        const char* error;
    };
    // Doubles do not wrap like integers do: one that the target cannot hold raises, and so does
    // NaN for an integer. Text, null and booleans are never converted. The error text is part of
    // the expected behaviour and is compared in full.
    const Failure failures[] = {
        {[] { return errorOf([] { numberFromJson<float>(value("fast")); }); },
         "invalid json type 'string' for conversion to number"},
        {[] { return errorOf([] { numberFromJson<int16_t>(value(tao::json::null)); }); },
         "invalid json type 'null' for conversion to number"},
        {[] { return errorOf([] { numberFromJson<float>(value(true)); }); },
         "invalid json type 'boolean' for conversion to number"},
        {[] { return errorOf([] { numberFromJson<int32_t>(value(1e20)); }); },
         "double value 1e+20 out of range for conversion to number"},
        {[] { return errorOf([] { numberFromJson<int16_t>(value(std::nan(""))); }); },
         "double value nan out of range for conversion to number"},
        {[] { return errorOf([] { numberFromJson<float>(value(1e300)); }); },
         "double value 1e+300 out of range for conversion to number"},
    };
    for (const auto& f : failures)
        EXPECT_EQ(f.attempt(), f.error);
}

TEST(JsonRules, BooleansAndText)
{
    EXPECT_EQ(errorOf([] { booleanFromJson(value(1)); }), "bad_variant_access");
    EXPECT_EQ(textFromJson(value("x")), "x");
    // A C++ int makes a signed value, hence 'signed' in the message. The same number parsed from
    // JSON text would be reported as 'unsigned'.
    EXPECT_EQ(errorOf([] { textFromJson(value(5)); }),
              "invalid json type 'signed' for conversion to std::string");
}

TEST(JsonRules, EnumerationKeyFollowsTheStreamVersion)
{
    const value both = {{"e", "new"}, {"some::Type", "old"}};
    struct Case
    {
        bool versioned;
        uint64_t version;
        const char* name;
    };
    // The change of key lies between the last two versions here: up to and including the lower one
    // a versioned read takes the type name, from the next one on it takes "e". Version 0 counts as
    // old, but only within a versioned read.
    for (const auto c :
         {Case{false, 0, "new"}, Case{false, 0x20240803, "new"}, Case{true, 0x20240803, "old"},
          Case{true, 0, "old"}, Case{true, 0x20240804, "new"}})
    {
        // The optional keeps the opener alive until the end of the iteration. Opened as a plain
        // local inside the if, it would already be closed again when the name is looked up.
        std::optional<ScopedVersionedRead> read;
        if (c.versioned)
            read.emplace(c.version);
        EXPECT_EQ(enumNameFromJson(both, "some::Type"), c.name)
            << c.versioned << " " << std::hex << c.version;
    }
    // No fallback from one key to the other; a name that is not text, or a value that is not an
    // object, fails.
    EXPECT_EQ(enumNameFromJson(value{{"some::Type", "old"}}, "some::Type"), "");
    EXPECT_EQ(errorOf(
                  [] {
                      enumNameFromJson(value{{"e", 3}}, "T");
                  }),
              "invalid json type 'signed' for conversion to std::string");
    EXPECT_EQ(errorOf([] { enumNameFromJson(value("lsine"), "T"); }), "bad_variant_access");
}

TEST(JsonRules, OpenersRestoreTheContextAlsoOnFailure)
{
    // Everything below assumes that no earlier test left a read open, so the test stops here if
    // one did.
    ASSERT_FALSE(streamContext().versionedRead);
    try
    {
        ScopedStreamReason daw(StreamReason::DAW);
        ScopedVersionedRead read(0x20250101);
        // The bound is inclusive: a read at exactly this version counts as "at most", while a
        // lower bound does not.
        EXPECT_TRUE(isVersionedReadAtMost(0x20250101));
        EXPECT_FALSE(isVersionedReadAtMost(0x20241231));
        EXPECT_EQ(streamContext().reason, StreamReason::DAW);
        // Leaving by exception runs the destructors of both openers in reverse order, which is the
        // path a failed read takes.
        throw std::runtime_error("read failed");
    }
    catch (const std::runtime_error&)
    {
    }
    EXPECT_FALSE(streamContext().versionedRead);
    EXPECT_EQ(streamContext().streamVersion, 0u);
    EXPECT_EQ(streamContext().reason, StreamReason::IN_PROCESS);
}

TEST(JsonRules, LeavingDefaultsOut)
{
    value o = tao::json::empty_object;
    // Equality here is that of the values: 0 and -0 are equal, so the member is left out, while
    // NaN equals nothing and is always written. With "same" left out as well, two members remain,
    // "nan" and "flag".
    addUnlessDefault(o, "zero", 0.f, -0.f);
    addUnlessDefault(o, "nan", 0.f, std::numeric_limits<float>::quiet_NaN());
    addUnlessDefault(o, "same", int16_t{16}, int16_t{16});
    addUnlessDefault(o, "flag", false, true);
    EXPECT_EQ(o.get_object().size(), 2u);
    EXPECT_TRUE(o.find("nan"));
    EXPECT_TRUE(o.find("flag"));
}

TEST(JsonRules, TextIsCutAndRepairedAsUtf8)
{
    // The limit counts bytes, not characters. A character that would be split is dropped whole:
    // "ab" plus a two-byte character is four bytes, so limit 3 gives "ab" and limit 4 keeps
    // everything. The result may be shorter than the limit, or empty.
    const struct
    {
        std::string text;
        std::size_t limit;
        std::string cut;
    } cuts[] = {
        {"abc", 5, "abc"},
        {"ab\xC3\xA9", 3, "ab"},
        {"ab\xC3\xA9", 4, "ab\xC3\xA9"},
        {"\xF0\x9F\x8E\xB9x", 3, ""},
        {"\xF0\x9F\x8E\xB9x", 4, "\xF0\x9F\x8E\xB9"},
    };
    for (const auto& c : cuts)
        EXPECT_EQ(cutAtUtf8Boundary(c.text, c.limit), c.cut) << c.text << " " << c.limit;

    const std::string fffd = "\xEF\xBF\xBD";
    // Every byte that is not part of a valid sequence is replaced on its own, so the two bytes of
    // a character cut short give two replacement characters. Valid text passes unchanged. One
    // literal is split after \xFF because the escape would otherwise take in the following b as a
    // hex digit.
    const struct
    {
        std::string bytes;
        std::string valid;
    } repairs[] = {
        {"plain \xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB9",
         "plain \xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB9"},
        {"a\xFF"
         "b",
         "a" + fffd + "b"},
        {"\xC0\xAF", fffd + fffd},                       // overlong
        {"\xED\xA0\x80", fffd + fffd + fffd},            // surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd}, // beyond U+10FFFF
        {"x\xE2\x82", "x" + fffd + fffd},                // cut short
    };
    for (const auto& r : repairs)
        EXPECT_EQ(validUtf8(r.bytes), r.valid) << r.bytes;
}

// A path is stored as text that gives back its bytes: a path that is valid UTF-8 is its bytes
// unchanged (as every stored path always was), every other byte and the zero byte are escaped,
// and an address carries such a path through JSON text and back byte for byte. A malformed
// escape in a hostile document names no file.
TEST(JsonRules, PathBytesComeBackFromTheirStoredText)
{
    // The length must be given, since a string built from the pointer alone would stop at the zero
    // byte and be empty.
    const std::string nul("\0", 1);
    const struct
    {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"/home/me/Samples/Kick 01.wav", "/home/me/Samples/Kick 01.wav"},
        {"/caf\xC3\xA9/\xF0\x9F\x8E\xB9.wav", "/caf\xC3\xA9/\xF0\x9F\x8E\xB9.wav"},
        {"/caf\xE9.wav", "/caf" + nul + "e9.wav"},
        {"\xFF\xFE\xC3", nul + "ff" + nul + "fe" + nul + "c3"},
        {"\xED\xA0\x80", nul + "ed" + nul + "a0" + nul + "80"}, // a surrogate's bytes
        {std::string("a\0b", 3), "a" + nul + "00b"},
    };
    // An escape is a zero byte followed by two lowercase hex digits, so the byte E9 becomes zero,
    // "e9". A zero byte in the path is itself escaped as zero, "00", so a zero byte in the text
    // always starts an escape and the way back is unambiguous.
    for (const auto& c : cases)
    {
        EXPECT_EQ(pathBytesToText(c.bytes), c.text) << c.bytes;
        EXPECT_EQ(pathTextToBytes(c.text), c.bytes) << c.bytes;
    }
    // All 256 byte values in ascending order, then a valid two-byte character and a three-byte one
    // cut short, so that escaped and plain sequences stand side by side.
    std::string every;
    for (int b = 0; b < 256; ++b)
        every.push_back(static_cast<char>(b));
    every += "\xC3\xA9\xE2\x82";
    EXPECT_EQ(pathTextToBytes(pathBytesToText(every)), every);
    // The stored text is already valid UTF-8, so the repair step leaves it alone and cannot damage
    // the escapes.
    EXPECT_EQ(validUtf8(pathBytesToText(every)), pathBytesToText(every));

    const std::string fffd = "\xEF\xBF\xBD";
    // A zero byte without two hex digits after it becomes the replacement character, and the
    // characters behind it stay as ordinary text. This holds for wrong digits, a single digit and
    // the end of the text.
    EXPECT_EQ(pathTextToBytes("a" + nul + "zz"), "a" + fffd + "zz");
    EXPECT_EQ(pathTextToBytes("a" + nul + "F"), "a" + fffd + "F");
    EXPECT_EQ(pathTextToBytes("a" + nul), "a" + fffd);

    klvn::sample::Sample::SampleFileAddress address;
    address.type = klvn::sample::Sample::SF2_FILE;
    address.path = std::filesystem::path("/b\xE9nk/\xFF.sf2");
    address.md5sum = "0123456789abcdef0123456789abcdef";
    address.preset = 2;
    address.region = 7;
    const auto text = tao::json::to_string(sampleFileAddressToJson(address));
    EXPECT_NE(text.find("\"/b\\u0000e9nk/\\u0000ff.sf2\""), std::string::npos) << text;
    klvn::sample::Sample::SampleFileAddress read;
    sampleFileAddressFromJson(tao::json::from_string(text), read);
    EXPECT_EQ(read, address);
}
} // namespace
