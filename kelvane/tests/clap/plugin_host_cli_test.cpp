// The built plug-in file through the command-line host: what it lists, a render with notes and
// macro automation at random block sizes, host states saved, reloaded and refused, and renders
// at once in processes that share the user's browser database.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support/ChildProcess.h"

#include <fmt/format.h>
#include <tao/json/from_string.hpp>
#include <tao/json/value.hpp>

#include "clap_test_support.h"

namespace
{
namespace fs = std::filesystem;

using instruments::test::RunResult;
using instruments::test::scratch;
using instruments::test::slurp;
using instruments::test::spit;

// Starts the built host executable as a child process and judges the plug-in by what comes back:
// the exit code, the printed JSON or error text, and the state files left in scratch paths. Most
// tests go through runHost, which returns once the child has ended, so a state written by one run
// can be handed to the next. The last test starts its children and collects them in separate
// steps, because its renders have to overlap. The rendered wave files are not opened here, so
// nothing in these tests speaks for the sound itself.
RunResult runHost(std::vector<std::string> args)
{
    return instruments::test::run(PLUGIN_HOST_EXE, std::move(args));
}

TEST(PluginHost, ListsTheDescriptorPortsAndAllMacroParameters)
{
    const auto r = runHost({"list", klvn::test::pluginPath()});
    // Stops the test when the run failed and shows the host's error text, since the parse below
    // needs complete JSON.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto listing = tao::json::from_string(r.out);
    const auto& classes = listing.at("classes").get_array();
    ASSERT_EQ(classes.size(), 1u);
    const auto& c = classes[0];
    EXPECT_EQ(c.at("name").get_string(), "Kelvane");
    EXPECT_EQ(c.at("vendor").get_string(), "Grellis Synth Team");
    EXPECT_EQ(c.at("features").get_array().at(0).get_string(), "instrument");

    const auto& outputs = c.at("audio_outputs").get_array();
    // One main output and twenty further ones.
    ASSERT_EQ(outputs.size(), 21u);
    EXPECT_EQ(outputs[0].at("name").get_string(), "Main Out");
    EXPECT_TRUE(outputs[0].at("main").get_boolean());
    for (std::size_t k = 1; k < outputs.size(); ++k)
    {
        EXPECT_EQ(outputs[k].at("name").get_string(), fmt::format("Out {}", k));
        // Ids of the further outputs start at 1000 and do not equal their index: k = 1 gives 1000
        // and k = 20 gives 1019.
        EXPECT_EQ(outputs[k].at("id").as<std::uint64_t>(), 999 + k);
        EXPECT_EQ(outputs[k].at("channels").as<int>(), 2);
        EXPECT_FALSE(outputs[k].at("main").get_boolean());
    }
    const auto& notes = c.at("note_inputs").get_array();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].at("name").get_string(), "Note Input");

    const auto& params = c.at("params").get_array();
    ASSERT_EQ(params.size(), 256u);
    for (std::size_t i = 0; i < params.size(); ++i)
    {
        const auto& p = params[i];
        const auto part = i / 16, macro = i % 16;
        // Each part's ids start 256 above those of the part before, though only 16 are used, so
        // index and id are not interchangeable. Index 17 is part 1, macro 1: id 0x30101, shown
        // one-based as "P2 Macro 2".
        EXPECT_EQ(p.at("id").as<std::uint64_t>(), 0x30000 + part * 256 + macro);
        EXPECT_EQ(p.at("name").get_string(), fmt::format("P{} Macro {}", part + 1, macro + 1));
        EXPECT_EQ(p.at("module").get_string(), fmt::format("Part {} / Macros", part + 1));
        EXPECT_EQ(p.at("min").as<double>(), 0.0);
        EXPECT_EQ(p.at("max").as<double>(), 1.0);
        EXPECT_EQ(p.at("default").as<double>(), 0.0);
        EXPECT_EQ(p.at("default_text").get_string(), "0.0000");
        EXPECT_FALSE(p.at("stepped").get_boolean());
        EXPECT_TRUE(p.at("automatable").get_boolean());
    }
}

