// The widgets made from one control of a layout document: which widget each control type gives,
// where labels, line segments and ruled labels land and what they paint, the tooltip flags, and
// the reports of controls that lack what their type needs.
#include <cmath>

#include "editor-shared-ui/LayoutControlWidgets.h"
#include "nxa/jucegui/components/ContinuousParamEditor.h"
#include "nxa/jucegui/components/DraggableTextEditableValue.h"
#include "nxa/jucegui/components/JogUpDownButton.h"
#include "nxa/jucegui/components/Knob.h"
#include "nxa/jucegui/components/Label.h"
#include "nxa/jucegui/components/LineSegment.h"
#include "nxa/jucegui/components/MultiSwitch.h"
#include "nxa/jucegui/components/RuledLabel.h"
#include "nxa/jucegui/components/Sliders.h"
#include "nxa/jucegui/components/ToggleButton.h"
#include "widget_test_support.h"

namespace
{
namespace sh = klvn::ui::app::shared;
namespace jcmp = nxa::jucegui::components;
namespace jdoc = nxa::jucegui::layouts::json_document;
using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
using widget_test::PerPropertySheet;

// Uses one word as both the class name and the control type, so a factory finds its type whichever
// of the two it reads. Without options the map is empty, which is how the tests express an absent
// option.
jdoc::Class classOf(const std::string& type,
                    std::unordered_map<std::string, std::string> options = {})
{
    jdoc::Class c;
    c.name = type;
    c.controlType = type;
    c.options = std::move(options);
    return c;
}

// The label stays absent unless it is given, and absent is a case of its own: the label factories
// then return null. The name matters only where a report is compared, since reports end with the
// control's name.
jdoc::Control controlAt(int x, int y, int w, int h, std::optional<std::string> label = {})
{
    jdoc::Control c;
    c.name = "ctl";
    c.position = {x, y, w, h};
    c.label = std::move(label);
    return c;
}

// Collects error reports in the order they arrive. Nothing clears the list by itself, so a test
// either compares everything since its start or clears it before each case.
struct Reports
{
    std::vector<std::string> texts;
    sh::LayoutErrorReporter reporter()
    {
        // Captures this, so the Reports object must outlive every reporter it hands out and must
        // stay where it is; the tests keep it as a local declared before the calls.
        return [this](const std::string& t) { texts.push_back(t); };
    }
};

// A style source with the test sheet, for the labels' font.
struct StyleSource : juce::Component, nxa::jucegui::style::ComponentStyleConsumer
{
    // The sheet is set on construction, so the object can be handed to a factory at once. The
    // label tests read the font height from the same source, which ties the expected label heights
    // to the sheet instead of to fixed pixels.
    StyleSource() : ComponentStyleConsumer("label") { setStyle(widget_test::perPropertySheet()); }
    juce::Font labelFont() { return font("labelfont"); }
};

TEST(LayoutControlWidgets, EachFloatControlTypeMakesItsEditorAndQuantizesOnRequest)
{
    ParamMetaData plain;
    ParamMetaData stepped;
    // The only difference from the plain metadata. The knob rows with and without it show that the
    // parameter alone can switch quantizing on, with no option in the class.
    stepped.featureBits = 0x40;
    const auto control = controlAt(0, 0, 40, 40);
    struct Case
    {
        std::string type;
        std::unordered_map<std::string, std::string> options;
        const ParamMetaData* md;
        bool made, quantized;
    };
    // The force-quantized option works by being present, not by what it says: a text beginning
    // with "no" still quantizes. The last two rows are types this factory does not make and expect
    // null; a toggle comes from makeDiscreteWidgetForLayoutControl instead.
    const std::vector<Case> cases{
        {"knob", {}, &plain, true, false},
        {"knob", {{"force-quantized", "no, any text"}}, &plain, true, true},
        {"knob", {}, &stepped, true, true},
        {"hslider", {}, &plain, true, false},
        {"vslider", {{"force-quantized", ""}}, &plain, true, true},
        {"value-edit", {}, &stepped, true, true},
        {"routing-box", {}, &plain, false, false},
        {"toggle", {}, &plain, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type);
        const auto w = sh::makeKnobForLayoutControl(control, classOf(c.type, c.options), *c.md);
        // Stops the whole test on a mismatch, so past this line a null widget is always an
        // expected one and can simply be skipped.
        ASSERT_EQ(w != nullptr, c.made);
        if (!w)
            continue;
        EXPECT_EQ(w->alwaysQuantize, c.quantized);
        if (c.type == "knob")
        {
            // The factory returns a common base, so the cast is what proves which widget was made.
            // Labels are separate widgets from makeWidgetForLayoutControl; a knob that drew its
            // own would show the text twice.
            auto* k = dynamic_cast<jcmp::Knob*>(w.get());
            ASSERT_NE(k, nullptr);
            EXPECT_FALSE(k->drawLabel);
        }
        if (c.type == "hslider")
        {
            auto* s = dynamic_cast<jcmp::HSlider*>(w.get());
            ASSERT_NE(s, nullptr);
            EXPECT_FALSE(s->showLabel);
        }
        if (c.type == "vslider")
            EXPECT_NE(dynamic_cast<jcmp::VSlider*>(w.get()), nullptr);
        if (c.type == "value-edit")
            EXPECT_NE(dynamic_cast<jcmp::DraggableTextEditableValue*>(w.get()), nullptr);
    }
}

TEST(LayoutControlWidgets, IntegerControlTypesAndTheirGlyphErrors)
{
    const auto control = controlAt(0, 0, 20, 20);
    Reports r;
    // The widget is a temporary that lives until the end of this statement, so the cast pointer
    // may be compared here but not kept.
    EXPECT_NE(dynamic_cast<jcmp::JogUpDownButton*>(sh::makeDiscreteWidgetForLayoutControl(
                                                       control, classOf("jog-updown"), r.reporter())
                                                       .get()),
              nullptr);
    EXPECT_NE(dynamic_cast<jcmp::DiscreteKnob*>(sh::makeDiscreteWidgetForLayoutControl(
                                                    control, classOf("integer-knob"), r.reporter())
                                                    .get()),
              nullptr);
    // Held in a variable, unlike the two above, because the checks below read members through the
    // cast pointer.
    const auto power = sh::makeDiscreteWidgetForLayoutControl(
        control, classOf("toggle", {{"toggle-mode", "glyph"}, {"glyph", "small-power-light"}}),
        r.reporter());
    auto* t = dynamic_cast<jcmp::ToggleButton*>(power.get());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->drawMode, jcmp::ToggleButton::DUAL_GLYPH);
    EXPECT_EQ(t->onGlyph, jcmp::GlyphPainter::SMALL_POWER_LIGHT);
    EXPECT_TRUE(r.texts.empty());

