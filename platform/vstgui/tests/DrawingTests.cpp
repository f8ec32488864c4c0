// Painting into offscreen bitmaps, probed by pixel: fills, strokes, arcs, gradients, text, the
// view tree's offsets and clips, images from files, and the frame's picture at a scale.

#include "TestSupport.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{

using namespace VSTGUI;
using namespace toolkit_test;

// Checks painting by its pixels: a test draws into an offscreen context, calls finish to get the
// bitmap, and probes chosen points. The text test can't name exact pixels, so it counts those that
// differ clearly from the background. The view tree test renders a whole frame instead, and the
// image test writes its own files to a temporary folder before loading them. Probe points lie away
// from edges where smoothing or rounding could change the colour, or a tolerance is given.
int inkPixels(const CBitmap& bitmap, const CRect& area, const CColor& background)
{
    int count = 0;
    // The right and bottom edges are excluded, so neighbouring areas share no pixel. The corners
    // must not be negative, because they are cast to unsigned.
    for (auto y = static_cast<uint32_t>(area.top); y < static_cast<uint32_t>(area.bottom); ++y)
        for (auto x = static_cast<uint32_t>(area.left); x < static_cast<uint32_t>(area.right); ++x)
        {
            const CColor c = bitmap.getPixel(x, y);
            // The three channel differences are summed and alpha is ignored. On black, a grey of
            // 20 gives exactly 60 and isn't counted, while 21 gives 63 and is, so faint smoothing
            // at glyph edges drops out.
            if (std::abs(c.red - background.red) + std::abs(c.green - background.green) +
                    std::abs(c.blue - background.blue) >
                60)
                ++count;
        }
    return count;
}

// The process id in the name keeps test processes that run side by side apart. The destructor
// deletes the folder even when a failed ASSERT leaves the test early.
struct TempFolder
{
    std::filesystem::path path{std::filesystem::temp_directory_path() /
                               ("toolkit-drawing-" + std::to_string(::getpid()))};
    TempFolder() { std::filesystem::create_directories(path); }
    ~TempFolder() { std::filesystem::remove_all(path); }
};

TEST(ToolkitDrawing, FillsAndAliasedStrokesCoverTheirPixels)
{
    COffscreenContext offscreen(CPoint(40, 30));
    auto* c = offscreen.getContext();
    c->setFillColor(CColor(10, 20, 30));
    c->drawRect(CRect(0, 0, 40, 30), kDrawFilled);
    c->setFrameColor(CColor(250, 0, 0));
    c->drawLine(CPoint(0, 12), CPoint(40, 12));
    // Half transparent green over the fill gives 200 * 128/255 + 20 * 127/255, about 110. The
    // result stays opaque because the fill below it was.
    c->setFillColor(CColor(0, 200, 0, 128));
    c->drawRect(CRect(20, 20, 30, 30), kDrawFilled);
    auto bitmap = offscreen.finish();
    EXPECT_EQ(bitmap->getPixel(5, 5), CColor(10, 20, 30));
    EXPECT_EQ(bitmap->getPixel(5, 12), CColor(250, 0, 0)) << "an aliased hairline fills its row";
    EXPECT_EQ(bitmap->getPixel(5, 11), CColor(10, 20, 30));
    EXPECT_EQ(bitmap->getPixel(5, 13), CColor(10, 20, 30));
    const CColor blend = bitmap->getPixel(25, 25);
    EXPECT_NEAR(blend.green, 110, 2);
    EXPECT_EQ(blend.alpha, 255);
}

