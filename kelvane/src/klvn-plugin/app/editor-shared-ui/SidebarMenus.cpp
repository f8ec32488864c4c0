/*
 * Fills the sidebars' popup menus from the editor's copies of engine state and turns each choice
 * into a message or selection action sent to the engine. A populate call works out its targets
 * once, while the menu is built: they decide header text, enabled states and ticks, and most
 * actions capture them by value. Nearly all actions pass through one wrapper that tests the owning
 * component and the editor before running. The part file items instead look up a shared table of
 * hooks when clicked. Messages that depend on each other, such as copy then remove for a cut, must
 * keep their order.
 */
#include "editor-shared-ui/SidebarMenus.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <map>
#include <utility>

#include <tao/json/value.hpp>

#include "infrastructure/PathText.h"
#include "json_records/SampleIDJson.h"
#include "protocol/ClientToEngineMessageId.h"
#include "sample/SampleManager.h"

#include "editor-shared/FileNames.h"
#include "editor-shared/HeaderLogic.h"
#include "editor-services/EditorData.h"
#include "editor-services/EditorDialogs.h"
#include "editor-services/EditorLook.h"
#include "editor-services/EditorMenus.h"

namespace klvn::ui::app::shared
{
namespace
{
using Id = messaging::client::ClientToEngineMessageId;
using edit_screen::addressesToJson;
using edit_screen::addressToJson;
using Safe = juce::Component::SafePointer<juce::Component>;

// An action that runs only while the component that built the menu exists, with its editor.
template <typename F> std::function<void()> guarded(const MenuOwner& owner, F&& f)
{
    // The SafePointer turns null when the component is destroyed, so a late click does nothing.
    // The editor is held as a plain pointer whose test catches only null, so the editor must live
    // at least as long as the component.
    return [safe = Safe(owner.component), editor = owner.editor, f = std::forward<F>(f)]()
    {
        if (safe && editor)
            f(*editor);
    };
}

// Where "Exchange Sample" opens: the folder of the zone's own sample when the editor holds its
// variants (the lead zone's first active variant), else the folder of the file last chosen
// there, else the home folder.
std::filesystem::path exchangeStartFolder(const EditorRoles& e, const WireZoneAddress& zone)
{
    // Each level of this JSON is checked before it is read: a value that is not an object leaves
    // the list null, and the search below is then skipped in favour of the fallback folders.
    const auto& v = e.data->model.panes.variantsData.value;
    const auto* list = v.is_object() ? v.find("variants") : nullptr;
    // The variants data is trusted only for the lead zone, so a menu opened on any other zone goes
    // straight to the remembered folder.
    if (e.data->model.copies.leadZoneAddress == zone && e.data->model.panes.mappingVariantActive &&
        e.lent && e.lent->sampleManager() && list && list->is_array())
        for (const auto& variant : list->get_array())
        {
            const auto* active = variant.is_object() ? variant.find("active") : nullptr;
            const auto* id = variant.is_object() ? variant.find("id") : nullptr;
            // Entries without a boolean "active" set to true, or without an id, are passed over.
            // With variants inactive, active, active, the second one decides and the third is
            // never looked at.
            if (!active || !active->is_boolean() || !active->get_boolean() || !id)
                continue;
            SampleID sid;
            try
            {
                json::sampleIDFromJson(*id, sid);
            }
            catch (const std::exception&)
            {
                // An id that cannot be parsed ends the search instead of trying the next variant,
                // and the fallback folders take over.
                break;
            }
            if (const auto sample = e.lent->sampleManager()->getSample(sid);
                sample && sample->path.has_parent_path())
                return sample->path.parent_path();
            // Reached when the sample manager has no such sample or its path has no parent folder.
            // Later variants are not tried.
            break;
        }
    if (!e.data->model.panes.exchangeSampleFolder.empty())
        return e.data->model.panes.exchangeSampleFolder;
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory)
        .getFullPathName()
        .toStdString();
}

const std::vector<StructureEntry>& structureOfNone()
{
    // The static vector lets callers hold a reference to an empty structure without a lifetime
    // concern; a temporary would dangle.
    static const std::vector<StructureEntry> none;
    return none;
}

const std::vector<StructureEntry>& structureOf(const MenuOwner& owner)
{
    return owner.structure ? *owner.structure : structureOfNone();
}

std::string countHeader(std::size_t n, const char* what)
{
    return std::to_string(n) + " Selected " + what;
}

void addRename(juce::PopupMenu& menu, const std::function<void()>& onRename)
{
    // An empty function means the row cannot be renamed, and then the separator is left out along
    // with the item, so the menu does not start its list with a stray line.
    if (!onRename)
        return;
    menu.addItem("Rename", onRename);
    menu.addSeparator();
}

// The deselect-all record: the engine clears every selected zone and group of the part.
constexpr SelectionAction deselectAll{-1, -1, -1, true, true, false, true};
} // namespace

