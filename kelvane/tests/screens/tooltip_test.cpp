// The editor's one shared tooltip: where each placement bit set puts it beside a component, what
// its contents become, and a pane's value knob showing its value while it is dragged, hiding it
// when the drag ends, and showing it after a wheel step; a mapping field's value and a
// modulation row's depth beside their widgets; the sample tab's fields while hovered and edited;
// a macro knob's name and value; an envelope slider's value; a processor's switch, which shows
// nothing once its slot is empty; a tooltip kept inside the editor, and icon buttons explaining
// themselves when the pointer rests on them.
#include <optional>

#include "edit-screen-ui/AdsrPane.h"
#include "edit-screen/EditScreen.h"
#include "edit-screen/EditScreenPanes.h"
#include "editor-services/HasEditor.h"
#include "mapping-pane/MappingDisplay.h"
#include "editor-shared-ui/MacroEditors.h"
#include "edit-screen-ui/ModPane.h"
#include "edit-screen-ui/ProcessorPane.h"
#include "play-screen/PlayScreen.h"
#include "edit-screen-ui/RoutingPane.h"
#include "nxa/jucegui/components/GlyphButton.h"
#include "nxa/jucegui/components/Knob.h"
#include "nxa/jucegui/components/ToggleButton.h"
#include "screens_test_support.h"
#include "widget_test_support.h"

