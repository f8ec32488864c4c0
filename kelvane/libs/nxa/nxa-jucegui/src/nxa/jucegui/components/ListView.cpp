/*
 * Shows a scrolling column of equally high rows whose components are made and filled by client
 * callbacks. Nothing is laid out until getRowCount, getRowHeight, makeRowComponent and
 * assignComponentToRow are set. refresh() is the way in after the data changes. In plain mode it
 * keeps one component per row; in virtual mode a small pool covers the rows near the visible area
 * and is reassigned on scrolling. The selection is kept as row indices, apart from the components,
 * so it outlives a row scrolling out of the pool.
 */
#include "nxa/jucegui/components/ListView.h"

#include <algorithm>

namespace nxa::jucegui::components
{
Viewport::Viewport() : juce::Viewport(juce::String()), style::ComponentStyleConsumer("Viewport")
{
    setScrollBarThickness(6);
    // While the base constructor runs, a virtual call cannot reach this class's
    // createScrollBarComponent(), so the bars are built again here.
    recreateScrollbars();
}

Viewport::~Viewport() = default;

void Viewport::visibleAreaChanged(const juce::Rectangle<int>& area)
{
    if (onVisibleAreaChanged)
        onVisibleAreaChanged(area);
}

juce::ScrollBar* Viewport::createScrollBarComponent(bool isVertical)
{
    return new ScrollBar(isVertical);
}

ListView::ListView(const juce::String& name)
    : style::ComponentStyleConsumer("listview"), viewport(std::make_unique<Viewport>()),
      innards(std::make_unique<Innards>())
{
    viewport->setName(name);
    // The false keeps ownership of the content with innards; the viewport must not delete it.
    viewport->setViewedComponent(innards.get(), false);
    viewport->onVisibleAreaChanged = [this](const juce::Rectangle<int>&)
    {
        if (virtualRows)
            layOutVirtualRows(false);
    };
    addAndMakeVisible(*viewport);
}

ListView::~ListView()
{
    // The callback captures this and detaching the content can change the visible area, so it is
    // cleared first to keep a late layout from running during destruction.
    viewport->onVisibleAreaChanged = nullptr;
    viewport->setViewedComponent(nullptr, false);
}

// Returns null for a row that has no component at present. With firstComponentRow 40, row 43 sits
// in slot 3. The row < first test comes first because the unsigned subtraction would wrap.
juce::Component* ListView::componentForRow(std::uint32_t row) const
{
    const auto& rows = innards->rowComponents;
    const auto first = virtualRows ? innards->firstComponentRow : 0u;
    if (row < first || row - first >= rows.size())
        return nullptr;
    return rows[row - first].get();
}

// Moves the pool of components to the rows around the visible area. Scrolling calls it without
// force; refresh() forces it because the data behind unchanged row numbers may differ.
void ListView::layOutVirtualRows(bool force)
{
    if (!getRowCount || !getRowHeight || !makeRowComponent || !assignComponentToRow)
        return;
    // At least 1, since the height is a divisor below.
    const auto h = std::max(static_cast<int>(getRowHeight()), 1);
    const auto n = getRowCount();
    const int width = std::max(getWidth() - viewport->getScrollBarThickness(), 0);
    // Resizing the content can make the viewport report a new visible area and re-enter this
    // method. The size check stops that from repeating.
    if (innards->getWidth() != width || innards->getHeight() != h * static_cast<int>(n))
        innards->setSize(width, h * static_cast<int>(n));
    const auto view = viewport->getViewArea();
    // With rows of 20, a view at y 250 and 110 high gives top 12 and shown 6, the height being
    // rounded up. virtualMargin adds rows on both sides, and both ends are held within the row
    // count.
    const auto top = static_cast<std::uint32_t>(std::max(view.getY(), 0) / h);
    const auto shown = static_cast<std::uint32_t>((std::max(view.getHeight(), 0) + h - 1) / h);
    const auto first = std::min(top > virtualMargin ? top - virtualMargin : 0u, n);
    const auto last = std::min(top + shown + virtualMargin, n);
    auto& rows = innards->rowComponents;
    // Scrolling that leaves the same window of rows ends here, without reassigning anything.
    if (!force && first == innards->firstComponentRow && rows.size() == last - first)
        return;
    while (rows.size() < last - first)
        rows.push_back(makeRowComponent());
    while (rows.size() > last - first)
    {
        innards->removeChildComponent(rows.back().get());
        rows.pop_back();
    }
    innards->firstComponentRow = first;
    for (std::uint32_t k = 0; k < rows.size(); ++k)
    {
        const auto row = first + k;
        assignComponentToRow(rows[k], row);
        // A pooled component may have stood for another row until now, so its selected state has
        // to be sent again.
        if (setRowComponentSelectedState)
            setRowComponentSelectedState(rows[k], innards->selectedIndices.count(row) > 0);
        innards->addAndMakeVisible(*rows[k]);
        rows[k]->setBounds(0, static_cast<int>(row) * h, width, h);
    }
}

void ListView::resized()
{
    // The viewport gets its bounds first because the layout in refresh() reads its visible area.
    viewport->setBounds(getLocalBounds());
    refresh(true);
}

void ListView::refresh(bool force)
{
    if (!getRowCount || !getRowHeight || !makeRowComponent || !assignComponentToRow)
        return;
    const auto h = static_cast<int>(getRowHeight());
    const auto n = getRowCount();
    auto& rows = innards->rowComponents;
    if (virtualRows)
    {
        // Rows past the new end leave the selection before the layout, which reads it to mark the
        // components.
        auto& sel = innards->selectedIndices;
        for (auto it = sel.begin(); it != sel.end();)
            it = *it >= n ? sel.erase(it) : std::next(it);
        layOutVirtualRows(true);
        if (onRefresh)
            onRefresh();
        // Drops the anchor, so the next range selection has to pick a new one.
        innards->lastSelectedRow = -1;
        repaint();
        return;
    }
    // With an unchanged count and no force, the rows are just reassigned in place. A new row
    // height alone therefore needs force to reach the bounds.
    if (rows.empty() || force || rows.size() != n)
    {
        const int width = std::max(getWidth() - viewport->getScrollBarThickness(), 0);
        innards->setSize(width, h * static_cast<int>(n));
        while (rows.size() < n)
            rows.push_back(makeRowComponent());
        while (rows.size() > n)
        {
            innards->removeChildComponent(rows.back().get());
            rows.pop_back();
        }
        for (std::uint32_t i = 0; i < n; ++i)
        {
            assignComponentToRow(rows[i], i);
            innards->addAndMakeVisible(*rows[i]);
            rows[i]->setBounds(0, static_cast<int>(i) * h, width, h);
        }
    }
    else
        reassignRows();
    if (onRefresh)
        onRefresh();
    auto& sel = innards->selectedIndices;
    for (auto it = sel.begin(); it != sel.end();)
        it = *it >= rows.size() ? sel.erase(it) : std::next(it);
    innards->lastSelectedRow = -1;
    repaint();
}

void ListView::reassignRows()
{
    if (!assignComponentToRow)
        return;
    auto& rows = innards->rowComponents;
    const auto first = virtualRows ? innards->firstComponentRow : 0u;
    for (std::uint32_t i = 0; i < rows.size(); ++i)
        assignComponentToRow(rows[i], first + i);
}

// Passes a selection change to the row's component, if it has one. A virtual row outside the pool
// is skipped and gets its state when layOutVirtualRows() brings it in.
void ListView::notify(std::uint32_t index, bool selected)
{
    const auto first = virtualRows ? innards->firstComponentRow : 0u;
    if (index >= first && index - first < innards->rowComponents.size() &&
        setRowComponentSelectedState)
        setRowComponentSelectedState(innards->rowComponents[index - first], selected);
}

void ListView::setSelectionMode(SelectionMode m)
{
    selectionMode = m;
    // The rows are told before the set is cleared, while it still lists them.
    for (const auto i : innards->selectedIndices)
        notify(i, false);
    innards->selectedIndices.clear();
}

void ListView::rowSelected(std::uint32_t index, bool isSelected, const juce::ModifierKeys& mods)
{
    // Shift takes precedence when both modifiers are held.
    const auto action = mods.isShiftDown() ? EXTEND_TO : mods.isCommandDown() ? ADD : SINGLE;
    rowSelected(index, isSelected, action);
}

void ListView::rowSelected(std::uint32_t index, bool isSelected, SelectionAddAction action)
{
    auto& sel = innards->selectedIndices;
    if (selectionMode == NO_SELECTION && action == SINGLE)
        return;
    // In SINGLE_SELECTION mode the modifiers make no difference; adding and extending act as a
    // plain click.
    if (selectionMode == SINGLE_SELECTION || action == SINGLE)
    {
        if (isSelected)
        {
            for (const auto e : sel)
                if (e != index)
                    notify(e, false);
            sel.clear();
            sel.insert(index);
            notify(index, true);
            innards->lastSelectedRow = static_cast<int>(index);
        }
        else
        {
            sel.clear();
            notify(index, false);
        }
        return;
    }
    // Changes this row alone and leaves the anchor where it was.
    if (action == ADD)
    {
        notify(index, isSelected);
        if (isSelected)
            sel.insert(index);
        else
            sel.erase(index);
        return;
    }
    // Extend from the anchor; without one, from the lowest selected row or the clicked one.
    if (innards->lastSelectedRow < 0)
        innards->lastSelectedRow = static_cast<int>(sel.empty() ? index : *sel.begin());
    const auto anchor = static_cast<std::uint32_t>(innards->lastSelectedRow);
    const auto lo = std::min(anchor, index), hi = std::max(anchor, index);
    // Makes the selection exactly lo to hi. With anchor 5, index 8 and rows 2 and 6 selected, 2 is
    // dropped, 6 stays and 5, 7 and 8 are added. The anchor remains 5, so extending to 3
    // afterwards gives 3 to 5.
    for (auto it = sel.begin(); it != sel.end();)
        if (*it < lo || *it > hi)
        {
            notify(*it, false);
            it = sel.erase(it);
        }
        else
            ++it;
    for (auto i = lo; i <= hi; ++i)
        if (sel.insert(i).second)
            notify(i, true);
}
} // namespace nxa::jucegui::components
