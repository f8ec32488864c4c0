// The list view: which rows a refresh makes, keeps and drops, the rows in view alone with virtual
// rows, and the selection that sequences of clicks with modifiers leave.
#include <set>

#include "nxa/jucegui/components/ListView.h"
#include "widget_test_support.h"

using namespace widget_test;
using nxa::jucegui::components::ListView;

namespace
{
// Holds what the list last told this row through the callbacks, so tests can compare it with the
// list's own state.
struct Row : juce::Component
{
    std::uint32_t index{0};
    bool selected{false};
};

// A list 200 pixels high with rows of 20, so ten fit in view, plus counters for rows made and
// assigned. The callbacks capture this, so the fixture must stay where it was built.
struct ListFixture
{
    explicit ListFixture(std::uint32_t n) : rows(n)
    {
        list.getRowCount = [this] { return rows; };
        list.getRowHeight = [] { return 20u; };
        list.makeRowComponent = [this]
        {
            ++made;
            return std::make_unique<Row>();
        };
        list.assignComponentToRow = [this](const auto& c, std::uint32_t i)
        {
            static_cast<Row&>(*c).index = i;
            ++assigned;
        };
        list.setRowComponentSelectedState = [](const auto& c, bool s)
        { static_cast<Row&>(*c).selected = s; };
        // Comes after the callbacks because setting the size fills the list: the tests find the
        // rows there without calling refresh. Sized earlier, it would stay empty.
        list.setBounds(0, 0, 100, 200);
    }
    // Reads the flags on the row components, not the list's set of indices. With virtual rows, a
    // selected row that is out of view is therefore missing here.
    std::set<std::uint32_t> shownSelected() const
    {
        std::set<std::uint32_t> out;
        for (const auto& r : list.innards->rowComponents)
            if (static_cast<Row&>(*r).selected)
                out.insert(static_cast<Row&>(*r).index);
        return out;
    }
    std::uint32_t rows;
    int made{0}, assigned{0};
    // Declared last so that it is destroyed first, while the members its callbacks use are still
    // alive.
    ListView list;
};
} // namespace

TEST(ListView, RefreshMakesKeepsAndDropsRows)
{
    ListFixture f(10);
    ASSERT_EQ(f.list.innards->rowComponents.size(), 10u);
    // Row 3 starts at 3 x 20 = 60. The width is 100 less 6 for the scroll bar, even though ten
    // rows fit exactly.
    EXPECT_EQ(f.list.innards->rowComponents[3]->getBounds(), juce::Rectangle<int>(0, 60, 94, 20));
    EXPECT_EQ(f.made, 10);
    f.assigned = 0;
    f.list.refresh();
    EXPECT_EQ(f.made, 10) << "same count: rows are only re-assigned";
    EXPECT_EQ(f.assigned, 10);

    f.list.setSelectionMode(ListView::MULTI_SELECTION);
    f.list.rowSelected(2, true, ListView::SINGLE);
    f.list.rowSelected(7, true, ListView::ADD);
    // Row 7 no longer exists, so the refresh must drop it from the selection, while row 2 stays.
    f.rows = 5;
    f.list.refresh();
    EXPECT_EQ(f.list.innards->rowComponents.size(), 5u);
    EXPECT_EQ(f.list.innards->selectedIndices, (std::set<std::uint32_t>{2}));

    ListView bare;
    int refreshed = 0;
    bare.onRefresh = [&] { ++refreshed; };
    bare.setBounds(0, 0, 100, 100);
    EXPECT_EQ(refreshed, 0) << "without the four callbacks nothing happens";
}

TEST(ListView, VirtualRowsFollowTheViewAndKeepTheSelection)
{
    // Starts with no rows because the constructor sizes the list before virtual rows are on.
    // Starting at 1000 would make a component for each row and spoil the count of those made.
    ListFixture f(0);
    f.list.virtualRows = true;
    f.list.setSelectionMode(ListView::MULTI_SELECTION);
    f.rows = 1000;
    f.list.refresh();
    // Ten rows in view and a margin of four below: fourteen components for a thousand rows.
    EXPECT_EQ(f.list.innards->rowComponents.size(), 14u);
    // The content keeps its full height, 1000 x 20, so the scroll range covers rows that have no
    // component.
    EXPECT_EQ(f.list.innards->getHeight(), 20000);
    f.list.rowSelected(2, true, ListView::SINGLE);
    f.list.rowSelected(600, true, ListView::ADD); // out of view: marked when it comes in
    // Row 595 comes to the top, so rows 595 to 604 fill the view: 600 is among them and 2 is far
    // outside.
    f.list.viewport->setViewPosition(0, 595 * 20);
    auto* shown = f.list.componentForRow(600);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(static_cast<Row&>(*shown).index, 600u);
    EXPECT_EQ(shown->getY(), 600 * 20);
    EXPECT_EQ(f.shownSelected(), (std::set<std::uint32_t>{600}));
    EXPECT_EQ(f.list.componentForRow(2), nullptr);
    EXPECT_LE(f.list.innards->rowComponents.size(), 19u);
    f.list.viewport->setViewPosition(0, 0);
    // Reused components must have their flag set both ways: row 2 is marked again, and the one
    // that showed 600 must not stay marked.
    EXPECT_EQ(f.shownSelected(), (std::set<std::uint32_t>{2}));
    // The count runs from the start of the test. Making new rows for each of the three positions
    // would take it well past 19.
    EXPECT_LE(f.made, 19) << "scrolling reuses the components";
}

