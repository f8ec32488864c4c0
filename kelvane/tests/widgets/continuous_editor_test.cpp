// The continuous editor base: one gesture is one edit bracket, the drag, wheel and key rates, and
// what the accessibility interface does.
#include "nxa/jucegui/components/ContinuousParamEditor.h"
#include "nxa/jucegui/components/WheelSteps.h"
#include "test_support/CapturedLog.h"
#include "widget_test_support.h"

using namespace widget_test;
using nxa::jucegui::components::ContinuousParamEditor;
using nxa::jucegui::components::wheelDeltaPerNotch;

namespace
{
// Gives each test a fresh vertical editor on a 0..1 source at 0.5, with a recorder counting the
// edit brackets. The source is declared before the editor, so it is destroyed after it.
struct ContinuousEditorTest : ::testing::Test
{
    void SetUp() override
    {
        editor.setBounds(0, 0, 40, 40);
        editor.attachDataSource(&source);
        brackets.watch(editor);
    }
    TestContinuous source{0.f, 1.f, 0.5f};
    ContinuousParamEditor editor{ContinuousParamEditor::VERTICAL};
    BracketRecorder brackets;
};
} // namespace

TEST_F(ContinuousEditorTest, APressFiveDragsAndAReleaseAreOneBracketWithOneValuePerDrag)
{
    editor.mouseDown(mouseAt(editor, 20, 20, leftButton()));
    for (int i = 1; i <= 5; ++i)
        editor.mouseDrag(mouseAt(editor, 20, 20.f - 3.f * static_cast<float>(i), leftButton()));
    editor.mouseUp(mouseAt(editor, 20, 5, juce::ModifierKeys()));
    EXPECT_EQ(brackets.begins, 1);
    EXPECT_EQ(brackets.ends, 1);
    // The five entries come from the drags alone, since neither the press nor the release sets a
    // value.
    ASSERT_EQ(source.guiSets.size(), 5u);
    // Five steps of 3 pixels make 15 pixels upwards, and at 150 pixels for the full range that
    // adds 0.1, giving 0.6.
    EXPECT_NEAR(source.value, 0.5f + 15.f / 150.f, 1e-5f);
}

TEST_F(ContinuousEditorTest, WheelDoubleClickKeysAndAccessibilitySetsAreEachTheirOwnBracket)
{
    // Five gestures follow: a notch, a double click, two keys and an accessibility set. None has a
    // separate release, so each must open and close its own bracket, which gives the count of 5
    // for both.
    editor.mouseWheelMove(mouseAt(editor, 5, 5, {}), wheel(wheelDeltaPerNotch));
    editor.mouseDoubleClick(mouseAt(editor, 5, 5, leftButton(), 2));
    EXPECT_TRUE(editor.keyPressed(juce::KeyPress(juce::KeyPress::upKey)));
    EXPECT_TRUE(editor.keyPressed(juce::KeyPress(juce::KeyPress::homeKey)));
    auto handler = editor.createAccessibilityHandler();
    ASSERT_NE(handler->getValueInterface(), nullptr);
    handler->getValueInterface()->setValue(0.25);
    EXPECT_EQ(brackets.begins, 5);
    EXPECT_EQ(brackets.ends, 5);
    // The accessibility set came last, so its value is the one that remains.
    EXPECT_FLOAT_EQ(source.value, 0.25f);
}

TEST_F(ContinuousEditorTest, ARightClickAndASetFromTheModelBracketNothing)
{
    int popups = 0;
    editor.onPopupMenu = [&](const juce::ModifierKeys&) { ++popups; };
    editor.mouseDown(mouseAt(editor, 5, 5, rightButton()));
    // The drag and release after a popup press must not be taken for an edit, so they open no
    // bracket and set no value.
    editor.mouseDrag(mouseAt(editor, 5, 0, rightButton()));
    editor.mouseUp(mouseAt(editor, 5, 0, {}));
    // A change from the model moves the value without being recorded as an edit by the user.
    source.setValueFromModel(0.9f);
    EXPECT_EQ(popups, 1);
    EXPECT_EQ(brackets.begins, 0);
    EXPECT_EQ(brackets.ends, 0);
    EXPECT_TRUE(source.guiSets.empty());
}

