// A group's voices rendered over several blocks in a row (`ZoneRunRender`, ZoneRunRender.h):
// whether a group may run, the run's render chunk by chunk with the releases it hands over, and
// the group's blocks taking the zones' sums.
#include "engine/ZoneRunRender.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#include <emmintrin.h>

#include "engine/BlockMix.h"
#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/Zone.h"
#include "engine/ZoneBatchRender.h"
#include "engine/ZoneBlockSteps.h"
#include "voice/Voice.h"
#include "voice/modulation/VoiceSourceLayout.h"
#include "tuning/TuningProvider.h"

namespace klvn::engine
{
// ---- A group's voices over several blocks in a row -----------------------------------------

ZoneRunRender::ZoneRunRender(Group& g, Engine& e, int groupPlace) noexcept
    : group(g), engine(e), engineRun(e.blockRun()), place(groupPlace)
{
}

namespace
{
bool drawsInBlocks(const modulation::ModulatorStorage& m) noexcept
{
    using Shape = modulation::ModulatorStorage::ModulatorShape;
    return m.triggerMode == modulation::ModulatorStorage::TriggerMode::Random ||
           m.modulatorShape == Shape::lnoise || m.modulatorShape == Shape::lshn;
}
} // namespace

namespace
{
using Layout = voice::modulation::VoiceSourceLayout;

// The zone's `sourceUse` as bits (bit f: flag f), from two overlapping loads of 16 flags.
std::uint32_t sourceBits(const Zone& z) noexcept
{
    static_assert(sizeof(z.sourceUse) == Layout::flagCount && Layout::flagCount > 16 &&
                  Layout::flagCount <= 32);
    constexpr int secondFrom{Layout::flagCount - 16};
    const auto* flags = reinterpret_cast<const char*>(z.sourceUse.data());
    const __m128i zero = _mm_setzero_si128();
    const auto setBits = [zero](const char* from)
    {
        const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(f, zero))) ^ 0xffffu;
    };
    return setBits(flags) | (setBits(flags + secondFrom) << secondFrom);
}

// The sources whose rows stop a run, which the group's block moves: the group's LFOs and
// envelopes (flags 4 to 12), the envelope followers (18 and 19) and the phasors.
constexpr std::uint32_t stoppingSources{((1u << Layout::groupFlagCount) - 1)
                                            << Layout::firstGroupFlag |
                                        1u << 18 | 1u << 19 | 1u << Layout::phasorFlag};
} // namespace

bool ZoneRunRender::groupMayRun(const Group& g, const Engine& eng, bool pitchNeeded,
                                int room) noexcept
{
    const Part* p = g.parentPart;
    if (pitchNeeded || g.editRamp.active || g.outputInfo.playMode == 2 ||
        g.currentOversampleMode == 2 || g.outputInfo.oversample == 2 || !p ||
        p->activeLagCount != 0 || p->macroGlide.active ||
        eng.tuning.provider->followsOutsideSource())
        return false;
    for (int32_t i = 0; i < g.activeZoneCount; ++i)
    {
        const auto* z = g.activeZones[static_cast<std::size_t>(i)];
        if (!z)
            continue;
        if (z->terminateAll || z->valueLag.active || z->outputInfo.routeTo != -1)
            return false;
        const std::uint32_t sources = sourceBits(*z);
        if ((sources & stoppingSources) != 0)
            return false;
        // A zone LFO that a row reads and that draws from the engine's generator in its blocks
        // (a noise shape, or a random start phase drawn again at a retrigger or a release):
        // rendered ahead, its draws would fall in another order among those of the group's
        // other voices and of other groups' blocks, and each would take another number.
        for (std::uint32_t lfos = sources & ((1u << Layout::firstGroupFlag) - 1); lfos != 0;
             lfos &= lfos - 1)
            if (drawsInBlocks(
                    z->modulatorStorage[static_cast<std::size_t>(std::countr_zero(lfos))]))
                return false;
        // The run's lists have a place for the zone and every voice of it.
        room -= std::max(std::clamp<int32_t>(z->activeVoiceCount, 0, Zone::maxVoicesPerZone), 1);
        if (room < 0)
            return false;
    }
    return true;
}

