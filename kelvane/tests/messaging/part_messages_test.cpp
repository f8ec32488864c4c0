// Client messages for whole parts: copy, clear, configuration, names and activation.
#include "client_message_cases.h"

#include "json/PartNamesJson.h"
#include "client/PartMessages.h"
#include "engine/EngineVoices.h"
#include <tao/json/to_string.hpp>

using namespace klvn;
using namespace klvn::test;

namespace
{
engine::Part& part(MessageTree& f, int p)
{
    return *f.e().patch->parts[static_cast<std::size_t>(p)];
}

std::string nameOf(MessageTree& f, int p)
{
    return std::string(json::fieldText(part(f, p).names.name));
}

// The selection as a full refresh leaves it: the groups of the selected zones. Whole-part steps
// refresh the editor, so the tree's selection must already be in that form for their bytes to
// compare.
void selectionAsRefreshed(MessageTree& f)
{
    f.e().selectionManager->selectedGroups[0] = {{0, 0, -1}};
}

std::vector<MessageCase> partMessageCases()
{
    using F = MessageTree;
    return messageTable(
        {
            // The part loses its groups, name and file; undo brings them back.
            {ClientId::ClearPart,
             0,
             {},
             [](F& f)
             {
                 EXPECT_TRUE(part(f, 0).groups.empty());
                 EXPECT_EQ(nameOf(f, 0), "Default Part");
                 const auto ids = sentIds(f.client);
                 ASSERT_GE(ids.size(), 4u) << ::testing::PrintToString(ids);
                 EXPECT_EQ(std::vector<std::int32_t>(ids.end() - 4, ids.end()),
                           (std::vector<std::int32_t>{26, 25, 8, 28}));
             },
             false,
             true,
             false,
             true,
             selectionAsRefreshed},
            // Part 0 holds groups: a slot coming into use starts without them.
            {ClientId::ActivateNextPart,
             true,
             {},
             [](F& f)
             {
                 EXPECT_TRUE(part(f, 1).configuration.active);
                 EXPECT_EQ(f.e().undoHistory->newestUndoStep()->describe(), "Part State [1 parts]");
             },
             false,
             true,
             false,
             true,
             selectionAsRefreshed},
            // The only active part: part 0 stays in use, emptied.
            {ClientId::DeactivatePart,
             0,
             {},
             [](F& f)
             {
                 EXPECT_TRUE(part(f, 0).configuration.active);
                 EXPECT_TRUE(part(f, 0).groups.empty());
                 EXPECT_EQ(f.e().undoHistory->newestUndoStep()->describe(), "Part State [1 parts]");
             },
             false,
             true,
             false,
             true,
             selectionAsRefreshed},
            // A fresh part in the slot, which keeps its activation, channel and route.
            {ClientId::InitializePart,
             0,
             {},
             [](F& f)
             {
                 EXPECT_TRUE(part(f, 0).groups.empty());
                 EXPECT_TRUE(part(f, 0).configuration.active);
                 EXPECT_EQ(part(f, 0).configuration.channel, 5);
                 EXPECT_EQ(part(f, 0).configuration.route, 18);
                 EXPECT_EQ(nameOf(f, 0), "Default Part");
             },
             false,
             true,
             false,
             true,
             [](F& f)
             {
                 part(f, 0).configuration.channel = 5;
                 part(f, 0).configuration.route = 18;
                 json::storePartName(part(f, 0).names, "Keys");
                 selectionAsRefreshed(f);
             }},
            // Part 0 goes into the lowest free slot, which keeps its own channel.
            {ClientId::DuplicatePart,
             0,
             {},
             [](F& f)
             {
                 EXPECT_TRUE(part(f, 1).configuration.active);
                 EXPECT_EQ(part(f, 1).groups.size(), 2u);
                 EXPECT_EQ(part(f, 1).groups[0]->zones.size(), 3u);
                 EXPECT_EQ(part(f, 1).configuration.channel, 7);
                 EXPECT_EQ(part(f, 0).configuration.channel, 5);
             },
             false,
             true,
             false,
             true,
             [](F& f)
             {
                 part(f, 0).configuration.channel = 5;
                 part(f, 1).configuration.channel = 7;
                 // The tree's made-up sample is nowhere to be found again.
                 f.zone(0, 0).variantData.variants[0].active = false;
                 selectionAsRefreshed(f);
             }},
        },
        {
            {ClientId::CopyPart,
             3,
             {},
             [](MessageTree& f)
             {
                 const auto sent = f.client.withId(19);
                 ASSERT_EQ(sent.size(), 1u);
                 EXPECT_EQ(sent[0].object, (value{{"e", "p"}}));
             },
             false},
            // Nothing on the clipboard: nothing to paste.
            {ClientId::PastePart,
             3,
             {},
             [](MessageTree& f) { EXPECT_TRUE(f.client.snapshot().empty()); },
             false},
            // The configuration arrives decoded: absent keys at their defaults, a route outside
            // the buses at -1. The default keyswitch is unchanged, so nothing is sent.
            {ClientId::UpdatePartFullConfig,
             arr({4, value{{"c", 2}, {"rt", 25}, {"lv", 0.5}}}),
             {},
             [](F& f)
             {
                 const auto& c = part(f, 4).configuration;
                 EXPECT_EQ(c.channel, 2);
                 EXPECT_EQ(c.route, -1);
                 EXPECT_TRUE(c.active);
                 EXPECT_EQ(c.mpeBendRange, 24);
                 EXPECT_TRUE(f.client.snapshot().empty());
             },
             true,
             true,
             false,
             true},
            {ClientId::UpdatePartNames,
             arr({4, value{{"nm", "Strings"}, {"bl", "notes"}}}),
             {},
             [](F& f)
             {
                 EXPECT_EQ(nameOf(f, 4), "Strings");
                 const auto sent = f.client.withId(25);
                 ASSERT_EQ(sent.size(), 1u);
                 EXPECT_EQ(sent[0].object, (arr({4, value{{"nm", "Strings"}, {"bl", "notes"}}})));
                 EXPECT_EQ(f.e().undoHistory->newestUndoStep()->describe(),
                           "Part Names 4 [1 groups]");
             },
             true,
             true,
             false,
             true},
        });
}
} // namespace

