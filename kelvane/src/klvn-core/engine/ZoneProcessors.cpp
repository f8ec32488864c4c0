// The zone's four processor slots: retyping, descriptions, integer and keytrack changes, swaps
// and the routing rows that follow them. No processor is kept: whenever a type has to be asked
// for its defaults or descriptions, one is built in a stack buffer and destroyed again.
#include "dsp/processor/Processor.h"
#include "engine/Engine.h"
#include "engine/ProcessorSlotSupport.h"
#include "engine/Zone.h"
#include "messaging/MessageController.h"
#include "modulation/ModulationShared.h"
#include "utils/NameTable.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

namespace klvn::engine
{
namespace
{
namespace proc = dsp::processor;
using modulation::shared::fourCharCode;

constexpr std::array<std::string_view, 7> routingPathNames{
    "procRoute_linear", "procRoute_ser2", "procRoute_ser3",  "procRoute_par1",
    "procRoute_par2",   "procRoute_par3", "procRoute_bypass"};
// Older streams misspelt the three parallel paths.
constexpr std::array<std::string_view, 3> olderParallelNames{"procRoete_par1", "procRoete_par2",
                                                             "procRoete_par3"};

bool validSlot(int32_t slot) noexcept
{
    return slot >= 0 && slot < Zone::processorsPerZone;
}

bool isProcessorTargetGroup(uint32_t gid) noexcept
{
    return gid == fourCharCode("proc") || gid == fourCharCode("gprc");
}

/// The float parameter a target code names ("fp" followed by anything and ending in digit n),
/// or -1.
int32_t floatParamOfTargetCode(uint32_t tid) noexcept
{
    char text[4]{};
    int len = 0;
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        const auto c = static_cast<char>((tid >> shift) & 0xFF);
        if (c == 0 && len == 0)
            continue;
        text[len++] = c;
    }
    if (len < 3 || text[0] != 'f' || text[1] != 'p')
        return -1;
    const char last = text[len - 1];
    return last >= '0' && last <= '9' ? last - '0' : -1;
}

// Only types that can be built answer for their defaults; a slot whose type cannot be built
// keeps an empty description naming the type.
void describeUnbuildable(proc::ProcessorControlDescription& d, int32_t type)
{
    d = proc::ProcessorControlDescription{};
    d.type = type;
    d.typeDisplayName = std::string(proc::getProcessorName(type));
    d.typeShortName = proc::getProcessorShortName(type);
}
} // namespace

Zone::ProcRoutingPath Zone::fromStringProcRoutingPath(std::string_view name) noexcept
{
    if (auto i = utils::indexInTable(routingPathNames, name))
        return static_cast<ProcRoutingPath>(*i);
    if (auto i = utils::indexInTable(olderParallelNames, name))
        return static_cast<ProcRoutingPath>(procRoute_par1 + static_cast<int16_t>(*i));
    return procRoute_linear;
}