[[gnu::always_inline]] inline void ZoneRunRender::keepBlock(const voice::Voice& v,
                                                            ZoneRunRecord& record, int at, int b,
                                                            bool holds) noexcept
{
    const auto p = static_cast<std::size_t>(at);
    auto& counts = record.counts[static_cast<std::size_t>(b)];
    if (holds)
    {
        // The first output is copied, not added to zeros: the sum then differs from the zone's
        // only in the sign of a zero, which the group's output, taken from positive zeros (a sum
        // is a negative zero only when both its addends are), never shows.
        const auto& out = v.renderState.signal.channel;
        auto& sum = record.signal[b];
        if (counts.summed++ == 0)
        {
            std::memcpy(sum[0], out[0], sizeof(sum[0]));
            std::memcpy(sum[1], out[1], sizeof(sum[1]));
        }
        else
        {
            block_mix::add(sum[0], out[0]);
            block_mix::add(sum[1], out[1]);
        }
    }
    if (!v.isVoicePlaying)
    {
        ++counts.ended;
        engineRun.endedIn[p] = static_cast<std::int8_t>(b);
        return;
    }
    ++counts.goingOn;
    counts.gated = static_cast<std::int16_t>(counts.gated + (v.isGated ? 1 : 0));
    counts.parked = static_cast<std::int16_t>(counts.parked + (v.isDormant ? 1 : 0));
}

namespace
{
// The place of `item` in `list` from `first` to `end`, looked for from `from` on and then from
// `first`, or -1. The zones' lists lose the voices that ended but keep their order, and a group's
// zones move only when one loses its last voice, so the item after the last one found is almost
// always the next one listed, or a few places on.
template <typename List, typename T>
int placeIn(const List& list, const T* item, int first, int end, int from) noexcept
{
    for (int p = from; p < end; ++p)
        if (list[static_cast<std::size_t>(p)] == item)
            return p;
    for (int p = first; p < from && p < end; ++p)
        if (list[static_cast<std::size_t>(p)] == item)
            return p;
    return -1;
}
} // namespace

int ZoneRunRender::placeOf(const Zone* z, int from) const noexcept
{
    return placeIn(engineRun.zones, z, engineRun.firstZones[static_cast<std::size_t>(place)],
                   engineRun.firstZones[static_cast<std::size_t>(place + 1)], from);
}

int ZoneRunRender::placeOf(const voice::Voice* v, int from) const noexcept
{
    return placeIn(engineRun.voices, v, engineRun.firstVoices[static_cast<std::size_t>(place)],
                   engineRun.firstVoices[static_cast<std::size_t>(place + 1)], from);
}

namespace
{
// A voice of a chunk that a note inside the run releases or chokes: its place in the run's list,
// the note's block, the release velocity (`RunReleases::chokeMark` for a choke), and the gate
// state the voice had before it took the note.
struct ChunkRelease
{
    int at;
    int block;
    float velocity;
    bool taken;
    voice::Voice::GateState before;
};

// The releases and chokes of the voices at places `first` to `end` of `list`, inside the run's
// `blocks` (one a voice at most).
[[gnu::noinline]] int chunkReleases(const RunReleases& releases, voice::Voice* const* list,
                                    int first, int end, int blocks, ChunkRelease* out) noexcept
{
    int n{0};
    for (int r = 0; r < releases.count && n < ZoneRunRender::chunkVoices; ++r)
    {
        const auto k = static_cast<std::size_t>(r);
        if (releases.blocks[k] >= blocks)
            continue;
        for (int i = first; i < end; ++i)
            if (list[i] == releases.voices[k])
            {
                out[n++] = {i, releases.blocks[k], releases.velocities[k], false, {}};
                break;
            }
    }
    return n;
}

// Before the chunk's block `b`: the voices whose note is taken at it and whose sound goes on
// take it, as the note gives it to them block by block (a release, or a choke: the gate closed
// and the quick fade from its start); their gate state before it is kept.
[[gnu::noinline]] void takeReleases(ChunkRelease* released, int count, voice::Voice* const* list,
                                    const std::int8_t* endedIn, int b) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        auto& r = released[k];
        if (r.block != b || endedIn[r.at] < b)
            continue;
        auto& v = *list[r.at];
        r.taken = true;
        r.before = v.gateState();
        if (r.velocity == RunReleases::chokeMark)
            v.takeChoke();
        else
            v.takeRelease(r.velocity);
    }
}

