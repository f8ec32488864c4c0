// The widget gallery: every widget in its states painted on the per-property sheet, kept as a PNG
// under out/screenshots/widgets, compared with its stored reference (within 8 per channel on at
// most 0.5 % of the pixels) and checked as a user would look at it: no opaque red unless the
// widget has no data source, no missing colour or font, ink in every labelled region, and the
// children where their layout puts them. KLVN_UPDATE_REFERENCES=1 rewrites the references
// instead (make widget-references).
#include <cmath>
#include <cstdlib>
#include <memory>

#include "nxa/jucegui/components/CompactPlot.h"
#include "nxa/jucegui/components/GlyphButton.h"
#include "nxa/jucegui/components/JogUpDownButton.h"
#include "nxa/jucegui/components/Knob.h"
#include "nxa/jucegui/components/ListView.h"
#include "nxa/jucegui/components/MultiSwitch.h"
#include "nxa/jucegui/components/NameJogLabel.h"
#include "nxa/jucegui/components/NamedPanel.h"
#include "nxa/jucegui/components/Sliders.h"
#include "nxa/jucegui/components/TabbedComponent.h"
#include "nxa/jucegui/components/ToggleButton.h"
#include "nxa/jucegui/components/ToolTip.h"
#include "nxa/jucegui/components/TypeInOverlay.h"
#include "nxa/jucegui/components/VUMeter.h"
#include "nxa/jucegui/screens/ColorEditor.h"
#include "nxa/jucegui/screens/KeyBindingEditor.h"
#include "nxa/jucegui/screens/ModalBase.h"
#include "reference_images.h"
#include "test_support/CapturedLog.h"
#include "widget_test_support.h"

using namespace widget_test;
using namespace nxa::jucegui::components;

namespace
{
// One expectation on a picture: somewhere in the region, given in the coordinates of the captured
// widget, the colour the sheet holds for the property must show.
struct Ink
{
    juce::Rectangle<int> region;
    const char* property;
};

// Fixed at value 0.4 with a bipolar modulation of 0.3, so the modulated range runs from 0.1 to
// 0.7. The setters do nothing, which keeps every picture made from it the same.
struct ModulatedSource : nxa::jucegui::data::ContinuousModulatable
{
    std::string getLabel() const override { return "Modulated"; }
    float getValue() const override { return 0.4f; }
    void setValueFromGUI(const float&) override {}
    void setValueFromModel(const float&) override {}
    float getModulationValuePM1() const override { return 0.3f; }
    void setModulationValuePM1(const float&) override {}
    bool isModulationBipolar() const override { return true; }
};

/// Paints the widget as the gallery shows it and checks the picture; `redAllowed` for widgets
/// whose missing data source shows as red.
void capture(const std::string& name, juce::Component& widget, const std::vector<Ink>& ink,
             bool redAllowed = false)
{
    // Many widgets pass through here in one test; the trace puts the widget's name into each
    // failure message.
    SCOPED_TRACE(name);
    nxa::jucegui::style::installStyle(widget, perPropertySheet());
    // The log is captured around the paint alone, so a missing colour or font found in it was
    // looked up while this widget was painted.
    instruments::test::startLogCapture();
    const auto img = paintToImage(widget);
    const auto log = instruments::test::endLogCapture();
    EXPECT_EQ(log.find("COLOUR Missing"), std::string::npos) << log;
    EXPECT_EQ(log.find("FONT Missing"), std::string::npos) << log;
    if (!redAllowed)
        EXPECT_EQ(countOpaqueRed(img), 0);
    for (const auto& i : ink)
        EXPECT_TRUE(regionHasInk(img, i.region, PerPropertySheet::colourOf(i.property), 60))
            << i.property << " in " << i.region.toString();

    // The name is the file name in both folders, so it must be unique in the whole gallery; a
    // second widget with the same name would be compared with the first one's reference.
    const auto file = juce::String(name) + ".png";
    // The checks above are EXPECTs and do not leave the function, so the capture is written for a
    // person to look at even when one of them has failed.
    EXPECT_TRUE(klvn::test::compareWithReference(
        img, juce::File(KLVN_WIDGET_REFERENCE_DIR).getChildFile(file),
        juce::File(KLVN_WIDGET_CAPTURE_DIR).getChildFile(file)));
}
} // namespace