TEST(ListView, ClickSequencesLeaveTheirSelections)
{
    // One call to rowSelected; select is the state asked for, so a toggle off passes false
    // explicitly.
    struct Click
    {
        std::uint32_t row;
        int mods; // juce::ModifierKeys flags
        bool select{true};
    };
    struct Case
    {
        const char* what;
        ListView::SelectionMode mode;
        std::vector<Click> clicks;
        std::set<std::uint32_t> expected;
    };
    const int shift = juce::ModifierKeys::shiftModifier, ctrl = juce::ModifierKeys::ctrlModifier;
    // A plain click sets the anchor, and Ctrl leaves it alone. In 2, Ctrl 7, Shift 4 the anchor is
    // still 2, so Shift selects 2 to 4 and drops 7.
    const Case cases[] = {
        {"single clicks replace", ListView::SINGLE_SELECTION, {{1, 0}, {4, 0}}, {4}},
        {"single mode ignores modifiers", ListView::SINGLE_SELECTION, {{1, 0}, {4, ctrl}}, {4}},
        {"shift extends from the anchor",
         ListView::MULTI_SELECTION,
         {{2, 0}, {5, shift}},
         {2, 3, 4, 5}},
        {"a shorter shift range drops the rest",
         ListView::MULTI_SELECTION,
         {{2, 0}, {5, shift}, {3, shift}},
         {2, 3}},
        {"ctrl adds without moving the anchor",
         ListView::MULTI_SELECTION,
         {{2, 0}, {5, shift}, {3, shift}, {7, ctrl}},
         {2, 3, 7}},
        {"then shift extends from the old anchor",
         ListView::MULTI_SELECTION,
         {{2, 0}, {7, ctrl}, {4, shift}},
         {2, 3, 4}},
        {"ctrl toggles a row off",
         ListView::MULTI_SELECTION,
         {{2, 0}, {3, ctrl}, {3, ctrl, false}},
         {2}},
        {"upward ranges", ListView::MULTI_SELECTION, {{6, 0}, {3, shift}}, {3, 4, 5, 6}},
        {"no selection ignores single clicks", ListView::NO_SELECTION, {{1, 0}}, {}},
        {"deselecting empties", ListView::SINGLE_SELECTION, {{1, 0}, {1, 0, false}}, {}},
    };
    for (const auto& c : cases)
    {
        ListFixture f(10);
        f.list.setSelectionMode(c.mode);
        for (const auto& k : c.clicks)
            f.list.rowSelected(k.row, k.select, juce::ModifierKeys(k.mods));
        // Checks the stored indices first and then the flags on the rows, since a row that was
        // never told of a change would fail only the second.
        EXPECT_EQ(f.list.innards->selectedIndices, c.expected) << c.what;
        EXPECT_EQ(f.shownSelected(), c.expected) << c.what << ": rows shown as selected";
    }
}

TEST(ListView, AShiftClickAfterARefreshExtendsFromTheSelection)
{
    ListFixture f(10);
    f.list.setSelectionMode(ListView::MULTI_SELECTION);
    f.list.rowSelected(4, true, ListView::SINGLE);
    f.list.refresh(); // clears the anchor
    // With no anchor, the range starts from the selected row 4 and takes in 5 and 6.
    f.list.rowSelected(6, true, ListView::EXTEND_TO);
    EXPECT_EQ(f.list.innards->selectedIndices, (std::set<std::uint32_t>{4, 5, 6}));

    ListFixture empty(10);
    empty.list.setSelectionMode(ListView::MULTI_SELECTION);
    // With neither an anchor nor a selection there is nothing to extend from, so only the clicked
    // row is selected.
    empty.list.rowSelected(6, true, ListView::EXTEND_TO);
    EXPECT_EQ(empty.list.innards->selectedIndices, (std::set<std::uint32_t>{6}));
}

TEST(Viewport, UsesTheLibrarysSixPixelScrollBars)
{
    nxa::jucegui::components::Viewport v;
    EXPECT_EQ(v.getScrollBarThickness(), 6);
    // The cast shows that the viewport creates the library's own bar class and not JUCE's default
    // one.
    EXPECT_NE(dynamic_cast<nxa::jucegui::components::ScrollBar*>(&v.getVerticalScrollBar()),
              nullptr);
    EXPECT_NE(dynamic_cast<nxa::jucegui::components::ScrollBar*>(&v.getHorizontalScrollBar()),
              nullptr);
}