void addMenuItemWithKeyCommand(const EditorRoles& editor, juce::PopupMenu& menu,
                               const juce::String& text, KeyCommands command, bool enabled,
                               std::function<void()> action)
{
    juce::PopupMenu::Item item(text);
    // Without key bindings the item is still added, just with no shortcut text. The description
    // does not bind the key, so the action runs only when the item is chosen.
    if (editor.menus->keyBindings)
        item.shortcutKeyDescription = editor.menus->keyBindings->shortcutTextFor(command);
    item.setEnabled(enabled);
    item.setAction(std::move(action));
    menu.addItem(std::move(item));
}

void populateZoneMenu(const MenuOwner& owner, juce::PopupMenu& menu,
                      const std::optional<WireZoneAddress>& clickedZone,
                      const std::string& zoneName, std::function<void()> onRename)
{
    if (!owner.editor)
        return;
    auto& editor = *owner.editor;
    const auto& c = editor.data->model.copies;
    const auto& structure = structureOf(owner);
    std::optional<WireZoneAddress> lead;
    // A lead address counts only when it names a real zone; one with a group or zone of -1 is
    // treated as no lead at all.
    if (c.leadZoneAddress && c.leadZoneAddress->group >= 0 && c.leadZoneAddress->zone >= 0)
        lead = c.leadZoneAddress;
    const auto targets = zonesForMenuAction(c.selectedZones, lead, clickedZone);
    const auto zones = targets.addresses;
    // This is wider than fromSelection: it is also true when the menu was opened with no zone
    // clicked. Removal then goes to the engine's own selection, while a clicked zone outside the
    // selection is removed by address.
    const bool useSelection = targets.fromSelection || !clickedZone;
    const bool any = !zones.empty();
    const auto part = c.selectedPart;

    // Paste goes to the most specific place known: the clicked zone, then the lead zone, then the
    // lead group, then the part alone. With part 3 selected and nothing clicked or leading, the
    // target is {3, -1, -1}.
    WireZoneAddress pasteTarget{part, -1, -1};
    if (clickedZone)
        pasteTarget = *clickedZone;
    else if (lead)
        pasteTarget = *lead;
    else if (c.leadGroupAddress && c.leadGroupAddress->group >= 0)
        pasteTarget = *c.leadGroupAddress;

    // The count appears from two selected targets upward, for example "3 Selected Zones". A single
    // target shows the clicked zone's name, and a menu opened without a click falls back to the
    // plain title.
    if (targets.fromSelection && zones.size() >= 2)
        menu.addSectionHeader(countHeader(zones.size(), "Zones"));
    else if (clickedZone)
        menu.addSectionHeader(zoneName);
    else
        menu.addSectionHeader("Zones");
    addRename(menu, onRename);

    // Cut and Delete share this action so that both remove the same targets. The by-address branch
    // reads the first zone, which exists because both items are enabled only when the target list
    // is not empty.
    const auto removeTargets = [zones, useSelection](const EditorRoles& e)
    {
        if (useSelection)
            e.data->sends.send(Id::RemoveSelectedZones, true);
        else
            e.data->sends.send(Id::RemoveZone, addressToJson(zones.front()));
    };
    addMenuItemWithKeyCommand(editor, menu, "Cut", KeyCommands::cut, any,
                              guarded(owner,
                                      [zones, removeTargets](const EditorRoles& e)
                                      {
                                          // The copy has to be sent before the removal, since its
                                          // addresses must still name the zones when they are
                                          // copied.
                                          e.data->sends.send(Id::CopyZones, addressesToJson(zones));
                                          removeTargets(e);
                                      }));
    addMenuItemWithKeyCommand(
        editor, menu, "Copy", KeyCommands::copy, any,
        guarded(owner, [zones](const EditorRoles& e)
                { e.data->sends.send(Id::CopyZones, addressesToJson(zones)); }));
    addMenuItemWithKeyCommand(
        editor, menu, "Duplicate", KeyCommands::duplicate, any,
        guarded(owner, [zones](const EditorRoles& e)
                { e.data->sends.send(Id::DuplicateZones, addressesToJson(zones)); }));
    // The clipboard type 1 required here is the same value that enables "Paste Zone" in the group
    // menu.
    addMenuItemWithKeyCommand(
        editor, menu, "Paste", KeyCommands::paste, c.clipboardType == 1,
        guarded(owner, [pasteTarget](const EditorRoles& e)
                { e.data->sends.send(Id::PasteZone, addressToJson(pasteTarget)); }));
    addMenuItemWithKeyCommand(editor, menu, "Delete", KeyCommands::deleteSelected, any,
                              guarded(owner, removeTargets));
    // This looks at every zone of the selected part, not just the targets, because the item acts
    // on the whole part. A single zone with the missing-samples bit is enough to enable it.
    bool anyMissing{false};
    for (const auto& e : structure)
        anyMissing = anyMissing || (e.address.part == part && e.address.zone >= 0 &&
                                    (e.features & edit_screen::zoneMissingSamples) != 0);
    menu.addItem("Delete All Zones with Missing Samples", anyMissing, false,
                 guarded(owner, [part](const EditorRoles& e)
                         { e.data->sends.send(Id::DeleteZonesWithMissingSamples, part); }));
    menu.addSeparator();

    // Exchanging and locating a sample work on exactly one zone. The captures below are evaluated
    // while the menu is built, even for a disabled item, so they use a default address when there
    // is not one target; calling front() on an empty list would be undefined.
    const bool one = zones.size() == 1;
    menu.addItem(
        "Exchange Sample...", one, false,
        guarded(
            owner,
            [zone = one ? zones.front() : WireZoneAddress{}, safeOwner = Safe(owner.component),
             structure = owner.structure](const EditorRoles& e)
            {
                // The loop builds a comma-separated wildcard list: the first pass gives "*.wav",
                // the second appends ",*.flac", and so on, with no leading comma.
                std::string filter;
                for (const char* ext : {".wav", ".flac", ".mp3", ".opus", ".aif", ".aiff"})
                    filter += (filter.empty() ? "*" : ",*") + std::string(ext);
                e.dialogs->launchFileChooser(
                    e.dialogs->fileChooser,
                    {"Exchange Sample", exchangeStartFolder(e, zone), filter,
                     juce::FileBrowserComponent::openMode |
                         juce::FileBrowserComponent::canSelectFiles},
                    [weak = weakRoles(e), zone, safeOwner,
                     structure](std::vector<std::filesystem::path> chosen)
                    {
                        // The chooser answers after this action has returned, so the editor's data
                        // is reached through a weak handle and tested again, together with the
                        // component. An empty choice also stops here, before the remembered folder
                        // changes. These tests must come before the structure pointer is read
                        // below.
                        const auto* safe = weak.get();
                        if (!safe || !safeOwner || chosen.empty() || chosen.front().empty())
                            return;
                        // The dialog may outlive the zone: a structure change
                        // while it was open can leave the address naming no zone.
                        if (structure && std::none_of(structure->begin(), structure->end(),
                                                      [&zone](const StructureEntry& x)
                                                      { return x.address == zone; }))
                            return;
                        const auto path = klvn::infrastructure::pathToUtf8(chosen.front());
                        safe->data->model.panes.exchangeSampleFolder = chosen.front().parent_path();
                        // The zone is selected before the load message goes out. The load still
                        // carries the full zone address, so it does not rely on the selection to
                        // find its target.
                        safe->data->sends.doSelectionAction(
                            {zone.part, zone.group, zone.zone, true, true, true, true});
                        safe->data->sends.send(
                            Id::LoadSamplesIntoZone,
                            tao::json::value::array({path, zone.part, zone.group, zone.zone, 0}));
                    });
            }));
    menu.addItem("Show Sample in File Manager", one, false,
                 guarded(owner,
                         [zone = one ? zones.front() : WireZoneAddress{}](const EditorRoles& e) {
                             e.data->sends.send(Id::RequestSamplePath,
                                                tao::json::value::array({addressToJson(zone), 0}));
                         }));
    menu.addSeparator();

    // Unlike the zone list, the structure is captured as a pointer and read at click time, so the
    // selection covers the rows that exist then. The vector must therefore live as long as the
    // component does.
    addMenuItemWithKeyCommand(editor, menu, "Select All Zones", KeyCommands::selectAll, true,
                              guarded(owner,
                                      [s = owner.structure](const EditorRoles& e)
                                      {
                                          edit_screen::sendSelectAll(
                                              e.data->sends, e.data->model.copies,
                                              s ? *s : structureOfNone(), true);
                                      }));
    menu.addItem(
        "Deselect All Zones", !c.selectedZones.empty(), false,
        guarded(owner, [](const EditorRoles& e) { e.data->sends.doSelectionAction(deselectAll); }));
    menu.addSeparator();

    // The four entries differ only in two flags: whether each zone gets a group of its own, and
    // whether the new group is a clone. "Each Zone to Its Own Empty Group" sends true, false.
    juce::PopupMenu toNew;
    const auto newGroupItem = [&](const char* text, bool each, bool clone)
    {
        toNew.addItem(
            text, any, false,
            guarded(owner,
                    [list = targets.fromSelection ? std::vector<WireZoneAddress>{} : zones, each,
                     clone](const EditorRoles& e)
                    {
                        e.data->sends.send(
                            Id::MoveZonesToNewGroups,
                            tao::json::value::array({addressesToJson(list), each, clone}));
                    }));
    };
    newGroupItem("Empty Group", false, false);
    newGroupItem("Clone of Selected Group", false, true);
    toNew.addSeparator();
    newGroupItem("Each Zone to Its Own Empty Group", true, false);
    newGroupItem("Each Zone to Its Own Clone of Selected Group", true, true);
    menu.addSubMenu("Move to New Group", toNew, any);

    juce::PopupMenu toExisting;
    // Zones are counted per group in one pass over the selected part. A group with no zones has no
    // entry yet, and the lookup below then creates one with a count of 0.
    std::map<std::int32_t, int> zoneCounts;
    for (const auto& e : structure)
        if (e.address.part == part && e.address.zone >= 0)
            ++zoneCounts[e.address.group];
    for (const auto& g : structure)
    {
        // Only group rows pass: entries of other parts, entries without a group and the zones
        // themselves are skipped.
        if (g.address.part != part || g.address.group < 0 || g.address.zone >= 0)
            continue;
        const auto count = zoneCounts[g.address.group];
        // Group indices start at 0 but are shown from 1, so index 2 named "Pad" with one zone
        // reads "#3: Pad (1 zone)".
        const auto text = "#" + std::to_string(g.address.group + 1) + ": " + g.name + " (" +
                          std::to_string(count) + (count == 1 ? " zone)" : " zones)");
        // A group is a useful destination if at least one target lies outside it. With targets in
        // groups 0 and 2, group 0 stays enabled because the zone in group 2 can move; with both in
        // group 0 it is disabled.
        bool elsewhere{false};
        for (const auto& z : zones)
            elsewhere = elsewhere || z.group != g.address.group;
        toExisting.addItem(
            text, any && elsewhere, false,
            guarded(
                owner,
                [zones, target = WireZoneAddress{part, g.address.group, -1}](const EditorRoles& e)
                {
                    e.data->sends.send(Id::MoveZonesTo,
                                       tao::json::value::array(
                                           {addressesToJson(zones), addressToJson(target), false}));
                }));
    }
    const bool existingEnabled = any && toExisting.getNumItems() > 0;
    menu.addSubMenu("Move to Existing Group", toExisting, existingEnabled);
    menu.addSeparator();

    juce::PopupMenu batch;
    // The number goes to the engine unchanged as the operation code, so it must stay with its
    // label if the items are reordered.
    const auto batchItem = [&](const char* text, int op)
    {
        batch.addItem(text, guarded(owner,
                                    [zones, op](const EditorRoles& e)
                                    {
                                        e.data->sends.send(
                                            Id::ApplyZoneBatchOp,
                                            tao::json::value::array({addressesToJson(zones), op}));
                                    }));
    };
    batchItem("Move Root Keys to First Zone Key", 0);
    batchItem("Move Root Keys to Zone Center", 1);
    batchItem("Move Root Keys to Last Zone Key", 2);
    batch.addSeparator();
    batchItem("Auto-Apply Key Crossfades", 3);
    batchItem("Auto-Apply Velocity Crossfades", 4);
    batch.addSeparator();
    batchItem("Remove Key Crossfades", 5);
    batchItem("Remove Velocity Crossfades", 6);
    menu.addSubMenu("Batch Functions", batch, any);
}

