// The LFO pane's "MISC" and "AUDIO" tabs, its sub-panels' knobs, sliders and toggles and its
// mixed-shape notice on JUCE without a display, over a real engine: what each edit sends is run by
// the engine, whose zones must then hold what the pane shows.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "client_message_cases.h"
#include "json_records/ModulatorStorageJson.h"

#include "editor-responses/EditorSends.h"
#include "edit-screen-ui/LfoPane.h"
#include "menu_test_support.h"
#include "widget_test_support.h"

namespace
{
using namespace klvn::ui::app::edit_screen;
using Client = klvn::messaging::client::ClientToEngineMessageId;
using Division = PhasorStorage::Division;
namespace wt = klvn::test;
namespace mouse = widget_test;

// Edits the pane's sub-panels by menu, text and mouse and lets a real engine run the messages.
// SourceRig opens one tab and run() returns the decoded messages as Sent pairs after the engine
// has acted on them. A test can therefore check three things against each other: the pane's
// record, the messages, and the records of the selected zones. Engine zones that a test writes
// directly are unknown to the pane until it is given a record, so such tests also call
// setModulatorStorage.
struct Sent
{
    int id;
    tao::json::value object;
};

// The pane over an engine whose part 0 holds three selected zones, zone 0 the lead.
struct SourceRig
{
    explicit SourceRig(int tab)
    {
        pane.sendsOverride = &sends;
        pane.menuSeam = [this](juce::PopupMenu m) { menus.push_back(std::move(m)); };
        pane.setBounds(0, 0, 600, 220);
        pane.setActive(true);
        pane.selectTab(tab);
        // Empties the queue after the pane is set up, so a test counts its own messages only.
        run();
    }
    bool choose(const juce::String& text) { return wt::chooseMenuItem(menus.back(), text); }
    // Every queued message, decoded and then run by the engine in order.
    std::vector<Sent> run()
    {
        std::vector<Sent> out;
        // The engine has already run the messages when they are returned, so a test may look at
        // the zones right after this call.
        for (const auto& v : tree.runQueued())
            out.push_back({v.at("id").as<int>(), v.at("object")});
        return out;
    }
    // The sends are built on this tree's controller and the pane points to the sends, so the three
    // are declared in that order and destroyed in the reverse one.
    wt::MessageTree tree;
    klvn::ui::app::EditorSends sends{tree.m.controller()};
    LfoPane pane{nullptr, true};
    std::vector<juce::PopupMenu> menus;
};

// Element 0 of the message is the zone flag and element 1 the full record, which is read back here
// with the engine's own JSON code.
MiscSourceStorage sentMisc(const Sent& s)
{
    MiscSourceStorage m;
    klvn::json::miscSourceStorageFromJson(s.object.at(1), m);
    return m;
}

TEST(MiscPanel, MenuAndTypedEditsSendTheWholeRecordWhichTheEngineTakes)
{
    SourceRig rig(miscTab);
    // This pointer is used through all the edits below: an edit by menu or text leaves the panel
    // in place, while new data given to the pane replaces it, as the next test shows.
    auto* panel = rig.pane.miscPanel.get();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->modeButtons[0]->label, "VOICE");

    panel->showSyncMenu(1);
    ASSERT_TRUE(rig.choose("Song Position"));
    rig.pane.miscPanel->showSyncMenu(1);
    // The degree sign is two bytes in UTF-8, so the text goes through fromUTF8; a juce::String
    // made from a plain char pointer expects ASCII. The phase is added to the sync mode chosen
    // before, and the label shows both.
    ASSERT_TRUE(rig.choose(juce::String::fromUTF8("90\xC2\xB0 phase")));
    EXPECT_EQ(panel->modeButtons[1]->label, "SONG +90\xC2\xB0");

