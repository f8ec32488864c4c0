#include "PartGroupSidebar.h"

#include <algorithm>
#include <utility>

#include <tao/json.hpp>

#include "infrastructure/DefaultsProvider.h"
#include "infrastructure/PathText.h"
#include "protocol/ClientToEngineMessageId.h"
#include "utils/Logging.h"

#include "EditScreen.h"
#include "HeaderRegion.h"
#include "ThemeApplier.h"
#include "nxa/jucegui/components/GlyphPainter.h"
#include "nxa/jucegui/style/StyledComponent.h"

namespace klvn::ui::app::edit_screen
{
namespace
{
using Id = messaging::client::ClientToEngineMessageId;
using theme::ColorMap;
using Glyph = nxa::jucegui::components::GlyphPainter;

juce::Colour themeColour(const KLVNEditor* editor, std::uint32_t id, float alpha = 1.f)
{
    if (!editor || !editor->themeApplier)
        return juce::Colours::transparentBlack;
    return nxa::jucegui::style::toJuceColour(editor->themeApplier->colorMap().get(id, alpha));
}

juce::Font themeFont(const nxa::jucegui::style::Font& f)
{
    return nxa::jucegui::style::toJuceFont(f);
}

std::int32_t modifierFlags(const juce::ModifierKeys& m)
{
    return (m.isShiftDown() ? shiftModifier : 0) | (m.isCommandDown() ? ctrlModifier : 0) |
           (m.isAltDown() ? altModifier : 0) | (m.isPopupMenu() ? rightButtonModifier : 0);
}

bool partActive(const EngineCopies& c, std::size_t part)
{
    const auto& v = c.partConfigurations[part].value;
    const auto* a = v.is_object() ? v.find("a") : nullptr;
    return a && a->is_boolean() && a->get_boolean();
}

template <typename Widget> Widget* widgetOfSource(juce::Component* source)
{
    return source ? source->findParentComponentOfClass<Widget>() : nullptr;
}
} // namespace

// ---- The list widget --------------------------------------------------------------------------

template <typename T, bool isZone>
bool GroupZoneSidebarWidget<T, isZone>::RenameEditor::keyPressed(const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::tabKey && onTab)
    {
        onTab(key.getModifiers().isShiftDown() ? -1 : 1);
        return true;
    }
    return juce::TextEditor::keyPressed(key);
}

template <typename T, bool isZone>
GroupZoneSidebarWidget<T, isZone>::GroupZoneSidebarWidget(T* s)
    : sidebar(s), renameEditor(std::make_unique<RenameEditor>())
{
    rebuildEntries();
    setSelectionMode(MULTI_SELECTION);
    virtualRows = true;
    virtualMargin = marginRows;
    getRowCount = [this]() { return static_cast<std::uint32_t>(rows.visibleCount() + 1); };
    getRowHeight = []() { return static_cast<std::uint32_t>(rowHeight); };
    makeRowComponent = []() -> std::unique_ptr<juce::Component>
    { return std::make_unique<rowTopComponent>(); };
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
                if (holder->row.get() == renamingRow)
                    renamingRow = nullptr;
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
            if (renamingRow == &row && row.rowIndex != static_cast<int>(index))
                row.stopRename(false);
            row.rowIndex = static_cast<int>(index);
            row.widget = this;
            row.sidebar = sidebar;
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

template <typename T, bool isZone> void GroupZoneSidebarWidget<T, isZone>::rebuildEntries()
{
    auto* container = sidebar ? sidebar->partGroupSidebar : nullptr;
    if (!container || !container->editor)
        return;
    rows.rebuildEntries(container->refresh.pgzStructure,
                        container->editor->model.copies.selectedPart);
}

template <typename T, bool isZone> void GroupZoneSidebarWidget<T, isZone>::scrollToLead()
{
    if (!sidebar)
        return;
    const auto top = rows.scrollToLead(sidebar->lead(), viewport->getViewPositionY(),
                                       viewport->getMaximumVisibleHeight(), rowHeight);
    if (top)
        viewport->setViewPosition(viewport->getViewPositionX(), std::max(*top, 0));
}

template <typename T, bool isZone>
bool GroupZoneSidebarWidget<T, isZone>::setGroupCollapsed(const WireZoneAddress& group,
                                                          bool collapsed)
{
    if (!rows.setGroupCollapsed(group, collapsed))
        return false;
    auto* container = sidebar->partGroupSidebar;
    container->refresh.raise(PartGroupSidebarRefresh::collapseLevel);
    container->editor->sends.send(Id::SetGroupCollapsed,
                                  tao::json::value::array({group.part, group.group, collapsed}));
    return true;
}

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

template <typename T, bool isZone>
bool GroupZoneSidebarWidget<T, isZone>::scrollRowIntoView(const WireZoneAddress& address)
{
    for (std::size_t i = 0; i < rows.visibleCount(); ++i)
        if (rows.visible(i).address == address)
        {
            const int top = static_cast<int>(i) * rowHeight;
            const int y = viewport->getViewPositionY();
            const int h = viewport->getMaximumVisibleHeight();
            if (top < y || top + rowHeight > y + h)
                viewport->setViewPosition(viewport->getViewPositionX(),
                                          std::max(top - (h - rowHeight) / 2, 0));
            return true;
        }
    return false;
}

template <typename T, bool isZone>
void GroupZoneSidebarWidget<T, isZone>::mouseDown(const juce::MouseEvent&)
{
    if (!sidebar || !sidebar->editor)
        return;
    sidebar->grabKeyboardFocus();
    sidebar->editor->sends.doSelectionAction({-1, -1, -1, true, true, false, true});
    sidebar->editor->repaint();
}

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
    addButton->onClick = [w = juce::Component::SafePointer<rowAddComponent>(this)]()
    {
        if (w && w->sidebar && w->sidebar->editor)
            w->sidebar->editor->sends.send(
                Id::CreateGroupIn,
                static_cast<std::int32_t>(w->sidebar->editor->model.copies.selectedPart));
    };
    addAndMakeVisible(*addButton);
}

