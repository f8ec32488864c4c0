// The edit screen inside a real editor without a display: its layout at normal and degenerate
// sizes, the three sides as the sidebar's tab switches them, the stored tab choices it restores,
// the sounding-zone counts and the messages its selection commands send, read back from the
// engine's queue, and matrix depths and row-menu duplicates, swaps and moves that the engine
// carries out, with the matrix's picture.
#include <algorithm>
#include <functional>
#include <set>

#include "edit-screen/EditScreen.h"
#include "edit-screen-ui/LfoPane.h"
#include "editor-shared-ui/MacroEditors.h"
#include "mapping-pane/MappingMenus.h"
#include "mixer-screen/MixerScreen.h"
#include "messaging/CoreSends.h"
#include "client/ClientMessageDispatch.h"
#include "engine/Group.h"
#include "engine/Patch.h"
#include "selection/SelectionManager.h"
#include "reference_images.h"
#include "screens_test_support.h"
#include "widget_test_support.h"

namespace
{
using klvn::messaging::client::JsonRecord;
using klvn::messaging::client::WireZoneAddress;
using klvn::test::rectText;
using klvn::ui::app::KeyCommands;
using klvn::ui::app::edit_screen::EditScreen;
using klvn::ui::app::edit_screen::VoiceDisplayEntry;

// Runs the edit screen inside the fixture's editor. Tests prepare state by writing the client's
// copies or the engine directly, act on the screen, and then compare what the panes show and what
// sent() returns. sent() hands over the messages queued since its previous call, so a test that
// checks an exact count has to empty the queue after noisy preparation.
class EditScreenTest : public klvn::test::ScreensTest
{
  protected:
    EditScreen& screen() { return *editor->editScreen; }
    // The client's own record of selection, clipboard, lead zone and tab choices, which the screen
    // reads. Writing here takes the place of an engine report, but nothing is redrawn until the
    // matching notification on the screen is called.
    auto& copies() { return editor->model.copies; }

    // Part 0 with groups 0 and 1, two zones in group 0 and one in group 1; part 1 with one zone.
    void setStructure()
    {
        // The list mixes three kinds of row: -1 in both g and z is the part itself, -1 in z alone
        // is a group, and the rest are zones. Select-all has to pick one kind out of this mixture,
        // so the order here also fixes the order of the addresses it sends.
        auto& s = editor->model.panes.engineStructure;
        s.clear();
        for (const auto& [p, g, z] : std::vector<std::array<int, 3>>{{0, -1, -1},
                                                                     {0, 0, -1},
                                                                     {0, 0, 0},
                                                                     {0, 0, 1},
                                                                     {0, 1, -1},
                                                                     {0, 1, 0},
                                                                     {1, 0, -1},
                                                                     {1, 0, 0}})
            s.push_back(JsonRecord{tao::json::value{
                {"address", tao::json::value{{"p", p}, {"g", g}, {"z", z}}}, {"name", "x"}}});
    }

