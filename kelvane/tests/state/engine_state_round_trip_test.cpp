// The engine state document of a sampler that holds zones over sample files: a new engine restored
// from it saves the same document and renders the same audio to the bit; samples whose files are
// gone come back as missing; documents that fail part-way leave the engine as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <filesystem>
#include <string>
#include <vector>

#include <tao/json/from_string.hpp>
#include <tao/json/msgpack/to_string.hpp>
#include <tao/json/to_string.hpp>
#include <tao/json/value.hpp>

#include "../engine/sample_load_test_support.h"
#include "../support/damaged_states.h"
#include "../support/unusable_files.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/GroupMatrixIds.h"
#include "engine/Zone.h"
#include "patch_io/PatchIO.h"
#include "sample/SampleManager.h"
#include "json/EngineState.h"
#include "json_records/StreamContext.h"
#include "structure_edits/SampleLoading.h"

namespace klvn::test
{
namespace
{
using namespace klvn::test::loading;

std::string hostSave(engine::Engine& e)
{
    std::lock_guard guard(e.engineMutex);
    json::ScopedStreamReason reason(json::StreamReason::DAW);
    return json::streamEngineState(e, false);
}

void hostLoad(LoadRig& rig, const std::string& text, bool msgpack = false)
{
    rig.call([&] { json::unstreamEngineState(rig.e, text, msgpack); });
}

// Two parts over generated sines: part 0 splits the keyboard between two files, part 2 layers
// one of them an octave up on its own bus level and pan.
struct Fixture
{
    Fixture()
    {
        writeSineWav(source.file("low.wav"), 220.0, 48000);
        writeSineWav(source.file("high.wav"), 440.0, 48000, 0.25);
        source.call(
            [&]
            {
                source.loads().loadSamplesIntoPartAndGroup(
                    {entry(source.file("low.wav"), 57, 0, 63),
                     entry(source.file("high.wav"), 69, 64, 127)},
                    0, 0);
                source.loads().loadSamplesIntoPartAndGroup(
                    {entry(source.file("low.wav"), 45, 0, 127)}, 2, 0);
            });
        source.part(0).configuration.active = true;
        source.part(2).configuration.active = true;
        std::snprintf(source.part(2).names.name.data(), source.part(2).names.name.size(), "Layer");
        auto& bus = source.e.patch->busses.partBusses[2].busSendStorage;
        bus.level = 0.5f;
        bus.pan = -0.25f;
    }

    // Both keys of part 0 and the layer, a second of audio.
    std::vector<float> play(LoadRig& rig)
    {
        rig.e.stopAllSounds();
        rig.play(rig.zone(0, 0, 0), 60);
        rig.play(rig.zone(0, 0, 1), 72);
        rig.play(rig.zone(2, 0, 0), 60);
        std::vector<float> left;
        std::vector<float> right;
        rig.render(400, &left, &right);
        left.insert(left.end(), right.begin(), right.end());
        return left;
    }