template <typename T, bool isZone>
void GroupZoneSidebarWidget<T, isZone>::rowAddComponent::paint(juce::Graphics& g)
{
    if (isDragOver && sidebar)
        g.fillAll(themeColour(sidebar->editor, ColorMap::generic_content_low).withAlpha(0.5f));
}

template <typename T, bool isZone>
void GroupZoneSidebarWidget<T, isZone>::rowAddComponent::resized()
{
    const auto b = getLocalBounds();
    const int s = std::max(0, b.getHeight() - 2);
    addButton->setBounds(b.getX() + (b.getWidth() - b.getHeight()) / 2 + 1, b.getY() + 1, s, s);
}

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

template <typename T, bool isZone>
void GroupZoneSidebarWidget<T, isZone>::rowAddComponent::itemDropped(const SourceDetails& d)
{
    isDragOver = false;
    repaint();
    auto* source = dynamic_cast<rowComponent*>(d.sourceComponent.get());
    if (!source || source->dragAddresses.empty() || !sidebar || !sidebar->editor)
        return;
    const auto m = juce::ModifierKeys::getCurrentModifiersRealtime();
    const bool copy = m.isCommandDown() || m.isAltDown();
    const auto part = source->dragAddresses.front().part;
    auto& sends = sidebar->editor->sends;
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

template <typename T, bool isZone> GroupZoneSidebarWidget<T, isZone>::rowComponent::~rowComponent()
{
    if (widget && widget->renamingRow == this)
        stopRename(false);
}

template <typename T, bool isZone>
bool GroupZoneSidebarWidget<T, isZone>::rowComponent::isAssigned() const
{
    return widget && rowIndex >= 0 &&
           static_cast<std::size_t>(rowIndex) < widget->rows.visibleCount();
}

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

template <typename T, bool isZone>
bool GroupZoneSidebarWidget<T, isZone>::rowComponent::groupHasZones() const
{
    if (!isAssigned())
        return false;
    const auto i = widget->rows.visibleRows[static_cast<std::size_t>(rowIndex)];
    const auto& entries = widget->rows.entries;
    return i + 1 < entries.size() && entries[i + 1].address.zone >= 0;
}

template <typename T, bool isZone>
void GroupZoneSidebarWidget<T, isZone>::rowComponent::refreshToggles()
{
    if (!isAssigned() || entry().address.zone >= 0)
    {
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
            data->onChanged = [this, solo](bool v)
            {
                if (!isAssigned() || !sidebar || !sidebar->editor)
                    return;
                const auto a = entry().address;
                sidebar->editor->sends.send(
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
        resized();
    }
    const auto f = entry().features;
    muteData->setValueFromModel((f & groupMuted) != 0);
    soloData->setValueFromModel((f & groupSoloed) != 0);
    muteToggle->setVisible(true);
    soloToggle->setVisible(true);
    muteToggle->setEnabled(!widget->rows.anyGroupSoloed);
    muteToggle->repaint();
    soloToggle->repaint();
}

template <typename T, bool isZone>
void GroupZoneSidebarWidget<T, isZone>::rowComponent::startRename()
{
    if (!isAssigned())
        return;
    auto& ed = *widget->renameEditor;
    if (widget->renamingRow && widget->renamingRow != this)
        widget->renamingRow->stopRename(false);
    widget->renamingRow = this;
    ed.removeListener(this);
    ed.addListener(this);
    ed.onTab = [this](int d)
    {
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
    ed.setText(juce::String::fromUTF8(entry().name.c_str()), true);
    ed.setSelectAllWhenFocused(true);
    ed.setIndents(2, 1);
    addAndMakeVisible(ed);
    resized();
    ed.grabKeyboardFocus();
}

template <typename T, bool isZone>
void GroupZoneSidebarWidget<T, isZone>::rowComponent::stopRename(bool refocusPanel)
{
    if (!widget || widget->renamingRow != this)
        return;
    auto& ed = *widget->renameEditor;
    ed.removeListener(this);
    ed.onTab = nullptr;
    widget->renamingRow = nullptr;
    ed.setVisible(false);
    if (ed.getParentComponent())
        ed.getParentComponent()->removeChildComponent(&ed);
    if (refocusPanel && sidebar)
        sidebar->grabKeyboardFocus();
}

template <typename T, bool isZone>
void GroupZoneSidebarWidget<T, isZone>::rowComponent::commitRename()
{
    if (!widget || widget->renamingRow != this)
        return;
    const auto text = widget->renameEditor->getText().toStdString();
    stopRename(false);
    if (!isAssigned() || !sidebar || !sidebar->editor || text == entry().name)
        return;
    const auto a = entry().address;
    sidebar->editor->sends.send(a.zone >= 0 ? Id::RenameZone : Id::RenameGroup,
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

template <typename T, bool isZone>
void GroupZoneSidebarWidget<T, isZone>::rowComponent::textEditorEscapeKeyPressed(juce::TextEditor&)
{
    stopRename(true);
}

template <typename T, bool isZone>
void GroupZoneSidebarWidget<T, isZone>::rowComponent::textEditorFocusLost(juce::TextEditor&)
{
    stopRename(false);
}

template <typename T, bool isZone>
void GroupZoneSidebarWidget<T, isZone>::rowComponent::showRowMenu()
{
    auto menu = std::make_unique<juce::PopupMenu>();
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
    menuShown = true;
    menu->showMenuAsync(sidebar->editor->defaultPopupMenuOptions());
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
        widget->setGroupCollapsed(entry().address, (entry().features & groupCollapsed) == 0);
        expanderClicked = true;
    }
}

template <typename T, bool isZone>
void GroupZoneSidebarWidget<T, isZone>::rowComponent::mouseDrag(const juce::MouseEvent& e)
{
    if (expanderClicked || menuShown || dragStarted || e.getDistanceFromDragStart() < 3)
        return;
    startRowDrag(e);
}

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
    const bool wasSelected = widget && widget->selectedAddresses.count(a) > 0;
    sidebar->processRowClick(a, wasSelected, modifierFlags(e.mods));
}

template <typename T, bool isZone>
void GroupZoneSidebarWidget<T, isZone>::rowComponent::mouseDoubleClick(const juce::MouseEvent& e)
{
    if (expanderClicked || e.mods.isPopupMenu() || !isAssigned())
        return;
    if (entry().address.zone >= 0 || e.x >= expanderWidth)
        startRename();
}

template <typename T, bool isZone>
void GroupZoneSidebarWidget<T, isZone>::rowComponent::startRowDrag(const juce::MouseEvent& e)
{
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor(this);
    if (!container || !isAssigned() || !sidebar || !sidebar->editor)
        return;
    const auto& c = sidebar->editor->model.copies;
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
    std::erase_if(dragAddresses, [&a](const WireZoneAddress& x) { return x.part != a.part; });
    std::sort(dragAddresses.begin(), dragAddresses.end());
    isPaintingDragImage = true;
    container->startDragging(zone ? "ZoneRow" : "GroupRow", this);
    isPaintingDragImage = false;
    dragStarted = true;
}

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
    auto* source = dynamic_cast<rowComponent*>(d.sourceComponent.get());
    return isAssigned() && source && source->widget == widget;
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

template <typename T, bool isZone>
void GroupZoneSidebarWidget<T, isZone>::rowComponent::itemDropped(const SourceDetails& d)
{
    const auto pos = computeDropPosition(d);
    dropPosition = 0;
    repaint();
    auto* source = dynamic_cast<rowComponent*>(d.sourceComponent.get());
    if (!source || source->widget != widget || source->dragAddresses.empty() || !isAssigned() ||
        !sidebar || !sidebar->editor)
        return;
    const auto m = juce::ModifierKeys::getCurrentModifiersRealtime();
    const bool copy = m.isCommandDown() || m.isAltDown();
    const auto here = entry().address;
    auto& sends = sidebar->editor->sends;
    if (source->isZoneRow())
    {
        const auto z = pos == 1 ? here.zone : pos == 2 ? here.zone + 1 : -1;
        sends.send(Id::MoveZonesTo,
                   tao::json::value::array({addressesToJson(source->dragAddresses),
                                            addressToJson({here.part, here.group, z}), copy}));
        return;
    }
    auto groups = tao::json::value::array({});
    for (const auto& a : source->dragAddresses)
        groups.push_back(a.group);
    const auto t = pos == 1 ? here.group : here.group + 1;
    const auto groupCount =
        std::count_if(widget->rows.entries.begin(), widget->rows.entries.end(),
                      [](const StructureEntry& e) { return e.address.zone < 0; });
    sends.send(Id::MoveGroupsTo, tao::json::value::array({static_cast<std::int16_t>(here.part),
                                                          groups, t < groupCount ? t : -1, copy}));
}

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
    const auto& c = ed->model.copies;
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
        int w = std::max(0, std::max(0, W - 16) - 2 * H + 4);
        const int s = std::max(H, 1) - 1;
        const auto statusGlyph = [&](Glyph::GlyphType type, juce::Colour colour)
        {
            const int q = std::min(w, s);
            w -= q;
            Glyph::paintGlyph(g, {16 + w + 1, 1, std::max(q, 2) - 2, std::max(H, 3) - 3}, type,
                              colour);
        };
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
        return;
    }
    g.drawText(juce::String::fromUTF8(e.name.c_str()), 18, 0, W, H - 1,
               juce::Justification::centredLeft, true);
    paintDropHighlight(g, 16);
}

template <typename T, bool isZone> void GroupZoneSidebarWidget<T, isZone>::rowComponent::resized()
{
    const int W = getWidth(), H = getHeight();
    if (widget && widget->renamingRow == this)
        widget->renameEditor->setBounds(textIndent, 0, std::max(0, W - textIndent), H);
    if (muteToggle)
    {
        muteToggle->setBounds(W - H + 3, 1, std::max(H - 4, 0), std::max(H - 2, 0));
        soloToggle->setBounds(W - 2 * H + 5, 1, std::max(H - 4, 0), std::max(H - 2, 0));
    }
}

// ---- The list panels --------------------------------------------------------------------------

template <typename T, bool isZone>
GroupZoneSidebarBase<T, isZone>::GroupZoneSidebarBase(PartGroupSidebar* c)
    : HasEditor(c->editor), partGroupSidebar(c)
{
    setWantsKeyboardFocus(true);
}

template <typename T, bool isZone> GroupZoneSidebarBase<T, isZone>::~GroupZoneSidebarBase()
{
    partSelector.reset();
    listWidget.reset();
}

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
        if (const auto p = partForJog(w->editor->model.copies, step))
            w->editor->sends.send(Id::SelectPart, *p);
    };
    setPartLabel(0);
    addAndMakeVisible(*partSelector);
}