    // Visibility of (zone side, group side, mapping pane, part edit screen).
    std::array<bool, 4> sides()
    {
        // One routing pane stands for its whole side. The mapping pane is reported separately
        // because the zone and group sides share it, while the part side hides it.
        auto& s = screen();
        return {s.zoneElements->routing->isVisible(), s.groupElements->routing->isVisible(),
                s.mappingPane->isVisible(), s.partEditScreen->isVisible()};
    }
};

// Builds an address in its wire form. A z of -1 addresses a group, and -1 in both g and z
// addresses the part, as the paste cases below expect.
tao::json::value address(int p, int g, int z)
{
    return tao::json::value{{"p", p}, {"g", g}, {"z", z}};
}

TEST_F(EditScreenTest, LaysOutEveryPaneFromTheBottomOfTheColumn)
{
    struct Case
    {
        int w, h;
        // sidebar, browser, part edit, mapping, processors 0-3, matrix, routing, env 0, env 1, lfo
        std::vector<std::string> bounds;
    };
    // The rows are stacked up from the bottom edge: 160 for envelopes and LFO, 160 for matrix and
    // routing, 176 for processors, 496 in all, and the mapping pane takes the rest. At 776 high
    // that leaves 280. Between two side columns of 196, a width of 1286 leaves 894: a quarter is
    // 223 after truncation, five eighths is 558, three eighths 335 and a half 447.
    const std::vector<Case> cases{
        {1286,
         776,
         {"0,0,196,776", "1090,0,196,776", "196,0,894,776", "196,0,894,280", "196,280,223,176",
          "419,280,223,176", "642,280,223,176", "865,280,223,176", "196,456,558,160",
          "754,456,335,160", "196,616,223,160", "419,616,223,160", "643,616,447,160"}},
        // Below 496 pixels the mapping pane has no height and the processors start above the top.
        {1000,
         300,
         {"0,0,196,300", "804,0,196,300", "196,0,608,300", "196,0,608,0", "196,-196,152,176",
          "348,-196,152,176", "500,-196,152,176", "652,-196,152,176", "196,-20,380,160",
          "576,-20,228,160", "196,140,152,160", "348,140,152,160", "500,140,304,160"}},
        {1286,
         495,
         {"0,0,196,495", "1090,0,196,495", "196,0,894,495", "196,0,894,0", "196,-1,223,176",
          "419,-1,223,176", "642,-1,223,176", "865,-1,223,176", "196,175,558,160",
          "754,175,335,160", "196,335,223,160", "419,335,223,160", "643,335,447,160"}},
        // Narrower than the two side columns: the column's panes have no width.
        {300,
         600,
         {"0,0,196,600", "104,0,196,600", "196,0,0,600", "196,0,0,104", "196,104,0,176",
          "173,104,0,176", "150,104,0,176", "127,104,0,176", "196,280,0,160", "139,280,0,160",
          "196,440,0,160", "173,440,0,160", "150,440,0,160"}},
    };
    // In the 300 pixel case the column width is 300 - 392 = -92. Pane widths are held at 0, but
    // the offsets still follow the negative width: the processors step by -23 from 196 to 173, 150
    // and 127, and the LFO pane starts at 196 - 46 = 150.
    for (const auto& c : cases)
    {
        auto& s = screen();
        s.setSize(c.w, c.h);
        // Both sides are measured although one of them is hidden, so a layout that skipped the
        // hidden side would fail here, and switching tabs needs no new layout.
        for (const bool zone : {true, false})
        {
            // Generic so that it accepts the zone side's and the group side's elements alike. The
            // order in which it collects rectangles must stay that of the bounds lists above,
            // since they are compared position by position.
            const auto side = [&](auto& e)
            {
                std::vector<std::string> got{
                    rectText(s.sidebar->getBounds()), rectText(s.browser->getBounds()),
                    rectText(s.partEditScreen->getBounds()), rectText(s.mappingPane->getBounds())};
                for (auto& p : e.processors)
                    got.push_back(rectText(p->getBounds()));
                got.push_back(rectText(e.modulation->getBounds()));
                got.push_back(rectText(e.routing->getBounds()));
                for (auto& env : e.envelopes)
                    got.push_back(rectText(env->getBounds()));
                got.push_back(rectText(e.lfo->getBounds()));
                return got;
            };
            EXPECT_EQ(zone ? side(*s.zoneElements) : side(*s.groupElements), c.bounds)
                << c.w << " x " << c.h << (zone ? " zone" : " group");
        }
    }
}

TEST_F(EditScreenTest, TheSidebarTabChoosesTheSideAndStoresIt)
{
    auto& s = screen();
    EXPECT_EQ(s.tabIndex(), EditScreen::zoneSide);
    EXPECT_EQ(sides(), (std::array<bool, 4>{true, false, true, false}));
    // The editor keeps the top 40 pixels for itself, so the screen's own height of 776 is what the
    // first layout case uses.
    EXPECT_EQ(editor->editScreen->getBounds(), juce::Rectangle<int>(0, 40, 1286, 776));
    EXPECT_TRUE(s.zoneElements->processors[0]->hasHamburger);
    EXPECT_EQ(s.groupElements->envelopes[0]->name, "GRP EG1");
    EXPECT_EQ(s.zoneElements->envelopes[0]->name, "AMP EG");
    EXPECT_EQ(s.groupElements->lfo->tabNames,
              (std::vector<std::string>{"GLFO 1", "GLFO 2", "GLFO 3", "GLFO 4", "MISC", "AUDIO"}));
    // Compares pointers: the routing pane must refer to the very processor pane the side lays out,
    // not to another one with equal content.
    EXPECT_EQ(s.zoneElements->routing->processorPanes[3].getComponent(),
              s.zoneElements->processors[3].get());

    struct Step
    {
        int tab;
        std::array<bool, 4> shown;
        const char* stored;
    };
    for (const auto& step : {Step{0, {false, false, false, true}, "part"},
                             Step{1, {false, true, true, false}, "group"},
                             Step{2, {true, false, true, false}, "zone"}})
    {
        s.sidebar->setSelectedTab(step.tab);
        // The sidebar counts part, group, zone as 0, 1, 2, while the screen's index runs the other
        // way: 3 for part, 2 for group, 1 for zone. Code that passes one number where the other is
        // meant lands on the wrong side, except at no tab where the two agree.
        EXPECT_EQ(s.tabIndex(), 3 - step.tab);
        EXPECT_EQ(sides(), step.shown) << step.stored;
        const auto out = sent();
        // Exactly one message per switch: the tab change must not come back through the screen and
        // store the choice a second time.
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].id, 118);
        EXPECT_EQ(out[0].object, tao::json::value::array({"multi.pgz", step.stored}));
    }
    // An index outside the sides is kept but shows nothing else.
    s.setTabIndex(7);
    // The last step left the zone side showing, so the unchanged visibility below shows that the
    // index was recorded without any pane being switched.
    EXPECT_EQ(s.tabIndex(), 7);
    EXPECT_EQ(sides(), (std::array<bool, 4>{true, false, true, false}));
}

TEST_F(EditScreenTest, RestoresTheStoredTabChoicesThatAreInRange)
{
    auto& s = screen();
    struct Case
    {
        const char* key;
        const char* value;
        int sidebar, zoneLfo, groupLfo, zoneEg, mapping, partTop;
    };
    // Each case starts from sidebar 2, LFO tabs 1, envelope tab 0, mapping 1, part top 1.
    const std::vector<Case> cases{
        {"multi.pgz", "part", 0, 1, 1, 0, 1, 1},    {"multi.pgz", "group", 1, 1, 1, 0, 1, 1},
        {"multi.pgz", "zone", 2, 1, 1, 0, 1, 1},    {"multi.pgz", "anything", 2, 1, 1, 0, 1, 1},
        {"multi.zone.lfo", "5", 2, 5, 1, 0, 1, 1},  {"multi.zone.lfo", "6", 2, 1, 1, 0, 1, 1},
        {"multi.zone.lfo", "-1", 2, 1, 1, 0, 1, 1}, {"multi.group.lfo", "3x", 2, 1, 3, 0, 1, 1},
        {"multi.zone.eg", "1", 2, 1, 1, 1, 1, 1},   {"multi.zone.eg", "2", 2, 1, 1, 0, 1, 1},
        {"multi.mapping", "2", 2, 1, 1, 0, 2, 1},   {"multi.mapping", "tab", 2, 1, 1, 0, 0, 1},
        {"multi.mapping", "3", 2, 1, 1, 0, 1, 1},   {"multi.part.top", "0", 2, 1, 1, 0, 1, 0},
        {"multi.part.top", "2", 2, 1, 1, 0, 1, 1},  {"multi.pgz", "", 1, 1, 1, 0, 1, 1},
    };
    // Each case names one key and lists the state of all six tab holders afterwards, so a choice
    // that leaks into another pane fails as well. Numbers are read from the leading digits: "3x"
    // gives 3, and "tab" gives 0, which is a valid mapping tab. "6" and "-1" lie outside the six
    // LFO tabs and leave tab 1 selected.
    for (const auto& c : cases)
    {
        s.sidebar->setSelectedTab(c.value[0] == 0 ? 1 : 2);
        s.zoneElements->lfo->selectTab(1);
        s.groupElements->lfo->selectTab(1);
        // The second envelope pane is given two tab names, which fixes its valid range at 0 and 1:
        // "1" is then taken and "2" is refused.
        s.zoneElements->envelopes[1]->tabNames = {"EG 2", "EG 3"};
        s.zoneElements->envelopes[1]->selectTab(0);
        // The starting tabs are mostly 1 rather than 0, so that a restore which wrongly reset a
        // pane to its first tab would be noticed.
        s.mappingPane->setSelectedTab(1);
        s.partEditScreen->macroPanel->selectTab(1);
        // The whole map is replaced, so the other keys are absent during the restore. An absent
        // key must leave its pane on the tab chosen above.
        copies().tabSelection = {{c.key, c.value}};
        (void)sent();
        s.onOtherTabSelection();
        const std::string what = std::string(c.key) + " = '" + c.value + "'";
        EXPECT_EQ(s.sidebar->currentTab(), c.sidebar) << what;
        EXPECT_EQ(s.zoneElements->lfo->selectedTab, static_cast<std::size_t>(c.zoneLfo)) << what;
        EXPECT_EQ(s.groupElements->lfo->selectedTab, static_cast<std::size_t>(c.groupLfo)) << what;
        EXPECT_EQ(s.zoneElements->envelopes[1]->selectedTab, static_cast<std::size_t>(c.zoneEg))
            << what;
        EXPECT_EQ(s.mappingPane->shownTab(), static_cast<unsigned>(c.mapping)) << what;
        EXPECT_EQ(s.partEditScreen->macroPanel->selectedTab, static_cast<std::size_t>(c.partTop))
            << what;
    }
}

