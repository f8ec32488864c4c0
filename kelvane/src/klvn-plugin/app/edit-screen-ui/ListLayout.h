/*
 * ListLayoutNode: the vertical and horizontal lists that the hand-built processor layouts place
 * their widgets with. A tree is built from the content's bounds, laid out once by `doLayout`
 * (which sets the bounds of every component in it) and dropped; nothing keeps it.
 *
 * Sizes are never read back from the components: a child advances its list by the size its node
 * holds. Threads: the user-interface thread only.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <vector>

namespace klvn::ui::app::edit_screen
{
struct ListLayoutNode
{
    enum Kind : std::int32_t
    {
        component = 0,
        vlist = 1,
        hlist = 2
    };
    std::int32_t kind{component};
    std::int32_t x{0}, y{0}, width{0}, height{0};
    std::int32_t insetX{0}, insetY{0};
    bool expand{false};
    bool centre{false};
    std::int32_t gap{0};
    std::vector<ListLayoutNode> children;
    juce::Component::SafePointer<juce::Component> target;
};

ListLayoutNode makeVList();
ListLayoutNode makeHList();
ListLayoutNode makeComponentNode(juce::Component& c);
/// Appends a copy of `child`, after a spacer of the list's gap when it already has children.
void add(ListLayoutNode& list, const ListLayoutNode& child);
/// Appends a spacer of `n` along the list's axis; nothing on a component node.
void addGap(ListLayoutNode& list, std::int32_t n);
/// Lays the tree out; the result is the node's rectangle (empty for an unknown kind).
juce::Rectangle<int> doLayout(ListLayoutNode& node);
/// A column of `knob` over `label` a quarter of `bounds` wide, added to `parent`.
void addLabelledKnobColumn(juce::Rectangle<int> bounds, juce::Component& knob,
                           juce::Component& label, ListLayoutNode& parent);
} // namespace klvn::ui::app::edit_screen
