// The routing panes inside a real editor without a display: the output records as the engine
// sends them, read into the panes; the chain of routing boxes and its drawing for every routing
// path; the switch, "Make Consistent", the output bus menu's names, the oversampling button and
// the routing boxes' gestures, with what they send read back from the engine's queue.
#include <cstddef>

#include "edit-screen/EditScreen.h"
#include "edit-screen-ui/GroupSettingsCard.h"
#include "edit-screen-ui/RoutingPane.h"
#include "dsp/processor/ProcessorStorage.h"
#include "engine/Group.h"
#include "engine/Zone.h"
#include "json_records/GroupOutputJson.h"
#include "json_records/ZoneOutputJson.h"
#include "nxa/jucegui/components/GlyphButton.h"
#include "nxa/jucegui/components/Label.h"
#include "nxa/jucegui/components/MultiSwitch.h"
#include "nxa/jucegui/components/TextPushButton.h"
#include "reference_images.h"
#include "selection/SelectionPayloads.h"
#include "screens_test_support.h"
#include "widget_test_support.h"

namespace
{
namespace ed = klvn::ui::app::edit_screen;
namespace connectors = klvn::ui::connectors;
using EngineZoneOutput = klvn::engine::Zone::ZoneOutputInfo;
using EngineGroupOutput = klvn::engine::Group::GroupOutputInfo;

// The box positions of each routing path's document.
const std::array<std::array<std::pair<int, int>, 4>, 7> boxPositions{{
    {{{8, 34}, {52, 34}, {96, 34}, {140, 34}}},
    {{{30, 13}, {30, 54}, {118, 13}, {118, 54}}},
    {{{8, 34}, {74, 14}, {74, 54}, {140, 34}}},
    {{{30, -2}, {59, 22}, {88, 46}, {118, 70}}},
    {{{51, 14}, {95, 14}, {51, 54}, {95, 54}}},
    {{{30, -2}, {30, 34}, {30, 71}, {118, 34}}},
    {{{8, 34}, {52, 34}, {96, 34}, {140, 34}}},
}};

// Feeds both routing panes with records sent through the engine's message controller, so that the
// editor's own handling and its data cache take part. The helpers look the panes up in the current
// editor each time; a rebuild replaces the routing boxes, so pointers to them have to be fetched
// again afterwards.
class RoutingPaneTest : public klvn::test::ScreensTest
{
  protected:
    auto& zonePane() { return *editor->editScreen->zoneElements->routing; }
    auto& groupPane() { return *editor->editScreen->groupElements->routing; }

    // The records as the engine sends them (messages 17 and 18), handled by the editor.
    void feed(const EngineZoneOutput& zone, const EngineGroupOutput& group)
    {
        // Both panes get a fixed size before the records arrive, since the expected box positions
        // are exact pixels. The casts give the two different pane types one common type for the
        // list.
        for (auto* p : {static_cast<juce::Component*>(&zonePane()),
                        static_cast<juce::Component*>(&groupPane())})
            p->setBounds(0, 0, 335, 160);
        klvn::messaging::client::sendZoneOutputToClient(true, zone, *engine->messageController);
        klvn::messaging::client::sendLeadGroupDataToClient(true, group, *engine->messageController);
        // Draining the inbox makes the editor handle the two messages; draining the message queue
        // then runs whatever that handling posted in turn.
        editor->drainInbox();
        widget_test::drainMessages();
    }

