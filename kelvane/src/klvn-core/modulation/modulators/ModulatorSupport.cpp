/*
 * Builds the shared lookup tables for the modulators and converts a normalised tempo-synced time
 * into beats. The tables must be prepared before a modulator reads them.
 */
#include "modulation/modulators/ModulatorSupport.h"

#include <algorithm>

namespace klvn::modulation::modulators
{
const float temposyncBeatTable[temposyncRowCount] = {
    0.0f,        1.0f / 32.0f, 1.0f / 24.0f, 3.0f / 64.0f, 1.0f / 16.0f, 1.0f / 12.0f, 3.0f / 32.0f,
    1.0f / 8.0f, 1.0f / 6.0f,  3.0f / 16.0f, 1.0f / 4.0f,  1.0f / 3.0f,  3.0f / 8.0f,  1.0f / 2.0f,
    2.0f / 3.0f, 3.0f / 4.0f,  1.0f,         4.0f / 3.0f,  3.0f / 2.0f,  2.0f,         8.0f / 3.0f,
    3.0f,        4.0f,         16.0f / 3.0f, 6.0f,         8.0f,         32.0f / 3.0f, 12.0f,
    16.0f,       64.0f / 3.0f, 24.0f,        32.0f,        48.0f};

void prepareModulatorTables()
{
    dsp::sharedPowerOfTwoTable.init();
    dsp::pitchTables.initialize();
    dsp::initializeDbTable();
    dsp::firstEnvelopeTimeTable.initialize();
    dsp::secondEnvelopeTimeTable.initialize();
}

float temposyncBeats(float x) noexcept
{
    // The negated test also sends a value that is no number to 0.
    if (!(x > 0.0f))
        return 0.0f;
    const float p = 32.0f * std::min(x, 1.0f);
    const int k = static_cast<int>(p);
    // x = 1 gives k = 32, the last row, where reading row k + 1 would leave the table.
    if (k >= 32)
        return temposyncBeatTable[32];
    const float a = temposyncBeatTable[k];
    // For x = 0.515625, p is 16.5, halfway between 1 and 4/3 beats: about 1.167.
    return a + (temposyncBeatTable[k + 1] - a) * (p - static_cast<float>(k));
}
} // namespace klvn::modulation::modulators