namespace
{
namespace jcmp = nxa::jucegui::components;

class EditorTooltipTest : public klvn::test::ScreensTest
{
  protected:
    jcmp::ToolTip& tip() { return *editor->toolTip; }
};

// A value source with a second text, as an engine value with another unit has.
struct TwoUnitValue : nxa::jucegui::data::Continuous
{
    float v{0.5f};
    std::string getLabel() const override { return "Cutoff"; }
    float getValue() const override { return v; }
    float getDefaultValue() const override { return 0.f; }
    void setValueFromGUI(const float& f) override { v = f; }
    void setValueFromModel(const float& f) override { v = f; }
    std::string getValueAsStringFor(float) const override { return "440.00 Hz"; }
    std::optional<std::string> getAlternateValueAsStringFor(float) const override { return "A4"; }
};

TEST_F(EditorTooltipTest, ThePlacementBitsPutTheTooltipBesideTheComponent)
{
    // The component sits inside the edit screen, which starts 40 pixels down: placements are in
    // the editor's coordinates.
    juce::Component target;
    editor->editScreen->addAndMakeVisible(target);
    target.setBounds(300, 200, 40, 20);
    const juce::Rectangle<int> c{300, 240, 40, 20};
    editor->setTooltipContents("Level", {"-6.00 dB"});
    const int tw = tip().getWidth(), th = tip().getHeight();
    ASSERT_GT(tw, 0);
    ASSERT_GT(th, 0);

    struct Case
    {
        std::optional<int> bits;
        juce::Point<int> topLeft;
    };
    const Case cases[]{
        {std::nullopt, {c.getRight(), c.getY()}},
        {2, {c.getRight(), c.getBottom()}},
        {2 + 32, {c.getX() + 20 - tw / 2, c.getBottom()}},
        {1 + 4, {c.getX() - tw, c.getY() - th}},
        {16, {c.getRight(), c.getY() + 10 - th / 2}},
        {16 + 4, {c.getX() - tw, c.getY() + 10 - th / 2}},
        {8 + 32, {c.getRight(), c.getY()}},
        {1 + 2, {c.getRight(), c.getY() - th}},
        {32, {c.getX() + 20 - tw / 2, c.getY()}},
    };
    for (const auto& k : cases)
    {
        editor->hideTooltip();
        target.getProperties().remove("klvn-tooltip-position");
        if (k.bits)
            target.getProperties().set("klvn-tooltip-position", *k.bits);
        editor->showTooltip(target);
        const auto label = k.bits ? std::to_string(*k.bits) : std::string("none");
        EXPECT_EQ(tip().getBounds(), juce::Rectangle<int>(k.topLeft.x, k.topLeft.y, tw, th))
            << label;
        EXPECT_TRUE(tip().isVisible()) << label;
        EXPECT_EQ(editor->getIndexOfChildComponent(&tip()), editor->getNumChildComponents() - 1)
            << "on top";
    }

    // The anchored form: a point of the component, unless the component has placement bits.
    target.getProperties().remove("klvn-tooltip-position");
    editor->showTooltip(target, {5, 7});
    EXPECT_EQ(tip().getPosition(), juce::Point<int>(305, 247));
    target.getProperties().set("klvn-tooltip-position", 2);
    editor->showTooltip(target, {5, 7});
    EXPECT_EQ(tip().getPosition(), juce::Point<int>(c.getRight(), c.getBottom()));
    EXPECT_FALSE(tip().hasKeyboardFocus(false));
    editor->hideTooltip();
    EXPECT_FALSE(tip().isVisible());
}

// A tooltip that its placement would put past the editor's edge stays inside: beside a
// component at the right edge it goes to the component's left, and one below the bottom edge
// rises to it.
TEST_F(EditorTooltipTest, ATooltipPlacedPastTheEditorsEdgeStaysInside)
{
    juce::Component target;
    editor->editScreen->addAndMakeVisible(target);
    const int W = editor->getWidth(), H = editor->getHeight();
    target.setBounds(W - 30, 300, 30, 20); // at the right edge (edit screen at x 0)
    editor->setTooltipContents("Level", {"-6.00 dB"});
    const int tw = tip().getWidth(), th = tip().getHeight();
    editor->showTooltip(target);
    EXPECT_EQ(tip().getBounds(), juce::Rectangle<int>(W - 30 - tw, 340, tw, th));

    target.setBounds(100, H - 40 - 10, 30, 10); // at the bottom, tooltip placed below
    target.getProperties().set("klvn-tooltip-position", 2);
    editor->showTooltip(target);
    EXPECT_EQ(tip().getBounds(), juce::Rectangle<int>(130, H - th, tw, th));
    EXPECT_TRUE(editor->getLocalBounds().contains(tip().getBounds()));
}

// An icon-only button explains itself when the pointer rests on it: its own tooltip text, else
// its title, else its glyph's name, in the editor's tooltip beside it; leaving hides it.
TEST_F(EditorTooltipTest, AnIconButtonsRestingPointerShowsWhatItDoes)
{
    jcmp::GlyphButton lock(jcmp::GlyphPainter::LOCK), named(jcmp::GlyphPainter::SAVE),
        dual(jcmp::GlyphPainter::MIDI, jcmp::GlyphPainter::UP_DOWN, 16);
    named.setTitle("Save Multi");
    jcmp::ToggleButton power;
    power.drawMode = jcmp::ToggleButton::GLYPH;
    for (juce::Component* c : std::initializer_list<juce::Component*>{&lock, &named, &dual, &power})
    {
        editor->editScreen->addAndMakeVisible(*c);
        c->setBounds(200, 200, 20, 20);
    }
    // The pointer enters and rests: the shared idle timer's ticks run out the hover delay.
    const auto rest = [](auto& b)
    {
        b.startHover();
        for (int i = 0; i < 4; ++i)
            jcmp::WithIdleTimer::tickAll();
    };
    const auto check = [&](auto& b, const std::string& text)
    {
        SCOPED_TRACE(text);
        rest(b);
        EXPECT_TRUE(tip().isVisible());
        EXPECT_EQ(tip().tooltipTitle, text);
        EXPECT_TRUE(tip().tooltipData.empty());
        EXPECT_EQ(tip().getX(), 220) << "beside the button";
        b.endHover();
        EXPECT_FALSE(tip().isVisible());
    };
    check(lock, "Lock");
    check(named, "Save Multi");
    check(dual, "MIDI, up and down");
    check(power, "Power on");
    power.drawMode = jcmp::ToggleButton::LABELED; // a text toggle says what it is itself
    rest(power);
    EXPECT_FALSE(tip().isVisible());
    power.endHover();
}

TEST_F(EditorTooltipTest, ContentsReplaceTitleAndRowsWithoutShowingOrMoving)
{
    EXPECT_EQ(editor->getIndexOfChildComponent(&tip()), 0) << "made first";
    EXPECT_FALSE(tip().isVisible());
    bool clicksThrough{}, childClicks{};
    tip().getInterceptsMouseClicks(clicksThrough, childClicks);
    EXPECT_FALSE(clicksThrough) << "a shown tooltip never takes a click meant for a control";
    tip().setTopLeftPosition(10, 20);

    editor->setTooltipContents("Title", {"one", "two"});
    ASSERT_EQ(tip().tooltipData.size(), 2u);
    EXPECT_EQ(tip().tooltipTitle, "Title");
    EXPECT_EQ(tip().tooltipData[1].leftAlignText, "two");
    EXPECT_FALSE(tip().tooltipData[0].hasGlyph);
    EXPECT_FALSE(tip().tooltipData[0].leftIsMonospace);
    EXPECT_TRUE(tip().tooltipData[0].centerAlignText.empty());
    const auto small = tip().getBounds();

    jcmp::ToolTip::Row wide;
    wide.leftAlignText = "a much longer text than the title holds";
    wide.rightAlignText = "right";
    editor->updateTooltipContents("Other", {wide});
    ASSERT_EQ(tip().tooltipData.size(), 1u);
    EXPECT_EQ(tip().tooltipData[0].rightAlignText, "right");
    EXPECT_GT(tip().getWidth(), small.getWidth()) << "resized to the new rows";
    EXPECT_LT(tip().getHeight(), small.getHeight()) << "one row fewer";
    EXPECT_EQ(tip().getPosition(), juce::Point<int>(10, 20));
    EXPECT_FALSE(tip().isVisible());

    // A value's tooltip: its label over its text, its second text in parentheses at the right.
    TwoUnitValue value;
    klvn::ui::app::HasEditor(editor.get()).updateContinuousValueTooltip(value);
    EXPECT_EQ(tip().tooltipTitle, "Cutoff");
    ASSERT_EQ(tip().tooltipData.size(), 1u);
    EXPECT_EQ(tip().tooltipData[0].leftAlignText, "440.00 Hz");
    EXPECT_EQ(tip().tooltipData[0].rightAlignText, "(A4)");
    EXPECT_FALSE(tip().isVisible());
}

TEST_F(EditorTooltipTest, APanesKnobShowsItsValueWhileDraggedAndHidesItAtTheEnd)
{
    auto& pane = *editor->editScreen->zoneElements->routing;
    editor->model.panes.zone.routing.active = true;
    pane.setBounds(0, 0, 335, 160);
    pane.setActive(true);
    pane.refresh();
    widget_test::drainMessages();
    auto& knob = *pane.contents->volumeKnob;
    ASSERT_GT(knob.getWidth(), 0);
    const auto at = editor->getLocalArea(&knob, knob.getLocalBounds());
    const auto& source = *knob.continuous();

    using widget_test::mouseAt;
    const float cx = static_cast<float>(knob.getWidth()) / 2.f;
    knob.mouseDown(mouseAt(knob, cx, 10, widget_test::leftButton()));
    ASSERT_TRUE(tip().isVisible());
    EXPECT_EQ(tip().getPosition(), juce::Point<int>(at.getRight(), at.getY()));
    EXPECT_EQ(tip().tooltipTitle, source.getLabel());
    const auto before = source.getValueAsString();
    knob.mouseDrag(mouseAt(knob, cx, -30, widget_test::leftButton()));
    ASSERT_EQ(tip().tooltipData.size(), 1u);
    EXPECT_NE(source.getValueAsString(), before);
    EXPECT_EQ(tip().tooltipData[0].leftAlignText, source.getValueAsString())
        << "the row follows the drag";
    knob.mouseUp(mouseAt(knob, cx, -30, {}));
    EXPECT_FALSE(tip().isVisible());

    // A wheel step shows it as a resting pointer would, beside the knob.
    tip().setTopLeftPosition(0, 0);
    knob.onWheelEditOccurred();
    EXPECT_TRUE(tip().isVisible());
    EXPECT_EQ(tip().getPosition(), juce::Point<int>(at.getRight(), at.getY()));
}

TEST_F(EditorTooltipTest, AMappingFieldAndAModulationDepthShowTheirTooltipsBesideThem)
{
    namespace mf = klvn::ui::app::edit_screen::mapping_field;
    auto& display = editor->editScreen->mappingPane->mappingDisplay;
    auto& pan = *display.floatEditors[mf::pan];
    pan.onIdleHover();
    ASSERT_TRUE(tip().isVisible());
    const auto at = editor->getLocalArea(&pan, pan.getLocalBounds());
    EXPECT_EQ(tip().getPosition(), juce::Point<int>(at.getRight(), at.getY()));
    EXPECT_EQ(tip().tooltipTitle, pan.continuous()->getLabel());
    ASSERT_EQ(tip().tooltipData.size(), 1u);
    EXPECT_EQ(tip().tooltipData[0].leftAlignText, pan.continuous()->getValueAsString());
    pan.onIdleHoverEnd();
    EXPECT_FALSE(tip().isVisible());

    // A row whose target sent no description: its depth as a percentage and "No Metadata".
    auto& mod = *editor->editScreen->zoneElements->modulation;
    klvn::ui::app::edit_screen::MatrixMetadata md;
    md.active = true;
    mod.receiveMatrixMetadata(md);
    ASSERT_FALSE(mod.rows.empty());
    auto& row = *mod.rows[0];
    auto& slider = *row.depthSlider;
    slider.onBeginEdit();
    ASSERT_TRUE(tip().isVisible());
    const auto s = editor->getLocalArea(&slider, slider.getLocalBounds());
    EXPECT_EQ(tip().getPosition(), juce::Point<int>(s.getRight(), s.getY()));
    EXPECT_EQ(tip().tooltipTitle, row.tooltip.title);
    ASSERT_EQ(tip().tooltipData.size(), 2u);
    EXPECT_EQ(tip().tooltipData[1].leftAlignText, "No Metadata");
    row.depthAttachment->setValueFromGUI(0.25f);
    EXPECT_EQ(tip().tooltipData[0].leftAlignText, row.tooltip.rows[0].left)
        << "a depth change refreshes it";
    EXPECT_NE(tip().tooltipData[0].leftAlignText.find("25"), std::string::npos);
    slider.onEndEdit();
    EXPECT_FALSE(tip().isVisible());
    slider.onWheelEditOccurred();
    EXPECT_TRUE(tip().isVisible());
    EXPECT_TRUE(slider.idleHoverActive);
}

TEST_F(EditorTooltipTest, TheSampleTabsFieldsShowTheirValuesBesideThemAndKeepTheirEditBracket)
{
    using Tab = klvn::ui::app::edit_screen::VariantDisplay;
    auto& tab = editor->editScreen->mappingPane->sampleDisplay;
    // One field of each kind: a float, a sample point and the loop count.
    const auto check = [&](auto& widget, auto& source, auto change, const std::string& title)
    {
        SCOPED_TRACE(title);
        (void)sent();
        widget.onIdleHover();
        ASSERT_TRUE(tip().isVisible());
        const auto at = editor->getLocalArea(&widget, widget.getLocalBounds());
        EXPECT_EQ(tip().getPosition(), juce::Point<int>(at.getRight(), at.getY()));
        EXPECT_EQ(tip().tooltipTitle, title);
        widget.onIdleHoverEnd();
        EXPECT_FALSE(tip().isVisible());

        const auto before = source.getValueAsString();
        widget.onBeginEdit();
        EXPECT_TRUE(tip().isVisible());
        change(source);
        ASSERT_EQ(tip().tooltipData.size(), 1u);
        EXPECT_NE(source.getValueAsString(), before);
        EXPECT_EQ(tip().tooltipData[0].leftAlignText, source.getValueAsString())
            << "the row follows the edit";
        widget.onEndEdit();
        EXPECT_FALSE(tip().isVisible());
        // Without a lead zone the change itself is not sent; the gesture's bracket is.
        const auto out = sent();
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0].id, 12);
        EXPECT_EQ(out[0].object, tao::json::value::array({2, true, -1}));
        EXPECT_EQ(out[1].id, 13);

