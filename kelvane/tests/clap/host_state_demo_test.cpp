// The sampler's demo instrument through the built plug-in and the command-line host: the state
// written by the demo's generator plays its looped multisample in tune and at a sound level, and
// the state the plug-in then saves restores into a new instance that renders the same bytes, also
// with processors, matrix rows, macros and aux sends added; and a General MIDI piano imported from
// an installed SoundFont by the demo's import tool plays in tune.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "test_support/ChildProcess.h"

#include <tao/json/from_string.hpp>
#include <tao/json/value.hpp>

#include "../bank_import/bank_import_support.h"
#include "../engine/sample_load_test_support.h"
#include "plugin-clap/HostState.h"
#include "clap_test_support.h"
#include "engine/GroupMatrixIds.h"
#include "engine/Zone.h"
#include "patch_io/PatchIO.h"
#include "json/EngineState.h"
#include "json_records/StreamContext.h"

namespace
{
namespace fs = std::filesystem;

using instruments::test::scratch;
using instruments::test::slurp;
using instruments::test::spit;

std::uint32_t le32(const std::string& b, std::size_t at)
{
    std::uint32_t v{0};
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t(std::uint8_t(b[at + static_cast<std::size_t>(i)])) << (8 * i);
    return v;
}

// The left channel of a 32-bit float WAV file as the host writes it.
std::vector<float> leftChannel(const fs::path& file)
{
    const auto b = slurp(file);
    std::vector<float> left;
    std::uint32_t channels{0};
    for (std::size_t at = 12; at + 8 <= b.size();)
    {
        const auto size = le32(b, at + 4);
        if (b.compare(at, 4, "fmt ") == 0)
            channels = le32(b, at + 8) >> 16;
        if (b.compare(at, 4, "data") == 0 && channels > 0)
        {
            const auto frames = std::min<std::size_t>(size, b.size() - at - 8) / (4 * channels);
            left.resize(frames);
            for (std::size_t i = 0; i < frames; ++i)
                std::memcpy(&left[i], b.data() + at + 8 + 4 * channels * i, 4);
        }
        at += 8 + size + (size & 1);
    }
    return left;
}

double rmsOf(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double s{0.0};
    for (std::size_t i = from; i < to; ++i)
        s += double(x[i]) * x[i];
    return std::sqrt(s / double(to - from));
}

// Rising zero crossings over [from, to) at 48 kHz.
double frequencyOf(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double first{-1.0}, last{-1.0};
    int crossings{0};
    for (std::size_t i = from + 1; i < to; ++i)
        if (x[i - 1] < 0.f && x[i] >= 0.f)
        {
            const double t = double(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0.0)
                first = t;
            else
                ++crossings;
            last = t;
        }
    return crossings > 0 ? 48000.0 * crossings / (last - first) : 0.0;
}

// The period of the strongest normalised autocorrelation within half an octave of `hz`, refined
// between lags, as a frequency at 48 kHz.
double autocorrelationPitch(const std::vector<float>& x, std::size_t from, std::size_t to,
                            double hz)
{
    const auto lo = static_cast<std::size_t>(48000.0 / (hz * std::sqrt(2.0)));
    const auto hi = static_cast<std::size_t>(48000.0 / (hz / std::sqrt(2.0))) + 1;
    const auto n = to - from - hi;
    auto corr = [&](std::size_t lag)
    {
        double xy{0.0}, xx{0.0}, yy{0.0};
        for (std::size_t i = from; i < from + n; ++i)
        {
            xy += double(x[i]) * x[i + lag];
            xx += double(x[i]) * x[i];
            yy += double(x[i + lag]) * x[i + lag];
        }
        return xy / std::sqrt(xx * yy + 1e-30);
    };
    std::size_t best{lo};
    double bestValue{-2.0};
    for (std::size_t lag = lo; lag <= hi; ++lag)
        if (const double c = corr(lag); c > bestValue)
            bestValue = c, best = lag;
    const double a = corr(best - 1), b = bestValue, c = corr(best + 1);
    const double shift = (a - c) / (2.0 * (a - 2.0 * b + c));
    return 48000.0 / (double(best) + shift);
}

instruments::test::RunResult render(const fs::path& score, const fs::path& out,
                                    const fs::path& stateIn, const fs::path& stateOut,
                                    const char* seconds)
{
    return instruments::test::run(PLUGIN_HOST_EXE,
                                  {"render", klvn::test::pluginPath(), "--out", out.string(),
                                   "--rate", "48000", "--block", "256", "--seconds", seconds,
                                   "--notes", score.string(), "--state-in", stateIn.string(),
                                   "--state-out", stateOut.string()});
}

struct DemoInstrument : ::testing::Test
{
    static void SetUpTestSuite()
    {
        dir = scratch("demo-instrument");
        const auto r = instruments::test::run("/usr/bin/env",
                                              {"python3", KELVANE_DEMO_GENERATOR, dir.string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    static inline fs::path dir;
};

TEST_F(DemoInstrument, EachKeyPlaysInTuneFromTheZoneThatCoversIt)
{
    // One held note a second, from the lowest zone to the highest, each between two roots.
    const int keys[] = {33, 45, 57, 69, 81, 93};
    std::string score;
    for (std::size_t n = 0; n < std::size(keys); ++n)
        score += std::to_string(n) + " " + std::to_string(keys[n]) + " 100 0.9\n";
    spit(dir / "keys.txt", score);
    const auto r =
        render(dir / "keys.txt", dir / "keys.wav", dir / "state.json", dir / "keys.state", "6");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto left = leftChannel(dir / "keys.wav");
    ASSERT_EQ(left.size(), 6u * 48000u);
    for (std::size_t n = 0; n < std::size(keys); ++n)
    {
        SCOPED_TRACE(keys[n]);
        // The held part of each note, past the attack and into the loop.
        const auto from = n * 48000 + 18000, to = n * 48000 + 42000;
        const double hz = 440.0 * std::pow(2.0, (keys[n] - 69) / 12.0);
        EXPECT_NEAR(1200.0 * std::log2(frequencyOf(left, from, to) / hz), 0.0, 3.0);
        EXPECT_GT(rmsOf(left, from, to), 0.02);
        EXPECT_LT(rmsOf(left, from, to), 0.5);
    }
}

TEST_F(DemoInstrument, TheSavedStateRestoresIntoANewInstanceThatRendersTheSameBytes)
{
    const auto score = fs::path(KELVANE_DEMO_SCORE);
    auto r = render(score, dir / "first.wav", dir / "state.json", dir / "first.state", "10.5");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto left = leftChannel(dir / "first.wav");
    ASSERT_EQ(left.size(), 504000u);
    EXPECT_GT(rmsOf(left, 0, left.size()), 0.03);
    for (float v : left)
        ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 1.f);

    // The state the plug-in saved holds the whole instrument: restored alone it renders the
    // demo to the bit and saves itself again unchanged.
    r = render(score, dir / "second.wav", dir / "first.state", dir / "second.state", "10.5");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(slurp(dir / "first.wav") == slurp(dir / "second.wav"));
    EXPECT_EQ(slurp(dir / "first.state"), slurp(dir / "second.state"));
}

TEST_F(DemoInstrument, TheHostPrintsTheFilesItWroteAndTheEngineLogOnlyWhenAskedFor)
{
    // The demo's render: by default standard output names the file written and nothing else
    // reaches the console; the flag or the environment variable add the engine's log lines
    // (source, channel and time), which the plug-in hands to the host's log, on standard error,
    // standard output staying as it was.
    const auto out = dir / "console.wav";
    const std::string wrote = "wrote " + out.string() + " (1 s at 48000 Hz)\n";
    const struct
    {
        const char* name;
        std::vector<std::string> extraArgs;
        std::string variable;
        bool detailed;
    } cases[] = {
        {"default", {}, "INSTRUMENTS_VERBOSE=0", false},
        {"flag", {"--verbose"}, "INSTRUMENTS_VERBOSE=0", true},
        {"variable", {}, "INSTRUMENTS_VERBOSE=1", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{
            "render",     klvn::test::pluginPath(),     "--out",     out.string(),
            "--notes",    KELVANE_DEMO_SCORE,           "--seconds", "1",
            "--state-in", (dir / "state.json").string()};
        args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
        const auto r = instruments::test::run(PLUGIN_HOST_EXE, args, {c.variable});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, wrote);
        if (c.detailed)
        {
            const std::regex unstreaming(
                R"((^|\n)plug-in info: [^\n]+ \[always \| [0-9:.]{12}\] Unstreaming engine state)");
            EXPECT_TRUE(std::regex_search(r.err, unstreaming)) << r.err;
        }
        else
            EXPECT_EQ(r.err, "");
    }
}

TEST_F(DemoInstrument, AStateWithProcessorsRowsMacrosAndSendsRestoresToTheBit)
{
    // The demo's instrument, written from an engine that adds to it: on every zone the
    // synthesizer state's filter with its envelope row to the cutoff, a macro row on the group
    // with a macro value, and a send to an aux bus with its own level and pan.
    using klvn::test::loading::LoadRig;
    LoadRig rig;
    LoadRig synth;
    synth.call([&]
               { ASSERT_TRUE(klvn::patch_io::initFromResourceBundle(synth.e, "InitSynth.dat")); });
    std::string rich;
    rig.call(
        [&]
        {
            // The host's state text ends in a zero byte.
            const auto demo = slurp(dir / "state.json");
            klvn::json::unstreamEngineState(rig.e, demo.substr(0, demo.find('\0')), false);
            const auto& source = synth.zone(0, 0, 0);
            auto& group = *rig.part(0).groups.at(0);
            ASSERT_GT(group.zones.size(), 1u);
            for (auto& zone : group.zones)
            {
                zone->processorStorage[0] = source.processorStorage[0];
                zone->routingTable.routes[0] = source.routingTable.routes[0];
            }
            auto& row = group.routingTable.routes[0];
            row.source = klvn::engine::group_matrix_ids::macro(3);
            row.target = klvn::engine::group_matrix_ids::amplitude();
            row.depth = -0.5f;
            auto macro = rig.e.partMacros[0][3];
            macro.value = 0.75f;
            rig.e.replaceMacro(0, 3, macro);
            auto& busses = rig.e.patch->busses;
            auto& sends = busses.partBusses[0].busSendStorage;
            sends.sendLevels[1] = 0.5f;
            sends.recomputeHasSends();
            busses.auxBusses[1].busSendStorage.level = 0.8f;
            busses.auxBusses[1].busSendStorage.pan = 0.5f;
            klvn::json::ScopedStreamReason reason(klvn::json::StreamReason::DAW);
            rich = klvn::json::streamEngineState(rig.e, false);
        });
    ASSERT_FALSE(rich.empty());
    spit(dir / "rich.json", rich);

    const auto score = fs::path(KELVANE_DEMO_SCORE);
    auto r = render(score, dir / "rich1.wav", dir / "rich.json", dir / "rich1.state", "10.5");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = render(score, dir / "plain.wav", dir / "state.json", dir / "plain.state", "10.5");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto left = leftChannel(dir / "rich1.wav");
    EXPECT_GT(rmsOf(left, 0, left.size()), 0.01);
    EXPECT_FALSE(slurp(dir / "rich1.wav") == slurp(dir / "plain.wav"))
        << "the filter, the rows, the macro and the send change the sound";

    // What the plug-in saved holds all of it, and restored alone renders the same bytes.
    const auto saved = slurp(dir / "rich1.state");
    const auto document = tao::json::from_string(saved.substr(0, saved.find('\0')));
    const auto& part = document.at("patch").at("parts").get_array().at(0);
    EXPECT_FLOAT_EQ(static_cast<float>(part.at("macros").get_array().at(3).at("v").as<double>()),
                    0.75f);
    const auto& group = part.at("groups").get_array().at(0);
    EXPECT_EQ(group.at("routingTable").at("routes").get_array().at(0).at("depth").as<double>(),
              -0.5);
    EXPECT_TRUE(group.at("zones")
                    .get_array()
                    .at(0)
                    .at("processorStorage")
                    .get_array()
                    .at(0)
                    .at("isActive") == tao::json::value(true));
    r = render(score, dir / "rich2.wav", dir / "rich1.state", dir / "rich2.state", "10.5");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(slurp(dir / "rich1.wav") == slurp(dir / "rich2.wav"));
    EXPECT_EQ(slurp(dir / "rich2.state"), saved);
}

// The demo's General MIDI instrument: the piano (bank 0, program 0) of a Debian SoundFont,
// imported by the tool into a state that the plug-in restores and plays.
TEST(GeneralMidiDemo, TheImportedPianoIsAudibleAndInTune)
{
    fs::path sf2;
    for (const char* candidate :
         {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2"})
        if (fs::is_regular_file(candidate))
        {
            sf2 = candidate;
            break;
        }
    if (sf2.empty())
        GTEST_SKIP() << "no General MIDI SoundFont installed";

    const auto dir = scratch("gm-demo");
    fs::create_directories(dir);
    auto r = instruments::test::run(KELVANE_IMPORT_STATE_EXE,
                                    {sf2.string(), "0:0", (dir / "state.json").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;

    // A4, then the C below it, each held for a second.
    spit(dir / "keys.txt", "0 69 100 1\n1.2 60 100 1\n");
    r = render(dir / "keys.txt", dir / "keys.wav", dir / "state.json", dir / "keys.state", "2.4");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto left = leftChannel(dir / "keys.wav");
    ASSERT_EQ(left.size(), 2u * 48000u * 12u / 10u);
    for (float v : left)
        ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 1.f);
    const struct
    {
        int key;
        std::size_t start;
    } notes[] = {{69, 0}, {60, 57600}};
    for (const auto& note : notes)
    {
        SCOPED_TRACE(note.key);
        const auto from = note.start + 4800, to = note.start + 33600;
        EXPECT_GT(rmsOf(left, from, to), 0.01);
        const double hz = 440.0 * std::pow(2.0, (note.key - 69) / 12.0);
        EXPECT_NEAR(1200.0 * std::log2(autocorrelationPitch(left, from, to, hz) / hz), 0.0, 10.0);
    }
}

// The import tool names a preset as a player does: bank:program and the preset's name pick the
// piano wherever its header lies, a plain number the header at that place; an SFZ file imports
// too. The rendered pitch tells which instrument came in. An imported kit keeps its part's MIDI
// channel. A missing preset or file is one error line and exit code 1.
TEST(ImportStateTool, PresetsByBankProgramNameOrHeaderAndSfzFiles)
{
    using B = klvn::test::banks::Sf2Builder;
    using namespace klvn::test::banks;
    const auto dir = scratch("import-tool");
    fs::create_directories(dir);
    B bank;
    bank.samples = {{"flute", B::sine(660.0, 48000), 0, 0, 69},
                    {"piano", B::sine(440.0, 48000), 0, 0, 69}};
    bank.instruments = {{"Flute", {{{B::gen(sampleID, 0)}}}}, {"Piano", {{{B::gen(sampleID, 1)}}}}};
    bank.presets = {{"Flute", {{{B::gen(instrumentGen, 0)}}}, 0, 73},
                    {"Grand Piano", {{{B::gen(instrumentGen, 1)}}}, 0, 0},
                    {"Standard Kit", {{{B::gen(instrumentGen, 0)}}}, 128, 0}};
    const auto sf2 = dir / "bank.sf2";
    const auto bytes = bank.bytes();
    spit(sf2, std::string(bytes.begin(), bytes.end()));
    klvn::test::loading::writeSineWav(dir / "a4.wav", 440.0, 48000);
    spit(dir / "tone.sfz", "<region> sample=a4.wav pitch_keycenter=69\n");
    spit(dir / "a4.txt", "0 69 100 0.6\n");

    const struct
    {
        std::vector<std::string> args;
        double hz;
    } imports[] = {
        {{sf2.string(), "0:0"}, 440.0},         {{sf2.string(), "Grand Piano"}, 440.0},
        {{sf2.string(), "grand piano"}, 440.0}, {{sf2.string(), "0"}, 660.0},
        {{(dir / "tone.sfz").string()}, 440.0},
    };
    for (const auto& c : imports)
    {
        auto args = c.args;
        SCOPED_TRACE(args.back());
        args.push_back((dir / "state.json").string());
        auto r = instruments::test::run(KELVANE_IMPORT_STATE_EXE, args, {"INSTRUMENTS_VERBOSE=0"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The file written is all it prints; the engine's log stays off the console.
        EXPECT_EQ(r.out, "wrote " + (dir / "state.json").string() + "\n");
        EXPECT_EQ(r.err, "");
        r = render(dir / "a4.txt", dir / "a4-out.wav", dir / "state.json", dir / "a4.state", "0.6");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto left = leftChannel(dir / "a4-out.wav");
        ASSERT_GT(rmsOf(left, 2400, 24000), 0.01);
        EXPECT_NEAR(1200.0 * std::log2(autocorrelationPitch(left, 2400, 24000, c.hz) / c.hz), 0.0,
                    5.0);
    }

    // "*" imports every preset of the file into the part, as the sampler's import of a whole
    // file does; the state restores and plays.
    {
        auto r = instruments::test::run(KELVANE_IMPORT_STATE_EXE,
                                        {sf2.string(), "*", (dir / "whole.json").string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        auto text = slurp(dir / "whole.json");
        text.pop_back(); // the terminating NUL
        const auto document = tao::json::from_string(text);
        std::size_t zones{0};
        for (const auto& g : document.at("patch").at("parts").at(0).at("groups").get_array())
            zones += g.at("zones").get_array().size();
        EXPECT_EQ(zones, 3u) << "one zone of each of the three presets";
        r = render(dir / "a4.txt", dir / "whole.wav", dir / "whole.json", dir / "whole.state",
                   "0.6");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_GT(rmsOf(leftChannel(dir / "whole.wav"), 2400, 24000), 0.01);
    }

    // A kit plays on its part's own channel (channels count from 0 in a score): the first
    // part's, not General MIDI's drum channel.
    auto r = instruments::test::run(KELVANE_IMPORT_STATE_EXE,
                                    {sf2.string(), "128:0", (dir / "kit.json").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const auto& [channel, sounds] : {std::pair{"0", true}, std::pair{"9", false}})
    {
        SCOPED_TRACE(channel);
        spit(dir / "kit.txt", std::string("0 69 100 0.6 ") + channel + "\n");
        r = render(dir / "kit.txt", dir / "kit.wav", dir / "kit.json", dir / "kit.state", "0.6");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto left = leftChannel(dir / "kit.wav");
        EXPECT_EQ(rmsOf(left, 2400, 24000) > 0.01, sounds);
    }

    const std::vector<std::vector<std::string>> missing = {
        {sf2.string(), "0:1"},
        {sf2.string(), "128:1"},
        {sf2.string(), "Celesta"},
        {sf2.string(), "3"},
        {(dir / "absent.sf2").string(), "0:0"},
        {(dir / "absent.sfz").string()},
    };
    for (auto args : missing)
    {
        SCOPED_TRACE(args.back());
        args.push_back((dir / "none.json").string());
        const auto r = instruments::test::run(KELVANE_IMPORT_STATE_EXE, args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err.rfind("kelvane-import-state: ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(fs::exists(dir / "none.json"));
    }
    // An SFZ file whose one sample is gone: the line says which sample could not be loaded.
    spit(dir / "lost.sfz", "<region>sample=lost.wav\n");
    r = instruments::test::run(KELVANE_IMPORT_STATE_EXE,
                               {(dir / "lost.sfz").string(), (dir / "none.json").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("lost.sfz failed: SFZ Import Error: Unable to load sample '"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("; Import produced no zones: "), std::string::npos) << r.err;
}

// A bank whose folder and file names are not valid UTF-8 (a Linux name may hold any bytes): the
// tool's state names it byte for byte, so that the plug-in finds and plays it from its first
// load on, and the state it saves loads into a new instance that plays the same and saves the
// same state again.
TEST(ImportStateTool, ABankWhoseNameIsNotUtf8PlaysFromTheStateAndSavesUnchanged)
{
    using B = klvn::test::banks::Sf2Builder;
    using namespace klvn::test::banks;
    const auto dir = scratch("import-tool-names");
    fs::create_directories(dir / "f\xe9");
    B bank;
    bank.samples = {{"piano", B::sine(440.0, 48000), 0, 0, 69}};
    bank.instruments = {{"Piano", {{{B::gen(sampleID, 0)}}}}};
    bank.presets = {{"Grand Piano", {{{B::gen(instrumentGen, 0)}}}, 0, 0}};
    const auto sf2 = dir / "f\xe9" / "bank \xff\xfe.sf2";
    bank.write(sf2);
    spit(dir / "a4.txt", "0 69 100 0.6\n");

    auto r = instruments::test::run(KELVANE_IMPORT_STATE_EXE,
                                    {sf2.string(), "0:0", (dir / "state.json").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(slurp(dir / "state.json").find("f\\u0000e9/bank \\u0000ff\\u0000fe.sf2"),
              std::string::npos);
    r = render(dir / "a4.txt", dir / "first.wav", dir / "state.json", dir / "first.state", "0.6");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto first = leftChannel(dir / "first.wav");
    ASSERT_GT(rmsOf(first, 2400, 24000), 0.01) << "silent from the first load";
    r = render(dir / "a4.txt", dir / "again.wav", dir / "first.state", dir / "again.state", "0.6");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(slurp(dir / "again.state"), slurp(dir / "first.state"));
    EXPECT_TRUE(leftChannel(dir / "again.wav") == first);
}

// A bank one of whose samples lies outside the sample data (a stereo side that starts past it,
// which the SF2 library would write past its buffer for) imports without it: the tool writes the
// state, and the rest of the preset plays.
TEST(ImportStateTool, ABankWithADamagedSampleImportsTheRest)
{
    using B = klvn::test::banks::Sf2Builder;
    using namespace klvn::test::banks;
    const auto dir = scratch("import-tool-damaged-sample");
    fs::create_directories(dir);
    B bank;
    bank.samples = {{"left", B::sine(440.0, 48000), 0, 0, 69},
                    {"right", B::sine(440.0, 48000), 0, 0, 69}};
    bank.samples[0].type = 4, bank.samples[0].link = 1;
    bank.samples[1].type = 2, bank.samples[1].link = 0;
    // Past the 2 x 48,046 frames of sample data, inside the bytes the library compares it with.
    bank.samples[1].statedStart = 100000, bank.samples[1].statedEnd = 148000;
    bank.instruments = {
        {"Piano",
         {{{B::gen(pan, -500), B::gen(sampleID, 0)}}, {{B::gen(pan, 500), B::gen(sampleID, 1)}}}}};
    bank.presets = {{"Grand Piano", {{{B::gen(instrumentGen, 0)}}}, 0, 0}};
    bank.write(dir / "pair.sf2");
    spit(dir / "a4.txt", "0 69 100 0.6\n");
    auto r = instruments::test::run(KELVANE_IMPORT_STATE_EXE, {(dir / "pair.sf2").string(), "0:0",
                                                               (dir / "state.json").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = render(dir / "a4.txt", dir / "a4.wav", dir / "state.json", dir / "a4.state", "0.6");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_GT(rmsOf(leftChannel(dir / "a4.wav"), 2400, 24000), 0.01);
}

// Damaged banks, each cut or changed in one way the bank reader must refuse (a chunk cut short,
// sizes past the end of the file, indices that overflow their tables, lists with nothing in
// them), are one error line and exit code 1, whatever the preset is named by: never a crash or a
// reader that believes the sizes.
// An instrument whose state would be longer than the plug-in loads: the tool refuses it with one
// error line, as it does its other failures, and leaves the file it was to write as it was.
TEST(ImportStateTool, AStateLongerThanThePluginLoadsIsOneErrorLineAndWritesNothing)
{
    const auto dir = scratch("import-tool-too-long");
    fs::create_directories(dir);
    klvn::test::loading::writeSineWav(dir / "tone.wav", 440.0, 4800);
    // Each group's name is a mebibyte of control characters, written as six bytes each in the
    // state's text: 22 groups make a state of more than 132 MiB from an SFZ file of one.
    std::string sfz = "#define $NAME " + std::string(std::size_t{1} << 20, '\x01') + "\n";
    for (int key = 0; key < 22; ++key)
        sfz +=
            "<group> group_label=$NAME <region> sample=tone.wav key=" + std::to_string(key) + "\n";
    spit(dir / "long names.sfz", sfz);
    const auto out = dir / "state.json";
    spit(out, "kept");

    const auto r = instruments::test::run(KELVANE_IMPORT_STATE_EXE,
                                          {(dir / "long names.sfz").string(), out.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("kelvane-import-state: the state of " +
                              (dir / "long names.sfz").string() + " is ",
                          0),
              0u)
        << r.err;
    EXPECT_NE(r.err.find(" bytes long, more than the " +
                         std::to_string(
                             klvn::clap_first::klvn_plugin::HostStateBytes::maxSavedStateBytes) +
                         " bytes the plug-in loads; nothing was written"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(slurp(out) == "kept") << "the file was written over";
}

TEST(ImportStateTool, DamagedBanksAreOneErrorLineAndExitCodeOne)
{
    using B = klvn::test::banks::Sf2Builder;
    using namespace klvn::test::banks;
    const auto dir = scratch("import-tool-damaged");
    fs::create_directories(dir);
    B bank;
    bank.samples = {{"piano", B::sine(440.0, 4800), 0, 0, 69}};
    bank.instruments = {{"Piano", {{{B::gen(sampleID, 0)}}}}};
    bank.presets = {{"Grand Piano", {{{B::gen(instrumentGen, 0)}}}, 0, 0}};
    const auto made = bank.bytes();
    const std::string good(made.begin(), made.end());

    const auto at = [&](const std::string& bytes, const char* id)
    {
        const auto found = bytes.find(id);
        EXPECT_NE(found, std::string::npos) << id;
        return found;
    };
    const auto put16 = [](std::string& b, std::size_t where, std::uint32_t v)
    {
        for (int i = 0; i < 2; ++i)
            b[where + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
    };
    const auto put32 = [](std::string& b, std::size_t where, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b[where + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
    };
    // The bytes with one chunk's size field set.
    const auto sized = [&](const char* id, std::uint32_t size)
    {
        auto b = good;
        put32(b, at(b, id) + 4, size);
        return b;
    };
    // The bytes with the list of this type emptied (only its type word left), the file's own
    // size following.
    const auto emptied = [&](const char* type)
    {
        const auto list = at(good, type) - 8;
        const auto size = le32(good, list + 4);
        auto b = good.substr(0, list) + "LIST" + std::string("\4\0\0\0", 4) + type +
                 good.substr(list + 8 + size);
        put32(b, 4, static_cast<std::uint32_t>(b.size() - 8));
        return b;
    };
    std::string cut = good.substr(0, at(good, "pbag") + 6);
    std::string cutInside = cut;
    put32(cutInside, 4, static_cast<std::uint32_t>(cutInside.size() - 8));
    std::string bagOverflow = good;
    put16(bagOverflow, at(good, "phdr") + 8 + 24, 0xFFFF);
    std::string generatorOverflow = good;
    put16(generatorOverflow, at(good, "pbag") + 8, 0xFFFF);
    std::string headersTooMany = sized("phdr", 38 * 1000);

    const std::pair<const char*, std::string> damaged[] = {
        {"cut in its preset data", cut},
        {"a preset chunk cut short inside the file", cutInside},
        {"the file's size past its end", sized("RIFF", 0xFFFFFFF0u)},
        {"the sample headers' size past the end", sized("shdr", 0xFFFFFF00u)},
        {"the sample data's size past the end", sized("smpl", 0x7FFFFFFFu)},
        {"more preset headers than the chunk holds", headersTooMany},
        {"a preset's bag index past the bags", bagOverflow},
        {"a bag's generator index past the generators", generatorOverflow},
        {"preset headers of no bytes", sized("phdr", 0)},
        {"an empty preset data list", emptied("pdta")},
        {"an empty sample data list", emptied("sdta")},
        {"an empty information list", emptied("INFO")},
    };
    for (const auto& [what, bytes] : damaged)
    {
        SCOPED_TRACE(what);
        const auto sf2 = dir / "damaged.sf2";
        spit(sf2, bytes);
        for (const char* preset : {"0:0", "Grand Piano", "0"})
        {
            const auto r = instruments::test::run(
                KELVANE_IMPORT_STATE_EXE, {sf2.string(), preset, (dir / "out.json").string()});
            EXPECT_EQ(r.exitCode, 1) << preset;
            EXPECT_EQ(r.err.rfind("kelvane-import-state: ", 0), 0u) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_FALSE(fs::exists(dir / "out.json"));
        }
    }
    // A bank the reader takes in whose sample the import cannot read (its end lies past the
    // sample data) fails with the reason the importer gave, on the same one line.
    std::string samplePastTheData = good;
    put32(samplePastTheData, at(good, "shdr") + 8 + 24, 0x7FFFFF00u);
    spit(dir / "past.sf2", samplePastTheData);
    {
        const auto r =
            instruments::test::run(KELVANE_IMPORT_STATE_EXE, {(dir / "past.sf2").string(), "0:0",
                                                              (dir / "out.json").string()});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        const std::string failed = "kelvane-import-state: importing preset 0:0 of " +
                                   (dir / "past.sf2").string() + " failed: SF2 Load Error: ";
        EXPECT_EQ(r.err.rfind(failed, 0), 0u) << r.err;
        EXPECT_GT(r.err.size(), failed.size() + 1) << r.err; // the importer's own words follow
        EXPECT_FALSE(fs::exists(dir / "out.json"));
    }
    // The bank itself imports.
    spit(dir / "good.sf2", good);
    const auto r = instruments::test::run(
        KELVANE_IMPORT_STATE_EXE,
        {(dir / "good.sf2").string(), "Grand Piano", (dir / "out.json").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
}
} // namespace
