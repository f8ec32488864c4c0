// The sample identity form: current and legacy identities, the version rule of the legacy key,
// cut digests, wrong kinds refused without touching the identity, and the writer's form.
#include <gtest/gtest.h>

#include "../support/error_text.h"

#include <array>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

#include <tao/json/from_string.hpp>
#include <tao/json/to_string.hpp>
#include <tao/json/value.hpp>

#include "json_records/SampleIDJson.h"
#include "json_records/StreamContext.h"

using klvn::test::errorOf;
namespace
{
using klvn::SampleID;
using namespace klvn::json;
using tao::json::value;

// Reads the fixed array as a C string: the text ends at the first zero byte, so the array must
// hold one, and bytes behind it are not compared.
std::string digest(const SampleID& id)
{
    return std::string(id.md5.data());
}

// No member has the value a default identity writes ("!", 0, -1). A member the reader leaves alone
// therefore shows up as this digest, 42 or {7, 8, 9}.
SampleID prefilled()
{
    SampleID id;
    std::snprintf(id.md5.data(), id.md5.size(), "%s", "0123456789abcdef0123456789abcdef");
    id.pathHash = 42;
    id.containerIndices = {7, 8, 9};
    return id;
}

} // namespace

TEST(SampleIDJson, DefaultIdentityIsWrittenInFullAndReadsBackUnchanged)
{
    const SampleID d;
    const auto v = sampleIDToJson(d);
    // The full text is compared, which also pins the key order: a tao::json object is a sorted
    // map, hence a, m, p.
    EXPECT_EQ(tao::json::to_string(v), R"({"a":[-1,-1,-1],"m":"!","p":0})");
    // The target starts out different from the document. Had it been a default identity, a reader
    // that stored nothing would pass too.
    SampleID back = prefilled();
    sampleIDFromJson(tao::json::from_string(tao::json::to_string(v)), back);
    EXPECT_EQ(digest(back), "!");
    EXPECT_EQ(back.pathHash, 0u);
    EXPECT_EQ(back.containerIndices, (std::array<int32_t, 3>{-1, -1, -1}));
}

TEST(SampleIDJson, ReadsCurrentAndLegacyIdentities)
{
    const std::string longDigest(40, 'c');
    // 31 ASCII bytes and a two-byte character: a cut at 32 bytes would split the character.
    const std::string splitAtTheCut = std::string(31, 'd') + "\xC3\xA9";
    const struct
    {
        const char* what;
        value doc;
        // Empty means the row is read outside a versioned read, where the legacy number is looked
        // up under "i", as it is after 2024-08-05.
        std::optional<uint64_t> version;
        std::string md5;
        // Legacy rows expect {-1, -1, -1} here but 42 below: a legacy number replaces the digest
        // and resets the indices, while the path hash stays as it was.
        std::array<int32_t, 3> indices;
        uint64_t pathHash;
    } cases[] = {
        {"current form",
         value{{"m", "ab"}, {"a", value::array({1, 2, 3})}, {"p", 5u}},
         {},
         "ab",
         {1, 2, 3},
         5},
        {"absent a and p keep their members", value{{"m", "ab"}}, {}, "ab", {7, 8, 9}, 42},
        {"a longer array fills three indices",
         value{{"m", "x"}, {"a", value::array({1, 2, 3, 4})}},
         {},
         "x",
         {1, 2, 3},
         42},
        {"a shorter array keeps the rest",
         value{{"m", "x"}, {"a", value::array({5})}},
         {},
         "x",
         {5, 8, 9},
         42},
        {"a double index is truncated",
         value{{"m", "x"}, {"a", value::array({-2.7, 2.7, 0})}},
         {},
         "x",
         {-2, 2, 0},
         42},
        {"a digest is cut to 32 bytes",
         value{{"m", longDigest}},
         {},
         std::string(32, 'c'),
         {7, 8, 9},
         42},
        {"never inside a UTF-8 sequence",
         value{{"m", splitAtTheCut}},
         {},
         std::string(31, 'd'),
         {7, 8, 9},
         42},
        {"legacy number under i", value{{"i", 7}}, {}, "lgcy(7)", {-1, -1, -1}, 42},
        {"legacy number under id up to 2024-08-05",
         value{{"id", -3}},
         0x20240805,
         "lgcy(-3)",
         {-1, -1, -1},
         42},
        {"legacy number under i after 2024-08-05",
         value{{"i", 9}},
         0x20240806,
         "lgcy(9)",
         {-1, -1, -1},
         42},
    };
    for (const auto& c : cases)
    {
        // Lives for one pass of the loop, so a row's version has ended before the next row is
        // read.
        std::optional<ScopedVersionedRead> scope;
        if (c.version)
            scope.emplace(*c.version);
        // A fresh identity per row; otherwise a value stored by the previous row could pass for
        // one that was kept.
        SampleID id = prefilled();
        sampleIDFromJson(c.doc, id);
        EXPECT_EQ(digest(id), c.md5) << c.what;
        EXPECT_EQ(id.containerIndices, c.indices) << c.what;
        EXPECT_EQ(id.pathHash, c.pathHash) << c.what;
    }
}

TEST(SampleIDJson, MalformedIdentitiesFailAndLeaveTheIdentityUnchanged)
{
    const struct
    {
        // Several documents pair a good "m" with a bad "a" or "p". The digest "x" must not be
        // stored when the later member fails, nor may index 1 of [1, "2", 3] replace the 7.
        value doc;
        std::optional<uint64_t> version;
        std::string error;
    } cases[] = {
        {value{{"i", 7}}, 0x20240805, "JSON object key \"id\" not found"},
        {value{{"id", 7}}, {}, "JSON object key \"i\" not found"},
        {value{{"id", 7}}, 0x20240806, "JSON object key \"i\" not found"},
        {value::array({}), {}, "bad_variant_access"},
        {value{{"m", 5}}, {}, "invalid json type 'signed' for conversion to std::string"},
        {value{{"m", "x"}, {"a", value::object({})}}, {}, "bad_variant_access"},
        {value{{"m", "x"}, {"a", value::array({1, "2", 3})}},
         {},
         "invalid json type 'string' for conversion to number"},
        {value{{"m", "x"}, {"p", 1e300}}, {}, "out of range"},
    };
    for (const auto& c : cases)
    {
        std::optional<ScopedVersionedRead> scope;
        if (c.version)
            scope.emplace(*c.version);
        SampleID id = prefilled();
        const auto error = errorOf([&] { sampleIDFromJson(c.doc, id); });
        // A part of the message is enough. If the read went through without an error, the search
        // would find nothing and the row would fail.
        EXPECT_NE(error.find(c.error), std::string::npos)
            << tao::json::to_string(c.doc) << ": " << error;
        EXPECT_EQ(digest(id), digest(prefilled())) << tao::json::to_string(c.doc);
        EXPECT_EQ(id.containerIndices, prefilled().containerIndices);
    }
}
