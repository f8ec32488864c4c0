#include "dsp/processor/Processor.h"

#include <atomic>

namespace klvn::dsp::processor
{
namespace
{
std::array<std::atomic<ProcessorFactory>, processorTypeCount>& factories() noexcept
{
    static std::array<std::atomic<ProcessorFactory>, processorTypeCount> table{};
    return table;
}

bool hasFactorySlot(ProcessorType type) noexcept
{
    return type > 0 && type < processorTypeCount;
}
} // namespace

bool setProcessorFactory(ProcessorType type, ProcessorFactory factory) noexcept
{
    if (!hasFactorySlot(type))
        return false;
    factories()[static_cast<std::size_t>(type)].store(factory, std::memory_order_release);
    return true;
}

Processor* constructProcessorInPlace(ProcessorType type, ProcessorBuffer& buffer,
                                     const ProcessorConstruction& c) noexcept
{
    if (!hasFactorySlot(type) || !isProcessorImplemented(type))
        return nullptr;
    auto f = factories()[static_cast<std::size_t>(type)].load(std::memory_order_acquire);
    return f ? f(buffer.bytes.data(), c) : nullptr;
}

void destroyProcessorInPlace(Processor* processor) noexcept
{
    if (processor)
        processor->~Processor();
}
} // namespace klvn::dsp::processor
