// The edit screen's tab container inside a real editor without a display: the tab each choice
// shows and stores with the multi, the zone header's place in the mapping tab, the tabs going
// off and on with the lead zone, and the stored lock, "EDIT ALL" and zone-name choices.
#include "edit-screen/EditScreen.h"
#include "edit-screen-ui/EditScreenTabHeader.h"
#include "editor-shared-ui/MacroEditors.h"
#include "nxa/jucegui/components/ZoomContainer.h"
#include "screens_test_support.h"

namespace
{
using klvn::ui::app::edit_screen::MacroMappingVariantPane;

class TabContainerTest : public klvn::test::ScreensTest
{
  protected:
    MacroMappingVariantPane& pane() { return *editor->editScreen->mappingPane; }
    // Visibility of (macro grid, mapping tab, sample tab).
    std::array<bool, 3> shown()
    {
        auto& p = pane();
        return {p.macroDisplay->isVisible(), p.mappingDisplay.isVisible(),
                p.sampleDisplay.isVisible()};
    }
};

TEST_F(TabContainerTest, EachTabShowsItsDisplayAndIsStoredWithTheMulti)
{
    auto& p = pane();
    p.setBounds(0, 0, 800, 320);
    EXPECT_EQ(p.shownTab(), 1u);
    EXPECT_TRUE(p.hasHamburger);
    EXPECT_EQ(shown(), (std::array<bool, 3>{false, true, false}));
    // The zone header fills the mapping tab's top strip, above the zone map.
    EXPECT_EQ(p.zoneHeader->getParentComponent(), &p.mappingDisplay.header);
    EXPECT_EQ(p.mappingDisplay.getBounds(), p.getContentArea());
    EXPECT_EQ(p.zoneHeader->getBounds(),
              juce::Rectangle<int>(0, 0, p.getContentArea().getWidth(), 20));
    EXPECT_EQ(p.mappingDisplay.zoomContainer->getY(), 20) << "the zoom container under it";

    struct Case
    {
        int tab;
        bool hamburger;
        std::array<bool, 3> visible;
    };
    for (const auto& c : {Case{0, false, {true, false, false}}, Case{2, true, {false, false, true}},
                          Case{1, true, {false, true, false}}})
    {
        p.selectTab(c.tab); // as a click on the tab does
        EXPECT_EQ(p.shownTab(), static_cast<unsigned>(c.tab));
        EXPECT_EQ(p.hasHamburger, c.hamburger) << c.tab;
        EXPECT_EQ(shown(), c.visible) << c.tab;
        const auto out = sent();
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].id, 118);
        EXPECT_EQ(out[0].object, tao::json::value::array({"multi.mapping", std::to_string(c.tab)}));
    }
    p.setSelectedTab(3);
    EXPECT_EQ(p.shownTab(), 1u);
    EXPECT_TRUE(sent().empty());

    // A double click on a waveform of the sample tab brings the mapping tab back.
    p.selectTab(2);
    (void)sent();
    auto* waveform = p.sampleDisplay.waveform(0);
    ASSERT_NE(waveform, nullptr);
    const juce::MouseEvent click(juce::Desktop::getInstance().getMainMouseSource(), {5.f, 5.f}, {},
                                 1.f, 0.f, 0.f, 0.f, 0.f, waveform, waveform,
                                 juce::Time::getCurrentTime(), {5.f, 5.f},
                                 juce::Time::getCurrentTime(), 2, false);
    waveform->mouseDoubleClick(click);
    EXPECT_EQ(p.shownTab(), 1u);
    EXPECT_EQ(shown(), (std::array<bool, 3>{false, true, false}));
    EXPECT_EQ(sent().size(), 1u);

    // The menu button opens the shown tab's own menu, and none on the macro tab.
    int mappingMenus = 0;
    p.mappingDisplay.showSettingsMenu = [&] { ++mappingMenus; };
    p.onHamburger();
    p.setSelectedTab(0);
    p.onHamburger();
    EXPECT_EQ(mappingMenus, 1);
}

// A report without a lead zone switches the mapping and sample tabs off and shows the whole of
// every waveform again; the next lead zone switches them on with its record. The shown tab stays.
TEST_F(TabContainerTest, TheTabsGoOffWithoutALeadZoneAndOnWithTheNext)
{
    auto& p = pane();
    p.setBounds(0, 0, 800, 320);
    p.setSelectedTab(2);
    const auto variants = tao::json::value{
        {"variants", tao::json::value::array({tao::json::value{{"active", true}}})}};
    p.setActive(true);
    p.setMappingData(tao::json::value{{"rootKey", 40}});
    p.setVariantData(variants);
    auto& zoom = *p.sampleDisplay.zooms[0];
    zoom.setBounds(0, 0, 400, 200);
    zoom.adjustHorizontalZoom({100.f, 100.f}, 2.f);
    ASSERT_GT(p.sampleDisplay.waveforms[0]->view.hZoom, 1.0);

    p.setActive(false);
    EXPECT_FALSE(p.mappingDisplay.model.active);
    EXPECT_FALSE(p.sampleDisplay.active);
    EXPECT_EQ(p.sampleDisplay.waveforms[0]->view.hZoom, 1.0);
    EXPECT_EQ(p.shownTab(), 2u);
    EXPECT_TRUE(p.sampleDisplay.isVisible());

    p.setActive(true);
    p.setMappingData(tao::json::value{{"rootKey", 45}});
    p.setVariantData(variants);
    EXPECT_TRUE(p.mappingDisplay.model.active);
    EXPECT_EQ(p.mappingDisplay.model.mappingView.rootKey, 45);
    EXPECT_TRUE(p.sampleDisplay.active);
    EXPECT_EQ(p.sampleDisplay.waveforms[0]->view.hZoom, 1.0);
    EXPECT_EQ(p.shownTab(), 2u);
}

// Stored choices arriving with the multi are shown and neither stored again nor sent: a lock or
// "EDIT ALL" missing from them leaves the current one, missing zone names mean names on.
TEST_F(TabContainerTest, TheStoredLockEditAllAndZoneNamesAreShownWithoutSending)
{
    auto& p = pane();
    struct Case
    {
        std::map<std::string, std::string> stored;
        bool lock, editAll, zoneNames;
    };
    const std::vector<Case> cases{
        {{{"mapping.lock", "1"}, {"variant.editall", "1"}}, true, true, true},
        {{{"mapping.zonenames", "0"}}, true, true, false},
        {{}, true, true, true},
        {{{"mapping.lock", "0"}, {"variant.editall", "0"}, {"mapping.zonenames", "1"}},
         false,
         false,
         true},
    };
    for (const auto& c : cases)
    {
        editor->model.copies.tabSelection = c.stored;
        editor->editScreen->onOtherTabSelection();
        EXPECT_EQ(p.mappingDisplay.model.zoneLock, c.lock);
        EXPECT_EQ(p.zoneHeader->lockToggle->getValue(), c.lock ? 1 : 0);
        EXPECT_EQ(p.sampleDisplay.model.editAll, c.editAll);
        EXPECT_EQ(p.mappingDisplay.model.showZoneNames, c.zoneNames);
        EXPECT_TRUE(sent().empty());
    }
}
} // namespace
