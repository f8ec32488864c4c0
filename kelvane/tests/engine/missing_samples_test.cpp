// Missing samples of a restored patch: the list of work items, and their resolution through the
// editor's messages, which re-points exactly the variants of the missing identity, keeps their
// loops, drops the replaced placeholders, touches the tree only at a block boundary while audio
// runs and leaves everything as it was when the chosen file does not fit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <tao/json/value.hpp>

#include "../messaging/messaging_test_support.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Zone.h"
#include "json/MissingResolutionWorkItemJson.h"
#include "client/ClientMessageDispatch.h"
#include "sample/Sample.h"
#include "sample/SampleManager.h"
#include "sample_load_test_support.h"
#include "engine/MissingSamples.h"

namespace klvn::test
{
namespace
{
using namespace klvn::test::loading;
using engine::MissingResolutionWorkItem;
using sample::Sample;

constexpr std::int32_t longOperationStatusId = 3;

// Builds an identity without reading a file, so the digest can be made up. The three indices stand
// for preset, instrument and region, in that order.
SampleID identity(const std::string& md5, const fs::path& path, std::array<std::int32_t, 3> at)
{
    SampleID id;
    id.setMD5(md5);
    id.setPathHash(path);
    id.containerIndices = at;
    return id;
}

// Stores a placeholder for a file that could not be found, under `id`.
void storeMissing(sample::SampleManager& manager, const SampleID& id, std::int32_t type,
                  const fs::path& path)
{
    Sample::SampleFileAddress address;
    address.type = type;
    address.path = path;
    address.md5sum = id.md5Text();
    address.preset = id.containerIndices[0];
    address.instrument = id.containerIndices[1];
    address.region = id.containerIndices[2];
    auto p = Sample::createMissingPlaceholder(address);
    // The given identity has to be in place before the sample is stored, because zones and lookups
    // ask the manager for exactly this id.
    p->id = id;
    manager.storeSample(p);
}

struct MissingRig : LoadRig
{
    // A zone in part 0 whose first variants name the given identities.
    engine::Zone& zoneNaming(const std::vector<SampleID>& ids)
    {
        auto& p = part(0);
        // Only the first call makes a group. Later calls add their zone to the same one, so
        // several zones can share a missing identity.
        if (p.groups.empty())
            p.addGroup(std::make_unique<engine::Group>());
        auto zone = std::make_unique<engine::Zone>();
        for (std::size_t i = 0; i < ids.size(); ++i)
        {
            auto& v = zone->variantData.variants[i];
            v.active = true;
            v.sampleID = ids[i];
            // These values differ from what a resolved file brings. A resolution replaces the
            // sample range 10 to 20 with the file's own, while the loop 3 to 7 has to survive.
            v.startSample = 10;
            v.endSample = 20;
            v.startLoop = 3;
            v.endLoop = 7;
            // Sets the zone's sample pointer from the manager, so the placeholder must be stored
            // before this method is called.
            zone->attachToSample(*e.sampleManager, static_cast<std::int32_t>(i), 0);
        }
        auto* z = zone.get();
        p.groups[0]->addZone(std::move(zone));
        return *z;
    }

    void send(MessageId id, const tao::json::value& payload)
    {
        {
            // The lock covers the dispatch alone and is released at the end of the inner block,
            // before the replies are drained for the client to see.
            std::lock_guard guard(e.engineMutex);
            messaging::client::dispatchClientMessage(envelope(id, payload), e,
                                                     *e.messageController);
        }
        e.messageController->drainAudioToSerialRing();
    }

    static tao::json::value resolution(const MissingResolutionWorkItem& item, const fs::path& p)
    {
        // The payload is a pair: the work item as the editor received it, then the path of the
        // chosen file.
        return tao::json::value::array({json::missingWorkItemToJson(item), p.string()});
    }

