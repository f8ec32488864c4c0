#include "utils/NaturalCompare.h"

#include <cstddef>

namespace klvn
{
namespace
{
bool isWhiteSpace(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

char upperAscii(char c) noexcept
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

/// Zero-led or fractional runs: digit by digit from the left; the shorter run sorts first when
/// all its digits match. Returns 0 when both runs are equal.
std::int32_t compareLeftAligned(const char* a, const char* b) noexcept
{
    for (std::size_t i = 0;; ++i)
    {
        const bool digitA = isDigit(a[i]);
        const bool digitB = isDigit(b[i]);
        if (!digitA && !digitB)
            return 0;
        if (!digitB)
            return 1;
        if (!digitA)
            return -1;
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    }
}

/// Whole numbers: the longer run is the larger; among runs of one length the first differing
/// digit decides. Returns 0 when both runs are equal.
std::int32_t compareRightAligned(const char* a, const char* b) noexcept
{
    std::int32_t firstDifference = 0;
    for (std::size_t i = 0;; ++i)
    {
        const bool digitA = isDigit(a[i]);
        const bool digitB = isDigit(b[i]);
        if (!digitA && !digitB)
            return firstDifference;
        if (!digitA)
            return -1;
        if (!digitB)
            return 1;
        if (firstDifference == 0 && a[i] != b[i])
            firstDifference = a[i] < b[i] ? -1 : 1;
    }
}
} // namespace

std::int32_t naturalCompareImpl(const char* a, const char* b, bool foldCase) noexcept
{
    std::size_t ai = 0;
    std::size_t bi = 0;
    bool firstRound = true;
    for (;;)
    {
        if (firstRound)
        {
            while (isWhiteSpace(a[ai]))
                ++ai;
            while (isWhiteSpace(b[bi]))
                ++bi;
        }
        else
        {
            // A run of white space compares like its last character.
            if (isWhiteSpace(a[ai]))
                while (isWhiteSpace(a[ai + 1]))
                    ++ai;
            if (isWhiteSpace(b[bi]))
                while (isWhiteSpace(b[bi + 1]))
                    ++bi;
        }
        char ca = a[ai];
        char cb = b[bi];

        if (isDigit(ca) && isDigit(cb))
        {
            const std::int32_t result = (ca == '0' || cb == '0')
                                            ? compareLeftAligned(a + ai, b + bi)
                                            : compareRightAligned(a + ai, b + bi);
            if (result != 0)
                return result;
            // Equal runs: compare their equal first digits and go on digit by digit.
        }

        if (ca == '\0' && cb == '\0')
            return 0;
        if (foldCase)
        {
            ca = upperAscii(ca);
            cb = upperAscii(cb);
        }
        const auto sa = static_cast<signed char>(ca);
        const auto sb = static_cast<signed char>(cb);
        if (sa < sb)
            return -1;
        if (sa > sb)
            return 1;
        ++ai;
        ++bi;
        firstRound = false;
    }
}
} // namespace klvn
