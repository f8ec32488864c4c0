// The edit screen's part side inside a real editor without a display: the effect slots' places,
// the two tabs of its top strip, the default articulation's label and menu and what they send,
// run by the engine where it matters.
#include "edit-screen/EditScreen.h"
#include "edit-screen-ui/PartEditScreen.h"
#include "editor-shared-ui/PartEffectsPane.h"
#include "nxa/jucegui/components/Knob.h"
#include "messaging/ClientSend.h"
#include "client/ClientMessageDispatch.h"
#include "nxa/jucegui/components/GlyphButton.h"
#include "nxa/jucegui/components/NamedPanel.h"
#include "edit-screen-ui/GroupSettingsCard.h"
#include "edit-screen-ui/GroupTriggersCard.h"
#include "edit-screen-ui/PartGroupSidebar.h"
#include "theme/ThemeApplier.h"
#include "engine/Patch.h"
#include "reference_images.h"
#include "screens_test_support.h"
#include "widget_test_support.h"

namespace
{
using klvn::ui::app::edit_screen::PartEditScreen;
using klvn::ui::app::edit_screen::PartSettingsDisplay;

// Accessors for the parts the tests touch most. copies() returns the editor's live model by
// reference, so a test can plant state there directly. The widgets take up a planted value only
// once refresh(), selectedPartChanged() or a similar notification is called, so most tests write
// first and notify second.
class PartEditScreenTest : public klvn::test::ScreensTest
{
  protected:
    PartEditScreen& screen() { return *editor->editScreen->partEditScreen; }
    PartSettingsDisplay& settings() { return *screen().partSettings; }
    auto& copies() { return editor->model.copies; }
    // Encodes a captured message again and dispatches it to the engine, so a test can go on to
    // check the patch itself and not just what was sent. The engine mutex is held for the whole
    // dispatch.
    void engineRuns(const klvn::test::SentMessage& m)
    {
        std::lock_guard guard(engine->engineMutex);
        klvn::messaging::client::dispatchClientMessage(
            klvn::messaging::client::encodeEnvelope(m.id, m.object), *engine,
            *engine->messageController);
    }
};

// Flattens a menu to one string per item so that a whole menu compares in one expectation. A
// ticked item gains " [x]" and a disabled one " (off)", while a section header never gets the "
// (off)" mark. The iterator's false keeps it out of submenus.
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

// Runs an item's action directly, without opening the menu. The text must be the item's own,
// without the " [x]" or " (off)" that menuTexts adds. It returns void because the fatal assertions
// need that, and they leave only this function: the calling test carries on after a failure here.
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
    // Each slot is 198 wide and centred in a quarter of the width. At 1000 a quarter is 250, the
    // spare 52 is halved to 26, and the next slot starts at 26 + 250 = 276. At 792 the slots fit
    // exactly. At 700 the quarter is 175, so half of -23 is cut to -11 and neighbours overlap by
    // 23.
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
    // Checked at the last width of the loop, 700, and relative to the settings display, not the
    // screen.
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
    // The tab index travels as text, "1" and not 1.
    EXPECT_EQ(out[0].object, tao::json::value::array({"multi.part.top", "1"}));
    screen().macroPanel->selectTab(0);
    EXPECT_TRUE(screen().macroDisplay->isVisible());
    // sent() hands over only what was captured since the previous call, so the first message here
    // is the one from going back to tab 0.
    EXPECT_EQ(sent().at(0).object, tao::json::value::array({"multi.part.top", "0"}));
}

