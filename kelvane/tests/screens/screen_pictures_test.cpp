// A picture of each main screen under each of the six built-in themes, painted without a display
// and kept as a test artefact (out/screenshots/screens/<theme>-<screen>.png), with the properties
// every capture must have: the screen draws something, no style lookup fails ("COLOUR Missing",
// "FONT Missing"), no pixel is the opaque red of a widget without its colours, the panels and the
// header's text buttons are filled with the theme's bg_2 (within 2 per channel), probes in the
// edit screen's sidebar and on those buttons move with the theme, and the multi's name shows as
// ink in the header. The header under the default theme is compared with its stored reference
// ("header-wireframe-dark"), each screen at a quarter of its size with
// "screen-<screen>-<theme>", and the play screen's selected part card is outlined in the theme's
// accent_1a, probed along the stroke. The zone LFO pane in each shape and its "MISC" and "AUDIO"
// tabs, and the envelope pane, are kept as artefacts with the same style properties (only the
// MSEG placeholder may be red, and it fills its sub-panel with red under every theme) and
// compared, on one sheet, with their reference. The play screen's part card shows its
// description in the theme's text editor colours and font.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "theme/ColorMap.h"
#include "edit-screen/EditScreen.h"
#include "editor-shared-ui/HeaderRegion.h"
#include "nxa/jucegui/components/NameJogLabel.h"
#include "editor-shared-ui/PartSidebarCard.h"
#include "play-screen/PlayScreen.h"
#include "engine/Patch.h"
#include "reference_images.h"
#include "screens_test_support.h"
#include "test_support/CapturedLog.h"
#include "widget_test_support.h"

