/*
 * nxa::voicemanager::KeyStateTable: the held keys of one note port for the voice manager, a
 * record per channel and key of the polyphony groups that hold it, filled without allocation.
 *
 * Threads: the voice manager's (the audio thread and its serialised set-up); no locking.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "nxa/voicemanager/InlineHashMap.h"

namespace nxa::voicemanager
{
/// A key held for one polyphony group.
struct KeyState
{
    std::int64_t pressSerial{0};
    float velocity{0.f};
    bool heldBySustain{false};
};
using KeyRecord = InlineHashMap<KeyState, 8>;

/// The held keys of one note port: 16 channels x 128 keys of per-group records. A key's own
/// record holds up to five groups without growing; the groups beyond them share one overflow
/// store of fixed size, so that recording a key never allocates. When that store is full
/// too, further groups of a key go unrecorded (they cannot return to that key).
struct KeyStateTable
{
    static constexpr int channels{16};
    static constexpr int keys{128};
    static constexpr std::size_t overflowCapacity{2048};
    static constexpr std::int32_t freeEntry{-1};
    struct OverflowEntry
    {
        std::int32_t record{freeEntry};
        std::uint64_t group{0};
        KeyState state{};
    };

    std::array<KeyRecord, channels * keys> records;
    std::array<OverflowEntry, overflowCapacity> overflow{};
    /// Overflow entries per record, so that keys without any skip the store.
    std::array<std::uint16_t, channels * keys> overflowCount{};
    std::size_t overflowUsed{0};

    static std::int32_t indexOf(int channel, int key) noexcept { return channel * keys + key; }

    /// The state of `group` on (channel, key), or null.
    KeyState* find(int channel, int key, std::uint64_t group) noexcept
    {
        const auto r = indexOf(channel, key);
        if (auto* k = records[static_cast<std::size_t>(r)].find(group))
            return k;
        if (overflowCount[static_cast<std::size_t>(r)] == 0)
            return nullptr;
        for (auto& e : overflow)
            if (e.record == r && e.group == group)
                return &e.state;
        return nullptr;
    }
    const KeyState* find(int channel, int key, std::uint64_t group) const noexcept
    {
        return const_cast<KeyStateTable*>(this)->find(channel, key, group);
    }

    /// Records `group` on (channel, key) with `state`.
    void put(int channel, int key, std::uint64_t group, const KeyState& state) noexcept
    {
        const auto r = indexOf(channel, key);
        if (auto* k = find(channel, key, group))
        {
            *k = state;
            return;
        }
        if (auto* k = records[static_cast<std::size_t>(r)].tryFindOrInsert(group))
        {
            *k = state;
            return;
        }
        if (overflowUsed == overflowCapacity)
            return;
        for (auto& e : overflow)
            if (e.record == freeEntry)
            {
                e = {r, group, state};
                ++overflowUsed;
                ++overflowCount[static_cast<std::size_t>(r)];
                return;
            }
    }

    /// Calls `f(group, state)` for every group recorded on (channel, key).
    template <typename F> void forEachOf(int channel, int key, F&& f)
    {
        const auto r = indexOf(channel, key);
        records[static_cast<std::size_t>(r)].forEach(f);
        if (overflowCount[static_cast<std::size_t>(r)] == 0)
            return;
        for (auto& e : overflow)
            if (e.record == r)
                f(e.group, e.state);
    }

    /// Forgets every group of (channel, key).
    void clearKey(int channel, int key) noexcept
    {
        const auto r = indexOf(channel, key);
        records[static_cast<std::size_t>(r)].clear();
        if (overflowCount[static_cast<std::size_t>(r)] == 0)
            return;
        for (auto& e : overflow)
            if (e.record == r)
                releaseEntry(e);
    }

    /// Forgets `group` on every key; only the entries `keep` rejects when one is given.
    template <typename Keep> void eraseGroupWhere(std::uint64_t group, Keep&& keep) noexcept
    {
        for (auto& record : records)
            if (const auto* k = record.find(group); k && !keep(*k))
                record.erase(group);
        if (overflowUsed == 0)
            return;
        for (auto& e : overflow)
            if (e.record != freeEntry && e.group == group && !keep(e.state))
                releaseEntry(e);
    }

  private:
    void releaseEntry(OverflowEntry& e) noexcept
    {
        --overflowCount[static_cast<std::size_t>(e.record)];
        --overflowUsed;
        e.record = freeEntry;
    }
};
} // namespace nxa::voicemanager