TEST_F(PartEditScreenTest, TheDefaultArticulationIsChosenFromThePartsLatchingKeyswitches)
{
    refreshFromEngine();
    (void)sent();
    // The expected name comes from the same function the display offers, so the test doesn't tie
    // itself to one octave convention. It asks only that the name isn't empty or the bare key
    // number.
    const auto name36 = PartSettingsDisplay::keyswitchNoteName(36);
    EXPECT_FALSE(name36.empty());
    EXPECT_NE(name36, "36");

    // Only momentary keyswitches: nothing to choose.
    copies().keyswitchTables[0].fill(0);
    // The table is indexed by part, then key. In this test 3 marks a momentary keyswitch, while 1
    // and 2 both count as latching.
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
    // Goes through the screen's notification instead of refresh(), which shows that a changed part
    // configuration reaches the label by that path too.
    editor->editScreen->partEditScreen->partConfigurationChanged(0);
    EXPECT_EQ(settings().defaultArticulationMenu->label, name36);
    // Copied out of the optional, which is a temporary that ends with this statement. The copy is
    // used again below, after the selected part has changed.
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
    // Part 0, for which the menu was built, although part 3 is selected by now.
    EXPECT_EQ(out[0].object.at(0).as<int>(), 0);
    EXPECT_EQ(out[0].object.at(1).at("dks").as<int>(), 36);
    engineRuns(out[0]);
    EXPECT_EQ(engine->patch->parts[0]->configuration.defaultKeyswitch, 36);
    choose(menu, "Lowest Group");
    out = sent();
    ASSERT_EQ(out.size(), 1u);
    // "Lowest Group" is stored as key -1, meaning no default keyswitch.
    EXPECT_EQ(out[0].object.at(1).at("dks").as<int>(), -1);
    engineRuns(out[0]);
    EXPECT_EQ(engine->patch->parts[0]->configuration.defaultKeyswitch, -1);

    // A stored key that is no longer a latching keyswitch reads "Lowest Group", kept as stored.
    copies().selectedPart = 0;
    copies().partConfigurations[0].value["dks"] = 40;
    // Key 40 is in the table but momentary (3), so the display falls back without writing to the
    // configuration.
    settings().refresh();
    EXPECT_EQ(settings().defaultArticulationMenu->label, "Lowest Group");
    EXPECT_EQ(copies().partConfigurations[0].value.at("dks").as<int>(), 40);

    // No part selected: no menu, and the label stays.
    copies().selectedPart = 16;
    settings().refresh();
    EXPECT_EQ(settings().defaultArticulationMenu->label, "Lowest Group");
    // With the selection past the last part, 15, the result is an empty optional, not a menu with
    // nothing in it.
    EXPECT_FALSE(settings().defaultKeySwitchMenu().has_value());
}

