// End-to-end checks of the plugin-host command line against the sine test plug-ins in both
// formats: listing, rendering a pitch, long renders, state round trips, and a clear one-line
// failure for each kind of broken plug-in or file or input too long to render.

#include "HostTestSupport.h"
#include "WavFile.h"
#include "test_support/ScratchFolder.h"
#include "test_support/SpecialFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Tests spawn the real host executable through runHost and judge it by its exit code, its captured
// text and the files it leaves on disk. Inputs and outputs live under fixed names in one scratch
// folder, so a test writes a score or state before the run that reads it, and checks an output
// before a later run replaces it. The expected codes are 0 for success, 1 for failed work and 2
// for bad arguments; runHost adds 128 and up for death by a signal. Tests with a parameter append
// it to a plug-in's name, so one body covers both formats. The child inherits this process's
// environment.
extern char** environ;

namespace
{
namespace fs = std::filesystem;

struct RunResult
{
    // Stays -1 when the process could not be started, a value no exit status or signal gives.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// A file that cannot be opened reads as an empty string, the same as an empty file, so a caller
// comparing two files must also check that they hold something.
std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const fs::path& scratchDir()
{
    // Built on the first call and kept until the test program exits, so the returned reference
    // stays valid and the tests of one process share the folder.
    static const instruments::test::ScratchFolder folder("plugin-host-cli");
    return folder.dir;
}

std::string scratch(const std::string& name)
{
    return (scratchDir() / name).string();
}

// Runs the host without a shell, capturing both output streams.
RunResult runHost(const std::vector<std::string>& args)
{
    // Both names are fixed and truncated at each spawn, so two runs must not overlap. With files
    // instead of pipes the child cannot block on a full pipe while the parent sits in waitpid.
    const std::string outPath = scratch("stdout.txt"), errPath = scratch("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child before the program starts: descriptors 1 and 2 are redirected
    // there and the test's own streams are untouched.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // Owns the text that argv points into, with the program's own path first as argv[0]. It must
    // be complete before the pointers are taken, since growing it could move the strings, and must
    // outlive the spawn.
    std::vector<std::string> all{PLUGIN_HOST_EXE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    // The argument array has no length of its own; the null pointer marks its end.
    argv.push_back(nullptr);
    pid_t pid = 0;
    RunResult r;
    // posix_spawn returns an error number directly, 0 meaning success. After a failure there is no
    // child to wait for, and pid must not be used.
    if (posix_spawn(&pid, PLUGIN_HOST_EXE, &actions, nullptr, argv.data(), environ) == 0)
    {
        int status = 0;
        waitpid(pid, &status, 0);
        // Follows the shell's convention: a child killed by signal 11 gives 139, so a test can
        // tell a crash from an orderly failure by checking for a code below 128.
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    // Read after waitpid has returned, when the child has ended and its output is complete.
    r.out = slurp(outPath);
    r.err = slurp(errPath);
    return r;
}

// Scratch files a render left behind (a WAV file written only part way).
std::vector<std::string> leftovers()
{
    // Looks at the scratch folder's direct entries and not into subfolders; a test that renders
    // into a subfolder has to list that one itself.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(scratchDir()))
        if (entry.path().filename().string().find(".partial") != std::string::npos)
            names.push_back(entry.path().filename().string());
    return names;
}

// Does not check that the file exists, which the fault cases use to name plug-ins that are absent.
std::string pluginFile(const std::string& file)
{
    return std::string(TEST_PLUGIN_DIR) + "/" + file;
}

std::string writeScore(const std::string& name, const std::string& text)
{
    const std::string path = scratch(name);
    // The temporary stream is closed at the end of this statement, so the text is on disk before a
    // host is started to read it. The string is written by its length, so the zero bytes of a MIDI
    // file passed as text survive.
    std::ofstream(path) << text;
    return path;
}

// The host's verdict is exactly one "error: " line, the last one; lines the plug-in itself logged
// may come before it.
bool isOneErrorLine(const std::string& err)
{
    // The final newline is a precondition of the loop below, not just a matter of form: without
    // one, find would return npos, end + 1 would wrap to 0 and the loop would start over for ever.
    if (err.empty() || err.back() != '\n')
        return false;
    int errorLines = 0;
    size_t lastStart = 0;
    for (size_t start = 0; start < err.size();)
    {
        const size_t end = err.find('\n', start);
        if (err.compare(start, 7, "error: ") == 0)
            ++errorLines;
        // Ends up at the start of the last line. For "log\nerror: x\n" that is 4 with a count of
        // 1, so the text passes; "error: x\nlog\n" has the same count but fails, as its last line
        // is the log.
        lastStart = start;
        start = end + 1;
    }
    return errorLines == 1 && err.compare(lastStart, 7, "error: ") == 0;
}

// The parameter is a file extension with its dot, ".clap" or ".vst3".
class PluginHostCli : public ::testing::TestWithParam<std::string>
{
};

} // namespace

TEST_P(PluginHostCli, ListShowsClassPortsAndParameters)
{
    RunResult r = runHost({"list", pluginFile("sine-test" + GetParam())});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Matched as raw text, so the listing must be JSON without spaces after colons. The last entry
    // stops at the opening quote: it asks for a default text but accepts any wording.
    for (const char* expected : {"\"classes\":[", "\"name\":\"Sine Test\"", "\"audio_outputs\":[{",
                                 "\"channels\":2", "\"main\":true", "\"note_inputs\":[{",
                                 "\"name\":\"Gain\"", "\"name\":\"Octave\"", "\"default_text\":\""})
        EXPECT_NE(r.out.find(expected), std::string::npos) << expected << " missing from\n"
                                                           << r.out;
}

TEST_P(PluginHostCli, Note69RendersAt440HzWithAnyBlockSize)
{
    // The columns are start in seconds, note, velocity and length in seconds: this note sounds
    // from frame 4800 to frame 28800 at 48000 Hz.
    const std::string score = writeScore("a4.txt", "# one A\n0.1 69 100 0.5\n");
    for (const char* block : {"256", "random", "1"})
    {
        const std::string out = scratch("a4.wav");
        RunResult r =
            runHost({"render", pluginFile("sine-test" + GetParam()), "--out", out, "--rate",
                     "48000", "--block", block, "--seconds", "0.8", "--notes", score});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        auto wav = plugin_host::readWav(out);
        ASSERT_EQ(wav.sampleRate, 48000u);
        ASSERT_EQ(wav.channels.size(), 2u);
        ASSERT_EQ(wav.channels[0].size(), 38400u);
        // Silent before the note, sounding during it, at the note's pitch.
        for (size_t i = 0; i < 4800; ++i)
            ASSERT_EQ(wav.channels[0][i], 0.0f) << "frame " << i << " block " << block;
        // Frame 4800 itself may be zero, as a sine can start from zero. Thirty frames on, 0.275 of
        // the 109-frame period has passed, which is near the crest of such a sine.
        EXPECT_GT(std::fabs(wav.channels[0][4800 + 30]), 0.0f);
        // The window from 6000 to 28000 keeps clear of the note's start at 4800 and its end at
        // 28800, and spans about 200 periods, enough to hold the average to 0.05 Hz.
        EXPECT_NEAR(plugin_host::test_support::frequency(wav.channels[0], 6000, 28000, 48000),
                    440.0, 0.05)
            << "block " << block;
        EXPECT_EQ(wav.channels[0], wav.channels[1]);
    }
}

TEST_P(PluginHostCli, AMinuteOfAllOutputsStreamsAWavWithMatchingSizes)
{
    // A note at the start and one in the last second, in random blocks: the late note must land
    // at its frame after the 2.8 million before it.
    const std::string score = writeScore("minute.txt", "0.1 69 100 0.5\n59.0 69 100 0.5\n");
    const std::string out = scratch("minute.wav");
    RunResult r =
        runHost({"render", pluginFile("sine-test" + GetParam()), "--out", out, "--rate", "48000",
                 "--block", "random", "--seconds", "60", "--notes", score, "--all-outputs"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string bytes = slurp(out);
    // A 58-byte header, then 60 s × 48000 frames of two 4-byte floats: 23,040,058 bytes in all.
    EXPECT_EQ(bytes.size(), 58u + 2880000u * 2 * 4);
    EXPECT_EQ(plugin_host::test_support::wavSizeMismatch(bytes), "");
    const auto wav = plugin_host::readWav(out);
    ASSERT_EQ(wav.channels.size(), 2u);
    ASSERT_EQ(wav.channels[0].size(), 2880000u);
    // The first note ended at 0.6 s, so the whole second before the late note must be silent;
    // sound here would mean that note came early.
    EXPECT_EQ(plugin_host::test_support::peak(wav.channels[0], 58 * 48000, 59 * 48000), 0.0f);
    EXPECT_GT(std::fabs(wav.channels[0][59 * 48000 + 30]), 0.0f);
    EXPECT_NEAR(plugin_host::test_support::frequency(wav.channels[0], 59 * 48000 + 1200,
                                                     59 * 48000 + 20000, 48000),
                440.0, 0.05);
    EXPECT_EQ(wav.channels[0], wav.channels[1]);
    EXPECT_TRUE(leftovers().empty());
    // Some 23 MB, not worth keeping in the shared folder for the rest of the run.
    fs::remove(out);
}

TEST_P(PluginHostCli, StateSavedAfterARenderRestoresIntoAFreshInstance)
{
    const std::string p = pluginFile("sine-test" + GetParam());
    const std::string s1 = scratch("state1.bin"), s2 = scratch("state2.bin"),
                      out = scratch("state.wav");
    // A parameter set at render time is saved with the state and survives the round trip.
    const std::string gain = GetParam() == ".clap" ? "-12" : "0.5";
    RunResult first = runHost({"render", p, "--out", out, "--seconds", "0.1", "--param",
                               "Gain=" + gain, "--state-out", s1});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    // No --param here: the gain can reach the second state only by way of the first.
    RunResult second = runHost(
        {"render", p, "--out", out, "--seconds", "0.1", "--state-in", s1, "--state-out", s2});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    // Two missing or empty files would also compare equal, so the comparison below needs this
    // check.
    EXPECT_FALSE(slurp(s1).empty());
    EXPECT_EQ(slurp(s1), slurp(s2));

    // A damaged state is refused with one clear line.
    std::ofstream(scratch("bad-state.bin"), std::ios::binary) << "garbage";
    RunResult bad = runHost(
        {"render", p, "--out", out, "--seconds", "0.1", "--state-in", scratch("bad-state.bin")});
    EXPECT_NE(bad.exitCode, 0);
    EXPECT_TRUE(isOneErrorLine(bad.err)) << bad.err;
}

TEST_P(PluginHostCli, SteadyFromTimesTheBlocksFromItsSecondToTheEnd)
{
    // In 256-frame blocks the first to start at or after 0.5 s (frame 24000) is at 24064; in
    // random blocks the part starts where some block does, past 24000.
    const std::string score = writeScore("steady.txt", "0 69 100 1\n");
    // No --rate is passed, so the frame numbers below rest on the host's default of 48000. Frame
    // 24064 is 94 × 256; the block before it starts at 23808, too early to count.
    for (const char* block : {"256", "random"})
    {
        RunResult r =
            runHost({"render", pluginFile("sine-test" + GetParam()), "--out", scratch("steady.wav"),
                     "--block", block, "--seconds", "1", "--notes", score, "--steady-from", "0.5"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const size_t at = r.out.find("steady: ");
        // An assertion that ends the test, because the position is used as an offset into the text
        // just below.
        ASSERT_NE(at, std::string::npos) << r.out;
        double seconds = 0;
        unsigned long long first = 0, end = 0;
        ASSERT_EQ(std::sscanf(r.out.c_str() + at,
                              "steady: %lf s of processor time for frames %llu to %llu", &seconds,
                              &first, &end),
                  3)
            << r.out;
        EXPECT_GT(seconds, 0.0) << block;
        EXPECT_EQ(end, 48000u) << block;
        if (std::string(block) == "256")
            EXPECT_EQ(first, 24064u);
        else
            EXPECT_TRUE(first >= 24000 && first < 25024) << first;
        // The timed render is the same render: the WAV file holds every frame.
        EXPECT_EQ(plugin_host::readWav(scratch("steady.wav")).channels[0].size(), 48000u);
    }
}

TEST_P(PluginHostCli, MemoryPrintsTheResidentSizeAsTheRenderEndsAndTheLargest)
{
    const std::string score = writeScore("memory.txt", "0 69 100 1\n");
    RunResult r = runHost({"render", pluginFile("sine-test" + GetParam()), "--out", "/dev/null",
                           "--seconds", "1", "--notes", score, "--memory"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const size_t at = r.out.find("memory: ");
    ASSERT_NE(at, std::string::npos) << r.out;
    long long resident = 0, largest = 0;
    ASSERT_EQ(std::sscanf(r.out.c_str() + at, "memory: resident %lld KiB, largest %lld KiB",
                          &resident, &largest),
              2)
        << r.out;
    // A running program holds at least its code; it never holds more than it ever did.
    EXPECT_GT(resident, 1000);
    EXPECT_GE(largest, resident);
}

// A render to /dev/null keeps nothing: no file is encoded or written for any port (none may
// appear beside the device), and the timed part is still measured.
TEST_P(PluginHostCli, ARenderToDevNullWritesNoFile)
{
    const std::string score = writeScore("nulled.txt", "0 69 100 1\n");
    RunResult r =
        runHost({"render", pluginFile("sine-test" + GetParam()), "--out", "/dev/null",
                 "--all-outputs", "--seconds", "1", "--notes", score, "--steady-from", "0.5"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("steady: "), std::string::npos) << r.out;
    EXPECT_EQ(instruments::test::nodeKind("/dev/null"),
              instruments::test::NodeKind::characterDevice);
    // A file made for a port would be named after the output, beginning "null-port". Calling rfind
    // with position 0 tests for a prefix: it gives 0 on a match and npos otherwise.
    for (const auto& e : fs::directory_iterator("/dev"))
        EXPECT_EQ(e.path().filename().string().rfind("null-port", 0), std::string::npos)
            << e.path();
}

// --out and --state-out through a link write the link's target; a FIFO and a device node are
// written in place and stay what they are (a render to /dev/null must never replace it).
TEST(PluginHostCliSaves, LinksAreFollowedAndNodesWrittenInPlace)
{
    using instruments::test::NodeKind;
    using instruments::test::nodeKind;
    const std::string p = pluginFile("sine-test.clap");
    const fs::path folder = scratchDir() / "saves";
    // create_symlink throws when its name is taken, so a repeat of the test in the same process
    // needs the folder emptied first.
    fs::remove_all(folder);
    fs::create_directories(folder / "real");
    const auto at = [&](const char* name) { return (folder / name).string(); };

    std::ofstream(at("real/out.wav")) << "old";
    // A relative target is resolved from the link's own folder, not from the working directory.
    fs::create_symlink("real/out.wav", at("out.wav"));
    // This link dangles at first, as real/state.bin does not exist yet: the save has to create the
    // target through the link.
    fs::create_symlink("real/state.bin", at("state.bin"));
    RunResult linked = runHost(
        {"render", p, "--out", at("out.wav"), "--seconds", "0.1", "--state-out", at("state.bin")});
    ASSERT_EQ(linked.exitCode, 0) << linked.err;
    // Had the host moved a finished file over the path, a regular file would stand here in place
    // of the link.
    EXPECT_EQ(nodeKind(at("out.wav")), NodeKind::link);
    EXPECT_EQ(nodeKind(at("state.bin")), NodeKind::link);
    EXPECT_EQ(plugin_host::readWav(at("real/out.wav")).channels[0].size(), 4800u);
    EXPECT_FALSE(slurp(at("real/state.bin")).empty());

    // A FIFO gets the whole file, its sizes the streaming ones.
    instruments::test::FifoReader fifo(at("pipe.wav"));
    ASSERT_TRUE(fifo.made());
    // Must come before runHost: opening a FIFO for writing waits for a reader, and runHost waits
    // for the host, so without a reader both would hang.
    fifo.start();
    RunResult piped = runHost({"render", p, "--out", at("pipe.wav"), "--seconds", "0.1"});
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    const auto bytes = fifo.collected();
    ASSERT_EQ(bytes.size(), 58u + 4800u * 2 * 4);
    EXPECT_EQ(bytes.compare(0, 4, "RIFF"), 0);
    // Bytes 54 to 57, the last of the 58-byte header, are the data chunk's size. A pipe cannot be
    // rewound to fill it in, so it keeps the all-ones value.
    EXPECT_EQ(bytes.compare(54, 4, "\xFF\xFF\xFF\xFF"), 0);
    EXPECT_EQ(nodeKind(at("pipe.wav")), NodeKind::fifo);

    // The skip returns from the test, so everything below runs only where a device node can be
    // made; the link and FIFO checks above have been made by then.
    if (!instruments::test::makeNullDeviceNode(at("null")))
        GTEST_SKIP() << "making a device node needs root";
    RunResult nulled =
        runHost({"render", p, "--out", at("null"), "--seconds", "0.1", "--state-out", at("null")});
    ASSERT_EQ(nulled.exitCode, 0) << nulled.err;
    EXPECT_EQ(nodeKind(at("null")), NodeKind::characterDevice);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    // Directory iteration has no set order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    // An exact list, so a stray temporary file beside the outputs fails the test too; leftovers()
    // does not look into this subfolder.
    EXPECT_EQ(names,
              (std::vector<std::string>{"null", "out.wav", "pipe.wav", "real", "state.bin"}));
}

// The dot is cut from the test's name because GoogleTest allows only letters, digits and
// underscores there.
INSTANTIATE_TEST_SUITE_P(BothFormats, PluginHostCli, ::testing::Values(".clap", ".vst3"),
                         [](const auto& info) { return info.param.substr(1); });

TEST(PluginHostCliFaults, EachBrokenPluginOrFileIsOneClearErrorLine)
{
    const std::string score = writeScore("fault.txt", "0 60 100 0.2\n");
    struct Case
    {
        std::string file;
        // Matched with case, anywhere in the error output.
        std::string mentions; // a word the error line must contain
    };
    const std::vector<Case> cases = {
        {"sine-test-null-factory.clap", "factory"},
        {"sine-test-bad-descriptor.clap", "descriptor"},
        {"sine-test-bad-version.clap", "version"},
        {"sine-test-nonfinite.clap", "non-finite"},
        {"sine-test-process-error.clap", "process"},
        {"sine-test-events-out-of-order.clap", "order"},
        {"sine-test-null-factory.vst3", "factory"},
        {"sine-test-no-audio-class.vst3", "class"},
        {"sine-test-nonfinite.vst3", "non-finite"},
        {"sine-test-process-error.vst3", "process"},
        {"does-not-exist.clap", "no such file"},
        {"does-not-exist.vst3", "no such file"},
    };
    for (const auto& c : cases)
    {
        // A failed render leaves the file it would have replaced as it was.
        std::ofstream(scratch("fault.wav")) << "earlier";
        RunResult r = runHost({"render", pluginFile(c.file), "--out", scratch("fault.wav"),
                               "--seconds", "0.2", "--notes", score});
        EXPECT_NE(r.exitCode, 0) << c.file;
        // From 128 up the code stands for a signal: a broken plug-in may fail the render but must
        // not bring the host down.
        EXPECT_LT(r.exitCode, 128) << c.file << " crashed the host";
        EXPECT_TRUE(isOneErrorLine(r.err)) << c.file << ": " << r.err;
        EXPECT_NE(r.err.find(c.mentions), std::string::npos) << c.file << ": " << r.err;
        EXPECT_EQ(slurp(scratch("fault.wav")), "earlier") << c.file;
    }
    EXPECT_TRUE(leftovers().empty());

    // A file that is not a plug-in at all.
    std::ofstream(scratch("foreign.clap")) << "not a plug-in";
    RunResult foreign = runHost({"list", scratch("foreign.clap")});
    EXPECT_EQ(foreign.exitCode, 1);
    EXPECT_TRUE(isOneErrorLine(foreign.err)) << foreign.err;
}

// With --state-wait the render of a plug-in that applies its loaded state later, on a thread of
// its own, holds that state from the first frame; for one that never asks for the callback the
// wait is one error line at its bound.
TEST(PluginHostCliStateWait, TheRenderHoldsALateLoadedStateFromItsFirstFrame)
{
    const std::string state = scratch("late-state.bin"), out = scratch("late.wav");
    // Run only to obtain a state file holding a gain of -20; the audio is overwritten by the next
    // render.
    RunResult saved = runHost({"render", pluginFile("sine-test.clap"), "--out", out, "--seconds",
                               "0.01", "--param", "Gain=-20", "--state-out", state});
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    const std::string score = writeScore("late.txt", "0 69 127 0.5\n");
    RunResult r =
        runHost({"render", pluginFile("sine-test-late-state.clap"), "--out", out, "--seconds",
                 "0.1", "--notes", score, "--state-in", state, "--state-wait", "60"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto wav = plugin_host::readWav(out);
    ASSERT_EQ(wav.channels.size(), 2u);
    // The first 256 frames hold over two periods of the 440 Hz note, so the crest falls inside
    // them. Asking for the same peak here and in the rest shows the gain did not change after the
    // start, as it would with a state applied late.
    EXPECT_NEAR(plugin_host::test_support::peak(wav.channels[0], 0, 256), 0.025, 1e-3);
    EXPECT_NEAR(plugin_host::test_support::peak(wav.channels[0], 256, 4800), 0.025, 1e-3);

    RunResult never = runHost({"render", pluginFile("sine-test.clap"), "--out", out, "--seconds",
                               "0.1", "--state-in", state, "--state-wait", "0.05"});
    EXPECT_EQ(never.exitCode, 1);
    EXPECT_TRUE(isOneErrorLine(never.err)) << never.err;
    EXPECT_NE(never.err.find("no main-thread callback"), std::string::npos) << never.err;
}

TEST(PluginHostCliFaults, InputLongerThanTheLongestRenderIsRefusedBeforeAnyAudio)
{
    const std::string p = pluginFile("sine-test.clap");
    // The delta FF FF FF 7F is the longest a MIDI file can express: 268,435,455 ticks. At 480
    // ticks a quarter note and the default 120 beats a minute that is about 279,620 s.
    const std::vector<uint8_t> midi =
        plugin_host::test_support::midiFile({0x00, 0x90, 60, 100, 0xFF, 0xFF, 0xFF, 0x7F, 0x80, 60,
                                             0, 0x00, 0xFF, 0x2F, 0x00}); // off 77 hours on
    const std::string hoursAway = writeScore("hours-away.txt", "0 60 100 1\n7200 60 100 1\n");
    // Still a finite double, but multiplied by 48000 it overflows to infinity, which no integer
    // frame count can hold.
    const std::string endless = writeScore("endless.txt", "0 60 100 1e308\n");
    const std::string midiHoursAway =
        writeScore("hours-away.mid", std::string(midi.begin(), midi.end()));
    struct Case
    {
        // An option and then its value; the messages below use element 1 to name the case.
        std::vector<std::string> args;
        std::string mentions;
    };
    // The last case keeps within 3600 s and fails on size: 3600 × 768000 frames of two 4-byte
    // floats is about 22 GB, while a WAV file's 32-bit sizes end at 4 GB.
    const std::vector<Case> cases = {
        {{"--notes", hoursAway}, "past the longest render of 3600 s"},
        {{"--notes", endless}, "past the longest render of 3600 s"},
        {{"--midi", midiHoursAway}, "past the longest render of 3600 s"},
        {{"--seconds", "3600", "--rate", "768000"}, "too long for a WAV file"},
    };
    const std::string out = scratch("too-long.wav");
    for (const auto& c : cases)
    {
        std::vector<std::string> args = {"render", p, "--out", out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Cleared before each run, so a file found afterwards can only come from the run that
        // should have been refused.
        fs::remove(out);
        RunResult r = runHost(args);
        EXPECT_EQ(r.exitCode, 1) << c.args[1];
        EXPECT_TRUE(isOneErrorLine(r.err)) << c.args[1] << ": " << r.err;
        EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(out)) << c.args[1];
    }
    EXPECT_TRUE(leftovers().empty());

    // With --seconds the start of such a score renders; the later events are left out.
    for (const auto& input : {std::vector<std::string>{"--notes", hoursAway},
                              {"--notes", endless},
                              {"--midi", midiHoursAway}})
    {
        RunResult r = runHost({"render", p, "--out", out, "--seconds", "0.5", input[0], input[1]});
        ASSERT_EQ(r.exitCode, 0) << input[1] << ": " << r.err;
        EXPECT_EQ(plugin_host::readWav(out).channels[0].size(), 24000u) << input[1];
    }
}

TEST(PluginHostCliUsage, BadArgumentsAreUsageErrors)
{
    const std::string p = pluginFile("sine-test.clap");
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"render", p},
        {"render", p, "--out", scratch("x.wav"), "--block", "0"},
        {"render", p, "--out", scratch("x.wav"), "--rate", "abc"},
        {"render", p, "--out", scratch("x.wav"), "--param", "NoSuchParam=1"},
        {"render", p, "--out", scratch("x.wav"), "--param", "Gain=-12@3600.5"},
        {"render", p, "--out", scratch("x.wav"), "--bogus"},
        {"render", p, "--out", scratch("x.wav"), "--steady-from", "-0.5"},
        {"render", p, "--out", scratch("x.wav"), "--steady-from", "3600"},
        {"render", p, "--out", scratch("x.wav"), "--seconds", "1", "--steady-from", "1"},
        {"render", p, "--out", scratch("x.wav"), "--state-wait", "1"},
        {"render", p, "--out", scratch("x.wav"), "--state-in", scratch("x.bin"), "--state-wait",
         "0"},
    };
    for (const auto& args : bad)
    {
        RunResult r = runHost(args);
        // The first case has no arguments, and back() on an empty vector is undefined, hence the
        // test for empty.
        EXPECT_EQ(r.exitCode, 2) << (args.empty() ? "" : args.back());
        EXPECT_EQ(r.err.rfind("error: ", 0), 0u);
    }
    // The length column is missing. The arguments themselves are in order and the fault is in a
    // file's contents, so the code is 1, not 2, and the message names the line.
    std::ofstream(scratch("bad-score.txt")) << "0 60 100\n";
    RunResult r =
        runHost({"render", p, "--out", scratch("x.wav"), "--notes", scratch("bad-score.txt")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("score line 1"), std::string::npos) << r.err;
}