namespace
{
class ScreenPicturesTest : public klvn::test::ScreensTest
{
  protected:
    // The play screen outlines the selected part's card in accent_1a with a 1-pixel anti-aliased
    // stroke, so no pixel holds the colour itself: along the stroke's top edge each pixel must be
    // the card's own ground (two rows further in) blended towards accent_1a, with no other hue.
    void expectAccentOutlineOnTheSelectedCard(const juce::Image& img)
    {
        auto& play = *editor->playScreen;
        ASSERT_EQ(editor->model.copies.selectedPart, 0);
        ASSERT_TRUE(play.isPartActive(0));
        const auto accent = editor->themeColor(klvn::ui::theme::ColorMap::accent_1a);
        const auto card = editor->getLocalArea(play.viewportComponent.get(),
                                               juce::Rectangle<int>(0, 0, 170, play.rowHeight()));
        int blended = 0, tried = 0;
        for (int x = card.getX() + 6; x < card.getRight() - 6; ++x)
            for (const int row : {0, 1})
            {
                const auto p = img.getPixelAt(x, card.getY() + row);
                const auto u = img.getPixelAt(x, card.getY() + 3);
                const float d[3] = {float(accent.getRed() - u.getRed()),
                                    float(accent.getGreen() - u.getGreen()),
                                    float(accent.getBlue() - u.getBlue())};
                const float q[3] = {float(p.getRed() - u.getRed()),
                                    float(p.getGreen() - u.getGreen()),
                                    float(p.getBlue() - u.getBlue())};
                const float dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
                if (dd < 900.f) // the ground too near the accent to tell them apart
                    continue;
                ++tried;
                const float a = (q[0] * d[0] + q[1] * d[1] + q[2] * d[2]) / dd;
                float off = 0.f;
                for (int c = 0; c < 3; ++c)
                    off = std::max(off, std::abs(q[c] - a * d[c]));
                blended += a > 0.3f && a < 1.05f && off <= 6.f;
            }
        EXPECT_GT(tried, 100);
        EXPECT_GT(blended, tried * 9 / 10) << "accent_1a " << accent.toDisplayString(true);
    }
};

TEST_F(ScreenPicturesTest, EachScreenPaintsWithTheThemesColoursOnly)
{
    refreshFromEngine();
    std::set<std::uint32_t> probes, headerProbes;
    for (const auto& theme : klvn::ui::theme::builtInThemes)
    {
        editor->applyBuiltInTheme(static_cast<std::int32_t>(theme.id));
        std::string themeName = theme.resource;
        themeName = themeName.substr(themeName.rfind('/') + 1);
        themeName = themeName.substr(0, themeName.find('.'));
        const auto bg2 = editor->themeColor(klvn::ui::theme::ColorMap::bg_2);
        for (const auto& [screen, name] : {std::pair{1, "edit"}, {2, "mixer"}, {0, "play"}})
        {
            SCOPED_TRACE(themeName + " " + name);
            editor->setActiveScreen(screen);
            instruments::test::startLogCapture();
            const auto img = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
            const auto log = instruments::test::endLogCapture();
            EXPECT_EQ(log.find("COLOUR Missing"), std::string::npos) << log;
            EXPECT_EQ(log.find("FONT Missing"), std::string::npos) << log;
            EXPECT_EQ(widget_test::countOpaqueRed(img), 0);
            // Below the header the screen's panels differ from the editor's own fill.
            const auto fill = img.getPixelAt(643, 20);
            int unlike = 0;
            for (int y = 40; y < img.getHeight(); y += 8)
                for (int x = 0; x < img.getWidth(); x += 8)
                    unlike += img.getPixelAt(x, y) != fill ? 1 : 0;
            EXPECT_GT(unlike, 100);
            // The panels are filled with bg_2: a large share of the picture is that colour (where
            // the theme gives it opaque; a translucent one blends with what lies below).
            const bool opaque = bg2.getAlpha() == 255;
            int panelFill = 0;
            for (int y = 40; y < img.getHeight(); y += 4)
                for (int x = 0; x < img.getWidth(); x += 4)
                {
                    const auto p = img.getPixelAt(x, y);
                    panelFill += std::abs(p.getRed() - bg2.getRed()) <= 2 &&
                                 std::abs(p.getGreen() - bg2.getGreen()) <= 2 &&
                                 std::abs(p.getBlue() - bg2.getBlue()) <= 2;
                }
            if (opaque)
                EXPECT_GT(panelFill, (img.getWidth() / 4) * (img.getHeight() / 4) / 5);
            if (screen == 1) // inside the empty sidebar
            {
                const auto probe = img.getPixelAt(100, 400);
                probes.insert(probe.getARGB());
                EXPECT_TRUE(!opaque || (std::abs(probe.getRed() - bg2.getRed()) <= 2 &&
                                        std::abs(probe.getGreen() - bg2.getGreen()) <= 2 &&
                                        std::abs(probe.getBlue() - bg2.getBlue()) <= 2))
                    << probe.toDisplayString(true) << " against bg_2 " << bg2.toDisplayString(true);
            }
            // The multi's name: ink unlike the label's own fill.
            const auto label = editor->header->nameLabel->getBounds().reduced(2);
            const auto ground = img.getPixelAt(label.getX(), label.getY());
            int ink = 0;
            for (int y = label.getY(); y < label.getBottom(); ++y)
                for (int x = label.getX(); x < label.getRight(); ++x)
                {
                    const auto p = img.getPixelAt(x, y);
                    ink += std::abs(p.getRed() - ground.getRed()) +
                               std::abs(p.getGreen() - ground.getGreen()) +
                               std::abs(p.getBlue() - ground.getBlue()) >
                           60;
                }
            EXPECT_GT(ink, 50) << "the multi's name";

            // The header's text buttons are filled with bg_2: probed inside their faces,
            // beside their captions.
            for (auto* button :
                 {editor->header->undoButton.get(), editor->header->tuningButton.get()})
            {
                const auto face = editor->getLocalArea(button, button->getLocalBounds());
                const auto p = img.getPixelAt(face.getX() + 4, face.getCentreY());
                if (screen == 1)
                    headerProbes.insert(p.getARGB());
                EXPECT_TRUE(!opaque || (std::abs(p.getRed() - bg2.getRed()) <= 2 &&
                                        std::abs(p.getGreen() - bg2.getGreen()) <= 2 &&
                                        std::abs(p.getBlue() - bg2.getBlue()) <= 2))
                    << "header button " << p.toDisplayString(true) << " against bg_2 "
                    << bg2.toDisplayString(true);
            }

            if (screen == 0)
                expectAccentOutlineOnTheSelectedCard(img);

            // The screen at a quarter of its size against its reference: layout and colours,
            // not the glyphs' pixels.
            EXPECT_TRUE(
                klvn::test::matchesReference(img.rescaled(img.getWidth() / 4, img.getHeight() / 4,
                                                          juce::Graphics::highResamplingQuality),
                                             std::string("screen-") + name + "-" + themeName,
                                             juce::File(KLVN_SCREENS_CAPTURE_DIR)));

            // The header under the default theme, against its stored reference.
            if (theme.id == klvn::ui::theme::ColorMap::wireframe && screen == 1)
                EXPECT_TRUE(klvn::test::matchesReference(
                    img.getClippedImage({0, 0, img.getWidth(), 40}).createCopy(),
                    "header-" + themeName, juce::File(KLVN_SCREENS_CAPTURE_DIR)));

            const juce::File captures(KLVN_SCREENS_CAPTURE_DIR);
            captures.createDirectory();
            const auto png = captures.getChildFile(themeName + "-" + name + ".png");
            png.deleteFile();
            juce::FileOutputStream out(png);
            ASSERT_TRUE(out.openedOk());
            juce::PNGImageFormat().writeImageToStream(img, out);
        }
    }
    EXPECT_GE(probes.size(), 4u) << "the probe moves with the theme";
    EXPECT_GE(headerProbes.size(), 4u) << "the header buttons' probes move with the theme";
}

// The picture of a component with the capture properties checked, written as an artefact.
juce::Image checkAndKeep(juce::Component& c, const std::string& name, bool redAllowed = false)
{
    SCOPED_TRACE(name);
    instruments::test::startLogCapture();
    const auto img = c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f);
    const auto log = instruments::test::endLogCapture();
    EXPECT_EQ(log.find("COLOUR Missing"), std::string::npos) << log;
    EXPECT_EQ(log.find("FONT Missing"), std::string::npos) << log;
    if (!redAllowed)
        EXPECT_EQ(widget_test::countOpaqueRed(img), 0);
    const juce::File captures(KLVN_SCREENS_CAPTURE_DIR);
    captures.createDirectory();
    const auto png = captures.getChildFile(name + ".png");
    png.deleteFile();
    juce::FileOutputStream out(png);
    EXPECT_TRUE(out.openedOk());
    juce::PNGImageFormat().writeImageToStream(img, out);
    return img;
}

