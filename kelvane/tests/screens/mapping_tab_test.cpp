// The mapping and sample tabs inside a real editor over the engine, without a display: the
// keyboard strip and the zone map show the engine's keyswitches and the sounding voices, a press
// on the map brings the zone list forward, the map hands the selection keys to the edit screen,
// a double click on the lead zone shows the sample tab, "Set AMP EG to Sample Gated" is carried
// out on the engine's zone, and every note name follows the MIDI octave setting.
#include "edit-screen-ui/AdsrPane.h"
#include "edit-screen/EditScreen.h"
#include "mapping-pane/MappingDisplay.h"
#include "edit-screen-ui/PartEditScreen.h"
#include "edit-screen-ui/PartGroupSidebar.h"
#include "engine/Group.h"
#include "infrastructure/DefaultsProvider.h"
#include "client/ClientMessageDispatch.h"
#include "engine/Patch.h"
#include "nxa/basic_blocks/params/ParamMetaData.h"
#include "nxa/jucegui/components/DraggableTextEditableValue.h"
#include "screens_test_support.h"
#include "widget_test_support.h"

namespace
{
using namespace klvn::ui::app::edit_screen;
using klvn::ui::app::KeyCommands;
using klvn::ui::theme::ColorMap;
using ClientId = klvn::messaging::client::ClientToEngineMessageId;
using namespace widget_test;

class MappingTabTest : public klvn::test::ScreensTest
{
  protected:
    EditScreen& screen() { return *editor->editScreen; }
    MappingDisplay& display() { return screen().mappingPane->mappingDisplay; }

    /// Part 0 with one group per latch key (a plain group when there is none) and a zone over
    /// the whole keyboard in each; the first zone leads, alone selected, with root key 60.
    void buildPart(std::vector<int> latchKeys)
    {
        auto& part = *engine->patch->parts[0];
        if (latchKeys.empty())
            latchKeys.push_back(-1);
        for (const int key : latchKeys)
        {
            auto group = std::make_unique<klvn::engine::Group>();
            if (key >= 0)
                group->triggerConditions.storage[0] = {
                    klvn::engine::GroupTriggerID::KEYSWITCH_LATCH, {static_cast<float>(key), 0.f}};
            part.addGroup(std::move(group));
            auto zone = std::make_unique<klvn::engine::Zone>();
            zone->mapping.keyboardRange = {0, 127, 0, 0};
            zone->mapping.velocityRange = {0, 127, 0, 0};
            zone->mapping.rootKey = 60;
            part.groups.back()->addZone(std::move(zone));
        }
        part.applyDefaultKeyswitch();
        auto& sm = *engine->selectionManager;
        sm.selectedPart = 0;
        sm.selectedZones[0] = {{0, 0, 0}};
        sm.leadZone[0] = {0, 0, 0};
        refreshFromEngine();
        sm.sendLeadZoneData(*engine, 0, 0, 0);
        editor->drainInbox();
        (void)sent();
    }

    /// Every message the editor queued, carried out by the engine, whose reports the editor then
    /// takes; the ids sent.
    std::vector<int> engineRuns()
    {
        std::vector<int> ids;
        for (const auto& m : sent())
        {
            ids.push_back(m.id);
            std::lock_guard guard(engine->engineMutex);
            klvn::messaging::client::dispatchClientMessage(
                klvn::messaging::client::encodeEnvelope(m.id, m.object), *engine,
                *engine->messageController);
        }
        editor->drainInbox();
        return ids;
    }

