// The engine's audio block after the ring drain: pause handling, the patch render, the preview
// voice, and what the block publishes for the editor (bus levels, group activity, the voice
// display, the load and the memory totals); the 512 voice slots and stop-all-sounds.
#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <new>
#include <utility>

#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/Zone.h"
#include "engine/EngineRun.h"
#include "sample/SampleManager.h"
#include "voice/PreviewVoice.h"
#include "voice/Voice.h"
#include "engine/EngineVoices.h"

namespace klvn::engine
{
static_assert(SharedUIMemoryState::numBusses == Patch::Busses::numBusses);

namespace
{
constexpr auto relaxedOrder = std::memory_order_relaxed;

// Only the buses that ran since the last publication: a sleeping or unused bus holds the meter
// it was last shown with, and its record is not read.
void publishBusLevels(Engine& e) noexcept
{
    auto& levels = e.sharedUIMemoryState.busLevels;
    auto& busses = e.patch->busses;
    for (auto due = busses.levelsToPublish; due != 0; due &= due - 1)
    {
        const auto address = std::countr_zero(due);
        const Bus& bus = std::as_const(busses).busByAddress(static_cast<std::int16_t>(address));
        levels[static_cast<std::size_t>(address)][0].store(bus.vuLevel[0], relaxedOrder);
        levels[static_cast<std::size_t>(address)][1].store(bus.vuLevel[1], relaxedOrder);
    }
    busses.levelsToPublish = 0;
}

void publishGroupActivity(Engine& e) noexcept
{
    auto& shared = e.sharedUIMemoryState;
    bool changed{false};
    // Only a part the block processed can hold group bits now, and only a part shown with some
    // can need clearing; the others are not visited.
    auto& shownParts = shared.groupActivityShownParts;
    for (auto visit = e.patch->processedParts | shownParts; visit != 0; visit &= visit - 1)
    {
        const auto p = static_cast<std::size_t>(std::countr_zero(visit));
        const auto& part = e.patch->parts[p];
        if (!part)
            continue;
        // Only words that hold a group bit now or held one at the last publication can differ.
        // The block set bits only for the part's groups, so none past the words that cover them.
        auto& shownWords = shared.groupActivityShownWords[p];
        if (!part->activeGroupsAny && shownWords == 0)
            continue;
        const std::size_t nowWords =
            part->activeGroupsAny
                ? std::min(part->activeGroups.size(), (part->groups.size() + 63) / 64)
                : 0;
        const std::size_t words = std::max<std::size_t>(nowWords, shownWords);
        shownWords = static_cast<std::uint8_t>(nowWords);
        if (nowWords != 0)
            shownParts |= std::uint32_t{1} << p;
        else
            shownParts &= ~(std::uint32_t{1} << p);
        for (std::size_t w = 0; w < words; ++w)
        {
            auto& word = shared.groupActivity[p][w];
            if (word.load(relaxedOrder) != part->activeGroups[w])
            {
                word.store(part->activeGroups[w], relaxedOrder);
                changed = true;
            }
        }
    }
    if (changed)
        shared.groupActivityGeneration.fetch_add(1, std::memory_order_release);
}

void publishVoiceDisplay(Engine& e) noexcept
{
    auto& shared = e.sharedUIMemoryState;
    e.blocksSinceDisplay = 0;
    e.voiceCreationCountAtDisplay = e.voiceCreationCount;
    e.voiceSequenceAtDisplay = e.voiceSequence;
    for (std::size_t s = 0; s < Engine::maxVoices; ++s)
    {
        auto& record = shared.voiceDisplay[s];
        const auto* v = e.playback->voices[s];
        if (!v || !v->isVoiceAssigned || !v->isVoicePlaying || v->isDormant || !v->zone)
        {
            record.active.store(false, relaxedOrder);
            continue;
        }
        const auto& rs = v->renderState;
        const Zone& zone = *Zone::of(v->zone);
        int start{};
        int end{};
        if (zone.variantData.variantPlaybackMode == 4)
        {
            end = zone.activeVariantCount();
            start = end > 0 ? 0 : -1;
        }
        else
        {
            start = v->variantIndex;
            end = start + 1;
        }
        const int count = start >= 0 && v->variantIndex >= 0
                              ? std::min({end - start, static_cast<int>(rs.generatorCount), 16})
                              : 0;
        record.part.store(v->zonePath[0], relaxedOrder);
        record.group.store(v->zonePath[1], relaxedOrder);
        record.zone.store(v->zonePath[2], relaxedOrder);
        record.variantCount.store(static_cast<std::int16_t>(std::max(count, 0)), relaxedOrder);
        for (int k = 0; k < count; ++k)
        {
            record.variantIndex[static_cast<std::size_t>(k)].store(
                static_cast<std::int16_t>(start + k), relaxedOrder);
            record.playPosition[static_cast<std::size_t>(k)].store(
                static_cast<std::int64_t>(rs.generators[static_cast<std::size_t>(k)].position()),
                relaxedOrder);
        }
        record.key.store(v->key, relaxedOrder);
        record.channel.store(v->channel, relaxedOrder);
        record.gated.store(v->isGated, relaxedOrder);
        record.active.store(true, relaxedOrder);
    }
    shared.voiceCount.store(e.activeVoiceCount.load(relaxedOrder), relaxedOrder);
    shared.voiceEndNotices.fetch_add(e.voiceDisplayDirty ? 1 : 0, relaxedOrder);
    e.voiceDisplayDirty = false;
    shared.voiceDisplayGeneration.fetch_add(1, std::memory_order_release);
}
} // namespace

std::int64_t LoadMeter::steadyClockNanos() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Engine::setVoiceDisplayIntervalForRate(double rate) noexcept
{
    const double blocks = std::floor(rate / 30.0 / blockSize);
    displayIntervalBlocks = blocks >= 1.0 ? static_cast<std::int32_t>(blocks) : 1;
    blocksSinceDisplay = displayIntervalBlocks;
    sharedUIMemoryState.voiceDisplayGeneration.store(0, relaxedOrder);
}

namespace
{
// A group's edit ramp or a zone's value lag moves a stored setting every block and with it the
// tree's generation, which every voice compares with the one its settings were read at: while
// one moves, a voice rendered ahead would miss the generations of the run's later blocks.
bool storedSettingMoves(const Patch& patch) noexcept
{
    for (const auto& part : patch.parts)
    {
        if (!part || !part->isSounding())
            continue;
        for (const auto& g : part->groups)
        {
            if (!g || !g->isActive())
                continue;
            if (g->editRamp.active)
                return true;
            for (int32_t i = 0; i < g->activeZoneCount; ++i)
                if (const auto* z = g->activeZones[static_cast<std::size_t>(i)];
                    z && z->valueLag.active)
                    return true;
        }
    }
    return false;
}
} // namespace

bool Engine::renderBegunBlock() noexcept
{
    auto& controller = *messageController;
    sampleCounter += blockSize;
    const std::int32_t voicesAtStart = activeVoiceCount.load(relaxedOrder);
    runState->beginBlock(blockBegunPaused);
    if (runState->block == 0 && runState->length > 1 && storedSettingMoves(*patch))
        runState->end();

    // While a part or the whole engine is replaced the block is silent and nothing advances. The
    // tree is the serialization thread's meanwhile (a state load frees the old patch), so not
    // even its buses are cleared: the process call writes the silence.
    if (blockBegunPaused)
    {
        publishMemoryTotals();
        return true;
    }

    patch->process(*this);

    if (previewVoice)
    {
        if (previewVoice->isActive)
        {
            previewVoice->processPreview();
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    patch->busses.mainBus.output[c][i] += previewVoice->output[c][i];
            patch->busses.mainBus.outputCleared = false;
            patch->busses.wake(0);
        }
        // A preview that started over another, stopped or ended may have let go of the last
        // use of a sample, which the serialization thread then purges.
        if (previewVoice->stateChanged)
        {
            previewVoice->stateChanged = false;
            samplePurgeRequested = true;
        }
    }
    if (samplePurgeRequested)
    {
        samplePurgeRequested = false;
        controller.postPurgeUnreferencedSamples();
    }

    publishBusLevels(*this);
    publishGroupActivity(*this);

    if (controller.clientConnected.load(relaxedOrder))
    {
        const std::int32_t voicesNow = activeVoiceCount.load(relaxedOrder);
        const bool periodic = voicesAtStart > 0 && periodicVoiceDisplay &&
                              blocksSinceDisplay >= displayIntervalBlocks;
        if (voicesNow != voicesAtStart || voiceDisplayDirty || periodic ||
            voiceCreationCount != voiceCreationCountAtDisplay ||
            voiceSequence != voiceSequenceAtDisplay)
            publishVoiceDisplay(*this);
    }
    ++blocksSinceDisplay;

    if (loadMeter.blockTimed)
        sharedUIMemoryState.cpuLevel.store(
            loadMeter.addBlockLoad(loadMeter.monotonicNanos() - loadMeter.blockStartNanos,
                                   sampleRate, blockSize),
            relaxedOrder);

    publishMemoryTotals();
    return true;
}

float LoadMeter::addBlockLoad(std::int64_t nanos, double sampleRate, int blockFrames) noexcept
{
    const float load =
        static_cast<float>(static_cast<double>(nanos) * 1e-9 * sampleRate / blockFrames * 100.0);
    auto& oldest = loadRing[static_cast<std::size_t>(loadRingIndex)];
    loadAverage += (load - oldest) / static_cast<float>(loadRing.size());
    oldest = load;
    loadRingIndex = (loadRingIndex + 1) % static_cast<std::int32_t>(loadRing.size());
    return loadAverage;
}

void Engine::publishMemoryTotals() noexcept
{
    sharedUIMemoryState.sampleMemoryBytes.store(sampleManager->totalMemoryBytes.load(relaxedOrder),
                                                relaxedOrder);
    sharedUIMemoryState.memoryPoolBytes.store(memoryPool->totalBytes(), relaxedOrder);
}

voice::Voice* Engine::initiateVoice(const ZoneMatch& match) noexcept
{
    auto* zone =
        zoneAt(static_cast<std::int32_t>(std::clamp<std::int64_t>(match.part, -1, numParts)),
               static_cast<std::int32_t>(std::clamp<std::int64_t>(match.group, -1, 1 << 30)),
               static_cast<std::int32_t>(std::clamp<std::int64_t>(match.zone, -1, 1 << 30)));
    if (!zone)
        return nullptr;
    auto* v = allocateVoiceForZone(*zone, match);
    if (!v)
        return nullptr;
    v->channel = match.channel;
    v->key = match.key; // held whole: transposed keys may lie outside 0..127
    v->noteKey = match.key;
    v->noteId = match.noteId;
    return v;
}

void Engine::stopAllSounds()
{
    std::array<voice::Voice*, maxVoices> sounding{};
    std::size_t n{0};
    for (auto* v : playback->voices)
        if (v && v->isVoiceAssigned && v->isVoicePlaying)
            sounding[n++] = v;
    for (std::size_t i = 0; i < n; ++i)
        sounding[i]->cleanupVoice();
    // No key is held any more: a later release must not find a press from before.
    heldNotes.clear();
    voiceDisplayDirty = true;
}
} // namespace klvn::engine