    // The two glyph errors end differently: with no glyph option there is no widget, while an
    // unknown glyph name still gives one. Both are reported, and the comparison below also fixes
    // their order.
    EXPECT_EQ(sh::makeDiscreteWidgetForLayoutControl(
                  control, classOf("toggle", {{"toggle-mode", "glyph"}}), r.reporter()),
              nullptr);
    EXPECT_NE(sh::makeDiscreteWidgetForLayoutControl(
                  control, classOf("toggle", {{"toggle-mode", "glyph"}, {"glyph", "comet"}}),
                  r.reporter()),
              nullptr);
    EXPECT_EQ(r.texts,
              (std::vector<std::string>{"Missing glyph for toggle", "Unimplemented glyph: comet"}));
    EXPECT_EQ(sh::makeDiscreteWidgetForLayoutControl(control, classOf("knob"), r.reporter()),
              nullptr);
}

TEST(LayoutControlWidgets, LabelsSitCentredUnderTheControlSpacedByTheirPadding)
{
    StyleSource source;
    const auto fontHeight = source.labelFont().getHeight();
    const auto control = controlAt(20, 10, 40, 30, "Cutoff");
    Reports r;
    // Passing nullopt leaves the padding option out of the class altogether. The offset (5, 7) is
    // unlike the control's own position, so a label that ignored it would land visibly wrong.
    auto make = [&](std::optional<std::string> padding, std::optional<std::string> text = {})
    {
        std::unordered_map<std::string, std::string> options;
        if (padding)
            options["label-padding"] = *padding;
        return sh::makeWidgetForLayoutControl(control, classOf("knob", options), source, {5, 7},
                                              text, r.reporter());
    };
    const auto plain = make(std::nullopt);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->text, "Cutoff");
    // Centred on the control's middle (offset 5 + 20 + 40 / 2), touching its bottom edge.
    EXPECT_NEAR(plain->getBounds().getCentreX(), 45, 1);
    EXPECT_EQ(plain->getY(), 7 + 10 + 30);
    // An even width splits into two whole halves, so the box can lie evenly around a whole-pixel
    // centre.
    EXPECT_EQ(plain->getWidth() % 2, 0);
    EXPECT_GT(plain->getWidth(), 5);
    // The cast drops the fraction, so the expected height is rounded down after the 3 is added,
    // not before.
    EXPECT_EQ(plain->getHeight(), static_cast<int>(3 + fontHeight));

    // The sign of the padding changes its meaning. A negative one lifts the top, here from 47 to
    // 44, and adds nothing to the height. A positive one leaves the top at 47 and enters the
    // height twice: 4 gives 2 * 4 = 8 pixels over the font's height.
    const auto up = make("-3");
    EXPECT_EQ(up->getY(), 7 + 10 + 30 - 3);
    EXPECT_EQ(up->getHeight(), static_cast<int>(fontHeight));
    const auto spaced = make("4");
    EXPECT_EQ(spaced->getY(), 7 + 10 + 30);
    EXPECT_EQ(spaced->getHeight(), static_cast<int>(8 + fontHeight));
    EXPECT_TRUE(r.texts.empty());

    // A padding that is no number is reported and read as absent.
    for (const std::string bad : {"wide", "4px", "nan", "1e400"})
    {
        // Each text fails in its own way: "wide" has no number, "4px" has one followed by other
        // characters, "nan" is a word that number parsers commonly accept, and "1e400" is beyond
        // the range of a double.
        SCOPED_TRACE(bad);
        r.texts.clear();
        const auto l = make(bad);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->getBounds(), plain->getBounds());
        EXPECT_EQ(r.texts.size(), 1u);
    }

    // A text passed by the caller wins over the control's label, and the width follows the text
    // actually shown.
    const auto overridden = make(std::nullopt, std::string("Res"));
    EXPECT_EQ(overridden->text, "Res");
    EXPECT_LT(overridden->getWidth(), plain->getWidth());
    // With neither a label nor a caller's text there is nothing to show, so the result is null and
    // not an empty label.
    const auto unlabelled = controlAt(0, 0, 10, 10);
    EXPECT_EQ(sh::makeWidgetForLayoutControl(unlabelled, classOf("knob"), source, {}, {}), nullptr);
}

