// The layout walker on a frame made to hold one fault of each kind beside views without fault:
// it names every fault by its view's path and nothing else.
#include "LayoutWalker.h"
#include "XHost.h"
#include "vstgui/vstgui.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace VSTGUI;
using tamsel::test::LayoutViolation;

// Adds an opaque label in a fixed font, so that text width and colours are known to the test. The
// frame colour is transparent to keep a border line out of the measured background. The parent
// owns the label after addView; the returned pointer is just for access.
CTextLabel* label(CViewContainer& parent, const CRect& r, const char* text, const CColor& ink,
                  const CColor& back)
{
    auto* v = new CTextLabel(r, text);
    v->setFont(makeOwned<CFontDesc>("Roboto", 14));
    v->setFontColor(ink);
    v->setBackColor(back);
    v->setFrameColor(kTransparentCColor);
    parent.addView(v);
    return v;
}

TEST(LayoutWalker, NamesEveryTextThatDoesNotFitOverlapsOrLacksContrastAndNothingElse)
{
    if (!tamsel::test::XServerEnvironment::available())
        GTEST_SKIP() << "no X server";
    auto& factory = getPlatformFactory();
    factory.registerFontsFromFolder(std::string(TAMSEL_BUNDLE_RESOURCES) + "/Fonts");
    // By the luminance formula, greyish on grey comes to about 1.23:1, far below the limit of 3,
    // while white on dark is well above it.
    const CColor dark(30, 30, 30), grey(120, 120, 120), greyish(135, 135, 135);

    auto* frame = new CFrame(CRect(0, 0, 400, 200));
    frame->setBackgroundColor(dark);
    auto* box = new CViewContainer(CRect(0, 0, 400, 200));
    box->setBackgroundColor(dark);
    frame->addView(box);
    label(*box, CRect(10, 10, 200, 35), "Fits well", kWhiteCColor, dark);
    label(*box, CRect(10, 40, 50, 65), "Far too long a text", kWhiteCColor, dark);
    label(*box, CRect(10, 70, 150, 95), "Grey on grey", greyish, grey);
    label(*box, CRect(10, 100, 150, 125), "Under", kWhiteCColor, dark);
    // "Under" spans 10 to 150 by 100 to 125 and this label 100 to 250 by 110 to 135, so they share
    // 50 x 15.
    label(*box, CRect(100, 110, 250, 135), "Over", kWhiteCColor, dark);
    auto* clipping = new CViewContainer(CRect(200, 10, 260, 40));
    box->addView(clipping);
    // The label is 120 wide inside a container 60 wide, so it has room for its text but the
    // container shows just its left half.
    label(*clipping, CRect(0, 0, 120, 30), "Cut by box", kWhiteCColor, dark);

    // Sizes and overlaps are in frame coordinates, so both zooms must give the same findings; the
    // contrast check reads the scaled pixels.
    for (double zoom : {1.0, 2.0})
    {
        SCOPED_TRACE(zoom);
        auto bitmap = frame->renderToBitmap(zoom);
        const int w = int(bitmap->getPixelWidth()), h = int(bitmap->getPixelHeight());
        std::vector<std::uint8_t> rgba;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const CColor c = bitmap->getPixel(uint32_t(x), uint32_t(y));
                rgba.insert(rgba.end(), {c.red, c.green, c.blue, 255});
            }
        tamsel::test::WalkOptions options;
        options.names[box] = "box";
        const auto report = tamsel::test::walkLayout(*frame, {&rgba, w, h, zoom}, options);
        EXPECT_EQ(report.texts, 6);
        // Each finding's path and the start of its problem, in the report's order.
        const std::pair<const char*, const char*> expected[] = {
            {"CFrame/box", "CTextLabel#3 \"Under\" and CTextLabel#4 \"Over\" overlap by 50 x 15"},
            {"CFrame/box/CTextLabel#1 \"Far too long a text\"", "\"Far too long a text\" needs "},
            {"CFrame/box/CTextLabel#2 \"Grey on grey\"", "\"Grey on grey\" has contrast 1.2"},
            {"CFrame/box/CViewContainer#5/CTextLabel#0 \"Cut by box\"",
             "\"Cut by box\" is cut off by its containers"},
        };
        // A wrong count ends the test here, before the loop could index past the end of the
        // violations.
        ASSERT_EQ(report.violations.size(), std::size(expected));
        for (std::size_t i = 0; i < std::size(expected); ++i)
        {
            const LayoutViolation& v = report.violations[i];
            EXPECT_EQ(v.path, expected[i].first);
            // Only the start of the message is compared, because the figures after it depend on
            // font measurements.
            EXPECT_EQ(v.problem.rfind(expected[i].second, 0), 0u) << v.problem;
        }
    }
    frame->forget();
}
} // namespace
