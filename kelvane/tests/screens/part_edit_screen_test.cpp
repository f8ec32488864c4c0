// The edit screen's part side inside a real editor without a display: the effect slots' places,
// the two tabs of its top strip, the default articulation's label and menu and what they send,
// run by the engine where it matters.
#include "EditScreen.h"
#include "PartEditScreen.h"
#include "messaging/ClientSend.h"
#include "messaging/client/ClientMessageDispatch.h"
#include "nxa/jucegui/components/GlyphButton.h"
#include "nxa/jucegui/components/NamedPanel.h"
#include "GroupSettingsCard.h"
#include "GroupTriggersCard.h"
#include "PartGroupSidebar.h"
#include "ThemeApplier.h"
#include "reference_images.h"
#include "screens_test_support.h"
#include "widget_test_support.h"

namespace
{
using klvn::ui::app::edit_screen::PartEditScreen;
using klvn::ui::app::edit_screen::PartSettingsDisplay;

class PartEditScreenTest : public klvn::test::ScreensTest
{
  protected:
    PartEditScreen& screen() { return *editor->editScreen->partEditScreen; }
    PartSettingsDisplay& settings() { return *screen().partSettings; }
    auto& copies() { return editor->model.copies; }
    void engineRuns(const klvn::test::SentMessage& m)
    {
        std::lock_guard guard(engine->engineMutex);
        klvn::messaging::client::dispatchClientMessage(
            klvn::messaging::client::encodeEnvelope(m.id, m.object), *engine,
            *engine->messageController);
    }
};

std::vector<std::string> menuTexts(const juce::PopupMenu& menu)
{
    std::vector<std::string> out;
    for (juce::PopupMenu::MenuItemIterator it(menu, false); it.next();)
    {
        const auto& i = it.getItem();
        out.push_back(i.isSeparator ? "-"
                                    : i.text.toStdString() + (i.isTicked ? " [x]" : "") +
                                          (i.isEnabled || i.isSectionHeader ? "" : " (off)"));
    }
    return out;
}

void choose(const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it(menu, false); it.next();)
        if (it.getItem().text == text)
        {
            ASSERT_TRUE(it.getItem().action);
            it.getItem().action();
            return;
        }
    FAIL() << text;
}

TEST_F(PartEditScreenTest, TheSlotsShareTheSpareWidthBelowTheTopStrip)
{
    struct Case
    {
        int width;
        std::array<int, 4> lefts;
    };
    for (const auto& c : {Case{1000, {26, 276, 526, 776}}, Case{792, {0, 198, 396, 594}},
                          Case{700, {-11, 164, 339, 514}}})
    {
        screen().setBounds(0, 0, c.width, 570);
        EXPECT_EQ(screen().macroPanel->getBounds(), juce::Rectangle<int>(0, 0, c.width, 280));
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(screen().partEffects[i]->getBounds(),
                      juce::Rectangle<int>(c.lefts[i], 280, 198, 290))
                << c.width << " slot " << i;
    }
    EXPECT_EQ(screen().partSettings->getBounds(), screen().macroPanel->getContentArea());
    EXPECT_EQ(settings().defaultArticulationMenu->getBounds(),
              juce::Rectangle<int>(132, 28, 140, 16));
}

TEST_F(PartEditScreenTest, TheSettingsTabIsShownAndStoredWithTheMulti)
{
    EXPECT_TRUE(screen().macroDisplay->isVisible());
    EXPECT_FALSE(settings().isVisible());
    screen().macroPanel->selectTab(1);
    EXPECT_TRUE(settings().isVisible());
    EXPECT_FALSE(screen().macroDisplay->isVisible());
    auto out = sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].id, 118);
    EXPECT_EQ(out[0].object, tao::json::value::array({"multi.part.top", "1"}));
    screen().macroPanel->selectTab(0);
    EXPECT_TRUE(screen().macroDisplay->isVisible());
    EXPECT_EQ(sent().at(0).object, tao::json::value::array({"multi.part.top", "0"}));
}

