// A picture of each main screen under each of the six built-in themes, painted without a display
// and kept as a test artefact (out/screenshots/screens/<theme>-<screen>.png), with the properties
// every capture must have: the screen draws something, no style lookup fails ("COLOUR Missing",
// "FONT Missing"), no pixel is the opaque red of a widget without its colours, the panels are
// filled with the theme's bg_2 (within 2 per channel), a probe in the edit screen's sidebar
// moves with the theme, and the multi's name shows as ink in the header. The header under the
// default theme is compared with its stored reference ("header-wireframe-dark"). The zone LFO
// pane in each shape and its "MISC" and "AUDIO" tabs, and the envelope pane, are kept as
// artefacts with the same style properties (only the MSEG placeholder may be red).
#include <cstdlib>
#include <set>
#include <string>

#include "ColorMap.h"
#include "HeaderRegion.h"
#include "nxa/jucegui/components/NameJogLabel.h"
#include "reference_images.h"
#include "screens_test_support.h"
#include "widget_test_support.h"

namespace
{
class ScreenPicturesTest : public klvn::test::ScreensTest
{
};

TEST_F(ScreenPicturesTest, EachScreenPaintsWithTheThemesColoursOnly)
{
    refreshFromEngine();
    std::set<std::uint32_t> probes;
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
            ::testing::internal::CaptureStdout();
            const auto img = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
            const auto log = ::testing::internal::GetCapturedStdout();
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
}

// The picture of a component with the capture properties checked, written as an artefact.
void checkAndKeep(juce::Component& c, const std::string& name, bool redAllowed = false)
{
    SCOPED_TRACE(name);
    ::testing::internal::CaptureStdout();
    const auto img = c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f);
    const auto log = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(log.find("COLOUR Missing"), std::string::npos) << log;
    EXPECT_EQ(log.find("FONT Missing"), std::string::npos) << log;
    if (!redAllowed)
        EXPECT_EQ(widget_test::countOpaqueRed(img), 0);
    const juce::File captures(KLVN_SCREENS_CAPTURE_DIR);
    captures.createDirectory();
    const auto png = captures.getChildFile(name + ".png");
    png.deleteFile();
    juce::FileOutputStream out(png);
    ASSERT_TRUE(out.openedOk());
    juce::PNGImageFormat().writeImageToStream(img, out);
}

TEST_F(ScreenPicturesTest, TheLfoPaneInEveryShapeAndItsMiscAndAudioTabs)
{
    refreshFromEngine();
    editor->setActiveScreen(1);
    auto& zone = *editor->editScreen->zoneElements;
    auto& lfo = *zone.lfo;
    lfo.setActive(true);
    using Shape = klvn::modulation::ModulatorStorage::ModulatorShape;
    for (int shape = 0; shape <= 9; ++shape)
    {
        klvn::modulation::ModulatorStorage s;
        s.modulatorShape = static_cast<Shape>(shape);
        s.stepLfoStorage.repeat = 8;
        for (int i = 0; i < 8; ++i)
            s.stepLfoStorage.data[static_cast<std::size_t>(i)] = (i % 3 - 1) * 0.6f;
        lfo.setModulatorStorage(0, s);
        checkAndKeep(lfo, "lfo-shape-" + std::to_string(shape), shape == 9);
    }
    lfo.selectTab(4);
    checkAndKeep(lfo, "lfo-misc");
    lfo.selectTab(5);
    checkAndKeep(lfo, "lfo-audio");
    checkAndKeep(*zone.envelopes[0], "envelope");
}
} // namespace
