// The theme editor: the 22 colours it lists, a change written into the colour map with its
// derived alpha colours, the one message 130 half a second after a burst (the timer driven by the
// test), the send that closing does not lose and that a newly chosen theme drops, and the edited
// theme that travels with the engine's state into a new editor through message 44.
#include "other-screens/ThemeEditor.h"
#include "json/EngineState.h"
#include "json_records/StreamContext.h"
#include "screens_test_support.h"
#include "theme/ColorMap.h"

namespace klvn::test
{
namespace
{
using ui::app::other_screens::ThemeEditor;
using ui::theme::ColorMap;
// Unsigned to match the map's own id; the model keeps the same id signed, so one comparison below
// casts it.
constexpr std::uint32_t custom{ColorMap::custom};

// The editor under test works on the rig's plug-in editor, so a change made through `editor` is
// read back from the rig's colour map and its message from the rig's sent list.
struct ThemeEditorTest : ::testing::Test
{
    ThemeEditorTest() : editor(rig.editor.get()) {}
    const ColorMap& map() { return rig.editor->themeApplier->colorMap(); }
    // Keeps message 130 alone, so anything else the editors have sent does not disturb the counts.
    std::vector<Sent> sentColormaps()
    {
        std::vector<Sent> out;
        for (auto& m : rig.sent())
            if (m.id == 130)
                out.push_back(std::move(m));
        return out;
    }

