// The compact plot (its zero line, its two gradient areas, when it rebuilds, red without data)
// and the tooltip (its measures and what it paints).
#include <limits>

#include "nxa/jucegui/components/CompactPlot.h"
#include "nxa/jucegui/components/ToolTip.h"
#include "test_support/CapturedLog.h"
#include "widget_test_support.h"

using namespace widget_test;
using namespace nxa::jucegui::components;

namespace
{
// A source with fixed points that counts how often it is asked for them, so that a test can tell a
// rebuilt plot from a repainted one. Filling appends to the given vector and clears the changed
// flag.
struct Curve : nxa::jucegui::data::CompactPlotSource
{
    Curve(std::vector<Point> p, Range r) : points(std::move(p)), range(r) {}
    bool samplesUnchanged() override { return !changed; }
    void fillSamples(std::vector<Point>& into) override
    {
        ++fills;
        changed = false;
        into.insert(into.end(), points.begin(), points.end());
    }
    Range getYRange() const override { return range; }
    void change(std::vector<Point> p)
    {
        points = std::move(p);
        // The flag is set before the notification, so a listener that asks straight away already
        // sees the samples as changed.
        changed = true;
        notifyDataChanged();
    }

    std::vector<Point> points;
    Range range;
    bool changed{false};
    int fills{0};
};

juce::Image paintPlot(CompactPlot& p)
{
    nxa::jucegui::style::installStyle(p, perPropertySheet());
    return paintToImage(p);
}

// Counts a pixel as painted when it is nearly opaque; the faint rim that antialiasing leaves
// beside an area stays below the threshold.
bool painted(const juce::Image& img, int x, int y)
{
    return img.getPixelAt(x, y).getAlpha() > 200;
}
} // namespace

TEST(CompactPlot, ABipolarCurveFillsAboveTheZeroLineOutsideAndBelowItInTheMiddle)
{
    // Heights are fractions from the top, so on 40 pixels the curve runs from 10 down to 30 and
    // back, with the zero line at 20. At x = 5 it is at 12: the area covers 12 to 20, which holds
    // 16 but not 26. At x = 50 the area covers 20 to 30, which holds 25 but not 15.
    Curve c({{0.f, 0.25f}, {0.5f, 0.75f}, {1.f, 0.25f}}, {-1.f, 1.f});
    CompactPlot p;
    p.setBounds(0, 0, 100, 40);
    p.setSource(&c);
    const auto img = paintPlot(p);
    EXPECT_EQ(countOpaqueRed(img), 0);
    // The left axis lies on a pixel edge: half a pixel, seen where nothing is below it.
    EXPECT_FLOAT_EQ(CompactPlot::zeroLine(c), 0.5f);
    EXPECT_TRUE(regionHasInk(img, {0, 24, 1, 10}, PerPropertySheet::colourOf("plotAxis")));
    EXPECT_TRUE(regionHasInk(img, {48, 28, 4, 4}, PerPropertySheet::colourOf("plotLine")));
    EXPECT_TRUE(painted(img, 5, 16)) << "upper area under the outer part";
    EXPECT_TRUE(painted(img, 95, 16));
    EXPECT_FALSE(painted(img, 5, 26)) << "nothing below the zero line outside";
    EXPECT_TRUE(painted(img, 50, 25)) << "lower area under the middle";
    EXPECT_FALSE(painted(img, 50, 15)) << "nothing above the zero line in the middle";
    // Both areas fade towards the zero line: strongest colour away from it.
    const auto start = PerPropertySheet::colourOf("plotGradStart");
    auto distance = [&](juce::Colour a)
    {
        return std::abs(a.getRed() - start.getRed()) + std::abs(a.getGreen() - start.getGreen()) +
               std::abs(a.getBlue() - start.getBlue());
    };
    EXPECT_LT(distance(img.getPixelAt(5, 12)), distance(img.getPixelAt(5, 18)));
    EXPECT_LT(distance(img.getPixelAt(50, 28)), distance(img.getPixelAt(50, 22)));
}

TEST(CompactPlot, AUnipolarCurveSitsOnTheBottomEdge)
{
    Curve c({{0.f, 0.5f}, {1.f, 0.5f}}, {0.f, 1.f});
    CompactPlot p;
    p.setBounds(0, 0, 60, 30);
    p.setSource(&c);
    // With a range from 0 to 1 the zero line is at the full height. The curve lies at 15 of 30
    // pixels, so the area covers 15 to 30: row 25 is inside it, row 8 above it.
    EXPECT_FLOAT_EQ(CompactPlot::zeroLine(c), 1.f);
    const auto img = paintPlot(p);
    EXPECT_TRUE(painted(img, 30, 25)) << "the area between the curve and the bottom";
    EXPECT_FALSE(painted(img, 30, 8));
    EXPECT_EQ(countOpaqueRed(img), 0);
}

