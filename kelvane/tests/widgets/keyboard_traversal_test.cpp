// Keyboard traversal by full traversal ids, with ids issued to marked widgets on first look,
// and the focus debugger's silence while off.
#include "nxa/jucegui/accessibility/KeyboardTraverser.h"
#include "nxa/jucegui/components/ComponentProperties.h"
#include "nxa/jucegui/components/Knob.h"
#include "nxa/jucegui/components/WindowPanel.h"
#include "test_support/CapturedLog.h"
#include "widget_test_support.h"

using namespace nxa::jucegui;
using accessibility::KeyboardTraverser;

namespace
{
// Root for the widget trees in these tests. It is a keyboard focus container, the place where
// JUCE's search upwards for a component's enclosing container stops.
struct Container : juce::Component
{
    Container()
    {
        setFocusContainerType(FocusContainerType::keyboardFocusContainer);
        setBounds(0, 0, 400, 300);
        setVisible(true);
    }
};

// The caller's holder owns the child, while the parent keeps only a pointer to it. The tests
// declare holders after the root, parents before children, so destruction runs from the leaves up.
// An id of 0 leaves the component unmarked.
juce::Component& add(juce::Component& parent, std::unique_ptr<juce::Component>& holder,
                     std::int64_t id)
{
    holder = std::make_unique<juce::Component>();
    holder->setAccessible(true);
    parent.addAndMakeVisible(*holder);
    if (id)
        components::setTraversalId(*holder, id);
    return *holder;
}
} // namespace

TEST(KeyboardTraversal, TabFollowsFullIdsAndWrapsAtTheEnds)
{
    Container root;
    std::unique_ptr<juce::Component> panelA, panelB, a1, a2, b1, none;
    auto& pa = add(root, panelA, 1000);
    auto& pb = add(root, panelB, 2000);
    // A full id adds the ids of the ancestors: x1 is 1000 + 20 = 1020, x2 is 1010 and y1 is 2005.
    // Since x1 is added before x2, following creation order instead of ids would fail below.
    auto& x1 = add(pa, a1, 20);
    auto& x2 = add(pa, a2, 10);
    auto& y1 = add(pb, b1, 5);
    auto& plain = add(root, none, 0);
    KeyboardTraverser t;
    EXPECT_EQ(accessibility::fullTraversalIdOf(x1), 1020);
    EXPECT_EQ(t.getNextComponent(&x2), &x1);
    EXPECT_EQ(t.getNextComponent(&x1), &pb) << "the panel itself (2000) before its child (2005)";
    EXPECT_EQ(t.getNextComponent(&y1), &pa) << "wraps to the lowest";
    EXPECT_EQ(t.getPreviousComponent(&pa), &y1) << "wraps to the highest";
    EXPECT_EQ(KeyboardTraverser::findNeighborByIndex(&plain, KeyboardTraverser::NEXT), nullptr)
        << "a component with no id leaves Tab to the default order";

    // With 2000 and 2005 out of the order, x1 at 1020 is the highest id left, so the next step
    // wraps to 1000.
    pb.setEnabled(false);
    EXPECT_EQ(t.getNextComponent(&x1), &pa) << "a disabled panel hides its subtree";
}

TEST(KeyboardTraversal, MarkedWidgetsGetIdsInTheOrderTheyAreFirstSeen)
{
    Container root;
    components::Knob k1, k2, k3;
    for (auto* k : {&k1, &k2, &k3})
        root.addAndMakeVisible(*k);
    // The look itself issues the id, so the order of these three lines fixes the numbers: k2 gets
    // 3 although k1 was added first.
    EXPECT_EQ(accessibility::fullTraversalIdOf(k2), 3);
    EXPECT_EQ(accessibility::fullTraversalIdOf(k1), 4);
    EXPECT_EQ(accessibility::fullTraversalIdOf(k3), 5);
    KeyboardTraverser t;
    EXPECT_EQ(t.getNextComponent(&k2), &k1);
    // The default is the lowest id, k2 with 3, not the first child added.
    EXPECT_EQ(t.getDefaultComponent(&k1), &k2);
}

TEST(FocusDebugger, IsSilentWhileOffAndOutlinesWhileOn)
{
    Container root;
    std::unique_ptr<juce::Component> inner;
    auto& c = add(root, inner, 7);
    c.setBounds(10, 20, 30, 40);
    accessibility::FocusDebugger dbg(root);
    instruments::test::startLogCapture();
    dbg.globalFocusChanged(&c);
    EXPECT_TRUE(instruments::test::endLogCapture().empty());
    EXPECT_EQ(dbg.debugComponent, nullptr);
    dbg.setFocusDebugEnabled(true);
    // Capture starts after the switch is turned on, so the line holds only what the focus change
    // logs.
    instruments::test::startLogCapture();
    dbg.globalFocusChanged(&c);
    const auto line = instruments::test::endLogCapture();
    EXPECT_NE(line.find("@ 10 20 30 40 traversalId=7"), std::string::npos) << line;
    EXPECT_EQ(dbg.debugComponent->getBounds(), c.getBounds());
}

TEST(WindowPanel, OptsInToTheLibrarysTraverserAndPaintsItsGradient)
{
    components::WindowPanel byId(components::WindowPanel::traversalById), plain;
    // The returned traverser is a temporary that lives to the end of this statement, so its raw
    // pointer must not be kept.
    EXPECT_NE(dynamic_cast<KeyboardTraverser*>(byId.createKeyboardFocusTraverser().get()), nullptr);
    EXPECT_EQ(dynamic_cast<KeyboardTraverser*>(plain.createKeyboardFocusTraverser().get()),
              nullptr);
    EXPECT_TRUE(plain.isKeyboardFocusContainer());
    EXPECT_EQ(plain.getTitle(), "Application Window");
    plain.setBounds(0, 0, 20, 100);
    nxa::jucegui::style::installStyle(plain, widget_test::perPropertySheet());
    const auto img = widget_test::paintToImage(plain);
    using widget_test::PerPropertySheet;
    // The gradient runs downwards: the first and the last of the 100 pixel rows carry its two end
    // colours.
    EXPECT_TRUE(
        widget_test::sameColour(img.getPixelAt(10, 0), PerPropertySheet::colourOf("bgstart")));
    EXPECT_TRUE(
        widget_test::sameColour(img.getPixelAt(10, 99), PerPropertySheet::colourOf("bgend")));
}