void populateGroupMenu(const MenuOwner& owner, juce::PopupMenu& menu,
                       const std::optional<WireZoneAddress>& clickedGroup,
                       const std::string& groupName, std::function<void()> onRename)
{
    if (!owner.editor)
        return;
    auto& editor = *owner.editor;
    const auto& c = editor.data->model.copies;
    std::optional<WireZoneAddress> lead;
    if (c.leadGroupAddress && c.leadGroupAddress->group >= 0)
        lead = c.leadGroupAddress;
    // Groups go through the same target choice as zones, with the selected groups and the lead
    // group in place of the zone values.
    const auto targets = zonesForMenuAction(c.selectedGroups, lead, clickedGroup);
    const auto groups = targets.addresses;
    const bool useSelection = targets.fromSelection || !clickedGroup;
    const bool any = !groups.empty();
    const auto part = c.selectedPart;
    const auto pasteTarget =
        clickedGroup ? *clickedGroup : (lead ? *lead : WireZoneAddress{part, -1, -1});

    if (targets.fromSelection && groups.size() >= 2)
        menu.addSectionHeader(countHeader(groups.size(), "Groups"));
    else if (clickedGroup)
        menu.addSectionHeader(groupName);
    else
        menu.addSectionHeader("Groups");
    addRename(menu, onRename);

    // Follows the rule of the zone menu: the engine's selection is deleted when the targets came
    // from it or nothing was clicked, otherwise the one clicked group by address. An empty target
    // list without selection sends nothing.
    const auto deleteTargets = [groups, useSelection](const EditorRoles& e)
    {
        if (useSelection)
            e.data->sends.send(Id::DeleteSelectedGroups, true);
        else if (!groups.empty())
            e.data->sends.send(Id::DeleteGroupsByIndex, addressToJson(groups.front()));
    };
    addMenuItemWithKeyCommand(
        editor, menu, "Copy", KeyCommands::copy, any,
        guarded(owner, [groups](const EditorRoles& e)
                { e.data->sends.send(Id::CopyGroups, addressesToJson(groups)); }));
    addMenuItemWithKeyCommand(editor, menu, "Cut", KeyCommands::cut, any,
                              guarded(owner,
                                      [groups, deleteTargets](const EditorRoles& e)
                                      {
                                          // Copying comes first here too, while the group
                                          // addresses still name the groups to be put on the
                                          // clipboard.
                                          e.data->sends.send(Id::CopyGroups,
                                                             addressesToJson(groups));
                                          deleteTargets(e);
                                      }));
    addMenuItemWithKeyCommand(
        editor, menu, "Duplicate", KeyCommands::duplicate, any,
        guarded(owner, [groups](const EditorRoles& e)
                { e.data->sends.send(Id::DuplicateGroups, addressesToJson(groups)); }));
    const bool groupsInClipboard = c.clipboardType == 2;
    addMenuItemWithKeyCommand(
        editor, menu, "Paste with Zones", KeyCommands::paste, groupsInClipboard,
        guarded(owner, [pasteTarget](const EditorRoles& e)
                { e.data->sends.send(Id::PasteGroup, addressToJson(pasteTarget)); }));
    menu.addItem("Paste without Zones", groupsInClipboard, false,
                 guarded(owner, [pasteTarget](const EditorRoles& e)
                         { e.data->sends.send(Id::PasteGroupAt, addressToJson(pasteTarget)); }));
    // Pasting a zone needs a definite group to receive it, so the item exists only for a clicked
    // row. The address is copied out of the optional because the caller's object may be gone when
    // the action runs.
    if (clickedGroup)
        menu.addItem("Paste Zone", c.clipboardType == 1, false,
                     guarded(owner, [g = *clickedGroup](const EditorRoles& e)
                             { e.data->sends.send(Id::PasteZone, addressToJson(g)); }));
    addMenuItemWithKeyCommand(editor, menu, "Delete", KeyCommands::deleteSelected, any,
                              guarded(owner, deleteTargets));
    menu.addItem("Delete Empty Groups",
                 guarded(owner, [part](const EditorRoles& e)
                         { e.data->sends.send(Id::DeleteAllGroupsInPart, part); }));
    menu.addSeparator();
    menu.addItem("Add New Group", guarded(owner, [part](const EditorRoles& e)
                                          { e.data->sends.send(Id::CreateGroupIn, part); }));
    if (clickedGroup)
        menu.addItem("Create Empty Zone",
                     guarded(owner,
                             [g = *clickedGroup](const EditorRoles& e)
                             {
                                 e.data->sends.send(
                                     Id::CreateEmptyZone,
                                     tao::json::value::array({g.part, g.group, 48, 72, 0, 127}));
                             }));
    menu.addSeparator();
    addLinkZoneSelectionItem(owner, menu, groups, "Link Zone Selection");
    menu.addSeparator();
    addMenuItemWithKeyCommand(editor, menu, "Select All Groups", KeyCommands::selectAll, true,
                              guarded(owner,
                                      [s = owner.structure](const EditorRoles& e)
                                      {
                                          edit_screen::sendSelectAll(
                                              e.data->sends, e.data->model.copies,
                                              s ? *s : structureOfNone(), false);
                                      }));
    menu.addItem(
        "Deselect All Groups", !c.selectedGroups.empty(), false,
        guarded(owner, [](const EditorRoles& e) { e.data->sends.doSelectionAction(deselectAll); }));
}

