// The bus set's block: how sources, part buses, sends, aux buses and the main bus meet, and
// the bus set's reset, solo and output routing.
#include "engine/Patch.h"

#include "engine/BlockMix.h"

#include <bit>
#include <cstring>

namespace klvn::engine
{
namespace
{
void addBlock(float (&to)[2][blockSize], const float (&from)[2][blockSize]) noexcept
{
    block_mix::add(to[0], from[0]);
    block_mix::add(to[1], from[1]);
}

const float (*tapOf(const Bus& bus, Bus::BusSendStorage::AuxLocation location) noexcept)[blockSize]
{
    switch (location)
    {
    case Bus::BusSendStorage::pre_fx:
        return bus.preFxTap;
    case Bus::BusSendStorage::post_fx_pre_vca:
        return bus.postFxTap;
    case Bus::BusSendStorage::post_vca:
        return bus.postVcaTap;
    }
    return nullptr;
}

// The bus address a bus record stands at in `busUsed`; an address outside the set counts as the
// main bus.
std::size_t usedIndex(std::int16_t address) noexcept
{
    return address >= 0 && address < Patch::Busses::numBusses ? static_cast<std::size_t>(address)
                                                              : 0;
}
} // namespace

void Patch::Busses::reset()
{
    busUsed.fill(false);
    usedPartBusses = 0;
    levelsToPublish = allBusses;
    outputRouting.fill(0);
    forEachBus([](Bus& bus) { bus.resetBus(); });
    for (int i = 0; i < numPartBusses; ++i)
    {
        auto& bus = partBusses[static_cast<std::size_t>(i)];
        bus.address = static_cast<std::int16_t>(1 + i);
        bus.busSendStorage.supportsSends = true;
    }
    for (int i = 0; i < numAuxBusses; ++i)
        auxBusses[static_cast<std::size_t>(i)].address =
            static_cast<std::int16_t>(1 + numPartBusses + i);
    reconfigureSolo();
    rebuildOutputRouting();
    forEachBus([](Bus& bus) { bus.clearForBlock(); });
}

void Patch::Busses::reconfigureSolo() noexcept
{
    bool anySolo{false};
    for (const auto& b : partBusses)
        anySolo = anySolo || b.busSendStorage.solo;
    for (const auto& b : auxBusses)
        anySolo = anySolo || b.busSendStorage.solo;
    mainBus.soloMuted = false;
    for (auto& b : partBusses)
        b.soloMuted = anySolo && !b.busSendStorage.solo;
    for (auto& b : auxBusses)
        b.soloMuted = anySolo && !b.busSendStorage.solo;
}

void Patch::Busses::rebuildOutputRouting() noexcept
{
    usedOutputs.fill(false);
    usedOutputs[0] = true;
    std::size_t i{0};
    auto route = [&](const Bus& b)
    {
        // A value naming no output plays through the main bus.
        auto output = b.busSendStorage.pluginOutputBus;
        if (output < 0 || output >= numPluginOutputs)
            output = 0;
        outputRouting[i++] = static_cast<std::int16_t>(output);
        usedOutputs[output] = true;
    };
    for (const auto& b : partBusses)
        route(b);
    for (const auto& b : auxBusses)
        route(b);
}

void Patch::Busses::setBusSendStorage(std::int16_t address,
                                      const Bus::BusSendStorage& storage) noexcept
{
    auto& bus = busByAddress(address);
    const bool supportsSends = bus.busSendStorage.supportsSends;
    bus.busSendStorage = storage;
    bus.busSendStorage.supportsSends = supportsSends;
    bus.busSendStorage.limitToValidValues();
    reconfigureSolo();
    rebuildOutputRouting();
}

std::array<unsigned, Patch::Busses::numBusses>
Patch::Busses::initializeAfterUnstream(Engine* engine)
{
    mainBus.busSendStorage.supportsSends = false;
    for (auto& b : partBusses)
        b.busSendStorage.supportsSends = true;
    for (auto& b : auxBusses)
        b.busSendStorage.supportsSends = false;
    std::array<unsigned, numBusses> built{};
    std::size_t i{0};
    forEachBus(
        [&](Bus& bus)
        {
            bus.busSendStorage.limitToValidValues();
            built[i++] = bus.initializeAfterUnstream(engine);
        });
    reconfigureSolo();
    rebuildOutputRouting();
    levelsToPublish = allBusses;
    return built;
}

void Patch::Busses::setSampleRate(double rate, double reciprocal)
{
    forEachBus([&](Bus& bus) { bus.setSampleRate(rate, reciprocal); });
}

void Patch::Busses::markUsed(const Bus& bus) noexcept
{
    const auto index = usedIndex(bus.address);
    busUsed[index] = true;
    if (index >= 1 && index <= numPartBusses)
        usedPartBusses |= std::uint32_t{1} << (index - 1);
}

void Patch::Busses::clearForBlock() noexcept
{
    // Wakes asked for by the engine's other threads, or by audio halves, come before the block
    // decides which buses it visits. A plain load first keeps the exchange out of blocks that
    // have none: whatever edit asked for one was ordered before this block by the hand-over
    // that lets the block run, so the load sees its request.
    if (wakeRequests.load(std::memory_order_relaxed) != 0)
        awakeBusses |= wakeRequests.exchange(0, std::memory_order_acquire);
    // The preview voice, which adds into the main bus after the buses ran, lowers its
    // `outputCleared` as the sources do, and wakes it. A bus out of `awakeBusses` is already as
    // its clear would leave it.
    if ((awakeBusses & 1) != 0)
        mainBus.clearWrittenForBlock();
    for (auto used = usedPartBusses & (awakeBusses >> 1); used != 0; used &= used - 1)
        partBusses[static_cast<std::size_t>(std::countr_zero(used))].clearWrittenForBlock();
    for (auto aux = awakeBusses >> firstAuxAddress & auxBits; aux != 0; aux &= aux - 1)
        auxBusses[static_cast<std::size_t>(std::countr_zero(aux))].clearWrittenForBlock();
}

void Patch::Busses::addToBus(std::int16_t address, const float* left, const float* right) noexcept
{
    auto& bus = busAt(address);
    wake(address);
    markUsed(bus);
    bus.inputSilent = false;
    bus.outputCleared = false;
    block_mix::add(bus.output[0], left);
    block_mix::add(bus.output[1], right);
}

void Patch::Busses::addOversampledToBus(std::int16_t address, const float* left,
                                        const float* right) noexcept
{
    auto& bus = busAt(address);
    wake(address);
    markUsed(bus);
    bus.inputSilent = false;
    bus.outputCleared = false;
    bus.hasOversampledInput = true;
    for (int half = 0; half < 2 * blockSize; half += blockSize)
    {
        block_mix::add(bus.oversampledInput[0] + half, left + half);
        block_mix::add(bus.oversampledInput[1] + half, right + half);
    }
}

void Patch::Busses::processBusses() noexcept
{
    // Part buses that ran this block. A part bus that slept had no live input, so its block is
    // silent and it feeds nothing onward. Only the part buses some source ever wrote into are
    // visited, in address order.
    // A bus that rests unchanged would sleep again and hand nothing on (its block is cleared,
    // its tails are zero), so neither its step nor its routing is run.
    // A bus that rests after its step (or without one) leaves `awakeBusses` until something
    // wakes it: nothing later in the block writes into a part or aux bus, and whatever writes
    // into the main bus after it ran wakes it.
    auto sleepIfResting = [this](const Bus& bus)
    {
        if (bus.resting)
            awakeBusses &= ~addressBit(bus.address);
    };
    // With every bus in use at rest and no further output to clear, the block would change
    // nothing.
    const auto visited = visitedBusses();
    if (visited == 0 && writtenOutputs == 0)
        return;
    std::uint32_t steppedParts{0};
    std::uint32_t carriesParts{0};
    for (auto used = visited >> 1 & usedPartBusses; used != 0; used &= used - 1)
    {
        const auto p = static_cast<std::size_t>(std::countr_zero(used));
        auto& part = partBusses[p];
        if (part.restsUnchanged())
        {
            sleepIfResting(part);
            continue;
        }
        steppedParts |= std::uint32_t{1} << p;
        // A sleeping bus holds the taps of the last block it ran; it sends nothing rather than
        // repeat them.
        if (!part.process(part.outputCleared))
        {
            sleepIfResting(part);
            continue;
        }
        // A block of the clear's zeros adds nothing onward: the sums it would reach started
        // from +0, and adding +0 changes no bit of them.
        carriesParts |= std::uint32_t{!part.zerosCarried} << p;
        levelsToPublish |= std::uint32_t{1} << part.address;
        const auto& sends = part.busSendStorage;
        if (!sends.supportsSends || !sends.hasSends)
            continue;
        for (std::size_t n = 0; n < Bus::numSends; ++n)
        {
            const float level = sends.sendLevels[n];
            if (level == 0.f)
                continue;
            auto& aux = auxBusses[n];
            busUsed[usedIndex(aux.address)] = true;
            wake(aux.address);
            aux.inputSilent = aux.inputSilent && part.inputSilent;
            aux.upstreamTail += part.tailSamples;
            if (const auto* tap = tapOf(part, sends.auxLocation[n]))
            {
                aux.outputCleared = false;
                block_mix::addScaled(aux.output[0], tap[0], level);
                block_mix::addScaled(aux.output[1], tap[1], level);
            }
        }
    }

    // An aux bus whose block carries something onward: it ran, or it slept over what its sends
    // added. One that slept over its cleared block holds zeros, and adding zeros to a sum that
    // only ever received additions changes no bit of it, so that block is not mixed.
    std::array<bool, numAuxBusses> auxCarries{};
    std::uint32_t steppedAux{0};
    for (auto awakeAux = awakeBusses >> firstAuxAddress & auxBits; awakeAux != 0;
         awakeAux &= awakeAux - 1)
    {
        const auto n = static_cast<std::size_t>(std::countr_zero(awakeAux));
        auto& aux = auxBusses[n];
        if (aux.restsUnchanged())
        {
            sleepIfResting(aux);
            continue;
        }
        steppedAux |= std::uint32_t{1} << n;
        const bool ran = aux.process(aux.outputCleared);
        sleepIfResting(aux);
        levelsToPublish |= std::uint32_t{ran} << aux.address;
        auxCarries[n] = ran ? !aux.zerosCarried : !aux.outputCleared;
        mainBus.upstreamTail += aux.tailSamples + aux.upstreamTail;
        awakeBusses |= 1;
    }

    // Only the further outputs written in the last block need clearing; the others still hold
    // the zeros they were cleared to.
    for (auto written = writtenOutputs; written != 0; written &= written - 1)
        for (auto& channel : outputBuffers[static_cast<std::size_t>(std::countr_zero(written))])
            channel.fill(0.f);
    writtenOutputs = 0;

    // `carries` false: the bus slept with a silent block, so only its tails count. The main
    // bus's `outputCleared` does not follow these additions.
    bool mainAdded{false};
    auto route = [&](Bus& bus, std::int16_t output, bool carries)
    {
        if (output > 0 && output < numPluginOutputs)
        {
            if (!carries)
                return;
            auto& buffer = outputBuffers[static_cast<std::size_t>(output - 1)];
            writtenOutputs |= std::uint32_t{1} << (output - 1);
            block_mix::add(buffer[0].data(), bus.output[0]);
            block_mix::add(buffer[1].data(), bus.output[1]);
            return;
        }
        awakeBusses |= 1;
        if (carries)
        {
            addBlock(mainBus.output, bus.output);
            mainAdded = true;
        }
        // Aux buses wake the main bus as part buses do, so a signal that reaches it only
        // through an aux bus is not left bypassing its fader and effects.
        mainBus.inputSilent = mainBus.inputSilent && bus.inputSilent;
        if (bus.address <= numPartBusses)
            mainBus.upstreamTail += bus.tailSamples;
    };
    for (auto stepped = steppedParts; stepped != 0; stepped &= stepped - 1)
    {
        const auto p = static_cast<std::size_t>(std::countr_zero(stepped));
        route(partBusses[p], outputRouting[p], (carriesParts >> p & 1) != 0);
    }
    for (auto stepped = steppedAux; stepped != 0; stepped &= stepped - 1)
    {
        const auto n = static_cast<std::size_t>(std::countr_zero(stepped));
        route(auxBusses[n], outputRouting[numPartBusses + n], auxCarries[n]);
    }

    if ((awakeBusses & 1) == 0)
        return;
    if (!mainBus.restsUnchanged())
        levelsToPublish |= std::uint32_t{mainBus.process(mainBus.outputCleared && !mainAdded)};
    sleepIfResting(mainBus);
}
} // namespace klvn::engine
