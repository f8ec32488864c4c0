// The CLAP back end driven directly against the sine-test plug-in and its fault variants.

#include "HostTestSupport.h"
#include "PluginModule.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace plugin_host
{
namespace
{

using namespace test_support;

std::string plugin(const std::string& name)
{
    return std::string(TEST_PLUGIN_DIR) + "/" + name;
}

// The note id is the key itself, so a note-off for the same key matches its note-on. Two
// overlapping notes on one key would share an id.
InputEvent noteOn(uint32_t frame, int16_t key, double velocity)
{
    InputEvent e;
    e.kind = InputEvent::Kind::NoteOn;
    e.frame = frame;
    e.key = key;
    e.noteId = key;
    e.velocity = velocity;
    return e;
}

// Built from noteOn so that key and note id agree with the note being ended; the velocity is 0.
InputEvent noteOff(uint32_t frame, int16_t key)
{
    InputEvent e = noteOn(frame, key, 0.0);
    e.kind = InputEvent::Kind::NoteOff;
    return e;
}

TEST(ClapModule, ListsTheClassPortsAndParameters)
{
    auto module = openClapModule(plugin("sine-test.clap"));
    EXPECT_EQ(module->format(), "clap");
    const auto classes = module->classes();
    // ASSERT ends the test here on a wrong size; with EXPECT the index below could read past the
    // end. The other lists are guarded in the same way.
    ASSERT_EQ(classes.size(), 1u);
    EXPECT_EQ(classes[0].id, "org.instruments.test.sine");
    EXPECT_EQ(classes[0].name, "Sine Test");
    EXPECT_EQ(classes[0].version, "1.0.0");
    EXPECT_EQ(classes[0].features,
              (std::vector<std::string>{"instrument", "synthesizer", "stereo"}));

    // An empty id is accepted here, and the module lists just one class.
    auto instance = module->create("");
    EXPECT_FALSE(instance->paramsAreNormalised());
    const auto outputs = instance->audioOutputs();
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].name, "Main Out");
    EXPECT_EQ(outputs[0].channelCount, 2u);
    EXPECT_TRUE(outputs[0].isMain);
    const auto notes = instance->noteInputs();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].name, "Note Input");

    const auto params = instance->params();
    ASSERT_EQ(params.size(), 2u);
    // The ids 1 (gain in dB) and 2 (octave shift) are the ones the later tests pass to paramEvent.
    EXPECT_EQ(params[0].id, 1u);
    EXPECT_EQ(params[0].name, "Gain");
    EXPECT_EQ(params[0].minValue, -60.0);
    EXPECT_EQ(params[0].maxValue, 6.0);
    EXPECT_EQ(params[0].defaultText, "0.0 dB");
    EXPECT_FALSE(params[0].stepped);
    EXPECT_TRUE(params[0].automatable);
    EXPECT_EQ(params[1].id, 2u);
    EXPECT_EQ(params[1].name, "Octave");
    EXPECT_EQ(params[1].defaultText, "0");
    EXPECT_TRUE(params[1].stepped);

    // This id differs from the listed one in letter case alone, so the lookup has to be exact.
    EXPECT_NE(
        errorOf([&] { module->create("org.instruments.test.SINE"); }).find("no plug-in with id"),
        std::string::npos);
}

// One note with its settings and the tone expected from it. The rows follow hz = 440 * 2^((key -
// 69) / 12 + octave) and amplitude = 0.25 * velocity * 10^(gainDb / 20).
struct ToneCase
{
    int16_t key;
    double velocity;
    double gainDb;
    double octave;
    double hz;
    double amplitude;
};

class ClapTone : public testing::TestWithParam<ToneCase>
{
};

TEST_P(ClapTone, PlaysTheNotesPitchAtItsLevel)
{
    const ToneCase c = GetParam();
    // The module is a temporary that is gone after this statement; the instance has to keep the
    // library loaded by itself.
    auto instance = openClapModule(plugin("sine-test.clap"))->create("");
    instance->activate(kRate, 256);
    // Both parameter events stand before the note-on at the same frame, so the note is meant to
    // start with the new gain and octave.
    const Stereo out = render(
        *instance,
        {paramEvent(0, 1, c.gainDb), paramEvent(0, 2, c.octave), noteOn(0, c.key, c.velocity)},
        24000, 256);
    // Measuring starts at frame 1000 to leave the onset of the note out of the frequency and the
    // peak.
    EXPECT_NEAR(frequency(out.left, 1000, 24000), c.hz, 0.05);
    EXPECT_NEAR(peak(out.left, 1000, 24000), c.amplitude, 1e-3);
    EXPECT_EQ(out.left, out.right);
}

