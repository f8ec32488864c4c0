/*
 * Keeps a set of four slot descriptions copy-on-write, and lets one read on a thread reuse sets it
 * has already described. Writers obtain the set through writable(), which detaches a shared one,
 * while swapSlot() acts only on sets held alone. ReadSharing publishes itself through a
 * thread-local pointer that current() hands out.
 */
#include "engine/ProcessorDescriptions.h"

#include <utility>

namespace klvn::engine
{
namespace
{
// Built before any owner exists, so that no reader (the audio thread among them) builds it.
const ProcessorDescriptions::Slots noneDescriptions{};

thread_local ProcessorDescriptions::ReadSharing* sharingInPlace{nullptr};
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
    // A shared set is left alone because the exchange would also show in its other holders.
    if (slots && other.slots && !shared() && !other.shared() && s < slots->size())
        std::swap((*slots)[s], (*other.slots)[s]);
}

ProcessorDescriptions::ReadSharing::ReadSharing() : outer(sharingInPlace)
{
    // An inner scope never registers, so its destructor's comparison fails and the outer one stays
    // current.
    if (!outer)
        sharingInPlace = this;
}

ProcessorDescriptions::ReadSharing::~ReadSharing()
{
    if (sharingInPlace == this)
        sharingInPlace = nullptr;
}

ProcessorDescriptions::ReadSharing* ProcessorDescriptions::ReadSharing::current() noexcept
{
    return sharingInPlace;
}

const ProcessorDescriptions* ProcessorDescriptions::ReadSharing::find(std::string_view key) const
{
    const auto it = sets.find(std::string(key));
    return it == sets.end() ? nullptr : &it->second;
}

void ProcessorDescriptions::ReadSharing::remember(std::string key,
                                                  const ProcessorDescriptions& described)
{
    // The map entry counts as a holder, so a later writable() on the described owner copies first
    // and this set stays unchanged.
    sets[std::move(key)].share(described);
}

const ProcessorDescriptions::Slots& ProcessorDescriptions::none() noexcept
{
    return noneDescriptions;
}
} // namespace klvn::engine
