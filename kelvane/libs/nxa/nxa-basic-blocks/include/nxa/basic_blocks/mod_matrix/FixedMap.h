/*
 * FixedMap<Key, Value, InitialCapacity>: a small open-addressing map keyed by an endpoint
 * identifier (three 32-bit integers `gid`, `tid`, `index`), for the sets and maps a modulation
 * matrix fills when it binds its rows.
 *
 * Entries live inline in the object (InitialCapacity of them, a power of two) and are found by
 * linear probing from the key's hash. An insertion that finds the table more than three quarters
 * full (capacity * 3 < count * 4 + 4), even one of a key already present, moves every entry into a
 * heap table of the next power of two not below max(32, 2 * capacity) first. With the capacities
 * the matrices use the inline entries are never exceeded, so binding allocates nothing.
 *
 * Threads: none of its own; the owning matrix decides who writes.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace nxa::basic_blocks::mod_matrix
{
/// The hash of an identifier triple: each integer hashed with 64-bit FNV-1a over its four bytes
/// (least significant first); the second result shifted left by 2, the third by 5, the three
/// combined by exclusive or.
template <typename Key> std::uint64_t hashEndpointKey(const Key& k) noexcept
{
    auto one = [](std::uint32_t v)
    {
        std::uint64_t h{0xCBF29CE484222325ull};
        for (int b = 0; b < 4; ++b)
        {
            h ^= (v >> (8 * b)) & 0xFFu;
            h *= 0x100000001B3ull;
        }
        return h;
    };
    return one(k.gid) ^ (one(k.tid) << 2) ^ (one(k.index) << 5);
}

template <typename Key, typename Value, std::size_t InitialCapacity> class FixedMap
{
    static_assert((InitialCapacity & (InitialCapacity - 1)) == 0 && InitialCapacity >= 4);

  public:
    struct Entry
    {
        Key key{};
        Value value{};
        bool occupied{false};
    };

    FixedMap() = default;
    FixedMap(const FixedMap&) = delete;
    FixedMap& operator=(const FixedMap&) = delete;

    /// Empties the map (a heap table, once made, is kept).
    void clear() noexcept
    {
        for (std::size_t i = 0; i < capacity; ++i)
            entries()[i].occupied = false;
        count = 0;
    }

    /// The entry holding `key`, or null.
    Entry* find(const Key& key) noexcept
    {
        auto* e = entries();
        for (std::size_t i = hashEndpointKey(key) & (capacity - 1), n = 0; n < capacity;
             i = (i + 1) & (capacity - 1), ++n)
        {
            if (!e[i].occupied)
                return nullptr;
            if (e[i].key == key)
                return &e[i];
        }
        return nullptr;
    }
    const Entry* find(const Key& key) const noexcept
    {
        return const_cast<FixedMap*>(this)->find(key);
    }
    bool contains(const Key& key) const noexcept { return find(key) != nullptr; }

    /// The value slot of `key`, inserted with a zero value when absent.
    Value& insertOrFind(const Key& key)
    {
        // The growth check runs at the start of every insertion, also for a present key.
        if (capacity * 3 < count * 4 + 4)
            grow();
        if (auto* f = find(key))
            return f->value;
        auto* e = entries();
        std::size_t i = hashEndpointKey(key) & (capacity - 1);
        while (e[i].occupied)
            i = (i + 1) & (capacity - 1);
        e[i].key = key;
        e[i].value = Value{};
        e[i].occupied = true;
        ++count;
        return e[i].value;
    }
    /// Inserts `key` when absent (a key-only use).
    void insertKey(const Key& key) { insertOrFind(key); }

    std::size_t size() const noexcept { return count; }
    std::size_t currentCapacity() const noexcept { return capacity; }
    bool usesHeap() const noexcept { return heap != nullptr; }

    template <typename F> void forEach(F&& f) const
    {
        const auto* e = const_cast<FixedMap*>(this)->entries();
        for (std::size_t i = 0; i < capacity; ++i)
            if (e[i].occupied)
                f(e[i].key, e[i].value);
    }

  private:
    Entry* entries() noexcept { return heap ? heap.get() : inlineEntries.data(); }

    void grow()
    {
        std::size_t next{32};
        while (next < 2 * capacity)
            next *= 2;
        auto bigger = std::make_unique<Entry[]>(next);
        auto* old = entries();
        const auto oldCapacity = capacity;
        for (std::size_t i = 0; i < oldCapacity; ++i)
        {
            if (!old[i].occupied)
                continue;
            std::size_t j = hashEndpointKey(old[i].key) & (next - 1);
            while (bigger[j].occupied)
                j = (j + 1) & (next - 1);
            bigger[j] = old[i];
        }
        heap = std::move(bigger);
        capacity = next;
    }

    std::array<Entry, InitialCapacity> inlineEntries{};
    std::unique_ptr<Entry[]> heap;
    std::size_t capacity{InitialCapacity};
    std::size_t count{0};
};
} // namespace nxa::basic_blocks::mod_matrix
