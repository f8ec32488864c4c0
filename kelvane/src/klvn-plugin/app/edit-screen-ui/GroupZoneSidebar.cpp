/*
 * Drives the zone list and the group list of the edit screen through one template base, which
 * handles the part selector, key commands, renames and sample drops, while each derived list
 * decides its own layout and row clicks. The panels read the editor model's copies (lead, selected
 * addresses, selected part) and answer user input by sending messages, so a click does not itself
 * edit those copies. The derived object must be constructed before postInit builds the list widget
 * and part selector, and the list methods need both in place. Selection changes reach the widget
 * later, through onSelectionChanged, which replaces its selected addresses from the copies.
 */
#include "edit-screen-ui/GroupZoneSidebar.h"

#include <algorithm>
#include <utility>

#include <tao/json/value.hpp>

#include "editor-services/EditorCommands.h"
#include "infrastructure/PathText.h"
#include "json_records/CompoundElementJson.h"
#include "protocol/ClientToEngineMessageId.h"
#include "utils/Logging.h"

#include "edit-screen-ui/GroupSettingsCard.h"
#include "edit-screen-ui/GroupTriggersCard.h"
#include "edit-screen-ui/PartGroupSidebar.h"
#include "mapping-pane/SidebarSupport.h"

namespace klvn::ui::app::edit_screen
{
namespace
{
using Id = messaging::client::ClientToEngineMessageId;
using theme::ColorMap;
using Glyph = nxa::jucegui::components::GlyphPainter;
using namespace sidebar_support;
// The begin-edit kind that keeps one undo step for a whole drop.
constexpr std::int32_t dropEditKind{13};
} // namespace

// ---- The list panels --------------------------------------------------------------------------

template <typename T, bool isZone>
GroupZoneSidebarBase<T, isZone>::GroupZoneSidebarBase(PartGroupSidebar* c)
    : HasEditor(c->editor), partGroupSidebar(c)
{
    setWantsKeyboardFocus(true);
}

// When this runs, T's own members are already destroyed, so the T pointer the list widget holds no
// longer refers to a complete T. The children go in the reverse of the order postInit made them.
template <typename T, bool isZone> GroupZoneSidebarBase<T, isZone>::~GroupZoneSidebarBase()
{
    partSelector.reset();
    listWidget.reset();
}

// Kept out of the constructor because the widget takes a T pointer, and T is not yet constructed
// while its base constructor runs.
template <typename T, bool isZone> void GroupZoneSidebarBase<T, isZone>::postInit()
{
    listWidget = std::make_unique<Widget>(static_cast<T*>(this));
    addAndMakeVisible(*listWidget);
    partSelector = std::make_unique<nxa::jucegui::components::MenuButton>();
    partSelector->onClick = [w = juce::Component::SafePointer<GroupZoneSidebarBase>(this)]()
    {
        if (w)
            w->showPartSelectorMenu();
    };
    partSelector->onJog = [w = juce::Component::SafePointer<GroupZoneSidebarBase>(this)](int step)
    {
        if (!w || !w->editor)
            return;
        // partForJog may find no part for the step; then nothing is sent and the selection stays
        // as it is.
        if (const auto p = partForJog(w->editor->data->model.copies, step))
            w->editor->data->sends.send(Id::SelectPart, *p);
    };
    setPartLabel(0);
    addAndMakeVisible(*partSelector);
}

// Offers the active parts only, with a tick on the model's selected one. Choosing an entry sends
// SelectPart and leaves the label alone; setPartLabel is what updates it.
template <typename T, bool isZone>
juce::PopupMenu GroupZoneSidebarBase<T, isZone>::partSelectorMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader("Part");
    menu.addSeparator();
    const auto& c = editor->data->model.copies;
    for (std::size_t p = 0; p < numParts; ++p)
        if (partActive(c, p))
            menu.addItem(partLabelFor(c, static_cast<std::int32_t>(p)), true,
                         static_cast<std::size_t>(c.selectedPart) == p,
                         [w = juce::Component::SafePointer<GroupZoneSidebarBase>(this), p]()
                         {
                             // The menu is shown asynchronously, so the panel may be gone by the
                             // time an entry is chosen; the SafePointer then reads as null.
                             if (w && w->editor)
                                 w->editor->data->sends.send(Id::SelectPart,
                                                             static_cast<std::int16_t>(p));
                         });
    return menu;
}

