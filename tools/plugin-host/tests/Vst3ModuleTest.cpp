// The VST3 back end driven directly against the sine-test bundle and its fault variants.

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
constexpr uint32_t kGain = 0, kOctave = 1;

// The build supplies TEST_PLUGIN_DIR; a fault variant differs from the good plug-in in the bundle
// name alone.
std::string bundle(const std::string& name)
{
    return std::string(TEST_PLUGIN_DIR) + "/" + name + ".vst3";
}

// The velocity runs from 0 to 1. A noteId of -1 gives the note no id, so a note-off is matched by
// its key.
InputEvent note(InputEvent::Kind kind, uint32_t frame, int16_t key, double velocity)
{
    InputEvent e;
    e.kind = kind;
    e.frame = frame;
    e.key = key;
    e.noteId = -1;
    e.velocity = velocity;
    return e;
}

// The controller number travels in the key field, and the value is the raw MIDI one from 0 to 127,
// not a normalised parameter value.
InputEvent controlChange(uint32_t frame, int16_t controller, double value)
{
    InputEvent e;
    e.kind = InputEvent::Kind::ControlChange;
    e.frame = frame;
    e.key = controller;
    e.value = value;
    return e;
}

// Checks the metadata the host sees before any audio runs; the instance is not activated here.
TEST(Vst3Module, ListsTheAudioClassPortsAndParameters)
{
    auto module = openVst3Module(bundle("sine-test"));
    EXPECT_EQ(module->format(), "vst3");
    const auto classes = module->classes();
    ASSERT_EQ(classes.size(), 1u); // the controller class is not a plug-in of its own
    // A VST3 class id is 16 bytes, written here as 32 hex digits.
    EXPECT_EQ(classes[0].id.size(), 32u);
    EXPECT_EQ(classes[0].name, "Sine Test");
    EXPECT_EQ(classes[0].vendor, "Instruments Test");
    EXPECT_EQ(classes[0].version, "0.9.0");
    EXPECT_EQ(classes[0].features, (std::vector<std::string>{"Instrument", "Synth"}));

    auto instance = module->create(classes[0].id);
    EXPECT_TRUE(instance->paramsAreNormalised());
    const auto outputs = instance->audioOutputs();
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].name, "Stereo Out");
    EXPECT_EQ(outputs[0].channelCount, 2u);
    EXPECT_TRUE(outputs[0].isMain);
    const auto notes = instance->noteInputs();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].name, "Event In");

    const auto params = instance->params();
    ASSERT_EQ(params.size(), 3u);
    EXPECT_EQ(params[0].name, "Gain");
    EXPECT_EQ(params[0].defaultValue, 0.5);
    // The default text comes in the parameter's own display form: the normalised 0.5 reads "0.50"
    // for the gain, while the octave's default reads "0".
    EXPECT_EQ(params[0].defaultText, "0.50");
    EXPECT_FALSE(params[0].stepped);
    EXPECT_TRUE(params[0].automatable);
    EXPECT_EQ(params[1].name, "Octave");
    EXPECT_EQ(params[1].defaultText, "0");
    EXPECT_TRUE(params[1].stepped);
    EXPECT_EQ(params[2].name, "Sustain");
    EXPECT_EQ(params[2].minValue, 0.0);
    EXPECT_EQ(params[2].maxValue, 1.0);

    // A well-formed id that names no class and a string that is no id at all must end in the same
    // message.
    EXPECT_NE(errorOf([&] { module->create("00112233445566778899AABBCCDDEEFF"); })
                  .find("no audio module class"),
              std::string::npos);
    EXPECT_NE(errorOf([&] { module->create("not-an-id"); }).find("no audio module class"),
              std::string::npos);
}

// All three spellings of the path must lead to the same single class, so callers need not tidy a
// path before opening it.
TEST(Vst3Module, OpensTheBundleTheLibraryInsideItOrTheBundleWithATrailingSlash)
{
    const std::string dir = bundle("sine-test");
    for (const std::string& path : {dir + "/", dir + "/Contents/x86_64-linux/sine-test.so"})
        EXPECT_EQ(openVst3Module(path)->classes().size(), 1u) << path;
}

