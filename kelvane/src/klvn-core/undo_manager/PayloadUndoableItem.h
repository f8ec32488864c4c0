/*
 * klvn::undo::PayloadUndoableItem: one undo step holding a copy of one storage record of every
 * zone or group (or bus slot, bus or part) that an edit is about to change, and the generic store
 * and capture functions that record such steps.
 *
 * Each record kind is described by a static kind type (see UndoCaptures.h), which supplies:
 *  - `Payload`: the record type, a plain value copied and assigned whole (trivially copyable,
 *    or a routing row whose optional extra payload is absent in live rows, so that the write
 *    on the audio thread allocates nothing);
 *  - `forZone`: the addresses name zones (true) or groups, buses and parts (false);
 *  - `displayName`: the text of the coalescing key and of the description;
 *  - `validIndex(index)`: whether a step of this index may be recorded at all;
 *  - `payloadIn(engine, address, index)`: the live record, or null when the address or index
 *    names none (never reads outside the tree); audio thread safe, allocates nothing;
 *  - `beforeRestore`, `write`, `afterRestore`: audio thread, around the write-back of one
 *    address; allocate nothing, take no lock, do not log;
 *  - `notifyAfterRestore(engine, addresses)`: serialization thread, after the write-back; sends
 *    the editor what changed;
 *  - optionally `restoreOnSerial` (true): the records are ones the audio thread never reads
 *    (names), so the write-back runs here at once, on the serialization thread, and
 *    `notifyAfterRestore` follows it; no callback pair is posted;
 *  - optionally `Resolved`, `resolve(engine, address, index, payload)` (serialization thread) and
 *    `afterRestoreWith(engine, address, index, resolved)` (audio thread, in place of
 *    `afterRestore`): for kinds whose write-back must install things only the serialization side
 *    may look up. Such kinds restore in a kind-2 pair, whose serial half lets `resolved` go.
 *
 * Threads: capture, restore, makeInverse and describe run on the serialization thread with the
 * engine mutex held. `restore` hands the write-back to the audio thread as a kind-1 callback pair
 * (both halves run at once here while audio is not running) and owns nothing afterwards: the
 * payloads travel with the audio half.
 */
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/Engine.h"
#include "messaging/MessageController.h"
#include "selection/SelectionManager.h"
#include "undo_manager/UndoHistory.h"
#include "utils/Logging.h"

