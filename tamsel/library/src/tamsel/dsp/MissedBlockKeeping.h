/*
 * MissedBlockKeeping: when a cache of one block keeps the block that a lookup missed.
 *
 * The caches of the voices' blocks (envelope blocks, volume gains, filter glides) pay off when
 * voices meet in one state, as the notes of a chord struck together do. Voices that started
 * apart (restruck drums) seldom meet again, and keeping each missed block costs a copy: after
 * two misses in a row only every eighth missed block is kept. Audio thread; no allocation.
 */
#pragma once

namespace sfz
{
class MissedBlockKeeping
{
  public:
    /// A lookup found the kept block.
    void found() noexcept { misses_ = 0; }
    /// A lookup missed: counts the miss and says whether to keep the block worked out for it.
    bool missed() noexcept { return keeps(++misses_); }
    /// Whether the next miss would keep its block (for a caller that decides before it knows).
    bool nextMissKeeps() const noexcept { return keeps(misses_ + 1); }

  private:
    static bool keeps(unsigned misses) noexcept { return misses <= 2 || misses % 8 == 0; }
    unsigned misses_{0}; ///< lookups since the last one that found the kept block
};
} // namespace sfz
