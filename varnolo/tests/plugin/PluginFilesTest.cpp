// The built plug-in files loaded as a host loads them: identity, a played note, and the state
// streams (CLAP: an 8-byte little-endian length, then the JSON; VST3: the JSON alone). What a
// VST3 host keeps in its projects stays as the first VST3 build had it: the class id, the
// parameter ids with their order and descriptions, the controller mapping and the state (one
// that build saved, in fixtures/, loads and saves again byte for byte).

#include <clap/clap.h>
#include <vst3/Vst3.h>
#include <vst3/helpers/Ptr.h>
#include <vst3/helpers/Strings.h>
#include <vst3/hosting/MemoryStream.h>

#include "test_support/Vst3StateVerdicts.h"
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace
{

// Exact text of an untouched instance's state, keys in alphabetical order. Both file tests compare
// saved bytes with it and then edit one value by searching for its literal key and value. If
// spacing or number format here stops matching those searches, find returns npos and replace
// throws std::out_of_range.
const std::string kDefaultState =
    R"({"version":"0.9.0","params":{"mlp":{"bool":false},"noise_enable":{"bool":false},"noise_gain":{"f32":1.0},)"
    R"("speaker":{"f32":0.0},"trem_depth":{"f32":0.5},"volume":{"f32":0.8}},"fields":{}})";
// The escapes are the three UTF-8 bytes of an em dash, spelled out so the comparison does not
// depend on the source encoding. The blank after \x94 matters: a hex escape takes in every hex
// digit that follows, and the next word starts with one.
const std::string kDescriptionEnd = "electric piano \xE2\x80\x94 analog circuit simulation";

// Keeps a shared library open for as long as the object lives. Pointers obtained through symbol,
// and objects whose code is in the library, must not be used after it is destroyed.
struct Library
{
    void* handle;
    // RTLD_NOW resolves undefined functions at once, so a missing dependency fails here and not in
    // the middle of a test. RTLD_LOCAL keeps this plug-in's symbols from satisfying lookups by
    // libraries loaded later.
    explicit Library(const char* path) : handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
    ~Library()
    {
        if (handle)
            dlclose(handle);
    }
    // T must be the full pointer type of the exported function or object, since nothing checks it
    // against the export. A name the library lacks gives null, which callers test before use.
    template <class T> T symbol(const char* name) const
    {
        return reinterpret_cast<T>(dlsym(handle, name));
    }
};

// Builds the expected CLAP stream: the size as eight bytes, lowest first, then the text. A text of
// 300 bytes (0x12C) starts with 2C 01 and six zero bytes. The size is widened to 64 bits before
// shifting because the last shift is by 56, which would be undefined on a 32-bit size_t.
std::string lengthPrefixed(const std::string& json)
{
    std::string bytes(8, '\0');
    for (int i = 0; i < 8; ++i)
        bytes[size_t(i)] = char(uint64_t(json.size()) >> (8 * i));
    return bytes + json;
}

// The smallest host a plug-in can be created with. It offers no extensions, and its restart,
// process and callback requests do nothing, but they are real functions, so a plug-in may call
// them. It has static storage and so outlives the plug-in that keeps a pointer to it.
const clap_host_t kHost{CLAP_VERSION_INIT,
                        nullptr,
                        "varnolo tests",
                        "tests",
                        nullptr,
                        "1.0",
                        [](const clap_host_t*, const char*) -> const void* { return nullptr; },
                        [](const clap_host_t*) {},
                        [](const clap_host_t*) {},
                        [](const clap_host_t*) {}};

// Hosts may move state bytes in small pieces; these streams do, three bytes at a time.
struct ClapOut
{
    std::string bytes;
    // The context is this object's own address, so a copy's stream would still append to the
    // original. Use the object where it was declared.
    clap_ostream_t stream{this,
                          [](const clap_ostream_t* s, const void* data, uint64_t size) -> int64_t
                          {
                              // A writer that ignores the returned count loses data: offered eight
                              // bytes, this takes three, and the writer must offer the other five
                              // again, as three and then two.
                              const uint64_t n = std::min<uint64_t>(size, 3);
                              static_cast<ClapOut*>(s->ctx)->bytes.append(
                                  static_cast<const char*>(data), n);
                              return int64_t(n);
                          }};
};

// Only the bytes are given when one is made; the position and the stream keep their initialisers,
// with the context pointing at the object itself.
struct ClapIn
{
    std::string bytes;
    size_t pos = 0;
    clap_istream_t stream{
        this,
        [](const clap_istream_t* s, void* data, uint64_t size) -> int64_t
        {
            auto* self = static_cast<ClapIn*>(s->ctx);
            // The smallest of what was asked, three, and what is left. Since pos grows only by
            // this amount, it cannot pass the end and the subtraction cannot wrap. With everything
            // read the result is 0, which CLAP defines as end of stream, so a reader that loops
            // until done stops there.
            const uint64_t n = std::min<uint64_t>({size, 3, self->bytes.size() - self->pos});
            std::memcpy(data, self->bytes.data() + self->pos, n);
            self->pos += n;
            return int64_t(n);
        }};
};

// The module's one class, created and initialised as a host does, with the module entered for
// as long as it lives.
struct Vst3Piano
{
    // Declared first and so destroyed last: the library is closed only after the destructor body
    // has released everything whose code lives in it.
    Library library{VARNOLO_VST3_FILE};
    vst3::Ptr<vst3::IPluginFactory> factory;
    vst3::Ptr<vst3::IComponent> component;
    vst3::Ptr<vst3::IEditController> controller;

    // A constructor cannot use gtest's ASSERT macros, so each failed step leaves the pointers
    // after it empty. Tests must check component and controller before calling save or load.
    Vst3Piano()
    {
        const auto moduleEntry = library.symbol<vst3::ModuleEntryFunc>("ModuleEntry");
        const auto getFactory = library.symbol<vst3::GetFactoryProc>("GetPluginFactory");
        if (!moduleEntry || !getFactory || !moduleEntry(library.handle))
            return;
        factory = vst3::Ptr<vst3::IPluginFactory>::adopt(getFactory());
        vst3::PClassInfo info{};
        void* object = nullptr;
        // The class id is read from the factory's first entry instead of being written out here,
        // so this helper follows the factory; the id itself is pinned by the test of the VST3
        // file.
        if (!factory || factory->getClassInfo(0, &info) != vst3::kResultOk ||
            factory->createInstance(info.cid, vst3::IComponent::iid, &object) != vst3::kResultOk)
            return;
        // The void pointer may be cast to IComponent because that was the interface asked for.
        // VST3 returns it with one reference already owned by the caller.
        component = vst3::Ptr<vst3::IComponent>::adopt(static_cast<vst3::IComponent*>(object));
        // Dropping a component that failed to initialise also keeps the destructor from calling
        // terminate on it.
        if (component->initialize(nullptr) != vst3::kResultOk)
            component.reset();
        // The controller is asked of the component itself, so the two must be one object. A
        // plug-in with a separate controller class would leave this empty and fail the tests'
        // first check.
        controller = vst3::queryPtr<vst3::IEditController>(component);
    }
    // Takes things down in the reverse of the order they were made: controller, component
    // (terminated before its release), factory, then the module. Any release after the module's
    // exit would run plug-in code in a module already shut down.
    ~Vst3Piano()
    {
        controller.reset();
        if (component)
            component->terminate();
        component.reset();
        factory.reset();
        if (const auto moduleExit = library.symbol<vst3::ModuleExitFunc>("ModuleExit"))
            moduleExit();
    }
    // Uses EXPECT because gtest's fatal checks need a function returning void. On failure the
    // caller still gets whatever was written, and its own comparison fails as well.
    std::string save() const
    {
        auto stream =
            vst3::Ptr<vst3::hosting::MemoryStream>::adopt(new vst3::hosting::MemoryStream());
        EXPECT_EQ(component->getState(stream.get()), vst3::kResultOk);
        return std::string(stream->bytes().begin(), stream->bytes().end());
    }
    // Hands the result back unchecked, so that the test decides which outcome it wants.
    vst3::tresult load(const std::string& bytes) const
    {
        auto stream = vst3::Ptr<vst3::hosting::MemoryStream>::adopt(
            new vst3::hosting::MemoryStream(std::vector<uint8_t>(bytes.begin(), bytes.end())));
        return component->setState(stream.get());
    }
};

// Reads the file unformatted and in binary mode, so blanks and line ends arrive as stored, which a
// byte-for-byte comparison needs. A file that cannot be opened gives an empty string, which the
// caller has to reject.
std::string fixture(const char* name)
{
    std::ifstream in(std::string(VARNOLO_FIXTURES) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An input list holding a single note-on: sample 64, key 60, velocity 0.9, with -1 for an
// unspecified note id. The size is fixed at 1, so the getter ignores its index. It returns a
// pointer into this object, which must therefore stay in place during the process call.
struct OneNote
{
    clap_event_note_t note{
        {sizeof(clap_event_note_t), 64, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_ON, 0},
        -1,
        0,
        0,
        60,
        0.9};
    clap_input_events_t list{
        this, [](const clap_input_events_t*) -> uint32_t { return 1; },
        [](const clap_input_events_t* l, uint32_t) -> const clap_event_header_t*
        { return &static_cast<OneNote*>(l->ctx)->note.header; }};
};

TEST(PluginFiles, ClapFileDescribesThePianoPlaysAndSavesALengthPrefixedState)
{
    Library library(VARNOLO_CLAP_FILE);
    ASSERT_NE(library.handle, nullptr) << dlerror();
    const auto* entry = library.symbol<const clap_plugin_entry_t*>("clap_entry");
    ASSERT_NE(entry, nullptr);
    // CLAP requires init to succeed before a factory is asked for; the matching deinit comes last,
    // after the plug-in is destroyed.
    ASSERT_TRUE(entry->init(VARNOLO_CLAP_FILE));
    const auto* factory =
        static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    ASSERT_NE(factory, nullptr);
    ASSERT_EQ(factory->get_plugin_count(factory), 1u);
    const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, 0);
    EXPECT_STREQ(d->name, "Varnolo");
    EXPECT_STREQ(d->vendor, "Varnolo");
    EXPECT_STREQ(d->version, "0.9.0");
    // The id is not pinned, only that it has the dotted form CLAP recommends.
    EXPECT_NE(std::string(d->id).find('.'), std::string::npos);
    const std::string description = d->description;
    // Guards the subtraction in the next line, which would wrap for a shorter description, and
    // also demands some text in front of the common ending.
    ASSERT_GT(description.size(), kDescriptionEnd.size());
    EXPECT_EQ(description.substr(description.size() - kDescriptionEnd.size()), kDescriptionEnd);
    for (const char* page : {d->url, d->manual_url, d->support_url})
        EXPECT_NE(std::strlen(page), 0u);
    std::vector<std::string> features;
    // The feature list ends with a null pointer. The comparison below covers order as well as
    // content.
    for (const char* const* f = d->features; *f; ++f)
        features.emplace_back(*f);
    EXPECT_EQ(features, (std::vector<std::string>{"instrument", "synthesizer", "electric-piano"}));

    const clap_plugin_t* plugin = factory->create_plugin(factory, &kHost, d->id);
    ASSERT_NE(plugin, nullptr);
    // CLAP forbids asking for extensions before init, so every get_extension call follows it.
    ASSERT_TRUE(plugin->init(plugin));
    const auto* notes = static_cast<const clap_plugin_note_ports_t*>(
        plugin->get_extension(plugin, CLAP_EXT_NOTE_PORTS));
    ASSERT_NE(notes, nullptr);
    clap_note_port_info_t port{};
    ASSERT_TRUE(notes->get(plugin, 0, true, &port));
    EXPECT_STREQ(port.name, "Note Input");
    EXPECT_EQ(port.supported_dialects, uint32_t(CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI));
    EXPECT_EQ(port.preferred_dialect, uint32_t(CLAP_NOTE_DIALECT_CLAP));

    const auto* state =
        static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
    ASSERT_NE(state, nullptr);
    ClapOut saved;
    ASSERT_TRUE(state->save(plugin, &saved.stream));
    EXPECT_EQ(saved.bytes, lengthPrefixed(kDefaultState));

    std::string changed = kDefaultState;
    // The 20 is the length of the text searched for. The new one is a character longer, so the
    // length prefix changes too and must be recomputed. 0.25 is exact in binary, so no rounding
    // can alter its digits on the way back.
    changed.replace(changed.find("\"volume\":{\"f32\":0.8}"), 20, "\"volume\":{\"f32\":0.25}");
    ClapIn in{lengthPrefixed(changed)};
    ASSERT_TRUE(state->load(plugin, &in.stream));
    ClapOut again;
    ASSERT_TRUE(state->save(plugin, &again.stream));
    EXPECT_EQ(again.bytes, lengthPrefixed(changed));

    ASSERT_TRUE(plugin->activate(plugin, 48000.0, 1, 512));
    ASSERT_TRUE(plugin->start_processing(plugin));
    // Filled with 1.0 so that a plug-in that leaves the buffer untouched fails the quiet check
    // below.
    std::vector<float> left(512, 1.0f), right(512, 1.0f);
    float* channels[2] = {left.data(), right.data()};
    clap_audio_buffer_t out{channels, nullptr, 2, 0, 0};
    OneNote event;
    // Refuses every event the plug-in tries to send, as CLAP lets a host do when it has no room.
    clap_output_events_t out_events{
        nullptr, [](const clap_output_events_t*, const clap_event_header_t*) { return false; }};
    // Steady time -1 means not available, and the null transport means a free-running host. There
    // is no input bus and one stereo output.
    clap_process_t process{-1, 512, nullptr, nullptr, &out, 0, 1, &event.list, &out_events};
    EXPECT_EQ(plugin->process(plugin, &process), CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
    float before = 0.0f, after = 0.0f;
    // Peaks on either side of the note's start: samples 0 to 63 must be silent, 64 to 511 must
    // sound. A note begun at the block's start instead of at its own time would fail the first
    // limit. Only the left channel is measured, as the right must equal it.
    for (size_t i = 0; i < 512; ++i)
        (i < 64 ? before : after) = std::max(i < 64 ? before : after, std::fabs(left[i]));
    EXPECT_LT(before, 1e-5f);
    EXPECT_GT(after, 1e-3f);
    EXPECT_EQ(left, right);
    // Processing stops before deactivation, and that comes before destroy, undoing the start-up
    // calls in reverse.
    plugin->stop_processing(plugin);
    plugin->deactivate(plugin);
    plugin->destroy(plugin);
    entry->deinit();
}

TEST(PluginFiles, Vst3FileDescribesThePianoAndSavesTheJsonAlone)
{
    Library library(VARNOLO_VST3_FILE);
    ASSERT_NE(library.handle, nullptr) << dlerror();
    // InitDll and ExitDll are the names Windows hosts look up, ModuleEntry and ModuleExit the
    // Linux ones; the file must export both pairs. Only the Linux pair is called here.
    for (const char* name : {"InitDll", "ExitDll", "ModuleEntry", "ModuleExit", "GetPluginFactory"})
        EXPECT_NE(library.symbol<void*>(name), nullptr) << name;
    const auto moduleEntry = library.symbol<vst3::ModuleEntryFunc>("ModuleEntry");
    const auto moduleExit = library.symbol<vst3::ModuleExitFunc>("ModuleExit");
    const auto get_factory = library.symbol<vst3::GetFactoryProc>("GetPluginFactory");
    ASSERT_TRUE(moduleEntry && moduleExit && get_factory);
    ASSERT_TRUE(moduleEntry(library.handle));
    {
        // The enclosing block makes the factory, component and streams release their references
        // before moduleExit runs below it.
        auto factory = vst3::Ptr<vst3::IPluginFactory>::adopt(get_factory());
        ASSERT_TRUE(factory);
        vst3::PFactoryInfo info{};
        ASSERT_EQ(factory->getFactoryInfo(&info), vst3::kResultOk);
        EXPECT_STREQ(info.vendor, "Varnolo");
        EXPECT_STREQ(info.email, "");
        ASSERT_EQ(factory->countClasses(), 1);
        // Version, vendor and subcategories of a class exist only in the second version of the
        // factory interface, so that one is queried.
        auto factory2 = vst3::queryPtr<vst3::IPluginFactory2>(factory);
        ASSERT_TRUE(factory2);
        vst3::PClassInfo2 c{};
        ASSERT_EQ(factory2->getClassInfo2(0, &c), vst3::kResultOk);
        EXPECT_STREQ(c.category, "Audio Module Class");
        EXPECT_STREQ(c.name, "Varnolo");
        EXPECT_STREQ(c.vendor, "Varnolo");
        EXPECT_STREQ(c.version, "0.9.0");
        EXPECT_STREQ(c.subCategories, "Instrument|Synth");
        // Hosts find the plug-in again by this id. A different one would leave saved projects
        // without their instrument.
        EXPECT_EQ(vst3::uidToString(c.cid), "56524E4C6F5069616E6F30398A41C217");

        void* object = nullptr;
        ASSERT_EQ(factory->createInstance(c.cid, vst3::IComponent::iid, &object), vst3::kResultOk);
        auto component = vst3::Ptr<vst3::IComponent>::adopt(static_cast<vst3::IComponent*>(object));
        ASSERT_EQ(component->initialize(nullptr), vst3::kResultOk);

        auto saved =
            vst3::Ptr<vst3::hosting::MemoryStream>::adopt(new vst3::hosting::MemoryStream());
        ASSERT_EQ(component->getState(saved.get()), vst3::kResultOk);
        EXPECT_EQ(std::string(saved->bytes().begin(), saved->bytes().end()), kDefaultState);

        // Read from the stream's current position to its end: what a host wrote before is not ours.
        std::string changed = kDefaultState;
        // Again 20 characters are replaced, here by 19, so the text behind them shifts and a save
        // that reused old bytes would show.
        changed.replace(changed.find("\"mlp\":{\"bool\":false}"), 20, "\"mlp\":{\"bool\":true}");
        const std::string bytes = "HOSTDATA" + changed;
        auto in = vst3::Ptr<vst3::hosting::MemoryStream>::adopt(
            new vst3::hosting::MemoryStream(std::vector<uint8_t>(bytes.begin(), bytes.end())));
        // The prefix is eight bytes long, so reading starts at the opening brace. A component that
        // rewound to 0 would meet the H first and find no JSON.
        in->seek(8, vst3::IBStream::kIBSeekSet, nullptr);
        ASSERT_EQ(component->setState(in.get()), vst3::kResultOk);
        auto again =
            vst3::Ptr<vst3::hosting::MemoryStream>::adopt(new vst3::hosting::MemoryStream());
        ASSERT_EQ(component->getState(again.get()), vst3::kResultOk);
        EXPECT_EQ(std::string(again->bytes().begin(), again->bytes().end()), changed);
        component->terminate();
    }
    EXPECT_TRUE(moduleExit());
}

} // namespace

// A host restoring a project hands the state to the component and to the controller: both
// refuse a damaged one, so the host can say so instead of playing the defaults.
TEST(Vst3State, TheControllerRefusesWhatTheComponentRefuses)
{
    instruments::test::expectControllerRefusesWhatTheComponentRefuses(VARNOLO_VST3_FILE);
}

TEST(Vst3State, AStateTheFirstVst3BuildSavedLoadsAndSavesTheSameBytes)
{
    const std::string saved = fixture("vst3-state-0.9.0.json");
    // Separates a missing fixture from a state that fails to load.
    ASSERT_FALSE(saved.empty());
    Vst3Piano piano;
    ASSERT_TRUE(piano.component && piano.controller);
    ASSERT_EQ(piano.load(saved), vst3::kResultOk);
    // Compares text, not values, so number formatting and key order must also stay as they were.
    EXPECT_EQ(piano.save(), saved);
    // The values it holds, as the host reads them back: volume 0.3, tremolo depth 0.12345679,
    // speaker 1/3, both switches on, noise level 1.5 of 30.
    const double expected[] = {0.3, 0.12345679, 1.0 / 3.0, 1.0, 1.0, 0.05};
    for (int i = 0; i < 6; ++i)
    {
        vst3::ParameterInfo info{};
        ASSERT_EQ(piano.controller->getParameterInfo(i, info), vst3::kResultOk);
        EXPECT_NEAR(piano.controller->getParamNormalized(info.id), expected[i], 1e-7) << i;
    }
}

TEST(Vst3Parameters, KeepTheirIdsOrderDescriptionsAndControllerMapping)
{
    Vst3Piano piano;
    ASSERT_TRUE(piano.component && piano.controller);
    // One row per parameter of the piano itself, in the order the host lists them. A step count of
    // 0 means continuous and 1 means a two-way switch; the text is what the host shows for the
    // default.
    struct Expected
    {
        vst3::ParamID id;
        const char* title;
        vst3::int32 stepCount;
        double defaultNormalized;
        const char* defaultText;
    };
    const Expected own[] = {
        {786459023, "Volume", 0, 0.800000011920929, "80 %"},
        {1010155823, "Tremolo Depth", 0, 0.5, "50 %"},
        {1749657154, "Speaker Character", 0, 0.0, "0 %"},
        {1637230308, "MLP Corrections", 1, 0.0, "Off"},
        {187977177, "Authentic Noise", 1, 0.0, "Off"},
        {1832961421, "Noise Level", 0, 1.0 / 30.0, "1.0\xC3\x97"},
    };
    ASSERT_EQ(piano.controller->getParameterCount(), 6 + 128);
    for (int i = 0; i < 6 + 128; ++i)
    {
        vst3::ParameterInfo info{};
        ASSERT_EQ(piano.controller->getParameterInfo(i, info), vst3::kResultOk);
        vst3::String128 text{};
        ASSERT_EQ(
            piano.controller->getParamStringByValue(info.id, info.defaultNormalizedValue, text),
            vst3::kResultOk);
        EXPECT_EQ(info.unitId, vst3::kRootUnitId);
        EXPECT_EQ(vst3::fromString128(info.shortTitle), vst3::fromString128(info.title));
        if (i < 6)
        {
            const Expected& e = own[i];
            EXPECT_EQ(info.id, e.id) << i;
            EXPECT_EQ(vst3::fromString128(info.title), e.title) << i;
            EXPECT_EQ(info.stepCount, e.stepCount) << i;
            EXPECT_NEAR(info.defaultNormalizedValue, e.defaultNormalized, 1e-12) << i;
            // Compares the whole flag word, so an additional flag fails as well as a missing one.
            EXPECT_EQ(info.flags, vst3::ParameterInfo::kCanAutomate) << i;
            EXPECT_EQ(vst3::fromString128(text), e.defaultText) << i;
            continue;
        }
        // Then controllers 0..127, one hidden parameter each for every channel.
        const int cc = i - 6;
        EXPECT_EQ(info.id, 0x7FFFFF00u + vst3::ParamID(cc));
        EXPECT_EQ(vst3::fromString128(info.title), "MIDI CC " + std::to_string(cc));
        // 127 steps give 128 positions, one for each value a MIDI controller can take.
        EXPECT_EQ(info.stepCount, 127);
        EXPECT_EQ(info.defaultNormalizedValue, 0.0);
        EXPECT_EQ(info.flags, vst3::ParameterInfo::kCanAutomate | vst3::ParameterInfo::kIsHidden);
        EXPECT_EQ(vst3::fromString128(text), "0");
    }
    // Texts the host gives back are read by the piano's own readers.
    const struct
    {
        vst3::ParamID id;
        const char* text;
        std::optional<double> normalized;
    } texts[] = {{786459023, "25 %", 0.25},
                 {1832961421, "1.5\xC3\x97", 0.05},
                 {1832961421, "1.5 \xC3\x97", std::nullopt}, // a blank before the sign
                 {1637230308, "on", 1.0},
                 {786459023, "loud", std::nullopt}};
    for (const auto& t : texts)
    {
        vst3::String128 text{};
        vst3::toString128(t.text, text);
        // Starts outside the 0 to 1 range, so a reader that reports success without writing a
        // value fails the check.
        vst3::ParamValue normalized = -1.0;
        EXPECT_EQ(piano.controller->getParamValueByString(t.id, text, normalized),
                  t.normalized ? vst3::kResultOk : vst3::kResultFalse)
            << t.text;
        if (t.normalized)
            EXPECT_NEAR(normalized, *t.normalized, 1e-7) << t.text;
    }

    auto mapping = vst3::queryPtr<vst3::IMidiMapping>(piano.controller);
    ASSERT_TRUE(mapping);
    for (const vst3::int16 channel : {0, 9, 15})
        for (const vst3::CtrlNumber cc : {0, 1, 64, 127})
        {
            // Reset on each pass and unlike any expected id, so neither a leftover from the
            // previous pass nor an untouched output can match.
            vst3::ParamID id = 0;
            ASSERT_EQ(mapping->getMidiControllerAssignment(0, channel, cc, id), vst3::kResultTrue);
            EXPECT_EQ(id, 0x7FFFFF00u + vst3::ParamID(cc));
        }
    vst3::ParamID id = 0;
    // Pitch bend is numbered above 127 in VST3, past the 128 mapped controllers, so it has no
    // parameter.
    EXPECT_EQ(mapping->getMidiControllerAssignment(0, 0, vst3::kPitchBend, id), vst3::kResultFalse);
    // Controller 64 is mapped on bus 0, so only the bus number can be the cause of this refusal.
    EXPECT_EQ(mapping->getMidiControllerAssignment(1, 0, 64, id), vst3::kResultFalse);
}