TEST_F(EditScreenTest, SelectAllSendsEveryZoneOrGroupOfThePartInOneMessage)
{
    setStructure();
    auto& s = screen();
    // The expected entry for one address. Only sl and fz vary besides the address: sl is true for
    // the one entry that becomes or stays lead, and fz tells a zone selection from a group
    // selection.
    const auto action = [](int p, int g, int z, bool lead, bool zone)
    {
        return tao::json::value{{"p", p},     {"g", g},     {"z", z},    {"s", true},
                                {"d", false}, {"sl", lead}, {"fz", zone}};
    };
    // With a lead zone in the part only it stays lead; without one the first zone becomes lead.
    copies().leadZoneAddress = WireZoneAddress{0, 0, 1};
    // The part row and the two group rows of part 0 are passed over, leaving three zones in the
    // order of the structure list. The lead flag stays on 0/0/1 instead of moving to the first
    // entry.
    s.selectAll(true);
    auto out = sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].id, 10);
    EXPECT_EQ(out[0].object,
              tao::json::value::array({action(0, 0, 0, false, true), action(0, 0, 1, true, true),
                                       action(0, 1, 0, false, true)}));
    copies().leadZoneAddress.reset();
    s.selectAll(true);
    out = sent();
    ASSERT_EQ(out.size(), 1u);
    // Just the first entry is compared, since the lead flag is what changes once no lead zone is
    // stored.
    EXPECT_EQ(out[0].object.get_array()[0], action(0, 0, 0, true, true));
    // Groups of part 1 through the key command.
    copies().selectedPart = 1;
    // The second argument chooses groups, so the message holds the group row 1/0/-1 and not the
    // zone under it. As the first and only entry it also becomes lead.
    EXPECT_TRUE(s.doSelectionKeyCommand(KeyCommands::selectAll, false));
    out = sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].object, tao::json::value::array({action(1, 0, -1, true, false)}));
    // A part without entries sends nothing.
    copies().selectedPart = 5;
    s.selectAll(true);
    // An empty list is not sent at all, rather than sent as an empty array.
    EXPECT_TRUE(sent().empty());
}

TEST_F(EditScreenTest, SelectionKeyCommandsSendTheirMessagesOrAreNotHandled)
{
    auto& s = screen();
    struct Case
    {
        const char* what;
        KeyCommands command;
        bool forZone;
        std::set<WireZoneAddress> selected;
        std::optional<WireZoneAddress> leadZone, leadGroup;
        std::int32_t clipboard;
        bool handled;
        std::vector<klvn::test::SentMessage> messages;
    };
    // z1 is named first but sorts after z2, because 0/0/3 comes before 0/1/2. Copying both
    // therefore shows that the message follows the order of the address set, not the order in
    // which the zones were given.
    const WireZoneAddress z1{0, 1, 2}, z2{0, 0, 3}, g1{0, 4, -1};
    // Wraps the addresses in a JSON array even when there is just one, as copy and duplicate send
    // a list. Paste sends a bare address instead.
    const auto list = [](std::vector<tao::json::value> l)
    {
        tao::json::value v = tao::json::empty_array;
        v.get_array() = std::move(l);
        return v;
    };
    // Copy, cut and duplicate act on the selection and fall back to the lead item of the same kind
    // when it is empty. Cut is a copy followed by a delete, in that order, and delete carries only
    // true, not a list. Paste needs the matching clipboard type, 1 for zones and 2 for groups, and
    // picks its target from the narrowest place available: lead zone, then lead group, then the
    // part. Pasted groups skip the lead zone.
    const std::vector<Case> cases{
        {"copy selected zones in order",
         KeyCommands::copy,
         true,
         {z1, z2},
         z1,
         {},
         0,
         true,
         {{77, list({address(0, 0, 3), address(0, 1, 2)})}}},
        {"copy the lead zone alone",
         KeyCommands::copy,
         true,
         {},
         z1,
         {},
         0,
         true,
         {{77, list({address(0, 1, 2)})}}},
        {"copy with nothing", KeyCommands::copy, true, {}, {}, g1, 0, false, {}},
        {"cut zones",
         KeyCommands::cut,
         true,
         {z1},
         {},
         {},
         0,
         true,
         {{77, list({address(0, 1, 2)})}, {79, true}}},
        {"duplicate zones",
         KeyCommands::duplicate,
         true,
         {z2},
         {},
         {},
         0,
         true,
         {{76, list({address(0, 0, 3)})}}},
        {"delete zones", KeyCommands::deleteSelected, true, {z2}, {}, {}, 0, true, {{79, true}}},
        {"paste zones with groups held", KeyCommands::paste, true, {}, z1, {}, 2, false, {}},
        {"paste zones on the lead zone",
         KeyCommands::paste,
         true,
         {},
         z1,
         g1,
         1,
         true,
         {{75, address(0, 1, 2)}}},
        {"paste zones on the lead group",
         KeyCommands::paste,
         true,
         {},
         {},
         g1,
         1,
         true,
         {{75, address(0, 4, -1)}}},
        {"paste zones in the part",
         KeyCommands::paste,
         true,
         {},
         {},
         {},
         1,
         true,
         {{75, address(0, -1, -1)}}},
        {"copy groups",
         KeyCommands::copy,
         false,
         {g1},
         {},
         {},
         0,
         true,
         {{88, list({address(0, 4, -1)})}}},
        {"cut the lead group",
         KeyCommands::cut,
         false,
         {},
         {},
         g1,
         0,
         true,
         {{88, list({address(0, 4, -1)})}, {82, true}}},
        {"duplicate groups",
         KeyCommands::duplicate,
         false,
         {g1},
         {},
         {},
         0,
         true,
         {{87, list({address(0, 4, -1)})}}},
        {"delete groups", KeyCommands::deleteSelected, false, {g1}, {}, {}, 0, true, {{82, true}}},
        {"paste groups with zones held", KeyCommands::paste, false, {}, {}, g1, 1, false, {}},
        {"paste groups on the lead group",
         KeyCommands::paste,
         false,
         {},
         z1,
         g1,
         2,
         true,
         {{86, address(0, 4, -1)}}},
        {"paste groups in the part",
         KeyCommands::paste,
         false,
         {},
         z1,
         {},
         2,
         true,
         {{86, address(0, -1, -1)}}},
        {"rename is not a selection command",
         KeyCommands::rename,
         true,
         {z1},
         z1,
         {},
         1,
         false,
         {}},
    };
    // The cases share one screen, so the selections, both leads and the clipboard type are written
    // anew for each; otherwise a lead left over from one case would become the target of the next.
    for (const auto& c : cases)
    {
        // The selection goes to the side under test and the other side is cleared, so addresses
        // can only come from the side that forZone names.
        copies().selectedZones = c.forZone ? c.selected : std::set<WireZoneAddress>{};
        copies().selectedGroups = c.forZone ? std::set<WireZoneAddress>{} : c.selected;
        copies().leadZoneAddress = c.leadZone;
        copies().leadGroupAddress = c.leadGroup;
        copies().clipboardType = c.clipboard;
        EXPECT_EQ(s.doSelectionKeyCommand(c.command, c.forZone), c.handled) << c.what;
        const auto out = sent();
        // Stops before the loop when the counts differ, because the loop indexes the expected
        // messages by the position in the sent ones. It also covers unhandled commands, which must
        // send nothing.
        ASSERT_EQ(out.size(), c.messages.size()) << c.what;
        for (std::size_t i = 0; i < out.size(); ++i)
        {
            EXPECT_EQ(out[i].id, c.messages[i].id) << c.what;
            EXPECT_EQ(out[i].object, c.messages[i].object) << c.what;
        }
    }
}

