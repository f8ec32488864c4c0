// Parts: construction values, configuration application, the group list, channels and the
// stored configuration of fresh parts.
#include <gtest/gtest.h>
#include <tao/json/value.hpp>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/Patch.h"
#include "engine_test_support.h"
#include "json/PartConfigurationJson.h"
#include "json/PartNamesJson.h"
#include "tuning/TuningProvider.h"
#include "engine/EngineVoices.h"

using namespace klvn;

namespace
{
// Googletest constructs the fixture anew for each test, so every test starts with the parts of a
// fresh engine and may change them freely.
struct PartFixture : ::testing::Test
{
    test::SandboxedEngine m;
    engine::Engine& e() { return *m.engine; }
    engine::Part& part(std::size_t i) { return *e().patch->parts[i]; }

    // Names in list order, duplicates included, which lets a test compare the order of a whole
    // part at once.
    std::vector<std::string> names(std::size_t p)
    {
        std::vector<std::string> out;
        for (const auto& g : part(p).groups)
            out.push_back(g->name);
        return out;
    }
    // Appends the groups with exactly the names given, without the numbering that addNewGroup
    // applies.
    void addNamed(std::size_t p, std::vector<std::string> groupNames)
    {
        for (auto& n : groupNames)
        {
            auto g = std::make_unique<engine::Group>();
            g->name = n;
            part(p).addGroup(std::move(g));
        }
    }
};

TEST_F(PartFixture, NewPartsHaveTheirSlotsChannelAndPartZeroIsActive)
{
    for (std::size_t i = 0; i < 16; ++i)
    {
        const auto& c = part(i).configuration;
        EXPECT_EQ(c.active, i == 0) << i;
        EXPECT_EQ(c.channel, static_cast<int16_t>(i));
        EXPECT_STREQ(part(i).names.name.data(), "Default Part");
        // Macro indexes start at 0 and their default names at 1, so index 15 is "Macro 16".
        EXPECT_EQ(e().macroSnapshot(static_cast<int16_t>(i), 0).name, "Macro 1");
        EXPECT_EQ(e().macroSnapshot(static_cast<int16_t>(i), 15).name, "Macro 16");
        // The glide points back at its own part. A pointer to another part or a stale one would
        // fail here for the slot concerned.
        EXPECT_EQ(part(i).macroGlide.owner, &part(i));
        EXPECT_EQ(part(i).macroGlide.macroIndex, -1);
    }
}

TEST_F(PartFixture, VoiceLimitsApplyClampedAndTheStoredValueStays)
{
    // Limits are held to 1..512 when applied: 600 becomes 512, -5 becomes 1 and 40 passes
    // unchanged.
    for (auto [stored, applied] : {std::pair{600, 512}, std::pair{-5, 1}, std::pair{40, 40}})
    {
        part(2).configuration.polyphonyLimit = stored;
        // Editing the configuration is not enough; this call carries the limit over to the voice
        // manager's group.
        e().onPartConfigurationUpdated();
        // The group is looked up by the part's address, the same value the zone search hands out
        // as the polyphony key of a part with a limit.
        const auto* group =
            e().playback->manager.polyphonyGroup(reinterpret_cast<std::uintptr_t>(&part(2)));
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->limit, applied) << stored;
        EXPECT_EQ(part(2).configuration.polyphonyLimit, stored);
    }
}

TEST_F(PartFixture, SoloMutesTheOtherPartsUntilTheLastSoloClears)
{
    part(3).configuration.solo = true;
    // mutedBySolo is derived from the solo flags of all parts, so it has to be worked out again
    // after each change of a flag.
    e().onPartConfigurationUpdated();
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_EQ(part(i).configuration.mutedBySolo, i != 3) << i;

    part(3).configuration.solo = false;
    e().onPartConfigurationUpdated();
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_FALSE(part(i).configuration.mutedBySolo) << i;
}

TEST_F(PartFixture, NewGroupNamesCountUpAndOnlyExactNamesBlock)
{
    // The returned number equals the count of groups after adding, one more than the index of the
    // new group.
    EXPECT_EQ(part(0).addNewGroup(), 1u);
    EXPECT_EQ(part(0).addNewGroup(), 2u);
    EXPECT_EQ(part(0).addNewGroup(), 3u);
    EXPECT_EQ(names(0), (std::vector<std::string>{"New Group", "New Group (2)", "New Group (3)"}));
    EXPECT_EQ(part(0).groups.back()->parentPart, &part(0));

    // A name that merely contains the base text blocks nothing.
    addNamed(1, {"My New Group", "New Group (2)"});
    // "New Group" is still free here although both existing names contain it. The next call then
    // finds (2) taken and goes on to (3).
    part(1).addNewGroup();
    EXPECT_EQ(names(1).back(), "New Group");
    part(1).addNewGroup();
    EXPECT_EQ(names(1).back(), "New Group (3)");

    // Names for many groups in a row (an import's) are those one by one would get, with the
    // names of groups added meanwhile skipped.
    addNamed(2, {"New Group", "New Group (3)"});
    // The namer starts from the names in the part: the plain name and (3) are taken, so it gives
    // (2) first. take() then blocks (4), while "Strings" has no bearing on the numbering, and the
    // next free name is (5).
    engine::NewGroupNamer namer(part(2));
    EXPECT_EQ(namer.next(), "New Group (2)");
    namer.take("New Group (4)");
    namer.take("Strings");
    EXPECT_EQ(namer.next(), "New Group (5)");
    // Names given out by the namer never became groups, so the part itself still holds only the
    // plain name and (3). The list passed in adds (2), (4) and (5), which leaves (6).
    EXPECT_EQ(part(2).newGroupName({"New Group (2)", "New Group (4)", "New Group (5)"}),
              "New Group (6)");
}