TEST(CompactPlot, RebuildsForNewDataOrNoneButNotForAResize)
{
    Curve c({{0.f, 0.2f}, {1.f, 0.8f}}, {-1.f, 1.f});
    CompactPlot p;
    p.setBounds(0, 0, 50, 20);
    p.setSource(&c);
    paintPlot(p);
    paintPlot(p);
    // A new size must reuse the samples already fetched; fills is still 1 after three paints.
    p.setSize(120, 60);
    paintPlot(p);
    EXPECT_EQ(c.fills, 1);
    c.change({{0.f, 0.9f}, {1.f, 0.1f}});
    const auto img = paintPlot(p);
    EXPECT_EQ(c.fills, 2);
    // The plot is now 60 high. At x = 5 the new curve is at about 52 and its area reaches up to
    // the zero line at 30, so row 50 is painted and row 20 is not. The old curve, at about 13
    // there, would have given the opposite.
    EXPECT_TRUE(painted(img, 5, 50)) << "the new curve starts low";
    EXPECT_FALSE(painted(img, 5, 20));

    Curve empty({}, {-1.f, 1.f});
    p.setSource(&empty);
    paintPlot(p);
    const auto none = paintPlot(p);
    EXPECT_EQ(empty.fills, 2) << "an empty result is asked for again";
    EXPECT_TRUE(regionHasInk(none, {10, 29, 100, 1}, PerPropertySheet::colourOf("plotAxis")))
        << "the zero line at half height, half a pixel on each side of it";
    EXPECT_TRUE(regionHasInk(none, {10, 30, 100, 1}, PerPropertySheet::colourOf("plotAxis")));
}

TEST(CompactPlot, PointsThatAreNotNumbersAreLeftOut)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each good point follows one with a value that is not finite, in x or in y. Leaving those out
    // gives the three points of the bipolar test, hence the same pixels below.
    Curve c({{nan, 0.2f}, {0.f, 0.25f}, {0.5f, inf}, {0.5f, 0.75f}, {1.f, nan}, {1.f, 0.25f}},
            {-1.f, 1.f});
    CompactPlot p;
    p.setBounds(0, 0, 100, 40);
    p.setSource(&c);
    const auto img = paintPlot(p);
    // The bounds are checked besides the pixels, because a single infinite coordinate would
    // stretch them even where the picture shows nothing odd.
    for (const auto* path : {&p.linePath, &p.fillAbovePath, &p.fillBelowPath})
    {
        const auto b = path->getBounds();
        EXPECT_TRUE(std::isfinite(b.getX()) && std::isfinite(b.getRight()) &&
                    std::isfinite(b.getY()) && std::isfinite(b.getBottom()))
            << b.toString();
    }
    EXPECT_TRUE(painted(img, 5, 16)) << "the finite points still draw the curve";
    EXPECT_TRUE(painted(img, 50, 25));
    EXPECT_FALSE(painted(img, 50, 15));
}

TEST(CompactPlot, WithoutASourceOrAfterItVanishedThePlotIsRed)
{
    CompactPlot p;
    p.setBounds(0, 0, 30, 10);
    EXPECT_EQ(countOpaqueRed(paintPlot(p)), 300);
    {
        // The source dies at the end of this block while the plot still refers to it. The plot
        // must have dropped its pointer by then, or the next paint would read a destroyed object.
        // One point is enough for the plot not to be red.
        Curve c({{0.f, 0.5f}}, {-1.f, 1.f});
        p.setSource(&c);
        EXPECT_EQ(countOpaqueRed(paintPlot(p)), 0);
    }
    EXPECT_EQ(p.source, nullptr);
    EXPECT_EQ(countOpaqueRed(paintPlot(p)), 300);
}

namespace
{
/// A sheet with chosen font heights that records the classes it is asked under.
struct FontSheet : PerPropertySheet
{
    FontSheet(float label, float data) : label(label), data(data) {}
    std::optional<nxa::jucegui::style::Font> findFont(const std::string& cls,
                                                      const std::string& property) const override
    {
        // The lookups are const, so the set that records them is mutable.
        classes.insert(cls);
        if (property == "labelfont")
            return nxa::jucegui::style::Font{"Roboto", label, false, false};
        if (property == "datafont")
            return nxa::jucegui::style::Font{"Roboto", data, false, false};
        return std::nullopt;
    }
    std::optional<nxa::jucegui::style::Colour> findColour(const std::string& cls,
                                                          const std::string& p) const override
    {
        classes.insert(cls);
        return PerPropertySheet::findColour(cls, p);
    }
    // The heights are read at each lookup, so a test can change them through its own pointer to
    // the sheet and measure again without setting the style anew.
    float label, data;
    mutable std::set<std::string> classes;
};

ToolTip::Row glyphRow()
{
    ToolTip::Row r;
    r.hasGlyph = true;
    r.glyph = GlyphPainter::FOLDER;
    return r;
}
} // namespace