TEST(WidgetGallery, KnobsAtEachSizeBipolarDisabledAndModulated)
{
    for (const int w : {19, 20, 21, 40})
    {
        TestContinuous s{0.f, 1.f, 0.3f};
        Knob k;
        k.setBounds(0, 0, w, w);
        k.attachDataSource(&s);
        capture("knob-" + std::to_string(w), k, {{{0, 0, w, w}, "value"}});
    }
    TestContinuous bipolar{-1.f, 1.f, -0.5f};
    Knob b;
    b.setBounds(0, 0, 40, 40);
    b.attachDataSource(&bipolar);
    // -0.5 lies halfway between the centre and the minimum, so the value arc is looked for in the
    // left half of the 40 pixels only.
    capture("knob-bipolar", b, {{{0, 0, 20, 40}, "value"}});

    TestContinuous s{0.f, 1.f, 0.7f};
    Knob d;
    d.setBounds(0, 0, 40, 40);
    d.attachDataSource(&s);
    d.setEnabled(false);
    // An empty ink list leaves the checks for red and for missing colours and fonts, and the
    // comparison with the reference.
    capture("knob-disabled", d, {});

    ModulatedSource m;
    Knob mod;
    // The 15 rows beyond the 40 by 40 dial hold the label, which is the third region checked
    // below.
    mod.setBounds(0, 0, 40, 55);
    mod.drawLabel = true;
    mod.isEditingMod = true;
    mod.modulationDisplay = 1;
    mod.attachDataSource(&m);
    capture("knob-modulated", mod,
            {{{0, 0, 40, 40}, "modulation_value"},
             {{10, 10, 20, 20}, "modulated_by_selected"},
             {{0, 40, 40, 15}, "labelcolor"}});

    Knob unbound;
    unbound.setBounds(0, 0, 20, 20);
    // Without a data source the knob paints red, so the red check is switched off; the reference
    // still fixes how it looks.
    capture("knob-unbound", unbound, {}, true);

    TestDiscrete ds{0, 4, 3};
    DiscreteKnob dk;
    dk.setBounds(0, 0, 30, 30);
    dk.attachDataSource(&ds);
    capture("knob-discrete", dk, {{{0, 0, 30, 30}, "value"}});
}

TEST(WidgetGallery, SwitchesTogglesAndJogButtons)
{
    // Four values, 0 to 3, share the 160 pixels at 40 each: value 1 fills x = 40 to 80, and the
    // mouse at x = 130 is over value 3, from 120 to 160. Upright, each value gets 80 / 4 = 20
    // rows, so value 1 starts at row 20.
    TestDiscrete s{0, 3, 1};
    MultiSwitch h(MultiSwitch::HORIZONTAL);
    h.setBounds(0, 0, 160, 20);
    h.attachDataSource(&s);
    // Called directly, so the hover state is set before the paint and no real pointer is involved.
    h.mouseEnter(mouseAt(h, 130, 10, {}));
    capture("multiswitch-horizontal-hover", h,
            {{{41, 1, 39, 18}, "value"},
             {{1, 1, 39, 18}, "labelcolor"},
             {{121, 1, 39, 18}, "unselected.hover"}});
    MultiSwitch v(MultiSwitch::VERTICAL);
    v.setBounds(0, 0, 40, 80);
    v.attachDataSource(&s);
    capture("multiswitch-vertical", v, {{{1, 21, 38, 19}, "valuebg"}});

    TestDiscrete off{0, 1, 0}, on{0, 1, 1};
    struct Mode
    {
        ToggleButton::DrawMode mode;
        const char* name;
    };
    // Each mode is painted with the source off and on, twelve pictures in all, with a new button
    // each time so that no state carries over.
    for (const auto& m :
         {Mode{ToggleButton::LABELED, "labeled"}, Mode{ToggleButton::VALUE_TEXT, "value-text"},
          Mode{ToggleButton::FILLED, "filled"}, Mode{ToggleButton::GLYPH, "glyph"},
          Mode{ToggleButton::GLYPH_WITH_BODY, "glyph-with-body"},
          Mode{ToggleButton::DUAL_GLYPH, "dual-glyph"}})
        for (auto* src : {&off, &on})
        {
            ToggleButton t;
            t.drawMode = m.mode;
            t.label = "Solo";
            // Only the dual mode gets its own pair, minus for on and plus for off; the other modes
            // keep the button's default glyphs.
            t.onGlyph = m.mode == ToggleButton::DUAL_GLYPH ? GlyphPainter::MINUS : t.onGlyph;
            t.offGlyph = m.mode == ToggleButton::DUAL_GLYPH ? GlyphPainter::PLUS : t.offGlyph;
            t.setBounds(0, 0, 40, 20);
            t.attachDataSource(src);
            // Only the labelled mode names its colours, value when on and labelcolor when off; for
            // the other modes the list stays empty and the reference decides.
            std::vector<Ink> ink;
            if (m.mode == ToggleButton::LABELED && src == &on)
                ink.push_back({{2, 2, 36, 16}, "value"});
            if (m.mode == ToggleButton::LABELED && src == &off)
                ink.push_back({{2, 2, 36, 16}, "labelcolor"});
            capture(std::string("toggle-") + m.name + (src == &on ? "-on" : "-off"), t, ink);
        }

    TestDiscrete radio{0, 2, 1};
    ToggleButtonRadioGroup group;
    group.setBounds(0, 0, 100, 20);
    group.setSource(&radio);
    // The bounds were set before the source was, so the layout is run again now that the buttons
    // for its three values exist.
    group.resized();
    // Three buttons with gaps of 2 share the width: (100 - 4) / 3 = 32, and the third starts at 2
    // * (32 + 2) = 68.
    EXPECT_EQ(group.buttons[2]->getBounds(), juce::Rectangle<int>(68, 0, 32, 20));
    capture("radio-group", group, {{{34, 0, 32, 20}, "value"}, {{0, 0, 32, 20}, "labelcolor"}});

    // The value sits at its minimum and wrapping is off, so there is nothing to the left to jog
    // to. Only the text and the right arrow are expected in the full label colour.
    TestDiscrete jog{0, 5, 0};
    jog.setJogWrapsAtEnd(false);
    JogUpDownButton j;
    j.setBounds(0, 0, 80, 20);
    j.attachDataSource(&jog);
    // The arrows are squares one pixel inside the 20 rows, 18 by 18; the right one starts at 80 -
    // 1 - 18 = 61.
    EXPECT_EQ(j.leftArrow(), juce::Rectangle<int>(1, 1, 18, 18));
    EXPECT_EQ(j.rightArrow(), juce::Rectangle<int>(61, 1, 18, 18));
    capture("jog-dimmed-left", j,
            {{{21, 1, 38, 18}, "labelcolor"}, {{61, 1, 18, 18}, "labelcolor"}});
}

