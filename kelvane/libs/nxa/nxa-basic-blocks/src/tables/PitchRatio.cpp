#include "nxa/basic_blocks/tables/PitchRatio.h"

#include <algorithm>

#include "nxa/basic_blocks/tables/PowerOfTwoTable.h"

namespace nxa::basic_blocks::tables
{
namespace
{
// Constant-initialised, so it exists before any static constructor runs; filled by
// `preparePitchRatioTables` before audio, or on the first look-up of a process that never
// called it.
PowerOfTwoTable powerOfTwoTable;

const PowerOfTwoTable& powerOfTwo() noexcept
{
    powerOfTwoTable.init();
    return powerOfTwoTable;
}

/// 2^(octaves - 15) for octaves already clamped to [0, 32].
float ratioOfOctaves(float octaves) noexcept
{
    const auto& table = powerOfTwo();
    const int i = static_cast<int>(octaves);
    const float c = (octaves - static_cast<float>(i)) * 1000.0f;
    const int j = std::min(static_cast<int>(c), PowerOfTwoTable::fineSize - 2);
    const float t = c - static_cast<float>(j);
    const float octave = i < PowerOfTwoTable::coarseFilled ? table.coarse[i] : 131072.0f;
    return ((1.0f - t) * table.fine[j] + t * table.fine[j + 1]) * octave;
}
/// Octaves clamped to [0, 32]; a value that is not a number reads as 0 and never becomes an
/// index.
float clampedOctaves(float b) noexcept
{
    return b >= 0.0f ? std::min(b, 32.0f) : 0.0f;
}
} // namespace

void preparePitchRatioTables() noexcept
{
    powerOfTwoTable.init();
}

float pitchToRatio(float n) noexcept
{
    return ratioOfOctaves(clampedOctaves(n / 12.0f + 15.0f));
}

float pitchToInverseRatio(float n) noexcept
{
    return ratioOfOctaves(clampedOctaves(n / -12.0f + 15.0f));
}
} // namespace nxa::basic_blocks::tables
