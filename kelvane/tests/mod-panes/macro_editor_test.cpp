// The macro editors and the macro grid, on JUCE without a display and over a real engine: what a
// gesture sends is run by the engine, which must then hold the macro the editor shows, keep one
// undo step and hand the host the gesture; mode changes, names, the knob menu and the layouts.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "client_message_cases.h"
#include "json_records/MacroJson.h"
#include "nxa/jucegui/components/ComponentProperties.h"

#include "editor-responses/EditorSends.h"
#include "editor-shared-ui/MacroEditors.h"
#include "menu_test_support.h"
#include "widget_test_support.h"

namespace
{
using namespace klvn::ui::app::shared;
using klvn::ui::app::EngineCopies;
using klvn::ui::app::RectI;
using klvn::ui::app::edit_screen::MacroDisplay;
using Client = klvn::messaging::client::ClientToEngineMessageId;
namespace wt = klvn::test;
namespace mouse = widget_test;

// Checks the macro logic as plain functions first and then through SingleMacroEditor and
// MacroDisplay. MacroRig joins an editor to an engine: a gesture queues messages through sends,
// run() lets the engine carry them out and returns them decoded, and hostRecords() renders a block
// and collects what went to the host. The editor draws from the EngineCopies, so these have to be
// filled before updateFromEditorData() is called. After run() a test compares the editor, the
// messages and the engine's macroSnapshot().
int modeOf(const klvn::engine::Macro& e)
{
    return static_cast<int>(e.mode);
}

TEST(MacroLogic, ModesStepsAndTypedCounts)
{
    Macro m;
    m.value = 0.7f;
    // A toggle holds 0 or 1 and has no steps, so 0.7 goes to 1 and the 9 asked for is dropped.
    setModeAndSteps(m, Macro::TOGGLE, 9);
    EXPECT_EQ(m.value, 1.f);
    EXPECT_EQ(m.steps, 0);
    m.mode = Macro::BIPOLAR;
    m.value = -0.6f;
    // -0.6 lies below the unipolar range and is brought up to 0.
    setModeAndSteps(m, Macro::UNIPOLAR, 0);
    EXPECT_EQ(m.value, 0.f);
    // 257 is the largest step count; the same limit applies to typed counts below.
    setModeAndSteps(m, Macro::UNIPOLAR, 1000);
    EXPECT_EQ(m.steps, 257);

    struct Case
    {
        Macro::Mode mode;
        int steps;
        int defaultStep;
    };
    // A bipolar macro rests at its centre: of steps 0 to 4 that is 2, and of steps 0 to 3, which
    // have no exact middle, the upper of the two central ones, again 2. The other modes rest at
    // step 0.
    for (const auto& c : {Case{Macro::BIPOLAR, 5, 2}, Case{Macro::BIPOLAR, 4, 2},
                          Case{Macro::UNIPOLAR, 5, 0}, Case{Macro::TOGGLE, 5, 0}})
    {
        Macro s;
        s.mode = c.mode;
        s.steps = static_cast<std::int16_t>(c.steps);
        EXPECT_EQ(defaultStep(s), c.defaultStep) << c.steps;
    }

    // Reads the number at the start of the text, passing over leading spaces and trailing letters.
    // A count of 1 is refused, while one that is too large is lowered to the limit.
    EXPECT_EQ(typedStepCount("21"), 21);
    EXPECT_EQ(typedStepCount(" 12ab"), 12);
    EXPECT_EQ(typedStepCount("300"), 257);
    EXPECT_EQ(typedStepCount("1"), std::nullopt);
    EXPECT_EQ(typedStepCount("steps"), std::nullopt);

    Macro five;
    five.steps = 5;
    // The fraction is the distance between steps: 5 steps have 4 gaps, so a unipolar range of 1
    // gives 1/4 and a bipolar range of 2 gives 1/2.
    EXPECT_EQ(steppedChoices(five, Macro::UNIPOLAR)[0].text, "5 steps (1/4)");
    EXPECT_TRUE(steppedChoices(five, Macro::UNIPOLAR)[0].ticked);
    EXPECT_EQ(steppedChoices(five, Macro::BIPOLAR)[1].text, "5 steps (1/2)");
    EXPECT_FALSE(plainModeChoices(five)[0].ticked) << "a stepped unipolar macro";
    // 7 is not among the listed counts, so it is reported as a custom one.
    five.steps = 7;
    EXPECT_TRUE(customStepsIn(five, Macro::UNIPOLAR));
}

TEST(MacroLogic, GridAndEditorRectangles)
{
    // Both widths must give the same cells, so the 10 extra pixels are not shared out among the
    // columns. Cells lie 100 by 150 apart with 3 pixels free on each side, which leaves 94 by 144.
    for (const int width : {800, 810})
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ(macroGridCell(width, 300, k),
                      (RectI{3 + (k % 8) * 100, k < 8 ? 3 : 153, 94, 144}));
    const auto grid = macroGridEditorRects(94, 144);
    // The knob is centred: 15 + 64 + 15 = 94. The toggle reaches 2 pixels beyond it on each side
    // here, but in the label layout below it stays 2 pixels inside the knob.
    EXPECT_EQ(grid.knob, (RectI{15, 15, 64, 64}));
    EXPECT_EQ(grid.toggle, (RectI{13, 13, 68, 68}));
    EXPECT_EQ(grid.menu, (RectI{0, 10, 12, 24}));
    EXPECT_EQ(grid.name, (RectI{3, 85, 88, 18}));
    const auto label = macroLabelEditorRects(60, 80);
    EXPECT_EQ(label.knob, (RectI{2, 0, 56, 55}));
    EXPECT_EQ(label.toggle, (RectI{4, 2, 52, 51}));
    EXPECT_EQ(label.label, (RectI{0, 58, 60, 22}));
    // A grid 10 pixels wide has no room for the margins, and the cell width stops at 0.
    EXPECT_EQ(macroGridCell(10, 4, 9).w, 0);
}

// One grid editor for macro 5 of part 0 over an engine, with the editor's copies of the
// engine's macros.
struct MacroRig
{
    MacroRig()
    {
        // All 16 macros are copied from the engine before the editor is updated, so both sides
        // start out equal.
        for (int i = 0; i < 16; ++i)
            storeMacro(copies, tree.e().macroSnapshot(0, static_cast<std::int16_t>(i)));
        editor.copies = &copies;
        editor.sendsOverride = &sends;
        editor.menuSeam = [this](juce::PopupMenu m) { menus.push_back(std::move(m)); };
        editor.setBounds(0, 0, 94, 144);
        editor.updateFromEditorData();
        run(); // the connection message
        // Empties the host queue as the line above empties the message queue, so a test meets only
        // its own records.
        hostRecords();
    }
    std::vector<tao::json::value> run() { return tree.runQueued(); }
    // What the engine handed the host since the last call.
    std::vector<klvn::messaging::AudioSerialMessage> hostRecords()
    {
        auto& c = tree.m.controller();
        c.hostEventsEnabled = true;
        tree.e().renderBlock();
        std::vector<klvn::messaging::AudioSerialMessage> out;
        klvn::messaging::AudioSerialMessage m;
        // Reads until the queue is empty, so nothing is left for the next call. The dirty marks
        // are dropped because tests look at the first and last record and expect gestures there.
        while (c.audioToHost.pop(m))
            if (!m.is(klvn::messaging::SerialToAudioKind::hostMarkDirty))
                out.push_back(m);
        return out;
    }
    // Writes the macro to the copies and to the engine directly, without a message, so the next
    // run() returns just what the test sends. The editor is updated last because it reads the
    // copies.
    void setMode(Macro::Mode mode, int steps)
    {
        auto m = cachedMacro(copies, 0, 5);
        m.mode = mode;
        m.steps = static_cast<std::int16_t>(steps);
        storeMacro(copies, m);
        tree.e().replaceMacro(0, 5, m);
        editor.updateFromEditorData();
    }
    // The order of the members matters: sends needs the tree's controller when it is built, and
    // the editor points to sends and copies, so it has to be destroyed before them.
    wt::MessageTree tree;
    klvn::ui::app::EditorSends sends{tree.m.controller()};
    EngineCopies copies;
    SingleMacroEditor editor{nullptr, 0, 5, false};
    std::vector<juce::PopupMenu> menus;
};

TEST(SingleMacroEditor, AKnobDragIsOneUndoStepThatTheHostSeesAsOneGesture)
{
    MacroRig rig;
    auto& knob = *rig.editor.knob;
    ASSERT_TRUE(knob.isVisible());
    // The mouse goes up from y = 40 to y = 10, which raises the value. The later events repeat the
    // press position {30, 40}.
    knob.mouseDown(mouse::mouseAt(knob, 30, 40, mouse::leftButton()));
    knob.mouseDrag(mouse::mouseAt(knob, 30, 30, mouse::leftButton(), 1, {30, 40}));
    knob.mouseDrag(mouse::mouseAt(knob, 30, 10, mouse::leftButton(), 1, {30, 40}));
    knob.mouseUp(mouse::mouseAt(knob, 30, 10, {}, 1, {30, 40}));
    const auto sent = rig.run();
    // A begin, at least one value and an end. How many value messages come between is left open.
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent.front().at("object"), tao::json::value::array({true, 0, 5}));
    EXPECT_EQ(sent.back().at("object"), tao::json::value::array({false, 0, 5}));
    for (std::size_t i = 1; i + 1 < sent.size(); ++i)
        EXPECT_EQ(sent[i].at("id").as<int>(), static_cast<int>(Client::UpdateMacroValue));

