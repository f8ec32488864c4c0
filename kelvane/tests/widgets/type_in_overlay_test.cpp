// The type-in overlay: where it opens inside the enclosing panel, what Return, rejected text,
// Escape and the loss of focus do to the value and the brackets, and what it paints.
#include "nxa/jucegui/components/ContinuousParamEditor.h"
#include "nxa/jucegui/components/NamedPanel.h"
#include "nxa/jucegui/components/TypeInOverlay.h"
#include "test_support/CapturedLog.h"
#include "widget_test_support.h"

using namespace widget_test;
using namespace nxa::jucegui::components;

namespace
{
struct RejectingSource : TestContinuous
{
    using TestContinuous::TestContinuous;
    // The text "no" is refused here before the base sees it, which gives the tests one text that
    // fails whatever the base would parse; all other text is left to the base.
    bool tryToSetValueAsString(const std::string& s) override
    {
        return s != "no" && TestContinuous::tryToSetValueAsString(s);
    }
};

struct TypeInTest : ::testing::Test
{
    void SetUp() override
    {
        panel.setBounds(0, 0, 200, 210);
        panel.addAndMakeVisible(editor);
        editor.setBounds(20, 30, 40, 40);
        editor.attachDataSource(&source);
        nxa::jucegui::style::installStyle(panel, perPropertySheet());
        brackets.watch(editor);
    }
    // Dismissing an overlay only posts a message, so the queue is emptied here, while the panel
    // and the editor are still alive.
    void TearDown() override { drainMessages(); }

    // Valid only while an overlay is open: typeIn is null before showTypeIn and again once a
    // posted dismissal has run.
    juce::TextEditor& field() { return *editor.typeIn->textEditor; }
    // Calls the Return callback directly instead of sending a key event, so the effects on the
    // value and the brackets are complete on return; the closing needs drainMessages afterwards.
    void typeAndReturn(const juce::String& text)
    {
        field().setText(text);
        editor.typeIn->textEditorReturnKeyPressed(field());
    }

    NamedPanel panel{"Panel"};
    ContinuousParamEditor editor{ContinuousParamEditor::VERTICAL};
    RejectingSource source{0.f, 1.f, 0.25f};
    BracketRecorder brackets;
};
} // namespace

TEST_F(TypeInTest, OpensInsideTheNearestPanelAtTheSumOfThePositionsAndInsideItsEdges)
{
    struct Case
    {
        int x, y;
        juce::Point<int> expected;
    };
    // The overlay is 90 by 42 and stays 2 pixels inside the right and bottom edges: x = 150
    // becomes 200 - 90 - 2 = 108, and y = 190 becomes 210 - 42 - 2 = 166. The left edge does not
    // limit it, so x = -5 stays.
    for (const auto& c : {Case{150, 10, {108, 10}}, Case{10, 190, {10, 166}},
                          Case{20, 30, {20, 30}}, Case{-5, 20, {-5, 20}}})
    {
        editor.setTopLeftPosition(c.x, c.y);
        editor.showTypeIn();
        ASSERT_NE(editor.typeIn, nullptr);
        EXPECT_EQ(editor.typeIn->getParentComponent(), &panel);
        EXPECT_EQ(editor.typeIn->getBounds(),
                  juce::Rectangle<int>(c.expected.x, c.expected.y, 90, 42))
            << c.x << "," << c.y;
    }
    EXPECT_EQ(panel.getIndexOfChildComponent(editor.typeIn.get()),
              panel.getNumChildComponents() - 1)
        << "the overlay lies on top of its siblings";

    // Two levels of plain components between the panel and the editor add their positions.
    juce::Component outer, inner;
    panel.addAndMakeVisible(outer);
    outer.setBounds(10, 20, 150, 150);
    outer.addAndMakeVisible(inner);
    inner.setBounds(5, 6, 100, 100);
    // A component has one parent, so this also takes the editor out of the panel; the search for a
    // panel must now climb through inner and outer.
    inner.addAndMakeVisible(editor);
    editor.setTopLeftPosition(7, 8);
    editor.showTypeIn();
    ASSERT_NE(editor.typeIn, nullptr);
    // 10 + 5 + 7 = 22 and 20 + 6 + 8 = 34; the right end at 22 + 90 = 112 is well inside the 200
    // pixels, so no edge moves it.
    EXPECT_EQ(editor.typeIn->getPosition(), juce::Point<int>(22, 34));
    EXPECT_EQ(editor.typeIn->textEditor->getBounds(), juce::Rectangle<int>(2, 20, 86, 20));
}

