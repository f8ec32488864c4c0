/*
 * Stream names of enumerations kept as a table indexed by value: the name of a value and the value
 * of a name, with what each answers outside the table.
 *
 * Threads: pure functions.
 */
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace klvn::utils
{
/// The name of `value`, or `outside` when the table has no entry for it.
template <std::size_t N, typename V>
constexpr std::string_view nameInTable(const std::array<std::string_view, N>& names, V value,
                                       std::string_view outside) noexcept
{
    const auto i = static_cast<long long>(value);
    return i >= 0 && i < static_cast<long long>(N) ? names[static_cast<std::size_t>(i)] : outside;
}

/// The index of `name` in the table, or none.
template <std::size_t N>
constexpr std::optional<std::size_t> indexInTable(const std::array<std::string_view, N>& names,
                                                  std::string_view name) noexcept
{
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == name)
            return i;
    return std::nullopt;
}

/// The value named `name`, or `fallback` when no entry has that name.
template <typename V, std::size_t N>
constexpr V valueInTable(const std::array<std::string_view, N>& names, std::string_view name,
                         V fallback) noexcept
{
    const auto i = indexInTable(names, name);
    return i ? static_cast<V>(*i) : fallback;
}
} // namespace klvn::utils