TEST_F(PartFixture, MoveGroupPlacesAfterTheTargetAndSwapExchanges)
{
    struct Case
    {
        int from, to;
        std::vector<std::string> result;
    };
    // The target index refers to the list before the move: 0 to 2 puts A behind C and gives B, C,
    // A, D. Moving 1 to 0 puts B behind A, where it already is. Equal or out-of-range indexes
    // leave the order alone.
    const Case cases[] = {
        {0, 2, {"B", "C", "A", "D"}},  {3, 1, {"A", "B", "D", "C"}},  {1, 0, {"A", "B", "C", "D"}},
        {0, 3, {"B", "C", "D", "A"}},  {2, 2, {"A", "B", "C", "D"}},  {0, 4, {"A", "B", "C", "D"}},
        {-1, 2, {"A", "B", "C", "D"}}, {3, -1, {"A", "B", "C", "D"}},
    };
    for (const auto& c : cases)
    {
        // Each case starts again from A, B, C, D, since the moves would otherwise build on each
        // other.
        part(2).groups.clear();
        addNamed(2, {"A", "B", "C", "D"});
        part(2).moveGroup(c.from, c.to);
        EXPECT_EQ(names(2), c.result) << c.from << " -> " << c.to;
    }

    part(2).groups.clear();
    addNamed(2, {"A", "B", "C"});
    part(2).swapGroups(0, 2);
    EXPECT_EQ(names(2), (std::vector<std::string>{"C", "B", "A"}));
    // The same index twice, one past the end and a negative one: each must leave the order from
    // the swap above untouched.
    for (auto [a, b] : {std::pair{1, 1}, std::pair{0, 3}, std::pair{-1, 0}})
        part(2).swapGroups(a, b);
    EXPECT_EQ(names(2), (std::vector<std::string>{"C", "B", "A"}));
}

TEST_F(PartFixture, SoundingNeedsActivityAndGroupsOrAnEffectTail)
{
    auto& p = part(0);
    EXPECT_FALSE(p.isSounding());
    p.activeGroupCount = 1;
    EXPECT_TRUE(p.isSounding());
    p.activeGroupCount = 0;
    // The tail counts as over once the silent samples reach its length: 999 of 1000 still sounds,
    // 1000 does not.
    p.effectTailSamples = 1000;
    p.silentSamples = 999;
    EXPECT_TRUE(p.isSounding()) << "a part without groups keeps sounding during its tail";
    p.silentSamples = 1000;
    EXPECT_FALSE(p.isSounding());
    // Puts the part back inside its tail, so that inactivity is the only possible reason for the
    // last result.
    p.silentSamples = 0;
    p.configuration.active = false;
    EXPECT_FALSE(p.isSounding());
}

TEST_F(PartFixture, ChannelOctaveShiftIsSignedAndScalesWithNotesPerPeriod)
{
    auto& p = part(0);
    EXPECT_EQ(p.channelOctaveShift(9), 0) << "omni mode never shifts";
    e().runtimeConfig.omniFlavor = engine::Engine::CHANNEL_OCTAVE;

    tuning::StaticTuningTable table;
    // A period other than 12 separates shifts that follow the tuning from shifts by plain octaves.
    table.notesPerPeriod = 19;
    e().tuning.provider->setStaticTable(table);
    e().tuning.provider->setMode(tuning::TuningProvider::Mode::STATIC_TABLE);
    // The expected shifts use the period the provider reports, not the table's number.
    const int period = e().tuning.provider->notesPerPeriod(false);

    struct Case
    {
        int channel, octave;
    };
    // Channels 8 to 15 read as channel - 16. Channel 9 is thus -7 periods, which would be -133 for
    // a period of 19.
    for (auto c : {Case{0, 0}, Case{7, 7}, Case{8, -8}, Case{9, -7}, Case{15, -1}})
        EXPECT_EQ(p.channelOctaveShift(c.channel), c.octave * period) << c.channel;
    // Channels outside 0..15 have no octave and give no shift.
    for (int bad : {-1, 16, 300})
        EXPECT_EQ(p.channelOctaveShift(bad), 0) << bad;

    // Without tuning the period is 12 whatever the table says: -7 * 12 = -84.
    p.configuration.skipTuning = true;
    EXPECT_EQ(p.channelOctaveShift(9), -84);
    // Shifted keys leave 0..127 without wrapping.
    EXPECT_EQ(10 + p.channelOctaveShift(8), -86);
}