TEST(LayoutControlWidgets, TooltipPositionWordsBecomeTheComponentsFlags)
{
    struct Case
    {
        std::optional<std::string> onControl, onClass;
        std::optional<int> stored;
    };
    // Words combine into a sum of flags: "hcenter and above" gives 33 = 32 + 1 and "vcenter-left"
    // gives 20 = 16 + 4, whatever separates the words. The control's option replaces the class's
    // and is not merged with it: "right" alone is 8, yet the third row stays at 20. A control
    // option without a known word stores nothing, and the class's "below" is not used in its
    // place.
    const std::vector<Case> cases{
        {"below", std::nullopt, 2},         {"hcenter and above", std::nullopt, 33},
        {"vcenter-left", "right", 20},      {std::nullopt, "right", 8},
        {"nowhere", "below", std::nullopt}, {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.onControl.value_or("-") + " / " + c.onClass.value_or("-"));
        auto control = controlAt(0, 0, 10, 10);
        auto cls = classOf("knob");
        if (c.onControl)
            control.options["tooltip-position"] = *c.onControl;
        if (c.onClass)
            cls.options["tooltip-position"] = *c.onClass;
        juce::Component comp;
        sh::applyTooltipPosition(comp, control, cls);
        // The pointer is null when the property was never set, which tells "nothing stored" apart
        // from a stored 0.
        const auto* v = comp.getProperties().getVarPointer(sh::tooltipPositionProperty);
        ASSERT_EQ(v != nullptr, c.stored.has_value());
        if (v)
            EXPECT_EQ(static_cast<int>(*v), *c.stored);
    }
}

