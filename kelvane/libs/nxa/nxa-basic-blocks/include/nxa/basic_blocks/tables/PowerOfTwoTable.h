/*
 * nxa::basic_blocks::tables::PowerOfTwoTable: 2^x by table for x in [-15, 17).
 *
 * Readers form 2^x as coarse[int(x + 15)] times the fine table interpolated linearly at
 * frac(x + 15) * 1000, with x + 15 clamped by the reader to 0..32. Coarse entries 32 to 34 are
 * never written and hold 0, so a reader at the top of the clamp range stays inside the table.
 */
#pragma once

#include <atomic>

namespace nxa::basic_blocks::tables
{
struct PowerOfTwoTable
{
    static constexpr int coarseSize{35};
    static constexpr int coarseFilled{32};
    static constexpr int fineSize{1001};

    std::atomic<bool> built{false};
    float coarse[coarseSize]{}; // entry k = 2^(k - 15) for k = 0..31
    float fine[fineSize]{};     // entry j = 2^(j / 1000)

    /// Fills the table once; returns at once when it is built. Safe to call from several
    /// threads at the same time: one fills, the others wait for it.
    void init();
};
} // namespace nxa::basic_blocks::tables