TEST(ToolkitDrawing, ArcsRunClockwiseFromThePositiveXAxis)
{
    COffscreenContext offscreen(CPoint(100, 100));
    auto* c = offscreen.getContext();
    c->setDrawMode(kAntiAliasing);
    c->setFrameColor(kWhiteCColor);
    c->setLineWidth(4);
    SharedPointer<CGraphicsPath> path = owned(c->createGraphicsPath());
    // The arc sweeps 250 degrees, from 145 past 360 to 395, which is 35 again. That leaves a gap
    // from 35 to 145 around 90, and 90 points down since y grows downwards.
    path->addArc(CRect(10, 10, 90, 90), 145, 395, true);
    c->drawGraphicsPath(path, CDrawContext::kPathStroked);
    auto bitmap = offscreen.finish();
    // Samples the circle of radius 40 around (50, 50), the middle of a stroke 4 wide, so cutting
    // the coordinates to whole pixels still lands on the line. Alpha tells ink from gap because
    // nothing was painted beneath.
    const auto alphaAt = [&](double degrees)
    {
        const double a = degrees * M_PI / 180;
        return bitmap
            ->getPixel(static_cast<uint32_t>(50 + 40 * std::cos(a)),
                       static_cast<uint32_t>(50 + 40 * std::sin(a)))
            .alpha;
    };
    EXPECT_GT(alphaAt(270), 200) << "the top lies on the arc";
    EXPECT_GT(alphaAt(180), 200);
    EXPECT_GT(alphaAt(20), 200);
    EXPECT_EQ(alphaAt(90), 0) << "the gap is at the bottom";
    EXPECT_EQ(alphaAt(60), 0);
}

TEST(ToolkitDrawing, GradientsRunFromTheStartPointToTheEndPoint)
{
    COffscreenContext offscreen(CPoint(20, 100));
    auto* c = offscreen.getContext();
    SharedPointer<CGraphicsPath> path = owned(c->createGraphicsPath());
    path->addRect(CRect(0, 0, 20, 100));
    auto gradient = owned(CGradient::create(0, 1, CColor(0, 0, 0), CColor(255, 255, 255)));
    c->fillLinearGradient(path, *gradient, CPoint(0, 0), CPoint(0, 100));
    auto bitmap = offscreen.finish();
    // Black to white over 100 rows: row 2 is expected near 6, row 50 near 128 and row 97 near 249,
    // so swapped end points would fail at both ends.
    EXPECT_LT(bitmap->getPixel(10, 2).red, 15);
    EXPECT_NEAR(bitmap->getPixel(10, 50).red, 128, 6);
    EXPECT_GT(bitmap->getPixel(10, 97).red, 240);
}

TEST(ToolkitDrawing, TextLeavesInkInsideItsRectangleInTheAlignmentAsked)
{
    // Stops here when no font is registered, because front() on an empty list is undefined.
    ASSERT_FALSE(getPlatformFactory().registeredFontFamilies().empty())
        << "no test font in " << kTestFontFolder;
    auto font = makeOwned<CFontDesc>(getPlatformFactory().registeredFontFamilies().front(), 14);
    for (auto align : {kLeftText, kCenterText, kRightText})
    {
        // A new context per alignment, so ink from the previous round can't be counted.
        COffscreenContext offscreen(CPoint(120, 20));
        auto* c = offscreen.getContext();
        c->setFillColor(kBlackCColor);
        c->drawRect(CRect(0, 0, 120, 20), kDrawFilled);
        c->setFont(font);
        c->setFontColor(kWhiteCColor);
        c->drawString("Hi", CRect(0, 0, 120, 20), align);
        auto bitmap = offscreen.finish();
        const int left = inkPixels(*bitmap, CRect(0, 0, 40, 20), kBlackCColor);
        const int middle = inkPixels(*bitmap, CRect(40, 0, 80, 20), kBlackCColor);
        const int right = inkPixels(*bitmap, CRect(80, 0, 120, 20), kBlackCColor);
        // The alignment constant serves as the index, so left, centre and right must have the
        // values 0, 1 and 2.
        const int expected[] = {left, middle, right};
        EXPECT_GT(expected[align], 10) << "alignment " << align;
        // The total equals the expected third, which means that no ink strayed into the other two.
        EXPECT_EQ(left + middle + right, expected[align]) << "alignment " << align;
    }
}