INSTANTIATE_TEST_SUITE_P(Notes, ClapTone,
                         testing::Values(ToneCase{69, 1.0, 0.0, 0.0, 440.0, 0.25},
                                         ToneCase{57, 1.0, 0.0, 0.0, 220.0, 0.25},
                                         ToneCase{69, 0.5, 0.0, 1.0, 880.0, 0.125},
                                         ToneCase{81, 1.0, -20.0, -2.0, 220.0, 0.025}));

TEST(ClapModule, EventsLandOnTheirFrameAndNotesRelease)
{
    auto instance = openClapModule(plugin("sine-test.clap"))->create("");
    // Blocks of 100 frames put the note on inside the third block and the note off inside a later
    // one.
    instance->activate(kRate, 100);
    // With blocks of 100, frame 250 is offset 50 of the block starting at 200, and frame 4810 is
    // offset 10 of the block starting at 4800. An event applied at its block's start would sound
    // 50 frames early.
    const Stereo out = render(*instance, {noteOn(250, 69, 1.0), noteOff(4810, 69)}, 9600, 100);
    // The loop includes frame 250: the note's own first sample is still expected to be zero, and
    // sound shows from 251.
    for (size_t i = 0; i <= 250; ++i)
        ASSERT_EQ(out.left[i], 0.0f) << "at frame " << i;
    EXPECT_NE(out.left[251], 0.0f);
    EXPECT_GT(peak(out.left, 4810, 4810 + 200), 0.2f);     // the release has begun
    // The release lasts 960 frames, 20 ms at 48000 Hz, so from frame 5771 on the output must be
    // exactly zero and not merely quiet.
    EXPECT_EQ(peak(out.left, 4810 + 960 + 1, 9600), 0.0f); // 20 ms later it is over
}

TEST(ClapModule, StateRoundTripsThroughAnotherInstance)
{
    auto module = openClapModule(plugin("sine-test.clap"));
    auto first = module->create("");
    const std::vector<uint8_t> defaults = first->saveState();
    first->activate(kRate, 64);
    // The parameter changes travel as events, so a block has to be processed before saveState can
    // contain them.
    render(*first, {paramEvent(0, 1, -12.0), paramEvent(0, 2, 1.0)}, 64, 64);
    const std::vector<uint8_t> saved = first->saveState();
    EXPECT_EQ(saved.size(), 20u);
    // Without this check a plug-in that always saved its defaults would pass the byte comparison
    // below.
    EXPECT_NE(saved, defaults);

    auto second = module->create("");
    second->loadState(saved);
    // Compared before activation and before any block, so the load alone must have put the values
    // in place.
    EXPECT_EQ(second->saveState(), saved);
    second->activate(kRate, 256);
    const Stereo out = render(*second, {noteOn(0, 69, 1.0)}, 12000, 256);
    // Playing shows that the loaded values reach the sound as well as the saved bytes: octave 1
    // turns 440 Hz into 880 Hz, and -12 dB turns 0.25 into about 0.063.
    EXPECT_NEAR(frequency(out.left, 1000, 12000), 880.0, 0.05);
    EXPECT_NEAR(peak(out.left, 1000, 12000), 0.25 * std::pow(10.0, -12.0 / 20.0), 1e-3);
}