        widget.onWheelEditOccurred();
        EXPECT_TRUE(tip().isVisible());
        widget.onIdleHoverEnd();
    };
    check(
        *tab.floatEditors[Tab::PAN], *tab.floatAttachments[Tab::PAN],
        [](auto& a) { a.setValueFromGUI(0.5f); }, tab.floatAttachments[Tab::PAN]->getLabel());
    check(
        *tab.sampleEditors[Tab::END_SAMPLE], *tab.sampleAttachments[Tab::END_SAMPLE],
        [](auto& a) { a.setValueFromGUI(10); }, "Sample End");
    check(
        *tab.loopCountEditor, *tab.loopCountAttachment, [](auto& a) { a.setValueFromGUI(3); },
        "LoopCnt");
}

TEST_F(EditorTooltipTest, AMacroKnobShowsItsNameAndValueAndFollowsTheDrag)
{
    auto& macro = *editor->playScreen->macroEditors[0][2];
    auto& knob = *macro.knob;
    knob.onBeginEdit();
    ASSERT_TRUE(tip().isVisible());
    const auto at = editor->getLocalArea(&knob, knob.getLocalBounds());
    EXPECT_EQ(tip().getPosition(), juce::Point<int>(at.getRight(), at.getY()));
    EXPECT_EQ(tip().tooltipTitle, macro.macro().name);
    macro.valueAttachment->setValueFromGUI(0.25f);
    ASSERT_EQ(tip().tooltipData.size(), 1u);
    EXPECT_EQ(tip().tooltipData[0].leftAlignText, "0.250000");
    knob.onEndEdit();
    EXPECT_FALSE(tip().isVisible());
    knob.onWheelEditOccurred();
    EXPECT_TRUE(tip().isVisible());
    knob.onIdleHoverEnd();
    EXPECT_FALSE(tip().isVisible());
}

