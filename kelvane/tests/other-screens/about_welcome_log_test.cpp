// The about screen (its info lines from the engine's status, the install path and a failing
// module lookup, the credits, the icons' and links' clicks, the layout), and the welcome and log
// screens (shown once until dismissed, Escape with any modifiers, the log read at each opening).
#include <stdexcept>

#include "other-screens/AboutScreen.h"
#include "other-screens/WelcomeLogScreens.h"
#include "nxa/jucegui/components/ProcessorBrand.h"
#include "messaging/ClientSend.h"
#include "screens_test_support.h"
#include "utils/Logging.h"

namespace klvn::test
{
namespace
{
using ui::app::KeyCommands;
using ui::app::other_screens::AboutScreen;
using ui::app::other_screens::installPathFor;
using ui::app::other_screens::parseCredits;

// Keeps the display order, so comparing the result checks the order of the lines as well as their
// presence.
std::vector<std::string> labels(const AboutScreen& s)
{
    std::vector<std::string> out;
    for (const auto& l : s.info)
        out.push_back(l.label);
    return out;
}

// Gives the first line with this label. "(none)" tells a missing line from one whose value is
// empty.
std::string value(const AboutScreen& s, const std::string& label)
{
    for (const auto& l : s.info)
        if (l.label == label)
            return l.value;
    return "(none)";
}

// Sends a status as the engine would, then drains the editor's inbox so that the about screen has
// taken it in before this returns.
void engineStatus(ScreensRig& rig, double rate, const std::string& env, const std::string& host)
{
    messaging::client::sendToClient<messaging::client::EngineToClientMessageId::engineStatus>(
        {true, rate, env, host}, *rig.engine->messageController);
    rig.editor->drainInbox();
}

TEST(AboutScreen, InfoLinesFollowTheEngineStatus)
{
    ScreensRig rig;
    auto& about = *rig.editor->aboutScreen;
    EXPECT_EQ(labels(about),
              (std::vector<std::string>{"Version", "System", "Build", "Env", "Path"}));
    // The environment name is still empty and the rate 0, which leaves the leading space.
    EXPECT_EQ(value(about, "Env"), " at 0 Hz") << "before the first status";
    const auto system = value(about, "System");
    const auto brand = nxa::jucegui::components::processorBrandString();
    EXPECT_TRUE(system.ends_with(" on " + brand)) << system;
    engineStatus(rig, 44100.9, "CLAP", "Bitwig");
    // The Host line appears once a host name has arrived, and it goes between Env and Path.
    EXPECT_EQ(labels(about),
              (std::vector<std::string>{"Version", "System", "Build", "Env", "Host", "Path"}));
    EXPECT_EQ(value(about, "Env"), "CLAP at 44100 Hz") << "truncated, not rounded";
    EXPECT_EQ(value(about, "Host"), "Bitwig");
    // rfind with position 0 can match only at the very start, so a result of 0 means that the text
    // begins with this string.
    EXPECT_EQ(about.infoText().rfind("Kelvane\nVersion:\t", 0), 0u);
    EXPECT_NE(about.infoText().find("\nHost:\tBitwig\nPath:\t"), std::string::npos);
    EXPECT_EQ(about.infoText().back(), '\n');
}

TEST(AboutScreen, AFailingModuleLookupShowsUnknown)
{
    ScreensRig rig;
    std::unique_ptr<AboutScreen> about;
    // The second constructor argument replaces the module lookup. The constructor runs it, so an
    // exception that escaped would stop the screen from being made at all.
    ASSERT_NO_THROW(
        about = std::make_unique<AboutScreen>(
            rig.editor.get(),
            []() -> fs::path
            { throw std::system_error(std::error_code(), "Failed to retrieve module handle"); }));
    EXPECT_EQ(value(*about, "Path"), "unknown");
    // resetInfo rebuilds the lines, so it too must survive the failing lookup.
    ASSERT_NO_THROW(about->resetInfo());
    EXPECT_EQ(value(*about, "Path"), "unknown");

    const auto inBundle = std::make_unique<AboutScreen>(
        rig.editor.get(),
        [] { return fs::path("/plugins/Kelvane.vst3/Contents/x86_64-linux/Kelvane.so"); });
    EXPECT_EQ(value(*inBundle, "Path"), "/plugins/Kelvane.vst3");
}

TEST(AboutScreen, InstallPathsAndCredits)
{
    struct Row
    {
        fs::path module, shown;
    };
    // The path is cut at the folder or file ending in .vst3 or .clap, even several levels up:
    // "/a.clap/b/lib.so" gives "/a.clap". With no such part, the module's own path is shown.
    for (const auto& r :
         {Row{"/p/Kelvane.vst3/Contents/x86_64-linux/Kelvane.so", "/p/Kelvane.vst3"},
          Row{"/usr/lib/clap/Kelvane.clap", "/usr/lib/clap/Kelvane.clap"},
          Row{"/a.clap/b/lib.so", "/a.clap"}, Row{"/lib.so", "/lib.so"}})
        EXPECT_EQ(installPathFor(r.module), r.shown) << r.module;

    const std::vector<std::pair<std::string, std::string>> two{{"https://a", "A lib"},
                                                               {"https://b", "B lib"}};
    EXPECT_EQ(parseCredits("https://a\nA lib\n\nhttps://b\nB lib\n"), two);
    // Carriage returns are stripped and extra blank lines skipped. The last address has no name
    // line after it, so it is dropped and the same two pairs remain.
    EXPECT_EQ(parseCredits("https://a\r\nA lib\r\n\r\n\r\nhttps://b\r\nB lib\r\nhttps://c"), two);
    EXPECT_TRUE(parseCredits("").empty());
}

TEST(AboutScreen, IconsOpenTheirPagesAndAClickElsewhereCloses)
{
    ScreensRig rig;
    std::vector<std::string> opened;
    // Catches the addresses in a list instead of opening a browser, so it has to be set before the
    // first click.
    rig.editor->openUrlSeam = [&](const std::string& url) { opened.push_back(url); };
    rig.editor->handleKeyCommand(KeyCommands::showAbout);
    auto& about = *rig.editor->aboutScreen;
    ASSERT_TRUE(about.isVisible());
    EXPECT_EQ(about.getBounds(), juce::Rectangle<int>(0, 40, 1286, 776));
    // Icons are 50 wide and start 55 apart: icon 7 is at 851 + 7 * 55 = 1236 and ends at 1286, the
    // screen's right edge.
    EXPECT_EQ(about.buttonRects[0], juce::Rectangle<int>(851, 5, 50, 50));
    EXPECT_EQ(about.buttonRects[7], juce::Rectangle<int>(1236, 5, 50, 50));
    const auto n = static_cast<int>(about.info.size());
    // The button sits above the info lines, which take 23 pixels each, measured from the bottom.
    // With five lines, 776 - 23 * 6.5 - 5 = 621.5, cut to 621. Taking n from the screen keeps this
    // right if a line is added.
    EXPECT_EQ(about.copyButton->getBounds(),
              juce::Rectangle<int>(5, static_cast<int>(776 - 23 * (n + 1.5) - 5), 400, 23));
    ASSERT_FALSE(about.creditLinks.empty()) << "the built-in credits";
    EXPECT_EQ(about.creditLinks[1]->getBounds(), juce::Rectangle<int>(10, 45, 514, 15));

    // The offsets 49 and 54 hit the last pixel inside an icon's right and bottom edges, so a hit
    // area one pixel too small fails here.
    for (const int i : {5, 6})
        about.mouseUp(mouseAt(about, 851.f + 55.f * i + 49.f, 54.f));
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], opened[1]) << "icons 5 and 6 open the same page";
    about.creditLinks[0]->mouseDown(mouseAt(*about.creditLinks[0], 2.f, 2.f));
    // A credit link opens its address on mouse down, and the screen stays open, unlike after a
    // click on empty space.
    EXPECT_EQ(opened.back(), about.credits[0].first);
    EXPECT_TRUE(about.isVisible());
    // One pixel right of the last icon's left edge of 5, beside the row: outside every icon.
    about.mouseUp(mouseAt(about, 851.f + 50.f, 20.f));
    EXPECT_FALSE(about.isVisible());
    // Two icons and one link make three, so the click that closed the screen opened nothing.
    EXPECT_EQ(opened.size(), 3u);