TEST_F(EditScreenTest, CountsSoundingVoicesPerZone)
{
    auto& s = screen();
    // The first two voices sound in the same zone and add up to 2. The third is inactive, so zone
    // 0/0/0 must get no entry at all, not an entry of zero.
    const std::vector<VoiceDisplayEntry> voices{
        {true, 0, 1, 2}, {true, 0, 1, 2}, {false, 0, 0, 0}, {true, 1, 0, 0}};
    s.updatePlayingZones(voices);
    const std::map<WireZoneAddress, std::uint64_t> expected{{{0, 1, 2}, 2}, {{1, 0, 0}, 1}};
    EXPECT_EQ(s.playingZones(), expected);
    // Each update replaces the previous counts. Zone 0/1/2 no longer has a voice and must vanish
    // from the map, or it would go on looking as if it sounded.
    s.updatePlayingZones(std::vector<VoiceDisplayEntry>{{true, 1, 0, 0}});
    EXPECT_EQ(s.playingZones(), (std::map<WireZoneAddress, std::uint64_t>{{{1, 0, 0}, 1}}));
}

TEST_F(EditScreenTest, PlayheadsReachOnlyTheShownVariantOfAVisibleSampleTab)
{
    auto& s = screen();
    auto& samples = s.mappingPane->sampleDisplay;
    s.addSamplePlayhead(0, 100); // the mapping tab is shown
    EXPECT_TRUE(samples.waveforms[0]->playheads.empty());
    // Tab 2 is the sample tab. Playheads are dropped, not stored for later, while another tab
    // shows, so the 100 added above does not appear after this switch.
    s.mappingPane->selectTab(2);
    samples.shownVariant = 1;
    s.addSamplePlayhead(0, 100);
    s.addSamplePlayhead(1, 200);
    s.addSamplePlayhead(1, 50);
    // Variant 0 is refused even on the visible tab, because variant 1 is the one shown. The
    // positions are kept in a set and so read back in ascending order, 50 before 200, whatever
    // order they came in.
    EXPECT_TRUE(samples.waveforms[0]->playheads.empty());
    EXPECT_EQ(samples.waveforms[1]->playheads, (std::set<std::int64_t>{50, 200}));
    s.clearSamplePlayheads();
    EXPECT_TRUE(samples.waveforms[1]->playheads.empty());
}

TEST_F(EditScreenTest, TheActiveScreenAndEngineReportsReachTheEditScreen)
{
    // Leaves the edit screen first, so that the next call is a real change of screen and not a
    // repeat of the current one.
    editor->setActiveScreen(0);
    EXPECT_FALSE(editor->editScreen->isVisible());
    editor->setActiveScreen(1);
    EXPECT_TRUE(editor->editScreen->isVisible());
    auto out = sent();
    // Each of the two screen switches stores its choice, hence two messages; the second belongs to
    // the return to the edit screen.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].object, tao::json::value::array({"main_screen", "multi"}));
    // The focus commands choose the sidebar's tab, which chooses the side.
    EXPECT_TRUE(editor->handleKeyCommand(KeyCommands::focusParts));
    EXPECT_EQ(screen().tabIndex(), EditScreen::partSide);
    EXPECT_TRUE(editor->handleKeyCommand(KeyCommands::focusZones));
    EXPECT_EQ(screen().tabIndex(), EditScreen::zoneSide);
    // A newly selected part reaches the macro tab's and the part side's grids.
    refreshFromEngine();
    // Part 3 is written into the copies first and announced afterwards, because onPartSelected
    // takes the part from there and passes it on to the editors of both grids.
    copies().selectedPart = 3;
    screen().onPartSelected();
    for (const auto* grid :
         {screen().mappingPane->macroDisplay.get(), screen().partEditScreen->macroDisplay.get()})
        for (const auto& e : grid->editors)
            EXPECT_EQ(e->part, 3);
}
} // namespace

