// The processor and controller as a host sees their state: a restored state comes back as it
// was saved; damaged states are refused and leave the previous one in force; the editor-side
// load message changes the instrument path the state records.
#include "plugin-core/PluginStateRecord.h"
#include "StateBytes.h"
#include "plugin-core/TamselParameters.h"
#include "plugin-core/TamselVstController.h"
#include "plugin-core/TamselVstIds.h"
#include "plugin-core/TamselVstProcessor.h"
#include "vst3/helpers/Ptr.h"
#include "vst3/hosting/HostApplication.h"
#include "vst3/hosting/MemoryStream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace
{
namespace fs = std::filesystem;
using namespace tamsel;
using vst3::Ptr;
using vst3::hosting::MemoryStream;

// Owns a uniquely named folder under the system temporary directory and removes it with its
// contents on destruction. The tests declare it before the processor or controller, so it is
// destroyed after them and its files exist for as long as they do.
struct TempFolder
{
    // The random number keeps test processes running side by side out of each other's folder. This
    // initialiser runs before the constructor body, so create_directories already sees the
    // finished name.
    fs::path path =
        fs::temp_directory_path() / ("tamsel-plugin-" + std::to_string(std::random_device{}()));
    TempFolder() { fs::create_directories(path); }
    ~TempFolder() { fs::remove_all(path); }

    fs::path write(const std::string& name, const std::string& text) const
    {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file. The returned path therefore names a complete file that can be opened at once.
        std::ofstream(path / name) << text;
        return path / name;
    }
};

// Builds the multi or the stereo variant and initialises it with a small host object. The caller
// gets a component that is ready for state calls and ends it with terminate().
Ptr<vst3::IComponent> makeProcessor(bool multi)
{
    auto* made = multi ? TamselVstProcessor::createMulti() : TamselVstProcessor::createStereo();
    // The cast picks the IComponent base before the pointer is wrapped, so the wrapper holds the
    // address of that interface.
    auto component = Ptr<vst3::IComponent>::adopt(static_cast<vst3::IComponent*>(made));
    auto host =
        Ptr<vst3::hosting::HostApplication>::adopt(new vst3::hosting::HostApplication("tests"));
    // EXPECT is needed here because the ASSERT macros return without a value and do not compile in
    // a function that returns one.
    EXPECT_EQ(component->initialize(host.get()), vst3::kResultOk);
    return component;
}

// Saves into a fresh stream, so the bytes are exactly what this one getState call wrote and two
// results can be compared whole.
std::vector<std::uint8_t> stateOf(vst3::IComponent& component)
{
    auto stream = Ptr<MemoryStream>::adopt(new MemoryStream);
    EXPECT_EQ(component.getState(stream.get()), vst3::kResultOk);
    return stream->bytes();
}

// Takes the bytes by value so they can be moved into the stream while the caller's vector stays
// usable for later comparisons. The result code is handed back unchecked because callers expect
// success for some records and refusal for others.
vst3::tresult restore(vst3::IComponent& component, std::vector<std::uint8_t> bytes)
{
    auto stream = Ptr<MemoryStream>::adopt(new MemoryStream(std::move(bytes)));
    return component.setState(stream.get());
}

// Apart from the scale path and the last keyswitch, the fields set here differ from the defaults,
// so a restore that drops one of them shows up when the state is compared.
PluginStateRecord aRecord(const fs::path& instrument)
{
    PluginStateRecord r;
    r.instrumentPath = instrument.string();
    r.volume = -3.0f;
    r.numVoices = 32;
    r.oversampling = 2;
    r.preloadSize = 16384;
    r.scalaRootKey = 62;
    r.tuningFrequency = 432.0f;
    r.stretchTuning = 0.5f;
    r.sampleQuality = 5;
    r.oscillatorQuality = 3;
    r.freewheelingSampleQuality = 8;
    r.freewheelingOscillatorQuality = 2;
    r.sustainCancelsRelease = true;
    // The controller numbers must rise: a record with 64 before 1 would be refused when read.
    r.controllers = {{1, 0.75f}, {64, 1.0f}};
    return r;
}

// Derives seven bad records from one good one, each from its own copy, so the damages do not add
// up. The input must hold at least eight bytes, because the path length is overwritten in place.
std::vector<std::vector<std::uint8_t>> damagedVersionsOf(const std::vector<std::uint8_t>& good)
{
    std::vector<std::vector<std::uint8_t>> damaged;
    damaged.emplace_back(); // empty
    damaged.emplace_back(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2));
    damaged.emplace_back(good.begin(), good.end() - 1);
    auto longer = good;
    longer.push_back(0);
    damaged.push_back(longer);
    auto huge = good;
    // Bytes 0 to 3 hold the version and bytes 4 to 7 the length of the instrument path, low byte
    // first. Four times 0xFF announces 4294967295 bytes that are not there.
    huge[4] = huge[5] = huge[6] = huge[7] = 0xFF; // instrument path of 4 GiB
    damaged.push_back(huge);
    auto version = good;
    // The low byte of the version comes first, so this single write turns version 5 into 4.
    version[0] = 4;
    damaged.push_back(version);
    // Far beyond the largest record.
    damaged.emplace_back(PluginStateRecord::kMaxBytes + 1, std::uint8_t(0));
    return damaged;
}