// The play screen's part card shows the part's description in the theme's text editor style:
// its ground is the theme's gutter_2, its text is drawn in generic_content_medium in the sheet's
// 11-point label font (ink at most 12 rows high), under each built-in theme. Kept as artefacts
// (part-card-description-<theme id>.png).
TEST_F(ScreenPicturesTest, ThePartCardsDescriptionTakesTheThemesColoursAndFont)
{
    auto& names = engine->patch->parts[0]->names;
    const std::string text = "Warm pad";
    std::copy(text.begin(), text.end(), names.blurb.begin());
    refreshFromEngine();
    editor->setActiveScreen(0);
    auto& card = *editor->playScreen->partCards[0];
    ASSERT_TRUE(card.showDescription);
    auto& description = *card.descriptionEditor;
    ASSERT_EQ(description.getText(), juce::String(text));
    std::set<std::uint32_t> grounds;
    for (const auto& theme : klvn::ui::theme::builtInThemes)
    {
        const auto id = theme.id;
        SCOPED_TRACE(theme.resource);
        editor->applyBuiltInTheme(static_cast<std::int32_t>(id));
        const auto gutter = editor->themeColor(klvn::ui::theme::ColorMap::gutter_2);
        const auto ink = editor->themeColor(klvn::ui::theme::ColorMap::generic_content_medium);
        const auto img = checkAndKeep(card, "part-card-description-" + std::to_string(id));
        const auto area = card.getLocalArea(&description, description.getLocalBounds());
        ASSERT_GT(area.getHeight(), 40);
        const auto ground = img.getPixelAt(area.getRight() - 6, area.getBottom() - 6);
        grounds.insert(ground.getARGB());
        EXPECT_TRUE(widget_test::sameColour(ground, gutter, 3))
            << ground.toDisplayString(true) << " against gutter_2 " << gutter.toDisplayString(true);
        // The text's ink: pixels nearer the ink colour than the ground inside the outline, and
        // how many rows hold them.
        const auto distance = [](juce::Colour a, juce::Colour b)
        {
            return std::abs(a.getRed() - b.getRed()) + std::abs(a.getGreen() - b.getGreen()) +
                   std::abs(a.getBlue() - b.getBlue());
        };
        int inked = 0, top = area.getBottom(), bottom = area.getY();
        for (int y = area.getY() + 2; y < area.getY() + 24; ++y)
            for (int x = area.getX() + 2; x < area.getX() + 60; ++x)
                if (const auto p = img.getPixelAt(x, y);
                    distance(p, ink) < distance(p, ground) && distance(p, ground) > 6)
                {
                    ++inked;
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        EXPECT_GT(inked, 20) << "text in generic_content_medium";
        EXPECT_LE(bottom - top + 1, 12) << "the 11-point label font";
    }
    EXPECT_GE(grounds.size(), 3u) << "the ground follows the theme";
    editor->applyBuiltInTheme(static_cast<std::int32_t>(klvn::ui::theme::ColorMap::wireframe));
}

TEST_F(ScreenPicturesTest, TheLfoPaneInEveryShapeAndItsMiscAndAudioTabs)
{
    refreshFromEngine();
    editor->setActiveScreen(1);
    auto& zone = *editor->editScreen->zoneElements;
    auto& lfo = *zone.lfo;
    lfo.setActive(true);
    using Shape = klvn::modulation::ModulatorStorage::ModulatorShape;
    std::vector<juce::Image> pictures;
    for (int shape = 0; shape <= 9; ++shape)
    {
        klvn::modulation::ModulatorStorage s;
        s.modulatorShape = static_cast<Shape>(shape);
        s.stepLfoStorage.repeat = 8;
        for (int i = 0; i < 8; ++i)
            s.stepLfoStorage.data[static_cast<std::size_t>(i)] = (i % 3 - 1) * 0.6f;
        lfo.setModulatorStorage(0, s);
        pictures.push_back(checkAndKeep(lfo, "lfo-shape-" + std::to_string(shape), shape == 9));
    }
    // The MSEG shape's placeholder fills its sub-panel with opaque red under the shape menu's
    // button, whatever the theme, and nothing else in the pane is that red.
    for (const auto id :
         {klvn::ui::theme::ColorMap::wireframe, klvn::ui::theme::builtInThemes[3].id})
    {
        SCOPED_TRACE(id);
        editor->applyBuiltInTheme(static_cast<std::int32_t>(id));
        const auto img = checkAndKeep(lfo, "lfo-mseg-" + std::to_string(id), true);
        auto& mseg = *lfo.msegPanel;
        ASSERT_TRUE(mseg.isVisible());
        const auto area = lfo.getLocalArea(&mseg, mseg.getLocalBounds());
        ASSERT_GT(area.getWidth() * area.getHeight(), 1000);
        // The shape menu's button lies over the panel's corner; the rest of it is red.
        const auto button =
            lfo.getLocalArea(lfo.shapeMenuButton.get(), lfo.shapeMenuButton->getLocalBounds())
                .getIntersection(area);
        const int red = widget_test::countOpaqueRed(img.getClippedImage(area));
        EXPECT_GE(red, area.getWidth() * area.getHeight() - button.getWidth() * button.getHeight());
        EXPECT_EQ(widget_test::countOpaqueRed(img), red);
    }
    editor->applyBuiltInTheme(static_cast<std::int32_t>(klvn::ui::theme::ColorMap::wireframe));
    lfo.selectTab(4);
    pictures.push_back(checkAndKeep(lfo, "lfo-misc"));
    lfo.selectTab(5);
    pictures.push_back(checkAndKeep(lfo, "lfo-audio"));
    pictures.push_back(checkAndKeep(*zone.envelopes[0], "envelope"));

    // All of them on one sheet, four to a row at half size, against its reference.
    int cellW = 0, cellH = 0;
    for (const auto& p : pictures)
        cellW = std::max(cellW, p.getWidth() / 2), cellH = std::max(cellH, p.getHeight() / 2);
    ASSERT_GT(cellW * cellH, 0);
    const int rows = (static_cast<int>(pictures.size()) + 3) / 4;
    juce::Image sheet(juce::Image::ARGB, cellW * 4, cellH * rows, true);
    {
        juce::Graphics g(sheet);
        for (std::size_t i = 0; i < pictures.size(); ++i)
        {
            const auto& p = pictures[i];
            g.drawImageAt(p.rescaled(p.getWidth() / 2, p.getHeight() / 2,
                                     juce::Graphics::highResamplingQuality),
                          static_cast<int>(i % 4) * cellW, static_cast<int>(i / 4) * cellH);
        }
    }
    EXPECT_TRUE(klvn::test::matchesReference(sheet, "lfo-shapes-misc-audio-envelope",
                                             juce::File(KLVN_SCREENS_CAPTURE_DIR)));
}
} // namespace
