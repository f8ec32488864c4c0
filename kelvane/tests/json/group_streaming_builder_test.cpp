// The document builder that hands each part's groups over as they are parsed: the receiver gets
// exactly the groups a reader of the whole tree reads, in order, and the rest of the document is
// the tree without them; repeated keys, groups that are not where a reader looks and the nesting
// bound behave as in the tree.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <tao/json/events/from_string.hpp>
#include <tao/json/from_string.hpp>
#include <tao/json/to_string.hpp>
#include <tao/json/value.hpp>

#include "json/GroupStreamingBuilder.h"
#include "protocol/BoundedValueBuilder.h"
#include "protocol/JsonTextEvents.h"

using namespace klvn;
using tao::json::value;

namespace
{
struct Received
{
    std::size_t part;
    std::size_t group;
    value document;
};

struct Streamed
{
    value rest;
    std::vector<Received> groups;
};

// Parsed by tao-json's parser, or by our own (which sends "{}" as one event).
Streamed streamed(const std::string& text, bool ownParser = false)
{
    Streamed out;
    json::GroupStreamingBuilder builder(256, "document",
                                        [&](std::size_t p, std::size_t g, value&& v) {
                                            out.groups.push_back({p, g, std::move(v)});
                                        });
    if (ownParser)
        protocol::jsonTextEvents(builder, text);
    else
        tao::json::events::from_string(builder, text);
    out.rest = std::move(builder.document());
    return out;
}

value tree(const std::string& text)
{
    protocol::BoundedValueBuilder builder(256, "document");
    tao::json::events::from_string(builder, text);
    return std::move(builder.value);
}

std::string parseFailure(const std::function<void()>& parse)
{
    try
    {
        parse();
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return {};
}

// `depth` arrays, one inside the other, around `inside` (one level more when it is "{}").
std::string nested(int depth, const std::string& inside = "0")
{
    return std::string(static_cast<std::size_t>(depth), '[') + inside +
           std::string(static_cast<std::size_t>(depth), ']');
}
} // namespace

TEST(GroupStreamingBuilder, HandsOverTheGroupsAReaderReadsAndKeepsTheRest)
{
    // Part 0 holds three groups (one of them not an object), part 1 is null, part 2 one group and
    // a repeated "groups" whose value a reader never sees; part 16 (the 17th) is never read, nor
    // a "groups" that is not an array, nor one inside another member. Text in other key orders.
    std::string parts = R"([
        {"config": {"c": 1}, "groups": [{"name": "a", "zones": [{"givenName": "z"}]},
                                        null, {"name": "c", "zones": []}], "names": {}},
        null,
        {"groups": [{"zones": [], "name": "d"}], "groups": [{"name": "never"}]},
        {"groups": {"not": "an array"}},
        {"other": {"groups": [{"name": "inside another member"}]}, "groups": []})";
    for (int p = 5; p < 16; ++p)
        parts += R"(, {"groups": []})";
    parts += R"(, {"groups": [{"name": "part 17"}]}])";
    const std::string text = R"({"streamingVersion": 5, "patch": {"parts": )" + parts +
                             R"(, "busses": {"x": [1, 2.5, -3, true, "t"]}},
        "selectionManager": {"groups": [{"name": "not a part's"}]}})";

    const auto got = streamed(text);
    const auto whole = tree(text);
    ASSERT_EQ(got.groups.size(), 4u);
    const std::vector<std::pair<std::size_t, std::size_t>> where{{0, 0}, {0, 1}, {0, 2}, {2, 0}};
    for (std::size_t i = 0; i < where.size(); ++i)
    {
        const auto [p, g] = where[i];
        EXPECT_EQ(got.groups[i].part, p) << i;
        EXPECT_EQ(got.groups[i].group, g) << i;
        EXPECT_EQ(got.groups[i].document, whole.at("patch").at("parts").at(p).at("groups").at(g))
            << i;
    }
    // The rest is the tree with those groups left out.
    auto expected = whole;
    expected.at("patch").at("parts").at(0).at("groups") = tao::json::empty_array;
    expected.at("patch").at("parts").at(2).at("groups") = tao::json::empty_array;
    EXPECT_EQ(got.rest, expected) << tao::json::to_string(got.rest);
}