    // The highlighted cell shows only under the mouse: painting with it over icon 0 differs.
    about.setVisible(true);
    // Taken before the mouse moves, as the reference for the second image. The loop compares only
    // icon 0's own rectangle, x 851 to 900 and y 5 to 54.
    const auto plain = paintedImage(about);
    about.mouseMove(mouseAt(about, 860.f, 20.f));
    const auto lit = paintedImage(about);
    int changed = 0;
    for (int y = 5; y < 55; ++y)
        for (int x = 851; x < 901; ++x)
            changed += plain.getPixelAt(x, y) != lit.getPixelAt(x, y);
    EXPECT_GT(changed, 0);
}

// Each test gets its own rig, so neither the tick count nor the stored value carries over from
// another test.
struct WelcomeTest : ::testing::Test
{
    // Runs the editor's idle ticks.
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            rig.editor->onIdle();
    }
    // The fallback of -1 marks that nothing has been stored yet, which no dismissal could be
    // mistaken for.
    std::int32_t seen()
    {
        return rig.defaults->getUserDefaultValue(infrastructure::DefaultKeys::welcomeScreenSeen, -1,
                                                 false);
    }
    ui::app::other_screens::WelcomeScreen& welcome() { return *rig.editor->welcomeScreen; }

    ScreensRig rig;
};