    // Declared before `editor` because members are built in this order and destroyed in reverse:
    // the theme editor needs `rig.editor` in its constructor, and may still send through it while
    // it closes.
    ScreensRig rig;
    ThemeEditor editor;
};

TEST_F(ThemeEditorTest, ListsTheTwentyTwoSetColoursInIdOrder)
{
    const auto list = editor.editableColours();
    std::vector<std::string> keys;
    for (const auto& [key, colour] : list)
        keys.push_back(key);
    // Comparing whole vectors checks the order and the count as well as the names.
    EXPECT_EQ(keys, (std::vector<std::string>{"accent_1a",
                                              "accent_1b",
                                              "accent_2a",
                                              "accent_2b",
                                              "bg_main",
                                              "bg_1",
                                              "bg_2",
                                              "bg_3",
                                              "gutter_2",
                                              "gutter_3",
                                              "panel_outline_2",
                                              "panel_outline_3",
                                              "knob_fill",
                                              "generic_content_highest",
                                              "generic_content_high",
                                              "generic_content_medium",
                                              "generic_content_low",
                                              "generic_content_lowest",
                                              "grid_primary",
                                              "grid_secondary",
                                              "warning_1a",
                                              "warning_1b"}));
    // Index 5 is "bg_1" in the list above, so the second half of a pair is the colour the map
    // holds now.
    EXPECT_EQ(list[5].second.getARGB(), map().get(ColorMap::bg_1).argb());
    ASSERT_NE(editor.colorEditor, nullptr);
    EXPECT_EQ(editor.colorEditor->entries.size(), 22u);
    EXPECT_TRUE(editor.colorEditor->showAlpha);
}

TEST_F(ThemeEditorTest, ABaseColourSetsItsDerivedAlphasAndTheThemeBecomesCustom)
{
    // Read before any edit, so that the change of accent_1a further down can be shown to leave it
    // alone.
    const auto before = map().get(ColorMap::accent_1b_alpha_a);
    // The callback is called directly, as the colour list would on a change. The derived colours
    // keep the RGB part 123456 and replace the opaque FF by their own alpha: 20 is 0x14, 82 is
    // 0x52 and 128 is 0x80.
    editor.colorEditor->onColorChanged("accent_2a", juce::Colour(0xFF123456u));
    EXPECT_EQ(map().get(ColorMap::accent_2a).argb(), 0xFF123456u);
    EXPECT_EQ(map().get(ColorMap::accent_2a_alpha_a).argb(), 0x14123456u); // 20
    EXPECT_EQ(map().get(ColorMap::accent_2a_alpha_b).argb(), 0x52123456u); // 82
    EXPECT_EQ(map().get(ColorMap::accent_2a_alpha_c).argb(), 0x80123456u); // 128
    EXPECT_EQ(map().id, custom);
    EXPECT_EQ(rig.editor->model.theme.id, static_cast<std::int32_t>(custom));
    // What the screens paint with follows at once.
    EXPECT_EQ(rig.editor->themeColor(ColorMap::accent_2a_alpha_c).getARGB(), 0x80123456u);

    editor.colorEditor->onColorChanged("accent_1a", juce::Colour(0xFF00FF00u));
    EXPECT_EQ(map().get(ColorMap::accent_1b_alpha_a), before) << "accent_1a derives nothing";
    // The id is custom since the first change; a key the map does not know must leave it so.
    editor.colorEditor->onColorChanged("no_such_key", juce::Colour(0xFFFFFFFFu));
    EXPECT_EQ(map().id, custom);
}

TEST_F(ThemeEditorTest, ABurstOfChangesSendsOneMessageWhenTheTimerFires)
{
    // Three different keys, because the single message has to carry the whole map and not just the
    // last change.
    for (const auto& [key, argb] : {std::pair{"bg_1", 0xFF010203u}, std::pair{"bg_2", 0xFF040506u},
                                    std::pair{"warning_1a", 0xFF070809u}})
    {
        editor.colorEditor->onColorChanged(key, juce::Colour(argb));
        EXPECT_TRUE(editor.isTimerRunning());
        EXPECT_EQ(editor.getTimerInterval(), 500) << "each change restarts the 500 ms wait";
    }
    EXPECT_TRUE(sentColormaps().empty()) << "nothing before the timer fires";
    // Called by hand, so the test neither waits half a second nor depends on a running message
    // loop.
    editor.timerCallback();
    // The callback must stop the timer, since a JUCE timer repeats and would send the same map
    // again every 500 ms.
    EXPECT_FALSE(editor.isTimerRunning());
    const auto sent = sentColormaps();
    ASSERT_EQ(sent.size(), 1u);
    // The message carries the map as JSON text, which is parsed back here, so the check covers
    // what a receiver can read.
    const auto reading = ui::theme::jsonToColormap(sent[0].object.get_string());
    ASSERT_TRUE(reading.map) << reading.error;
    EXPECT_EQ(reading.map->get(ColorMap::bg_1).argb(), 0xFF010203u);
    EXPECT_EQ(reading.map->get(ColorMap::bg_2).argb(), 0xFF040506u);
    EXPECT_EQ(reading.map->get(ColorMap::warning_1a).argb(), 0xFF070809u);
}

TEST_F(ThemeEditorTest, ClosingWhileArmedStillSendsAndAChosenThemeDropsTheSend)
{
    {
        // A second editor that is armed and then destroyed at the closing brace. The fixture's own
        // editor has no change pending yet, so the one message found comes from this closing.
        ThemeEditor closing(rig.editor.get());
        closing.colorEditor->onColorChanged("bg_3", juce::Colour(0xFF0A0B0Cu));
    }
    EXPECT_EQ(sentColormaps().size(), 1u) << "the last edit reaches the engine";

    editor.colorEditor->onColorChanged("bg_3", juce::Colour(0xFF0A0B0Cu));
    // With the timer stopped, the callback that would have sent the old edit over the newly chosen
    // theme no longer comes.
    editor.dropPendingSend();
    EXPECT_FALSE(editor.isTimerRunning());
}

// The edit goes to the engine, the engine's state is saved and restored in a new engine, and a
// new editor over it applies the edited theme as 'cust' from the refresh's message 44.
TEST_F(ThemeEditorTest, TheEditedThemeTravelsWithTheEngineStateIntoANewEditor)
{
    editor.colorEditor->onColorChanged("bg_main", juce::Colour(0xFF224466u));
    editor.timerCallback();
    rig.engineHandlesQueue();
    // The engine must hold the edited map before its state is streamed, or the rest would prove
    // nothing.
    ASSERT_FALSE(rig.engine->editedColormap.empty());
    // Declared outside the block, so the text outlives the stream reason, which is to hold for
    // this one call.
    std::string state;
    {
        // As the plug-in saves its state for the host.
        json::ScopedStreamReason reason(json::StreamReason::DAW);
        state = json::streamEngineState(*rig.engine, false);
    }

    // As the plug-in restores it: the engine unstreams it on its serialization thread.
    ScreensRig other;
    // The new editor starts with another theme, so the custom id found later must come from the
    // restored state.
    EXPECT_NE(other.editor->themeApplier->colorMap().id, custom);
    other.engine->messageController->queueMessageFromClient(messaging::client::encodeClientMessage(
        messaging::client::ClientToEngineMessageId::UnstreamEngineState, state));
    other.engineHandlesQueue();
    const auto& restored = other.editor->themeApplier->colorMap();
    EXPECT_EQ(restored.id, custom);
    EXPECT_EQ(restored.get(ColorMap::bg_main).argb(), 0xFF224466u);
    EXPECT_EQ(other.editor->themeColor(ColorMap::bg_main).getARGB(), 0xFF224466u);
}

TEST_F(ThemeEditorTest, LayoutAtTheWindowsFirstSize)
{
    // The margin and gaps are 6, so the inner area is 508 by 688 and ends at 514 and 694. The
    // buttons take its lowest 28 (694 - 28 = 666), Save at 514 - 120 = 394 and Load at 394 - 6 -
    // 120 = 268; the list ends 6 above them, at 660.
    editor.setSize(520, 700);
    EXPECT_EQ(editor.colorEditor->getBounds(), juce::Rectangle<int>(6, 6, 508, 654));
    EXPECT_EQ(editor.loadButton->getBounds(), juce::Rectangle<int>(268, 666, 120, 28));
    EXPECT_EQ(editor.saveButton->getBounds(), juce::Rectangle<int>(394, 666, 120, 28));
    // A margin of 6 on each side leaves 8 by 8. The buttons shrink from 28 to 8 and use up the
    // height, so the list gets 0 and not a negative height.
    editor.setSize(20, 20);
    EXPECT_EQ(editor.colorEditor->getBounds(), juce::Rectangle<int>(6, 6, 8, 0));
    EXPECT_EQ(editor.saveButton->getHeight(), 8) << "never taller than the inner area";
}
} // namespace
} // namespace klvn::test
