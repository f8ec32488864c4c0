// The engine clipboard, duplication and new zones, reached through the editor's messages: copies
// build new objects with new identities and the source's content, names follow the copy rules,
// undo takes pastes back, part pastes keep the target slot's channel and routing, and requests
// that name nothing valid change nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <tao/json/from_string.hpp>
#include <tao/json/to_string.hpp>
#include <tao/json/value.hpp>

#include "engine/Clipboard.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Zone.h"
#include "../support/audio_allocation_scope.h"
#include "engine/Patch.h"
#include "engine_test_support.h"
#include "json/ZoneGroupJson.h"
#include "json/EngineState.h"
#include "sample/Sample.h"
#include "sample/SampleManager.h"
#include "selection/SelectionManager.h"
#include "undo_manager/UndoHistory.h"

namespace klvn::test
{
namespace
{
using engine::ZoneAddress;
using tao::json::value;

// Builds the address object the messages carry. A group or zone of -1 names no particular one; in
// a paste it means the end of the list.
value addr(int p, int g, int z)
{
    return value{{"p", p}, {"g", g}, {"z", z}};
}

value list(std::initializer_list<value> items)
{
    // Starting from an empty array matters for an empty list: without it the value would not be an
    // array at all, and the refused empty request below would test something else.
    value v = tao::json::empty_array;
    for (const auto& i : items)
        v.push_back(i);
    return v;
}

SampleID sampleId(const char* md5)
{
    SampleID id;
    // Clearing the whole array first makes two IDs from the same text equal in all bytes, and
    // copying at most size - 1 characters leaves room for the terminating zero.
    std::memset(id.md5.data(), 0, id.md5.size());
    std::strncpy(id.md5.data(), md5, id.md5.size() - 1);
    return id;
}

// Message ids the tests look for in the recorded stream: the clipboard's content kind, sent after
// a copy, and the structure of the tree, sent after a change to it.
constexpr std::int32_t clipboardTypeId = 19;
constexpr std::int32_t structureId = 8;

// An engine whose serialization steps the test runs itself, with a recording client.
struct ClipboardEngine
{
    ManualEngine m;
    RecordingClient client;

    ClipboardEngine() { m.attach(client); }

    engine::Engine& e() { return *m.engine; }
    engine::Part& part(int p) { return *e().patch->parts[static_cast<std::size_t>(p)]; }
    engine::Group& group(int p, int g) { return *part(p).groups[static_cast<std::size_t>(g)]; }
    engine::Zone& zone(int p, int g, int z)
    {
        return *group(p, g).zones[static_cast<std::size_t>(z)];
    }

    // Gives part `p` groups holding named zones.
    void build(int p, std::initializer_list<std::vector<std::string>> groups)
    {
        for (const auto& names : groups)
        {
            // Groups are appended to what the part already holds, so a second call extends the
            // part and indexes continue from the existing groups. The tree is changed directly,
            // without messages, and so adds no undo step.
            part(p).addGroup(std::make_unique<engine::Group>());
            for (const auto& n : names)
            {
                auto z = std::make_unique<engine::Zone>();
                z->name = n;
                part(p).groups.back()->addZone(std::move(z));
            }
        }
    }

    // A loaded sample held by the engine's sample manager.
    std::shared_ptr<sample::Sample> loadSample(const char* md5, const char* name)
    {
        auto s = std::make_shared<sample::Sample>();
        s->frameCount = 1000;
        s->displayName = name;
        // The sample is put straight into the manager, without reading a file, and a second one
        // with the same ID replaces the first.
        e().sampleManager->samples.insert_or_assign(sampleId(md5), s);
        return s;
    }
    // Variant `v` of a zone plays the sample.
    void useSample(engine::Zone& z, int v, const char* md5)
    {
        auto& variant = z.variantData.variants[static_cast<std::size_t>(v)];
        variant.active = true;
        // The ID has to be set before attaching, because the call below passes just the manager
        // and the variant number, and the sample is looked up by the ID.
        variant.sampleID = sampleId(md5);
        z.attachToSample(*e().sampleManager, v, 0);
    }

