/*
 * Numbers the patch's busses, finds a bus by its number and silences the output blocks. Address 0
 * leads to the main bus, part busses follow from 1, and aux busses come after them.
 */
#include "engine/patch.h"

#include <algorithm>

namespace klvn::engine
{
Patch::Busses::Busses()
{
    for (int i = 0; i < numPartBusses; ++i)
        partBusses[static_cast<std::size_t>(i)].address = static_cast<std::int16_t>(1 + i);
    for (int i = 0; i < numAuxBusses; ++i)
        auxBusses[static_cast<std::size_t>(i)].address = static_cast<std::int16_t>(1 + numPartBusses + i);
    usedOutputs.fill(false);
    usedOutputs[0] = true;
}

Bus &Patch::Busses::busByAddress(std::int16_t address) noexcept
{
    // Undoes the constructor's numbering: address 1 is partBusses[0], and 1 + numPartBusses is
    // auxBusses[0].
    if (address >= 1 && address <= numPartBusses)
        return partBusses[static_cast<std::size_t>(address - 1)];
    if (address > numPartBusses && address < numBusses)
        return auxBusses[static_cast<std::size_t>(address - 1 - numPartBusses)];
    // Negative and too large addresses end here as well, so the caller always gets a real bus.
    return mainBus;
}

void Patch::clearOutputBlocks() noexcept
{
    for (auto &channel : busses.mainBus.output)
        std::fill(std::begin(channel), std::end(channel), 0.f);
    for (auto &output : busses.outputBuffers)
        for (auto &channel : output)
            channel.fill(0.f);
}
} // namespace klvn::engine
