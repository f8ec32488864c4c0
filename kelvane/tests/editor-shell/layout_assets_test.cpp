// The built-in layout assets and the source folder that may stand in for them. The folder is
// chosen once per process, so each scenario runs in a process of its own (the DISABLED_ tests,
// which ctest runs one by one with their own environment and working directory).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <tao/json/from_string.hpp>
#include <tao/json/value.hpp>

#include "editor-responses/EmbeddedAssets.h"
#include "layout-assets/LayoutAssets.h"
#include "nxa/jucegui/layouts/JsonLayout.h"

namespace
{
namespace fs = std::filesystem;
using klvn::ui::app::loadLayoutAsset;

// Overwrites the file in binary mode, so the text reaches the disk byte for byte and can be
// compared with what loadLayoutAsset returns.
void write(const fs::path& p, const std::string& text)
{
    // An output stream creates no folders, so opening a file in a missing one would fail.
    fs::create_directories(p.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the next loadLayoutAsset call reads the file.
    std::ofstream(p, std::ios::binary) << text;
}

// Reads the embedded table directly instead of through loadLayoutAsset, so it yields the
// compiled-in bytes whichever source folder the process chose, and serves as the reference the
// loader is compared with. Names are given without the "json-assets/" prefix, as in
// "themes/KL1.json".
std::string builtIn(const std::string& name)
{
    for (const auto& a : klvn::ui::app::builtInAssets())
        if (a.path == "json-assets/" + name)
            return {reinterpret_cast<const char*>(a.bytes), a.size};
    // Recorded without ending the test: a fatal assertion would not compile in a function that
    // returns a value.
    ADD_FAILURE() << "not built in: " << name;
    return {};
}

// The routing documents place their four boxes where the routing pane draws its lines.
TEST(LayoutAssets, RoutingDocumentsHoldTheirFourBoxes)
{
    // The name is the stem of both the document and its "_path.svg" drawing; xy[i] holds x and y
    // of control "c" + i, so the order of the pairs matters.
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
        // Parsing the text does not follow the include, so only its name is compared here; the
        // included class is read separately after the loop.
        EXPECT_EQ(doc.at("include").get_string(), "procrouting-layouts/procrouting-classes.json");
        // Labels count from one, bindings from zero. For "ser3" and i = 2, control "c2" must carry
        // label "3", index 2 and position 74, 54.
        for (int i = 0; i < 4; ++i)
        {
            const auto& c = doc.at("controls").at("c" + std::to_string(i));
            EXPECT_EQ(c.at("class").get_string(), "routing-box");
            EXPECT_EQ(c.at("label").get_string(), std::to_string(i + 1));
            EXPECT_EQ(c.at("binding").at("index").as<int>(), i);
            EXPECT_EQ(c.at("position").at("x").as<int>(), row.xy[i][0]);
            EXPECT_EQ(c.at("position").at("y").as<int>(), row.xy[i][1]);
        }
        // "byp" has the same box places as "linear" but no drawing, so the loader must return no
        // value for "byp_path.svg". builtIn would record a failure for that absent name, hence
        // loadLayoutAsset.
        const bool drawn = std::string(row.name) != "byp";
        EXPECT_EQ(loadLayoutAsset(std::string("procrouting-layouts/") + row.name + "_path.svg")
                      .has_value(),
                  drawn);
    }
    const auto classes =
        tao::json::from_string(builtIn("procrouting-layouts/procrouting-classes.json"));
    // With a width of 30, the first "linear" box spans 8 to 38 and leaves 14 before the next one
    // at 52.
    EXPECT_EQ(classes.at("classes").at("routing-box").at("w").as<int>(), 30);
    const auto shared = tao::json::from_string(builtIn("shared-layouts/shared-classes.json"));
    EXPECT_EQ(shared.at("classes").at("knob35").at("h").as<int>(), 35);
}

// The two effect documents whose layout is fixed, read by the layout reader the panes use: each
// control arrives with its class, binding and the rectangle the pane places it in.
TEST(LayoutAssets, EffectDocumentsGiveTheirControlsThePlacesThePanesExpect)
{
    namespace layouts = nxa::jucegui::layouts;
    // Stands in for a pane: it feeds the reader from the layout assets and records each control it
    // is told to create instead of building a component.
    struct Host : layouts::JsonLayoutHost
    {
        // Returns the document's text, not a path.
        std::string resolveJsonPath(const std::string& name) const override
        {
            return loadLayoutAsset(name).value_or("");
        }
        void createBindAndPosition(const layouts::json_document::Control& c,
                                   const layouts::json_document::Class& cls) override
        {
            // A control without a binding is stored with index -1, because 0 is a real index
            // ("gain1" uses it). Position values are copied as the reader gives them, -1 included.
            // Records are keyed by name, so two controls sharing a name would leave one entry and
            // a lower count.
            created[c.name] = {cls.controlType,
                               c.binding ? c.binding->type : "",
                               c.binding ? c.binding->index : -1,
                               c.position.x,
                               c.position.y,
                               c.position.w,
                               c.position.h};
        }
        // The field order must match both the initialiser in createBindAndPosition and the rows of
        // the expected table, since all are filled by position.
        struct Made
        {
            std::string type, bindingType;
            int index, x, y, w, h;
            // Memberwise equality lets one EXPECT_EQ check all seven values of a control.
            bool operator==(const Made&) const = default;
        };
        std::map<std::string, Made> created;
    };
    using Made = Host::Made;
    struct Case
    {
        const char* document;
        // The number of controls the whole document must create; the expected list holds only a
        // sample of them.
        std::size_t controls;
        std::vector<std::pair<std::string, Made>> expected;
    };
    // A row reads type, binding type, index, x, y, w, h: "bw2" is a value-edit bound to float 5,
    // placed at 104, 44 and sized 50 by 18.
    const Case cases[] = {
        {"voicefx-layouts/eq/3-band-eq.json",
         13,
         {{"disp", {"eq-display", "", -1, 0, 0, 215, 148}},
          {"freq-label", {"label", "", -1, 4, 24, 40, 18}},
          {"gain1", {"value-edit", "float", 0, 47, 4, 50, 18}},
          {"bw2", {"value-edit", "float", 5, 104, 44, 50, 18}},
          {"freq3", {"value-edit", "float", 7, 160, 24, 50, 18}}}},
        {"voicefx-layouts/generators/sineplus.json",
         13,
         {{"stereo", {"hamburger-stereo", "int", 2, -1, -1, -1, -1}},
          {"ba2", {"knob", "float", 4, 124, 15, 30, 30}}, // through the document's own class
          {"ob", {"value-edit", "float", 1, 28, 82, 50, 18}},
          {"qa", {"toggle", "int", 1, 82, 106, 10, 10}},
          {"otl", {"label", "", -1, 21, 126, 65, 18}},
          {"disp", {"sine+display", "", -1, 0, 0, -1, -1}}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.document);
        // A fresh host for each document keeps the controls of the previous one out of the count.
        Host host;
        layouts::json_document::Document doc(host);
        const auto result = doc.parse(c.document);
        ASSERT_TRUE(result.ok) << result.error;
        // This has to come before the loop below, where operator[] adds an entry for any name it
        // doesn't find and would change the size.
        EXPECT_EQ(host.created.size(), c.controls);
        // A control that was never created compares as a default record and fails under its own
        // name.
        for (const auto& [name, made] : c.expected)
            EXPECT_EQ(host.created[name], made) << name;
    }
    // Parsed once more to look at options, label source and label, which Host does not record,
    // through the document's own lookup.
    Host host;
    layouts::json_document::Document doc(host);
    ASSERT_TRUE(doc.parse("voicefx-layouts/generators/sineplus.json").ok);
    EXPECT_EQ(doc.findControl("oa")->options.at("tooltip-position"), "vcenter-left");
    EXPECT_EQ(doc.findControl("oa")->labelSource, "none");
    EXPECT_EQ(doc.findControl("al")->label, "A");
}

// Every built-in theme is a theme document with the 31 colours, each "#AARRGGBB".
TEST(LayoutAssets, BuiltInThemesCarryEveryColour)
{
    for (const char* name : {"wireframe-dark", "KL1", "Celtic", "Grayllow", "Lux2", "Oceanor"})
    {
        SCOPED_TRACE(name);
        const auto doc = tao::json::from_string(builtIn(std::string("themes/") + name + ".json"));
        // Fatal, because both elements are indexed next.
        ASSERT_EQ(doc.get_array().size(), 2u);
        EXPECT_EQ(doc[0].at("version").get_string(), "2");
        const auto& colours = doc[1].get_object();
        EXPECT_EQ(colours.size(), 31u);
        for (const auto& [key, value] : colours)
        {
            // Nine characters are the '#' and eight hex digits. The search starts at index 1 to
            // skip the '#', and it accepts lower-case digits only.
            const auto& text = value.get_string();
            EXPECT_TRUE(text.size() == 9 && text[0] == '#' &&
                        text.find_first_not_of("0123456789abcdef", 1) == std::string::npos)
                << key << " " << text;
        }
        // The count says nothing about the names, so one key is checked by name.
        EXPECT_TRUE(colours.contains("generic_content_high"));
    }
}

// No source folder (the variable unset, nothing below the working directory).
TEST(LayoutAssetSource, DISABLED_Unset)
{
    // With the variable set, the first load could choose another folder and the rest would test a
    // different scenario.
    ASSERT_EQ(std::getenv("KLVN_LAYOUT_SOURCE_DIR"), nullptr);
    // This first call fixes the choice for the process, so it must precede the write below.
    const auto shared = loadLayoutAsset("shared-layouts/shared-classes.json");
    ASSERT_TRUE(shared);
    EXPECT_EQ(*shared, builtIn("shared-layouts/shared-classes.json"));
    EXPECT_FALSE(loadLayoutAsset("voicefx-layouts/none.json"));
    EXPECT_FALSE(loadLayoutAsset("json-assets/shared-layouts/shared-classes.json"))
        << "the prefix is added again";
    // A folder made after the first call is not looked at.
    write(fs::path("src/klvn-plugin/json-assets/shared-layouts/shared-classes.json"), "{}");
    // The "{}" now on disk must not appear.
    EXPECT_EQ(*loadLayoutAsset("shared-layouts/shared-classes.json"),
              builtIn("shared-layouts/shared-classes.json"));
    // Removes the whole src folder below the working directory, so the test needs a scratch
    // directory. Left in place, the folder would be found by the first call of the next run.
    fs::remove_all("src");
}

// The variable names a folder overriding one file: that file from disk, read anew at each call;
// the others built in.
TEST(LayoutAssetSource, DISABLED_FolderOverridesOneFile)
{
    const char* dir = std::getenv("KLVN_LAYOUT_SOURCE_DIR");
    ASSERT_NE(dir, nullptr);
    const fs::path folder(dir);
    // Clears leftovers of an earlier run, so that only the file written next overrides anything.
    // The variable must therefore name a folder that may be deleted.
    fs::remove_all(folder);
    // Written before the first load, since the folder has to exist when the choice is made.
    write(folder / "shared-layouts/shared-classes.json", R"({"classes": {}})");
    EXPECT_EQ(*loadLayoutAsset("shared-layouts/shared-classes.json"), R"({"classes": {}})");
    // The same path with new text: a loader that kept the first text would fail the next check.
    write(folder / "shared-layouts/shared-classes.json", R"({"edited": 1})");
    EXPECT_EQ(*loadLayoutAsset("shared-layouts/shared-classes.json"), R"({"edited": 1})");
    // The folder has no such file, so the fallback works per file, not per folder.
    EXPECT_EQ(*loadLayoutAsset("procrouting-layouts/ser2.json"),
              builtIn("procrouting-layouts/ser2.json"));
    fs::remove_all(folder);
}

// The variable names no folder: the working directory's source folder is used.
TEST(LayoutAssetSource, DISABLED_MissingFolderFallsBackToTheWorkingDirectory)
{
    const char* dir = std::getenv("KLVN_LAYOUT_SOURCE_DIR");
    ASSERT_NE(dir, nullptr);
    // If the folder existed it would be chosen, and the fallback would not be exercised.
    ASSERT_FALSE(fs::exists(dir));
    // Has to be on disk before the first load, which settles the folder.
    write(fs::path("src/klvn-plugin/json-assets/procrouting-layouts/linear.json"), "{}");
    EXPECT_EQ(*loadLayoutAsset("procrouting-layouts/linear.json"), "{}");
    // Absent from the working directory's folder, so it comes from the built-in table.
    EXPECT_EQ(*loadLayoutAsset("procrouting-layouts/par1.json"),
              builtIn("procrouting-layouts/par1.json"));
    fs::remove_all("src");
}
} // namespace
