// The edit screen's tabbed panes in the editor's window over the running engine: tabs clicked
// through the window's peer show their display and reach the engine's stored tab selections, as
// does the zone header's lock; pictures of the macro, mapping and sample tabs and of the part
// side's macro and settings strip, compared with their references.
#include <juce_gui_basics/juce_gui_basics.h>

#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "edit-screen/EditScreen.h"
#include "edit-screen-ui/EditScreenTabHeader.h"
#include "editor-shared-ui/MacroEditors.h"
#include "edit-screen-ui/PartGroupSidebar.h"
#include "engine/Engine.h"
#include "edit_screen_window_fixture.h"
#include "reference_images.h"

namespace
{
using Source = juce::MouseInputSource::InputSourceType;

class EditScreenTabsWindowTest : public EditScreenWindowTest
{
  protected:
    EditScreenTabsWindowTest() : EditScreenWindowTest("kelvane-edit-screen-tabs-window") {}
    void SetUp() override
    {
        EditScreenWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(engineMessagesHandled());
    }

    klvn::ui::app::edit_screen::EditScreen& screen() const { return *editor()->editScreen; }

    /// The tab choice the engine stores with the multi under `key`.
    std::string engineTab(const std::string& key) const
    {
        auto& engine = object().getEngine();
        std::lock_guard guard(engine.engineMutex);
        const auto it = engine.otherTabSelections.find(key);
        return it == engine.otherTabSelections.end() ? std::string{} : it->second;
    }

    /// A click on the panel's tab through the window's peer.
    void clickTab(nxa::jucegui::components::NamedPanel& panel, std::size_t tab)
    {
        ASSERT_LT(tab, panel.tabPositions.size());
        click(panel, panel.tabPositions[tab].getCentre());
    }
    /// A click (left, or right with `button`) at a point of the component through the window's
    /// peer.
    void click(juce::Component& c, juce::Point<int> local,
               int button = juce::ModifierKeys::leftButtonModifier)
    {
        auto& peer = *editor()->getPeer();
        const auto at = peer.globalToLocal(c.localPointToGlobal(local).toFloat());
        clock += 5000;
        peer.handleMouseEvent(Source::mouse, at, juce::ModifierKeys(), 0.f, 0.f, clock);
        peer.handleMouseEvent(Source::mouse, at, juce::ModifierKeys(button), 0.f, 0.f, clock + 1);
        peer.handleMouseEvent(Source::mouse, at, juce::ModifierKeys(), 0.f, 0.f, clock + 2);
    }

    /// The component's picture: no opaque red, something drawn, and as its reference shows it.
    void picture(juce::Component& c, juce::Rectangle<int> area, const std::string& name)
    {
        SCOPED_TRACE(name);
        host->pump(100);
        const auto image = c.createComponentSnapshot(area, true, 1.f);
        ASSERT_GT(image.getWidth(), 100);
        int opaqueRed = 0, inked = 0;
        const auto fill = image.getPixelAt(image.getWidth() / 2, image.getHeight() - 3);
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto p = image.getPixelAt(x, y);
                opaqueRed += p == juce::Colour(0xffff0000) ? 1 : 0;
                inked += p != fill ? 1 : 0;
            }
        EXPECT_EQ(opaqueRed, 0);
        EXPECT_GT(inked, image.getWidth() * 10);
        EXPECT_TRUE(klvn::test::matchesReference(
            image, name, juce::File(KLVN_EDITOR_CAPTURE_DIR).getChildFile("edit-tabs")));
    }

    juce::int64 clock{juce::Time::currentTimeMillis()};
};

