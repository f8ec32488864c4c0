// Missing-sample work items: message 37's list and the items of messages 123 and 124.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <tao/json/from_string.hpp>
#include <tao/json/to_string.hpp>
#include <tao/json/value.hpp>

#include "protocol/PayloadConversion.h"
#include "json/MissingResolutionWorkItemJson.h"

using namespace klvn;
using engine::MissingResolutionWorkItem;
using tao::json::value;

namespace
{
// Goes through char8_t so that the bytes are taken as UTF-8 on each platform; a path made from a
// plain std::string uses the native narrow encoding, which on Windows need not be UTF-8.
std::filesystem::path utf8Path(const std::string& s)
{
    return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

// An item with its members set. Several tests use it as the starting record as well, so that a
// member changed by a failed read is noticed.
MissingResolutionWorkItem containerItem()
{
    MissingResolutionWorkItem item;
    const std::string md5 = "0123456789abcdef0123456789abcdef";
    // The 32 digits fill places 0 to 31, and place 32 takes the terminator, since the member is
    // also read as a C string.
    std::copy(md5.begin(), md5.end(), item.missingID.md5.begin());
    item.missingID.md5[32] = '\0';
    // The top bit is set, so the hash exceeds the largest signed 64-bit integer and survives only
    // if it is kept as unsigned.
    item.missingID.pathHash = 0xFEDCBA9876543210ull;
    item.missingID.containerIndices = {2, 5, 11};
    // The two escapes are the UTF-8 bytes of one accented letter. The second ends before the "g",
    // which is not a hex digit.
    item.path = utf8Path("/Libraries/Fl\xC3\xBCgel/piano.sf2");
    item.isMultiUsed = true;
    return item;
}

// Compares member by member, so a failure names the member that differs.
void expectSame(const MissingResolutionWorkItem& a, const MissingResolutionWorkItem& b)
{
    EXPECT_EQ(a.missingID.md5, b.missingID.md5);
    EXPECT_EQ(a.missingID.pathHash, b.missingID.pathHash);
    EXPECT_EQ(a.missingID.containerIndices, b.missingID.containerIndices);
    EXPECT_EQ(a.path, b.path);
    EXPECT_EQ(a.isMultiUsed, b.isMultiUsed);
}
} // namespace

TEST(MissingResolutionJson, ListRoundTripsWithAllThreeKeys)
{
    MissingResolutionWorkItem plain;
    plain.path = "/a/kick.wav";
    const std::vector<MissingResolutionWorkItem> items{containerItem(), plain};
    const auto doc = json::missingWorkItemsToJson(items);
    ASSERT_EQ(doc.get_array().size(), 2u);
    // An item with nothing but a path still writes its whole identity and its false flag; here no
    // key is left out for holding a default.
    EXPECT_EQ(tao::json::to_string(doc.get_array()[1]),
              R"({"i":{"a":[-1,-1,-1],"m":"!","p":0},"m":false,"p":"/a/kick.wav"})");

    // The list starts with one item, so a size of 2 after the read shows that the content is
    // replaced and not appended to.
    std::vector<MissingResolutionWorkItem> back{MissingResolutionWorkItem{}};
    json::missingWorkItemsFromJson(tao::json::from_string(tao::json::to_string(doc)), back);
    ASSERT_EQ(back.size(), 2u);
    expectSame(back[0], items[0]);
    expectSame(back[1], items[1]);

    // An empty array is a valid list and clears the two items held so far.
    json::missingWorkItemsFromJson(value::array({}), back);
    EXPECT_TRUE(back.empty());
}

TEST(MissingResolutionJson, AbsentKeysGiveAnEmptyPathAndNoSharedFile)
{
    MissingResolutionWorkItem item = containerItem();
    // The absent keys are treated differently: without "p" and "m" the path and the flag are
    // reset, but without "i" the identity stays as it was.
    json::readMissingResolutionWorkItem(value::object({}), item);
    EXPECT_EQ(item.path, std::filesystem::path{});
    EXPECT_FALSE(item.isMultiUsed);
    EXPECT_EQ(item.missingID.containerIndices, (std::array<int32_t, 3>{2, 5, 11})); // "i" absent

    MissingResolutionWorkItem fresh;
    // The older identity holds a number under its own "i" instead of an "m" text, and the number
    // becomes part of the identity text: 7 gives "lgcy(7)".
    json::readMissingResolutionWorkItem(value{{"i", value{{"i", 7}}}}, fresh);
    EXPECT_STREQ(fresh.missingID.md5.data(), "lgcy(7)");
}

// A path that is not UTF-8 (any bytes are a valid Linux file name) must still give valid text.
TEST(MissingResolutionJson, PathBytesThatAreNoUtf8AreWrittenAsReplacementCharacters)
{
    MissingResolutionWorkItem item;
    // None of the three bytes belongs to a valid sequence: FF does not occur in UTF-8, and C0 80
    // is an overlong form. Each becomes its own replacement character, so three bytes give three
    // of them.
    item.path = std::filesystem::path(std::string("/s/a\xFF\xC0\x80.wav"));
    const auto text = tao::json::to_string(json::missingWorkItemToJson(item));
    const auto back = tao::json::from_string(text);
    EXPECT_EQ(back.at("p").get_string(), "/s/a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.wav");
}

TEST(MissingResolutionJson, WrongKindsRaiseAndChangeNothing)
{
    const struct
    {
        value doc;
        // Chooses the expected exception. Accessing a value as the wrong kind raises
        // std::bad_variant_access, which is not a std::logic_error, so the two need separate
        // checks.
        bool variantError;
    } cases[] = {
        {value::array({}), true},
        {value{{"m", 1}}, true},
        {value{{"i", "abc"}}, true},
        {value{{"p", 5}}, false},
        {value{{"i", value{{"m", 3}}}}, false},
        {value{{"i", value::object({})}}, false}, // legacy identity without its number
    };
    for (const auto& c : cases)
    {
        auto item = containerItem();
        if (c.variantError)
        {
            EXPECT_THROW(json::readMissingResolutionWorkItem(c.doc, item), std::bad_variant_access)
                << tao::json::to_string(c.doc);
        }
        else
        {
            EXPECT_THROW(json::readMissingResolutionWorkItem(c.doc, item), std::logic_error)
                << tao::json::to_string(c.doc);
        }
        expectSame(item, containerItem());
    }

    std::vector<MissingResolutionWorkItem> list{containerItem()};
    EXPECT_THROW(json::missingWorkItemsFromJson(value::object({}), list), std::bad_variant_access);
    // The first element is valid and the second is not. The list must still hold its one old item,
    // so elements read before the failure may not reach it.
    EXPECT_THROW(json::missingWorkItemsFromJson(value::array({value::object({}), 3}), list),
                 std::bad_variant_access);
    ASSERT_EQ(list.size(), 1u);
    expectSame(list[0], containerItem());
}

TEST(MissingResolutionJson, MessagePayloadIsTheList)
{
    using List = messaging::client::EngineToClientPayload_t<
        messaging::client::EngineToClientMessageId::missingSampleWorkItems>;
    // The list type is taken from the message id, so this also ties that id to a payload that can
    // be built from these items.
    const List items{containerItem()};
    const auto doc = messaging::client::payloadToJson(items);
    EXPECT_EQ(doc, json::missingWorkItemsToJson(items));
    const auto back = messaging::client::payloadFromJson<List>(doc);
    ASSERT_EQ(back.size(), 1u);
    expectSame(back[0], containerItem());
}
