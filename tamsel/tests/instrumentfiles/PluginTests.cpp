// Through the plug-in: a converted preset plays at its pitch, the controller names the keys of
// what was loaded, and a state restored after its files moved finds them again.
#include "plugin-common/FileIndex.h"
#include "plugin-core/PluginStateRecord.h"
#include "plugin-core/TamselVstController.h"
#include "plugin-core/TamselVstIds.h"
#include "plugin-core/TamselVstProcessor.h"
#include "TestFolders.h"
#include "plugin-common/UserSettings.h"
#include "test_support/CapturedLog.h"
#include "vst3/helpers/Object.h"
#include "vst3/helpers/Ptr.h"
#include "vst3/helpers/Strings.h"
#include "vst3/hosting/EventList.h"
#include "vst3/hosting/HostApplication.h"
#include "vst3/hosting/MemoryStream.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
namespace fs = std::filesystem;
using namespace tamsel;
using namespace vst3;
using instrument_files_test::ScopedEnvironment;
using instrument_files_test::TempDir;

// A processor and its controller joined as a host would join them. The constructor initializes
// both before it connects them in both directions, and the destructor disconnects before it
// terminates. Connecting both ways lets the controller learn of what the processor loads. The host
// object is declared first and so is released last, after the parts that were initialized with it.
struct Plugin
{
    Ptr<hosting::HostApplication> host =
        Ptr<hosting::HostApplication>::adopt(new hosting::HostApplication("tests"));
    Ptr<IComponent> component =
        Ptr<IComponent>::adopt(static_cast<IComponent*>(TamselVstProcessor::createStereo()));
    Ptr<IEditController> controller = Ptr<IEditController>::adopt(
        static_cast<IEditController*>(TamselVstController::createStereo()));
    Ptr<IConnectionPoint> componentPoint = queryPtr<IConnectionPoint>(component);
    Ptr<IConnectionPoint> controllerPoint = queryPtr<IConnectionPoint>(controller);

    Plugin()
    {
        EXPECT_EQ(component->initialize(host.get()), kResultOk);
        EXPECT_EQ(controller->initialize(host.get()), kResultOk);
        componentPoint->connect(controllerPoint.get());
        controllerPoint->connect(componentPoint.get());
    }
    ~Plugin()
    {
        // Undone while both ends are still initialized; afterwards neither side can send to a
        // terminated one.
        componentPoint->disconnect(controllerPoint.get());
        controllerPoint->disconnect(componentPoint.get());
        component->terminate();
        controller->terminate();
    }
    // The cast holds because component was made by TamselVstProcessor::createStereo. It gives
    // tests loadInstrument, which they call directly.
    TamselVstProcessor& processor() { return *static_cast<TamselVstProcessor*>(component.get()); }

    std::vector<std::uint8_t> state()
    {
        auto stream = Ptr<hosting::MemoryStream>::adopt(new hosting::MemoryStream);
        EXPECT_EQ(component->getState(stream.get()), kResultOk);
        return stream->bytes();
    }
    // Hands back the result instead of checking it, so that each test decides what to expect.
    tresult restore(std::vector<std::uint8_t> bytes)
    {
        auto stream =
            Ptr<hosting::MemoryStream>::adopt(new hosting::MemoryStream(std::move(bytes)));
        return component->setState(stream.get());
    }

    std::string keyName(int key)
    {
        auto units = queryPtr<IUnitInfo>(controller);
        String128 name{};
        if (units->getProgramPitchName(TamselVstController::kKeyNamesListId, 0, int16(key), name) !=
            kResultOk)
            return "<none>";
        return utf16ToUtf8(name, 128);
    }

