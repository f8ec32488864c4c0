/*
 * klvn::ObjectID: the identity of the engine and of every patch, part, group and zone.
 *
 * Patch, part, group and zone indices come from one process-wide counter per kind. Each counter
 * starts at 1, is shared by every engine in the process, and only grows: a constructor takes the
 * counter's value and adds one in a single atomic step, so objects built at the same moment on
 * different threads (several engines, browser listings) never share an index. The engine's own
 * index is drawn at random (0..1023) during its construction.
 *
 * Identities live only in memory: documents never hold them, and lookups by identity compare
 * the index alone (the kind follows from the list searched).
 *
 * Threads: any thread.
 */
#pragma once

#include <cstdint>
#include <string>

namespace klvn
{
struct ObjectID
{
    enum Kind : std::int32_t
    {
        patchKind = 2,
        partKind = 3,
        groupKind = 4,
        zoneKind = 5,
        engineKind = 7
    };

    std::int32_t index{-1};
    std::int32_t kind{0};

    /// A fresh identity of `kind`: the kind's counter value, after which the counter grows by
    /// one. Kinds without a counter (the engine's and unknown ones) get index -1.
    static ObjectID next(Kind kind) noexcept;
    /// The index the next object of `kind` will get; -1 for kinds without a counter.
    static std::int32_t peekNext(Kind kind) noexcept;

    /// "Zone::12", "Group::3"; other kinds have no word of their own and read "Object::<index>".
    std::string toString() const;

    friend bool operator==(const ObjectID&, const ObjectID&) = default;
};
} // namespace klvn
