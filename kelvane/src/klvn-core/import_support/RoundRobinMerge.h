/*
 * Round robins and random alternatives written as several zones on the same keys and velocities
 * become the variants of one zone: each zone whose eight range values equal those of a zone
 * already kept is folded into it as its next variant (16 at most per zone).
 *
 * Threads: the serialization thread, inside an import (audio stopped).
 */
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace klvn::engine
{
class Zone;
}

namespace klvn::import_support
{
class ImportContext;

/// One zone (mapped, its sample in variant 0) and its place in the round robin; negative: none.
using RoundRobinEntry = std::pair<std::unique_ptr<engine::Zone>, std::int32_t>;

/// Sorts the entries by position when every one has a position (stably), then folds each zone
/// into the last kept zone of equal ranges, or keeps it. A zone that receives a variant takes
/// `playbackMode`. Returns the kept zones in the order they were first kept; the folded zones stay
/// in `entries` and go with it.
std::vector<std::unique_ptr<engine::Zone>>
mergeRoundRobinVariants(ImportContext& context, std::vector<RoundRobinEntry>& entries,
                        std::int16_t playbackMode);
} // namespace klvn::import_support