// The row holding most ink in one pixel column of the image.
double inkRow(const juce::Image& img, int x)
{
    // Computes the mean row weighted by alpha, so a line smoothed over two rows gives a value
    // between them: equal alpha in rows 9 and 10 gives 9.5. A column without ink gives -1, which
    // is no row of the image.
    double sum = 0, weight = 0;
    for (int y = 0; y < img.getHeight(); ++y)
    {
        const double a = img.getPixelAt(x, y).getAlpha();
        sum += a * y;
        weight += a;
    }
    return weight > 0 ? sum / weight : -1;
}

TEST(LayoutControlWidgets, LineSegmentsSpanTheirPointsAndLeaveHorizontally)
{
    Reports r;
    // The position is deliberately unusable as a size; the bounds must come from the segment's two
    // points.
    auto control = controlAt(0, 0, -1, -1);
    control.lineSegment = jdoc::LineSegment{10, 40, 60, 20};
    auto made =
        sh::makeLineSegmentForLayoutControl(control, classOf("line-segment"), r.reporter(), {});
    auto* seg = dynamic_cast<jcmp::LineSegment*>(made.get());
    ASSERT_NE(seg, nullptr);
    // The bounds are the box around (10, 40) and (60, 20): left 10, top 20, 50 wide, 20 high. The
    // end points are then kept relative to that corner, so the start becomes (0, 20) and the end
    // (50, 0).
    EXPECT_EQ(seg->getBounds(), juce::Rectangle<int>(10, 20, 50, 20));
    EXPECT_EQ((std::array<int, 4>{seg->ax, seg->ay, seg->bx, seg->by}),
              (std::array<int, 4>{0, 20, 50, 0}));
    // Both start as true so that the check fails if the call does not write them. A segment is
    // decoration and must not take clicks meant for what lies under its box.
    bool clicks = true, childClicks = true;
    seg->getInterceptsMouseClicks(clicks, childClicks);
    EXPECT_FALSE(clicks);

    // The curve leaves the start and enters the end level, crossing the middle at half height:
    // a fifth of the way along it is still near the start's row, where a straight line would
    // have climbed a fifth of the height.
    seg->setStyle(widget_test::perPropertySheet());
    const auto img = widget_test::paintToImage(*seg);
    EXPECT_TRUE(
        widget_test::regionHasInk(img, {0, 0, 50, 20}, PerPropertySheet::colourOf("labelcolor")));
    // A straight line would pass row 16 at column 10 and row 4 at column 40. The limits 17.5 and
    // 2.5 lie on the flat side of those, so only a curve that is level at both ends passes.
    EXPECT_GT(inkRow(img, 10), 17.5);
    EXPECT_NEAR(inkRow(img, 25), 10.0, 1.0);
    EXPECT_LT(inkRow(img, 40), 2.5);

    // Two equal points span no area, yet the component still gets one pixel each way. The offset
    // (3, 4) moves it from (5, 5) to (8, 9).
    control.lineSegment = jdoc::LineSegment{5, 5, 5, 5};
    made =
        sh::makeLineSegmentForLayoutControl(control, classOf("line-segment"), r.reporter(), {3, 4});
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getBounds(), juce::Rectangle<int>(8, 9, 1, 1));
    EXPECT_TRUE(r.texts.empty());
}

