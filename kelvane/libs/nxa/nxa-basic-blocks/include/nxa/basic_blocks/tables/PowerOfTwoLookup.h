/*
 * 2^y read from a built PowerOfTwoTable: coarse[int(y + 15)] times the fine table interpolated
 * at frac(y + 15) * 1000.
 *
 * y + 15 is held within [0, 32) so that the coarse index never reaches entry 32 (which holds 0
 * and would freeze whatever runs at the top of the range); the largest result is just under
 * 2^17. A value that is not a number reads as 2^-15.
 */
#pragma once

#include <algorithm>

#include "nxa/basic_blocks/tables/PowerOfTwoTable.h"

namespace nxa::basic_blocks::tables
{
inline float powerOfTwoFromTable(const PowerOfTwoTable& table, float y) noexcept
{
    float b = y + 15.0f;
    b = b >= 0.0f ? std::min(b, 31.9999f) : 0.0f;
    const int i = static_cast<int>(b);
    const float c = (b - static_cast<float>(i)) * 1000.0f;
    const int j = std::min(static_cast<int>(c), PowerOfTwoTable::fineSize - 2);
    const float t = c - static_cast<float>(j);
    return table.coarse[i] * ((1.0f - t) * table.fine[j] + t * table.fine[j + 1]);
}
} // namespace nxa::basic_blocks::tables
