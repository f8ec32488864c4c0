// The editor's VST3 view without a window: what the editor sends becomes parameter edits and
// processor messages, and what the controller and the processor's feed tell reaches the editor's
// receiver; end to end, a played note, the output level and a reply to the editor's query come
// back from a processing processor.
#include "plugin-core/EditorFeed.h"
#include "plugin-core/TamselParameters.h"
#include "plugin-core/TamselVstController.h"
#include "editor/TamselVstEditor.h"
#include "plugin-core/TamselVstIds.h"
#include "plugin-core/TamselVstProcessor.h"
#include "tamsel/messages/MessageCodec.h"
#include "vst3/hosting/EventList.h"
#include "vst3/hosting/HostApplication.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace
{
using namespace tamsel;
using namespace vst3;
namespace ids = EditorValueIds;

// Stands in for the processor on the controller's connection. Connecting and disconnecting do
// nothing, and each message is copied on arrival so a test can inspect it after the sender has
// dropped it.
struct RecordingPeer : Object<IConnectionPoint>
{
    struct Sent
    {
        std::string id;
        std::string data; // the "Data" or "File" attribute
    };
    std::vector<Sent> sent;
    tresult connect(IConnectionPoint*) override { return kResultOk; }
    tresult disconnect(IConnectionPoint*) override { return kResultOk; }
    tresult notify(IMessage* m) override
    {
        Sent s{m->getMessageID(), {}};
        const void* data = nullptr;
        uint32 size = 0;
        // Tries the "Data" attribute first and "File" only if that fails; a message with neither
        // is still recorded, with empty data. The size is passed to assign, so zero bytes inside a
        // packet survive.
        if (m->getAttributes()->getBinary(kAttributeData, data, size) == kResultOk ||
            m->getAttributes()->getBinary(kAttributeFile, data, size) == kResultOk)
            s.data.assign(static_cast<const char*>(data), size);
        sent.push_back(s);
        return kResultOk;
    }
};

// Records the host's side of parameter edits as text, in call order, so one vector comparison
// checks the id, the value and the absence of extra calls.
struct RecordingHandler : Object<IComponentHandler>
{
    std::vector<std::string> edits;
    tresult beginEdit(ParamID id) override
    {
        edits.push_back("begin " + std::to_string(id));
        return kResultOk;
    }
    tresult performEdit(ParamID id, ParamValue v) override
    {
        char text[64];
        // Four decimals make the normalized value comparable as text: 127/255 is recorded as
        // "perform 1 0.4980".
        std::snprintf(text, sizeof text, "perform %u %.4f", id, v);
        edits.emplace_back(text);
        return kResultOk;
    }
    tresult endEdit(ParamID id) override
    {
        edits.push_back("end " + std::to_string(id));
        return kResultOk;
    }
    tresult restartComponent(int32) override { return kResultOk; }
};

// Keeps just the latest value for each id, but all messages in the order they came.
struct RecordingReceiver : EditorController::Receiver
{
    std::map<EditorValueId, EditorValue> values;
    std::vector<std::string> messages;
    void receiveValue(EditorValueId id, const EditorValue& value) override { values[id] = value; }
    void receiveMessage(const char* path, const char* sig,
                        const sfz::MessageArgument* args) override
    {
        std::string m = std::string(path) + " " + sig;
        // Only a leading integer argument is written out, so a reply of 3 becomes "/num_regions i
        // 3". Other signatures are recorded without their arguments, and an empty one leaves a
        // trailing space.
        if (sig[0] == 'i')
            m += " " + std::to_string(args[0].i);
        messages.push_back(m);
    }
    // An id that never arrived gives NaN, which fails equality and ordering checks alike, so even
    // a test for "at least 0" proves that a value was received.
    float number(EditorValueId id) const
    {
        auto it = values.find(id);
        return it == values.end() ? std::nanf("") : it->second.getFloat();
    }
};

struct ViewFixture : ::testing::Test
{
    Ptr<IEditController> controllerPtr = Ptr<IEditController>::adopt(
        static_cast<IEditController*>(TamselVstController::createStereo()));
    // Refers to the object held by controllerPtr, so it must stay declared after that member,
    // since members are initialized in declaration order.
    TamselVstController& controller = static_cast<TamselVstController&>(*controllerPtr);
    Ptr<RecordingPeer> peer = Ptr<RecordingPeer>::adopt(new RecordingPeer);
    Ptr<RecordingHandler> handler = Ptr<RecordingHandler>::adopt(new RecordingHandler);
    Ptr<IPlugView> view;
    // The same object as view, under its concrete type and without a reference of its own; it
    // dangles once view is reset.
    TamselVstEditor* editorView{nullptr};
    RecordingReceiver receiver;

    // The factory has to be set before createView, which relies on it for the editor. The handler
    // and peer are in place before the editor is attached, so whatever it sends is recorded.
    ViewFixture()
    {
        TamselVstController::setViewFactory(&TamselVstEditor::create);
        controller.initialize(nullptr);
        controller.setComponentHandler(handler.get());
        controller.connect(peer.get());
        view = Ptr<IPlugView>::adopt(controller.createView(kEditorViewType));
        editorView = static_cast<TamselVstEditor*>(view.get());
        editorView->receiver = &receiver;
        controller.attachEditor(editorView);
    }
    ~ViewFixture() override
    {
        // Detached while the view still exists, so the controller is not left with a pointer to a
        // destroyed editor when it terminates.
        controller.detachEditor(editorView);
        view.reset();
        controller.terminate();
    }
};

TEST_F(ViewFixture, ValuesTheEditorSendsBecomeParameterEditsHeldToTheirRange)
{
    EXPECT_EQ(controller.createView("other"), nullptr);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeHWND), kResultFalse);
    ViewRect size{};
    ASSERT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.getWidth(), 775);
    EXPECT_EQ(size.getHeight(), 515);

    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        EditorValueId id;
        float value;
        const char* edit; // nullptr: no edit
    };
    // Values are plain and edits normalized. Polyphony spans 1 to 256, so 128 gives (128 - 1) /
    // 255 = 0.4980. Oversampling is an index over the factors 1, 2, 4 and 8: 4 is index 2 of 3, or
    // 0.6667, and 3 falls back to factor 2, or 0.3333. Infinities go to the ends of the range,
    // while NaN has no place in it and makes no edit. Controller 7 lands on parameter 1024 + 7 =
    // 1031.
    const Case cases[] = {
        {ids::Polyphony, 128, "perform 1 0.4980"},
        {ids::Oversampling, 4, "perform 2 0.6667"},
        {ids::Oversampling, 3, "perform 2 0.3333"},
        {ids::TuningFrequency, inf, "perform 5 1.0000"},
        {ids::TuningRootKey, -inf, "perform 4 0.0000"},
        {ids::TuningFrequency, std::nanf(""), nullptr},
        {ids::SustainCancelsRelease, 1, "perform 11 1.0000"},
        {ids::ControllerValue + 7, 0.5f, "perform 1031 0.5000"},
        {ids::Volume, 3, nullptr},
        {ids::OutputLevel, 1, nullptr},
        {ids::KeyValue + 60, 1, nullptr},
    };
    for (const auto& c : cases)
    {
        handler->edits.clear();
        // Sending a value makes a single performEdit. The begin and end around it come from
        // separate calls, checked further down.
        editorView->sendValue(c.id, c.value);
        if (c.edit)
            EXPECT_EQ(handler->edits, std::vector<std::string>{c.edit}) << c.id;
        else
            EXPECT_TRUE(handler->edits.empty()) << c.id;
    }
    // Text sent for a numeric id throws; it is not parsed, even when it spells a valid number.
    EXPECT_THROW(editorView->sendValue(ids::Polyphony, "64"), std::runtime_error);

    handler->edits.clear();
    // Only ids backed by a parameter may open a gesture with the host. Of these four, two do; a
    // file path, for one, has no parameter to edit.
    for (EditorValueId id :
         std::vector<EditorValueId>{ids::SampleQuality, ids::FreewheelingSampleQuality,
                                    ids::TuningFile, ids::ControllerValue + 1})
    {
        editorView->beginEdit(id);
        editorView->endEdit(id);
    }
    EXPECT_EQ(handler->edits,
              (std::vector<std::string>{"begin 7", "end 7", "begin 1025", "end 1025"}));
}

