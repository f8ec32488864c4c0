/*
 * The panes the mixer screen holds, under the names the screen uses for them.
 *
 * The outputs panel, its channel strips and the effect slot pane belong to the mixer and effect
 * areas of the editor. Until they are in this tree each name stands for a stand-in of
 * `placeholder::`: a titled panel drawn as a placeholder, with the operations and the state the
 * mixer screen uses. Putting a real pane in is a change of its line here.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "EditScreenPanes.h"
#include "HasEditor.h"
#include "nxa/jucegui/components/NamedPanel.h"

namespace klvn::ui::app::mixer_screen
{
class MixerScreen;

namespace placeholder
{
/// What a dragged effect slot carries: its slot, its bus, that it is a bus slot, and the
/// modifier held when the drag started (0 none, 1 shift, 2 control).
struct FXSlotBearing
{
    virtual ~FXSlotBearing() = default;
    std::int32_t slotIndex{0};
    std::int32_t busIndex{-1};
    bool isBusSlot{true};
    std::int16_t dragAction{0};
};

/// One bus's strip: selection marks, mute enablement, output and effect labels, meter.
struct ChannelStrip : nxa::jucegui::components::NamedPanel
{
    ChannelStrip(MixerScreen& mixer, int bus);
    void mouseDown(const juce::MouseEvent& e) override;
    void onBusSendDataChanged();
    void updateOutputLabel();
    void updateEffectSlotLabels();
    void updateSendLocation(int index);
    /// Shows the pair when either value differs from the last one shown; true when it did.
    bool showLevels(float left, float right);

    MixerScreen& mixer;
    int bus;
    bool hasMuteButton;
    bool muteEnabled{true};
    std::string outputLabel;
    std::array<std::string, 4> effectSlotLabels;
    std::array<float, 2> lastLevels{0.f, 0.f};
    int meterRepaints{0};
};

/// The "OUTPUTS" panel with the 21 strips, strip i for bus i.
struct BusPane : HasEditor, nxa::jucegui::components::NamedPanel
{
    BusPane(KLVNEditor* e, MixerScreen& mixer);
    void resized() override;
    std::array<std::unique_ptr<ChannelStrip>, 21> channelStrips;
};

/// The effect slot pane of the selected bus, one per slot, titled "FX".
struct BusEffectSlotPane : HasEditor,
                           nxa::jucegui::components::NamedPanel,
                           juce::DragAndDropTarget,
                           FXSlotBearing
{
    BusEffectSlotPane(KLVNEditor* e, MixerScreen& mixer, int slot);
    /// Rebuilds the controls for the effect of its bus and slot.
    void rebuild() { ++rebuilds; }
    void resized() override;
    void mouseDown(const juce::MouseEvent& e) override;
    bool isInterestedInDragSource(const SourceDetails& details) override;
    void itemDragEnter(const SourceDetails& details) override;
    void itemDragExit(const SourceDetails& details) override;
    void itemDropped(const SourceDetails& details) override;
    void paint(juce::Graphics& g) override;

    MixerScreen* mixer;
    bool isDragging{false};
    int rebuilds{0};
};
} // namespace placeholder

using FXSlotBearing = placeholder::FXSlotBearing;
using ChannelStrip = placeholder::ChannelStrip;
using BusPane = placeholder::BusPane;
using BusEffectSlotPane = placeholder::BusEffectSlotPane;
using MixerBrowserPane = browser_ui::BrowserPane;
} // namespace klvn::ui::app::mixer_screen