    // Joins each status message's number and text as "number:text". In the tests below 1 opens a
    // long operation, -1 reports a step within it or on its own, and 0 closes it.
    std::vector<std::string> statusTexts()
    {
        std::vector<std::string> t;
        for (const auto& m : client.withId(longOperationStatusId))
            t.push_back(std::to_string(m.object.get_array().at(0).get_signed()) + ":" +
                        m.object.get_array().at(1).get_string());
        return t;
    }
};

TEST(MissingSamples, WorkItemsMergeOneContainerAndAreOrderedByPath)
{
    MissingRig rig;
    auto& m = *rig.e.sampleManager;
    // Both entries for this file share digest and path and differ only in the region index, so
    // they must merge into one item marked as multi-used.
    const fs::path sf2{"/library/piano.sf2"};
    storeMissing(m, identity("0123456789abcdef0123456789abcdef", sf2, {0, 0, 1}), Sample::SF2_FILE,
                 sf2);
    storeMissing(m, identity("0123456789abcdef0123456789abcdef", sf2, {0, 0, 2}), Sample::SF2_FILE,
                 sf2);
    storeMissing(m, identity("bbbb456789abcdef0123456789abcdef", "/x/b.wav", {-1, -1, -1}),
                 Sample::WAV_FILE, "/x/b.wav");
    storeMissing(m, identity("aaaa456789abcdef0123456789abcdef", "/x/a.wav", {-1, -1, -1}),
                 Sample::WAV_FILE, "/x/a.wav");
    // A loaded sample is not missing.
    writeSineWav(rig.file("here.wav"), 300.0, 100);
    ASSERT_TRUE(m.loadSampleByPath(rig.file("here.wav")));

    const auto items = engine::MissingSamples(rig.e).workItems();
    // Four placeholders give three items. The plain files were stored as b, then a, so the order
    // checked below comes from sorting by path and not from storing.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].path, sf2);
    EXPECT_TRUE(items[0].isMultiUsed);
    EXPECT_EQ(items[1].path, fs::path("/x/a.wav"));
    EXPECT_FALSE(items[1].isMultiUsed);
    EXPECT_EQ(items[2].path, fs::path("/x/b.wav"));
    EXPECT_EQ(items[2].missingID,
              identity("bbbb456789abcdef0123456789abcdef", "/x/b.wav", {-1, -1, -1}));
}

TEST(MissingSamples, APlainResolutionRepointsOnlyTheFullIdentityAtTheBlockBoundary)
{
    MissingRig rig;
    auto& m = *rig.e.sampleManager;
    const fs::path gone{"/gone/kick.wav"};
    const auto missing = identity("cccc456789abcdef0123456789abcdef", gone, {-1, -1, -1});
    // Same digest and same path as the first identity; only the container indices differ. A match
    // on digest or path alone would wrongly re-point this one too.
    const auto sibling = identity("cccc456789abcdef0123456789abcdef", gone, {0, 0, 4});
    storeMissing(m, missing, Sample::WAV_FILE, gone);
    storeMissing(m, sibling, Sample::WAV_FILE, gone);
    auto& z = rig.zoneNaming({missing, sibling});
    auto& other = rig.zoneNaming({missing});
    ASSERT_TRUE(z.samplePointers[0] && z.samplePointers[0]->isMissingPlaceholder);
    writeSineWav(rig.file("kick.wav"), 300.0, 1000);

    // With audio marked as running, the change may not touch the tree during the dispatch. It
    // waits for the next rendered block, which the two checks around renderBlock show.
    rig.e.messageController->audioRunningSnapshot = true;
    rig.send(ClientId::ApplyMissingResolution,
             MissingRig::resolution({missing, gone, false}, rig.file("kick.wav")));
    EXPECT_TRUE(z.samplePointers[0]->isMissingPlaceholder) << "nothing changes before the block";
    rig.e.renderBlock();
    // send() drained before the block ran, so what the block itself caused to be sent needs this
    // second drain to reach the client.
    rig.e.messageController->drainAudioToSerialRing();

    for (auto* zone : {&z, &other})
    {
        const auto& v = zone->variantData.variants[0];
        ASSERT_NE(zone->samplePointers[0], nullptr);
        EXPECT_FALSE(zone->samplePointers[0]->isMissingPlaceholder);
        EXPECT_EQ(v.sampleID, zone->samplePointers[0]->id);
        // The range now spans the whole new file, 0 to its 1000 frames, in place of 10 to 20.
        EXPECT_EQ(v.startSample, 0);
        EXPECT_EQ(v.endSample, 1000);
        EXPECT_EQ(v.startLoop, 3);
        EXPECT_EQ(v.endLoop, 7);
    }
    EXPECT_TRUE(z.samplePointers[1]->isMissingPlaceholder) << "other container indices stay";
    EXPECT_EQ(z.variantData.variants[1].sampleID, sibling);
    // The replaced placeholder is dropped; the one still used stays listed.
    EXPECT_EQ(m.getSample(missing), nullptr);
    const auto items = engine::MissingSamples(rig.e).workItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].missingID, sibling);
    EXPECT_EQ(rig.statusTexts(),
              std::vector<std::string>{"-1:Resolving " + rig.file("kick.wav").string()});
    EXPECT_EQ(rig.client.withId(37).size(), 1u) << "one full refresh";
}