namespace
{
// The idle tick reads the engine's voice display for the edit screen's sounding zones and the
// lead zone's playheads, and the bus levels for the mixer's meters, each while its screen shows.
TEST_F(EditScreenTest, TheIdleTickFeedsSoundingZonesPlayheadsAndMeters)
{
    // Only the generation and one level are filled in. The levels lie in pairs, one pair per bus,
    // so index 2 * 3 is the first channel of bus 3 and reaches strip 3 as its level 0.
    klvn::clap_first::klvn_plugin::EngineDisplayReading reading{};
    reading.voiceDisplayGeneration = 1;
    reading.busLevels[2 * 3] = 0.25f;
    std::vector<VoiceDisplayEntry> voices(512);
    // A voice entry holds its zone, a count of sample variants, and the variants with their
    // positions side by side. Here variant 0 stands at 1000 and variant 1 at 2000, within one
    // voice.
    voices[0] = {true, 0, 1, 2, 2, {0, 1}, {1000, 2000}};
    voices[7] = {true, 0, 1, 2, 1, {1}, {3000}};
    voices[9] = {true, 0, 0, 0, 1, {1}, {99}};
    int voiceReads = 0;
    // Both feeds hold the local reading and voices by reference, so a value changed later in the
    // test is what the next tick receives.
    editor->displayFeed = [&](auto& out)
    {
        out = reading;
        return true;
    };
    editor->voiceFeed = [&](auto& out)
    {
        ++voiceReads;
        out = voices;
        return true;
    };
    auto& s = screen();
    // With zone 0/1/2 as lead and variant 1 shown, position 1000 is left out for its variant and
    // position 99 for its zone. That leaves 2000 from voice 0 and 3000 from voice 7, while the
    // sounding-zone counts still include zone 0/0/0.
    copies().leadZoneAddress = WireZoneAddress{0, 1, 2};
    s.mappingPane->selectTab(2);
    s.mappingPane->sampleDisplay.shownVariant = 1;
    editor->onIdle();
    EXPECT_EQ(s.playingZones(),
              (std::map<WireZoneAddress, std::uint64_t>{{{0, 0, 0}, 1}, {{0, 1, 2}, 2}}));
    EXPECT_EQ(s.mappingPane->sampleDisplay.waveforms[1]->playheads,
              (std::set<std::int64_t>{2000, 3000}));
    // The mixer is hidden: its meters stay as they were.
    EXPECT_EQ(editor->mixerScreen->busPane->strips[3]->meterUpdates, 0);

    // On the mixer the voice display is not read, and the changed level reaches its strip.
    editor->setActiveScreen(2);
    // The generation moves on so that there is a new voice display to read. The read count staying
    // the same then comes from the hidden edit screen, not from an unchanged generation.
    reading.voiceDisplayGeneration = 2;
    const int readsBefore = voiceReads;
    editor->onIdle();
    EXPECT_EQ(voiceReads, readsBefore);
    // The level was already 0.25 during the first tick, when the mixer was hidden. It must not
    // have been marked as handled then, or this first visible tick would find no change and leave
    // the meter untouched.
    EXPECT_EQ(editor->mixerScreen->busPane->strips[3]->meterUpdates, 1);
    EXPECT_EQ(editor->mixerScreen->busPane->strips[3]->lastVULevel[0], 0.25f);
}
} // namespace

namespace
{
// A macro report of the selected part refreshes that macro in the macro tab and on the part
// side; one of another part changes neither.
TEST_F(EditScreenTest, MacroReportsOfTheSelectedPartReachBothMacroDisplays)
{
    using klvn::ui::app::shared::Macro;
    // All three names are stored in the copies, but no display is told. Macro 5 of part 0 is
    // renamed on purpose: if the report for part 1 refreshed slot 5 by index alone, that slot
    // would pick up the new name and give the mistake away.
    for (const auto& [part, index] : {std::pair{0, 2}, std::pair{0, 5}, std::pair{1, 5}})
    {
        Macro m;
        m.part = static_cast<std::int16_t>(part);
        m.index = static_cast<std::int16_t>(index);
        m.name = "Renamed";
        klvn::ui::app::shared::storeMacro(copies(), m);
    }
    auto& c = *engine->messageController;
    // Only macro 2 of part 0 and macro 5 of part 1 are reported. The reports wait in the editor's
    // inbox until drainInbox runs their handlers.
    klvn::messaging::client::sendMacroValueToClient(0, 2, 0.25f, c);
    klvn::messaging::client::sendMacroValueToClient(1, 5, 0.5f, c);
    editor->drainInbox();
    for (const auto* grid :
         {screen().mappingPane->macroDisplay.get(), screen().partEditScreen->macroDisplay.get()})
    {
        // The report itself carries a value and no name, so the new name shows that the refreshed
        // editor reads the stored macro again.
        EXPECT_EQ(grid->editors[2]->nameField->getText(), "Renamed");
        EXPECT_NE(grid->editors[5]->nameField->getText(), "Renamed");
    }
}

// The mapping tab's menus, walked: the zone menu over a zone names it and ends with the part
// menu, the menu over empty space creates a zone there, and the settings menu's items write the
// stored tab choice and the user defaults.
TEST_F(EditScreenTest, TheMappingMenusAreWalkedAndTheirItemsAct)
{
    using namespace klvn::ui::app::edit_screen;
    auto& display = screen().mappingPane->mappingDisplay;
    // Lists the top level only and leaves out separators, so the expected lists hold section
    // headers and items but nothing from inside submenus.
    const auto texts = [](const juce::PopupMenu& m)
    {
        std::vector<std::string> out;
        for (juce::PopupMenu::MenuItemIterator it(m); it.next();)
            if (!it.getItem().isSeparator)
                out.push_back(it.getItem().text.toStdString());
        return out;
    };
    // Unlike texts, this walk descends into submenus. It passes over entries without an action, so
    // a header with the same text cannot be picked, and false means that no such runnable item
    // exists.
    const auto choose = [](const juce::PopupMenu& m, const std::string& text)
    {
        for (juce::PopupMenu::MenuItemIterator it(m, true); it.next();)
            if (it.getItem().text.toStdString() == text && it.getItem().action)
            {
                it.getItem().action();
                return true;
            }
        return false;
    };
    // The menu takes the zone's name from the display's summaries, so the zone must be listed
    // there first. Address 0/0/7 below is not listed and gets no zone section.
    ZoneMappingSummary zone;
    zone.address = {0, 0, 0};
    zone.name = "Piano C4";
    display.model.setZoneMappingSummaries({zone});
    const StructureSource none;

    const auto zoneMenu = texts(mappingZoneMenu(display, *editor, none, zone.address));
    ASSERT_FALSE(zoneMenu.empty());
    EXPECT_EQ(zoneMenu.front(), "Piano C4");
    EXPECT_EQ(std::count(zoneMenu.begin(), zoneMenu.end(), "Rename"), 0);
    EXPECT_NE(std::find(zoneMenu.begin(), zoneMenu.end(), "Current Part"), zoneMenu.end());
    // A zone not in the pane's list gets only the part menu.
    EXPECT_EQ(texts(mappingZoneMenu(display, *editor, none, {0, 0, 7})).front(), "Current Part");

    const auto empty = mappingNonZoneMenu(display, *editor, none, {100, 100});
    EXPECT_EQ(texts(empty)[0], "Mapping Area");
    EXPECT_EQ(texts(empty)[1], "Create Empty Zone");
    (void)sent();
    EXPECT_TRUE(choose(empty, "Create Empty Zone"));
    auto out = sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].id, 78);

    // The menu is built once, and both items are run from this same object; the second still acts
    // after the first has changed the display's state.
    const auto settings = mappingSettingsMenu(display, *editor, none);
    EXPECT_EQ(texts(settings),
              (std::vector<std::string>{"Mapping", "Show Zone Names",
                                        "Allow Zone Edits in Group Mode", "Move Root Key with Zone",
                                        "Link Zone Selection in Selected Groups"}));
    // The item toggles a setting that starts on, so the first choice turns it off. The tab choice
    // is stored as the text "0", not as a boolean.
    EXPECT_TRUE(choose(settings, "Show Zone Names"));
    EXPECT_FALSE(display.model.showZoneNames);
    out = sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].object, tao::json::value::array({"mapping.zonenames", "0"}));
    EXPECT_TRUE(choose(settings, "Allow Zone Edits in Group Mode"));
    EXPECT_TRUE(display.layoutDisplay->gestures.zoneEditsInGroupMode);
    // The fallback passed here is 0, so reading 1 means the item really wrote the user default,
    // besides changing the gesture flag at once.
    EXPECT_EQ(defaults->getUserDefaultValue(klvn::infrastructure::DefaultKeys::zoneEditsInGroupMode,
                                            0, true),
              1);
}

