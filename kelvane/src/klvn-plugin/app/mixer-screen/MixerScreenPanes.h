/*
 * The panes the mixer screen holds, under the names the screen uses for them: the outputs panel
 * with its channel strips, and the effect slot pane of a bus slot.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include "browser-ui/BrowserPane.h"
#include "mixer-screen/BusPane.h"
#include "mixer-screen/ChannelStrip.h"
#include "editor-shared-ui/FXSlotBearing.h"
#include "editor-shared-ui/PartEffectsPane.h"

namespace klvn::ui::app::mixer_screen
{
using FXSlotBearing = shared::FXSlotBearing;
using BusEffectSlotPane = shared::PartEffectsPane<1>;
using MixerBrowserPane = browser_ui::BrowserPane;
} // namespace klvn::ui::app::mixer_screen
