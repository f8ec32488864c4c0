/*
 * klvn::engine::ZoneBatchRender: a group's zones rendered with their voices' filter kernels run
 * four voices at a time.
 *
 * A voice whose block runs one filter on lane 0 of its unit stops before the kernel and leaves
 * it to a batch of up to four such blocks (of any zone of the group); once the batch is full (or
 * the zones are done) it runs, one kernel call for all of them, and the voices that waited end
 * their blocks. Everything a voice adds goes where it would have gone in the same order: a voice
 * whose zone still has a voice waiting waits too (without adding a steady block straight into
 * the zone's output), the waiting voices end and add their outputs in their order, and each
 * zone's end (its counts, the voices that stopped, its output into the group's) comes in the
 * zones' order once all of its voices ended. A zone's only voice adds its block into the group's
 * output at its zone's end, in place of the zone's output (that block added to zeros). So every
 * voice renders what it would alone, and every sum is taken in the same order.
 *
 * Threads: the audio thread, within one group's block. Nothing here allocates or locks.
 */
#pragma once

#include <array>
#include <cstdint>

#include <nxa/filters/FilterUnit.h>

namespace klvn::voice
{
class Voice;
}

namespace klvn::engine
{
class Engine;
class Zone;

class ZoneBatchRender
{
  public:
    /// Where the zones' outputs go as each zone ends: `output`, `n` frames per channel (zones
    /// routed elsewhere add nothing there), and the counts of their parked and playing voices.
    /// `engine`: the group's (`Group::getEngine`), which every zone of the group reads; whether
    /// its tuning lets voices hold steady is asked once here for all of them.
    ZoneBatchRender(float (*output)[32], int n, const Engine* engine) noexcept;

    /// Renders the block of `z`: its voices, some of which may wait, or none when its start
    /// ends them all (its silent output then joins in its turn).
    void renderZone(Zone& z) noexcept;
    /// Runs what waits and ends every zone rendered.
    void finish() noexcept;

    std::int32_t parkedVoices{0};
    std::int32_t playingVoices{0};

    /// Voices' filter kernels run in batches (tests turn it off to compare with each voice
    /// running its own).
    static inline bool batchesAllowed{true};

  private:
    // The records are written before they are read (the first `waitingCount` and `zoneCount`),
    // so a group's block does not clear them first.
    struct WaitingVoice
    {
        voice::Voice* voice;
        Zone* zone;
        /// The voice's block holds an output to add into its zone's output (it did not add it
        /// itself, and it is not its zone's only voice, whose block the zone's end adds).
        bool addsOutput;
    };
    static constexpr int maxWaiting{32};
    static constexpr int maxZones{32};

    /// The block of a zone that holds one voice and adds into the group's output (`renderZone`
    /// after the zone's start).
    void renderOnlyVoice(Zone& z, nxa::filters::LaneBlockBatch* batch) noexcept;
    /// Runs the batch, ends the waiting voices' blocks in order and adds their outputs, then
    /// ends the zones kept (the zone still rendering is not among them).
    void flush() noexcept;
    /// `sole`: the zone's only voice, whose block the group's output takes in place of the
    /// zone's output (which then holds zeros); null when the zone's output is added.
    void endZone(Zone& z, bool rendered, const voice::Voice* sole = nullptr) noexcept;
    /// `z` is done rendering: it ends now when nothing before it waits, else in its turn.
    void zoneDone(Zone& z, bool rendered, const voice::Voice* sole = nullptr) noexcept;
    /// Adds a block of two channels (a zone's output, or a voice's) into the group's output.
    void addIntoGroup(const float* left, const float* right) noexcept;

    // Only the first `count`, `waitingCount` and `zoneCount` entries are written or read.
    nxa::filters::LaneBlockBatch lanes;
    std::array<WaitingVoice, maxWaiting> waiting;
    int waitingCount{0};
    /// Zones whose voices all rendered but whose end waits for a voice that waits, in order
    /// (and whether they rendered).
    struct DoneZone
    {
        Zone* zone;
        const voice::Voice* sole;
        bool rendered;
    };
    std::array<DoneZone, maxZones> zones;
    int zoneCount{0};
    float (*groupOutput)[32];
    int frames;
    const Engine* engine;
    /// This block's settings let a voice hold steady (`Zone::steadySettingsUsable`).
    bool steadySettingsUsable;
};
} // namespace klvn::engine