// The engine's reports reach the mapping and sample tabs through the editor's handlers.
TEST_F(EditScreenTest, TheLeadZonesMappingVariantsAndPartStructureReachTheTabs)
{
    auto& pane = *screen().mappingPane;
    auto& handlers = editor->model.panes;
    // The test leaves a record where the screen looks for it and then calls the notification, as
    // two separate steps. The notification has no arguments, so the data must be in place before
    // the call.
    handlers.partStructure = {JsonRecord{tao::json::value{
        {"a", address(0, 0, 0)}, {"kr", tao::json::value{{"ks", 36}, {"ke", 48}}}, {"name", "a"}}}};
    screen().partStructureChanged();
    ASSERT_EQ(pane.mappingDisplay.model.zoneSummaries.size(), 1u);
    EXPECT_EQ(pane.mappingDisplay.model.zoneSummaries[0].keyboardRange.keyEnd, 48);

    // The active flag is kept apart from the mapping data. Both are set before the call, since the
    // tab takes the root key from the one and its active state from the other.
    handlers.mappingVariantActive = true;
    handlers.mappingData = JsonRecord{tao::json::value{{"rootKey", 40}, {"pbGrp", false}}};
    screen().zoneMappingChanged();
    EXPECT_EQ(pane.mappingDisplay.model.mappingView.rootKey, 40);
    EXPECT_TRUE(pane.mappingDisplay.model.active);
    handlers.variantsData = JsonRecord{tao::json::value{
        {"variants", tao::json::value::array({tao::json::value{{"active", true}},
                                              tao::json::value{{"active", true}}})}}};
    screen().zoneVariantsChanged();
    EXPECT_EQ(pane.sampleDisplay.model.activeCount(), 2);
    // Only the flag is cleared and the old mapping data stays in place. The tab must follow the
    // flag and not conclude from the data that a zone is still there.
    handlers.mappingVariantActive = false;
    screen().zoneMappingChanged();
    EXPECT_FALSE(pane.mappingDisplay.model.active);
}
} // namespace

