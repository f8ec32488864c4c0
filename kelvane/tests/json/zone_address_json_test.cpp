// The zone address form: the empty object names nothing, short keys win over long ones, absent
// members are -1 whatever the address held, and a damaged value changes nothing.
#include <gtest/gtest.h>

#include "../support/error_text.h"

#include <tao/json/from_string.hpp>
#include <tao/json/to_string.hpp>
#include <tao/json/value.hpp>

#include "json/ZoneAddressJson.h"

using klvn::engine::ZoneAddress;
using klvn::test::errorOf;

TEST(ZoneAddressJson, FormAndReading)
{
    EXPECT_EQ(tao::json::to_string(klvn::json::zoneAddressToJson(ZoneAddress{})), "{}");
    EXPECT_EQ(tao::json::to_string(klvn::json::zoneAddressToJson(ZoneAddress{2, -1, -1})),
              R"({"g":-1,"p":2,"z":-1})");

    const struct
    {
        const char* text;
        ZoneAddress expected;
    } cases[] = {
        {"{}", {-1, -1, -1}},
        {R"({"part": 3, "group": 1})", {3, 1, -1}},
        {R"({"p": 1, "part": 2, "z": 4})", {1, -1, 4}},
        {R"({"p": 2.9, "g": 0, "zone": 7})", {2, 0, 7}},
        {R"({"p": 4294967297})", {1, -1, -1}},
    };
    for (const auto& c : cases)
    {
        ZoneAddress a{9, 9, 9}; // every member is overwritten
        klvn::json::readZoneAddress(tao::json::from_string(c.text), a);
        EXPECT_EQ(a, c.expected) << c.text;
    }

    for (const char* bad : {"[1, 2, 3]", R"({"p": 1, "z": "x"})", R"({"g": null})"})
    {
        ZoneAddress a{1, 2, 3};
        EXPECT_NE(errorOf([&] { klvn::json::readZoneAddress(tao::json::from_string(bad), a); }), "")
            << bad;
        EXPECT_EQ(a, (ZoneAddress{1, 2, 3})) << bad;
    }
}