    LoadRig source;
};

TEST(EngineStateRoundTrip, ARestoredEngineSavesTheSameDocumentAndRendersTheSameAudio)
{
    Fixture f;
    const auto text = hostSave(f.source.e);
    const auto document = tao::json::from_string(text);
    ASSERT_EQ(document.at("sampleManager").at("sampleAddresses").get_array().size(), 2u) << text;
    EXPECT_EQ(document.at("patch")
                  .at("parts")
                  .get_array()[0]
                  .at("groups")
                  .get_array()[0]
                  .at("zones")
                  .get_array()
                  .size(),
              2u);

    const auto reference = f.play(f.source);
    ASSERT_GT(rms(reference), 0.05);

    for (bool msgpack : {false, true})
    {
        SCOPED_TRACE(msgpack);
        LoadRig target;
        hostLoad(target, msgpack ? tao::json::msgpack::to_string(document) : text, msgpack);
        EXPECT_EQ(hostSave(target.e), text);
        ASSERT_NE(target.e.zoneAt(2, 0, 0), nullptr);
        EXPECT_STREQ(target.part(2).names.name.data(), "Layer");
        const auto restored = f.play(target);
        ASSERT_EQ(restored.size(), reference.size());
        EXPECT_TRUE(restored == reference) << "the restored engine renders other audio";
    }
}

TEST(EngineStateRoundTrip, ProcessorsRowsMacrosAndBusesComeBackAndPlayTheSame)
{
    // Part 0: the synthesizer state's zone, a generator through a filter whose cutoff the second
    // envelope opens. Part 2: a sample zone whose group a macro attenuates, sending to an aux bus.
    LoadRig source;
    writeSineWav(source.file("low.wav"), 220.0, 48000);
    source.call(
        [&]
        {
            ASSERT_TRUE(patch_io::initFromResourceBundle(source.e, "InitSynth.dat"));
            source.loads().loadSamplesIntoPartAndGroup({entry(source.file("low.wav"), 57, 0, 127)},
                                                       2, 0);
        });
    ASSERT_NE(source.e.zoneAt(2, 0, 0), nullptr);
    ASSERT_NE(source.zone(0, 0, 0).processorStorage[0].type, 0);
    source.part(2).configuration.active = true;
    auto& row = source.part(2).groups[0]->routingTable.routes[0];
    row.source = engine::group_matrix_ids::macro(3);
    row.target = engine::group_matrix_ids::amplitude();
    row.depth = -0.5f;
    // Written in place, as a load would: the group takes the matrix its rows now need.
    source.part(2).groups[0]->fitMatrixToRows();
    source.call(
        [&]
        {
            auto macro = source.e.partMacros[2][3];
            macro.value = 0.75f;
            macro.name = engine::MacroName("Fade");
            source.e.replaceMacro(2, 3, macro);
        });
    auto& busses = source.e.patch->busses;
    auto& sends = busses.partBusses[2].busSendStorage;
    sends.sendLevels[1] = 0.5f;
    sends.auxLocation[1] = engine::Bus::BusSendStorage::pre_fx;
    sends.recomputeHasSends();
    busses.auxBusses[1].busSendStorage.level = 0.8f;
    busses.auxBusses[1].busSendStorage.pan = 0.5f;
    source.call([&] { source.e.onPartConfigurationUpdated(); });

    const auto play = [](LoadRig& rig)
    {
        rig.e.stopAllSounds();
        rig.e.noteOn(0, 0, 60, -1, 1.0, 0.f);
        rig.play(rig.zone(2, 0, 0), 64);
        std::vector<float> left;
        std::vector<float> right;
        rig.render(400, &left, &right);
        left.insert(left.end(), right.begin(), right.end());
        return left;
    };
    const auto text = hostSave(source.e);
    const auto reference = play(source);
    ASSERT_GT(rms(reference), 0.01);

    LoadRig target;
    hostLoad(target, text);
    EXPECT_EQ(hostSave(target.e), text);
    EXPECT_EQ(target.part(2).groups[0]->routingTable.routes[0], row);
    EXPECT_EQ(target.e.partMacros[2][3].value, 0.75f);
    EXPECT_EQ(target.e.patch->busses.partBusses[2].busSendStorage.sendLevels[1], 0.5f);
    const auto restored = play(target);
    ASSERT_EQ(restored.size(), reference.size());
    EXPECT_TRUE(restored == reference) << "the restored engine renders other audio";
}

// Every way a session's sample file can go bad on disk leaves that sample missing, waiting to be
// resolved, and the rest loads and plays: the file gone, its path a symbolic link loop, a folder
// or a pipe in its place, the file cut short while it is read. Never a refused state: the next
// save still names every file.
TEST(EngineStateRoundTrip, SamplesWhoseFilesAreGoneLoadAsMissingAndTheRestPlays)
{
    const std::vector<std::pair<std::string, std::function<void(const fs::path&)>>> spoilers{
        {"removed", [](const fs::path& p) { fs::remove(p); }},
        {"a symbolic link loop",
         [](const fs::path& p)
         {
             fs::remove(p);
             fs::create_symlink(p.filename(), p);
         }},
        {"a folder",
         [](const fs::path& p)
         {
             fs::remove(p);
             fs::create_directory(p);
         }},
        {"a pipe",
         [](const fs::path& p)
         {
             fs::remove(p);
             ::mkfifo(p.c_str(), 0600);
         }},
        {"cut short while it is read", [](const fs::path&) {}},
    };
    for (const auto& [what, spoil] : spoilers)
    {
        SCOPED_TRACE(what);
        Fixture f;
        const auto text = hostSave(f.source.e);
        const auto high = f.source.file("high.wav");
        spoil(high);
        LoadRig target;
        {
            std::optional<CutWhileRead> cut;
            if (what == "cut short while it is read")
                cut.emplace(high, 100);
            hostLoad(target, text);
        }
        ASSERT_NE(target.e.zoneAt(0, 0, 1), nullptr);
        const auto& missing = target.zone(0, 0, 1).samplePointers[0];
        ASSERT_NE(missing, nullptr);
        EXPECT_TRUE(missing->isMissingPlaceholder);
        EXPECT_FALSE(target.zone(0, 0, 0).samplePointers[0]->isMissingPlaceholder);
        target.call([&] { target.play(target.zone(0, 0, 0), 57); });
        std::vector<float> left;
        target.render(400, &left);
        EXPECT_GT(rms(left, 2000), 0.05) << "the sample that is there plays";
        // The missing sample keeps its address, so the next save still names the file.
        EXPECT_EQ(hostSave(target.e), text);
    }
}

// A sample file whose name is not valid UTF-8 (a Linux name may hold any bytes): the state
// stores its path so that it comes back byte for byte, and a new engine finds the file, plays it
// and saves the same state.
TEST(EngineStateRoundTrip, ASampleWhosePathIsNotUtf8ComesBackAndPlays)
{
    LoadRig source;
    const auto path = source.file("caf\xe9 \xff\xfe.wav");
    writeSineWav(path, 330.0, 48000);
    source.call([&]
                { source.loads().loadSamplesIntoPartAndGroup({entry(path, 60, 0, 127)}, 0, 0); });
    ASSERT_NE(source.e.zoneAt(0, 0, 0), nullptr);
    source.part(0).configuration.active = true;
    const auto text = hostSave(source.e);
    EXPECT_NE(text.find("caf\\u0000e9 \\u0000ff\\u0000fe.wav"), std::string::npos);
    EXPECT_EQ(text.find("\xEF\xBF\xBD"), std::string::npos) << "no replacement character";
    LoadRig target;
    EXPECT_NO_THROW(json::parseStream(text, false));
    hostLoad(target, text);
    ASSERT_NE(target.e.zoneAt(0, 0, 0), nullptr);
    const auto& loaded = target.zone(0, 0, 0).samplePointers[0];
    ASSERT_NE(loaded, nullptr);
    EXPECT_FALSE(loaded->isMissingPlaceholder);
    EXPECT_EQ(loaded->path, path);
    target.call([&] { target.play(target.zone(0, 0, 0), 60); });
    std::vector<float> left;
    target.render(400, &left);
    EXPECT_GT(rms(left, 2000), 0.05);
    EXPECT_EQ(hostSave(target.e), text);
}

TEST(EngineStateRoundTrip, RefusedStatesAfterEarlierLoadsLeaveTheEngineUntouched)
{
    Fixture f;
    auto& e = f.source.e;
    auto document = tao::json::from_string(hostSave(e));
    // First a state that this engine would never write but accepts: an older stream, a lead
    // zone that does not exist, and a sample whose identity and path disagree (it loads as an
    // alias of a missing placeholder).
    auto odd = document;
    odd["streamingVersion"] = 0x20250101;
    odd.at("selectionManager").at("state").get_array()[0]["leadZone"] =
        tao::json::value{{"p", 0}, {"g", 4}, {"z", 9}};
    auto stray = odd.at("sampleManager").at("sampleAddresses").get_array()[0];
    stray.get_array()[0]["m"] = std::string(32, 'e');
    stray.get_array()[1]["path"] = f.source.file("gone.wav").string();
    odd.at("sampleManager").at("sampleAddresses").get_array().push_back(stray);
    hostLoad(f.source, tao::json::to_string(odd));
    const auto good = hostSave(e);
    const auto* patch = e.patch.get();
    const auto* zone = e.zoneAt(2, 0, 0);
    const auto* selection = e.selectionManager.get();

    // Then states that fail at each stage of the load: while parsing, in the shape check, in
    // the samples, in the third part after two were read, in the selection, in the runtime
    // configuration and in the editor texts, the last after the buses and tuning were set.
    document = tao::json::from_string(good);
    const auto with = [&](auto change)
    {
        auto d = document;
        change(d);
        return tao::json::to_string(d);
    };
    const auto part = [](tao::json::value& d, int p) -> tao::json::value&
    { return d.at("patch").at("parts").get_array()[static_cast<std::size_t>(p)]; };
    const std::vector<std::pair<const char*, std::string>> hostile{
        {"cut text", good.substr(0, good.size() / 2)},
        {"deep nesting", std::string(4000, '[') + std::string(4000, ']')},
        {"parts not a list", with([](auto& d) { d.at("patch")["parts"] = 7; })},
        {"bad sample address", with(
                                   [](auto& d)
                                   {
                                       d.at("sampleManager")["sampleAddresses"] =
                                           tao::json::value::array(
                                               {tao::json::value::array({1, 2, 3})});
                                   })},
        {"group of the wrong type",
         with([&](auto& d) { part(d, 2)["groups"] = tao::json::value::array({7}); })},
        {"zone of the wrong type", with(
                                       [&](auto& d)
                                       {
                                           part(d, 2).at("groups").get_array()[0]["zones"] =
                                               tao::json::value::array(
                                                   {tao::json::value{{"mappingData", "x"}}});
                                       })},
        {"selection of the wrong type",
         with([](auto& d) { d.at("selectionManager")["state"] = 5; })},
        {"runtime flag of the wrong type",
         with([](auto& d) { d.at("runtimeConfig")["ma"] = "yes"; })},
        {"editor text of the wrong type",
         with([](auto& d) { d.at("dawExtraState")["kbmContents"] = 3; })},
    };
    for (const auto& [what, bytes] : hostile)
    {
        SCOPED_TRACE(what);
        // The check a host's load runs first refuses each as well, before the engine sees it.
        EXPECT_ANY_THROW(json::checkEngineState(json::parseStream(bytes, false)));
        EXPECT_ANY_THROW(f.source.call([&] { json::unstreamEngineState(e, bytes, false); }));
        EXPECT_EQ(hostSave(e), good);
        // The very objects are kept, not rebuilt from a copy.
        EXPECT_EQ(e.patch.get(), patch);
        EXPECT_EQ(e.zoneAt(2, 0, 0), zone);
        EXPECT_EQ(e.selectionManager.get(), selection);
    }
    const auto packed = tao::json::msgpack::to_string(document);
    EXPECT_ANY_THROW(
        f.source.call([&] { json::unstreamEngineState(e, packed.substr(0, 300), true); }));
    EXPECT_EQ(hostSave(e), good);
    // And it plays as a new engine that loaded the same state does.
    LoadRig twin;
    hostLoad(twin, good);
    EXPECT_TRUE(f.play(f.source) == f.play(twin));
}

TEST(EngineStateRoundTrip, DamagedStatesLoadOrChangeNothing)
{
    // Bytes of a real state flipped, cut and repeated at random: each either loads or is
    // refused with the engine saving what it saved before.
    Fixture f;
    const auto good = hostSave(f.source.e);
    const auto packed = tao::json::msgpack::to_string(tao::json::from_string(good));
    std::mt19937 random(5);
    int refused{0};
    for (int i = 0; i < 150; ++i)
    {
        const bool msgpack = i % 2 == 1;
        auto bytes = msgpack ? packed : good;
        switch (random() % 3)
        {
        case 0:
            for (int k = 0; k < 4; ++k)
                bytes[random() % bytes.size()] = static_cast<char>(random());
            break;
        case 1:
            bytes.resize(random() % bytes.size());
            break;
        default:
        {
            const auto at = random() % bytes.size();
            bytes.insert(at, bytes.substr(at, random() % 64));
        }
        }
        const auto before = hostSave(f.source.e);
        // The check a host's load runs first passes exactly the states the engine loads.
        bool checked{true};
        try
        {
            json::checkEngineState(json::parseStream(bytes, msgpack));
        }
        catch (const std::exception&)
        {
            checked = false;
        }
        try
        {
            f.source.call([&] { json::unstreamEngineState(f.source.e, bytes, msgpack); });
            EXPECT_TRUE(checked) << i << ": the check refused a state the engine loads";
        }
        catch (const std::exception&)
        {
            ++refused;
            EXPECT_FALSE(checked) << i << ": the check passed a state the engine refuses";
            ASSERT_EQ(hostSave(f.source.e), before) << i;
        }
    }
    EXPECT_GT(refused, 50);
}

// Every member of a saved state, of the synthesizer's zone with its processors, modulators and
// rows and of a part playing a sample file, replaced in turn by a value of another kind (text,
// null, a list, a flag, a double beyond float range, an object, a negative or a 33-bit number)
// or removed: the check a host's load runs first passes exactly those the engine loads, and its
// read of the text refuses the others for the same reason.
TEST(EngineStateRoundTrip, TheCheckAgreesWithTheEngineOnEveryMemberReplaced)
{
    LoadRig rig;
    rig.e.messageController->unregisterClient(); // nothing records the refreshes of each load
    writeSineWav(rig.file("low.wav"), 220.0, 4800);
    rig.call(
        [&]
        {
            ASSERT_TRUE(patch_io::initFromResourceBundle(rig.e, "InitSynth.dat"));
            rig.loads().loadSamplesIntoPartAndGroup({entry(rig.file("low.wav"), 57, 0, 127)}, 2, 0);
        });
    const auto good = hostSave(rig.e);
    const auto document = tao::json::from_string(good);
    // The members of parts 0 and 2 and of everything beside the parts, as JSON pointers.
    std::vector<std::string> members;
    const std::function<void(const tao::json::value&, const std::string&)> collect =
        [&](const tao::json::value& v, const std::string& at)
    {
        const bool otherPart = at.rfind("/patch/parts/", 0) == 0 &&
                               at.rfind("/patch/parts/0", 0) != 0 &&
                               at.rfind("/patch/parts/2", 0) != 0;
        if (otherPart && at.size() > std::string("/patch/parts/").size())
            return;
        if (!at.empty())
            members.push_back(at);
        if (v.is_array())
            for (std::size_t i = 0; i < v.get_array().size(); ++i)
                collect(v.get_array()[i], at + "/" + std::to_string(i));
        else if (v.is_object())
            for (const auto& [key, element] : v.get_object())
                collect(element, at + "/" + key);
    };
    collect(document, "");
    ASSERT_GT(members.size(), 1000u);
    const tao::json::value others[] = {"nan", tao::json::null, tao::json::value::array({1}),
                                       true,  1e300,           tao::json::empty_object,
                                       -1,    4294967296.0};
    json::ScopedStreamReason reason(json::StreamReason::DAW);
    int refused{0};
    for (std::size_t i = 0; i < members.size(); ++i)
    {
        auto copy = document;
        const tao::json::pointer at(members[i]);
        const auto kind = i % (std::size(others) + 1);
        if (kind == std::size(others))
            copy.erase(at);
        else
            copy.at(at) = others[kind];
        std::string checked;
        try
        {
            json::checkEngineState(copy);
        }
        catch (const std::exception& e)
        {
            checked = e.what();
        }
        // Read from its text as a host's load reads it, each group as soon as it is parsed: the
        // same verdict, for the same reason.
        std::string streamed;
        try
        {
            (void)json::prepareEngineState(tao::json::to_string(copy));
        }
        catch (const std::exception& e)
        {
            streamed = e.what();
        }
        EXPECT_EQ(streamed, checked) << members[i] << " replaced by kind " << kind;
        bool loaded{true};
        try
        {
            rig.call([&] { json::unstreamEngineState(rig.e, copy); });
        }
        catch (const std::exception&)
        {
            loaded = false;
            ++refused;
        }
        EXPECT_EQ(checked.empty(), loaded) << members[i] << " replaced by kind " << kind;
        if (loaded)
            rig.call([&] { json::unstreamEngineState(rig.e, document); });
    }
    EXPECT_GT(refused, 200);
}

TEST(EngineStateRoundTrip, EachKindOfDamagedValueIsRefusedByTheCheckAndTheEngineAlike)
{
    LoadRig rig;
    hostLoad(rig, std::string(stateWithAZone));
    ASSERT_NE(rig.e.zoneAt(0, 0, 0), nullptr);
    const auto good = hostSave(rig.e);
    EXPECT_NO_THROW(json::checkEngineState(json::parseStream(good, false)));
    for (const auto& damaged : damagedCopiesOf(good))
    {
        SCOPED_TRACE(damaged.kind);
        // As JSON text, as a host hands it over; and, where it is a document at all, as msgpack.
        std::vector<std::pair<std::string, bool>> forms{{damaged.bytes, false}};
        try
        {
            forms.emplace_back(tao::json::msgpack::to_string(tao::json::from_string(damaged.bytes)),
                               true);
        }
        catch (const std::exception&)
        {
        }
        for (const auto& [bytes, msgpack] : forms)
        {
            SCOPED_TRACE(msgpack ? "msgpack" : "JSON text");
            EXPECT_ANY_THROW(json::checkEngineState(json::parseStream(bytes, msgpack)));
            EXPECT_ANY_THROW(rig.call([&] { json::unstreamEngineState(rig.e, bytes, msgpack); }));
            EXPECT_EQ(hostSave(rig.e), good);
        }
    }
}
TEST(EngineStateRoundTrip, ZonesThatRepeatEachOthersMembersReadAsTheWholeTreeReadsThem)
{
    // Five zones in two groups store the same modulators, processors, routing and sources, as a
    // whole bank's do; copies of the state change some zones' members alone, or the same way in
    // two zones, with values read and values refused. Read from its text as a host's load reads
    // it (each member that repeats another's text read once), each copy loads and saves as its
    // whole tree read into an engine does, or is refused for the same reason.
    LoadRig rig;
    rig.e.messageController->unregisterClient();
    writeSineWav(rig.file("low.wav"), 220.0, 4800);
    rig.call(
        [&]
        {
            rig.loads().loadSamplesIntoPartAndGroup({entry(rig.file("low.wav"), 48, 0, 40),
                                                     entry(rig.file("low.wav"), 60, 41, 80),
                                                     entry(rig.file("low.wav"), 72, 81, 127)},
                                                    0, 0);
            rig.loads().loadSamplesIntoPartAndGroup(
                {entry(rig.file("low.wav"), 48, 0, 63), entry(rig.file("low.wav"), 60, 64, 127)}, 0,
                1);
        });
    json::ScopedStreamReason reason(json::StreamReason::DAW);
    const auto document = tao::json::from_string(hostSave(rig.e));
    const auto zonePointer = [](int g, int z, const std::string& member)
    {
        return "/patch/parts/0/groups/" + std::to_string(g) + "/zones/" + std::to_string(z) + "/" +
               member;
    };
    ASSERT_NO_THROW((void)document.at(tao::json::pointer(zonePointer(1, 1, "modulatorStorage"))));

    struct Change
    {
        const char* what;
        std::vector<std::pair<int, int>> zones; // (group, zone)
        std::string member;
        tao::json::value value;
    };
    const auto modulators = document.at(tao::json::pointer(zonePointer(0, 0, "modulatorStorage")));
    auto slower = modulators;
    slower.get_array()[1]["rate"] = 0.25;
    auto badShape = modulators;
    badShape.get_array()[0]["modulatorShape"] = tao::json::value{{"e", 5}};
    const std::vector<Change> changes{
        {"as saved", {}, "", tao::json::null},
        {"one zone's modulators differ", {{0, 1}}, "modulatorStorage", slower},
        {"two zones' modulators differ alike", {{0, 1}, {1, 0}}, "modulatorStorage", slower},
        {"modulators refused in two zones", {{0, 2}, {1, 1}}, "modulatorStorage", badShape},
        {"modulators refused in a later zone", {{1, 1}}, "modulatorStorage", badShape},
        {"a processor of another kind",
         {{0, 1}, {1, 1}},
         "processorStorage",
         tao::json::value::array({tao::json::value{{"type", tao::json::value{{"e", "unknown"}}}}})},
        {"processors not an array", {{0, 0}, {0, 1}}, "processorStorage", tao::json::empty_object},
        {"routing refused in two zones",
         {{0, 1}, {1, 0}},
         "routingTable",
         tao::json::value{{"routes", tao::json::value::array({5})}}},
        {"sources of another shape",
         {{0, 0}, {1, 1}},
         "miscSourceStorage",
         tao::json::value{{"ps", tao::json::value::array({tao::json::value{{"x", 1}}})}}},
        {"audio sources refused",
         {{0, 2}, {1, 0}},
         "audioSourceStorage",
         tao::json::value{{"ffs", tao::json::value::array({true})}}},
    };
    int refused{0};
    for (const auto& change : changes)
    {
        SCOPED_TRACE(change.what);
        auto copy = document;
        for (const auto& [g, z] : change.zones)
            copy.at(tao::json::pointer(zonePointer(g, z, change.member))) = change.value;
        const auto text = tao::json::to_string(copy);
        std::string wholeFailure;
        std::string wholeSaved;
        try
        {
            LoadRig target;
            target.call([&]
                        { json::unstreamEngineState(target.e, json::parseStream(text, false)); });
            wholeSaved = hostSave(target.e);
        }
        catch (const std::exception& e)
        {
            wholeFailure = e.what();
        }
        std::string streamedFailure;
        std::string streamedSaved;
        try
        {
            LoadRig target;
            hostLoad(target, text);
            streamedSaved = hostSave(target.e);
        }
        catch (const std::exception& e)
        {
            streamedFailure = e.what();
        }
        EXPECT_EQ(streamedFailure, wholeFailure);
        EXPECT_EQ(streamedSaved, wholeSaved);
        refused += wholeFailure.empty() ? 0 : 1;
    }
    EXPECT_GE(refused, 3);
}
} // namespace
} // namespace klvn::test
