// The shared tooltip in the editor's window: the pointer resting on a mixer strip's pan knob,
// moved there through the window's peer, brings up the knob's value beside it, drawn over the
// screen; the picture is compared with a reference. Moving away hides it.
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include "mixer-screen/BusPane.h"
#include "mixer-screen/ChannelStrip.h"
#include "editor-impl/KLVNEditor.h"
#include "mixer-screen/MixerScreen.h"
#include "gui_test_support.h"
#include "plugin_gui_fixture.h"
#include "reference_images.h"

namespace
{
namespace tooltip_window
{
class TooltipWindowTest : public PluginGuiTest
{
  protected:
    void SetUp() override
    {
        PluginGuiTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(gui->create(plugin, CLAP_WINDOW_API_X11, false));
        ASSERT_TRUE(attach());
        ASSERT_TRUE(editorWindowAppears());
        ASSERT_TRUE(gui->show(plugin));
        ASSERT_TRUE(engineMessagesHandled());
        editor()->setActiveScreen(2);
        ASSERT_TRUE(host->pumpUntil([&] { return editor()->mixerScreen->isShowing(); }, 10000));
    }
    void TearDown() override
    {
        if (plugin && gui)
            gui->destroy(plugin);
        PluginGuiTest::TearDown();
    }
    /// The server's pointer and the peer's mouse both move there: JUCE also follows the server's
    /// pointer, and would take the mouse off the knob if it were elsewhere.
    void moveTo(juce::Component& c, juce::Point<int> local)
    {
        auto& peer = *editor()->getPeer();
        const auto at = peer.globalToLocal(c.localPointToGlobal(local).toFloat());
        host->movePointer(host->childWindows().front(), juce::roundToInt(at.x),
                          juce::roundToInt(at.y));
        peer.handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at,
                              juce::ModifierKeys(), 0.f, 0.f, clock += 20);
    }
    juce::int64 clock{juce::Time::currentTimeMillis()};
};

TEST_F(TooltipWindowTest, ARestingPointerShowsTheKnobsValueBesideIt)
{
    auto& e = *editor();
    auto& knob = *e.mixerScreen->busPane->strips[1]->panKnob;
    ASSERT_TRUE(knob.isShowing());
    auto& tip = *e.toolTip;
    ASSERT_FALSE(tip.isVisible());

    moveTo(knob, knob.getLocalBounds().getCentre() - juce::Point<int>(2, 0));
    moveTo(knob, knob.getLocalBounds().getCentre());
    ASSERT_TRUE(host->pumpUntil([&] { return tip.isVisible(); }, 10000))
        << "the idle hover fires after the pointer rests";
    const auto k = e.getLocalArea(&knob, knob.getLocalBounds());
    EXPECT_EQ(tip.getPosition(), juce::Point<int>(k.getRight(), k.getY()));
    EXPECT_EQ(tip.tooltipTitle, knob.continuous()->getLabel());
    ASSERT_FALSE(tip.tooltipData.empty());
    EXPECT_EQ(tip.tooltipData[0].leftAlignText, knob.continuous()->getValueAsString());

    // The knob and its tooltip as the editor draws them, over the strips.
    const auto area = k.getUnion(tip.getBounds()).expanded(4);
    const auto image = e.createComponentSnapshot(area, true, 1.f);
    const juce::File captures = juce::File(KLVN_EDITOR_CAPTURE_DIR).getChildFile("tooltip");
    EXPECT_TRUE(klvn::test::matchesReference(image, "tooltip-mixer-pan-knob", captures));

    // Leaving the knob ends the hover and hides the tooltip.
    moveTo(*e.mixerScreen, {5, 5});
    EXPECT_TRUE(host->pumpUntil([&] { return !tip.isVisible(); }, 10000));
}
} // namespace tooltip_window
} // namespace