// The zone matrix over the engine's lead zone: a depth dragged on a row's slider and a depth
// typed in the target's units are carried out by the engine, whose row then holds what the pane
// shows.
TEST_F(EditScreenTest, MatrixDepthsDraggedAndTypedReachTheEnginesRow)
{
    using klvn::modulation::shared::fourCharCode;
    auto& part = *engine->patch->parts[0];
    // addGroup returns the number of groups after adding, so the index of the new group is one
    // less. The selection addresses below need this index, as the part may already hold groups.
    const auto g =
        static_cast<std::int32_t>(part.addGroup(std::make_unique<klvn::engine::Group>())) - 1;
    part.groups.back()->addZone(std::make_unique<klvn::engine::Zone>());
    auto& zone = *part.groups.back()->zones.back();
    using klvn::modulation::shared::SourceIdentifier;
    using klvn::modulation::shared::TargetIdentifier;
    auto& rows = zone.routingTable.routes;
    rows[0].source = SourceIdentifier{fourCharCode("zmid"), fourCharCode("modw"), 0};
    rows[0].target = TargetIdentifier{fourCharCode("zmap"), fourCharCode("ptof"), 0};
    rows[1].source = SourceIdentifier{fourCharCode("zmpe"), fourCharCode("pres"), 0};
    rows[1].target = TargetIdentifier{fourCharCode("zmap"), fourCharCode("pan "), 0};
    // Row 2 gets a depth that the edits below never touch, so the picture at the end shows a
    // negative depth next to a positive one.
    rows[1].depth = -0.5f;
    auto& sm = *engine->selectionManager;
    sm.selectedPart = 0;
    // The selection is written straight into the engine's manager, which by itself tells the
    // client nothing. The refresh and the two sends that follow bring the zone, the matrix
    // metadata and the rows over, and drainInbox applies them.
    sm.selectedZones[0] = {{0, g, 0}};
    sm.leadZone[0] = {0, g, 0};
    refreshFromEngine();
    sm.sendLeadZoneMatrixMetadata(*engine);
    sm.sendLeadZoneData(*engine, 0, g, 0);
    editor->drainInbox();
    auto& pane = *screen().zoneElements->modulation;
    // Everything after this uses the pane's rows, so the test stops here if the metadata has not
    // arrived.
    ASSERT_TRUE(pane.matrixMetadata.active);
    auto& row = *pane.rows[0];
    // Plays one full round trip: takes the client's queued messages, encodes each and lets the
    // engine carry it out, then delivers the engine's replies to the panes. The returned ids show
    // what was sent, in order, and an empty result means the action sent nothing.
    const auto engineRuns = [&]
    {
        std::vector<int> ids;
        for (const auto& m : sent())
        {
            ids.push_back(m.id);
            // The engine's state is changed only under its mutex. The guard ends with each
            // message, so it is no longer held when the replies are delivered.
            std::lock_guard guard(engine->engineMutex);
            klvn::messaging::client::dispatchClientMessage(
                klvn::messaging::client::encodeEnvelope(m.id, m.object), *engine,
                *engine->messageController);
        }
        editor->drainInbox();
        return ids;
    };

    // A drag is the whole sequence of begin, value and end. It gives three messages with the row
    // update in the middle; a throw of 0.5 is stored as 0.5 * 0.5 * 0.5 = 0.125.
    row.depthSlider->onBeginEdit();
    row.depthRescaler->setValueFromGUI(0.5f);
    row.depthSlider->onEndEdit();
    const auto ids = engineRuns();
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[1], static_cast<int>(
                          klvn::messaging::client::ClientToEngineMessageId::UpdateZoneRoutingRow));
    EXPECT_FLOAT_EQ(zone.routingTable.routes[0].depth, 0.125f) << "the cube of the throw";
    // The pane's copy is compared with the engine's row, not with a number, so the two cannot
    // drift apart unnoticed.
    EXPECT_FLOAT_EQ(pane.routingTable[0].depth, zone.routingTable.routes[0].depth);

    // The pitch offset's depth spans 192 semitones: the dragged depth shows as 24 of them.
    row.updateDepthTooltip();
    ASSERT_FALSE(row.tooltip.rows.empty());
    EXPECT_EQ(row.tooltip.rows[0].left, "24.00 semitones");

    // Typed text goes straight to the depth without the slider's cube: 12 of 192 semitones is
    // 0.0625. There is no begin or end around it, so one message is enough.
    row.applyTypedDepth("12 semitones");
    EXPECT_EQ(engineRuns().size(), 1u);
    EXPECT_FLOAT_EQ(zone.routingTable.routes[0].depth, 12.f / 192.f);
    EXPECT_FLOAT_EQ(pane.routingTable[0].depth, zone.routingTable.routes[0].depth);
    row.applyTypedDepth("lots");
    EXPECT_TRUE(engineRuns().empty()) << "a text that does not convert sends nothing";
    EXPECT_FLOAT_EQ(zone.routingTable.routes[0].depth, 12.f / 192.f);

    // The matrix with its two rows set, as painted.
    const auto img = pane.createComponentSnapshot(pane.getLocalBounds(), true, 1.0f);
    // The picture depends on the edits above: row 1 stands at 0.0625 and row 2 at -0.5. Changing
    // those depths, sources or targets also changes what the reference image has to show.
    EXPECT_EQ(widget_test::countOpaqueRed(img), 0);
    EXPECT_TRUE(
        klvn::test::matchesReference(img, "matrix-rows-set", juce::File(KLVN_SCREENS_CAPTURE_DIR)));
}

namespace
{
// Runs the item `item` of the submenu `sub` of `menu`.
bool chooseInSubmenu(const juce::PopupMenu& menu, const juce::String& sub, const juce::String& item)
{
    // The same item texts, such as "Row 4", can stand in more than one submenu, so the submenu is
    // matched first. False covers a missing submenu, a missing item and an item without an action.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (const auto& i = it.getItem(); i.text == sub && i.subMenu)
            for (juce::PopupMenu::MenuItemIterator s(*i.subMenu); s.next();)
                if (const auto& j = s.getItem(); j.text == item && j.action)
                {
                    j.action();
                    return true;
                }
    return false;
}
} // namespace

