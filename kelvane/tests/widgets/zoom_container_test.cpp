// The zoom container: zoom steps by a table (anchoring, limits, hostile factors), its layout, and
// what the wheel, the middle-button drag and the magnifier do to the view.
#include <cmath>

#include "nxa/jucegui/components/WheelSteps.h"
#include "nxa/jucegui/components/ZoomContainer.h"
#include "widget_test_support.h"

using namespace widget_test;
using namespace nxa::jucegui::components;

namespace
{
// Checks the zoom arithmetic on its own through zoomStep, then drives a ZoomContainer by calling
// its mouse handlers directly. View stands in for the zoomed content: it draws nothing and keeps
// the last start and zoom it was given per axis, which the tests read back. Its two flags decide
// which axes the container may zoom. Within a test the steps build on each other, so the zoom left
// by one event is the starting point of the next.
struct View : ZoomContainerClient
{
    View(bool h, bool v) : horizontal(h), vertical(v) {}
    juce::Component* getComponent() override { return &component; }
    bool supportsVerticalZoom() const override { return vertical; }
    bool supportsHorizontalZoom() const override { return horizontal; }
    void setHorizontalZoom(float s, float z) override
    {
        hStart = s;
        hZoom = z;
    }
    void setVerticalZoom(float s, float z) override
    {
        vStart = s;
        vZoom = z;
    }
    juce::Component component;
    bool horizontal, vertical;
    // These defaults equal the unzoomed state, so an axis that was never set reads as start 0 and
    // zoom 1.
    float hStart{0}, hZoom{1}, vStart{0}, vZoom{1};
};

struct Zoomed
{
    explicit Zoomed(bool h = true, bool v = true)
    {
        auto view = std::make_unique<View>(h, v);
        // The pointer is taken before the move, which empties the unique_ptr. The container owns
        // the view from then on, so client is valid only while the container lives.
        client = view.get();
        container = std::make_unique<ZoomContainer>(std::move(view));
        container->setBounds(0, 0, 206, 106);
    }
    View* client;
    std::unique_ptr<ZoomContainer> container;
};
} // namespace

TEST(ZoomContainer, ZoomStepsAnchorAtThePointerAndStayInsideTheirLimits)
{
    struct Case
    {
        const char* what;
        ZoomRange from;
        // A factor above 1 zooms in, p is the pointer's place across the visible range from 0 to
        // 1, and minimum is the smallest visible size allowed. For {0.2, 0.4}, factor 2 and p 0.5
        // the anchor is 0.2 + 0.5 x 0.4 = 0.4; the size becomes 0.2 and the start 0.4 - 0.5 x 0.2
        // = 0.3.
        double factor, p, minimum;
        ZoomRange expected;
    };
    const Case cases[] = {
        {"zoom in at the left edge keeps the start", {0.0, 1.0}, 2.0, 0.0, 0.0, {0.0, 0.5}},
        {"zoom in at the right edge keeps the end", {0.0, 1.0}, 2.0, 1.0, 0.0, {0.5, 0.5}},
        {"zoom in about the middle", {0.2, 0.4}, 2.0, 0.5, 0.0, {0.3, 0.2}},
        {"the minimum fraction stops zooming and the start",
         {0.3, 0.25},
         2.0,
         1.0,
         0.25,
         {0.3, 0.25}},
        {"zooming out past everything shows all", {0.4, 0.5}, 0.2, 0.5, 0.0, {0.0, 1.0}},
        {"a zero factor is a bounded zoom-out", {0.4, 0.5}, 0.0, 0.5, 0.0, {0.0, 1.0}},
        {"a negative factor is a bounded zoom-out", {0.4, 0.5}, -3.0, 0.5, 0.0, {0.0, 1.0}},
        {"an infinite factor is a bounded zoom-out", {0.4, 0.5}, INFINITY, 0.5, 0.1, {0.0, 1.0}},
        {"the start never leaves the content's end", {0.8, 0.2}, 0.5, 0.0, 0.0, {0.6, 0.4}},
        {"a NaN position counts as the left edge", {0.0, 1.0}, 2.0, NAN, 0.0, {0.0, 0.5}},
    };
    for (const auto& c : cases)
    {
        const auto r = zoomStep(c.from, c.factor, c.p, c.minimum);
        EXPECT_NEAR(r.start, c.expected.start, 1e-9) << c.what;
        EXPECT_NEAR(r.size, c.expected.size, 1e-9) << c.what;
        // The visible range must end within the content. From {0.8, 0.2} with factor 0.5 and p 0
        // the size grows to 0.4, and keeping the start at 0.8 would end at 1.2, so the start moves
        // back to 0.6.
        EXPECT_LE(r.start + r.size, 1.0 + 1e-12) << c.what;
    }
}