    // A free ratio shows the two members; a note division makes it a power of two.
    panel->showDivisionMenu(2);
    ASSERT_TRUE(rig.choose("x BPM"));
    EXPECT_TRUE(panel->numeratorEditors[2]->isVisible());
    EXPECT_FALSE(panel->quantEditors[2]->isVisible());
    // Remembered so that the end of this block can show that the button keeps its place while the
    // editors next to it are swapped.
    const auto divisionX = panel->divisionButtons[2]->getX();
    panel->numeratorAttachments[2]->setValueFromGUI(3);
    panel->denominatorAttachments[2]->setValueFromGUI(8);
    panel->showDivisionMenu(2);
    // 3/8 is not a power of two; it lies between 1/4 and 1/2 and becomes 1/2.
    ASSERT_TRUE(rig.choose("Note"));
    EXPECT_EQ(rig.pane.miscStorage.phasors[2].numerator, 1);
    EXPECT_EQ(rig.pane.miscStorage.phasors[2].denominator, 2);
    EXPECT_TRUE(panel->quantEditors[2]->isVisible());
    EXPECT_EQ(panel->quantEditors[2]->continuous()->getValueAsString(), "1 / 2");
    EXPECT_EQ(panel->divisionButtons[2]->getX(), divisionX);

    panel->showRandomModeMenu(3);
    ASSERT_TRUE(rig.choose("Ternary"));
    EXPECT_EQ(panel->randomButtons[3]->label, "TERNARY");
    const auto sent = rig.run();
    // One message per edit: sync mode, phase, "x BPM", numerator, denominator, "Note" and
    // "Ternary".
    ASSERT_EQ(sent.size(), 7u);
    for (const auto& s : sent)
    {
        EXPECT_EQ(s.id, static_cast<int>(Client::DoMiscmodUpdate));
        EXPECT_EQ(s.object.at(0), true);
    }

    // A typed eighth triplet: two pushes from the members, then one with the division.
    panel->quantSources[0]->setValueAsString("1/8t");
    const auto typed = rig.run();
    // Numerator, denominator and division are pushed one after the other. The first message
    // therefore has the typed numerator next to the old denominator 4, and the last is the first
    // to hold the full 1/8 triplet.
    ASSERT_EQ(typed.size(), 3u);
    EXPECT_EQ(sentMisc(typed[0]).phasors[0].numerator, 1);
    EXPECT_EQ(sentMisc(typed[0]).phasors[0].denominator, 4) << "the first push is half changed";
    EXPECT_EQ(sentMisc(typed[2]).phasors[0].denominator, 8);
    EXPECT_EQ(sentMisc(typed[2]).phasors[0].division, Division::t);
    EXPECT_EQ(panel->divisionButtons[0]->label, "TRIP");

    // Every selected zone holds what the pane shows.
    for (auto* z : rig.tree.selectedZones())
        EXPECT_EQ(z->miscSourceStorage, rig.pane.miscStorage);
}

TEST(MiscPanel, TheValueMenuListsElevenRatesAndAMenuOfAReplacedPanelDoesNothing)
{
    SourceRig rig(miscTab);
    rig.pane.miscPanel->showQuantValueMenu(0);
    int items = 0;
    // Entries without an action, such as separators and headers, are left out of the count.
    for (juce::PopupMenu::MenuItemIterator it(rig.menus.back()); it.next();)
        items += it.getItem().action != nullptr;
    EXPECT_EQ(items, 11);
    ASSERT_TRUE(rig.choose("1 / 8"));
    // Picking a rate from the menu takes the same three pushes as typing it.
    EXPECT_EQ(rig.run().size(), 3u);
    rig.pane.miscPanel->showQuantValueMenu(0);
    for (juce::PopupMenu::MenuItemIterator it(rig.menus.back()); it.next();)
    {
        // Finds the entry by its text, so the check does not depend on its place in the menu.
        if (it.getItem().text == "1 / 8")
            EXPECT_TRUE(it.getItem().isTicked);
    }

    // New engine data rebuilds the panel; the old panel's open menu writes and sends nothing.
    rig.pane.miscPanel->showRandomModeMenu(0);
    MiscSourceStorage fresh;
    // A style other than the "Ternary" picked below, so a write from the old menu would be visible
    // in the record.
    fresh.randoms[0].style = klvn::modulation::modulators::RandomStorage::Style::nm;
    rig.pane.setMiscStorage(fresh);
    // The menu lives on in the rig although its panel has been replaced. Its item is found and its
    // action does run, so choose() returns true; the action itself has to notice that the panel is
    // gone.
    ASSERT_TRUE(rig.choose("Ternary"));
    EXPECT_TRUE(rig.run().empty());
    EXPECT_EQ(rig.pane.miscStorage, fresh);
    EXPECT_EQ(rig.pane.miscPanel->randomButtons[0]->label, "NORMAL");
}

