// The stock controls driven through the frame: text edits, knobs, buttons, menus and file
// selectors, with what their listener hears.

#include "TestSupport.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace
{

using namespace VSTGUI;
using namespace toolkit_test;

// Gives the tests a frame of 300 by 200, a listener that records edits as strings, and seams
// through which menus and file selectors are answered by the test. Most interaction is sent to the
// frame as mouse, wheel or key events, and the result is read from the control and from the
// listener's list. Member order matters: the frame is created last and closed in the destructor
// body, so the controls can still reach the listener and the seams while they go away.
struct ControlFixture : ::testing::Test
{
    SeamScope seams;
    RecordingListener listener;
    CFrame* frame{new CFrame(CRect(0, 0, 300, 200))};
    ~ControlFixture() override { frame->close(); }
};

TEST_F(ControlFixture, TextEditCommitsOnReturnThroughItsParserAndEscapeRestoresTheText)
{
    auto* edit = new CTextEdit(CRect(10, 10, 110, 30), &listener, 3, "1.5");
    // The range has to hold the 47 committed below, since control values are kept between minimum
    // and maximum.
    edit->setMax(100);
    edit->setStringToValueFunction(
        [](const char* text, float& result, CTextEdit*)
        {
            char* end = nullptr;
            result = std::strtof(text, &end);
            // strtof leaves end at the start when it reads no number, so text without a leading
            // number is refused.
            return end != text;
        });
    frame->addView(edit);
    frame->dispatchMouseDown(CPoint(20, 20), kLButton);
    ASSERT_TRUE(edit->isPlatformEditOpen());
    auto* box = edit->getPlatformTextEdit();
    box->setText("");
    // The loop also visits the literal's terminating zero, so a zero character follows 4 and 2.
    // The expected 47 depends on it adding nothing to the text.
    for (char32_t c : U"42")
    {
        auto e = character(c);
        frame->dispatchKeyboardEvent(e);
    }
    // Back turns 42 into 4, and the 7 then makes 47, which proves that the keys edit the open box.
    auto back = key(VirtualKey::Back);
    frame->dispatchKeyboardEvent(back);
    auto seven = character('7');
    frame->dispatchKeyboardEvent(seven);
    auto enter = key(VirtualKey::Return);
    EXPECT_TRUE(frame->dispatchKeyboardEvent(enter));
    EXPECT_FALSE(edit->isPlatformEditOpen());
    EXPECT_TRUE(edit->wasReturnPressed());
    EXPECT_EQ(edit->getText(), "47");
    EXPECT_EQ(edit->getValue(), 47.f);
    // One value for several keystrokes: typing is reported when it is committed, not per key.
    EXPECT_EQ(listener.events, (std::vector<std::string>{"begin 3", "value 3 47.000000", "end 3"}));

    listener.events.clear();
    // Focus alone opens the platform edit, which is why the box can be used at once on the next
    // line.
    frame->setFocusView(edit);
    edit->getPlatformTextEdit()->setText("9");
    auto escape = key(VirtualKey::Escape);
    frame->dispatchKeyboardEvent(escape);
    EXPECT_FALSE(edit->wasReturnPressed());
    EXPECT_EQ(edit->getText(), "47");
    EXPECT_TRUE(listener.events.empty());

    // The keypad's Enter is not Return: the stock edit types it away.
    frame->setFocusView(edit);
    auto keypad = key(VirtualKey::Enter);
    frame->dispatchKeyboardEvent(keypad);
    EXPECT_TRUE(edit->isPlatformEditOpen());
    // The point lies outside the edit's rectangle of (10, 10, 110, 30).
    frame->dispatchMouseDown(CPoint(200, 150), kLButton);
    EXPECT_FALSE(edit->isPlatformEditOpen()) << "a click elsewhere ends the edit";
}

TEST_F(ControlFixture, KnobDragsAndWheelStepsAreEditsOfTheRange)
{
    auto* knob = new CKnobBase(CRect(0, 0, 50, 50), &listener, 5);
    knob->setValue(0.5f);
    knob->setWheelInc(0.1f);
    frame->addView(knob);
    frame->dispatchMouseDown(CPoint(25, 25), kLButton);
    // Moving up by a quarter of the drag range adds 0.25, from 0.5 to 0.75. The next move goes far
    // beyond the range and stops at 1.
    frame->dispatchMouseMoved(CPoint(25, 25 - CKnobBase::kDragRange / 4), kLButton);
    frame->dispatchMouseMoved(CPoint(25, -1000), kLButton);
    frame->dispatchMouseUp(CPoint(25, -1000), 0);
    // The whole drag is one edit, and the release adds no further value although it happens far
    // outside the knob.
    EXPECT_EQ(listener.events, (std::vector<std::string>{"begin 5", "value 5 0.750000",
                                                         "value 5 1.000000", "end 5"}));
    listener.events.clear();
    // One step down of 0.1 from 1 gives 0.9, wrapped in its own begin and end, hence three events.
    // The horizontal axis is not taken.
    frame->dispatchMouseWheel(CPoint(25, 25), kMouseWheelAxisY, -1, 0);
    EXPECT_FLOAT_EQ(knob->getValue(), 0.9f);
    EXPECT_EQ(listener.events.size(), 3u);
    EXPECT_FALSE(frame->dispatchMouseWheel(CPoint(25, 25), kMouseWheelAxisX, 1, 0));
}

TEST_F(ControlFixture, KickButtonsPulseMaximumThenMinimumOnARelease)
{
    auto* text = new CTextButton(CRect(0, 0, 60, 20), &listener, 1, "Go");
    auto* kick = new CKickButton(CRect(0, 50, 60, 70), &listener, 2, 20, nullptr);
    auto* box = new CCheckBox(CRect(0, 100, 60, 120), &listener, 3);
    frame->addView(text);
    frame->addView(kick);
    frame->addView(box);
    // The three heights hit the text button, the kick button and the check box in turn.
    for (double y : {10.0, 60.0, 110.0})
    {
        frame->dispatchMouseDown(CPoint(10, y), kLButton);
        frame->dispatchMouseUp(CPoint(10, y), 0);
    }
    // Released outside: no value, the edit still ends.
    frame->dispatchMouseDown(CPoint(10, 60), kLButton);
    frame->dispatchMouseMoved(CPoint(200, 60), kLButton);
    frame->dispatchMouseUp(CPoint(200, 60), 0);
    // The check box keeps its new state, so it reports 1 without a following 0. The last three
    // entries belong to the drag that ends at x 200: the maximum is missing and just the minimum
    // is sent.
    EXPECT_EQ(listener.events,
              (std::vector<std::string>{"begin 1", "value 1 1.000000", "value 1 0.000000", "end 1",
                                        "begin 2", "value 2 1.000000", "value 2 0.000000", "end 2",
                                        "begin 3", "value 3 1.000000", "end 3", "begin 2",
                                        "value 2 0.000000", "end 2"}));
}

TEST_F(ControlFixture, PopupMenusReportTheChoiceAndKeepThemselvesAliveUntilIt)
{
    // Counted while the fixture's frame exists but before the menu does, so the final comparison
    // needs one frame alive again.
    const auto before = CBaseObject::liveObjects();
    auto* menu = new COptionMenu(CRect(20, 30, 120, 50), &listener, 9, nullptr, nullptr,
                                 COptionMenu::kPopupStyle);
    menu->addEntry("one");
    menu->addSeparator();
    menu->addEntry("two");
    menu->addEntry("off", -1, CMenuItem::kDisabled);
    frame->addView(menu);
    frame->dispatchMouseDown(CPoint(30, 40), kRButton);
    ASSERT_EQ(seams.presenter.menu, menu);
    // The popup opens at the bottom left corner of the control's rectangle (20, 30, 120, 50).
    EXPECT_EQ(seams.presenter.where, CPoint(20, 50));
    // One reference belongs to the frame's tree and one to the open popup, so the menu would
    // survive removal while it waits for an answer.
    EXPECT_EQ(menu->getNbReference(), 2);
    // Position 2 counts the separator, and the reported value 2 does too, whereas getCurrentIndex
    // skips it and gives 1.
    seams.presenter.choose(2);
    EXPECT_EQ(menu->getCurrentIndex(), 1) << "separators are not counted";
    EXPECT_EQ(menu->getValueText(), "two");
    EXPECT_EQ(listener.events, (std::vector<std::string>{"begin 9", "value 9 2.000000", "end 9"}));
    listener.events.clear();
    frame->dispatchMouseDown(CPoint(30, 40), kLButton);
    seams.presenter.choose(3);
    EXPECT_TRUE(listener.events.empty()) << "a disabled entry is no choice";

    // A frame closed with its menu open dismisses the menu and frees everything.
    frame->dispatchMouseDown(CPoint(30, 40), kLButton);
    ASSERT_TRUE(menu->isPopupOpen());
    frame->close();
    // The fixture's destructor closes whatever this pointer holds, so it must not be left on the
    // closed frame.
    frame = new CFrame(CRect(0, 0, 10, 10));
    EXPECT_EQ(seams.presenter.menu, nullptr);
    EXPECT_EQ(CBaseObject::liveObjects(), before) << "the new frame replaces the old one";
}

TEST_F(ControlFixture, FileSelectorsAnswerOnceThroughTheirCallback)
{
    auto selector = owned(CNewFileSelector::create(frame, CNewFileSelector::kSelectFile));
    selector->addFileExtension(CFileExtension("SFZ", "sfz"));
    selector->setDefaultExtension(CFileExtension("Scala", "scl"));
    ASSERT_EQ(selector->getFileExtensions().size(), 2u);
    // The default extension moves to the front of the list, ahead of the one added earlier.
    EXPECT_EQ(selector->getFileExtensions()[0].extension, "scl");
    std::vector<std::string> got;
    int calls = 0;
    EXPECT_TRUE(selector->run(
        [&](CNewFileSelector* s)
        {
            ++calls;
            for (uint32_t i = 0; i < s->getNumSelectedFiles(); ++i)
                got.push_back(s->getSelectedFile(i));
        }));
    EXPECT_FALSE(selector->run([](CNewFileSelector*) {})) << "one question at a time";
    ASSERT_EQ(seams.presenter.selector, selector.get());
    // Two paths come back but the selector was made for a single file, so the first is kept.
    seams.presenter.answer({"/a.sfz", "/b.sfz"});
    // A second answer after the first is ignored: the callback count stays at 1 and c.sfz doesn't
    // appear.
    selector->finished({"/c.sfz"});
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(got, (std::vector<std::string>{"/a.sfz"}));
    // The references taken while the question was open are gone, leaving the test's own.
    EXPECT_EQ(selector->getNbReference(), 1);
}

TEST_F(ControlFixture, LabelsSizeToTheirTextAndMultiLineLabelsWrapAtBlanks)
{
    auto label = makeOwned<CTextLabel>(CRect(0, 0, 10, 20), "a much longer text");
    label->setFont(kNormalFont);
    ASSERT_TRUE(label->sizeToFit());
    const auto wide = label->getWidth();
    label->setText("ab");
    label->sizeToFit();
    EXPECT_GT(wide, 60);
    EXPECT_LT(label->getWidth(), wide / 3);

    auto lines = makeOwned<CMultiLineTextLabel>(CRect(0, 0, 70, 100), "one two three four\nfive");
    // Without wrapping, just the newline divides the text, even though the first line may be wider
    // than the label.
    EXPECT_EQ(lines->layoutLines(), (std::vector<std::string>{"one two three four", "five"}));
    lines->setLineLayout(CMultiLineTextLabel::LineLayout::wrap);
    const auto wrapped = lines->layoutLines();
    ASSERT_GT(wrapped.size(), 2u);
    // The newline still breaks the text when wrapping is on, so five isn't joined to the words
    // before it.
    EXPECT_EQ(wrapped.back(), "five");
    for (const auto& line : wrapped)
        EXPECT_LE(textWidth(*kNormalFont, line), 70) << line;
}

} // namespace