template <typename T, bool isZone>
juce::PopupMenu GroupZoneSidebarBase<T, isZone>::partSelectorMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader("Part");
    menu.addSeparator();
    const auto& c = editor->model.copies;
    for (std::size_t p = 0; p < numParts; ++p)
        if (partActive(c, p))
            menu.addItem(partLabelFor(c, static_cast<std::int32_t>(p)), true,
                         static_cast<std::size_t>(c.selectedPart) == p,
                         [w = juce::Component::SafePointer<GroupZoneSidebarBase>(this), p]()
                         {
                             if (w && w->editor)
                                 w->editor->sends.send(Id::SelectPart,
                                                       static_cast<std::int16_t>(p));
                         });
    return menu;
}

template <typename T, bool isZone> void GroupZoneSidebarBase<T, isZone>::showPartSelectorMenu()
{
    partSelectorMenu().showMenuAsync(editor->defaultPopupMenuOptions());
}

template <typename T, bool isZone>
void GroupZoneSidebarBase<T, isZone>::setPartLabel(std::int32_t part)
{
    if (partSelector && editor)
        partSelector->setLabel(partLabelFor(editor->model.copies, part));
}

template <typename T, bool isZone>
std::optional<WireZoneAddress> GroupZoneSidebarBase<T, isZone>::lead() const
{
    if (!editor)
        return std::nullopt;
    const auto& c = editor->model.copies;
    const auto& l = isZone ? c.leadZoneAddress : c.leadGroupAddress;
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
        if (const auto l = lead())
            return listWidget->setGroupCollapsed({l->part, l->group, -1},
                                                 command == KeyCommands::collapse);
        return false;
    case KeyCommands::rename:
        if (const auto l = lead())
            return beginRenameOf(*l);
        return false;
    default:
        return editor->editScreen && editor->editScreen->doSelectionKeyCommand(command, isZone);
    }
}

