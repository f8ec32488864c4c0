// The LFO pane on JUCE without a display: the sub-panel each record shows, the shape menu, the
// one-shot loop rule, steps drawn with the mouse and rotated from the buttons, the plots' points,
// and the layout.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "json_records/ModulatorStorageJson.h"

#include "edit-screen-ui/LfoPane.h"
#include "menu_test_support.h"
#include "modulation_test_support.h"
#include "widget_test_support.h"

namespace
{
using namespace klvn::ui::app::edit_screen;
using klvn::test::QueueRig;
using Client = klvn::messaging::client::ClientToEngineMessageId;
using Shape = ModulatorStorage::ModulatorShape;

// Feeds hand-built ModulatorStorage records to an LfoPane and looks at what comes out: the visible
// sub-panel, the pane's own copy in modulatorStorages, and the messages left in the queue. LfoRig
// diverts both outlets of the pane, sends into a QueueRig that tests read with taken(), and popup
// menus into a vector whose newest entry choose() acts on. A test sets a record before it acts,
// since the sub-panels show and edit the record of the displayed slot. Setting a record can itself
// queue a message, so a test that counts a gesture's messages empties the queue first.
struct LfoRig
{
    LfoRig()
    {
        pane.sendsOverride = &queue.sends;
        // The lambda keeps the rig's address, so a rig must stay where it was built and not be
        // copied or moved. The menu is stored instead of opened, which lets a test run its items
        // later.
        pane.menuSeam = [this](juce::PopupMenu m) { menus.push_back(std::move(m)); };
        pane.setBounds(0, 0, 600, 220);
        pane.setActive(true);
    }
    // Acts on the newest menu, so a test has to open one first: back() on an empty vector is
    // undefined.
    bool choose(const juce::String& text) { return klvn::test::chooseMenuItem(menus.back(), text); }
    // Declared before the pane because the pane holds a pointer to its sends: members are
    // destroyed in reverse order, so the queue outlives the pane.
    QueueRig queue;
    LfoPane pane{nullptr, true};
    std::vector<juce::PopupMenu> menus;
};

TEST(LfoPane, EachRecordShowsTheSubPanelOfItsShape)
{
    LfoRig rig;
    EXPECT_EQ(rig.pane.contentAreaComp->getNumChildComponents(), 0) << "empty until a record";
    struct Case
    {
        Shape shape;
        bool consistent;
        juce::Component* (*shown)(LfoPane&);
        const char* label;
    };
    // One rig goes through all the cases, so each record also has to hide the panel that the case
    // before it showed. The last case repeats the sine shape with the consistency flag off, which
    // must win over the shape; its label is null because the shape button is hidden then.
    const Case cases[] = {
        {Shape::step, true, [](LfoPane& p) -> juce::Component* { return p.stepPanel.get(); },
         "STEP"},
        {Shape::lsine, true, [](LfoPane& p) -> juce::Component* { return p.curvePanel.get(); },
         "SINE"},
        {Shape::lenv, true, [](LfoPane& p) -> juce::Component* { return p.envPanel.get(); }, "ENV"},
        {Shape::mseg, true, [](LfoPane& p) -> juce::Component* { return p.msegPanel.get(); },
         "MSEG"},
        {Shape::lsine, false,
         [](LfoPane& p) -> juce::Component* { return p.consistencyPanel.get(); }, nullptr},
    };
    for (const auto& c : cases)
    {
        ModulatorStorage s;
        s.modulatorShape = c.shape;
        s.modulatorShapeConsistent = c.consistent;
        rig.pane.setModulatorStorage(0, s);
        // isVisible() reads the component's own flag, which works without a window. Adding the
        // flags up catches a second panel left visible, which the check of the expected panel
        // alone would pass.
        int visible = 0;
        for (juce::Component* sub : std::initializer_list<juce::Component*>{
                 rig.pane.stepPanel.get(), rig.pane.curvePanel.get(), rig.pane.envPanel.get(),
                 rig.pane.msegPanel.get(), rig.pane.consistencyPanel.get()})
            visible += sub->isVisible();
        EXPECT_EQ(visible, 1);
        EXPECT_TRUE(c.shown(rig.pane)->isVisible());
        EXPECT_EQ(rig.pane.shapeMenuButton->isVisible(), c.consistent);
        if (c.label)
            EXPECT_EQ(rig.pane.shapeMenuButton->label, c.label);
    }
}

TEST(LfoPane, TheShapeMenuSendsTheWholeRecord)
{
    LfoRig rig;
    ModulatorStorage s;
    // A rate set by hand marks the record: finding 2.5 in the message shows that fields the menu
    // does not touch travel with it.
    s.rate = 2.5f;
    rig.pane.setModulatorStorage(0, s);
    rig.pane.showModulatorShapeMenu();
    ASSERT_TRUE(rig.choose("Triangle"));
    const auto sent = rig.queue.taken();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].at("id").as<int>(),
              static_cast<int>(Client::DoFullModStorageUpdateForGroupsOrZones));
    ModulatorStorage read;
    klvn::json::modulatorStorageFromJson(sent[0].at("object").at(2), read);
    // "Triangle" has no shape value of its own here: the item picks lpulse and sets the angle to
    // 1, so both fields have to arrive.
    EXPECT_EQ(read.modulatorShape, Shape::lpulse);
    EXPECT_EQ(read.curveLfoStorage.angle, 1.f);
    EXPECT_EQ(read.rate, 2.5f);
}