TEST(ZoomContainer, LaysOutTheViewBarsAndMagnifierPerAxis)
{
    Zoomed both;
    // Each axis splits into view, gap and bar: 198 + 2 + 6 = 206 across and 98 + 2 + 6 = 106 down.
    // The magnifier fills the corner and overlaps the view by one pixel.
    EXPECT_EQ(both.client->component.getBounds(), juce::Rectangle<int>(0, 0, 198, 98));
    EXPECT_EQ(both.container->hScroll->getBounds(), juce::Rectangle<int>(0, 100, 198, 6));
    EXPECT_EQ(both.container->vScroll->getBounds(), juce::Rectangle<int>(200, 0, 6, 98));
    EXPECT_EQ(both.container->magControl->getBounds(), juce::Rectangle<int>(197, 97, 9, 9));

    Zoomed neither(false, false);
    EXPECT_EQ(neither.container->magControl, nullptr);
    EXPECT_EQ(neither.client->component.getBounds(), juce::Rectangle<int>(0, 0, 206, 106));
    // A client that supports no zoom must not receive one, so its recorded zoom keeps the default.
    neither.container->adjustHorizontalZoom({10, 10}, 2.f);
    EXPECT_EQ(neither.client->hZoom, 1.f);

    Zoomed tiny;
    tiny.container->setBounds(0, 0, 6, 6); // the zoom position's divisor is 0
    tiny.container->adjustHorizontalZoom({3, 3}, 2.f);
    // With no usable width the pointer's position means nothing, so only a finite start is
    // required, while the zoom itself still applies.
    EXPECT_TRUE(std::isfinite(tiny.client->hStart));
    EXPECT_FLOAT_EQ(tiny.client->hZoom, 2.f);
}

TEST(ZoomContainer, TheWheelScrollsOrZoomsByItsModifiers)
{
    const float notch = wheelDeltaPerNotch;
    Zoomed z;
    // The client's zoom is the inverse of the visible fraction, so a minimum of 0.25 caps it at 1
    // / 0.25 = 4.
    z.container->minimumVerticalFraction = 0.25;
    const int alt = juce::ModifierKeys::altModifier, shift = juce::ModifierKeys::shiftModifier;
    z.container->mouseWheelMove(mouseAt(*z.container, 0, 0, alt), wheel(notch));
    EXPECT_NEAR(z.client->vZoom, 1.1f, 1e-5f) << "Alt zooms vertically";
    z.container->mouseWheelMove(mouseAt(*z.container, 0, 0, shift | alt), wheel(notch));
    EXPECT_NEAR(z.client->hZoom, 1.1f, 1e-5f) << "Shift and Alt zoom horizontally";
    for (int i = 0; i < 100; ++i) // far past the limit
        z.container->mouseWheelMove(mouseAt(*z.container, 0, 0, alt), wheel(notch));
    EXPECT_NEAR(z.client->vZoom, 4.f, 1e-4f) << "stops at a visible quarter";
    z.container->mouseWheelMove(mouseAt(*z.container, 0, 0, alt), wheel(-30.f * notch));
    EXPECT_NEAR(z.client->vZoom, 1.f, 1e-5f) << "a wheel turn of -30 notches zooms out to all";
    EXPECT_GE(z.client->vStart, 0.f);

    // The horizontal zoom is still 1.1 from the Shift and Alt step, so the reset has something to
    // undo on that axis.
    z.container->resetZoom();
    EXPECT_EQ(z.client->hZoom, 1.f);
    EXPECT_EQ(z.client->vZoom, 1.f);
}