// The late-state variant applies a loaded record on a thread of its own once a block has been
// processed (or after 500 ms), then asks for a main-thread callback. Waiting for that request
// puts the loaded level in the first block; a host that started at once would play the old level
// (0 dB, a peak of 0.25) there.
TEST(ClapModule, AwaitedLateStateLoadPlaysFromTheFirstBlock)
{
    auto source = openClapModule(plugin("sine-test.clap"))->create("");
    source->activate(kRate, 64);
    render(*source, {paramEvent(0, 1, -20.0)}, 64, 64);
    const std::vector<uint8_t> state = source->saveState();

    auto late = openClapModule(plugin("sine-test-late-state.clap"))->create("");
    late->loadState(state);
    late->awaitStateLoad(60.0);
    late->activate(kRate, 256);
    const Stereo out = render(*late, {noteOn(0, 69, 1.0)}, 256, 256);
    // The peak is taken from frame 0 because the first block is the point of the test. -20 dB
    // gives 0.25 * 0.1 = 0.025, and the old level of 0.25 is far outside the tolerance.
    EXPECT_NEAR(peak(out.left, 0, 256), 0.025, 1e-3);

    // A plug-in that loads at once and never asks for a callback leaves nothing to wait for:
    // the wait ends at its bound with an error.
    auto plain = openClapModule(plugin("sine-test.clap"))->create("");
    plain->loadState(state);
    EXPECT_NE(errorOf([&] { plain->awaitStateLoad(0.05); }).find("no main-thread callback"),
              std::string::npos);
}

// Each bad record is derived from a valid one or is empty: no bytes, one byte short, a changed
// first byte, one byte too many.
TEST(ClapModule, RefusedStateIsAnErrorAndKeepsTheOldState)
{
    auto instance = openClapModule(plugin("sine-test.clap"))->create("");
    const std::vector<uint8_t> before = instance->saveState();
    std::vector<uint8_t> wrongMagic = before;
    wrongMagic[0] = 'X';
    std::vector<uint8_t> tooLong = before;
    tooLong.push_back(0);
    for (const auto& bytes :
         {std::vector<uint8_t>{}, std::vector<uint8_t>(before.begin(), before.end() - 1),
          wrongMagic, tooLong})
    {
        const std::string error = errorOf([&] { instance->loadState(bytes); });
        // The text must hold both the failed call and the start of the plug-in's own log line, so
        // the reason for the refusal reaches the user.
        EXPECT_NE(error.find("clap_plugin_state.load returned false (plug-in logged: state "),
                  std::string::npos)
            << error;
        // Checked after each record, so a load that changed something before it refused would show
        // at once.
        EXPECT_EQ(instance->saveState(), before);
    }
}

TEST(ClapModule, MisuseByTheCallerIsAnError)
{
    auto instance = openClapModule(plugin("sine-test.clap"))->create("");
    std::vector<float> l(64), r(64);
    OutputBuffers buffers;
    // One port with two channels, each pointing at 64 floats; the vectors must outlive the process
    // calls that use them.
    buffers.ports = {{l.data(), r.data()}};
    EXPECT_NE(errorOf([&] { instance->process({}, 64, buffers); }).find("not activated"),
              std::string::npos);
    instance->activate(kRate, 64);
    // 65 is one more than the activated maximum and also more than the vectors hold, so the
    // refusal must come before anything is written.
    EXPECT_NE(errorOf([&] { instance->process({}, 65, buffers); }).find("exceeds"),
              std::string::npos);
    OutputBuffers mono;
    mono.ports = {{l.data()}};
    EXPECT_NE(errorOf([&] { instance->process({}, 64, mono); }).find("channels"),
              std::string::npos);
    // A block of 64 frames has offsets 0 to 63, which makes 64 the first one outside.
    EXPECT_NE(errorOf([&] { instance->process({noteOn(64, 69, 1.0)}, 64, buffers); })
                  .find("outside the block"),
              std::string::npos);
    instance->activate(kRate, 128); // re-activation stops and restarts
    instance->process({}, 64, buffers);
    instance->deactivate();
    EXPECT_NE(errorOf([&] { instance->process({}, 64, buffers); }).find("not activated"),
              std::string::npos);
}

TEST(ClapModule, InstancesOutliveTheirModuleAndShareTheLibrary)
{
    auto a = openClapModule(plugin("sine-test.clap"));
    // The same file is opened twice, and dlopen hands out the same library for both. Dropping one
    // module must not shut down what the other still uses.
    auto b = openClapModule(plugin("sine-test.clap"));
    auto instance = a->create("");
    a.reset();
    b.reset();
    // Both modules are gone by now, so the instance is the last owner. If it did not hold the
    // library, these calls would run unmapped code.
    instance->activate(kRate, 256);
    const Stereo out = render(*instance, {noteOn(0, 69, 1.0)}, 4800, 256);
    EXPECT_GT(peak(out.left, 0, 4800), 0.2f);
}

