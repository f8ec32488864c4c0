// Processor slot edits of several zones or groups, prepared on the serialization thread and
// installed by one audio half, so that nothing the edits build (descriptions, describer
// processors, pool blocks) is made or freed on the audio thread. A group's new running processors
// are built by that audio half, from blocks the edit brought along, and take over at the block
// boundary.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "engine/Group.h"
#include "engine/Zone.h"
#include "engine/ZoneAddress.h"

namespace klvn::engine
{
class Engine;

/// `Owner` is Zone or Group (the two are instantiated in engine/ProcessorSlotEdits.cpp).
template <typename Owner> struct ProcessorSlotEdits
{
    using Edit = typename Owner::ProcessorSlotsEdit;
    /// Each edit with the zone or group it was prepared from.
    std::vector<std::pair<ZoneAddress, Edit>> edits;
    /// Slots (-1: none) whose processor refresh is posted once after all edits are installed.
    std::array<std::int32_t, 2> refreshSlots{-1, -1};

    /// Serialization thread, engine mutex held: runs the audio halves still queued (so that each
    /// owner holds the edits made before this one), then keeps the edit `prepare` makes from each
    /// owner of `targets` that exists.
    void add(Engine& engine, const AddressSet& targets,
             const std::function<Edit(const Owner&)>& prepare);
    /// Audio half: installs each edit into the owner its address names now (owners removed since
    /// are skipped), then posts the refreshes.
    void install(Engine& engine) noexcept;
};
using ZoneProcessorEdits = ProcessorSlotEdits<Zone>;
using GroupProcessorEdits = ProcessorSlotEdits<Group>;

/// Serialization thread, engine mutex held: schedules the audio half that installs `edits`
/// (under the engine mutex, since the serialization thread reads the descriptions it swaps) and
/// a serial half that frees what the edits replaced and then calls `reply`.
template <typename Owner>
void scheduleProcessorSlotEdits(Engine& engine, std::shared_ptr<ProcessorSlotEdits<Owner>> edits,
                                std::function<void(Engine&)> reply = {});

/// Serialization thread, engine mutex held: the edit `prepare` (callable with a zone and with a
/// group) makes from each of `targets`, zones when `forZone` and groups otherwise, scheduled as
/// `scheduleProcessorSlotEdits` does, with the refreshes of `refreshSlots`.
template <typename Prepare>
void scheduleProcessorSlotEditsOf(Engine& engine, bool forZone, const AddressSet& targets,
                                  const Prepare& prepare, std::array<std::int32_t, 2> refreshSlots,
                                  std::function<void(Engine&)> reply)
{
    const auto schedule = [&]<typename Owner>(const Owner*)
    {
        auto edits = std::make_shared<ProcessorSlotEdits<Owner>>();
        edits->add(engine, targets, prepare);
        edits->refreshSlots = refreshSlots;
        scheduleProcessorSlotEdits(engine, std::move(edits), std::move(reply));
    };
    if (forZone)
        schedule(static_cast<const Zone*>(nullptr));
    else
        schedule(static_cast<const Group*>(nullptr));
}

extern template struct ProcessorSlotEdits<Zone>;
extern template struct ProcessorSlotEdits<Group>;
extern template void scheduleProcessorSlotEdits<Zone>(Engine&,
                                                      std::shared_ptr<ProcessorSlotEdits<Zone>>,
                                                      std::function<void(Engine&)>);
extern template void scheduleProcessorSlotEdits<Group>(Engine&,
                                                       std::shared_ptr<ProcessorSlotEdits<Group>>,
                                                       std::function<void(Engine&)>);
} // namespace klvn::engine
