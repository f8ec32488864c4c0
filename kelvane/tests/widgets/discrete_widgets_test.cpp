// The discrete editors: the multi-switch's cells and paint, the toggle and radio group, the wheel
// and keys of the base, and the value menu.
#include "nxa/jucegui/components/MultiSwitch.h"
#include "nxa/jucegui/components/ToggleButton.h"
#include "nxa/jucegui/components/WheelSteps.h"
#include "test_support/CapturedLog.h"
#include "widget_test_support.h"

using namespace widget_test;
using namespace nxa::jucegui::components;

// A press or drag maps the pointer to a cell and writes that cell's value, and a pointer past
// either end counts as the nearest end cell. A bracket surrounds each change of value, not each
// mouse gesture, so one drag can produce several.
TEST(MultiSwitch, ClicksAndDragsSelectTheCellUnderThePointerWithinTheRange)
{
    // The three numbers are minimum, maximum and starting value. The range 2 to 5 gives four cells
    // of about 50 px, so x = 120 falls in the third and selects 2 + 2 = 4.
    TestDiscrete s{2, 5, 2};
    MultiSwitch sw{MultiSwitch::HORIZONTAL};
    sw.setBounds(0, 0, 200, 20);
    sw.attachDataSource(&s);
    BracketRecorder b;
    b.watch(sw);
    sw.mouseDown(mouseAt(sw, 120, 10, leftButton())); // third of four cells
    EXPECT_EQ(s.value, 4);
    sw.mouseUp(mouseAt(sw, 120, 10, {}));
    sw.mouseDown(mouseAt(sw, 10, 10, leftButton()));
    // x = 250 is past the 200 px width and clamps to the maximum 5; x = -30 in the next drag
    // clamps to the minimum 2. Without the clamp these positions would give cells outside the
    // range.
    sw.mouseDrag(mouseAt(sw, 250, 10, leftButton()));
    sw.mouseDrag(mouseAt(sw, -30, 10, leftButton()));
    EXPECT_EQ(s.guiSets, (std::vector<int>{4, 2, 5, 2}));
    // Four writes, four brackets: one press at 120, then one press and two drags in the second
    // gesture. Begins and ends must match, or a listener would be left inside an open edit.
    EXPECT_EQ(b.begins, 4);
    EXPECT_EQ(b.ends, 4);
    sw.mouseDown(mouseAt(sw, 10, 10, leftButton())); // the selected cell: nothing
    EXPECT_EQ(b.begins, 4);
}

// The drag handler has to remember that the press was a right one. Value 1 sits in a middle cell
// while y = 70 and y = 5 lie in the two end cells, so a selection made by either event would show
// up in the recorded writes.
TEST(MultiSwitch, ARightPressOpensThePopupAndItsDragChangesNothing)
{
    TestDiscrete s{0, 3, 1};
    MultiSwitch sw{MultiSwitch::VERTICAL};
    sw.setBounds(0, 0, 20, 80);
    sw.attachDataSource(&s);
    int popups = 0;
    sw.onPopupMenu = [&](const juce::ModifierKeys&) { ++popups; };
    sw.mouseDown(mouseAt(sw, 10, 70, rightButton()));
    sw.mouseDrag(mouseAt(sw, 10, 5, rightButton()));
    EXPECT_EQ(popups, 1);
    EXPECT_TRUE(s.guiSets.empty());
}

// Where no cell can be computed the lookup answers -1, and a press has to treat that as no
// selection instead of adding it to the minimum. Both an inverted range and a zero size lead
// there.
TEST(MultiSwitch, DegenerateRangesNeitherCrashNorSelect)
{
    TestDiscrete empty{3, 1, 3}; // maximum below the minimum
    MultiSwitch sw{MultiSwitch::HORIZONTAL};
    sw.setBounds(0, 0, 100, 20);
    sw.attachDataSource(&empty);
    EXPECT_EQ(sw.cellAt(50), -1);
    sw.mouseDown(mouseAt(sw, 50, 10, leftButton()));
    EXPECT_TRUE(empty.guiSets.empty());
    // A component has empty bounds until setBounds is called, so here the range is good and only
    // the width is missing.
    MultiSwitch unsized{MultiSwitch::HORIZONTAL};
    TestDiscrete s{0, 3, 0};
    unsized.attachDataSource(&s);
    EXPECT_EQ(unsized.cellAt(5), -1); // zero width
}

