// Knobs: the geometry helpers, the arcs and body on the per-property sheet at the sizes where
// their drawing changes, and the discrete knob's whole-step drag.
#include "nxa/jucegui/components/Knob.h"
#include "widget_test_support.h"

using namespace widget_test;
using namespace nxa::jucegui::components;

TEST(Knob, GeometryHelpersFollowTheirTables)
{
    // The gutter width steps up between 20 and 21 pixels, so both sides of the step are checked.
    EXPECT_EQ(knobGutterWidth(19), 3);
    EXPECT_EQ(knobGutterWidth(20), 3);
    EXPECT_EQ(knobGutterWidth(21), 5);
    // The sweep is symmetric about the top: (2v - 1) x 0.8 pi gives -0.8 pi at 0, 0 at 0.5 and 0.8
    // pi at 1.
    EXPECT_NEAR(knobAngle(0.f), -0.8f * 3.14159265f, 1e-5f);
    EXPECT_NEAR(knobAngle(0.5f), 0.f, 1e-6f);
    EXPECT_NEAR(knobAngle(1.f), 0.8f * 3.14159265f, 1e-5f);
    EXPECT_EQ(knobGapHalfWidth(2), 0.f) << "no arcsine above 1";
    // For 40 pixels: asin(0.075) is about 0.07507, times 0.8 over 2 pi gives about 0.00956. At
    // width 2 the ratio would be 1.5, which has no arcsine.
    EXPECT_NEAR(knobGapHalfWidth(40), std::asin(3.0 / 40) * 0.8 / (2 * 3.14159265358979), 1e-7);
}

TEST(Knob, PaintsGutterValueArcBodyAndNoRedAtEachSize)
{
    for (const int w : {19, 20, 21, 40})
    {
        TestContinuous s{0.f, 1.f, 1.f};
        Knob k;
        k.setBounds(0, 0, w, w);
        k.setStyle(perPropertySheet());
        k.attachDataSource(&s);
        const auto img = paintToImage(k);
        EXPECT_EQ(countOpaqueRed(img), 0) << w;
        // At the value 1 the value arc covers the whole sweep; the left end sits low on the left.
        const int g = knobGutterWidth(w);
        // The probe straddles the gutter's left side at mid height. At width 21, g is 5 and d is
        // 3.5, so it covers x 2 to 8 and y 8 to 11.
        const float d = static_cast<float>(g) * 0.5f + 1.f;
        EXPECT_TRUE(regionHas(img, {static_cast<int>(d) - 1, w / 2 - 2, g + 2, 4},
                              PerPropertySheet::colourOf("value"), 30))
            << w;
        EXPECT_TRUE(regionHas(img, {w / 2 - 2, w / 2 - 2, 4, 4},
                              PerPropertySheet::colourOf("knobbase.color"), 80))
            << w;
    }
    // With neither a sheet nor a source, all 20 x 20 = 400 pixels are red, which shows that the
    // zero counts above can fail.
    Knob unbound;
    unbound.setBounds(0, 0, 20, 20);
    EXPECT_EQ(countOpaqueRed(paintToImage(unbound)), 400);
}

TEST(Knob, ABipolarKnobAtItsCentreShowsOnlyTheGutterGapAndTheTick)
{
    // Zero is the middle of -1 to 1, so the value arc has no length and the tick points straight
    // up, into the top centre region probed below.
    TestContinuous s{-1.f, 1.f, 0.f};
    Knob k;
    k.setBounds(0, 0, 40, 40);
    k.setStyle(perPropertySheet());
    k.attachDataSource(&s);
    const auto img = paintToImage(k);
    EXPECT_TRUE(regionHasInk(img, {18, 0, 4, 6}, PerPropertySheet::colourOf("handle"), 30));
    EXPECT_FALSE(regionHas(img, {0, 0, 40, 40}, PerPropertySheet::colourOf("value"), 10));
    k.setEnabled(false);
    const auto disabled = paintToImage(k);
    EXPECT_FALSE(regionHasInk(disabled, {18, 0, 4, 6}, PerPropertySheet::colourOf("handle"), 10))
        << "no tick while disabled";
}

TEST(Knob, TheLabelSitsBelowTheSquare)
{
    TestContinuous s{0.f, 1.f, 0.f};
    Knob k;
    k.drawLabel = true;
    // The 40 pixel width sets the square, which leaves the 15 rows from y = 40 for the label.
    k.setBounds(0, 0, 40, 55);
    k.setStyle(perPropertySheet());
    k.attachDataSource(&s);
    const auto img = paintToImage(k);
    EXPECT_TRUE(regionHas(img, {0, 40, 40, 15}, PerPropertySheet::colourOf("labelcolor"), 60));
}

TEST(DiscreteKnob, DragsOfMoreThanAStepMoveByWholeValues)
{
    TestDiscrete s{0, 4, 0};
    DiscreteKnob k;
    k.setBounds(0, 0, 30, 30);
    k.attachDataSource(&s);
    BracketRecorder b;
    b.watch(k);
    k.mouseDown(mouseAt(k, 10, 100, leftButton()));
    k.mouseDrag(mouseAt(k, 10, 80, leftButton())); // s = 0.53: nothing yet
    EXPECT_EQ(s.value, 0);
    k.mouseDrag(mouseAt(k, 10, 60, leftButton())); // 40 px in all: s = 1.07
    EXPECT_EQ(s.value, 1);
    // The count restarts at the drag that changed the value. A step takes 37.5 pixels, so 37 from
    // y = 60 is just short, whereas 77 from the press would already make two steps.
    k.mouseDrag(mouseAt(k, 10, 23, leftButton())); // 37 px more: not yet
    EXPECT_EQ(s.value, 1);
    // 560 pixels from y = 60 is nearly 15 steps, far beyond the range.
    k.mouseDrag(mouseAt(k, 10, -500, leftButton()));
    EXPECT_EQ(s.value, 4) << "clamped at the maximum";
    k.mouseUp(mouseAt(k, 10, -500, {}));
    // The whole gesture is one bracket, however many values it passes through.
    EXPECT_EQ(b.begins, 1);
    EXPECT_EQ(b.ends, 1);
}