TEST(ContinuousEditorRates, DragsMoveByTheirRatesAndClampWithoutDeadTravel)
{
    struct Case
    {
        ContinuousParamEditor::Direction direction;
        int width;
        float dx, dy;
        int mods;
        float expected; // change of a 0..1 value
    };
    // An upward pixel is worth 1/150 of the range on a vertical editor. Shift cuts that to a
    // tenth, and so does sideways movement. A horizontal editor 300 wide moves by 1/300 for each
    // pixel, so a drag across its width covers the range.
    const Case cases[] = {
        {ContinuousParamEditor::VERTICAL, 40, 0, -1, 0, 1.f / 150.f},
        {ContinuousParamEditor::VERTICAL, 40, 0, -1, juce::ModifierKeys::shiftModifier,
         1.f / 1500.f},
        {ContinuousParamEditor::VERTICAL, 40, 1, 0, 0, 1.f / 1500.f},
        {ContinuousParamEditor::HORIZONTAL, 300, 1, 0, 0, 1.f / 300.f},
        {ContinuousParamEditor::HORIZONTAL, 6, 1, 0, 0, 1.f / 7.f}, // degenerate width
    };
    for (const auto& c : cases)
    {
        TestContinuous s{0.f, 1.f, 0.5f};
        ContinuousParamEditor e{c.direction};
        e.setBounds(0, 0, c.width, 20);
        e.attachDataSource(&s);
        e.mouseDown(mouseAt(e, 3, 10, leftButton(c.mods)));
        e.mouseDrag(mouseAt(e, 3 + c.dx, 10 + c.dy, leftButton(c.mods)));
        EXPECT_NEAR(s.value - 0.5f, c.expected, 1e-6f) << c.width << " " << c.dx << " " << c.dy;
        EXPECT_TRUE(std::isfinite(s.value));
    }

    TestContinuous s{0.f, 1.f, 0.1f};
    ContinuousParamEditor e{ContinuousParamEditor::VERTICAL};
    e.setBounds(0, 0, 40, 40);
    e.attachDataSource(&s);
    e.mouseDown(mouseAt(e, 5, 20, leftButton()));
    // A hundred pixels down would take 0.1 to about -0.57, which is clamped to 0. The overshoot is
    // dropped: if it were kept, the value would stay at 0 for some 85 pixels of the way back.
    e.mouseDrag(mouseAt(e, 5, 120, leftButton())); // far below the minimum
    EXPECT_FLOAT_EQ(s.value, 0.f);
    e.mouseDrag(mouseAt(e, 5, 119, leftButton())); // one pixel back up moves at once
    EXPECT_NEAR(s.value, 1.f / 150.f, 1e-6f);
}

TEST(ContinuousEditorRates, WheelAndKeyStepsFollowTheirTable)
{
    struct Case
    {
        const char* what;
        float start;
        std::function<void(ContinuousParamEditor&)> act;
        float expected;
    };
    // The source's quantised step is 0.1, so Ctrl with a downward notch takes 0.5 to 0.4. Ctrl+Up
    // from 0.33 first reaches 0.43 and then snaps to the nearest step. Plain Up adds 1/40, or
    // 0.025, and Shift+Down takes off 1/400, or 0.0025.
    const Case cases[] = {
        {"one X11 notch is 1/64 of the range", 0.5f,
         [](auto& e) { e.mouseWheelMove(mouseAt(e, 1, 1, {}), wheel(wheelDeltaPerNotch)); },
         0.5f + 1.f / 64.f},
        {"Ctrl and a notch is one quantised step", 0.5f,
         [](auto& e)
         {
             e.mouseWheelMove(mouseAt(e, 1, 1, juce::ModifierKeys::ctrlModifier),
                              wheel(-wheelDeltaPerNotch));
         },
         0.4f},
        {"a wheel delta below 0.0001 does nothing", 0.5f,
         [](auto& e) { e.mouseWheelMove(mouseAt(e, 1, 1, {}), wheel(0.00005f)); }, 0.5f},
        {"Ctrl+Up on 0.33 quantises 0.43 to 0.4", 0.33f,
         [](auto& e) {
             e.keyPressed(
                 juce::KeyPress(juce::KeyPress::upKey, juce::ModifierKeys::ctrlModifier, 0));
         },
         0.4f},
        {"Up is a fortieth of the range", 0.5f,
         [](auto& e) { e.keyPressed(juce::KeyPress(juce::KeyPress::upKey)); }, 0.525f},
        {"Shift+Down is a four-hundredth", 0.5f,
         [](auto& e) {
             e.keyPressed(
                 juce::KeyPress(juce::KeyPress::downKey, juce::ModifierKeys::shiftModifier, 0));
         },
         0.4975f},
        {"End is the minimum", 0.5f,
         [](auto& e) { e.keyPressed(juce::KeyPress(juce::KeyPress::endKey)); }, 0.f},
        {"Delete is the default", 0.9f,
         [](auto& e) { e.keyPressed(juce::KeyPress(juce::KeyPress::deleteKey)); }, 0.5f},
    };
    for (const auto& c : cases)
    {
        // Each case gets its own source and editor, so no value or wheel state carries over from
        // the one before.
        TestContinuous s{0.f, 1.f, c.start};
        ContinuousParamEditor e{ContinuousParamEditor::VERTICAL};
        e.setBounds(0, 0, 40, 40);
        e.attachDataSource(&s);
        c.act(e);
        EXPECT_NEAR(s.value, c.expected, 1e-5f) << c.what;
    }
}

