/*
 * The process-wide lookup tables of the sound path other than the interpolation kernel
 * (SincTable.h) and the band-limited step tables (EllipticBlepTable.h): decibels to amplitude,
 * envelope times, pitch ratios, and the shared power-of-two table.
 *
 * Every table is filled once per process, by whichever thread first asks (an engine being
 * constructed), and is only read afterwards; the fills are thread-safe, so engines built at the
 * same moment on different threads do not race, and no table is rewritten while an audio thread
 * reads it.
 */
#pragma once

#include <atomic>

#include "nxa/basic_blocks/tables/PowerOfTwoTable.h"

namespace klvn::dsp
{
/// Entry i = 10^((i - 384) / 20): index = decibels + 384, from -384 dB to +127 dB.
inline constexpr int dbTableSize{512};
inline constexpr int dbTableZero{384};
extern float dbTable[dbTableSize];
/// Fills `dbTable` (once per process; later calls return at once).
void initializeDbTable();

/// Minus the base-2 logarithm of an envelope time in seconds, from about 3.8e-12 s at entry 0 to
/// 25 s at entry 1023.
struct EnvelopeTimeTable
{
    static constexpr int size{1024};

    std::atomic<bool> built{false};
    float values[size]{};

    /// Fills the table once; returns at once when it is built. Thread-safe.
    void initialize();
};
/// The two envelope generator kinds each read their own (identical) table.
extern EnvelopeTimeTable firstEnvelopeTimeTable;
extern EnvelopeTimeTable secondEnvelopeTimeTable;

struct PitchTables
{
    static constexpr int semitoneSize{512};
    static constexpr int semitoneZero{256};
    static constexpr int fineSize{1001};

    float pitch[semitoneSize]{};        // 2^((i - 256) / 12)
    float pitchInverse[semitoneSize]{}; // 1 / pitch[i]
    float fineUp[fineSize]{};           // 2^(j / 12000)
    float fineDown[fineSize]{};         // 2^(-j / 12000)
    std::atomic<bool> built{false};

    /// Fills the tables once; returns at once when they are built. Thread-safe.
    void initialize();
};
extern PitchTables pitchTables;

/// The power-of-two table that the voices, groups and effects share.
extern nxa::basic_blocks::tables::PowerOfTwoTable sharedPowerOfTwoTable;

/// Prepares the rate-independent tables an engine needs before its audio runs, in the order
/// the engine constructor does it: the interpolation kernel, decibels, powers of two (the
/// shared table and the one behind the pitch-ratio look-ups), the
/// first envelope-time table, the pitch tables and the filter effects' switch tables. (The
/// second envelope-time table is built later in the constructor.)
void prepareEngineStaticTables();

/// Makes sure the band-limited step tables that processors ask for at `sampleRate` exist: those
/// of 44,100 Hz, of the rate, and of twice the rate; and sets the shared wave provider's phase
/// increment for the rate (SharedWaveTables.h).
void prepareRateTables(double sampleRate);
} // namespace klvn::dsp