TEST(AudioPane, KnobsSendTheirPositionAndMenusTheWholeRecord)
{
    SourceRig rig(audioTab);
    auto* audio = rig.pane.audioPanel.get();
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->sourceButtons[1]->label, "Pre-Proc");

    // Follower 1's Gain knob dragged up: one bracket around the value messages.
    auto& knob = *audio->knobs[2][1];
    // The knobs are indexed by control first and follower second, so [2][1] is the gain of
    // follower 1. Moving up from y = 30 to y = 10 raises it from its start.
    knob.mouseDown(mouse::mouseAt(knob, 20, 30, mouse::leftButton()));
    knob.mouseDrag(mouse::mouseAt(knob, 20, 10, mouse::leftButton(), 1, {20, 30}));
    knob.mouseUp(mouse::mouseAt(knob, 20, 10, {}, 1, {20, 30}));
    const auto dragged = rig.run();
    ASSERT_GE(dragged.size(), 3u);
    EXPECT_EQ(dragged.front().id, static_cast<int>(Client::BeginEdit));
    // The last element is -1 where the brackets for a modulator slot or a matrix row carry an
    // index.
    EXPECT_EQ(dragged.front().object, tao::json::value::array({7, true, -1}));
    EXPECT_EQ(dragged.back().id, static_cast<int>(Client::EndEdit));
    // Skips the first and last messages, which are the bracket, and leaves open how many values
    // the drag sends.
    for (std::size_t i = 1; i + 1 < dragged.size(); ++i)
    {
        EXPECT_EQ(dragged[i].id, static_cast<int>(Client::UpdateAudiomodStorageElement));
        EXPECT_EQ(dragged[i].object.at(1), 24) << "follower 1's gain";
    }
    const float gain = rig.pane.audioStorage.followers[1].gain;
    EXPECT_GT(gain, 0.f);
    // The drag went out as single values, not as a record, and still has to reach every selected
    // zone with exactly the value the pane holds.
    for (auto* z : rig.tree.selectedZones())
        EXPECT_EQ(z->audioSourceStorage.followers[1].gain, gain);

    // "Post-Processors" for follower 1 relabels only that follower; the ticked item still sends.
    audio->showSourceMenu(1);
    ASSERT_TRUE(rig.choose("Post-Processors"));
    EXPECT_EQ(audio->sourceButtons[0]->label, "Pre-Proc");
    EXPECT_EQ(audio->sourceButtons[1]->label, "Post-Proc");
    audio->showSourceMenu(1);
    ASSERT_TRUE(rig.choose("Post-Processors"));
    audio->showSourceMenu(0);
    ASSERT_TRUE(rig.choose("Linked"));
    const auto chosen = rig.run();
    // Three choices, three messages: the second picks the entry that is already ticked, changes
    // nothing and is sent all the same.
    ASSERT_EQ(chosen.size(), 3u);
    for (const auto& s : chosen)
        EXPECT_EQ(s.id, static_cast<int>(Client::DoAudioModUpdate));
    EXPECT_EQ(rig.tree.zone(0, 0).audioSourceStorage, rig.pane.audioStorage);
    EXPECT_TRUE(rig.pane.audioStorage.followers[0].stereoLink);

    rig.pane.audioPanel->setBounds(0, 0, 300, 101);
    EXPECT_EQ(rig.pane.audioPanel->sourceButtons[1]->getY(), 55);
    // The knob shares its top edge with the source button of follower 1. 55 + 41 = 96, which
    // leaves 5 of the 101 pixels below it.
    EXPECT_EQ(rig.pane.audioPanel->knobs[2][1]->getBounds(), juce::Rectangle<int>(213, 55, 41, 41));
}

TEST(LfoPane, PresetsOnTheMiscAndAudioTabsDoNothing)
{
    for (const int tab : {miscTab, audioTab})
    {
        // Each tab gets its own rig, so the second pass starts with no chooser and an empty queue.
        SourceRig rig(tab);
        rig.pane.doSavePreset();
        rig.pane.doLoadPreset();
        EXPECT_EQ(rig.pane.fileChooser, nullptr) << "no chooser opens";
        EXPECT_TRUE(rig.run().empty());
    }
}