    /// The left channel of `frames` frames at 48 kHz, with one note held from the first frame.
    std::vector<float> play(int key, int frames)
    {
        auto processor = queryPtr<IAudioProcessor>(component);
        // The largest block is set to the whole length, because all frames are rendered in a
        // single process call.
        ProcessSetup setup{kRealtime, kSample32, frames, 48000.0};
        EXPECT_EQ(processor->setupProcessing(setup), kResultOk);
        // VST3 wants the setup before the activation, as it may not change while the component is
        // active.
        EXPECT_EQ(component->setActive(1), kResultOk);
        std::vector<float> left(static_cast<std::size_t>(frames)), right(left.size());
        float* channels[2] = {left.data(), right.data()};
        AudioBusBuffers bus{};
        // The bus refers to the two local vectors, which must stay alive until process returns.
        bus.numChannels = 2;
        bus.channelBuffers32 = channels;
        auto events = Ptr<hosting::EventList>::adopt(new hosting::EventList(4));
        Event on{};
        on.type = Event::kNoteOnEvent;
        // Channel 0, the key, no detuning, full velocity, no length and no note id. No note-off
        // follows, so the note is held to the end of the block.
        on.noteOn = {0, int16(key), 0.0f, 1.0f, 0, -1};
        events->addEvent(on);
        ProcessData data{};
        data.processMode = kOffline;
        data.symbolicSampleSize = kSample32;
        data.numSamples = frames;
        data.numOutputs = 1;
        data.outputs = &bus;
        data.inputEvents = events.get();
        EXPECT_EQ(processor->process(data), kResultOk);
        // Leaves the component inactive, so the next call of play may set it up again.
        component->setActive(0);
        return left;
    }
};

// A host's handler that hears when the key names change.
class UnitHandler final : public Object<IComponentHandler, IUnitHandler>
{
  public:
    tresult beginEdit(ParamID) override { return kResultOk; }
    tresult performEdit(ParamID, ParamValue) override { return kResultOk; }
    tresult endEdit(ParamID) override { return kResultOk; }
    tresult restartComponent(int32) override { return kResultOk; }
    tresult notifyUnitSelection(UnitID) override { return kResultOk; }
    // Keeps the calls in order, so that a test can check both how many there were and what they
    // named. The other callbacks just answer kResultOk.
    tresult notifyProgramListChange(ProgramListID listId, int32 programIndex) override
    {
        changes.emplace_back(listId, programIndex);
        return kResultOk;
    }
    std::vector<std::pair<ProgramListID, int32>> changes;
};

double frequencyOf(const std::vector<float>& samples, double rate)
{
    // Rising zero crossings, interpolated, after the first millisecond.
    std::vector<double> crossings;
    // At 48 kHz the search starts at frame 48, past the onset of the note. The bound i + 1 keeps
    // the second sample of each pair inside the vector, also when it is empty.
    for (std::size_t i = std::size_t(rate / 1000); i + 1 < samples.size(); ++i)
        if (samples[i] <= 0.0f && samples[i + 1] > 0.0f)
            crossings.push_back(double(i) + samples[i] / (samples[i] - samples[i + 1]));
    if (crossings.size() < 2)
        return 0.0;
    // N crossings span N - 1 periods. The 2000 frames used below hold about 18 periods at 440 Hz,
    // so the average rests on many of them.
    return rate * double(crossings.size() - 1) / (crossings.back() - crossings.front());
}

TEST(PluginImport, ConvertedPresetPlaysAtItsPitch)
{
    TempDir folder;
    fs::create_directories(folder.path("Samples"));
    folder.write("Samples/a440.wav", instrument_files_test::sineWav());
    const std::string xml = R"(<DecentSampler><groups volume="0dB"><group>
        <sample path="Samples/a440.wav" rootNote="69" loNote="60" hiNote="90"/>
        </group></groups></DecentSampler>)";
    const auto preset =
        folder.write("Sine.dspreset", audio_test::ByteVector(xml.begin(), xml.end()));

    Plugin plugin;
    ASSERT_TRUE(plugin.processor().loadInstrument(preset.string()));
    // The root key plays the sample as it is, at 440 Hz; key 81 is an octave higher and needs it
    // at double speed, 880 Hz.
    for (int key : {69, 81})
    {
        SCOPED_TRACE(key);
        const auto left = plugin.play(key, 2000);
        const double expected = 440.0 * std::pow(2.0, (key - 69) / 12.0);
        // Half a percent is 2.2 Hz at 440 and less than a tenth of a semitone, so a neighbouring
        // key cannot pass.
        EXPECT_NEAR(frequencyOf(left, 48000.0), expected, expected * 0.005);
        float peak = 0.0f;
        for (float s : left)
            peak = std::max(peak, std::abs(s));
        // A pitch could be measured on a very faint signal as well; this requires an audible one.
        EXPECT_GT(peak, 0.05f);
    }
    // The state names the preset itself.
    EXPECT_EQ(readStateRecord(plugin.state())->instrumentPath, preset.string());
    // A key outside the preset's range stays silent.
    const auto outside = plugin.play(40, 2000);
    // Exact zeros: nothing of the notes played before may carry over into this run.
    EXPECT_TRUE(std::all_of(outside.begin(), outside.end(), [](float s) { return s == 0.0f; }));
}