template <typename T, bool isZone> void GroupZoneSidebarBase<T, isZone>::showPartSelectorMenu()
{
    partSelectorMenu().showMenuAsync(editor->menus->defaultPopupMenuOptions());
}

template <typename T, bool isZone>
void GroupZoneSidebarBase<T, isZone>::setPartLabel(std::int32_t part)
{
    if (partSelector && editor)
        partSelector->setLabel(partLabelFor(editor->data->model.copies, part));
}

template <typename T, bool isZone>
std::optional<WireZoneAddress> GroupZoneSidebarBase<T, isZone>::lead() const
{
    if (!editor)
        return std::nullopt;
    const auto& c = editor->data->model.copies;
    const auto& l = isZone ? c.leadZoneAddress : c.leadGroupAddress;
    // A lead with a negative group names no group or zone row, so callers get nothing instead of
    // an address they could not act on.
    if (l && l->group >= 0)
        return l;
    return std::nullopt;
}

template <typename T, bool isZone>
bool GroupZoneSidebarBase<T, isZone>::handleKeyCommand(KeyCommands command)
{
    switch (command)
    {
    case KeyCommands::selectPrevious:
        return moveSelection(-1);
    case KeyCommands::selectNext:
        return moveSelection(1);
    case KeyCommands::collapse:
    case KeyCommands::expand:
        // Zone -1 addresses the group's own row, so in the zone list a lead of part 0, group 2,
        // zone 5 folds group 2. Without a lead the command is reported as not handled.
        if (const auto l = lead())
            return listWidget->setGroupCollapsed({l->part, l->group, -1},
                                                 command == KeyCommands::collapse);
        return false;
    case KeyCommands::rename:
        if (const auto l = lead())
            return beginRenameOf(*l);
        return false;
    default:
        return editor->commands->doSelectionKeyCommand(command, isZone);
    }
}

template <typename T, bool isZone>
bool GroupZoneSidebarBase<T, isZone>::moveSelection(int direction)
{
    std::optional<SelectionAction> action;
    // The zone list steps through its ZoneSidebarSelection object, which keeps state between
    // calls; the group list needs only the free function. That call is qualified because the
    // member of the same name would hide it.
    if constexpr (isZone)
        action =
            static_cast<T*>(this)->selection.moveSelection(listWidget->rows, lead(), direction);
    else
        action = edit_screen::moveSelection(listWidget->rows, lead(), direction, false);
    if (!action)
        return false;
    editor->data->sends.doSelectionAction(*action);
    editor->look->repaintEditor();
    return true;
}

template <typename T, bool isZone>
bool GroupZoneSidebarBase<T, isZone>::beginRenameOf(const WireZoneAddress& address)
{
    // The row must be in view before it has a component to rename in.
    if (!listWidget->scrollRowIntoView(address))
        return false;
    auto* row = listWidget->rowShowing(address);
    if (!row)
        return false;
    row->startRename();
    return true;
}

// One sample among the files is enough to accept the drag; loadDroppedSamples leaves out the
// others at the drop.
template <typename T, bool isZone>
bool GroupZoneSidebarBase<T, isZone>::isInterestedInFileDrag(const juce::StringArray& files)
{
    for (const auto& f : files)
        if (shared::SampleDropSource(infrastructure::pathFromUtf8Text(f.toStdString())).type ==
            shared::SampleDropSource::SAMPLE)
            return true;
    return false;
}

