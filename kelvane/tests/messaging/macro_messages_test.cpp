// Client messages for part macros: whole state (111), value (112) and edit gestures (117), with
// their undo steps, their records for the host and the glide a sounding part runs.
#include "client_message_cases.h"

#include <algorithm>
#include <cmath>
#include <tao/json/to_string.hpp>

#include "client/MacroMessages.h"

using namespace klvn;
using namespace klvn::test;

namespace
{
engine::Macro macroOf(MessageTree& f, std::int16_t part, std::int16_t index)
{
    return f.e().macroSnapshot(part, index);
}

std::vector<MessageCase> macroMessageCases()
{
    return messageTable(
        {},
        {
            {ClientId::UpdateMacroFullState,
             arr({2, 3, value{{"v", 0.25}, {"nm", "Cutoff"}, {"md", value{{"e", "toggle"}}}}}),
             {},
             [](MessageTree& f)
             {
                 const auto m = macroOf(f, 2, 3);
                 EXPECT_EQ(m.name, "Cutoff");
                 EXPECT_EQ(m.mode, engine::Macro::TOGGLE);
                 EXPECT_EQ(m.value, 0.f) << "the present value, conformed to the new mode";
                 EXPECT_EQ(f.e().undoHistory->undoStepCount(), 1u);
             },
             true},
            {ClientId::UpdateMacroValue,
             arr({2, 3, 0.75}),
             {},
             [](MessageTree& f)
             {
                 EXPECT_EQ(macroOf(f, 2, 3).value, 0.75f) << "a silent part takes it at once";
                 EXPECT_EQ(f.e().undoHistory->undoStepCount(), 1u);
             },
             true},
            {ClientId::MacroBeginEndEdit,
             arr({true, 1, 15}),
             {},
             [](MessageTree& f)
             {
                 EXPECT_EQ(f.e().undoHistory->undoStepCount(), 1u);
                 EXPECT_EQ(f.e().undoHistory->currentCoalescingKey(), "Macro/1/15");
             },
             true},
        });
}

// The host records the messages queued since the last call, once a block has moved them out of
// the ring. The first call lets host records through from then on.
std::vector<messaging::AudioSerialMessage> hostRecords(MessageTree& f)
{
    f.m.controller().hostEventsEnabled = true;
    f.e().renderBlock();
    std::vector<messaging::AudioSerialMessage> out;
    messaging::AudioSerialMessage m;
    while (f.m.controller().audioToHost.pop(m))
        if (!m.is(messaging::SerialToAudioKind::hostMarkDirty))
            out.push_back(m);
    return out;
}

bool isHostParam(const messaging::AudioSerialMessage& m, messaging::SerialToAudioKind kind,
                 std::uint32_t id, float value, std::int32_t begin = 0)
{
    const auto& h = m.payload.hostParam;
    return m.is(kind) && h.paramId == id && h.value == value && h.begin == begin;
}
} // namespace

INSTANTIATE_TEST_SUITE_P(MacroMessages, EachClientMessage,
                         ::testing::ValuesIn(withUndoableRows(macroMessageCases(),
                                                              {ClientId::UpdateMacroFullState,
                                                               ClientId::UpdateMacroValue})),
                         caseName);

TEST_F(ClientMessageEmptyEngine, AMacroValueIsUndoneWithItsWholeRecordAndReachesTheHost)
{
    engine::Macro bipolar = macroOf(*this, 2, 3);
    bipolar.mode = engine::Macro::BIPOLAR;
    bipolar.value = -0.5f;
    m.engine->replaceMacro(2, 3, bipolar);
    hostRecords(*this);

    run(ClientId::UpdateMacroValue, arr({2, 3, 0.5}));
    EXPECT_EQ(macroOf(*this, 2, 3).value, 0.5f);
    const auto records = hostRecords(*this);
    ASSERT_EQ(records.size(), 1u);
    // Part 2, macro 3; a bipolar 0.5 is 0.75 to the host.
    EXPECT_TRUE(
        isHostParam(records[0], messaging::SerialToAudioKind::hostParamValue, 0x30203, 0.75f));

    client.clear();
    ASSERT_TRUE(m.engine->undoHistory->undo(*m.engine));
    const auto now = macroOf(*this, 2, 3);
    EXPECT_EQ(now.value, -0.5f);
    EXPECT_EQ(now.mode, engine::Macro::BIPOLAR);
    ASSERT_EQ(client.withId(35).size(), 1u);
    ASSERT_EQ(client.withId(36).size(), 1u);
    EXPECT_EQ(client.withId(36)[0].object, arr({2, 3, -0.5}));
    ASSERT_TRUE(m.engine->undoHistory->redo(*m.engine));
    EXPECT_EQ(macroOf(*this, 2, 3).value, 0.5f);
}

