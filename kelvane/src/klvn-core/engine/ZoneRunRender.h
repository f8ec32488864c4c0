/*
 * klvn::engine::ZoneRunRender: a group's voices rendered several blocks in a row, while nothing
 * from outside the voices changes, and the group's blocks then taking their outputs one block at
 * a time.
 *
 * A voice's block reads some fifty cache lines of its own state; rendered one block at a time,
 * every voice of the group is visited again every 16 frames, and a group of many voices finds
 * those lines gone. Here a few voices at a time (the filter batch's four lanes) run all the
 * blocks of the run back to back, each block's output added into its zone's sum of that block
 * (in the zone's voice order, as the chunks take the voices in that order and each chunk's
 * voices end their blocks in it) and its end state into the zone's counts; the group's blocks
 * then add the zones' sums into the group's in the zones' order, take the counts and clean up
 * the voices that ended, block by block. Every voice block computes what it would have computed
 * block by block: the run starts only where nothing a voice reads can change between its blocks (no
 * host event but notes that touch no voice rendered ahead or only release some of them, no edit,
 * no moving part lag or macro glide, no group source a row reads, no glide of an edited setting,
 * no outside tuning, zones into their group at the engine's rate, no legato group). A voice a
 * note-on inside the run starts renders block by block in its zone's block, after the zone's
 * voices rendered ahead; a voice a note-off inside the run releases takes the release in its own
 * render, before its block of the note-off's index.
 *
 * Threads: the audio thread, within one group's block. Nothing here allocates or locks.
 */
#pragma once

#include <cstdint>

#include "engine/EngineRun.h"

namespace klvn::voice
{
class Voice;
}

namespace klvn::engine
{
class Engine;
class Group;
class Zone;

class ZoneRunRender
{
  public:
    /// The group's blocks of the run, its voices at `group`'s place in the run's list (a group
    /// starting the run takes the next place, `EngineRun::groupCount`).
    ZoneRunRender(Group& group, Engine& engine, int place) noexcept;
    /// Whether the group's voices may run `blocks` blocks now (after its modulators of this
    /// block ran), with `room` places left in the run's lists of voices and of zones.
    static bool groupMayRun(const Group& group, const Engine& engine, bool pitchNeeded,
                            int room) noexcept;
    /// Renders every voice of the group's active zones over `blocks` blocks, listing them and
    /// their zones at the group's place (which it takes).
    void renderRun(int blocks) noexcept;
    /// Block `b` of the run: the zones' sums and the group's, the counts and the voices' ends.
    void addBlock(int b, float (*groupOutput)[32]) noexcept;

    std::int32_t parkedVoices{0};
    std::int32_t playingVoices{0};

    /// Voices that run together: the filter batch's eight lanes.
    static constexpr int chunkVoices{8};

  private:
    /// Block `b` of the voice at place `at` of the run's list ends: its output (when it
    /// `holds` one) into its zone's sum, its state into the zone's counts (both in `record`,
    /// the zone's record in the run).
    void keepBlock(const voice::Voice& v, ZoneRunRecord& record, int at, int b,
                   bool holds) noexcept;
    /// Block `b` of zone `z` (at place `zp` of the run's zones) when a voice ended in it or
    /// joined the zone after the run began: the zone's sum, its counts and the voices' ends. (A
    /// zone the run did not render ahead takes the group's block-by-block render.)
    void addZoneBlock(Zone& z, int zp, int b, float (*groupOutput)[32]) noexcept;
    /// The place of `z` in the group's part of the run's zones, looked for from `from` on and
    /// then from its start; -1 for a zone the run did not render ahead.
    int placeOf(const Zone* z, int from) const noexcept;
    /// The place of `v` in the group's part of the run's list, looked for the same way.
    int placeOf(const voice::Voice* v, int from) const noexcept;

    Group& group;
    Engine& engine;
    EngineRun& engineRun;
    int place;
};
} // namespace klvn::engine