template <typename T, bool isZone>
std::optional<WireZoneAddress> GroupZoneSidebarBase<T, isZone>::entryRowAt(int y) const
{
    const auto& vp = *listWidget->viewport;
    // Turns a panel y into a distance from the top of the first row, scrolled part included. With
    // the list at 24, its viewport at 0 and 30 pixels scrolled, y = 60 gives 66, and 66 / 15 is
    // row 4.
    const int offset = y - listWidget->getY() - vp.getY() + vp.getViewPositionY();
    // Must be tested before the division: -5 / 15 truncates to 0 and would pass for the first row.
    if (offset < 0)
        return std::nullopt;
    if (const auto row = static_cast<std::size_t>(offset / Widget::rowHeight);
        row < listWidget->rows.visibleCount())
        return listWidget->rows.visible(row).address;
    return std::nullopt;
}

template <typename T, bool isZone>
void GroupZoneSidebarBase<T, isZone>::loadDroppedSamples(
    const std::vector<shared::BrowserDragItem>& items, std::optional<WireZoneAddress> target)
{
    if (!editor)
        return;
    // Keys 0 to 127 on a row, 48 to 72 below the rows, root key 60; the flag lets a file's own
    // mapping win where it carries one.
    const int low = target ? 0 : 48, high = target ? 127 : 72;
    // Made as an empty array, not a default value, so that get_array below works even when no file
    // qualifies.
    auto entries = tao::json::value::array({});
    std::vector<tao::json::value> elements;
    for (const auto& item : items)
    {
        const auto d = shared::dropSourceOf(item);
        if (!d || d->type != shared::SampleDropSource::SAMPLE)
            continue;
        // Container elements go out one message each, without an address, so a target row affects
        // only their key range. Plain files are gathered into a single message that carries the
        // target's part and group.
        if (d->compoundElement)
            elements.push_back(tao::json::value::array(
                {json::compoundElementToJson(*d->compoundElement), 60, low, high, 0, 127}));
        else
            entries.push_back(tao::json::value::array({d->path, 60, low, high, 0, 127, true}));
    }
    const bool files = !entries.get_array().empty();
    // Several loads are one undo step.
    const bool bracket = elements.size() + (files ? 1 : 0) > 1;
    auto& sends = editor->data->sends;
    if (bracket)
        sends.send(Id::BeginEdit, tao::json::value::array({dropEditKind, false, -1}));
    for (auto& e : elements)
        sends.send(Id::LoadCompoundElementIntoSelectedPartAndGroup, std::move(e));
    // A part and group of -1 stand for no target row. The entries are moved out here, which is why
    // `files` was worked out beforehand.
    if (files)
        sends.send(Id::LoadSamplesIntoPartAndGroup,
                   tao::json::value::array({std::move(entries), target ? target->part : -1,
                                            target ? target->group : -1}));
    if (bracket)
        sends.send(Id::EndEdit, false);
}

template <typename T, bool isZone>
void GroupZoneSidebarBase<T, isZone>::filesDropped(const juce::StringArray& files, int, int y)
{
    if (files.isEmpty() || !editor)
        return;
    std::vector<shared::BrowserDragItem> items;
    for (const auto& f : files)
        items.push_back({infrastructure::pathFromUtf8Text(f.toStdString()), std::nullopt});
    loadDroppedSamples(items, entryRowAt(y));
}

// Serves both the interest test and the drop, so the two apply the same rule. A row covering
// several samples yields all its covered items, any other row just itself.
template <typename T, bool isZone>
std::vector<shared::BrowserDragItem>
GroupZoneSidebarBase<T, isZone>::browserItemsBelowRows(const SourceDetails& d) const
{
    auto* row = browserSourceOf(d.sourceComponent.get());
    if (!row || entryRowAt(d.localPosition.getY()))
        return {};
    return row->coversSeveralSamples() ? coveredDragItems(*row)
                                       : std::vector<shared::BrowserDragItem>{dragItemOf(*row)};
}