    // Picks the knobs out of the layout widgets in their stored order, which the tests take as
    // slot order, index 0 being the first slot. The pointers do not own the boxes and dangle once
    // a rebuild has replaced them.
    template <typename Pane> static std::vector<juce::Component*> boxes(Pane& p)
    {
        std::vector<juce::Component*> out;
        for (auto& w : p.contents->layoutWidgets)
            if (dynamic_cast<nxa::jucegui::components::Knob*>(w.get()))
                out.push_back(w.get());
        return out;
    }
};

// Counts what a widget bound to a data source hears, until it goes.
struct Heard : nxa::jucegui::data::Continuous::DataListener
{
    explicit Heard(nxa::jucegui::data::Continuous& s) : source(&s) { s.addGUIDataListener(this); }
    ~Heard() override
    {
        // A source that went first has cleared the pointer through sourceVanished, so the listener
        // is taken off only from a source that still exists.
        if (source)
            source->removeGUIDataListener(this);
    }
    void dataChanged() override { ++changes; }
    void sourceVanished(nxa::jucegui::data::Continuous*) override { source = nullptr; }
    nxa::jucegui::data::Continuous* source;
    int changes{0};
};

TEST_F(RoutingPaneTest, EachOutputRecordReachesTheWidgetsBoundInsideItsCopyAndNoOthers)
{
    // Default records first bring both panes into a known state, and the listeners are added only
    // after that, so their counts start at zero.
    feed({}, {});
    auto* shownCard = dynamic_cast<ed::GroupSettingsCard*>(
        editor->editScreen->sidebar->groupSidebar->groupSettingsCard.get());
    ASSERT_NE(shownCard, nullptr);
    auto& card = *shownCard;
    auto& zone = *zonePane().contents;
    auto& group = *groupPane().contents;
    Heard zoneVolume(*zone.volumeAttachment), groupVolume(*group.volumeAttachment),
        zoneVelocity(*zone.velocitySensitivityAttachment),
        cardVolume(*card.attachments[static_cast<std::size_t>(ed::GroupOutputField::volume)]);
    const auto counts = [&]
    {
        return std::vector<int>{zoneVolume.changes, groupVolume.changes, zoneVelocity.changes,
                                cardVolume.changes};
    };

    EngineZoneOutput z;
    z.amplitude = 0.25f;
    klvn::messaging::client::sendZoneOutputToClient(true, z, *engine->messageController);
    editor->drainInbox();
    EXPECT_EQ(counts(), (std::vector<int>{1, 0, 0, 0})) << "message 17 reaches the zone copy only";
    EXPECT_EQ(zone.volumeAttachment->getValue(), 0.25f);
    EXPECT_EQ(editor->editorDataCache.zoneOutputInfo.amplitude, 0.25f);

    EngineGroupOutput g;
    g.amplitude = 0.5f;
    g.velocitySensitivity = 0.9f;
    g.playMode = 1;
    // A record without a lead group still replaces the copy, and its widgets follow.
    klvn::messaging::client::sendLeadGroupDataToClient(false, g, *engine->messageController);
    editor->drainInbox();
    // The counts are running totals, so the zone volume still stands at 1 from the first record
    // although this one does not touch it.
    EXPECT_EQ(counts(), (std::vector<int>{1, 1, 1, 1})) << "message 18 reaches the group copy only";
    EXPECT_EQ(group.volumeAttachment->getValue(), 0.5f);
    EXPECT_EQ(card.attachments[0]->getValue(), 0.5f);
    EXPECT_EQ(zone.velocitySensitivityAttachment->getValue(), 0.9f)
        << "the zone pane's velocity sensitivity is the group's";
    EXPECT_EQ(card.playModeButton->label, "MONO") << "the card's callback ran";
    // Without a lead group the pane hides its contents, yet the values above were still updated.
    EXPECT_FALSE(groupPane().contents->isVisible());
    // Both hold a reference to the cache's own record, not a copy, which is how one message can
    // change the card and the pane together.
    EXPECT_EQ(&card.outputInfo, &editor->editorDataCache.groupOutputInfo);
    EXPECT_EQ(&groupPane().outputInfo, &editor->editorDataCache.groupOutputInfo);
}

TEST_F(RoutingPaneTest, WidgetsOnOneMemberFollowEachOtherAndOnlyTheMovedOneSends)
{
    feed({}, {});
    auto* shownCard = dynamic_cast<ed::GroupSettingsCard*>(
        editor->editScreen->sidebar->groupSidebar->groupSettingsCard.get());
    ASSERT_NE(shownCard, nullptr);
    auto& card = *shownCard;
    auto& zone = *zonePane().contents;
    auto& group = *groupPane().contents;
    auto& cardVolume = *card.attachments[static_cast<std::size_t>(ed::GroupOutputField::volume)];
    Heard groupVolume(*group.volumeAttachment), zoneVolume(*zone.volumeAttachment),
        groupVelocity(*group.velocitySensitivityAttachment);
    (void)sent();

    // Setting a value as the user would writes the shared member, sends one message and notifies
    // the other widgets on it. The followers must not send in turn, or one move would produce
    // several messages.
    cardVolume.setValueFromGUI(0.3f);
    EXPECT_EQ(groupVolume.changes, 1) << "the routing pane's group volume follows the card's";
    EXPECT_EQ(zoneVolume.changes, 0);
    EXPECT_EQ(group.volumeAttachment->getValue(), 0.3f);
    zone.velocitySensitivityAttachment->setValueFromGUI(0.2f);
    EXPECT_EQ(groupVelocity.changes, 1);
    EXPECT_EQ(group.velocitySensitivityAttachment->getValue(), 0.2f);
    std::vector<tao::json::value> values;
    // Only messages with id 44 are counted, so anything else that a move may send does not disturb
    // the result.
    for (const auto& m : sent())
        if (m.id == 44)
            values.push_back(m.object);
    EXPECT_EQ(values.size(), 2u) << "one value message per move, none from the followers";

    // A member outside the cache is not bound; a bound widget that goes is forgotten, and
    // later records reach the rest.
    auto& cache = editor->editorDataCache;
    ed::GroupOutputInfo own;
    // This record lies outside the cache, so subscribing to its member must leave no entry behind.
    connectors::PayloadDataAttachment<ed::GroupOutputInfo> outside(ed::volumeMetaData(),
                                                                   own.amplitude);
    zonePane().addSubscription(own.amplitude, outside);
    EXPECT_TRUE(cache.continuousSubscribers(&own.amplitude).empty());
    const auto bound = cache.continuousSubscribers(&cache.groupOutputInfo.amplitude).size();
    {
        // The attachment lives only in this block. Its end must drop the entry again, or the
        // record sent below would reach a destroyed object.
        connectors::PayloadDataAttachment<ed::GroupOutputInfo> passing(
            ed::volumeMetaData(), cache.groupOutputInfo.amplitude);
        zonePane().addSubscription(cache.groupOutputInfo.amplitude, passing);
        EXPECT_EQ(cache.continuousSubscribers(&cache.groupOutputInfo.amplitude).size(), bound + 1);
    }
    EXPECT_EQ(cache.continuousSubscribers(&cache.groupOutputInfo.amplitude).size(), bound);
    EngineGroupOutput g;
    g.amplitude = 0.75f;
    klvn::messaging::client::sendLeadGroupDataToClient(true, g, *engine->messageController);
    editor->drainInbox();
    // One change came from the card's move and one from this record.
    EXPECT_EQ(groupVolume.changes, 2);
    EXPECT_EQ(cardVolume.getValue(), 0.75f);
}

TEST_F(RoutingPaneTest, EveryRoutingPathPlacesItsBoxesAndItsDrawingJoinsThem)
{
    juce::Image sheet;
    for (int path = 0; path < 7; ++path)
    {
        SCOPED_TRACE(path);
        EngineZoneOutput z;
        z.procRouting = static_cast<std::int16_t>(path);
        feed(z, {});
        EXPECT_FALSE(editor->model.alert.open) << editor->model.alert.text;
        auto& c = *zonePane().contents;
        const auto bs = boxes(zonePane());
        ASSERT_EQ(bs.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i)
        {
            const auto [x, y] = boxPositions[static_cast<std::size_t>(path)][i];
            EXPECT_EQ(bs[i]->getBounds(), juce::Rectangle<int>(x, y, 30, 30)) << i;
            EXPECT_EQ(bs[i]->getParentComponent(), &c.RC);
            EXPECT_EQ(bs[i]->getTitle(), "Output");
        }
        // The pane paints in the theme's colours only; the seven go on one contact sheet.
        const auto pane = widget_test::paintToImage(zonePane());
        EXPECT_EQ(widget_test::countOpaqueRed(pane), 0);
        // The sheet takes its cell size from the first pane and holds four columns by two rows;
        // path 5 lands in column 5 % 4 = 1 of row 5 / 4 = 1.
        if (!sheet.isValid())
            sheet = juce::Image(juce::Image::RGB, 4 * pane.getWidth(), 2 * pane.getHeight(), true);
        juce::Graphics(sheet).drawImageAt(pane, path % 4 * pane.getWidth(),
                                          path / 4 * pane.getHeight());

        auto& drawing = *c.svgPaths;
        // Path 6 has no drawing, so the checks of its lines are skipped after its boxes and its
        // picture on the sheet are done.
        ASSERT_EQ(drawing.drawing != nullptr, path != 6);
        if (path == 6)
            continue;
        // Every box's two connection points lie on a drawn line (the drawing sits 23 pixels
        // above the chain), and the chain enters and leaves the pane's width on the middle line.
        const auto img = widget_test::paintToImage(drawing);
        const auto ink = editor->themeColor(klvn::ui::theme::ColorMap::generic_content_low);
        // The ink may lie anywhere in a square of 5 by 5 pixels around the point, which leaves two
        // pixels of play on each side.
        auto drawnNear = [&](int x, int y) {
            return widget_test::regionHasInk(img, {x - 2, y - 2, 5, 5}, ink, 24);
        };
        EXPECT_TRUE(drawnNear(2, 72));
        EXPECT_TRUE(drawnNear(176, 72));
        for (std::size_t i = 0; i < 4; ++i)
        {
            const auto [x, y] = boxPositions[static_cast<std::size_t>(path)][i];
            // The line meets the box at half its height: 15 pixels down plus the 23 of the
            // drawing's shift make 38. A box at (8, 34) is thus probed at (7, 72) and (39, 72),
            // just outside its left and right edges.
            EXPECT_TRUE(drawnNear(x - 1, y + 38)) << "into box " << i + 1;
            EXPECT_TRUE(drawnNear(x + 31, y + 38)) << "out of box " << i + 1;
        }
    }
    EXPECT_TRUE(
        klvn::test::matchesReference(sheet, "routing-paths", juce::File(KLVN_SCREENS_CAPTURE_DIR)));
}

TEST_F(RoutingPaneTest, TheSwitchSendsThePathAndRebuildsTheChainAtOnce)
{
    struct Case
    {
        bool zone;
        int message;
        std::int64_t offset;
    };
    for (const auto& c : {Case{true, 39, 10}, Case{false, 45, 20}})
    {
        SCOPED_TRACE(c.zone);
        feed({}, {});
        (void)sent();
        // A generic lambda serves both panes, whose types differ. No drain is requested between
        // the switch and the box check, so the chain has to be rebuilt within the call itself.
        auto apply = [&](auto& pane)
        {
            pane.contents->procRoutingAttachment->setValueFromGUI(3);
            const auto s = sent();
            ASSERT_EQ(s.size(), 1u);
            EXPECT_EQ(s[0].id, c.message);
            EXPECT_EQ(s[0].object, tao::json::value::array({c.offset, 3}));
            const auto bs = boxes(pane);
            ASSERT_EQ(bs.size(), 4u);
            EXPECT_EQ(bs[3]->getBounds(), juce::Rectangle<int>(118, 70, 30, 30));
        };
        if (c.zone)
            apply(zonePane());
        else
            apply(groupPane());
    }
}

TEST_F(RoutingPaneTest, AMixedSelectionOffersToMakeItConsistent)
{
    EngineZoneOutput z;
    z.procRouting = 4;
    z.procRoutingConsistent = false;
    z.busRoutingConsistent = false;
    EngineGroupOutput g;
    g.procRouting = 4;
    g.prCon = false;
    g.routeTo = 3;
    feed(z, g);
    (void)sent();
    struct Case
    {
        int message;
        std::int64_t offset;
        std::string output;
    };
    auto check = [&](auto& pane, const Case& c)
    {
        auto& k = *pane.contents;
        EXPECT_FALSE(k.procRoutingSwitch->isVisible());
        EXPECT_FALSE(k.RC.isVisible());
        EXPECT_TRUE(k.multiLabel->isVisible());
        EXPECT_EQ(k.multiLabel->text, "Multiple Routings Selected");
        EXPECT_EQ(k.makeConsistentButton->getBounds(),
                  k.procRoutingSwitch->getBounds().translated(0, 30));
        EXPECT_EQ(k.makeConsistentButton->label, "Set to Par 2 : > { { 1>2 } | { 3 > 4 } } >");
        EXPECT_EQ(k.outputMenuButton->label, c.output);
        // The path sent is the 4 that the record already holds. The click alone does not clear the
        // mixed state in the pane, so the label stays.
        k.makeConsistentButton->onClick();
        const auto s = sent();
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].id, c.message);
        EXPECT_EQ(s[0].object, tao::json::value::array({c.offset, 4}));
        EXPECT_TRUE(k.multiLabel->isVisible());
    };
    // Zones with differing buses show a general text, while the group shows the bus of its record,
    // here 3. The zone's button also sends message 40, not the 39 of the zone's switch.
    check(zonePane(), {40, 10, "Varied Outputs"});
    check(groupPane(), {45, 20, "Bus 3"});

    // A negative bus takes the text passed in, 0 is the main bus, 1 to 16 are numbered buses, and
    // from 17 on the aux number is the bus less 16, so 20 gives Aux 4.
    EXPECT_EQ(ed::busName(-1, "Group Output"), "Group Output");
    EXPECT_EQ(ed::busName(0, "x"), "Main");
    EXPECT_EQ(ed::busName(16, "x"), "Bus 16");
    EXPECT_EQ(ed::busName(17, "x"), "Aux 1");
    EXPECT_EQ(ed::busName(20, "x"), "Aux 4");
}