namespace
{
// One slot's storage, description and last keytrack state, with the engine (null before the
// zone is in one) and the rate processors are built at: the zone's own members, or copies of
// them when a change is prepared off the audio thread.
struct SlotRef
{
    proc::ProcessorStorage& storage;
    proc::ProcessorControlDescription& desc;
    int32_t& previousIsKeytracked;
    Engine* engine;
    double rate;
    double rateInv;
};

SlotRef slotRefWith(Engine* engine, double zoneRate, double zoneRateInv,
                    proc::ProcessorStorage& storage, proc::ProcessorControlDescription& desc,
                    int32_t& previousIsKeytracked)
{
    // The engine's rate once the zone is in one; before that the rate the zone was told.
    const double rate = engine ? engine->sampleRate : zoneRate;
    const double rateInv = engine ? engine->sampleRateInv : zoneRateInv;
    return {storage, desc, previousIsKeytracked, engine, rate, rateInv};
}

SlotRef slotOf(Zone& z, int32_t slot)
{
    const auto s = static_cast<std::size_t>(slot);
    return slotRefWith(z.engine, z.sampleRate, z.sampleRateInv, z.processorStorage[s],
                       z.processorDescription[s], z.previousIsKeytracked[s]);
}

// A description processor: built with its metadata; completed (rate, tempo, init) only once the
// host has given a rate, since before that its rate-dependent state means nothing. When
// `initialise` is set and the rate is known, the slot takes the type's defaults.
proc::Processor* spawnInSlot(SlotRef slot, int32_t type, proc::ProcessorBuffer& buffer,
                             float* floats, int32_t* ints, bool initialise)
{
    if (type == 0)
        return nullptr;
    auto& storage = slot.storage;
    auto* pool = slot.engine ? slot.engine->memoryPool.get() : nullptr;
    auto* p =
        proc::constructProcessorInPlace(type, slot.engine, pool, buffer, proc::processorBufferSize,
                                        storage, floats, ints, false, true);
    if (!p || slot.rate <= 2.0)
        return p;
    p->setSampleRate(slot.rate, slot.rateInv); // notifies only a changed rate
    if (slot.engine)
        p->setTempoSource(&slot.engine->transport.tempo);
    p->init();
    if (initialise)
        takeProcessorDefaults(*p, storage, slot.previousIsKeytracked, floats, ints);
    return p;
}

void setupInSlot(SlotRef slot, int32_t type, proc::Processor* processor, bool clampParams)
{
    auto& desc = slot.desc;
    auto& storage = slot.storage;
    if (type == 0)
    {
        desc = proc::ProcessorControlDescription{};
        desc.typeDisplayName = "None";
        return;
    }
    proc::ProcessorBuffer buffer;
    auto floats = storage.floatParams;
    auto ints = storage.intParams;
    proc::Processor* built{nullptr};
    if (!processor)
        processor = built = spawnInSlot(slot, type, buffer, floats.data(), ints.data(), false);
    if (!processor)
    {
        describeUnbuildable(desc, type);
        return;
    }
    processor->setKeytrack(storage.isKeytracked);
    desc = processor->getControlDescription();
    if (clampParams)
    {
        const auto n = std::clamp(desc.numFloatParams, 0, proc::maxProcessorFloatParams);
        for (int j = 0; j < n; ++j)
        {
            const auto& md = desc.floatControlDescriptions[static_cast<std::size_t>(j)];
            auto& v = storage.floatParams[static_cast<std::size_t>(j)];
            if (v > md.maximum)
                v = md.maximum;
            if (v < md.minimum)
                v = md.minimum;
        }
    }
    proc::destroyProcessorInPlace(built);
}

// Retypes the slot; answers the blocks of the reservations the description processor could not
// make itself (the audio thread owned the pool), for the audio half to adopt.
std::vector<MemoryPool::BlockChain> retypeSlot(SlotRef slot, int32_t type)
{
    auto& storage = slot.storage;
    storage.type = type;
    storage.mix = proc::getProcessorDefaultMix(type);
    proc::ProcessorBuffer buffer;
    auto floats = storage.floatParams;
    auto ints = storage.intParams;
    auto* p = spawnInSlot(slot, type, buffer, floats.data(), ints.data(), true);
    setupInSlot(slot, type, p, false);
    storage.streamingVersion = p ? p->getStreamingVersion() : int16_t{0};
    auto reservations = p ? allocateQueuedReservations(*p) : std::vector<MemoryPool::BlockChain>{};
    proc::destroyProcessorInPlace(p);
    return reservations;
}

// A zone slot never takes a type that may only sit in a group slot: one engine of it per voice
// would be far too much memory.
void refuseGroupOnlyType(int32_t type)
{
    if (proc::getProcessorGroupOnly(type))
        throw std::invalid_argument(fmt::format(
            "The processor '{}' can only be placed in a group slot", proc::getProcessorName(type)));
}

// Rows of `table` that target a float parameter of `slot` which cannot scale, active or not.
uint32_t rowsThatMustAdd(const voice::modulation::VoiceRoutingTable& table, int32_t slot,
                         const proc::ProcessorControlDescription& desc) noexcept
{
    uint32_t mask{0};
    for (std::size_t r = 0; r < table.routes.size(); ++r)
    {
        const auto& row = table.routes[r];
        if (!row.target || !isProcessorTargetGroup(row.target->gid) ||
            row.target->index != static_cast<uint32_t>(slot))
            continue;
        const auto n = floatParamOfTargetCode(row.target->tid);
        if (n < 0)
            continue;
        const auto& md = desc.floatControlDescriptions[static_cast<std::size_t>(n)];
        if (!(md.featureBits & nxa::basic_blocks::params::ParamMetaData::AMPLITUDE_IN_DECIBELS))
            mask |= 1u << r;
    }
    return mask;
}
} // namespace