TEST(WidgetGallery, ButtonsMetersPanelsListsAndAlerts)
{
    TextPushButton push;
    push.setBounds(0, 0, 80, 20);
    push.setLabel("Push");
    capture("push-button", push, {{{2, 2, 76, 16}, "labelcolor"}});
    GlyphButton glyph(GlyphPainter::FOLDER);
    glyph.setBounds(0, 0, 20, 20);
    capture("glyph-button", glyph, {{{0, 0, 20, 20}, "labelcolor"}});
    MenuButton menu;
    menu.setBounds(0, 0, 90, 20);
    menu.setLabel("Choice");
    capture("menu-button", menu, {{{5, 1, 74, 18}, "labelcolor"}});

    VUMeter hv;
    hv.direction = VUMeter::HORIZONTAL;
    hv.setBounds(0, 0, 120, 14);
    // The first level is drawn in the upper bar and is over full scale, the second is not. The
    // region covers rows 2 to 4 only, so swapped channels would fail.
    hv.setLevels(2.f, 0.6f);
    capture("vu-horizontal", hv, {{{100, 2, 20, 3}, "vu_overload"}});
    VUMeter vv;
    vv.setBounds(0, 0, 16, 80);
    // Here the second level is the one over full scale, and it is looked for in the right half of
    // the 16 pixels.
    vv.setLevels(0.3f, 3.f);
    capture("vu-vertical", vv, {{{9, 60, 6, 19}, "vu_overload"}});

    NamedPanel panel("Filter");
    panel.setBounds(0, 0, 200, 80);
    panel.hasHamburger = true;
    panel.setTogglable(true);
    TestDiscrete power{0, 1, 1};
    panel.setToggleDataSource(&power);
    auto extra = std::make_unique<GlyphButton>(GlyphPainter::SETTINGS);
    // The panel takes ownership in the next call, so the plain pointer is kept to read the bounds
    // afterwards.
    auto* extraRaw = extra.get();
    panel.addHeaderExtraComponent(std::move(extra), -1);
    // withX has the last word on the left edge: 154 = 200 - 4 - 22 - 20, which puts the 20 pixel
    // button directly left of the area with the hamburger.
    EXPECT_EQ(extraRaw->getBounds(),
              juce::Rectangle<int>(200 - 4 - 22 - 20 + 4, 4, 20, 16).withX(154));
    capture("panel-togglable", panel,
            {{{23, 2, 60, 20}, "labelcolor"},
             {{176, 8, 16, 8}, "labelrule"},
             {{6, 6, 12, 12}, "labelcolor"}});
    NamedPanel tabs("Tabs");
    tabs.setBounds(0, 0, 200, 60);
    tabs.isTabbed = true;
    tabs.tabNames = {"Zone", "Group"};
    // tabPositions is read while the arguments for capture are built, before capture installs the
    // sheet itself, and the tab names were set after setBounds. Sheet and layout therefore have to
    // be done here first.
    nxa::jucegui::style::installStyle(tabs, perPropertySheet());
    tabs.resized();
    capture("panel-tabbed", tabs,
            {{tabs.tabPositions[0], "selectedtab"}, {tabs.tabPositions[1], "labelcolor"}});
    NamedPanelDivider divider(true);
    divider.setBounds(0, 0, 100, 6);
    capture("divider", divider, {{{5, 2, 40, 2}, "outline"}});

    // The callbacks are set before setBounds, because laying out the list needs them.
    // makeRowComponent returns TextPushButtons only, which is what makes the static_casts in the
    // other two valid.
    ListView list;
    list.getRowCount = [] { return 4u; };
    list.getRowHeight = [] { return 18u; };
    list.makeRowComponent = [] { return std::make_unique<TextPushButton>(); };
    list.assignComponentToRow = [](const auto& c, std::uint32_t i)
    { static_cast<TextPushButton&>(*c).setLabel("Row " + std::to_string(i)); };
    list.setRowComponentSelectedState = [](const auto& c, bool s)
    { static_cast<TextPushButton&>(*c).isPressed = s; };
    list.setBounds(0, 0, 120, 60);
    list.rowSelected(1, true, ListView::SINGLE);
    // Four rows of 18 need 72 pixels and only 60 are there, so the list scrolls and 6 of the 120
    // pixels go to the scroll bar; row 2 starts at 2 * 18 = 36.
    EXPECT_EQ(list.innards->rowComponents[2]->getBounds(), juce::Rectangle<int>(0, 36, 114, 18));
    capture("list-view", list, {{{0, 0, 114, 18}, "labelcolor"}});

    nxa::jucegui::screens::AlertOrPrompt alert(
        "A title", "A message on two\nlines", [] {}, [] {});
    alert.prepare();
    alert.setBounds(0, 0, 460, 280);
    // The content is inset by 34 on each side, 460 - 68 = 392 wide, and ends at row 280 - 34 =
    // 246. The button sits on that bottom edge and leaves 84 pixels free to its right.
    EXPECT_EQ(alert.okButton->getBounds(),
              juce::Rectangle<int>(34 + 392 - 80 - 84, 246 - 18, 80, 18));
    capture("alert", alert,
            {{alert.titleLabel->getBounds(), "labelcolor"},
             {alert.messageLabel->getBounds(), "labelcolor"},
             {alert.okButton->getBounds(), "labelcolor"}});
}

