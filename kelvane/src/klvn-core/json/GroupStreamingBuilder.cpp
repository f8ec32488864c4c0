/*
 * Turns parse events into a document tree while sending the events of each group to a second
 * builder. The frame stack gives every open document container a role, found from its parent's
 * role and the last key. No frame is pushed inside a group, so the "groups" frame stays on top
 * until the group is complete. Depth counts all open containers, groupDepth only those of the
 * current group. A zone member goes from keyedMember to pendingMember when its text matches no
 * earlier one, and is stored once its value closes.
 */
#include "json/GroupStreamingBuilder.h"

#include <limits>
#include <stdexcept>

#include <fmt/format.h>

#include "engine/Patch.h"

namespace klvn::json
{
GroupStreamingBuilder::GroupStreamingBuilder(std::size_t maxDepth, const char* what,
                                             GroupReceiver receiver)
    : maxDepth(maxDepth), what(what), receiver(std::move(receiver)),
      // The bound is kept here, over the document and its groups together.
      main(std::numeric_limits<std::size_t>::max(), what),
      group(std::numeric_limits<std::size_t>::max(), what)
{
}

void GroupStreamingBuilder::enter()
{
    // Counts before testing, so with a maxDepth of 2 the third container open at once throws.
    // Empty objects pass through here too.
    if (++depth > maxDepth)
        throw std::runtime_error(fmt::format("{} nesting deeper than {} levels", what, maxDepth));
}

void GroupStreamingBuilder::noteKey(std::string_view key)
{
    keyedRole = Role::other;
    if (frames.empty())
        return;
    auto& top = frames.back();
    const char* roleKey = top.role == Role::root    ? "patch"
                          : top.role == Role::patch ? "parts"
                          : top.role == Role::part  ? "groups"
                                                    : nullptr;
    // A repeated key keeps its first value, so only the first of each names the container.
    if (!roleKey || top.keySeen || key != roleKey)
        return;
    // Set whatever the value turns out to be: after a first "groups" that holds a number, a second
    // "groups" gets no role.
    top.keySeen = true;
    keyedRole = top.role == Role::root    ? Role::patch
                : top.role == Role::patch ? Role::parts
                                          : Role::groups;
}

GroupStreamingBuilder::Role GroupStreamingBuilder::roleOfNewContainer(bool array) const
{
    if (frames.empty())
        return array ? Role::other : Role::root;
    const auto& top = frames.back();
    switch (top.role)
    {
    case Role::root:
        return !array && keyedRole == Role::patch ? Role::patch : Role::other;
    case Role::patch:
        return array && keyedRole == Role::parts ? Role::parts : Role::other;
    case Role::parts:
        // The count covers completed elements only, so it is the index of the one now opening:
        // with 16 parts, 15 still gives a part and 16 does not.
        return !array && top.elements < static_cast<std::size_t>(engine::Patch::numParts)
                   ? Role::part
                   : Role::other;
    case Role::part:
        return array && keyedRole == Role::groups ? Role::groups : Role::other;
    default:
        return Role::other;
    }
}

void GroupStreamingBuilder::begin(bool array)
{
    enter();
    auto& builder = inGroup() ? group : main;
    if (&builder == &group)
    {
        ++groupDepth;
        if (groupDepth == 2)
            inZones = array && zonesKeyed;
    }
    else
    {
        Frame frame{roleOfNewContainer(array)};
        // The parent must be read before the push, while it is still the top frame. A part takes
        // its index from the array's count, and its "groups" array copies that index for the
        // receiver.
        if (frame.role == Role::part)
            frame.part = frames.back().elements;
        else if (frame.role == Role::groups)
            frame.part = frames.back().part;
        frames.push_back(frame);
    }
    if (array)
        builder.begin_array();
    else
        builder.begin_object();
}

void GroupStreamingBuilder::end(bool array)
{
    --depth;
    // Tests groupDepth and not inGroup(): when the "groups" array itself closes, its frame is
    // still on top and inGroup() would choose the wrong builder.
    auto& builder = groupDepth > 0 ? group : main;
    if (groupDepth > 0)
        --groupDepth;
    else
        frames.pop_back();
    if (array)
        builder.end_array();
    else
        builder.end_object();
}

void GroupStreamingBuilder::noteGroupKey(std::string_view key) noexcept
{
    keyedMember = Member::none;
    // Depth 1 is the group object, 2 its "zones" array and 3 a zone, so a "zones" key deeper down
    // changes nothing.
    if (groupDepth == 1)
        zonesKeyed = key == "zones";
    else if (groupDepth == 3 && inZones)
        keyedMember = ZoneMemberRepeats::memberOfKey(key);
}

const char* GroupStreamingBuilder::repeatedMember(const char* at, const char* end)
{
    // Cleared at once, so one key leads to one lookup at most. A match returns the end of its
    // text; null means the value has to be parsed, and its start and depth are noted for
    // keepMember.
    const auto m = std::exchange(keyedMember, Member::none);
    // Space before the value is no part of its text.
    while (at != end && (*at == ' ' || *at == '\n' || *at == '\r' || *at == '\t'))
        ++at;
    if (const auto* kept = repeats.find(m, depth, at, end))
    {
        group.opaque(kept, ZoneMemberRepeats::producer());
        return at + kept->text.size();
    }
    pendingMember = m;
    pendingStart = at;
    pendingDepth = depth;
    return nullptr;
}

void GroupStreamingBuilder::keepMember(const char* at)
{
    const auto m = std::exchange(pendingMember, Member::none);
    auto* value = group.lastClosed();
    const std::string_view text(pendingStart, static_cast<std::size_t>(at - pendingStart));
    if (const auto* kept = repeats.keep(m, depth, text, *value))
        ZoneMemberRepeats::setValue(*value, *kept);
}

void GroupStreamingBuilder::elementOfDocument()
{
    auto& top = frames.back();
    // A bare scalar in the array arrives here as well: [7] hands over the value 7 as group 0.
    if (top.role == Role::groups)
    {
        // A group of the part is complete: it goes to the receiver instead of the document. The
        // next group is built over what is left of it (as much as the receiver did not take).
        receiver(top.part, top.elements++, std::move(group.value));
        return;
    }
    ++top.elements;
    main.element();
}
} // namespace klvn::json