    const float shown = rig.editor.valueAttachment->getValue();
    EXPECT_GT(shown, 0.f);
    EXPECT_EQ(rig.tree.e().macroSnapshot(0, 5).value, shown);
    // Two drag moves changed the value, yet the begin and end messages around them make it a
    // single step.
    EXPECT_EQ(rig.tree.e().undoHistory->undoStepCount(), 1u);
    const auto host = rig.hostRecords();
    ASSERT_GE(host.size(), 3u);
    using K = klvn::messaging::SerialToAudioKind;
    EXPECT_TRUE(host.front().is(K::hostParamGesture));
    EXPECT_EQ(host.front().payload.hostParam.begin, 1);
    EXPECT_EQ(host.front().payload.hostParam.paramId, 0x30005u);
    EXPECT_TRUE(host.back().is(K::hostParamGesture));
    EXPECT_EQ(host.back().payload.hostParam.begin, 0);
    // The closing record carries the final value, the same one the editor shows and the engine
    // holds.
    EXPECT_EQ(host.back().payload.hostParam.value, shown);
}

TEST(SingleMacroEditor, StoredValuesFollowTheModeAndSteps)
{
    MacroRig rig;
    rig.setMode(Macro::UNIPOLAR, 5);
    EXPECT_TRUE(rig.editor.steppedKnob->isVisible());
    EXPECT_FALSE(rig.editor.knob->isVisible());
    struct Case
    {
        Macro::Mode mode;
        int steps;
        float typed, stored;
    };
    // The range is cut into equal bands, one per step, rather than rounded to the nearest step.
    // With 5 unipolar steps 0.79 x 5 = 3.95 is band 3, stored as 3/4, and 0.81 x 5 = 4.05 is band
    // 4, stored as 1. With 3 bipolar steps -0.2 is 0.4 of the way up, 0.4 x 3 = 1.2, so band 1,
    // which is 0. A toggle turns on above 0.5, not at it.
    const Case cases[] = {
        {Macro::UNIPOLAR, 5, 0.37f, 0.25f}, {Macro::UNIPOLAR, 5, 0.79f, 0.75f},
        {Macro::UNIPOLAR, 5, 0.81f, 1.f},   {Macro::BIPOLAR, 3, -0.2f, 0.f},
        {Macro::BIPOLAR, 3, -0.7f, -1.f},   {Macro::TOGGLE, 0, 0.5f, 0.f},
        {Macro::TOGGLE, 0, 0.51f, 1.f},
    };
    for (const auto& c : cases)
    {
        rig.setMode(c.mode, c.steps);
        rig.editor.valueAttachment->setValueFromGUI(c.typed);
        const auto sent = rig.run();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].at("object").at(2).as<float>(), c.stored) << c.typed;
        EXPECT_EQ(rig.tree.e().macroSnapshot(0, 5).value, c.stored);
    }
    // Relies on the last case of the table, a toggle that was switched on.
    EXPECT_TRUE(rig.editor.toggle->isVisible());
    EXPECT_EQ(rig.editor.toggleAttachment->getValue(), 1);

    // The stepped knob's steps: bipolar 5 steps give -2/2 .. 2/2.
    rig.setMode(Macro::BIPOLAR, 5);
    // The attachment counts steps from 0, so 5 steps end at 4. Step 1 is one below the centre step
    // 2, hence -1/2.
    EXPECT_EQ(rig.editor.steppedAttachment->getMax(), 4);
    EXPECT_EQ(rig.editor.steppedAttachment->valueToString(1), "-1/2 (-.5000)");
    rig.editor.steppedAttachment->setValueFromGUI(rig.editor.steppedAttachment->getDefaultValue());
    EXPECT_EQ(rig.run().at(0).at("object").at(2).as<float>(), 0.f);
}

