/*
 * The panes the mixer screen holds, under the names the screen uses for them.
 *
 * The outputs panel with its channel strips is the mixer's own; the effect slot pane is, until it
 * is in this tree, a stand-in of `placeholder::`: a titled panel drawn as a placeholder, with
 * the operations and the state the mixer screen uses. Putting the real pane in is a change of
 * its line here.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "BusPane.h"
#include "ChannelStrip.h"
#include "EditScreenPanes.h"
#include "FXSlotBearing.h"
#include "HasEditor.h"
#include "nxa/jucegui/components/NamedPanel.h"

namespace klvn::ui::app::mixer_screen
{
class MixerScreen;

namespace placeholder
{
/// The effect slot pane of the selected bus, one per slot, titled "FX".
struct BusEffectSlotPane : HasEditor,
                           nxa::jucegui::components::NamedPanel,
                           juce::DragAndDropTarget,
                           shared::FXSlotBearing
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

using FXSlotBearing = shared::FXSlotBearing;
using BusEffectSlotPane = placeholder::BusEffectSlotPane;
using MixerBrowserPane = browser_ui::BrowserPane;
} // namespace klvn::ui::app::mixer_screen
