// kelvane-describe's dump read back as JSON: every implemented type is listed, and a few rows
// of the stored parameter tables come out as they are stored.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include <tao/json.hpp>

namespace
{
tao::json::value dump()
{
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(KELVANE_DESCRIBE_EXE, "r"), pclose);
    std::string text;
    std::array<char, 4096> chunk{};
    while (pipe && std::fgets(chunk.data(), static_cast<int>(chunk.size()), pipe.get()))
        text += chunk.data();
    return tao::json::from_string(text);
}

TEST(KelvaneDescribe, ListsEveryTypeWithItsStoredRows)
{
    const auto v = dump();
    const auto& voice = v.at("voice").get_object();
    EXPECT_EQ(voice.size(), 51u); // 53 types, less the two placeholders
    EXPECT_TRUE(v.at("bus").get_object().empty());

    const auto& compressor = v.at("voice").at("26");
    EXPECT_EQ(compressor.at("name").get_string(), "Compressor");
    EXPECT_EQ(compressor.at("streaming_id").get_string(), "compressor");
    const auto& ratio = compressor.at("float").get_array().at(1);
    EXPECT_EQ(ratio.at("name").get_string(), "Ratio");
    EXPECT_DOUBLE_EQ(ratio.at("min").as<double>(), 1.0);
    EXPECT_DOUBLE_EQ(ratio.at("max").as<double>(), 12.0);
    EXPECT_DOUBLE_EQ(ratio.at("default").as<double>(), 2.0);
    const auto& detector = compressor.at("int").get_array().at(0);
    EXPECT_EQ(detector.at("labels").at("1").get_string(), "RMS");

    const auto& eq = v.at("voice").at("31").at("float").get_array();
    EXPECT_EQ(eq.size(), 9u);
    EXPECT_EQ(eq.at(7).at("name").get_string(), "Freq 3");
    EXPECT_DOUBLE_EQ(eq.at(7).at("default").as<double>(), 18.0);

    const auto& morph = v.at("voice").at("33");
    EXPECT_EQ(morph.at("int").get_array().at(1).at("labels").at("12").get_string(), "Formant U");
    const auto& noise = v.at("voice").at("44");
    EXPECT_DOUBLE_EQ(noise.at("float").get_array().at(2).at("max").as<double>(), 6.0);
    EXPECT_DOUBLE_EQ(noise.at("int").get_array().at(0).at("default").as<double>(), 1.0);
    const auto& phase = v.at("voice").at("45").at("float").get_array().at(0);
    EXPECT_DOUBLE_EQ(phase.at("min").as<double>(), -140.0);
    EXPECT_EQ(v.at("voice").at("49").at("float").get_array().at(2).at("unit").get_string(), "keys");
}
} // namespace