TEST_F(ViewFixture, FilesMidiAndPathMessagesGoToTheProcessorAndOversizedOnesAreDropped)
{
    editorView->sendValue(ids::InstrumentFile, "/tmp/a b.sfz");
    editorView->sendValue(ids::TuningFile, "/tmp/x.scl");
    const std::uint8_t noteOn[3] = {0x90, 60, 100};
    editorView->sendMidi(noteOn, 3);
    editorView->sendMessage("/num_regions", "", nullptr);
    // Longer than a message to the processor may be. Five sends are made here and four are
    // expected at the peer, so this one has to vanish without an error or a truncated packet.
    const std::string huge(9000, 'x');
    sfz::MessageArgument text{};
    text.s = huge.c_str();
    editorView->sendMessage("/big", "s", &text);
    // An assertion that stops the test, because the lines below index the first four entries.
    ASSERT_EQ(peer->sent.size(), 4u);
    EXPECT_EQ(peer->sent[0].id, kMessageLoadSfz);
    EXPECT_EQ(peer->sent[0].data, "/tmp/a b.sfz");
    EXPECT_EQ(peer->sent[1].id, kMessageLoadScala);
    EXPECT_EQ(peer->sent[2].id, kMessageMidi);
    EXPECT_EQ(peer->sent[2].data, std::string("\x90\x3c\x64", 3));
    EXPECT_EQ(peer->sent[3].id, kMessageOsc);
    // Storage for the decoded arguments; args is set by the call below and is valid only as long
    // as this buffer.
    std::vector<std::uint8_t> arguments(256);
    const char* path = nullptr;
    const char* sig = nullptr;
    const sfz::MessageArgument* args = nullptr;
    ASSERT_GT(sfz::oscExtractMessage(peer->sent[3].data.data(),
                                     std::uint32_t(peer->sent[3].data.size()), arguments.data(),
                                     256, &path, &sig, &args),
              0);
    EXPECT_STREQ(path, "/num_regions");
}