template <typename T, bool isZone>
bool GroupZoneSidebarBase<T, isZone>::moveSelection(int direction)
{
    std::optional<SelectionAction> action;
    if constexpr (isZone)
        action =
            static_cast<T*>(this)->selection.moveSelection(listWidget->rows, lead(), direction);
    else
        action = edit_screen::moveSelection(listWidget->rows, lead(), direction, false);
    if (!action)
        return false;
    editor->sends.doSelectionAction(*action);
    editor->repaint();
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
void GroupZoneSidebarBase<T, isZone>::filesDropped(const juce::StringArray& files, int, int y)
{
    if (files.isEmpty() || !editor)
        return;
    std::optional<WireZoneAddress> target;
    const auto& vp = *listWidget->viewport;
    const int offset = y - listWidget->getY() - vp.getY() + vp.getViewPositionY();
    if (offset >= 0)
        if (const auto row = static_cast<std::size_t>(offset / Widget::rowHeight);
            row < listWidget->rows.visibleCount())
            target = listWidget->rows.visible(row).address;
    auto entries = tao::json::value::array({});
    for (const auto& f : files)
    {
        const auto path = infrastructure::pathFromUtf8Text(f.toStdString());
        const shared::SampleDropSource d(path);
        if (d.type != shared::SampleDropSource::SAMPLE)
            continue;
        entries.push_back(tao::json::value::array(
            {d.path, 60, target ? 0 : 48, target ? 127 : 72, 0, 127, true}));
    }
    if (entries.get_array().empty())
        return;
    editor->sends.send(Id::LoadSamplesIntoPartAndGroup,
                       tao::json::value::array(
                           {entries, target ? target->part : -1, target ? target->group : -1}));
}

template struct GroupZoneSidebarWidget<ZoneSidebar, true>;
template struct GroupZoneSidebarWidget<GroupSidebar, false>;
template struct GroupZoneSidebarBase<ZoneSidebar, true>;
template struct GroupZoneSidebarBase<GroupSidebar, false>;

// ---- The zone list ------------------------------------------------------------------------------

void ZoneSidebar::resized()
{
    const auto b = getLocalBounds();
    partSelector->setBounds(b.getX(), b.getY(), b.getWidth(), 22);
    listWidget->setBounds(b.getX(), b.getY() + 24, b.getWidth(), std::max(0, b.getHeight() - 24));
}

void ZoneSidebar::onSelectionChanged()
{
    const auto& c = editor->model.copies;
    listWidget->selectedAddresses = c.selectedZones;
    selection.onSelectionChanged(c.leadZoneAddress);
}

void ZoneSidebar::processRowClick(const WireZoneAddress& address, bool wasSelected,
                                  std::int32_t modifiers)
{
    const auto result =
        selection.processRowClick(listWidget->rows, address, wasSelected, modifiers);
    if (result.inconsistent)
    {
        KLVN_LOG_WARNING(inconsistentRowMessage(address));
        return;
    }
    if (result.actions.empty())
        return;
    if (result.multi)
        editor->sends.doMultiSelectionAction(result.actions);
    else
        editor->sends.doSelectionAction(result.actions.front());
    editor->repaint();
}

bool ZoneSidebar::renameNextRow(const WireZoneAddress& address, int direction)
{
    const auto action = selection.renameNextRow(listWidget->rows, address, direction);
    if (!action)
        return false;
    editor->sends.doSelectionAction(*action);
    return beginRenameOf({action->part, action->group, action->zone});
}

// ---- The group list -----------------------------------------------------------------------------

GroupSidebar::GroupSidebar(PartGroupSidebar* c) : GroupZoneSidebarBase(c)
{
    groupSettingsCard = std::make_unique<juce::Component>("GROUP SETTINGS");
    addAndMakeVisible(*groupSettingsCard);
    groupTriggersCard = std::make_unique<juce::Component>("TRIGGER CONDITIONS");
    addAndMakeVisible(*groupTriggersCard);
    for (auto* d : {&settingsDivider, &triggersDivider})
    {
        *d = std::make_unique<nxa::jucegui::components::NamedPanelDivider>(true);
        (*d)->hasCentreGap = false;
        addAndMakeVisible(**d);
    }
}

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
    const int L = std::max(0, std::max(0, b.getHeight() - 24) - T - 162);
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
    const auto& groups = editor->model.copies.selectedGroups;
    listWidget->selectedAddresses = groups;
    groupSettingsCard->setVisible(!groups.empty());
    groupTriggersCard->setVisible(!groups.empty());
}