TEST(WidgetGallery, EverySliderKind)
{
    TestContinuous s{0.f, 1.f, 0.6f};
    TestContinuous bipolar{-1.f, 1.f, -0.4f};
    ModulatedSource m;

    HSlider h;
    h.setBounds(0, 0, 120, 40);
    h.attachDataSource(&s);
    // The track is 9 pixels in from each side: 120 - 18 = 102. A value of 0.6 falls near 9 + 61 =
    // 70, which is where the handle is looked for.
    EXPECT_EQ(h.sliderArea(), juce::Rectangle<int>(9, 9, 102, 8));
    capture("hslider", h,
            {{{2, 20, 50, 19}, "labelcolor"},
             {{70, 20, 48, 19}, "labelcolor"},
             {{10, 10, 40, 6}, "value"},
             {{70, 6, 10, 14}, "handle"}});
    HSlider hb;
    hb.setBounds(0, 0, 80, 15);
    hb.showLabel = hb.showValue = false;
    hb.attachDataSource(&bipolar);
    EXPECT_EQ(hb.sliderArea(), juce::Rectangle<int>(9, 3, 62, 9));
    // -0.4 on a range from -1 to 1 is 0.3 of the way, near x = 9 + 19 = 28, and zero is at 9 + 31
    // = 40. The fill runs between the two, so the region ends just before the centre.
    capture("hslider-bipolar", hb, {{{25, 4, 14, 7}, "value"}});
    HSlider hm;
    hm.setBounds(0, 0, 120, 20);
    hm.showLabel = hm.showValue = false;
    hm.isEditingMod = true;
    hm.attachDataSource(&m);
    // The value 0.4 falls near x = 50. Modulation of 0.3 reaches up to 0.7, near 80, where its
    // handle sits, and the opposite side reaches down to 0.1, near 19.
    capture("hslider-modulated", hm,
            {{{60, 6, 30, 8}, "modulation_value"},
             {{12, 6, 30, 8}, "modulation_opposite_value"},
             {{80, 3, 20, 14}, "modulation_handle"}});
    HSlider unbound;
    unbound.setBounds(0, 0, 80, 15);
    capture("hslider-unbound", unbound, {}, true);

    VSlider v;
    v.setBounds(0, 0, 20, 100);
    v.attachDataSource(&s);
    capture("vslider", v, {{{7, 70, 6, 20}, "value"}});
    VSlider vd;
    vd.setBounds(0, 0, 20, 100);
    vd.attachDataSource(&s);
    vd.setEnabled(false);
    const auto disabled = paintToImage(vd);
    EXPECT_FALSE(regionHasInk(disabled, disabled.getBounds(), PerPropertySheet::colourOf("value")))
        << "a disabled upright slider shows its gutter only";
    capture("vslider-disabled", vd, {{{7, 20, 6, 60}, "gutter"}});

    HSliderFilled f;
    f.setBounds(0, 0, 100, 16);
    f.attachDataSource(&s);
    // 0.6 of the 100 pixels puts the handle at about 60, with the fill to its left.
    capture("hslider-filled", f, {{{3, 3, 50, 10}, "value"}, {{59, 3, 3, 10}, "handle"}});
    HSliderFilled fd;
    fd.setBounds(0, 0, 100, 16);
    fd.attachDataSource(&bipolar);
    fd.setEnabled(false);
    capture("hslider-filled-disabled", fd, {});
}