// After the chunk's blocks: the gate state of each voice that took its release, and of each that
// took its choke and sounds on, as it was before; the fade stays as the blocks counted it. (A
// choked voice whose sound ended keeps its closed gate: its note-on finds it silent, as block by
// block.)
[[gnu::noinline]] void restoreGates(const ChunkRelease* released, int count,
                                    voice::Voice* const* list) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        const auto& r = released[k];
        auto& v = *list[r.at];
        if (r.taken && (r.velocity != RunReleases::chokeMark || v.isVoicePlaying))
            v.restoreGateState(r.before);
    }
}
} // namespace

// A chunk's voices fill one filter batch at most once a block.
static_assert(ZoneRunRender::chunkVoices == nxa::filters::LaneBlockBatch::capacity);

// The voice block's hot functions share one text section, so that their code lies together
// in the instruction cache rather than spread over the library by link order.
__attribute__((section(".text.hot.voice_block"))) void ZoneRunRender::renderRun(int blocks) noexcept
{
    const Engine* eng = &engine;
    const bool usable = steadySettingsUsableWith(eng);
    auto& list = engineRun.voices;
    auto& endedIn = engineRun.endedIn;
    const int first = engineRun.firstVoices[static_cast<std::size_t>(place)];
    int count{first};
    int zoneCount = engineRun.firstZones[static_cast<std::size_t>(place)];
    for (int32_t i = 0; i < group.activeZoneCount; ++i)
    {
        auto* z = group.activeZones[static_cast<std::size_t>(i)];
        if (!z)
            continue;
        refreshZoneSteadySettings(*z, eng, usable);
        const auto zp = static_cast<std::size_t>(zoneCount++);
        engineRun.zones[zp] = z;
        auto& record = engineRun.records[zp];
        record.counts = {};
        record.firstVoice = static_cast<std::int16_t>(count);
        const int32_t n = std::clamp<int32_t>(z->activeVoiceCount, 0, Zone::maxVoicesPerZone);
        for (int32_t k = 0; k < n && count < static_cast<int>(list.size()); ++k)
            if (auto* v = z->voiceWeakPointers[static_cast<std::size_t>(k)])
            {
                const auto p = static_cast<std::size_t>(count++);
                list[p] = v;
                engineRun.recordOf[p] = &record;
                endedIn[p] = ZoneRunRecord::maxBlocks;
            }
    }
    engineRun.firstVoices[static_cast<std::size_t>(place + 1)] = static_cast<std::int16_t>(count);
    engineRun.firstZones[static_cast<std::size_t>(place + 1)] =
        static_cast<std::int16_t>(zoneCount);
    // A batch for each block of the run: the raw filter designs a batch keeps for its pass are
    // then shared among the voices of one block, in the order a block-by-block render meets
    // them, as its group's one batch shares them. Made here, where the run renders, so that the
    // group's blocks that only take the records do not set them up.
    std::array<nxa::filters::LaneBlockBatch, ZoneRunRecord::maxBlocks> batches;
    // The voices whose blocks end after the batch runs, their zones' records and whether each
    // holds an output: a voice after one that waits waits too, so that the zones' sums take the
    // voices in order. The record is taken while the voice waits, so that its end after the
    // batch reads it straight from the entry.
    struct Waiting
    {
        ZoneRunRecord* record;
        int at;
        bool holds;
    };
    std::array<Waiting, 64> waiting;
    const auto& releases = engineRun.releases;
    for (int c = first; c < count; c += chunkVoices)
    {
        const int end = std::min(count, c + chunkVoices);
        // The chunk's voices that a note-off inside the run releases (almost always none).
        std::array<ChunkRelease, chunkVoices> released;
        const int releasedCount = releases.count == 0 ? 0
                                                      : chunkReleases(releases, list.data(), c, end,
                                                                      blocks, released.data());
        engineRun.releasesAhead += static_cast<std::uint64_t>(releasedCount);
        for (int b = 0; b < blocks; ++b)
        {
            if (releasedCount != 0)
                takeReleases(released.data(), releasedCount, list.data(), endedIn.data(), b);
            auto& lanes = batches[static_cast<std::size_t>(b)];
            // The voices' cutoffs glide alike from block to block: where the block before
            // found its shared sets taken seldom, this one designs together from the start.
            if (b > 0)
                lanes.designsTogether = lanes.designsTogether ||
                                        batches[static_cast<std::size_t>(b - 1)].designsTogether;
            auto* batch = ZoneBatchRender::batchesAllowed ? &lanes : nullptr;
            int waitingCount{0};
            const auto flush = [&]
            {
                lanes.run();
                for (int w = 0; w < waitingCount; ++w)
                {
                    const auto& [record, at, holds] = waiting[static_cast<std::size_t>(w)];
                    auto* v = list[static_cast<std::size_t>(at)];
                    if (v->waitsForBatch())
                        v->finishBatchedBlock();
                    keepBlock(*v, *record, at, b, holds);
                }
                waitingCount = 0;
            };
            for (int i = c; i < end; ++i)
            {
                // A voice whose sound ended in an earlier block renders no further block.
                if (endedIn[static_cast<std::size_t>(i)] < b)
                    continue;
                auto* v = list[static_cast<std::size_t>(i)];
                bool mixed{false};
                const bool holds =
                    v->processBlock(nullptr, nullptr, blockSize, mixed, batch) && !mixed;
                auto* record = engineRun.recordOf[static_cast<std::size_t>(i)];
                if (waitingCount == 0 && !v->waitsForBatch())
                {
                    keepBlock(*v, *record, i, b, holds);
                    continue;
                }
                waiting[static_cast<std::size_t>(waitingCount++)] = {record, i, holds};
                if (lanes.full() || waitingCount == static_cast<int>(waiting.size()))
                    flush();
            }
            flush();
        }
        // Until their note-off's block the voices read as gated, as they do block by block: the
        // note-off releases them then (writing what they took here).
        if (releasedCount != 0)
            restoreGates(released.data(), releasedCount, list.data());
    }
}