// Pitch must follow 440 Hz at key 69 and amplitude must be velocity times gain. The normalised
// octave spans -2 to +2, so 0.75 is one octave up, and key 81 (880 Hz) at 0.0 comes down to 220
// Hz.
TEST(Vst3Module, RendersEqualTemperedPitchAtTheGainAndOctaveParameters)
{
    struct Case
    {
        int16_t key;
        double gain, octave; // normalised
        double hz, amplitude;
    };
    const Case cases[] = {
        {69, 0.5, 0.5, 440.0, 0.4}, // velocity 0.8 at the default gain 0.5
        {57, 1.0, 0.5, 220.0, 0.8},
        {69, 0.5, 0.75, 880.0, 0.4},
        {81, 0.25, 0.0, 220.0, 0.2},
    };
    for (const Case& c : cases)
    {
        auto instance = openVst3Module(bundle("sine-test"))->create("");
        instance->activate(kRate, 256);
        const Stereo out = render(*instance,
                                  {paramEvent(0, kGain, c.gain), paramEvent(0, kOctave, c.octave),
                                   note(InputEvent::Kind::NoteOn, 0, c.key, 0.8)},
                                  24000, 256);
        // Measuring from frame 1000 leaves the start of the note out of both the pitch and the
        // level.
        EXPECT_NEAR(frequency(out.left, 1000, 24000), c.hz, 0.05) << c.key;
        EXPECT_NEAR(peak(out.left, 1000, 24000), c.amplitude, 1e-3) << c.key;
        EXPECT_EQ(out.left, out.right);
        instance->deactivate();
    }
}

// Blocks of 97 frames put both events inside a block: frame 300 is offset 9 of the block that
// starts at 291, and frame 1000 is offset 30 of the one that starts at 970. An event rounded to a
// block edge would break the exact silence checked below.
TEST(Vst3Module, NoteEventsAreSampleAccurateAcrossBlocks)
{
    auto instance = openVst3Module(bundle("sine-test"))->create("");
    instance->activate(kRate, 512);
    const Stereo out = render(*instance,
                              {note(InputEvent::Kind::NoteOn, 300, 69, 1.0),
                               note(InputEvent::Kind::NoteOff, 1000, 69, 0.0)},
                              2000, 97);
    EXPECT_EQ(peak(out.left, 0, 300), 0.0f);
    EXPECT_GT(peak(out.left, 300, 1000), 0.45f);
    // Exact zero holds because this plug-in stops a note at its note-off, with no release tail.
    EXPECT_EQ(peak(out.left, 1000, 2000), 0.0f);
}

// VST3 has no control change event for plug-in input, so the host has to turn a controller into
// the parameter the plug-in maps it to.
TEST(Vst3Module, ControlChangesReachThePluginOnlyThroughItsMidiMapping)
{
    auto instance = openVst3Module(bundle("sine-test"))->create("");
    instance->activate(kRate, 256);
    // CC 64 holds the released note until it is lifted; CC 1 is not mapped and is dropped.
    const Stereo out =
        render(*instance,
               {controlChange(0, 64, 127), controlChange(0, 1, 100),
                note(InputEvent::Kind::NoteOn, 0, 69, 1.0),
                note(InputEvent::Kind::NoteOff, 1000, 69, 0.0), controlChange(3000, 64, 0)},
               4000, 256);
    // The key is already up at 1000, so sound in this range can come only from the held pedal.
    EXPECT_GT(peak(out.left, 1000, 3000), 0.45f);
    EXPECT_EQ(peak(out.left, 3000, 4000), 0.0f);
}

TEST(Vst3Module, StateRoundTripsAndABadBlobIsRefused)
{
    auto module = openVst3Module(bundle("sine-test"));
    auto first = module->create("");
    first->activate(kRate, 256);
    // Parameter changes reach the plug-in through processing, so one block has to be rendered
    // before the state is saved.
    render(*first, {paramEvent(0, kGain, 0.25), paramEvent(0, kOctave, 1.0)}, 256, 256);
    const std::vector<uint8_t> state = first->saveState();
    ASSERT_EQ(state.size(), 24u);

    auto second = module->create("");
    // The fresh instance must differ first; otherwise the equality after loadState() would prove
    // nothing.
    EXPECT_NE(second->saveState(), state);
    second->loadState(state);
    EXPECT_EQ(second->saveState(), state);
    second->activate(kRate, 256);
    // Sound is checked as well as bytes: key 57 is 220 Hz, and the restored octave of 1.0 takes it
    // to 880 Hz, while velocity 1.0 at the restored gain gives a peak of 0.25.
    const Stereo out = render(*second, {note(InputEvent::Kind::NoteOn, 0, 57, 1.0)}, 24000, 256);
    EXPECT_NEAR(frequency(out.left, 1000, 24000), 880.0, 0.05); // two octaves up
    EXPECT_NEAR(peak(out.left, 1000, 24000), 0.25, 1e-3);

    std::vector<uint8_t> bad = state;
    bad[0] = 'X';
    EXPECT_NE(errorOf([&] { second->loadState(bad); }).find("IComponent::setState refused"),
              std::string::npos);
    // A refused blob must leave the earlier state whole, not half overwritten.
    EXPECT_EQ(second->saveState(), state);
}

