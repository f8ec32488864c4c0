/*
 * Hosts the part, group and zone lists in one tabbed panel and shows one of them at a time.
 * Changes in the model come in through the on... methods, which update labels and cards directly
 * but leave the work on the group and zone lists to a level kept in `refresh`.
 * processPendingRefresh later spends that level in a single pass over both lists. User actions go
 * out as engine messages or editor commands, and drags that reach the panel are handed to the
 * visible list in that list's own coordinates.
 */
#include "edit-screen-ui/PartGroupSidebar.h"

#include <algorithm>
#include <utility>

#include <tao/json/value.hpp>

#include "editor-services/EditorCommands.h"
#include "editor-services/EditorMenus.h"
#include "editor-services/LentServices.h"
#include "infrastructure/DefaultsProvider.h"
#include "protocol/ClientToEngineMessageId.h"

#include "mapping-pane/SidebarSupport.h"

namespace klvn::ui::app::edit_screen
{
namespace
{
using Id = messaging::client::ClientToEngineMessageId;
using theme::ColorMap;
using Glyph = nxa::jucegui::components::GlyphPainter;
using namespace sidebar_support;
} // namespace

// ---- The container ----------------------------------------------------------------------------

PartGroupSidebar::PartGroupSidebar(const EditorRoles* e)
    : nxa::jucegui::components::NamedPanel("Parts n Groups"), HasEditor(e)
{
    isTabbed = true;
    hasHamburger = true;
    tabNames = {"PARTS", "GROUPS", "ZONES"};
    // Assigned directly instead of through setSelectedTab, so that building the panel sends no tab
    // selection. It has to match the list made visible below, which is the zone list.
    selectedTab = 2;
    onHamburger = [w = juce::Component::SafePointer<PartGroupSidebar>(this)]()
    {
        if (w)
            w->showHamburgerMenu();
    };
    onTabSelected = [w = juce::Component::SafePointer<PartGroupSidebar>(this)](int tab)
    {
        // setSelectedTab dereferences all three lists, so a tab callback that comes before they
        // are built is ignored.
        if (w && w->zoneSidebar && w->groupSidebar && w->partSidebar)
            w->setSelectedTab(tab);
    };
    resizeHeaderComponents();
    zoneSidebar = std::make_unique<ZoneSidebar>(this);
    zoneSidebar->postInit();
    addAndMakeVisible(*zoneSidebar);
    groupSidebar = std::make_unique<GroupSidebar>(this);
    groupSidebar->postInit();
    addChildComponent(*groupSidebar);
    partSidebar = std::make_unique<PartSidebar>(this);
    addChildComponent(*partSidebar);
    if (editor)
    {
        // Registered only once the lists exist, since the listener calls use them. The structure
        // already in the model is then read once, because no change call will come for it.
        editor->data->addListener(this);
        refresh.onStructureChanged(readStructureEntries(editor->data->model.panes.engineStructure));
    }
}

PartGroupSidebar::~PartGroupSidebar()
{
    // Pairs with the registration in the constructor, under the same test, so that the data object
    // keeps no pointer to a destroyed panel.
    if (editor)
        editor->data->removeListener(this);
}

// Without an editor or a defaults provider the setting counts as off, as does a setting that was
// never stored, since the fallback value is 0.
bool PartGroupSidebar::userDefaultOn(infrastructure::DefaultKeys key) const
{
    auto* d = editor ? editor->lent->userDefaults() : nullptr;
    return d && d->getUserDefaultValue(key, 0, false) != 0;
}

// Switches the visible list, the matching side of the edit screen, the theme and the stored tab
// together. Tabs are 0 for parts, 1 for groups and 2 for zones; any other number is ignored before
// anything changes.
void PartGroupSidebar::setSelectedTab(int tab)
{
    if (tab < 0 || tab > 2)
        return;
    selectedTab = static_cast<std::size_t>(tab);
    sidebarTab = tab;
    partSidebar->setVisible(tab == 0);
    groupSidebar->setVisible(tab == 1);
    zoneSidebar->setVisible(tab == 2);
    editor->commands->showEditScreenSideOfTab(tab);
    // Only the group tab uses the group theme; the part tab shares the zone theme.
    if (tab == 1)
        theme::ThemeApplier::applyGroupMultiScreenTheme(*this);
    else
        theme::ThemeApplier::applyZoneMultiScreenTheme(*this);
    editor->data->model.panes.sidebarTab = tab;
    editor->data->sends.setTabSelection(editor->data->model.copies, "multi.pgz",
                                        tab == 0   ? "part"
                                        : tab == 1 ? "group"
                                                   : "zone");
    // The header shows the part's name beside the group and zone tabs, the multi's otherwise.
    ++editor->data->model.panes.patchNameRefreshes;
    editor->data->model.panes.lastPatchNameFlag = false;
    editor->commands->refreshPatchNameDisplay();
    repaint();
}

void PartGroupSidebar::resized()
{
    NamedPanel::resized();
    const auto area = getContentArea();
    // Hidden lists are sized too, so a tab switch needs no layout. The null test allows for a call
    // before the constructor has made the lists.
    for (juce::Component* list : {static_cast<juce::Component*>(zoneSidebar.get()),
                                  static_cast<juce::Component*>(groupSidebar.get()),
                                  static_cast<juce::Component*>(partSidebar.get())})
        if (list)
            list->setBounds(area);
}

void PartGroupSidebar::onStructureChanged()
{
    refresh.onStructureChanged(readStructureEntries(editor->data->model.panes.engineStructure));
}

// The labels are set at once, while the list rows wait for the next processPendingRefresh.
void PartGroupSidebar::onPartSelected()
{
    const auto part = editor->data->model.copies.selectedPart;
    groupSidebar->setPartLabel(part);
    zoneSidebar->setPartLabel(part);
    refresh.onPartSelected();
}

void PartGroupSidebar::onSelectionChanged()
{
    groupSidebar->onSelectionChanged();
    zoneSidebar->onSelectionChanged();
    // A selection change asks for its own level; in processPendingRefresh, a level below
    // collapseLevel only scrolls to the lead row.
    refresh.raise(PartGroupSidebarRefresh::selectionLevel);
    applyAutoExpand();
}

// Passes the current selection and the two user settings to `refresh` and sends one message for
// each group whose state has to change. A change for part 0, group 2 with collapsed false goes out
// as [0, 2, false].
void PartGroupSidebar::applyAutoExpand()
{
    const auto& c = editor->data->model.copies;
    const auto changes = refresh.applyAutoExpand(
        c.selectedPart, c.selectedGroups, c.selectedZones,
        userDefaultOn(infrastructure::DefaultKeys::autoExpandSelectedGroups),
        userDefaultOn(infrastructure::DefaultKeys::autoExpandSelectedZones));
    for (const auto& change : changes)
        editor->data->sends.send(
            Id::SetGroupCollapsed,
            tao::json::value::array({change.part, change.group, change.collapsed}));
}

void PartGroupSidebar::onPartConfigurationChanged(std::int16_t part)
{
    // The part number indexes the card array, so it is checked first.
    if (part < 0 || part >= numParts)
        return;
    partSidebar->cards[static_cast<std::size_t>(part)]->resetFromEditorCache();
    partSidebar->updateCardVisibility();
    // The group and zone lists carry the selected part's label only, so another part's
    // configuration leaves them alone.
    if (part == editor->data->model.copies.selectedPart)
    {
        groupSidebar->setPartLabel(part);
        zoneSidebar->setPartLabel(part);
    }
}

void PartGroupSidebar::processPendingRefresh()
{
    const auto level = refresh.pendingRefresh;
    if (level == 0)
        return;
    // Cleared before the work starts, so a refresh requested while the lists rebuild is kept for
    // the next call instead of being wiped at the end.
    refresh.pendingRefresh = 0;
    const auto run = [level, this](auto& list)
    {
        if (!list || !list->listWidget)
            return;
        auto& w = *list->listWidget;
        // The levels build on each other. Structure level rebuilds the entries, collapse level
        // rebuilds just the visible rows, and both then refresh the widget; anything lower skips
        // straight to the scroll.
        if (level >= PartGroupSidebarRefresh::structureLevel)
        {
            w.rebuildEntries();
            // Counted per list, so one structure pass over both lists adds two.
            ++entryRebuilds;
        }
        else if (level >= PartGroupSidebarRefresh::collapseLevel)
            w.rebuildVisibleRows();
        if (level >= PartGroupSidebarRefresh::collapseLevel)
            w.refresh(false);
        // Comes last because the lead row's position is settled only after the rows have been
        // rebuilt.
        w.scrollToLead();
    };
    run(groupSidebar);
    run(zoneSidebar);
    repaint();
}

void PartGroupSidebar::refreshPartCards()
{
    for (auto& card : partSidebar->cards)
        card->resetFromEditorCache();
}

void PartGroupSidebar::setAllPartsMpeBendRange(std::int32_t semitones)
{
    editor->commands->setAllPartsConfigurationMember("mbr", semitones);
}

void PartGroupSidebar::setAllPartsMpePitchSmoothing(std::int32_t milliseconds)
{
    editor->commands->setAllPartsConfigurationMember("mps", milliseconds);
}

// Incremental gives each card its own zero-based part number as the channel, so the card of part 3
// gets 3. Otherwise every card gets -1, which the menu calls Omni.
void PartGroupSidebar::setAllPartChannels(bool incremental)
{
    for (auto& card : partSidebar->cards)
        card->setMidiChannel(incremental ? card->part : -1);
}

// Builds the menu for the current tab without showing it. The group and zone tabs share the first
// half and return early; the part tab gets the rest. The menu is shown asynchronously, so its
// callbacks hold a safe pointer and copies of the values they need.
juce::PopupMenu PartGroupSidebar::hamburgerMenu()
{
    juce::PopupMenu menu;
    const auto part = editor->data->model.copies.selectedPart;
    const auto safe = juce::Component::SafePointer<PartGroupSidebar>(this);
    const auto tab = currentTab();
    if (tab == 1 || tab == 2)
    {
        menu.addSectionHeader(tab == 1 ? "Groups" : "Zones");
        menu.addSeparator();
        for (const bool collapsed : {false, true})
            menu.addItem(
                collapsed ? "Collapse All Groups" : "Expand All Groups",
                [safe, part, collapsed]()
                {
                    // Uses the part that was selected when the menu was built, even if another one
                    // has been selected since.
                    if (safe)
                        safe->editor->data->sends.send(
                            Id::SetAllGroupsCollapsed,
                            tao::json::value::array({static_cast<std::int32_t>(part), collapsed}));
                });
        menu.addSeparator();
        const auto addDefaultToggle = [&](const char* text, infrastructure::DefaultKeys key)
        {
            // The tick shown is also what the choice reverses: a ticked item writes 0, an unticked
            // one writes 1.
            const bool ticked = userDefaultOn(key);
            menu.addItem(text, true, ticked,
                         [safe, key, ticked]()
                         {
                             if (!safe)
                                 return;
                             if (auto* d = safe->editor->lent->userDefaults())
                                 d->updateUserDefaultValue(key, ticked ? 0 : 1);
                             // Forgetting the last selection keeps the run below from being
                             // measured against it, so the new setting is applied to what is
                             // selected now and not just from the next selection on.
                             safe->refresh.lastSelectedGroups.clear();
                             safe->refresh.lastSelectedZones.clear();
                             safe->applyAutoExpand();
                         });
        };
        addDefaultToggle("Auto-Expand Selected Groups",
                         infrastructure::DefaultKeys::autoExpandSelectedGroups);
        addDefaultToggle("Auto-Expand Selected Zones",
                         infrastructure::DefaultKeys::autoExpandSelectedZones);
        menu.addSeparator();
        if (tab == 1)
            shared::populateGroupMenu(menuOwner(this), menu, std::nullopt, {}, {});
        else
            shared::populateZoneMenu(menuOwner(this), menu, std::nullopt, {}, {});
        return menu;
    }
    // Part numbers are zero-based inside and one-based on screen, so part 0 is headed "Part 1".
    menu.addSectionHeader("Part " + std::to_string(part + 1));
    menu.addSeparator();
    shared::populatePartIOMenu(menuOwner(this), menu, part, true);
    menu.addSeparator();
    menu.addSectionHeader("Part Options");
    menu.addSeparator();
    for (const bool expanded : {true, false})
        menu.addItem(expanded ? "Expanded Display" : "Compressed Display", true,
                     partSidebar->partsExpanded == expanded,
                     [safe, expanded]()
                     {
                         if (!safe)
                             return;
                         if (auto* d = safe->editor->lent->userDefaults())
                             d->updateUserDefaultValue(
                                 infrastructure::DefaultKeys::partSidebarPartExpanded,
                                 expanded ? 1 : 0);
                         // Set whether or not the defaults provider was there to store the choice,
                         // so the layout follows in either case.
                         safe->partSidebar->partsExpanded = expanded;
                         safe->partSidebar->refreshCardLayout();
                     });
    menu.addSeparator();
    for (const bool incremental : {false, true})
        menu.addItem(incremental ? "Set to Incremental MIDI Channels" : "Set All to Omni",
                     [safe, incremental]()
                     {
                         if (safe)
                             safe->setAllPartChannels(incremental);
                     });
    return menu;
}

void PartGroupSidebar::showHamburgerMenu()
{
    hamburgerMenu().showMenuAsync(editor->menus->defaultPopupMenuOptions());
}

// setSelectedTab leaves one list visible, so the order of the search does not matter after a tab
// switch. The result is null when no list is visible, and the callers test for that.
juce::Component* PartGroupSidebar::firstVisibleList() const
{
    for (juce::Component* list : {static_cast<juce::Component*>(partSidebar.get()),
                                  static_cast<juce::Component*>(groupSidebar.get()),
                                  static_cast<juce::Component*>(zoneSidebar.get())})
        if (list && list->isVisible())
            return list;
    return nullptr;
}

bool PartGroupSidebar::isInterestedInFileDrag(const juce::StringArray& files)
{
    // The cast also copes with a null list or one that takes no files; in both cases the drag is
    // refused.
    auto* target = dynamic_cast<juce::FileDragAndDropTarget*>(firstVisibleList());
    return target && target->isInterestedInFileDrag(files);
}

void PartGroupSidebar::fileDragEnter(const juce::StringArray& files, int x, int y)
{
    if (auto* list = firstVisibleList())
        if (auto* target = dynamic_cast<juce::FileDragAndDropTarget*>(list))
            target->fileDragEnter(files, x - list->getX(), y - list->getY());
}

void PartGroupSidebar::fileDragMove(const juce::StringArray& files, int x, int y)
{
    if (auto* list = firstVisibleList())
        if (auto* target = dynamic_cast<juce::FileDragAndDropTarget*>(list))
            target->fileDragMove(files, x - list->getX(), y - list->getY());
}

// Sent to all three lists, not just the visible one, so that a list hidden by a tab switch during
// the drag is still told that it ended.
void PartGroupSidebar::fileDragExit(const juce::StringArray& files)
{
    partSidebar->fileDragExit(files);
    groupSidebar->fileDragExit(files);
    zoneSidebar->fileDragExit(files);
}

void PartGroupSidebar::filesDropped(const juce::StringArray& files, int x, int y)
{
    if (auto* list = firstVisibleList())
        if (auto* target = dynamic_cast<juce::FileDragAndDropTarget*>(list))
            target->filesDropped(files, x - list->getX(), y - list->getY());
}

// Drags of components are taken by the part list alone, and only while its tab is showing.
bool PartGroupSidebar::isInterestedInDragSource(const SourceDetails& d)
{
    return partSidebar->isVisible() && partSidebar->isInterestedInDragSource(d);
}

void PartGroupSidebar::itemDragEnter(const SourceDetails& d)
{
    if (partSidebar->isVisible())
        partSidebar->itemDragEnter(
            {d.description, d.sourceComponent.get(), d.localPosition - partSidebar->getPosition()});
}

void PartGroupSidebar::itemDragMove(const SourceDetails& d)
{
    if (partSidebar->isVisible())
        partSidebar->itemDragMove(
            {d.description, d.sourceComponent.get(), d.localPosition - partSidebar->getPosition()});
}

void PartGroupSidebar::itemDragExit(const SourceDetails& d)
{
    // No visibility test here, unlike the other drag calls: the part list may have been hidden
    // after the drag entered it and still has to end it.
    partSidebar->itemDragExit(d);
}

void PartGroupSidebar::itemDropped(const SourceDetails& d)
{
    // Tested again at the drop, since the tab can change between entering and dropping; a hidden
    // part list receives nothing.
    if (partSidebar->isVisible())
        partSidebar->itemDropped(
            {d.description, d.sourceComponent.get(), d.localPosition - partSidebar->getPosition()});
}
} // namespace klvn::ui::app::edit_screen
