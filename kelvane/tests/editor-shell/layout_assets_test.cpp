// The built-in layout assets and the source folder that may stand in for them. The folder is
// chosen once per process, so each scenario runs in a process of its own (the DISABLED_ tests,
// which ctest runs one by one with their own environment and working directory).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <tao/json.hpp>

#include "EmbeddedAssets.h"
#include "LayoutAssets.h"

namespace
{
namespace fs = std::filesystem;
using klvn::ui::app::loadLayoutAsset;

void write(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

std::string builtIn(const std::string& name)
{
    for (const auto& a : klvn::ui::app::builtInAssets())
        if (a.path == "json-assets/" + name)
            return {reinterpret_cast<const char*>(a.bytes), a.size};
    ADD_FAILURE() << "not built in: " << name;
    return {};
}

// The routing documents place their four boxes where the routing pane draws its lines.
TEST(LayoutAssets, RoutingDocumentsHoldTheirFourBoxes)
{
    struct Row
    {
        const char* name;
        int xy[4][2];
    };
    const Row rows[] = {
        {"linear", {{8, 34}, {52, 34}, {96, 34}, {140, 34}}},
        {"byp", {{8, 34}, {52, 34}, {96, 34}, {140, 34}}},
        {"ser2", {{30, 13}, {30, 54}, {118, 13}, {118, 54}}},
        {"ser3", {{8, 34}, {74, 14}, {74, 54}, {140, 34}}},
        {"par1", {{30, -2}, {59, 22}, {88, 46}, {118, 70}}},
        {"par2", {{51, 14}, {95, 14}, {51, 54}, {95, 54}}},
        {"par3", {{30, -2}, {30, 34}, {30, 71}, {118, 34}}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const auto doc = tao::json::from_string(
            builtIn(std::string("procrouting-layouts/") + row.name + ".json"));
        EXPECT_EQ(doc.at("include").get_string(), "procrouting-layouts/procrouting-classes.json");
        for (int i = 0; i < 4; ++i)
        {
            const auto& c = doc.at("controls").at("c" + std::to_string(i));
            EXPECT_EQ(c.at("class").get_string(), "routing-box");
            EXPECT_EQ(c.at("label").get_string(), std::to_string(i + 1));
            EXPECT_EQ(c.at("binding").at("index").as<int>(), i);
            EXPECT_EQ(c.at("position").at("x").as<int>(), row.xy[i][0]);
            EXPECT_EQ(c.at("position").at("y").as<int>(), row.xy[i][1]);
        }
        const bool drawn = std::string(row.name) != "byp";
        EXPECT_EQ(loadLayoutAsset(std::string("procrouting-layouts/") + row.name + "_path.svg")
                      .has_value(),
                  drawn);
    }
    const auto classes =
        tao::json::from_string(builtIn("procrouting-layouts/procrouting-classes.json"));
    EXPECT_EQ(classes.at("classes").at("routing-box").at("w").as<int>(), 30);
    const auto shared = tao::json::from_string(builtIn("shared-layouts/shared-classes.json"));
    EXPECT_EQ(shared.at("classes").at("knob35").at("h").as<int>(), 35);
}

// No source folder (the variable unset, nothing below the working directory).
TEST(LayoutAssetSource, DISABLED_Unset)
{
    ASSERT_EQ(std::getenv("KLVN_LAYOUT_SOURCE_DIR"), nullptr);
    const auto shared = loadLayoutAsset("shared-layouts/shared-classes.json");
    ASSERT_TRUE(shared);
    EXPECT_EQ(*shared, builtIn("shared-layouts/shared-classes.json"));
    EXPECT_FALSE(loadLayoutAsset("voicefx-layouts/none.json"));
    EXPECT_FALSE(loadLayoutAsset("json-assets/shared-layouts/shared-classes.json"))
        << "the prefix is added again";
    // A folder made after the first call is not looked at.
    write(fs::path("src/klvn-plugin/json-assets/shared-layouts/shared-classes.json"), "{}");
    EXPECT_EQ(*loadLayoutAsset("shared-layouts/shared-classes.json"),
              builtIn("shared-layouts/shared-classes.json"));
    fs::remove_all("src");
}

// The variable names a folder overriding one file: that file from disk, read anew at each call;
// the others built in.
TEST(LayoutAssetSource, DISABLED_FolderOverridesOneFile)
{
    const char* dir = std::getenv("KLVN_LAYOUT_SOURCE_DIR");
    ASSERT_NE(dir, nullptr);
    const fs::path folder(dir);
    fs::remove_all(folder);
    write(folder / "shared-layouts/shared-classes.json", R"({"classes": {}})");
    EXPECT_EQ(*loadLayoutAsset("shared-layouts/shared-classes.json"), R"({"classes": {}})");
    write(folder / "shared-layouts/shared-classes.json", R"({"edited": 1})");
    EXPECT_EQ(*loadLayoutAsset("shared-layouts/shared-classes.json"), R"({"edited": 1})");
    EXPECT_EQ(*loadLayoutAsset("procrouting-layouts/ser2.json"),
              builtIn("procrouting-layouts/ser2.json"));
    fs::remove_all(folder);
}

// The variable names no folder: the working directory's source folder is used.
TEST(LayoutAssetSource, DISABLED_MissingFolderFallsBackToTheWorkingDirectory)
{
    const char* dir = std::getenv("KLVN_LAYOUT_SOURCE_DIR");
    ASSERT_NE(dir, nullptr);
    ASSERT_FALSE(fs::exists(dir));
    write(fs::path("src/klvn-plugin/json-assets/procrouting-layouts/linear.json"), "{}");
    EXPECT_EQ(*loadLayoutAsset("procrouting-layouts/linear.json"), "{}");
    EXPECT_EQ(*loadLayoutAsset("procrouting-layouts/par1.json"),
              builtIn("procrouting-layouts/par1.json"));
    fs::remove_all("src");
}
} // namespace
