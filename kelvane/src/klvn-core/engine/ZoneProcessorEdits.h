// Processor slot edits of several zones, prepared on the serialization thread and installed by
// one audio half, so that nothing the edits build (descriptions, temporary processors) is made
// or freed on the audio thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "engine/Zone.h"
#include "engine/ZoneAddress.h"

namespace klvn::engine
{
class Engine;

struct ZoneProcessorEdits
{
    /// Each edit with the zone it was prepared from.
    std::vector<std::pair<ZoneAddress, Zone::ProcessorSlotsEdit>> edits;
    /// Slots (-1: none) whose processor refresh is posted once after all edits are installed.
    std::array<std::int32_t, 2> refreshSlots{-1, -1};

    /// Serialization thread, engine mutex held: runs the audio halves still queued (so that each
    /// zone holds the edits made before this one), then keeps the edit `prepare` makes from each
    /// zone of `targets` that exists.
    void add(Engine& engine, const AddressSet& targets,
             const std::function<Zone::ProcessorSlotsEdit(const Zone&)>& prepare);
    /// Audio half: installs each edit into the zone its address names now (zones removed since
    /// are skipped), then posts the refreshes.
    void install(Engine& engine) noexcept;
};

/// Serialization thread, engine mutex held: schedules the audio half that installs `edits`
/// (under the engine mutex, since the serialization thread reads the descriptions it swaps) and
/// a serial half that frees what the edits replaced and then calls `reply`.
void scheduleZoneProcessorEdits(Engine& engine, std::shared_ptr<ZoneProcessorEdits> edits,
                                std::function<void(Engine&)> reply = {});
} // namespace klvn::engine
