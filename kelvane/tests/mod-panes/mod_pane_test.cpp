// The modulation matrix pane and its rows on JUCE without a display: activation and rebuilds,
// row bounds, the widgets after a refresh, and gestures and menu choices read back from the
// engine's queue.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "json/RoutingTableJson.h"

#include "editor-responses/EditorModel.h"
#include "edit-screen-ui/ModPane.h"
#include "menu_test_support.h"
#include "modulation_test_support.h"

namespace
{
using namespace klvn::ui::app::edit_screen;
using klvn::test::QueueRig;
using Client = klvn::messaging::client::ClientToEngineMessageId;

// Builds a zone matrix pane from made-up metadata and routing rows, then edits rows through their
// own handlers. PaneRig catches the pane's messages in a queue and its menus in a vector. Metadata
// has to arrive active before a test can touch a row, because the rows do not exist until then. An
// edit changes the pane's routingTable and sends the whole row, which the tests read back as the
// engine's VoiceRouting.
EndpointId eid(const char (&g)[5], const char (&t)[5], std::uint32_t i = 0)
{
    // The array parameters accept literals of exactly four characters plus the terminator, so a
    // shorter tag is padded, as in "lfo " with its trailing space.
    return {fourCC(g), fourCC(t), i};
}

MatrixMetadata metadata()
{
    MatrixMetadata md;
    md.active = true;
    md.sources.push_back({eid("lfo ", "sine"), "", "LFO 1"});
    // This source has a category, unlike the LFO; the menu helper also searches submenus, so it is
    // found by its name alone.
    md.sources.push_back({eid("ctrl", "modw"), "MIDI", "Mod Wheel"});
    md.targets.push_back({eid("zmap", "pitc"), "", "Pitch", "Zone", "Pitch", 0, true, false});
    md.sourcePolarities.push_back({eid("lfo ", "sine"), 1});
    return md;
}

struct PaneRig
{
    PaneRig()
    {
        pane.sendsOverride = &queue.sends;
        pane.menuSeam = [this](juce::PopupMenu m) { menus.push_back(std::move(m)); };
    }
    // Gives the pane a content area of the size asked for, whatever its header takes.
    void setContentArea(int w, int h)
    {
        // Sizes the pane once to learn how much its frame takes, then adds that amount. If 120
        // leaves a content height of 100, the second call asks for 140. This works as long as the
        // frame's share does not depend on the size.
        pane.setBounds(0, 0, w, h);
        const auto area = pane.getContentArea();
        pane.setBounds(0, 0, w + (w - area.getWidth()), h + (h - area.getHeight()));
    }
    bool choose(const juce::PopupMenu& m, const juce::String& text)
    {
        return klvn::test::chooseMenuItem(m, text);
    }
    // Comes before the pane, which points to its sends, and is therefore destroyed after it.
    QueueRig queue;
    ZoneModPane pane{nullptr, true};
    std::vector<juce::PopupMenu> menus;
};

TEST(ModPane, RowsAppearOnlyWhileTheMatrixIsActive)
{
    PaneRig rig;
    EXPECT_EQ(rig.pane.name, "MOD MATRIX");
    EXPECT_FALSE(rig.pane.isEnabled());
    EXPECT_EQ(rig.pane.content->getNumChildComponents(), 0);
    EXPECT_EQ(GroupModPane(nullptr, false).name, "GROUP MOD MATRIX");

    rig.pane.receiveMatrixMetadata(metadata());
    ASSERT_EQ(rig.pane.content->getNumChildComponents(), numModRows);
    // The plain pointer remembers which object it was, so the check below tells a refreshed row
    // from a newly built one with the same content.
    const auto* first = rig.pane.rows[0].get();
    rig.pane.receiveMatrixMetadata(metadata());
    EXPECT_EQ(rig.pane.rows[0].get(), first) << "new metadata refreshes the rows it has";

    auto off = metadata();
    off.active = false;
    rig.pane.receiveMatrixMetadata(off);
    EXPECT_EQ(rig.pane.content->getNumChildComponents(), 0);
    EXPECT_EQ(rig.pane.matrixMetadata.sources.size(), 2u) << "inactive metadata is not kept";

    // A table that arrives while inactive is what the next rows are built from.
    RoutingRows rows{};
    // The other rows stay value-initialised, so the label can come from nowhere but row 3 of this
    // table.
    rows[3].source = eid("lfo ", "sine");
    rig.pane.receiveRoutingTable(rows);
    rig.pane.receiveMatrixMetadata(metadata());
    EXPECT_EQ(rig.pane.content->getNumChildComponents(), numModRows);
    EXPECT_EQ(rig.pane.rows[3]->sourceButton->label, "LFO 1");
}

TEST(ModPane, SixRowsFillTheVisibleArea)
{
    PaneRig rig;
    rig.pane.receiveMatrixMetadata(metadata());
    rig.setContentArea(500, 120);
    ASSERT_EQ(rig.pane.getContentArea().getHeight(), 120);
    // The content is 8 pixels narrower than the area, and its 360 pixels hold the rows at 20 each.
    EXPECT_EQ(rig.pane.content->getWidth(), 492);
    EXPECT_EQ(rig.pane.content->getHeight(), 360);
    for (int i = 0; i < numModRows; ++i)
    {
        const auto b = rig.pane.rows[static_cast<std::size_t>(i)]->getBounds();
        // 120 / 6 gives 20 per row, of which the row takes 19 and leaves a line of 1 pixel below
        // it.
        EXPECT_EQ(b, juce::Rectangle<int>(0, 20 * i, 492, 19)) << i;
    }
    // 125 / 6 rounds down, so the rows stay 20 apart and the 5 pixels are left over.
    rig.setContentArea(500, 125);
    EXPECT_EQ(rig.pane.rows[1]->getY(), 20);
    // A rebuild keeps the scroll position.
    rig.pane.viewport->setViewPosition(0, 100);
    rig.pane.rebuildRows(true);
    EXPECT_EQ(rig.pane.viewport->getViewPositionY(), 100);
}

TEST(ModPane, ADepthDragIsOneBracketedRowUpdateInTheCubicThrow)
{
    PaneRig rig;
    rig.pane.receiveMatrixMetadata(metadata());
    auto& row = *rig.pane.rows[2];
    // The slider's callbacks are called directly, in the order a mouse drag would bring them:
    // begin, value, end.
    row.depthSlider->onBeginEdit();
    row.depthRescaler->setValueFromGUI(0.5f);
    row.depthSlider->onEndEdit();
    // The slider position is cubed: 0.5 x 0.5 x 0.5 = 0.125. The depth is stored after this step,
    // so the message carries 0.125 and not 0.5.
    EXPECT_FLOAT_EQ(rig.pane.routingTable[2].depth, 0.125f);
    const auto sent = rig.queue.taken();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].at("object"), tao::json::value::array({9, true, 2}));
    EXPECT_EQ(sent[1].at("id").as<int>(), static_cast<int>(Client::UpdateZoneRoutingRow));
    klvn::json::VoiceRouting engineRow;
    klvn::json::routingFromJson(sent[1].at("object").at(1), engineRow);
    EXPECT_FLOAT_EQ(engineRow.depth, 0.125f);
    // The last element asks for the lead's data again; a plain depth change has no need of it,
    // unlike the target and mode choices in the tests below.
    EXPECT_FALSE(sent[1].at("object").at(2).get_boolean());
    EXPECT_EQ(sent[2].at("id").as<int>(), static_cast<int>(Client::EndEdit));
}