// The answer depends on where the pointer is as well as on what is dragged: over an entry row the
// item list is empty and the panel declines, leaving the drag to that row.
template <typename T, bool isZone>
bool GroupZoneSidebarBase<T, isZone>::isInterestedInDragSource(const SourceDetails& d)
{
    const auto items = browserItemsBelowRows(d);
    return std::any_of(items.begin(), items.end(),
                       [](const shared::BrowserDragItem& item)
                       {
                           const auto source = shared::dropSourceOf(item);
                           return source && source->type == shared::SampleDropSource::SAMPLE;
                       });
}

template <typename T, bool isZone>
void GroupZoneSidebarBase<T, isZone>::itemDropped(const SourceDetails& d)
{
    // No target is passed since the point is known to be off the entry rows, so these samples get
    // keys 48 to 72.
    loadDroppedSamples(browserItemsBelowRows(d), std::nullopt);
}
// The member definitions live in this source file, so both lists are instantiated here for other
// sources to link against. ZoneSidebar and GroupSidebar must be complete types at this point, as
// the members cast to T and use its fields.
template struct GroupZoneSidebarBase<ZoneSidebar, true>;
template struct GroupZoneSidebarBase<GroupSidebar, false>;

// ---- The zone list ------------------------------------------------------------------------------

void ZoneSidebar::resized()
{
    const auto b = getLocalBounds();
    partSelector->setBounds(b.getX(), b.getY(), b.getWidth(), 22);
    // The selector takes 22 pixels and a gap of 2; the clamp keeps the list height from going
    // negative in a panel shorter than 24.
    listWidget->setBounds(b.getX(), b.getY() + 24, b.getWidth(), std::max(0, b.getHeight() - 24));
}

// The selection helper is told the new lead too, so that its own state follows changes that did
// not start with a click here.
void ZoneSidebar::onSelectionChanged()
{
    const auto& c = editor->data->model.copies;
    listWidget->selectedAddresses = c.selectedZones;
    selection.onSelectionChanged(c.leadZoneAddress);
}

void ZoneSidebar::processRowClick(const WireZoneAddress& address, bool wasSelected,
                                  std::int32_t modifiers)
{
    const auto result =
        selection.processRowClick(listWidget->rows, address, wasSelected, modifiers);
    // The helper reports a click that does not fit its rows; it is logged and dropped before any
    // action is sent.
    if (result.inconsistent)
    {
        KLVN_LOG_WARNING(inconsistentRowMessage(address));
        return;
    }
    if (result.actions.empty())
        return;
    // Several actions travel as one multi-selection call; otherwise only the first is sent, which
    // the empty check above guarantees exists.
    if (result.multi)
        editor->data->sends.doMultiSelectionAction(result.actions);
    else
        editor->data->sends.doSelectionAction(result.actions.front());
    editor->look->repaintEditor();
}

bool ZoneSidebar::renameNextRow(const WireZoneAddress& address, int direction)
{
    const auto action = selection.renameNextRow(listWidget->rows, address, direction);
    if (!action)
        return false;
    editor->data->sends.doSelectionAction(*action);
    // The rename can start at once because the row is already listed; it does not wait for the
    // engine to confirm the selection.
    return beginRenameOf({action->part, action->group, action->zone});
}

// ---- The group list -----------------------------------------------------------------------------

GroupSidebar::GroupSidebar(PartGroupSidebar* c) : GroupZoneSidebarBase(c)
{
    groupSettingsCard = std::make_unique<GroupSettingsCard>(editor);
    addAndMakeVisible(*groupSettingsCard);
    groupTriggersCard = std::make_unique<GroupTriggersCard>(editor);
    addAndMakeVisible(*groupTriggersCard);
    for (auto* d : {&settingsDivider, &triggersDivider})
    {
        *d = std::make_unique<nxa::jucegui::components::NamedPanelDivider>(true);
        (*d)->hasCentreGap = false;
        addAndMakeVisible(**d);
    }
}

// Releases the dividers and cards while the base, with its list widget and part selector, is still
// whole.
GroupSidebar::~GroupSidebar()
{
    triggersDivider.reset();
    settingsDivider.reset();
    groupTriggersCard.reset();
    groupSettingsCard.reset();
}