TEST(MissingSamples, ASampleStoredWithAWindowsPathIsListedAndResolvesLater)
{
    MissingRig rig;
    auto& m = *rig.e.sampleManager;
    const auto stored =
        identity("eeee456789abcdef0123456789abcdef", "C:\\Samples\\kick.wav", {-1, -1, -1});
    Sample::SampleFileAddress address;
    address.path = "C:\\Samples\\kick.wav";
    m.restoreFromSampleAddressesAndIDs({{stored, address}});
    auto& z = rig.zoneNaming({stored});
    // The file does not exist, so the restored entry can only be a placeholder. Attaching must
    // still find it under the stored identity, or the zone would be left with a null pointer.
    z.attachSamplesAfterUnstream(rig.e);
    ASSERT_NE(z.samplePointers[0], nullptr);
    EXPECT_TRUE(z.samplePointers[0]->isMissingPlaceholder);
    // Outside Windows a backslash is an ordinary character in a file name, so the last part of
    // this path has to be split off with that in mind.
    EXPECT_EQ(z.getName(), "Missing kick.wav");

    const auto items = engine::MissingSamples(rig.e).workItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].path, fs::path("C:/Samples/kick.wav"));
    writeSineWav(rig.file("kick.wav"), 440.0, 2000);
    // No block is rendered after this message: without audio marked as running, the resolution is
    // complete when send returns.
    rig.send(ClientId::ApplyMissingResolution,
             MissingRig::resolution(items[0], rig.file("kick.wav")));
    ASSERT_NE(z.samplePointers[0], nullptr);
    EXPECT_EQ(z.samplePointers[0]->frameCount, 2000u);
    EXPECT_TRUE(engine::MissingSamples(rig.e).workItems().empty());
    EXPECT_TRUE(rig.titles().empty());
}

TEST(MissingSamples, AContainerResolutionGivesEachVariantItsOwnEntry)
{
    const fs::path font{"/usr/share/sounds/sf2/TimGM6mb.sf2"};
    if (!fs::exists(font))
        GTEST_SKIP() << "no General MIDI SoundFont installed";
    MissingRig rig;
    auto& m = *rig.e.sampleManager;
    const fs::path gone{"/gone/gm.sf2"};
    const auto md5 = std::string("ffff456789abcdef0123456789abcdef");
    // Two regions of one container, 3 and 5. A single answer from the user must resolve both, each
    // to its own region of the chosen file.
    const auto three = identity(md5, gone, {-1, -1, 3});
    const auto five = identity(md5, gone, {-1, -1, 5});
    storeMissing(m, three, Sample::SF2_FILE, gone);
    storeMissing(m, five, Sample::SF2_FILE, gone);
    auto& z = rig.zoneNaming({three, five});
    const auto items = engine::MissingSamples(rig.e).workItems();
    ASSERT_EQ(items.size(), 1u);
    ASSERT_TRUE(items[0].isMultiUsed);

    // The chosen file's extension in capitals.
    const auto chosen = rig.file("GM.SF2");
    // The link gives the installed font a name with a capital extension without copying it.
    fs::create_symlink(font, chosen);
    rig.send(ClientId::ApplyMissingResolution, MissingRig::resolution(items[0], chosen));
    for (std::size_t i = 0; i < 2; ++i)
    {
        ASSERT_NE(z.samplePointers[i], nullptr);
        EXPECT_FALSE(z.samplePointers[i]->isMissingPlaceholder);
        EXPECT_EQ(z.samplePointers[i]->region, i == 0 ? 3 : 5);
        EXPECT_EQ(z.variantData.variants[i].endSample, z.samplePointers[i]->frameCount);
        EXPECT_EQ(z.variantData.variants[i].sampleID.md5Text(), md5) << "one container, one digest";
    }
    EXPECT_TRUE(engine::MissingSamples(rig.e).workItems().empty());
    EXPECT_TRUE(rig.titles().empty());
}