// Each cell takes its colour from its state: plain, selected or hovered. The style sheet gives the
// properties distinct colours, so a probed pixel tells which property was used.
TEST(MultiSwitch, PaintsEachCellInItsProperty)
{
    TestDiscrete s{0, 3, 1};
    MultiSwitch sw{MultiSwitch::HORIZONTAL};
    // The extra 2 px are a 1 px margin on each side: 200 px remain for four cells of 50. Hence x =
    // 25 probes value 0, x = 75 value 1 and x = 175 value 3.
    sw.setBounds(0, 0, 202, 22);
    sw.setStyle(perPropertySheet());
    sw.attachDataSource(&s);
    // x = 160 lies in the fourth cell, which starts at 151, so the hover belongs to value 3 while
    // value 1 stays selected.
    sw.mouseEnter(mouseAt(sw, 160, 3, {}));
    const auto img = paintToImage(sw);
    // Cells are 50 px from x = 1; probe each near its top, away from the text.
    EXPECT_TRUE(sameColour(img.getPixelAt(25, 4), PerPropertySheet::colourOf("background")));
    EXPECT_TRUE(sameColour(img.getPixelAt(75, 4), PerPropertySheet::colourOf("valuebg")));
    EXPECT_TRUE(sameColour(img.getPixelAt(175, 4), PerPropertySheet::colourOf("unselected.hover")));
    EXPECT_TRUE(regionHas(img, {51, 2, 50, 18}, PerPropertySheet::colourOf("value"), 40));
    EXPECT_TRUE(regionHas(img, {1, 2, 50, 18}, PerPropertySheet::colourOf("labelcolor"), 40));
    // Solid red is the fill the switch shows when it has no cells to offer, so none of it may
    // appear in a normal paint.
    EXPECT_EQ(countOpaqueRed(img), 0);

    sw.setEnabled(false);
    // No mouse exit was sent, so the pointer still counts as over the fourth cell; being disabled
    // must override the hover colour.
    const auto disabled = paintToImage(sw);
    EXPECT_TRUE(sameColour(disabled.getPixelAt(175, 4), PerPropertySheet::colourOf("background")));
}

// The sheets tint the selected cell with a translucent "valuebg" of the "value" colour its
// label is drawn in: the tint stays translucent, so the label reads on it.
TEST(MultiSwitch, TheSelectedCellKeepsItsTranslucentTintSoItsLabelReads)
{
    // Only the two properties that matter are replaced, and every other lookup goes to the base
    // sheet, so the background stays the one the expected blend is computed from.
    struct TintedSheet : PerPropertySheet
    {
        std::optional<style::Colour> findColour(const std::string& c,
                                                const std::string& property) const override
        {
            // The colour equals the one returned for "value" except for its alpha, 0x14 or 20 of
            // 255. Painted opaque, it would hide a label drawn in that same colour.
            if (property == "valuebg")
                return style::Colour::fromARGB(0x14D09030);
            if (property == "value")
                return style::Colour::fromARGB(0xFFD09030);
            return PerPropertySheet::findColour(c, property);
        }
    };
    TestDiscrete s{0, 2, 0};
    MultiSwitch sw{MultiSwitch::HORIZONTAL};
    // Less the margins, 90 px hold three cells of 30 px. Cell 0 covers x = 1 to 30, so the probe
    // at (4, 4) hits its corner, clear of the centred label.
    sw.setBounds(0, 0, 92, 22);
    sw.setStyle(std::make_shared<TintedSheet>());
    sw.attachDataSource(&s);
    const auto img = paintToImage(sw);
    const auto ground = PerPropertySheet::colourOf("background");
    const auto tint = img.getPixelAt(4, 4); // the selected cell, away from its label
    // The expected pixel is the tint laid over the background at 20/255, about 8 percent. An
    // opaque fill or a missing one would both differ from it.
    EXPECT_TRUE(sameColour(tint, ground.overlaidWith(juce::Colour(0x14D09030))))
        << tint.toDisplayString(true);
    EXPECT_TRUE(regionHas(img, {1, 2, 30, 18}, juce::Colour(0xFFD09030), 40))
        << "the label is drawn in \"value\" on the tint";

    sw.setEnabled(false); // disabled: both at half alpha, as the sheet's alpha is replaced
    const auto off = paintToImage(sw).getPixelAt(4, 4);
    // The alpha becomes 0x80 whatever the sheet gave. Halving the sheet's 0x14 instead would yield
    // 0x0A, a much fainter tint, so this blend tells replacing from multiplying.
    EXPECT_TRUE(sameColour(off, ground.overlaidWith(juce::Colour(0x80D09030))))
        << off.toDisplayString(true);
}