TEST(WidgetGallery, TabsAndTextEntry)
{
    TabbedComponent tabs;
    tabs.setBounds(0, 0, 160, 60);
    // The last argument hands the new component over to the tabs, which delete it, so nothing here
    // has to.
    tabs.addTab("1", juce::Colours::transparentBlack, new juce::Component, true);
    tabs.addTab("2", juce::Colours::transparentBlack, new juce::Component, true);
    tabs.addTab("+", juce::Colours::transparentBlack, new juce::Component, true);
    std::vector<std::uint64_t> popups;
    tabs.onTabPopupMenu = [&](std::uint64_t i) { popups.push_back(i); };
    nxa::jucegui::style::installStyle(tabs, perPropertySheet());
    tabs.resized();
    tabs.setCurrentTabIndex(1);
    EXPECT_EQ(tabs.getTabbedButtonBar().getBounds(), juce::Rectangle<int>(4, 0, 156, 18));
    EXPECT_EQ(tabs.getTabContentComponent(0)->getBounds(), juce::Rectangle<int>(0, 18, 160, 42));
    auto* second = tabs.getTabbedButtonBar().getTabButton(1);
    auto* first = tabs.getTabbedButtonBar().getTabButton(0);
    EXPECT_EQ(first->getWidth(), 20) << "a narrow label still gives 20 pixels";
    // juce::Button declares mouseDown protected. Access is checked on the static type, so the call
    // through Component compiles and still reaches the button's override.
    static_cast<juce::Component&>(*first).mouseDown(mouseAt(*first, 5, 5, rightButton()));
    EXPECT_EQ(popups, (std::vector<std::uint64_t>{0}));
    EXPECT_EQ(tabs.getCurrentTabIndex(), 1) << "a right-click does not select";
    // The button bounds are relative to the tab bar, which starts at x = 4 in the widget, hence
    // the shift by 4.
    capture("tabbed-component", tabs,
            {{{0, 20, 160, 40}, "background"},
             {second->getBoundsInParent().translated(4, 0), "tabSelectedFillColor"},
             {first->getBoundsInParent().translated(4, 0), "tabUnselectedLabelColor"}});

    TabbedComponent bare;
    bare.setBounds(0, 0, 60, 10);
    bare.addTab("x", juce::Colours::transparentBlack, new juce::Component, true);
    EXPECT_EQ(bare.getTabbedButtonBar().getTabButton(0)->getBestTabLength(18), 20);
    // The whole widget is 10 pixels high and the bar alone wants 18; the content height must stop
    // at 0 and not go negative.
    EXPECT_EQ(bare.getTabContentComponent(0)->getHeight(), 0);

    TextEditor text;
    text.setBounds(0, 0, 120, 22);
    // Setting text has to work before a sheet is installed as well; the picture shows the text set
    // afterwards.
    text.setAllText("Before a sheet");
    nxa::jucegui::style::installStyle(text, perPropertySheet());
    text.setAllText("Part name");
    capture("text-editor", text, {{{3, 3, 80, 16}, "labelcolor"}, {{100, 10, 10, 5}, "gutter"}});
}