TEST(LfoPane, AOneShotRecordWithItsLoopOnSwitchesTheLoopOff)
{
    LfoRig rig;
    ModulatorStorage s;
    s.modulatorShape = Shape::lenv;
    s.triggerMode = ModulatorStorage::TriggerMode::OneShot;
    s.envLfoStorage.loop = true;
    // Taking in the record is the whole action: the pane itself clears the loop in its copy and
    // sends that one value, with no click involved.
    rig.pane.setModulatorStorage(0, s);
    const auto sent = rig.queue.taken();
    ASSERT_EQ(sent.size(), 1u);
    // The array reads like the step messages further down: forZone, slot, position of the field,
    // new value.
    EXPECT_EQ(sent[0].at("object"), tao::json::value::array({true, 0, 224, false}));
    EXPECT_FALSE(rig.pane.modulatorStorages[0].envLfoStorage.loop);
}

TEST(LfoPane, TheStepButtonsRotateTheUsedSteps)
{
    LfoRig rig;
    ModulatorStorage s;
    s.modulatorShape = Shape::step;
    // The repeat count says how many steps are in use. The remaining entries of the array are 0,
    // so a rotation over the whole array would bring a 0 into the fourth place instead of the 0.1
    // from the front.
    s.stepLfoStorage.repeat = 4;
    s.stepLfoStorage.data = {0.1f, 0.2f, 0.3f, 0.4f};
    rig.pane.setModulatorStorage(0, s);
    rig.pane.stepPanel->rotateLeft->onClick();
    const auto& data = rig.pane.modulatorStorages[0].stepLfoStorage.data;
    EXPECT_EQ(std::vector<float>(data.begin(), data.begin() + 4),
              (std::vector<float>{0.2f, 0.3f, 0.4f, 0.1f}));
    // One message for each of the four used steps, since the rotation changes them all.
    EXPECT_EQ(rig.queue.taken().size(), 4u);
}