TEST_F(PartEditScreenTest, SlotPanesFollowTheSelectedPartAndTheirOperationsSend)
{
    screen().setBounds(0, 0, 1000, 570);
    copies().selectedPart = 2;
    screen().selectedPartChanged();
    for (const auto& pane : screen().partEffects)
    {
        EXPECT_EQ(pane->busOrPart, 2);
        EXPECT_FALSE(pane->isBus);
    }
    auto& pane = *screen().partEffects[1];
    const auto rebuilds = pane.rebuilds;
    auto& records = editor->model.panes.partEffects;
    // Records are keyed by part and slot. Filling them changes nothing on screen until
    // partEffectDataChanged names the same pair.
    records[{5, 1}].storage.value = tao::json::value{{"t", "phaser"}, {"streamingVersion", 1}};
    records[{2, 1}].storage.value = tao::json::value{{"t", "nimbus"}, {"streamingVersion", 1}};
    screen().partEffectDataChanged(5, 1); // another part: kept for later, nothing rebuilt
    EXPECT_EQ(pane.rebuilds, rebuilds);
    // The record of an unselected part is still decoded into the screen's own data, here as type 4
    // for the phaser. The later switch to part 5 shows it from there.
    EXPECT_EQ(static_cast<int>(screen().partEffectsData[5][1].storage.type), 4);
    screen().partEffectDataChanged(2, 1);
    EXPECT_EQ(pane.rebuilds, rebuilds + 1);
    EXPECT_EQ(pane.name, "NIMBUS");
    screen().partEffectDataChanged(2, 4);  // no such slot
    screen().partEffectDataChanged(16, 1); // no such part
    // One check covers both calls above: an out-of-range slot or part must leave the count alone.
    EXPECT_EQ(pane.rebuilds, rebuilds + 1);
    copies().selectedPart = 5;
    screen().selectedPartChanged();
    EXPECT_EQ(pane.name, "PHASER") << "a part switch shows the part's kept slots";

    // A knob gesture on the part's slot: one undo step keyed by part and slot, the storage sent
    // for (-1, part, slot).
    ASSERT_FALSE(pane.floatAttachments.empty());
    // The first component need not be a knob, in which case the cast gives null and the loop takes
    // the first knob it finds.
    auto* knob = dynamic_cast<nxa::jucegui::components::Knob*>(pane.components.front().get());
    for (const auto& c : pane.components)
        if (!knob)
            knob = dynamic_cast<nxa::jucegui::components::Knob*>(c.get());
    ASSERT_NE(knob, nullptr);
    (void)sent();
    // The gesture is played by hand in the order a mouse would cause: begin, value change, end.
    knob->onBeginEdit();
    pane.floatAttachments.front()->setValueFromGUI(pane.floatAttachments.front()->getMax());
    knob->onEndEdit();
    auto out = sent();
    ASSERT_EQ(out.size(), 3u);
    // The key holds the part plus one in its high half and the slot in its low half. Part 5, slot
    // 1 gives 6 * 65536 + 1 = 393217. The undo step comes before the storage message.
    EXPECT_EQ(out[0].object, tao::json::value::array({10, false, (6 << 16) | 1}));
    EXPECT_EQ(out[1].id, 100);
    EXPECT_EQ(out[1].object.get_array().at(0), -1);
    EXPECT_EQ(out[1].object.get_array().at(1), 5);
    EXPECT_EQ(out[1].object.get_array().at(2), 1);
    EXPECT_EQ(out[1].object.get_array().at(3).at("t"), "phaser");
}

