// Labels, alerts and the screen holder: the alert's layout in small windows, its keys and
// buttons, and the delayed removal of hidden overlays, which must survive the holder or the
// overlay going first.
#include "nxa/jucegui/screens/ModalBase.h"
#include "widget_test_support.h"

using namespace widget_test;
using namespace nxa::jucegui::screens;

namespace
{
/// Runs the message loop on this thread for a while: timers and delayed calls are delivered.
void runMessageLoopFor(int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(ms);
    // The argument true makes the dispatch return at once when the queue is empty, so the loop
    // sleeps a millisecond and looks at the clock again instead of blocking past the end or
    // spinning.
    while (juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
}

struct Holder : juce::Component, ScreenHolder<Holder>
{
};

} // namespace

TEST(Alert, ShrinksItsBoxToSmallWindowsAndBuildsItsChildrenOnce)
{
    struct Case
    {
        int w, h;
        juce::Rectangle<int> box;
    };
    // The box is at most 400 by 220, centred, with 10 pixels kept free on either side: 800 wide
    // gives x = (800 - 400) / 2 = 200, and 300 wide leaves 300 - 20 = 280. At 10 by 10 nothing
    // remains, so the size stops at 0 instead of going negative.
    for (const auto& c : {Case{800, 600, {200, 190, 400, 220}}, Case{300, 200, {10, 10, 280, 180}},
                          Case{10, 10, {5, 5, 0, 0}}})
    {
        AlertOrPrompt a(
            "Title", "Message", [] {}, [] {});
        a.prepare();
        a.setBounds(0, 0, c.w, c.h);
        EXPECT_EQ(a.getBox(), c.box) << c.w << "x" << c.h;
        EXPECT_GE(a.messageLabel->getHeight(), 0);
        auto* label = a.messageLabel.get();
        // One pixel more forces another layout, since setting equal bounds would cause none. The
        // same pointer afterwards shows that the label was kept.
        a.setBounds(0, 0, c.w + 1, c.h + 1);
        EXPECT_EQ(a.messageLabel.get(), label) << "resizing builds nothing again";
    }

    AlertOrPrompt a(
        "Title", "Message", [] {}, [] {});
    a.onApply = [] {};
    a.prepare();
    a.setBounds(0, 0, 800, 600);
    // The box spans 200 to 600 and 190 to 410; 4 pixels inside it, the right edge is 596 and the
    // bottom 406. Buttons 80 wide stand 84 apart, counted from the right: Apply at 516, Cancel at
    // 432, OK at 348.
    EXPECT_EQ(a.okButton->getBounds(), juce::Rectangle<int>(596 - 80 - 168, 406 - 18, 80, 18));
    EXPECT_EQ(a.cancelButton->getX(), 596 - 80 - 84);
    EXPECT_EQ(a.applyButton->getX(), 596 - 80);
    EXPECT_EQ(a.messageLabel->getY(), 194 + 26);

    AlertOrPrompt untitled(std::string(), "Only a message");
    // An empty string still counts as a title here, so the title is reset, and before prepare and
    // the first layout. The message then moves up by the 26 pixels of the title strip.
    untitled.title.reset();
    untitled.prepare();
    untitled.setBounds(0, 0, 800, 600);
    EXPECT_EQ(untitled.messageLabel->getY(), 194);
}

TEST(Alert, ReturnRunsOKAndClosesEscapeClosesWithoutRunningIt)
{
    int oks = 0;
    AlertOrPrompt a("T", "M");
    a.onOK = [&] { ++oks; };
    a.prepare();
    a.setVisible(true);
    EXPECT_TRUE(a.keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    EXPECT_EQ(oks, 1);
    EXPECT_FALSE(a.isVisible());
    // Return has just hidden the alert; unless it is shown again, the check after Escape would
    // pass without Escape doing anything.
    a.setVisible(true);
    EXPECT_TRUE(a.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_EQ(oks, 1);
    EXPECT_FALSE(a.isVisible());
    EXPECT_TRUE(a.okButton != nullptr);
    EXPECT_EQ(a.cancelButton, nullptr);

    AlertOrPrompt passive("T", "M"); // grabsFocus clear before prepare: keys pass through
    EXPECT_FALSE(passive.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
}

TEST(Alert, PaintsVeilBoxAndSeparatorOnlyWithATitle)
{
    AlertOrPrompt a(
        "Title", "Message", [] {}, [] {});
    a.setStyle(perPropertySheet());
    a.prepare();
    nxa::jucegui::style::installStyle(a, perPropertySheet());
    a.setBounds(0, 0, 500, 300);
    const auto img = paintToImage(a);
    const auto box = a.getBox();
    EXPECT_TRUE(sameColour(img.getPixelAt(box.getX() + 100, box.getY() + 26),
                           PerPropertySheet::colourOf("brightoutline")));
    // 0.7 * 255 is 178.5, which no 8-bit alpha can hold, so the tolerance of 1 admits 178 and 179.
    EXPECT_NEAR(img.getPixelAt(5, 5).getAlpha(), 0.7 * 255, 1.0) << "the veil";
    EXPECT_EQ(countOpaqueRed(img), 0);
    EXPECT_TRUE(
        regionHas(img, a.titleLabel->getBounds(), PerPropertySheet::colourOf("labelcolor"), 60))
        << "text ink in the title";
}

TEST(ScreenHolder, AHiddenOverlayIsDestroyedShortlyAfterAndAGoneHolderIsSafe)
{
    Holder holder;
    holder.setBounds(0, 0, 400, 300);
    auto alert = std::make_unique<AlertOrPrompt>("T", "M");
    // The holder takes ownership below, and this pointer stays for the checks. Once the removal
    // has run it dangles: it may be handed to holds as an address but not dereferenced.
    auto* raw = alert.get();
    raw->onOK = raw->closeOnOK();
    raw->prepare();
    holder.addOverlay(std::move(alert));
    EXPECT_TRUE(holder.holds(raw));
    EXPECT_EQ(raw->getBounds(), holder.getLocalBounds());
    raw->okButton->onClick();
    EXPECT_FALSE(raw->isVisible());
    EXPECT_TRUE(holder.holds(raw)) << "removed only after the delay";
    runMessageLoopFor(50);
    EXPECT_FALSE(holder.holds(raw));

    // The holder goes before the delayed removal runs: the removal finds nothing.
    auto gone = std::make_unique<Holder>();
    gone->setBounds(0, 0, 400, 300);
    auto second = std::make_unique<AlertOrPrompt>("T", "M");
    auto* secondRaw = second.get();
    gone->addOverlay(std::move(second));
    secondRaw->setVisible(false);
    // No message is dispatched between hiding the overlay and destroying its holder, so the
    // removal is still pending when both are gone. Reaching SUCCEED is the whole check.
    gone.reset();
    runMessageLoopFor(50);
    SUCCEED();
}
