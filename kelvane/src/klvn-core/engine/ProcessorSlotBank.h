// The slot algorithms the zone's and the group's processor slots share, run on a "bank": the four
// slots (storage, description, last keytrack state) and the routing rows, either an owner's own
// members or the copies inside a prepared edit. Every edit runs on a bank, so an edit prepared on
// the serialization side ends exactly where the same edit made in place would.
//
// What differs between the owners is given by a rules type:
//  - `Table`: the routing rows;
//  - `namesUnbuildable`: a slot whose type cannot be built keeps a description naming the type
//    (true) or gets the empty "None" one (false);
//  - `defaultsNeedRate`: a retype takes the type's defaults only once the host has given a rate
//    (true), or always (false);
//  - `isProcessorTarget(gid)`: the target groups that name a processor slot;
//  - `checkType(type)`: throws std::invalid_argument for a type the owner's slots refuse;
//  - `afterRetype(table, slot, description)`: what a retype does to the rows;
//  - `copyOf(owner)` / `bankOf(owner, edit)`: a prepared edit holding copies of the owner's
//    slots and rows, and the bank over those copies.
//
// Internal to the zone and group slot code. Serialization side (or where the owner's records may
// be written): describer processors are built, and their buffers and descriptions allocate.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "dsp/processor/Processor.h"
#include "protocol/ProcessorControlDescription.h"
#include "dsp/processor/ProcessorRegistry.h"
#include "dsp/processor/ProcessorStorage.h"
#include "engine/MemoryPool.h"
#include "engine/ProcessorSlotSupport.h"