// The 20 by 10 px bounds hold 200 pixels, so the count demands that the whole area be red, with no
// cell or text over it.
TEST(MultiSwitch, WithoutASourceOrWithOneValueItPaintsRed)
{
    MultiSwitch sw{MultiSwitch::HORIZONTAL};
    sw.setBounds(0, 0, 20, 10);
    sw.setStyle(perPropertySheet());
    EXPECT_EQ(countOpaqueRed(paintToImage(sw)), 200);
    // Minimum and maximum are equal, which leaves a single value and nothing to choose between; it
    // is handled like a missing source.
    TestDiscrete one{0, 0, 0};
    sw.attachDataSource(&one);
    EXPECT_EQ(countOpaqueRed(paintToImage(sw)), 200);
}

// Wheel travel is collected until it amounts to a whole notch, and only then does the value step.
// Smooth-scrolling devices send many small deltas, which would otherwise be lost or each count as
// a step.
TEST(DiscreteEditor, WheelNotchesAccumulateAndEachStepIsABracket)
{
    struct Case
    {
        // Deltas are sent one after another to the same editor, so what is left from one event
        // carries into the next.
        std::vector<float> deltas;
        bool wheelUpIncreases;
        int start, expected, brackets;
    };
    // The table is written in fractions of the notch constant, so it holds whatever that constant
    // is. The 0.99995 entry needs a small tolerance in the comparison, since a strict test for a
    // full notch would miss it.
    const float notch = wheelDeltaPerNotch;
    const Case cases[] = {
        {{notch}, false, 3, 2, 1},                 // one notch up: previous value
        {{notch}, true, 3, 4, 1},                  // unless up increases
        {{notch / 2, notch / 2}, false, 3, 2, 1},  // two halves make one step
        {{notch / 2, -notch / 2}, false, 3, 3, 0}, // a reversal drops the half
        {{notch * 0.99995f}, false, 3, 2, 1},      // a notch that rounds short still counts
        {{notch}, false, 0, 5, 1},                 // wraps at the minimum
    };
    for (const auto& c : cases)
    {
        TestDiscrete s{0, 5, c.start};
        MultiSwitch e;
        e.attachDataSource(&s);
        e.wheelUpIncreases = c.wheelUpIncreases;
        BracketRecorder b;
        b.watch(e);
        int wheelCalls = 0;
        // This callback reports wheel events, not steps. Two half notches give two calls but one
        // bracket, and the reversed pair gives two calls and no bracket at all.
        e.onWheelEditOccurred = [&] { ++wheelCalls; };
        for (const float d : c.deltas)
            e.mouseWheelMove(mouseAt(e, 1, 1, {}), wheel(d));
        EXPECT_EQ(s.value, c.expected);
        EXPECT_EQ(b.begins, c.brackets);
        EXPECT_EQ(wheelCalls, static_cast<int>(c.deltas.size()));
    }
}

// Every row starts from value 2 in the range 0 to 5, so Up gives 3, Down 1 and Home the maximum 5.
// End and Delete both land on 0 for this source.
TEST(DiscreteEditor, KeysFollowTheirTableAndThePopupKeyIsShiftF10OrMenu)
{
    struct Case
    {
        juce::KeyPress key;
        // A key that is not consumed travels on to the parent component, so the editor must return
        // false for keys it has no use for, such as F10 without Shift. Shift+Return is consumed
        // though it neither edits nor opens the popup.
        bool consumed;
        int expected;
        int popups;
    };
    const Case cases[] = {
        {juce::KeyPress(juce::KeyPress::upKey), true, 3, 0},
        {juce::KeyPress(juce::KeyPress::downKey), true, 1, 0},
        {juce::KeyPress(juce::KeyPress::homeKey), true, 5, 0},
        {juce::KeyPress(juce::KeyPress::endKey), true, 0, 0},
        {juce::KeyPress(juce::KeyPress::deleteKey), true, 0, 0},
        {juce::KeyPress(juce::KeyPress::F10Key, juce::ModifierKeys::shiftModifier, 0), true, 2, 1},
        {juce::KeyPress(nxa::jucegui::accessibility::menuKeyCode), true, 2, 1},
        {juce::KeyPress(']'), false, 2, 0}, // X11's code 93 is a bracket, not the menu key
        {juce::KeyPress(juce::KeyPress::F10Key), false, 2, 0},
        {juce::KeyPress(juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0), true, 2,
         0},
    };
    for (const auto& c : cases)
    {
        TestDiscrete s{0, 5, 2};
        MultiSwitch e;
        e.attachDataSource(&s);
        int popups = 0;
        e.onPopupMenu = [&](const juce::ModifierKeys&) { ++popups; };
        // The capture encloses just the key press, so whatever the handler logs stays out of the
        // test output.
        instruments::test::startLogCapture();
        EXPECT_EQ(e.keyPressed(c.key), c.consumed) << c.key.getTextDescription();
        instruments::test::endLogCapture();
        EXPECT_EQ(s.value, c.expected) << c.key.getTextDescription();
        EXPECT_EQ(popups, c.popups) << c.key.getTextDescription();
    }
}