namespace
{
// The group's output of one block while the run's zones add into it, its two channels of 16
// samples held in eight registers: a zone whose sum alone goes in adds it without the group's
// output loaded and stored again. The adds are those of `block_mix::add`, in the same order.
struct HeldGroupBlock
{
    static_assert(blockSize == 16);
    static constexpr int lanes{4};
    static constexpr int registers{blockSize / lanes};
    __m128 channels[2][registers];

    void load(const float (*from)[32]) noexcept
    {
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < registers; ++k)
                channels[c][k] = _mm_load_ps(from[c] + lanes * k);
    }
    void store(float (*to)[32]) const noexcept
    {
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < registers; ++k)
                _mm_store_ps(to[c] + lanes * k, channels[c][k]);
    }
    /// Adds a zone's sum of a block (64-byte aligned, as the run's records are).
    void add(const float (*sum)[16]) noexcept
    {
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < registers; ++k)
                channels[c][k] = _mm_add_ps(channels[c][k], _mm_load_ps(sum[c] + lanes * k));
    }
};
} // namespace

namespace
{
// A zone that began to sound inside the run (a note-on the run took) renders as the group's
// block renders it block by block, in its place among the zones. Out of line: the render's
// batch would take several kilobytes of the caller's frame in every block.
[[gnu::noinline]] void renderZoneAlone(Zone& z, float (*groupOutput)[32], const Engine& engine,
                                       std::int32_t& parked, std::int32_t& playing) noexcept
{
    ZoneBatchRender zoneRender(groupOutput, blockSize, &engine);
    zoneRender.renderZone(z);
    zoneRender.finish();
    parked += zoneRender.parkedVoices;
    playing += zoneRender.playingVoices;
}
} // namespace