TEST(PluginHost, RendersAndItsSavedStateReloadsIntoTheSameText)
{
    const auto score = scratch("score.txt");
    // The first line leaves out the fifth number that the other two give, so both forms of a note
    // line are read.
    spit(score, "0 60 100 0.5\n0.1 64 90 0.3 1\n0.4 67 127 0.2 15\n");
    const auto first = scratch("first.state"), second = scratch("second.state");
    // One macro gets two values by id, 0.7 and then 0.2, and the last macro of the last part is
    // addressed by its name.
    auto r = runHost({"render", klvn::test::pluginPath(), "--out", scratch("a.wav").string(),
                      "--block", "random", "--seed", "7", "--notes", score.string(), "--param",
                      "0x30001=0.7@0.05", "--param", "0x30001=0.2@0.3", "--param",
                      "P16 Macro 16=0.9@0.2", "--state-out", first.string(), "--all-outputs"});
    ASSERT_EQ(r.exitCode, 0) << r.err;

    const auto saved = slurp(first);
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(saved.back(), '\0');
    // The state ends in a zero byte that is not part of the JSON, so it is cut off before parsing.
    const auto document = tao::json::from_string(saved.substr(0, saved.size() - 1));
    const auto& parts = document.at("patch").at("parts").get_array();
    // The later automation point has to win; a leftover 0.7 would mean the points were applied out
    // of order or the second was lost. Macro values are floats, so the comparison is made at float
    // precision.
    EXPECT_FLOAT_EQ(
        static_cast<float>(parts.at(0).at("macros").get_array().at(1).at("v").as<double>()), 0.2f);
    EXPECT_FLOAT_EQ(
        static_cast<float>(parts.at(15).at("macros").get_array().at(15).at("v").as<double>()),
        0.9f);

    // This run gets no notes and no automation, so the macro values in its saved state can only
    // have come from the state it loaded.
    r = runHost({"render", klvn::test::pluginPath(), "--out", scratch("b.wav").string(), "--block",
                 "random", "--seconds", "0.2", "--state-in", first.string(), "--state-out",
                 second.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(slurp(second), saved);
}

TEST(PluginHost, RefusesStatesThatCannotBeRead)
{
    const auto good = scratch("good.state");
    ASSERT_EQ(runHost({"render", klvn::test::pluginPath(), "--out", scratch("c.wav").string(),
                       "--seconds", "0.05", "--state-out", good.string()})
                  .exitCode,
              0);
    const auto saved = slurp(good);
    // The truncated case is cut from a state the plug-in has just written, so its missing half is
    // what makes it unreadable.
    const std::vector<std::pair<std::string, std::string>> bad{
        {"empty", ""},
        {"truncated", saved.substr(0, saved.size() / 2)},
        {"text", "this is not a saved state"}};
    for (const auto& [name, bytes] : bad)
    {
        const auto path = scratch(name + ".state");
        spit(path, bytes);
        const auto r =
            runHost({"render", klvn::test::pluginPath(), "--out", scratch("d.wav").string(),
                     "--seconds", "0.05", "--state-in", path.string()});
        EXPECT_NE(r.exitCode, 0) << name;
        // A non-zero exit could have other causes, such as a file that cannot be opened. The
        // message ties the failure to the plug-in's own refusal.
        EXPECT_NE(r.err.find("clap_plugin_state.load returned false"), std::string::npos)
            << name << ": " << r.err;
    }
}

// Every process that loads the plug-in uses the user's one browser database: renders started at
// once, onto a database none of them has made yet, wait for each other's writes, finding it
// neither locked nor in error.
TEST(PluginHost, RendersAtOnceShareTheBrowserDatabaseWithoutErrors)
{
    const auto home = scratch("shared-home");
    // A database left by an earlier run would hide the case of several processes creating it
    // together.
    fs::remove_all(home);
    fs::create_directories(home / "Documents");
    // The engine's log is on, so that a database error it logs would show.
    const std::vector<std::string> environment{"HOME=" + home.string(),
                                               "XDG_DOCUMENTS_DIR=" + (home / "Documents").string(),
                                               "INSTRUMENTS_VERBOSE=1"};
    std::vector<instruments::test::Started> children;
    // All twelve are started before any is waited for; finishing each one inside this loop would
    // run them one after another. Each writes its own wave file, while the home directory is
    // common to all.
    for (int i = 0; i < 12; ++i)
        children.push_back(instruments::test::start(
            PLUGIN_HOST_EXE,
            {"render", klvn::test::pluginPath(), "--out",
             scratch("shared-" + std::to_string(i) + ".wav").string(), "--seconds", "0.5"},
            environment, "-shared-" + std::to_string(i)));
    for (const auto& child : children)
    {
        const auto r = instruments::test::finish(child);
        // Both streams are searched, so a database message counts wherever it was printed.
        const auto all = r.out + r.err;
        EXPECT_EQ(r.exitCode, 0) << all;
        for (const char* text :
             {"Browser Database", "Database Error", "Unable to", "database is locked"})
            EXPECT_EQ(all.find(text), std::string::npos) << all;
    }
    // Shows that the renders really used the home directory they were given. Without this, a run
    // that never touched a database would pass too.
    EXPECT_TRUE(fs::is_regular_file(home / "Documents" / "Grellis Synth Team" / "Kelvane" /
                                    "KLVNBrowser.db"));
}
} // namespace
