// The named panel: its layout (content, toggle, header extras, tabs), its header paint on the
// per-property sheet and its tab, menu and wheel input.
#include "nxa/jucegui/components/NamedPanel.h"
#include "nxa/jucegui/components/WheelSteps.h"
#include "widget_test_support.h"

using namespace widget_test;
using namespace nxa::jucegui::components;

TEST(NamedPanel, LaysOutContentToggleAndHeaderExtrasFromTheRight)
{
    NamedPanel p("Filter");
    p.setBounds(0, 0, 200, 100);
    p.setStyle(perPropertySheet());
    p.hasHamburger = true;
    p.setContentAreaComponent(std::make_unique<juce::Component>());
    // The panel becomes the owner; the plain pointers are kept to read the bounds and are valid as
    // long as the panel holds the components.
    auto* a = new juce::Component;
    auto* b = new juce::Component;
    p.addHeaderExtraComponent(std::unique_ptr<juce::Component>(a), 30);
    p.addHeaderExtraComponent(std::unique_ptr<juce::Component>(b), -1);
    p.setTogglable(true);
    // The content keeps 4 pixels free at the left, right and bottom and starts under a header of
    // 24: 200 - 8 = 192 wide, 100 - 24 - 4 = 72 high. Nothing calls resized here, so the setters
    // must have done the layout.
    EXPECT_EQ(p.contentAreaComp->getBounds(), juce::Rectangle<int>(4, 24, 192, 72));
    // Extras are placed leftwards in the order they were added. The margin of 4 and the 22 for the
    // dots put the first one's right edge at 174, so it starts at 144; the second ends there. Its
    // width of -1 stands for the default of 20.
    EXPECT_EQ(a->getBounds(), juce::Rectangle<int>(200 - 56, 4, 30, 16));
    EXPECT_EQ(b->getBounds(), juce::Rectangle<int>(200 - 76, 4, 20, 16));
    ASSERT_NE(p.toggleButton, nullptr);
    EXPECT_EQ(p.toggleButton->getBounds(), juce::Rectangle<int>(6, 6, 12, 12));
    EXPECT_EQ(p.toggleButton->getTitle(), "Filter Toggle");
    p.setName("Renamed");
    // The toggle's title is made from the panel's name when the toggle is created, and a later
    // rename leaves it as it was.
    EXPECT_EQ(p.toggleButton->getTitle(), "Filter Toggle");
    p.setTogglable(false);
    EXPECT_EQ(p.toggleButton, nullptr);

    NamedPanel narrow("N");
    narrow.setBounds(0, 0, 10, 40);
    narrow.setVisible(true);
    narrow.setContentAreaComponent(std::make_unique<juce::Component>());
    EXPECT_EQ(narrow.contentAreaComp->getBounds(), juce::Rectangle<int>(4, 24, 2, 12));
    // The centre lies 15 pixels left of the right edge and is not clamped, so a panel 10 wide
    // gives 10 - 15 = -5.
    EXPECT_FLOAT_EQ(narrow.hamburgerCentreX(), -5.f);
}

TEST(NamedPanel, PaintsBodyOutlineRuleDotsAndExtrasWithTheirProperties)
{
    NamedPanel p("Amp");
    p.setBounds(0, 0, 200, 60);
    EXPECT_EQ(countOpaqueRed(paintToImage(p)), 200 * 60) << "no sheet: all red";
    p.setStyle(perPropertySheet());
    p.hasHamburger = true;
    p.addHeaderExtraComponent(std::make_unique<juce::Component>(), 30);
    const auto img = paintToImage(p);
    EXPECT_EQ(countOpaqueRed(img), 0);
    EXPECT_TRUE(sameColour(img.getPixelAt(100, 40), PerPropertySheet::colourOf("background")));
    EXPECT_TRUE(regionHasInk(img, {0, 30, 4, 4}, PerPropertySheet::colourOf("brightoutline")));
    // The rule runs from after the label to the left of the extra (at 200 - 56 = 144).
    EXPECT_TRUE(sameColour(img.getPixelAt(100, 11), PerPropertySheet::colourOf("labelrule"), 40) ||
                sameColour(img.getPixelAt(100, 12), PerPropertySheet::colourOf("labelrule"), 40));
    EXPECT_FALSE(regionHas(img, {146, 10, 28, 4}, PerPropertySheet::colourOf("labelrule"), 40) &&
                 !regionHas(img, {176, 10, 20, 4}, PerPropertySheet::colourOf("labelrule"), 40))
        << "no rule under the extra; the dots are in the rule colour";
    EXPECT_TRUE(regionHas(img, {180, 10, 5, 5}, PerPropertySheet::colourOf("labelrule"), 40));
    EXPECT_TRUE(regionHas(img, {6, 4, 30, 16}, PerPropertySheet::colourOf("labelcolor"), 60))
        << "text ink in the label";

    // The two states change different parts: the accent replaces the outline's colour, the
    // selection that of the body. Both are set at once and read at the same places as before.
    p.isAccented = true;
    p.selectable = p.selected = true;
    const auto accented = paintToImage(p);
    EXPECT_TRUE(
        sameColour(accented.getPixelAt(100, 40), PerPropertySheet::colourOf("backgroundSelected")));
    EXPECT_TRUE(regionHasInk(accented, {0, 30, 4, 4}, PerPropertySheet::colourOf("accentedPanel")));
}