TEST_F(PartFixture, RespondsToChannel)
{
    auto& p = part(4); // channel 4
    EXPECT_TRUE(p.respondsToChannel(4));
    EXPECT_TRUE(p.respondsToChannel(-1));
    EXPECT_FALSE(p.respondsToChannel(5));
    EXPECT_FALSE(p.respondsToChannel(16));
    // Opens one further channel beside the configured one until clearChannelAnswers() is called.
    p.channelAnswers[5] = true;
    EXPECT_TRUE(p.respondsToChannel(5));
    p.clearChannelAnswers();
    EXPECT_FALSE(p.respondsToChannel(5));
    p.configuration.channel = -1;
    EXPECT_TRUE(p.respondsToChannel(11));
    // Set back from -1 first; otherwise the answer on channel 11 would prove nothing about the MPE
    // flavour.
    p.configuration.channel = 4;
    e().runtimeConfig.omniFlavor = engine::Engine::MPE;
    EXPECT_TRUE(p.respondsToChannel(11));
}

TEST_F(PartFixture, SamplesUsedSkipUnsetIdentitiesAndCollapseDuplicates)
{
    // The identity is zeroed before the copy, because copy_n brings no terminator and the text is
    // later read as a C string.
    auto named = [](const char* md5, std::uint64_t hash, std::int32_t index = -1)
    {
        SampleID id;
        id.md5.fill('\0');
        std::copy_n(md5, std::strlen(md5), id.md5.begin());
        id.pathHash = hash;
        id.containerIndices[0] = index;
        return id;
    };
    auto group = std::make_unique<engine::Group>();
    for (int z = 0; z < 2; ++z)
    {
        auto zone = std::make_unique<engine::Zone>();
        auto& v = zone->variantData.variants;
        v[0].sampleID = named("aa11", 5);    // in both zones: counted once
        v[1].sampleID = named("aa11", 5, z); // container index differs per zone
        v[2].sampleID = named("x123", 9);    // unset
        v[3].sampleID = named("b", 9);       // too short
        v[15].sampleID = named("cc22", 7);   // inactive slots count
        group->addZone(std::move(zone));
    }
    part(0).addGroup(std::move(group));
    // A set hides repeats, so it checks only which samples are reported. The size check at the end
    // covers the repeats: ten filled slots over two zones must come down to four entries.
    std::set<std::pair<std::string, std::int32_t>> got;
    for (const auto& id : part(0).getSamplesUsedByPart())
        got.insert({std::string(id.md5.data()), id.containerIndices[0]});
    EXPECT_EQ(got, (std::set<std::pair<std::string, std::int32_t>>{
                       {"aa11", -1}, {"aa11", 0}, {"aa11", 1}, {"cc22", -1}}));
    EXPECT_EQ(part(0).getSamplesUsedByPart().size(), 4u);
}

// Stored and read back, every fresh part keeps its channel and activity (the reader takes an
// absent channel as every channel and an absent activity as active).
TEST_F(PartFixture, FreshPartsConfigurationsSurviveAStoreAndRead)
{
    for (std::size_t i = 0; i < 16; ++i)
    {
        const auto stored = json::partConfigurationToJson(part(i).configuration);
        engine::Part::PartConfiguration read{};
        // Starts from the opposite activity, so a reader that leaves the field alone fails for
        // every part. Channel 7 does the same for all parts but part 7.
        read.active = !part(i).configuration.active;
        read.channel = 7;
        json::partConfigurationFromJson(stored, read);
        EXPECT_EQ(read.active, part(i).configuration.active) << i;
        EXPECT_EQ(read.channel, part(i).configuration.channel) << i;
        EXPECT_EQ(read.level, part(i).configuration.level);
        EXPECT_EQ(read.polyphonyLimit, part(i).configuration.polyphonyLimit);
    }
}

TEST(PartNames, LongNamesAreCutAtACharacterBoundary)
{
    engine::Part::PartNames names;
    std::string wide;
    for (int i = 0; i < 200; ++i)
        wide += "\xC3\xA9"; // 400 bytes; byte 255 would split a character
    json::partNamesFromJson(tao::json::value{{"nm", wide}, {"bl", std::string(3000, 'b')}}, names);
    const std::string name{names.name.data()};
    // At most 255 bytes fit, and each character takes two. 255 would end in the middle of the
    // 128th, so the cut falls back to 127 characters, 254 bytes.
    EXPECT_EQ(name.size(), 254u);
    EXPECT_EQ(name, wide.substr(0, 254));
    // The blurb consists of one-byte characters, so it fills its limit of 2047 with nothing to
    // step back from.
    EXPECT_EQ(std::string{names.blurb.data()}.size(), 2047u);
    // The stored names read back unchanged.
    engine::Part::PartNames again;
    json::partNamesFromJson(json::partNamesToJson(names), again);
    EXPECT_EQ(std::string{again.name.data()}, name);
}
} // namespace