TEST(SingleMacroEditor, TheModeMenuAndTheNameSendTheWholeMacro)
{
    MacroRig rig;
    rig.editor.showMenu();
    // The text picks out the bipolar item: 9 steps have 8 gaps, 2/8 = 1/4, where a unipolar macro
    // would have 1/8.
    ASSERT_TRUE(wt::chooseMenuItem(rig.menus.back(), "9 steps (1/4)")) << "bipolar stepped";
    auto sent = rig.run();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].at("id").as<int>(), static_cast<int>(Client::UpdateMacroFullState));
    const auto engineMacro = rig.tree.e().macroSnapshot(0, 5);
    EXPECT_EQ(modeOf(engineMacro), Macro::BIPOLAR);
    EXPECT_EQ(engineMacro.steps, 9);
    EXPECT_TRUE(rig.editor.steppedKnob->isVisible());

    rig.editor.nameField->setText("Cutoff", false);
    rig.editor.commitName();
    // The second commit finds the name already stored, so the two calls together leave one
    // message.
    rig.editor.commitName();
    sent = rig.run();
    ASSERT_EQ(sent.size(), 1u) << "an unchanged name sends nothing";
    EXPECT_EQ(rig.tree.e().macroSnapshot(0, 5).name, "Cutoff");
    rig.editor.nameField->setText("", false);
    rig.editor.commitName();
    // An empty name falls back to the default, which counts from 1: index 5 becomes "Macro 6".
    EXPECT_EQ(rig.editor.nameField->getText(), "Macro 6");
    rig.run();
    EXPECT_EQ(rig.tree.e().macroSnapshot(0, 5).name, "Macro 6");

    // With more than 33 steps the knob menu lists no steps.
    rig.setMode(Macro::UNIPOLAR, 40);
    rig.editor.showSteppedKnobMenu();
    std::vector<juce::String> items;
    for (juce::PopupMenu::MenuItemIterator it(rig.menus.back()); it.next();)
        items.push_back(it.getItem().isSeparator ? "-" : it.getItem().text);
    EXPECT_EQ(items, (std::vector<juce::String>{"Macro 6", "-", "Set to Default"}));
}

