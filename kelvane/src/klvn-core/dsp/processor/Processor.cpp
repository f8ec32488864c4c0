/*
 * Gives processors their shared set-up, their pool reservations and the fallbacks for batched
 * blocks. A reservation requested before set-up waits in one of two fixed queues, because the pool
 * pointer is still null; setupProcessor stores the pointer and then forwards what was queued. The
 * batched fallbacks run the ordinary block at once or do nothing, so a type that never joins a
 * batch need not override them.
 */
#include "dsp/processor/Processor.h"

#include "dsp/processor/ProcessorStorage.h"

#include <utility>

namespace klvn::dsp::processor
{
namespace
{
// Stores `size` in the first empty place of `queue`; a full queue drops the request.
void queueReservation(std::array<std::uint64_t, Processor::reservationSlots>& queue,
                      std::uint64_t size) noexcept
{
    // Zero marks a free place, so a request of size 0 leaves the queue unchanged. Equal sizes are
    // not merged: two requests for 4096 fill places 0 and 1.
    for (auto& entry : queue)
        if (entry == 0)
        {
            entry = size;
            return;
        }
}
} // namespace

Processor::Processor() noexcept
{
    sampleRate = sampleRateInv = 1.0;
}

Processor::~Processor() = default;

BatchedMonoEntries Processor::batchedMonoEntries() const noexcept
{
    // Lambdas without captures convert to plain function pointers. Both still dispatch virtually
    // on `p`, so a type that overrides only the two operations is served correctly.
    return {[](Processor& p, const float* in, float* out, float pitch,
               nxa::filters::LaneBlockBatch& batch, const float* floats,
               const int32_t* ints) noexcept
            { return p.processMonoToMonoInBatch(in, out, pitch, batch, floats, ints); },
            [](Processor& p, float* out) noexcept { p.finishBatchedMonoToMono(out); }};
}

ProcessorControlDescription Processor::getControlDescription() const
{
    ProcessorControlDescription d;
    d.type = type;
    d.typeDisplayName = std::string(getProcessorName(type));
    d.typeShortName = getProcessorShortName(type);
    d.numFloatParams = floatParamCount;
    // Asked through the virtual call, so a type can report a count other than the stored one.
    d.numIntParams = getIntParamCount();
    d.floatControlDescriptions = floatParamMetadata;
    d.intControlDescriptions = intParamMetadata;
    return d;
}

void Processor::setupProcessor(ProcessorType t, ProcessorMemoryPool* pool,
                               ProcessorStorage& storage, float* floats, int32_t* ints,
                               bool buildMetadata)
{
    type = t;
    // This flag and the pool pointer must be stored before mayUsePool is asked below, as it reads
    // both.
    describesOnly = buildMetadata;
    memoryPool = pool;
    floatValues = floats;
    intValues = ints;
    temposyncFlag = &storage.isTemposynced;
    deactivatedFlags = storage.deactivated.data();
    setKeytrack(storage.isKeytracked);
    floatParamCount = getProcessorFloatParamCount(t);
    intParamCount = getProcessorIntParamCount(t);
    // Forwarded entries leave the queues, which then hold only what is still to be reserved.
    if (mayUsePool())
        for (std::size_t k = 0; k < reservationSlots; ++k)
        {
            // The exchange clears the place while forwarding it, so a later set-up cannot reserve
            // the same request twice.
            if (preReservePoolSizes[k] != 0)
                memoryPool->preReservePool(std::exchange(preReservePoolSizes[k], 0));
            if (preReserveSingleBlockSizes[k] != 0)
                memoryPool->preReserveSingleBlock(std::exchange(preReserveSingleBlockSizes[k], 0));
        }
    if (buildMetadata)
        buildParamMetadata();
}

void Processor::finishBatchedMonoToMono(float* out)
{
    (void)out;
}

bool Processor::processStereoInBatch(const float* inL, const float* inR, float* outL, float* outR,
                                     float pitch, nxa::filters::LaneBlockBatch& batch,
                                     const float* floats, const int32_t* ints)
{
    (void)batch;
    (void)floats;
    (void)ints;
    processStereo(inL, inR, outL, outR, pitch);
    return false;
}

void Processor::finishBatchedStereo(float* outL, float* outR)
{
    (void)outL;
    (void)outR;
}

void Processor::requestPoolReservation(std::uint64_t size)
{
    if (mayUsePool())
        memoryPool->preReservePool(size);
    else
        queueReservation(preReservePoolSizes, size);
}

void Processor::requestSingleBlockReservation(std::uint64_t size)
{
    if (mayUsePool())
        memoryPool->preReserveSingleBlock(size);
    else
        queueReservation(preReserveSingleBlockSizes, size);
}

void destroyProcessorInPlace(Processor* processor) noexcept
{
    // The destructor is virtual, so the concrete type's clean-up runs too; the pointer must not be
    // used afterwards.
    if (processor)
        processor->~Processor();
}
} // namespace klvn::dsp::processor