TEST(WidgetGallery, NameAndJogLabel)
{
    NameJogLabel label;
    label.setBounds(0, 0, 160, 24);
    nxa::jucegui::style::installStyle(label, perPropertySheet());
    label.setPrefix("Part");
    label.setLabel("Strings");
    label.setShowJog(true);
    std::vector<int> jogs;
    std::vector<std::string> renames;
    int popups = 0;
    label.onJog = [&](int d) { jogs.push_back(d); };
    label.onNameChanged = [&](const std::string& n) { renames.push_back(n); };
    label.onPopupClick = [&] { ++popups; };
    // At x = 150 the mouse is over the arrows of the 160 pixel label: the upper half jogs by -1,
    // the lower half by 1. A right-click in the same place opens the popup and must not jog, so
    // two jogs are expected from three clicks.
    label.mouseDown(mouseAt(label, 150, 4, leftButton()));
    label.mouseDown(mouseAt(label, 150, 20, leftButton()));
    label.mouseDown(mouseAt(label, 150, 4, rightButton()));
    EXPECT_EQ(jogs, (std::vector<int>{-1, 1}));
    EXPECT_EQ(popups, 1);
    label.mouseMove(mouseAt(label, 150, 4, {}));
    EXPECT_EQ(label.hoveredArrow, -1);
    capture("name-jog-label", label,
            {{{5, 1, label.prefixWidth(), 22}, "labelcolor"},
             {label.nameField(), "labelcolor"},
             {{140, 1, 19, 11}, "labelcolor.hover"}});

    // x = 60 lies left of the arrows, in the name, so this click opens the editor. Return closes
    // it, and each further edit has to start with a click of its own.
    label.mouseDown(mouseAt(label, 60, 12, leftButton()));
    ASSERT_TRUE(label.editor->isVisible());
    label.editor->setText("");
    label.textEditorReturnKeyPressed(*label.editor);
    EXPECT_TRUE(renames.empty()) << "an empty name keeps the old one";
    label.mouseDown(mouseAt(label, 60, 12, leftButton()));
    label.editor->setText("Brass");
    label.textEditorReturnKeyPressed(*label.editor);
    EXPECT_EQ(renames, (std::vector<std::string>{"Brass"}));
    label.setShowJog(false);
    label.mouseDown(mouseAt(label, 150, 4, leftButton()));
    EXPECT_EQ(jogs.size(), 2u) << "without jog the arrows start editing";
    EXPECT_TRUE(label.editor->isVisible());
    // Escape drops the edit, so the name is still the one the last Return stored.
    label.textEditorEscapeKeyPressed(*label.editor);
    EXPECT_EQ(label.name, "Brass");

    NameJogLabel narrow;
    narrow.setBounds(0, 0, 28, 20);
    // 28 pixels do not leave room for a name beside the arrows; the width is held at 0 instead of
    // going negative.
    EXPECT_EQ(narrow.nameField().getWidth(), 0);
}

namespace
{
struct Envelope : nxa::jucegui::data::CompactPlotSource
{
    bool samplesUnchanged() override { return true; }
    void fillSamples(std::vector<Point>& into) override
    {
        into.insert(into.end(), {{0.f, 1.f}, {0.2f, 0.1f}, {0.5f, 0.4f}, {0.8f, 0.4f}, {1.f, 1.f}});
    }
    Range getYRange() const override { return {0.f, 1.f}; }
};
// The samples are fractions of the plot height, not values in getYRange: they stay within 0.1 to
// 0.9 although the range is -1 to 1. Upward is the smaller number, so the peak of the sine at i =
// 10 gives 0.5 - 0.4 = 0.1 and the trough at i = 30 gives 0.9.
struct Lfo : Envelope
{
    void fillSamples(std::vector<Point>& into) override
    {
        // 41 points with both ends included, so the curve covers one full period and reaches x =
        // 1.
        for (int i = 0; i <= 40; ++i)
            into.push_back({i / 40.f, 0.5f - 0.4f * std::sin(i / 40.f * 6.2831853f)});
    }
    Range getYRange() const override { return {-1.f, 1.f}; }
};
} // namespace