proc::Processor* Zone::spawnTempProcessor(int32_t slot, int32_t type, proc::ProcessorBuffer& buffer,
                                          float* floats, int32_t* ints, bool initialise)
{
    if (!validSlot(slot))
        return nullptr;
    return spawnInSlot(slotOf(*this, slot), type, buffer, floats, ints, initialise);
}

void Zone::setupProcessorControlDescriptions(int32_t slot, int32_t type, proc::Processor* processor,
                                             bool clampParams)
{
    if (validSlot(slot))
        setupInSlot(slotOf(*this, slot), type, processor, clampParams);
}

const proc::ProcessorControlDescription& Zone::setProcessorType(int32_t slot, int32_t type)
{
    if (!validSlot(slot) || type < 0 || type >= proc::processorTypeCount)
        return processorDescription[validSlot(slot) ? static_cast<std::size_t>(slot) : 0];
    refuseGroupOnlyType(type);
    const auto s = static_cast<std::size_t>(slot);
    // Called where the zone's owner may use the pool itself: what the description processor
    // reserved is in the pool already, so nothing is left to adopt.
    retypeSlot(slotOf(*this, slot), type);
    const auto mask = rowsThatMustAdd(routingTable, slot, processorDescription[s]);
    for (std::size_t r = 0; r < routingTable.routes.size(); ++r)
        if (mask & (1u << r))
            routingTable.routes[r].applicationMode = 0;
    return processorDescription[s];
}

Zone::ProcessorSlotChange Zone::prepareProcessorType(int32_t slot, int32_t type) const
{
    ProcessorSlotChange change;
    if (!validSlot(slot) || type < 0 || type >= proc::processorTypeCount)
        return change;
    refuseGroupOnlyType(type);
    const auto s = static_cast<std::size_t>(slot);
    change.slot = slot;
    change.storage = processorStorage[s];
    change.previousIsKeytracked = previousIsKeytracked[s];
    change.reservations = retypeSlot(slotRefWith(engine, sampleRate, sampleRateInv, change.storage,
                                                 change.description, change.previousIsKeytracked),
                                     type);
    change.additiveRows = rowsThatMustAdd(routingTable, slot, change.description);
    return change;
}

void Zone::applyProcessorSlotChange(ProcessorSlotChange& change) noexcept
{
    if (!validSlot(change.slot))
        return;
    const auto s = static_cast<std::size_t>(change.slot);
    adoptQueuedReservations(engine ? engine->memoryPool.get() : nullptr, change.reservations);
    processorStorage[s] = change.storage;
    previousIsKeytracked[s] = change.previousIsKeytracked;
    // A swap hands the old description back in `change`, to be released off the audio thread.
    std::swap(processorDescription[s], change.description);
    for (std::size_t r = 0; r < routingTable.routes.size(); ++r)
        if (change.additiveRows & (1u << r))
            routingTable.routes[r].applicationMode = 0;
}