TEST_F(ClientMessageEmptyEngine, AGestureLeavesOneUndoStepAndFramesItsValuesForTheHost)
{
    hostRecords(*this);
    run(ClientId::MacroBeginEndEdit, arr({true, 0, 5}));
    for (const double v : {0.2, 0.4, 0.6})
        run(ClientId::UpdateMacroValue, arr({0, 5, v}));
    run(ClientId::MacroBeginEndEdit, arr({false, 0, 5}));
    EXPECT_EQ(m.engine->undoHistory->undoStepCount(), 1u);
    EXPECT_EQ(m.engine->undoHistory->currentCoalescingKey(), "");

    const auto records = hostRecords(*this);
    ASSERT_EQ(records.size(), 5u);
    using K = messaging::SerialToAudioKind;
    EXPECT_TRUE(isHostParam(records[0], K::hostParamGesture, 0x30005, 0.f, 1));
    EXPECT_TRUE(isHostParam(records[1], K::hostParamValue, 0x30005, 0.2f));
    EXPECT_TRUE(isHostParam(records[3], K::hostParamValue, 0x30005, 0.6f));
    EXPECT_TRUE(isHostParam(records[4], K::hostParamGesture, 0x30005, 0.6f, 0));

    ASSERT_TRUE(m.engine->undoHistory->undo(*m.engine));
    EXPECT_EQ(macroOf(*this, 0, 5).value, 0.f) << "the value before the gesture";
}

TEST_F(ClientMessageEmptyEngine, AWholeMacroKeepsItsValueQuantisedAndAsksTheHostToRescan)
{
    engine::Macro before = macroOf(*this, 4, 0);
    before.value = 0.7f;
    m.engine->replaceMacro(4, 0, before);
    hostRecords(*this);

    // Three steps: 0.7 sits on the top position. A step count of 1000 is brought to 257 and -3
    // to continuous.
    run(ClientId::UpdateMacroFullState, arr({4, 0, value{{"v", 0.1}, {"nm", "Drive"}, {"st", 3}}}));
    auto now = macroOf(*this, 4, 0);
    EXPECT_EQ(now.name, "Drive");
    EXPECT_EQ(now.steps, 3);
    EXPECT_EQ(now.value, 1.f);
    const auto records = hostRecords(*this);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].is(messaging::SerialToAudioKind::hostRescanParams));
    EXPECT_TRUE(client.withId(35).empty()) << "the editor sent the record itself";

    ASSERT_TRUE(m.engine->undoHistory->undo(*m.engine));
    now = macroOf(*this, 4, 0);
    EXPECT_EQ(now.name, "Macro 1");
    EXPECT_EQ(now.steps, 0);
    EXPECT_EQ(now.value, 0.7f);
    EXPECT_EQ(m.engine->undoHistory->undoStepCount(), 0u);

    engine::Macro wide = now;
    wide.steps = 1000;
    messaging::client::updateMacroFullStateApply(*m.engine, 4, 0, wide, false, m.controller());
    EXPECT_EQ(macroOf(*this, 4, 0).steps, 257);
}

