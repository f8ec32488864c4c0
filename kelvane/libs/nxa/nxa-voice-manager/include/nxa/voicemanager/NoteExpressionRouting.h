/*
 * Routing of one note expression to the voice slots it addresses.
 *
 * A voice slot remembers the port, channel and key of the note that started it, that note's id
 * and the list of note ids it answers to (at first only its own), and points to its voice while
 * it holds one. An expression reaches a held voice when, for each of port, channel and key, the
 * event's value is -1, the slot's value is -1, or both are equal, and when the event's note id
 * is -1, the slot's note id is -1, or the event's note id is in the slot's list (an empty list
 * never matches).
 *
 * Threads: audio thread. Allocates nothing.
 */
#pragma once

#include <cstddef>
#include <cstdint>

namespace nxa::voicemanager
{
/// The address of a note expression as the host sent it; -1 in any field is a wildcard.
struct NoteExpressionAddress
{
    std::int16_t port{-1};
    std::int16_t channel{-1};
    std::int16_t key{-1};
    std::int32_t noteId{-1};
};

/// Slot needs: `port`, `channel`, `key` (int16), `noteId` (int32), `noteIds` (indexable) with
/// `noteIdCount` entries in use.
template <typename Slot>
bool slotAnswersNoteExpression(const Slot& slot, const NoteExpressionAddress& a) noexcept
{
    const auto fieldMatches = [](auto event, auto held)
    { return event == -1 || held == -1 || event == held; };
    if (!fieldMatches(a.port, slot.port) || !fieldMatches(a.channel, slot.channel) ||
        !fieldMatches(a.key, slot.key))
        return false;
    if (a.noteId == -1 || slot.noteId == -1)
        return true;
    for (std::size_t i = 0; i < static_cast<std::size_t>(slot.noteIdCount); ++i)
        if (slot.noteIds[i] == a.noteId)
            return true;
    return false;
}

/// Calls `deliver(voice)` for every slot, in slot order, that holds a voice (`slot.voice` not
/// null) and answers the address.
template <typename Slots, typename Deliver>
void routeNoteExpression(const Slots& slots, const NoteExpressionAddress& address,
                         Deliver&& deliver) noexcept
{
    for (const auto& slot : slots)
        if (slot.voice && slotAnswersNoteExpression(slot, address))
            deliver(slot.voice);
}
} // namespace nxa::voicemanager