bool Zone::onProcessorIntParamChanged(int32_t slot, bool postRefresh, int32_t intIndex,
                                      int32_t oldValue)
{
    if (!validSlot(slot))
        return false;
    const auto s = static_cast<std::size_t>(slot);
    if (!processorDescription[s].hasDependentParameters)
        return false;
    auto& storage = processorStorage[s];
    const bool changed = intIndex >= 0 && intIndex < proc::maxProcessorIntParams &&
                         oldValue != storage.intParams[static_cast<std::size_t>(intIndex)];
    if (changed && valueLag.active)
        onAllVoicesEnded(); // lands the running ramp on its target and stops it

    proc::ProcessorBuffer buffer;
    auto floats = storage.floatParams;
    auto ints = storage.intParams;
    proc::Processor* p{nullptr};
    if (storage.type != 0)
        p = spawnTempProcessor(slot, storage.type, buffer, floats.data(), ints.data(), false);
    if (changed && p)
    {
        p->onIntParamChanged(intIndex, oldValue, floats.data());
        storage.floatParams = floats;
    }
    setupProcessorControlDescriptions(slot, storage.type, p, true);
    if (postRefresh && engine)
        engine->postProcessorRefresh(slot);
    proc::destroyProcessorInPlace(p);
    return true;
}

bool Zone::refreshDescriptionIfKeytrackChanged(int32_t slot, bool postRefresh)
{
    if (!validSlot(slot))
        return false;
    const auto s = static_cast<std::size_t>(slot);
    const auto& storage = processorStorage[s];
    auto& previous = previousIsKeytracked[s];
    if (!processorDescription[s].supportsKeytrack ||
        (previous >= 0 && previous == static_cast<int32_t>(storage.isKeytracked)))
        return false;
    previous = storage.isKeytracked ? 1 : 0;
    setupProcessorControlDescriptions(slot, storage.type, nullptr, true);
    if (postRefresh && engine)
        engine->postProcessorRefresh(slot);
    return true;
}

void Zone::swapProcessorTargets(int32_t a, int32_t b) noexcept
{
    swapProcessorSlotsInRows(routingTable.routes, a, b, isProcessorTargetGroup);
}

void Zone::swapOrCopyProcessors(int32_t from, int32_t to, bool copy)
{
    if (!validSlot(from) || !validSlot(to))
        return;
    const auto f = static_cast<std::size_t>(from);
    const auto t = static_cast<std::size_t>(to);
    // Both slots as they were: each retype below changes its slot's storage.
    const auto fromStorage = processorStorage[f];
    const auto toStorage = processorStorage[t];
    if (copy)
    {
        setProcessorType(to, fromStorage.type);
        processorStorage[t] = fromStorage;
    }
    else
    {
        setProcessorType(from, toStorage.type);
        setProcessorType(to, fromStorage.type);
        processorStorage[f] = toStorage;
        processorStorage[t] = fromStorage;
        swapProcessorTargets(from, to);
        refreshDescriptionIfKeytrackChanged(from, false);
        onProcessorIntParamChanged(from, false, -1, 0);
    }
    refreshDescriptionIfKeytrackChanged(to, false);
    onProcessorIntParamChanged(to, false, -1, 0);
}

void Zone::rebuildProcessorDescriptionsAfterRead()
{
    for (int32_t i = 0; i < processorsPerZone; ++i)
    {
        const auto type = processorStorage[static_cast<std::size_t>(i)].type;
        if (proc::getProcessorGroupOnly(type))
        {
            // Stored by something else than the editor, which never offers such a type here.
            setProcessorType(i, 0);
            if (engine && engine->messageController)
                engine->messageController->reportWarningToClient(
                    "Processor Removed",
                    fmt::format("Zone processor slot {} held '{}', which can only be placed in a "
                                "group slot; the slot is now empty",
                                i + 1, proc::getProcessorName(type)));
            continue;
        }
        setupProcessorControlDescriptions(i, type, nullptr, false);
    }
}
} // namespace klvn::engine

#include "engine/Group.h"

namespace klvn::engine
{
void Engine::postProcessorRefresh(std::int32_t slot) noexcept
{
    if (messageController)
        messageController->postToSerialThread(messaging::AudioSerialMessage::withInts(
            messaging::AudioToSerialKind::selectionRefresh, 1, slot));
}

void Engine::terminateVoicesForZone(Zone& zone) noexcept
{
    zone.terminateAllVoices();
}

void Engine::terminateVoicesForGroup(Group& group) noexcept
{
    for (auto& z : group.zones)
        if (z)
            z->terminateAllVoices();
}
} // namespace klvn::engine