// The row menu's "Duplicate to", "Swap with" and "Move to", chosen on the zone matrix and on the
// group matrix over the engine's lead zone and group: each sends one message, which the engine
// carries out on its rows (told apart by their depths, row 1 also by its source), and the pane
// then shows the engine's rows; row 3, on the depth of row 6, goes on naming that row.
TEST_F(EditScreenTest, RowMenuDuplicatesSwapsAndMovesTheEnginesRows)
{
    using klvn::modulation::shared::fourCharCode;
    using klvn::modulation::shared::SourceIdentifier;
    using Id = klvn::messaging::client::ClientToEngineMessageId;
    auto& part = *engine->patch->parts[0];
    const auto g =
        static_cast<std::int32_t>(part.addGroup(std::make_unique<klvn::engine::Group>())) - 1;
    auto& group = *part.groups.back();
    group.addZone(std::make_unique<klvn::engine::Zone>());
    auto& zone = *group.zones.back();
    const SourceIdentifier wheel{fourCharCode("zmid"), fourCharCode("modw"), 0};
    // Gives row i the depth (i + 1) / 32, which a float holds exactly, so a row can be recognised
    // by its depth wherever it moves. Starting at 1 keeps the first row apart from an untouched
    // depth of 0. The target's index 5 counts from zero and so names row 6.
    const auto numbered = [&](auto& rows, const char* rowDepthGroup)
    {
        for (std::size_t i = 0; i < rows.size(); ++i)
            rows[i].depth = static_cast<float>(i + 1) / 32.f;
        rows[0].source = wheel;
        rows[2].target = {fourCharCode(rowDepthGroup), fourCharCode("dpth"), 5};
    };
    numbered(zone.routingTable.routes, "self");
    numbered(group.routingTable.routes, "gelf");
    auto& sm = *engine->selectionManager;
    sm.selectedPart = 0;
    sm.selectedZones[0] = {{0, g, 0}};
    sm.leadZone[0] = {0, g, 0};
    sm.selectedGroups[0] = {{0, g, -1}};
    sm.leadGroup[0] = {0, g, -1};
    refreshFromEngine();
    sm.sendLeadZoneMatrixMetadata(*engine);
    sm.sendLeadZoneData(*engine, 0, g, 0);
    sm.sendLeadGroupMatrixMetadata(*engine);
    sm.sendLeadGroupData(*engine, 0, g);
    editor->drainInbox();
    (void)sent();

    // Depth i + 1 (in 32nds) stands for the row that row i was at the start.
    using Order = std::vector<int>;
    // Turns depths back into starting rows: 4/32 gives 4 - 1 = 3. Rounding absorbs small float
    // differences, and a duplicated row shows up as the same number twice.
    const auto orderOf = [](const auto& rows)
    {
        Order o;
        for (const auto& r : rows)
            o.push_back(static_cast<int>(std::lround(r.depth * 32.f)) - 1);
        return o;
    };
    struct Case
    {
        bool zonePane;
        int row;
        const char* submenu;
        const char* item;
        Id sends;
        std::function<void(Order&)> expect;
    };
    // The row field counts from zero and the item text from one. The cases build on each other,
    // since the rows are not reset: on the zone side the duplicate gives 0 1 2 0 4 5, and the swap
    // then gives 0 5 2 0 4 1. A move shifts the rows between the two places by one; a duplicate
    // overwrites its target and goes out as an ordinary row update.
    const std::vector<Case> cases{
        {true, 0, "Duplicate to", "Row 4", Id::UpdateZoneRoutingRow, [](Order& o) { o[3] = o[0]; }},
        {true, 1, "Swap with", "Row 6", Id::ReorderModRow, [](Order& o) { std::swap(o[1], o[5]); }},
        {true, 0, "Move to", "Row 18", Id::ReorderModRow,
         [](Order& o) { std::rotate(o.begin(), o.begin() + 1, o.end()); }},
        {true, 17, "Move to", "Row 3", Id::ReorderModRow,
         [](Order& o) { std::rotate(o.begin() + 2, o.end() - 1, o.end()); }},
        {false, 0, "Duplicate to", "Row 2", Id::UpdateGroupRoutingRow,
         [](Order& o) { o[1] = o[0]; }},
        {false, 2, "Swap with", "Row 1", Id::ReorderModRow,
         [](Order& o) { std::swap(o[0], o[2]); }},
        {false, 4, "Move to", "Row 2", Id::ReorderModRow,
         [](Order& o) { std::rotate(o.begin() + 1, o.begin() + 4, o.begin() + 5); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.zonePane ? "zone " : "group ") + c.submenu + " " + c.item);
        std::vector<juce::PopupMenu> menus;
        // The seam receives the menu instead of having it shown. It refers to this turn's own
        // list, so it is installed again in both panes on each turn.
        const auto seam = [&menus](juce::PopupMenu m) { menus.push_back(std::move(m)); };
        auto& zonePane = *screen().zoneElements->modulation;
        auto& groupPane = *screen().groupElements->modulation;
        zonePane.menuSeam = groupPane.menuSeam = seam;
        // Both orders are read before the action, and only the chosen matrix's order is changed
        // afterwards. Comparing both then also shows that the other matrix was left alone.
        auto zoneOrder = orderOf(zone.routingTable.routes);
        auto groupOrder = orderOf(group.routingTable.routes);
        if (c.zonePane)
            zonePane.rows[static_cast<std::size_t>(c.row)]->showRowContextMenu();
        else
            groupPane.rows[static_cast<std::size_t>(c.row)]->showRowContextMenu();
        ASSERT_EQ(menus.size(), 1u);
        ASSERT_TRUE(chooseInSubmenu(menus[0], c.submenu, c.item));

        const auto messages = sent();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].id, static_cast<int>(c.sends));
        // Zone and group matrices share the reorder message, and its first element tells them
        // apart. Duplicates need no such flag because each side has its own update message.
        if (c.sends == Id::ReorderModRow)
            EXPECT_EQ(messages[0].object.at(0).get_boolean(), c.zonePane) << "the zone flag";
        {
            std::lock_guard guard(engine->engineMutex);
            klvn::messaging::client::dispatchClientMessage(
                klvn::messaging::client::encodeEnvelope(messages[0].id, messages[0].object),
                *engine, *engine->messageController);
        }
        editor->drainInbox();

        c.expect(c.zonePane ? zoneOrder : groupOrder);
        EXPECT_EQ(orderOf(zone.routingTable.routes), zoneOrder);
        EXPECT_EQ(orderOf(group.routingTable.routes), groupOrder);
        const auto sources = [&wheel](const auto& rows)
        {
            std::vector<bool> fromWheel;
            for (const auto& r : rows)
                fromWheel.push_back(r.source == wheel);
            return fromWheel;
        };
        const auto& order = c.zonePane ? zoneOrder : groupOrder;
        std::vector<bool> expectedSources;
        // Any row that goes back to starting row 1 must have the wheel as its source, including
        // the copy: after the first case that is true for rows 1 and 4.
        for (const int o : order)
            expectedSources.push_back(o == 0);
        EXPECT_EQ(c.zonePane ? sources(zone.routingTable.routes)
                             : sources(group.routingTable.routes),
                  expectedSources)
            << "row 1's source travels with it";
        EXPECT_EQ(c.zonePane ? orderOf(zonePane.routingTable) : orderOf(groupPane.routingTable),
                  order)
            << "the pane shows the engine's rows";
        // Row 3 of the start modulates the depth of row 6 of the start wherever the two stand.
        const auto namesItsRow = [&orderOf](const auto& rows)
        {
            // Positions are looked up by starting row, so the stored index has to change when row
            // 6 moves. After the zone swap, starting row 6 stands at index 1, and the target must
            // say 1 instead of 5. The lookup needs both rows present, so a new case must not
            // overwrite starting row 3 or 6.
            const auto o = orderOf(rows);
            const auto at = [&o](int start)
            { return std::find(o.begin(), o.end(), start) - o.begin(); };
            const auto& t = rows[static_cast<std::size_t>(at(2))].target;
            return t && static_cast<std::ptrdiff_t>(t->index) == at(5);
        };
        EXPECT_TRUE(namesItsRow(zone.routingTable.routes));
        EXPECT_TRUE(namesItsRow(group.routingTable.routes));
        EXPECT_TRUE(namesItsRow(zonePane.routingTable)) << "the pane shows it";
        EXPECT_TRUE(namesItsRow(groupPane.routingTable)) << "the pane shows it";
    }
}
