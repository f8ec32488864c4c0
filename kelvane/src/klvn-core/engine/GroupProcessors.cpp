// The group's four processor slots: retyping, descriptions, the running processors built in the
// group's slot buffers, integer and keytrack changes, and the rows that follow slot swaps.
// Temporary processors (for defaults and descriptions) live in a buffer of their own within one
// call.
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/GroupMatrixIds.h"
#include "engine/ProcessorSlotBank.h"
#include "messaging/MessageController.h"

namespace klvn::engine
{
namespace
{
namespace proc = dsp::processor;

bool isGroupSlotValid(int32_t k) noexcept
{
    return k >= 0 && k < Group::processorsPerGroup;
}

bool namesProcessorSlot(uint32_t gid) noexcept
{
    return gid == group_matrix_ids::processorGroup || gid == group_matrix_ids::zoneProcessorGroup;
}

/// The float parameter a target code "fp 0" .. "fp 8" names, or -1.
int32_t groupFloatParamOfCode(uint32_t tid) noexcept
{
    const auto base = modulation::shared::fourCharCode("fp 0");
    return tid >= base && tid <= base + 8 ? static_cast<int32_t>(tid - base) : -1;
}

void postGroupProcessorRefresh(Engine* engine, int32_t k) noexcept
{
    if (engine && engine->messageController)
        engine->messageController->postSelectionRefresh(0, k);
}

// What the group's slots do in the shared slot algorithms (engine/ProcessorSlotBank.h).
struct GroupSlotRules
{
    using Table = modulation::GroupRoutingTable;
    using Bank = slot_bank::Bank<GroupSlotRules>;
    static constexpr bool namesUnbuildable{false};
    static constexpr bool defaultsNeedRate{false};
    static bool isProcessorTarget(uint32_t gid) noexcept { return namesProcessorSlot(gid); }
    // Every type may sit in a group slot.
    static void checkType(int32_t) noexcept {}
    // Rows become additive where the running processor is built (`spawnProcessor`).
    static void afterRetype(Table&, int32_t, const proc::ProcessorControlDescription&) noexcept {}