namespace klvn::undo
{
using Address = engine::ZoneAddress;

/// A step over a list of addresses: zones, groups, or the mixer and part places the bus and part
/// record kinds pack into the three address fields.
class MultiSelectUndoBaseItem : public UndoableItem
{
  public:
    /// In capture order; one payload per address in the derived item.
    std::vector<Address> addresses;
};

template <typename Spec> class PayloadUndoableItem : public MultiSelectUndoBaseItem
{
  public:
    using Payload = typename Spec::Payload;

    /// The element number (envelope, modulator, slot) or the caller's key number; -1 for none.
    std::int32_t index{-1};
    /// At position i the record of address i as it was captured; empty after `restore`.
    std::vector<Payload> payloads;

    /// The record kind's display name, "/" and the index in decimal.
    static std::string keyFor(std::int32_t index)
    {
        return std::string(Spec::displayName) + "/" + std::to_string(index);
    }

    /// Copies the live record of each address. An address that names nothing is skipped (with
    /// the engine's stack-trace warning), so payloads and addresses stay paired.
    void capture(engine::Engine& engine, std::int32_t captureIndex,
                 const std::vector<Address>& list)
    {
        settleBeforeCapture(engine);
        index = captureIndex;
        addresses.clear();
        payloads.clear();
        addresses.reserve(list.size());
        payloads.reserve(list.size());
        for (const auto& a : list)
        {
            if (const auto* live = Spec::payloadIn(engine, a, index))
            {
                addresses.push_back(a);
                payloads.push_back(*live);
            }
            else
            {
                printStackTrace();
            }
        }
    }

    void restore(engine::Engine& engine) override
    {
        auto moved = std::move(payloads);
        payloads.clear();
        [[maybe_unused]] auto* target = &engine;
        if constexpr (requires { Spec::restoreOnSerial; })
        {
            static_assert(Spec::restoreOnSerial);
            const auto n = std::min(addresses.size(), moved.size());
            for (std::size_t k = 0; k < n; ++k)
                if (auto* live = Spec::payloadIn(engine, addresses[k], index))
                    Spec::write(*live, moved[k]);
            Spec::notifyAfterRestore(engine, addresses);
            return;
        }
        else if constexpr (requires { typename Spec::Resolved; })
        {
            // What the write-back needs that only this side may look up (a lock, references
            // shared with other threads) is resolved here, handed to `afterRestoreWith` and let
            // go by the serial half, after the audio half swapped out what it replaced.
            auto resolved = std::make_shared<std::vector<typename Spec::Resolved>>();
            const auto n = std::min(addresses.size(), moved.size());
            for (std::size_t k = 0; k < n; ++k)
                resolved->push_back(Spec::resolve(engine, addresses[k], index, moved[k]));
            engine.messageController->postAudioAndReplyCallbacks(
                [i = index, list = addresses, moved = std::move(moved), resolved](engine::Engine& e)
                {
                    const auto n = std::min({list.size(), moved.size(), resolved->size()});
                    for (std::size_t k = 0; k < n; ++k)
                    {
                        auto* live = Spec::payloadIn(e, list[k], i);
                        if (!live)
                            continue;
                        Spec::beforeRestore(e, list[k], i, moved[k]);
                        Spec::write(*live, moved[k]);
                        Spec::afterRestoreWith(e, list[k], i, (*resolved)[k]);
                    }
                },
                [target, list = addresses, resolved](const engine::Engine&)
                {
                    resolved->clear();
                    Spec::notifyAfterRestore(*target, list);
                });
            return;
        }
        else
        {
            engine.messageController->postAudioAndReplyCallbacksUnlocked(
                [i = index, list = addresses, moved = std::move(moved)](engine::Engine& e)
                {
                    const auto n = std::min(list.size(), moved.size());
                    for (std::size_t k = 0; k < n; ++k)
                    {
                        // Structure edits queued ahead may have removed the owner since capture.
                        auto* live = Spec::payloadIn(e, list[k], i);
                        if (!live)
                            continue;
                        Spec::beforeRestore(e, list[k], i, moved[k]);
                        Spec::write(*live, moved[k]);
                        Spec::afterRestore(e, list[k], i);
                    }
                },
                [target, list = addresses](const engine::Engine&)
                { Spec::notifyAfterRestore(*target, list); });
        }
    }

    std::unique_ptr<UndoableItem> makeInverse(engine::Engine& engine) override
    {
        auto inverse = std::make_unique<PayloadUndoableItem<Spec>>();
        inverse->capture(engine, index, addresses);
        return inverse;
    }

    std::string describe() const override
    {
        std::string text(Spec::displayName);
        if (index >= 0)
        {
            text += ' ';
            text += std::to_string(index);
        }
        text += " [";
        text += std::to_string(addresses.size());
        text += Spec::forZone ? " zones]" : " groups]";
        return text;
    }
};

/// The store function of a record kind: nothing for an empty list or an index the kind refuses;
/// only the host-state notice while the step's key is coalesced; otherwise a new step is captured
/// and handed to the history with its key.
template <typename Spec>
void storeUndo(engine::Engine& engine, const std::vector<Address>& list, std::int32_t index,
               std::int32_t mode)
{
    if (list.empty() || !Spec::validIndex(index))
        return;
    const auto key = PayloadUndoableItem<Spec>::keyFor(index);
    auto& history = *engine.undoHistory;
    if (history.isCoalesced(key, mode))
    {
        engine.messageController->postUndoRedoRefresh();
        return;
    }
    auto item = std::make_unique<PayloadUndoableItem<Spec>>();
    item->capture(engine, index, list);
    if (item->addresses.empty())
        return;
    history.storeUndoStepWithKey(engine, std::move(item), key, mode);
}
} // namespace klvn::undo
