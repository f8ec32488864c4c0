#include "dsp/SharedWaveTables.h"

#include <cmath>
#include <numbers>

namespace klvn::dsp
{
nxa::basic_blocks::tables::SincTable sharedSincTable; // filled by its constructor
nxa::basic_blocks::tables::SinorraWaveProvider sharedWaveProvider;
float sharedSineTable[sharedSineTableSize];

namespace
{
// Runs while the library loads, after the sinc table above is constructed (same unit, later
// definition).
[[maybe_unused]] const bool sharedTablesBuilt = []
{
    using nxa::basic_blocks::tables::SinorraWaveProvider;
    sharedWaveProvider.table = nullptr;
    sharedWaveProvider.phaseIncrementPerHz.store(0.0);
    SinorraWaveProvider::initializeStatics();
    sharedWaveProvider.table = SinorraWaveProvider::curveTable;
    for (int i = 0; i < sharedSineTableSize; ++i)
        sharedSineTable[i] =
            static_cast<float>(std::sin((i * 2.0 * std::numbers::pi) * std::exp2(-13.0)));
    return true;
}();
} // namespace

void setSharedWaveProviderRate(double engineRate) noexcept
{
    if (engineRate > 0.0)
        sharedWaveProvider.phaseIncrementPerHz.store(67108864.0 / engineRate,
                                                     std::memory_order_relaxed);
}
} // namespace klvn::dsp