// The part slots' type menu and their drags, run by the engine: the effect chosen in slot 0
// arrives there, a Shift drag moves it to slot 2 and a Ctrl drag copies it to slot 3.
TEST_F(PartEditScreenTest, PartSlotsTakeTheirTypeAndMoveOrCopyThroughTheEngine)
{
    using Pane = klvn::ui::app::shared::PartEffectsPane<0>;
    refreshFromEngine();
    screen().setBounds(0, 0, 1000, 570);
    copies().selectedPart = 3;
    screen().selectedPartChanged();
    (void)sent();
    const auto engineAnswers = [&](const std::vector<klvn::test::SentMessage>& messages)
    {
        for (const auto& m : messages)
            engineRuns(m);
        // The engine's answers wait in a ring until drained, and then in the editor's inbox. Both
        // steps are needed, in this order, before the panes show the result.
        engine->messageController->drainAudioToSerialRing();
        editor->drainInbox();
    };
    // Reads the names the panes show, so a match proves the full round trip through the engine. An
    // empty slot reads "FX".
    const auto titles = [&]
    {
        std::array<std::string, 4> out;
        for (std::size_t i = 0; i < 4; ++i)
            out[i] = screen().partEffects[i]->name;
        return out;
    };

    auto menu = Pane::fxSelectionMenu(&screen(), 3, 0);
    EXPECT_EQ(menuTexts(menu),
              (std::vector<std::string>{"Effects", "-", "None", "Reverb 1", "Reverb 2", "Delay",
                                        "Floaty Delay", "Flanger", "Phaser", "TreeMonster",
                                        "Nimbus", "Bonsai"}));
    choose(menu, "Delay");
    auto out = sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].id, 99);
    // The last number is the effect's type, not its row: Delay is type 5 but stands fourth among
    // the choices.
    EXPECT_EQ(out[0].object, tao::json::value::array({-1, 3, 0, 5}));
    engineAnswers(out);
    EXPECT_EQ(titles(), (std::array<std::string, 4>{"DELAY", "FX", "FX", "FX"}));

    auto& first = *screen().partEffects[0];
    auto& third = *screen().partEffects[2];
    auto& fourth = *screen().partEffects[3];
    // The mode is set on the pane being dragged, not on the one it is dropped on.
    first.dragMode = klvn::ui::app::shared::dragModeFor(false, true);
    first.itemDropped({{}, &first, {}});
    EXPECT_TRUE(sent().empty()) << "a slot dropped on itself";
    first.busOrPart = -1;
    third.itemDropped({{}, &first, {}});
    EXPECT_TRUE(sent().empty()) << "a slot showing no part";
    // Put back to part 3, or the drop below would be ignored like the one above.
    first.busOrPart = 3;
    third.itemDragEnter({{}, &first, {}});
    EXPECT_TRUE(third.isAccented);
    third.itemDropped({{}, &first, {}});
    EXPECT_FALSE(third.isAccented);
    out = sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].id, 60);
    // Source part and slot, target part and slot, then the drag mode, which is 1 for a move.
    EXPECT_EQ(out[0].object, tao::json::value::array({3, 0, 3, 2, 1}));
    engineAnswers(out);
    EXPECT_EQ(titles(), (std::array<std::string, 4>{"FX", "FX", "DELAY", "FX"}));

    // With both flags set the drag copies, so slot 2 keeps its delay.
    third.dragMode = klvn::ui::app::shared::dragModeFor(true, true);
    fourth.itemDropped({{}, &third, {}});
    engineAnswers(sent());
    EXPECT_EQ(titles(), (std::array<std::string, 4>{"FX", "FX", "DELAY", "DELAY"}));
    // Looks at the engine's own storage, so the result doesn't rest on the pane titles alone.
    const auto& stored = engine->patch->parts[3]->partEffectStorage;
    EXPECT_EQ(static_cast<int>(stored[2].type), 5);
    EXPECT_EQ(static_cast<int>(stored[3].type), 5);
    EXPECT_EQ(static_cast<int>(stored[0].type), 0);
}

// The part side and the two group cards as they paint, compared with their stored references
// (captures in out/screenshots/screens/), each drawing only theme colours with text ink where its
// titles are.
TEST_F(PartEditScreenTest, ThePartSideAndTheGroupCardsPaintWithTheThemesColours)
{
    refreshFromEngine();
    auto& sidebar = *editor->editScreen->sidebar->groupSidebar;
    // The cast is to a reference, so a card of another type throws here instead of giving null.
    auto& triggers =
        dynamic_cast<klvn::ui::app::edit_screen::GroupTriggersCard&>(*sidebar.groupTriggersCard);
    // Filled by hand and given straight to the card, so the picture shows known conditions
    // whatever the engine's patch holds.
    klvn::ui::app::edit_screen::GroupTriggerConditions record;
    record.storage[0] = {klvn::engine::GroupTriggerID::PROGRAM_CHANGE, {0.f, 100.f}};
    record.storage[1] = {klvn::engine::GroupTriggerID::KEYSWITCH_LATCH, {36.f, 0.f}};
    record.active[2] = false;
    record.voiceCreationMode = klvn::engine::VoiceCreationMode::ON_NOTE_OFF;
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
        // At scale 1 an image pixel is a component pixel, so the title rectangles apply to the
        // image as they stand.
        const auto img = c->createComponentSnapshot(c->getLocalBounds(), true, 1.0f);
        EXPECT_EQ(widget_test::countOpaqueRed(img), 0);
        if (c != &screen())
            EXPECT_TRUE(widget_test::regionHasInk(img, title, ink, 40));
        // Not a fatal check, so one mismatch doesn't keep the remaining pictures from being
        // compared.
        EXPECT_TRUE(klvn::test::compareWithReference(
            img, juce::File(KLVN_EDITOR_REFERENCE_DIR).getChildFile(name),
            captures.getChildFile(name)));
    }
}
} // namespace
