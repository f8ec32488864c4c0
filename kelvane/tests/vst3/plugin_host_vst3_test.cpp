// The built plug-in bundle through the command-line host's VST3 side: what it lists, renders
// with notes and automation at random block sizes (the same audio as through CLAP, every bus
// active), host states saved, reloaded, refused (damaged ones through both plug-in files) and
// moved between the two formats, and Ardour's own scanner accepting the bundle when it is
// installed.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "test_support/ArdourScanner.h"
#include "test_support/ChildProcess.h"
#include "test_support/Vst3StateVerdicts.h"

#include "../support/damaged_states.h"

#include <fmt/format.h>
#include <tao/json/from_string.hpp>
#include <tao/json/value.hpp>

namespace
{
const std::string kBundle = KELVANE_VST3_BUNDLE;
const std::string kClapFile = KELVANE_PLUGIN_FILE;

using instruments::test::run;
using instruments::test::RunResult;
using instruments::test::scratch;
using instruments::test::slurp;
using instruments::test::spit;

RunResult runHost(std::vector<std::string> args)
{
    return run(PLUGIN_HOST_EXE, std::move(args));
}

// The listing's JSON document: the whole of the host's standard output (the plug-in's own log
// lines go to the host's log or to standard error).
tao::json::value listingOf(const std::string& out)
{
    return tao::json::from_string(out);
}

TEST(PluginHostVst3, ListsTheClassTwentyOneBusesAndAllMacroParameters)
{
    const auto r = runHost({"list", kBundle});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto listing = listingOf(r.out);
    EXPECT_EQ(listing.at("format").get_string(), "vst3");
    const auto& classes = listing.at("classes").get_array();
    ASSERT_EQ(classes.size(), 1u);
    const auto& c = classes[0];
    EXPECT_EQ(c.at("name").get_string(), "Kelvane");
    EXPECT_EQ(c.at("vendor").get_string(), "Grellis Synth Team");
    const auto& features = c.at("features").get_array();
    ASSERT_FALSE(features.empty());
    EXPECT_EQ(features.at(0).get_string(), "Instrument");
    // The class id is derived from the CLAP id, so it stays the same from build to build.
    EXPECT_EQ(c.at("id").get_string().size(), 32u);

    const auto& outputs = c.at("audio_outputs").get_array();
    ASSERT_EQ(outputs.size(), 21u);
    EXPECT_EQ(outputs[0].at("name").get_string(), "Main Out");
    EXPECT_TRUE(outputs[0].at("main").get_boolean());
    for (std::size_t k = 1; k < outputs.size(); ++k)
    {
        EXPECT_EQ(outputs[k].at("name").get_string(), fmt::format("Out {}", k));
        EXPECT_EQ(outputs[k].at("channels").as<int>(), 2);
        EXPECT_FALSE(outputs[k].at("main").get_boolean());
    }
    const auto& notes = c.at("note_inputs").get_array();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].at("name").get_string(), "Note Input");

    // The MIDI controller stand-ins are hidden and left out of the listing.
    const auto& params = c.at("params").get_array();
    ASSERT_EQ(params.size(), 256u);
    for (std::size_t i = 0; i < params.size(); ++i)
    {
        const auto& p = params[i];
        const auto part = i / 16, macro = i % 16;
        EXPECT_EQ(p.at("id").as<std::uint64_t>(), 0x30000 + part * 256 + macro);
        EXPECT_EQ(p.at("name").get_string(), fmt::format("P{} Macro {}", part + 1, macro + 1));
        EXPECT_EQ(p.at("module").get_string(), fmt::format("Part {} / Macros", part + 1));
        EXPECT_EQ(p.at("default").as<double>(), 0.0);
        EXPECT_EQ(p.at("default_text").get_string(), "0.0000");
        EXPECT_FALSE(p.at("stepped").get_boolean());
        EXPECT_TRUE(p.at("automatable").get_boolean());
    }
}