TEST_F(ClientMessageEmptyEngine, AnEditorValueGlidesOnASoundingPartOverAbout25Blocks)
{
    auto& e = *m.engine;
    e.setSampleRate(48000.0);
    auto& part = *e.patch->parts[0];
    part.configuration.active = true;
    part.activeGroupCount = 1; // as if a group sounded
    ASSERT_TRUE(part.isSounding());

    run(ClientId::UpdateMacroValue, arr({0, 2, 1.0}));
    EXPECT_EQ(macroOf(*this, 0, 2).value, 0.f) << "left to the part's block";
    std::vector<float> values;
    for (int b = 0; b < 40; ++b)
    {
        e.renderBlock();
        values.push_back(macroOf(*this, 0, 2).value);
    }
    const auto reached = std::find(values.begin(), values.end(), 1.f) - values.begin();
    EXPECT_NEAR(static_cast<double>(reached), 24.0, 1.0) << "25 blocks is 1/120 s";
    EXPECT_NEAR(values[11], 0.48f, 0.01f) << "equal steps";
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));

    // A toggle takes the value at once even while the part sounds.
    engine::Macro toggle = macroOf(*this, 0, 3);
    toggle.mode = engine::Macro::TOGGLE;
    e.replaceMacro(0, 3, toggle);
    run(ClientId::UpdateMacroValue, arr({0, 3, 0.9}));
    EXPECT_EQ(macroOf(*this, 0, 3).value, 1.f);
    part.activeGroupCount = 0;
}

TEST_F(ClientMessageEmptyEngine, MacroMessagesOutsideThePartsAndMacrosChangeNothing)
{
    const value payloads[][2] = {
        {value(112), arr({16, 0, 0.5})},  {value(112), arr({0, 16, 0.5})},
        {value(112), arr({-1, 0, 0.5})},  {value(111), arr({0, -3, value::object({})})},
        {value(117), arr({true, 40, 0})}, {value(117), arr({false, 0, 16})},
    };
    hostRecords(*this);
    for (const auto& [id, payload] : payloads)
    {
        std::vector<engine::Macro> before;
        for (std::int16_t p = 0; p < 16; ++p)
            before.push_back(macroOf(*this, p, 0));
        run(static_cast<std::int32_t>(id.get_signed()), payload);
        for (std::int16_t p = 0; p < 16; ++p)
        {
            const auto now = macroOf(*this, p, 0);
            const auto& was = before[static_cast<std::size_t>(p)];
            EXPECT_TRUE(now.value == was.value && now.mode == was.mode && now.steps == was.steps &&
                        now.name == was.name);
        }
        EXPECT_EQ(m.engine->undoHistory->undoStepCount(), 0u) << tao::json::to_string(payload);
        EXPECT_TRUE(hostRecords(*this).empty()) << tao::json::to_string(payload);
        EXPECT_TRUE(client.snapshot().empty());
    }
}

TEST(MacroUndo, TheStepDescribesTheMacroItHolds)
{
    ManualEngine m;
    engine::Macro macro = m.engine->macroSnapshot(0, 3);
    macro.value = 0.25f;
    m.engine->replaceMacro(0, 3, macro);
    EXPECT_EQ(undo::MacroFullStateItem::capture(*m.engine, 0, 3)->describe(),
              "Macro Full State [part=0, macro=3, name=Macro 4, val=0.250000]");
}

TEST_F(ClientMessageTree, AWholeMacroRenamesTheLeadZonesAndGroupsMacroSources)
{
    // The lead zone reaches its part's macros through its group.
    group(0).parentPart = e().patch->parts[0].get();
    zone(0, 0).parentGroup = &group(0);
    client.clear();
    dispatch(ClientId::UpdateMacroFullState,
             arr({0, 2, value{{"v", 0.f}, {"nm", "Drive"}, {"md", value{{"e", "bipolar"}}}}}));
    EXPECT_TRUE(reports().empty());
    const auto zoneMetadata = client.withId(10);
    ASSERT_EQ(zoneMetadata.size(), 1u);
    EXPECT_EQ(client.withId(12).size(), 1u) << "the lead group's metadata follows";
    const auto macroCode = modulation::shared::fourCharCode("zmac");
    std::string name;
    std::int64_t polarity{0};
    const auto isMacro2 = [&](const value& id)
    { return id.at("g").as<std::uint32_t>() == macroCode && id.at("i").as<std::uint32_t>() == 2; };
    const auto& md = zoneMetadata[0].object.get_array();
    for (const auto& s : md.at(1).get_array())
        if (isMacro2(s.at(0)))
            name = s.at(1).at(1).get_string();
    for (const auto& p : md.at(4).get_array())
        if (isMacro2(p.at(0)))
            polarity = p.at(1).as<std::int64_t>();
    EXPECT_EQ(name, "Drive");
    EXPECT_EQ(polarity, 1);
}