TEST(ModPane, MenuChoicesEditTheRowAndSendIt)
{
    PaneRig rig;
    rig.pane.receiveMatrixMetadata(metadata());
    auto& row = *rig.pane.rows[0];
    row.showSourceMenu(false);
    ASSERT_EQ(rig.menus.size(), 1u);
    ASSERT_TRUE(rig.choose(rig.menus[0], "Mod Wheel"));
    EXPECT_EQ(row.sourceButton->label, "Mod Wheel");
    row.showTargetMenu();
    ASSERT_TRUE(rig.choose(rig.menus[1], "Pitch"));
    // Two choices give two messages. The second is examined because a row is sent whole, so it
    // must hold the source chosen earlier along with the new target.
    const auto sent = rig.queue.taken();
    ASSERT_EQ(sent.size(), 2u);
    klvn::json::VoiceRouting engineRow;
    klvn::json::routingFromJson(sent[1].at("object").at(1), engineRow);
    EXPECT_EQ(engineRow.source->tid, fourCC("modw"));
    EXPECT_EQ(engineRow.target->tid, fourCC("pitc"));
    EXPECT_TRUE(sent[1].at("object").at(2).get_boolean())
        << "a target choice asks for the lead again";

    // The context menu's copy and the paste key send the row to another row.
    row.showRowContextMenu();
    ASSERT_TRUE(rig.choose(rig.menus[2], "Copy"));
    // Row 5 pastes what row 0 copied, so the copied row is held outside the rows themselves. One
    // message for both actions shows that copying sends nothing.
    EXPECT_TRUE(rig.pane.rows[5]->handleKeyCommand(klvn::ui::app::KeyCommands::paste));
    const auto pasted = rig.queue.taken();
    ASSERT_EQ(pasted.size(), 1u);
    EXPECT_EQ(pasted[0].at("object").at(0).as<int>(), 5);
}