TEST(GroupStreamingBuilder, OnlyTheFirstPatchAndPartsHandTheirGroupsOver)
{
    const std::string text = R"({"patch": {"parts": [{"groups": [{"name": "kept"}]}],
                                            "parts": [{"groups": [{"name": "dropped"}]}]},
                                 "patch": {"parts": [{"groups": [{"name": "dropped too"}]}]}})";
    const auto got = streamed(text);
    ASSERT_EQ(got.groups.size(), 1u);
    EXPECT_EQ(got.groups[0].document.at("name").get_string(), "kept");
    auto expected = tree(text);
    expected.at("patch").at("parts").at(0).at("groups") = tao::json::empty_array;
    EXPECT_EQ(got.rest, expected);

    // A document that is not an object has no parts.
    EXPECT_TRUE(streamed(R"([{"patch": {"parts": [{"groups": [1]}]}}])").groups.empty());
    EXPECT_EQ(streamed("3.5").rest, value(3.5));
}

TEST(GroupStreamingBuilder, TheNestingBoundCountsTheGroupsLevelsAsTheTreeDoes)
{
    // A group's own levels start at the sixth: root, patch, parts, part, groups, group.
    const auto inGroup = [](int depth)
    { return R"({"patch": {"parts": [{"groups": [{"zones": )" + nested(depth - 6) + "}]}]}}"; };
    const auto outside = [](int depth)
    { return R"({"patch": {"busses": )" + nested(depth - 2) + "}}"; };
    for (const auto& make :
         {std::function<std::string(int)>(inGroup), std::function<std::string(int)>(outside)})
    {
        EXPECT_EQ(parseFailure([&] { streamed(make(256)); }), "");
        const auto deep = make(257);
        const auto message = parseFailure([&] { tree(deep); });
        EXPECT_NE(message.find("document nesting deeper than 256 levels"), std::string::npos)
            << message;
        EXPECT_EQ(parseFailure([&] { streamed(deep); }), message);
    }
}

TEST(GroupStreamingBuilder, EmptyObjectsAsOneEventBuildWhatTheirTwoEventsBuild)
{
    // Empty objects in and out of groups, an empty group, an empty part, and empty objects where
    // a role would be given: every group and the rest as tao-json's events build them.
    const std::string text = R"({"a": {}, "patch": {"busses": {}, "parts": [{}, {"groups": [{},
        {"zones": [{}, {"x": {}, "y": [{}, 1]}]}, {}, {"name": "n", "zones": []}]}, {"groups": {}}]},
        "z": [{}, {}]})";
    const auto tao = streamed(text);
    const auto own = streamed(text, true);
    EXPECT_EQ(own.rest, tao.rest);
    ASSERT_EQ(own.groups.size(), tao.groups.size());
    ASSERT_EQ(own.groups.size(), 4u);
    for (std::size_t i = 0; i < own.groups.size(); ++i)
    {
        EXPECT_EQ(own.groups[i].part, tao.groups[i].part) << i;
        EXPECT_EQ(own.groups[i].group, tao.groups[i].group) << i;
        EXPECT_EQ(own.groups[i].document, tao.groups[i].document) << i;
    }

    // An empty object one level too deep is refused, in a group and out, as by tao-json's
    // events (whose parser adds where it was); one level less is taken.
    const auto inGroup = [](int depth) {
        return R"({"patch": {"parts": [{"groups": [{"zones": )" + nested(depth - 7, "{}") +
               "}]}]}}";
    };
    const auto outside = [](int depth)
    { return R"({"patch": {"busses": )" + nested(depth - 3, "{}") + "}}"; };
    for (const auto& make :
         {std::function<std::string(int)>(inGroup), std::function<std::string(int)>(outside)})
    {
        const auto message = parseFailure([&] { streamed(make(257)); });
        EXPECT_NE(message.find("document nesting deeper than 256 levels"), std::string::npos)
            << message;
        EXPECT_EQ(parseFailure([&] { streamed(make(257), true); }),
                  "document nesting deeper than 256 levels");
        EXPECT_EQ(parseFailure([&] { streamed(make(256), true); }), "");
    }
}