// The same score and automation rendered through both formats, at the same random block sizes
// and with every output bus active, gives the same samples on every bus.
// The plug-in logs as it starts through VST3 (its running-environment line, on the "always"
// channel): VST3 has no host log, so the line is on standard error, and standard output is the
// listing and nothing else. Through CLAP the plug-in logs nothing as it is listed, and its log
// goes into the host's log (shown on standard error with --verbose; see the demo's render).
TEST(PluginHostVst3, TheListingIsAllOfStandardOutputWhileThePluginLogs)
{
    const auto r = run(PLUGIN_HOST_EXE, {"list", kBundle}, {"INSTRUMENTS_VERBOSE=0"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NO_THROW(listingOf(r.out)) << r.out;
    EXPECT_EQ(r.out.find(" [always | "), std::string::npos) << r.out;
    const std::regex running(R"((^|\n)[^\n]*KLVNPlugin\.cpp:\d+ \[always \| [0-9:.]{12}\] )"
                             "    Running   = VST3 in plugin-host\n");
    EXPECT_TRUE(std::regex_search(r.err, running)) << r.err;
}

TEST(PluginHostVst3, RendersWhatTheClapEntryRendersOnEveryBus)
{
    const auto score = scratch("score.txt");
    spit(score, "0 60 100 0.5\n0.1 64 90 0.3 1\n0.4 67 127 0.2 15\n0.45 48 64 0.3 3\n");
    const std::vector<std::string> common{
        "--block",      "random",          "--seed",  "11",
        "--notes",      score.string(),    "--param", "0x30001=0.7@0.05",
        "--param",      "0x30001=0.2@0.3", "--param", "P16 Macro 16=0.9@0.2",
        "--all-outputs"};
    auto args = [&](const std::string& plugin, const std::string& out)
    {
        std::vector<std::string> a{"render", plugin, "--out", scratch(out).string()};
        a.insert(a.end(), common.begin(), common.end());
        return a;
    };
    const auto viaVst3 = runHost(args(kBundle, "vst3.wav"));
    ASSERT_EQ(viaVst3.exitCode, 0) << viaVst3.err;
    const auto viaClap = runHost(args(kClapFile, "clap.wav"));
    ASSERT_EQ(viaClap.exitCode, 0) << viaClap.err;

    const auto main = slurp(scratch("vst3.wav"));
    ASSERT_GT(main.size(), 44u);
    EXPECT_EQ(main, slurp(scratch("clap.wav")));
    for (int port = 1; port <= 20; ++port)
    {
        const auto name = fmt::format("-port{}.wav", port);
        const auto bus = slurp(scratch("vst3" + name));
        ASSERT_FALSE(bus.empty()) << port;
        EXPECT_EQ(bus, slurp(scratch("clap" + name))) << port;
    }
}

TEST(PluginHostVst3, StateSavedThroughOneFormatLoadsThroughTheOther)
{
    const auto viaVst3 = scratch("vst3.state"), viaClap = scratch("clap.state");
    auto r = runHost({"render", kBundle, "--out", scratch("s1.wav").string(), "--seconds", "0.2",
                      "--param", "0x30002=0.4@0.05", "--param", "0x30F0F=0.85@0.1", "--state-out",
                      viaVst3.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto saved = slurp(viaVst3);
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(saved.back(), '\0');
    const auto document = tao::json::from_string(saved.substr(0, saved.size() - 1));
    const auto& parts = document.at("patch").at("parts").get_array();
    EXPECT_FLOAT_EQ(
        static_cast<float>(parts.at(0).at("macros").get_array().at(2).at("v").as<double>()), 0.4f);
    EXPECT_FLOAT_EQ(
        static_cast<float>(parts.at(15).at("macros").get_array().at(15).at("v").as<double>()),
        0.85f);

    // VST3 to CLAP, and back again: each format saves what the other loaded, byte for byte.
    r = runHost({"render", kClapFile, "--out", scratch("s2.wav").string(), "--seconds", "0.1",
                 "--state-in", viaVst3.string(), "--state-out", viaClap.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(slurp(viaClap), saved);
    const auto again = scratch("again.state");
    r = runHost({"render", kBundle, "--out", scratch("s3.wav").string(), "--seconds", "0.1",
                 "--state-in", viaClap.string(), "--state-out", again.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(slurp(again), saved);
}

// A validator's pass over damaged states: the plug-in's own saved state of a zone, damaged one
// member at a time in each way the state readers refuse, is refused through the built CLAP file
// and the built VST3 bundle alike, each refusal reported to the host as one.
TEST(PluginHostVst3, RefusesStatesThatCannotBeReadThroughBothPluginFiles)
{
    const auto zone = scratch("zone.json"), good = scratch("good.state");
    spit(zone, std::string(klvn::test::stateWithAZone));
    ASSERT_EQ(runHost({"render", kBundle, "--out", scratch("g.wav").string(), "--seconds", "0.05",
                       "--state-in", zone.string(), "--state-out", good.string()})
                  .exitCode,
              0);
    const auto saved = slurp(good);
    auto bad = klvn::test::damagedCopiesOf(saved);
    bad.push_back({"empty", ""});
    bad.push_back({"text", "this is not a saved state"});
    const std::pair<std::string, std::string> plugins[] = {
        {kBundle, "IComponent::setState refused the state"},
        {kClapFile, "clap_plugin_state.load returned false"}};
    for (std::size_t i = 0; i < bad.size(); ++i)
    {
        SCOPED_TRACE(bad[i].kind);
        const auto path = scratch(fmt::format("bad{}.state", i));
        spit(path, bad[i].bytes);
        for (const auto& [plugin, refusal] : plugins)
        {
            const auto r = runHost({"render", plugin, "--out", scratch("b.wav").string(),
                                    "--seconds", "0.05", "--state-in", path.string()});
            EXPECT_NE(r.exitCode, 0) << plugin;
            EXPECT_NE(r.err.find(refusal), std::string::npos) << plugin << ": " << r.err;
        }
    }

    // Component and controller of the bundle, asked as a host restoring a project asks them,
    // refuse each, and the component saves what it saved before.
    instruments::test::Vst3StateProbe probe(kBundle);
    ASSERT_TRUE(probe.ready());
    const std::vector<std::uint8_t> goodBytes(saved.begin(), saved.end());
    ASSERT_EQ(probe.verdicts(goodBytes).component, vst3::kResultOk);
    const auto before = probe.savedState();
    EXPECT_EQ(before, goodBytes);
    for (const auto& damaged : bad)
    {
        SCOPED_TRACE(damaged.kind);
        const auto v =
            probe.verdicts(std::vector<std::uint8_t>(damaged.bytes.begin(), damaged.bytes.end()));
        EXPECT_EQ(v.controllerFirst, vst3::kResultFalse);
        EXPECT_EQ(v.component, vst3::kResultFalse);
        EXPECT_EQ(v.controllerAfter, vst3::kResultFalse);
        EXPECT_EQ(probe.savedState(), before);
    }
}

// Ardour's scanner creates the class and reads its buses, where Ardour is installed.
TEST(ArdourScanner, AcceptsTheBundle)
{
    instruments::test::expectArdourScannerAccepts(
        kBundle,
        {"Found Plugin: Kelvane", "n_outputs=\"2\"", "n_aux_outputs=\"40\"", "n_midi_inputs=\"1\""},
        {"[ERROR]"});
}
} // namespace

// A host restoring a project hands the state to the component and to the controller: both
// refuse a damaged one, so the host can say so instead of playing the defaults.
TEST(KelvaneVst3, TheControllerRefusesWhatTheComponentRefuses)
{
    instruments::test::expectControllerRefusesWhatTheComponentRefuses(kBundle);
}
