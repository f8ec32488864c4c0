/*
 * Runs one mixer bus per block and manages the effects in its slots. A block starts with a clear,
 * sources then add into the buffers, and `process` decides between sleeping, passing zeros through
 * and the full chain, which works in place on `output`. The silence count and the meters left by
 * one block decide whether the next may sleep. Each effect is bound to the storage of its slot, so
 * whatever moves or replaces storages has to rebind or delete the effects, and slot changes lower
 * `resting` so that the bus set steps the bus again.
 */
#include "engine/Bus.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "engine/BlockMix.h"
#include "engine/BusEffect.h"

namespace klvn::engine
{
namespace
{
constexpr float halfPi{1.5707964f};
constexpr float sqrt2{1.4142135f};

// Fifth-order sine: close to sin(u) over 0..pi/2 and cheap enough per block.
constexpr float sine5(float u) noexcept
{
    // Without a seventh-order term the error grows towards the end of the range: at pi/2 the
    // result is about 1.0045 instead of 1.
    return ((u * u * 0.008333334f - 0.16666667f) * u * u * u) + u;
}

void copyBlock(float (&to)[2][blockSize], const float (&from)[2][blockSize]) noexcept
{
    // `to` is a reference to an array, so `sizeof(to)` covers both channels, 2 * 16 floats or 128
    // bytes; as a plain pointer it would not.
    std::memcpy(to, from, sizeof(to));
}

// A slot that is switched off keeps its effect, but that effect neither processes audio nor adds a
// tail.
bool activeEffect(const std::unique_ptr<BusEffect>& effect,
                  const BusEffectStorage& storage) noexcept
{
    return effect && storage.isActive;
}
} // namespace

Bus::Bus(std::int16_t busAddress) : address(busAddress)
{
    decimator.stageCount = nxa::basic_blocks::dsp::HalfbandFilter::maxStages;
    decimator.steep = true;
    decimator.setCoefficients();
    clearDecimatorState();
}

Bus::~Bus()
{
    deleteEffects();
}

Bus::Bus(Bus&& other) noexcept
{
    *this = std::move(other);
}

Bus& Bus::operator=(Bus&& other) noexcept
{
    if (this == &other)
        return *this;
    // The old effects go while the storages they are bound to still hold their own settings.
    deleteEffects();
    SampleRateSupport::operator=(other);
    address = other.address;
    std::memcpy(output, other.output, sizeof(output));
    std::memcpy(oversampledInput, other.oversampledInput, sizeof(oversampledInput));
    hasOversampledInput = other.hasOversampledInput;
    hadOversampledInput = other.hadOversampledInput;
    copyBlock(preFxTap, other.preFxTap);
    copyBlock(postFxTap, other.postFxTap);
    copyBlock(postVcaTap, other.postVcaTap);
    vuLevel[0] = other.vuLevel[0];
    vuLevel[1] = other.vuLevel[1];
    vuFalloff = other.vuFalloff;
    outputCleared = other.outputCleared;
    inputSilent = other.inputSilent;
    tailSamples = other.tailSamples;
    upstreamTail = other.upstreamTail;
    silentSamples = other.silentSamples;
    decimator = other.decimator;
    busSendStorage = other.busSendStorage;
    soloMuted = other.soloMuted;
    // Not taken over from `other`: the bus has to pass its own sleep test once before the bus set
    // may skip it.
    resting = false;
    busEffectStorage = other.busEffectStorage;
    busEffects = std::move(other.busEffects);
    // The moved effects still point at the storages inside `other`; this turns them to the copies
    // made above.
    rebindEffects();
    return *this;
}

void Bus::deleteEffects() noexcept
{
    for (int slot = numEffectSlots - 1; slot >= 0; --slot)
        busEffects[static_cast<std::size_t>(slot)].reset();
}

void Bus::rebindEffects() noexcept
{
    for (std::size_t slot = 0; slot < busEffects.size(); ++slot)
        if (busEffects[slot])
            busEffects[slot]->rebindStorage(&busEffectStorage[slot]);
}

void Bus::resetBus()
{
    deleteEffects();
    resting = false;
    busSendStorage = BusSendStorage{};
    busEffectStorage.fill(BusEffectStorage{});
}

void Bus::clearDecimatorState() noexcept
{
    decimator.clearState();
}

bool Bus::carriesZerosUnchanged() const noexcept
{
    // Double-rate input has to go through the decimator, and taps have to be rewritten even with
    // silence, or the sends would read an older block.
    if (hasOversampledInput || (busSendStorage.supportsSends && busSendStorage.hasSends))
        return false;
    for (std::size_t slot = 0; slot < busEffects.size(); ++slot)
        if (activeEffect(busEffects[slot], busEffectStorage[slot]))
            return false;
    // A pan that is a number gives gains of 0 or more; a negative level's cube would turn the
    // zeros negative.
    return !std::isnan(busSendStorage.pan) && busSendStorage.level >= 0.f;
}

void Bus::clearForBlock() noexcept
{
    // Lowering the flag first forces the shared clear to write the zeros, whatever the flag said
    // about `output`.
    outputCleared = false;
    clearWrittenForBlock();
}

bool Bus::process(bool zeros) noexcept
{
    // Sleep test: a silent input keeps the bus running only while something upstream or one of
    // its own effects may still ring on, or while its meters still show signal.
    if (inputSilent)
    {
        bool anyEffect{false};
        for (std::size_t slot = 0; slot < busEffects.size(); ++slot)
        {
            // A switched-off effect counts as well. It does not keep the bus awake, but it keeps
            // it from resting, because a change of `isActive` does not lower `resting`.
            anyEffect = anyEffect || busEffects[slot] != nullptr;
            if (activeEffect(busEffects[slot], busEffectStorage[slot]))
                tailSamples += busEffects[slot]->tailLength();
        }
        // The silence count moves in blocks of 16 and has to exceed the tails. With a tail of 100
        // samples and nothing upstream, 96 is not enough and 112 is, so the bus can sleep after
        // seven silent blocks if its meters have fallen too.
        if (silentSamples > tailSamples + upstreamTail && vuLevel[0] < silenceThreshold &&
            vuLevel[1] < silenceThreshold)
        {
            // Without effects nothing of the sleep test moves while no source writes, so the
            // next blocks would sleep the same way.
            resting = !anyEffect && outputCleared && !hasOversampledInput && upstreamTail == 0;
            return false;
        }
    }
    else
    {
        silentSamples = 0;
    }
    resting = false;

    zerosCarried = zeros && inputSilent && carriesZerosUnchanged();
    if (zerosCarried)
    {
        // Zeros through no effect, no decimator and no taps, times gains of 0 or more, stay the
        // zeros of the clear: the block's peaks are 0, so only the silence count and the
        // meters' fall move, as below.
        hadOversampledInput = false;
        silentSamples += blockSize;
        vuLevel[0] = std::min(vuLevel[0] * vuFalloff, 2.f);
        vuLevel[1] = std::min(vuLevel[1] * vuFalloff, 2.f);
        return true;
    }
    outputCleared = false;

    if (hasOversampledInput)
    {
        // After a pause the filter still holds samples of the earlier stretch, which would leak
        // into the start of the new one.
        if (!hadOversampledInput)
            clearDecimatorState();
        // The decimator works in place: 32 samples per channel go in, and the 16 results read
        // below lie at the front of the same buffer.
        decimator.processBlockDown2(oversampledInput[0], oversampledInput[1], 2 * blockSize);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                output[c][i] += oversampledInput[c][i];
    }
    hadOversampledInput = hasOversampledInput;

    const bool keepTaps = busSendStorage.supportsSends && busSendStorage.hasSends;
    if (keepTaps)
        copyBlock(preFxTap, output);

    for (std::size_t slot = 0; slot < busEffects.size(); ++slot)
    {
        if (!activeEffect(busEffects[slot], busEffectStorage[slot]))
            continue;
        processBusEffectGuarded(*busEffects[slot], output[0], output[1]);
        tailSamples += busEffects[slot]->tailLength();
    }

    if (keepTaps)
        copyBlock(postFxTap, output);

    const float pan = busSendStorage.pan;
    if (pan != 0.f)
    {
        // Maps -1..1 to 0..1 with the centre at 0.5; the tests below hold a pan outside that range
        // at its end.
        float x = (pan + 1.f) * 0.5f;
        if (pan > 1.f)
            x = 1.f;
        if (pan < -1.f)
            x = 0.f;
        float gainLeft{1.f};
        float gainRight{1.f};
        // A pan too small to change `pan + 1.f` still lands on 0.5 and keeps gains of exactly 1
        // instead of the sine's approximation.
        if (x != 0.5f)
        {
            // Equal-power law scaled to unity at the centre, so the squares of the two gains add
            // up to about 2. A pan of 0.5 gives x = 0.75 and gains of about 0.54 left and 1.31
            // right; hard right gives 0 and about 1.42.
            const float t = x * halfPi;
            gainLeft = sqrt2 * sine5(halfPi - t);
            gainRight = sqrt2 * sine5(t);
        }
        for (int i = 0; i < blockSize; ++i)
        {
            output[0][i] *= gainLeft;
            output[1][i] *= gainRight;
        }
    }

    const float level = busSendStorage.level;
    if (level != 1.f)
    {
        // The level is a fader position with a cubic curve: 0.5 gives a gain of 0.125, about -18
        // dB.
        const float gain = level * level * level;
        for (auto& channel : output)
            for (auto& s : channel)
                s *= gain;
    }

    // Solo overrides the bus's own mute but not `soloMuted`. The wipe comes after the effects, so
    // they run on while muted, and the pre- and post-effect taps keep their signal; only the last
    // tap goes silent.
    if ((busSendStorage.mute && !busSendStorage.solo) || soloMuted)
        std::memset(output, 0, sizeof(output));

    if (keepTaps)
        copyBlock(postVcaTap, output);

    // The meter and the silence count look at the block's largest values on both branches, so
    // a block that starts near zero still registers.
    const float peakLeft = block_mix::largestMagnitude(output[0]);
    const float peakRight = block_mix::largestMagnitude(output[1]);
    const float blockPeak = peakLeft + peakRight;
    // With no live input, sound can still come from ringing effects. Output above the threshold
    // restarts the count, so the wait for the tails begins at the last audible block.
    if (inputSilent)
    {
        if (blockPeak > silenceThreshold)
            silentSamples = 0;
        else
            silentSamples += blockSize;
    }

    vuLevel[0] = std::min(vuLevel[0] * vuFalloff, 2.f);
    vuLevel[1] = std::min(vuLevel[1] * vuFalloff, 2.f);
    // Fainter peaks do not hold the meters up, so these can go on falling to the level that sleep
    // asks for.
    if (blockPeak > 1e-8f)
    {
        vuLevel[0] = std::max(vuLevel[0], peakLeft);
        vuLevel[1] = std::max(vuLevel[1], peakRight);
    }
    return true;
}

void Bus::onSampleRateChanged()
{
    for (auto& effect : busEffects)
    {
        if (!effect)
            continue;
        // Both rate fields are set before the call, so the effect's handler already finds the new
        // values in itself.
        effect->sampleRate = sampleRate;
        effect->sampleRateInv = sampleRateInv;
        effect->onSampleRateChanged();
    }
}

BusEffectSlots Bus::effectSlots() noexcept
{
    return {busEffects, busEffectStorage, sampleRate, sampleRateInv};
}

void Bus::setBusEffectType(Engine* engine, int slot, AvailableBusEffects type)
{
    // A resting bus is skipped by the bus set, so a new effect would not be run until something
    // else woke the bus.
    resting = false;
    effectSlots().setType(engine, slot, type);
}

std::unique_ptr<BusEffect> Bus::prepareBusEffect(Engine* engine, AvailableBusEffects type,
                                                 BusEffectStorage& staged, bool takeDefaults) const
{
    // A row without slots is enough here, since preparing needs only the rates and `staged`. The
    // bus's own slots stay untouched while audio runs.
    return BusEffectSlots{{}, {}, sampleRate, sampleRateInv}.prepare(engine, type, staged,
                                                                     takeDefaults);
}

std::unique_ptr<BusEffect> Bus::installBusEffect(int slot, std::unique_ptr<BusEffect> effect,
                                                 const BusEffectStorage& staged) noexcept
{
    resting = false;
    return effectSlots().install(slot, std::move(effect), staged);
}

unsigned Bus::initializeAfterUnstream(Engine* engine)
{
    resting = false;
    return effectSlots().rebuildAll(engine);
}

std::string Bus::busNameFor(std::int16_t address, std::string_view defaultLabel, bool upperCase)
{
    if (address == 0)
        return upperCase ? "MAIN" : "Main";
    if (address == defaultAddress)
        return std::string(defaultLabel);
    if (address == noAddress)
        return upperCase ? "ERR" : "Error";
    // Aux buses follow the 16 part buses, so address 17 is "Aux 1" and 20 is "Aux 4".
    if (address > 16)
        return (upperCase ? "AUX" : "Aux ") + std::to_string(address - 16);
    return (upperCase ? "BUS " : "Bus ") + std::to_string(address);
}
} // namespace klvn::engine
