// The group sidebar's settings and triggers cards over an engine: what the lead group's records
// show, what the menus, fields and toggles send (decoded from the engine's queue), and what the
// engine holds after running it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "json_records/GroupTriggerConditionsJson.h"
#include "nxa/jucegui/components/DraggableTextEditableValue.h"
#include "nxa/jucegui/components/Label.h"
#include "nxa/jucegui/components/TextPushButton.h"
#include "nxa/jucegui/components/ToggleButton.h"
#include "nxa/jucegui/screens/ModalBase.h"

#include "edit-screen-ui/GroupSettingsCard.h"
#include "edit-screen-ui/GroupTriggersCard.h"
#include "engine/Patch.h"
#include "sidebar_ui_test_support.h"

namespace
{
using namespace klvn;
using test::Client;
using test::idOf;
using test::idsOf;
using ui::app::edit_screen::GroupSettingsCard;
using ui::app::edit_screen::GroupTriggersCard;
namespace ed = ui::app::edit_screen;
namespace jcmp = nxa::jucegui::components;

// A sidebar over part 0 with two groups, the first one selected as lead once `selectFirstGroup`
// ran; the cards are the group sidebar's own.
struct CardsRig : test::SidebarRig
{
    // The rig starts with no lead group. Tests about a selected group call selectFirstGroup
    // themselves, and the exclusive-group test depends on the state before that call.
    CardsRig() : SidebarRig({1, 1}) { fullRefresh(); }
    void selectFirstGroup()
    {
        // The click takes the sidebar's own row handler, so the selection reaches the engine and
        // its records come back through roundTrip before a test looks at a card. The closing
        // taken() empties the queue; without it a test's first taken() would also return the
        // selection traffic.
        sidebar->groupSidebar->processRowClick({0, 0, -1}, false, 0);
        roundTrip();
        taken();
    }
    // This is the engine's own group, not the record a card holds, so comparing the two shows
    // whether a message has been run. The index is used as given and only 0 and 1 exist here.
    engine::Group& group(int g) { return *manual.engine->patch->parts[0]->groups[g]; }
    // The cast to a reference throws std::bad_cast if the sidebar holds another type of card, so a
    // test stops here instead of working on a wrong object.
    GroupSettingsCard& settings()
    {
        return dynamic_cast<GroupSettingsCard&>(*sidebar->groupSidebar->groupSettingsCard);
    }
    GroupTriggersCard& triggers()
    {
        return dynamic_cast<GroupTriggersCard&>(*sidebar->groupSidebar->groupTriggersCard);
    }
};

using test::choose;
using test::tickedItems;

// Follows one group's output values both ways: stored values into labels, ticks and enabled
// states, then menu choices into messages and, once these are run, back into the engine's record.
TEST(GroupSettingsCard, ShowsTheLeadGroupsStoredValuesAndItsMenusEditTheEngine)
{
    CardsRig rig;
    // These writes go straight into the engine and have to come before selectFirstGroup, because
    // the card learns them from the records that follow the selection.
    rig.group(0).outputInfo.playMode = 1;     // mono
    rig.group(0).outputInfo.notePriority = 2; // lowest
    rig.group(0).outputInfo.hasPolyLimit = true;
    rig.group(0).outputInfo.polyLimit = 10;
    rig.selectFirstGroup();
    auto& card = rig.settings();
    EXPECT_EQ(card.playModeButton->label, "MONO");
    EXPECT_EQ(card.notePriorityButton->label, "LOW"); // the stored priority, not "LAST"
    EXPECT_TRUE(card.notePriorityButton->isEnabled());
    // Mono play leaves no use for a voice limit, so the button is off although hasPolyLimit is
    // set. Note priority and glide go the other way and are available in mono.
    EXPECT_FALSE(card.polyphonyButton->isEnabled());
    EXPECT_TRUE(card.glideModeButton->isEnabled());
    EXPECT_TRUE(card.field(ed::GroupOutputField::glideTime).isEnabled());
    EXPECT_EQ(tickedItems(card.notePrioMenu()), std::vector<std::string>{"Lowest"});
    // The note-priority menu alone has no separator under its header.
    EXPECT_EQ(test::topLevelTexts(card.notePrioMenu()),
              (std::vector<std::string>{"Note Priority", "Latest", "Highest", "Lowest"}));
    EXPECT_EQ(test::topLevelTexts(card.polyModeMenu()),
              (std::vector<std::string>{"Play Mode", "-", "Poly", "Piano", "Mono", "Legato"}));

    // Back to poly: the polyphony button shows the group's own limit, which no item ticks.
    choose(card.polyModeMenu(), "Poly");
    // The label changes as soon as the item is chosen, before the engine has run anything. The
    // stored limit of 10 is not among the menu's numbers, hence the empty tick list in the check
    // below.
    EXPECT_EQ(card.polyphonyButton->label, "10");
    EXPECT_FALSE(card.notePriorityButton->isEnabled());
    EXPECT_TRUE(tickedItems(card.polyMenu()).empty());
    for (const auto& m : rig.taken())
        rig.engineRuns(m);

    // A number sends the limit, then the flag; "Part" sends only the flag.
    choose(card.polyMenu(), "16");
    auto sent = rig.taken();
    // Two members change, so two messages go out, each for a single member. Their order is part of
    // the check: the number comes first and the flag that puts it to use second.
    ASSERT_EQ(idsOf(sent), (std::vector<std::int32_t>{idOf(Client::UpdateGroupOutputInt32TValue),
                                                      idOf(Client::UpdateGroupOutputBoolValue)}));
    // A member is addressed by its byte offset in GroupOutputInfo, followed by the new value.
    // Taking it from offsetof keeps the expectation right when members of the struct move.
    EXPECT_EQ(sent[0].at("object"),
              tao::json::value::array({offsetof(engine::Group::GroupOutputInfo, polyLimit), 16}));
    EXPECT_EQ(tickedItems(card.polyMenu()), std::vector<std::string>{"16"});
    for (const auto& m : sent)
        rig.engineRuns(m);
    EXPECT_TRUE(rig.group(0).outputInfo.hasPolyLimit);
    EXPECT_EQ(rig.group(0).outputInfo.polyLimit, 16);
    // Still 0 from the earlier choice of "Poly", which shows that the two later messages changed
    // their own members and left the play mode alone.
    EXPECT_EQ(rig.group(0).outputInfo.playMode, 0);

    // Choosing "Part" clears the flag but keeps the number: the engine still holds 16 afterwards,
    // while the button reads PART because the group's own limit no longer applies.
    choose(card.polyMenu(), "Part");
    sent = rig.taken();
    ASSERT_EQ(idsOf(sent), std::vector<std::int32_t>{idOf(Client::UpdateGroupOutputBoolValue)});
    rig.engineRuns(sent[0]);
    EXPECT_FALSE(rig.group(0).outputInfo.hasPolyLimit);
    EXPECT_EQ(rig.group(0).outputInfo.polyLimit, 16);
    EXPECT_EQ(card.polyphonyButton->label, "PART");

    // "Fingered Portamento" flips the glide source.
    choose(card.glideRateModeMenu(), "Fingered Portamento");
    rig.roundTrip();
    // The same item works as a switch, taking glideFrom from 0 to 1 and, when chosen again, back
    // to 0. The tick list in between holds only "Time", so this item's state is not shown by a
    // tick.
    EXPECT_EQ(rig.group(0).outputInfo.glideFrom, 1);
    EXPECT_TRUE(tickedItems(card.glideRateModeMenu()) == std::vector<std::string>{"Time"});
    choose(card.glideRateModeMenu(), "Fingered Portamento");
    rig.roundTrip();
    EXPECT_EQ(rig.group(0).outputInfo.glideFrom, 0);

    // The two placeholder buttons only show their notice.
    const auto overlays = rig.editor->modalOverlayCount();
    card.conversionButton->onClick();
    card.outputButton->onClick();
    // Neither notice is dismissed, so the second one stacks on the first and the count rises by
    // two. It is compared with the count taken before the clicks, not with a fixed number.
    EXPECT_EQ(rig.editor->modalOverlayCount(), overlays + 2);
    EXPECT_TRUE(rig.taken().empty());
}

// An exclusive group's number comes from a counter in the part's configuration, while the choice
// itself is stored in the group. "New Group" therefore has to change two records and keep them in
// step.
TEST(GroupSettingsCard, ExclusiveGroupsAreHandedOutPerPartOnlyWithALeadGroup)
{
    CardsRig rig;
    auto& card = rig.settings();
    // Kept to prove that the refused choice leaves the cached counter alone. If it were raised
    // without a lead group, a number would be used up that no group holds.
    const auto config = rig.editor->model.copies.partConfigurations[0];
    // No lead group yet: "New Group" changes nothing and sends nothing.
    EXPECT_EQ(test::topLevelTexts(card.exclusiveGroupMenu()),
              (std::vector<std::string>{"Exclusive Group", "-", "OFF", "-", "New Group"}));
    choose(card.exclusiveGroupMenu(), "New Group");
    EXPECT_TRUE(rig.taken().empty());
    EXPECT_EQ(rig.editor->model.copies.partConfigurations[0], config);
    EXPECT_EQ(card.outputInfo.exclusiveGroup, 0);

    rig.selectFirstGroup();
    // Two in a row give consecutive numbers before the engine has answered.
    choose(card.exclusiveGroupMenu(), "New Group");
    // The engine has run nothing between the two choices, so the second number can only come from
    // the cached configuration, which the first choice must already have raised.
    choose(card.exclusiveGroupMenu(), "New Group");
    const auto sent = rig.taken();
    ASSERT_EQ(idsOf(sent), (std::vector<std::int32_t>{idOf(Client::UpdatePartFullConfig),
                                                      idOf(Client::UpdateGroupOutputInt32TValue),
                                                      idOf(Client::UpdatePartFullConfig),
                                                      idOf(Client::UpdateGroupOutputInt32TValue)}));
    // Traced through: the counter goes from 0 to 1 and the group joins 1, then from 1 to 2 and the
    // group joins 2. In each pair the part's new count precedes the group's number, so the engine
    // knows the count before a group refers to it.
    EXPECT_EQ(sent[0].at("object").at(1).at("nexg").as<int>(), 1);
    EXPECT_EQ(sent[2].at("object").at(1).at("nexg").as<int>(), 2);
    EXPECT_EQ(sent[3].at("object").at(1).as<int>(), 2);
    EXPECT_EQ(card.exclusiveGroupButton->label, "2");
    // Group 1 stays on offer although the lead group has moved on to 2: the menu lists the numbers
    // up to the part's count, not those in use.
    EXPECT_EQ(
        test::topLevelTexts(card.exclusiveGroupMenu()),
        (std::vector<std::string>{"Exclusive Group", "-", "OFF", "-", "1", "2", "-", "New Group"}));
    for (const auto& m : sent)
        rig.engineRuns(m);
    EXPECT_EQ(rig.manual.engine->patch->parts[0]->configuration.exclusiveGroupCount, 2);
    EXPECT_EQ(rig.group(0).outputInfo.exclusiveGroup, 2);
    // OFF is stored as number 0, the value the card also held before a lead group existed.
    choose(card.exclusiveGroupMenu(), "OFF");
    rig.roundTrip();
    EXPECT_EQ(rig.group(0).outputInfo.exclusiveGroup, 0);
    EXPECT_EQ(card.exclusiveGroupButton->label, "OFF");
}

// Bend values move in whole steps in a plain drag and in fractions with shift. The same 20-pixel
// movement is made both ways so that the two results can be compared.
TEST(GroupSettingsCard, PitchBendDragsSendWholeSemitonesUnlessShiftIsHeld)
{
    CardsRig rig;
    rig.selectFirstGroup();
    auto& field = rig.settings().field(ed::GroupOutputField::pitchBendUp);
    // A positive dy means upwards, so it is subtracted: y grows downwards on screen. With dy 20
    // the pointer goes from y 8 to y -12, and both later events repeat the press point (10, 8).
    const auto drag = [&field](float dy, juce::ModifierKeys mods)
    {
        // The keys are put in the global state as well as in the events, so a handler sees the
        // same ones whichever it reads. They are cleared at the end, or a held shift would carry
        // over into later drags.
        juce::ModifierKeys::currentModifiers = mods;
        field.mouseDown(widget_test::mouseAt(field, 10, 8, mods));
        field.mouseDrag(widget_test::mouseAt(field, 10, 8 - dy, mods, 1, {10.f, 8.f}));
        field.mouseUp(widget_test::mouseAt(field, 10, 8 - dy, mods, 1, {10.f, 8.f}));
        juce::ModifierKeys::currentModifiers = {};
    };
    drag(20, widget_test::leftButton()); // 2.5 semitones up from 2
    auto sent = rig.taken();
    ASSERT_EQ(idsOf(sent), (std::vector<std::int32_t>{idOf(Client::BeginEdit),
                                                      idOf(Client::UpdateGroupOutputFloatValue),
                                                      idOf(Client::EndEdit)}));
    EXPECT_EQ(sent[0].at("object"), tao::json::value::array({3, false, -1}));
    // The raw result is 2 + 2.5 = 4.5, and the value sent is the whole semitone 5.
    EXPECT_EQ(sent[1].at("object").at(1).as<double>(), 5.0);
    for (const auto& m : sent)
        rig.engineRuns(m);
    EXPECT_EQ(rig.group(0).outputInfo.pbUp, 5.f);

    drag(20, widget_test::leftButton(juce::ModifierKeys::shiftModifier)); // fine and exact
    sent = rig.taken();
    ASSERT_EQ(sent.size(), 3u);
    // The second drag starts from 5. The plain drag covered 2.5 semitones, so staying below 5.5
    // means that shift makes the same movement less than a fifth as strong.
    const auto fine = sent[1].at("object").at(1).as<double>();
    EXPECT_GT(fine, 5.0);
    EXPECT_LT(fine, 5.5);
    // Without this check a fine drag that was still rounded to some coarser step could go
    // unnoticed; the value must not be a whole number.
    EXPECT_NE(fine, std::round(fine));
}

// No group is selected here, so this is what the card shows before it has been given a record.
TEST(GroupTriggersCard, ANewCardShowsFourEmptyRowsAndTheReleaseToggle)
{
    CardsRig rig;
    auto& card = rig.triggers();
    // The bounds are set by hand because the positions checked below come from the card's layout
    // at a width of 188.
    card.setBounds(0, 0, 188, card.preferredHeight());
    for (std::size_t i = 0; i < card.rows.size(); ++i)
    {
        const auto& row = *card.rows[i];
        EXPECT_EQ(row.getBounds(), juce::Rectangle<int>(0, ed::triggerRowTops[i], 188, 16));
        EXPECT_EQ(row.typeButton->label, "NONE");
        EXPECT_EQ(row.activeToggle->label, std::to_string(i + 1));
        // A null editor means that the kind has no such argument, and NONE has no first one
        // either. The learn toggle is different: it exists in every row and is merely hidden.
        EXPECT_EQ(row.argumentEditor(0), nullptr);
        EXPECT_FALSE(row.learnToggle->widget->isVisible());
        // A conjunction joins a row to the one after it, so four rows have three of them and the
        // last row has a null pointer.
        EXPECT_EQ(row.conjunctionButton != nullptr, i != 3);
    }
    // The loop compares the rows with the table the layout itself uses, so a changed table would
    // pass there. This fixed number pins the last row's place.
    EXPECT_EQ(card.rows[3]->getY(), 118);
    EXPECT_EQ(card.releaseRow->releaseToggle->label, "RELEASE TRIGGER");
    // 90 pixels wide, or wider when that cannot hold the label in the toggle's font.
    auto& release = *card.releaseRow->releaseToggle;
    // Text widths are fractions of a pixel. Rounding up keeps the label from being cut, and the
    // expected width adds 8 pixels to it.
    const int label = static_cast<int>(
        std::ceil(release.font("labelfont").getStringWidthFloat("RELEASE TRIGGER")));
    // The width is replaced by 90 on purpose, so this line checks only position and height; the
    // real width depends on the font and is checked next.
    EXPECT_EQ(release.getBounds().withWidth(90), juce::Rectangle<int>(0, 20, 90, 16));
    EXPECT_EQ(release.getWidth(), std::max(90, label + 8));
    EXPECT_FALSE(card.releaseRow->onPedalToggle->isVisible());
    EXPECT_FALSE(card.mixedTriggersLabel->isVisible());
}

// Covers a row's kind and its arguments from the menu or a mouse drag to the engine's undo
// history, then how one row's kind limits what the others offer.
TEST(GroupTriggersCard, KindChoicesAndArgumentDragsReachTheEngineAsOneUndoStepEach)
{
    CardsRig rig;
    rig.selectFirstGroup();
    auto& card = rig.triggers();
    auto& row = *card.rows[0];
    choose(row.typeMenu(), "Program Change");
    choose(row.typeMenu(), "Program Change"); // the same kind again still sends
    auto sent = rig.taken();
    ASSERT_EQ(idsOf(sent), (std::vector<std::int32_t>{idOf(Client::UpdateGroupTriggerConditions),
                                                      idOf(Client::UpdateGroupTriggerConditions)}));
    EXPECT_EQ(sent[0], sent[1]);
    EXPECT_EQ(row.typeButton->label, "PROGRAM");
    for (const auto& m : sent)
        rig.engineRuns(m);
    // A reference into the engine's storage, so the checks after the drag read the new values
    // through it without fetching the row again.
    auto& engineRow = rig.group(0).triggerConditions.storage[0];
    EXPECT_EQ(engineRow.id, engine::GroupTriggerID::PROGRAM_CHANGE);
    // A newly chosen program change starts with the full range, 0 to 127. That leaves the upper
    // bound room to move only downwards, which is why the drag below goes down.
    EXPECT_EQ(engineRow.args, (std::array<float, 2>{0.f, 127.f}));

    // A drag of the upper bound: one begin-edit of the trigger conditions, the records, the end.
    auto* upper = dynamic_cast<jcmp::DraggableTextEditableValue*>(card.rows[0]->argumentEditor(1));
    ASSERT_NE(upper, nullptr);
    EXPECT_EQ(upper->getBounds(), juce::Rectangle<int>(126, 0, 32, 16));
    const auto mods = widget_test::leftButton();
    upper->mouseDown(widget_test::mouseAt(*upper, 10, 8, mods));
    upper->mouseDrag(widget_test::mouseAt(*upper, 10, 28, mods, 1, {10.f, 8.f}));
    upper->mouseDrag(widget_test::mouseAt(*upper, 10, 48, mods, 1, {10.f, 8.f}));
    upper->mouseUp(widget_test::mouseAt(*upper, 10, 48, mods, 1, {10.f, 8.f}));
    sent = rig.taken();
    // The number of updates between begin and end is left open, as it depends on how many mouse
    // steps change the value. At least one is needed, hence three messages or more.
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(idOf(sent.front()), idOf(Client::BeginEdit));
    EXPECT_EQ(sent.front().at("object"), tao::json::value::array({15, false, -1}));
    EXPECT_EQ(idOf(sent.back()), idOf(Client::EndEdit));
    for (std::size_t i = 1; i + 1 < sent.size(); ++i)
        EXPECT_EQ(idOf(sent[i]), idOf(Client::UpdateGroupTriggerConditions));
    // Read before the messages are run, so the difference of one belongs to the whole drag.
    // Without the begin and end around them the updates would not be one step to undo.
    const auto steps = rig.manual.engine->undoHistory->undoStepCount();
    for (const auto& m : sent)
        rig.engineRuns(m);
    EXPECT_LT(engineRow.args[1], 127.f);
    EXPECT_EQ(engineRow.args[1], card.triggerConditions.storage[0].args[1]);
    EXPECT_EQ(rig.manual.engine->undoHistory->undoStepCount(), steps + 1);

    // Round robin is offered only where no other active row has it.
    choose(card.rows[0]->typeMenu(), "Random");
    EXPECT_FALSE(test::findItem(card.rows[1]->typeMenu(), "Cycle")->isEnabled);
    // The row that holds the round robin must still be able to change from one form of it to
    // another, so its own menu keeps the items that row 1 is refused.
    EXPECT_TRUE(test::findItem(card.rows[0]->typeMenu(), "Cycle")->isEnabled);
    // Switching row 0 off releases the round robin for row 1, although row 0 keeps its kind. Its
    // menu and argument are then disabled, but the toggle is not, or the row could never be
    // switched on again.
    card.rows[0]->activeAttachment->setValueFromGUI(0);
    EXPECT_TRUE(test::findItem(card.rows[1]->typeMenu(), "Shuffle")->isEnabled);
    EXPECT_FALSE(card.rows[0]->typeButton->isEnabled());
    EXPECT_FALSE(card.rows[0]->argumentEditor(0)->isEnabled());
    EXPECT_TRUE(card.rows[0]->activeToggle->isEnabled());
}

TEST(GroupTriggersCard, ReleaseRowSwitchesTheVoiceCreationMode)
{
    CardsRig rig;
    auto& card = rig.triggers();
    card.setBounds(0, 0, 188, card.preferredHeight());
    // The record is handed to the card directly, with no group selected. Messages are still sent,
    // and they are decoded here instead of being run.
    ed::GroupTriggerConditions record;
    record.voiceCreationMode = engine::VoiceCreationMode::ON_PEDAL_UP;
    card.setGroupTriggerConditions(record);
    auto& release = *card.releaseRow;
    EXPECT_EQ(release.releaseToggle->label, "RT");
    EXPECT_TRUE(card.releaseOnPedal);
    EXPECT_TRUE(release.onPedalToggle->isVisible());
    EXPECT_EQ(release.releaseToggle->getWidth(), 16);
    // With release on, the label shrinks to "RT" so that four controls fit in one line with gaps
    // of 2 pixels: 0 to 16, 18 to 90, 92 to 122 and 124 to 188, the card's full width.
    EXPECT_EQ(release.onePerKeyToggle->getBounds(), juce::Rectangle<int>(18, 20, 72, 16));
    EXPECT_EQ(release.countdownEditor->getBounds(), juce::Rectangle<int>(92, 20, 30, 16));
    EXPECT_EQ(release.onPedalToggle->getBounds(), juce::Rectangle<int>(124, 20, 64, 16));

    // Expects exactly one message, decodes it as a complete record and returns the mode as a
    // number. It also empties the queue, so each call sees only the step before it; with nothing
    // sent, at(0) throws.
    const auto modeSent = [&rig]
    {
        const auto sent = rig.taken();
        EXPECT_EQ(sent.size(), 1u);
        engine::GroupTriggerConditions r;
        klvn::json::readGroupTriggerConditions(sent.at(0).at("object"), r);
        return static_cast<int>(r.voiceCreationMode);
    };
    release.onPedalAttachment->setValueFromGUI(0);
    // Switching the pedal off does not leave release mode: it falls back to note-off, mode 1.
    // Switching release itself off gives mode 0 and hides the controls that depend on it.
    EXPECT_EQ(modeSent(), 1);
    release.releaseAttachment->setValueFromGUI(0);
    EXPECT_EQ(modeSent(), 0);
    EXPECT_FALSE(release.onePerKeyToggle->isVisible());
    EXPECT_EQ(release.releaseToggle->label, "RELEASE TRIGGER");
    release.releaseAttachment->setValueFromGUI(1); // on again: note-off, never pedal
    EXPECT_EQ(modeSent(), 1);
    // The earlier pedal setting is not remembered while release is off, so switching on again
    // cannot bring it back.
    EXPECT_FALSE(card.releaseOnPedal);
}

// Learning is a small state shared by the card and its rows: learnIndex names the armed row, or is
// -1 for none, and each row's learnValue drives its toggle. Every way of ending a learn must reset
// both.
TEST(GroupTriggersCard, NoteLearnArmsOneRowAtATimeAndTakesTheLearnedKey)
{
    CardsRig rig;
    auto& card = rig.triggers();
    ed::GroupTriggerConditions record;
    // Two rows get keyswitch kinds because the test needs two that can learn. Such a kind has a
    // single argument, the key, so the second argument editor is null.
    record.storage[1].id = engine::GroupTriggerID::KEYSWITCH_LATCH;
    record.storage[2].id = engine::GroupTriggerID::KEYSWITCH_MOMENTARY;
    card.setGroupTriggerConditions(record);
    auto& row1 = *card.rows[1];
    auto& row2 = *card.rows[2];
    EXPECT_TRUE(row1.learnToggle->widget->isVisible());
    EXPECT_EQ(row1.argumentEditor(1), nullptr);

    row1.learnToggle->setValueFromGUI(1);
    row2.learnToggle->setValueFromGUI(1);
    auto sent = rig.taken();
    ASSERT_EQ(idsOf(sent),
              (std::vector<std::int32_t>{idOf(Client::ArmNoteLearn), idOf(Client::ArmNoteLearn)}));
    EXPECT_EQ(sent[1].at("object"), true);
    // Arming row 2 takes the arm away from row 1 without a disarm message in between: both
    // messages sent are arms, and the engine simply stays armed.
    EXPECT_FALSE(row1.learnValue);
    EXPECT_TRUE(row2.learnValue);
    rig.engineRuns(sent[1]);

    // The learned key arrives as the engine's message 22, as the audio side reports it.
    rig.manual.controller().postNoteLearned(64);
    rig.deliver();
    sent = rig.taken();
    // The key goes into the armed row's first argument and the record is sent once. No disarm
    // follows, unlike when the card itself breaks off a learn.
    ASSERT_EQ(idsOf(sent), std::vector<std::int32_t>{idOf(Client::UpdateGroupTriggerConditions)});
    EXPECT_EQ(card.triggerConditions.storage[2].args[0], 64.f);
    EXPECT_FALSE(row2.learnValue);
    EXPECT_EQ(card.learnIndex, -1);

    // A key outside 0..127 cancels the learn and sends nothing.
    row1.learnToggle->setValueFromGUI(1);
    // Discards the arm message, so that the next check sees only what the cancelling step sends.
    rig.taken();
    card.onNoteLearned(200);
    EXPECT_TRUE(rig.taken().empty());
    EXPECT_EQ(card.learnIndex, -1);

    // A new record while armed cancels the learn first; so does a kind without a key.
    row1.learnToggle->setValueFromGUI(1);
    rig.taken();
    // Rows may change their kind with a new record, so an armed row could end up taking a key it
    // has no use for. The single message is the disarm; showing a record sends nothing of its own.
    card.setGroupTriggerConditions(record);
    sent = rig.taken();
    ASSERT_EQ(idsOf(sent), std::vector<std::int32_t>{idOf(Client::ArmNoteLearn)});
    EXPECT_EQ(sent[0].at("object"), false);
    row1.learnToggle->setValueFromGUI(1);
    rig.taken();
    // The order matters: the disarm goes out before the new conditions, so the engine is no longer
    // listening for a key when the row's kind changes.
    row1.chooseKind(3);
    EXPECT_EQ(idsOf(rig.taken()),
              (std::vector<std::int32_t>{idOf(Client::ArmNoteLearn),
                                         idOf(Client::UpdateGroupTriggerConditions)}));
}

TEST(GroupTriggersCard, AMixedStructureShowsTheNoticeAndTheSidebarMakesRoom)
{
    CardsRig rig;
    auto& panel = *rig.sidebar->groupSidebar;
    // The sidebar needs real bounds first, because the card's height is checked as the sidebar's
    // layout sets it. Of the 196 pixels the card gets 188, shared below by the notice and the
    // button at 94 each.
    panel.setBounds(0, 0, 196, 600);
    auto& card = rig.triggers();
    ed::GroupTriggerConditions record;
    record.sameStructure = false;
    card.setGroupTriggerConditions(record);
    // The last row ends at 118 + 16 = 134 and the plain card at 138. The notice line at 142 is 16
    // high and ends at 158, so the card grows by 22 to 160.
    EXPECT_EQ(card.getHeight(), 160);
    EXPECT_TRUE(card.mixedTriggersLabel->isVisible());
    EXPECT_EQ(card.mixedTriggersLabel->getBounds(), juce::Rectangle<int>(0, 142, 94, 16));
    EXPECT_EQ(card.makeConsistentButton->getBounds(), juce::Rectangle<int>(94, 142, 94, 16));
    card.makeConsistentButton->onClick();
    const auto sent = rig.taken();
    ASSERT_EQ(idsOf(sent),
              std::vector<std::int32_t>{idOf(Client::CopyGroupTriggerStructureLeadToAll)});
    // Pressing the button only sends the request. The notice goes away when a record with an equal
    // structure arrives, which is what this step imitates.
    record.sameStructure = true;
    card.setGroupTriggerConditions(record);
    EXPECT_EQ(card.getHeight(), 138);
    EXPECT_FALSE(card.makeConsistentButton->isVisible());
    EXPECT_TRUE(rig.taken().empty());
}
} // namespace