    // Describers are completed at the engine's rate, once the group is in an engine.
    static double rateOf(const Group& g) noexcept
    {
        const auto* e = g.getEngine();
        return e ? e->sampleRate : 0.0;
    }
    static double rateInvOf(const Group& g) noexcept
    {
        const auto* e = g.getEngine();
        return e ? e->sampleRateInv : 0.0;
    }
    static Bank bankOf(Group& g)
    {
        return {g.processorStorage,
                g.processorDescription.writable(),
                g.previousIsKeytracked,
                g.routingTable,
                g.getEngine(),
                rateOf(g),
                rateInvOf(g)};
    }
    static Bank bankOf(const Group& g, Group::ProcessorSlotsEdit& edit)
    {
        return {edit.storage,
                edit.description.writable(),
                edit.previousIsKeytracked,
                edit.routingTable,
                g.getEngine(),
                rateOf(g),
                rateInvOf(g),
                &edit.reservations};
    }
    // The edit starts as a copy of the group's slots and rows, with nothing to install.
    static Group::ProcessorSlotsEdit copyOf(const Group& g)
    {
        Group::ProcessorSlotsEdit edit;
        edit.storage = g.processorStorage;
        edit.description.writable() = g.processorDescription.all();
        edit.previousIsKeytracked = g.previousIsKeytracked;
        edit.routingTable = g.routingTable;
        // Rows kept in the tree carry no editor payload; nor do the copies, so that the audio
        // half swapping them whole allocates and frees nothing.
        for (auto& row : edit.routingTable.routes)
            row.extraPayload.reset();
        return edit;
    }
};

// A prepared edit brings a buffer for every slot it gives a type, whether or not the group has
// one now: an edit queued before it may empty the slot (and take its buffer away) first.
Group::ProcessorSlotsEdit withSlotBuffers(Group::ProcessorSlotsEdit edit)
{
    if (edit.memberOnly)
        return edit;
    for (std::size_t s = 0; s < Group::processorsPerGroup; ++s)
        if ((edit.slots & (1u << s)) && edit.storage[s].type != 0)
            edit.buffers[s] = std::make_unique<proc::ProcessorBuffer>();
    return edit;
}
} // namespace

proc::Processor* Group::makeTemporaryProcessor(int32_t k, proc::ProcessorType type,
                                               proc::ProcessorBuffer& buffer, float* floats,
                                               int32_t* ints, bool init)
{
    if (!isGroupSlotValid(k))
        return nullptr;
    return slot_bank::spawnDescriber(GroupSlotRules::bankOf(*this).at(k), type, buffer, floats,
                                     ints, init);
}

// The in-place edits below are the prepared ones installed at once: the group's owner may use
// the pool itself (audio stopped), so the blocks the edit brings are adopted only where the pool
// still lacks them.
void Group::setProcessorType(int32_t k, proc::ProcessorType type)
{
    auto edit = prepareProcessorType(k, type);
    applyProcessorSlotsEdit(edit);
}

Group::ProcessorSlotsEdit Group::prepareProcessorType(int32_t k, proc::ProcessorType type) const
{
    return withSlotBuffers(slot_bank::prepareType<GroupSlotRules>(*this, k, type));
}

Group::ProcessorSlotsEdit
Group::prepareFullProcessorStorage(int32_t k, const proc::ProcessorStorage& storage) const
{
    return withSlotBuffers(slot_bank::prepareFullStorage<GroupSlotRules>(*this, k, storage));
}

Group::ProcessorSlotsEdit Group::prepareProcessorSwap(int32_t from, int32_t to, bool copy) const
{
    return withSlotBuffers(slot_bank::prepareSwap<GroupSlotRules>(*this, from, to, copy));
}

Group::ProcessorSlotsEdit Group::prepareProcessorMemberChange(int32_t k,
                                                              const proc::ProcessorStorage& storage,
                                                              int32_t intIndex, int32_t oldValue,
                                                              bool keytrack) const
{
    return withSlotBuffers(slot_bank::prepareMemberChange<GroupSlotRules>(
        *this, k, storage, intIndex, oldValue, keytrack));
}

Group::ProcessorSlotsEdit
Group::prepareRestoredProcessors(std::span<const std::pair<int32_t, proc::ProcessorStorage>> slots,
                                 const modulation::GroupRoutingTable* rows) const
{
    auto edit = withSlotBuffers(slot_bank::prepareRestored<GroupSlotRules>(*this, slots, rows));
    if (rows)
        edit.matrix = matrixForRows(*rows);
    return edit;
}

void Group::applyProcessorSlotsEdit(ProcessorSlotsEdit& edit) noexcept
{
    if (edit.slots == 0)
        return;
    auto* engine = getEngine();
    adoptQueuedReservations(engine ? engine->memoryPool.get() : nullptr, edit.reservations);
    if (edit.landRamp)
        finishEditRamp();
    // A group that holds no descriptions reads "None" in every slot, and so do the edit's copies
    // of the slots it does not name (any install since would have left the group holding some);
    // so the group takes the edit's four whole, and its own slots are not written in place.
    const bool adopt = !processorDescription.held() || processorDescription.shared();
    if (adopt)
        processorDescription.swap(edit.description);
    for (std::size_t s = 0; s < processorsPerGroup; ++s)
    {
        if (!(edit.slots & (1u << s)))
            continue;
        // A ramp into the replaced record would go on writing over the new one.
        if (editRamp.active &&
            pointsInside(editRamp.destination, &processorStorage[s], sizeof(processorStorage[s])))
        {
            editRamp.active = false;
            editRamp.destination = nullptr;
        }
        processorStorage[s] = edit.storage[s];
        previousIsKeytracked[s] = edit.previousIsKeytracked[s];
        if (!adopt)
            processorDescription.swapSlot(s, edit.description);
    }
    if (edit.rows)
        for (std::size_t r = 0; r < routingTable.routes.size(); ++r)
        {
            auto& live = routingTable.routes[r];
            auto& made = edit.routingTable.routes[r];
            if (edit.wholeRows)
            {
                std::swap(live, made);
                continue;
            }
            live.applicationMode = made.applicationMode;
            if (live.target && made.target)
                live.target->index = made.target->index;
        }
    if (edit.memberOnly)
        return;
    // The new processors take over at this block boundary; the rows' application modes follow
    // their parameters, and the matrix is bound again to both.
    for (std::size_t s = 0; s < processorsPerGroup; ++s)
        if (edit.slots & (1u << s))
        {
            const auto type = processorStorage[s].type;
            if (type != 0 && !processorBuffers[s])
                std::swap(processorBuffers[s], edit.buffers[s]);
            spawnProcessor(static_cast<int32_t>(s), type);
            // An emptied slot's buffer leaves with the edit, to be freed where the edit is.
            if (type == 0)
                std::swap(processorBuffers[s], edit.buffers[s]);
        }
    adoptMatrix(edit.matrix);
    rebuildModulation();
}

Group::OversampleChange Group::prepareOversampleChange(int16_t mode) const
{
    OversampleChange change;
    change.apply = true;
    change.mode = mode;
    // Only a change of the processors' rate brings new block sizes; the blocks of the present
    // rate stay in the pool when the processors give them back.
    if ((mode == 2) == (outputInfo.oversample == 2))
        return change;
    // Describers over copies of the slots: the group is unchanged.
    auto copies = GroupSlotRules::copyOf(*this);
    const auto bank = GroupSlotRules::bankOf(*this, copies);
    auto buffer = slot_bank::describerBuffer();
    for (std::size_t k = 0; k < processorsPerGroup; ++k)
    {
        const auto type = processorStorage[k].type;
        if (type == 0)
            continue;
        auto floats = copies.storage[k].floatParams;
        auto ints = copies.storage[k].intParams;
        auto* p = slot_bank::spawnDescriber(bank.at(static_cast<int32_t>(k)), type, *buffer,
                                            floats.data(), ints.data(), false, mode == 2);
        if (!p)
            continue;
        for (auto& chain : allocateQueuedReservations(*p))
            change.reservations.push_back(std::move(chain));
        proc::destroyProcessorInPlace(p);
    }
    return change;
}

void Group::applyOversampleChange(OversampleChange& change) noexcept
{
    if (!change.apply)
        return;
    auto* engine = getEngine();
    adoptQueuedReservations(engine ? engine->memoryPool.get() : nullptr, change.reservations);
    outputInfo.oversample = change.mode;
    if (currentOversampleMode != outputInfo.oversample)
        switchOversampling();
}

void Group::setupProcessorControlDescriptions(int32_t k, proc::ProcessorType type,
                                              proc::Processor* processor, bool clamp)
{
    // An empty slot reads "None" already while the group holds no descriptions.
    if (isGroupSlotValid(k) && (type != 0 || processorDescription.held()))
        slot_bank::describeSlot(GroupSlotRules::bankOf(*this).at(k), type, processor, clamp);
}

void Group::spawnProcessor(int32_t k, proc::ProcessorType type)
{
    if (!isGroupSlotValid(k))
        return;
    const auto ks = static_cast<std::size_t>(k);
    auto& running = processors[ks];
    proc::destroyProcessorInPlace(running);
    running = nullptr;
    auto& storage = processorStorage[ks];
    auto& params = processorParams[ks];
    auto refresh = [&]
    {
        for (std::size_t j = 0; j < proc::maxProcessorFloatParams; ++j)
            params.floats[j] =
                floatParamValue[ks][j] ? *floatParamValue[ks][j] : storage.floatParams[j];
    };
    if (type != 0 && processorBuffers[ks])
    {
        refresh();
        params.ints = storage.intParams;
        auto* engine = getEngine();
        auto* pool = engine ? engine->memoryPool.get() : nullptr;
        const bool oversampled = outputInfo.oversample == 2;
        running = proc::constructProcessorInPlace(
            type, engine, pool, *processorBuffers[ks], proc::processorBufferSize, storage,
            params.floats.data(), params.ints.data(), oversampled, false);
        if (running)
        {
            const double f = oversampled ? 2.0 : 1.0;
            running->setSampleRate(sampleRate * f, sampleRateInv / f);
            if (engine)
                running->setTempoSource(&engine->transport.tempo);
            refresh();
            running->init();
            running->setKeytrack(storage.isKeytracked);
            running->setKeytrackPitch(processorPitch[ks]);
        }
    }
    // Rows on parameters that do not accept scaling are additive.
    const auto& desc = processorDescription[ks];
    for (auto& row : routingTable.routes)
    {
        if (!row.target || !namesProcessorSlot(row.target->gid) ||
            row.target->index != static_cast<uint32_t>(k))
            continue;
        const auto j = groupFloatParamOfCode(row.target->tid);
        if (j < 0)
            continue;
        if (!desc.floatControlDescriptions[static_cast<std::size_t>(j)]
                 .supportsMultiplicativeModulation)
            row.applicationMode = 0;
    }
}

bool Group::onProcessorIntParamChanged(int32_t k, bool post, int32_t index, int32_t value)
{
    if (!isGroupSlotValid(k))
        return false;
    const auto ks = static_cast<std::size_t>(k);
    if (!processorDescription[ks].hasDependentParameters)
        return false;
    // The rebuild reads the new value from the storage and is told the old one; the stored
    // integer itself is the caller's to write.
    auto& ints = processorStorage[ks].intParams;
    const bool known = index >= 0 && index < proc::maxProcessorIntParams;
    const auto i = known ? static_cast<std::size_t>(index) : 0;
    const auto old = ints[i];
    if (known && value != old)
        finishEditRamp();
    if (known)
        ints[i] = value;
    bool changed{false};
    slot_bank::intChange(GroupSlotRules::bankOf(*this), k, known ? index : -1, old, changed);
    ints[i] = old;
    if (post)
        postGroupProcessorRefresh(getEngine(), k);
    return true;
}

bool Group::refreshDescriptionIfTypeChanged(int32_t k, bool post)
{
    // A slot without keytrack has nothing to rebuild (asked first: the group may hold no
    // descriptions yet).
    if (!isGroupSlotValid(k) ||
        !processorDescription[static_cast<std::size_t>(k)].supportsKeytrack ||
        !slot_bank::keytrackRefresh(GroupSlotRules::bankOf(*this), k))
        return false;
    if (post)
        postGroupProcessorRefresh(getEngine(), k);
    return true;
}

void Group::swapProcessorTargetsInRows(int32_t a, int32_t b) noexcept
{
    swapProcessorSlotsInRows(routingTable.routes, a, b, namesProcessorSlot);
}

void Group::swapOrCopyProcessors(int32_t from, int32_t to, bool copy)
{
    auto edit = prepareProcessorSwap(from, to, copy);
    applyProcessorSlotsEdit(edit);
}

void Group::takeProcessorStorage(int32_t k, const proc::ProcessorStorage& storage)
{
    const std::array<std::pair<int32_t, proc::ProcessorStorage>, 1> slot{{{k, storage}}};
    auto edit = prepareRestoredProcessors(slot);
    applyProcessorSlotsEdit(edit);
}
} // namespace klvn::engine