TEST(ToolkitDrawing, TheViewTreePaintsChildrenAtTheirOffsetsInsideTheirParents)
{
    SeamScope seams;
    auto* frame = new CFrame(CRect(0, 0, 60, 60));
    frame->setBackgroundColor(CColor(0, 0, 80));
    auto* panel = new CViewContainer(CRect(10, 10, 40, 40));
    panel->setBackgroundColor(CColor(0, 90, 0));
    struct Fill : CView
    {
        using CView::CView;
        // Overrides draw alone; the base drawRect leads here, so the container's clip is what
        // limits this fill to the update.
        void draw(CDrawContext* c) override
        {
            c->setFillColor(CColor(200, 0, 0));
            c->drawRect(getViewSize(), kDrawFilled);
        }
    };
    // In the frame this child spans (15, 15) to (60, 20), but the panel ends at x 40. Column 39 is
    // therefore red and column 41 shows the frame's background.
    panel->addView(new Fill(CRect(5, 5, 50, 10))); // sticks out of its parent on the right
    frame->addView(panel);
    auto picture = frame->renderToBitmap();
    EXPECT_EQ(picture->getPixel(2, 2), CColor(0, 0, 80));
    EXPECT_EQ(picture->getPixel(12, 12), CColor(0, 90, 0));
    EXPECT_EQ(picture->getPixel(16, 16), CColor(200, 0, 0));
    EXPECT_EQ(picture->getPixel(39, 16), CColor(200, 0, 0));
    EXPECT_EQ(picture->getPixel(41, 16), CColor(0, 0, 80)) << "clipped to the parent";
    auto zoomed = frame->renderToBitmap(1.5);
    EXPECT_EQ(zoomed->getPixelWidth(), 90u);
    // Pixels are counted after scaling: 25 / 1.5 is about 16.7, which lies inside the red child.
    EXPECT_EQ(zoomed->getPixel(25, 25), CColor(200, 0, 0));
    // A second rendering must not depend on anything the earlier ones left behind in the views.
    EXPECT_EQ(frame->renderToBitmap()->copyPremultipliedPixels(),
              picture->copyPremultipliedPixels())
        << "the same tree paints the same bytes";
    frame->close();
}

TEST(ToolkitDrawing, ImagesLoadFromTheResourceFolderAndBadFilesAreRefused)
{
    TempFolder folder;
    {
        juce::Image strip(juce::Image::ARGB, 4, 8, true);
        // Rows 0 to 3 are red and rows 4 to 7 blue, like two frames of a film strip.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 4; ++x)
                strip.setPixelAt(x, y, y < 4 ? juce::Colour(255, 0, 0) : juce::Colour(0, 0, 255));
        // The inner block ends the stream's life, so the file is fully written before it is read
        // back below.
        juce::FileOutputStream out(juce::File((folder.path / "strip.png").string()));
        ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(strip, out));
    }
    const auto bytes = [&]
    {
        std::ifstream in(folder.path / "strip.png", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    // The temporary stream closes at the end of the statement, so the data is on disk when the
    // loader opens the file.
    const auto write = [&](const char* name, const std::string& data)
    { std::ofstream(folder.path / name, std::ios::binary) << data; };
    write("truncated.png", bytes.substr(0, bytes.size() / 2));
    write("text.png", "not an image at all");
    write("empty.png", "");
    // A valid header that declares 30000 x 30000 pixels.
    std::string huge = bytes;
    // PNG stores numbers with the high byte first: 30000 is 0x7530 and becomes the bytes 00 00 75
    // 30.
    const auto be32 = [](uint32_t v)
    {
        return std::string{char(v >> 24), char((v >> 16) & 0xff), char((v >> 8) & 0xff),
                           char(v & 0xff)};
    };
    // In a PNG, the 8 byte signature and the 4 byte length and type of the first chunk come before
    // the width, so width and height fill bytes 16 to 23.
    huge.replace(16, 8, be32(30000) + be32(30000));
    write("huge.png", huge);

    getPlatformFactory().setResourceBasePath(folder.path.string());
    auto strip = makeOwned<CBitmap>("strip.png");
    ASSERT_TRUE(strip->isLoaded());
    EXPECT_EQ(strip->getPixelHeight(), 8u);
    for (const char* bad : {"truncated.png", "text.png", "empty.png", "huge.png", "missing.png"})
        EXPECT_FALSE(makeOwned<CBitmap>(bad)->isLoaded()) << bad;

    COffscreenContext offscreen(CPoint(4, 4));
    strip->draw(offscreen.getContext(), CRect(0, 0, 4, 4), CPoint(0, 4));
    auto bitmap = offscreen.finish();
    EXPECT_EQ(bitmap->getPixel(1, 1), CColor(0, 0, 255)) << "the offset picks the second frame";
    // At a scale of 2, the 8 pixel rows count as 4 units of height; the pixels themselves don't
    // change.
    strip->setScaleFactor(2);
    EXPECT_EQ(strip->getHeight(), 4);
    // The factory outlives this test and the folder is about to be deleted, so the path must not
    // stay set to it.
    getPlatformFactory().setResourceBasePath("");
}

} // namespace