namespace klvn::engine
{
class Engine;

namespace slot_bank
{
namespace proc = dsp::processor;

inline constexpr std::int32_t slotCount{4};

inline bool validSlot(std::int32_t slot) noexcept
{
    return slot >= 0 && slot < slotCount;
}
inline bool validType(std::int32_t type) noexcept
{
    return type >= 0 && type < proc::processorTypeCount;
}

/// One slot's records, with the engine (null outside one) and the rate describers are completed
/// at (at or below 2: not completed, the host has given no rate yet).
struct SlotRef
{
    proc::ProcessorStorage& storage;
    proc::ProcessorControlDescription& desc;
    std::int32_t& previousIsKeytracked;
    Engine* engine;
    double rate;
    double rateInv;
    bool namesUnbuildable;
    bool defaultsNeedRate;
};

/// A buffer for a describer processor (20 KB, kept off the calling thread's stack).
std::unique_ptr<proc::ProcessorBuffer> describerBuffer();

/// A description processor of `type` over the slot's storage and the given copies, in `buffer`:
/// completed at the slot's rate (its oversampled variant at twice that rate) once there is one;
/// with `initialise` the slot takes the type's defaults. Null for type 0 or a failed build.
proc::Processor* spawnDescriber(const SlotRef& slot, std::int32_t type,
                                proc::ProcessorBuffer& buffer, float* floats, std::int32_t* ints,
                                bool initialise, bool oversampled = false);
/// Fills the slot's description for `type` from `processor` (or a describer of its own);
/// `clamp` brings the stored float parameters into their ranges.
void describeSlot(const SlotRef& slot, std::int32_t type, proc::Processor* processor, bool clamp);
/// The slot takes `type` with its default mix, parameters, keytrack, description and streaming
/// version; answers the blocks of the reservations the describer could not make itself (the
/// audio thread owned the pool).
std::vector<MemoryPool::BlockChain> retypeSlot(const SlotRef& slot, std::int32_t type);

template <typename Rules> struct Bank
{
    using Table = typename Rules::Table;
    std::array<proc::ProcessorStorage, slotCount>& storage;
    std::array<proc::ProcessorControlDescription, slotCount>& desc;
    std::array<std::int32_t, slotCount>& previousIsKeytracked;
    Table& table;
    Engine* engine;
    double rate;
    double rateInv;
    // Where a prepared edit collects the blocks its retypes reserve; null for an owner's own
    // slots, whose owner may use the pool itself (the reservations are in the pool already).
    std::vector<MemoryPool::BlockChain>* reservations{nullptr};

    SlotRef at(std::int32_t slot) const
    {
        const auto s = static_cast<std::size_t>(slot);
        return {storage[s], desc[s], previousIsKeytracked[s], engine,
                rate,       rateInv, Rules::namesUnbuildable, Rules::defaultsNeedRate};
    }
};

template <typename Rules> void retype(const Bank<Rules>& bank, std::int32_t slot, std::int32_t type)
{
    Rules::checkType(type);
    auto reserved = retypeSlot(bank.at(slot), type);
    if (bank.reservations)
        for (auto& chain : reserved)
            bank.reservations->push_back(std::move(chain));
    Rules::afterRetype(bank.table, slot, bank.desc[static_cast<std::size_t>(slot)]);
}

/// The integer-change rebuild of `slot`, whose storage holds the new values: integer `intIndex`
/// was `oldValue` (-1: rebuild only). `changed` tells whether an integer value really moved (a
/// running ramp then lands first). False, rebuilding nothing, when the type's integers reshape
/// nothing.
template <typename Rules>
bool intChange(const Bank<Rules>& bank, std::int32_t slot, std::int32_t intIndex,
               std::int32_t oldValue, bool& changed)
{
    const auto s = static_cast<std::size_t>(slot);
    changed = false;
    if (!bank.desc[s].hasDependentParameters)
        return false;
    auto& storage = bank.storage[s];
    changed = intIndex >= 0 && intIndex < proc::maxProcessorIntParams &&
              oldValue != storage.intParams[static_cast<std::size_t>(intIndex)];
    auto buffer = describerBuffer();
    auto floats = storage.floatParams;
    auto ints = storage.intParams;
    auto* p =
        spawnDescriber(bank.at(slot), storage.type, *buffer, floats.data(), ints.data(), false);
    if (changed && p)
    {
        p->onIntParamChanged(intIndex, oldValue, floats.data());
        storage.floatParams = floats;
    }
    describeSlot(bank.at(slot), storage.type, p, true);
    proc::destroyProcessorInPlace(p);
    return true;
}

/// The description of `slot` rebuilt when its type has a keytrack option whose state differs
/// from the one last described; whether it was.
template <typename Rules> bool keytrackRefresh(const Bank<Rules>& bank, std::int32_t slot)
{
    const auto s = static_cast<std::size_t>(slot);
    const auto& storage = bank.storage[s];
    auto& previous = bank.previousIsKeytracked[s];
    if (!bank.desc[s].supportsKeytrack ||
        (previous >= 0 && previous == static_cast<std::int32_t>(storage.isKeytracked)))
        return false;
    previous = storage.isKeytracked ? 1 : 0;
    describeSlot(bank.at(slot), storage.type, nullptr, true);
    return true;
}

/// Slots `from` and `to` swapped (the rows targeting them follow), or `from` copied over `to`.
template <typename Rules>
void swapOrCopy(const Bank<Rules>& bank, std::int32_t from, std::int32_t to, bool copy)
{
    const auto f = static_cast<std::size_t>(from);
    const auto t = static_cast<std::size_t>(to);
    // Both slots as they were: each retype below changes its slot's storage.
    const auto fromStorage = bank.storage[f];
    const auto toStorage = bank.storage[t];
    bool changed{false};
    if (copy)
    {
        retype(bank, to, fromStorage.type);
        bank.storage[t] = fromStorage;
    }
    else
    {
        retype(bank, from, toStorage.type);
        retype(bank, to, fromStorage.type);
        bank.storage[f] = toStorage;
        bank.storage[t] = fromStorage;
        swapProcessorSlotsInRows(bank.table.routes, from, to, Rules::isProcessorTarget);
        keytrackRefresh(bank, from);
        intChange(bank, from, -1, 0, changed);
    }
    keytrackRefresh(bank, to);
    intChange(bank, to, -1, 0, changed);
}

/// Restores each (slot, storage) in turn: the storage's type again, the storage as given and a
/// description without clamping. Slots outside 0..3 are skipped; answers the slots restored.
template <typename Rules>
std::uint32_t restore(const Bank<Rules>& bank,
                      std::span<const std::pair<std::int32_t, proc::ProcessorStorage>> slots)
{
    std::uint32_t restored{0};
    for (const auto& [slot, storage] : slots)
    {
        if (!validSlot(slot))
            continue;
        if (validType(storage.type))
            retype(bank, slot, storage.type);
        bank.storage[static_cast<std::size_t>(slot)] = storage;
        describeSlot(bank.at(slot), storage.type, nullptr, false);
        restored |= 1u << slot;
    }
    return restored;
}

// ---- Prepared edits: copies of the owner's slots and rows, changed; the owner is unchanged ----

/// What retyping `slot` to `type` does. An invalid slot or type gives an edit that installs
/// nothing; a type the owner refuses throws std::invalid_argument.
template <typename Rules, typename Owner>
auto prepareType(const Owner& owner, std::int32_t slot, std::int32_t type)
{
    using Edit = typename Owner::ProcessorSlotsEdit;
    if (!validSlot(slot) || !validType(type))
        return Edit{};
    auto edit = Rules::copyOf(owner);
    retype(Rules::bankOf(owner, edit), slot, type);
    edit.slots = 1u << slot;
    edit.rows = true;
    return edit;
}

/// What replacing `slot`'s whole storage does: a retype first when the type differs, then the
/// storage as given and the integer-change rebuild.
template <typename Rules, typename Owner>
auto prepareFullStorage(const Owner& owner, std::int32_t slot,
                        const proc::ProcessorStorage& storage)
{
    using Edit = typename Owner::ProcessorSlotsEdit;
    if (!validSlot(slot))
        return Edit{};
    auto edit = Rules::copyOf(owner);
    const auto bank = Rules::bankOf(owner, edit);
    const auto s = static_cast<std::size_t>(slot);
    if (edit.storage[s].type != storage.type && validType(storage.type))
        retype(bank, slot, storage.type);
    edit.storage[s] = storage;
    bool changed{false};
    intChange(bank, slot, -1, 0, changed);
    edit.slots = 1u << slot;
    edit.rows = true;
    return edit;
}

/// What swapping (or copying) two slots does.
template <typename Rules, typename Owner>
auto prepareSwap(const Owner& owner, std::int32_t from, std::int32_t to, bool copy)
{
    using Edit = typename Owner::ProcessorSlotsEdit;
    if (!validSlot(from) || !validSlot(to))
        return Edit{};
    auto edit = Rules::copyOf(owner);
    swapOrCopy(Rules::bankOf(owner, edit), from, to, copy);
    edit.slots = (1u << from) | (1u << to);
    edit.rows = true;
    return edit;
}

/// After the editor wrote `storage` (the slot's storage with the new value) into `slot`: the
/// integer-change rebuild of `intIndex` from `oldValue` (-1: another member), or with `keytrack`
/// the keytrack refresh. An edit that installs nothing when the type rebuilds nothing for it.
template <typename Rules, typename Owner>
auto prepareMemberChange(const Owner& owner, std::int32_t slot,
                         const proc::ProcessorStorage& storage, std::int32_t intIndex,
                         std::int32_t oldValue, bool keytrack)
{
    using Edit = typename Owner::ProcessorSlotsEdit;
    if (!validSlot(slot))
        return Edit{};
    auto edit = Rules::copyOf(owner);
    const auto bank = Rules::bankOf(owner, edit);
    edit.storage[static_cast<std::size_t>(slot)] = storage;
    const bool rebuilt = keytrack ? keytrackRefresh(bank, slot)
                                  : intChange(bank, slot, intIndex, oldValue, edit.landRamp);
    if (!rebuilt)
        return Edit{};
    edit.slots = 1u << slot;
    edit.memberOnly = true;
    return edit;
}

/// An undo restore of each (slot, storage) in turn (see `restore`); with `rows`, the routing rows
/// are then restored whole.
template <typename Rules, typename Owner>
auto prepareRestored(const Owner& owner,
                     std::span<const std::pair<std::int32_t, proc::ProcessorStorage>> slots,
                     const typename Rules::Table* rows)
{
    auto edit = Rules::copyOf(owner);
    edit.slots = restore(Rules::bankOf(owner, edit), slots);
    edit.rows = true;
    if (rows)
    {
        edit.routingTable = *rows;
        edit.wholeRows = true;
    }
    return edit;
}
} // namespace slot_bank
} // namespace klvn::engine
