// Zones attached to samples: the flags of attachToSample, the name, re-attaching after a read
// (aliases, failures, leading variants only).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "engine/Group.h"
#include "engine/Zone.h"
#include "modulation/RoutingPolarity.h"
#include "engine_test_support.h"
#include "sample/Sample.h"
#include "sample/SampleManager.h"
#include "voice/modulation/VoiceSourceLayout.h"

namespace klvn
{
namespace
{
SampleID idOf(const char* md5)
{
    SampleID id;
    std::memset(id.md5.data(), 0, id.md5.size());
    std::strncpy(id.md5.data(), md5, id.md5.size() - 1);
    return id;
}

struct Manager
{
    std::atomic<int32_t> overrides{0};
    sample::SampleManager m{overrides};

    std::shared_ptr<sample::Sample> add(const SampleID& id, uint32_t frames = 1000)
    {
        auto s = std::make_shared<sample::Sample>();
        s->frameCount = frames;
        s->displayName = "piano-c4";
        m.samples.insert_or_assign(id, s);
        return s;
    }
};

sample::Sample::Metadata fullMetadata()
{
    sample::Sample::Metadata md;
    md.rootKeyPresent = true;
    md.rootKey = 48;
    md.fineTuneCents = 25.f;
    md.keyRangePresent = true;
    md.keyLow = 50; // out of order: normalising puts it right
    md.keyHigh = 40;
    md.velocityRangePresent = true;
    md.velocityLow = 10;
    md.velocityHigh = 90;
    md.loopPresent = true;
    md.loopStart = 100;
    md.loopEnd = 900;
    return md;
}

TEST(ZoneAttach, FlagTable)
{
    struct Case
    {
        const char* what;
        int32_t variant;
        int32_t flags;
        bool loopInSample;
        int16_t rootKey;
        float pitchOffset;
        int16_t keyStart, keyEnd, velStart, velEnd;
        int64_t start, end, loopStart, loopEnd;
        bool loopActive;
    };
    const Case cases[] = {
        {"no flags", 0, 0, true, 60, 0.f, -1, -1, 0, 127, -1, -1, -1, -1, false},
        {"mapping", 0, 1, true, 48, 0.25f, 40, 50, 10, 90, -1, -1, -1, -1, false},
        {"mapping and root key: mapping only", 0, 1 | 8, true, 48, 0.25f, 40, 50, 10, 90, -1, -1,
         -1, -1, false},
        {"root key only", 0, 8, true, 48, 0.25f, -1, -1, 0, 127, -1, -1, -1, -1, false},
        {"mapping on variant 2 changes no mapping", 2, 1 | 8, true, 60, 0.f, -1, -1, 0, 127, -1, -1,
         -1, -1, false},
        {"bounds leave the loop", 0, 4, true, 60, 0.f, -1, -1, 0, 127, 0, 1000, -1, -1, false},
        {"bounds and the sample's loop", 0, 2, true, 60, 0.f, -1, -1, 0, 127, 0, 1000, 100, 900,
         true},
        {"no loop in sample spans it, loopActive kept", 0, 2, false, 60, 0.f, -1, -1, 0, 127, 0,
         1000, 0, 1000, false},
    };
    for (const auto& c : cases)
    {
        Manager mgr;
        const auto id = idOf("0123456789abcdef0123456789abcdef");
        auto s = mgr.add(id);
        s->meta = fullMetadata();
        s->meta.loopPresent = c.loopInSample;
        engine::Zone z;
        auto& v = z.variantData.variants[static_cast<std::size_t>(c.variant)];
        v.active = true;
        v.sampleID = id;
        EXPECT_TRUE(z.attachToSample(mgr.m, c.variant, c.flags)) << c.what;
        EXPECT_EQ(z.samplePointers[static_cast<std::size_t>(c.variant)], s) << c.what;
        const auto& mp = z.mapping;
        EXPECT_EQ(mp.rootKey, c.rootKey) << c.what;
        EXPECT_FLOAT_EQ(mp.pitchOffset, c.pitchOffset) << c.what;
        EXPECT_EQ(mp.keyboardRange.keyStart, c.keyStart) << c.what;
        EXPECT_EQ(mp.keyboardRange.keyEnd, c.keyEnd) << c.what;
        EXPECT_EQ(mp.velocityRange.velStart, c.velStart) << c.what;
        EXPECT_EQ(mp.velocityRange.velEnd, c.velEnd) << c.what;
        EXPECT_EQ(v.startSample, c.start) << c.what;
        EXPECT_EQ(v.endSample, c.end) << c.what;
        EXPECT_EQ(v.startLoop, c.loopStart) << c.what;
        EXPECT_EQ(v.endLoop, c.loopEnd) << c.what;
        EXPECT_EQ(v.loopActive, c.loopActive) << c.what;
    }
}

TEST(ZoneAttach, IdentitiesThatNameNoSampleEmptyTheSlot)
{
    for (const char* md5 : {"xdeadbeef", "a", "!"})
    {
        Manager mgr;
        const auto id = idOf(md5);
        mgr.add(id); // even a store entry under that identity is not asked for
        engine::Zone z(id);
        z.samplePointers[0] = std::make_shared<sample::Sample>(); // an older reference goes
        EXPECT_FALSE(z.attachToSample(mgr.m, 0, 2)) << md5;
        EXPECT_EQ(z.samplePointers[0], nullptr) << md5;
        EXPECT_EQ(z.variantData.variants[0].endSample, -1) << md5;
    }
}

TEST(ZoneAttach, OutOfRangeVariantChangesNothing)
{
    Manager mgr;
    engine::Zone z;
    EXPECT_FALSE(z.attachToSample(mgr.m, 16, 2));
    EXPECT_FALSE(z.attachToSample(mgr.m, -1, 2));
}

TEST(ZoneAttach, ASampleZoneAnswersNoKeyUntilMapped)
{
    engine::Zone z(idOf("0123456789abcdef0123456789abcdef"));
    EXPECT_TRUE(z.variantData.variants[0].active);
    EXPECT_FALSE(z.variantData.variants[1].active);
    EXPECT_EQ(z.mapping.keyboardRange.keyStart, -1);
    EXPECT_EQ(z.mapping.keyboardRange.keyEnd, -1);
}

TEST(ZoneName, GivenNameThenSampleThenIdentity)
{
    Manager mgr;
    const auto id = idOf("0123456789abcdef0123456789abcdef");
    mgr.add(id);

    engine::Zone named(id);
    named.name = "Lead";
    named.attachToSample(mgr.m, 0, 0);
    EXPECT_EQ(named.getName(), "Lead");

    engine::Zone fromSample(id);
    fromSample.attachToSample(mgr.m, 0, 0);
    EXPECT_EQ(fromSample.getName(), "piano-c4");

    engine::Zone missing(idOf("ffffffffffffffffffffffffffffffff"));
    missing.attachToSample(mgr.m, 0, 0);
    EXPECT_EQ(missing.getName(), missing.id.toString() + "/BadVariant");

    engine::Zone empty;
    EXPECT_EQ(empty.getName(), empty.id.toString());
    EXPECT_EQ(empty.getName().rfind("Zone::", 0), 0u);
}

TEST(SampleAliases, ChainsResolveAndLoopsEnd)
{
    Manager mgr;
    const auto a = idOf("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
    const auto b = idOf("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
    const auto c = idOf("cccccccccccccccccccccccccccccccc");
    mgr.m.aliasMap[a] = b;
    mgr.m.aliasMap[b] = c;
    auto s = mgr.add(c);
    EXPECT_EQ(mgr.m.resolveAlias(a), c);
    EXPECT_EQ(mgr.m.getSample(a), s);

    // c -> a closes the loop: both calls return instead of spinning or recursing.
    mgr.m.samples.clear();
    mgr.m.aliasMap[c] = a;
    const auto end = mgr.m.resolveAlias(a);
    EXPECT_TRUE(end == a || end == b || end == c);
    EXPECT_EQ(mgr.m.getSample(a), nullptr);
    mgr.m.aliasMap[a] = a; // a self alias
    EXPECT_EQ(mgr.m.resolveAlias(a), a);
}

TEST(ZoneUnstream, LeadingActivesAttachAliasesFollowFailuresReported)
{
    test::RecordingClient client; // outlives the engine, which may still send at shutdown
    test::ManualEngine m;
    m.attach(client);
    auto& e = *m.engine;
    auto& mgr = *e.sampleManager;

    const auto oldId = idOf("00000000000000000000000000000000");
    const auto newId = idOf("11111111111111111111111111111111");
    const auto gone = idOf("22222222222222222222222222222222");
    const auto third = idOf("33333333333333333333333333333333");
    auto s = std::make_shared<sample::Sample>();
    mgr.samples.insert_or_assign(newId, s);
    mgr.samples.insert_or_assign(third, s);
    mgr.aliasMap[oldId] = newId;

    engine::Zone z;
    auto& vs = z.variantData.variants;
    vs[0].active = true;
    vs[0].sampleID = oldId;
    vs[1].active = true;
    vs[1].sampleID = gone;
    vs[3].active = true; // after an inactive slot: not attached
    vs[3].sampleID = third;

    z.attachSamplesAfterUnstream(e);
    EXPECT_EQ(vs[0].sampleID, newId);
    EXPECT_EQ(z.samplePointers[0], s);
    EXPECT_EQ(z.samplePointers[1], nullptr);
    EXPECT_TRUE(vs[1].active);
    EXPECT_EQ(z.samplePointers[3], nullptr);

    const auto titles = test::reportTitles(client);
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(titles[0], "Sample Unstream Error");
    const auto text = client.withId(test::reportId)[0].object.get_array().at(2).get_string();
    EXPECT_EQ(text, "Unable to attach zone to sample 22222222222222222222222222222222 at index 1");
}

TEST(ZoneSourceUse, FlagsFollowActiveTargetedRows)
{
    using modulation::shared::SourceIdentifier;
    auto& layout = voice::modulation::voiceSourceLayout();
    const auto saved = layout;
    for (uint32_t i = 0; i < voice::modulation::VoiceSourceLayout::entryCount; ++i)
        layout.entries[i] = SourceIdentifier{1, 100 + i, 0};
    auto entry = [](uint32_t i) { return SourceIdentifier{1, 100 + i, 0}; };

    engine::Group group;
    engine::Zone z;
    z.parentGroup = &group;
    auto& rows = z.routingTable.routes;
    const modulation::shared::TargetIdentifier target{2, 2, 0};
    rows[0].source = entry(1);    // zone LFO 2
    rows[0].sourceVia = entry(5); // group LFO 2
    rows[0].target = target;
    rows[1].source = entry(20); // third follower entry: the left follower
    rows[1].target = target;
    rows[2].source = entry(24); // a phasor entry
    rows[2].target = target;
    rows[2].active = false;                     // inactive: ignored
    rows[3].source = entry(8);                  // no target: ignored
    rows[4].source = SourceIdentifier{9, 9, 9}; // tied to no flag
    rows[4].target = target;

    z.onRoutingChanged();
    std::array<bool, 21> expected{};
    expected[1] = true;
    expected[5] = true;
    expected[13] = true; // the amplitude envelope always
    expected[18] = true;
    EXPECT_EQ(z.sourceUse, expected);
    z.parentGroup = nullptr;
    layout = saved;
}

TEST(RoutingPolarity, SourceListAndResolution)
{
    using modulation::shared::SourceIdentifier;
    const std::pair<SourceIdentifier, int32_t> list[] = {
        {{1, 2, 0}, 1}, {{1, 2, 1}, 2}, {{1, 2, 1}, 0}};
    EXPECT_EQ(modulation::polarityOfSource(list, {1, 2, 1}), 2); // the first match
    EXPECT_EQ(modulation::polarityOfSource(list, {1, 3, 0}), 0);

    struct Case
    {
        int32_t source;
        std::optional<int32_t> via;
        std::optional<std::array<int32_t, 3>> curve;
        bool force;
        int32_t expected;
    };
    const Case cases[] = {
        {2, 2, {}, false, 0},
        {1, 2, {}, false, 1},
        {0, 2, {}, false, 2},
        {2, 0, {}, false, 2},
        {0, 1, {}, false, 1},
        {0, 0, {}, false, 0},
        {1, {}, {}, true, 0},
        {1, {}, std::array<int32_t, 3>{0, 2, 1}, false, 2},
        {0, 1, std::array<int32_t, 3>{2, 0, 1}, false, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(modulation::resolveRoutingPolarity(c.source, c.via, c.curve, c.force), c.expected)
            << c.source << " via " << c.via.value_or(-1);
}
} // namespace
} // namespace klvn
