// The macro object of part documents and message 35.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <tao/json/from_string.hpp>
#include <tao/json/to_string.hpp>
#include <tao/json/value.hpp>

#include "json_records/MacroJson.h"
#include "json_records/StreamContext.h"

using klvn::engine::Macro;
using klvn::json::macroFromJson;
using klvn::json::macroToJson;

namespace
{
// Builds the record that the reads below work on: part 4, the given index and the default name of
// that index.
Macro macroAt(int index)
{
    Macro m;
    m.part = 4;
    m.index = static_cast<std::int16_t>(index);
    m.name = Macro::defaultName(index);
    return m;
}

// Reads over a macro that is already filled in, because macroFromJson changes its argument in
// place. The index argument sets what the macro holds before the read; an "i" key in the JSON then
// replaces it.
Macro readMacro(const char* json, int index = 2)
{
    auto m = macroAt(index);
    macroFromJson(tao::json::from_string(json), m);
    return m;
}

TEST(MacroJson, WritesOnlyWhatDiffersFromTheDefaults)
{
    auto m = macroAt(2);
    m.value = 0.25f;
    EXPECT_EQ(tao::json::to_string(macroToJson(m)), R"({"i":2,"p":4,"v":0.25})");

    // Three more members now leave their defaults, and each adds its key: "md", "st" and "nm". The
    // keys come out in alphabetical order, since a tao::json object is a sorted map.
    m.mode = Macro::BIPOLAR;
    m.steps = 16;
    m.name = "Cutoff";
    EXPECT_EQ(tao::json::to_string(macroToJson(m)),
              R"({"i":2,"md":{"e":"bipolar"},"nm":"Cutoff","p":4,"st":16,"v":0.25})");

    // Starting from index 0 proves that the 2 found below came from the "i" key and was not
    // already there.
    const auto back = readMacro(tao::json::to_string(macroToJson(m)).c_str(), 0);
    EXPECT_EQ(back.mode, Macro::BIPOLAR);
    EXPECT_EQ(back.steps, 16);
    EXPECT_EQ(back.name.view(), "Cutoff");
    EXPECT_EQ(back.index, 2);
    EXPECT_EQ(back.value, 0.25f);
}

TEST(MacroJson, ReadsModesStepsAndNamesAsStored)
{
    // A step count of 1 or below zero reads as 0, and 300 is cut to 257, while 16 passes
    // unchanged.
    EXPECT_EQ(readMacro(R"({"st":1})").steps, 0);
    EXPECT_EQ(readMacro(R"({"st":-5})").steps, 0);
    EXPECT_EQ(readMacro(R"({"st":300})").steps, 257);
    EXPECT_EQ(readMacro(R"({"st":16})").steps, 16);
    // A true "bp" selects bipolar on its own, but "md" wins when both keys are present. With
    // neither key, or with an unknown mode name, the mode is unipolar.
    EXPECT_EQ(readMacro(R"({"bp":true})").mode, Macro::BIPOLAR);
    EXPECT_EQ(readMacro(R"({})").mode, Macro::UNIPOLAR);
    EXPECT_EQ(readMacro(R"({"md":{"e":"toggle"},"bp":true})").mode, Macro::TOGGLE);
    EXPECT_EQ(readMacro(R"({"md":{"e":"sideways"}})").mode, Macro::UNIPOLAR);
    // Default names count from one, so index 6 gives "Macro 7". The name follows the index just
    // read, not the index 2 the record came in with.
    EXPECT_EQ(readMacro(R"({"i":6})").name.view(), "Macro 7");
    EXPECT_EQ(readMacro(R"({"nm":"Mine"})").name.view(), "Mine");
    EXPECT_THROW(readMacro(R"({"v":"loud"})"), std::exception);
    EXPECT_THROW(readMacro(R"({"md":3})"), std::exception);
    EXPECT_THROW(readMacro(R"({"nm":7})"), std::exception);
}

TEST(MacroJson, OldStreamsNameTheModeByItsQualifiedType)
{
    // The two keys name different modes, so the mode that comes back shows which key was used.
    const char* stored = R"({"md":{"engine::Macro::Mode":"toggle","e":"bipolar"}})";
    {
        // 0x20240803 is the last version that uses the qualified type name as key. The scope
        // object sets the version for reads until its block ends.
        klvn::json::ScopedVersionedRead old(0x20240803);
        EXPECT_EQ(readMacro(stored).mode, Macro::TOGGLE);
    }
    {
        // One version later "e" is the key, and the qualified name beside it is ignored.
        klvn::json::ScopedVersionedRead newer(0x20240804);
        EXPECT_EQ(readMacro(stored).mode, Macro::BIPOLAR);
    }
    EXPECT_EQ(readMacro(stored).mode, Macro::BIPOLAR); // not a versioned read
}

TEST(MacroJson, ValuesAreKeptWithinTheModesRange)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        Macro::Mode mode;
        // A double, so that values too large for a float, such as 1e300, can be stored.
        double stored;
        float read;
    };
    // Finite values are clamped to 0..1 for unipolar and -1..1 for bipolar. Infinities and NaN
    // become 0 instead of the nearer limit, and a toggle snaps to 0 or 1, so 0.2 gives 0 and 0.7
    // gives 1.
    const Case cases[] = {
        {Macro::UNIPOLAR, -1.0, 0.f},        {Macro::UNIPOLAR, 2.0, 1.f},
        {Macro::UNIPOLAR, 1e300, 1.f},       {Macro::UNIPOLAR, 0.5, 0.5f},
        {Macro::UNIPOLAR, inf, 0.f},         {Macro::UNIPOLAR, -inf, 0.f},
        {Macro::BIPOLAR, -2.0, -1.f},        {Macro::BIPOLAR, -0.5, -0.5f},
        {Macro::BIPOLAR, 4294967296.0, 1.f}, {Macro::BIPOLAR, std::nan(""), 0.f},
        {Macro::TOGGLE, 0.2, 0.f},           {Macro::TOGGLE, 0.7, 1.f},
        {Macro::TOGGLE, -3.0, 0.f},          {Macro::TOGGLE, inf, 0.f},
    };
    for (const auto& c : cases)
    {
        // The value is built directly because JSON text has no way to write infinity or NaN.
        tao::json::value v = tao::json::empty_object;
        v["md"] = tao::json::value{{"e", std::string(klvn::json::macroModeName(c.mode))}};
        v["v"] = c.stored;
        auto m = macroAt(2);
        macroFromJson(v, m);
        EXPECT_EQ(m.value, c.read) << klvn::json::macroModeName(c.mode) << " " << c.stored;
    }

    // Integers beyond any 32-bit one, and a kept value the new mode cannot hold.
    EXPECT_EQ(readMacro(R"({"v":4294967296})").value, 1.f);
    // This is the smallest 64-bit integer; it clamps to the unipolar lower limit like any negative
    // number.
    EXPECT_EQ(readMacro(R"({"v":-9223372036854775808})").value, 0.f);
    auto kept = macroAt(2);
    // The JSON has no "v", yet the 0.3 already held must still fit the new mode, and a toggle
    // turns it into 0.
    kept.value = 0.3f;
    macroFromJson(tao::json::from_string(R"({"md":{"e":"toggle"}})"), kept);
    EXPECT_EQ(kept.value, 0.f);
}
} // namespace
