/*
 * Stacks three displays in one content area and shows the one of the selected tab. Tab clicks and
 * requests from inside a display both end in setSelectedTab, which switches the visible display
 * and the menu button and then stores the choice. Editor reports pass through to the displays,
 * which hold the data. The arrival of variants switches the sample display on, and
 * setActive(false) turns both it and the mapping display off.
 */
#include "edit-screen-ui/EditScreenTabContainer.h"

#include <string>

#include "edit-screen-ui/EditScreenTabHeader.h"
#include "editor-services/EditorData.h"
#include "editor-services/LentServices.h"
#include "editor-shared-ui/MacroEditors.h"
#include "theme/ThemeApplier.h"
#include "nxa/jucegui/components/ToggleButton.h"
#include "nxa/jucegui/components/ZoomContainer.h"

namespace klvn::ui::app::edit_screen
{
namespace
{
// Looks the map up at each call, so the displays get the current theme's colours. `e` is captured
// as a plain pointer and must outlive them.
ColourSource editorColours(const EditorRoles* e)
{
    return [e]() -> const theme::ColorMap& { return e->look->themeApplier->colorMap(); };
}
} // namespace

MacroMappingVariantPane::MacroMappingVariantPane(const EditorRoles* e)
    : NamedPanel(""), HasEditor(e),
      mappingDisplay(e->data->model.copies, e->data->sends, editorColours(e)),
      sampleDisplay(e->data->model.copies, e->data->sends, editorColours(e))
{
    isTabbed = true;
    hasHamburger = true;
    // The order has to match the Tab enum, whose values index this list.
    tabNames = {"MACROS", "MAPPING", "SAMPLE"};
    // No callback yet, so this only marks the tab.
    selectTab(mappingTab);
    addAndMakeVisible(mappingDisplay);
    addChildComponent(sampleDisplay);
    macroDisplay = std::make_unique<MacroDisplay>(e);
    addChildComponent(*macroDisplay);
    // Built over the mapping display's lock flag, so that display has to outlive the header; the
    // declaration order of the members sees to it.
    zoneHeader = std::make_unique<MappingZoneHeader>(e, mappingDisplay.model.zoneLock);
    mappingDisplay.header.addAndMakeVisible(*zoneHeader);
    resizeHeaderComponents();
    // The token makes a callback that outlives the pane do nothing. A negative tab is dropped
    // before the cast, which would turn it into a huge number.
    onTabSelected = [weak = std::weak_ptr<int>(alive), this](int tab)
    {
        if (!weak.expired() && tab >= 0)
            setSelectedTab(static_cast<unsigned>(tab));
    };
    sampleDisplay.showMappingTab = [this] { setSelectedTab(mappingTab); };
    mappingDisplay.layoutDisplay->gestures.showSampleTab = [this] { setSelectedTab(sampleTab); };
    onHamburger = [weak = std::weak_ptr<int>(alive), this]
    {
        if (weak.expired())
            return;
        if (selectedTab == sampleTab)
            sampleDisplay.showHamburgerMenu();
        else if (selectedTab == mappingTab)
            mappingDisplay.showHamburgerMenu();
    };
}

MacroMappingVariantPane::~MacroMappingVariantPane()
{
    // Expires the token before the members are torn down, so a copy of a callback that is still
    // held elsewhere leaves the pane alone.
    alive.reset();
    onTabSelected = nullptr;
    onHamburger = nullptr;
}

void MacroMappingVariantPane::resized()
{
    NamedPanel::resized();
    const auto content = getContentArea();
    mappingDisplay.setBounds(content);
    sampleDisplay.setBounds(content);
    macroDisplay->setBounds(content);
    // The header slot is laid out by the mapping tab; the header fills it.
    zoneHeader->setBounds(mappingDisplay.header.getLocalBounds());
}

void MacroMappingVariantPane::showSelectedDisplay()
{
    mappingDisplay.setVisible(selectedTab == mappingTab);
    sampleDisplay.setVisible(selectedTab == sampleTab);
    macroDisplay->setVisible(selectedTab == macrosTab);
}

void MacroMappingVariantPane::setSelectedTab(unsigned tab)
{
    if (tab > sampleTab)
        return;
    // Set first, since showSelectedDisplay reads it.
    selectedTab = tab;
    showSelectedDisplay();
    hasHamburger = tab != macrosTab;
    repaint();
    editor->data->sends.setTabSelection(editor->data->model.copies, "multi.mapping",
                                        std::to_string(tab));
}

void MacroMappingVariantPane::setActive(bool active)
{
    // Switching on covers only the mapping display; the sample display waits for setVariantData.
    mappingDisplay.setActive(active);
    if (!active)
    {
        // A tab switched off forgets its zoom: it shows the whole sample when it comes back.
        if (sampleDisplay.active)
            for (auto& z : sampleDisplay.zooms)
                if (z)
                    z->resetZoom();
        // Comes after the zoom reset, which runs only while the display is still marked active.
        sampleDisplay.setVariants(false, {});
        // Without a lead zone the mapping tab names no sample.
        zoneHeader->setSampleName({});
    }
    showSelectedDisplay();
}

void MacroMappingVariantPane::setMappingData(const tao::json::value& mapping)
{
    mappingDisplay.setLeadZoneMapping(true, mapping);
    mappingDisplay.repaint();
}

void MacroMappingVariantPane::setVariantData(const tao::json::value& variants)
{
    sampleDisplay.setVariants(true, variants);
    // The mapping tab names the zone's sample: that of its first active variant.
    std::string caption;
    // A report without a variants array, or a missing sample manager, leaves the caption empty and
    // so clears the old name. Entries that find no sample are passed over: if the first finds none
    // and the second does, the second names the zone.
    const auto* list = variants.is_object() ? variants.find("variants") : nullptr;
    if (list && list->is_array() && editor->lent->sampleManager())
        for (const auto& v : list->get_array())
            if (const auto shown = lookUpVariantSample(*editor->lent->sampleManager(), v))
            {
                caption = sampleCaption(*shown);
                break;
            }
    zoneHeader->setSampleName(caption);
}

void MacroMappingVariantPane::setZoneMappingSummary(const std::vector<JsonRecord>& structure)
{
    mappingDisplay.setZoneMappingSummaries(structure);
}

void MacroMappingVariantPane::selectionChanged()
{
    // With no lead zone the map gets a default address.
    mappingDisplay.setLeadZone(
        editor->data->model.copies.leadZoneAddress.value_or(WireZoneAddress{}));
    sampleDisplay.rebuildForSelectedVariation(sampleDisplay.model.selectedVariation, true, false);
    repaint();
}

void MacroMappingVariantPane::selectedPartChanged()
{
    macroDisplay->selectedPartChanged();
}

void MacroMappingVariantPane::macroDataChanged(int part, int index)
{
    if (index >= 0 && index < numMacrosPerPart)
        macroDisplay->macroDataChanged(part, index);
}

void MacroMappingVariantPane::setMappingLock(bool locked)
{
    zoneHeader->setLockFromModel(locked);
}

void MacroMappingVariantPane::setVariantEditAll(bool editAll)
{
    // The value enters from the model side, and the toggle is repainted here to show it.
    sampleDisplay.editAllAttachment->setValueFromModel(editAll ? 1 : 0);
    sampleDisplay.editAllToggle->repaint();
}

void MacroMappingVariantPane::setShowZoneNames(bool show)
{
    mappingDisplay.model.showZoneNames = show;
    mappingDisplay.layoutDisplay->repaint();
}
} // namespace klvn::ui::app::edit_screen