TEST(ToolTip, MeasuresItsTitleAndRows)
{
    auto sheet = std::make_shared<FontSheet>(13.f, 13.f);
    ToolTip t;
    t.setStyle(sheet);
    t.setTooltipTitleAndData("", {});
    EXPECT_EQ(t.getBounds(), juce::Rectangle<int>(0, 0, 75, 27)) << "no rows, no title";

    t.setTopLeftPosition(30, 40);
    // Two rows add 57 - 27 = 30 pixels, 15 for each: the font's 13 and 2 more.
    t.setTooltipTitleAndData("Cutoff", {ToolTip::Row("440 Hz"), ToolTip::Row("A4")});
    EXPECT_EQ(t.getBounds(), juce::Rectangle<int>(30, 40, 75, 57)) << "the position stays";

    // Writing the rows directly does not resize the tooltip. The row measures read the current
    // rows, but the bounds follow only after resetSizeFromData, as further down.
    t.tooltipData = {glyphRow()};
    EXPECT_EQ(t.getRowWidth(0), 26) << "a glyph and empty texts";
    auto mixed = ToolTip::Row("12.5");
    mixed.leftIsMonospace = true;
    mixed.rightAlignText = "dB";
    auto allMono = mixed;
    // With the three flags set, the label font no longer counts for the row's height. At a data
    // font of 9 this row therefore shrinks to 9, while the mixed one is held at 13 by its right
    // text.
    allMono.centerIsMonospace = allMono.rightIsMonospace = true;
    t.tooltipData = {mixed, allMono, ToolTip::Row("x")};
    sheet->data = 17.f;
    EXPECT_EQ(t.getRowHeight(0), 17);
    EXPECT_EQ(t.getRowHeight(1), 17);
    EXPECT_EQ(t.getRowHeight(2), 13);
    sheet->data = 9.f;
    EXPECT_EQ(t.getRowHeight(0), 13) << "the higher of the two fonts";
    EXPECT_EQ(t.getRowHeight(1), 9);

    // A long row widens it to the next multiple of 20, plus 15.
    t.tooltipData = {ToolTip::Row("A rather long row of text for a tooltip")};
    const int row = t.getRowWidth(0);
    t.resetSizeFromData();
    // The bounds allow for the rounding: a row of 201 becomes 220 + 15 = 235, which is 34 more.
    // For an exact multiple of 20 they admit both 15 and 35 more.
    EXPECT_GT(t.getWidth(), row + 14);
    EXPECT_LE(t.getWidth(), row + 35);
    EXPECT_EQ((t.getWidth() - 15) % 20, 0);
}

TEST(ToolTip, PaintsTitleRuleRowsAndGlyphsInTheTooltipClassOnly)
{
    auto sheet = std::make_shared<FontSheet>(13.f, 13.f);
    ToolTip t;
    t.setStyle(sheet);
    // A class of its own must not change where the tooltip looks up its style; the set of classes
    // below, filled by measuring and painting alike, has to hold nothing but "tooltip".
    t.setCustomClass("somewhere.else");
    auto row = glyphRow();
    row.leftAlignText = "Folder";
    t.setTooltipTitleAndData("Title", {ToolTip::Row("First"), row});
    instruments::test::startLogCapture();
    const auto img = paintToImage(t);
    const auto log = instruments::test::endLogCapture();
    EXPECT_EQ(log.find("Missing"), std::string::npos) << log;
    EXPECT_EQ(sheet->classes, (std::set<std::string>{"tooltip"}));
    EXPECT_EQ(countOpaqueRed(img), 0);
    const auto w = t.getWidth();
    EXPECT_TRUE(regionHas(img, {0, 10, 1, 10}, PerPropertySheet::colourOf("brightoutline")));
    EXPECT_TRUE(regionHas(img, {10, 20, w - 20, 1}, halfOver("outline", "background")))
        << "the rule under the title, on a pixel edge";
    EXPECT_TRUE(regionHasInk(img, {5, 5, 40, 15}, PerPropertySheet::colourOf("labelcolor"), 60));
    EXPECT_TRUE(regionHasInk(img, {5, 22, 40, 13}, PerPropertySheet::colourOf("labelcolor"), 60))
        << "the first row";
    // Counts the background instead of looking for a colour: fewer than 18 * 13 = 234 such pixels
    // means that something was drawn, whatever the glyph's shape.
    EXPECT_LT(countOf(img, {5, 37, 18, 13}, PerPropertySheet::colourOf("background")), 18 * 13)
        << "the glyph";
    EXPECT_TRUE(regionHas(img, {w - 12, 40, 8, 8}, PerPropertySheet::colourOf("background")));

    ToolTip bare;
    EXPECT_EQ(paintToImage(bare).getPixelAt(50, 50).getAlpha(), 0) << "no sheet, no paint";
    // Without a sheet there is no font to measure with, so the width stays at 100 instead of
    // becoming the 75 of an empty tooltip that has one.
    bare.resetSizeFromData();
    EXPECT_EQ(bare.getWidth(), 100) << "and no measure";
}
