// The draggable text fields: drag rates by a table, the inline editor's commit, rejection,
// reset and cancel, each applied text as one edit bracket, and the click away.
#include "nxa/jucegui/components/DraggableTextEditableValue.h"
#include "widget_test_support.h"

using namespace widget_test;
using namespace nxa::jucegui::components;

TEST(DraggableValue, ContinuousDragsMoveFromThePressByTheirRate)
{
    struct Case
    {
        float dy;
        int mods;
        float expected;
    };
    for (const auto& c : {Case{-20, 0, 0.4f}, Case{-20, juce::ModifierKeys::shiftModifier, 0.31f},
                          Case{100, 0, 0.f}, Case{-300, 0, 1.f}})
    {
        // Source and field are new for every case, so no movement carries over from the one
        // before.
        TestContinuous s{0.f, 1.f, 0.3f};
        DraggableTextEditableValue f;
        f.setBounds(0, 0, 60, 20);
        f.attachDataSource(&s);
        BracketRecorder b;
        b.watch(f);
        f.mouseDown(mouseAt(f, 30, 10, leftButton(c.mods)));
        // The event carries the press point {30, 10} along with the current one, which lets the
        // drag be measured as an offset.
        f.mouseDrag(mouseAt(f, 30, 10 + c.dy, leftButton(c.mods), 1, {30, 10}));
        f.mouseUp(mouseAt(f, 30, 10 + c.dy, juce::ModifierKeys(c.mods), 1, {30, 10}));
        EXPECT_NEAR(s.value, c.expected, 1e-5f) << c.dy << " " << c.mods;
        // One gesture is one bracket, even when the value runs into an end of the range.
        EXPECT_EQ(b.begins, 1);
        EXPECT_EQ(b.ends, 1);
        EXPECT_FALSE(f.editor->isVisible()) << "a drag does not open the editor";
    }
}

// Whole steps are counted from the press, not from the last event: 9 px give three steps, and
// returning to 4 px leaves one, so 5 ends at 6. Shift needs 30 px a step, which is why 29 px
// change nothing.
TEST(DraggableValue, DiscreteDragsStepEveryThreePixelsAndStopAtTheEnds)
{
    struct Case
    {
        std::vector<float> ys; // positions above the press
        int mods;
        int expected;
    };
    const int shift = juce::ModifierKeys::shiftModifier;
    const Case cases[] = {{{2}, 0, 5},      {{3}, 0, 6},      {{9}, 0, 8},    {{9, 4}, 0, 6},
                          {{30}, shift, 6}, {{29}, shift, 5}, {{300}, 0, 10}, {{-300}, 0, 0}};
    for (const auto& c : cases)
    {
        TestDiscrete s{0, 10, 5};
        DraggableTextEditableDiscreteValue f;
        f.setBounds(0, 0, 60, 20);
        f.attachDataSource(&s);
        // Attaching has to leave wrapping off. With it on, the 300 px drag would run past 10 and
        // start again from 0 instead of stopping.
        EXPECT_FALSE(s.jogWrapsAtEnd);
        f.mouseDown(mouseAt(f, 30, 10, leftButton(c.mods)));
        for (const float y : c.ys)
            f.mouseDrag(mouseAt(f, 30, 10 - y, leftButton(c.mods), 1, {30, 10}));
        // The release is back at the press point, yet the value from the last drag stays: letting
        // go does not count as another movement.
        f.mouseUp(mouseAt(f, 30, 10, juce::ModifierKeys(c.mods), 1, {30, 10}));
        EXPECT_EQ(s.value, c.expected) << c.ys.back() << " " << c.mods;
    }
}