void GroupSidebar::processRowClick(const WireZoneAddress& address, bool wasSelected,
                                   std::int32_t modifiers)
{
    if (address.zone >= 0 || address.group < 0)
        return;
    const bool ctrl = (modifiers & ctrlModifier) != 0;
    auto& sends = editor->sends;
    if (selectionAnchor.part == address.part && selectionAnchor.group >= 0 &&
        (modifiers & shiftModifier) && selectionAnchor != address)
    {
        const auto range = addressesBetween(listWidget->rows, selectionAnchor, address, false);
        if (!range.empty())
        {
            const auto& a = selectionAnchor;
            sends.doSelectionAction({a.part, a.group, a.zone, true, !ctrl, true, false});
            for (const auto& g : range)
                if (g != a)
                    sends.doSelectionAction({g.part, g.group, g.zone, true, false, false, false});
            editor->repaint();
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
    editor->repaint();
}

bool GroupSidebar::renameNextRow(const WireZoneAddress& address, int direction)
{
    const auto action = edit_screen::renameNextRow(listWidget->rows, address, direction, false);
    if (!action)
    {
        repaint();
        return false;
    }
    editor->sends.doSelectionAction(*action);
    return beginRenameOf({action->part, action->group, action->zone});
}

// ---- Part cards and the part list -------------------------------------------------------------

PartSidebarCard::PartSidebarCard(int p, KLVNEditor* e) : HasEditor(e), part(p)
{
    setWantsKeyboardFocus(true);
}

void PartSidebarCard::resetFromEditorCache()
{
    const auto& c = editor->model.copies;
    const auto& names = c.partNames[static_cast<std::size_t>(part)].value;
    const auto* nm = names.is_object() ? names.find("nm") : nullptr;
    nameShown = nm && nm->is_string() ? nm->get_string() : std::string{};
    if (c.omniFlavor == 1)
        channelShown = "MPE";
    else if (c.omniFlavor == 2)
        channelShown = "Ch/Oct";
    else
    {
        const auto& v = c.partConfigurations[static_cast<std::size_t>(part)].value;
        const auto* ch = v.is_object() ? v.find("c") : nullptr;
        const auto channel = ch && ch->is_number() ? ch->as<std::int32_t>() : -1;
        channelShown = channel < 0 ? "Omni" : "CH " + std::to_string(channel + 1);
    }
    repaint();
}

void PartSidebarCard::setMidiChannel(std::int32_t channel)
{
    auto& c = editor->model.copies;
    auto& v = c.partConfigurations[static_cast<std::size_t>(part)].value;
    if (!v.is_object())
        v = tao::json::empty_object;
    v["c"] = static_cast<std::int16_t>(channel);
    resetFromEditorCache();
    editor->sends.updatePartFullConfig(c, static_cast<std::int16_t>(part));
}

void PartSidebarCard::setDropHint(int mode, const std::string& text, bool upper)
{
    dropHintMode = mode;
    dropHintText = text;
    dropHintUpper = upper;
    repaint();
}

void PartSidebarCard::clearDropHint()
{
    if (dropHintMode != 0)
    {
        dropHintMode = 0;
        repaint();
    }
}

juce::PopupMenu PartSidebarCard::partMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader("Part " + std::to_string(part + 1));
    menu.addSeparator();
    shared::populatePartIOMenu({this, editor, nullptr}, menu, part, true);
    return menu;
}

void PartSidebarCard::mouseDown(const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        partMenu().showMenuAsync(editor->defaultPopupMenuOptions());
        return;
    }
    grabKeyboardFocus();
    editor->sends.send(Id::SelectPart, static_cast<std::int16_t>(part));
}

void PartSidebarCard::paint(juce::Graphics& g)
{
    const auto& c = editor->model.copies;
    const bool selected = c.selectedPart == part;
    g.setColour(themeColour(editor, ColorMap::accent_1a, selected ? 1.f : 0.3f));
    g.drawRoundedRectangle(getLocalBounds().reduced(1).toFloat(), 2.f, 1.f);
    if (!selected)
        g.setColour(themeColour(editor, ColorMap::generic_content_medium));
    g.setFont(themeFont(theme::ThemeApplier::interMediumFor(12)));
    g.drawText(juce::String(part + 1), 5, 4, 18, 16, juce::Justification::centred, true);
    g.setColour(themeColour(editor, ColorMap::generic_content_medium));
    g.drawText(juce::String::fromUTF8(nameShown.c_str()), 25, 5, 103, 18,
               juce::Justification::centredLeft, true);
    g.drawText(channelShown, 25, 24, 35, 16, juce::Justification::centredLeft, true);
    if (!partActive(c, static_cast<std::size_t>(part)))
        g.fillAll(juce::Colour(255, 0, 0).withAlpha(0.1f));
}