TEST(ConsistencyLFOPane, TheButtonGivesEverySelectedZoneTheLeadsShape)
{
    SourceRig rig(0);
    using Shape = ModulatorStorage::ModulatorShape;
    rig.tree.zone(0, 0).modulatorStorage[0].modulatorShape = Shape::lsine;
    // Makes zone 1 differ from the lead inside the engine, which sends nothing to the pane. The
    // test therefore builds the mixed record itself, from the lead's record with the consistency
    // flag turned off.
    rig.tree.zone(0, 1).modulatorStorage[0].modulatorShape = Shape::lenv;
    ModulatorStorage shown = rig.tree.zone(0, 0).modulatorStorage[0];
    shown.modulatorShapeConsistent = false;
    rig.pane.setModulatorStorage(0, shown);
    auto& notice = *rig.pane.consistencyPanel;
    ASSERT_TRUE(notice.isVisible());
    EXPECT_EQ(notice.label->text, "Multiple LFO Types Selected");
    // The button names the shape of the record given to the pane, here the lead's sine, so the
    // user sees what the others will become.
    EXPECT_EQ(notice.button->label, "Set all LFO shapes to SINE");
    notice.button->onClick();
    const auto sent = rig.run();
    ASSERT_EQ(sent.size(), 1u);
    // A single value message for slot 0 is enough: the engine applies it to all selected zones, as
    // the loop below confirms.
    EXPECT_EQ(sent[0].object, tao::json::value::array({true, 0, 0, 1}));
    for (auto* z : rig.tree.selectedZones())
        EXPECT_EQ(z->modulatorStorage[0].modulatorShape, Shape::lsine);

    rig.pane.consistencyPanel->setBounds(0, 0, 15, 100);
    // At 15 pixels the margins take more than the panel has, and the button's width stops at 0.
    EXPECT_EQ(rig.pane.consistencyPanel->button->getWidth(), 0);
}
TEST(LfoSubPanels, KnobsSlidersAndTogglesEditTheDisplayedSlotOnTheEngine)
{
    SourceRig rig(1);
    using Shape = ModulatorStorage::ModulatorShape;
    // Starts from the engine's own record for slot 1, so the two sides differ in the shape only
    // and the edits can be compared directly.
    ModulatorStorage shown = rig.tree.zone(0, 0).modulatorStorage[1];
    shown.modulatorShape = Shape::lsine;
    rig.pane.setModulatorStorage(1, shown);
    auto& curve = *rig.pane.curvePanel;
    ASSERT_TRUE(curve.isVisible());

    // A drag on "Deform": one bracket of kind 5 around the value messages at its position.
    auto& deform = *curve.knobs[1].widget;
    EXPECT_EQ(curve.knobs[1].label->text, "Deform");
    deform.mouseDown(mouse::mouseAt(deform, 10, 30, mouse::leftButton()));
    deform.mouseDrag(mouse::mouseAt(deform, 10, 10, mouse::leftButton(), 1, {10, 30}));
    deform.mouseUp(mouse::mouseAt(deform, 10, 10, {}, 1, {10, 30}));
    // A toggle needs both the press and the release. It sends one bool message with no bracket
    // around it, which is why that message is the last one.
    curve.unipolar.toggle->mouseDown(
        mouse::mouseAt(*curve.unipolar.toggle, 5, 5, mouse::leftButton()));
    curve.unipolar.toggle->mouseUp(mouse::mouseAt(*curve.unipolar.toggle, 5, 5, {}));
    const auto sent = rig.run();
    // At least a begin, one value and an end from the knob, then the toggle's message.
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(sent.front().object, tao::json::value::array({5, true, 1}));
    EXPECT_EQ(sent[1].object.at(2), 160);
    EXPECT_EQ(sent.back().id, static_cast<int>(Client::UpdateZoneOrGroupModStorageBoolValue));
    EXPECT_EQ(sent.back().object.at(2), 180);
    // A reference to the pane's live record, so it shows the edits already made; the zones are
    // compared with it and not with fixed numbers.
    const auto& local = rig.pane.modulatorStorages[1];
    EXPECT_GT(local.curveLfoStorage.deform, 0.f);
    EXPECT_TRUE(local.curveLfoStorage.unipolar);
    for (auto* z : rig.tree.selectedZones())
    {
        EXPECT_EQ(z->modulatorStorage[1].curveLfoStorage.deform, local.curveLfoStorage.deform);
        EXPECT_TRUE(z->modulatorStorage[1].curveLfoStorage.unipolar);
    }

    // Texts of time controls follow the tempo-sync flag of the displayed record when asked.
    EXPECT_FALSE(curve.knobs[0].attachment->isTemposynced());
    // The flag is changed in the record with no call to the pane, so the attachment must look it
    // up when asked and not keep a value from when it was built.
    rig.pane.modulatorStorages[1].temposync = true;
    EXPECT_TRUE(curve.knobs[0].attachment->isTemposynced());

    // On a 500-pixel pane the sliders start at 310, 59 wide and 65 apart, over a 300-pixel plot.
    curve.setBounds(0, 0, 500, 200);
    EXPECT_EQ(curve.sliders[0].widget->getBounds(), juce::Rectangle<int>(310, 100, 59, 83));
    // 310 + 65 = 375, which leaves a gap of 6 beside a slider 59 wide.
    EXPECT_EQ(curve.sliders[1].widget->getX(), 375);
    EXPECT_EQ(curve.plot.getWidth(), 300);
}

