/*
 * nxa::jucegui::components::Viewport: a `juce::Viewport` with the library's styled 6-pixel
 * scroll bars (style class "Viewport"); ScrollBar: the styled scroll bar (style class
 * "ScrollBar").
 *
 * ListView: a scrolling list of owner-made row components (style class "listview"), one per
 * row, with single, additive (Ctrl) and range (Shift) selection of row indices. The owner's five
 * callbacks make, fill and mark rows. With `virtualRows` set only the rows in view and a margin
 * have components (`firstComponentRow` is the row of the first one); scrolling reassigns them,
 * and the selection stays the set of row indices.
 *
 * Threads: the message thread only.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "nxa/jucegui/style/StyledComponent.h"

namespace nxa::jucegui::components
{
struct ScrollBar : public juce::ScrollBar, public style::ComponentStyleConsumer
{
    explicit ScrollBar(bool vertical)
        : juce::ScrollBar(vertical), style::ComponentStyleConsumer("ScrollBar")
    {
    }
};

struct Viewport : public juce::Viewport,
                  public style::ComponentStyleConsumer,
                  public style::SettingsConsumer
{
    Viewport();
    ~Viewport() override;
    juce::ScrollBar* createScrollBarComponent(bool isVertical) override;
    void visibleAreaChanged(const juce::Rectangle<int>& area) override;
    std::function<void(const juce::Rectangle<int>&)> onVisibleAreaChanged;
};

struct ListView : public juce::Component,
                  public style::ComponentStyleConsumer,
                  public style::SettingsConsumer
{
    enum SelectionMode
    {
        NO_SELECTION = 0,
        SINGLE_SELECTION = 1,
        MULTI_SELECTION = 2
    };
    enum SelectionAddAction
    {
        SINGLE = 0,
        ADD = 1,
        EXTEND_TO = 2
    };

    struct Innards : juce::Component
    {
        std::vector<std::unique_ptr<juce::Component>> rowComponents;
        std::set<std::uint32_t> selectedIndices;
        int lastSelectedRow{-1};
        std::uint32_t firstComponentRow{0};
    };

    explicit ListView(const juce::String& name = {});
    ~ListView() override;

    void resized() override;
    void refresh(bool force = false);
    void reassignRows();
    void setSelectionMode(SelectionMode m);
    void rowSelected(std::uint32_t index, bool isSelected, const juce::ModifierKeys& mods);
    void rowSelected(std::uint32_t index, bool isSelected, SelectionAddAction action);

    std::function<std::uint32_t()> getRowCount;
    std::function<std::uint32_t()> getRowHeight;
    std::function<std::unique_ptr<juce::Component>()> makeRowComponent;
    std::function<void(const std::unique_ptr<juce::Component>&, std::uint32_t)>
        assignComponentToRow;
    std::function<void(const std::unique_ptr<juce::Component>&, bool)> setRowComponentSelectedState;
    std::function<void()> onRefresh;

    /// The component of a row, when it has one.
    juce::Component* componentForRow(std::uint32_t row) const;

    SelectionMode selectionMode{SINGLE_SELECTION};
    bool virtualRows{false};
    /// Rows above and below the view that keep components when `virtualRows` is set.
    std::uint32_t virtualMargin{4};
    std::unique_ptr<Viewport> viewport;
    std::unique_ptr<Innards> innards;

  private:
    void notify(std::uint32_t index, bool selected);
    void layOutVirtualRows(bool force);
};
} // namespace nxa::jucegui::components
