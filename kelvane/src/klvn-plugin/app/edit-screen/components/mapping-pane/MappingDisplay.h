/*
 * The mapping tab on JUCE: the zone map above the keyboard strip, both on one key axis, left of
 * the column of mapping fields (206 pixels). It owns the toolkit-free model that both edit
 * through and takes the engine's part structure into it.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <memory>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "ColorMap.h"
#include "MappingPaneLogic.h"
#include "ZoneLayoutDisplay.h"

namespace klvn::ui::app::edit_screen
{
class MappingDisplay : public juce::Component
{
  public:
    MappingDisplay(EngineCopies& copies, EditorSends& sends, ColourSource colours);
    ~MappingDisplay() override;

    /// The part's structure as the engine last sent it (engine-to-client message 28).
    void setZoneMappingSummaries(const std::vector<JsonRecord>& structure);
    /// The lead zone's mapping the fields and root-key drags start from.
    void setLeadZoneMapping(const ZoneMappingData& mapping);
    void setActive(bool active);
    /// Both axes of the map and the strip's keys: start of the visible range and zoom factor.
    void setHorizontalView(double start, double zoom);
    void setVerticalView(double start, double zoom);

    void resized() override;

    MappingDisplayModel model;
    std::unique_ptr<ZoneLayoutDisplay> layoutDisplay;
    std::unique_ptr<ZoneLayoutKeyboard> layoutKeyboard;
    /// Stands where the header and the field column go.
    juce::Component header;
    juce::Component fieldColumn;
};
} // namespace klvn::ui::app::edit_screen