// The wrap flag belongs to the source, not to the editor, so it governs anyone who jogs that
// source. Wrapping takes 5 + 1 to 0 and 0 - 1 to 5; clamping turns 4 + 3 into 5. Inside the range
// the flag makes no difference: 2 + 2 is 4.
TEST(DiscreteEditor, DiscreteJogWrapsOrClamps)
{
    struct Case
    {
        bool wraps;
        int start, step, expected;
    };
    const Case cases[] = {{true, 5, 1, 0},   {true, 0, -1, 5}, {false, 5, 1, 5},
                          {false, 0, -1, 0}, {true, 2, 2, 4},  {false, 4, 3, 5}};
    for (const auto& c : cases)
    {
        TestDiscrete s{0, 5, c.start};
        s.setJogWrapsAtEnd(c.wraps);
        s.jog(c.step);
        EXPECT_EQ(s.value, c.expected) << c.wraps << " " << c.start << " " << c.step;
    }
}

// Each row is flattened to text, "#" for a section header, "-" for a separator and a trailing "*"
// for a tick, so a single comparison covers order, labels and ticks.
TEST(DiscreteMenu, TheLinearMenuListsEveryValueWithTheCurrentOneTicked)
{
    TestDiscrete s{0, 3, 2};
    MultiSwitch target;
    target.attachDataSource(&s);
    DiscreteParamMenuBuilder builder;
    builder.source = &s;
    auto menu = builder.buildMenu(&target);
    std::vector<std::string> rows;
    juce::PopupMenu::MenuItemIterator it(menu);
    while (it.next())
    {
        const auto& item = it.getItem();
        rows.push_back((item.isSectionHeader ? "#"
                        : item.isSeparator   ? "-"
                                             : "") +
                       item.text.toStdString() + (item.isTicked ? "*" : ""));
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"#Test Discrete", "-", "v0", "v1", "v2*", "v3"}));

    // Without a source the builder still returns a menu with one explanatory item, so a caller
    // never shows an empty popup. The null target has to be accepted too.
    DiscreteParamMenuBuilder none;
    auto empty = none.buildMenu(nullptr);
    juce::PopupMenu::MenuItemIterator e(empty);
    ASSERT_TRUE(e.next());
    EXPECT_EQ(e.getItem().text, "ERROR: No discrete data");
    EXPECT_FALSE(e.next());
}

// Menu items can outlive the state they were built from, since a popup may stay open while a patch
// changes. Each action therefore has to check its target and the target's source at the moment it
// runs.
TEST(DiscreteMenu, AnItemIsOneBracketAndDoesNothingOnceItsSourceOrTargetIsGone)
{
    TestDiscrete s{0, 3, 0};
    TestDiscrete other{0, 3, 0};
    auto target = std::make_unique<MultiSwitch>();
    target->attachDataSource(&s);
    BracketRecorder b;
    b.watch(*target);
    DiscreteParamMenuBuilder builder;
    builder.source = &s;
    auto menu = builder.buildMenu(target.get());
    // Finds a row by its text and hands back a copy of its action. An unknown text gives an empty
    // function, and calling that throws, so a missing row fails the test instead of passing
    // unnoticed.
    auto actionFor = [&](const char* text)
    {
        juce::PopupMenu::MenuItemIterator it(menu);
        while (it.next())
            if (it.getItem().text == text)
                return it.getItem().action;
        return std::function<void()>();
    };
    actionFor("v3")();
    EXPECT_EQ(s.value, 3);
    EXPECT_EQ(b.begins, 1);
    // The target now edits another source. Running the old item must write neither to s, which is
    // no longer attached, nor to other, which the item was not made for.
    target->attachDataSource(&other); // the item was built for s
    actionFor("v1")();
    EXPECT_EQ(s.value, 3);
    EXPECT_EQ(other.value, 0);
    // The menu still holds actions made for the deleted widget. An action that kept a plain
    // pointer to it would read freed memory in the next call.
    target.reset();
    actionFor("v2")();
    EXPECT_EQ(s.value, 3);
}

