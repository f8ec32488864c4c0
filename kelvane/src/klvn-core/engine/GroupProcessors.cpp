// The group's four processor slots: retyping, descriptions, the running processors built in the
// group's slot buffers, integer and keytrack changes, and the rows that follow slot swaps.
// Temporary processors (for defaults and descriptions) live in a stack buffer within one call.
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/GroupMatrixIds.h"
#include "engine/ProcessorSlotSupport.h"
#include "messaging/MessageController.h"

namespace klvn::engine
{
namespace
{
namespace proc = dsp::processor;

bool isGroupSlotValid(int32_t k) noexcept
{
    return k >= 0 && k < Group::processorsPerGroup;
}

bool namesProcessorSlot(uint32_t gid) noexcept
{
    return gid == group_matrix_ids::processorGroup || gid == group_matrix_ids::zoneProcessorGroup;
}

/// The float parameter a target code "fp 0" .. "fp 8" names, or -1.
int32_t groupFloatParamOfCode(uint32_t tid) noexcept
{
    const auto base = modulation::shared::fourCharCode("fp 0");
    return tid >= base && tid <= base + 8 ? static_cast<int32_t>(tid - base) : -1;
}

void postGroupProcessorRefresh(Engine* engine, int32_t k) noexcept
{
    if (engine && engine->messageController)
        engine->messageController->postToSerialThread(messaging::AudioSerialMessage::withInts(
            messaging::AudioToSerialKind::selectionRefresh, 0, k));
}

/// A buffer for a temporary processor (20 KB, kept off the calling thread's stack).
std::unique_ptr<proc::ProcessorBuffer> temporaryProcessorBuffer()
{
    return std::make_unique<proc::ProcessorBuffer>();
}
} // namespace

namespace
{
// A description processor of `type` over `storage` in `buffer`, completed at the engine's rate
// (its oversampled variant at twice that rate) once there is one; `init` gives the storage the
// type's defaults.
proc::Processor* buildDescriber(Engine* engine, proc::ProcessorStorage& storage,
                                int32_t& previousKeytracked, proc::ProcessorType type,
                                proc::ProcessorBuffer& buffer, float* floats, int32_t* ints,
                                bool init, bool oversampled = false)
{
    if (type == 0)
        return nullptr;
    auto* pool = engine ? engine->memoryPool.get() : nullptr;
    auto* p = proc::constructProcessorInPlace(type, engine, pool, buffer, proc::processorBufferSize,
                                              storage, floats, ints, oversampled, true);
    if (!p)
        return nullptr;
    if (engine && engine->sampleRate > 2.0)
    {
        const double f = oversampled ? 2.0 : 1.0;
        p->setSampleRate(engine->sampleRate * f, engine->sampleRateInv / f);
        p->setTempoSource(&engine->transport.tempo);
        p->init();
    }
    if (init)
        takeProcessorDefaults(*p, storage, previousKeytracked, floats, ints);
    return p;
}

// Fills `desc` for `type` from `processor` (or a describer of its own); `clamp` brings the stored
// float parameters into their ranges.
void describeSlot(Engine* engine, proc::ProcessorStorage& storage,
                  proc::ProcessorControlDescription& desc, int32_t& previousKeytracked,
                  proc::ProcessorType type, proc::Processor* processor, bool clamp)
{
    if (type != 0)
    {
        std::unique_ptr<proc::ProcessorBuffer> buffer;
        auto floats = storage.floatParams;
        auto ints = storage.intParams;
        auto* p = processor;
        if (!p)
        {
            buffer = temporaryProcessorBuffer();
            p = buildDescriber(engine, storage, previousKeytracked, type, *buffer, floats.data(),
                               ints.data(), false);
        }
        if (p)
        {
            p->setKeytrack(storage.isKeytracked);
            desc = p->getControlDescription();
            if (clamp)
                for (int32_t j = 0;
                     j < std::min<int32_t>(desc.numFloatParams, proc::maxProcessorFloatParams); ++j)
                {
                    const auto& md = desc.floatControlDescriptions[static_cast<std::size_t>(j)];
                    auto& v = storage.floatParams[static_cast<std::size_t>(j)];
                    v = std::clamp(v, std::min(md.minimum, md.maximum),
                                   std::max(md.minimum, md.maximum));
                }
            if (p != processor)
                proc::destroyProcessorInPlace(p);
            return;
        }
    }
    desc = proc::ProcessorControlDescription{};
    desc.typeDisplayName = "None";
}

// The slot takes `type` with its defaults and description; answers the blocks of the
// reservations the describer could not make itself (the audio thread owned the pool).
std::vector<MemoryPool::BlockChain> retypeGroupSlot(Engine* engine, proc::ProcessorStorage& storage,
                                                    proc::ProcessorControlDescription& desc,
                                                    int32_t& previousKeytracked,
                                                    proc::ProcessorType type)
{
    storage.type = type;
    storage.mix = proc::getProcessorDefaultMix(type);
    auto floats = storage.floatParams;
    auto ints = storage.intParams;
    auto buffer = temporaryProcessorBuffer();
    auto* temp = buildDescriber(engine, storage, previousKeytracked, type, *buffer, floats.data(),
                                ints.data(), true);
    describeSlot(engine, storage, desc, previousKeytracked, type, temp, false);
    storage.streamingVersion = temp ? temp->getStreamingVersion() : 0;
    auto reservations =
        temp ? allocateQueuedReservations(*temp) : std::vector<MemoryPool::BlockChain>{};
    proc::destroyProcessorInPlace(temp);
    return reservations;
}
} // namespace

proc::Processor* Group::makeTemporaryProcessor(int32_t k, proc::ProcessorType type,
                                               proc::ProcessorBuffer& buffer, float* floats,
                                               int32_t* ints, bool init)
{
    if (!isGroupSlotValid(k))
        return nullptr;
    const auto ks = static_cast<std::size_t>(k);
    return buildDescriber(getEngine(), processorStorage[ks], previousIsKeytracked[ks], type, buffer,
                          floats, ints, init);
}

void Group::setProcessorType(int32_t k, proc::ProcessorType type)
{
    if (!isGroupSlotValid(k))
        return;
    const auto ks = static_cast<std::size_t>(k);
    // Called where the group's owner may use the pool itself, so nothing is left to adopt.
    retypeGroupSlot(getEngine(), processorStorage[ks], processorDescription[ks],
                    previousIsKeytracked[ks], type);
    spawnProcessor(k, type);
}

Group::ProcessorSlotChange Group::prepareProcessorType(int32_t k, proc::ProcessorType type) const
{
    ProcessorSlotChange change;
    if (!isGroupSlotValid(k) || type < 0 || type >= proc::processorTypeCount)
        return change;
    const auto ks = static_cast<std::size_t>(k);
    change.slot = k;
    change.storage = processorStorage[ks];
    change.previousIsKeytracked = previousIsKeytracked[ks];
    change.reservations = retypeGroupSlot(getEngine(), change.storage, change.description,
                                          change.previousIsKeytracked, type);
    return change;
}

void Group::applyProcessorSlotChange(ProcessorSlotChange& change)
{
    if (!isGroupSlotValid(change.slot))
        return;
    const auto ks = static_cast<std::size_t>(change.slot);
    auto* engine = getEngine();
    adoptQueuedReservations(engine ? engine->memoryPool.get() : nullptr, change.reservations);
    processorStorage[ks] = change.storage;
    previousIsKeytracked[ks] = change.previousIsKeytracked;
    std::swap(processorDescription[ks], change.description);
    spawnProcessor(change.slot, processorStorage[ks].type);
}

Group::OversampleChange Group::prepareOversampleChange(int16_t mode) const
{
    OversampleChange change;
    change.apply = true;
    change.mode = mode;
    // Only a change of the processors' rate brings new block sizes; the blocks of the present
    // rate stay in the pool when the processors give them back.
    if ((mode == 2) == (outputInfo.oversample == 2))
        return change;
    auto* engine = getEngine();
    auto buffer = temporaryProcessorBuffer();
    for (std::size_t k = 0; k < processorsPerGroup; ++k)
    {
        const auto type = processorStorage[k].type;
        if (type == 0)
            continue;
        auto storage = processorStorage[k];
        auto floats = storage.floatParams;
        auto ints = storage.intParams;
        auto keytracked = previousIsKeytracked[k];
        auto* p = buildDescriber(engine, storage, keytracked, type, *buffer, floats.data(),
                                 ints.data(), false, mode == 2);
        if (!p)
            continue;
        for (auto& chain : allocateQueuedReservations(*p))
            change.reservations.push_back(std::move(chain));
        proc::destroyProcessorInPlace(p);
    }
    return change;
}

void Group::applyOversampleChange(OversampleChange& change) noexcept
{
    if (!change.apply)
        return;
    auto* engine = getEngine();
    adoptQueuedReservations(engine ? engine->memoryPool.get() : nullptr, change.reservations);
    outputInfo.oversample = change.mode;
    if (currentOversampleMode != outputInfo.oversample)
        switchOversampling();
}

void Group::setupProcessorControlDescriptions(int32_t k, proc::ProcessorType type,
                                              proc::Processor* processor, bool clamp)
{
    if (!isGroupSlotValid(k))
        return;
    const auto ks = static_cast<std::size_t>(k);
    describeSlot(getEngine(), processorStorage[ks], processorDescription[ks],
                 previousIsKeytracked[ks], type, processor, clamp);
}

void Group::spawnProcessor(int32_t k, proc::ProcessorType type)
{
    if (!isGroupSlotValid(k))
        return;
    const auto ks = static_cast<std::size_t>(k);
    auto& running = processors[ks];
    proc::destroyProcessorInPlace(running);
    running = nullptr;
    auto& storage = processorStorage[ks];
    auto& params = processorParams[ks];
    auto refresh = [&]
    {
        for (std::size_t j = 0; j < proc::maxProcessorFloatParams; ++j)
            params.floats[j] =
                floatParamValue[ks][j] ? *floatParamValue[ks][j] : storage.floatParams[j];
    };
    if (type != 0)
    {
        refresh();
        params.ints = storage.intParams;
        auto* engine = getEngine();
        auto* pool = engine ? engine->memoryPool.get() : nullptr;
        const bool oversampled = outputInfo.oversample == 2;
        running = proc::constructProcessorInPlace(
            type, engine, pool, (*processorBuffers)[ks], proc::processorBufferSize, storage,
            params.floats.data(), params.ints.data(), oversampled, false);
        if (running)
        {
            const double f = oversampled ? 2.0 : 1.0;
            running->setSampleRate(sampleRate * f, sampleRateInv / f);
            if (engine)
                running->setTempoSource(&engine->transport.tempo);
            refresh();
            running->init();
            running->setKeytrack(storage.isKeytracked);
            running->setKeytrackPitch(processorPitch[ks]);
        }
    }
    // Rows on parameters that do not accept scaling are additive.
    const auto& desc = processorDescription[ks];
    for (auto& row : routingTable.routes)
    {
        if (!row.target || !namesProcessorSlot(row.target->gid) ||
            row.target->index != static_cast<uint32_t>(k))
            continue;
        const auto j = groupFloatParamOfCode(row.target->tid);
        if (j < 0)
            continue;
        if (!desc.floatControlDescriptions[static_cast<std::size_t>(j)]
                 .supportsMultiplicativeModulation)
            row.applicationMode = 0;
    }
}

bool Group::onProcessorIntParamChanged(int32_t k, bool post, int32_t index, int32_t value)
{
    if (!isGroupSlotValid(k))
        return false;
    const auto ks = static_cast<std::size_t>(k);
    auto& storage = processorStorage[ks];
    if (!processorDescription[ks].hasDependentParameters)
        return false;
    bool noted{false};
    int32_t previous{0};
    if (index >= 0 && index < proc::maxProcessorIntParams &&
        value != storage.intParams[static_cast<std::size_t>(index)])
    {
        finishEditRamp();
        noted = true;
        previous = storage.intParams[static_cast<std::size_t>(index)];
    }
    auto floats = storage.floatParams;
    auto ints = storage.intParams;
    if (noted)
        ints[static_cast<std::size_t>(index)] = value;
    auto buffer = temporaryProcessorBuffer();
    auto* temp =
        makeTemporaryProcessor(k, storage.type, *buffer, floats.data(), ints.data(), false);
    if (noted && temp)
    {
        temp->onIntParamChanged(index, previous, floats.data());
        storage.floatParams = floats;
    }
    setupProcessorControlDescriptions(k, storage.type, temp, true);
    if (post)
        postGroupProcessorRefresh(getEngine(), k);
    proc::destroyProcessorInPlace(temp);
    return true;
}

bool Group::refreshDescriptionIfTypeChanged(int32_t k, bool post)
{
    if (!isGroupSlotValid(k))
        return false;
    const auto ks = static_cast<std::size_t>(k);
    if (!processorDescription[ks].supportsKeytrack)
        return false;
    const int32_t keytracked = processorStorage[ks].isKeytracked ? 1 : 0;
    if (previousIsKeytracked[ks] != -1 && previousIsKeytracked[ks] == keytracked)
        return false;
    previousIsKeytracked[ks] = keytracked;
    setupProcessorControlDescriptions(k, processorStorage[ks].type, nullptr, true);
    if (post)
        postGroupProcessorRefresh(getEngine(), k);
    return true;
}

void Group::swapProcessorTargetsInRows(int32_t a, int32_t b) noexcept
{
    swapProcessorSlotsInRows(routingTable.routes, a, b, namesProcessorSlot);
}

void Group::swapOrCopyProcessors(int32_t from, int32_t to, bool copy)
{
    if (!isGroupSlotValid(from) || !isGroupSlotValid(to))
        return;
    const auto f = static_cast<std::size_t>(from);
    const auto t = static_cast<std::size_t>(to);
    // Both slots as they were: each retype below changes its slot's storage.
    const auto fromStorage = processorStorage[f];
    const auto toStorage = processorStorage[t];
    if (copy)
    {
        setProcessorType(to, fromStorage.type);
        processorStorage[t] = fromStorage;
    }
    else
    {
        setProcessorType(from, toStorage.type);
        setProcessorType(to, fromStorage.type);
        processorStorage[f] = toStorage;
        processorStorage[t] = fromStorage;
        swapProcessorTargetsInRows(from, to);
        refreshDescriptionIfTypeChanged(from, false);
        onProcessorIntParamChanged(from, false, -1, 0);
        // The running processor took its integers from the storage it was built over.
        spawnProcessor(from, processorStorage[f].type);
    }
    refreshDescriptionIfTypeChanged(to, false);
    onProcessorIntParamChanged(to, false, -1, 0);
    spawnProcessor(to, processorStorage[t].type);
    rebuildModulation();
}

void Group::takeProcessorStorage(int32_t k, const proc::ProcessorStorage& storage)
{
    if (!isGroupSlotValid(k))
        return;
    setProcessorType(k, storage.type);
    processorStorage[static_cast<std::size_t>(k)] = storage;
    setupProcessorControlDescriptions(k, storage.type, nullptr, false);
    spawnProcessor(k, storage.type);
}
} // namespace klvn::engine
