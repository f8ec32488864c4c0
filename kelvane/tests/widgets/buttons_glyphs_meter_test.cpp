// Push buttons, the glyph painter, the connector ticks, the level meter and style inheritance
// through the component tree, checked by their callbacks and by the pixels they paint on the
// per-property sheet.
#include "nxa/jucegui/components/ComponentProperties.h"
#include "nxa/jucegui/components/EmbeddedResources.h"
#include "nxa/jucegui/components/GlyphButton.h"
#include "nxa/jucegui/components/GlyphPainter.h"
#include "nxa/jucegui/components/ProcessorBrand.h"
#include "nxa/jucegui/components/TextPushButton.h"
#include "nxa/jucegui/components/TickSeparatorLabel.h"
#include "nxa/jucegui/components/VUMeter.h"
#include "nxa/jucegui/components/WheelSteps.h"
#include "nxa/jucegui/style/LookAndFeelManager.h"
#include "test_support/CapturedLog.h"
#include "widget_test_support.h"

using namespace widget_test;
using namespace nxa::jucegui::components;

// The click belongs to the press, not the release: clicks is 1 straight after mouseDown, before
// any mouseUp. The return key adds the second, and a right press without a popup handler the
// third. From there on the count must stay at 3, through the popup press and the disabled presses
// alike.
TEST(PushButton, ClicksOnPressAndADisabledButtonNeitherPressesNorReturns)
{
    TextPushButton b;
    b.setBounds(0, 0, 60, 20);
    int clicks = 0, popups = 0;
    b.onClick = [&] { ++clicks; };
    b.mouseDown(mouseAt(b, 5, 5, leftButton()));
    EXPECT_EQ(clicks, 1);
    b.mouseUp(mouseAt(b, 5, 5, {}));
    EXPECT_TRUE(b.keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    EXPECT_EQ(clicks, 2);

    b.mouseDown(mouseAt(b, 5, 5, rightButton())); // no popup handler: an ordinary press
    EXPECT_EQ(clicks, 3);
    b.onPopupClick = [&] { ++popups; };
    // This release ends the earlier right press, so that isPressed, read further down, tells only
    // what the popup press did.
    b.mouseUp(mouseAt(b, 5, 5, {}));
    // With onPopupClick set, a right press goes to that handler alone. It adds no click and does
    // not put the button into its pressed state.
    b.mouseDown(mouseAt(b, 5, 5, rightButton()));
    EXPECT_EQ(popups, 1);
    EXPECT_EQ(clicks, 3);
    EXPECT_FALSE(b.isPressed);

    b.setEnabled(false);
    b.mouseDown(mouseAt(b, 5, 5, leftButton()));
    // A false return leaves the key unconsumed, so JUCE can offer it to the parent components.
    EXPECT_FALSE(b.keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    EXPECT_EQ(clicks, 3);
}

TEST(PushButton, TheWheelJogsByWholeNotchesAndArrowsNeedAJogHandler)
{
    TextPushButton b;
    // Without onJog the arrow key is reported as not handled.
    EXPECT_FALSE(b.keyPressed(juce::KeyPress(juce::KeyPress::upKey)));
    std::vector<int> jogs;
    b.onJog = [&](int n) { jogs.push_back(n); };
    b.setEnabled(false); // the wheel still jogs a disabled button
    // Ten deltas of a tenth of a notch must add up to exactly one jog, so the fractions are
    // carried from event to event. A positive wheel delta jogs by -1.
    for (int i = 0; i < 10; ++i)
        b.mouseWheelMove(mouseAt(b, 1, 1, {}), wheel(wheelDeltaPerNotch * 0.1f));
    EXPECT_EQ(jogs, (std::vector<int>{-1}));
    // Half a notch one way and 0.6 back never make a whole notch in either direction, so the list
    // keeps its single entry.
    b.mouseWheelMove(mouseAt(b, 1, 1, {}), wheel(wheelDeltaPerNotch * 0.5f));
    b.mouseWheelMove(mouseAt(b, 1, 1, {}), wheel(-wheelDeltaPerNotch * 0.6f)); // reversal
    EXPECT_EQ(jogs.size(), 1u);
    // The right arrow jogs by +1, the opposite sign to the positive wheel delta above. The button
    // is still disabled here, so arrow keys with a jog handler do not depend on the enabled state,
    // unlike the return key.
    EXPECT_TRUE(b.keyPressed(juce::KeyPress(juce::KeyPress::rightKey)));
    EXPECT_EQ(jogs.back(), 1);
}

TEST(PushButton, PaintsItsFaceAndAnEllipsisedLabel)
{
    TextPushButton b;
    b.setBounds(0, 0, 40, 20);
    b.setStyle(perPropertySheet());
    b.setLabel("A label far wider than the button");
    const auto img = paintToImage(b);
    EXPECT_TRUE(sameColour(img.getPixelAt(4, 3), PerPropertySheet::colourOf("fill")));
    // The strip is one pixel wide at x 0, rows 5 to 14, which keeps it clear of the corners.
    EXPECT_TRUE(regionHasInk(img, {0, 5, 1, 10}, PerPropertySheet::colourOf("outline")))
        << "the outline's outer half";
    // The tolerance of 40 allows for antialiased text, whose pixels seldom reach the full label
    // colour.
    EXPECT_TRUE(regionHas(img, {3, 3, 34, 14}, PerPropertySheet::colourOf("labelcolor"), 40));
    // Opaque red is what a colour lookup returns when it finds nothing, so a count of zero means
    // that no colour painted here was missing from the sheet.
    EXPECT_EQ(countOpaqueRed(img), 0);
}

TEST(ComponentProperties, IdsAreAbsentUntilSetAndOverwritten)
{
    juce::Component c;
    EXPECT_FALSE(getClapParamId(c).has_value());
    EXPECT_FALSE(getTraversalId(c).has_value());
    // This id is above the largest signed 32-bit value, so it comes back right only if the
    // unsigned value survives being stored.
    setClapParamId(c, 0xFFFFFFF0u);
    setTraversalId(c, 7);
    setTraversalId(c, 9);
    // Bit 40 lies outside 32 bits, so a narrowing store would return 0. The full id is also kept
    // apart from the short one, which still reads 9 afterwards.
    setFullTraversalId(c, 1LL << 40);
    EXPECT_EQ(getClapParamId(c), 0xFFFFFFF0u);
    EXPECT_EQ(getTraversalId(c), 9);
    EXPECT_EQ(getFullTraversalId(c), 1LL << 40);
}

TEST(StyleInheritance, AWidgetFindsTheSheetOfAStyledGrandparentAndOutsideOnePaintsRed)
{
    struct Counting : TextPushButton
    {
        // Counts the notifications, so that the test can tell a fresh walk up the tree from a
        // cached answer.
        void onStyleChanged() override { ++changes; }
        int changes{0};
    };
    TextPushButton top;
    // A plain component that carries no style sits between the two buttons, so the leaf's search
    // has to pass over it to reach the sheet on top.
    juce::Component middle;
    Counting leaf;
    top.addAndMakeVisible(middle);
    middle.addAndMakeVisible(leaf);
    leaf.setBounds(0, 0, 20, 10);
    // With no sheet among the ancestors a colour falls back to opaque red and a font to height 1.
    // Failing to find one is not a style change, so the counter stays at 0.
    EXPECT_EQ(leaf.colour("fill"), juce::Colour(0xFFFF0000));
    EXPECT_FLOAT_EQ(leaf.font("labelfont").getHeight(), 1.f);
    EXPECT_EQ(leaf.changes, 0);

    top.setStyle(perPropertySheet());
    EXPECT_EQ(leaf.colour("fill"), PerPropertySheet::colourOf("fill"));
    EXPECT_EQ(leaf.changes, 1);
    EXPECT_EQ(leaf.colour("outline"), PerPropertySheet::colourOf("outline"));
    EXPECT_EQ(leaf.changes, 1) << "cached: no second walk";

    instruments::test::startLogCapture();
    // A property that the sheet lacks also gives red, but this time the log names the style class
    // that was asked for.
    EXPECT_EQ(leaf.colour("no-such-property"), juce::Colour(0xFFFF0000));
    EXPECT_NE(instruments::test::endLogCapture().find("COLOUR Missing : textpushbutton::"),
              std::string::npos);
    // A custom class replaces the name under which the lookup is reported, so the same missing
    // property is now logged under the new class. The capture is started again because the
    // previous one has been ended.
    leaf.setCustomClass("util.label.highlight");
    instruments::test::startLogCapture();
    leaf.colour("no-such-property");
    EXPECT_NE(instruments::test::endLogCapture().find("util.label.highlight::"), std::string::npos);
}

TEST(StyleInheritance, InstallingASheetReachesEveryConsumerOfTheTree)
{
    // Button b hangs below a plain component, so installStyle reaches it only by descending
    // through children that take no style themselves. Both buttons must end up with the very same
    // sheet object.
    juce::Component root, plain;
    TextPushButton a, b;
    root.addAndMakeVisible(a);
    root.addAndMakeVisible(plain);
    plain.addAndMakeVisible(b);
    nxa::jucegui::style::installStyle(root, perPropertySheet());
    EXPECT_NE(a.style(), nullptr);
    EXPECT_EQ(a.style(), b.style());
}

TEST(GlyphPainter, EverySvgGlyphIsEmbeddedAndParses)
{
    for (int t = 0; t < GlyphPainter::numGlyphTypes; ++t)
    {
        const auto path = GlyphPainter::resourcePathFor(static_cast<GlyphPainter::GlyphType>(t));
        // An empty path marks a glyph that has no SVG resource, so there is nothing to look up or
        // parse.
        if (path.empty())
            continue;
        ASSERT_TRUE(nxa::jucegui::resources::find(path).has_value()) << path;
        juce::Image img(juce::Image::ARGB, 24, 24, true, juce::SoftwareImageType());
        juce::Graphics g(img);
        GlyphPainter::paintGlyph(g, {0, 0, 24, 24}, static_cast<GlyphPainter::GlyphType>(t),
                                 juce::Colours::white);
        // Neither this colour nor opaque red may appear in the picture, and white must. The white
        // check also fails a glyph that parses but draws nothing.
        EXPECT_FALSE(regionHas(img, img.getBounds(), juce::Colour(0xFFDA70D6), 0)) << path;
        EXPECT_EQ(countOpaqueRed(img), 0) << path;
        EXPECT_TRUE(regionHas(img, img.getBounds(), juce::Colours::white, 60)) << path;
    }
}

// Each glyph is a drawing of its own: no two kinds paint the same picture (the placeholders
// that preceded the artwork were the same box for most of them).
TEST(GlyphPainter, NoTwoGlyphsPaintTheSamePicture)
{
    std::vector<juce::Image> pictures;
    for (int t = 0; t < GlyphPainter::numGlyphTypes; ++t)
    {
        // A new image is needed for each glyph. Copies of a juce::Image share their pixels, so a
        // single reused image would make every entry of the vector the same picture.
        juce::Image img(juce::Image::ARGB, 24, 24, true, juce::SoftwareImageType());
        juce::Graphics g(img);
        GlyphPainter::paintGlyph(g, {0, 0, 24, 24}, static_cast<GlyphPainter::GlyphType>(t),
                                 juce::Colours::white);
        pictures.push_back(img);
    }
    for (std::size_t a = 0; a < pictures.size(); ++a)
        for (std::size_t b = a + 1; b < pictures.size(); ++b)
        {
            // Everything is painted in white, so the shape lies in the alpha alone. A pixel counts
            // when its alpha differs by more than 96 of 255, which ignores antialiasing noise, and
            // a pair needs at least 9 such pixels out of 576.
            int differing = 0;
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 24; ++x)
                    differing += std::abs(pictures[a].getPixelAt(x, y).getAlpha() -
                                          pictures[b].getPixelAt(x, y).getAlpha()) > 96;
            EXPECT_GT(differing, 8) << "glyphs " << a << " and " << b;
        }
}

TEST(GlyphPainter, SvgGlyphsScaleFromTheTopLeftAndKeepTheirPlaceholder)
{
    juce::Image img(juce::Image::ARGB, 30, 20, true, juce::SoftwareImageType());
    {
        juce::Graphics g(img);
        // MINUS is a bar at y 11..13 of 24, x 4..20: scaled by 20/24 from the left edge.
        GlyphPainter::paintGlyph(g, {0, 0, 30, 20}, GlyphPainter::MINUS, juce::Colours::blue);
    }
    // The scaled bar spans about x 3.3 to 16.7 and y 9.2 to 10.8. Row 10 is therefore only some 80
    // % covered, hence the tolerance of 60.
    EXPECT_TRUE(sameColour(img.getPixelAt(8, 10), juce::Colours::blue, 60));
    // Centred in the 30 pixel width, the bar would shift right by 5 and end near x 21.7, inside
    // this region.
    EXPECT_FALSE(regionHas(img, {18, 0, 12, 20}, juce::Colours::blue, 60)) << "not centred";
    // A second paint in another colour shows that the first did not use up the placeholder colour.
    // Had blue been written into a kept drawing, this bar would come out blue as well.
    juce::Image again(juce::Image::ARGB, 24, 24, true, juce::SoftwareImageType());
    {
        juce::Graphics g(again);
        GlyphPainter::paintGlyph(g, {0, 0, 24, 24}, GlyphPainter::MINUS, juce::Colours::green);
    }
    EXPECT_TRUE(sameColour(again.getPixelAt(12, 12), juce::Colours::green, 60));
}

TEST(GlyphPainter, VectorGlyphsAndTheMissingGlyphTarget)
{
    juce::Image img(juce::Image::ARGB, 10, 10, true, juce::SoftwareImageType());
    {
        juce::Graphics g(img);
        GlyphPainter::paintGlyph(g, {0, 0, 10, 10}, GlyphPainter::SMALL_POWER_LIGHT,
                                 juce::Colours::white);
    }
    EXPECT_TRUE(sameColour(img.getPixelAt(5, 5), juce::Colours::white, 0)); // box 1.5..8.5
    EXPECT_EQ(img.getPixelAt(0, 0).getAlpha(), 0);
    EXPECT_EQ(img.getPixelAt(9, 5).getAlpha(), 0);

    // These are the two values just outside the valid range, one on each side.
    for (const int bad : {-1, GlyphPainter::numGlyphTypes})
    {
        juce::Image t(juce::Image::ARGB, 12, 12, true, juce::SoftwareImageType());
        {
            juce::Graphics g(t);
            GlyphPainter::paintGlyph(g, {0, 0, 12, 12}, static_cast<GlyphPainter::GlyphType>(bad),
                                     juce::Colours::white);
        }
        // Row 6 is read across the target: transparent at x 3, red at 4, black at 5 and 6, red
        // again at 7.
        EXPECT_EQ(t.getPixelAt(4, 6), juce::Colour(0xFFFF0000));
        EXPECT_EQ(t.getPixelAt(5, 6), juce::Colour(0xFF000000));
        EXPECT_EQ(t.getPixelAt(6, 6), juce::Colour(0xFF000000));
        EXPECT_EQ(t.getPixelAt(7, 6), juce::Colour(0xFFFF0000));
        EXPECT_EQ(t.getPixelAt(3, 6).getAlpha(), 0);
    }
    // No pixel is checked here. Painting this glyph in a box of 5 by 5 only has to complete.
    juce::Image k(juce::Image::ARGB, 5, 5, true, juce::SoftwareImageType());
    juce::Graphics g(k);
    GlyphPainter::paintGlyph(g, {0, 0, 5, 5}, GlyphPainter::KEYBOARD, juce::Colours::white);
}

TEST(VUMeter, TheScalePutsFullScaleAtTheMark)
{
    struct Case
    {
        float level, fraction;
    };
    // The expected values follow the cube root of half the level: 1 gives 0.7937 and 2 gives 1.
    // Level 8 would give 1.587 and is held at 1, while negative levels and NaN give an empty bar.
    for (const auto& c : {Case{0.f, 0.f}, Case{-1.f, 0.f}, Case{1.f, 0.7937f}, Case{2.f, 1.f},
                          Case{8.f, 1.f}, Case{std::nanf(""), 0.f}})
        EXPECT_NEAR(VUMeter::barFraction(c.level), c.fraction, 1e-4f) << c.level;
    EXPECT_FLOAT_EQ(VUMeter::markFor(100), 79.37f);
}

TEST(VUMeter, HorizontalBarsColourOnlyTheExcessAndUprightColumnsTurnWhole)
{
    const auto gutter = PerPropertySheet::colourOf("vu_gutter");
    const auto overload = PerPropertySheet::colourOf("vu_overload");
    VUMeter h;
    h.direction = VUMeter::HORIZONTAL;
    h.setBounds(0, 0, 200, 20);
    h.setStyle(perPropertySheet());
    // The left channel fills the whole width and the right one stays empty. Row 5 is read for the
    // left bar and row 15 for the right.
    h.setLevels(2.f, 0.f);
    auto img = paintToImage(h);
    const int mark = static_cast<int>(VUMeter::markFor(200)); // 158
    // The columns read in the lit bar, 169 and 148, and column 160 further down all leave a
    // remainder of 1 when divided by 3. They therefore miss the gaps, one of which is at x 3, and
    // show the bar itself.
    EXPECT_TRUE(sameColour(img.getPixelAt(mark + 11, 5), overload));
    EXPECT_FALSE(sameColour(img.getPixelAt(mark - 10, 5), overload));
    EXPECT_FALSE(sameColour(img.getPixelAt(mark - 10, 5), gutter)) << "lit below the mark";
    EXPECT_TRUE(sameColour(img.getPixelAt(mark - 9, 15), gutter)) << "right channel is silent";
    EXPECT_TRUE(sameColour(img.getPixelAt(3, 5), gutter)) << "a gap every three pixels";
    EXPECT_EQ(countOpaqueRed(img), 0);

    // Level 1 is the limit that still counts as no overload. The bar stops at the mark, and two
    // pixels beyond it the gutter shows.
    h.setLevels(1.f, 1.f); // exactly to the mark
    img = paintToImage(h);
    EXPECT_FALSE(regionHas(img, img.getBounds(), overload, 0));
    EXPECT_TRUE(sameColour(img.getPixelAt(mark + 2, 5), gutter));

    VUMeter v;
    v.setBounds(0, 0, 20, 100);
    v.setStyle(perPropertySheet());
    // In a column, a level above 1 colours the bar from the bottom up, so even y 90, far below the
    // mark, is in the overload colour. The right level 0.5 gives the cube root of 0.25, or 0.63,
    // so that bar ends near y 37 and y 10 stays gutter.
    v.setLevels(4.f, 0.5f);
    img = paintToImage(v);
    EXPECT_TRUE(sameColour(img.getPixelAt(5, 90), overload)) << "the whole left column";
    EXPECT_FALSE(sameColour(img.getPixelAt(15, 90), overload));
    EXPECT_TRUE(sameColour(img.getPixelAt(15, 10), gutter)) << "right column lit to 0.63";

    // Level 2 shows overload in the meter 20 pixels high, but a horizontal meter only 8 pixels
    // high paints none of it.
    VUMeter flat;
    flat.direction = VUMeter::HORIZONTAL;
    flat.setBounds(0, 0, 50, 8);
    flat.setStyle(perPropertySheet());
    flat.setLevels(2.f, 2.f);
    EXPECT_FALSE(regionHas(paintToImage(flat), {0, 0, 50, 8}, overload, 0));
}

TEST(GlyphButton, FitsItsGlyphsToSquaresAndKeepsTheFirstSplit)
{
    struct Case
    {
        // The surplus is halved in whole pixels and taken off both ends. For 41 by 20 the margin
        // is 21 / 2 = 10, which leaves a width of 21, one more than the height. An empty rectangle
        // comes back unchanged.
        juce::Rectangle<int> in, out;
    };
    for (const auto& c :
         {Case{{0, 0, 40, 20}, {10, 0, 20, 20}}, Case{{0, 0, 41, 20}, {10, 0, 21, 20}},
          Case{{0, 0, 20, 40}, {0, 10, 20, 20}}, Case{{3, 3, 0, 0}, {3, 3, 0, 0}}})
        EXPECT_EQ(fitToSquare(c.in), c.out);

    GlyphButton dual(GlyphPainter::MIDI, GlyphPainter::UP_DOWN, 0);
    dual.setBounds(0, 0, 60, 20);
    dual.setStyle(perPropertySheet());
    paintToImage(dual);
    // After a first paint at width 60 the split is 30. Widening to 100 and painting again must not
    // move it to 50.
    dual.setBounds(0, 0, 100, 20);
    paintToImage(dual);
    EXPECT_EQ(dual.dualSplit, 30);

    GlyphButton single(GlyphPainter::MINUS);
    single.setBounds(0, 0, 40, 20);
    single.setStyle(perPropertySheet());
    single.setEnabled(false);
    // Hover is forced on while the button is disabled, so the test shows that the disabled look
    // wins and no hover colour is painted.
    single.isHovered = true;
    const auto img = paintToImage(single);
    EXPECT_FALSE(
        regionHasInk(img, img.getBounds(), PerPropertySheet::colourOf("labelcolor.hover"), 4));
    // Label ink at half alpha over the fill ends up midway between the two colours, which is what
    // this blend computes.
    const auto halfInk = PerPropertySheet::colourOf("fill").interpolatedWith(
        PerPropertySheet::colourOf("labelcolor"), 0.5f);
    EXPECT_TRUE(regionHasInk(img, {10, 0, 20, 20}, halfInk, 20)) << "label colour at half alpha";
}

TEST(MenuButton, DrawsItsLabelAndTriangleAndDimsOnce)
{
    MenuButton b;
    b.setBounds(0, 0, 80, 20);
    b.setStyle(perPropertySheet());
    b.setLabel("Choice");
    const auto img = paintToImage(b);
    EXPECT_TRUE(regionHasInk(img, {69, 7, 6, 5}, PerPropertySheet::colourOf("labelcolor"), 40))
        << "the triangle near the right end";
    EXPECT_TRUE(regionHasInk(img, {5, 1, 64, 18}, PerPropertySheet::colourOf("labelcolor"), 60));
    EXPECT_EQ(countOpaqueRed(img), 0);

    // At 10 pixels wide there is less room than the insets seen above take up, yet ink in the
    // label colour must still appear in the middle rows.
    MenuButton narrow;
    narrow.setBounds(0, 0, 10, 20);
    narrow.setStyle(perPropertySheet());
    narrow.setLabel("Hidden");
    EXPECT_TRUE(regionHasInk(paintToImage(narrow), {0, 6, 10, 8},
                             PerPropertySheet::colourOf("labelcolor"), 40));
}

TEST(ProcessorBrand, ReadsTheBrandLeavesUpToTheFirstZero)
{
    std::array<std::uint32_t, 12> regs{};
    // Each register holds four characters, the lowest byte first: 0x49 is I, then 0x6e n, 0x74 t
    // and 0x65 e. The zero bytes after the l in the next register end the string.
    regs[0] = 0x65746e49; // "Inte"
    regs[1] = 0x0000006c; // "l"
    EXPECT_EQ(brandStringFromLeaves(regs), "Intel");
    // Twelve registers of four bytes with no zero among them give exactly 48 characters, so the
    // length has to be bounded by the array and not by a terminator.
    regs.fill(0x41414141);
    EXPECT_EQ(brandStringFromLeaves(regs), std::string(48, 'A'));
    // The real name depends on the machine running the test, so only its presence is checked.
    EXPECT_FALSE(processorBrandString().empty());
}

TEST(LookAndFeel, MenusTakeTheSheetsColoursAndFontAndShowComicSansBefore)
{
    juce::Component editor;
    juce::Component child;
    editor.addAndMakeVisible(child);
    {
        nxa::jucegui::style::LookAndFeelManager manager(editor);
        auto& laf = *manager.lookAndFeel;
        // The child has no look-and-feel of its own, so JUCE takes the one the manager has set on
        // the editor above it.
        EXPECT_EQ(&child.getLookAndFeel(), &laf);
        EXPECT_EQ(laf.getPopupMenuFont().getTypefaceName(), "Comic Sans MS");
        EXPECT_FLOAT_EQ(laf.getPopupMenuFont().getHeight(), 18.f);
        // A null style is accepted and leaves the default menu font in place.
        laf.setStyle(nullptr);
        EXPECT_EQ(laf.getPopupMenuFont().getTypefaceName(), "Comic Sans MS");

        struct MenuSheet : PerPropertySheet
        {
            std::optional<nxa::jucegui::style::Colour>
            findColour(const std::string& c, const std::string& p) const override
            {
                // The names are compared letter for letter, so both strings must stay exactly as
                // they are. Character 10 is the first one after the shared prefix, b for the
                // background and t for the text colour, and picks the value. Other names go on to
                // the base sheet.
                if (c == "popupmenu" && (p == "hightlightbackground" || p == "hightlighttextcolor"))
                    return nxa::jucegui::style::Colour::fromARGB(p[10] == 'b' ? 0xFF223344u
                                                                              : 0xFFEEDDCCu);
                return PerPropertySheet::findColour(c, p);
            }
            std::optional<nxa::jucegui::style::Font> findFont(const std::string&,
                                                              const std::string&) const override
            {
                // The same font answers every class and property, so no font lookup can be logged
                // as missing.
                return nxa::jucegui::style::Font{"Sans", 13.f, false, false};
            }
        };
        // The capture spans the whole of setStyle, so an empty search for Missing shows that each
        // property it looked up was found.
        instruments::test::startLogCapture();
        laf.setStyle(std::make_shared<MenuSheet>());
        EXPECT_EQ(instruments::test::endLogCapture().find("Missing"), std::string::npos);
        EXPECT_EQ(laf.findColour(juce::PopupMenu::backgroundColourId),
                  PerPropertySheet::colourOf("background"));
        EXPECT_EQ(laf.findColour(juce::PopupMenu::highlightedBackgroundColourId),
                  juce::Colour(0xFF223344));
        EXPECT_EQ(laf.findColour(juce::TabbedButtonBar::tabOutlineColourId).getAlpha(), 0);
        EXPECT_FLOAT_EQ(laf.getPopupMenuFont().getHeight(), 13.f);

        juce::Image img(juce::Image::ARGB, 50, 30, true, juce::SoftwareImageType());
        {
            juce::Graphics g(img);
            laf.drawPopupMenuBackgroundWithOptions(g, 50, 30, juce::PopupMenu::Options());
        }
        // The centre must match the background exactly, while the blended border is allowed a
        // rounding error of 3.
        EXPECT_TRUE(
            sameColour(img.getPixelAt(25, 15), PerPropertySheet::colourOf("background"), 0));
        EXPECT_TRUE(
            sameColour(img.getPixelAt(0, 15),
                       PerPropertySheet::colourOf("background")
                           .interpolatedWith(PerPropertySheet::colourOf("labelcolor"), 0.6f),
                       3))
            << "a one-pixel border in the text colour at 60 %";
    }
    // The manager has gone out of scope while the editor still lives, so the editor must no longer
    // refer to a look-and-feel that died with it.
    EXPECT_EQ(dynamic_cast<nxa::jucegui::style::LookAndFeelManager::NXAJGLookAndFeel*>(
                  &editor.getLookAndFeel()),
              nullptr)
        << "the manager takes its look-and-feel off again";
}

TEST(EmbeddedFonts, ASheetsEmbeddedFamilyDrawsFromTheLibrarysOwnFiles)
{
    namespace style = nxa::jucegui::style;
    const auto regular = style::embeddedTypeface("Roboto", false);
    const auto bold = style::embeddedTypeface("Roboto", true);
    ASSERT_NE(regular, nullptr);
    ASSERT_NE(bold, nullptr);
    // Regular and bold are separate faces, although both come from the one family name.
    EXPECT_NE(regular, bold);
    EXPECT_EQ(regular->getName(), "Roboto");
    EXPECT_EQ(style::embeddedTypeface("Roboto", false), regular) << "made once";
    EXPECT_EQ(style::embeddedTypeface("No Such Family", false), nullptr);

    // Comparing typeface pointers proves that the font uses the embedded bold face and not an
    // installed font of the same name.
    const auto f = style::toJuceFont({"Roboto", 13.f, true, false});
    EXPECT_EQ(f.getTypefacePtr(), bold);
    EXPECT_FLOAT_EQ(f.getHeight(), 13.f);
}

TEST(TickSeparatorLabel, EachKindDrawsItsLinesAndClicksPassThrough)
{
    const juce::Rectangle<float> b(0, 0, 6, 16);
    // In a box of 6 by 16, kind 0 is a horizontal line at half height, y 8, and kind 1 a vertical
    // one at half width, x 3.
    EXPECT_EQ(TickSeparatorLabel::linesFor(0, b), (std::vector<juce::Line<float>>{{0, 8, 6, 8}}));
    EXPECT_EQ(TickSeparatorLabel::linesFor(1, b), (std::vector<juce::Line<float>>{{3, 0, 3, 16}}));
    // Kinds 4 and 5 share a base line one pixel inside the bottom edge and differ in the upright,
    // at x 1 or x 5. Vectors compare in order, so the base line has to come first.
    EXPECT_EQ(TickSeparatorLabel::linesFor(4, b),
              (std::vector<juce::Line<float>>{{1, 15, 5, 15}, {1, 1, 1, 15}}));
    EXPECT_EQ(TickSeparatorLabel::linesFor(5, b),
              (std::vector<juce::Line<float>>{{1, 15, 5, 15}, {5, 1, 5, 15}}));
    EXPECT_TRUE(TickSeparatorLabel::linesFor(6, b).empty());
    TickSeparatorLabel label(2);
    // Both flags start as true, so a call that left them untouched would fail the check.
    bool self = true, children = true;
    label.getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self || children);
    EXPECT_FALSE(label.isAccessible());
}
