// The envelope pane on JUCE without a display: title and labels by gate mode, tabs that park
// envelopes, the column layout, and the messages of its controls and menu read back from the
// engine's queue.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "json_records/ModulatorStorageJson.h"

#include "edit-screen-ui/AdsrPane.h"
#include "menu_test_support.h"
#include "modulation_test_support.h"

namespace
{
using namespace klvn::ui::app::edit_screen;
using klvn::test::QueueRig;
using Client = klvn::messaging::client::ClientToEngineMessageId;
using Gate = AdsrStorage::GateMode;

// The pane holds a pointer into queue and the menu callback captures this, so a rig must stay
// where it was built. queue is declared before pane and is therefore destroyed after it.
struct AdsrRig
{
    explicit AdsrRig(int index, bool forZone) : pane(nullptr, index, forZone)
    {
        pane.sendsOverride = &queue.sends;
        // Menus are stored instead of opened, so no display is needed and choose can pick from
        // them later.
        pane.menuSeam = [this](juce::PopupMenu m) { menus.push_back(std::move(m)); };
    }
    // Acts on the latest menu, so showHamburgerMenu must have run first: back() on an empty vector
    // is undefined. False means that the item could not be chosen.
    bool choose(const juce::String& text) { return klvn::test::chooseMenuItem(menus.back(), text); }
    QueueRig queue;
    AdsrPane pane;
    std::vector<juce::PopupMenu> menus;
};

TEST(AdsrPane, TheAmpTitleAndTheSustainLabelFollowTheGateMode)
{
    AdsrRig zone(0, true);
    EXPECT_EQ(zone.pane.name, "AMP EG");
    AdsrStorage s;
    s.gateMode = Gate::OneShot;
    zone.pane.showEnvelope(s);
    EXPECT_EQ(zone.pane.name, "AMP EG (OneShot)");
    EXPECT_EQ(zone.pane.attachments[4]->getLabel(), "Breakpoint");
    s.gateMode = Gate::SampleGated;
    zone.pane.showEnvelope(s);
    EXPECT_EQ(zone.pane.name, "AMP EG (SampleGated)");
    EXPECT_EQ(zone.pane.attachments[4]->getLabel(), "Sustain");

    AdsrRig tabbed(1, true);
    s.gateMode = Gate::NoSustain;
    tabbed.pane.showEnvelope(s, 1);
    EXPECT_EQ(tabbed.pane.name, "EG 2") << "only the zone's amplitude pane changes its title";
}

TEST(AdsrPane, EnvelopesOfHiddenTabsAreParkedUntilTheirTabIsShown)
{
    AdsrRig rig(1, false);
    AdsrStorage third;
    third.attack = 0.6f;
    rig.pane.showEnvelope(third, 3);
    EXPECT_EQ(rig.pane.currentStorage.attack, 0.f);
    // The rig starts at envelope 1, so tab 2 shows envelope 1 + 2 = 3, the one parked above.
    rig.pane.showTab(2, false);
    EXPECT_EQ(rig.pane.currentStorage.attack, 0.6f);
    EXPECT_EQ(rig.pane.envelopeIndex(), 3);

    // An edit goes out for the envelope of the shown tab, at the member's position.
    rig.pane.attachments[1]->setValueFromGUI(0.25f);
    const auto sent = rig.queue.taken();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].at("id").as<int>(), static_cast<int>(Client::UpdateZoneOrGroupEGFloatValue));
    // Group rather than zone, envelope 3, position 4, new value. 0.25 is exact as a float, so it
    // equals the double.
    EXPECT_EQ(sent[0].at("object"), tao::json::value::array({false, 3, 4, 0.25}));

    rig.pane.deactivate();
    EXPECT_FALSE(rig.pane.sliders[0]->isEnabled());
    // Envelope 4 is not the one on show, yet its arrival enables the controls again.
    rig.pane.showEnvelope(AdsrStorage{}, 4);
    EXPECT_TRUE(rig.pane.sliders[0]->isEnabled());
}

TEST(AdsrPane, TheMenuSendsTheWholeEnvelope)
{
    AdsrRig rig(0, false);
    rig.pane.currentStorage.rateMul = 1.5f;
    rig.pane.showHamburgerMenu();
    EXPECT_FALSE(rig.choose("Sample Gated")) << "groups have no sample gate";
    ASSERT_TRUE(rig.choose("No Sustain"));
    rig.pane.showHamburgerMenu();
    ASSERT_TRUE(rig.choose("Gate on Voice Sounding"));
    const auto sent = rig.queue.taken();
    // The refused choice sent nothing, so only the two accepted ones are counted.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].at("id").as<int>(),
              static_cast<int>(Client::DoFullAdsrStorageUpdateForGroupsOrZones));
    AdsrStorage read;
    klvn::json::adsrStorageFromJson(sent[0].at("object").at(2), read);
    EXPECT_EQ(read.gateMode, Gate::NoSustain);
    EXPECT_EQ(read.rateMul, 1.5f) << "fields the pane never shows go out too";
    EXPECT_EQ(sent[1].at("object"), tao::json::value::array({false, 0, 40, true}));
}

TEST(AdsrPane, ColumnsAreCentredAndClippedWhenNarrow)
{
    AdsrRig rig(0, true);
    rig.pane.setBounds(0, 0, 300, 200);
    auto area = rig.pane.getContentArea();
    // The first layout measures the pane's frame, 300 less the content width; adding it to 205
    // gives a content area of exactly 205.
    rig.pane.setBounds(0, 0, 300 + 205 - area.getWidth(), 200);
    area = rig.pane.getContentArea();
    ASSERT_EQ(area.getWidth(), 205);
    // Sliders 0 and 5 are 175 apart, or 35 a column. Six columns need 210, and (205 - 210) / 2
    // truncates to -2.
    EXPECT_EQ(rig.pane.sliders[0]->getX(), -2);
    EXPECT_EQ(rig.pane.sliders[5]->getX(), 173);
    EXPECT_EQ(rig.pane.sliders[0]->getY(), 20);
    EXPECT_EQ(rig.pane.sliders[0]->getHeight(), area.getHeight() - 36);
    EXPECT_EQ(rig.pane.labels[0]->getY(), area.getHeight() - 16);
    // The second column starts at -2 + 35 = 33, and a knob 20 wide is centred in it at 33 + 7 =
    // 40.
    EXPECT_EQ(rig.pane.knobs[0]->getBounds(), juce::Rectangle<int>(40, 4, 20, 20));
}
} // namespace
