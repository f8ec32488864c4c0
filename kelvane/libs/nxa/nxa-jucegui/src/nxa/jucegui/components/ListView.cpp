#include "nxa/jucegui/components/ListView.h"

namespace nxa::jucegui::components
{
Viewport::Viewport() : juce::Viewport(juce::String()), style::ComponentStyleConsumer("Viewport")
{
    setScrollBarThickness(6);
    recreateScrollbars();
}

Viewport::~Viewport() = default;

juce::ScrollBar* Viewport::createScrollBarComponent(bool isVertical)
{
    return new ScrollBar(isVertical);
}

void Viewport::visibleAreaChanged(const juce::Rectangle<int>&)
{
    if (onVisibleAreaChanged)
        onVisibleAreaChanged();
}

ListView::ListView(const juce::String& name)
    : style::ComponentStyleConsumer("listview"), viewport(std::make_unique<Viewport>()),
      innards(std::make_unique<Innards>())
{
    viewport->setName(name);
    viewport->setViewedComponent(innards.get(), false);
    addAndMakeVisible(*viewport);
    viewport->onVisibleAreaChanged = [this]()
    {
        if (virtualised)
            layoutWindow(false);
    };
}

ListView::~ListView()
{
    viewport->onVisibleAreaChanged = nullptr;
    viewport->setViewedComponent(nullptr, false);
}

void ListView::resized()
{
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
    if (virtualised)
    {
        const int width = std::max(getWidth() - viewport->getScrollBarThickness(), 0);
        innards->setSize(width, h * static_cast<int>(n));
        layoutWindow(true);
    }
    else if (rows.empty() || force || rows.size() != n)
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
        it = *it >= n ? sel.erase(it) : std::next(it);
    innards->lastSelectedRow = -1;
    repaint();
}

void ListView::reassignRows()
{
    if (!assignComponentToRow)
        return;
    auto& rows = innards->rowComponents;
    const auto first = virtualised ? firstShownRow : 0;
    for (std::uint32_t i = 0; i < rows.size(); ++i)
        assignComponentToRow(rows[i], first + i);
}

void ListView::setVirtualised(std::uint32_t marginRows)
{
    virtualised = true;
    virtualMargin = marginRows;
}

std::pair<std::uint32_t, std::uint32_t> ListView::shownWindow(std::uint32_t rowCount) const
{
    const auto h = std::max(static_cast<int>(getRowHeight()), 1);
    const auto top = std::max(viewport->getViewPositionY(), 0) / h;
    const auto inView = std::max(viewport->getMaximumVisibleHeight(), getHeight()) / h + 2;
    const auto first =
        static_cast<std::uint32_t>(std::max(top - static_cast<int>(virtualMargin), 0));
    const auto wanted = static_cast<std::uint32_t>(inView) + 2 * virtualMargin;
    const auto start = std::min(first, rowCount);
    return {start, std::min(wanted, rowCount - start)};
}

void ListView::layoutWindow(bool force)
{
    if (!getRowCount || !getRowHeight || !makeRowComponent || !assignComponentToRow)
        return;
    const auto n = getRowCount();
    const auto h = static_cast<int>(getRowHeight());
    const auto [first, count] = shownWindow(n);
    auto& rows = innards->rowComponents;
    if (!force && first == firstShownRow && count == rows.size())
        return;
    while (rows.size() < count)
    {
        rows.push_back(makeRowComponent());
        innards->addAndMakeVisible(*rows.back());
    }
    while (rows.size() > count)
    {
        innards->removeChildComponent(rows.back().get());
        rows.pop_back();
    }
    firstShownRow = first;
    const int width = innards->getWidth();
    for (std::uint32_t i = 0; i < count; ++i)
    {
        assignComponentToRow(rows[i], first + i);
        rows[i]->setBounds(0, static_cast<int>(first + i) * h, width, h);
    }
}

juce::Component* ListView::componentForRow(std::uint32_t row) const
{
    const auto first = virtualised ? firstShownRow : 0;
    const auto& rows = innards->rowComponents;
    if (row < first || row - first >= rows.size())
        return nullptr;
    return rows[row - first].get();
}

void ListView::notify(std::uint32_t index, bool selected)
{
    if (auto* c = componentForRow(index); c && setRowComponentSelectedState)
    {
        const auto first = virtualised ? firstShownRow : 0;
        setRowComponentSelectedState(innards->rowComponents[index - first], selected);
    }
}

void ListView::setSelectionMode(SelectionMode m)
{
    selectionMode = m;
    for (const auto i : innards->selectedIndices)
        notify(i, false);
    innards->selectedIndices.clear();
}

void ListView::rowSelected(std::uint32_t index, bool isSelected, const juce::ModifierKeys& mods)
{
    const auto action = mods.isShiftDown() ? EXTEND_TO : mods.isCommandDown() ? ADD : SINGLE;
    rowSelected(index, isSelected, action);
}

void ListView::rowSelected(std::uint32_t index, bool isSelected, SelectionAddAction action)
{
    auto& sel = innards->selectedIndices;
    if (selectionMode == NO_SELECTION && action == SINGLE)
        return;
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