TEST_F(EditorTooltipTest, AnEnvelopeSliderShowsItsValueWhileDraggedAndHidesItAtTheEnd)
{
    auto& env = *editor->editScreen->zoneElements->envelopes[0];
    env.showEnvelope(klvn::ui::app::edit_screen::AdsrStorage{});
    ASSERT_TRUE(env.sliders[1] && env.attachments[1]);
    auto& attack = *env.sliders[1];
    auto& source = *env.attachments[1];
    attack.onBeginEdit();
    ASSERT_TRUE(tip().isVisible());
    const auto at = editor->getLocalArea(&attack, attack.getLocalBounds());
    EXPECT_EQ(tip().getPosition(), juce::Point<int>(at.getRight(), at.getY()));
    EXPECT_EQ(tip().tooltipTitle, source.getLabel());
    const auto before = tip().tooltipData.at(0).leftAlignText;
    source.setValueFromGUI(source.getValue() + 0.25f * (source.getMax() - source.getMin()));
    EXPECT_NE(tip().tooltipData.at(0).leftAlignText, before);
    EXPECT_EQ(tip().tooltipData.at(0).leftAlignText, source.getValueAsString());
    const auto sent = this->sent();
    ASSERT_GE(sent.size(), 2u) << "the pane's own begin and value messages still go";
    EXPECT_EQ(sent.front().id, 12);
    attack.onEndEdit();
    EXPECT_FALSE(tip().isVisible());
    EXPECT_EQ(this->sent().back().id, 13);
    // A right click hides the tooltip and opens the control's value menu, as on every other
    // continuous control of the editor.
    EXPECT_TRUE(attack.onPopupMenu);
}

