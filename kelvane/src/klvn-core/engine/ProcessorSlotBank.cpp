/*
 * Builds short-lived processors inside heap buffers to learn what a slot's type looks like, and
 * writes the result into the slot's records. retypeSlot() drives the full sequence:
 * spawnDescriber() constructs the processor and may take defaults, describeSlot() copies out its
 * description, then version and reservations are read before it is destroyed. describeSlot() also
 * works alone, spawning and destroying its own processor.
 */
#include "engine/ProcessorSlotBank.h"

#include <algorithm>
#include <string>

#include "engine/Engine.h"

namespace klvn::engine::slot_bank
{
std::unique_ptr<proc::ProcessorBuffer> describerBuffer()
{
    return std::make_unique<proc::ProcessorBuffer>();
}

proc::Processor* spawnDescriber(const SlotRef& slot, std::int32_t type,
                                proc::ProcessorBuffer& buffer, float* floats, std::int32_t* ints,
                                bool initialise, bool oversampled)
{
    if (type == 0)
        return nullptr;
    auto* pool = slot.engine ? slot.engine->memoryPool.get() : nullptr;
    auto* p =
        proc::constructProcessorInPlace(type, slot.engine, pool, buffer, proc::processorBufferSize,
                                        slot.storage, floats, ints, oversampled, true);
    if (!p)
        return nullptr;
    // Before the host gives a rate, rate-dependent state means nothing: the describer is not
    // completed.
    const bool rated = slot.rate > 2.0;
    if (rated)
    {
        // The rate and its inverse scale in opposite directions: at 48000 oversampled, the
        // describer gets 96000 and half the inverse.
        const double f = oversampled ? 2.0 : 1.0;
        p->setSampleRate(slot.rate * f, slot.rateInv / f); // notifies only a changed rate
        if (slot.engine)
            p->setTempoSource(&slot.engine->transport.tempo);
        p->init();
    }
    // Where defaults need a rate and none is given yet, the slot's stored parameters stay as they
    // are.
    if (initialise && (rated || !slot.defaultsNeedRate))
        takeProcessorDefaults(*p, slot.storage, slot.previousIsKeytracked, floats, ints);
    return p;
}

void describeSlot(const SlotRef& slot, std::int32_t type, proc::Processor* processor, bool clamp)
{
    auto& desc = slot.desc;
    auto& storage = slot.storage;
    if (type != 0)
    {
        // Declared outside the branch below because the processor lives in this buffer and must be
        // destroyed before it is freed.
        std::unique_ptr<proc::ProcessorBuffer> buffer;
        auto floats = storage.floatParams;
        auto ints = storage.intParams;
        auto* p = processor;
        // A caller whose own build failed also passes null, so the build is tried once more here.
        if (!p)
        {
            buffer = describerBuffer();
            p = spawnDescriber(slot, type, *buffer, floats.data(), ints.data(), false);
        }
        if (p)
        {
            p->setKeytrack(storage.isKeytracked);
            desc = p->getControlDescription();
            if (clamp)
            {
                // Bounds the index to the parameter array, whatever count the description reports.
                const auto n = std::clamp(desc.numFloatParams, 0, proc::maxProcessorFloatParams);
                for (int32_t j = 0; j < n; ++j)
                {
                    const auto& md = desc.floatControlDescriptions[static_cast<std::size_t>(j)];
                    auto& v = storage.floatParams[static_cast<std::size_t>(j)];
                    // std::clamp needs its bounds in order, and a description may give them
                    // reversed: with minimum 1 and maximum 0, a stored 1.5 becomes 1.
                    v = std::clamp(v, std::min(md.minimum, md.maximum),
                                   std::max(md.minimum, md.maximum));
                }
            }
            // A processor passed in stays alive for its caller, and only one spawned here is
            // destroyed.
            if (p != processor)
                proc::destroyProcessorInPlace(p);
            return;
        }
        if (slot.namesUnbuildable)
        {
            // Only types that can be built answer for their defaults; the slot keeps an empty
            // description naming its type.
            desc = proc::ProcessorControlDescription{};
            desc.type = type;
            desc.typeDisplayName = std::string(proc::getProcessorName(type));
            desc.typeShortName = proc::getProcessorShortName(type);
            return;
        }
    }
    desc = proc::ProcessorControlDescription{};
    desc.typeDisplayName = "None";
}

std::vector<MemoryPool::BlockChain> retypeSlot(const SlotRef& slot, std::int32_t type)
{
    auto& storage = slot.storage;
    storage.type = type;
    storage.mix = proc::getProcessorDefaultMix(type);
    auto buffer = describerBuffer();
    auto floats = storage.floatParams;
    auto ints = storage.intParams;
    auto* p = spawnDescriber(slot, type, *buffer, floats.data(), ints.data(), true);
    describeSlot(slot, type, p, false);
    // Type 0 and a failed build both leave no processor, which gives version 0 and no
    // reservations.
    storage.streamingVersion = p ? p->getStreamingVersion() : std::int16_t{0};
    auto reservations = p ? allocateQueuedReservations(*p) : std::vector<MemoryPool::BlockChain>{};
    proc::destroyProcessorInPlace(p);
    return reservations;
}
} // namespace klvn::engine::slot_bank
