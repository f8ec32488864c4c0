/*
 * Builds the popup menus of the zone map and hooks the mapping display up to the editor.
 * installMappingMenus stores callbacks on the display, on its gestures and on its drop host, and a
 * right-click or a settings request then runs one of them, which builds a fresh menu and shows it
 * asynchronously. The callbacks keep the editor as a plain pointer, so it has to outlive them,
 * while those that act on the display watch it through a SafePointer. The two editing defaults
 * live in the user defaults and are copied into the gestures at install, when the settings menu
 * opens and after a toggle.
 */
#include "mapping-pane/MappingMenus.h"

#include <algorithm>
#include <tuple>

#include "editor-services/EditorData.h"
#include "editor-services/EditorDialogs.h"
#include "editor-services/EditorLook.h"
#include "editor-services/EditorMenus.h"
#include "editor-services/LentServices.h"
#include "editor-shared-ui/SampleDropSource.h"
#include "editor-shared-ui/SidebarMenus.h"
#include "infrastructure/DefaultsProvider.h"
#include "json_records/CompoundElementJson.h"

namespace klvn::ui::app::edit_screen
{
using infrastructure::DefaultKeys;

namespace
{
shared::MenuOwner ownerOf(MappingDisplay& display, const EditorRoles& editor,
                          const StructureSource& structure)
{
    // The owner receives the address of the list, so the empty substitute must outlive this call;
    // a static does. It stands in both when no source was given and when the source returns null.
    static const std::vector<StructureEntry> none;
    const auto* s = structure ? structure() : nullptr;
    return {&display, &editor, s != nullptr ? s : &none};
}

std::int32_t userDefault(const EditorRoles& editor, DefaultKeys key, std::int32_t fallback)
{
    auto* d = editor.lent->userDefaults();
    return d != nullptr ? d->getUserDefaultValue(key, fallback, true) : fallback;
}

// The gestures read the two editing defaults on every press; keep them current.
void readEditingDefaults(MappingDisplay& display, const EditorRoles& editor)
{
    // Any non-zero value counts as on. Without a stored value or a defaults service, group-mode
    // edits are off and the root key moves along. mappingSettingsMenu repeats the fallbacks 0 and
    // 1, and the two places must agree, or a tick could show a state the gestures do not use.
    auto& g = display.layoutDisplay->gestures;
    g.zoneEditsInGroupMode = userDefault(editor, DefaultKeys::zoneEditsInGroupMode, 0) != 0;
    g.moveRootKeyWithZone = userDefault(editor, DefaultKeys::moveRootKeyWithZone, 1) != 0;
}
} // namespace

juce::PopupMenu mappingZoneMenu(MappingDisplay& display, const EditorRoles& editor,
                                const StructureSource& structure, const WireZoneAddress& zone)
{
    juce::PopupMenu menu;
    const auto owner = ownerOf(display, editor, structure);
    const auto& zones = display.model.zoneSummaries;
    // The summary supplies the zone's name. An address that is no longer in the list skips the
    // zone items, and the menu then holds the part items alone.
    const auto it =
        std::find_if(zones.begin(), zones.end(), [&](const auto& s) { return s.address == zone; });
    if (it != zones.end())
    {
        shared::populateZoneMenu(owner, menu, zone, it->name, {});
        menu.addSeparator();
    }
    shared::populatePartRightMouseMenu(owner, menu, zone.part);
    return menu;
}

juce::PopupMenu mappingNonZoneMenu(MappingDisplay& display, const EditorRoles& editor,
                                   const StructureSource& structure, PointF at)
{
    juce::PopupMenu menu;
    const auto owner = ownerOf(display, editor, structure);
    menu.addSectionHeader("Mapping Area");
    menu.addSeparator();
    // The point is captured by value because the action runs after the pointer has moved on to the
    // menu item; the zone is created where the right-click was.
    menu.addItem("Create Empty Zone",
                 [w = juce::Component::SafePointer<MappingDisplay>(&display), at]()
                 {
                     if (w && w->layoutDisplay)
                         w->layoutDisplay->gestures.createEmptyZoneAt(at);
                 });
    menu.addSeparator();
    shared::populateZoneMenu(owner, menu, std::nullopt, {}, {});
    menu.addSeparator();
    shared::populatePartRightMouseMenu(owner, menu, editor.data->model.copies.selectedPart);
    return menu;
}

juce::PopupMenu mappingSettingsMenu(MappingDisplay& display, const EditorRoles& editor,
                                    const StructureSource& structure)
{
    juce::PopupMenu menu;
    const auto owner = ownerOf(display, editor, structure);
    const juce::Component::SafePointer<MappingDisplay> weak(&display);
    menu.addSectionHeader("Mapping");
    menu.addSeparator();
    menu.addItem("Show Zone Names", true, display.model.showZoneNames,
                 [weak, e = &editor]()
                 {
                     if (!weak)
                         return;
                     // Flips the live value, unlike the two defaults below, and stores the result
                     // as "1" or "0" with the tab selections.
                     weak->model.showZoneNames = !weak->model.showZoneNames;
                     weak->layoutDisplay->repaint();
                     e->data->sends.setTabSelection(e->data->model.copies, "mapping.zonenames",
                                                    weak->model.showZoneNames ? "1" : "0");
                 });
    // Both write the negation of what the menu showed when it was built.
    for (const auto& [text, key, fallback] :
         {std::tuple{"Allow Zone Edits in Group Mode", DefaultKeys::zoneEditsInGroupMode, 0},
          std::tuple{"Move Root Key with Zone", DefaultKeys::moveRootKeyWithZone, 1}})
    {
        const bool ticked = userDefault(editor, key, fallback) != 0;
        // The init-capture copies the key, since C++17 does not let a lambda capture a structured
        // binding by its name. For example, with nothing stored for the group-mode key the
        // fallback 0 gives no tick, and choosing the item writes 1.
        menu.addItem(text, true, ticked,
                     [weak, e = &editor, key = key, ticked]()
                     {
                         if (!weak)
                             return;
                         if (auto* d = e->lent->userDefaults())
                             d->updateUserDefaultValue(key, ticked ? 0 : 1);
                         // Reads the values back so that the next press on the map already follows
                         // the new setting. Without a defaults service nothing was written, and
                         // this yields the fallbacks again.
                         readEditingDefaults(*weak, *e);
                     });
    }
    menu.addSeparator();
    const auto& copies = editor.data->model.copies;
    // The link item works on the selected groups. With none selected the lead group takes their
    // place, provided its address names a group (index 0 or higher); otherwise the list stays
    // empty.
    std::vector<WireZoneAddress> groups(copies.selectedGroups.begin(), copies.selectedGroups.end());
    if (groups.empty() && copies.leadGroupAddress && copies.leadGroupAddress->group >= 0)
        groups.push_back(*copies.leadGroupAddress);
    shared::addLinkZoneSelectionItem(owner, menu, groups, "Link Zone Selection in Selected Groups");
    return menu;
}

void installMappingMenus(MappingDisplay& display, const EditorRoles& editor,
                         StructureSource structure, std::function<void()> showZoneList)
{
    // Dereferences the layout display, which must therefore exist before the menus are installed.
    readEditingDefaults(display, editor);
    auto& drops = display.dropHost;
    drops.instrumentChoices = &shared::instrumentChoicesFor;
    // The chosen instrument is loaded over the whole keyboard, wherever the drop was.
    drops.promptForMultiInstrument =
        [e = &editor](const std::vector<CompoundElement>& choices, std::function<void()> replace)
    {
        shared::promptForInstrumentChoice(
            *e, choices,
            [e, replace](const CompoundElement& chosen)
            {
                using Id = messaging::client::ClientToEngineMessageId;
                // Runs once an instrument has been chosen, so the part is cleared before the load
                // and not after it, which would remove what was just loaded. EndEdit follows the
                // load and is sent just for a replacement; a plain addition sends the load alone.
                if (replace)
                    replace();
                e->data->sends.send(Id::LoadCompoundElementIntoSelectedPartAndGroup,
                                    tao::json::value::array(
                                        {json::compoundElementToJson(chosen), 60, 0, 127, 0, 127}));
                if (replace)
                    e->data->sends.send(Id::EndEdit, false);
            });
    };
    // The selected part is read when the drop happens, so a selection changed since the install is
    // respected.
    drops.loadPart = [e = &editor](const shared::SampleDropSource& source)
    { source.dropOnPart(e->data->model.copies.selectedPart, false, HasEditor(e)); };
    drops.displayError = [e = &editor](const std::string& title, const std::string& text)
    { e->dialogs->displayError(title, text); };
    drops.showZoneList = std::move(showZoneList);
    display.drawTextRowsPanel = [e = &editor](juce::Graphics& g, juce::Rectangle<float> area,
                                              std::uint32_t outline, std::uint32_t background,
                                              std::uint32_t text,
                                              const std::vector<std::string>& rows)
    { e->look->drawTextRowsPanel(g, area, outline, background, text, rows); };
    auto& g = display.layoutDisplay->gestures;
    const juce::Component::SafePointer<MappingDisplay> weak(&display);
    // Each callback holds its own copy of the structure source, because the parameter is gone once
    // the install returns.
    g.showZoneMenu = [weak, e = &editor, structure](const WireZoneAddress& zone)
    {
        if (weak)
            mappingZoneMenu(*weak, *e, structure, zone)
                .showMenuAsync(e->menus->defaultPopupMenuOptions(weak.getComponent()));
    };
    g.showNonZoneMenu = [weak, e = &editor, structure](PointF at)
    {
        if (weak)
            mappingNonZoneMenu(*weak, *e, structure, at)
                .showMenuAsync(e->menus->defaultPopupMenuOptions(weak.getComponent()));
    };
    display.menuOptions = [e = &editor](juce::Component* target)
    { return e->menus->defaultPopupMenuOptions(target); };
    display.showSettingsMenu = [weak, e = &editor, structure]()
    {
        if (!weak)
            return;
        // Refreshes the gestures from the same stored values that the ticks are about to show, in
        // case they were changed elsewhere since the last read.
        readEditingDefaults(*weak, *e);
        mappingSettingsMenu(*weak, *e, structure)
            .showMenuAsync(e->menus->defaultPopupMenuOptions(weak.getComponent()));
    };
}
} // namespace klvn::ui::app::edit_screen
