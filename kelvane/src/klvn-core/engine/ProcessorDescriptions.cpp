#include "engine/ProcessorDescriptions.h"

#include <utility>

namespace klvn::engine
{
namespace
{
// Built before any owner exists, so that no reader (the audio thread among them) builds it.
const ProcessorDescriptions::Slots noneDescriptions{};
} // namespace

ProcessorDescriptions::Slots& ProcessorDescriptions::writable()
{
    if (!slots)
        slots = std::make_shared<Slots>();
    else if (slots.use_count() > 1)
        slots = std::make_shared<Slots>(*slots);
    return *slots;
}

void ProcessorDescriptions::swapSlot(std::size_t s, ProcessorDescriptions& other) noexcept
{
    if (slots && other.slots && !shared() && !other.shared() && s < slots->size())
        std::swap((*slots)[s], (*other.slots)[s]);
}

const ProcessorDescriptions::Slots& ProcessorDescriptions::none() noexcept
{
    return noneDescriptions;
}
} // namespace klvn::engine
