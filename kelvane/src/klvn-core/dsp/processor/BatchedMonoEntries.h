/*
 * klvn::dsp::processor::BatchedMonoEntries: a processor's batched mono block and its end as
 * plain functions of the processor, which an owner keeps beside its other per-block state and
 * calls without reading the processor's table of virtual operations (Processor's
 * `batchedMonoEntries` gives them).
 */
#pragma once

#include <cstdint>

namespace nxa::filters
{
struct LaneBlockBatch;
} // namespace nxa::filters

namespace klvn::dsp::processor
{
class Processor;

struct BatchedMonoEntries
{
    /// Processor::processMonoToMonoInBatch of `p`.
    float* (*block)(Processor& p, const float* in, float* out, float pitch,
                    nxa::filters::LaneBlockBatch& batch, const float* floats,
                    const std::int32_t* ints) noexcept {nullptr};
    /// Processor::finishBatchedMonoToMono of `p`.
    void (*finish)(Processor& p, float* out) noexcept {nullptr};
};
} // namespace klvn::dsp::processor
