// What the zone's and the group's processor slots share: a slot taking a new type's defaults,
// and two slots trading places in the routing rows that target them.
#pragma once

#include <algorithm>
#include <cstdint>

#include "dsp/processor/Processor.h"
#include "dsp/processor/ProcessorStorage.h"

namespace klvn::engine
{
/// The slot takes the defaults of `p`, a processor of its new type built over `floats` and
/// `ints`: its default keytrack (the last keytrack state is forgotten), its default values made
/// consistent, its metadata, and the values copied into `storage`.
inline void takeProcessorDefaults(dsp::processor::Processor& p,
                                  dsp::processor::ProcessorStorage& storage,
                                  std::int32_t& previousIsKeytracked, const float* floats,
                                  const std::int32_t* ints)
{
    namespace proc = dsp::processor;
    previousIsKeytracked = -1;
    storage.isKeytracked = p.getDefaultKeytrack();
    p.setKeytrack(storage.isKeytracked);
    p.resetValuesToDefaults();
    if (p.hasDependentParameters())
        p.makeValuesConsistent();
    p.buildParamMetadata();
    std::copy_n(floats, proc::maxProcessorFloatParams, storage.floatParams.begin());
    std::copy_n(ints, proc::maxProcessorIntParams, storage.intParams.begin());
}

/// Active rows of `routes` that target slot `a` or `b` (a processor target, as
/// `isProcessorTarget(gid)` tells) now target the other one.
template <typename Routes, typename IsProcessorTarget>
void swapProcessorSlotsInRows(Routes& routes, std::int32_t a, std::int32_t b,
                              IsProcessorTarget isProcessorTarget) noexcept
{
    const auto ua = static_cast<std::uint32_t>(a);
    const auto ub = static_cast<std::uint32_t>(b);
    for (auto& row : routes)
    {
        if (!row.active || !row.target || !isProcessorTarget(row.target->gid))
            continue;
        auto& i = row.target->index;
        if (i == ua)
            i = ub;
        else if (i == ub)
            i = ua;
    }
}
} // namespace klvn::engine