TEST(LfoSubPanels, OneShotRelabelsTheReleaseAndSustainAndLocksTheLoop)
{
    SourceRig rig(0);
    ModulatorStorage s;
    s.triggerMode = ModulatorStorage::TriggerMode::OneShot;
    rig.pane.setModulatorStorage(0, s);
    auto& curve = *rig.pane.curvePanel;
    auto& env = *rig.pane.envPanel;
    EXPECT_EQ(curve.sliders[2].label->text, "D");
    // The same slider takes on another meaning, so both the short caption and the attachment's
    // full name have to change.
    EXPECT_EQ(curve.sliders[2].attachment->getLabel(), "Decay");
    EXPECT_EQ(env.sliders[4].label->text, "B");
    EXPECT_EQ(env.sliders[4].attachment->getLabel(), "Breakpoint");
    // In one-shot mode the loop has to stay off, so its toggle cannot be used.
    EXPECT_FALSE(env.loop.toggle->isEnabled());

    s.triggerMode = ModulatorStorage::TriggerMode::KeyTrigger;
    rig.pane.setModulatorStorage(0, s);
    // The panels are taken from the pane again instead of through the references above, so the
    // checks hold whether or not the new record replaced them.
    EXPECT_EQ(rig.pane.curvePanel->sliders[2].label->text, "R");
    EXPECT_EQ(rig.pane.curvePanel->sliders[2].attachment->getLabel(), "Release");
    EXPECT_TRUE(rig.pane.envPanel->loop.toggle->isEnabled());
}

TEST(LfoSubPanels, TheStepCountAndRateModeReachTheEngine)
{
    SourceRig rig(0);
    ModulatorStorage s = rig.tree.zone(0, 0).modulatorStorage[0];
    s.modulatorShape = ModulatorStorage::ModulatorShape::step;
    rig.pane.setModulatorStorage(0, s);
    auto& step = *rig.pane.stepPanel;
    EXPECT_EQ(step.knobs[1].label->text, "Deform");
    // The count is typed as text and reaches the engine as the number 8 in a single message.
    step.stepCountAttachment->setValueAsString("8");
    step.rateMode.toggle->mouseDown(
        mouse::mouseAt(*step.rateMode.toggle, 5, 5, mouse::leftButton()));
    step.rateMode.toggle->mouseUp(mouse::mouseAt(*step.rateMode.toggle, 5, 5, {}));
    const auto sent = rig.run();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].object, tao::json::value::array({true, 0, 148, 8}));
    EXPECT_EQ(sent[1].object.at(2), 156);
    for (auto* z : rig.tree.selectedZones())
    {
        EXPECT_EQ(z->modulatorStorage[0].stepLfoStorage.repeat, 8);
        // Compared with the pane's flag, so the test does not need to know which way the toggle
        // stood before the click.
        EXPECT_EQ(z->modulatorStorage[0].stepLfoStorage.rateIsForSingleStep,
                  rig.pane.modulatorStorages[0].stepLfoStorage.rateIsForSingleStep);
    }
}
} // namespace
