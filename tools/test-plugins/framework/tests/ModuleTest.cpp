// Loads the built framework-test-synth module the way hosts do and plays a note through each
// of its two faces.

#include <clap/clap.h>
#include <vst3/Vst3.h>
#include <vst3/helpers/Ptr.h>
#include <vst3/hosting/EventList.h>
#include <vst3/hosting/MemoryStream.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

// Opens a plug-in module, fetches its exported entry points and takes one instance from creation
// to teardown, once through CLAP and once through VST3. Both tests send note 69 at frame 100 of a
// 512-frame block, then check for silence before it, sound after it and equal channels. The VST3
// test also compares the saved state with an exact string. Library unloads the module in its
// destructor, so it is declared first in each test, and whatever came from the module must be
// released before it goes. The other helpers measure the output and stand in for the CLAP host.
struct Library
{
    void* handle = nullptr;
    // RTLD_NOW resolves symbols at load, so an unresolved function makes this fail here and not in
    // the middle of a test. RTLD_LOCAL keeps the module's symbols from serving libraries loaded
    // later.
    explicit Library(const char* path) : handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
    ~Library()
    {
        // The handle is null when loading failed, and then there is nothing to close.
        if (handle != nullptr)
            dlclose(handle);
    }
    template <typename T> T symbol(const char* name) const
    {
        // dlsym gives null for a missing name, which the tests check. The caller must choose a T
        // that matches the export, as nothing verifies the cast.
        return reinterpret_cast<T>(dlsym(handle, name));
    }
};

float peak(const std::vector<float>& samples)
{
    float p = 0.0f;
    // Absolute values make negative swings count too; an empty vector gives 0.
    for (const float s : samples)
        p = std::max(p, std::fabs(s));
    return p;
}

// The smallest usable host: it offers no extensions and ignores requests for restart, processing
// and callbacks. It is global because a plug-in may keep the pointer for as long as it lives.
const clap_host_t kHost{CLAP_VERSION_INIT,
                        nullptr,
                        "module test",
                        "tests",
                        nullptr,
                        "1.0",
                        [](const clap_host_t*, const char*) -> const void* { return nullptr; },
                        [](const clap_host_t*) {},
                        [](const clap_host_t*) {},
                        [](const clap_host_t*) {}};

struct OneEvent
{
    clap_event_note_t note;
    // The list's context points back to this object, so a copy would still refer to the original.
    // The index is ignored because the count is always 1.
    clap_input_events_t list{
        this, [](const clap_input_events_t*) -> uint32_t { return 1; },
        [](const clap_input_events_t* l, uint32_t) -> const clap_event_header_t*
        { return &static_cast<OneEvent*>(l->ctx)->note.header; }};
};

} // namespace

TEST(FrameworkTestSynth, ClapEntryPlaysANote)
{
    Library library(FRAMEWORK_TEST_SYNTH_CLAP);
    ASSERT_NE(library.handle, nullptr) << dlerror();
    const auto* entry = library.symbol<const clap_plugin_entry_t*>("clap_entry");
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->init(FRAMEWORK_TEST_SYNTH_CLAP));
    // An unknown factory id must give null and not the plug-in factory.
    EXPECT_EQ(entry->get_factory("clap.other-factory"), nullptr);
    const auto* factory =
        static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    ASSERT_NE(factory, nullptr);
    ASSERT_EQ(factory->get_plugin_count(factory), 1u);
    const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, 0);
    EXPECT_STREQ(d->name, "Framework Test Synth");

    const clap_plugin_t* plugin = factory->create_plugin(factory, &kHost, d->id);
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(plugin->init(plugin));
    // Allows blocks of 1 to 512 frames; the block below uses the maximum.
    ASSERT_TRUE(plugin->activate(plugin, 48000.0, 1, 512));
    ASSERT_TRUE(plugin->start_processing(plugin));

    // Filled with 1.0 so that the silence check passes only if the plug-in really writes zeros.
    std::vector<float> left(512, 1.0f), right(512, 1.0f);
    float* channels[2] = {left.data(), right.data()};
    clap_audio_buffer_t out{channels, nullptr, 2, 0, 0};
    // Note-on at frame 100 with no note id (-1), port 0, channel 0, key 69 and full velocity.
    OneEvent event{
        {{sizeof(clap_event_note_t), 100, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_ON, 0},
         -1,
         0,
         0,
         69,
         1.0}};
    clap_output_events_t outEvents{
        nullptr, [](const clap_output_events_t*, const clap_event_header_t*) { return false; }};
    // No steady time (-1), no transport, no audio inputs and one stereo output.
    clap_process_t process{-1, 512, nullptr, nullptr, &out, 0, 1, &event.list, &outEvents};
    EXPECT_EQ(plugin->process(plugin, &process), CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
    // The synth clears its buffer before adding voices, so the frames ahead of the note are
    // exactly zero.
    EXPECT_EQ(peak(std::vector<float>(left.begin(), left.begin() + 100)), 0.0f);
    // Default gain 0.5 times 0.2 at full velocity peaks near 0.1, twice this limit. The 412 frames
    // left hold more than three periods of 440 Hz at 48000 Hz, so the peak is reached.
    EXPECT_GT(peak(left), 0.05f);
    EXPECT_EQ(left, right);

    // Teardown mirrors setup: stop, deactivate, destroy, and only then deinit the entry.
    plugin->stop_processing(plugin);
    plugin->deactivate(plugin);
    plugin->destroy(plugin);
    entry->deinit();
}

