/*
 * nxa::voicemanager::InlineHashMap: a map from 64-bit keys to small values whose slots live
 * inside the object, so the voice manager's per-event tables cost no allocation in normal use.
 *
 * Open addressing: a key's home index is its 64-bit FNV-1a hash (over its 8 bytes, least
 * significant first) masked by the capacity, and a search probes forward one slot at a time.
 * Before an insertion, when capacity x 3 < count x 4 + 4 (more than three quarters full), the
 * table moves to heap storage of twice the capacity; the inline block stays unused from then on
 * and an earlier heap block is freed. Clearing resets the occupied flags only. Erasing closes the
 * gap by backward shifting, so probes never meet a hole inside a run. The table keeps the span
 * of slots that entries have occupied since it was last emptied, so clearing and visiting a
 * table that holds a few entries reads only that span, not every slot.
 *
 * Threads: whoever owns the table; no locking. Allocates only when it grows.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace nxa::voicemanager
{
/// 64-bit FNV-1a over the 8 bytes of `key`, least significant byte first.
constexpr std::uint64_t hashKey64(std::uint64_t key) noexcept
{
    std::uint64_t h{14695981039346656037ull};
    for (int i = 0; i < 8; ++i)
    {
        h ^= (key >> (8 * i)) & 0xFFu;
        h *= 1099511628211ull;
    }
    return h;
}

/// Empties slot `gap` of an open-addressing table of `mask + 1` slots (a power of two) homed by
/// `hashKey64` and probed forward, moving following entries of its probe run back into the gap
/// so that probes never meet a hole inside a run. `Slot` has `key` and `occupied`.
template <typename Slot>
void eraseByBackwardShift(Slot* s, std::size_t mask, std::size_t gap) noexcept
{
    s[gap].occupied = false;
    for (auto j = (gap + 1) & mask; s[j].occupied; j = (j + 1) & mask)
    {
        const auto home = static_cast<std::size_t>(hashKey64(s[j].key)) & mask;
        // The entry may stay where it is when its home lies cyclically in (gap, j].
        const bool staysPut = gap <= j ? (gap < home && home <= j) : (gap < home || home <= j);
        if (staysPut)
            continue;
        s[gap] = s[j];
        s[j].occupied = false;
        gap = j;
    }
}

/// `InlineCapacity` must be a power of two; it is also the smallest capacity after growth.
template <typename Value, std::size_t InlineCapacity> class InlineHashMap
{
    static_assert(InlineCapacity >= 2 && (InlineCapacity & (InlineCapacity - 1)) == 0,
                  "inline capacity must be a power of two");

  public:
    struct Slot
    {
        std::uint64_t key{0};
        Value value{};
        bool occupied{false};
    };

    InlineHashMap() = default;
    InlineHashMap(const InlineHashMap&) = delete;
    InlineHashMap& operator=(const InlineHashMap&) = delete;

    std::size_t size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }
    std::size_t capacity() const noexcept { return cap; }
    /// True once the table has outgrown its inline slots.
    bool usesHeap() const noexcept { return heap != nullptr; }

    Value* find(std::uint64_t key) noexcept
    {
        const auto i = indexOf(key);
        return i == npos ? nullptr : &slots()[i].value;
    }
    const Value* find(std::uint64_t key) const noexcept
    {
        const auto i = indexOf(key);
        return i == npos ? nullptr : &slots()[i].value;
    }
    bool contains(std::uint64_t key) const noexcept { return indexOf(key) != npos; }

    /// The value of `key`; a new key takes the first free slot on its probe path with a
    /// value-initialised value (after growing the table when it is more than 3/4 full).
    Value& findOrInsert(std::uint64_t key)
    {
        if (auto* v = find(key))
            return *v;
        if (wouldGrow())
            grow();
        return insertNew(key);
    }

    /// The value of `key` as `findOrInsert` gives it, except that where the table would grow it
    /// returns null instead: never allocates.
    Value* tryFindOrInsert(std::uint64_t key) noexcept
    {
        if (auto* v = find(key))
            return v;
        if (wouldGrow())
            return nullptr;
        return &insertNew(key);
    }

    /// Removes `key` when present; following entries of the probe run move back into the gap.
    bool erase(std::uint64_t key) noexcept
    {
        const auto gap = indexOf(key);
        if (gap == npos)
            return false;
        --count;
        eraseByBackwardShift(slots(), cap - 1, gap);
        return true;
    }

    /// Empties every slot; the capacity (and heap storage, once grown) stays.
    void clear() noexcept
    {
        if (count != 0)
        {
            auto* s = slots();
            for (std::size_t i = spanBegin; i < spanEnd; ++i)
                s[i].occupied = false;
        }
        count = 0;
        spanBegin = cap;
        spanEnd = 0;
    }

    /// Calls `f(key, value)` for every entry in slot order ("table order").
    template <typename F> void forEach(F&& f)
    {
        auto* s = slots();
        for (std::size_t i = spanBegin; i < spanEnd; ++i)
            if (s[i].occupied)
                f(s[i].key, s[i].value);
    }
    template <typename F> void forEach(F&& f) const
    {
        const auto* s = slots();
        for (std::size_t i = spanBegin; i < spanEnd; ++i)
            if (s[i].occupied)
                f(s[i].key, s[i].value);
    }

  private:
    static constexpr std::size_t npos{~std::size_t{0}};

    Slot* slots() noexcept { return heap ? heap.get() : inlineSlots.data(); }
    const Slot* slots() const noexcept { return heap ? heap.get() : inlineSlots.data(); }

    std::size_t indexOf(std::uint64_t key) const noexcept
    {
        const auto* s = slots();
        const auto mask = cap - 1;
        auto i = static_cast<std::size_t>(hashKey64(key)) & mask;
        for (std::size_t probes = 0; probes < cap && s[i].occupied; ++probes, i = (i + 1) & mask)
            if (s[i].key == key)
                return i;
        return npos;
    }

    /// True when one more entry would fill the table past 3/4.
    bool wouldGrow() const noexcept { return cap * 3 < count * 4 + 4; }

    /// Puts `key`, absent and with room for it, into the first free slot of its probe path.
    Value& insertNew(std::uint64_t key) noexcept
    {
        const auto at = freeIndexFor(key);
        widenSpan(at);
        auto& slot = slots()[at];
        slot.key = key;
        slot.value = Value{};
        slot.occupied = true;
        ++count;
        return slot.value;
    }

    std::size_t freeIndexFor(std::uint64_t key) const noexcept
    {
        const auto* s = slots();
        const auto mask = cap - 1;
        auto i = static_cast<std::size_t>(hashKey64(key)) & mask;
        while (s[i].occupied)
            i = (i + 1) & mask;
        return i;
    }

    void grow()
    {
        const auto newCap = cap * 2;
        auto fresh = std::make_unique<Slot[]>(newCap);
        const auto mask = newCap - 1;
        auto* old = slots();
        std::size_t begin{newCap}, end{0};
        for (std::size_t i = 0; i < cap; ++i)
        {
            if (!old[i].occupied)
                continue;
            auto j = static_cast<std::size_t>(hashKey64(old[i].key)) & mask;
            while (fresh[j].occupied)
                j = (j + 1) & mask;
            fresh[j] = old[i];
            begin = std::min(begin, j);
            end = std::max(end, j + 1);
        }
        heap = std::move(fresh); // frees the block of an earlier growth, never the inline one
        cap = newCap;
        spanBegin = begin;
        spanEnd = end;
    }

    /// Erasing only moves entries into slots of the span, so only insertions widen it.
    void widenSpan(std::size_t at) noexcept
    {
        spanBegin = std::min(spanBegin, at);
        spanEnd = std::max(spanEnd, at + 1);
    }

    std::array<Slot, InlineCapacity> inlineSlots{};
    std::unique_ptr<Slot[]> heap;
    std::size_t count{0};
    std::size_t cap{InlineCapacity};
    /// Every occupied slot lies in [spanBegin, spanEnd) (empty: spanBegin = cap, spanEnd = 0).
    std::size_t spanBegin{InlineCapacity};
    std::size_t spanEnd{0};
};

/// An empty value for maps used as sets.
struct NoValue
{
};
} // namespace nxa::voicemanager
