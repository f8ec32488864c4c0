/*
 * Places widgets from a tree of nested vertical and horizontal lists. Callers make nodes, join
 * them with add and addGap, and hand the root to doLayout, which sizes a list's children along its
 * axis and recurses into them. Children are stored as copies, so a node must be complete before it
 * is added to its parent.
 */
#include "edit-screen-ui/ListLayout.h"

#include <algorithm>

#include "nxa/jucegui/components/Knob.h"

namespace klvn::ui::app::edit_screen
{
ListLayoutNode makeVList()
{
    ListLayoutNode n;
    n.kind = ListLayoutNode::vlist;
    return n;
}

ListLayoutNode makeHList()
{
    ListLayoutNode n;
    n.kind = ListLayoutNode::hlist;
    return n;
}

ListLayoutNode makeComponentNode(juce::Component& c)
{
    ListLayoutNode n;
    n.target = &c;
    return n;
}

void addGap(ListLayoutNode& list, std::int32_t n)
{
    if (list.kind != ListLayoutNode::vlist && list.kind != ListLayoutNode::hlist)
        return;
    // The spacer is a component node without a target, so doLayout sets no bounds for it and only
    // moves on by its size.
    ListLayoutNode spacer;
    (list.kind == ListLayoutNode::vlist ? spacer.height : spacer.width) = n;
    list.children.push_back(spacer);
}

void add(ListLayoutNode& list, const ListLayoutNode& child)
{
    if (list.gap > 0 && !list.children.empty())
        addGap(list, list.gap);
    list.children.push_back(child);
}

// Nested nodes keep the root's coordinates, so the components of one tree need a common parent.
juce::Rectangle<int> doLayout(ListLayoutNode& node)
{
    if (node.kind == ListLayoutNode::component)
    {
        // An inset larger than half the size gives 0, not a negative size: width 6 with inset 4
        // becomes 0.
        const juce::Rectangle<int> r{node.x + node.insetX, node.y + node.insetY,
                                     std::max(node.width - 2 * node.insetX, 0),
                                     std::max(node.height - 2 * node.insetY, 0)};
        if (node.target)
            node.target->setBounds(r);
        return r;
    }
    if (node.kind != ListLayoutNode::vlist && node.kind != ListLayoutNode::hlist)
        return {};
    const bool vertical = node.kind == ListLayoutNode::vlist;
    auto axis = [vertical](ListLayoutNode& n) -> std::int32_t&
    { return vertical ? n.height : n.width; };
    int expanding = 0;
    std::int32_t fixed = 0;
    for (auto& c : node.children)
    {
        if (c.expand)
            ++expanding;
        else
            fixed += axis(c);
    }
    std::int32_t room = axis(node) - fixed;
    // Whole pixels only: 70 left for three expanding children gives 23 each, and the last pixel
    // stays unused.
    const std::int32_t share = expanding > 0 ? room / expanding : 0;
    std::int32_t p = vertical ? node.y : node.x;
    for (auto& c : node.children)
    {
        if (c.expand)
        {
            axis(c) = std::min(room, share);
            room -= share;
        }
        if (vertical)
        {
            // A cross size of 0 means the list's full size, so centring only shows on a child with
            // its own size: 40 in 100 starts at 30.
            if (c.width == 0)
                c.width = node.width;
            c.x = node.x + (c.centre ? (node.width - c.width) / 2 : 0);
            c.y = p;
        }
        else
        {
            if (c.height == 0)
                c.height = node.height;
            c.y = node.y + (c.centre ? (node.height - c.height) / 2 : 0);
            c.x = p;
        }
        p += axis(c);
        doLayout(c);
    }
    return {node.x, node.y, node.width, node.height};
}

void addLabelledKnobColumn(juce::Rectangle<int> bounds, juce::Component& knob,
                           juce::Component& label, ListLayoutNode& parent)
{
    // The separate label component replaces the knob's own text, which would otherwise appear
    // twice.
    if (auto* k = dynamic_cast<nxa::jucegui::components::Knob*>(&knob))
        k->drawLabel = false;
    const int w = bounds.getWidth() / 4;
    auto column = makeVList();
    column.width = w;
    auto knobNode = makeComponentNode(knob);
    // With bounds 200 wide the column is 50 wide and the knob gets 42 by 42 after its insets; the
    // label takes the remaining height.
    knobNode.height = w;
    knobNode.insetX = knobNode.insetY = 4;
    add(column, knobNode);
    auto labelNode = makeComponentNode(label);
    labelNode.expand = true;
    add(column, labelNode);
    add(parent, column);
}
} // namespace klvn::ui::app::edit_screen