TEST(WidgetGallery, CompactPlotsTooltipAndTypeIn)
{
    // Declared before the plot that points to it, so the source is destroyed after the plot.
    Envelope env;
    CompactPlot unipolar;
    unipolar.setBounds(0, 0, 100, 40);
    unipolar.setSource(&env);
    capture("compact-plot-unipolar", unipolar, {{{0, 0, 1, 40}, "plotAxis"}});
    Lfo lfo;
    CompactPlot bipolar;
    bipolar.setBounds(0, 0, 100, 40);
    bipolar.setSource(&lfo);
    capture("compact-plot-bipolar", bipolar, {{{0, 22, 1, 16}, "plotAxis"}});
    CompactPlot unbound;
    unbound.setBounds(0, 0, 40, 20);
    capture("compact-plot-unbound", unbound, {}, true);

    ToolTip tip;
    nxa::jucegui::style::installStyle(tip, perPropertySheet());
    ToolTip::Row glyph("Folder");
    glyph.hasGlyph = true;
    glyph.glyph = GlyphPainter::FOLDER;
    ToolTip::Row value("Cutoff");
    value.rightAlignText = "440.00";
    value.rightIsMonospace = true;
    // No bounds are set for the tooltip; it takes its size from the title and the rows given here.
    tip.setTooltipTitleAndData("Filter 1", {value, glyph});
    capture("tooltip", tip, {{{5, 5, 50, 14}, "labelcolor"}, {{5, 21, 40, 12}, "labelcolor"}});

    NamedPanel panel("Panel");
    panel.setBounds(0, 0, 160, 90);
    TestContinuous s{0.f, 1.f, 0.3f};
    Knob k;
    panel.addAndMakeVisible(k);
    k.setBounds(100, 30, 40, 40);
    k.attachDataSource(&s);
    nxa::jucegui::style::installStyle(panel, perPropertySheet());
    k.showTypeIn();
    ASSERT_NE(k.typeIn, nullptr);
    // At x = 100 the overlay would end at 190 in a 160 pixel panel, so it moves to 160 - 90 - 2 =
    // 68. The regions below are in panel coordinates: 68 + 2 = 70 across, 30 + 2 = 32 for the
    // label and 30 + 20 = 50 for the text.
    EXPECT_EQ(k.typeIn->getBounds(), juce::Rectangle<int>(68, 30, 90, 42));
    capture("type-in-overlay", panel,
            {{{70, 32, 86, 14}, "labelcolor"}, {{70, 50, 86, 20}, "labelcolor"}});
}

TEST(WidgetGallery, KeyBindingEditor)
{
    using nxa::jucegui::screens::KeyBindingEditor;
    auto binding = [](int code, bool active = true)
    {
        KeyBindingEditor::Binding b;
        b.kind = 1;
        b.keyCode = code;
        b.control = true;
        b.active = active;
        return b;
    };
    KeyBindingEditor ed({{1, "Undo", "History", "", binding('Z'), binding('Z')},
                         {2, "Redo", "History", "", binding('Y', false), binding('Y')},
                         {3, "Copy", "Clipboard", "", {}, {}},
                         {4, "Paste", "Clipboard", "", binding('V'), binding('V')}});
    ed.setBounds(0, 0, 420, 200);
    nxa::jucegui::style::installStyle(ed, perPropertySheet());
    ed.resized();
    ed.startCapture(3);
    // Undo already holds Ctrl+Z, so pressing it during the capture for another action has to raise
    // the warning.
    ed.keyPressed(juce::KeyPress('z', juce::ModifierKeys::ctrlModifier, 'z'));
    ASSERT_TRUE(ed.messageIsWarning);
    const auto list = ed.listView->getBounds();
    // Section headings take a row too: History, Undo, Redo, Clipboard, Copy, Paste. Row 5 is
    // therefore Paste and starts 5 * 22 = 110 pixels below the top of the list.
    const auto row = [&](int i) { return list.withHeight(22).translated(0, 22 * i); };
    capture("key-binding-editor", ed,
            {{row(0), "labelcolor"},
             {row(1).withTrimmedLeft(22).withWidth(100), "labelcolor"},
             {row(5).withTrimmedLeft(list.getWidth() - 280).withWidth(150), "value"},
             {ed.messageArea, "value"},
             {ed.okButton->getBounds(), "labelcolor"}});
}

TEST(WidgetGallery, ColorEditor)
{
    nxa::jucegui::screens::ColorEditor ed(
        {{"Accent", juce::Colour(0xFF2080F0)},
         {"Text", juce::Colour(0xFFF0F0F0)},
         {"Warning", juce::Colour(0xFFF0A000)}},
        [](const std::string&, const juce::Colour&) {}, false);
    ed.setBounds(0, 0, 360, 130);
    nxa::jucegui::style::installStyle(ed, perPropertySheet());
    ed.resized();
    auto& second = *ed.listView->innards->rowComponents[1];
    // The row's bounds are relative to the inside of the list; adding the list's position turns
    // them into editor coordinates, which holds while the list is not scrolled.
    const auto row = second.getBoundsInParent() + ed.listView->getPosition();
    EXPECT_EQ(row.getHeight(), 28);
    capture("color-editor", ed,
            {{row.withX(row.getX() + 36).withWidth(160), "labelcolor"},
             {row.withX(row.getX() + 201).withWidth(118), "labelcolor"}});
}

