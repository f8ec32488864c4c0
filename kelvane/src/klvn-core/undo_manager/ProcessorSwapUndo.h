/*
 * klvn::undo::ProcessorSwapItem: the undo step of a swap (or copy) of two processor slots of the
 * selected zones or groups. It keeps, per zone or group, both slots' storages and all routing rows
 * (a swap re-points the rows that target the moved processors), and puts all of them back.
 *
 * The swap key is (b << 8) | a for slots a and b; its coalescing text is "Zone Processor Swap/"
 * (groups: "Group Processor Swap/") and the key in decimal.
 *
 * Threads: capture, restore, makeInverse and describe on the serialization thread, engine mutex
 * held. A restore is prepared there and installed by an audio half (which builds a group's new
 * running processors from the pool blocks the restore brought along).
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dsp/processor/ProcessorStorage.h"
#include "modulation/GroupMatrixConfig.h"
#include "undo_manager/PayloadUndoableItem.h"
#include "voice/modulation/MatrixConfig.h"

namespace klvn::undo
{
class ProcessorSwapItem : public MultiSelectUndoBaseItem
{
  public:
    struct Payload
    {
        voice::modulation::VoiceRoutingTable zoneRows{};
        modulation::GroupRoutingTable groupRows{};
        dsp::processor::ProcessorStorage storageB{};
        dsp::processor::ProcessorStorage storageA{};
    };

    bool forZone{true};
    std::int32_t key{-1};
    /// One per address; emptied by `restore`.
    std::vector<Payload> payloads;

    /// The coalescing text of `key`.
    std::string keyText() const;
    /// Records both slots and the rows of each address that names a zone (group).
    void capture(engine::Engine& engine, const std::vector<Address>& list);

    void restore(engine::Engine& engine) override;
    std::unique_ptr<UndoableItem> makeInverse(engine::Engine& engine) override;
    std::string describe() const override;
};

/// Stores the step of a swap with `key` over the selected zones (`forZone`) or groups of the
/// selected part; nothing for an empty selection; only the host-state notice while the key is
/// coalesced in mode 0.
void captureProcessorSwapUndo(engine::Engine& engine, bool forZone, std::int32_t key,
                              std::int32_t mode);
} // namespace klvn::undo
