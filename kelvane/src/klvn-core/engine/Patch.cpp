/*
 * Builds and blanks the patch, hands its sample rate on to parts and buses, finds buses by address
 * and silences the output blocks. The constructor goes through the same blanking as a later reset,
 * so both end in the same state. Non-const bus lookup also requests a wake; const lookup only
 * finds the bus.
 */
#include "engine/Patch.h"
#include "utils/NameTable.h"

#include <algorithm>
#include <utility>

namespace klvn::engine
{
Patch::Patch()
{
    resetToBlankPatch();
}

Patch::~Patch()
{
    // Frees the parts from slot 0 upwards, while the buses still exist; the array alone would
    // destroy them from slot 15 down.
    for (auto& part : parts)
        part.reset();
}

void Patch::resetToBlankPatch()
{
    for (std::size_t i = 0; i < parts.size(); ++i)
    {
        auto fresh = std::make_unique<Part>(static_cast<std::int16_t>(i));
        auto old = std::exchange(parts[i], std::move(fresh));
        old.reset();
        parts[i]->parentPatch = this;
    }
    liveParts = (std::uint32_t{1} << numParts) - 1;
    busses.reset();
    // Comes after the loop because the rate change dereferences every slot without a null check.
    if (sampleRate != 1.0)
        setSampleRate(1.0, 1.0);
}

void Patch::onSampleRateChanged()
{
    for (auto& part : parts)
        part->setSampleRate(sampleRate, sampleRateInv);
    busses.setSampleRate(sampleRate, sampleRateInv);
}

Patch::Busses::Busses()
{
    for (int i = 0; i < numPartBusses; ++i)
    {
        auto& bus = partBusses[static_cast<std::size_t>(i)];
        bus.address = static_cast<std::int16_t>(1 + i);
        bus.busSendStorage.supportsSends = true;
    }
    for (int i = 0; i < numAuxBusses; ++i)
        auxBusses[static_cast<std::size_t>(i)].address =
            static_cast<std::int16_t>(1 + numPartBusses + i);
    usedOutputs.fill(false);
    usedOutputs[0] = true;
    reset();
}

Bus& Patch::Busses::busByAddress(std::int16_t address) noexcept
{
    requestWake(addressBit(address));
    return busAt(address);
}

const Bus& Patch::Busses::busByAddress(std::int16_t address) const noexcept
{
    if (address >= 1 && address <= numPartBusses)
        return partBusses[static_cast<std::size_t>(address - 1)];
    // Address 17 gives index 0 and 20 gives 3; 21 falls through to the main bus.
    if (address > numPartBusses && address < numBusses)
        return auxBusses[static_cast<std::size_t>(address - 1 - numPartBusses)];
    return mainBus;
}

void Patch::clearOutputBlocks() noexcept
{
    for (auto& channel : busses.mainBus.output)
        std::fill(std::begin(channel), std::end(channel), 0.f);
    for (auto& output : busses.outputBuffers)
        for (auto& channel : output)
            channel.fill(0.f);
    busses.writtenOutputs = 0;
}
} // namespace klvn::engine
