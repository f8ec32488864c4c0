// The bus set's block: how sources, part buses, sends, aux buses and the main bus meet, and
// the bus set's reset, solo and output routing.
#include "engine/Patch.h"

#include <cstring>

namespace klvn::engine
{
namespace
{
void addBlock(float (&to)[2][blockSize], const float (&from)[2][blockSize], float gain) noexcept
{
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            to[c][i] += gain * from[c][i];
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
    return built;
}

void Patch::Busses::setSampleRate(double rate, double reciprocal)
{
    forEachBus([&](Bus& bus) { bus.setSampleRate(rate, reciprocal); });
}

void Patch::Busses::clearForBlock() noexcept
{
    mainBus.clearForBlock();
    for (auto& b : partBusses)
        if (busUsed[usedIndex(b.address)])
            b.clearForBlock();
    for (auto& b : auxBusses)
        b.clearForBlock();
}

void Patch::Busses::addToBus(std::int16_t address, const float* left, const float* right) noexcept
{
    auto& bus = busByAddress(address);
    busUsed[usedIndex(bus.address)] = true;
    bus.inputSilent = false;
    for (int i = 0; i < blockSize; ++i)
    {
        bus.output[0][i] += left[i];
        bus.output[1][i] += right[i];
    }
}

void Patch::Busses::addOversampledToBus(std::int16_t address, const float* left,
                                        const float* right) noexcept
{
    auto& bus = busByAddress(address);
    busUsed[usedIndex(bus.address)] = true;
    bus.inputSilent = false;
    bus.hasOversampledInput = true;
    for (int i = 0; i < 2 * blockSize; ++i)
    {
        bus.oversampledInput[0][i] += left[i];
        bus.oversampledInput[1][i] += right[i];
    }
}

void Patch::Busses::processBusses() noexcept
{
    // Part buses that ran this block. A part bus that slept had no live input, so its block is
    // silent and it feeds nothing onward.
    std::array<bool, numPartBusses> partRan{};
    for (std::size_t p = 0; p < partBusses.size(); ++p)
    {
        auto& part = partBusses[p];
        if (!busUsed[usedIndex(part.address)])
            continue;
        // A sleeping bus holds the taps of the last block it ran; it sends nothing rather than
        // repeat them.
        partRan[p] = part.process();
        if (!partRan[p])
            continue;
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
            aux.inputSilent = aux.inputSilent && part.inputSilent;
            aux.upstreamTail += part.tailSamples;
            if (const auto* tap = tapOf(part, sends.auxLocation[n]))
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < blockSize; ++i)
                        aux.output[c][i] += level * tap[c][i];
        }
    }

    for (auto& aux : auxBusses)
    {
        aux.process();
        mainBus.upstreamTail += aux.tailSamples + aux.upstreamTail;
    }

    for (auto& output : outputBuffers)
        for (auto& channel : output)
            channel.fill(0.f);

    std::size_t routeIndex{0};
    // `ran` false: the bus slept with a silent block, so only its tails count.
    auto route = [&](Bus& bus, bool used, bool ran)
    {
        const auto output = outputRouting[routeIndex++];
        if (!used)
            return;
        if (output > 0 && output < numPluginOutputs)
        {
            if (!ran)
                return;
            auto& buffer = outputBuffers[static_cast<std::size_t>(output - 1)];
            for (int i = 0; i < blockSize; ++i)
            {
                buffer[0][i] += bus.output[0][i];
                buffer[1][i] += bus.output[1][i];
            }
            return;
        }
        if (ran)
            addBlock(mainBus.output, bus.output, 1.f);
        // Aux buses wake the main bus as part buses do, so a signal that reaches it only
        // through an aux bus is not left bypassing its fader and effects.
        mainBus.inputSilent = mainBus.inputSilent && bus.inputSilent;
        if (bus.address <= numPartBusses)
            mainBus.upstreamTail += bus.tailSamples;
    };
    for (std::size_t p = 0; p < partBusses.size(); ++p)
        route(partBusses[p], busUsed[usedIndex(partBusses[p].address)], partRan[p]);
    for (auto& aux : auxBusses)
        route(aux, true, true);

    mainBus.process();
}
} // namespace klvn::engine
