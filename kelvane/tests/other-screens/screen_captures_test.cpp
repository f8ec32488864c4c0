// Each overlay screen and the theme editor painted under each of the six built-in themes, kept
// as PNG files for people to look at (out/screenshots/other-screens/), and checked as a user
// would see them: no opaque red (a widget without a style), no missing style line, the solid
// probes of the theme's table, probes that move with the theme, ink where the titles, names and
// lines are, and no ink left on the editor by the overlays once they are hidden. Every screen is
// compared with its stored reference ("overlay-<screen>-<theme>"): at full size under the default
// theme, at a quarter of its size under the others (with the welcome screen's titles at full
// size); under each theme an alert that three errors folded into too. What changes from build to
// build or machine to machine (the about screen's version lines, the log) is fixed first.
#include <map>
#include <set>

#include "other-screens/AboutScreen.h"
#include "missing-resolution/MissingResolutionScreen.h"
#include "editor-services/ReadableColour.h"
#include "other-screens/ThemeEditor.h"
#include "other-screens/TuningScreen.h"
#include "other-screens/WelcomeLogScreens.h"
#include "json/MissingResolutionWorkItemJson.h"
#include "nxa/jucegui/screens/ColorEditor.h"
#include "nxa/jucegui/screens/ModalBase.h"
#include "nxa/jucegui/style/StyledComponent.h"
#include "messaging/ClientSend.h"
#include "reference_images.h"
#include "screens_test_support.h"
#include "test_support/CapturedLog.h"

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

/// Pixels of the area that are `colour`, opaque, within 2 per channel: a solid fill or the inside
/// of a glyph's stroke painted in that colour.
int solidPixels(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    int n = 0;
    area = area.getIntersection(image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt(x, y);
            n += p.getAlpha() >= 253 && std::abs(p.getRed() - colour.getRed()) <= 2 &&
                 std::abs(p.getGreen() - colour.getGreen()) <= 2 &&
                 std::abs(p.getBlue() - colour.getBlue()) <= 2;
        }
    return n;
}