// An entry with an empty group name becomes a top-level item, and entries that share a name are
// gathered in one submenu at the place where the group first appears.
TEST(DiscreteMenu, GroupListsFormSubmenusInOrderAndJogInListOrder)
{
    TestDiscrete s{0, 4, 2};
    DiscreteParamMenuBuilder builder;
    builder.mode = DiscreteParamMenuBuilder::GROUP_LIST;
    builder.source = &s;
    builder.groupList = {{0, ""}, {1, "A"}, {2, "A"}, {3, "B"}, {4, ""}};
    auto menu = builder.buildMenu(nullptr);
    std::vector<std::string> rows;
    juce::PopupMenu::MenuItemIterator it(menu);
    while (it.next())
    {
        const auto& item = it.getItem();
        if (item.isSectionHeader || item.isSeparator)
            continue;
        // A submenu's own row is ticked when it contains the current value, so value 2 ticks both
        // "A" and "v2" and can be found without opening every submenu.
        std::string row = item.text.toStdString() + (item.isTicked ? "*" : "");
        if (item.subMenu)
        {
            row += "[";
            juce::PopupMenu::MenuItemIterator sub(*item.subMenu);
            while (sub.next())
                row += sub.getItem().text.toStdString() + (sub.getItem().isTicked ? "*" : "") + " ";
            row += "]";
        }
        rows.push_back(row);
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"v0", "A*[v1 v2* ]", "B[v3 ]", "v4"}));

    // Steps go along the list and wrap at its ends: past the last entry 4 comes 0, and before 0
    // comes 4. Group borders do not stop a step, as 3 back to 2 goes from B to A. A direction of 0
    // returns the current value.
    struct Jog
    {
        int current, direction, expected;
    };
    for (const auto& j : {Jog{4, 1, 0}, Jog{0, -1, 4}, Jog{1, 1, 2}, Jog{3, -1, 2}, Jog{2, 0, 2}})
    {
        s.value = j.current;
        EXPECT_EQ(builder.jog(j.current, j.direction), j.expected) << j.current << j.direction;
    }
    builder.mode = DiscreteParamMenuBuilder::LINEAR;
    EXPECT_EQ(builder.jog(4, 1), 0);
    EXPECT_EQ(builder.jog(0, -1), 4);
}

// The flip happens on release, and the press alone decides that it will, so the release position
// does not matter. Starting from 2, the first click gives 0 and the second gives 1, each in its
// own bracket.
TEST(ToggleButton, ReleaseFlipsTheValueInsideOneBracket)
{
    TestDiscrete s{0, 2, 2};
    ToggleButton t;
    t.setBounds(0, 0, 30, 20);
    t.attachDataSource(&s);
    BracketRecorder b;
    b.watch(t);
    t.mouseDown(mouseAt(t, 5, 5, leftButton()));
    t.mouseUp(mouseAt(t, 300, 300, {})); // released far outside
    EXPECT_EQ(s.value, 0);
    t.mouseDown(mouseAt(t, 5, 5, leftButton()));
    t.mouseUp(mouseAt(t, 5, 5, {}));
    EXPECT_EQ(s.value, 1);
    EXPECT_EQ(b.begins, 2);
    EXPECT_EQ(b.ends, 2);
    EXPECT_TRUE(t.keyPressed(juce::KeyPress(juce::KeyPress::deleteKey)));
    EXPECT_EQ(s.value, 0);
    // The base editor in the key table above consumes Shift+Return; the toggle must let it
    // through.
    EXPECT_FALSE(t.keyPressed(
        juce::KeyPress(juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0)));
}