TEST(ContinuousEditorRates, InvertedWheelFlipsTheDirection)
{
    TestContinuous s{0.f, 1.f, 0.5f};
    ContinuousParamEditor e{ContinuousParamEditor::VERTICAL};
    e.attachDataSource(&s);
    // The flag is shared by the whole program, so it is put back right after the event, before
    // later tests can see it.
    nxa::jucegui::components::invertScrollWheel = true;
    e.mouseWheelMove(mouseAt(e, 1, 1, {}), wheel(wheelDeltaPerNotch));
    nxa::jucegui::components::invertScrollWheel = false;
    EXPECT_NEAR(s.value, 0.5f - 1.f / 64.f, 1e-6f);
}

TEST(ContinuousEditorSource, TypedTextThatIsNotANumberKeepsTheValue)
{
    TestContinuous s{0.f, 1.f, 0.7f};
    ContinuousParamEditor e{ContinuousParamEditor::VERTICAL};
    e.attachDataSource(&s);
    auto handler = e.createAccessibilityHandler();
    // Text that is not a number must not be read as 0, which would silently move the value to the
    // minimum. The numeric text that follows shows that the same path does set values.
    handler->getValueInterface()->setValueAsString("loud");
    EXPECT_FLOAT_EQ(s.value, 0.7f);
    handler->getValueInterface()->setValueAsString("0.25");
    EXPECT_FLOAT_EQ(s.value, 0.25f);
}

TEST(ContinuousEditorSource, ASourceDestroyedFirstLeavesTheEditorInert)
{
    ContinuousParamEditor e{ContinuousParamEditor::VERTICAL};
    BracketRecorder b;
    b.watch(e);
    {
        // The source dies at the end of this block while the editor still exists, and nothing
        // detaches it by hand. The editor must have dropped its pointer by then, or the calls
        // below would use a dead object.
        TestContinuous s{0.f, 1.f, 0.5f};
        e.attachDataSource(&s);
    }
    EXPECT_EQ(e.continuous(), nullptr);
    e.mouseDown(mouseAt(e, 1, 1, leftButton()));
    e.mouseUp(mouseAt(e, 1, 1, {}));
    // With no source there is nothing to step, so the key is left unconsumed, and the press above
    // opened no bracket.
    EXPECT_FALSE(e.keyPressed(juce::KeyPress(juce::KeyPress::upKey)));
    EXPECT_EQ(b.begins, 0);
    // The value interface is still created without a source and answers with a fixed text instead
    // of a number.
    EXPECT_EQ(e.createAccessibilityHandler()->getValueInterface()->getCurrentValueAsString(),
              "null");
}

TEST(ContinuousEditorSource, PlainReturnIsNotConsumedAndTheBasePaintsRed)
{
    TestContinuous s{0.f, 1.f, 0.5f};
    ContinuousParamEditor e{ContinuousParamEditor::VERTICAL};
    e.setBounds(0, 0, 10, 10);
    e.attachDataSource(&s);
    instruments::test::startLogCapture();
    // Return is logged but not consumed, so a parent component can still act on it.
    EXPECT_FALSE(e.keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    EXPECT_NE(instruments::test::endLogCapture().find(" Unused Accessible Action"),
              std::string::npos);
    // The base class has no drawing of its own to show, so all 10 by 10 pixels are opaque red.
    EXPECT_EQ(countOpaqueRed(paintToImage(e)), 100);
}