TEST_F(ViewFixture, ParameterChangesAndFeedUpdatesReachTheReceiverWhileItIsSet)
{
    // Parameters arrive normalized and the receiver gets plain values, the reverse of what the
    // editor sends: 1.0 becomes 256 voices, factor 8 and 16 outputs, while a controller value
    // passes through as 0.25.
    controller.setParamNormalized(kParamPolyphony, 1.0);
    controller.setParamNormalized(kParamOversampling, 1.0);
    controller.setParamNormalized(kParamController0 + 10, 0.25);
    controller.setParamNormalized(kParamOutputCount, 1.0);
    EXPECT_EQ(receiver.number(ids::Polyphony), 256.f);
    EXPECT_EQ(receiver.number(ids::Oversampling), 8.f) << "the editor hears the factor";
    EXPECT_EQ(receiver.number(ids::ControllerValue + 10), 0.25f);
    EXPECT_EQ(receiver.number(ids::OutputCount), 16.f);

    EditorFeed::Update update;
    update.notes = {{64, 0.5f}};
    update.channels = 2;
    update.levels = {0.1f, 0.2f};
    update.voices = 4;
    std::array<std::uint8_t, 64> packet{};
    sfz::MessageArgument n{};
    n.i = 3;
    const auto size = sfz::oscPrepareMessage(packet.data(), 64, "/num_regions", "i", &n);
    // Each reply is stored as a four-byte length in native byte order followed by the encoded
    // packet. The controller needs the length to find where the packet ends.
    update.replies.resize(4 + size);
    std::memcpy(update.replies.data(), &size, 4);
    std::memcpy(update.replies.data() + 4, packet.data(), size);
    auto message = Ptr<IMessage>::adopt(new hosting::Message);
    message->setMessageID(kMessageEditorUpdate);
    EditorFeed::writeUpdate(*message->getAttributes(), update);
    EXPECT_EQ(controller.notify(message.get()), kResultOk);
    EXPECT_EQ(receiver.number(ids::KeyValue + 64), 0.5f);
    EXPECT_EQ(receiver.number(ids::ActiveVoiceCount), 4.f);
    EXPECT_EQ(receiver.number(ids::OutputLevel + 1), 0.2f);
    EXPECT_EQ(receiver.messages, std::vector<std::string>{"/num_regions i 3"});
    // A level is also kept as the controller's own parameter value, not just passed to the editor.
    // The tolerance covers 0.2f widened to double.
    EXPECT_NEAR(controller.plainValue(kParamOutputLevel0 + 1), 0.2, 1e-6);

    receiver.values.clear();
    // With no receiver set, a parameter change and the same feed message again must both be
    // accepted and go nowhere.
    editorView->receiver = nullptr;
    controller.setParamNormalized(kParamPolyphony, 0.0);
    EXPECT_EQ(controller.notify(message.get()), kResultOk);
    EXPECT_TRUE(receiver.values.empty());
}

