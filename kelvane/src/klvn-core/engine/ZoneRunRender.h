/*
 * klvn::engine::ZoneRunRender: a group's voices rendered several blocks in a row, while nothing
 * from outside the voices changes, and the group's blocks then taking their outputs one block at
 * a time.
 *
 * A voice's block reads some fifty cache lines of its own state; rendered one block at a time,
 * every voice of the group is visited again every 16 frames, and a group of many voices finds
 * those lines gone. Here a few voices at a time (the filter batch's four lanes) run all the
 * blocks of the run back to back, each block's output and end state kept in the voice's run
 * record; the group's blocks then add those outputs into the zones' and the group's sums in the
 * same order as a block-by-block render, count the voices and clean up those that ended, block
 * by block. Every voice block computes what it would have computed block by block: the run
 * starts only where nothing a voice reads can change between its blocks (no host event, no edit,
 * no moving part lag or macro glide, no group source a row reads, no glide of an edited
 * setting, no outside tuning, zones into their group at the engine's rate, no legato group).
 *
 * Threads: the audio thread, within one group's block. Nothing here allocates or locks.
 */
#pragma once

#include <cstdint>

namespace klvn::voice
{
class Voice;
}

namespace klvn::engine
{
class Engine;
class Group;
class Zone;

/// One voice's blocks of a run: each block's output and how the voice stood after it.
struct VoiceRunRecord
{
    static constexpr int maxBlocks{4};
    enum Flag : std::uint8_t
    {
        rendered = 1,
        holds = 2,
        playing = 4,
        gated = 8,
        parked = 16,
    };
    alignas(64) float signal[maxBlocks][2][16];
    std::uint8_t flags[maxBlocks];
    /// The run the blocks belong to (`EngineRun::serial`).
    std::uint32_t run;
};

/// The engine's run of blocks: how many blocks from a run's first on take no event from
/// outside (set by the process call before the first block; the serial-to-audio ring waits
/// until the run is done), which block of it renders now, and the groups whose voices rendered
/// ahead at its start. One engine renders at a time here (the prototype's measurement).
struct EngineRun
{
    /// The longest run the process call asks for (1: none).
    static inline int maxBlocks{1};
    /// Blocks from this one on, set by the process call at a block outside a run.
    static inline int aheadBlocks{1};
    /// The run rendering now: its length, this block's index and the blocks still to come.
    static inline int length{1};
    static inline int block{0};
    static inline int blocksLeft{0};
    static inline std::uint32_t serial{0};
    static constexpr int maxGroups{64};
    static inline const Group* groups[maxGroups]{};
    static inline int groupCount{0};
    /// Groups whose voices rendered ahead at a run's start, counted (tests).
    static inline std::uint64_t groupsRun{0};
    /// Every voice slot's record.
    static VoiceRunRecord records[512];

    /// At the top of the engine's block: the next block of the run, or a new run.
    static void beginBlock(bool paused) noexcept
    {
        if (blocksLeft > 0 && !paused)
        {
            --blocksLeft;
            ++block;
        }
        else
        {
            length = paused ? 1 : aheadBlocks;
            block = 0;
            blocksLeft = length - 1;
            groupCount = 0;
            ++serial;
        }
        aheadBlocks = 1;
    }
    static bool ran(const Group* g) noexcept
    {
        for (int k = 0; k < groupCount; ++k)
            if (groups[k] == g)
                return true;
        return false;
    }
};

class ZoneRunRender
{
  public:
    ZoneRunRender(Group& group, Engine& engine) noexcept;
    /// Whether the group's voices may run `blocks` blocks now (after its modulators of this
    /// block ran).
    static bool groupMayRun(const Group& group, const Engine& engine, bool pitchNeeded) noexcept;
    /// Renders every voice of the group's active zones over `blocks` blocks.
    void renderRun(int blocks) noexcept;
    /// Block `b` of the run: the zones' sums and the group's, the counts and the voices' ends.
    void addBlock(int b, float (*groupOutput)[32]) noexcept;

    std::int32_t parkedVoices{0};
    std::int32_t playingVoices{0};

    /// Voices that run together (tests and measurements).
    static inline int chunkVoices{4};

  private:
    /// The record of a voice's slot (`slotIndex`, which `groupMayRun` found in range).
    static VoiceRunRecord& recordOf(const voice::Voice& v) noexcept;
    void keepBlock(const voice::Voice& v, VoiceRunRecord& r, int b) noexcept;

    Group& group;
    Engine& engine;
};
} // namespace klvn::engine
