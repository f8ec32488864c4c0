/*
 * The processor type registry: constant facts about the 54 processor types (0 "None" to 53),
 * answered by type number. Compile-time data; no state, no locks, callable from any thread.
 */
#pragma once

#include <cstdint>

namespace klvn::dsp::processor
{
/// A processor type number, 0 to processorTypeCount - 1.
using ProcessorType = int32_t;

inline constexpr int processorTypeCount{54};

/// The mix a slot takes when it is set to `type` (1.0 for most types). A number outside the
/// registry answers 1.0.
float getProcessorDefaultMix(ProcessorType type) noexcept;
} // namespace klvn::dsp::processor
