/*
 * The theme step every modulation pane runs after it built widgets: the zone or group family of
 * custom style classes.
 */
#pragma once

#include "theme/ThemeApplier.h"

namespace klvn::ui::app::edit_screen
{
inline void applyModulationTheme(juce::Component& pane, bool forZone)
{
    if (forZone)
        theme::ThemeApplier::applyZoneMultiScreenModulationTheme(pane);
    else
        theme::ThemeApplier::applyGroupMultiScreenModulationTheme(pane);
}
} // namespace klvn::ui::app::edit_screen
