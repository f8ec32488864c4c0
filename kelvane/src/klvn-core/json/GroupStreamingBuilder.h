/*
 * klvn::json::GroupStreamingBuilder: a consumer of tao-json's parse events that builds an engine
 * state document as `protocol::BoundedValueBuilder` does (the same nesting bound and message, a
 * repeated key keeping its first value), except for the groups of its parts: each element of the
 * "groups" array of one of the first 16 parts of "patch"."parts" is built on its own and handed
 * to the group receiver as soon as it is complete, and is left out of the document, whose
 * "groups" arrays stay empty. A whole bank's document thus never exists as one tree: at most one
 * group's tree does besides the rest of the document, which is small. Each group is built over
 * what the receiver left of the group before it (protocol/BoundedValueBuilder.h), so that groups
 * of one shape reuse its arrays and members instead of allocating their own.
 *
 * Only the first "patch", the first "parts" in it and the first "groups" of each part hand their
 * groups over, as only those would be read from the tree; the elements of a "groups" that is not
 * an array, and the groups of parts from the 17th on, stay in the document as they are.
 *
 * The members of a zone (an element of a group's "zones") that repeat the text of the same
 * member of a zone before are taken without being parsed (json/ZoneMemberRepeats.h): the group's
 * tree holds what was read of them, which the zone's reader takes. A receiver reads each group
 * before the next is parsed, under the stream context of the parse.
 *
 * Threads: the caller's. The receiver runs inside the parse; what it throws ends the parse.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tao/json/value.hpp>

#include "json/ZoneMemberRepeats.h"
#include "protocol/BoundedValueBuilder.h"

namespace klvn::json
{
class GroupStreamingBuilder
{
  public:
    /// Receives group `group` (0, 1, ... in document order) of part `part` (0..15).
    using GroupReceiver =
        std::function<void(std::size_t part, std::size_t group, tao::json::value&& document)>;

    GroupStreamingBuilder(std::size_t maxDepth, const char* what, GroupReceiver receiver);

    /// The document once the parse is done, without the groups handed over.
    tao::json::value& document() noexcept { return main.value; }

    // ---- tao-json events ----------------------------------------------------------------------
    void null() { target().null(); }
    void boolean(const bool v) { target().boolean(v); }
    void number(const std::int64_t v) { target().number(v); }
    void number(const std::uint64_t v) { target().number(v); }
    void number(const double v) { target().number(v); }
    template <typename T> void string(T&& v) { target().string(std::forward<T>(v)); }
    void begin_array(std::size_t = 0) { begin(true); }
    /// Inside a group, the group's builder takes it at once; a group's end goes to the receiver.
    void element()
    {
        if (groupDepth > 0)
            group.element();
        else
            elementOfDocument();
    }
    void end_array(std::size_t = 0) { end(true); }
    void begin_object(std::size_t = 0) { begin(false); }
    /// begin_object and end_object at once: an empty object gives no container a role.
    void empty_object()
    {
        enter();
        --depth;
        target().empty_object();
    }
    template <typename T> void key(T&& v)
    {
        if (inGroup())
        {
            noteGroupKey(std::string_view(v));
            group.key(std::forward<T>(v));
            return;
        }
        noteKey(std::string_view(v));
        main.key(std::forward<T>(v));
    }
    void member()
    {
        if (depth == pendingDepth)
            pendingMember = Member::none;
        if (groupDepth > 0)
            group.member();
        else
            main.member();
    }
    void end_object(std::size_t = 0) { end(false); }

    // ---- the text parser's offers -------------------------------------------------------------
    /// A zone's member that repeats one before is taken at once; where its text ends.
    const char* memberValue(const char* at, const char* end)
    {
        if (keyedMember == Member::none)
            return nullptr;
        return repeatedMember(at, end);
    }
    void closedAt(const char* at)
    {
        if (pendingMember != Member::none && depth == pendingDepth)
            keepMember(at);
    }

  private:
    // What an open container of the document is to the reader.
    enum class Role : std::uint8_t
    {
        other,
        root,
        patch,
        parts,
        part,
        groups
    };
    struct Frame
    {
        Role role{Role::other};
        bool keySeen{false};     // objects: the key that gives a child its role came already
        std::size_t elements{0}; // arrays: elements completed so far
        std::size_t part{0};     // parts and groups: the part they belong to
    };

    bool inGroup() const noexcept { return groupDepth > 0 || startsGroup(); }
    bool startsGroup() const noexcept
    {
        return groupDepth == 0 && !frames.empty() && frames.back().role == Role::groups;
    }
    protocol::BoundedValueBuilder& target() noexcept { return inGroup() ? group : main; }
    void noteKey(std::string_view key);
    void elementOfDocument();
    void enter();
    void begin(bool array);
    void end(bool array);
    Role roleOfNewContainer(bool array) const;
    void noteGroupKey(std::string_view key) noexcept;
    const char* repeatedMember(const char* at, const char* end);
    void keepMember(const char* at);

    using Member = ZoneMemberRepeats::Member;

    std::size_t maxDepth;
    const char* what;
    GroupReceiver receiver;
    protocol::BoundedValueBuilder main;
    protocol::BoundedValueBuilder group;
    std::vector<Frame> frames;
    std::size_t depth{0};
    std::size_t groupDepth{0};   // containers open inside the group being built
    Role keyedRole{Role::other}; // the role the value of the last key takes, if a container
    // The zones of the group being built, and the member of a zone whose text may repeat.
    ZoneMemberRepeats repeats;
    bool zonesKeyed{false};             // the group's last key was "zones"
    bool inZones{false};                // the container open at group depth 2 is its zones
    Member keyedMember{Member::none};   // the zone's last key names this member
    Member pendingMember{Member::none}; // that member's value is being parsed
    const char* pendingStart{nullptr};  // from here
    std::size_t pendingDepth{0};        // in the zone object at this depth
};
} // namespace klvn::json