TEST(FrameworkTestSynth, Vst3EntriesPlayANoteAndSaveState)
{
    Library library(FRAMEWORK_TEST_SYNTH_VST3);
    ASSERT_NE(library.handle, nullptr) << dlerror();
    for (const char* name : {"InitDll", "ExitDll", "ModuleExit"})
        EXPECT_NE(library.symbol<void*>(name), nullptr) << name;
    const auto moduleEntry = library.symbol<vst3::ModuleEntryFunc>("ModuleEntry");
    const auto moduleExit = library.symbol<vst3::ModuleExitFunc>("ModuleExit");
    const auto getFactory = library.symbol<vst3::GetFactoryProc>("GetPluginFactory");
    ASSERT_NE(moduleEntry, nullptr);
    ASSERT_NE(getFactory, nullptr);
    ASSERT_TRUE(moduleEntry(library.handle));
    {
        // The smart pointers live in this inner block so that they are gone before moduleExit runs
        // and the library is closed.
        auto factory = vst3::Ptr<vst3::IPluginFactory>::adopt(getFactory());
        ASSERT_TRUE(factory);
        vst3::PClassInfo info{};
        ASSERT_EQ(factory->getClassInfo(0, &info), vst3::kResultOk);
        void* obj = nullptr;
        ASSERT_EQ(factory->createInstance(info.cid, vst3::IComponent::iid, &obj), vst3::kResultOk);
        // The instance was requested by the IComponent id, so the untyped pointer holds an
        // IComponent and the cast is valid.
        auto component = vst3::Ptr<vst3::IComponent>::adopt(static_cast<vst3::IComponent*>(obj));
        ASSERT_EQ(component->initialize(nullptr), vst3::kResultOk);
        auto processor = vst3::queryPtr<vst3::IAudioProcessor>(component);
        ASSERT_TRUE(processor);
        // Rate and block size are set before setActive, as VST3 requires.
        vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, 512, 48000.0};
        ASSERT_EQ(processor->setupProcessing(setup), vst3::kResultOk);
        ASSERT_EQ(component->setActive(1), vst3::kResultOk);
        ASSERT_EQ(processor->setProcessing(1), vst3::kResultOk);

        auto events = vst3::Ptr<vst3::hosting::EventList>::adopt(new vst3::hosting::EventList(4));
        vst3::Event on{};
        on.type = vst3::Event::kNoteOnEvent;
        on.sampleOffset = 100;
        // Channel 0, pitch 69, no detuning, full velocity, no length and no note id, matching the
        // CLAP test.
        on.noteOn = {0, 69, 0.0f, 1.0f, 0, -1};
        events->addEvent(on);
        std::vector<float> left(512, 1.0f), right(512, 1.0f);
        float* channels[2] = {left.data(), right.data()};
        vst3::AudioBusBuffers out{};
        out.numChannels = 2;
        out.channelBuffers32 = channels;
        vst3::ProcessData data{};
        data.symbolicSampleSize = vst3::kSample32;
        data.numSamples = 512;
        data.numOutputs = 1;
        data.outputs = &out;
        // A plain pointer: the events object must outlive the process call.
        data.inputEvents = events.get();
        EXPECT_EQ(processor->process(data), vst3::kResultOk);
        EXPECT_EQ(peak(std::vector<float>(left.begin(), left.begin() + 100)), 0.0f);
        EXPECT_GT(peak(left), 0.05f);
        EXPECT_EQ(left, right);

        auto stream =
            vst3::Ptr<vst3::hosting::MemoryStream>::adopt(new vst3::hosting::MemoryStream());
        ASSERT_EQ(component->getState(stream.get()), vst3::kResultOk);
        // No parameter was changed, so the defaults appear: gain 0.5 and octave false. The
        // comparison is exact, so a new version, parameter id, default or key order needs a
        // matching edit here.
        EXPECT_EQ(std::string(stream->bytes().begin(), stream->bytes().end()),
                  "{\"version\":\"0.9.0\",\"params\":{\"gain\":{\"f32\":0.5},\"octave\":{\"bool\":"
                  "false}},\"fields\":{}}");

        // Processing stops before deactivation, and terminate comes last, the reverse of setup.
        ASSERT_EQ(processor->setProcessing(0), vst3::kResultOk);
        ASSERT_EQ(component->setActive(0), vst3::kResultOk);
        ASSERT_EQ(component->terminate(), vst3::kResultOk);
    }
    EXPECT_TRUE(moduleExit());
}
