// The play screen inside a real editor without a display: rows of the active parts only, the
// expanded and compressed displays with their exact places, the macro page switch, and the
// display menu writing the user default that a reopened editor starts with.
#include "play-screen/PlayScreen.h"
#include "nxa/jucegui/components/NameJogLabel.h"
#include "infrastructure/DefaultsProvider.h"
#include "screens_test_support.h"

namespace
{
using klvn::test::rectText;
using klvn::ui::app::play_screen::PlayScreen;

// Writes part configurations straight into the editor's model copy, tells the play screen that the
// parts changed, and reads the resulting bounds and visibility back from its components. Exact
// positions depend on the viewport width, so a test that checks them activates its parts and then
// fixes that width before it measures. Macros are looked up by part and by index within the part,
// so a macro keeps its index in both displays while its place changes. Menu choices run the item's
// own action, and the last test takes its parts from an engine refresh instead.
class PlayScreenTest : public klvn::test::ScreensTest
{
  protected:
    // The play screen lays itself out again on a change only while it is shown.
    PlayScreenTest() { editor->setActiveScreen(0); }
    PlayScreen& play() { return *editor->playScreen; }

    void activate(std::initializer_list<int> parts)
    {
        // Each configuration is first overwritten as inactive, so the list passed in is the whole
        // set of active parts and not an addition to the earlier one; an empty list leaves none
        // active.
        for (auto& c : editor->model.copies.partConfigurations)
            c.value = tao::json::value{{"a", false}};
        for (const int p : parts)
            editor->model.copies.partConfigurations[static_cast<std::size_t>(p)].value =
                tao::json::value{{"a", true}};
        play().onPartsChanged();
    }
    // A screen width whose viewport, less its scroll bar, is `v` wide.
    void setViewportWidth(int v)
    {
        play().setSize(1286, 776);
        // The first layout only measures how much narrower the usable viewport is than the screen.
        // If it came out at 1200, asking for 894 would give a screen width of 1286 + 894 - 1200 =
        // 980.
        const int now = play().viewport->getWidth() - play().viewport->getScrollBarThickness();
        play().setSize(1286 + v - now, 776);
        // A fatal assertion leaves this helper only, so the calling test would run on and report
        // wrong positions as well.
        ASSERT_EQ(play().viewport->getWidth() - play().viewport->getScrollBarThickness(), v);
    }
    juce::Rectangle<int> macro(int part, int m)
    {
        return play()
            .macroEditors[static_cast<std::size_t>(part)][static_cast<std::size_t>(m)]
            ->getBounds();
    }
    bool macroShown(int part, int m)
    {
        return play()
            .macroEditors[static_cast<std::size_t>(part)][static_cast<std::size_t>(m)]
            ->isVisible();
    }
    void chooseFromMenu(const juce::String& text)
    {
        const auto menu = play().menu();
        juce::PopupMenu::MenuItemIterator it(menu);
        // The first item with exactly this text runs its action and ends the helper, so the
        // failure below is reached only when no item matches.
        while (it.next())
            if (it.getItem().text == text)
                return it.getItem().action();
        FAIL() << "no item " << text;
    }
};

TEST_F(PlayScreenTest, ActivePartsGetRowsInPartOrderInBothDisplays)
{
    editor->setActiveScreen(0);
    EXPECT_TRUE(play().isVisible());
    EXPECT_FALSE(editor->editScreen->isVisible());
    EXPECT_TRUE(play().isExpanded());
    activate({1, 4, 9});
    setViewportWidth(894);
    for (const bool expanded : {true, false})
    {
        play().setExpanded(expanded);
        const int r = expanded ? 176 : 88;
        EXPECT_EQ(play().viewportComponent->getBounds(), juce::Rectangle<int>(0, 0, 892, 3 * r));
        int row = 0;
        for (const int p : {1, 4, 9})
        {
            EXPECT_TRUE(play().partCards[static_cast<std::size_t>(p)]->isVisible());
            // Rows are numbered among the active parts, not by part: part 9 is the third row and
            // starts at 2 * 176 = 352 expanded, or 2 * 88 = 176 compressed.
            EXPECT_EQ(play().partCards[static_cast<std::size_t>(p)]->getBounds(),
                      juce::Rectangle<int>(0, row * r, 172, r));
            EXPECT_EQ(play().partCards[static_cast<std::size_t>(p)]->descriptionEditor->isVisible(),
                      expanded);
            ++row;
        }
        for (const int p : {0, 2, 15})
        {
            EXPECT_FALSE(play().partCards[static_cast<std::size_t>(p)]->isVisible());
            EXPECT_FALSE(macroShown(p, 0));
        }
    }
    activate({});
    EXPECT_EQ(play().viewportComponent->getHeight(), 0);
}

TEST_F(PlayScreenTest, MacroPlacesAtAViewportOf894)
{
    // Part 3 is the second active part, so its macros lie one row down: 176 + 3 = 179 expanded and
    // 88 + 3 = 91 compressed.
    activate({0, 3});
    setViewportWidth(894);
    // Expanded: pitch (894 - 189) / 8 = 88, the second row 88 pixels lower.
    play().setExpanded(true);
    EXPECT_EQ(rectText(macro(3, 0)), "185,179,86,82");
    EXPECT_EQ(rectText(macro(3, 7)), "801,179,86,82");
    EXPECT_EQ(rectText(macro(3, 8)), "185,267,86,82");
    EXPECT_EQ(rectText(macro(3, 15)), "801,267,86,82");
    EXPECT_FALSE(play().pageSwitches[3]->isVisible());
    // Compressed: pitch (894 - 211) / 8 = 85, macros 9-16 in the places of 1-8.
    play().setExpanded(false);
    // The division drops its remainder, 683 / 8 = 85, so macro 7 starts at 185 + 7 * 85 = 780.
    EXPECT_EQ(rectText(macro(3, 0)), "185,91,86,82");
    EXPECT_EQ(rectText(macro(3, 1)), "270,91,86,82");
    EXPECT_EQ(rectText(macro(3, 7)), "780,91,86,82");
    EXPECT_EQ(rectText(macro(3, 15)), "780,91,86,82");
    EXPECT_EQ(rectText(play().pageSwitches[3]->getBounds()), "855,116,32,32");
}

TEST_F(PlayScreenTest, ThePageSwitchChoosesTheMacrosOfItsPartOnly)
{
    activate({0, 3});
    play().setExpanded(false);
    EXPECT_TRUE(play().pageSwitches[0]->isVisible());
    EXPECT_FALSE(play().pageSwitches[1]->isVisible());
    EXPECT_EQ(play().pageSwitches[3]->source->getValueAsString(), "1-8");
    play().pageSwitches[3]->source->setValueFromGUI(1);
    EXPECT_EQ(play().pageSwitches[3]->source->getValueAsString(), "9-16");
    for (int m = 0; m < 16; ++m)
    {
        // Part 0 has to stay on its first page, which shows that the page belongs to the part and
        // not to the screen.
        EXPECT_EQ(macroShown(3, m), m >= 8) << m;
        EXPECT_EQ(macroShown(0, m), m < 8) << m;
    }
    play().setExpanded(true);
    for (int m = 0; m < 16; ++m)
        EXPECT_TRUE(macroShown(3, m)) << m;
    EXPECT_FALSE(play().pageSwitches[3]->isVisible());
}

TEST_F(PlayScreenTest, TheMenuStoresTheDisplayForTheNextEditor)
{
    const auto items = [&]
    {
        std::vector<std::tuple<std::string, bool, bool>> out;
        const auto menu = play().menu();
        juce::PopupMenu::MenuItemIterator it(menu);
        while (it.next())
            out.emplace_back(it.getItem().text.toStdString(), it.getItem().isTicked,
                             it.getItem().isSectionHeader);
        return out;
    };
    using Items = std::vector<std::tuple<std::string, bool, bool>>;
    EXPECT_EQ(items(), (Items{{"Play Screen", false, true},
                              {"", false, false},
                              {"Expanded Display", true, false},
                              {"Compressed Display", false, false}}));
    chooseFromMenu("Compressed Display");
    EXPECT_FALSE(play().isExpanded());
    // The fallback passed here is the opposite of the expected value, so a default that was never
    // stored would fail the check.
    EXPECT_EQ(
        defaults->getUserDefaultValue(klvn::infrastructure::DefaultKeys::playModeExpanded, 1, true),
        0);
    reopenEditor();
    EXPECT_FALSE(play().isExpanded());
    chooseFromMenu("Expanded Display");
    EXPECT_TRUE(play().isExpanded());
    EXPECT_EQ(
        defaults->getUserDefaultValue(klvn::infrastructure::DefaultKeys::playModeExpanded, 0, true),
        1);
}

TEST_F(PlayScreenTest, TheEnginesPartReportsShowTheirRows)
{
    refreshFromEngine();
    // A fresh engine has part 0 active.
    EXPECT_TRUE(play().isPartActive(0));
    EXPECT_TRUE(play().partCards[0]->isVisible());
    // Its card shows the engine's name of the part.
    EXPECT_EQ(play().partCards[0]->nameLabel->name, "Default Part");
}
} // namespace
