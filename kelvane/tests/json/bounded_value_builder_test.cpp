// The value builder gives tao-json's value for every document, also when it builds over the value
// of the document before (members reused, skipped, added out of key order or repeated; arrays
// longer or shorter; a value of another kind in the same place), and it bounds the nesting.
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>

#include <tao/json/events/from_string.hpp>
#include <tao/json/events/to_value.hpp>
#include <tao/json/to_string.hpp>
#include <tao/json/value.hpp>

#include "protocol/BoundedValueBuilder.h"
#include "protocol/JsonTextEvents.h"

using namespace klvn;

namespace bounded_value_builder_test
{
// A random document over few keys, so that documents in a row share, skip and repeat members.
std::string randomValue(std::mt19937& rng, int depth)
{
    const auto pick = rng() % (depth > 4 ? 5 : 8);
    switch (pick)
    {
    case 0:
        return std::to_string(static_cast<int>(rng() % 200) - 100);
    case 1:
        return std::to_string(rng() % 1000) + ".25";
    case 2:
        return rng() % 2 ? "true" : "null";
    case 3:
        return "\"text " + std::string(rng() % 30, 'x') + "\"";
    case 4:
        return "\"\"";
    case 5:
    case 6:
    {
        std::string o = "{";
        for (int n = static_cast<int>(rng() % 6); n > 0; --n)
        {
            // Mostly in key order, as the writers emit them; sometimes not, sometimes repeated.
            o += "\"";
            o += static_cast<char>('a' + rng() % 6);
            o += "\":" + randomValue(rng, depth + 1);
            if (n > 1)
                o += ",";
        }
        return o + "}";
    }
    default:
    {
        std::string a = "[";
        for (int n = static_cast<int>(rng() % 7); n > 0; --n)
        {
            a += randomValue(rng, depth + 1);
            if (n > 1)
                a += ",";
        }
        return a + "]";
    }
    }
}

// The value as text with the kind of each of its values: tao-json's equality takes 1 and 1.0
// as equal, and would not tell a value left unset.
std::string typed(const tao::json::value& v)
{
    switch (v.type())
    {
    case tao::json::type::SIGNED:
        return "i" + std::to_string(v.get_signed());
    case tao::json::type::UNSIGNED:
        return "u" + std::to_string(v.get_unsigned());
    case tao::json::type::DOUBLE:
        return "d" + tao::json::to_string(v);
    case tao::json::type::STRING:
        return "s" + tao::json::to_string(v);
    case tao::json::type::BOOLEAN:
    case tao::json::type::NULL_:
        return tao::json::to_string(v);
    case tao::json::type::ARRAY:
    {
        std::string out = "[";
        for (const auto& e : v.get_array())
            out += typed(e) + ",";
        return out + "]";
    }
    case tao::json::type::OBJECT:
    {
        std::string out = "{";
        for (const auto& [k, e] : v.get_object())
            out += k + ":" + typed(e) + ",";
        return out + "}";
    }
    default:
        return "kind " + std::to_string(static_cast<int>(v.type()));
    }
}
// tao-json's own builder, with a repeated key keeping its first value instead of throwing.
struct FirstKeyKept : tao::json::events::to_value
{
    void member()
    {
        stack_.back().get_object().emplace(std::move(keys_.back()), std::move(value));
        keys_.pop_back();
    }
};
} // namespace bounded_value_builder_test

using namespace bounded_value_builder_test;

TEST(BoundedValueBuilder, BuildingOverTheLastDocumentGivesTheDocumentAsParsedAlone)
{
    std::mt19937 rng(3);
    protocol::BoundedValueBuilder reused(64, "document");
    for (int i = 0; i < 20000; ++i)
    {
        const auto text = randomValue(rng, 0);
        protocol::jsonTextEvents(reused, text);
        FirstKeyKept alone;
        tao::json::events::from_string(alone, text);
        ASSERT_EQ(typed(reused.value), typed(alone.value)) << text;
        // A reader may take the value; the next one is then built from nothing.
        if (i % 10 == 0)
            const auto taken = std::move(reused.value);
    }
}

TEST(BoundedValueBuilder, NestingDeeperThanTheBoundIsRefused)
{
    protocol::BoundedValueBuilder builder(3, "document");
    protocol::jsonTextEvents(builder, "[[[1]]]");
    EXPECT_EQ(typed(builder.value), "[[[u1,],],]");
    // An empty object is a level as any other container.
    for (const char* deep : {"[[[[1]]]]", "[[[{}]]]"})
        try
        {
            protocol::jsonTextEvents(builder, deep);
            FAIL() << "four levels taken: " << deep;
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ(e.what(), "document nesting deeper than 3 levels");
        }
}