TEST(Vst3Module, AnInstanceKeepsItsLibraryAfterTheModuleIsGone)
{
    auto module = openVst3Module(bundle("sine-test"));
    auto instance = module->create("");
    // The module goes before the instance is first used. If the instance did not keep the library
    // loaded, the calls below would run into unmapped code.
    module.reset();
    instance->activate(kRate, 128);
    const Stereo out = render(*instance, {note(InputEvent::Kind::NoteOn, 0, 69, 1.0)}, 512, 128);
    EXPECT_GT(peak(out.left, 0, 512), 0.45f);
}

// The same instance goes through every refusal in turn, so an error must also leave it fit for the
// next call.
TEST(Vst3Module, RejectsBadHostInputWithAnError)
{
    auto instance = openVst3Module(bundle("sine-test"))->create("");
    std::vector<float> l(64), r(64);
    OutputBuffers buffers;
    buffers.ports = {{l.data(), r.data()}};
    EXPECT_NE(errorOf([&] { instance->process({}, 64, buffers); }).find("before activate"),
              std::string::npos);
    // The buffers hold 64 frames, so the next call is refused for the activated maximum of 32 and
    // not for a lack of room.
    instance->activate(kRate, 32);
    EXPECT_NE(errorOf([&] { instance->process({}, 64, buffers); }).find("exceeds the maximum"),
              std::string::npos);
    EXPECT_NE(errorOf([&] { instance->process({paramEvent(0, kGain, 1.5)}, 32, buffers); })
                  .find("not a normalised value"),
              std::string::npos);
    // One channel pointer for a stereo port: going ahead would leave the plug-in without a right
    // channel to write to.
    OutputBuffers mono;
    mono.ports = {{l.data()}};
    EXPECT_NE(errorOf([&] { instance->process({}, 32, mono); }).find("has 2 channels"),
              std::string::npos);
}

// The first two variants fail while opening, the others load normally and fail later, in process()
// or loadState(), or not at all.
TEST(Vst3Module, EachFaultVariantIsReportedByTheCallThatBreaksTheContract)
{
    EXPECT_NE(errorOf([] { openVst3Module(bundle("sine-test-null-factory")); })
                  .find("returned no factory"),
              std::string::npos);
    EXPECT_NE(errorOf([] { openVst3Module(bundle("sine-test-no-audio-class")); })
                  .find("offers no \"Audio Module Class\""),
              std::string::npos);

    std::vector<float> l(64), r(64);
    OutputBuffers buffers;
    buffers.ports = {{l.data(), r.data()}};
    auto failing = openVst3Module(bundle("sine-test-process-error"))->create("");
    failing->activate(kRate, 64);
    EXPECT_NE(errorOf([&] { failing->process({}, 64, buffers); })
                  .find("IAudioProcessor::process returned kInternalError"),
              std::string::npos);

    auto refusing = openVst3Module(bundle("sine-test-state-refusal"))->create("");
    // The blob is the one this instance has just saved, so the refusal stems from the variant and
    // not from bad data.
    const auto state = refusing->saveState();
    EXPECT_NE(errorOf([&] { refusing->loadState(state); }).find("IComponent::setState refused"),
              std::string::npos);

    // A non-finite sample passes the back end untouched: the front checks the output.
    auto nonfinite = openVst3Module(bundle("sine-test-nonfinite"))->create("");
    nonfinite->activate(kRate, 64);
    nonfinite->process({}, 64, buffers);
    EXPECT_TRUE(std::isnan(l[0]));
}

// Covers a path that does not exist, a bundle without its library, a file that is no library and a
// library that is no plug-in, each with its own message.
TEST(Vst3Module, MissingAndForeignFilesAreClearErrors)
{
    EXPECT_NE(errorOf([] { openVst3Module(bundle("no-such-plugin")); }).find("no such file"),
              std::string::npos);

    // The process id in the name keeps test processes that run at the same time out of each
    // other's folder.
    const auto dir =
        std::filesystem::temp_directory_path() / ("vst3-module-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "empty.vst3" / "Contents");
    std::ofstream(dir / "notes.so") << "this is not a library\n";
    EXPECT_NE(errorOf([&] { openVst3Module((dir / "empty.vst3").string()); })
                  .find("has no Contents/x86_64-linux/empty.so"),
              std::string::npos);
    EXPECT_NE(
        errorOf([&] { openVst3Module((dir / "notes.so").string()); }).find("not a shared library"),
        std::string::npos);
    std::filesystem::remove_all(dir);

    // A real shared library that is not a VST3 module.
    Dl_info info{};
    // dladdr() names the file that holds dlopen itself, which gives a real library without a fixed
    // system path. It returns 0 on failure, and then dli_fname would not be usable.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&dlopen), &info), 0);
    EXPECT_NE(errorOf([&] { openVst3Module(info.dli_fname); }).find("exports no GetPluginFactory"),
              std::string::npos)
        << info.dli_fname;
}

} // namespace
} // namespace plugin_host