TEST(MissingSamples, AResolutionThatCannotApplyChangesNothing)
{
    MissingRig rig;
    auto& m = *rig.e.sampleManager;
    const fs::path gone{"/gone/set.sf2"};
    const auto missing = identity("dddd456789abcdef0123456789abcdef", gone, {0, 0, 1});
    storeMissing(m, missing, Sample::SF2_FILE, gone);
    auto& z = rig.zoneNaming({missing});
    // A copy, not a reference, so it keeps the old values whatever the messages below do to the
    // variant.
    const auto before = z.variantData.variants[0];

    // The temporary stream closes at the end of this statement, so the whole text is on disk
    // before the message is sent. It looks like the start of a WAV file but holds no valid chunks,
    // so loading fails.
    std::ofstream(rig.file("broken.wav")) << "RIFF....WAVE";
    rig.send(ClientId::ApplyMissingResolution,
             MissingRig::resolution({missing, gone, false}, rig.file("broken.wav")));
    rig.send(ClientId::ApplyMissingResolution,
             MissingRig::resolution({missing, gone, true}, rig.file("kit.sfz")));
    // The extension is compared without regard to case.
    rig.send(ClientId::ApplyMissingResolution,
             MissingRig::resolution({missing, gone, true}, rig.file("set.SF2")));

    EXPECT_EQ(z.variantData.variants[0].sampleID, before.sampleID);
    EXPECT_EQ(z.variantData.variants[0].endSample, before.endSample);
    EXPECT_TRUE(z.samplePointers[0]->isMissingPlaceholder);
    EXPECT_NE(m.getSample(missing), nullptr) << "still used, so kept";
    const auto t = rig.titles();
    // One title for three requests: it belongs to kit.sfz, whose extension names no supported
    // container. The request for set.SF2 must not add a second one, which shows that the capitals
    // were recognised.
    EXPECT_EQ(std::count(t.begin(), t.end(), "Unable to resolve missing with multifile"), 1);
    const auto texts = rig.messages();
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        "Can't determine the multifile type for path '" +
                            rig.file("kit.sfz").string() + "''"),
              texts.end());
    // The failed load still told the editor what was being resolved.
    EXPECT_EQ(rig.statusTexts(),
              std::vector<std::string>{"-1:Resolving " + rig.file("broken.wav").string()});
}

TEST(MissingSamples, ABatchOpensAndClosesOneLongOperationWithOneRefresh)
{
    MissingRig rig;
    auto& m = *rig.e.sampleManager;
    auto value = tao::json::value::array({});
    std::vector<SampleID> ids;
    for (int i = 0; i < 3; ++i)
    {
        const fs::path gone = "/gone/s" + std::to_string(i) + ".wav";
        // Four equal letters and a fixed tail of 28 digits make a 32-digit digest: aaaa, bbbb and
        // cccc begin the three, so no two identities are alike.
        ids.push_back(
            identity(std::string(4, static_cast<char>('a' + i)) + "456789abcdef0123456789abcdef",
                     gone, {-1, -1, -1}));
        storeMissing(m, ids.back(), Sample::WAV_FILE, gone);
        const auto chosen = rig.file("s" + std::to_string(i) + ".wav");
        // The files have 100, 200 and 300 frames, so a variant that received its neighbour's file
        // would show in the end sample checked below.
        writeSineWav(chosen, 200.0 + 100.0 * i, 100 + 100 * i);
        value.push_back(MissingRig::resolution({ids.back(), gone, false}, chosen));
    }
    auto& z = rig.zoneNaming(ids);
    rig.send(ClientId::ApplyMissingResolutions, value);

    const auto status = rig.statusTexts();
    // Five messages for three files: one to open, one for each file and one to close. Single
    // operations per file would give more.
    ASSERT_EQ(status.size(), 5u);
    EXPECT_EQ(status.front(), "1:Applying missing resolution");
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(status[static_cast<std::size_t>(i)].rfind("-1:Resolving ", 0), 0u);
    EXPECT_EQ(status.back(), "0:");
    EXPECT_EQ(rig.client.withId(37).size(), 1u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(z.variantData.variants[i].endSample, static_cast<std::int64_t>(100 + 100 * i));
    EXPECT_TRUE(engine::MissingSamples(rig.e).workItems().empty());
}
} // namespace
} // namespace klvn::test
