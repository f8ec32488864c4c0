// The LFO pane on JUCE without a display: the sub-panel each record shows, the shape menu, the
// one-shot loop rule, step rotation from its buttons, the plots' points, and the layout.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "json/ModulatorStorageJson.h"

#include "LfoPane.h"
#include "menu_test_support.h"
#include "modulation_test_support.h"

namespace
{
using namespace klvn::ui::app::edit_screen;
using klvn::test::QueueRig;
using Client = klvn::messaging::client::ClientToEngineMessageId;
using Shape = ModulatorStorage::ModulatorShape;

struct LfoRig
{
    LfoRig()
    {
        pane.sendsOverride = &queue.sends;
        pane.menuSeam = [this](juce::PopupMenu m) { menus.push_back(std::move(m)); };
        pane.setBounds(0, 0, 600, 220);
        pane.setActive(true);
    }
    bool choose(const juce::String& text) { return klvn::test::chooseMenuItem(menus.back(), text); }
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
    rig.pane.setModulatorStorage(0, s);
    const auto sent = rig.queue.taken();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].at("object"), tao::json::value::array({true, 0, 224, false}));
    EXPECT_FALSE(rig.pane.modulatorStorages[0].envLfoStorage.loop);
}

TEST(LfoPane, TheStepButtonsRotateTheUsedSteps)
{
    LfoRig rig;
    ModulatorStorage s;
    s.modulatorShape = Shape::step;
    s.stepLfoStorage.repeat = 4;
    s.stepLfoStorage.data = {0.1f, 0.2f, 0.3f, 0.4f};
    rig.pane.setModulatorStorage(0, s);
    rig.pane.stepPanel->rotateLeft->onClick();
    const auto& data = rig.pane.modulatorStorages[0].stepLfoStorage.data;
    EXPECT_EQ(std::vector<float>(data.begin(), data.begin() + 4),
              (std::vector<float>{0.2f, 0.3f, 0.4f, 0.1f}));
    EXPECT_EQ(rig.queue.taken().size(), 4u);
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
    rig.pane.modulatorStorages[0].envLfoStorage.rateMul = 1.f;
    EXPECT_FALSE(rig.pane.curvePanel->source.samplesUnchanged()) << "any change recomputes";
    points.clear();
    rig.pane.envPanel->source.fillSamples(points);
    EXPECT_EQ(points.size(), 499u);
}

TEST(LfoPane, NarrowAreasGiveTheSubPanelsNoWidth)
{
    LfoRig rig;
    rig.pane.setModulatorStorage(0, ModulatorStorage{});
    const auto area = rig.pane.getContentArea();
    EXPECT_EQ(rig.pane.triggerSwitch->getBounds(),
              juce::Rectangle<int>(area.getWidth() - 77, 0, 72, 90));
    EXPECT_EQ(rig.pane.triggerLabel->getY(), 95);
    EXPECT_EQ(rig.pane.curvePanel->getWidth(), area.getWidth() - 92);
    EXPECT_EQ(rig.pane.shapeMenuButton->getWidth(), (area.getWidth() - 92) / 4);
    rig.pane.setBounds(0, 0, 80, 220);
    EXPECT_EQ(rig.pane.curvePanel->getWidth(), 0);
}
} // namespace