TEST(MacroDisplay, APartChangeShowsTheNewPartsNamesAndKindsAtOnce)
{
    EngineCopies copies;
    Macro toggle;
    toggle.part = 3;
    toggle.index = 2;
    toggle.mode = Macro::TOGGLE;
    toggle.name = "Drive";
    storeMacro(copies, toggle);
    MacroDisplay grid(nullptr);
    grid.useCopies(copies);
    grid.setBounds(0, 0, 800, 300);
    // Editor 9 sits in the second row, second column: 3 + 100 across and 3 + 150 down.
    EXPECT_EQ(grid.editors[9]->getBounds(), juce::Rectangle<int>(103, 153, 94, 144));

    // Changing the number alone does not tell the grid; the call after it makes the editors read
    // the macros of part 3 from the copies.
    copies.selectedPart = 3;
    grid.selectedPartChanged();
    EXPECT_EQ(grid.editors[2]->nameField->getText(), "Drive");
    EXPECT_TRUE(grid.editors[2]->toggle->isVisible());
    // The parameter id on the widget has to move to the new part as well, or the control would
    // still stand for a macro of the old part.
    EXPECT_EQ(klvn::ui::app::shared::macroParamId(3, 2),
              *nxa::jucegui::components::getClapParamId(*grid.editors[2]->toggle));
}
} // namespace