void PartSidebarCard::paintOverChildren(juce::Graphics& g)
{
    const auto b = getLocalBounds();
    if (dropHintMode == 1)
    {
        const auto panel = themeColour(editor, ColorMap::accent_1b);
        g.fillAll(themeColour(editor, ColorMap::bg_1));
        g.fillAll(panel.withMultipliedAlpha(0.35f));
        g.setColour(panel);
        g.drawRect(b, 1);
        g.setColour(themeColour(editor, ColorMap::generic_content_high));
        g.setFont(themeFont(theme::ThemeApplier::interMediumFor(13)));
        g.drawText("Replace with", b.withTrimmedBottom(b.getHeight() / 2),
                   juce::Justification::centredBottom, true);
        g.drawText(juce::String::fromUTF8(dropHintText.c_str()),
                   b.withTrimmedTop(b.getHeight() / 2), juce::Justification::centredTop, true);
    }
    else if (dropHintMode == 2)
    {
        const int mid = b.getHeight() / 2;
        const auto accent = themeColour(editor, ColorMap::accent_1b);
        g.fillAll(themeColour(editor, ColorMap::bg_1));
        g.setColour(accent.withMultipliedAlpha(dropHintUpper ? 0.35f : 0.15f));
        g.fillRect(b.withHeight(mid));
        g.setColour(accent.withMultipliedAlpha(dropHintUpper ? 0.15f : 0.35f));
        g.fillRect(b.withTrimmedTop(mid));
        g.setColour(themeColour(editor, ColorMap::generic_content_high));
        g.setFont(themeFont(theme::ThemeApplier::interMediumFor(11)));
        g.drawText("Replace part", b.withHeight(mid), juce::Justification::centred, true);
        g.drawText("Add to part", b.withTrimmedTop(mid), juce::Justification::centred, true);
        g.setColour(accent);
        g.drawRect(b, 2);
        g.drawHorizontalLine(mid, 0.f, static_cast<float>(b.getWidth()));
    }
}

void PartSidebarCard::resized() {}

PartSidebar::PartSidebar(PartGroupSidebar* c) : HasEditor(c->editor), partGroupSidebar(c)
{
    viewport = std::make_unique<nxa::jucegui::components::Viewport>();
    viewport->setName("Parts");
    partsExpanded =
        partGroupSidebar->userDefaultOn(infrastructure::DefaultKeys::partSidebarPartExpanded);
    cardHolder = std::make_unique<juce::Component>();
    for (int p = 0; p < numParts; ++p)
    {
        cards[static_cast<std::size_t>(p)] = std::make_unique<PartSidebarCard>(p, editor);
        cards[static_cast<std::size_t>(p)]->showDescription = partsExpanded;
        cardHolder->addAndMakeVisible(*cards[static_cast<std::size_t>(p)]);
    }
    addPartButton = std::make_unique<nxa::jucegui::components::TextPushButton>();
    addPartButton->setLabel("Add Part");
    addPartButton->onClick = [w = juce::Component::SafePointer<PartSidebar>(this)]()
    {
        if (w)
            w->editor->sends.send(Id::ActivateNextPart, true);
    };
    cardHolder->addChildComponent(*addPartButton);
    viewport->setViewedComponent(cardHolder.get(), false);
    addAndMakeVisible(*viewport);
}

PartSidebar::~PartSidebar()
{
    viewport->setViewedComponent(nullptr, false);
}

void PartSidebar::updateCardVisibility()
{
    int active{0};
    for (std::size_t p = 0; p < numParts; ++p)
    {
        const bool on = partActive(editor->model.copies, p);
        cards[p]->setVisible(on);
        active += on ? 1 : 0;
    }
    addPartButton->setVisible(active < numParts);
    resized();
}

void PartSidebar::refreshCardLayout()
{
    for (auto& card : cards)
    {
        card->showDescription = partsExpanded;
        card->resetFromEditorCache();
    }
    resized();
}

void PartSidebar::visibilityChanged()
{
    if (!isVisible())
        return;
    partsExpanded =
        partGroupSidebar->userDefaultOn(infrastructure::DefaultKeys::partSidebarPartExpanded);
    refreshCardLayout();
}

void PartSidebar::resized()
{
    viewport->setBounds(3, 0, std::max(0, 174 + viewport->getScrollBarThickness()), getHeight());
    const int t = partsExpanded ? 176 : 88;
    int n{0};
    for (auto& card : cards)
        if (card->isVisible())
            card->setBounds(0, (n++) * t, 172, t);
    cardHolder->setSize(172, n * t + (n < numParts ? 30 : 0));
    if (n < numParts)
        addPartButton->setBounds(10, n * t + 4, 152, 22);
}

int PartSidebar::partIndexAt(int x, int y) const
{
    if (!viewport->getBounds().contains(x, y))
        return -1;
    const int inHolder = y - viewport->getY() + viewport->getViewPositionY();
    for (std::size_t p = 0; p < numParts; ++p)
        if (cards[p]->isVisible() && inHolder >= cards[p]->getY() &&
            inHolder < cards[p]->getBottom())
            return static_cast<int>(p);
    return -1;
}

bool PartSidebar::inUpperHalf(int part, int y) const
{
    const auto& card = *cards[static_cast<std::size_t>(part)];
    const int inHolder = y - viewport->getY() + viewport->getViewPositionY();
    return inHolder < card.getY() + card.getHeight() / 2;
}

