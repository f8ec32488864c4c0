// Each overlay screen and the theme editor painted under each of the six built-in themes, kept
// as PNG files for people to look at (out/screenshots/other-screens/), and checked as a user
// would see them: no opaque red (a widget without a style), no missing style line, the solid
// probes of the theme's table, probes that move with the theme, and ink where the titles are.
// Under the default theme every screen, under the others the welcome screen's titles, and under
// each an alert that three errors folded into, is compared with its stored reference
// ("overlay-<screen>-<theme>"); what changes from build to build or machine to machine (the about
// screen's version lines, the log) is fixed first.
#include <map>
#include <set>

#include "AboutScreen.h"
#include "MissingResolutionScreen.h"
#include "ThemeEditor.h"
#include "TuningScreen.h"
#include "WelcomeLogScreens.h"
#include "json/MissingResolutionWorkItemJson.h"
#include "nxa/jucegui/screens/ModalBase.h"
#include "nxa/jucegui/style/StyledComponent.h"
#include "messaging/ClientSend.h"
#include "reference_images.h"
#include "screens_test_support.h"

namespace klvn::test
{
namespace
{
using ui::app::KeyCommands;
using ui::theme::ColorMap;

int opaqueRed(const juce::Image& image)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            n += image.getPixelAt(x, y).getARGB() == 0xFFFF0000u;
    return n;
}

int ink(const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt(x, y);
            n += std::abs(p.getRed() - background.getRed()) +
                     std::abs(p.getGreen() - background.getGreen()) +
                     std::abs(p.getBlue() - background.getBlue()) >
                 12;
        }
    return n;
}

void expectNear(juce::Colour got, juce::Colour want, const std::string& what)
{
    EXPECT_NEAR(got.getRed(), want.getRed(), 2) << what;
    EXPECT_NEAR(got.getGreen(), want.getGreen(), 2) << what;
    EXPECT_NEAR(got.getBlue(), want.getBlue(), 2) << what;
}

/// The alert the editor shows over its screens, if any.
nxa::jucegui::screens::AlertOrPrompt* shownAlert(juce::Component& editor)
{
    for (auto* c : editor.getChildren())
        if (auto* a = dynamic_cast<nxa::jucegui::screens::AlertOrPrompt*>(c); a && a->isVisible())
            return a;
    return nullptr;
}

void save(const juce::Image& image, const std::string& name)
{
    const juce::File folder(KLVN_SCREENS_CAPTURE_DIR);
    (void)folder.createDirectory();
    const auto file = folder.getChildFile(juce::String(name) + ".png");
    (void)file.deleteFile();
    juce::FileOutputStream out(file);
    ASSERT_TRUE(out.openedOk()) << name;
    juce::PNGImageFormat().writeImageToStream(image, out);
}