void addLinkZoneSelectionItem(const MenuOwner& owner, juce::PopupMenu& menu,
                              const std::vector<WireZoneAddress>& groups, const std::string& text)
{
    const auto& structure = structureOf(owner);
    // The tick starts as true and is lost at the first group that is not linked. A group missing
    // from the structure counts as not linked, and an empty group list or structure gives no tick.
    bool ticked = !groups.empty() && !structure.empty();
    for (const auto& g : groups)
    {
        if (!ticked)
            break;
        bool linked{false};
        for (const auto& e : structure)
            if (e.address.zone == -1 && e.address.part == g.part && e.address.group == g.group)
            {
                linked = (e.features & 64) != 0;
                break;
            }
        ticked = linked;
    }
    std::vector<WireZoneAddress> list;
    // The zone index is forced to -1 so that each address names a group row, whatever zone the
    // caller's address held.
    for (const auto& g : groups)
        list.push_back({g.part, g.group, -1});
    const bool enabled = !list.empty();
    menu.addItem(text, enabled, ticked,
                 guarded(owner,
                         [list, ticked](const EditorRoles& e)
                         {
                             // The new state is the opposite of the tick shown when the menu was
                             // built. If group 1 is linked and group 2 is not, there is no tick
                             // and true is sent for both; once both are linked, the next menu is
                             // ticked and sends false.
                             e.data->sends.send(
                                 Id::SetLinkZoneSelection,
                                 tao::json::value::array({addressesToJson(list), !ticked}));
                         }));
}

