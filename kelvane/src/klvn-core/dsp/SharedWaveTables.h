/*
 * The read-only tables that every processor of a kind shares instead of building its own:
 * the windowed-sinc table for fractional delay reads, the wave provider serving a Hermite sine
 * to the three-operator phase modulation, and an 8,192-point sine table (entry i is
 * sin(2 pi i / 8192)). The power-of-two table they sit beside is `sharedPowerOfTwoTable`
 * (StaticTables.h), which the first engine fills.
 *
 * All are built while the library loads, before any engine or processor exists, in the order
 * sinc table, wave provider, sine table; they are read without locks afterwards. The wave
 * provider's `phaseIncrementPerHz` follows the engine rate (`prepareRateTables`).
 */
#pragma once

#include <nxa/basic_blocks/tables/SincTable.h>
#include <nxa/basic_blocks/tables/SinorraWaveProvider.h>

namespace klvn::dsp
{
inline constexpr int sharedSineTableSize{8192};

extern nxa::basic_blocks::tables::SincTable sharedSincTable;
extern nxa::basic_blocks::tables::SinorraWaveProvider sharedWaveProvider;
extern float sharedSineTable[sharedSineTableSize];

/// Writes 2^26 / `engineRate` into the wave provider (one value for the process).
void setSharedWaveProviderRate(double engineRate) noexcept;
} // namespace klvn::dsp
