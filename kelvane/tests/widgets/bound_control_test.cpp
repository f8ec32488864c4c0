// Widgets made with their payload attachments: a drag on a group level knob is one bracket of
// value messages with the tooltip shown during it, a second control on the same cached member
// follows without sending, a wheel edit shows the tooltip, right click hides it for the menu,
// and replacing a control puts the new widget on the pane.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "connectors/BoundControl.h"
#include "connector_test_support.h"
#include "nxa/jucegui/components/Knob.h"
#include "nxa/jucegui/components/Sliders.h"
#include "widget_test_support.h"

using namespace klvn;
using namespace klvn::ui::connectors;

namespace
{
struct GroupOutput
{
    float amplitude{1.f};
    float pan{0.f};
};

struct MenuRecordingConnection : test::RecordingConnection
{
    int menus{0};
    void popupMenuForContinuous(nxa::jucegui::data::Continuous&) override { ++menus; }
};

using GroupLevel = messages::UpdateGroupOutputFloatValue;
} // namespace

TEST(BoundControl, ADragIsOneBracketAndTheOtherControlFollows)
{
    MenuRecordingConnection editor;
    ui::app::KLVNEditorDataCache cache;
    GroupOutput cached;
    const auto md = ParamMetaData{}.withName("Amplitude").withBounds(0.f, 2.f);
    juce::Component pane;
    BoundControl<GroupOutput, nxa::jucegui::components::Knob> knob;
    createBoundControl<nxa::jucegui::components::Knob, GroupLevel>(
        knob, pane, md, cached, cached.amplitude, editor, &cache);
    auto slider = createBoundControl<nxa::jucegui::components::HSliderFilled, GroupLevel>(
        md, cached, cached.amplitude, editor, &cache);
    ASSERT_EQ(pane.getNumChildComponents(), 1);
    EXPECT_EQ(pane.getChildComponent(0), knob.widget.get());
    EXPECT_TRUE(knob.widget->isVisible());
    knob.widget->setBounds(0, 0, 40, 40);

    using widget_test::mouseAt;
    knob.widget->mouseDown(mouseAt(*knob.widget, 20, 20, widget_test::leftButton()));
    EXPECT_TRUE(editor.tooltipShown);
    EXPECT_EQ(editor.tooltipNear, knob.widget.get());
    for (int i = 1; i <= 5; ++i)
        knob.widget->mouseDrag(mouseAt(*knob.widget, 20, 20.f - 10.f * static_cast<float>(i),
                                       widget_test::leftButton()));
    knob.widget->mouseUp(mouseAt(*knob.widget, 20, -30, {}));
    EXPECT_FALSE(editor.tooltipShown);

    const auto ids = editor.ids();
    ASSERT_GE(ids.size(), 3u);
    EXPECT_EQ(ids.front(), 12);
    EXPECT_EQ(ids.back(), 13);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 44), static_cast<long>(ids.size() - 2));
    EXPECT_EQ(editor.sent.front().object, tao::json::value::array({3, false, 0}));
    const auto offset = static_cast<std::int64_t>(offsetof(GroupOutput, amplitude));
    EXPECT_EQ(editor.sent[1].object.get_array().at(0), offset);
    EXPECT_GT(cached.amplitude, 1.f);
    EXPECT_EQ(slider.attachment->getValue(), cached.amplitude);

    // Setting the value it already has sends nothing; the other control sends nothing either.
    const auto sent = editor.sent.size();
    knob.attachment->setValueFromGUI(cached.amplitude);
    slider.attachment->setValueFromModel(0.5f);
    EXPECT_EQ(editor.sent.size(), sent);

    // A wheel edit shows the value tooltip as a resting pointer would; right click hides it.
    editor.tooltipNear = nullptr;
    knob.widget->onWheelEditOccurred();
    EXPECT_TRUE(editor.tooltipShown);
    EXPECT_EQ(editor.tooltipNear, knob.widget.get());
    EXPECT_TRUE(knob.widget->idleHoverActive);
    knob.widget->onPopupMenu({});
    EXPECT_FALSE(editor.tooltipShown);
    EXPECT_EQ(editor.menus, 1);

    // Replacing the control leaves one child, the new widget.
    createBoundControl<nxa::jucegui::components::Knob, GroupLevel>(knob, pane, md, cached,
                                                                   cached.pan, editor, &cache);
    ASSERT_EQ(pane.getNumChildComponents(), 1);
    EXPECT_EQ(pane.getChildComponent(0), knob.widget.get());
}
