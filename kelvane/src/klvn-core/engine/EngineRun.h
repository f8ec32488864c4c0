/*
 * klvn::engine::EngineRun: the engine's run of blocks, the blocks from one block on that take
 * nothing from outside that the voices rendered ahead read (no edit from the serial-to-audio
 * ring, no host event but notes that touch none of them), in which a group's voices may
 * render every block of the run at its first (see ZoneRunRender.h), and the sums of the zones
 * whose voices rendered ahead, kept by the zones' places in the run.
 *
 * Each engine owns one, built with it; two engines in one process never share a run. The
 * process call asks for a run's length before the block that starts it (`askFor`), counting the
 * blocks that start in its host buffer before the buffer's next event that might touch the
 * voices rendered ahead, at most `longest`; a block begun without a count is a run of one block.
 * The events it lets fall inside the run are note-ons and note-offs that
 * `Engine::noteOnKeepsRun` and `Engine::noteOffKeepsRun` found to touch none of them, or (a
 * note-off) to do no more to them than release a known set of voices, or (a note-on) than choke
 * a known set (`RunReleases`): each is taken at the start of its block, and the voices a note-on
 * starts render block by block, after the run's voices of their zones.
 *
 * Threads: the audio thread; `setLongest` also before the audio thread first renders. Nothing
 * here allocates or locks.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace klvn::voice
{
class Voice;
}

namespace klvn::engine
{
class Group;
class Zone;

/// One zone's blocks of a run: each block's sum of the outputs of the zone's voices rendered
/// ahead, taken in the zone's voice order as the zone's block adds them, and their counts.
struct ZoneRunRecord
{
    /// A host buffer of 256 frames: a voice's lines are read once a buffer rather than once every
    /// few blocks (with many voices they do not stay in the second-level cache between visits).
    static constexpr int maxBlocks{16};
    /// Written from the first output on (the sum of none is left unwritten).
    alignas(64) float signal[maxBlocks][2][16];
    struct Counts
    {
        /// Voices whose sound goes on after the block, of them the gated and the parked ones,
        /// those whose sound ended in it, and the outputs `signal` sums.
        std::int16_t goingOn;
        std::int16_t gated;
        std::int16_t parked;
        std::int16_t ended;
        std::int16_t summed;
    };
    std::array<Counts, maxBlocks> counts;
    /// The place of the zone's first voice in the run's list (`EngineRun::voices`).
    std::int16_t firstVoice;
};

/// The note-ons a run takes inside it (past its first block), as the process call finds them
/// before the run begins: the voices they may start at most, and their channels and keys.
struct RunNoteOns
{
    static constexpr int capacity{16};
    int voices{0};
    int count{0};
    std::array<std::int16_t, capacity> channels{};
    std::array<std::int16_t, capacity> keys{};
};

/// The voices that note-offs inside a run release and that note-ons inside it choke (those of
/// another group of their exclusive number), as the process call finds them before the run
/// begins: each voice (once at most), the block of the run at whose start its note is taken and
/// the release velocity, or `chokeMark` for a choke. A voice rendered ahead takes its note in its
/// own render, before its block of that index, and has its gate put back after the run's blocks
/// (a choked one while it sounds on), so that the note-off releases it at its block as it does
/// any other voice, and the note-on closes its gate again and leaves the fade as the render
/// counted it (`EngineRun::tookChokeAhead`).
struct RunReleases
{
    static constexpr int capacity{32};
    /// In place of a release velocity (which is 0 to 1): the voice is choked.
    static constexpr float chokeMark{-1.f};
    int count{0};
    std::array<voice::Voice*, capacity> voices{};
    std::array<std::int8_t, capacity> blocks{};
    std::array<float, capacity> velocities{};
};

class EngineRun
{
  public:
    static constexpr int maxGroups{64};
    static constexpr int voiceSlots{512};

    /// The longest run asked for (1: every block renders on its own; the default: the records'
    /// sixteen blocks). Not part of any patch.
    int longest() const noexcept { return longestRun; }
    void setLongest(int blocks) noexcept
    {
        longestRun = std::clamp(blocks, 1, ZoneRunRecord::maxBlocks);
    }
    /// The blocks from the next one on that take nothing from outside (at least 1).
    void askFor(int blocks) noexcept { askedBlocks = blocks; }
    /// Whether the block beginning now continues a run (it takes no event and no edit).
    bool continues() const noexcept { return blocksLeft > 0; }
    /// The run ends at once: this block renders on its own, the next starts a new run (a
    /// structural pause, or a stored setting that moves).
    void end() noexcept
    {
        blocksLeft = 0;
        length = 1;
    }

    /// At the top of the engine's block: the next block of the run, or a new run (of one block
    /// while the engine is paused).
    void beginBlock(bool paused) noexcept
    {
        if (blocksLeft > 0 && !paused)
        {
            --blocksLeft;
            ++block;
        }
        else
        {
            length = paused ? 1 : askedBlocks;
            block = 0;
            blocksLeft = length - 1;
            groupCount = 0;
            firstVoices[0] = 0;
            firstZones[0] = 0;
        }
        askedBlocks = 1;
    }
    /// The place of `g` among the groups whose voices rendered ahead at this run's start, or -1.
    int groupIndex(const Group* g) const noexcept
    {
        for (int k = 0; k < groupCount; ++k)
            if (groups[static_cast<std::size_t>(k)] == g)
                return k;
        return -1;
    }

    /// Whether `v` took, in its render ahead, the choke of a note-on of the block that begins
    /// next (the one whose notes are being taken now, inside the run): it is listed so, it
    /// rendered ahead and its sound went on into that block, as the render's walk requires.
    bool tookChokeAhead(const voice::Voice* v) const noexcept
    {
        if (blocksLeft <= 0)
            return false;
        bool listed{false};
        for (int k = 0; k < releases.count && !listed; ++k)
        {
            const auto at = static_cast<std::size_t>(k);
            listed = releases.voices[at] == v && releases.blocks[at] == block + 1 &&
                     releases.velocities[at] == RunReleases::chokeMark;
        }
        if (!listed)
            return false;
        for (int p = 0; p < firstVoices[static_cast<std::size_t>(groupCount)]; ++p)
            if (voices[static_cast<std::size_t>(p)] == v)
                return endedIn[static_cast<std::size_t>(p)] >= block + 1;
        return false;
    }

    /// The run rendering now: its length and this block's index in it.
    int length{1};
    int block{0};
    /// The groups whose voices rendered ahead at the run's start, and where each one's voices
    /// and zones begin in `voices` and `zones` (group `k`'s end where group `k + 1`'s begin).
    std::array<const Group*, maxGroups> groups{};
    std::array<std::int16_t, maxGroups + 1> firstVoices{};
    std::array<std::int16_t, maxGroups + 1> firstZones{};
    int groupCount{0};
    /// Groups whose voices rendered ahead at a run's start, counted (tests).
    std::uint64_t groupsRun{0};
    /// Notes taken inside runs, counted (tests).
    std::uint64_t notesInRuns{0};
    /// The releases of the run that begins next (written while its length is counted), and
    /// those that fell to voices rendered ahead, counted (tests).
    RunReleases releases{};
    std::uint64_t releasesAhead{0};
    /// The voices rendered ahead at this run's start, group after group, each group's in the
    /// order of its zones and their voices then; the first `firstVoices[groupCount]` are set.
    std::array<voice::Voice*, voiceSlots> voices{};
    /// Of each voice listed: its zone's record in `records` (taken once, where the voice is
    /// listed, so that each of its blocks finds the record without working out its place), and
    /// the block of the run in which its sound ended (`ZoneRunRecord::maxBlocks` while it goes
    /// on).
    std::array<ZoneRunRecord*, voiceSlots> recordOf{};
    std::array<std::int8_t, voiceSlots> endedIn{};
    /// The zones of the voices rendered ahead in the same order, each zone once, and their
    /// records; the first `firstZones[groupCount]` are set. A record is written as its zone
    /// takes its place in a run, before anything reads it, so the records (1.1 MB) are left
    /// uninitialised: the engine makes its run without writing them, and only the pages of the
    /// records runs have used become resident.
    std::array<const Zone*, voiceSlots> zones{};
    std::array<ZoneRunRecord, voiceSlots> records;
    /// The voices a zone's block found ended, gathered before they are cleaned up.
    std::array<voice::Voice*, voiceSlots> ended{};

  private:
    int longestRun{ZoneRunRecord::maxBlocks};
    int askedBlocks{1};
    int blocksLeft{0};

  public:
    /// Chokes that voices rendered ahead took, met by their note-on (tests). Placed last, so
    /// that the fields the render reads keep their places.
    std::uint64_t chokesAhead{0};
};
} // namespace klvn::engine