TEST_F(RoutingPaneTest, OnlyTheGroupPaneHasTheOversamplingButtonWhichCyclesAndSends)
{
    EngineGroupOutput g;
    g.oversample = 0;
    feed({}, g);
    (void)sent();
    EXPECT_TRUE(zonePane().headerExtraComponents.empty());
    auto* b = groupPane().oversampleButton.getComponent();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->label, "HQ: OFF");
    std::vector<std::string> labels;
    std::vector<tao::json::value> payloads;
    // Clicks step through the values 0, 2, 1 and back to 0, so the order of the labels differs
    // from the numeric order: ON is sent as 2 and AUTO as 1.
    for (int i = 0; i < 3; ++i)
    {
        b->onClick();
        labels.push_back(b->label);
        for (const auto& m : sent())
        {
            EXPECT_EQ(m.id, 45);
            payloads.push_back(m.object);
        }
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"HQ: ON", "HQ: AUTO", "HQ: OFF"}));
    EXPECT_EQ(payloads, (std::vector<tao::json::value>{tao::json::value::array({18, 2}),
                                                       tao::json::value::array({18, 1}),
                                                       tao::json::value::array({18, 0})}));
    // A jog stops at the ends instead of wrapping round: 3 steps back from OFF stay at OFF, and 5
    // steps on stop at AUTO, the last choice.
    b->onJog(-3);
    EXPECT_EQ(b->label, "HQ: OFF");
    b->onJog(5);
    EXPECT_EQ(b->label, "HQ: AUTO");

    groupPane().setActive(false);
    EXPECT_FALSE(groupPane().contents->isVisible());
    // An inactive pane gives up its header button as well, and activation must put back exactly
    // one.
    EXPECT_TRUE(groupPane().headerExtraComponents.empty());
    groupPane().setActive(true);
    EXPECT_EQ(groupPane().headerExtraComponents.size(), 1u);
}