void GroupSidebar::resized()
{
    const auto b = getLocalBounds();
    const int x = b.getX(), y = b.getY(), W = b.getWidth();
    const int T = triggersShared ? 142 : 164;
    // The list takes what the fixed parts leave. At height 600 with T = 142 it gets 576 - 142 -
    // 162 = 272: the list ends at 296, the trigger card spans 306 to 444 and the settings card 456
    // to 598, leaving 2 pixels. In a short panel the list shrinks to 0 and the cards keep their
    // heights.
    const int L = std::max(0, std::max(0, b.getHeight() - 24) - T - 162);
    // The selector and list appear only in postInit, whereas the cards and dividers exist from the
    // constructor on, so a resize in between must skip the first two.
    if (partSelector)
        partSelector->setBounds(x, y, W, 22);
    if (listWidget)
        listWidget->setBounds(x, y + 24, W, L);
    triggersDivider->setBounds(x, y + 24 + L, W, 8);
    groupTriggersCard->setBounds(x + 4, y + 24 + L + 10, std::max(0, W - 8), T - 4);
    settingsDivider->setBounds(x, y + 24 + L + T + 8, W, 8);
    groupSettingsCard->setBounds(x + 4, y + 24 + L + T + 18, std::max(0, W - 8), 142);
}

void GroupSidebar::onSelectionChanged()
{
    const auto& groups = editor->data->model.copies.selectedGroups;
    listWidget->selectedAddresses = groups;
    // Both cards describe the selected groups, so they are hidden when none is selected; their
    // space in the layout stays reserved.
    groupSettingsCard->setVisible(!groups.empty());
    groupTriggersCard->setVisible(!groups.empty());
}

void GroupSidebar::processRowClick(const WireZoneAddress& address, bool wasSelected,
                                   std::int32_t modifiers)
{
    // Only group rows count here: an address with a zone, or without a group, is ignored.
    if (address.zone >= 0 || address.group < 0)
        return;
    const bool ctrl = (modifiers & ctrlModifier) != 0;
    auto& sends = editor->data->sends;
    // Shift extends from the anchor only within one part and only to a different row. If no range
    // is found, the click falls through and is treated as one without Shift.
    if (selectionAnchor.part == address.part && selectionAnchor.group >= 0 &&
        (modifiers & shiftModifier) && selectionAnchor != address)
    {
        const auto range = addressesBetween(listWidget->rows, selectionAnchor, address, false);
        if (!range.empty())
        {
            const auto& a = selectionAnchor;
            // The anchor goes first, and its fifth flag is set unless Ctrl is held, as on a plain
            // click; the remaining rows send that flag as false. The range may contain the anchor,
            // so the loop skips it.
            sends.doSelectionAction({a.part, a.group, a.zone, true, !ctrl, true, false});
            for (const auto& g : range)
                if (g != a)
                    sends.doSelectionAction({g.part, g.group, g.zone, true, false, false, false});
            editor->look->repaintEditor();
            // Returns without moving the anchor, so a further Shift click measures its range from
            // the same row: from anchor 2, a click on 5 and then on 3 both start at 2.
            return;
        }
    }
    if (!ctrl)
        sends.doSelectionAction(
            {address.part, address.group, address.zone, true, true, true, false});
    else
        sends.doSelectionAction(
            {address.part, address.group, address.zone, !wasSelected, false, !wasSelected, false});
    selectionAnchor = address;
    editor->look->repaintEditor();
}

// Moves a rename on to the neighbouring group row. With no row in that direction it repaints and
// returns false, and no selection is sent.
bool GroupSidebar::renameNextRow(const WireZoneAddress& address, int direction)
{
    const auto action = edit_screen::renameNextRow(listWidget->rows, address, direction, false);
    if (!action)
    {
        repaint();
        return false;
    }
    editor->data->sends.doSelectionAction(*action);
    return beginRenameOf({action->part, action->group, action->zone});
}
} // namespace klvn::ui::app::edit_screen
