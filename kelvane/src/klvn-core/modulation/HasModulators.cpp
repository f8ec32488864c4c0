/*
 * Runs four modulator slots, each holding a curve, a step and an envelope LFO of which one runs,
 * chosen by the slot's shape. startModulators fixes each slot's kind and either starts it or
 * leaves it waiting for the gate to fall. Once a block, processSlot or processStoredSlot then
 * consumes any retrigger request, starts a waiting slot when due, advances the chosen modulator
 * and leaves the result in the slot's output. The sample rate reaches the modulators separately,
 * through setModulatorSampleRate.
 */
#include "modulation/HasModulators.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace klvn::modulation::shared
{
// A held curve block reads the slot's head, the curve's sample rate, the envelope's stage, the
// curve's block state and the generator's, which lie in the slot's bytes 0 to 32 and 96 to 168:
// three lines for a slot that starts 0, 8 or 24 bytes into one (slots 0, 3 and 1 of an owner
// whose slots start on a line). The slot keeps its size, so the slots and the owner's later
// members keep their places.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace
{
using Curve = modulators::CurveLFO;
constexpr std::size_t curveAt = offsetof(ModulatorSlots::Slot, curve);
} // namespace
// Slots are 600 bytes apart, so slot 2 starts 1200 bytes in, 48 into a 64-byte line, and its two
// ranges touch four lines instead of three. A member added to Slot or the curve LFO that moves
// these offsets stops the build here.
static_assert(sizeof(ModulatorSlots::Slot) == 600 && sizeof(Curve) == 248 && curveAt == 16);
static_assert(curveAt + offsetof(Curve, envelope) + offsetof(Curve::Envelope, stage) == 96 &&
                  curveAt + offsetof(Curve, lastPhase) == 100,
              "the envelope's stage and the last phase end the line before the block state's");
static_assert(curveAt + offsetof(Curve, cycleCounter) == 104 &&
                  curveAt + offsetof(Curve, generator) == 120 &&
                  curveAt + offsetof(Curve, generator) +
                          offsetof(Curve::Generator, cachedTempoRatio) + sizeof(float) ==
                      168,
              "the block state and the generator's lie in 64 bytes after the stage");
#pragma GCC diagnostic pop

using Shape = ModulatorStorage::ModulatorShape;
using Trigger = ModulatorStorage::TriggerMode;

// rtrg is not copied and keeps its default of 0, so stored settings alone never produce a rising
// retrigger target.
ModulatorSlotValues ModulatorSlotValues::fromStorage(const ModulatorStorage& s) noexcept
{
    ModulatorSlotValues v;
    v.rate = s.rate;
    v.ampl = s.amplitude;
    const auto& c = s.curveLfoStorage;
    v.cdfn = c.deform;
    v.cang = c.angle;
    v.cdel = c.delay;
    v.catk = c.attack;
    v.crel = c.release;
    const auto& e = s.envLfoStorage;
    v.edly = e.delay;
    v.eatk = e.attack;
    v.ehld = e.hold;
    v.edcy = e.decay;
    v.esus = e.sustain;
    v.erel = e.release;
    v.eash = e.aShape;
    v.edsh = e.dShape;
    v.ersh = e.rShape;
    v.erml = e.rateMul;
    return v;
}

ModulatorSlotKind ModulatorSlots::kindForShape(Shape shape) noexcept
{
    switch (shape)
    {
    case Shape::step:
        return ModulatorSlotKind::step;
    case Shape::lsine:
    case Shape::lramp:
    case Shape::ltri:
    case Shape::lstriramp:
    case Shape::lpulse:
    case Shape::lnoise:
    case Shape::lshn:
        return ModulatorSlotKind::curve;
    case Shape::lenv:
        return ModulatorSlotKind::envelope;
    // Any shape not listed above lands here, so a newly added shape stays silent and is counted by
    // startModulators until it gets a case.
    default:
        return ModulatorSlotKind::unimplemented;
    }
}

void ModulatorSlots::setModulatorSampleRate(double rate, double reciprocal) noexcept
{
    // All three modulators get the rate, whichever one the slot runs now, because a later start
    // may pick another kind without passing the rate again.
    for (auto& s : slots)
    {
        s.step.setSampleRate(rate, reciprocal);
        s.curve.setSampleRate(rate, reciprocal);
        s.env.setSampleRate(rate, reciprocal);
    }
}

int ModulatorSlots::startModulators(
    const std::array<ModulatorStorage, slotCount>& storages, const Transport& transport, RNG& rng,
    const std::array<ModulatorSlotValues, slotCount>& values) noexcept
{
    int unimplemented = 0;
    for (int i = 0; i < slotCount; ++i)
    {
        auto& slot = slots[i];
        // Later blocks switch on this stored kind, not on the shape, so a shape edited while the
        // slot runs does not change which modulator runs until the next startModulators.
        slot.kind = kindForShape(storages[i].modulatorShape);
        slot.output = 0.f;
        slot.retriggerRequest = false;
        // Seeding with the present value means a target already above 0.5 at the start does not
        // count as a rise; it must first drop below 0.5.
        slot.lastRetriggerValue = values[i].rtrg;
        if (slot.kind == ModulatorSlotKind::unimplemented)
            ++unimplemented;
        if (storages[i].triggerMode == Trigger::Release)
        {
            slot.running = false;
            // Nothing is bound or restarted yet; processSlot calls startLfo on the first block
            // with the gate down, or earlier on a retrigger.
            slot.waitingForRelease = true;
        }
        else
            startLfo(i, storages[i], transport, rng, values[i]);
    }
    return unimplemented;
}

float ModulatorSlots::startPhase(const ModulatorStorage& storage, const Transport& transport,
                                 float rate, RNG& rng) noexcept
{
    switch (storage.triggerMode)
    {
    case Trigger::SongPosition:
    {
        if (storage.temposync)
            rate = modulators::CurveLFO::snappedSyncRate(rate);
        const double f = modulators::powerOfTwo(rate);
        const double ratio = storage.temposync ? transport.tempo / 120.0 : 1.0;
        // If powerOfTwo(rate) gives 2, unsynced, at 3.3 seconds with a start phase of 0.25, p is
        // 6.85 and the phase 0.85. Subtracting the floor, rather than truncating, also wraps a
        // negative position upwards: -0.3 becomes 0.7.
        const double p = f * ratio * transport.songPositionSeconds + storage.start_phase;
        return static_cast<float>(p - std::floor(p));
    }
    case Trigger::Random:
        return rng.unipolar();
    default:
        return storage.start_phase;
    }
}

void ModulatorSlots::startStepLFO(int i, const ModulatorStorage& storage,
                                  const Transport& transport, RNG& rng) noexcept
{
    auto& step = slots[i].step;
    float phase;
    if (storage.triggerMode == Trigger::SongPosition)
    {
        step.setPhaseFromSongPosition(storage.start_phase, transport.songPositionSeconds);
        return;
    }
    if (storage.triggerMode == Trigger::Random)
        phase = std::clamp(rng.unipolar(), 0.f, 0.999999f); // drawn even when nothing is bound
    else
        phase = std::clamp(storage.start_phase, 0.f, 0.999999f);
    if (!step.isBound())
        return;
    // At least 1, because the count is the divisor of the modulo below. With a count of 4 and a
    // phase of 0.6, e is 2.4, which gives whole part 2 and fraction 0.4.
    const int n = std::max<int>(1, storage.stepLfoStorage.repeat);
    const double e = n * static_cast<double>(phase);
    const double k = std::floor(e);
    step.setPhase(static_cast<int32_t>(static_cast<int64_t>(k) % n), e - k);
}

void ModulatorSlots::startLfo(int i, const ModulatorStorage& storage, const Transport& transport,
                              RNG& rng, const ModulatorSlotValues& values) noexcept
{
    auto& slot = slots[i];
    slot.running = true;
    slot.waitingForRelease = false;
    switch (slot.kind)
    {
    case ModulatorSlotKind::envelope:
        slot.env.envelope.restart(values.edly, values.eatk, 0.f);
        break;
    case ModulatorSlotKind::curve:
        slot.curve.bind(&storage, &transport);
        slot.curve.setRandomSource(&rng);
        slot.curve.attack(startPhase(storage, transport, values.rate, rng), values.cdel,
                          storage.modulatorShape);
        break;
    case ModulatorSlotKind::step:
        // Must come before startStepLFO, which leaves the position unset when the step LFO is not
        // bound.
        slot.step.assign(&storage.stepLfoStorage, values.rate, &transport, storage.temposync);
        startStepLFO(i, storage, transport, rng);
        break;
    default:
        break;
    }
}

void ModulatorSlots::processSlot(int i, const ModulatorStorage& storage, bool gated,
                                 const Transport& transport, RNG& rng,
                                 const ModulatorSlotValues& values) noexcept
{
    auto& slot = slots[i];
    bool retrigger = slot.retriggerRequest;
    // Cleared before any early return, so one request acts on one block at most.
    slot.retriggerRequest = false;

    if (!slot.running)
    {
        // A slot waiting for release stays silent while the gate is held. A slot that is neither
        // running nor waiting starts only on a retrigger.
        if (!retrigger && (!slot.waitingForRelease || gated))
        {
            slot.output = 0.f;
            return;
        }
        startLfo(i, storage, transport, rng, values);
        // The start just made already serves the request. Left set, it would restart a curve from
        // phase 0 or reset the step position, losing the start phase startLfo chose.
        retrigger = false;
    }

    const Trigger mode = storage.triggerMode;
    const float amplitude = values.ampl;
    switch (slot.kind)
    {
    case ModulatorSlotKind::envelope:
    {
        auto& env = slot.env.envelope;
        const bool loop = storage.envLfoStorage.loop;
        // A release slot holds its own gate open, since the owner's gate has normally fallen by
        // the time it runs. One-shot ignores the owner's gate and closes its own on reaching
        // sustain, so the envelope goes on to its release.
        bool gate = mode == Trigger::Release   ? true
                    : mode == Trigger::OneShot ? env.stage < env.s_sustain
                                               : gated;
        if (retrigger || (loop && mode != Trigger::OneShot && env.isFinished()))
        {
            env.restart(values.edly, values.eatk, slot.output);
            // The gate above was worked out from the stage before the restart, so it is reopened
            // for the new pass.
            gate = true;
        }
        else if (loop && mode != Trigger::OneShot)
            gate = env.stage < env.s_sustain;
        env.processBlock(values.edly, values.eatk, values.ehld, values.edcy, values.esus,
                         values.erel, values.eash, values.edsh, values.ersh, gate, false,
                         modulators::powerOfTwo(values.erml), storage.temposync,
                         static_cast<float>(transport.tempo / 120.0));
        slot.output = amplitude * env.output;
        break;
    }
    case ModulatorSlotKind::curve:
        processCurve(slot, storage, gated, &transport, retrigger, values.rate, amplitude,
                     values.cdfn, values.cang,
                     modulators::CurveLFO::EnvelopeTimes{values.cdel, values.catk, values.crel});
        break;
    case ModulatorSlotKind::step:
        if (retrigger)
            slot.step.resetPosition();
        slot.step.process(values.rate, storage.temposync, mode == Trigger::OneShot);
        slot.output = amplitude * slot.step.output;
        break;
    // The output stays at the 0 that startModulators wrote.
    default:
        break;
    }
}

void ModulatorSlots::processStoredSlot(int i, const ModulatorStorage& storage, bool gated,
                                       const Transport& transport, RNG& rng) noexcept
{
    auto& slot = slots[i];
    // A slot that is not running needs processSlot's waiting and starting logic, so only a running
    // curve takes the short path.
    if (!slot.running || slot.kind != ModulatorSlotKind::curve)
        return processSlot(i, storage, gated, transport, rng,
                           ModulatorSlotValues::fromStorage(storage));
    // processSlot's running curve, each value the stored setting fromStorage would copy.
    const bool retrigger = slot.retriggerRequest;
    // This path bypasses processSlot, so it must clear the request itself, or the curve would
    // restart on every block.
    slot.retriggerRequest = false;
    const auto& c = storage.curveLfoStorage;
    processCurve(slot, storage, gated, &transport, retrigger, storage.rate, storage.amplitude,
                 c.deform, c.angle,
                 modulators::CurveLFO::EnvelopeTimes{c.delay, c.attack, c.release});
}
} // namespace klvn::modulation::shared