TEST_F(EditScreenTabsWindowTest, ClickedTabsShowTheirDisplayAndAreStoredInTheEngine)
{
    auto& pane = *screen().mappingPane;
    ASSERT_TRUE(pane.isShowing());
    for (const auto tab : {2u, 0u, 1u})
    {
        SCOPED_TRACE(tab);
        clickTab(pane, tab);
        EXPECT_EQ(pane.shownTab(), tab);
        EXPECT_EQ(pane.macroDisplay->isShowing(), tab == 0);
        EXPECT_EQ(pane.mappingDisplay.isShowing(), tab == 1);
        EXPECT_EQ(pane.sampleDisplay.isShowing(), tab == 2);
        ASSERT_TRUE(engineMessagesHandled());
        EXPECT_EQ(engineTab("multi.mapping"), std::to_string(tab));
    }
    // The zone header's lock, clicked on the mapping tab of a lead zone, locks the zone map and
    // is stored.
    EXPECT_FALSE(pane.mappingDisplay.model.active); // an empty multi has no lead zone
    pane.mappingDisplay.layoutDisplay->gestures.createEmptyZoneAt({100.0, 100.0});
    ASSERT_TRUE(host->pumpUntil([&] { return pane.mappingDisplay.model.active; }, 20000));
    for (const auto* stored : {"1", "0"})
    {
        click(*pane.zoneHeader->lockToggle->widget,
              pane.zoneHeader->lockToggle->widget->getLocalBounds().getCentre());
        EXPECT_EQ(pane.mappingDisplay.model.zoneLock, stored == std::string("1"));
        ASSERT_TRUE(engineMessagesHandled());
        EXPECT_EQ(engineTab("mapping.lock"), stored);
    }

    screen().sidebar->setSelectedTab(0);
    auto& part = *screen().partEditScreen;
    ASSERT_TRUE(host->pumpUntil([&] { return part.isShowing(); }, 10000));
    clickTab(*part.macroPanel, 1);
    EXPECT_TRUE(part.partSettings->isShowing());
    EXPECT_FALSE(part.macroDisplay->isShowing());
    ASSERT_TRUE(engineMessagesHandled());
    EXPECT_EQ(engineTab("multi.part.top"), "1");
    clickTab(*part.macroPanel, 0);
    EXPECT_TRUE(part.macroDisplay->isShowing());
    ASSERT_TRUE(engineMessagesHandled());
    EXPECT_EQ(engineTab("multi.part.top"), "0");
}

// The pitch-bend row's menu, right-clicked, opens inside the editor's window beside the field,
// as the editor's other menus do, so that a small editor does not show it off the window.
TEST_F(EditScreenTabsWindowTest, ThePitchBendMenuOpensInsideTheEditor)
{
    auto& pane = *screen().mappingPane;
    clickTab(pane, 1);
    auto& display = pane.mappingDisplay;
    display.layoutDisplay->gestures.createEmptyZoneAt({100.0, 100.0});
    ASSERT_TRUE(host->pumpUntil([&] { return display.model.active; }, 20000));
    auto& field = *display.floatEditors[klvn::ui::app::edit_screen::mapping_field::pitchBendUp];
    ASSERT_TRUE(host->pumpUntil([&] { return field.isShowing(); }, 10000));
    click(field, field.getLocalBounds().getCentre(), juce::ModifierKeys::rightButtonModifier);
    juce::Component* menu = nullptr;
    ASSERT_TRUE(host->pumpUntil(
        [&]
        {
            menu = juce::Component::getCurrentlyModalComponent();
            return menu != nullptr;
        },
        10000))
        << "no menu opened";
    EXPECT_EQ(menu->getParentComponent(), editor());
    EXPECT_TRUE(editor()->getLocalBounds().contains(menu->getBoundsInParent()))
        << menu->getBoundsInParent().toString() << " in " << editor()->getLocalBounds().toString();
    juce::PopupMenu::dismissAllActiveMenus();
    host->pump(100);
}

TEST_F(EditScreenTabsWindowTest, TheTabsAndThePartSidesTopStripArePainted)
{
    auto& pane = *screen().mappingPane;
    for (const auto& [tab, name] :
         {std::pair{0u, "edit-tabs-macros"}, {1u, "edit-tabs-mapping"}, {2u, "edit-tabs-sample"}})
    {
        pane.setSelectedTab(tab);
        picture(pane, pane.getLocalBounds(), name);
    }
    screen().sidebar->setSelectedTab(0);
    auto& part = *screen().partEditScreen;
    ASSERT_TRUE(host->pumpUntil([&] { return part.isShowing(); }, 10000));
    // The strip alone: the effect slots below it are another pane's.
    const juce::Rectangle<int> strip{0, 0, part.getWidth(), part.topHeight};
    for (const auto& [tab, name] : {std::pair{0, "part-edit-macros"}, {1, "part-edit-settings"}})
    {
        part.macroPanel->selectTab(tab);
        picture(part, strip, name);
    }
}
} // namespace