/// The theme editor's row of the colour `key`, among the rows its list has made.
nxa::jucegui::screens::ColorEditor::RowComponent* colourRow(juce::Component& in,
                                                            const std::string& key)
{
    using Row = nxa::jucegui::screens::ColorEditor::RowComponent;
    for (auto* c : in.getChildren())
    {
        if (auto* row = dynamic_cast<Row*>(c);
            row && row->index >= 0 &&
            static_cast<std::size_t>(row->index) < row->editor.entries.size() &&
            row->editor.entries[static_cast<std::size_t>(row->index)].first == key)
            return row;
        if (auto* found = colourRow(*c, key))
            return found;
    }
    return nullptr;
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
    e.missingResolutionScreen->setVisible(false); // the list opened it; each theme shows it again
    // As its window holds it: with the editor's sheet.
    ui::app::other_screens::ThemeEditor themeEditor(&e);
    nxa::jucegui::style::installStyle(themeEditor, e.styleSheet);
    themeEditor.setSize(520, 700);

    std::map<std::string, std::set<std::uint32_t>> welcomeProbes;
    std::map<std::string, std::set<std::uint32_t>> probes;
    std::map<std::string, int> alertInk;
    for (const auto& theme : ui::theme::builtInThemes)
    {
        e.applyBuiltInTheme(static_cast<std::int32_t>(theme.id));
        themeEditor.rebuildFromThemeApplier();
        std::string name = theme.resource;
        name = name.substr(name.rfind('/') + 1);
        name = name.substr(0, name.find('.'));

        // The editor with every overlay hidden, before any is shown this time round.
        const auto before = e.createComponentSnapshot(e.getLocalBounds(), true, 1.0f);
        instruments::test::startLogCapture();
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
        e.aboutScreen->setVisible(false);
        e.logScreen->setVisible(false);
        e.missingResolutionScreen->setVisible(false);
        const auto after = e.createComponentSnapshot(e.getLocalBounds(), true, 1.0f);
        const auto printed = instruments::test::endLogCapture();
        // Hidden, the overlays leave no ink on the editor: it paints as it did before them.
        int changed = 0;
        for (int y = 0; y < after.getHeight(); ++y)
            for (int x = 0; x < after.getWidth(); ++x)
                changed += after.getPixelAt(x, y) != before.getPixelAt(x, y);
        EXPECT_EQ(changed, 0) << name << ": pixels the hidden overlays left";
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
            {
                // At a quarter of its size: the layout and the theme's colours, not the glyphs.
                EXPECT_TRUE(matchesReference(
                    image.rescaled(image.getWidth() / 4, image.getHeight() / 4,
                                   juce::Graphics::highResamplingQuality),
                    "overlay-" + screen + "-" + name, juce::File(KLVN_SCREENS_CAPTURE_DIR)));
                save(image, name + "-" + screen);
            }
            EXPECT_EQ(opaqueRed(image), 0) << name << " " << screen;
        }
        expectNear(shots["log"].getPixelAt(1, 1), juce::Colour(144, 144, 144), name + " log");
        const auto bg1 = e.themeColor(ColorMap::bg_1);
        expectNear(shots["welcome"].getPixelAt(141, 400), bg1, name + " welcome panel");
        welcomeProbes["panel"].insert(shots["welcome"].getPixelAt(141, 400).getARGB());
        EXPECT_GT(ink(shots["welcome"], {150, 130, 986, 45}, bg1), 200) << name << " title";
        EXPECT_GT(ink(shots["about"], {0, 776 / 2 - 50 + 120, 1286, 50}, juce::Colours::black), 200)
            << name << " about title";
        // The about screen: its black veil at 0.9, the title's strokes in
        // generic_content_highest below the icon, or in the default theme's white where the
        // theme's would not read on the veil (the light themes' dark title), the subtitles' ink.
        const auto veil = shots["about"].getPixelAt(900, 400);
        expectNear(veil, juce::Colours::black, name + " about veil");
        EXPECT_NEAR(veil.getAlpha(), 230, 2) << name << " about veil";
        const auto onVeil = juce::Colours::white.overlaidWith(juce::Colours::black.withAlpha(0.9f));
        auto highest = e.themeColor(ColorMap::generic_content_highest);
        if (klvn::ui::app::shared::contrastRatio(onVeil.overlaidWith(highest), onVeil) < 3.0)
            highest = juce::Colours::white;
        const int titleStrokes = solidPixels(shots["about"], {500, 485, 286, 23}, highest);
        EXPECT_GT(titleStrokes, 150) << name << " about title";
        EXPECT_GT(ink(shots["about"], {0, 776 / 2 - 50 + 175, 1286, 43}, juce::Colours::black), 300)
            << name << " about subtitles";
        // The log's two lines are ink on its text area.
        const auto logText = e.logScreen->textArea->getBounds();
        EXPECT_GT(ink(shots["log"], logText.withHeight(30).reduced(2),
                      shots["log"].getPixelAt(logText.getX() + 600, logText.getY() + 200)),
                  150)
            << name << " log lines";
        // The missing-sample panel is filled with bg_2 below its rows, and each row shows its
        // file's name.
        const auto bg2 = e.themeColor(ColorMap::bg_2);
        const auto missingPanel = shots["missing-samples"].getPixelAt(640, 500);
        const bool opaqueBg2 = bg2.getAlpha() == 255; // a translucent one blends with the veil
        if (opaqueBg2)
            expectNear(missingPanel, bg2, name + " missing-sample panel");
        probes["missing-samples panel"].insert(missingPanel.getARGB());
        for (const auto& row : e.missingResolutionScreen->contents()->lineItems)
        {
            const auto area =
                e.missingResolutionScreen->getLocalArea(row.get(), row->getLocalBounds());
            EXPECT_GT(ink(shots["missing-samples"], area.withWidth(200), bg2), 150)
                << name << " missing-sample row";
        }
        // The theme editor's swatches show the theme's own colours, and its names are ink.
        for (const auto& [key, id] :
             {std::pair{"accent_1a", ColorMap::accent_1a}, std::pair{"bg_2", ColorMap::bg_2}})
        {
            auto* row = colourRow(themeEditor, key);
            ASSERT_NE(row, nullptr) << key;
            const auto at = themeEditor.getLocalPoint(row, row->swatch().getCentre());
            const auto swatch = shots["theme-editor"].getPixelAt(at.x, at.y);
            if (e.themeColor(id).getAlpha() == 255)
                expectNear(swatch, e.themeColor(id), name + " swatch " + key);
            probes[std::string("theme-editor swatch ") + key].insert(swatch.getARGB());
            const auto label =
                themeEditor.getLocalArea(row->nameLabel.get(), row->nameLabel->getLocalBounds());
            EXPECT_GT(ink(shots["theme-editor"], label,
                          shots["theme-editor"].getPixelAt(label.getRight() - 2, label.getY())),
                      60)
                << name << " colour name " << key;
        }
        // The tuning screen's text area is filled with bg_2 of the theme.
        const auto inText = e.tuningScreen->getLocalPoint(
            e.tuningScreen->contents()->sclEditor.get(), juce::Point<int>(600, 500));
        expectNear(shots["tuning"].getPixelAt(inText.x, inText.y), e.themeColor(ColorMap::bg_2),
                   name + " tuning text area");
        probes["tuning text area"].insert(shots["tuning"].getPixelAt(inText.x, inText.y).getARGB());
        const auto scl = e.tuningScreen->getLocalArea(e.tuningScreen->contents()->sclEditor.get(),
                                                      juce::Rectangle<int>(0, 0, 400, 60));
        EXPECT_GT(ink(shots["tuning"], scl, e.themeColor(ColorMap::bg_2)), 150)
            << name << " tuning text";
    }
    EXPECT_GE(welcomeProbes["panel"].size(), 4u) << "the probes move with the theme";
    for (const auto& [probe, seen] : probes)
        EXPECT_GE(seen.size(), 4u) << probe << ": the probe moves with the theme";
    for (const auto& [theme, n] : alertInk)
        EXPECT_GT(n, 300) << theme << ": the folded alert's three messages";
}
} // namespace
} // namespace klvn::test