void populatePartRightMouseMenu(const MenuOwner& owner, juce::PopupMenu& menu, std::int32_t part)
{
    if (!owner.editor)
        return;
    menu.addSectionHeader("Current Part");
    menu.addItem(
        "Delete All Zones and Groups",
        guarded(owner, [part](const EditorRoles& e) { e.data->sends.send(Id::ClearPart, part); }));
    if (owner.editor->data->model.copies.missingSamplesShown)
    {
        menu.addSeparator();
        menu.addItem("Resolve Missing Samples",
                     guarded(owner,
                             [](const EditorRoles& e)
                             {
                                 // This changes only the editor's own state and asks for a
                                 // repaint; no message goes to the engine.
                                 e.data->model.panes.missingResolutionVisible = true;
                                 e.look->repaintEditor();
                             }));
    }
}

std::pair<std::string, bool> partFileOf(const EngineCopies& copies, std::int32_t part)
{
    // A negative part gives an empty path and false, which callers read as a part with no file
    // that is not a monolith.
    if (part < 0)
        return {};
    const auto location = patchLocation(copies, part);
    return {utf8Text(location.path), location.mono};
}

PartFileActions& partFileActions()
{
    // One table serves the whole process, created at the first call. Every caller gets the same
    // object by reference, so installing a hook affects all menus that use it.
    static PartFileActions actions;
    return actions;
}