TEST(EditorViewWithProcessor, APlayedNoteItsLevelAndAReplyComeBackThroughThePoll)
{
    TamselVstController::setViewFactory(&TamselVstEditor::create);
    auto component =
        Ptr<IComponent>::adopt(static_cast<IComponent*>(TamselVstProcessor::createStereo()));
    ASSERT_EQ(component->initialize(nullptr), kResultOk);
    auto processor = queryPtr<IAudioProcessor>(component);
    // The host's order matters: bus activation and setup come while the component is inactive,
    // then setActive, then setProcessing. The block size of 256 matches the buffers and numSamples
    // below.
    component->activateBus(kAudio, kOutput, 0, 1);
    ProcessSetup setup{kRealtime, kSample32, 256, 48000.0};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(component->setActive(1), kResultOk);
    processor->setProcessing(1);
    auto controllerPtr = Ptr<IEditController>::adopt(
        static_cast<IEditController*>(TamselVstController::createStereo()));
    auto& controller = static_cast<TamselVstController&>(*controllerPtr);
    controller.initialize(nullptr);
    auto processorPoint = queryPtr<IConnectionPoint>(component);
    auto controllerPoint = queryPtr<IConnectionPoint>(controllerPtr);
    // Both directions are needed: the controller sends polls and editor messages one way, and the
    // processor returns its description and feed the other.
    controllerPoint->connect(processorPoint.get());
    processorPoint->connect(controllerPoint.get());
    ASSERT_FALSE(controller.descriptionBlob().empty())
        << "the processor describes its instrument on connection";

    auto view = Ptr<IPlugView>::adopt(controller.createView(kEditorViewType));
    auto* editorView = static_cast<TamselVstEditor*>(view.get());
    RecordingReceiver receiver;
    editorView->receiver = &receiver;
    controller.attachEditor(editorView);
    // The description arrived on connection, before this editor existed, so it is handed over by
    // hand.
    editorView->descriptionChanged(controller.descriptionBlob());
    EXPECT_GE(receiver.number(ids::RegionCount), 1.f);
    ASSERT_TRUE(controller.sendToProcessor(kMessageEditorPoll, nullptr)); // opens the feed

    std::vector<float> left(256), right(256);
    float* channels[2] = {left.data(), right.data()};
    AudioBusBuffers bus{};
    bus.numChannels = 2;
    bus.channelBuffers32 = channels;
    auto events = Ptr<hosting::EventList>::adopt(new hosting::EventList(8));
    Event e{};
    e.type = Event::kNoteOnEvent;
    // Channel 0, key 60, no detune, velocity 0.75, no length, and -1 for no note id. The velocity
    // is what comes back as the key's value.
    e.noteOn = {0, 60, 0.0f, 0.75f, 0, -1};
    events->addEvent(e);
    // Queued before the blocks run, so the reply is ready to be collected by the poll after them.
    editorView->sendMessage("/num_regions", "", nullptr);
    for (int block = 0; block < 4; ++block)
    {
        ProcessData data{};
        data.processMode = kRealtime;
        data.symbolicSampleSize = kSample32;
        data.numSamples = 256;
        data.numOutputs = 1;
        data.outputs = &bus;
        // The note is passed with the first block only; giving the list to every block would start
        // it four times.
        data.inputEvents = block == 0 ? events.get() : nullptr;
        ASSERT_EQ(processor->process(data), kResultOk);
    }
    // The feed reaches the receiver during this call, so the checks can follow directly. It has to
    // come after the blocks, which produce the note, level and reply it collects.
    ASSERT_TRUE(controller.sendToProcessor(kMessageEditorPoll, nullptr));
    EXPECT_EQ(receiver.number(ids::KeyValue + 60), 0.75f);
    EXPECT_GT(receiver.number(ids::OutputLevel + 0), 0.0f);
    EXPECT_GE(receiver.number(ids::ActiveVoiceCount), 0.0f);
    bool replied = false;
    for (const auto& m : receiver.messages)
        replied |= m.rfind("/num_regions i", 0) == 0;
    EXPECT_TRUE(replied);

    // An instrument's pictures are named relative to its folder; the editor is given their
    // whole paths.
    const auto folder = std::filesystem::temp_directory_path() /
                        ("tamsel-view-images-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "art");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the instrument is loaded. The pictures themselves are never created; only their paths
    // are checked.
    std::ofstream(folder / "Pictured.sfz")
        << "<control> image=art/back.png image_controls=front.png\n<region> sample=*sine\n";
    editorView->sendValue(ids::InstrumentFile, (folder / "Pictured.sfz").string());
    // Relies on the load and the new description having reached the controller by the time
    // sendValue returns.
    editorView->descriptionChanged(controller.descriptionBlob());
    // Looks the id up before indexing, since operator[] would insert an empty value; "none" then
    // makes a missing path readable in a failure.
    const auto text = [&](EditorValueId id)
    { return receiver.values.count(id) ? receiver.values[id].getString() : std::string("none"); };
    EXPECT_EQ(text(ids::BackgroundImage), (folder / "art" / "back.png").string());
    EXPECT_EQ(text(ids::ControlsImage), (folder / "front.png").string());
    std::filesystem::remove_all(folder);

    // Undoes the setup in reverse: editor first, then the connection in both directions, then
    // processing, activation and finally both components.
    controller.detachEditor(editorView);
    view.reset();
    controllerPoint->disconnect(processorPoint.get());
    processorPoint->disconnect(controllerPoint.get());
    processor->setProcessing(0);
    component->setActive(0);
    component->terminate();
    controller.terminate();
}
} // namespace