    // Sends one client message as the serialization thread does, then answers what the audio
    // halves posted.
    void send(MessageId id, const value& payload)
    {
        // Draining after the dispatch lets replies, reports and selection changes arrive before
        // the test looks. With audio marked as running, the change itself waits for a rendered
        // block, and the test has to drain again after it.
        m.dispatch(envelope(id, payload));
        m.controller().drainAudioToSerialRing();
    }
    bool undo()
    {
        bool done{false};
        {
            // The lock covers the history call alone and is released at the end of the inner
            // scope, before the answers are drained.
            std::lock_guard guard(e().engineMutex);
            done = e().undoHistory->undo(e());
        }
        m.controller().drainAudioToSerialRing();
        return done;
    }

    std::vector<std::string> zoneNames(int p, int g)
    {
        std::vector<std::string> out;
        for (const auto& z : group(p, g).zones)
            out.push_back(z->getName());
        return out;
    }
    std::vector<std::string> groupNames(int p)
    {
        std::vector<std::string> out;
        for (const auto& g : part(p).groups)
            out.push_back(g->name);
        return out;
    }
    std::vector<std::string> reportTitles()
    {
        std::vector<std::string> out;
        // A report's payload is an array, and its title is the second element.
        for (const auto& r : client.withId(reportId))
            out.push_back(r.object.get_array().at(1).get_string());
        return out;
    }
    // Everything the tree holds, as stored text, with the clipboard and the history size.
    std::string treeState()
    {
        // Equal text before and after a request means that groups, zones, clipboard and history
        // length are unchanged. Part settings, macros and selection are not included, so tests
        // that depend on those compare them directly.
        std::string s;
        for (int p = 0; p < engine::Engine::numParts; ++p)
            for (const auto& g : part(p).groups)
                s += tao::json::to_string(json::groupToJson(*g));
        s += std::to_string(e().clipboard.contentType);
        for (const auto& item : e().clipboard.streamedItems)
            s += item;
        s += std::to_string(e().undoHistory->undoStepCount());
        return s;
    }
};

// Each test gets an engine of its own with an empty clipboard and history, so copies and undo
// steps do not carry over between tests.
struct Clipboard : ClipboardEngine, ::testing::Test
{
};

// A free name is kept as it is, even if its copy name is in use. Otherwise the suffix is tried
// first without a number and then from 2 upwards, so three taken copies lead to "Pad (copy 4)".
TEST(CopyNames, TakeTheFirstFreeCandidate)
{
    const struct
    {
        std::set<std::string> inUse;
        std::string name;
        std::string expected;
    } cases[] = {
        {{}, "Pad", "Pad"},
        {{"Pad"}, "Pad", "Pad (copy)"},
        {{"Pad", "Pad (copy)"}, "Pad", "Pad (copy 2)"},
        {{"Pad", "Pad (copy)", "Pad (copy 2)", "Pad (copy 3)"}, "Pad", "Pad (copy 4)"},
        {{"Pad (copy)"}, "Pad", "Pad"},
        {{""}, "", " (copy)"},
    };
    for (const auto& c : cases)
    {
        // The function adds the chosen name to the set it is given, so it works on a copy of the
        // table's set. This adding is what lets several items pasted together get different names.
        auto inUse = c.inUse;
        EXPECT_EQ(engine::makeUniqueCopyName(c.name, inUse), c.expected) << c.name;
        EXPECT_TRUE(inUse.contains(c.expected)) << "the name is taken from now on";
    }
}

TEST_F(Clipboard, PastedZonesAreNewObjectsWithTheSourcesContentAndSharedSamples)
{
    build(0, {{"Kick"}, {}});
    const auto piano = loadSample("a1", "piano");
    auto& source = zone(0, 0, 0);
    useSample(source, 0, "a1");
    source.mapping.rootKey = 48;
    source.mapping.keyboardRange = {36, 59, 2, 3};
    source.outputInfo.pan = -0.25f;
    source.processorStorage[1].floatParams[0] = 0.75f;
    // The text is taken before the copy and before the later change of pan, so it describes the
    // zone as it was when copied.
    const auto sourceText = tao::json::to_string(json::zoneToJson(source));

    send(ClientId::CopyZone, addr(0, 0, 0));
    ASSERT_EQ(client.withId(clipboardTypeId).size(), 1u);
    EXPECT_EQ(client.withId(clipboardTypeId)[0].object, (value{{"e", "z"}}));
    // Editing the source after the copy does not change what is pasted.
    source.outputInfo.pan = 0.5f;

    send(ClientId::PasteZone, addr(0, 1, -1));
    ASSERT_EQ(group(0, 1).zones.size(), 1u);
    auto& pasted = zone(0, 1, 0);
    EXPECT_NE(pasted.id, source.id);
    EXPECT_EQ(pasted.parentGroup, &group(0, 1));
    EXPECT_EQ(pasted.getName(), "Kick (copy)") << "the source's part holds a Kick";
    auto pastedValue = json::zoneToJson(pasted);
    // The name is the one difference expected in the stored form. Putting the source's name back
    // allows the whole value to be compared at once, so a newly stored field is covered without
    // touching this test.
    pastedValue["givenName"] = source.name;
    EXPECT_EQ(pastedValue, tao::json::from_string(sourceText));
    // Comparing pointers shows that the paste refers to the same sample object and does not load a
    // second one.
    EXPECT_EQ(pasted.samplePointers[0], piano) << "the loaded sample is shared";
    EXPECT_FALSE(client.withId(structureId).empty()) << "the structure follows the paste";
    const auto lead = e().selectionManager->leadZone[0];
    EXPECT_EQ(lead, (ZoneAddress{0, 1, 0})) << "the pasted zone is selected as the lead";

    // The clipboard is never emptied by a paste.
    send(ClientId::PasteZone, addr(0, 1, -1));
    EXPECT_EQ(zoneNames(0, 1), (std::vector<std::string>{"Kick (copy)", "Kick (copy 2)"}));
}

TEST_F(Clipboard, PastedZoneNamesAvoidTheTargetPartsNames)
{
    build(0, {{"Pad", "Pad"}});
    build(1, {{"Pad"}});
    build(2, {{"Bass"}});
    // The addresses come out of order and with one repeated: three entries give two items.
    send(ClientId::CopyZones, list({addr(0, 0, 1), addr(0, 0, 0), addr(0, 0, 1)}));
    ASSERT_EQ(e().clipboard.streamedItems.size(), 2u) << "a repeated address is copied once";

    send(ClientId::PasteZone, addr(1, 0, -1));
    // The target part already has a Pad, so the first pasted zone becomes "Pad (copy)". That name
    // then counts as taken, and the second becomes "Pad (copy 2)".
    EXPECT_EQ(zoneNames(1, 0), (std::vector<std::string>{"Pad", "Pad (copy)", "Pad (copy 2)"}));
    send(ClientId::PasteZone, addr(2, 0, -1));
    // No Pad exists in part 2, so the first zone keeps its name and just the second has to give
    // way to it.
    EXPECT_EQ(zoneNames(2, 0), (std::vector<std::string>{"Bass", "Pad", "Pad (copy)"}));
}

TEST_F(Clipboard, PastePositionsFollowTheAddressedZone)
{
    // Zone 2 puts X and Y after "c", at positions 3 and 4. Both -1 and 5, one past the last zone,
    // append. Group 3 does not exist in a part with one group, so groups 1 to 3 are made and the
    // part ends with four.
    const struct
    {
        ZoneAddress into;
        std::vector<std::string> expected; // the zones of the target group afterwards
        std::size_t groupsAfter;
    } cases[] = {
        {{0, 0, 2}, {"a", "b", "c", "X", "Y", "d", "e"}, 1},
        {{0, 0, -1}, {"a", "b", "c", "d", "e", "X", "Y"}, 1},
        {{0, 0, 5}, {"a", "b", "c", "d", "e", "X", "Y"}, 1},
        {{0, 3, 0}, {"X", "Y"}, 4},
    };
    for (const auto& c : cases)
    {
        // A paste changes the tree, so each row starts with a new engine instead of building on
        // the row before.
        ClipboardEngine f;
        f.build(0, {{"a", "b", "c", "d", "e"}});
        f.build(5, {{"X", "Y"}});
        f.send(ClientId::CopyZones, list({addr(5, 0, 0), addr(5, 0, 1)}));
        f.send(ClientId::PasteZone, addr(c.into.part, c.into.group, c.into.zone));
        // This has to stop the test on failure, since the next check indexes the group and would
        // reach past the list if it had not been made.
        ASSERT_EQ(f.part(0).groups.size(), c.groupsAfter) << c.into.group;
        EXPECT_EQ(f.zoneNames(0, c.into.group), c.expected) << c.into.zone;
        if (c.groupsAfter == 4)
            EXPECT_EQ(f.groupNames(0)[1], "New Group") << "missing groups are made on the way";
    }
}

TEST_F(Clipboard, UndoTakesAPasteBackAndRedoBringsItAgain)
{
    build(0, {{"a", "b"}});
    build(1, {{"X"}});
    send(ClientId::CopyZone, addr(1, 0, 0));
    send(ClientId::PasteZone, addr(0, 0, 0));
    ASSERT_EQ(zoneNames(0, 0), (std::vector<std::string>{"a", "X", "b"}));
    EXPECT_EQ(e().undoHistory->newestUndoStep()->describe(), "Add Zone [1 zones]");

    ASSERT_TRUE(undo());
    EXPECT_EQ(zoneNames(0, 0), (std::vector<std::string>{"a", "b"}));
    {
        // Redo is called here under the same lock that undo() takes, followed by the same drain.
        std::lock_guard guard(e().engineMutex);
        ASSERT_TRUE(e().undoHistory->redo(e()));
    }
    m.controller().drainAudioToSerialRing();
    // Redo puts X back between its neighbours, not at the end: the step remembers the position.
    EXPECT_EQ(zoneNames(0, 0), (std::vector<std::string>{"a", "X", "b"}));

    // A paste that had to create groups is undone zone by zone; the groups stay.
    send(ClientId::PasteZone, addr(0, 2, -1));
    ASSERT_EQ(part(0).groups.size(), 3u);
    ASSERT_TRUE(undo());
    EXPECT_EQ(part(0).groups.size(), 3u);
    EXPECT_TRUE(group(0, 2).zones.empty());
}

TEST_F(Clipboard, DuplicatesAppendToTheirGroupsWithCopyNames)
{
    build(0, {{"Pad", "Pad (copy)", "Lead"}, {"Bass"}});
    // The request names "Lead" before "Pad", but the copies appear in the order of the tree, with
    // "Pad (copy)" first.
    send(ClientId::DuplicateZones, list({addr(0, 0, 2), addr(0, 0, 0), addr(0, 1, 0)}));
    EXPECT_EQ(zoneNames(0, 0),
              (std::vector<std::string>{"Pad", "Pad (copy)", "Lead", "Pad (copy)", "Lead (copy)"}))
        << "always \" (copy)\", even when that name exists";
    EXPECT_EQ(zoneNames(0, 1), (std::vector<std::string>{"Bass", "Bass (copy)"}));
    EXPECT_EQ(e().clipboard.contentType, engine::Clipboard::NONE) << "the clipboard is not used";
    // One request makes one history step, even across two groups, so the single undo below removes
    // all three copies.
    EXPECT_EQ(e().undoHistory->newestUndoStep()->describe(), "Add Zone [3 zones]");
    ASSERT_TRUE(undo());
    EXPECT_EQ(group(0, 0).zones.size(), 3u);
    EXPECT_EQ(group(0, 1).zones.size(), 1u);
}

TEST_F(Clipboard, EmptyZonesTakeTheMiddleKeyAndNumberedNames)
{
    build(0, {{"a"}});
    // The six numbers are part, group, first and last key, and first and last velocity. The root
    // key is the middle rounded down: (60 + 71) / 2 = 65.5 gives 65.
    send(ClientId::CreateEmptyZone, list({0, 0, 60, 71, 0, 127}));
    send(ClientId::CreateEmptyZone, list({0, 0, 60, 71, 0, 127}));
    ASSERT_EQ(group(0, 0).zones.size(), 3u);
    EXPECT_EQ(zone(0, 0, 1).mapping.rootKey, 65);
    EXPECT_EQ(zone(0, 0, 1).mapping.keyboardRange.keyEnd, 71);
    EXPECT_EQ(zoneNames(0, 0), (std::vector<std::string>{"a", "Empty Zone", "Empty Zone (2)"}));
    EXPECT_EQ(e().selectionManager->leadZone[0], (ZoneAddress{0, 0, 2}));
    // The two requests are separate steps, so one undo removes just the second empty zone.
    ASSERT_TRUE(undo());
    EXPECT_EQ(zoneNames(0, 0), (std::vector<std::string>{"a", "Empty Zone"}));

    // Part and group -1 take the selection's part and the highest selected group.
    build(0, {{}, {}});
    // An address with zone -1 selects a group. The two groups just built have indexes 1 and 2, and
    // the lead is emptied, so group 2 has to be found through the selected set.
    e().selectionManager->selectedZones[0] = {{0, 2, -1}};
    e().selectionManager->leadZone[0] = {};
    send(ClientId::CreateEmptyZone, list({-1, -1, 10, 20, 0, 127}));
    EXPECT_EQ(group(0, 2).zones.size(), 1u);
}

TEST_F(Clipboard, VariantPasteInsertsAfterTheIndexAndRefusesAFullZone)
{
    build(0, {{"z"}});
    loadSample("a1", "one");
    loadSample("b2", "two");
    loadSample("c3", "three");
    auto& z = zone(0, 0, 0);
    useSample(z, 0, "a1");
    useSample(z, 1, "b2");
    // Variant messages carry just an index and act on the lead zone, so the lead is set by hand;
    // without one they are refused.
    e().selectionManager->leadZone[0] = {0, 0, 0};

    const auto names = [&]
    {
        std::vector<std::string> out;
        // Names are read from the front up to the active count, which relies on active variants
        // standing together from index 0 without gaps.
        for (int i = 0; i < z.activeVariantCount(); ++i)
            out.push_back(z.samplePointers[static_cast<std::size_t>(i)]->displayName);
        return out;
    };
    // Copy variant 1 ("two"), paste at the front (-5) and at the end (3 into two variants).
    send(ClientId::CopyVariant, 1);
    EXPECT_EQ(client.withId(clipboardTypeId).back().object, (value{{"e", "v"}}));
    EXPECT_EQ(e().clipboard.heldSamples.size(), 1u) << "a held variant keeps its sample";
    // An index below zero inserts at the front, and 7, beyond the three variants there are by
    // then, appends. Out-of-range positions are brought to the nearest end, not refused.
    send(ClientId::PasteVariant, -5);
    EXPECT_EQ(names(), (std::vector<std::string>{"two", "one", "two"}));
    send(ClientId::PasteVariant, 7);
    EXPECT_EQ(names(), (std::vector<std::string>{"two", "one", "two", "two"}));
    ASSERT_TRUE(undo());
    EXPECT_EQ(names(), (std::vector<std::string>{"two", "one", "two"}));

    for (int v = 0; v < engine::Zone::maxVariantsPerZone; ++v)
        useSample(z, v, "c3");
    client.clear();
    // The state is recorded after the zone has been filled directly, so equality afterwards shows
    // that the refused paste added neither a variant nor an undo step.
    const auto before = treeState();
    send(ClientId::PasteVariant, 0);
    EXPECT_EQ(reportTitles(), std::vector<std::string>{"Unable to Paste Variant"});
    EXPECT_EQ(treeState(), before);
}

TEST_F(Clipboard, GroupPastesInsertAfterTheAddressedGroupAndMoveCollapsedMarks)
{
    build(0, {{"a"}, {"b"}, {"c"}, {"d"}});
    group(0, 0).name = "Lead";
    group(0, 0).outputInfo.pan = 0.3f;
    // Collapsed marks are kept by group index. The paste after group 1 puts the new group at index
    // 2 and moves "c" and "d" from 2 and 3 to 3 and 4. Unmoved marks would collapse the new group
    // and leave "d" open.
    e().selectionManager->collapsedGroups[0] = {2, 3};
    send(ClientId::CopyGroup, addr(0, 0, -1));
    EXPECT_EQ(client.withId(clipboardTypeId).back().object, (value{{"e", "g"}}));

    send(ClientId::PasteGroup, addr(0, 1, -1));
    ASSERT_EQ(part(0).groups.size(), 5u);
    EXPECT_EQ(group(0, 2).name, "Lead (copy)");
    EXPECT_NE(group(0, 2).id, group(0, 0).id);
    EXPECT_NE(group(0, 2).zones[0]->id, group(0, 0).zones[0]->id);
    // The zone inside keeps its name although the part already has an "a": a group paste makes the
    // group's name unique, not those of its zones.
    EXPECT_EQ(group(0, 2).zones[0]->getName(), "a");
    EXPECT_FLOAT_EQ(group(0, 2).outputInfo.pan, 0.3f);
    EXPECT_EQ(e().selectionManager->collapsedGroups[0],
              (selection::SelectionManager::GroupIndexSet{3, 4}));
    EXPECT_EQ(e().selectionManager->leadGroup[0], (ZoneAddress{0, 2, -1}));

    // Without zones, appended (group -1), named past the copy taken.
    send(ClientId::PasteGroupAt, addr(0, -1, -1));
    ASSERT_EQ(part(0).groups.size(), 6u);
    // "Lead (copy)" was taken by the paste before, so the name goes on to the number 2.
    EXPECT_EQ(group(0, 5).name, "Lead (copy 2)");
    EXPECT_TRUE(group(0, 5).zones.empty());
    EXPECT_FLOAT_EQ(group(0, 5).outputInfo.pan, 0.3f);

    EXPECT_EQ(e().undoHistory->newestUndoStep()->describe(), "Add Group [1 groups]");
    ASSERT_TRUE(undo());
    EXPECT_EQ(part(0).groups.size(), 5u);
    // Redo rebuilds the group from its stored text at its place, audio paused meanwhile.
    {
        std::lock_guard guard(e().engineMutex);
        ASSERT_TRUE(e().undoHistory->redo(e()));
    }
    m.controller().drainAudioToSerialRing();
    ASSERT_EQ(part(0).groups.size(), 6u);
    EXPECT_EQ(group(0, 5).name, "Lead (copy 2)");
    EXPECT_FLOAT_EQ(group(0, 5).outputInfo.pan, 0.3f);
    // Pauses are counted, and a count of zero shows that each one made on the way was ended again.
    EXPECT_EQ(e().audioPauseCount.load(), 0);
}

TEST_F(Clipboard, GroupDuplicatesAppendToTheirOwnParts)
{
    build(0, {{"a"}, {"b"}});
    build(3, {{"c"}});
    group(0, 1).name = "Lead (copy)";
    send(ClientId::DuplicateGroups, list({addr(3, 0, -1), addr(0, 1, -1), addr(0, 0, -1)}));
    // Copies follow the order of the tree, not of the request. The suffix is added to the full
    // name, so "Lead (copy)" becomes "Lead (copy) (copy)" and is not counted up as in a paste.
    EXPECT_EQ(groupNames(0),
              (std::vector<std::string>{group(0, 0).name, "Lead (copy)",
                                        group(0, 0).name + " (copy)", "Lead (copy) (copy)"}));
    ASSERT_EQ(part(3).groups.size(), 2u);
    EXPECT_EQ(group(3, 1).zones[0]->getName(), "c");
    EXPECT_EQ(group(0, 3).zones[0]->getName(), "b");
    EXPECT_EQ(e().undoHistory->newestUndoStep()->describe(), "Add Group [3 groups]");
}

TEST_F(Clipboard, PartPasteKeepsTheTargetSlotsChannelAndRouting)
{
    build(2, {{"Pad"}});
    loadSample("d4", "pad");
    useSample(zone(2, 0, 0), 0, "d4");
    auto& source = part(2);
    source.configuration.channel = 2;
    source.configuration.route = 5;
    source.configuration.transpose = 7;
    std::snprintf(source.names.name.data(), source.names.name.size(), "Strings");
    e().partMacros[2][4].name = "Brightness";
    // A glide still running when the part is copied is copied at its target.
    source.macroGlide.macroIndex = 4;
    // The glide stands at 0.2 on its way to 0.8. The pasted macro must show 0.8, so the copy holds
    // the value the glide is heading for and not one from halfway.
    source.macroGlide.target = 0.8f;
    source.macroGlide.current = 0.2f;
    source.macroGlide.active = true;
    part(6).configuration.channel = 9;
    part(6).configuration.route = 17;
    build(6, {{"old"}, {"older"}});

    send(ClientId::CopyPart, 2);
    EXPECT_EQ(client.withId(clipboardTypeId).back().object, (value{{"e", "p"}}));
    ASSERT_EQ(e().clipboard.itemNames, std::vector<std::string>{"Strings"});
    // The copied part's samples stay loaded after its source is cleared.
    source.groups.clear();
    // With the source's groups gone, the clipboard is what still holds the sample through the
    // purge. If it did not, the pasted zone could not be given its sample and the pointer checked
    // below would be null.
    e().sampleManager->purgeUnreferencedSamples();

    client.clear();
    // A paste fills the existing part instead of replacing it, so the identity noted here must
    // still hold afterwards.
    const auto partId = part(6).id;
    send(ClientId::PastePart, 6);
    auto& pasted = part(6);
    EXPECT_EQ(pasted.id, partId) << "the slot keeps its part";
    EXPECT_EQ(pasted.configuration.channel, 9);
    EXPECT_EQ(pasted.configuration.route, 17);
    EXPECT_EQ(pasted.configuration.transpose, 7);
    EXPECT_STREQ(pasted.names.name.data(), "Strings");
    EXPECT_EQ(e().partMacros[6][4].name, "Brightness");
    // The macro carries the number of its part, which has to become the target's 6; copied
    // unchanged it would still name part 2.
    EXPECT_EQ(e().partMacros[6][4].part, 6);
    EXPECT_FLOAT_EQ(e().macroSnapshot(6, 4).value, 0.8f);
    ASSERT_EQ(pasted.groups.size(), 1u);
    ASSERT_NE(zone(6, 0, 0).samplePointers[0], nullptr);
    EXPECT_EQ(zone(6, 0, 0).samplePointers[0]->displayName, "pad");
    EXPECT_EQ(e().audioPauseCount.load(), 0) << "audio is restarted";
    const auto names = client.withId(25);
    // The pasted part sends its own message first, then the refresh sends one for each part, so
    // part 6 is reported twice. The front message is the one checked below.
    ASSERT_EQ(names.size(), 1u + engine::Engine::numParts) << "the part, then the full refresh";
    EXPECT_EQ(names.front().object.get_array().at(0), value(6));
    EXPECT_EQ(names.front().object.get_array().at(1).at("nm"), value("Strings"));

    // Pasting into the copied part's own slot rebuilds it from the clipboard.
    build(2, {{"later"}});
    send(ClientId::PastePart, 2);
    ASSERT_EQ(part(2).groups.size(), 1u);
    EXPECT_EQ(zone(2, 0, 0).getName(), "Pad");
    EXPECT_EQ(part(2).configuration.channel, 2);
    // This takes back the paste into part 2, the newest step. The paste into part 6 then becomes
    // the newest again and is undone further down.
    ASSERT_TRUE(undo());
    EXPECT_EQ(zone(2, 0, 0).getName(), "later");

    // Undo brings the slot's old part back.
    EXPECT_EQ(e().undoHistory->newestUndoStep()->describe(), "Paste Part");
    ASSERT_TRUE(undo());
    EXPECT_EQ(groupNames(6).size(), 2u);
    EXPECT_EQ(zone(6, 1, 0).getName(), "older");
    EXPECT_EQ(e().audioPauseCount.load(), 0);
}

TEST_F(Clipboard, WhileAudioRunsTheTreeChangesAtABlockBoundaryWithoutAllocating)
{
    build(0, {{"a"}});
    build(1, {{"X", "Y"}});
    send(ClientId::CopyZones, list({addr(1, 0, 0), addr(1, 0, 1)}));
    // Room in the lists the audio half links into: what it does is only moving pointers.
    part(0).groups.reserve(8);
    // Linking a pointer into a full vector would make it grow and allocate. Room for eight is
    // enough for the four groups and three zones that result.
    group(0, 0).reserveZones(8);

    // Marks audio as running, so the pastes below are prepared and queued for the next block
    // instead of being applied during the send.
    m.controller().audioRunningSnapshot = true;
    client.clear();
    send(ClientId::PasteZone, addr(0, 3, -1));
    send(ClientId::PasteZone, addr(0, 0, 0));
    EXPECT_EQ(part(0).groups.size(), 1u) << "nothing changes before the block";
    EXPECT_EQ(group(0, 0).zones.size(), 1u);

    int allocated{0};
    {
        AudioScope audio;
        // The count is taken as a difference around the block and kept in a variable declared
        // outside the scope, so the checks run after the scope has ended and their own allocations
        // are left out.
        const int before = audioAllocations.load();
        e().renderBlock();
        allocated = audioAllocations.load() - before;
    }
    m.controller().drainAudioToSerialRing();
    EXPECT_EQ(allocated, 0) << "the groups and zones were built on the serialization side";
    ASSERT_EQ(part(0).groups.size(), 4u);
    EXPECT_EQ(zoneNames(0, 3), (std::vector<std::string>{"X", "Y"}));
    // Names are chosen when the paste is asked for, against the zones the part held then.
    EXPECT_EQ(zoneNames(0, 0), (std::vector<std::string>{"a", "X", "Y"}));
    // The structure reaches the editor before the selection of what was added.
    const auto sent = client.snapshot();
    const auto firstOf = [&](std::int32_t id)
    { return std::find_if(sent.begin(), sent.end(), [&](const auto& r) { return r.id == id; }); };
    ASSERT_NE(firstOf(structureId), sent.end());
    ASSERT_NE(firstOf(29), sent.end());
    // Both iterators point into the one snapshot, so comparing them compares the order in which
    // the messages were sent.
    EXPECT_LT(firstOf(structureId), firstOf(29));
}

TEST_F(Clipboard, DamagedClipboardItemsAreReportedAndChangeNothing)
{
    build(0, {{"a"}});
    send(ClientId::CopyZone, addr(0, 0, 0));
    // The byte 0xc1 is unused in MessagePack, so decoding fails at the very first byte.
    e().clipboard.streamedItems[0] = "\xc1 not msgpack";
    client.clear();
    // Recorded after the damage, because the state text includes the clipboard's items and would
    // otherwise differ for that reason alone.
    const auto before = treeState();
    send(ClientId::PasteZone, addr(0, 0, -1));
    EXPECT_EQ(reportTitles(), std::vector<std::string>{"Unable to Paste Zone"});
    EXPECT_EQ(treeState(), before);

    send(ClientId::CopyGroup, addr(0, 0, -1));
    // An empty item is the other form of damage: there is nothing to decode, and the outcome must
    // again be a report and an unchanged tree.
    e().clipboard.streamedItems[0].clear();
    client.clear();
    const auto beforeGroups = treeState();
    send(ClientId::PasteGroup, addr(0, 0, -1));
    EXPECT_EQ(reportTitles(), std::vector<std::string>{"Unable to Paste Group"});
    EXPECT_EQ(treeState(), beforeGroups);
}

TEST_F(Clipboard, RequestsThatNameNothingValidChangeNothing)
{
    build(0, {{"a", "b"}, {"c"}});
    send(ClientId::CopyZone, addr(0, 0, 0)); // the clipboard holds zones
    // The rows build on one another in one respect: none may replace the clipboard's content,
    // since the group and part pastes are refused because zones are still held there. Several
    // addresses lie just past the end, such as group 2 of two groups.
    const struct
    {
        MessageId id;
        value payload;
    } refused[] = {
        {ClientId::CopyZones, list({})},
        {ClientId::CopyZones, list({addr(16, 0, 0), addr(-1, 0, 0), addr(0, 2, 0), addr(0, 0, 2)})},
        {ClientId::CopyZone, addr(0, 0, -1)},
        {ClientId::DuplicateZones, list({addr(0, 5, 0), addr(0, 0, -3)})},
        {ClientId::PasteZone, addr(16, 0, -1)},
        {ClientId::PasteZone, addr(0, 1024, -1)}, // far beyond any group: no groups are made for it
        {ClientId::PasteZone, addr(0, 2147483647, 0)},
        {ClientId::CreateEmptyZone, list({0, 100000, 60, 72, 0, 127})},
        {ClientId::CreateEmptyZone, list({16, 0, 60, 72, 0, 127})},
        {ClientId::PasteGroup, addr(0, 0, -1)}, // zones on the clipboard: no group paste
        {ClientId::PasteGroupAt, addr(0, 0, -1)},
        {ClientId::PastePart, 3}, // no part on the clipboard
        {ClientId::CopyGroup, addr(0, 9, -1)},
        {ClientId::CopyGroups, list({addr(3, 0, -1)})},
        {ClientId::DuplicateGroups, list({addr(0, -1, -1)})},
        {ClientId::PasteGroup, addr(17, 0, -1)},
        {ClientId::CopyPart, 16},
        {ClientId::CopyPart, -1},
        {ClientId::PastePart, 16},
        {ClientId::CopyVariant, 0}, // no lead zone
        {ClientId::PasteVariant, 0},
    };
    for (const auto& r : refused)
    {
        client.clear();
        const auto before = treeState();
        send(r.id, r.payload);
        EXPECT_EQ(treeState(), before) << r.id << " " << tao::json::to_string(r.payload);
        // These requests are dropped in silence, without even a report, unlike the full zone and
        // the damaged items above, which do tell the user.
        EXPECT_TRUE(client.snapshot().empty()) << r.id << " " << tao::json::to_string(r.payload);
    }
    // Pasting zones after a copy of groups does nothing either.
    send(ClientId::CopyGroup, addr(0, 0, -1));
    // The copy of the group is valid and changes the clipboard, so the state to compare with is
    // taken after it.
    const auto before = treeState();
    send(ClientId::PasteZone, addr(0, 0, -1));
    EXPECT_EQ(treeState(), before);
}
} // namespace
} // namespace klvn::test