// The argument of commitEditor decides what a rejected text does: true keeps the editor open for
// correction, false closes it. An accepted text closes it after applying.
TEST(DraggableValue, TheEditorAppliesRejectsResetsAndCancelsTypedText)
{
    TestContinuous s{0.f, 1.f, 0.3f};
    DraggableTextEditableValue f;
    f.setBounds(0, 0, 60, 20);
    f.attachDataSource(&s);
    BracketRecorder b;
    b.watch(f);
    f.mouseDown(mouseAt(f, 30, 10, leftButton()));
    f.mouseUp(mouseAt(f, 30, 10, {}));
    ASSERT_TRUE(f.editor->isVisible()) << "a click opens the editor";
    EXPECT_EQ(f.editor->getText(), "0.300000");
    EXPECT_EQ(b.begins, 0) << "a click without a drag edits nothing";

    f.editor->setText("abc");
    f.commitEditor(true);
    EXPECT_TRUE(f.editor->isVisible()) << "a rejected text keeps the editor open";
    EXPECT_FLOAT_EQ(s.value, 0.3f) << "and the value";
    f.editor->setText("0.75");
    f.commitEditor(true);
    EXPECT_FALSE(f.editor->isVisible());
    EXPECT_FLOAT_EQ(s.value, 0.75f);

    f.activateEditor();
    // Empty text is not a parse failure like "abc"; it returns the source to its default, 0.5
    // here.
    f.editor->setText("");
    f.commitEditor(true);
    EXPECT_FLOAT_EQ(s.value, 0.5f) << "an empty text resets the default";
    // Equal counts mean that no edit was left open. The earlier click and the rejected text add
    // nothing that needs closing.
    EXPECT_EQ(b.begins, b.ends);
    EXPECT_GE(b.begins, 2) << "the applied text and the reset are brackets of their own";

    f.activateEditor();
    f.editor->setText("0.1");
    // Cancelling throws the typed 0.1 away, so the 0.5 from the reset must survive.
    f.cancelEditor();
    EXPECT_FLOAT_EQ(s.value, 0.5f);
    f.activateEditor();
    f.editor->setText("zzz");
    f.commitEditor(false); // focus loss: a rejected text is dropped and the editor closes
    EXPECT_FALSE(f.editor->isVisible());
    EXPECT_FLOAT_EQ(s.value, 0.5f);
}

// Both widgets share a parent, so a click on one can be seen as outside the other. The handler is
// called directly with events from each component. Closing this way drops the typed 0.9 and also
// has to take the window-wide listener off again.
TEST(DraggableValue, AClickElsewhereInTheWindowClosesWithoutApplying)
{
    juce::Component window;
    window.setBounds(0, 0, 200, 100);
    TestContinuous s{0.f, 1.f, 0.3f};
    DraggableTextEditableValue f;
    juce::Component other;
    window.addAndMakeVisible(f);
    window.addAndMakeVisible(other);
    f.setBounds(0, 0, 60, 20);
    other.setBounds(100, 0, 60, 20);
    f.attachDataSource(&s);
    f.activateEditor();
    f.editor->setText("0.9");
    f.clickedAway(mouseAt(*f.editor, 5, 5, leftButton()));
    EXPECT_TRUE(f.editor->isVisible()) << "a click inside the field keeps it open";
    f.clickedAway(mouseAt(other, 5, 5, leftButton()));
    EXPECT_FALSE(f.editor->isVisible());
    EXPECT_FALSE(f.clickAwayListenerInstalled);
    EXPECT_FLOAT_EQ(s.value, 0.3f);
}

// A field too narrow for a value and its unit shows the number alone; one too narrow even for
// the number leaves the whole text to the ellipsis.
TEST(DraggableValue, ANarrowFieldDropsTheUnitBeforeShorteningTheText)
{
    const juce::Font f(juce::Font::getDefaultSansSerifFontName(), 13.f, juce::Font::plain);
    // Widths are measured with the very font that is tested, so the cases hold for whichever sans
    // serif font is installed.
    const auto w = [&](const juce::String& s) { return f.getStringWidthFloat(s); };
    const struct
    {
        const char* text;
        // A width exactly equal to the text counts as fitting, both for the whole text and for the
        // bare number in "100.0 %".
        float width;
        const char* shown;
    } cases[] = {
        {"0.49 semitones", w("0.49 semitones"), "0.49 semitones"}, // fits
        {"0.49 semitones", w("0.49 semitones") - 4, "0.49"},
        {"-2.00 semitones", w("-2.00") + 2, "-2.00"},
        {"100.0 %", w("100.0"), "100.0"},
        {"1234567 samples", w("12345"), "1234567 samples"}, // not even the number
        {"Sawtooth", w("Saw"), "Sawtooth"},                 // no unit to drop
    };
    for (const auto& c : cases)
        EXPECT_EQ(valueTextForWidth(f, c.text, c.width), juce::String(c.shown)) << c.text;
}