// A broken plug-in file, the stage at which the host must notice the fault, and a part of the
// message expected there.
struct FaultCase
{
    const char* file;
    bool atOpen; // refused by openClapModule, else by the first process call
    const char* message;
};

class ClapFault : public testing::TestWithParam<FaultCase>
{
};

TEST_P(ClapFault, IsReportedAsAHostError)
{
    const FaultCase c = GetParam();
    std::string error;
    if (c.atOpen)
        error = errorOf([&] { openClapModule(plugin(c.file)); });
    else
    {
        auto instance = openClapModule(plugin(c.file))->create("");
        instance->activate(kRate, 256);
        // Creation and activation stay outside errorOf, so an exception from them fails the test
        // and is not taken for the expected processing error.
        error = errorOf([&] { render(*instance, {noteOn(0, 69, 1.0)}, 256, 256); });
    }
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    // Messages must fit on one line, even where they quote text that comes from the plug-in.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

// The out-of-order row reports an event at 255, the last frame of the 256-frame block, followed by
// one at 0. The last row names a file that does not exist.
INSTANTIATE_TEST_SUITE_P(
    Variants, ClapFault,
    testing::Values(
        FaultCase{"sine-test-null-factory.clap", true,
                  "get_factory(\"clap.plugin-factory\") returned null"},
        FaultCase{"sine-test-bad-descriptor.clap", true, "plug-in descriptor 0 has no id"},
        FaultCase{"sine-test-bad-version.clap", true, "incompatible CLAP version 0.9.0"},
        FaultCase{"sine-test-process-error.clap", false, "returned CLAP_PROCESS_ERROR"},
        FaultCase{
            "sine-test-events-out-of-order.clap", false,
            "output events out of order: output event 1 has time 0 after an event at time 255"},
        FaultCase{"no-such-plugin.clap", true, "no such file"}));

// The non-finite check belongs to the front; the back end hands the block over as it is.
TEST(ClapModule, NonFiniteOutputIsPassedThrough)
{
    auto instance = openClapModule(plugin("sine-test-nonfinite.clap"))->create("");
    instance->activate(kRate, 256);
    const Stereo out = render(*instance, {noteOn(0, 69, 1.0)}, 256, 256);
    // isnan is false for infinity, so the sample must arrive as NaN, neither replaced nor clamped.
    EXPECT_TRUE(std::isnan(out.right[128]));
}

// Gives each test a scratch directory of its own. The process id in the name keeps test programs
// running in parallel apart, and TearDown removes the directory even after a failed ASSERT.
class ForeignFile : public testing::Test
{
  protected:
    void SetUp() override
    {
        dir_ = std::filesystem::temp_directory_path() /
               ("clap-module-test-" +
                std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(ForeignFile, TextDirectoryAndPlainLibraryAreRefused)
{
    const auto text = dir_ / "notes.clap";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // module is opened.
    std::ofstream(text) << "this is not a plug-in\n";
    EXPECT_NE(errorOf([&] { openClapModule(text.string()); }).find("cannot load"),
              std::string::npos);
    std::ofstream(dir_ / "empty.clap");
    EXPECT_NE(errorOf([&] { openClapModule((dir_ / "empty.clap").string()); }).find("cannot load"),
              std::string::npos);
    EXPECT_NE(errorOf([&] { openClapModule(dir_.string()); }).find("not a regular file"),
              std::string::npos);

    // A real shared library without the entry symbol: the C maths library this test links.
    Dl_info info{};
    // The cast picks the double overload of cos, since the bare name is ambiguous. dladdr returns
    // 0 when no loaded object contains the address; otherwise dli_fname holds the path of the
    // library to open.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(static_cast<double (*)(double)>(&::cos)), &info), 0);
    EXPECT_NE(errorOf([&] { openClapModule(info.dli_fname); }).find("exports no clap_entry"),
              std::string::npos);
}

} // namespace
} // namespace plugin_host