INSTANTIATE_TEST_SUITE_P(PartMessages, EachClientMessage, ::testing::ValuesIn(partMessageCases()),
                         caseName);

// Records inside the payloads that their readers refuse: reported, and nothing reaches the
// operation.
TEST_F(ClientMessageEmptyEngine, MalformedRecordsAreReportedAndChangeNothing)
{
    const std::vector<std::pair<MessageId, value>> cases{
        {ClientId::UpdatePartFullConfig, arr({4, value{{"a", 1}}})},
        {ClientId::UpdatePartFullConfig, arr({4, value{{"pv", "8"}}})},
        {ClientId::UpdatePartFullConfig, arr({4, arr({})})},
        {ClientId::UpdatePartNames, arr({4, value{{"nm", 5}}})},
        {ClientId::ApplyMissingResolution, arr({value{{"m", 1}}, "/x.wav"})},
        {ClientId::ApplyMissingResolution, arr({value{{"i", value::object({})}}, "/x.wav"})},
        {ClientId::ApplyMissingResolutions,
         arr({arr({value{{"p", "/a"}}, "/a.wav"}), arr({value{{"p", 5}}, "/b.wav"})})},
    };
    const auto before = state();
    for (const auto& [id, payload] : cases)
    {
        client.clear();
        dispatch(id, payload);
        const auto texts = reports();
        ASSERT_EQ(texts.size(), 1u) << id << " " << tao::json::to_string(payload);
        EXPECT_EQ(texts[0].find("not yet available"), std::string::npos)
            << id << " " << tao::json::to_string(payload) << ": " << texts[0];
        EXPECT_TRUE(state() == before) << id;
    }
}

// Slot activation: the lowest free slot comes into use; with none free nothing is stored. Taking
// the last active part out leaves part 0 in use and selected, and the step holds both parts.
TEST_F(ClientMessageEmptyEngine, PartActivationKeepsOnePartInUse)
{
    auto& parts = e().patch->parts;
    for (auto& p : parts)
        p->configuration.active = true;
    run(ClientId::ActivateNextPart, true);
    EXPECT_EQ(e().undoHistory->undoStepCount(), 0u) << "all sixteen in use";
    EXPECT_FALSE(client.snapshot().empty()) << "the full refresh";

    for (auto& p : parts)
        p->configuration.active = false;
    parts[3]->configuration.active = true;
    e().selectionManager->selectedPart = 3;
    run(ClientId::DeactivatePart, 3);
    EXPECT_FALSE(parts[3]->configuration.active);
    EXPECT_TRUE(parts[0]->configuration.active);
    EXPECT_EQ(e().selectionManager->selectedPart, 0);
    EXPECT_EQ(e().undoHistory->newestUndoStep()->describe(), "Part State [2 parts]");

    run(ClientId::Undo, true);
    EXPECT_TRUE(parts[3]->configuration.active);
    EXPECT_FALSE(parts[0]->configuration.active);

    const auto steps = e().undoHistory->undoStepCount();
    run(ClientId::DeactivatePart, 16);
    run(ClientId::DeactivatePart, -1);
    EXPECT_EQ(e().undoHistory->undoStepCount(), steps) << "no such part";
}

