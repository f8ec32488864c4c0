// The engine state document of a sampler that holds zones over sample files: a new engine restored
// from it saves the same document and renders the same audio to the bit; samples whose files are
// gone come back as missing; documents that fail part-way leave the engine as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <filesystem>
#include <string>
#include <vector>

#include <tao/json.hpp>
#include <tao/json/msgpack.hpp>

#include "../engine/sample_load_test_support.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Zone.h"
#include "sample/SampleManager.h"
#include "json/EngineState.h"
#include "json/StreamContext.h"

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
                source.e.loadSamplesIntoPartAndGroup({entry(source.file("low.wav"), 57, 0, 63),
                                                      entry(source.file("high.wav"), 69, 64, 127)},
                                                     0, 0);
                source.e.loadSamplesIntoPartAndGroup({entry(source.file("low.wav"), 45, 0, 127)}, 2,
                                                     0);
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

TEST(EngineStateRoundTrip, SamplesWhoseFilesAreGoneLoadAsMissingAndTheRestPlays)
{
    Fixture f;
    const auto text = hostSave(f.source.e);
    fs::remove(f.source.file("high.wav"));
    LoadRig target;
    hostLoad(target, text);
    ASSERT_NE(target.e.zoneAt(0, 0, 1), nullptr);
    const auto& missing = target.zone(0, 0, 1).samplePointers[0];
    ASSERT_NE(missing, nullptr);
    EXPECT_TRUE(missing->isMissingPlaceholder);
    EXPECT_FALSE(target.zone(0, 0, 0).samplePointers[0]->isMissingPlaceholder);
    // The missing sample keeps its address, so the next save still names the file.
    EXPECT_EQ(hostSave(target.e), text);
}

TEST(EngineStateRoundTrip, ASampleWhosePathIsNotUtf8KeepsTheStateLoadable)
{
    LoadRig source;
    const auto path = source.file("caf\xe9.wav");
    writeSineWav(path, 330.0, 4800);
    source.call([&] { source.e.loadSamplesIntoPartAndGroup({entry(path, 60, 0, 127)}, 0, 0); });
    ASSERT_NE(source.e.zoneAt(0, 0, 0), nullptr);
    const auto text = hostSave(source.e);
    LoadRig target;
    EXPECT_NO_THROW(json::parseStream(text, false));
    hostLoad(target, text);
    ASSERT_NE(target.e.zoneAt(0, 0, 0), nullptr);
    EXPECT_TRUE(target.zone(0, 0, 0).samplePointers[0]->isMissingPlaceholder);
}

TEST(EngineStateRoundTrip, ADocumentThatFailsPartWayLeavesTheEngineAsItWas)
{
    Fixture f;
    const auto before = hostSave(f.source.e);
    const auto reference = f.play(f.source);
    auto document = tao::json::from_string(before);
    // Part 0 reads, then part 2's group of the wrong type stops the load.
    auto broken = document;
    broken.at("patch").at("parts").get_array()[2]["groups"] = tao::json::value::array({7});
    auto lyingZone = document;
    lyingZone.at("patch").at("parts").get_array()[2]["groups"].get_array()[0]["zones"] =
        tao::json::value::array({tao::json::value{{"mappingData", "x"}}});
    auto badSample = document;
    badSample.at("sampleManager")["sampleAddresses"] =
        tao::json::value::array({tao::json::value::array({1, 2, 3})});
    for (const auto* bad : {&broken, &lyingZone, &badSample})
    {
        EXPECT_ANY_THROW(f.source.call(
            [&] { json::unstreamEngineState(f.source.e, tao::json::to_string(*bad), false); }));
        EXPECT_EQ(hostSave(f.source.e), before);
    }
    EXPECT_TRUE(f.play(f.source) == reference);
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
        try
        {
            f.source.call([&] { json::unstreamEngineState(f.source.e, bytes, msgpack); });
        }
        catch (const std::exception&)
        {
            ++refused;
            ASSERT_EQ(hostSave(f.source.e), before) << i;
        }
    }
    EXPECT_GT(refused, 50);
}
} // namespace
} // namespace klvn::test
