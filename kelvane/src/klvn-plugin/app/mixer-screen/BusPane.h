/*
 * klvn::ui::app::mixer_screen::BusPane: the mixer's "OUTPUTS" panel with one channel strip per
 * mixer bus: the 16 part buses side by side in a horizontally scrolling area as wide as the whole
 * strips that fit (it scrolls a strip at a time), the four aux buses and the main bus fixed at the
 * right-hand end. The pane holds no bus data and sends nothing.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

#include "mixer-screen/ChannelStrip.h"
#include "editor-services/HasEditor.h"
#include "nxa/jucegui/components/ListView.h"
#include "nxa/jucegui/components/NamedPanel.h"

namespace klvn::ui::app::mixer_screen
{
class MixerScreen;

class BusPane : public HasEditor, public nxa::jucegui::components::NamedPanel
{
  public:
    static constexpr int stripWidth{80};
    static constexpr int scrollBarThickness{6};

    BusPane(const EditorRoles* e, MixerScreen& mixer);
    ~BusPane() override;
    void resized() override;

    std::unique_ptr<nxa::jucegui::components::Viewport> viewport;
    std::unique_ptr<juce::Component> stripHolder;
    /// Strip i shows bus i: 0 main, 1..16 part buses, 17..20 aux buses.
    std::array<std::unique_ptr<ChannelStrip>, 21> strips;
    MixerScreen* mixer;
};
} // namespace klvn::ui::app::mixer_screen