__attribute__((section(".text.hot.voice_block"))) void
ZoneRunRender::addBlock(int b, float (*groupOutput)[32]) noexcept
{
    const auto bs = static_cast<std::size_t>(b);
    const auto* zones = engineRun.zones.data();
    const auto* records = engineRun.records.data();
    // The place after the last zone found, where the next one listed usually is.
    int nextZone = engineRun.firstZones[static_cast<std::size_t>(place)];
    const int endZone = engineRun.firstZones[static_cast<std::size_t>(place + 1)];
    std::int32_t parkedSum{0};
    std::int32_t playingSum{0};
    HeldGroupBlock held;
    held.load(groupOutput);
    // A zone at place `zp` whose voices are those rendered ahead, all going on after the block,
    // takes the run's record of the block: its start is not needed. Nothing renders into its
    // output, which stays as the last block wrote it (`outputFramesWritten` still says so, for
    // the next start's clear). `goingOn` is at most `Zone::maxVoicesPerZone`, so a voice count
    // outside the zone's range never matches it and takes the general block.
    const auto takeRecord = [&](Zone* z, int zp) noexcept
    {
        const auto& record = records[zp];
        const auto& counts = record.counts[bs];
        if (z->terminateAll || z->valueLag.active || counts.ended != 0 ||
            z->activeVoiceCount != counts.goingOn)
            return false;
        // The sum goes into the group's output in the zone's place (a zone with no output adds
        // zeros there, which leave it as it is).
        if (counts.summed > 0)
            held.add(record.signal[b]);
        const std::int32_t playing = counts.goingOn - counts.parked;
        z->gatedVoiceCount = counts.gated;
        z->parkedVoiceCount = counts.parked;
        z->playingVoiceCount = playing;
        parkedSum += counts.parked;
        playingSum += playing;
        return true;
    };
    // The group's zones, read again after a zone's general block (the list itself stays as it
    // is while the group's zones render: a zone that loses its last voice leaves it afterwards).
    auto* const* active = group.activeZones.data();
    int32_t activeCount = group.activeZoneCount;
    for (int32_t i = 0; i < activeCount; ++i)
    {
        // The zones found where the last one left off that take their records: this loop calls
        // nothing, so that its state stays in registers beside the group's held block.
        Zone* z{nullptr};
        for (; i < activeCount; ++i)
        {
            z = active[i];
            if (!z)
                continue;
            if (nextZone >= endZone || zones[nextZone] != z || !takeRecord(z, nextZone))
                break;
            ++nextZone;
        }
        if (i == activeCount)
            break;
        const int zp = nextZone < endZone && zones[nextZone] == z ? nextZone : placeOf(z, nextZone);
        if (zp >= 0)
        {
            nextZone = zp + 1;
            if (takeRecord(z, zp))
                continue;
        }
        // A voice ended or joined after the run began, the zone is not the run's, or its start
        // ends every voice.
        held.store(groupOutput);
        if (zp < 0)
            renderZoneAlone(*z, groupOutput, engine, parkedSum, playingSum);
        else
        {
            if (z->beginProcess())
                addZoneBlock(*z, zp, b, groupOutput);
            else
            {
                block_mix::add(groupOutput[0], z->output[0]);
                block_mix::add(groupOutput[1], z->output[1]);
            }
            parkedSum += z->parkedVoiceCount;
            playingSum += z->playingVoiceCount;
        }
        held.load(groupOutput);
        active = group.activeZones.data();
        activeCount = group.activeZoneCount;
    }
    held.store(groupOutput);
    parkedVoices += parkedSum;
    playingVoices += playingSum;
}