TEST_F(PartEditScreenTest, TheDefaultArticulationIsChosenFromThePartsLatchingKeyswitches)
{
    refreshFromEngine();
    (void)sent();
    const auto name36 = PartSettingsDisplay::keyswitchNoteName(36);
    EXPECT_FALSE(name36.empty());
    EXPECT_NE(name36, "36");

    // Only momentary keyswitches: nothing to choose.
    copies().keyswitchTables[0].fill(0);
    copies().keyswitchTables[0][40] = 3;
    settings().refresh();
    EXPECT_EQ(settings().defaultArticulationMenu->label, "Lowest Group");
    EXPECT_EQ(menuTexts(*settings().defaultKeySwitchMenu()),
              (std::vector<std::string>{"Default Articulation", "-", "Lowest Group [x]",
                                        "No latching keyswitches in this part (off)"}));

    // A stored default that is a latching keyswitch of the part now is shown and ticked.
    copies().keyswitchTables[0][36] = 2;
    copies().keyswitchTables[0][38] = 1;
    copies().partConfigurations[0].value["dks"] = 36;
    editor->editScreen->partEditScreen->partConfigurationChanged(0);
    EXPECT_EQ(settings().defaultArticulationMenu->label, name36);
    const auto menu = *settings().defaultKeySwitchMenu();
    EXPECT_EQ(menuTexts(menu),
              (std::vector<std::string>{
                  "Default Articulation", "-", "Lowest Group", "Switch Key " + name36 + " [x]",
                  "Switch Key " + PartSettingsDisplay::keyswitchNoteName(38)}));
    // The part changes while the menu is open: its items still edit the part it was built for.
    copies().selectedPart = 3;
    choose(menu, "Switch Key " + name36); // already ticked, sent all the same
    auto out = sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].id, 121);
    EXPECT_EQ(out[0].object.at(0).as<int>(), 0);
    EXPECT_EQ(out[0].object.at(1).at("dks").as<int>(), 36);
    engineRuns(out[0]);
    EXPECT_EQ(engine->patch->parts[0]->configuration.defaultKeyswitch, 36);
    choose(menu, "Lowest Group");
    out = sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].object.at(1).at("dks").as<int>(), -1);
    engineRuns(out[0]);
    EXPECT_EQ(engine->patch->parts[0]->configuration.defaultKeyswitch, -1);

    // A stored key that is no longer a latching keyswitch reads "Lowest Group", kept as stored.
    copies().selectedPart = 0;
    copies().partConfigurations[0].value["dks"] = 40;
    settings().refresh();
    EXPECT_EQ(settings().defaultArticulationMenu->label, "Lowest Group");
    EXPECT_EQ(copies().partConfigurations[0].value.at("dks").as<int>(), 40);

    // No part selected: no menu, and the label stays.
    copies().selectedPart = 16;
    settings().refresh();
    EXPECT_EQ(settings().defaultArticulationMenu->label, "Lowest Group");
    EXPECT_FALSE(settings().defaultKeySwitchMenu().has_value());
}

TEST_F(PartEditScreenTest, SlotPanesFollowTheSelectedPartAndTheirOperationsSend)
{
    copies().selectedPart = 2;
    screen().selectedPartChanged();
    for (const auto& pane : screen().partEffects)
        EXPECT_EQ(pane->displayedPart, 2);
    const auto rebuilds = screen().partEffects[1]->rebuilds;
    screen().partEffectDataChanged(5, 1); // another part: kept for later, nothing rebuilt
    EXPECT_EQ(screen().partEffects[1]->rebuilds, rebuilds);
    screen().partEffectDataChanged(2, 1);
    EXPECT_EQ(screen().partEffects[1]->rebuilds, rebuilds + 1);
    screen().partEffectDataChanged(2, 4);  // no such slot
    screen().partEffectDataChanged(16, 1); // no such part
    EXPECT_EQ(screen().partEffects[1]->rebuilds, rebuilds + 1);

    screen().setPartEffectType(2, 3, 7);
    screen().swapPartEffects(2, 0, 2, 3, 1);
    const auto out = sent();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].id, 99);
    EXPECT_EQ(out[0].object, tao::json::value::array({-1, 2, 3, 7}));
    EXPECT_EQ(out[1].id, 60);
    EXPECT_EQ(out[1].object, tao::json::value::array({2, 0, 2, 3, 1}));
}

// The part side and the two group cards as they paint, compared with their stored references
// (captures in out/screenshots/screens/), each drawing only theme colours with text ink where its
// titles are.
TEST_F(PartEditScreenTest, ThePartSideAndTheGroupCardsPaintWithTheThemesColours)
{
    refreshFromEngine();
    auto& sidebar = *editor->editScreen->sidebar->groupSidebar;
    auto& triggers =
        dynamic_cast<klvn::ui::app::edit_screen::GroupTriggersCard&>(*sidebar.groupTriggersCard);
    klvn::ui::app::edit_screen::GroupTriggerConditions record;
    record.storage[0] = {3, {0.f, 100.f}};
    record.storage[1] = {1, {36.f, 0.f}};
    record.active[2] = false;
    record.voiceCreationMode = 1;
    triggers.setGroupTriggerConditions(record);
    screen().setBounds(0, 0, 1000, 570);
    const auto ink = editor->themeColor(klvn::ui::theme::ColorMap::generic_content_low);
    const juce::File captures(KLVN_SCREENS_CAPTURE_DIR);
    captures.createDirectory();
    for (auto [c, name, title] :
         {std::tuple<juce::Component*, const char*, juce::Rectangle<int>>{
              &screen(), "part-edit-screen.png", {0, 280, 1000, 290}},
          {&triggers, "group-triggers-card.png", {0, 0, 120, 16}},
          {sidebar.groupSettingsCard.get(), "group-settings-card.png", {0, 0, 120, 16}}})
    {
        SCOPED_TRACE(name);
        ASSERT_GT(c->getWidth(), 0);
        const auto img = c->createComponentSnapshot(c->getLocalBounds(), true, 1.0f);
        EXPECT_EQ(widget_test::countOpaqueRed(img), 0);
        if (c != &screen())
            EXPECT_TRUE(widget_test::regionHasInk(img, title, ink, 40));
        EXPECT_TRUE(klvn::test::compareWithReference(
            img, juce::File(KLVN_EDITOR_REFERENCE_DIR).getChildFile(name),
            captures.getChildFile(name)));
    }
}
} // namespace
