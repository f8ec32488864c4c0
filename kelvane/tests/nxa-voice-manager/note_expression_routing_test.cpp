// Which held voices a note expression reaches.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "nxa/voicemanager/NoteExpressionRouting.h"

using nxa::voicemanager::NoteExpressionAddress;
using nxa::voicemanager::routeNoteExpression;

namespace
{
struct Slot
{
    std::int16_t port{0}, channel{0}, key{60};
    std::int32_t noteId{-1};
    std::array<std::int32_t, 256> noteIds{};
    std::uint64_t noteIdCount{0};
    int* voice{nullptr};
};

Slot held(int* voice, std::int16_t port, std::int16_t channel, std::int16_t key,
          std::int32_t noteId)
{
    Slot s;
    s.port = port;
    s.channel = channel;
    s.key = key;
    s.noteId = noteId;
    s.noteIds[0] = noteId;
    s.noteIdCount = 1;
    s.voice = voice;
    return s;
}

// Lists the reached voices in slot order. The callback dereferences its pointer, so the routing
// must skip a slot whose voice is null.
std::vector<int> reached(const std::vector<Slot>& slots, NoteExpressionAddress a)
{
    std::vector<int> out;
    routeNoteExpression(slots, a, [&](int* voice) { out.push_back(*voice); });
    return out;
}

TEST(NoteExpressionRouting, WildcardsAndNoteIds)
{
    // Each value equals its own index, so an expected list such as {1, 2} names the slots
    // directly.
    int v[5] = {0, 1, 2, 3, 4};
    // A -1 in a slot is a wildcard as well: slot 2 answers any note id on port 1, channel 0, key
    // 64, and slot 3 any port, channel and key for id 14.
    std::vector<Slot> slots{held(&v[0], 0, 0, 60, 11), held(&v[1], 0, 1, 60, 12),
                            held(&v[2], 1, 0, 64, -1), held(&v[3], -1, -1, -1, 14),
                            held(nullptr, 0, 0, 60, 11)};
    slots[1].noteIds[1] = 99; // a slot that also answers to a second note id
    slots[1].noteIdCount = 2;
    // noteIds[0] still holds 15 here, so the case for id 15 shows that the count decides.
    Slot emptyList = held(&v[4], 0, 0, 60, 15);
    emptyList.noteIdCount = 0;
    slots.push_back(emptyList);

    struct Case
    {
        NoteExpressionAddress address;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {{-1, -1, -1, -1}, {0, 1, 2, 3, 4}},
        {{0, 0, 60, -1}, {0, 3, 4}},
        {{0, -1, 60, 12}, {1}},
        {{-1, -1, -1, 99}, {1, 2}},
        {{1, 0, 64, 77}, {2}},
        {{-1, -1, -1, 15}, {2}}, // an empty list answers no note id
        {{2, 5, 10, -1}, {3}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reached(slots, c.address), c.expected)
            << c.address.port << " " << c.address.channel << " " << c.address.key << " "
            << c.address.noteId;
}
} // namespace