// The centre pixel tells the states apart: empty when off, the hover label colour when hovered,
// the value colour when on. The region check proves that the ring itself is drawn in the off
// state.
TEST(ToggleButton, GlyphModeShowsRingDotAndValueColour)
{
    TestDiscrete s{0, 1, 0};
    ToggleButton t;
    t.drawMode = ToggleButton::GLYPH;
    t.setBounds(0, 0, 20, 20);
    t.setStyle(perPropertySheet());
    t.attachDataSource(&s);
    const auto label = PerPropertySheet::colourOf("labelcolor");
    auto off = paintToImage(t);
    EXPECT_FALSE(sameColour(off.getPixelAt(10, 10), label)) << "off: a hollow ring";
    EXPECT_TRUE(regionHas(off, {0, 0, 20, 20}, label, 40));
    t.isHovered = true;
    auto hovered = paintToImage(t);
    EXPECT_TRUE(
        sameColour(hovered.getPixelAt(10, 10), PerPropertySheet::colourOf("labelcolor.hover")));
    // Hover is cleared before the value is switched on, so the last image shows the plain on
    // colour and not a hover variant.
    t.isHovered = false;
    s.value = 1;
    auto on = paintToImage(t);
    EXPECT_TRUE(sameColour(on.getPixelAt(10, 10), PerPropertySheet::colourOf("value")));
}

// Every button has a source of its own that reads 1 while the group's source holds that button's
// value and 0 otherwise. With value 2 in the range 1 to 3, button 1 is the lit one.
TEST(RadioGroup, OneButtonPerValueLaidOutEvenly)
{
    TestDiscrete s{1, 3, 2};
    ToggleButtonRadioGroup group;
    group.setBounds(0, 0, 100, 20);
    group.setSource(&s);
    // setBounds ran before any button existed, so the layout is run again. Two gaps of 2 px leave
    // 96 of 100 px, or 32 px per button, at x = 0, 34 and 68.
    group.resized();
    ASSERT_EQ(group.buttons.size(), 3u);
    EXPECT_EQ(group.buttons[0]->label, "v1");
    EXPECT_EQ(group.buttons[1]->source->getValue(), 1);
    EXPECT_EQ(group.buttons[0]->getBounds(), juce::Rectangle<int>(0, 0, 32, 20));
    EXPECT_EQ(group.buttons[1]->getX(), 34);
    EXPECT_EQ(group.buttons[2]->getX(), 68);

    auto* middle = group.buttons[1].get();
    middle->mouseDown(mouseAt(*middle, 3, 3, leftButton()));
    middle->mouseUp(mouseAt(*middle, 3, 3, {}));
    EXPECT_EQ(s.value, 2); // a radio button cannot switch itself off
    auto* first = group.buttons[0].get();
    first->mouseDown(mouseAt(*first, 3, 3, leftButton()));
    first->mouseUp(mouseAt(*first, 3, 3, {}));
    EXPECT_EQ(s.value, 1);
    // Rebuilding the buttons on a mere value change would destroy the button whose mouseUp is
    // still running.
    EXPECT_EQ(group.buttons[0].get(), first) << "same range: the buttons stay";

    // A changed range does rebuild the row, once the source announces it. The pointers taken above
    // must not be used after this.
    s.hi = 4;
    s.notifyDataChanged();
    EXPECT_EQ(group.buttons.size(), 4u);
}

// One notch up asks for the previous value. At the minimum 0 a wrapping source would jump to 2,
// whereas the group stays at 0. The event goes to a button, yet it is the group's source that
// moves.
TEST(RadioGroup, TheWheelClampsAndTheButtonsForwardIt)
{
    TestDiscrete s{0, 2, 0};
    ToggleButtonRadioGroup group;
    group.setBounds(0, 0, 90, 20);
    group.setSource(&s);
    auto* b = group.buttons[1].get();
    b->mouseWheelMove(mouseAt(*b, 3, 3, {}), wheel(wheelDeltaPerNotch));
    EXPECT_EQ(s.value, 0);
    b->mouseWheelMove(mouseAt(*b, 3, 3, {}), wheel(-wheelDeltaPerNotch));
    EXPECT_EQ(s.value, 1);
}

TEST(RadioGroup, AVanishingSourceDropsTheButtons)
{
    ToggleButtonRadioGroup group;
    {
        // Declared inside the block, the source dies before the group. The group has to hear of
        // that and drop its pointer and its buttons, whose sources depend on the lost one.
        TestDiscrete s{0, 2, 0};
        group.setSource(&s);
        EXPECT_EQ(group.buttons.size(), 3u);
    }
    EXPECT_EQ(group.data, nullptr);
    EXPECT_TRUE(group.buttons.empty());
}
