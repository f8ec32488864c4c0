/*
 * klvn::selection::SelectionManager: the engine's record of what the user has selected.
 *
 * Threads: serialization thread, with the engine mutex held.
 *
 * This holds the selected part; the selected zones and groups, their leads and what is sent to
 * the editor join with the selection edits.
 */
#pragma once

#include <cstdint>

namespace klvn::selection
{
class SelectionManager
{
  public:
    static constexpr std::int16_t noPart{-1};

    /// 0..15, or `noPart`.
    std::int16_t selectedPart{0};
};
} // namespace klvn::selection
