/*
 * Draws and drives the scrolling list of groups and zones that two sidebars share, ending in an
 * extra row that adds a group. The widget holds a row model, and the callbacks set in its
 * constructor bind reusable holder components to the visible indexes, so a row looks its entry up
 * through rowIndex whenever it needs it. Clicks, renames, toggles and drops end as messages or
 * selection calls sent through the editor. The rows share one rename editor: renamingAddress tells
 * which entry is being renamed, renamingRow which component holds the editor now. A drag keeps its
 * addresses on the source row, where the drop target reads them.
 */
#include "edit-screen-ui/GroupZoneSidebar.h"

#include <algorithm>
#include <limits>
#include <utility>

#include <tao/json/value.hpp>

#include "editor-services/EditorCommands.h"
#include "protocol/ClientToEngineMessageId.h"

#include "edit-screen-ui/PartGroupSidebar.h"
#include "mapping-pane/SidebarSupport.h"
#include "nxa/jucegui/components/GlyphPainter.h"

namespace klvn::ui::app::edit_screen
{
namespace
{
using Id = messaging::client::ClientToEngineMessageId;
using theme::ColorMap;
using Glyph = nxa::jucegui::components::GlyphPainter;
using namespace sidebar_support;

// Whether the edit screen counts a sounding voice of the zone, or of any zone of the group.
bool zoneSounds(const EditorRoles& e, const WireZoneAddress& zone)
{
    const auto* counted = e.commands->playingZones();
    if (!counted)
        return false;
    const auto& playing = *counted;
    const auto it = playing.find(zone);
    // An entry can be present with a count of zero, so finding the zone is not enough.
    return it != playing.end() && it->second > 0;
}

// Relies on the map being ordered by part, then group, then zone, so that the entries of a group
// lie side by side.
bool groupSounds(const EditorRoles& e, const WireZoneAddress& group)
{
    const auto* counted = e.commands->playingZones();
    if (!counted)
        return false;
    const auto& playing = *counted;
    // Starting at the smallest possible zone number lands on the first entry of the group without
    // a full scan. For part 0, group 2 the walk may pass {0,2,0} and {0,2,1} and stops at {0,3,0}.
    for (auto it = playing.lower_bound(
             {group.part, group.group, std::numeric_limits<std::int32_t>::min()});
         it != playing.end() && it->first.part == group.part && it->first.group == group.group;
         ++it)
        if (it->second > 0)
            return true;
    return false;
}
} // namespace

// ---- The list widget --------------------------------------------------------------------------

template <typename T, bool isZone>
bool GroupZoneSidebarWidget<T, isZone>::RenameEditor::keyPressed(const juce::KeyPress& key)
{
    // Tab is taken before the text editor sees it, and Shift turns the step from 1 to -1. With
    // onTab unset, the key goes to the base class like the others.
    if (key.getKeyCode() == juce::KeyPress::tabKey && onTab)
    {
        // The handler may clear onTab while it runs, because committing a rename releases the
        // editor. Nothing after this call may use onTab.
        onTab(key.getModifiers().isShiftDown() ? -1 : 1);
        return true;
    }
    return juce::TextEditor::keyPressed(key);
}

// Sets up the row model first and then the callbacks through which the list base class asks for
// counts, heights and components. The lambdas capture this and read the current rows at each call,
// so they need no renewal when the entries change.
template <typename T, bool isZone>
GroupZoneSidebarWidget<T, isZone>::GroupZoneSidebarWidget(T* s)
    : sidebar(s), renameEditor(std::make_unique<RenameEditor>())
{
    rebuildEntries();
    setSelectionMode(MULTI_SELECTION);
    virtualRows = true;
    virtualMargin = marginRows;
    // One more than the visible entries, for the add row. With 5 visible entries there are 6 rows,
    // and index 5 is the add row.
    getRowCount = [this]() { return static_cast<std::uint32_t>(rows.visibleCount() + 1); };
    getRowHeight = []() { return static_cast<std::uint32_t>(rowHeight); };
    makeRowComponent = []() -> std::unique_ptr<juce::Component>
    { return std::make_unique<rowTopComponent>(); };
    // Binds a holder to an index, and may run again and again on the same holder. After it the
    // holder has either an entry row or the add row, never both; the unwanted one is destroyed and
    // the other is built on first need.
    assignComponentToRow = [this](const std::unique_ptr<juce::Component>& c, std::uint32_t index)
    {
        auto* holder = dynamic_cast<rowTopComponent*>(c.get());
        if (!holder)
            return;
        if (index == rows.visibleCount())
        {
            if (!holder->addRow)
            {
                holder->removeAllChildren();
                // The editor is released before the row is destroyed. Otherwise the row's
                // destructor would call stopRename, which clears renamingAddress, and the rename
                // could not go on in another row.
                if (holder->row && holder->row.get() == renamingRow)
                    holder->row->releaseRenameEditor();
                holder->row.reset();
                holder->addRow = std::make_unique<rowAddComponent>();
                holder->addAndMakeVisible(*holder->addRow);
                holder->resized();
            }
            holder->addRow->sidebar = sidebar;
            holder->addRow->widget = this;
        }
        else
        {
            if (!holder->row)
            {
                holder->removeAllChildren();
                holder->addRow.reset();
                holder->row = std::make_unique<rowComponent>();
                holder->addAndMakeVisible(*holder->row);
                holder->resized();
            }
            auto& row = *holder->row;
            row.widget = this;
            row.sidebar = sidebar;
            row.rowIndex = static_cast<int>(index);
            // A rename goes on across re-binding: the row that shows its address holds the
            // editor, with what has been typed so far.
            if (renamingRow == &row && (!renamingAddress || row.address() != *renamingAddress))
                row.releaseRenameEditor();
            // Passing false keeps the typed text: the editor only changes its parent, listener and
            // place, and is not filled from the entry again.
            if (renamingAddress && renamingRow != &row && row.isAssigned() &&
                row.address() == *renamingAddress)
                row.holdRenameEditor(false);
            row.refreshToggles();
        }
        holder->resized();
        holder->repaint();
    };
    setRowComponentSelectedState = [this](const std::unique_ptr<juce::Component>&, bool)
    { repaint(); };
}

template <typename T, bool isZone> GroupZoneSidebarWidget<T, isZone>::~GroupZoneSidebarWidget()
{
    // The rows go before the rename editor they may hold.
    innards->rowComponents.clear();
    renamingRow = nullptr;
}

// Refills the row model from the structure of the selected part; without a container or editor the
// old entries stay. Row components are not touched here, so one may hold an index beyond the new
// end until it is bound again, which is what isAssigned guards against.
template <typename T, bool isZone> void GroupZoneSidebarWidget<T, isZone>::rebuildEntries()
{
    auto* container = sidebar ? sidebar->partGroupSidebar : nullptr;
    if (!container || !container->editor)
        return;
    rows.rebuildEntries(container->refresh.pgzStructure,
                        container->editor->data->model.copies.selectedPart);
}

template <typename T, bool isZone> void GroupZoneSidebarWidget<T, isZone>::scrollToLead()
{
    if (!sidebar)
        return;
    const auto top = rows.scrollToLead(sidebar->lead(), viewport->getViewPositionY(),
                                       viewport->getMaximumVisibleHeight(), rowHeight);
    // The row model gives no value when there is nothing to scroll to or no need for it, and then
    // the view stays where it is.
    if (top)
        viewport->setViewPosition(viewport->getViewPositionX(), std::max(*top, 0));
}

// Changes the row model first. If that reports false, there is neither a refresh nor a message.
// The sidebar and its container are used unchecked after that, so callers must have made sure of
// them.
template <typename T, bool isZone>
bool GroupZoneSidebarWidget<T, isZone>::setGroupCollapsed(const WireZoneAddress& group,
                                                          bool collapsed)
{
    if (!rows.setGroupCollapsed(group, collapsed))
        return false;
    auto* container = sidebar->partGroupSidebar;
    container->refresh.raise(PartGroupSidebarRefresh::collapseLevel);
    container->editor->data->sends.send(
        Id::SetGroupCollapsed, tao::json::value::array({group.part, group.group, collapsed}));
    return true;
}

// Searches the live row components, not the entries. Null therefore also comes back for an entry
// that is in the list but has no component bound to it at the moment.
template <typename T, bool isZone>
typename GroupZoneSidebarWidget<T, isZone>::rowComponent*
GroupZoneSidebarWidget<T, isZone>::rowShowing(const WireZoneAddress& address) const
{
    for (const auto& c : innards->rowComponents)
        if (auto* holder = dynamic_cast<rowTopComponent*>(c.get()); holder && holder->row)
            if (holder->row->isAssigned() && holder->row->entry().address == address)
                return holder->row.get();
    return nullptr;
}

// Returns true when the address is among the visible entries, whether or not scrolling was needed,
// and false when it is absent, for instance inside a collapsed group.
template <typename T, bool isZone>
bool GroupZoneSidebarWidget<T, isZone>::scrollRowIntoView(const WireZoneAddress& address)
{
    for (std::size_t i = 0; i < rows.visibleCount(); ++i)
        if (rows.visible(i).address == address)
        {
            const int top = static_cast<int>(i) * rowHeight;
            const int y = viewport->getViewPositionY();
            const int h = viewport->getMaximumVisibleHeight();
            // Scrolls only if some part of the row is cut off, and then centres it. With a row
            // height of 20 and a view height of 100, row 10 has its top at 200 and the view moves
            // to 200 - 40 = 160. The clamp to 0 serves the first rows, where centring would give a
            // negative position.
            if (top < y || top + rowHeight > y + h)
                viewport->setViewPosition(viewport->getViewPositionX(),
                                          std::max(top - (h - rowHeight) / 2, 0));
            return true;
        }
    return false;
}

// Reached by clicks that no row takes, such as those in the space below the rows.
template <typename T, bool isZone>
void GroupZoneSidebarWidget<T, isZone>::mouseDown(const juce::MouseEvent&)
{
    if (!sidebar || !sidebar->editor)
        return;
    sidebar->grabKeyboardFocus();
    sidebar->editor->data->sends.doSelectionAction({-1, -1, -1, true, true, false, true});
    sidebar->editor->look->repaintEditor();
}

// The viewport gets its bounds before the refresh, so that the rows are laid out against the new
// size.
template <typename T, bool isZone> void GroupZoneSidebarWidget<T, isZone>::resized()
{
    viewport->setBounds(getLocalBounds());
    refresh(true);
}

template <typename T, bool isZone>
GroupZoneSidebarWidget<T, isZone>::rowTopComponent::~rowTopComponent()
{
    addRow.reset();
    row.reset();
}

template <typename T, bool isZone>
void GroupZoneSidebarWidget<T, isZone>::rowTopComponent::resized()
{
    if (row)
        row->setBounds(getLocalBounds());
    if (addRow)
        addRow->setBounds(getLocalBounds());
}

// ---- The add row ----------------------------------------------------------------------------

template <typename T, bool isZone>
GroupZoneSidebarWidget<T, isZone>::rowAddComponent::rowAddComponent()
    : addButton(std::make_unique<nxa::jucegui::components::GlyphButton>(Glyph::PLUS))
{
    addButton->glyphInset = 3;
    addButton->tooltip = "Add a new group to the part";
    // The part is read at the time of the click, so the button follows the selected part without
    // being bound again.
    addButton->onClick = [w = juce::Component::SafePointer<rowAddComponent>(this)]()
    {
        if (w && w->sidebar && w->sidebar->editor)
            w->sidebar->editor->data->sends.send(
                Id::CreateGroupIn,
                static_cast<std::int32_t>(w->sidebar->editor->data->model.copies.selectedPart));
    };
    addAndMakeVisible(*addButton);
}

template <typename T, bool isZone>
void GroupZoneSidebarWidget<T, isZone>::rowAddComponent::paint(juce::Graphics& g)
{
    if (isDragOver && sidebar)
        g.fillAll(themeColour(sidebar->editor, ColorMap::generic_content_low).withAlpha(0.5f));
}

// Centres a square button with a margin of one pixel above and below. For a row of 200 by 20 the
// side is 18 and the left edge is 180 / 2 + 1 = 91.
template <typename T, bool isZone>
void GroupZoneSidebarWidget<T, isZone>::rowAddComponent::resized()
{
    const auto b = getLocalBounds();
    const int s = std::max(0, b.getHeight() - 2);
    addButton->setBounds(b.getX() + (b.getWidth() - b.getHeight()) / 2 + 1, b.getY() + 1, s, s);
}

// Accepts rows of this same list only. Rows of the other sidebar are of a different template
// instance and already fail the cast, and browser entries fail it too.
template <typename T, bool isZone>
bool GroupZoneSidebarWidget<T, isZone>::rowAddComponent::isInterestedInDragSource(
    const SourceDetails& d)
{
    auto* source = dynamic_cast<rowComponent*>(d.sourceComponent.get());
    return source && source->widget == widget;
}

template <typename T, bool isZone>
void GroupZoneSidebarWidget<T, isZone>::rowAddComponent::itemDragEnter(const SourceDetails&)
{
    isDragOver = true;
    repaint();
}

template <typename T, bool isZone>
void GroupZoneSidebarWidget<T, isZone>::rowAddComponent::itemDragExit(const SourceDetails&)
{
    isDragOver = false;
    repaint();
}

// Sends the dragged zones or groups with -1 as the target position, the same value an entry row
// sends for groups dropped after the last one. Command or Alt turns the move into a copy.
template <typename T, bool isZone>
void GroupZoneSidebarWidget<T, isZone>::rowAddComponent::itemDropped(const SourceDetails& d)
{
    isDragOver = false;
    repaint();
    auto* source = dynamic_cast<rowComponent*>(d.sourceComponent.get());
    if (!source || source->dragAddresses.empty() || !sidebar || !sidebar->editor)
        return;
    const auto m = dropModifiers();
    const bool copy = m.isCommandDown() || m.isAltDown();
    // One part can stand for the whole drag because startRowDrag has removed the addresses of
    // other parts. The list was checked above to be non-empty, which front() requires.
    const auto part = source->dragAddresses.front().part;
    auto& sends = sidebar->editor->data->sends;
    if (source->isZoneRow())
        sends.send(Id::MoveZonesTo, tao::json::value::array({addressesToJson(source->dragAddresses),
                                                             addressToJson({part, -1, -1}), copy}));
    else
    {
        auto groups = tao::json::value::array({});
        for (const auto& a : source->dragAddresses)
            groups.push_back(a.group);
        sends.send(Id::MoveGroupsTo,
                   tao::json::value::array({static_cast<std::int16_t>(part), groups, -1, copy}));
    }
}

// ---- A row ----------------------------------------------------------------------------------

template <typename T, bool isZone> GroupZoneSidebarWidget<T, isZone>::rowComponent::rowComponent()
{
}

// The shared editor keeps a plain pointer to this row as its listener and another inside onTab.
// Both must be withdrawn before the row goes, while the widget and its editor still exist.
template <typename T, bool isZone> GroupZoneSidebarWidget<T, isZone>::rowComponent::~rowComponent()
{
    if (widget && widget->renamingRow == this)
        stopRename(false);
}

// Must hold before entry() is called. The upper bound matters because the list can shrink, for
// example when a group collapses, while this row still has its former index.
template <typename T, bool isZone>
bool GroupZoneSidebarWidget<T, isZone>::rowComponent::isAssigned() const
{
    return widget && rowIndex >= 0 &&
           static_cast<std::size_t>(rowIndex) < widget->rows.visibleCount();
}

// Does no check of its own. The reference points into the row model, so do not keep it across a
// rebuild of the entries.
template <typename T, bool isZone>
const StructureEntry& GroupZoneSidebarWidget<T, isZone>::rowComponent::entry() const
{
    return widget->rows.visible(static_cast<std::size_t>(rowIndex));
}

template <typename T, bool isZone>
WireZoneAddress GroupZoneSidebarWidget<T, isZone>::rowComponent::address() const
{
    return isAssigned() ? entry().address : WireZoneAddress{};
}

// Meant for group rows, and callers test for that first. It looks at the entry that follows in the
// full list rather than in the visible one, so a collapsed group with hidden zones still counts as
// having zones.
template <typename T, bool isZone>
bool GroupZoneSidebarWidget<T, isZone>::rowComponent::groupHasZones() const
{
    if (!isAssigned())
        return false;
    const auto i = widget->rows.visibleRows[static_cast<std::size_t>(rowIndex)];
    const auto& entries = widget->rows.entries;
    return i + 1 < entries.size() && entries[i + 1].address.zone >= 0;
}

// Brings the mute and solo buttons in line with the entry the row shows now. They are made the
// first time the row shows a group, and hidden, not destroyed, when it is bound to a zone.
template <typename T, bool isZone>
void GroupZoneSidebarWidget<T, isZone>::rowComponent::refreshToggles()
{
    if (!isAssigned() || entry().address.zone >= 0)
    {
        // Both toggles are made together, so testing one is enough.
        if (muteToggle)
        {
            muteToggle->setVisible(false);
            soloToggle->setVisible(false);
        }
        return;
    }
    if (!muteToggle)
    {
        const auto make =
            [this](std::unique_ptr<BoolReference>& data, bool& value, const char* label, bool solo)
        {
            data = std::make_unique<BoolReference>(value);
            data->label = label;
            // The group is looked up when the button is pressed, not when it is made, since the
            // row may show another group by then.
            data->onChanged = [this, solo](bool v)
            {
                if (!isAssigned() || !sidebar || !sidebar->editor)
                    return;
                const auto a = entry().address;
                sidebar->editor->data->sends.send(
                    Id::MuteOrSoloGroup,
                    tao::json::value::array(
                        {a.part, a.group, solo, v,
                         muteOrSoloMode(modifierFlags(juce::ModifierKeys::currentModifiers))}));
            };
            auto toggle = std::make_unique<nxa::jucegui::components::ToggleButton>();
            toggle->label = label;
            toggle->attachDataSource(data.get());
            addAndMakeVisible(*toggle);
            return toggle;
        };
        muteToggle = make(muteData, isMuted, "M", false);
        soloToggle = make(soloData, isSoloed, "S", true);
        // The row already has its size, so the new buttons have to be placed now. resized() uses
        // both once the mute button exists, hence the call after the second one is made.
        resized();
    }
    const auto f = entry().features;
    muteData->setValueFromModel((f & groupMuted) != 0);
    soloData->setValueFromModel((f & groupSoloed) != 0);
    muteToggle->setVisible(true);
    soloToggle->setVisible(true);
    // While some group is soloed, the mute buttons of the groups are disabled; solo stays
    // available.
    muteToggle->setEnabled(!widget->rows.anyGroupSoloed);
    muteToggle->repaint();
    soloToggle->repaint();
}

template <typename T, bool isZone>
void GroupZoneSidebarWidget<T, isZone>::rowComponent::startRename()
{
    if (!isAssigned())
        return;
    // A rename under way in another row is dropped, not committed. This comes before the address
    // is set, because stopRename clears renamingAddress.
    if (widget->renamingRow && widget->renamingRow != this)
        widget->renamingRow->stopRename(false);
    widget->renamingAddress = address();
    holdRenameEditor(true);
}

// Takes the editor off this row but leaves renamingAddress and the text alone, so that the rename
// can go on in whichever row next shows that address. stopRename is the call that ends it.
template <typename T, bool isZone>
void GroupZoneSidebarWidget<T, isZone>::rowComponent::releaseRenameEditor()
{
    if (!widget || widget->renamingRow != this)
        return;
    auto& ed = *widget->renameEditor;
    // The listener goes before the editor leaves its parent, so the loss of focus this causes is
    // not reported to this row and cannot end the rename.
    ed.removeListener(this);
    ed.onTab = nullptr;
    widget->renamingRow = nullptr;
    if (ed.getParentComponent())
        ed.getParentComponent()->removeChildComponent(&ed);
}

// Moves the shared editor into this row. With fresh set it starts from the entry's name, fully
// selected; without it the typed text goes on. The row must be assigned.
template <typename T, bool isZone>
void GroupZoneSidebarWidget<T, isZone>::rowComponent::holdRenameEditor(bool fresh)
{
    auto& ed = *widget->renameEditor;
    if (widget->renamingRow && widget->renamingRow != this)
        widget->renamingRow->releaseRenameEditor();
    // Set before resized() below, which places the editor only in the row that renamingRow names.
    widget->renamingRow = this;
    ed.removeListener(this);
    ed.addListener(this);
    ed.onTab = [this](int d)
    {
        // Address and panel are copied to locals because commitRename clears onTab, which is this
        // very lambda with its captures. Only locals and the argument are used after that call.
        const auto a = address();
        auto* panel = sidebar;
        commitRename();
        if (panel && !panel->renameNextRow(a, d))
            panel->grabKeyboardFocus();
    };
    const bool zone = entry().address.zone >= 0;
    ed.setFont(themeFont(zone ? theme::ThemeApplier::interLightFor(11)
                              : theme::ThemeApplier::interRegularFor(11)));
    ed.applyFontToAllText(ed.getFont());
    if (fresh)
        ed.setText(juce::String::fromUTF8(entry().name.c_str()), true);
    // For a carried-over rename this must be off before focus is grabbed. Otherwise the text typed
    // so far would be selected and the next key would replace it.
    ed.setSelectAllWhenFocused(fresh);
    ed.setIndents(2, 1);
    addAndMakeVisible(ed);
    resized();
    ed.grabKeyboardFocus();
}

// Ends the rename without sending anything, and does nothing if another row holds the editor.
// commitRename uses it too, after it has read the text.
template <typename T, bool isZone>
void GroupZoneSidebarWidget<T, isZone>::rowComponent::stopRename(bool refocusPanel)
{
    if (!widget || widget->renamingRow != this)
        return;
    releaseRenameEditor();
    widget->renamingAddress.reset();
    widget->renameEditor->setVisible(false);
    if (refocusPanel && sidebar)
        sidebar->grabKeyboardFocus();
}

template <typename T, bool isZone>
void GroupZoneSidebarWidget<T, isZone>::rowComponent::commitRename()
{
    if (!widget || widget->renamingRow != this)
        return;
    // The text is read and the rename closed before anything is sent. An unchanged name sends no
    // message.
    const auto text = widget->renameEditor->getText().toStdString();
    stopRename(false);
    if (!isAssigned() || !sidebar || !sidebar->editor || text == entry().name)
        return;
    const auto a = entry().address;
    sidebar->editor->data->sends.send(a.zone >= 0 ? Id::RenameZone : Id::RenameGroup,
                                      tao::json::value::array({addressToJson(a), text}));
}

template <typename T, bool isZone>
void GroupZoneSidebarWidget<T, isZone>::rowComponent::textEditorReturnKeyPressed(juce::TextEditor&)
{
    auto* panel = sidebar;
    commitRename();
    if (panel)
        panel->grabKeyboardFocus();
}

// Escape discards the typed name and hands focus back to the panel.
template <typename T, bool isZone>
void GroupZoneSidebarWidget<T, isZone>::rowComponent::textEditorEscapeKeyPressed(juce::TextEditor&)
{
    stopRename(true);
}

template <typename T, bool isZone>
void GroupZoneSidebarWidget<T, isZone>::rowComponent::textEditorFocusLost(juce::TextEditor& ed)
{
    // The editor tells of a loss of focus by a posted message: after Tab has moved it to the
    // next row and focused it again, that late news must not end the next row's rename.
    if (ed.hasKeyboardFocus(true))
        return;
    // Leaving the editor by a click elsewhere discards the name, as Escape does. The panel does
    // not take focus, since something else has just received it.
    stopRename(false);
}

template <typename T, bool isZone>
void GroupZoneSidebarWidget<T, isZone>::rowComponent::showRowMenu()
{
    auto menu = std::make_unique<juce::PopupMenu>();
    // The menu is shown asynchronously and may outlive this row, so the rename action holds a safe
    // pointer and does nothing once the row is gone.
    const auto rename = [w = juce::Component::SafePointer<rowComponent>(this)]()
    {
        if (w)
            w->startRename();
    };
    auto* container = sidebar->partGroupSidebar;
    const auto owner = container->menuOwner(sidebar);
    const auto a = entry().address;
    if (a.zone >= 0)
        shared::populateZoneMenu(owner, *menu, a, entry().name, rename);
    else
        shared::populateGroupMenu(owner, *menu, a, entry().name, rename);
    menu->addSeparator();
    shared::populatePartRightMouseMenu(owner, *menu, a.part);
    // Tells the mouse-up that follows not to treat this press as a click on the row.
    menuShown = true;
    menu->showMenuAsync(sidebar->editor->menus->defaultPopupMenuOptions());
}

template <typename T, bool isZone>
void GroupZoneSidebarWidget<T, isZone>::rowComponent::mouseMove(const juce::MouseEvent& e)
{
    const bool over =
        isAssigned() && entry().address.zone < 0 && groupHasZones() && e.x < expanderWidth;
    if (over != isHoveringExpander)
    {
        isHoveringExpander = over;
        repaint();
    }
}

template <typename T, bool isZone>
void GroupZoneSidebarWidget<T, isZone>::rowComponent::mouseExit(const juce::MouseEvent&)
{
    if (isHoveringExpander)
    {
        isHoveringExpander = false;
        repaint();
    }
}

// Handles the menu and the expander at once but leaves the selection alone until mouseUp. A press
// on one of several selected rows can thus become a drag of them all.
template <typename T, bool isZone>
void GroupZoneSidebarWidget<T, isZone>::rowComponent::mouseDown(const juce::MouseEvent& e)
{
    menuShown = false;
    expanderClicked = false;
    if (!isAssigned() || !sidebar || !sidebar->editor)
        return;
    if (e.mods.isPopupMenu())
    {
        showRowMenu();
        return;
    }
    if (entry().address.zone < 0 && e.x < expanderWidth && groupHasZones())
    {
        // Passes the opposite of the present state: a clear collapsed bit gives true.
        widget->setGroupCollapsed(entry().address, (entry().features & groupCollapsed) == 0);
        expanderClicked = true;
    }
}

// A drag needs 3 pixels of movement, so a slightly unsteady click remains a click. dragStarted
// stays set until mouseUp, which keeps one press from starting a second drag.
template <typename T, bool isZone>
void GroupZoneSidebarWidget<T, isZone>::rowComponent::mouseDrag(const juce::MouseEvent& e)
{
    if (expanderClicked || menuShown || dragStarted || e.getDistanceFromDragStart() < 3)
        return;
    startRowDrag(e);
}

// Only a press that was not used by the expander, a drag or the menu gets to the selection. The
// flags are cleared here, so that the next press starts afresh.
template <typename T, bool isZone>
void GroupZoneSidebarWidget<T, isZone>::rowComponent::mouseUp(const juce::MouseEvent& e)
{
    if (expanderClicked)
    {
        expanderClicked = false;
        return;
    }
    if (dragStarted || menuShown)
    {
        dragStarted = false;
        menuShown = false;
        return;
    }
    if (!sidebar)
        return;
    sidebar->grabKeyboardFocus();
    const auto a = address();
    // Read before the click is processed, as that may change the selection.
    const bool wasSelected = widget && widget->selectedAddresses.count(a) > 0;
    sidebar->processRowClick(a, wasSelected, modifierFlags(e.mods));
}

template <typename T, bool isZone>
void GroupZoneSidebarWidget<T, isZone>::rowComponent::mouseDoubleClick(const juce::MouseEvent& e)
{
    if (expanderClicked || e.mods.isPopupMenu() || !isAssigned())
        return;
    // A zone can be renamed by a double click anywhere on its row. On a group the expander area is
    // left out, where two quick clicks mean closing and opening.
    if (entry().address.zone >= 0 || e.x >= expanderWidth)
        startRename();
}

// Decides what is dragged and leaves it in dragAddresses for the drop target. The whole selection
// goes along if this row belongs to it, at least two are selected and Shift is up; otherwise only
// this row goes.
template <typename T, bool isZone>
void GroupZoneSidebarWidget<T, isZone>::rowComponent::startRowDrag(const juce::MouseEvent& e)
{
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor(this);
    if (!container || !isAssigned() || !sidebar || !sidebar->editor)
        return;
    const auto& c = sidebar->editor->data->model.copies;
    const auto a = entry().address;
    dragAddresses.clear();
    const bool zone = a.zone >= 0;
    const auto& selected = zone ? c.selectedZones : c.selectedGroups;
    const bool inSelection = selected.count(a) > 0 || (zone && c.leadZoneAddress == a);
    isMultiDrag = inSelection && selected.size() >= 2 && !e.mods.isShiftDown();
    if (isMultiDrag)
        dragAddresses.assign(selected.begin(), selected.end());
    else
        dragAddresses.push_back(a);
    // A drop message for groups names a single part, so addresses from other parts are taken out.
    // Sorting then gives the targets the addresses in list order.
    std::erase_if(dragAddresses, [&a](const WireZoneAddress& x) { return x.part != a.part; });
    std::sort(dragAddresses.begin(), dragAddresses.end());
    // startDragging takes a snapshot of this component at once, by calling paint. The flag is set
    // just for that call, so the image can show a count while the row in the list keeps its name.
    isPaintingDragImage = true;
    container->startDragging(zone ? "ZoneRow" : "GroupRow", this);
    isPaintingDragImage = false;
    dragStarted = true;
}

// The result is 1 for a line above the row, 2 for a line below it and 3 for the row as a whole; 0
// is kept for no drag. Browser entries fail the cast and so always get 3.
template <typename T, bool isZone>
int GroupZoneSidebarWidget<T, isZone>::rowComponent::computeDropPosition(
    const SourceDetails& d) const
{
    auto* source = dynamic_cast<rowComponent*>(d.sourceComponent.get());
    if (!source || source->widget != widget || !isAssigned() || !source->isAssigned())
        return 3;
    const auto kind = source->isZoneRow() ? DragSourceKind::zoneRow : DragSourceKind::groupRow;
    return edit_screen::computeDropPosition(widget->rows, kind, static_cast<std::size_t>(rowIndex),
                                            d.localPosition.y, getHeight());
}

template <typename T, bool isZone>
bool GroupZoneSidebarWidget<T, isZone>::rowComponent::isInterestedInDragSource(
    const SourceDetails& d)
{
    if (!isAssigned())
        return false;
    if (auto* browserRow = browserSourceOf(d.sourceComponent.get()))
    {
        // Several browser entries load only into a group; one must be a sample.
        if (browserRow->coversSeveralSamples())
            return !isZoneRow();
        const auto record = shared::dropSourceOf(dragItemOf(*browserRow));
        return record && record->type == shared::SampleDropSource::SAMPLE;
    }
    auto* source = dynamic_cast<rowComponent*>(d.sourceComponent.get());
    return source && source->widget == widget;
}

template <typename T, bool isZone>
void GroupZoneSidebarWidget<T, isZone>::rowComponent::itemDragEnter(const SourceDetails& d)
{
    dropPosition = computeDropPosition(d);
    repaint();
}

template <typename T, bool isZone>
void GroupZoneSidebarWidget<T, isZone>::rowComponent::itemDragMove(const SourceDetails& d)
{
    // dropPosition is compared first, so the row repaints when the mark changes and not at every
    // mouse move.
    if (const auto p = computeDropPosition(d); p != dropPosition)
    {
        dropPosition = p;
        repaint();
    }
}

template <typename T, bool isZone>
void GroupZoneSidebarWidget<T, isZone>::rowComponent::itemDragExit(const SourceDetails&)
{
    dropPosition = 0;
    repaint();
}

// Takes browser entries and rows of this list. The position is worked out again from the drop
// point, because dropPosition is reset to clear the mark.
template <typename T, bool isZone>
void GroupZoneSidebarWidget<T, isZone>::rowComponent::itemDropped(const SourceDetails& d)
{
    const auto pos = computeDropPosition(d);
    dropPosition = 0;
    repaint();
    if (!isAssigned() || !sidebar || !sidebar->editor)
        return;
    if (auto* browserRow = browserSourceOf(d.sourceComponent.get()))
    {
        const auto a = entry().address;
        auto& sends = sidebar->editor->data->sends;
        // Browser entries go to the group of this row, also when dropped on a zone; the position
        // within the row plays no part.
        if (!isZoneRow() && browserRow->coversSeveralSamples())
            shared::loadBrowserSelectionIntoGroup(sends, coveredDragItems(*browserRow), a.part,
                                                  a.group);
        else if (const auto record = shared::dropSourceOf(dragItemOf(*browserRow)))
            shared::dropBrowserSampleOnGroup(sends, *record, a.part, a.group);
        return;
    }
    auto* source = dynamic_cast<rowComponent*>(d.sourceComponent.get());
    if (!source || source->widget != widget || source->dragAddresses.empty())
        return;
    const auto m = dropModifiers();
    const bool copy = m.isCommandDown() || m.isAltDown();
    const auto here = entry().address;
    auto& sends = sidebar->editor->data->sends;
    if (source->isZoneRow())
    {
        // Dropped on zone 4, the target index is 4 for the upper mark, 5 for the lower one and -1
        // for the row as a whole.
        const auto z = pos == 1 ? here.zone : pos == 2 ? here.zone + 1 : -1;
        sends.send(Id::MoveZonesTo,
                   tao::json::value::array({addressesToJson(source->dragAddresses),
                                            addressToJson({here.part, here.group, z}), copy}));
        return;
    }
    auto groups = tao::json::value::array({});
    for (const auto& a : source->dragAddresses)
        groups.push_back(a.group);
    // Any position other than 1 counts as after this group. With 3 groups, a drop below group 2
    // gives 3, which is not less than the count, so -1 is sent. The count uses the full entries,
    // so collapsed groups make no difference.
    const auto t = pos == 1 ? here.group : here.group + 1;
    const auto groupCount =
        std::count_if(widget->rows.entries.begin(), widget->rows.entries.end(),
                      [](const StructureEntry& e) { return e.address.zone < 0; });
    sends.send(Id::MoveGroupsTo, tao::json::value::array({static_cast<std::int16_t>(here.part),
                                                          groups, t < groupCount ? t : -1, copy}));
}

// x0 is where the insertion line begins: 0 for groups, 16 for zones, which leaves their left
// gutter free. Position 3 tints and frames the full row, whatever x0 is.
template <typename T, bool isZone>
void GroupZoneSidebarWidget<T, isZone>::rowComponent::paintDropHighlight(juce::Graphics& g, int x0)
{
    const auto c = themeColour(sidebar->editor, ColorMap::accent_1b);
    const int w = getWidth(), h = getHeight();
    g.setColour(c);
    if (dropPosition == 1)
        g.fillRect(x0, 0, w - x0, 2);
    else if (dropPosition == 2)
        g.fillRect(x0, h - 2, w - x0, 2);
    else if (dropPosition == 3)
    {
        g.fillAll(themeColour(sidebar->editor, ColorMap::accent_1b, 0.1f));
        g.setColour(c);
        g.drawRect(getLocalBounds(), 1);
    }
}

template <typename T, bool isZone>
void GroupZoneSidebarWidget<T, isZone>::rowComponent::paint(juce::Graphics& g)
{
    if (!isAssigned() || !sidebar || !sidebar->editor)
        return;
    const auto* ed = sidebar->editor;
    const auto& c = ed->data->model.copies;
    const auto& e = entry();
    const bool zone = e.address.zone >= 0;
    const bool selected = widget->selectedAddresses.count(e.address) > 0;
    const bool leadZone = zone && c.leadZoneAddress == e.address;
    const bool leadGroup = !zone && c.leadGroupAddress == e.address;
    const bool dragImage = isPaintingDragImage && isMultiDrag;
    const int W = getWidth(), H = getHeight();

    auto outline = themeColour(ed, ColorMap::accent_1b, 0.4f);
    auto text = themeColour(ed, ColorMap::generic_content_medium);
    auto glyphBase = themeColour(ed, ColorMap::generic_content_low);
    auto fill = themeColour(ed, isZone ? ColorMap::bg_2 : ColorMap::bg_3);
    // Later assignments win. In the zone list a lead or dragged zone overrides a selected one, and
    // group rows keep one look. In the group list the lead group comes before the other selected
    // groups.
    if constexpr (isZone)
    {
        if (!zone)
            fill = themeColour(ed, ColorMap::bg_3);
        if (zone && selected)
        {
            fill = themeColour(ed, ColorMap::accent_1b, 0.2f);
            text = themeColour(ed, ColorMap::generic_content_high);
        }
        if (zone && (leadZone || dragImage))
        {
            fill = themeColour(ed, ColorMap::accent_1b, 0.3f);
            text = themeColour(ed, ColorMap::generic_content_highest);
        }
        if (!zone)
            text = themeColour(ed, ColorMap::generic_content_high);
    }
    else
    {
        if (leadGroup)
        {
            fill = themeColour(ed, ColorMap::accent_1b, 0.4f);
            text = themeColour(ed, ColorMap::generic_content_highest);
            glyphBase = themeColour(ed, ColorMap::accent_1a);
        }
        else if (!zone && selected)
        {
            fill = themeColour(ed, ColorMap::accent_1b, 0.2f);
            glyphBase = themeColour(ed, ColorMap::accent_1b);
        }
    }

    if (!zone)
    {
        g.setFont(themeFont(theme::ThemeApplier::interRegularFor(11)));
        g.fillAll(fill);
        g.setColour(outline);
        g.drawHorizontalLine(H - 1, 0.f, static_cast<float>(W));
        const bool hasZones = groupHasZones();
        // Minus marks a group without zones, which has nothing to open; right means collapsed and
        // down means open.
        const auto glyph = !hasZones                       ? Glyph::MINUS
                           : (e.features & groupCollapsed) ? Glyph::RIGHT
                                                           : Glyph::DOWN;
        auto glyphColour = glyphBase;
        if (leadGroup)
            glyphColour = themeColour(ed, ColorMap::generic_content_highest);
        else if (c.selectedGroups.count(e.address))
            glyphColour = themeColour(ed, ColorMap::generic_content_high);
        if (hasZones && isHoveringExpander)
            glyphColour = themeColour(ed, ColorMap::generic_content_high);
        Glyph::paintGlyph(g, {2, 2, std::max(expanderWidth, 4) - 4, std::max(H - 4, 0)}, glyph,
                          glyphColour);
        // Width left for the label after the 16 pixels of the expander and the two buttons. For W
        // = 200 and H = 20 it is 184 - 40 + 4 = 148, so the label area ends at 164, one pixel
        // before the solo button.
        int w = std::max(0, std::max(0, W - 16) - 2 * H + 4);
        const int s = std::max(H, 1) - 1;
        // Cuts a square off the right end of the label area for each glyph, so the order of the
        // calls places them from right to left. In the example above w goes from 148 to 129 and
        // then 110, and the label, drawn last, gets the rest. When no width is left, the glyph
        // shrinks to nothing.
        const auto statusGlyph = [&](Glyph::GlyphType type, juce::Colour colour)
        {
            const int q = std::min(w, s);
            w -= q;
            Glyph::paintGlyph(g, {16 + w + 1, 1, std::max(q, 2) - 2, std::max(H, 3) - 3}, type,
                              colour);
        };
        if (groupSounds(*ed, e.address))
            statusGlyph(Glyph::SPEAKER, text);
        if (e.features & 32)
            statusGlyph(Glyph::KEYBOARD,
                        themeColour(ed, (e.features & 16) ? ColorMap::generic_content_low
                                                          : ColorMap::accent_1b));
        if (e.features & 64)
            statusGlyph(Glyph::LINK, themeColour(ed, ColorMap::accent_1b));
        g.setColour(text);
        const auto label =
            dragImage ? std::to_string(dragAddresses.size()) + " Selected Groups" : e.name;
        g.drawText(juce::String::fromUTF8(label.c_str()), 16, 0, w, s,
                   juce::Justification::centredLeft, true);
        paintDropHighlight(g, 0);
        return;
    }

    g.setFont(themeFont(leadZone ? theme::ThemeApplier::interBoldFor(11)
                                 : theme::ThemeApplier::interLightFor(11)));
    g.setColour(fill);
    g.fillRect(textIndent, 0, std::max(0, W - 16), H);
    g.setColour(outline);
    g.drawVerticalLine(16, 0.f, static_cast<float>(H));
    g.drawHorizontalLine(H - 1, 16.f, static_cast<float>(W));
    g.setColour((e.features & zoneMissingSamples) ? themeColour(ed, ColorMap::warning_1a) : text);
    if (dragImage)
    {
        g.drawText(juce::String(std::to_string(dragAddresses.size()) + " Selected Zones"), 18, 0, W,
                   H, juce::Justification::centredLeft, true);
        // The drag image stops here, without the speaker glyph or a drop mark.
        return;
    }
    g.drawText(juce::String::fromUTF8(e.name.c_str()), 18, 0, W, H - 1,
               juce::Justification::centredLeft, true);
    // The speaker sits in the gutter left of the name, so it takes no room from the text.
    if (zoneSounds(*ed, e.address))
        Glyph::paintGlyph(g, {2, 2, std::max(textIndent, 4) - 4, std::max(H - 4, 0)},
                          Glyph::SPEAKER, text);
    paintDropHighlight(g, 16);
}

// Also called directly after the editor or the toggles are added, so it must cope with either
// being absent.
template <typename T, bool isZone> void GroupZoneSidebarWidget<T, isZone>::rowComponent::resized()
{
    const int W = getWidth(), H = getHeight();
    if (widget && widget->renamingRow == this)
        widget->renameEditor->setBounds(textIndent, 0, std::max(0, W - textIndent), H);
    if (muteToggle)
    {
        // Mute is at the right edge with solo to its left. For W = 200 and H = 20, mute covers 183
        // to 199 and solo 165 to 181. The clamps keep sizes from going negative in a very low row.
        muteToggle->setBounds(W - H + 3, 1, std::max(H - 4, 0), std::max(H - 2, 0));
        soloToggle->setBounds(W - 2 * H + 5, 1, std::max(H - 4, 0), std::max(H - 2, 0));
    }
}

// The member definitions are in this source file, so other files can link only against the
// instances named here. A further kind of sidebar needs its own line.
template struct GroupZoneSidebarWidget<ZoneSidebar, true>;
template struct GroupZoneSidebarWidget<GroupSidebar, false>;
} // namespace klvn::ui::app::edit_screen