TEST(ModPane, TheDepthPopupTypesInTheTargetsUnitsAndSetsTheApplicationMode)
{
    PaneRig rig;
    auto md = metadata();
    md.targets[0].flags = 1;
    rig.pane.receiveMatrixMetadata(md);
    RoutingRows rows{};
    rows[0].target = eid("zmap", "pitc");
    rows[0].extraPayload = RoutingExtra{};
    // Gives the row a range of -24 to 24 semitones, so that typed text can be turned into a depth.
    rows[0].extraPayload->targetMetadata =
        ParamMetaData{}.withBounds(-24, 24).withLinearDisplay("semitones", 1, 0);
    rig.pane.receiveRoutingTable(rows);
    auto& row = *rig.pane.rows[0];
    row.depthSlider->onPopupMenu({});
    ASSERT_EQ(rig.menus.size(), 1u);
    ASSERT_TRUE(rig.choose(rig.menus[0], "Multiplicative Application"));
    EXPECT_EQ(rig.pane.routingTable[0].appm, 1);
    row.applyTypedDepth("12 semitones");
    // The depth is a share of the whole range: 12 / 48 = 0.25.
    EXPECT_FLOAT_EQ(rig.pane.routingTable[0].depth, 0.25f);
    const auto sent = rig.queue.taken();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(sent[0].at("object").at(2).get_boolean()) << "the mode asks for the lead again";
    klvn::json::VoiceRouting engineRow;
    klvn::json::routingFromJson(sent[1].at("object").at(1), engineRow);
    EXPECT_FLOAT_EQ(engineRow.depth, 0.25f);
    // The application mode in the pane's row comes out as the same number in the engine's row.
    EXPECT_EQ(engineRow.applicationMode, 1);
    row.applyTypedDepth("lots");
    EXPECT_TRUE(rig.queue.taken().empty()) << "a text that does not convert sends nothing";
    EXPECT_FLOAT_EQ(rig.pane.routingTable[0].depth, 0.25f);
}

TEST(ModPane, AnInconsistentRowShowsOnlyItsSummary)
{
    PaneRig rig;
    rig.pane.receiveMatrixMetadata(metadata());
    RoutingRows rows{};
    rows[1].extraPayload = RoutingExtra{};
    // The flag alone decides; the row has neither source nor target, which is why the summary
    // reads "off to off".
    rows[1].extraPayload->selConsistent = false;
    rig.pane.receiveRoutingTable(rows);
    const auto& row = *rig.pane.rows[1];
    EXPECT_TRUE(row.makeConsistentButton->isVisible());
    EXPECT_FALSE(row.depthSlider->isVisible());
    EXPECT_FALSE(row.powerButton->isVisible());
    EXPECT_EQ(row.makeConsistentButton->label, "Set selected zones to : off to off");
    // A row without extra data counts as consistent and keeps its normal widgets, so the change
    // stays within row 1.
    EXPECT_TRUE(rig.pane.rows[0]->depthSlider->isVisible());
}
} // namespace
