/*
 * nxa::voicemanager::KeyStateTable: the held keys of one note port for the voice manager, a
 * record per channel and key of the polyphony groups that hold it, filled without allocation.
 *
 * A table's empty state is all zero bytes, and it is made by `KeyStateTable::make` from zeroed
 * memory without writing it: of its 600 KB only the pages of the keys played (a page holds 15
 * keys' records) and of the overflow store in use ever become resident.
 *
 * Threads: the voice manager's (the audio thread and its serialised set-up); no locking.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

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

/// The groups of one key: an open-addressing table of eight slots that never grows, found and
/// ordered as `InlineHashMap<KeyState, 8>` is (the key's FNV-1a home, linear probing, backward
/// shifting on erasure, visits in slot order over the span entries have occupied since the
/// last clearing), and holding at most the six entries that map keeps inline. Zero bytes are
/// the empty record.
struct KeyRecord
{
    static constexpr std::size_t capacity{8};
    struct Slot
    {
        std::uint64_t key;
        KeyState value;
        bool occupied;
    };
    std::array<Slot, capacity> slots;
    std::uint8_t count;
    /// Every occupied slot lies in [spanBegin, spanEnd); spanEnd 0 is the empty span.
    std::uint8_t spanBegin;
    std::uint8_t spanEnd;

    KeyState* find(std::uint64_t key) noexcept
    {
        const auto i = indexOf(key);
        return i == npos ? nullptr : &slots[i].value;
    }

    /// The state of `key`, a new key taking the first free slot of its probe path with a
    /// value-initialised state; null when the record holds as many keys as it may.
    KeyState* tryFindOrInsert(std::uint64_t key) noexcept
    {
        if (auto* v = find(key))
            return v;
        if (capacity * 3 < count * 4u + 4u)
            return nullptr;
        auto at = home(key);
        while (slots[at].occupied)
            at = (at + 1) & mask;
        spanBegin = spanEnd == 0 ? static_cast<std::uint8_t>(at)
                                 : std::min(spanBegin, static_cast<std::uint8_t>(at));
        spanEnd = std::max(spanEnd, static_cast<std::uint8_t>(at + 1));
        slots[at] = {key, KeyState{}, true};
        ++count;
        return &slots[at].value;
    }

    bool erase(std::uint64_t key) noexcept
    {
        const auto gap = indexOf(key);
        if (gap == npos)
            return false;
        --count;
        eraseByBackwardShift(slots.data(), mask, gap);
        return true;
    }

    void clear() noexcept
    {
        if (count != 0)
            for (std::size_t i = spanBegin; i < spanEnd; ++i)
                slots[i].occupied = false;
        count = 0;
        spanBegin = 0;
        spanEnd = 0;
    }

    /// Calls `f(key, state)` for every entry in slot order.
    template <typename F> void forEach(F&& f)
    {
        for (std::size_t i = spanBegin; i < spanEnd; ++i)
            if (slots[i].occupied)
                f(slots[i].key, slots[i].value);
    }

  private:
    static constexpr std::size_t mask{capacity - 1};
    static constexpr std::size_t npos{~std::size_t{0}};
    static std::size_t home(std::uint64_t key) noexcept
    {
        return static_cast<std::size_t>(hashKey64(key)) & mask;
    }
    std::size_t indexOf(std::uint64_t key) const noexcept
    {
        auto i = home(key);
        for (std::size_t probes = 0; probes < capacity && slots[i].occupied;
             ++probes, i = (i + 1) & mask)
            if (slots[i].key == key)
                return i;
        return npos;
    }
};

/// The held keys of one note port: 16 channels x 128 keys of per-group records. A key's own
/// record holds up to six groups; the groups beyond them share one overflow store of fixed
/// size, so that recording a key never allocates. When that store is full too, further groups
/// of a key go unrecorded (they cannot return to that key).
struct KeyStateTable
{
    static constexpr int channels{16};
    static constexpr int keys{128};
    static constexpr std::size_t overflowCapacity{2048};
    struct OverflowEntry
    {
        /// The record's index plus one; 0: the entry is free.
        std::int32_t recordAfter;
        std::uint64_t group;
        KeyState state;
    };

    std::array<KeyRecord, channels * keys> records;
    std::array<OverflowEntry, overflowCapacity> overflow;
    /// Overflow entries per record, so that keys without any skip the store.
    std::array<std::uint16_t, channels * keys> overflowCount;
    std::size_t overflowUsed;

    struct Free
    {
        void operator()(KeyStateTable* t) const noexcept { std::free(t); }
    };
    using Owner = std::unique_ptr<KeyStateTable, Free>;
    /// An empty table in zeroed memory, none of it written. Throws std::bad_alloc when the
    /// memory cannot be had.
    static Owner make()
    {
        auto* table = static_cast<KeyStateTable*>(std::calloc(1, sizeof(KeyStateTable)));
        if (!table)
            throw std::bad_alloc();
        return Owner(table);
    }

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
            if (e.recordAfter == r + 1 && e.group == group)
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
            if (e.recordAfter == 0)
            {
                e = {r + 1, group, state};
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
            if (e.recordAfter == r + 1)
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
            if (e.recordAfter == r + 1)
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
            if (e.recordAfter != 0 && e.group == group && !keep(e.state))
                releaseEntry(e);
    }

  private:
    void releaseEntry(OverflowEntry& e) noexcept
    {
        --overflowCount[static_cast<std::size_t>(e.recordAfter - 1)];
        --overflowUsed;
        e.recordAfter = 0;
    }
};
// Zeroed memory holds an empty table: calloc's memory holds one without a constructor run.
static_assert(std::is_aggregate_v<KeyStateTable> && std::is_aggregate_v<KeyRecord>);
static_assert(std::is_trivially_destructible_v<KeyStateTable>);
} // namespace nxa::voicemanager