TEST_F(RoutingPaneTest, RoutingBoxesEditTheirSlotsOutputAndFollowItsSwitch)
{
    feed({}, {});
    auto& processor = *editor->editScreen->zoneElements->processors[1];
    // An empty slot's box is disabled.
    EXPECT_FALSE(boxes(zonePane())[1]->isEnabled());

    ed::ProcessorControlDescription d;
    d.type = 1;
    d.typeDisplayName = "Test";
    ed::ProcessorStorage st;
    st.type = 1;
    st.isActive = true;
    // The slot is filled directly and not through a message, so the pane has to be told to
    // rebuild, and the box is fetched only afterwards because the rebuild replaces it.
    processor.updateSlotData(d, st);
    // As the editor does on the slot's message 23.
    zonePane().postRebuild();
    widget_test::drainMessages();
    (void)sent();
    auto* box =
        dynamic_cast<nxa::jucegui::components::ContinuousParamEditor*>(boxes(zonePane())[1]);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isEnabled());

    // One gesture gives three messages in this order: 12 at its start, 52 with the value, 13 at
    // its end.
    box->onBeginEdit();
    box->continuous()->setValueFromGUI(0.25f);
    box->onEndEdit();
    auto s = sent();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].id, 12);
    EXPECT_EQ(s[0].object, tao::json::value::array({8, true, 1}));
    EXPECT_EQ(s[1].id, 52);
    EXPECT_EQ(s[1].object.get_array().at(0), tao::json::value(true));
    EXPECT_EQ(s[1].object.get_array().at(1), tao::json::value(1));
    // The member is named by its byte offset in the storage struct, so sender and receiver must
    // share that struct's layout.
    EXPECT_EQ(s[1].object.get_array().at(2),
              tao::json::value(static_cast<std::int64_t>(
                  offsetof(klvn::dsp::processor::ProcessorStorage, outputLevel))));
    EXPECT_FLOAT_EQ(s[1].object.get_array().at(3).as<float>(), 0.25f);
    EXPECT_EQ(processor.processorView.outputLevel, 0.25f);
    EXPECT_EQ(s[2].id, 13);

    // A double click on the label area switches the slot off; the rebuild that follows is posted,
    // so the box survives its own handler, and the new box shows the slot off.
    box->mouseDoubleClick(widget_test::mouseAt(*box, 10, 15, widget_test::leftButton()));
    s = sent();
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s[0].id, 53);
    EXPECT_FALSE(processor.processorView.isActive);
    widget_test::drainMessages();
    // The boxes are fetched anew, since the rebuild just run has replaced the one that the old
    // pointer refers to.
    EXPECT_FALSE(boxes(zonePane())[1]->isEnabled());
}

TEST_F(RoutingPaneTest, ABoxBoundOutsideTheFourSlotsIsReportedAndTheRestStillAppear)
{
    feed({}, {});
    nxa::jucegui::layouts::json_document::Control c;
    c.name = "c9";
    // The four slots have the indices 0 to 3, so 4 is the first one out of range.
    c.binding = nxa::jucegui::layouts::json_document::Binding{4, "float"};
    c.position = {0, 0, 30, 30};
    nxa::jucegui::layouts::json_document::Class cls;
    cls.controlType = "routing-box";
    auto& k = *zonePane().contents;
    k.createBindAndPosition(c, cls);
    EXPECT_TRUE(editor->model.alert.open);
    EXPECT_NE(editor->model.alert.text.find("Binding index 4 out of range for c9"),
              std::string::npos);
    EXPECT_EQ(editor->model.alert.title, "JSON Proc Routing Error");
    // The rejected control must add no box and leave the four existing ones in place.
    EXPECT_EQ(boxes(zonePane()).size(), 4u);
}
} // namespace