// A part's default keyswitch change answers with its keyswitches and the structure, after the
// configuration landed; two changes within an open gesture leave the gesture's one step.
TEST_F(ClientMessageEmptyEngine, PartConfigurationRepliesOnKeyswitchChangeAndCoalesces)
{
    run(ClientId::BeginEdit, value::array({14, true, 2}));
    const auto steps = e().undoHistory->undoStepCount();
    client.clear();
    run(ClientId::UpdatePartFullConfig, arr({2, value{{"dks", 36}}}));
    EXPECT_EQ(e().patch->parts[2]->configuration.defaultKeyswitch, 36);
    EXPECT_EQ(sentIds(client), (std::vector<std::int32_t>{21, 8}));
    client.clear();
    run(ClientId::UpdatePartFullConfig, arr({2, value{{"dks", 36}, {"lv", 0.5}}}));
    EXPECT_TRUE(client.snapshot().empty()) << "the keyswitch stayed";
    EXPECT_EQ(e().undoHistory->undoStepCount(), steps);

    run(ClientId::UpdatePartFullConfig, arr({16, value{{"lv", 0.1}}}));
    EXPECT_EQ(e().undoHistory->undoStepCount(), steps) << "no such part";
}

// Undo and redo of a configuration edit bring the part's voice limit and the other parts' solo
// muting back in line with the restored records, with audio stopped and running.
TEST(PartConfigurationUndo, VoiceLimitAndSoloFollowTheRestoredRecord)
{
    for (const bool running : {false, true})
    {
        SCOPED_TRACE(running ? "audio running" : "audio stopped");
        MessageTree f(false);
        if (running)
            f.audioRunning();
        auto& parts = f.e().patch->parts;
        const auto limitOf = [&](std::size_t p)
        {
            const auto* info = f.e().playback->manager.polyphonyGroupInfo(
                reinterpret_cast<std::uintptr_t>(parts[p].get()));
            return info ? info->limit : -1;
        };
        f.run(ClientId::UpdatePartFullConfig, arr({4, value{{"s", true}, {"pv", 3}}}));
        f.settle();
        EXPECT_EQ(limitOf(4), 3);
        EXPECT_TRUE(parts[0]->configuration.mutedBySolo);
        f.run(ClientId::Undo, true);
        f.settle();
        EXPECT_FALSE(parts[4]->configuration.solo);
        EXPECT_FALSE(parts[0]->configuration.mutedBySolo);
        EXPECT_NE(limitOf(4), 3);
        f.run(ClientId::Redo, true);
        f.settle();
        EXPECT_EQ(limitOf(4), 3);
        EXPECT_TRUE(parts[0]->configuration.mutedBySolo);
        EXPECT_FALSE(parts[4]->configuration.mutedBySolo);
    }
}

// Names are cut at their field and a payload without a name stores an empty one; the reply
// carries what was stored.
TEST_F(ClientMessageEmptyEngine, PartNamesStoreWhatFitsAndReplyWithIt)
{
    run(ClientId::UpdatePartNames, arr({3, value{{"nm", std::string(300, 'x')}}}));
    EXPECT_EQ(json::fieldText(e().patch->parts[3]->names.name), std::string(255, 'x'));
    run(ClientId::UpdatePartNames, arr({3, value{{"bl", "b"}}}));
    EXPECT_EQ(json::fieldText(e().patch->parts[3]->names.name), "");
    const auto sent = client.withId(25);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].object, (arr({3, value{{"nm", ""}, {"bl", "b"}}})));
}

TEST_F(ClientMessageEmptyEngine, DuplicateWithEverySlotInUseReportsAndChangesNothing)
{
    for (auto& p : e().patch->parts)
        p->configuration.active = true;
    const auto before = tree();
    run(ClientId::DuplicatePart, 0);
    EXPECT_EQ(reportTitles(), std::vector<std::string>{"Unable to Duplicate Part"});
    EXPECT_EQ(reports(), std::vector<std::string>{"All sixteen part slots are in use."});
    EXPECT_EQ(tree(), before);
    EXPECT_EQ(e().undoHistory->undoStepCount(), 0u);
}