void PartSidebar::updateDropHints(const shared::SampleDropSource& d, int x, int y)
{
    using DT = shared::SampleDropSource;
    if (d.type == DT::MULTI)
    {
        sampleDropHintShown = false;
        multiDropHintShown = true;
        multiDropName = juce::String::fromUTF8(d.file.c_str());
        for (auto& card : cards)
            card->clearDropHint();
        repaint();
        return;
    }
    if (d.type == DT::SAMPLE)
    {
        showSampleDropHint();
        return;
    }
    sampleDropHintShown = multiDropHintShown = false;
    const auto p = partIndexAt(x, y);
    const bool upper = d.type == DT::INSTRUMENT && p >= 0 && inUpperHalf(p, y);
    for (std::size_t i = 0; i < numParts; ++i)
    {
        if (!cards[i]->isVisible())
            continue;
        if (d.type != DT::NONE && static_cast<int>(i) == p)
            cards[i]->setDropHint(d.type == DT::PART ? 1 : 2, d.file, upper);
        else
            cards[i]->clearDropHint();
    }
    repaint();
}

void PartSidebar::showSampleDropHint()
{
    sampleDropHintShown = true;
    multiDropHintShown = false;
    for (auto& card : cards)
        card->clearDropHint();
    repaint();
}

void PartSidebar::clearDropHints()
{
    sampleDropHintShown = multiDropHintShown = false;
    for (auto& card : cards)
        card->clearDropHint();
    repaint();
}

void PartSidebar::paintOverChildren(juce::Graphics& g)
{
    if (!sampleDropHintShown && !multiDropHintShown)
        return;
    const auto b = viewport->getBounds();
    const auto frame =
        themeColour(editor, sampleDropHintShown ? ColorMap::warning_1b : ColorMap::accent_1b);
    g.setColour(themeColour(editor, ColorMap::bg_1));
    g.fillRect(b);
    g.setColour(frame.withMultipliedAlpha(0.35f));
    g.fillRect(b);
    g.setColour(frame);
    g.drawRect(b, 1);
    g.setColour(themeColour(editor, ColorMap::generic_content_high));
    g.setFont(themeFont(theme::ThemeApplier::interMediumFor(13)));
    const auto top = b.withTrimmedBottom(b.getHeight() / 2);
    const auto bottom = b.withTrimmedTop(b.getHeight() / 2);
    g.drawText(sampleDropHintShown ? "Drop samples into the" : "Replace all parts with", top,
               juce::Justification::centredBottom, true);
    g.drawText(sampleDropHintShown ? juce::String("Group / Zone view") : multiDropName, bottom,
               juce::Justification::centredTop, true);
}

bool PartSidebar::isInterestedInFileDrag(const juce::StringArray& files)
{
    for (const auto& f : files)
        if (shared::SampleDropSource(infrastructure::pathFromUtf8Text(f.toStdString())).type !=
            shared::SampleDropSource::NONE)
            return true;
    return false;
}

void PartSidebar::fileDragEnter(const juce::StringArray& files, int x, int y)
{
    if (files.size() == 1)
        updateDropHints(
            shared::SampleDropSource(infrastructure::pathFromUtf8Text(files[0].toStdString())), x,
            y);
    else if (files.size() > 1)
        showSampleDropHint();
}

void PartSidebar::fileDragMove(const juce::StringArray& files, int x, int y)
{
    fileDragEnter(files, x, y);
}

void PartSidebar::fileDragExit(const juce::StringArray&)
{
    clearDropHints();
}

void PartSidebar::dropRecord(const shared::SampleDropSource& d, int x, int y)
{
    using DT = shared::SampleDropSource;
    if (d.type == DT::MULTI)
    {
        d.dropOnPart(0, false, *this);
        return;
    }
    if (d.type != DT::PART && d.type != DT::INSTRUMENT)
        return;
    const auto p = partIndexAt(x, y);
    if (p < 0)
        return;
    d.dropOnPart(static_cast<std::int16_t>(p), d.type == DT::INSTRUMENT && inUpperHalf(p, y),
                 *this);
}

void PartSidebar::filesDropped(const juce::StringArray& files, int x, int y)
{
    clearDropHints();
    if (files.size() != 1)
        return;
    dropRecord(shared::SampleDropSource(infrastructure::pathFromUtf8Text(files[0].toStdString())),
               x, y);
}

// ---- The container ----------------------------------------------------------------------------

PartGroupSidebar::PartGroupSidebar(KLVNEditor* e)
    : nxa::jucegui::components::NamedPanel("Parts n Groups"), HasEditor(e)
{
    isTabbed = true;
    hasHamburger = true;
    tabNames = {"PARTS", "GROUPS", "ZONES"};
    selectedTab = 2;
    onHamburger = [w = juce::Component::SafePointer<PartGroupSidebar>(this)]()
    {
        if (w)
            w->showHamburgerMenu();
    };
    onTabSelected = [w = juce::Component::SafePointer<PartGroupSidebar>(this)](int tab)
    {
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
        editor->sidebarEvents = this;
        refresh.onStructureChanged(readStructureEntries(editor->model.panes.engineStructure));
    }
}

PartGroupSidebar::~PartGroupSidebar()
{
    if (editor && editor->sidebarEvents == this)
        editor->sidebarEvents = nullptr;
}

bool PartGroupSidebar::userDefaultOn(infrastructure::DefaultKeys key) const
{
    auto* d = editor ? editor->userDefaults() : nullptr;
    return d && d->getUserDefaultValue(key, 0, false) != 0;
}