TEST(NamedPanel, TabsAbutFromEightAndClicksAndTheWheelSelectThem)
{
    NamedPanel p("Tabs");
    p.setBounds(0, 0, 300, 60);
    p.setStyle(perPropertySheet());
    p.isTabbed = true;
    p.tabNames = {"One", "Two", "Three"};
    // The tab fields are written directly, which lays nothing out; tabPositions is filled by this
    // call.
    p.resized();
    ASSERT_EQ(p.tabPositions.size(), 3u);
    EXPECT_EQ(p.tabPositions[0].getX(), 8);
    EXPECT_EQ(p.tabPositions[1].getX(), p.tabPositions[0].getRight());
    EXPECT_EQ(p.totalTabArea.getX(), 6);
    std::vector<int> selections;
    p.onTabSelected = [&](int i) { selections.push_back(i); };
    const auto second = p.tabPositions[1].getCentre().toFloat();
    p.mouseDown(mouseAt(p, second.x, second.y, leftButton()));
    p.mouseDown(mouseAt(p, second.x, second.y, leftButton())); // again: called again
    EXPECT_EQ(selections, (std::vector<int>{1, 1}));
    const auto img = paintToImage(p);
    EXPECT_TRUE(regionHas(img, p.tabPositions[1], PerPropertySheet::colourOf("selectedtab"), 60));

    // Half a notch is kept until it adds up to a whole one: the first event leaves tab 1 selected,
    // the second completes the notch and moves to tab 0. This relies on the clicks above having
    // selected tab 1.
    p.mouseWheelMove(mouseAt(p, second.x, second.y, {}), wheel(wheelDeltaPerNotch / 2));
    EXPECT_EQ(p.selectedTab, 1u);
    p.mouseWheelMove(mouseAt(p, second.x, second.y, {}), wheel(wheelDeltaPerNotch / 2));
    EXPECT_EQ(p.selectedTab, 0u) << "up selects to the left";
    p.mouseWheelMove(mouseAt(p, second.x, second.y, {}), wheel(wheelDeltaPerNotch));
    EXPECT_EQ(p.selectedTab, 0u) << "clamped";
}

// Tabs that would run under the header's extras or three dots close their brackets up and end
// 2 pixels short of them; with room they keep their spaced brackets.
TEST(NamedPanel, TabsThatLackRoomTightenTheirBracketsAndStopShortOfTheExtras)
{
    const std::vector<std::string> tabs{"GEG2", "GEG3", "GEG4", "GEG5"};
    NamedPanel probe("Tabs");
    probe.setStyle(perPropertySheet());
    const auto total = [&](const char* open, const char* close)
    {
        int w = 0;
        // Each tab is rounded up on its own, not the sum: four tabs of 30.2 pixels take 4 * 31 =
        // 124, not 121. The expected total has to round the same way to match to the pixel.
        for (const auto& t : tabs)
            w += static_cast<int>(std::ceil(
                probe.font("labelfont").getStringWidthFloat(open + juce::String(t) + close)));
        return w;
    };
    const int spaced = total("[ ", " ]"), tight = total("[", "]");
    ASSERT_LT(tight, spaced);
    // The tabs start at 8 and must end 2 pixels left of the extra (20) and the dots (22 + 4).
    const int room = 8 + 2 + 20 + 22 + 4;
    // The first width has 10 pixels to spare. The second is one short: spaced tabs would end at 8
    // + spaced, while the limit is width - 48 = 7 + spaced. The tight ones fit, being at least a
    // pixel narrower.
    for (const auto& [width, expectTight] :
         {std::pair{room + spaced + 10, false}, std::pair{room + spaced - 1, true}})
    {
        SCOPED_TRACE(width);
        NamedPanel p("Tabs");
        p.setStyle(perPropertySheet());
        p.setBounds(0, 0, width, 60);
        p.hasHamburger = true;
        p.isTabbed = true;
        p.tabNames = tabs;
        p.resized();
        // The extra is added after the first layout, so adding it must place the tabs anew.
        // Without it the narrower panel would have 20 pixels more and keep its spaced brackets.
        p.addHeaderExtraComponent(std::make_unique<juce::Component>(), -1);
        ASSERT_EQ(p.tabPositions.size(), tabs.size());
        EXPECT_LE(p.tabPositions.back().getRight(), width - 4 - 22 - 20 - 2);
        // The total area reaches 2 pixels beyond the tabs on either side, hence the 4.
        EXPECT_EQ(p.totalTabArea.getWidth() - 4, expectTight ? tight : spaced);
    }
}

TEST(NamedPanel, TheHamburgerAndLabelMenuAreasCallTheirHandlers)
{
    NamedPanel p("Menu");
    p.setBounds(0, 0, 200, 60);
    p.setStyle(perPropertySheet());
    p.hasHamburger = true;
    p.hasLabelMenu = true;
    int hamburgers = 0, labelMenus = 0;
    p.onHamburger = [&] { ++hamburgers; };
    p.onLabelMenu = [&] { ++labelMenus; };
    paintToImage(p); // records the label area
    p.mouseDown(mouseAt(p, 200 - 4 - 24 + 1, 10, leftButton()));
    p.mouseDown(mouseAt(p, 8, 10, leftButton()));
    // A click in the body, below the header, which must leave both counts at 1.
    p.mouseDown(mouseAt(p, 100, 40, leftButton()));
    EXPECT_EQ(hamburgers, 1);
    EXPECT_EQ(labelMenus, 1);
}

TEST(NamedPanelDivider, DrawsTwoPiecesWithACentreGap)
{
    NamedPanelDivider d(true);
    d.setBounds(0, 0, 110, 10);
    d.setStyle(perPropertySheet());
    const auto img = paintToImage(d);
    const auto outline = PerPropertySheet::colourOf("outline");
    // The sample points lie 25 pixels to either side of the centre at x = 55, one in each piece.
    EXPECT_TRUE(sameColour(img.getPixelAt(30, 4), outline, 40));
    EXPECT_EQ(img.getPixelAt(55, 4).getAlpha(), 0) << "the gap";
    EXPECT_TRUE(sameColour(img.getPixelAt(80, 4), outline, 40));
}
