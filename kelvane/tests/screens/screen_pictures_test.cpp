// A picture of each main screen under the default theme, painted without a display and kept as
// a test artefact (out/screenshots/screens/), with the properties every capture must have: the
// screen draws something, no style lookup fails ("COLOUR Missing", "FONT Missing") and no pixel
// is the opaque red of a widget without its colours.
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
    for (const auto& [screen, name] : {std::pair{1, "edit"}, {2, "mixer"}, {0, "play"}})
    {
        SCOPED_TRACE(name);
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

        const juce::File captures(KLVN_SCREENS_CAPTURE_DIR);
        captures.createDirectory();
        const auto png = captures.getChildFile(std::string(name) + ".png");
        png.deleteFile();
        juce::FileOutputStream out(png);
        ASSERT_TRUE(out.openedOk());
        juce::PNGImageFormat().writeImageToStream(img, out);
    }
}
} // namespace