TEST_F(EditorTooltipTest, AProcessorsSwitchShowsItsStateUntilTheSlotIsEmptied)
{
    namespace ed = klvn::ui::app::edit_screen;
    auto& pane = *editor->editScreen->zoneElements->processors[0];
    ed::ProcessorControlDescription d;
    d.type = 1;
    d.typeDisplayName = "Test";
    ed::ProcessorStorage st;
    st.type = 1;
    st.isActive = true;
    pane.updateSlotData(d, st);
    widget_test::drainMessages();
    ASSERT_TRUE(pane.toggleButton);
    auto& toggle = *pane.toggleButton;
    ASSERT_TRUE(toggle.onIdleHover);
    toggle.onIdleHover();
    ASSERT_TRUE(tip().isVisible());
    EXPECT_EQ(tip().tooltipTitle, "Test Active");
    ASSERT_EQ(tip().tooltipData.size(), 1u);
    EXPECT_EQ(tip().tooltipData[0].leftAlignText, "On");
    toggle.onIdleHoverEnd();
    EXPECT_FALSE(tip().isVisible());

    d.type = 0;
    d.typeDisplayName = "Off";
    st.type = 0;
    pane.updateSlotData(d, st);
    widget_test::drainMessages();
    toggle.onIdleHover();
    EXPECT_FALSE(tip().isVisible()) << "no stale tooltip of the slot's old switch";
}
} // namespace
