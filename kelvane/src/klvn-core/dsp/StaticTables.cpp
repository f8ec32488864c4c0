#include "dsp/StaticTables.h"

#include <cmath>
#include <mutex>

#include "dsp/EllipticBlepTable.h"
#include "dsp/SharedWaveTables.h"
#include "nxa/basic_blocks/tables/PitchRatio.h"
#include "nxa/filters/FilterParamTables.h"
#include "dsp/SincTable.h"

namespace klvn::dsp
{
float dbTable[dbTableSize];
EnvelopeTimeTable firstEnvelopeTimeTable;
EnvelopeTimeTable secondEnvelopeTimeTable;
PitchTables pitchTables;
nxa::basic_blocks::tables::PowerOfTwoTable sharedPowerOfTwoTable;

namespace
{
/// Runs `fill` once for the table whose flag is `built`; callers that come while another thread
/// fills wait for it, so a set flag always means a complete table.
template <typename Fill> void fillTableOnce(std::atomic<bool>& built, Fill&& fill)
{
    if (built.load(std::memory_order_acquire))
        return;
    static std::mutex fillMutex;
    const std::lock_guard lock{fillMutex};
    if (built.load(std::memory_order_relaxed))
        return;
    fill();
    built.store(true, std::memory_order_release);
}

// Every envelope and LFO a voice builds asks for the table, so a built table answers with one
// load (a once-flag costs a few dozen instructions and thread-local look-ups per call).
std::atomic<bool> dbTableBuilt{false};
} // namespace

void initializeDbTable()
{
    fillTableOnce(dbTableBuilt,
                  []
                  {
                      for (int i = 0; i < dbTableSize; ++i)
                          dbTable[i] = std::pow(10.0f, static_cast<float>(i - dbTableZero) * 0.05f);
                  });
}

void EnvelopeTimeTable::initialize()
{
    fillTableOnce(built,
                  [this]
                  {
                      for (int i = 0; i < size; ++i)
                      {
                          const double ms =
                              std::exp(0.6931471824646 + 9.4335641860962 * i / 1023.0) - 2.0;
                          values[i] = static_cast<float>(std::log2(1000.0 / ms));
                      }
                  });
}

void PitchTables::initialize()
{
    fillTableOnce(built,
                  [this]
                  {
                      for (int i = 0; i < semitoneSize; ++i)
                      {
                          pitch[i] =
                              std::pow(2.0f, static_cast<float>(i - semitoneZero) * 0.0833333358f);
                          pitchInverse[i] = 1.0f / pitch[i];
                      }
                      for (int j = 0; j < fineSize; ++j)
                      {
                          fineUp[j] = static_cast<float>(std::exp2(j / 12.0 / 1000.0));
                          fineDown[j] = static_cast<float>(std::exp2(-j / 12.0 / 1000.0));
                      }
                  });
}

void prepareEngineStaticTables()
{
    sincTable.initialize();
    initializeDbTable();
    sharedPowerOfTwoTable.init();
    nxa::basic_blocks::tables::preparePitchRatioTables();
    firstEnvelopeTimeTable.initialize();
    pitchTables.initialize();
    nxa::filters::prepareFilterParamTables();
}

void prepareRateTables(double sampleRate)
{
    setSharedWaveProviderRate(sampleRate);
    ellipticBlepTablesFor(44100.0);
    ellipticBlepTablesFor(sampleRate);
    ellipticBlepTablesFor(44100.0);
    ellipticBlepTablesFor(2.0 * sampleRate);
}
} // namespace klvn::dsp
