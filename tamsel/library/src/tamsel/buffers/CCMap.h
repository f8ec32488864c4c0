/*
 * CCMap<T>: a map from controller number to value, kept sorted by number, with a default value
 * for the numbers it does not hold. Regions keep their per-controller modifiers in them.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace sfz
{
/// A modifier value with the index of the curve it goes through.
struct ModifierCurvePair
{
    float modifier{0.0f};
    uint8_t curve{0};
    bool operator==(const ModifierCurvePair&) const = default;
};

template <class T> class CCMap
{
  public:
    using Entry = std::pair<int, T>;

    CCMap() = default;
    explicit CCMap(const T& defaultValue) : defaultValue_(defaultValue) {}

    /// The stored value of `cc`, or the default when the map does not hold it; never inserts.
    const T& getWithDefault(int cc) const noexcept
    {
        const auto it = find(cc);
        return it != entries_.end() ? it->second : defaultValue_;
    }

    /// The stored value of `cc`, or nothing; never inserts.
    std::optional<T> get(int cc) const
    {
        const auto it = find(cc);
        if (it == entries_.end())
            return std::nullopt;
        return it->second;
    }

    bool contains(int cc) const noexcept { return find(cc) != entries_.end(); }

    /// The value of `cc`, inserted with the default value at its sorted place when absent.
    T& operator[](int cc)
    {
        auto it = lowerBound(cc);
        if (it == entries_.end() || it->first != cc)
            it = entries_.insert(it, Entry{cc, defaultValue_});
        return it->second;
    }

    const T& getDefault() const noexcept { return defaultValue_; }
    bool empty() const noexcept { return entries_.empty(); }
    std::size_t size() const noexcept { return entries_.size(); }
    auto begin() const noexcept { return entries_.begin(); }
    auto end() const noexcept { return entries_.end(); }

  private:
    typename std::vector<Entry>::const_iterator lowerBound(int cc) const noexcept
    {
        return std::lower_bound(entries_.begin(), entries_.end(), cc,
                                [](const Entry& entry, int number)
                                { return entry.first < number; });
    }
    typename std::vector<Entry>::iterator lowerBound(int cc) noexcept
    {
        return std::lower_bound(entries_.begin(), entries_.end(), cc,
                                [](const Entry& entry, int number)
                                { return entry.first < number; });
    }
    typename std::vector<Entry>::const_iterator find(int cc) const noexcept
    {
        const auto it = lowerBound(cc);
        return (it != entries_.end() && it->first == cc) ? it : entries_.end();
    }

    T defaultValue_{};
    std::vector<Entry> entries_;
};
} // namespace sfz