TEST(PluginImport, ControllerNamesTheKeysOfTheLoadedInstrument)
{
    TempDir folder;
    // Key 61 has no label, key 62 has an empty one, and keys 24 and 25 get theirs as keyswitches.
    // These are the cases that the queries below tell apart.
    const std::string sfz = "<control> label_key60=Low label_key62=\n"
                            "<region> sample=*sine lokey=60 hikey=62\n"
                            "<region> sample=*sine key=24 sw_last=24 sw_lokey=24 sw_hikey=25 "
                            "sw_label=Legato\n"
                            "<region> sample=*sine key=30 sw_last=25 sw_lokey=24 sw_hikey=25 "
                            "sw_label=Staccato\n";
    const auto file = folder.write("labels.sfz", audio_test::ByteVector(sfz.begin(), sfz.end()));
    Plugin plugin;
    auto handler = Ptr<UnitHandler>::adopt(new UnitHandler);
    // Set before the load, since the handler can record only changes that come after it.
    ASSERT_EQ(plugin.controller->setComponentHandler(handler.get()), kResultOk);
    EXPECT_EQ(plugin.keyName(60), "<none>"); // the built-in instrument has no labels
    ASSERT_TRUE(plugin.processor().loadInstrument(file.string()));
    EXPECT_EQ(plugin.keyName(60), "Low");
    // The host is told to ask for the names again.
    ASSERT_EQ(handler->changes.size(), 1u);
    // A program index of -1 means all programs of the list in VST3.
    EXPECT_EQ(handler->changes[0], std::make_pair(TamselVstController::kKeyNamesListId, int32(-1)));
    // A label that is missing and one that is empty look the same to the host: no name.
    EXPECT_EQ(plugin.keyName(61), "<none>");
    EXPECT_EQ(plugin.keyName(62), "<none>");
    EXPECT_EQ(plugin.keyName(25), "Staccato"); // a keyswitch only
    // The first number past the valid keys 0 to 127 is refused.
    EXPECT_EQ(plugin.keyName(128), "<none>");
    auto units = queryPtr<IUnitInfo>(plugin.controller);
    EXPECT_EQ(units->hasProgramPitchNames(TamselVstController::kKeyNamesListId, 0), kResultTrue);
    UnitInfo unit{};
    ASSERT_EQ(units->getUnitInfo(0, unit), kResultOk);
    // The unit names the list, which is how a host gets from the unit to the key names.
    EXPECT_EQ(unit.programListId, TamselVstController::kKeyNamesListId);

    // A load that fails names the keys of the instrument that goes on playing.
    instruments::test::startLogCapture();
    EXPECT_FALSE(plugin.processor().loadInstrument(folder.path("absent.sfz").string()));
    instruments::test::endLogCapture();
    EXPECT_EQ(plugin.keyName(60), "Low");
}