TEST(LayoutControlWidgets, UnboundControlsLackingTheirMemberAreReportedAndSkipped)
{
    Reports r;
    auto control = controlAt(1, 2, 30, 12);
    control.name = "rule";
    // Four calls give three reports. Line segments, ruled labels and plain labels each name what
    // they lack, while a knob is not a type this factory makes and gives null without a word.
    EXPECT_EQ(
        sh::makeLineSegmentForLayoutControl(control, classOf("line-segment"), r.reporter(), {}),
        nullptr);
    EXPECT_EQ(
        sh::makeLineSegmentForLayoutControl(control, classOf("ruled-label"), r.reporter(), {}),
        nullptr);
    EXPECT_EQ(sh::makeLineSegmentForLayoutControl(control, classOf("label"), r.reporter(), {}),
              nullptr);
    EXPECT_EQ(sh::makeLineSegmentForLayoutControl(control, classOf("knob"), r.reporter(), {}),
              nullptr);
    EXPECT_EQ(r.texts, (std::vector<std::string>{"Line segment has no 'line-segment' member rule",
                                                 "Label has no 'label' member rule",
                                                 "Label has no 'label' member rule"}));

    // The same control now has the one member it lacked, so what follows shows that the label
    // alone decided the earlier failures.
    control.label = "Env";
    const auto ruled =
        sh::makeLineSegmentForLayoutControl(control, classOf("ruled-label"), r.reporter(), {10, 0});
    auto* rl = dynamic_cast<jcmp::RuledLabel*>(ruled.get());
    ASSERT_NE(rl, nullptr);
    EXPECT_EQ(rl->text, "Env");
    EXPECT_EQ(rl->gap, 3);
    // Only the offset is added, 1 + 10 = 11 across; the size stays the control's own.
    EXPECT_EQ(rl->getBounds(), juce::Rectangle<int>(11, 2, 30, 12));
    const auto plain =
        sh::makeLineSegmentForLayoutControl(control, classOf("label"), r.reporter(), {});
    auto* l = dynamic_cast<jcmp::Label*>(plain.get());
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->justification, juce::Justification::centred);
}

TEST(LayoutControlWidgets, RuledLabelsRuleBothSidesOfTheirTextOnlyWhenThereIsRoom)
{
    // Rule and text take their colours from different properties of the sheet, which lets the
    // checks below tell one from the other in the same image.
    const auto rule = PerPropertySheet::colourOf("brightoutline");
    const auto ink = PerPropertySheet::colourOf("labelcolor");
    jcmp::RuledLabel wide(3);
    wide.setStyle(widget_test::perPropertySheet());
    wide.setText("ENV");
    wide.setBounds(0, 0, 120, 16);
    EXPECT_EQ(wide.getTitle(), "ENV");
    const auto img = widget_test::paintToImage(wide);
    // The rule is looked for in the three rows 7 to 9 around the middle, so its exact row and
    // smoothing do not matter.
    const int mid = 16 / 2;
    EXPECT_TRUE(widget_test::regionHasInk(img, {0, mid - 1, 20, 3}, rule));
    EXPECT_TRUE(widget_test::regionHasInk(img, {100, mid - 1, 20, 3}, rule));
    // The middle must be free of the rule: a line drawn across the full width and under the text
    // would pass the two checks at the ends but fail here.
    EXPECT_FALSE(widget_test::regionHasInk(img, {55, mid - 1, 10, 3}, rule));
    EXPECT_TRUE(widget_test::regionHasInk(img, {45, 0, 30, 16}, ink));

    // At 40 pixels the title leaves no room beside it. The rules are then dropped entirely, so the
    // whole area is searched for their colour, while the text must still be drawn.
    jcmp::RuledLabel narrow(3);
    narrow.setStyle(widget_test::perPropertySheet());
    narrow.setText("A LONG SECTION TITLE");
    narrow.setBounds(0, 0, 40, 16);
    const auto small = widget_test::paintToImage(narrow);
    EXPECT_FALSE(widget_test::regionHasInk(small, {0, 0, 40, 16}, rule));
    EXPECT_TRUE(widget_test::regionHasInk(small, {0, 0, 40, 16}, ink));
}
} // namespace
