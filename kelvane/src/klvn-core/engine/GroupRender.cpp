// A group's block: its active zones, voice statistics, modulators and matrix, the processors
// along the routing path, pan and level, the 2x decimation of an oversampled group, and the
// sleep test once no zone sounds (processor tails, running envelopes, the short fade).
#include <algorithm>
#include <bit>
#include <cmath>

#include <emmintrin.h>

#include "engine/BlockMix.h"
#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/GroupProcessorRouting.h"
#include "engine/Part.h"
#include "engine/Patch.h"
#include "engine/ZoneBatchRender.h"
#include "engine/ZoneRunRender.h"
#include "voice/Voice.h"
#include "tuning/TuningProvider.h"

namespace klvn::engine
{
using modulation::shared::ModulatorSlotValues;

namespace
{
constexpr float groupHalfPi{1.5707964f};
constexpr float groupSqrt2{1.4142135f};

// Three terms of the sine series, t - t^3/6 + t^5/120, meant for angles from 0 to a quarter turn.
// The error grows towards the end: at pi/2 it gives about 1.0045 instead of 1.
constexpr float groupSine5(float t) noexcept
{
    return ((t * t * 0.008333334f - 0.16666667f) * t * t * t) + t;
}

void clearGroupDecimator(nxa::basic_blocks::dsp::HalfbandFilter& f) noexcept
{
    f.clearState();
}

void clearGroupOutput(float (&output)[2][2 * 16]) noexcept
{
    // Two channels of 32 floats are 256 bytes, or sixteen vectors of four. The assertion ties the
    // fixed loop count below to the array, so a changed block size stops the build instead of
    // leaving samples uncleared.
    static_assert(sizeof(output) == 16 * sizeof(__m128));
    const __m128 zero = _mm_setzero_ps();
#pragma GCC unroll 16
    // k / 8 picks the channel and 4 * (k % 8) the sample, so k = 9 writes output[1][4] to
    // output[1][7]. The store needs a 16-byte aligned address.
    for (int k = 0; k < 16; ++k)
        _mm_store_ps(&output[k / 8][4 * (k % 8)], zero);
}

// Cubic level law with a top gain of 7.943282, which is 18 dB, at v = 1. A setting of 0.5 gives
// 0.125 * 7.943282, about 0.99, so unity lies just above the middle.
float groupOutputLevelGain(float v) noexcept
{
    return v * v * v * 7.943282f;
}

// Reads through a consumer pointer, or the stored value before the first binding.
float readTarget(const float* p, float stored) noexcept
{
    return p ? *p : stored;
}

// An LFO's parameters through its targets' consumer pointers.
ModulatorSlotValues modulatedSlotValues(const modulation::GroupMatrixEndpoints::LFOTarget& t,
                                        const modulation::ModulatorStorage& ms) noexcept
{
    // Starts from the stored record, so a member with no line below keeps its stored value. The
    // indices must follow the order of the target's `values`.
    auto v = ModulatorSlotValues::fromStorage(ms);
    const auto& p = t.values;
    v.rate = readTarget(p[0], v.rate);
    v.ampl = readTarget(p[1], v.ampl);
    v.rtrg = readTarget(p[2], v.rtrg);
    v.cdfn = readTarget(p[3], v.cdfn);
    v.cang = readTarget(p[4], v.cang);
    v.cdel = readTarget(p[5], v.cdel);
    v.catk = readTarget(p[6], v.catk);
    v.crel = readTarget(p[7], v.crel);
    // Index 8 is not read here, so the envelope members start at 9.
    v.edly = readTarget(p[9], v.edly);
    v.eatk = readTarget(p[10], v.eatk);
    v.ehld = readTarget(p[11], v.ehld);
    v.edcy = readTarget(p[12], v.edcy);
    v.esus = readTarget(p[13], v.esus);
    v.erel = readTarget(p[14], v.erel);
    v.eash = readTarget(p[15], v.eash);
    v.edsh = readTarget(p[16], v.edsh);
    v.ersh = readTarget(p[17], v.ersh);
    v.erml = readTarget(p[18], v.erml);
    return v;
}

// An envelope's settings with its times, levels, shapes and rate through its targets.
modulation::modulators::AdsrStorage
modulatedEnvelopeValues(const modulation::GroupMatrixEndpoints::EGTarget& t,
                        const modulation::modulators::AdsrStorage& stored) noexcept
{
    // Works on a copy: the stored settings stay unmodulated, and members without a target, such as
    // the gate mode and tempo sync, pass through unchanged.
    auto es = stored;
    const auto& p = t.values;
    es.delay = readTarget(p[0], es.delay);
    es.attack = readTarget(p[1], es.attack);
    es.hold = readTarget(p[2], es.hold);
    es.decay = readTarget(p[3], es.decay);
    es.sustain = readTarget(p[4], es.sustain);
    es.release = readTarget(p[5], es.release);
    es.aShape = readTarget(p[6], es.aShape);
    es.dShape = readTarget(p[7], es.dShape);
    es.rShape = readTarget(p[8], es.rShape);
    // Index 9 is not read here; the rate sits at 10.
    es.rateMul = readTarget(p[10], es.rateMul);
    return es;
}
} // namespace

namespace
{
// The zones' block from voices rendered ahead: the next block of a run whose start rendered this
// group's voices ahead, or the first block of a run when its voices may run now (`mayRun`: the
// group's own block needs nothing of them). False when the zones render block by block.
bool addRunBlock(Group& g, Engine& engine, bool mayRun, int32_t& parked, int32_t& playing) noexcept
{
    auto& state = engine.blockRun();
    // In the first block the group would take the next free place; in later blocks it must find
    // the place it took then. A group that did not join at the start returns false and renders for
    // itself until the run is over.
    int place = state.groupCount;
    if (state.block > 0)
    {
        place = state.groupIndex(&g);
        if (place < 0)
            return false;
    }
    else if (state.length < 2 || !mayRun || state.groupCount == EngineRun::maxGroups ||
             !ZoneRunRender::groupMayRun(
                 g, engine, false,
                 EngineRun::voiceSlots -
                     std::max(state.firstVoices[static_cast<std::size_t>(place)],
                              state.firstZones[static_cast<std::size_t>(place)])))
        return false;
    // In the first block this is reached only with a run of at least two blocks, a free place, and
    // enough slots. The slots left are `voiceSlots` less the larger of the voices and zones placed
    // before: of 64, with 20 voices and 24 zones placed, 40 remain.
    ZoneRunRender run(g, engine, place);
    if (state.block == 0)
    {
        // The group is entered in the table only after every test has passed, at the same index as
        // `place`. `renderRun` then covers the whole run once, and `addBlock` takes one block's
        // share from it in this and the following blocks.
        state.groups[static_cast<std::size_t>(state.groupCount++)] = &g;
        ++state.groupsRun;
        run.renderRun(state.length);
    }
    run.addBlock(state.block, g.output);
    parked = run.parkedVoices;
    playing = run.playingVoices;
    return true;
}
} // namespace

// Puts a zone on the list the block loop walks, and wakes the group when it is the first. A null
// zone, or one arriving when the list is full, is ignored without a report.
void Group::addActiveZone(Zone* zone) noexcept
{
    if (!zone || activeZoneCount >= static_cast<int32_t>(activeZones.size()))
        return;
    activeZones[static_cast<std::size_t>(activeZoneCount)] = zone;
    if (activeZoneCount == 0)
    {
        // A group still ringing out has no zones but is already counted by its part, so only the
        // step from inactive to active adds one. The sleep test at the end of the block takes it
        // off again.
        if (!active && parentPart)
        {
            ++parentPart->activeGroupCount;
            if (parentPart->parentPatch)
                parentPart->parentPatch->markPartLive(parentPart->partNumber);
        }
        // Must run before `active` is set and before the zone is counted: `hasActiveModulators` is
        // true if either holds, and a sleeping group would then be retriggered instead of started
        // cold.
        startOrRetrigger();
        active = true;
        // A note arriving while the group fades out sounds at full level, not faded with it.
        fadeLength = fadeRemaining = -1;
    }
    ++activeZoneCount;
    silenceCounter = 0;
}

namespace
{
// Adds the tails of the filled slots instead of taking the longest, since processors in series
// ring one after another.
int32_t summedGroupTail(const Group& g) noexcept
{
    int32_t t{0};
    for (const auto* p : g.processors)
        if (p)
            t += p->getTailLength();
    return t;
}
} // namespace

void Group::removeActiveZone(Zone* zone) noexcept
{
    // Removing swaps the last zone into the freed index. Within the render loop that zone could
    // land behind the loop's position and miss its block, so the request is only counted and
    // `removeInactiveZones` does the work afterwards.
    if (inZoneLoop)
    {
        ++pruneRequests;
        return;
    }
    for (int32_t i = 0; i < activeZoneCount; ++i)
    {
        if (activeZones[static_cast<std::size_t>(i)] != zone)
            continue;
        // The last zone fills the gap, so the order is not kept: removing A from A, B, C leaves C,
        // B. If the zone is itself the last, it is copied onto itself and then cleared.
        activeZones[static_cast<std::size_t>(i)] =
            activeZones[static_cast<std::size_t>(activeZoneCount - 1)];
        activeZones[static_cast<std::size_t>(activeZoneCount - 1)] = nullptr;
        --activeZoneCount;
        if (activeZoneCount == 0)
        {
            // With the last zone gone the ring-out begins: silence is counted from zero against
            // the tail of the processors as they are now.
            silenceCounter = 0;
            tail = summedGroupTail(*this);
        }
        return;
    }
}

void Group::removeInactiveZones() noexcept
{
    // Walks backwards so that the zone swapped into a freed index has already been checked. With
    // A, B, C and an empty B, C is kept first, then moved to index 1, and A comes next.
    for (int32_t i = activeZoneCount - 1; i >= 0; --i)
    {
        // A reference to the slot, so the assignment below overwrites the list entry itself. Null
        // entries are dropped along with zones that have no voices.
        auto*& z = activeZones[static_cast<std::size_t>(i)];
        if (z && z->activeVoiceCount > 0)
            continue;
        z = activeZones[static_cast<std::size_t>(activeZoneCount - 1)];
        activeZones[static_cast<std::size_t>(activeZoneCount - 1)] = nullptr;
        --activeZoneCount;
        if (pruneRequests > 0)
            --pruneRequests;
    }
    if (activeZoneCount == 0)
    {
        silenceCounter = 0;
        tail = summedGroupTail(*this);
    }
}

namespace
{
// Counts only modulators that come to an end: the envelopes in use, and LFOs in the `lenv` shape
// that do not loop. A cycling LFO never finishes and would keep the group awake for good.
bool groupModulatorsRunning(const Group& g) noexcept
{
    for (std::size_t k = 0; k < 2; ++k)
        if (g.egUsed[k] && !g.envelopes[k].isFinished())
            return true;
    for (std::size_t k = 0; k < Group::modulatorsPerGroup; ++k)
    {
        const auto& ms = g.modulatorStorage[k];
        if (g.lfoUsed[k] &&
            ms.modulatorShape == modulation::ModulatorStorage::ModulatorShape::lenv &&
            !ms.envLfoStorage.loop && !g.slots[k].env.envelope.isFinished())
            return true;
    }
    return false;
}
} // namespace

// True for any reason the group is not at rest, not just for modulators: zones, a tail still being
// counted, a running fade, or the `active` flag alone. `startOrRetrigger` uses it to choose
// between a retrigger and a cold start.
bool Group::hasActiveModulators() const noexcept
{
    return activeZoneCount > 0 || groupModulatorsRunning(*this) || silenceCounter < tail ||
           (fadeLength > 0 && fadeRemaining > 0) || active;
}

void Group::startEditRamp(float* destination, float target) noexcept
{
    if (!destination)
        return;
    // There is one ramp for the whole group. A ramp on another member is first set to its target
    // so that its edit is not lost, while a new target for the same member carries on from the
    // value reached, without a jump.
    if (!editRamp.active || editRamp.destination != destination)
    {
        finishEditRamp();
        editRamp.destination = destination;
        editRamp.current = *destination;
    }
    editRamp.target = target;
    // The step is fixed here and added once per block. With a factor of 0.1, going from 0.2 to 0.7
    // moves 0.05 a block.
    editRamp.step = (target - editRamp.current) * editRamp.stepFactor;
    editRamp.active = true;
}

void Group::advanceEditRamp() noexcept
{
    if (!editRamp.active)
        return;
    editRamp.current += editRamp.step;
    // Once less than one step is left, the value is set to the target, so the ramp neither
    // overshoots nor ends a rounding error away.
    if (std::fabs(editRamp.step) > std::fabs(editRamp.current - editRamp.target))
    {
        editRamp.current = editRamp.target;
        editRamp.active = false;
    }
    if (editRamp.destination)
        *editRamp.destination = editRamp.current;
    if (auto* e = getEngine())
        e->markTreeChanged();
}

// Jumps to the target at once. It is used when another member takes over the ramp and when the
// group goes to sleep, so that a stored setting is never left halfway.
void Group::finishEditRamp() noexcept
{
    if (!editRamp.active)
        return;
    editRamp.current = editRamp.target;
    if (editRamp.destination)
        *editRamp.destination = editRamp.target;
    editRamp.active = false;
    // A stored setting moved outside an edit: the playing voices read their settings afresh.
    if (auto* e = getEngine())
        e->markTreeChanged();
}

void Group::refreshOutsidePitchInputs(Engine& engine) noexcept
{
    const auto now = OutsidePitchInputs::read(*engine.tuning.provider, parentPart.context());
    // An unchanged reading normally keeps the old stamp. A provider that follows an outside source
    // gets a new stamp on each call, even when the inputs compare equal.
    if (now == outsidePitchInputs && !engine.tuning.provider->followsOutsideSource())
        return;
    outsidePitchInputs = now;
    // The number comes from a counter shared by the whole engine, so two groups do not draw the
    // same stamp from it.
    outsidePitchStamp = ++engine.outsidePitchStamps;
}

void Group::startOrRetrigger() noexcept
{
    // Holds the gate open for the next block even if no zone reports a gated voice by then;
    // `processWithOS` uses it once and clears it.
    gateThisBlock = true;
    if (hasActiveModulators())
    {
        // In a group that is already awake, each envelope restarts from its present output, so a
        // new note causes no jump in what it modulates.
        for (std::size_t k = 0; k < egsPerGroup; ++k)
            envelopes[k].restart(egStorage[k].delay, egStorage[k].attack, envelopes[k].output);
        drawMiscRandomSources();
        refreshModulatorTransport();
        using Trigger = modulation::ModulatorStorage::TriggerMode;
        for (int32_t k = 0; k < modulatorsPerGroup; ++k)
        {
            const auto ks = static_cast<std::size_t>(k);
            if (!lfoUsed[ks])
                continue;
            // One-shot LFOs start again, release LFOs go back to waiting, and an `lenv` shape that
            // does not loop restarts from its present level. The others run on undisturbed by the
            // new note.
            const auto& ms = modulatorStorage[ks];
            if (ms.triggerMode == Trigger::OneShot)
            {
                startLfo(k);
            }
            else if (ms.triggerMode == Trigger::Release)
            {
                waitForRelease(k);
            }
            else if (ms.modulatorShape == modulation::ModulatorStorage::ModulatorShape::lenv &&
                     !ms.envLfoStorage.loop)
            {
                auto& env = slots[ks].env.envelope;
                env.restart(ms.envLfoStorage.delay, ms.envLfoStorage.attack, env.output);
            }
        }
        wakeModulation();
        return;
    }
    // The cold start begins here. Taking over the mode now keeps the next block from seeing a
    // change and calling `switchOversampling`.
    currentOversampleMode = outputInfo.oversample;
    for (std::size_t k = 0; k < processorsPerGroup; ++k)
    {
        // The mix and level ramps begin at their stored values, so the first block does not glide
        // in from what the group's last use left behind.
        mixRampValue[k] = processorStorage[k].mix;
        levelRampValue[k] = groupOutputLevelGain(processorStorage[k].outputLevel);
    }
    initializeModulator(-1);
    clearGroupDecimator(decimator);
    for (auto& e : envelopes)
    {
        e.phase = 0.f;
        e.output = 0.f;
    }
    wakeModulation();
    for (std::size_t k = 0; k < egsPerGroup; ++k)
        envelopes[k].start(egStorage[k].delay, egStorage[k].attack);
    // Comes before the loop that hands `processorPitch` to the processors. When the first zone
    // starts the group, that zone is not yet counted, so no voices are found and the pitches last
    // measured are used.
    updateProcessorPitch();
    for (std::size_t k = 0; k < processorsPerGroup; ++k)
    {
        auto* p = processors[k];
        if (!p)
            continue;
        // Parameters are read through their pointers and put in place before `init`, so a
        // processor starts from its current values.
        for (std::size_t j = 0; j < dsp::processor::maxProcessorFloatParams; ++j)
            processorParams[k].floats[j] = *floatParamValue[k][j];
        p->init();
        p->setKeytrackPitch(processorPitch[k]);
    }
}

void Group::updateProcessorPitch() noexcept
{
    // Assumes no voices until one is found. In that case the lowest, highest and latest values
    // below are left alone, so a ringing processor keeps the pitch of the last notes.
    noVoicePitch = noVoiceKey = 1.f;
    latestPitchSerial = latestKeySerial = 0;
    int32_t count{0};
    float lo{0.f}, hi{0.f}, latest{0.f}, loK{0.f}, hiK{0.f}, latestK{0.f};
    for (int32_t i = 0; i < activeZoneCount; ++i)
    {
        const auto* z = activeZones[static_cast<std::size_t>(i)];
        if (!z)
            continue;
        // Keeps the count within the pointer array, whatever the zone reports.
        const int32_t voices = std::clamp<int32_t>(z->activeVoiceCount, 0, Zone::maxVoicesPerZone);
        for (int32_t k = 0; k < voices; ++k)
        {
            const auto* v = z->voiceWeakPointers[static_cast<std::size_t>(k)];
            if (!v)
                continue;
            if (count == 0)
            {
                lo = hi = latest = v->pitch;
                loK = hiK = latestK = v->retunedKey;
                latestPitchSerial = latestKeySerial = v->voiceSerial;
            }
            else
            {
                lo = std::min(lo, v->pitch);
                hi = std::max(hi, v->pitch);
                loK = std::min(loK, v->retunedKey);
                hiK = std::max(hiK, v->retunedKey);
                // The highest serial marks the latest voice, so the order of zones and voices in
                // their lists does not matter.
                if (v->voiceSerial > latestPitchSerial)
                {
                    latest = v->pitch;
                    latestK = v->retunedKey;
                    latestPitchSerial = latestKeySerial = v->voiceSerial;
                }
            }
            ++count;
        }
    }
    voiceCountValue = static_cast<float>(count);
    if (count > 0)
    {
        noVoicePitch = noVoiceKey = 0.f;
        // Pitches are kept in octaves from key 60: key 72 becomes 1, key 48 becomes -1.
        lowestPitch = (lo - 60.f) / 12.f;
        highestPitch = (hi - 60.f) / 12.f;
        latestPitch = (latest - 60.f) / 12.f;
        lowestKey = (loK - 60.f) / 12.f;
        highestKey = (hiK - 60.f) / 12.f;
        latestKey = (latestK - 60.f) / 12.f;
    }
    for (std::size_t k = 0; k < processorsPerGroup; ++k)
    {
        float value{0.f};
        using PC = dsp::processor::ProcessorStorage::GroupProcessorPitch;
        int32_t control = processorStorage[k].pitchControl;
        // A slot that follows the note priority is first turned into one of the three plain
        // choices, so the switch below needs no case for it.
        if (control == PC::priorityNotePitch)
        {
            switch (outputInfo.notePriority)
            {
            case 0:
                control = PC::latestNotePitch;
                break;
            case 1:
                control = PC::highestNotePitch;
                break;
            case 2:
                control = PC::lowestNotePitch;
                break;
            default:
                continue; // the slot keeps its pitch
            }
        }
        switch (control)
        {
        case PC::latestNotePitch:
            value = latestPitch;
            break;
        case PC::highestNotePitch:
            value = highestPitch;
            break;
        case PC::lowestNotePitch:
            value = lowestPitch;
            break;
        default:
            value = 0.f;
            break;
        }
        // Converts octaves from key 60 into semitones from key 69. A voice at 69 was stored as
        // 0.75, and 0.75 * 12 - 9 gives 0; a voice at 60 gives -9. Constant pitch is 0 by itself,
        // without the offset.
        processorPitch[k] = control == PC::constantPitch ? 0.f : value * 12.f - 9.f;
    }
}

void Group::switchOversampling() noexcept
{
    // The voices fade out quickly (they render at the rate they started with); modulators,
    // decimator and processors start again at the new rate. A group that sleeps keeps its
    // modulators at rest: its next note starts them cold.
    const bool sounding = hasActiveModulators();
    // Gives 8 blocks at 48 kHz, also 8 at 44.1 kHz (7.35 rounded up), and 16 at 96 kHz; lower
    // rates count as 44.1 kHz. A voice that started oversampled gets twice the number.
    const int32_t fadeBlocks =
        static_cast<int32_t>(std::ceil(std::max(sampleRate, 44100.0) * 8.0 / 48000.0));
    for (int32_t i = 0; i < activeZoneCount; ++i)
        if (auto* z = activeZones[static_cast<std::size_t>(i)])
            for (int32_t k = 0; k < z->activeVoiceCount; ++k)
                if (auto* v = z->voiceWeakPointers[static_cast<std::size_t>(k)])
                    v->startFade(v->isOversampled ? 2 * fadeBlocks : fadeBlocks);
    currentOversampleMode = outputInfo.oversample;
    if (sounding)
        startOrRetrigger();
    // Needed in its own right: a sounding group takes the retrigger branch of `startOrRetrigger`,
    // which does not touch the decimator, and a sleeping one skips the call.
    clearGroupDecimator(decimator);
    for (int32_t k = 0; k < processorsPerGroup; ++k)
        if (processorStorage[static_cast<std::size_t>(k)].type != 0)
            spawnProcessor(k, processorStorage[static_cast<std::size_t>(k)].type);
    // The followers are fed 32 samples a block instead of 16 when oversampling, so their rate has
    // to double too, for instance to 96 kHz at an engine rate of 48 kHz.
    const double f = outputInfo.oversample == 2 ? 2.0 : 1.0;
    for (auto& follower : followers)
        follower.setProcessingRate(f * sampleRate);
}

void Group::process(Engine& engine) noexcept
{
    if (outputInfo.oversample == 2)
        processWithOS<1>(engine);
    else
        processWithOS<0>(engine);
}

template <int OS> void Group::processWithOS(Engine& engine) noexcept
{
    // Both lengths last equally long: 32 samples at twice the rate take the time of 16. The
    // control steps below run once per block in either case.
    constexpr int n = OS ? 32 : 16;

    // 1. A change of the oversampling mode that arrived without being installed by
    // `applyOversampleChange` (a write of the record alone).
    if (currentOversampleMode != outputInfo.oversample)
        switchOversampling();
    refreshModulatorTransport();

    // 2. The glide of an edited member.
    if (editRamp.active)
        advanceEditRamp();

    // 3. Retrigger edges from the matrix.
    for (std::size_t k = 0; k < egsPerGroup; ++k)
    {
        // Only a rise through 0.5 counts: values of 0.2, 0.8, 0.8, 0.1, 0.9 give edges at the
        // second and the fifth. The matrix runs later in the block, so these are its results from
        // the block before.
        const float v = *egRetriggerValue[k];
        egRetriggerEdge[k] = egRetriggerLast[k] < 0.5f && v > 0.5f;
        egRetriggerLast[k] = v;
    }
    for (int k = 0; k < modulatorsPerGroup; ++k)
        noteRetriggerValue(k, *lfoRetriggerValue[static_cast<std::size_t>(k)]);

    // 4. Clear the block: sixteen aligned vector stores (a `memset` of the 256 bytes becomes a
    // string store, which costs about three times the instructions).
    clearGroupOutput(output);

    // 5. Voice statistics. A zone's gated voices are a count, never negative: the group is
    // gated when their sum is above zero.
    int32_t gatedCount{0};
    int32_t soundingCount{0};
    const auto* const* zones = activeZones.data();
    for (int32_t i = 0, count = activeZoneCount; i < count; ++i)
    {
        const auto* z = zones[i];
        if (!z)
            continue;
        gatedCount += z->gatedVoiceCount;
        // Parked voices still count as active in their zone but make no sound, so they are taken
        // out here.
        soundingCount += z->activeVoiceCount - z->parkedVoiceCount;
    }
    gated = gateThisBlock || gatedCount > 0;
    gateThisBlock = false;
    gatedVoices = static_cast<float>(gatedCount);
    soundingVoices = static_cast<float>(soundingCount);
    anyGated = gatedCount > 0 ? 1.f : 0.f;
    anySounding = soundingCount > 0 ? 1.f : 0.f;

    // 6. Processor options and key-tracking pitch.
    bool pitchNeeded = pitchRowsPresent;
    for (std::size_t k = 0; k < processorsPerGroup; ++k)
    {
        auto* p = processors[k];
        if (!p)
            continue;
        // The processor is called only when the setting differs, not in every block.
        if (p->getKeytrack() != processorStorage[k].isKeytracked)
            p->setKeytrack(processorStorage[k].isKeytracked);
        pitchNeeded = pitchNeeded || processorStorage[k].pitchControl != 0;
    }
    // The walk over all voices is skipped unless a matrix row or a slot's pitch control needs it.
    // The same flag rules out rendering ahead in step 11, since these pitches have to be read from
    // the voices block by block.
    if (pitchNeeded)
        updateProcessorPitch();

    // 7. LFOs (8: the phasors, which follow the transport alone, while a row reads them).
    auto& rng = engine.rng;
    for (int k = 0; k < modulatorsPerGroup; ++k)
    {
        const auto ks = static_cast<std::size_t>(k);
        if (!lfoUsed[ks])
        {
            slots[ks].retriggerRequest = false; // an edge is only good for its own block
            continue;
        }
        const auto& ms = modulatorStorage[ks];
        processSlot(k, ms, gated, modulatorTransport, rng,
                    modulatedSlotValues(matrixEndpoints.lfoTargets[ks], ms));
    }
    if (phasorsRead)
        phasors.updatePhasors(modulatorTransport, miscSourceStorage.phasors);

    // 9. Envelopes.
    const bool releaseVoices = triggerConditions.voiceCreationMode != VoiceCreationMode::ON_NOTE_ON;
    for (std::size_t k = 0; k < egsPerGroup; ++k)
    {
        using GM = modulation::modulators::AdsrStorage::GateMode;
        auto mode = egStorage[k].gateMode;
        // When voices are not created at note-on, the note's gate cannot be relied on to hold the
        // envelope, so gated modes run as one-shots.
        if ((mode == GM::Gated || mode == GM::NoSustain) && releaseVoices)
            mode = GM::OneShot;
        // With `groupGate` the envelope is held while any voice sounds, release included;
        // otherwise only while a voice is gated.
        const bool g = egStorage[k].groupGate ? soundingVoices > 0.f : gated;
        auto& env = envelopes[k];
        // The starting point is the one-shot rule, which holds the gate until the envelope reaches
        // stage 4. The modes below close it, narrow it or replace it.
        bool gate = env.stage < 4;
        if (mode == GM::SampleGated)
            gate = false;
        else if (mode == GM::NoSustain)
            gate = gate && g;
        else if (mode == GM::Gated)
            gate = g;
        if (!egUsed[k])
            continue;
        // The envelope's times, levels and shapes as the matrix left them in the last block.
        const auto es = modulatedEnvelopeValues(matrixEndpoints.egTargets[k], egStorage[k]);
        if (egRetriggerEdge[k])
        {
            egRetriggerEdge[k] = false;
            env.restart(es.delay, es.attack, env.output);
            // The gate is worked out again because the one above came from the stage before the
            // restart. A finished one-shot would otherwise restart with its gate closed.
            gate = mode == GM::SampleGated ? false : (mode == GM::OneShot ? true : g);
        }
        // The rate is an exponent, so 1 doubles it and -1 halves it. The tempo is given relative
        // to 120 beats per minute: 90 gives 0.75.
        env.processBlock(es.delay, es.attack, es.hold, es.decay, es.sustain, es.release, es.aShape,
                         es.dShape, es.rShape, gate, false,
                         modulation::modulators::powerOfTwo(es.rateMul), es.tsync,
                         static_cast<float>(modulatorTransport.tempo / 120.0));
    }

    // 10. The matrix.
    if (groupMatrix)
        groupMatrix->evaluate();

    // 11. Zones render; a zone losing its last voice in the loop is dropped afterwards.
    refreshOutsidePitchInputs(engine);
    pruneRequests = 0;
    // From here until the flag is cleared, `removeActiveZone` only counts its requests, so the
    // list stays still under the loops.
    inZoneLoop = true;
    int32_t dormant{0};
    int32_t playing{0};
    if (!addRunBlock(*this, engine, OS == 0 && !pitchNeeded, dormant, playing))
    {
        // The voices' filter kernels run four voices at a time across the zones.
        ZoneBatchRender zoneRender(output, n, getEngine());
        for (int32_t i = 0; i < activeZoneCount; ++i)
        {
            auto* z = activeZones[static_cast<std::size_t>(i)];
            if (!z)
                continue;
            zoneRender.renderZone(*z);
        }
        // Has to come before the two counts are read and before the output goes to the followers
        // and processors, because voices are batched across zones.
        zoneRender.finish();
        dormant = zoneRender.parkedVoices;
        playing = zoneRender.playingVoices;
    }
    // Parked voices are released once nothing plays any more. While something does, they are kept
    // only in play mode 2. The zone loop flag is still set, so zones emptied here are removed
    // further down.
    if (dormant > 0 && (playing == 0 || outputInfo.playMode != 2))
        for (int32_t i = 0; i < activeZoneCount; ++i)
            if (auto* z = activeZones[static_cast<std::size_t>(i)])
                z->cleanupParkedVoices();
    inZoneLoop = false;
    if (pruneRequests > 0)
        removeInactiveZones();

    // 12-14. Followers before the processors, the processors, followers after them.
    for (std::size_t k = 0; k < 2; ++k)
        if (followerUsed[k] && audioSourceStorage.followers[k].source ==
                                   modulation::modulators::EnvFollowerStorage::Source::prep)
            followers[k].followEnvelope<n>(output[0], output[1]);
    if (processors[0] || processors[1] || processors[2] || processors[3])
    {
        for (std::size_t k = 0; k < processorsPerGroup; ++k)
            if (auto* p = processors[k])
            {
                // Options and the on/off switch are copied from storage in every block, so an edit
                // takes effect with the next one.
                processorParams[k].ints = processorStorage[k].intParams;
                p->bypassed = !processorStorage[k].isActive;
            }
        group_routing::runRoutingPath<n>(*this, outputInfo.procRouting, output);
    }
    for (std::size_t k = 0; k < 2; ++k)
        if (followerUsed[k] && audioSourceStorage.followers[k].source ==
                                   modulation::modulators::EnvFollowerStorage::Source::pop)
            followers[k].followEnvelope<n>(output[0], output[1]);

    // 15. The level before pan and gain, for the sleep test (first 16 samples).
    const float peakL = block_mix::largestMagnitude(output[0]);
    const float peakR = block_mix::largestMagnitude(output[1]);

    // 16. Pan by the sine law, unity at the centre.
    const float p = std::clamp(*panValue, -1.f, 1.f);
    if (p != 0.f)
    {
        const float c = (p + 1.f) * 0.5f;
        // A pan of 1e-9 is lost when 1 is added and lands on 0.5 as well. Skipping the centre
        // leaves the samples untouched, where the approximated sine would give a gain slightly off
        // 1.
        if (c != 0.5f)
        {
            // The two angles add up to a quarter turn, so the power stays nearly constant. A pan
            // of 0.5 gives c = 0.75 and gains of about 0.54 left and 1.31 right.
            const float theta = c * groupHalfPi;
            const float gl = groupSqrt2 * groupSine5(groupHalfPi - theta);
            const float gr = groupSqrt2 * groupSine5(theta);
            for (int k = 0; k < n; ++k)
            {
                output[0][k] *= gl;
                output[1][k] *= gr;
            }
        }
    }

    // 17. Level, cubed, ramped from the previous block; the deactivation fade scales it.
    float a = *amplitudeValue;
    if (fadeRemaining > 0)
    {
        // Counted down before use, so a fade of 16 blocks runs from 15/16 to 0 and its last block
        // ends in silence. The factor is cubed with the level: halfway through, the gain is an
        // eighth.
        --fadeRemaining;
        a *= static_cast<float>(fadeRemaining) / static_cast<float>(fadeLength);
    }
    // A modulated level below zero becomes silence; its cube would otherwise invert the signal.
    a = std::max(a, 0.f);
    a = a * a * a;
    const float prev = previousAmplitude;
    for (int k = 0; k < n; ++k)
    {
        // The ramp uses k + 1, so the last sample reaches the new gain and the next block goes on
        // from there without a step.
        const float g = prev + (a - prev) * static_cast<float>(k + 1) / static_cast<float>(n);
        output[0][k] *= g;
        output[1][k] *= g;
    }
    previousAmplitude = a;

    // 18. Back to the engine rate.
    if constexpr (OS == 1)
        decimator.processBlockDown2(output[0], output[1], 32);

    // 19. The sleep test, once no zone sounds: processor tails are counted down against silent
    // output, running envelopes keep the group on, then it fades and deactivates.
    if (activeZoneCount > 0)
        return;
    const float peak = peakL + peakR;
    bool anyTail{false};
    int32_t tailSum{0};
    for (const auto* proc : processors)
        if (proc)
        {
            const int32_t t = proc->getTailLength();
            anyTail = anyTail || t != 0;
            tailSum += t;
        }
    tail = tailSum;
    // Any block with sound above the threshold starts the count again, so only quiet blocks in a
    // row add up. With a tail of 100 samples, the seventh quiet block brings the count to 112 and
    // lets the group go on.
    if (anyTail && tail > 0 && silenceCounter < tail && peak > 1e-10f)
        silenceCounter = 0;
    else if (tail > 0)
        silenceCounter += 16;
    if (groupModulatorsRunning(*this) || (tail != 0 && silenceCounter < tail))
        return;
    (void)engine;
    if (fadeLength < 0)
    {
        // Gives 16 blocks at 48 kHz and 15 at 44.1 kHz (14.7 rounded up). The fade is only set up
        // here; step 17 applies it from the next block on, and this test then waits for it to
        // reach zero.
        fadeLength = fadeRemaining = static_cast<int32_t>(std::ceil(sampleRate * 16.0 / 48000.0));
        if (fadeLength != 0)
            return;
    }
    else if (fadeRemaining != 0)
    {
        return;
    }
    finishEditRamp();
    // The counterpart of the increment in `addActiveZone`; the test keeps the count from going
    // below zero.
    if (active && parentPart && parentPart->activeGroupCount > 0)
        --parentPart->activeGroupCount;
    // Clearing the flag, the tail and the fade together lets `hasActiveModulators` turn false, so
    // the next zone starts the group cold. A length of -1 means that no fade has been set up.
    active = false;
    tail = 0;
    fadeLength = fadeRemaining = -1;
}

// The template's body lives in this source file, so both forms are instantiated here for callers
// elsewhere to link against.
template void Group::processWithOS<0>(Engine&) noexcept;
template void Group::processWithOS<1>(Engine&) noexcept;
} // namespace klvn::engine