TEST(ScreenCaptures, EveryScreenUnderEveryBuiltInTheme)
{
    ScreensRig rig;
    auto& e = *rig.editor;
    messaging::client::sendToClient<
        messaging::client::EngineToClientMessageId::missingSampleWorkItems>(
        {{{}, "/library/drums/kick.wav", false}, {{}, "/library/drums/snare.wav", false}},
        *rig.engine->messageController);
    e.drainInbox();
    // As its window holds it: with the editor's sheet.
    ui::app::other_screens::ThemeEditor themeEditor(&e);
    nxa::jucegui::style::installStyle(themeEditor, e.styleSheet);
    themeEditor.setSize(520, 700);

    std::map<std::string, std::set<std::uint32_t>> welcomeProbes;
    std::map<std::string, int> alertInk;
    for (const auto& theme : ui::theme::builtInThemes)
    {
        e.applyBuiltInTheme(static_cast<std::int32_t>(theme.id));
        themeEditor.rebuildFromThemeApplier();
        std::string name = theme.resource;
        name = name.substr(name.rfind('/') + 1);
        name = name.substr(0, name.find('.'));

        testing::internal::CaptureStdout();
        std::map<std::string, juce::Image> shots;
        e.handleKeyCommand(KeyCommands::showAbout);
        e.aboutScreen->info = {{"Version", "test"}, {"System", "test"}, {"Path", "/test"}};
        shots["about"] = paintedImage(*e.aboutScreen);
        e.handleKeyCommand(KeyCommands::showLog);
        e.logScreen->textArea->setText("A line of the log\nAnother line", false);
        shots["log"] = paintedImage(*e.logScreen);
        e.handleKeyCommand(KeyCommands::showTuningEditor);
        shots["tuning"] = paintedImage(*e.tuningScreen);
        e.tuningScreen->setVisible(false);
        e.showWelcomeScreen();
        shots["welcome"] = paintedImage(*e.welcomeScreen);
        e.welcomeScreen->setVisible(false);
        e.showMissingResolutionScreen();
        shots["missing-samples"] = paintedImage(*e.missingResolutionScreen);
        shots["theme-editor"] = paintedImage(themeEditor);
        // Three errors in a burst fold into the one alert they open; its box is kept.
        e.displayError("Sample Not Loaded", "kick.wav could not be read.");
        e.displayError("Sample Not Loaded", "snare.wav could not be read.");
        e.displayError("Missing Sample Files", "Two samples are missing.");
        if (auto* alert = shownAlert(e))
        {
            EXPECT_EQ(alert->message.value_or(""),
                      "kick.wav could not be read.\n\n[Sample Not Loaded]snare.wav could not be "
                      "read.\n\n[Missing Sample Files]Two samples are missing.");
            const auto full = paintedImage(*alert);
            shots["folded-alert"] = full.getClippedImage(alert->getBox().expanded(1)).createCopy();
            const auto message = alert->getLocalArea(alert->messageLabel.get(),
                                                     alert->messageLabel->getLocalBounds());
            alertInk[name] = ink(full, message, full.getPixelAt(message.getX(), message.getY()));
            alert->onOK();
            EXPECT_FALSE(e.model.alert.open);
        }
        else
            ADD_FAILURE() << name << ": no alert shown";
        const auto printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed.find(" Missing : "), std::string::npos) << name << ": " << printed;

        for (const auto& [screen, image] : shots)
        {
            if (theme.id == ColorMap::wireframe || screen == "folded-alert")
                EXPECT_TRUE(matchesReference(image, "overlay-" + screen + "-" + name,
                                             juce::File(KLVN_SCREENS_CAPTURE_DIR)));
            else if (screen == "welcome") // the panel's corner, border and titles
                EXPECT_TRUE(matchesReference(
                    image.getClippedImage({130, 110, 1030, 130}).createCopy(),
                    "overlay-welcome-titles-" + name, juce::File(KLVN_SCREENS_CAPTURE_DIR)));
            if (theme.id != ColorMap::wireframe && screen != "folded-alert")
                save(image, name + "-" + screen);
            EXPECT_EQ(opaqueRed(image), 0) << name << " " << screen;
        }
        expectNear(shots["log"].getPixelAt(1, 1), juce::Colour(144, 144, 144), name + " log");
        const auto bg1 = e.themeColor(ColorMap::bg_1);
        expectNear(shots["welcome"].getPixelAt(141, 400), bg1, name + " welcome panel");
        welcomeProbes["panel"].insert(shots["welcome"].getPixelAt(141, 400).getARGB());
        EXPECT_GT(ink(shots["welcome"], {150, 130, 986, 45}, bg1), 200) << name << " title";
        EXPECT_GT(ink(shots["about"], {0, 776 / 2 - 50 + 120, 1286, 50}, juce::Colours::black), 200)
            << name << " about title";
        // The tuning screen's text area is filled with bg_2 of the theme.
        const auto inText = e.tuningScreen->getLocalPoint(
            e.tuningScreen->contents()->sclEditor.get(), juce::Point<int>(600, 500));
        expectNear(shots["tuning"].getPixelAt(inText.x, inText.y), e.themeColor(ColorMap::bg_2),
                   name + " tuning text area");
    }
    EXPECT_GE(welcomeProbes["panel"].size(), 4u) << "the probes move with the theme";
    for (const auto& [theme, n] : alertInk)
        EXPECT_GT(n, 300) << theme << ": the folded alert's three messages";
}
} // namespace
} // namespace klvn::test