[[gnu::noinline]] void ZoneRunRender::addZoneBlock(Zone& z, int zp, int b,
                                                   float (*groupOutput)[32]) noexcept
{
    auto& ended = engineRun.ended;
    const int32_t count = std::clamp<int32_t>(z.activeVoiceCount, 0, Zone::maxVoicesPerZone);
    ZoneRunRecord::Counts counts{};
    const float* left{nullptr};
    const float* right{nullptr};
    if (zp >= 0)
    {
        const auto& record = engineRun.records[static_cast<std::size_t>(zp)];
        counts = record.counts[static_cast<std::size_t>(b)];
        if (counts.summed > 0)
        {
            left = record.signal[b][0];
            right = record.signal[b][1];
        }
    }
    // The zone's first voices are those rendered ahead whose sound went on into this block (the
    // list keeps their order); any after them joined after the run began and render their blocks
    // now, alone, added after the others.
    const int32_t aheadCount = counts.goingOn + counts.ended;
    std::int32_t goingOn = counts.goingOn;
    std::int32_t gated = counts.gated;
    std::int32_t parked = counts.parked;
    int endedCount{0};
    if (counts.ended > 0)
    {
        // The voices rendered ahead whose sound ended in this block, in the zone's order.
        const auto& endedIn = engineRun.endedIn;
        int next = engineRun.records[static_cast<std::size_t>(zp)].firstVoice;
        for (int32_t k = 0; k < std::min(aheadCount, count); ++k)
            if (auto* v = z.voiceWeakPointers[static_cast<std::size_t>(k)])
            {
                const int at = placeOf(v, next);
                if (at < 0)
                    continue;
                next = at + 1;
                if (endedIn[static_cast<std::size_t>(at)] == b)
                    ended[static_cast<std::size_t>(endedCount++)] = v;
            }
    }
    if (count > aheadCount)
    {
        float* zoneLeft = z.output[0];
        float* zoneRight = z.output[1];
        if (left)
        {
            block_mix::add(zoneLeft, left);
            block_mix::add(zoneRight, right);
        }
        left = zoneLeft;
        right = zoneRight;
        for (int32_t k = aheadCount; k < count; ++k)
        {
            auto* v = z.voiceWeakPointers[static_cast<std::size_t>(k)];
            if (!v)
                continue;
            bool mixed{false};
            if (v->processBlock(nullptr, nullptr, blockSize, mixed, nullptr) && !mixed)
            {
                block_mix::add(zoneLeft, v->renderState.signal.channel[0]);
                block_mix::add(zoneRight, v->renderState.signal.channel[1]);
            }
            if (!v->isVoicePlaying)
            {
                ended[static_cast<std::size_t>(endedCount++)] = v;
                continue;
            }
            ++goingOn;
            gated += v->isGated ? 1 : 0;
            parked += v->isDormant ? 1 : 0;
        }
    }
    else
        z.outputFramesWritten = 0;
    if (left)
    {
        block_mix::add(groupOutput[0], left);
        block_mix::add(groupOutput[1], right);
    }
    z.gatedVoiceCount = gated;
    z.parkedVoiceCount = parked;
    z.playingVoiceCount = goingOn - parked;
    // The voices that stopped are cleaned up in their order (which takes each out of the zone's
    // list).
    for (int k = 0; k < endedCount; ++k)
        ended[static_cast<std::size_t>(k)]->cleanupVoice();
}
} // namespace klvn::engine