// Each gesture on the step render (400 x 48, 8 steps of 50 pixels), from a fresh record whose
// steps are 0.25: the steps it sets and the messages 16 it sends, [forZone, slot, 20 + 4 step,
// value], in order.
TEST(LfoPane, TheStepRenderSetsTheStepUnderTheMouse)
{
    namespace mouse = widget_test;
    using Gesture = std::function<void(StepLFOPane::StepRender&, float column, float h)>;
    struct Case
    {
        const char* what;
        Gesture gesture;
        std::vector<std::pair<int, float>> sent;
    };
    const auto press = [](StepLFOPane::StepRender& r, float x, float y, juce::ModifierKeys m)
    { r.mouseDown(mouse::mouseAt(r, x, y, m)); };
    const auto drag = [](StepLFOPane::StepRender& r, float x, float y, juce::ModifierKeys m)
    { r.mouseDrag(mouse::mouseAt(r, x, y, m)); };
    // Heights map to values as 1 - 2y/h: the top edge gives 1, y = 12 of 48 gives 0.5 and y = 36
    // gives -0.5. Columns are aimed at their middle, so 3.5 x 50 = 175 falls in step 3.
    const Case cases[] = {
        {"a press on the top edge of step 3",
         [&](auto& r, float c, float) { press(r, 3.5f * c, 0.f, mouse::leftButton()); },
         {{3, 1.f}}},
        {"a press three quarters down step 0",
         [&](auto& r, float c, float h) { press(r, 0.5f * c, 0.75f * h, mouse::leftButton()); },
         {{0, -0.5f}}},
        {"a drag across steps 5, 6 and 7",
         [&](auto& r, float c, float h)
         {
             // No press comes first, so mouseDrag has to set steps by itself, one for each column
             // it is called on.
             for (const float x : {5.5f, 6.5f, 7.5f})
                 drag(r, x * c, h / 4.f, mouse::leftButton());
         },
         {{5, 0.5f}, {6, 0.5f}, {7, 0.5f}}},
        {"a drag with the right button held",
         [&](auto& r, float c, float h) { drag(r, 2.5f * c, h / 4.f, mouse::rightButton()); },
         {}},
        {"a drag outside the render",
         [&](auto& r, float c, float h)
         {
             // The first point is 3 pixels above the render, the second at x = 425, past its 400
             // pixels where a ninth column would begin.
             drag(r, 2.5f * c, -3.f, mouse::leftButton());
             drag(r, 8.5f * c, h / 4.f, mouse::leftButton());
         },
         {}},
        {"a double click on step 1",
         [&](auto& r, float c, float h)
         {
             // The press that precedes a double click has its own effect, so step 1 goes to 0.5
             // first and the double click then puts it to 0.
             press(r, 1.5f * c, h / 4.f, mouse::leftButton());
             r.mouseDoubleClick(mouse::mouseAt(r, 1.5f * c, h / 4.f, mouse::leftButton(), 2));
         },
         {{1, 0.5f}, {1, 0.f}}},
        {"a right click on step 4",
         [&](auto& r, float c, float h) { press(r, 4.5f * c, h / 4.f, mouse::rightButton()); },
         {}},
    };
    for (const auto& c : cases)
    {
        // Each case gets a new rig, as the values and menus left by one gesture would otherwise
        // show up in the next.
        LfoRig rig;
        ModulatorStorage s;
        s.modulatorShape = Shape::step;
        s.stepLfoStorage.repeat = 8;
        s.stepLfoStorage.data.fill(0.25f);
        rig.pane.setModulatorStorage(0, s);
        (void)rig.queue.taken();
        rig.pane.stepPanel->setBounds(0, 0, 400, 96);
        auto& render = *rig.pane.stepPanel->render;
        // The gestures are given in pixels for this exact size, so another layout would make the
        // results below meaningless and the test stops here.
        ASSERT_EQ(render.getBounds(), juce::Rectangle<int>(0, 48, 400, 48));
        c.gesture(render, 50.f, 48.f);
        std::vector<std::pair<int, float>> sent;
        for (const auto& m : rig.queue.taken())
        {
            ASSERT_EQ(m.at("id").as<int>(),
                      static_cast<int>(Client::UpdateZoneOrGroupModStorageFloatValue));
            const auto& o = m.at("object");
            EXPECT_EQ(o.at(0), true);
            EXPECT_EQ(o.at(1), 0);
            // Turns the position back into a step: 32 gives (32 - 20) / 4 = 3.
            sent.emplace_back((o.at(2).as<int>() - 20) / 4, o.at(3).as<float>());
        }
        EXPECT_EQ(sent, c.sent) << c.what;
        // Starts from the record as it was set and applies the expected messages in order, the
        // later value winning. Steps that no message names must therefore still be 0.25.
        auto expected = s.stepLfoStorage.data;
        for (const auto& [step, value] : c.sent)
            expected[static_cast<std::size_t>(step)] = value;
        EXPECT_EQ(rig.pane.modulatorStorages[0].stepLfoStorage.data, expected) << c.what;
        // The std::string makes this a comparison of texts; two const char pointers would compare
        // addresses.
        if (std::string(c.what) == "a right click on step 4")
        {
            ASSERT_EQ(rig.menus.size(), 1u);
            juce::PopupMenu::MenuItemIterator it(rig.menus[0]);
            ASSERT_TRUE(it.next());
            EXPECT_TRUE(it.getItem().isSectionHeader);
            // The menu title counts from 1, so index 4 reads as step 5.
            EXPECT_EQ(it.getItem().text, "LFO Step 5");
        }
        else
            EXPECT_TRUE(rig.menus.empty()) << c.what;
    }
}

TEST(LfoPane, PlotsTakeTheirPointsFromTheDisplayedRecord)
{
    LfoRig rig;
    ModulatorStorage s;
    s.modulatorShape = Shape::lsine;
    rig.pane.setModulatorStorage(0, s);
    std::vector<nxa::jucegui::data::CompactPlotSource::Point> points;
    EXPECT_FALSE(rig.pane.curvePanel->source.samplesUnchanged());
    rig.pane.curvePanel->source.fillSamples(points);
    EXPECT_EQ(points.size(), 6000u);
    EXPECT_TRUE(rig.pane.curvePanel->source.samplesUnchanged());
    // Written straight into the pane's record, without setModulatorStorage. The field belongs to
    // the envelope although a sine is shown, so the source has to compare more of the record than
    // the curve's own part.
    rig.pane.modulatorStorages[0].envLfoStorage.rateMul = 1.f;
    EXPECT_FALSE(rig.pane.curvePanel->source.samplesUnchanged()) << "any change recomputes";
    points.clear();
    // The envelope's source delivers its points even though its panel is hidden behind the curve
    // panel.
    rig.pane.envPanel->source.fillSamples(points);
    EXPECT_EQ(points.size(), 499u);
}

TEST(LfoPane, NarrowAreasGiveTheSubPanelsNoWidth)
{
    LfoRig rig;
    rig.pane.setModulatorStorage(0, ModulatorStorage{});
    const auto area = rig.pane.getContentArea();
    // 77 pixels from the right edge minus a width of 72 leaves a margin of 5.
    EXPECT_EQ(rig.pane.triggerSwitch->getBounds(),
              juce::Rectangle<int>(area.getWidth() - 77, 0, 72, 90));
    EXPECT_EQ(rig.pane.triggerLabel->getY(), 95);
    EXPECT_EQ(rig.pane.curvePanel->getWidth(), area.getWidth() - 92);
    EXPECT_EQ(rig.pane.shapeMenuButton->getWidth(), (area.getWidth() - 92) / 4);
    // 80 - 92 is below zero, so the width has to be held at 0 rather than go negative.
    rig.pane.setBounds(0, 0, 80, 220);
    EXPECT_EQ(rig.pane.curvePanel->getWidth(), 0);
}
} // namespace
