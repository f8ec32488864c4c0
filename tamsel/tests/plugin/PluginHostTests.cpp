// The built bundle through the command-line host: what it lists, blocks rendered in both
// classes at awkward block sizes and several rates, a host state that names an instrument file,
// and Ardour's own scanner accepting the bundle when it is installed.
#include "test_support/ArdourScanner.h"
#include "test_support/ChildProcess.h"
#include "plugin-core/PluginStateRecord.h"
#include "plugin-core/TamselVstIds.h"
#include "WavFile.h"
#include "vst3/helpers/Strings.h"

#include "test_support/Vst3StateVerdicts.h"
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using instruments::test::run;
using instruments::test::RunResult;
using instruments::test::scratch;

const std::string kBundle = TAMSEL_VST3_BUNDLE;

RunResult runHost(std::vector<std::string> args)
{
    return run(PLUGIN_HOST_EXE, std::move(args));
}

std::string classId(const vst3::Uid& uid)
{
    return vst3::uidToString(uid.bytes);
}

fs::path writeFile(const std::string& name, const std::string& text)
{
    const auto path = scratch(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

fs::path chordScore()
{
    return writeFile("chord.txt", "0.0 60 100 0.1\n0.0 64 90 0.1\n0.02 67 80 0.05\n");
}

TEST(PluginHost, ListsBothClassesWithTheirOutputs)
{
    const auto r = runHost({"list", kBundle});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* text :
         {"\"format\":\"vst3\"", "\"name\":\"Tamsel\"", "\"name\":\"Tamsel Multi\"",
          "\"features\":[\"Instrument\",\"Sampler\"]", "\"vendor\":\"Brackwood\"",
          "\"name\":\"Output 8\",\"channels\":2,\"main\":false", "\"name\":\"Volume\""})
        EXPECT_NE(r.out.find(text), std::string::npos) << text << " in\n" << r.out;
    EXPECT_EQ(r.out.find("\"name\":\"Output 9\""), std::string::npos);
    EXPECT_EQ(r.out.find("\"name\":\"Pitch bend\""), std::string::npos); // hidden
}

struct RenderCase
{
    bool multi;
    int block;
    int rate;
};

class PluginHostRender : public testing::TestWithParam<RenderCase>
{
};

TEST_P(PluginHostRender, RendersNotesWithoutFault)
{
    const auto& c = GetParam();
    const auto out = scratch("render.wav");
    std::vector<std::string> args = {
        "render",    kBundle,
        "--out",     out.string(),
        "--rate",    std::to_string(c.rate),
        "--block",   std::to_string(c.block),
        "--seconds", "0.15",
        "--notes",   chordScore().string(),
        "--class",   classId(c.multi ? tamsel::kMultiProcessorUid : tamsel::kStereoProcessorUid)};
    if (c.multi)
        args.push_back("--all-outputs");
    const auto r = runHost(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto frames = std::size_t(std::llround(0.15 * c.rate));
    const int ports = c.multi ? tamsel::kMultiOutputs : 1;
    for (int p = 0; p < ports; ++p)
    {
        const auto file = p == 0 ? out : scratch("render-port" + std::to_string(p) + ".wav");
        const auto wav = plugin_host::readWav(file.string());
        EXPECT_EQ(wav.sampleRate, std::uint32_t(c.rate));
        ASSERT_EQ(wav.channels.size(), 2u) << file;
        EXPECT_EQ(wav.channels[0].size(), frames) << file;
    }
}

std::vector<RenderCase> renderCases()
{
    std::vector<RenderCase> cases;
    for (bool multi : {false, true})
        for (int block : {1, 17, 512})
            for (int rate : {44100, 48000, 96000})
                cases.push_back({multi, block, rate});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(BothClasses, PluginHostRender, testing::ValuesIn(renderCases()),
                         [](const testing::TestParamInfo<RenderCase>& info)
                         {
                             return std::string(info.param.multi ? "Multi" : "Stereo") + "Block" +
                                    std::to_string(info.param.block) + "Rate" +
                                    std::to_string(info.param.rate);
                         });

TEST(PluginHost, LoadsTheInstrumentAHostStateNamesAndSavesItBack)
{
    const auto instrument = writeFile("state-sine.sfz", "<region> sample=*sine\n");
    tamsel::PluginStateRecord record;
    record.instrumentPath = instrument.string();
    record.numVoices = 16;
    record.tuningFrequency = 442.0f;
    const auto bytes = tamsel::writeStateRecord(record);
    const auto stateIn = writeFile("state-in.bin", std::string(bytes.begin(), bytes.end()));
    const auto stateOut = scratch("state-out.bin");
    const auto r = runHost({"render", kBundle, "--out", scratch("state.wav").string(), "--seconds",
                            "0.1", "--notes", chordScore().string(), "--state-in", stateIn.string(),
                            "--state-out", stateOut.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto saved = instruments::test::slurp(stateOut);
    const auto back = tamsel::readStateRecord(
        {reinterpret_cast<const std::uint8_t*>(saved.data()), saved.size()});
    ASSERT_TRUE(back);
    EXPECT_EQ(back->instrumentPath, record.instrumentPath);
    EXPECT_EQ(back->numVoices, 16);
    EXPECT_EQ(back->tuningFrequency, 442.0f);
}

// Real-time renders of 50 held notes through the bundle, long enough for the worker to look at
// the instrument and Scala files several times: no block renders silence and the two renders
// are alike. (The processor's own test holds a look open for a check that does not depend on
// timing; this one runs the built plug-in in the host's real-time mode.)
TEST(PluginHost, RealtimeRendersOfHeldNotesHaveNoGapsAndComeOutAlike)
{
    // An instrument of many files, each of which a look at the files reads the time of.
    std::string instrument = "<region> sample=*saw ampeg_release=0.3 volume=-34\n";
    for (int i = 0; i < 300; ++i)
    {
        const std::string name = "held-part" + std::to_string(i) + ".sfz";
        writeFile(name, "// a part\n");
        instrument += "#include \"" + name + "\"\n";
    }
    tamsel::PluginStateRecord record;
    record.instrumentPath = writeFile("held.sfz", instrument).string();
    record.scalaPath = writeFile("held.scl", "held\n2\n!\n3/2\n2/1\n").string();
    const auto bytes = tamsel::writeStateRecord(record);
    const auto stateIn = writeFile("held-state.bin", std::string(bytes.begin(), bytes.end()));
    std::string score;
    for (int key = 30; key < 80; ++key)
        score += "0.0 " + std::to_string(key) + " 90 29.0\n";
    const auto notes = writeFile("held.txt", score);
    const auto render = [&](const std::string& name)
    {
        const auto out = scratch(name);
        const auto r =
            runHost({"render", kBundle, "--out", out.string(), "--block", "256", "--seconds", "30",
                     "--notes", notes.string(), "--state-in", stateIn.string()});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return plugin_host::readWav(out.string()).channels;
    };
    const auto first = render("held-1.wav");
    const auto second = render("held-2.wav");
    ASSERT_EQ(first.size(), 2u);
    ASSERT_GE(first[0].size(), std::size_t(29 * 48000));
    for (const auto& channel : first)
    {
        int zeros = 0;
        for (std::size_t i = 256; i < std::size_t(29 * 48000); ++i)
        {
            zeros = channel[i] == 0.0f ? zeros + 1 : 0;
            ASSERT_LT(zeros, 32) << "a gap at frame " << i;
        }
    }
    EXPECT_TRUE(first == second);
}

TEST(PluginHost, RefusesADamagedHostState)
{
    const auto stateIn = writeFile("state-bad.bin", std::string("\x05\0\0\0\xff\xff\xff\xff", 8));
    const auto r = runHost({"render", kBundle, "--out", scratch("bad.wav").string(), "--seconds",
                            "0.05", "--state-in", stateIn.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("[tamsel] state refused: the instrument path is longer than the longest"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("IComponent::setState refused the state"), std::string::npos) << r.err;
}

// Ardour's scanner creates both classes and reads their buses, where Ardour is installed.
TEST(ArdourScanner, AcceptsTheBundle)
{
    instruments::test::expectArdourScannerAccepts(
        kBundle, {"Found Plugin: Tamsel", "Found Plugin: Tamsel Multi", "n_aux_outputs=\"14\"",
                  "n_midi_inputs=\"1\"", "category=\"Instrument|Sampler\""});
}
} // namespace

// A host restoring a project hands the state to the component and to the controller: both
// refuse a damaged one, so the host can say so instead of playing the defaults.
TEST(Vst3State, TheControllerRefusesWhatTheComponentRefuses)
{
    instruments::test::expectControllerRefusesWhatTheComponentRefuses(kBundle);
}