TEST(PluginImport, RestoredStateFindsFilesThatMoved)
{
    TempDir folders;
    // Has to stand before setSetting, so that the setting goes into the temporary configuration
    // folder.
    ScopedEnvironment xdg("XDG_CONFIG_HOME", folders.path("config").string());
    // The relative entry comes first on purpose of order: the search must get past it to reach the
    // absolute folder after the semicolon.
    ScopedEnvironment sfzPath("SFZ_PATH", "relative;" + folders.path("scales").string());
    fs::create_directories(folders.path("old/Keys"));
    fs::create_directories(folders.path("user/Keys"));
    fs::create_directories(folders.path("scales"));
    ASSERT_TRUE(setSetting("user_files_dir", folders.path("user").string()));
    const std::string sfz = "<region> sample=*sine\n";
    // A Scala file: a comment, the description, the count of two notes, then 600 cents and the
    // octave 2/1.
    const std::string scala = "! x.scl\nTwo steps\n2\n!\n600.0\n2/1\n";
    const auto oldInstrument =
        folders.write("old/Keys/piano.sfz", audio_test::ByteVector(sfz.begin(), sfz.end()));
    const auto oldScale =
        folders.write("old/Keys/tritone.scl", audio_test::ByteVector(scala.begin(), scala.end()));

    // Refers to the files at their old places and gives each other field a value of its own, so a
    // field lost in the round trip would show.
    PluginStateRecord saved;
    saved.instrumentPath = oldInstrument.string();
    saved.scalaPath = oldScale.string();
    saved.volume = -7.0f;
    saved.numVoices = 12;
    saved.tuningFrequency = 438.0f;
    saved.controllers = {{1, 0.25f}};

    // The files move: the instrument into the user files folder, the scale into SFZ_PATH.
    fs::rename(oldInstrument, folders.path("user/Keys/piano.sfz"));
    fs::rename(oldScale, folders.path("scales/tritone.scl"));
    // The index is shared by the whole process, so it must be told that files have moved; what it
    // gathered earlier may no longer hold.
    FileIndex::instance().markStale();

    Plugin plugin;
    instruments::test::startLogCapture();
    ASSERT_EQ(plugin.restore(writeStateRecord(saved)), kResultOk);
    const std::string log = instruments::test::endLogCapture();
    // Fixes the order as well: the instrument is looked for first, then the scale, each with one
    // line for the search and one for the result.
    EXPECT_EQ(log, "[Tamsel] searching for missing file: piano.sfz\n"
                   "[Tamsel] file found: " +
                       folders.path("user/Keys/piano.sfz").string() +
                       "\n"
                       "[Tamsel] searching for missing file: tritone.scl\n"
                       "[Tamsel] file found: " +
                       folders.path("scales/tritone.scl").string() + "\n");
    // Just the two paths may differ from what was saved, and the new state carries the places
    // where the files were found.
    PluginStateRecord expected = saved;
    expected.instrumentPath = folders.path("user/Keys/piano.sfz").string();
    expected.scalaPath = folders.path("scales/tritone.scl").string();
    EXPECT_EQ(readStateRecord(plugin.state()), expected);

    // A file found nowhere keeps its stored path, and the rest of the state still applies.
    PluginStateRecord lost = saved;
    lost.instrumentPath = folders.path("old/Keys/nowhere.sfz").string();
    // Without a scale path, the instrument is the one file that is missing.
    lost.scalaPath.clear();
    lost.volume = -2.0f;
    instruments::test::startLogCapture();
    plugin.restore(writeStateRecord(lost));
    const std::string lostLog = instruments::test::endLogCapture();
    // rfind with position 0 tests for a prefix, so further lines after the failed search are
    // allowed.
    EXPECT_EQ(lostLog.rfind("[Tamsel] searching for missing file: nowhere.sfz\n"
                            "[Tamsel] file not found: nowhere.sfz\n",
                            0),
              0u)
        << lostLog;
    EXPECT_FLOAT_EQ(readStateRecord(plugin.state())->volume, -2.0f);
    // The temporary folders are about to go, so what the index knows of them must not reach later
    // tests.
    FileIndex::instance().markStale();
}
} // namespace

namespace
{
TEST(PluginImport, ProcessorMakesTheUserFilesFolderOneLevelDeep)
{
    TempDir folders;
    // A new configuration folder has no user_files_dir yet, which makes the first plug-in fall
    // back to the default.
    ScopedEnvironment xdg("XDG_CONFIG_HOME", folders.path("config").string());
    {
        Plugin plugin; // no folder set: the default one, in the documents folder
    }
    EXPECT_TRUE(fs::is_directory(instrument_files_test::testHome() / "Documents/SFZ instruments"));

    ASSERT_TRUE(setSetting("user_files_dir", folders.path("mine").string()));
    {
        // The block ends the plug-in's life before the check; building it is enough to have the
        // folder made.
        Plugin plugin;
    }
    // Made because its parent, the temporary folder, already exists.
    EXPECT_TRUE(fs::is_directory(folders.path("mine")));

    // Two levels are missing here. Neither may be created, and checking for the upper one covers
    // both.
    ASSERT_TRUE(setSetting("user_files_dir", folders.path("deeper/still").string()));
    {
        Plugin plugin;
    }
    EXPECT_FALSE(fs::exists(folders.path("deeper")));
}
} // namespace