    juce::Image picture()
    {
        auto& d = display();
        return d.createComponentSnapshot(d.getLocalBounds(), true, 1.0f);
    }
    juce::Colour theme(std::uint32_t id) const
    {
        const auto c = editor->themeApplier->colorMap().get(id);
        return juce::Colour(c.r, c.g, c.b, c.a);
    }
    /// The middle of a key of the strip, in the mapping display's pixels.
    juce::Point<int> keyCentre(int key)
    {
        auto& strip = *display().layoutKeyboard;
        return display().getLocalPoint(
            &strip, juce::Point<int>(static_cast<int>((key + 0.5) * strip.getWidth() / 128),
                                     strip.getHeight() / 2));
    }
    static const juce::PopupMenu::Item* item(const juce::PopupMenu& m, const std::string& text)
    {
        for (juce::PopupMenu::MenuItemIterator it(m, true); it.next();)
            if (it.getItem().text.toStdString() == text)
                return &it.getItem();
        return nullptr;
    }
};

::testing::AssertionResult near(juce::Colour got, juce::Colour want, const char* what)
{
    const int d = std::max({std::abs(got.getRed() - want.getRed()),
                            std::abs(got.getGreen() - want.getGreen()),
                            std::abs(got.getBlue() - want.getBlue())});
    if (d <= 4)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << ": got " << got.toDisplayString(false)
                                         << ", want " << want.toDisplayString(false);
}

// The engine's keyswitch table of the part (the latch key that plays and the one that does not)
// and the editor's voice table (a held voice, a released one) reach the strip, and the voices
// mark the lead zone they sound in.
TEST_F(MappingTabTest, TheStripAndTheMapShowTheEnginesKeyswitchesAndSoundingVoices)
{
    buildPart({43, 45});
    engine->sendPartKeyswitchMapToClient(0);
    editor->drainInbox();
    std::vector<VoiceDisplayEntry> voices(4);
    voices[0] = {true, 0, 0, 0, 1, {0}, {0}, 67, true};
    voices[1] = {true, 0, 0, 0, 1, {0}, {0}, 69, false};
    voices[2] = {false, 0, 0, 0, 0, {}, {}, 71, true}; // not sounding
    screen().updatePlayingZones(voices);
    const auto image = picture();
    EXPECT_TRUE(klvn::test::writePng(
        image, juce::File(KLVN_SCREENS_CAPTURE_DIR).getChildFile("mapping-tab-activity.png")));

    const auto white = juce::Colours::white;
    const auto at = [&](int key) { return image.getPixelAt(keyCentre(key).x, keyCentre(key).y); };
    EXPECT_TRUE(
        near(at(43), white.overlaidWith(theme(ColorMap::accent_2a)), "the latch key that plays"));
    EXPECT_TRUE(near(at(45), white.overlaidWith(theme(ColorMap::accent_2b)),
                     "the latch key that does not"));
    EXPECT_TRUE(near(at(67), juce::Colour(0xffffa500), "a held voice"));
    EXPECT_TRUE(near(at(69), juce::Colour(192, 192, 208), "a released voice"));
    EXPECT_TRUE(near(at(71), white, "a voice that does not sound"));

    // Two voices in the lead zone: two orange marks at its bottom left.
    const auto& lead = display().model.zoneSummaries.at(0);
    const auto& map = *display().layoutDisplay;
    const auto r = map.gestures.geometry.rectangleForZone(lead);
    const auto bottom = static_cast<int>(r.y + r.h - 2);
    for (const int mark : {0, 1})
    {
        const auto p = display().getLocalPoint(
            &map, juce::Point<int>(static_cast<int>(r.x) + 6 + 8 * mark, bottom - 4));
        EXPECT_TRUE(near(image.getPixelAt(p.x, p.y), juce::Colour(0xffffa500), "a voice mark"))
            << "mark " << mark;
    }
    const auto none =
        display().getLocalPoint(&map, juce::Point<int>(static_cast<int>(r.x) + 6 + 16, bottom - 4));
    EXPECT_FALSE(near(image.getPixelAt(none.x, none.y), juce::Colour(0xffffa500), "no third mark"));
}

// A press on the map while the sidebar shows its group list brings the zone list forward (not
// while zone edits are allowed in group mode); a double click on the lead zone shows the
// sample tab.
TEST_F(MappingTabTest, APressShowsTheZoneListAndADoubleClickOnTheLeadZoneTheSampleTab)
{
    buildPart({});
    auto& sidebar = *screen().sidebar;
    auto& map = *display().layoutDisplay;
    const auto press = [&](juce::Point<float> p)
    {
        map.mouseDown(mouseAt(map, p.x, p.y, leftButton()));
        map.mouseUp(mouseAt(map, p.x, p.y, juce::ModifierKeys()));
    };
    const juce::Point<float> inLead(map.getWidth() * 0.3f, map.getHeight() * 0.5f);
    map.gestures.zoneEditsInGroupMode = true;
    sidebar.setSelectedTab(1);
    press(inLead);
    EXPECT_EQ(sidebar.currentTab(), 1) << "zone edits are allowed in group mode";
    map.gestures.zoneEditsInGroupMode = false;
    press(inLead);
    EXPECT_EQ(sidebar.currentTab(), 2);
    EXPECT_EQ(screen().tabIndex(), EditScreen::zoneSide);

    auto& pane = *screen().mappingPane;
    EXPECT_EQ(pane.shownTab(), MacroMappingVariantPane::mappingTab);
    // Below velocity 0, outside the lead zone's body.
    map.mouseDoubleClick(mouseAt(map, 2.f, map.getHeight() - 1.f, leftButton(), 2));
    EXPECT_EQ(pane.shownTab(), MacroMappingVariantPane::mappingTab);
    map.mouseDoubleClick(mouseAt(map, inLead.x, inLead.y, leftButton(), 2));
    EXPECT_EQ(pane.shownTab(), MacroMappingVariantPane::sampleTab);
    EXPECT_TRUE(pane.sampleDisplay.isVisible());
}

// The map hands the selection's key commands to the edit screen's zone handler: every one in
// zone mode, only copy and paste in group mode unless zone edits are allowed there.
TEST_F(MappingTabTest, TheMapHandsTheSelectionKeysToTheEditScreen)
{
    buildPart({});
    const auto copyZones = static_cast<int>(ClientId::CopyZones);
    const auto removeZones = static_cast<int>(ClientId::RemoveSelectedZones);
    struct Case
    {
        const char* what;
        int side;
        bool zoneEditsInGroupMode;
        KeyCommands command;
        bool handled;
        std::vector<int> ids;
    };
    const Case cases[] = {
        {"copy in zone mode", EditScreen::zoneSide, false, KeyCommands::copy, true, {copyZones}},
        {"delete in zone mode",
         EditScreen::zoneSide,
         false,
         KeyCommands::deleteSelected,
         true,
         {removeZones}},
        {"copy in group mode", EditScreen::groupSide, false, KeyCommands::copy, true, {copyZones}},
        {"delete in group mode",
         EditScreen::groupSide,
         false,
         KeyCommands::deleteSelected,
         false,
         {}},
        {"delete in group mode, zone edits allowed",
         EditScreen::groupSide,
         true,
         KeyCommands::deleteSelected,
         true,
         {removeZones}},
        {"a command the edit screen does not take",
         EditScreen::zoneSide,
         false,
         KeyCommands::rename,
         false,
         {}},
    };
    for (const auto& c : cases)
    {
        screen().setTabIndex(c.side);
        display().layoutDisplay->gestures.zoneEditsInGroupMode = c.zoneEditsInGroupMode;
        (void)sent();
        EXPECT_EQ(display().handleKeyCommand(c.command), c.handled) << c.what;
        std::vector<int> ids;
        for (const auto& m : sent())
            ids.push_back(m.id);
        EXPECT_EQ(ids, c.ids) << c.what;
    }
    // The map is the first target the editor's key handling meets from it.
    EXPECT_TRUE(display().getWantsKeyboardFocus());
    EXPECT_NE(dynamic_cast<klvn::ui::app::KeyCommandTarget*>(&display()), nullptr);
}

// The play-mode menu's "Set AMP EG to Sample Gated" goes through the zone's amplitude envelope
// pane: the engine's lead zone then holds the sample-gated envelope, the item comes back ticked
// and the loop modes but "Loop For Count" are disabled; chosen again it gates the envelope.
TEST_F(MappingTabTest, SampleGatedFromThePlayModeMenuIsHeldByTheEnginesZone)
{
    buildPart({});
    auto& zone = *engine->patch->parts[0]->groups[0]->zones[0];
    auto& samples = screen().mappingPane->sampleDisplay;
    using Gate = klvn::modulation::modulators::AdsrStorage::GateMode;
    for (const auto& [ticked, after] :
         {std::pair{false, Gate::SampleGated}, std::pair{true, Gate::Gated}})
    {
        const auto menu = samples.playModeMenu();
        const auto* gated = item(menu, "Set AMP EG to Sample Gated");
        ASSERT_NE(gated, nullptr);
        EXPECT_EQ(gated->isTicked, ticked);
        gated->action();
        const auto ids = engineRuns();
        EXPECT_EQ(ids, std::vector<int>{
                           static_cast<int>(ClientId::DoFullAdsrStorageUpdateForGroupsOrZones)});
        EXPECT_EQ(zone.egStorage[0].gateMode, after);
        EXPECT_EQ(screen().zoneElements->envelopes[0]->getName(),
                  after == Gate::SampleGated ? "AMP EG (SampleGated)" : "AMP EG");
    }
    // Ticked again after a third choice, with the loop limited to a counted one.
    item(samples.playModeMenu(), "Set AMP EG to Sample Gated")->action();
    engineRuns();
    EXPECT_TRUE(item(samples.playModeMenu(), "Set AMP EG to Sample Gated")->isTicked);
    const auto loops = samples.loopModeMenu();
    EXPECT_FALSE(item(loops, "Loop")->isEnabled);
    EXPECT_TRUE(item(loops, "Loop For Count")->isEnabled);
}

// "C3/C4/C5 is MIDI 60": every note name shown and typed follows the choice at once, and a new
// editor starts with the stored one. Key 60 is the lead zone's root key.
TEST_F(MappingTabTest, NoteNamesShownAndTypedFollowTheMidiOctaveSetting)
{
    buildPart({});
    using klvn::infrastructure::DefaultKeys;
    for (const int offset : {-1, 0, 1, 0})
    {
        SCOPED_TRACE(offset);
        const auto name = [offset](int octave) { return "C" + std::to_string(octave + offset); };
        juce::PopupMenu menu;
        editor->addUIThemesMenu(menu, false);
        const auto* choice = item(menu, name(4) + " is MIDI 60");
        ASSERT_NE(choice, nullptr);
        choice->action();
        EXPECT_EQ(defaults->getUserDefaultValue(DefaultKeys::octave0, 99, true), offset);
        EXPECT_TRUE(item(
                        [&]
                        {
                            juce::PopupMenu m;
                            editor->addUIThemesMenu(m, false);
                            return m;
                        }(),
                        name(4) + " is MIDI 60")
                        ->isTicked);

        // Shown: the root key field, the strip's octave label and a keyswitch name.
        auto& root = *display().intEditors[klvn::ui::app::edit_screen::mapping_field::rootKey];
        EXPECT_EQ(root.valueText(), name(4));
        EXPECT_EQ(ZoneLayoutKeyboardLogic::octaveLabel(5), name(4));
        EXPECT_EQ(PartSettingsDisplay::keyswitchNoteName(61), name(4).insert(1, "#"));

        // Typed: one octave below middle C into the key-start field is key 48 in the engine.
        auto& start = *display().intEditors[klvn::ui::app::edit_screen::mapping_field::keyStart];
        start.openTypeIn();
        start.editor->setText(name(3));
        start.editor->onReturnKey();
        engineRuns();
        EXPECT_EQ(engine->patch->parts[0]->groups[0]->zones[0]->mapping.keyboardRange.keyStart, 48);
        start.openTypeIn();
        start.editor->setText("0");
        start.editor->onReturnKey();
        engineRuns();
    }

    // A new editor reads the stored setting.
    juce::PopupMenu menu;
    editor->addUIThemesMenu(menu, false);
    item(menu, "C5 is MIDI 60")->action();
    nxa::basic_blocks::params::midiNoteOctaveOffset = 0;
    reopenEditor();
    EXPECT_EQ(PartSettingsDisplay::keyswitchNoteName(60), "C5");
    juce::PopupMenu reset;
    editor->addUIThemesMenu(reset, false);
    item(reset, "C4 is MIDI 60")->action();
    EXPECT_EQ(PartSettingsDisplay::keyswitchNoteName(60), "C4");
}
} // namespace
