// What the engine reported, as the response handlers keep it, reaches the side's modulation
// panes: envelopes, matrix and modulators; a record that does not read changes nothing.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "json_records/ModulatorStorageJson.h"
#include "json/RoutingTableJson.h"

#include "edit-screen-ui/AdsrPane.h"
#include "edit-screen-ui/LfoPane.h"
#include "edit-screen-ui/ModPane.h"
#include "edit-screen-ui/ModulationPaneFeed.h"

namespace
{
using namespace klvn::ui::app::edit_screen;

// Owns the panes for one side and is what feedModulationPanes gets as its first argument. The
// panes are built with a null first argument, so the test runs without an editor behind them.
struct Side
{
    std::array<std::unique_ptr<AdsrPane>, 2> envelopes{
        std::make_unique<AdsrPane>(nullptr, 0, true), std::make_unique<AdsrPane>(nullptr, 1, true)};
    std::unique_ptr<ZoneModPane> modulation{std::make_unique<ZoneModPane>(nullptr, true)};
    std::unique_ptr<LfoPane> lfo{std::make_unique<LfoPane>(nullptr, true)};
};

// Each step sets a record's active flag, writes its JSON and calls the feed, then reads the pane's
// own storage. The envelope step passes 5, the modulator steps 14 and the matrix step 11.
TEST(ModulationPaneFeed, ReportsReachTheirPanes)
{
    Side side;
    klvn::ui::app::PaneSet panes;

    AdsrStorage amp;
    amp.attack = 0.4f;
    panes.envelopes[0].active = true;
    klvn::json::adsrStorageToJson(panes.envelopes[0].shown.value, amp);
    feedModulationPanes(side, panes, 5, 0);
    EXPECT_EQ(side.envelopes[0]->currentStorage.attack, 0.4f);

    ModulatorStorage lfo;
    lfo.modulatorShape = ModulatorStorage::ModulatorShape::step;
    lfo.rate = 1.25f;
    panes.modulator.active = true;
    klvn::json::modulatorStorageToJson(panes.modulator.storageByIndex[0].value, lfo);
    feedModulationPanes(side, panes, 14, 0);
    EXPECT_TRUE(side.lfo->isEnabled());
    EXPECT_EQ(side.lfo->modulatorStorages[0].rate, 1.25f);
    EXPECT_TRUE(side.lfo->stepPanel && side.lfo->stepPanel->isVisible());

    panes.matrix.active = true;
    klvn::json::VoiceRouting row;
    row.depth = 0.5f;
    panes.matrix.routingTable.value =
        tao::json::value{{"routes", tao::json::value::array({klvn::json::routingToJson(row)})}};
    // The matrix is fed with -1 where the envelope and modulator calls pass index 0. One stored
    // route still yields numModRows child rows.
    feedModulationPanes(side, panes, 11, -1);
    EXPECT_EQ(side.modulation->content->getNumChildComponents(), numModRows);
    EXPECT_EQ(side.modulation->routingTable[0].depth, 0.5f);

    // A record of the wrong shape is ignored.
    panes.modulator.storageByIndex[0].value = tao::json::value{{"rate", "fast"}};
    // A text in "rate" cannot be read as a number, so the 1.25 from the earlier feed has to
    // survive.
    feedModulationPanes(side, panes, 14, 0);
    EXPECT_EQ(side.lfo->modulatorStorages[0].rate, 1.25f);
    panes.modulator.active = false;
    // The unreadable record is still in place here, so disabling the pane depends on the active
    // flag and not on a record that reads.
    feedModulationPanes(side, panes, 14, 0);
    EXPECT_FALSE(side.lfo->isEnabled());
}
} // namespace