TEST(ProcessorState, StartsWithTheBuiltInInstrumentAndDefaults)
{
    for (bool multi : {false, true})
    {
        auto processor = makeProcessor(multi);
        const auto record = readStateRecord(stateOf(*processor));
        // The record is dereferenced on the next line, so an unreadable state has to end the test
        // here.
        ASSERT_TRUE(record);
        EXPECT_EQ(*record, PluginStateRecord{});
        processor->terminate();
    }
}

// Restores one good state and then offers the damaged ones to the same processor in turn. The
// saved bytes are compared after each refusal, so a restore that applied some fields before
// noticing the damage would fail.
TEST(ProcessorState, ComesBackAsRestoredAndRefusesDamagedStatesKeepingThePrevious)
{
    TempFolder folder;
    // The instrument plays a built-in generator, so the test needs no audio file on disk.
    const auto instrument = folder.write("sine.sfz", "<region> sample=*sine\n");
    const auto good = writeStateRecord(aRecord(instrument));
    for (bool multi : {false, true})
    {
        SCOPED_TRACE(multi ? "multi" : "stereo");
        auto processor = makeProcessor(multi);
        ASSERT_EQ(restore(*processor, good), vst3::kResultOk);
        EXPECT_EQ(stateOf(*processor), good);
        for (const auto& bytes : damagedVersionsOf(good))
        {
            EXPECT_EQ(restore(*processor, bytes), vst3::kResultFalse) << bytes.size() << " bytes";
            EXPECT_EQ(stateOf(*processor), good) << bytes.size() << " bytes";
        }
        processor->terminate();
    }
}

// Feeds the record straight to the controller, without a processor. The instrument path names a
// file that is not created, and the state is still expected to be accepted.
TEST(ControllerState, FollowsTheProcessorsStateAndIgnoresDamagedOnes)
{
    TempFolder folder;
    const auto good = writeStateRecord(aRecord(folder.path / "any.sfz"));
    auto controller = Ptr<vst3::IEditController>::adopt(
        static_cast<vst3::IEditController*>(TamselVstController::createStereo()));
    ASSERT_EQ(controller->initialize(nullptr), vst3::kResultOk);
    auto stream = Ptr<MemoryStream>::adopt(new MemoryStream(good));
    ASSERT_EQ(controller->setComponentState(stream.get()), vst3::kResultOk);
    // Converts the normalized value back to plain units, so the expectations below can mostly use
    // the numbers of the record.
    auto plain = [&](vst3::ParamID id)
    { return controller->normalizedParamToPlain(id, controller->getParamNormalized(id)); };
    EXPECT_DOUBLE_EQ(plain(kParamVolume), -3.0);
    EXPECT_DOUBLE_EQ(plain(kParamPolyphony), 32.0);
    EXPECT_DOUBLE_EQ(plain(kParamOversampling), 1.0); // factor 2
    EXPECT_DOUBLE_EQ(plain(kParamPreloadSize), 16384.0);
    EXPECT_DOUBLE_EQ(plain(kParamTuningFrequency), 432.0);
    EXPECT_DOUBLE_EQ(plain(kParamSustainCancelsRelease), 1.0);
    // Controller parameters follow one another from kParamController0, so adding 1 addresses
    // controller 1.
    EXPECT_DOUBLE_EQ(plain(kParamController0 + 1), 0.75);
    // The record has no entry for controller 7, which must then show 100/127, about 0.787, and not
    // zero. The tolerance allows for rounding in the conversions.
    EXPECT_NEAR(plain(kParamController0 + 7), 100.0 / 127.0, 1e-6);

    for (const auto& bytes : damagedVersionsOf(good))
    {
        auto damaged = Ptr<MemoryStream>::adopt(new MemoryStream(bytes));
        EXPECT_EQ(controller->setComponentState(damaged.get()), vst3::kResultFalse);
        // Polyphony is a useful probe because 32 differs from the default of 64: a controller that
        // fell back to defaults on a damaged state would be noticed.
        EXPECT_DOUBLE_EQ(plain(kParamPolyphony), 32.0);
    }
}
} // namespace

