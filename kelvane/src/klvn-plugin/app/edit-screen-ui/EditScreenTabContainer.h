/*
 * klvn::ui::app::edit_screen::MacroMappingVariantPane: the large tabbed pane of the edit screen
 * on its zone and group sides: the selected part's macro grid ("MACROS", tab 0), the lead zone's
 * key and velocity mapping ("MAPPING", tab 1, with the zone header above its map) and the lead
 * zone's samples ("SAMPLE", tab 2).
 *
 * The pane chooses the shown display, keeps the choice with the multi ("multi.mapping"), opens
 * the mapping or sample tab's own menu from its header's menu button, switches both tabs off
 * while the selection holds no lead zone, and hands the editor's reports (the lead zone's mapping
 * and variants, the part's zones, a new selection or part, a changed macro and the stored lock,
 * "EDIT ALL" and zone-name choices) to its displays. The mapping and sample tabs keep the lead
 * zone's records they show in their own models.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

#include "editor-services/HasEditor.h"
#include "mapping-pane/MappingDisplay.h"
#include "mapping-pane/VariantDisplay.h"
#include "nxa/jucegui/components/NamedPanel.h"

namespace klvn::ui::app::edit_screen
{
struct MacroDisplay;
struct MappingZoneHeader;

struct MacroMappingVariantPane : nxa::jucegui::components::NamedPanel, HasEditor
{
    enum Tab : unsigned
    {
        macrosTab = 0,
        mappingTab = 1,
        sampleTab = 2
    };

    explicit MacroMappingVariantPane(const EditorRoles* e);
    ~MacroMappingVariantPane() override;

    /// Every display gets the content area; only the selected tab's is visible.
    void resized() override;

    /// Shows a tab's display and stores the choice under "multi.mapping"; a tab above 2
    /// changes and stores nothing.
    void setSelectedTab(unsigned tab);
    unsigned shownTab() const noexcept { return static_cast<unsigned>(selectedTab); }

    /// The mapping and sample tabs on or off: off while the selection has no lead zone. Going
    /// off shows every waveform whole again.
    void setActive(bool active);
    /// The lead zone's mapping (engine-to-client message 6) and variants (7).
    void setMappingData(const tao::json::value& mapping);
    void setVariantData(const tao::json::value& variants);
    /// The part's zones, for the zone map (message 28).
    void setZoneMappingSummary(const std::vector<JsonRecord>& structure);
    /// A new selection: the map marks its lead zone and the sample tab shows its variants again.
    void selectionChanged();
    void selectedPartChanged();
    /// A macro of the selected part changed (an index outside 0..15 is ignored).
    void macroDataChanged(int part, int index);

    /// The stored choices of the multi: each shows the value without storing or sending it.
    void setMappingLock(bool locked);
    void setVariantEditAll(bool editAll);
    void setShowZoneNames(bool show);

    // Destroyed in reverse: the macro grid first, then the sample and the mapping tabs.
    MappingDisplay mappingDisplay;
    VariantDisplay sampleDisplay;
    std::unique_ptr<MacroDisplay> macroDisplay;
    /// Sits in the mapping tab's header slot, above its zone map, over the tab's lock flag.
    std::unique_ptr<MappingZoneHeader> zoneHeader;

  private:
    void showSelectedDisplay();
    std::shared_ptr<int> alive{std::make_shared<int>(0)};
};
} // namespace klvn::ui::app::edit_screen
