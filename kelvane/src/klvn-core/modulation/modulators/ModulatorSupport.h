/*
 * What the block-rate modulators share: the transport values they read, 2^x through the shared
 * power-of-two table, the tempo-synced note-length table, and the table preparation their
 * owners' constructors run.
 *
 * Threads: the tables are built once per process (thread-safe) and only read afterwards.
 */
#pragma once

#include <cstdint>

#include "dsp/StaticTables.h"
#include "nxa/basic_blocks/tables/PowerOfTwoLookup.h"

namespace klvn::modulation::modulators
{
/// The host transport as modulators see it; the owner keeps it current once per block.
struct TransportState
{
    double tempo{120.0};           // beats per minute
    double songPositionBeats{0.0}; // quarter notes
    double songPositionSeconds{0.0};
};

/// Builds the tables every modulator reads (powers of two, pitch ratios, decibels, the envelope
/// time tables). Cheap once built: owners call it from their constructors.
void prepareModulatorTables();

/// 2^y for y in [-15, 17) from the shared table (y held inside that range).
inline float powerOfTwo(float y) noexcept
{
    return nxa::basic_blocks::tables::powerOfTwoFromTable(dsp::sharedPowerOfTwoTable, y);
}

/// Note lengths in beats for tempo-synced stage times: entry k stands for x = k / 32, from 0 at
/// entry 0 to 48 beats at entry 32.
inline constexpr int temposyncRowCount{33};
extern const float temposyncBeatTable[temposyncRowCount];

/// The length in beats of a tempo-synced normalised time x (held within 0..1): linear between
/// the table's rows.
float temposyncBeats(float x) noexcept;
} // namespace klvn::modulation::modulators