TEST(GroupStreamingBuilder, RepeatedZoneMembersAreReadOnceAndWriteAsTheirText)
{
    // Zones over two groups repeat the first zone's modulators, processors and sources byte for
    // byte (one after a space, one under a repeated key), one zone's routing differs, and a
    // routing table that cannot be read repeats; a group's own members and a zone's other
    // members have the same texts.
    const std::string first = R"({"audioSourceStorage":{"ffs":[{"a":0.5}]},)"
                              R"("miscSourceStorage":{"ps":[{},{}]},)"
                              R"("modulatorStorage":[{"rate":0.5},{}],)"
                              R"("processorStorage":[{},{}],"routingTable":{"routes":[{},{}]}})";
    const std::string unreadable = R"({"routingTable":{"routes":[5]}})";
    const std::string zones =
        "[" + first + "," +
        R"({"modulatorStorage": [{"rate":0.5},{}],"processorStorage":[{},{}],)"
        R"("routingTable":{"routes":[{"depth":1.0}]},"other":[{},{}]},)" +
        unreadable + "," + unreadable + "]";
    const std::string again =
        R"({"modulatorStorage":[{"rate":0.5},{}],"modulatorStorage":[{"rate":0.25}],)"
        R"("processorStorage":[{},{}]})";
    const std::string text =
        R"({"patch":{"parts":[{"groups":[{"modulatorStorage":[{"rate":0.5},{}],"zones":)" + zones +
        R"(},{"zones":[)" + again + "," + first + "]}]}]}}";

    // What the groups hold of repeated members lives as long as the builder.
    std::vector<value> got;
    json::GroupStreamingBuilder builder(
        256, "document", [&](std::size_t, std::size_t, value&& v) { got.push_back(std::move(v)); });
    protocol::jsonTextEvents(builder, text);
    const auto whole = tree(text);
    ASSERT_EQ(got.size(), 2u);
    const auto& groups = whole.at("patch").at("parts").at(0).at("groups");
    for (std::size_t g = 0; g < 2; ++g)
        EXPECT_EQ(tao::json::to_string(got[g]), tao::json::to_string(groups.at(g))) << g;

    const auto& a = got[0].at("zones");
    const auto& b = got[1].at("zones");
    const auto same = [](const value& x, const value& y)
    {
        return x.is_opaque_ptr() && y.is_opaque_ptr() &&
               x.get_opaque_ptr().data == y.get_opaque_ptr().data;
    };
    for (const char* key : {"modulatorStorage", "processorStorage"})
    {
        EXPECT_TRUE(same(a.at(0).at(key), a.at(1).at(key))) << key;
        EXPECT_TRUE(same(a.at(0).at(key), b.at(0).at(key))) << key;
        EXPECT_TRUE(same(a.at(0).at(key), b.at(1).at(key))) << key;
    }
    for (const char* key : {"miscSourceStorage", "audioSourceStorage", "routingTable"})
        EXPECT_TRUE(same(a.at(0).at(key), b.at(1).at(key))) << key;
    EXPECT_TRUE(a.at(1).at("routingTable").is_opaque_ptr());
    EXPECT_FALSE(same(a.at(0).at("routingTable"), a.at(1).at("routingTable")));
    // What is not a zone's member, or cannot be read, stays as parsed.
    EXPECT_TRUE(a.at(1).at("other").is_array());
    EXPECT_TRUE(got[0].at("modulatorStorage").is_array());
    EXPECT_TRUE(a.at(2).at("routingTable").is_object());
    EXPECT_TRUE(a.at(3).at("routingTable").is_object());
}