namespace
{
// Makes a message with a single binary attribute. The length is passed along with the data, so
// zero bytes inside the text arrive too.
Ptr<vst3::IMessage> message(const char* id, const char* attribute, const std::string& bytes)
{
    auto m = Ptr<vst3::IMessage>::adopt(new vst3::hosting::Message);
    m->setMessageID(id);
    m->getAttributes()->setBinary(attribute, bytes.data(), vst3::uint32(bytes.size()));
    return m;
}

// Reads the path through the saved state, the same way a host would get it. The fallback text
// matches none of the expected paths, so an unreadable state fails the comparison without
// dereferencing an empty result.
std::string instrumentPathOf(vst3::IComponent& component)
{
    const auto record = readStateRecord(stateOf(component));
    return record ? record->instrumentPath : "(no state)";
}

// Sends the messages to one processor in sequence. The order matters: the refusals are checked
// against the instrument loaded first, and the failed scale against the one loaded just before it.
TEST(ProcessorMessages, LoadAnInstrumentFromTheEditorSideAndRefuseUnusableOnes)
{
    TempFolder folder;
    const auto instrument = folder.write("picked.sfz", "<region> sample=*saw\n");
    auto processor = makeProcessor(false);
    auto point = vst3::queryPtr<vst3::IConnectionPoint>(processor);
    ASSERT_TRUE(point);

    EXPECT_EQ(point->notify(message(kMessageLoadSfz, kAttributeFile, instrument.string()).get()),
              vst3::kResultOk);
    EXPECT_EQ(instrumentPathOf(*processor), instrument.string());

    // A message without a path, and one of another kind, change nothing.
    EXPECT_EQ(point->notify(message(kMessageLoadSfz, "Other", instrument.string()).get()),
              vst3::kResultFalse);
    EXPECT_EQ(point->notify(message("Unknown", kAttributeFile, "x.sfz").get()), vst3::kResultFalse);
    // Paths the host state could not hold are refused before anything loads.
    EXPECT_EQ(
        point->notify(message(kMessageLoadSfz, kAttributeFile, std::string("a.sfz\0b", 7)).get()),
        vst3::kResultFalse);
    // One byte above the limit is the shortest path that is too long.
    EXPECT_EQ(point->notify(message(kMessageLoadSfz, kAttributeFile,
                                    std::string(PluginStateRecord::kMaxPathBytes + 1, 'a'))
                                .get()),
              vst3::kResultFalse);
    EXPECT_EQ(point->notify(message(kMessageLoadScala, kAttributeFile, "").get()),
              vst3::kResultFalse);
    EXPECT_EQ(instrumentPathOf(*processor), instrument.string());

    // A scale that loads is named by the state; one that does not leaves the previous in force.
    const auto scale = folder.write("fifths.scl", "! fifths.scl\nfifths\n2\n3/2\n2/1\n");
    // The scale file holds a comment line, a description, the note count 2 and the two ratios 3/2
    // and 2/1.
    EXPECT_EQ(point->notify(message(kMessageLoadScala, kAttributeFile, scale.string()).get()),
              vst3::kResultOk);
    // This path is built but no file is written there, so the load fails on a path that is
    // otherwise well formed.
    const auto missing = (folder.path / "missing.scl").string();
    EXPECT_EQ(point->notify(message(kMessageLoadScala, kAttributeFile, missing).get()),
              vst3::kResultFalse);
    // The state is read after the failed load, so finding the first scale in it shows that the
    // failure did not clear or replace it.
    const auto record = readStateRecord(stateOf(*processor));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->scalaPath, scale.string());

    // Editor messages for the audio thread: empty and oversized ones are refused at the door.
    EXPECT_EQ(point->notify(message(kMessageMidi, kAttributeData, "\x90\x3c\x64").get()),
              vst3::kResultOk);
    // The accepted message above carries a three-byte note-on for key 60 at velocity 100; this one
    // has no bytes at all.
    EXPECT_EQ(point->notify(message(kMessageMidi, kAttributeData, "").get()), vst3::kResultFalse);
    EXPECT_EQ(point->notify(message(kMessageOsc, kAttributeData, std::string(9000, 'a')).get()),
              vst3::kResultFalse);
    processor->terminate();
}
} // namespace