// The comparison every stored picture goes through: a capture within the tolerance passes, a
// changed region or a changed size fails, a missing reference is written and still fails, and
// KLVN_UPDATE_REFERENCES=1 rewrites the reference.
TEST(ReferenceImages, ToleranceSizeMissingAndUpdate)
{
    // createTempFile only picks an unused name, so the folder has to be created before anything is
    // written into it.
    const auto folder = juce::File::createTempFile("references");
    ASSERT_TRUE(folder.createDirectory());
    const auto reference = folder.getChildFile("ref.png");
    const auto capture = folder.getChildFile("out/cap.png");
    // A 40 by 50 picture of one colour in which the first `changed` pixels, row by row, have their
    // red moved by `delta`, clamped to 0 to 255. With 400 changed, the top ten rows differ.
    const auto picture = [](juce::Colour c, int changed, int delta)
    {
        juce::Image img(juce::Image::ARGB, 40, 50, true);
        img.clear(img.getBounds(), c);
        for (int i = 0; i < changed; ++i)
            img.setPixelAt(i % 40, i / 40,
                           juce::Colour(juce::uint8(std::clamp(c.getRed() + delta, 0, 255)),
                                        c.getGreen(), c.getBlue()));
        return img;
    };
    const auto grey = juce::Colour(100, 110, 120);

    const auto first = klvn::test::compareWithReference(picture(grey, 0, 0), reference, capture);
    EXPECT_FALSE(first);
    EXPECT_NE(std::string(first.message()).find("no reference"), std::string::npos);
    ASSERT_TRUE(reference.existsAsFile());
    // The capture goes to a subfolder that did not exist yet, so the comparison has to create it.
    EXPECT_TRUE(capture.existsAsFile());

    // 2,000 pixels: 0.5 % is 10 of them.
    struct Case
    {
        int changed, delta;
        bool passes;
    };
    // All 2,000 pixels off by 8 are within the channel tolerance, and 10 pixels off by 60 are
    // exactly the allowed share. 11 pixels off by 9 exceed both limits by the smallest step, and
    // -60 shows that darker counts like brighter.
    for (const auto& c :
         {Case{2000, 8, true}, Case{10, 60, true}, Case{11, 9, false}, Case{400, -60, false}})
        EXPECT_EQ(bool(klvn::test::compareWithReference(picture(grey, c.changed, c.delta),
                                                        reference, capture)),
                  c.passes)
            << c.changed << " pixels by " << c.delta;
    const auto moved = picture(grey, 400, 60);
    EXPECT_TRUE(capture.existsAsFile()) << "the failing capture stays as the artefact";

    EXPECT_FALSE(klvn::test::compareWithReference(juce::Image(juce::Image::ARGB, 41, 50, true),
                                                  reference, capture));

    ::setenv("KLVN_UPDATE_REFERENCES", "1", 1);
    // With the variable set, a picture that differs in 400 pixels is accepted and becomes the
    // reference. The variable belongs to the whole process and is removed right after, or later
    // comparisons would rewrite their references too.
    EXPECT_TRUE(klvn::test::compareWithReference(moved, reference, capture));
    ::unsetenv("KLVN_UPDATE_REFERENCES");
    EXPECT_TRUE(klvn::test::compareWithReference(moved, reference, capture));
    // The picture the first reference was made from now fails, which proves that the file was
    // replaced and the difference not merely let through.
    EXPECT_FALSE(klvn::test::compareWithReference(picture(grey, 0, 0), reference, capture));
    (void)folder.deleteRecursively();
}

// Every glyph at the sizes the editor shows icons in, 16 pixels at 100 %, 200 % and 300 %, in a
// label colour on a panel background: a sheet for people to look at, one column per size.
TEST(WidgetGallery, EveryGlyphAt100200And300Percent)
{
    struct Sheet : juce::Component
    {
        void paint(juce::Graphics& g) override
        {
            g.fillAll(juce::Colour(0xFF262A2F));
            for (int t = 0; t < GlyphPainter::numGlyphTypes; ++t)
            {
                // Eight glyphs to a row, each in a cell of 104 by 56. Glyph 10, for example, is in
                // row 1, column 2, so its cell starts at (208, 56).
                const int row = t / 8, col = t % 8, y0 = row * 56;
                int x = col * 104;
                for (const int size : {16, 32, 48})
                {
                    GlyphPainter::paintGlyph(g, {x + 2, y0 + 4, size, size},
                                             static_cast<GlyphPainter::GlyphType>(t),
                                             juce::Colour(0xFFAFAFAF));
                    // The three sizes start 2, 22 and 58 pixels into the cell.
                    x += size + 4;
                }
            }
        }
    } sheet;
    // Seven rows of eight leave room for 56 glyphs; with more than that, the sheet has to grow or
    // the last ones fall outside the picture.
    sheet.setBounds(0, 0, 8 * 104, 7 * 56);
    capture("glyphs", sheet, {});
}