void PartGroupSidebar::setSelectedTab(int tab)
{
    if (tab < 0 || tab > 2)
        return;
    selectedTab = static_cast<std::size_t>(tab);
    sidebarTab = tab;
    partSidebar->setVisible(tab == 0);
    groupSidebar->setVisible(tab == 1);
    zoneSidebar->setVisible(tab == 2);
    if (auto* screen = editor->editScreen.get())
        screen->setTabIndex(3 - tab);
    if (tab == 1)
        theme::ThemeApplier::applyGroupMultiScreenTheme(*this);
    else
        theme::ThemeApplier::applyZoneMultiScreenTheme(*this);
    editor->model.panes.sidebarTab = tab;
    editor->sends.setTabSelection(editor->model.copies, "multi.pgz",
                                  tab == 0   ? "part"
                                  : tab == 1 ? "group"
                                             : "zone");
    // The header shows the part's name beside the group and zone tabs, the multi's otherwise.
    ++editor->model.panes.patchNameRefreshes;
    editor->model.panes.lastPatchNameFlag = false;
    if (editor->header)
        editor->header->updatePatchNameDisplay(false);
    repaint();
}

void PartGroupSidebar::resized()
{
    NamedPanel::resized();
    const auto area = getContentArea();
    for (juce::Component* list : {static_cast<juce::Component*>(zoneSidebar.get()),
                                  static_cast<juce::Component*>(groupSidebar.get()),
                                  static_cast<juce::Component*>(partSidebar.get())})
        if (list)
            list->setBounds(area);
}

void PartGroupSidebar::onStructureChanged()
{
    refresh.onStructureChanged(readStructureEntries(editor->model.panes.engineStructure));
}

void PartGroupSidebar::onPartSelected()
{
    const auto part = editor->model.copies.selectedPart;
    groupSidebar->setPartLabel(part);
    zoneSidebar->setPartLabel(part);
    refresh.onPartSelected();
}

void PartGroupSidebar::onSelectionChanged()
{
    groupSidebar->onSelectionChanged();
    zoneSidebar->onSelectionChanged();
    refresh.raise(PartGroupSidebarRefresh::selectionLevel);
    applyAutoExpand();
}

void PartGroupSidebar::applyAutoExpand()
{
    const auto& c = editor->model.copies;
    const auto changes = refresh.applyAutoExpand(
        c.selectedPart, c.selectedGroups, c.selectedZones,
        userDefaultOn(infrastructure::DefaultKeys::autoExpandSelectedGroups),
        userDefaultOn(infrastructure::DefaultKeys::autoExpandSelectedZones));
    for (const auto& change : changes)
        editor->sends.send(Id::SetGroupCollapsed,
                           tao::json::value::array({change.part, change.group, change.collapsed}));
}

void PartGroupSidebar::onPartConfigurationChanged(std::int16_t part)
{
    if (part < 0 || part >= numParts)
        return;
    partSidebar->cards[static_cast<std::size_t>(part)]->resetFromEditorCache();
    partSidebar->updateCardVisibility();
    if (part == editor->model.copies.selectedPart)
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
    refresh.pendingRefresh = 0;
    const auto run = [level, this](auto& list)
    {
        if (!list || !list->listWidget)
            return;
        auto& w = *list->listWidget;
        if (level >= PartGroupSidebarRefresh::structureLevel)
        {
            w.rebuildEntries();
            ++entryRebuilds;
        }
        else if (level >= PartGroupSidebarRefresh::collapseLevel)
            w.rebuildVisibleRows();
        if (level >= PartGroupSidebarRefresh::collapseLevel)
            w.refresh(false);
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
    editor->setAllPartsConfigurationMember("mbr", semitones);
}

void PartGroupSidebar::setAllPartsMpePitchSmoothing(std::int32_t milliseconds)
{
    editor->setAllPartsConfigurationMember("mps", milliseconds);
}

void PartGroupSidebar::setAllPartChannels(bool incremental)
{
    for (auto& card : partSidebar->cards)
        card->setMidiChannel(incremental ? card->part : -1);
}

juce::PopupMenu PartGroupSidebar::hamburgerMenu()
{
    juce::PopupMenu menu;
    const auto part = editor->model.copies.selectedPart;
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
                    if (safe)
                        safe->editor->sends.send(
                            Id::SetAllGroupsCollapsed,
                            tao::json::value::array({static_cast<std::int32_t>(part), collapsed}));
                });
        menu.addSeparator();
        const auto addDefaultToggle = [&](const char* text, infrastructure::DefaultKeys key)
        {
            const bool ticked = userDefaultOn(key);
            menu.addItem(text, true, ticked,
                         [safe, key, ticked]()
                         {
                             if (!safe)
                                 return;
                             if (auto* d = safe->editor->userDefaults())
                                 d->updateUserDefaultValue(key, ticked ? 0 : 1);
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
                         if (auto* d = safe->editor->userDefaults())
                             d->updateUserDefaultValue(
                                 infrastructure::DefaultKeys::partSidebarPartExpanded,
                                 expanded ? 1 : 0);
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
    hamburgerMenu().showMenuAsync(editor->defaultPopupMenuOptions());
}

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
    partSidebar->itemDragExit(d);
}

void PartGroupSidebar::itemDropped(const SourceDetails& d)
{
    if (partSidebar->isVisible())
        partSidebar->itemDropped(
            {d.description, d.sourceComponent.get(), d.localPosition - partSidebar->getPosition()});
}
} // namespace klvn::ui::app::edit_screen
