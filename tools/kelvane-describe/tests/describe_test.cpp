// kelvane-describe's dump read back as JSON: every implemented voice type and every bus-effect
// type with a builder is listed, and a few rows of the stored parameter tables come out as they
// are stored.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include <tao/json/from_string.hpp>
#include <tao/json/value.hpp>

#include "engine/BusEffectTypes.h"

namespace
{
// Runs the executable named by KELVANE_DESCRIBE_EXE and parses everything it prints. If nothing
// can be started or read, the text stays empty; that is no JSON, so from_string throws and the
// test fails there.
tao::json::value dump()
{
    // With pclose as deleter, the child is waited for even when the parse throws. A unique_ptr
    // does not call its deleter on null.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(KELVANE_DESCRIBE_EXE, "r"), pclose);
    std::string text;
    std::array<char, 4096> chunk{};
    // fgets stops at a newline or after 4095 characters, so longer lines arrive in pieces and are
    // joined here unchanged.
    while (pipe && std::fgets(chunk.data(), static_cast<int>(chunk.size()), pipe.get()))
        text += chunk.data();
    return tao::json::from_string(text);
}

TEST(KelvaneDescribe, ListsEveryTypeWithItsStoredRows)
{
    const auto v = dump();
    const auto& voice = v.at("voice").get_object();
    EXPECT_EQ(voice.size(), 51u); // 53 types, less the two placeholders
    // Exactly the bus-effect types the shipped factory table builds, floats only.
    const auto& bus = v.at("bus").get_object();
    // Counted from the factory table itself, so a new builder needs no change to this test.
    std::size_t built = 0;
    for (int t = 1; t < klvn::engine::numBusEffectTypes; ++t)
        if (klvn::engine::builtInBusEffectFactory(
                static_cast<klvn::engine::AvailableBusEffects>(t)))
        {
            ++built;
            // ASSERT rather than EXPECT: the at() on the next line would throw for a missing type.
            ASSERT_TRUE(bus.count(std::to_string(t))) << t;
            EXPECT_TRUE(bus.at(std::to_string(t)).at("int").get_array().empty()) << t;
        }
    // Each built type was found above, so equal counts prove that the dump lists no further type.
    EXPECT_EQ(bus.size(), built);
    const auto& delay = v.at("bus").at("5");
    EXPECT_EQ(delay.at("name").get_string(), "Dual Delay");
    EXPECT_EQ(delay.at("streaming_id").get_string(), "delay");
    const auto& left = delay.at("float").get_array().at(0);
    EXPECT_EQ(left.at("name").get_string(), "Left");
    // as<double>() converts, which matters because the tool prints -8.0 with %.9g as "-8", and the
    // parser stores that as an integer.
    EXPECT_DOUBLE_EQ(left.at("min").as<double>(), -8.0);
    EXPECT_DOUBLE_EQ(left.at("max").as<double>(), 5.0);
    EXPECT_DOUBLE_EQ(left.at("default").as<double>(), -1.0);
    const auto& predelay = v.at("bus").at("1").at("float").get_array().at(0);
    EXPECT_EQ(predelay.at("name").get_string(), "Pre-Delay");
    EXPECT_DOUBLE_EQ(predelay.at("default").as<double>(), -4.0);

    const auto& compressor = v.at("voice").at("26");
    EXPECT_EQ(compressor.at("name").get_string(), "Compressor");
    EXPECT_EQ(compressor.at("streaming_id").get_string(), "compressor");
    const auto& ratio = compressor.at("float").get_array().at(1);
    EXPECT_EQ(ratio.at("name").get_string(), "Ratio");
    EXPECT_DOUBLE_EQ(ratio.at("min").as<double>(), 1.0);
    EXPECT_DOUBLE_EQ(ratio.at("max").as<double>(), 12.0);
    EXPECT_DOUBLE_EQ(ratio.at("default").as<double>(), 2.0);
    const auto& detector = compressor.at("int").get_array().at(0);
    // Labels are keyed by the value as text, so the value 1 is looked up as "1".
    EXPECT_EQ(detector.at("labels").at("1").get_string(), "RMS");

    const auto& eq = v.at("voice").at("31").at("float").get_array();
    EXPECT_EQ(eq.size(), 9u);
    EXPECT_EQ(eq.at(7).at("name").get_string(), "Freq 3");
    EXPECT_DOUBLE_EQ(eq.at(7).at("default").as<double>(), 18.0);

    const auto& morph = v.at("voice").at("33");
    // The second integer parameter, by its label for the value 12.
    EXPECT_EQ(morph.at("int").get_array().at(1).at("labels").at("12").get_string(), "Formant U");
    const auto& noise = v.at("voice").at("44");
    EXPECT_DOUBLE_EQ(noise.at("float").get_array().at(2).at("max").as<double>(), 6.0);
    EXPECT_DOUBLE_EQ(noise.at("int").get_array().at(0).at("default").as<double>(), 1.0);
    const auto& phase = v.at("voice").at("45").at("float").get_array().at(0);
    EXPECT_DOUBLE_EQ(phase.at("min").as<double>(), -140.0);
    EXPECT_EQ(v.at("voice").at("49").at("float").get_array().at(2).at("unit").get_string(), "keys");
}
} // namespace