TEST_F(TypeInTest, WithoutAPanelShiftReturnOpensNothingButIsConsumed)
{
    juce::Component bare;
    bare.addAndMakeVisible(editor);
    // Returning true stops JUCE from offering the key to the parent components, even though
    // nothing opened.
    EXPECT_TRUE(editor.keyPressed(
        juce::KeyPress(juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ(editor.typeIn, nullptr);
}

TEST_F(TypeInTest, ShiftReturnShowsTheValueTextAllSelected)
{
    ASSERT_TRUE(editor.keyPressed(
        juce::KeyPress(juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0)));
    ASSERT_NE(editor.typeIn, nullptr);
    EXPECT_EQ(field().getText().toStdString(), source.getValueAsString());
    EXPECT_EQ(field().getHighlightedRegion().getLength(), field().getTotalNumChars());
    EXPECT_EQ(brackets.begins, 0) << "opening edits nothing";
}

TEST_F(TypeInTest, ReturnAppliesAcceptedTextOnceInOneBracketAndCloses)
{
    editor.showTypeIn();
    typeAndReturn("0.75");
    EXPECT_EQ(source.guiSets, (std::vector<float>{0.75f}));
    EXPECT_EQ(brackets.begins, 1);
    EXPECT_EQ(brackets.ends, 1);
    ASSERT_NE(editor.typeIn, nullptr) << "the overlay is not destroyed inside its own callback";
    drainMessages();
    EXPECT_EQ(editor.typeIn, nullptr);
    EXPECT_EQ(panel.getNumChildComponents(), 1) << "the overlay left the panel";
}

TEST_F(TypeInTest, RejectedTextKeepsTheValueAndTheOverlayWithTheTextSelected)
{
    // "no" is refused by RejectingSource itself, the other two by its base. Rejection leaves the
    // overlay open, so the later passes call showTypeIn on an open one.
    for (const char* text : {"no", "abc", ""})
    {
        editor.showTypeIn();
        typeAndReturn(text);
        drainMessages();
        ASSERT_NE(editor.typeIn, nullptr) << text;
        EXPECT_EQ(field().getHighlightedRegion().getLength(), field().getTotalNumChars());
    }
    EXPECT_TRUE(source.guiSets.empty());
    EXPECT_FLOAT_EQ(source.value, 0.25f);
    EXPECT_EQ(brackets.begins, 3) << "each Return is its own bracket, accepted or not";
    EXPECT_EQ(brackets.ends, 3);
}

TEST_F(TypeInTest, EscapeAndFocusLossCloseWithoutApplying)
{
    editor.showTypeIn();
    // A number inside the range, so guiSets stays empty only if closing really skips the value.
    field().setText("0.9");
    editor.typeIn->textEditorEscapeKeyPressed(field());
    drainMessages();
    EXPECT_EQ(editor.typeIn, nullptr);

    editor.showTypeIn();
    field().setText("0.9");
    editor.typeIn->textEditorFocusLost(field());
    // A second dismissal (the focus loss the first one causes) finds nothing left to destroy.
    editor.dismissTypeIn();
    drainMessages();
    EXPECT_EQ(editor.typeIn, nullptr);
    EXPECT_TRUE(source.guiSets.empty());
    EXPECT_EQ(brackets.begins, 0);
}

TEST_F(TypeInTest, ADismissalPostedBeforeAReopenLeavesTheNewOverlayAndAGoneEditorIsSafe)
{
    // The first dismissal is still queued when the second overlay opens; its message must
    // recognise that the overlay it was meant for has been replaced.
    editor.showTypeIn();
    editor.dismissTypeIn();
    editor.showTypeIn();
    auto* reopened = editor.typeIn.get();
    drainMessages();
    EXPECT_EQ(editor.typeIn.get(), reopened);

    // Here the editor dies with its dismissal still queued, so the message must find out that its
    // target is gone before touching it.
    auto transient = std::make_unique<ContinuousParamEditor>(ContinuousParamEditor::VERTICAL);
    panel.addAndMakeVisible(*transient);
    transient->attachDataSource(&source);
    transient->showTypeIn();
    transient->dismissTypeIn();
    transient.reset();
    drainMessages();
    EXPECT_EQ(panel.getNumChildComponents(), 2) << "the editor and the other overlay";
}

TEST_F(TypeInTest, PaintsTheLabelStripAndItsRuleWhileTheValueIsEdited)
{
    editor.setTopLeftPosition(0, 0);
    editor.showTypeIn();
    field().setText("0.");
    instruments::test::startLogCapture();
    const auto img = paintToImage(*editor.typeIn);
    const auto log = instruments::test::endLogCapture();
    EXPECT_EQ(log.find("Missing"), std::string::npos) << log;
    EXPECT_EQ(countOpaqueRed(img), 0);
    EXPECT_TRUE(regionHasInk(img, {4, 2, 82, 14}, PerPropertySheet::colourOf("labelcolor"), 60))
        << "the label";
    // A one pixel line centred on the edge between two rows covers half of each, hence the half
    // blend; row 16 is the first below the label strip, 2 + 14.
    EXPECT_TRUE(regionHas(img, {10, 16, 70, 1}, halfOver("brightoutline", "background")))
        << "the rule under the strip, on a pixel edge";
    EXPECT_TRUE(regionHas(img, {0, 30, 1, 5}, PerPropertySheet::colourOf("brightoutline")));
    EXPECT_TRUE(regionHas(img, {3, 19, 10, 5}, PerPropertySheet::colourOf("background")));
    EXPECT_TRUE(regionHasInk(img, {2, 20, 86, 20}, PerPropertySheet::colourOf("labelcolor"), 60))
        << "the typed text";
}