TEST(ZoomContainer, AMiddleDragZoomsAndRestoresTheCursorOnlyIfItsComponentLives)
{
    Zoomed z;
    auto& view = z.client->component;
    const auto middle = juce::ModifierKeys(juce::ModifierKeys::middleButtonModifier);
    z.container->mouseDown(mouseAt(view, 50, 50, middle));
    EXPECT_TRUE(z.container->isDragging);
    EXPECT_EQ(view.getMouseCursor(),
              juce::MouseCursor(juce::MouseCursor::UpDownLeftRightResizeCursor));
    // The pointer moved 20 right and 10 up. Both zoom in, by 0.005 per pixel: 1 + 20 x 0.005 = 1.1
    // and 1 + 10 x 0.005 = 1.05.
    z.container->mouseDrag(mouseAt(view, 70, 40, middle));
    EXPECT_NEAR(z.client->hZoom, 1.1f, 1e-5f);
    EXPECT_NEAR(z.client->vZoom, 1.05f, 1e-5f);
    z.container->mouseUp(mouseAt(view, 70, 40, {}));
    EXPECT_FALSE(z.container->isDragging);
    EXPECT_EQ(view.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::NormalCursor));

    // Ending the drag kept the zoom at 1.1; the double click on the magnifier is what returns it
    // to 1.
    z.container->magControl->mouseDoubleClick(
        mouseAt(*z.container->magControl, 4, 4, leftButton()));
    EXPECT_EQ(z.client->hZoom, 1.f);
}

TEST(ZoomContainer, TheMagnifierShowsDragToZoomAgainstItsCornerWhileHovered)
{
    ZoomContainer z(std::make_unique<View>(true, true));
    z.setBounds(0, 0, 300, 200);
    auto& mag = *z.magControl;
    auto& tip = *mag.tooltip;
    EXPECT_EQ(tip.getParentComponent(), &z);
    // This must come before installStyle, since it covers the case where the tooltip finds no
    // style sheet.
    mag.mouseEnter(mouseAt(mag, 4, 4, {}));
    EXPECT_FALSE(tip.isVisible()) << "no sheet in reach: no tooltip";

    nxa::jucegui::style::installStyle(z, perPropertySheet());
    mag.mouseEnter(mouseAt(mag, 4, 4, {}));
    ASSERT_TRUE(tip.isVisible());
    EXPECT_EQ(tip.tooltipTitle, "Drag to zoom");
    EXPECT_TRUE(tip.tooltipData.empty());
    // getBottomRight is the edge just past the last pixel, so the two rectangles touch at a corner
    // without overlapping.
    EXPECT_EQ(tip.getBounds().getBottomRight(), mag.getPosition())
        << "its corner meets the magnifier's";
    // JUCE paints children in index order, so the last index puts the tooltip in front of its
    // siblings.
    EXPECT_EQ(z.getIndexOfChildComponent(&tip), z.getNumChildComponents() - 1);
    mag.mouseDown(mouseAt(mag, 4, 4, leftButton()));
    EXPECT_TRUE(tip.isVisible()) << "a press keeps it";
    mag.mouseDrag(mouseAt(mag, 8, 4, leftButton()));
    EXPECT_FALSE(tip.isVisible()) << "dragging hides it";
    // The drag hid the tooltip, so the pointer enters again to give the exit something to hide;
    // the double click below needs the same.
    mag.mouseEnter(mouseAt(mag, 4, 4, {}));
    mag.mouseExit(mouseAt(mag, 40, 40, {}));
    EXPECT_FALSE(tip.isVisible());
    mag.mouseEnter(mouseAt(mag, 4, 4, {}));
    mag.mouseDoubleClick(mouseAt(mag, 4, 4, leftButton(), 2));
    EXPECT_FALSE(tip.isVisible());
}
