/*
 * Natural-order comparison of names shown in lists: runs of digits compare by their numeric
 * value, so "Piano 2" sorts before "Piano 10".
 *
 * Pure functions over two zero-terminated byte strings (UTF-8 in practice): no allocation, no
 * locale, no state. Bytes compare as signed 8-bit values, so every non-ASCII byte sorts before
 * every ASCII character. Runs of white space compare like their last character alone, and white
 * space at the start of a name is ignored.
 *
 * Threads: any.
 */
#pragma once

#include <cstdint>

namespace klvn
{
/// -1 when `a` sorts first, 0 when the two compare equal, +1 when `b` sorts first.
/// `foldCase` compares the 26 ASCII letters without regard to case.
std::int32_t naturalCompareImpl(const char* a, const char* b, bool foldCase) noexcept;

/// Case-folding natural comparison; sorting callers use -1 as their less-than.
inline std::int32_t naturalCompare(const char* a, const char* b) noexcept
{
    return naturalCompareImpl(a, b, true);
}

/// Natural comparison where upper-case letters sort before lower-case ones.
inline std::int32_t naturalCompareCaseSensitive(const char* a, const char* b) noexcept
{
    return naturalCompareImpl(a, b, false);
}
} // namespace klvn