TEST_F(WelcomeTest, ShownOnTheTwentyFirstTickUntilDismissed)
{
    // Twenty ticks must not show it and one more must, which pins the delay from both sides.
    ticks(20);
    EXPECT_FALSE(welcome().isVisible());
    ticks(1);
    ASSERT_TRUE(welcome().isVisible());
    EXPECT_EQ(welcome().getBounds(), juce::Rectangle<int>(0, 0, 1286, 816));
    // Returning false tells JUCE that the key was not used, so it is offered to other components.
    EXPECT_FALSE(welcome().keyPressed(juce::KeyPress('a'))) << "other keys pass on";
    EXPECT_TRUE(welcome().isVisible());
    EXPECT_TRUE(welcome().keyPressed(
        juce::KeyPress(juce::KeyPress::escapeKey,
                       juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_FALSE(welcome().isVisible());
    EXPECT_FALSE(rig.editor->model.panes.welcomeVisible) << "the model follows the screen";
    // Dismissing stores 4, and it is this value that keeps the screen from coming up by itself in
    // a later editor.
    EXPECT_EQ(seen(), 4);

    // The main menu shows it again; a click on the panel dismisses it.
    rig.editor->showWelcomeScreen();
    EXPECT_TRUE(welcome().isVisible());
    welcome().mouseDown(mouseAt(welcome(), 600.f, 400.f));
    EXPECT_FALSE(welcome().isVisible());

    // A new editor with 4 stored shows nothing.
    rig.editor =
        std::make_unique<ui::app::KLVNEditor>(*rig.engine->messageController, rig.defaults.get());
    // The new editor shares the old one's defaults. Forty ticks go well past the twenty-first, so
    // the stored value alone holds the screen back.
    ticks(40);
    EXPECT_FALSE(welcome().isVisible());
}

TEST_F(WelcomeTest, AnOlderStoredValueStillShowsItAndItPaintsItsPanel)
{
    // 3 is below the 4 written on dismissal, so someone who dismissed an earlier screen sees this
    // one.
    rig.defaults->updateUserDefaultValue(infrastructure::DefaultKeys::welcomeScreenSeen, 3);
    ticks(21);
    ASSERT_TRUE(welcome().isVisible());
    const auto image = paintedImage(welcome());
    const auto bg1 = rig.editor->themeColor(ui::theme::ColorMap::bg_1);
    // This point lies on the panel to the left of the title's box, which starts at x = 150, so it
    // gives plain background. It is also the reference for counting the title's pixels below.
    const auto probe = image.getPixelAt(141, 400);
    EXPECT_NEAR(probe.getRed(), bg1.getRed(), 2);
    EXPECT_NEAR(probe.getGreen(), bg1.getGreen(), 2);
    EXPECT_NEAR(probe.getBlue(), bg1.getBlue(), 2);
    // The title's ink inside its box.
    int ink = 0;
    for (int y = 130; y < 175; ++y)
        for (int x = 150; x < 1136; ++x)
            ink += image.getPixelAt(x, y) != probe;
    EXPECT_GT(ink, 100);
}

TEST(LogScreen, ShowsTheLogAsItWasWhenOpenedAndClosesWithEscape)
{
    ScreensRig rig;
    // Logged before the screen opens, because the text is read only at that moment.
    KLVN_LOG(logChannelAlways, "first line for the log screen");
    rig.editor->handleKeyCommand(KeyCommands::showLog);
    auto& log = *rig.editor->logScreen;
    ASSERT_TRUE(log.isVisible());
    EXPECT_EQ(log.getBounds(), juce::Rectangle<int>(0, 40, 1286, 776));
    EXPECT_EQ(log.textArea->getBounds(), juce::Rectangle<int>(3, 3, 1280, 730));
    // The button keeps the text area's margin of 3: 1169 + 114 = 1283 and 739 + 34 = 773, on a
    // screen of 1286 by 776.
    EXPECT_EQ(log.closeButton->getBounds(), juce::Rectangle<int>(1169, 739, 114, 34));
    EXPECT_TRUE(log.textArea->isReadOnly());
    EXPECT_TRUE(log.textArea->getText().contains("first line for the log screen"));

    KLVN_LOG(logChannelAlways, "second line for the log screen");
    EXPECT_FALSE(log.textArea->getText().contains("second line")) << "a snapshot";
    EXPECT_TRUE(log.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(log.isVisible());
    // Opening the same screen again must read the log afresh; otherwise the second line would stay
    // missing.
    rig.editor->handleKeyCommand(KeyCommands::showLog);
    EXPECT_TRUE(log.textArea->getText().contains("second line for the log screen"));
    // The text area starts at (3, 3), so the pixel at (1, 1) shows the screen's own background.
    EXPECT_EQ(juce::Colour(paintedImage(log).getPixelAt(1, 1)).getARGB(), 0xFF909090u);

    // The about screen hides the log; a switch of the main screen hides both.
    rig.editor->handleKeyCommand(KeyCommands::showAbout);
    EXPECT_FALSE(log.isVisible());
    rig.editor->setActiveScreen(2);
    EXPECT_FALSE(rig.editor->aboutScreen->isVisible());
}
} // namespace
} // namespace klvn::test