void populatePartIOMenu(const MenuOwner& owner, juce::PopupMenu& menu, std::int32_t part,
                        bool withDelete)
{
    if (!owner.editor)
        return;
    const auto& c = owner.editor->data->model.copies;
    const auto [file, monolith] = partFileOf(c, part);
    const auto p16 = static_cast<std::int16_t>(part);
    // The outer lambda borrows the owner only while the menu is built. The returned action copies
    // the component pointer, editor, part and arguments, so it does not depend on the owner object
    // afterwards.
    const auto fileAction = [&owner, part](auto member, auto... args)
    {
        return [safe = Safe(owner.component), editor = owner.editor, part, member, args...]()
        {
            // The hook is looked up on click, so one installed after the menu was built still
            // works, and an empty one makes the item do nothing.
            const auto& hook = partFileActions().*member;
            if (safe && editor && hook)
                hook(*safe, *editor, part, args...);
        };
    };
    menu.addItem("Load Part...", fileAction(&PartFileActions::loadPartInto));
    // Reloading needs a known file. The path is copied under the same name because a structured
    // binding cannot be captured directly before C++20.
    menu.addItem(
        "Reload Part", !file.empty(), false,
        guarded(owner,
                [file = file, p16](const EditorRoles& e) {
                    e.data->sends.send(Id::LoadPartInto, tao::json::value::array({file, p16}));
                }));
    // Only a monolith disables saving in place; a part with no file yet keeps the item enabled and
    // leaves that case to the hook.
    menu.addItem("Save Part", !monolith, false, fileAction(&PartFileActions::savePartInPlace));
    // The last argument is the save style handed to the hook. The values 0, 2 and 1 do not follow
    // the menu order, so each must move with its label.
    menu.addItem("Save Part As...", fileAction(&PartFileActions::savePart, 0));
    menu.addItem("Save Part as Monolith...", fileAction(&PartFileActions::savePart, 2));
    menu.addItem("Save Part with Collected Samples...", fileAction(&PartFileActions::savePart, 1));
    menu.addSeparator();
    menu.addItem("Initialize Part", guarded(owner, [p16](const EditorRoles& e)
                                            { e.data->sends.send(Id::InitializePart, p16); }));
    if (withDelete)
        menu.addItem("Delete Part", guarded(owner, [part](const EditorRoles& e)
                                            { e.data->sends.send(Id::DeactivatePart, part); }));
    // Duplicating needs a free part. An entry counts as free unless its "a" is the boolean true,
    // so a configuration that is not an object, or lacks the key, enables the item. With no
    // configurations at all it stays disabled.
    bool anyFree{false};
    for (const auto& config : c.partConfigurations)
    {
        const auto* a = config.value.is_object() ? config.value.find("a") : nullptr;
        anyFree = anyFree || !(a && a->is_boolean() && a->get_boolean());
    }
    menu.addItem("Duplicate Part", anyFree, false,
                 guarded(owner, [p16](const EditorRoles& e)
                         { e.data->sends.send(Id::DuplicatePart, p16); }));
    menu.addSeparator();
    menu.addItem("Copy Part", guarded(owner, [p16](const EditorRoles& e)
                                      { e.data->sends.send(Id::CopyPart, p16); }));
    menu.addItem(
        "Paste Part", c.clipboardType == 4, false,
        guarded(owner, [p16](const EditorRoles& e) { e.data->sends.send(Id::PastePart, p16); }));
}
} // namespace klvn::ui::app::shared
