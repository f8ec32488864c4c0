/*
 * Tests the JSON state text in both directions over the parameter map of a recording plug-in. The
 * writer takes values from the plug-in's parameters or from a list of overrides, while the parser
 * fills a separate ParamValues and leaves the parameters alone, so the tests compare the two. Both
 * lists are indexed in getParams() order: 0 is volume, 5 is noiseGain.
 */
#include "RecordingPlugin.h"

#include "framework/StateJson.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace framework;

namespace
{

struct StateJson : ::testing::Test
{
    fwtest::RecordingPlugin plugin;
    // Built from pointers into plugin, so plugin must stay declared first; members are initialised
    // in declaration order.
    ParamMap map{plugin.getParams()};
};

} // namespace

TEST_F(StateJson, DefaultTextIsExact)
{
    EXPECT_EQ(writeStateJson(map, "0.9.0"), fwtest::kDefaultState);
}

TEST_F(StateJson, WritesBaseValuesOverridesAndNull)
{
    plugin.volume.setBaseValue(0.25f);
    plugin.volume.setModulation(0.5f);
    plugin.mlp.setBaseValue(1.0f);
    // Entries start empty, and an empty entry falls back to the parameter's base value. That is
    // why volume is written as 0.25, without the 0.5 modulation.
    ParamValues overrides(map.size());
    overrides[5] = 3.0f; // noiseGain
    const std::string text = writeStateJson(map, "1.2\"3", overrides);
    EXPECT_NE(text.find("\"version\":\"1.2\\\"3\""), std::string::npos);
    EXPECT_NE(text.find("\"volume\":{\"f32\":0.25}"), std::string::npos);
    EXPECT_NE(text.find("\"mlp\":{\"bool\":true}"), std::string::npos);
    EXPECT_NE(text.find("\"noise_gain\":{\"f32\":3.0}"), std::string::npos);

    // JSON has no infinity, so null is written; the parser reads null as no value.
    overrides[5] = std::numeric_limits<float>::infinity();
    EXPECT_NE(writeStateJson(map, "0", overrides).find("\"noise_gain\":{\"f32\":null}"),
              std::string::npos);
}

TEST_F(StateJson, RoundTripKeepsEveryValueExactly)
{
    // Values with long or tiny decimals, so that a writer printing too few digits would fail the
    // exact comparison below.
    plugin.volume.setBaseValue(0.123456789f);
    plugin.speaker.setBaseValue(1e-7f);
    plugin.noiseGain.setBaseValue(29.9f);
    plugin.noiseEnable.setBaseValue(1.0f);
    const std::string text = writeStateJson(map, "0.9.0");

    ParamValues values;
    std::string error;
    ASSERT_TRUE(parseStateJson(text, map, values, error)) << error;
    ASSERT_EQ(values.size(), map.size());
    for (std::size_t i = 0; i < map.size(); ++i)
    {
        ASSERT_TRUE(values[i]) << map[i].getId();
        EXPECT_EQ(*values[i], map[i].baseValue()) << map[i].getId();
    }
}

TEST_F(StateJson, SkipsUnknownKeysAndWrongKinds)
{
    const char* text = "{\"version\":\"9\",\"params\":{\"unknown\":{\"f32\":0.1},\"mlp\":{\"f32\":"
                       "1.0},\"noise_enable\":{\"bool\":true},"
                       "\"volume\":{\"bool\":true},\"speaker\":{\"f32\":null},\"trem_depth\":{"
                       "\"f32\":0.25,\"bool\":true},"
                       "\"noise_gain\":{\"f32\":2}},\"fields\":{\"x\":\"y\"},\"extra\":[1,2]}";
    ParamValues values;
    std::string error;
    ASSERT_TRUE(parseStateJson(text, map, values, error)) << error;
    EXPECT_EQ(values[0], std::nullopt); // volume given as bool
    EXPECT_EQ(values[1], std::nullopt); // two members
    EXPECT_EQ(values[2], std::nullopt); // null
    EXPECT_EQ(values[3], std::nullopt); // mlp given as f32
    EXPECT_EQ(values[4], 1.0f);
    EXPECT_EQ(values[5], 2.0f); // an integer is a number too
}

TEST_F(StateJson, RefusesUnreadableTextAndLeavesOutputUntouched)
{
    // The long entries exceed a limit: brackets nested 65 deep inside fields, and a text longer
    // than kMaxStateBytes.
    std::vector<std::string> bad = {
        "",
        "{",
        "[]",
        "null",
        "\"text\"",
        "{}",
        "{\"params\":[]}",
        "{\"params\":{}} trailing",
        "{\"params\":{\"volume\":{\"f32\":0.5}},\"params\":{}}",
        "{\"params\":{\"\xFF\":1}}",
        std::string(100000, '[') + std::string(100000, ']'),
        "{\"params\":{},\"fields\":" + std::string(65, '[') + std::string(65, ']') + "}",
        "{\"params\":{},\"pad\":\"" + std::string(kMaxStateBytes, 'x') + "\"}",
    };
    // Every cut of a valid state is refused.
    const std::string full = fwtest::kDefaultState;
    for (std::size_t n = 0; n < full.size(); ++n)
        bad.push_back(full.substr(0, n));

    for (const std::string& text : bad)
    {
        // One element of 42 is a size no successful parse gives for six parameters, so clearing,
        // resizing or partial filling would show.
        ParamValues values(1, 42.0f);
        std::string error;
        EXPECT_FALSE(parseStateJson(text, map, values, error)) << text.substr(0, 80);
        EXPECT_FALSE(error.empty());
        ASSERT_EQ(values.size(), 1u);
        EXPECT_EQ(values[0], 42.0f);
    }
}

TEST_F(StateJson, MutatedStatesNeverYieldValuesOutOfRange)
{
    uint32_t seed = 12345;
    // The seed is fixed, so a failing round repeats on the next run. Unsigned arithmetic wraps on
    // overflow.
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    const std::string base = fwtest::kDefaultState;
    for (int round = 0; round < 1000; ++round)
    {
        std::string text = base;
        for (uint32_t edits = 1 + next() % 4; edits > 0; --edits)
        {
            // At most four edits cannot empty the text, so the modulo never divides by zero.
            const std::size_t at = next() % text.size();
            // The literal has 19 characters; index 19 is its terminator, so NUL bytes are tried
            // too.
            const char c = "{}[]\":,0.-e9tfn\\\xff x"[next() % 20];
            switch (next() % 3)
            {
            case 0:
                text[at] = c;
                break;
            case 1:
                text.insert(at, 1, c);
                break;
            default:
                text.erase(at, 1);
                break;
            }
        }
        ParamValues values;
        std::string error;
        // Refusing a damaged text is a correct outcome; only accepted ones have values to check.
        if (!parseStateJson(text, map, values, error))
            continue;
        ASSERT_EQ(values.size(), map.size());
        for (std::size_t i = 0; i < map.size(); ++i)
        {
            if (!values[i])
                continue;
            ASSERT_TRUE(std::isfinite(*values[i])) << text;
            if (map[i].getKind() == ParamKind::Bool)
            {
                ASSERT_TRUE(*values[i] == 0.0f || *values[i] == 1.0f) << text;
            }
        }
    }
}
