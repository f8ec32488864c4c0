// The zone's four processor slots: retyping, descriptions, integer and keytrack changes, swaps
// and the routing rows that follow them. No processor is kept: whenever a type has to be asked
// for its defaults or descriptions, one is built in a stack buffer and destroyed again.
#include "dsp/processor/Processor.h"
#include "engine/Engine.h"
#include "engine/ProcessorSlotSupport.h"
#include "engine/ZoneProcessorEdits.h"
#include "engine/Zone.h"
#include "messaging/MessageController.h"
#include "modulation/ModulationShared.h"
#include "utils/NameTable.h"

#include <algorithm>
#include <functional>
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

// The four slots and the routing rows that slot edits work on: a zone's own members, or the
// copies inside a prepared edit. Every slot algorithm runs on a bank, so a prepared edit ends
// exactly where the same edit made in place would.
struct SlotBank
{
    std::array<proc::ProcessorStorage, Zone::processorsPerZone>& storage;
    std::array<proc::ProcessorControlDescription, Zone::processorsPerZone>& desc;
    std::array<int32_t, Zone::processorsPerZone>& previousIsKeytracked;
    voice::modulation::VoiceRoutingTable& table;
    Engine* engine;
    double rate;
    double rateInv;
    // Where a prepared edit collects the blocks its retypes reserve; null for the zone's own
    // slots, whose owner may use the pool itself (the reservations are in the pool already).
    std::vector<MemoryPool::BlockChain>* reservations{nullptr};

    SlotRef at(int32_t slot) const
    {
        const auto s = static_cast<std::size_t>(slot);
        return slotRefWith(engine, rate, rateInv, storage[s], desc[s], previousIsKeytracked[s]);
    }
};

SlotBank bankOf(Zone& z)
{
    return {z.processorStorage,
            z.processorDescription.writable(),
            z.previousIsKeytracked,
            z.routingTable,
            z.engine,
            z.sampleRate,
            z.sampleRateInv};
}

SlotBank bankOf(const Zone& z, Zone::ProcessorSlotsEdit& edit)
{
    return {edit.storage,
            edit.description.writable(),
            edit.previousIsKeytracked,
            edit.routingTable,
            z.engine,
            z.sampleRate,
            z.sampleRateInv,
            &edit.reservations};
}

// The edit starts as a copy of the zone's slots and rows, with nothing to install.
Zone::ProcessorSlotsEdit copyOfSlots(const Zone& z)
{
    Zone::ProcessorSlotsEdit edit;
    edit.storage = z.processorStorage;
    edit.description.writable() = z.processorDescription.all();
    edit.previousIsKeytracked = z.previousIsKeytracked;
    edit.routingTable = z.routingTable;
    return edit;
}

void retypeInBank(const SlotBank& bank, int32_t slot, int32_t type)
{
    refuseGroupOnlyType(type);
    auto reserved = retypeSlot(bank.at(slot), type);
    if (bank.reservations)
        for (auto& chain : reserved)
            bank.reservations->push_back(std::move(chain));
    const auto mask = rowsThatMustAdd(bank.table, slot, bank.desc[static_cast<std::size_t>(slot)]);
    for (std::size_t r = 0; r < bank.table.routes.size(); ++r)
        if (mask & (1u << r))
            bank.table.routes[r].applicationMode = 0;
}

// The integer-change rebuild; `changed` tells whether an integer value really moved (the
// caller then lands a running value ramp first). False when the type's integers reshape
// nothing.
bool intChangeInBank(const SlotBank& bank, int32_t slot, int32_t intIndex, int32_t oldValue,
                     bool& changed)
{
    const auto s = static_cast<std::size_t>(slot);
    changed = false;
    if (!bank.desc[s].hasDependentParameters)
        return false;
    auto& storage = bank.storage[s];
    changed = intIndex >= 0 && intIndex < proc::maxProcessorIntParams &&
              oldValue != storage.intParams[static_cast<std::size_t>(intIndex)];
    proc::ProcessorBuffer buffer;
    auto floats = storage.floatParams;
    auto ints = storage.intParams;
    proc::Processor* p{nullptr};
    if (storage.type != 0)
        p = spawnInSlot(bank.at(slot), storage.type, buffer, floats.data(), ints.data(), false);
    if (changed && p)
    {
        p->onIntParamChanged(intIndex, oldValue, floats.data());
        storage.floatParams = floats;
    }
    setupInSlot(bank.at(slot), storage.type, p, true);
    proc::destroyProcessorInPlace(p);
    return true;
}

bool keytrackRefreshInBank(const SlotBank& bank, int32_t slot)
{
    const auto s = static_cast<std::size_t>(slot);
    const auto& storage = bank.storage[s];
    auto& previous = bank.previousIsKeytracked[s];
    if (!bank.desc[s].supportsKeytrack ||
        (previous >= 0 && previous == static_cast<int32_t>(storage.isKeytracked)))
        return false;
    previous = storage.isKeytracked ? 1 : 0;
    setupInSlot(bank.at(slot), storage.type, nullptr, true);
    return true;
}

void swapOrCopyInBank(const SlotBank& bank, int32_t from, int32_t to, bool copy)
{
    const auto f = static_cast<std::size_t>(from);
    const auto t = static_cast<std::size_t>(to);
    // Both slots as they were: each retype below changes its slot's storage.
    const auto fromStorage = bank.storage[f];
    const auto toStorage = bank.storage[t];
    bool changed{false};
    if (copy)
    {
        retypeInBank(bank, to, fromStorage.type);
        bank.storage[t] = fromStorage;
    }
    else
    {
        retypeInBank(bank, from, toStorage.type);
        retypeInBank(bank, to, fromStorage.type);
        bank.storage[f] = toStorage;
        bank.storage[t] = fromStorage;
        swapProcessorSlotsInRows(bank.table.routes, from, to, isProcessorTargetGroup);
        keytrackRefreshInBank(bank, from);
        intChangeInBank(bank, from, -1, 0, changed);
    }
    keytrackRefreshInBank(bank, to);
    intChangeInBank(bank, to, -1, 0, changed);
}
} // namespace

proc::Processor* Zone::spawnTempProcessor(int32_t slot, int32_t type, proc::ProcessorBuffer& buffer,
                                          float* floats, int32_t* ints, bool initialise)
{
    if (!validSlot(slot))
        return nullptr;
    return spawnInSlot(bankOf(*this).at(slot), type, buffer, floats, ints, initialise);
}

void Zone::setupProcessorControlDescriptions(int32_t slot, int32_t type, proc::Processor* processor,
                                             bool clampParams)
{
    if (validSlot(slot))
        setupInSlot(bankOf(*this).at(slot), type, processor, clampParams);
}

const proc::ProcessorControlDescription& Zone::setProcessorType(int32_t slot, int32_t type)
{
    if (!validSlot(slot) || type < 0 || type >= proc::processorTypeCount)
        return processorDescription[validSlot(slot) ? static_cast<std::size_t>(slot) : 0];
    retypeInBank(bankOf(*this), slot, type);
    return processorDescription[static_cast<std::size_t>(slot)];
}

bool Zone::onProcessorIntParamChanged(int32_t slot, bool postRefresh, int32_t intIndex,
                                      int32_t oldValue)
{
    if (!validSlot(slot) ||
        !processorDescription[static_cast<std::size_t>(slot)].hasDependentParameters)
        return false;
    const auto s = static_cast<std::size_t>(slot);
    const bool changed =
        intIndex >= 0 && intIndex < proc::maxProcessorIntParams &&
        oldValue != processorStorage[s].intParams[static_cast<std::size_t>(intIndex)];
    if (changed && valueLag.active)
        onAllVoicesEnded(); // lands the running ramp on its target and stops it
    bool moved{false};
    intChangeInBank(bankOf(*this), slot, intIndex, oldValue, moved);
    if (postRefresh && engine)
        engine->postProcessorRefresh(slot);
    return true;
}

bool Zone::refreshDescriptionIfKeytrackChanged(int32_t slot, bool postRefresh)
{
    // A slot without keytrack has nothing to rebuild (asked first: the zone may hold no
    // descriptions yet).
    if (!validSlot(slot) ||
        !processorDescription[static_cast<std::size_t>(slot)].supportsKeytrack ||
        !keytrackRefreshInBank(bankOf(*this), slot))
        return false;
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
    if (validSlot(from) && validSlot(to))
        swapOrCopyInBank(bankOf(*this), from, to, copy);
}

Zone::ProcessorSlotsEdit Zone::prepareProcessorType(int32_t slot, int32_t type) const
{
    if (!validSlot(slot) || type < 0 || type >= proc::processorTypeCount)
        return {};
    auto edit = copyOfSlots(*this);
    retypeInBank(bankOf(*this, edit), slot, type);
    edit.slots = 1u << slot;
    edit.rows = true;
    return edit;
}

Zone::ProcessorSlotsEdit
Zone::prepareFullProcessorStorage(int32_t slot, const proc::ProcessorStorage& storage) const
{
    if (!validSlot(slot))
        return {};
    auto edit = copyOfSlots(*this);
    const auto bank = bankOf(*this, edit);
    const auto s = static_cast<std::size_t>(slot);
    if (edit.storage[s].type != storage.type && storage.type >= 0 &&
        storage.type < proc::processorTypeCount)
        retypeInBank(bank, slot, storage.type);
    edit.storage[s] = storage;
    bool changed{false};
    intChangeInBank(bank, slot, -1, 0, changed);
    edit.slots = 1u << slot;
    edit.rows = true;
    return edit;
}

Zone::ProcessorSlotsEdit Zone::prepareProcessorSwap(int32_t from, int32_t to, bool copy) const
{
    if (!validSlot(from) || !validSlot(to))
        return {};
    auto edit = copyOfSlots(*this);
    swapOrCopyInBank(bankOf(*this, edit), from, to, copy);
    edit.slots = (1u << from) | (1u << to);
    edit.rows = true;
    return edit;
}

Zone::ProcessorSlotsEdit Zone::prepareProcessorMemberChange(int32_t slot,
                                                            const proc::ProcessorStorage& storage,
                                                            int32_t intIndex, int32_t oldValue,
                                                            bool keytrack) const
{
    if (!validSlot(slot))
        return {};
    auto edit = copyOfSlots(*this);
    const auto bank = bankOf(*this, edit);
    edit.storage[static_cast<std::size_t>(slot)] = storage;
    const bool rebuilt = keytrack
                             ? keytrackRefreshInBank(bank, slot)
                             : intChangeInBank(bank, slot, intIndex, oldValue, edit.landValueLag);
    if (!rebuilt)
        return {};
    edit.slots = 1u << slot;
    return edit;
}

Zone::ProcessorSlotsEdit
Zone::prepareRestoredProcessors(std::span<const std::pair<int32_t, proc::ProcessorStorage>> slots,
                                const voice::modulation::VoiceRoutingTable* rows) const
{
    auto edit = copyOfSlots(*this);
    const auto bank = bankOf(*this, edit);
    for (const auto& [slot, storage] : slots)
    {
        if (!validSlot(slot))
            continue;
        const auto s = static_cast<std::size_t>(slot);
        if (storage.type >= 0 && storage.type < proc::processorTypeCount)
            retypeInBank(bank, slot, storage.type);
        edit.storage[s] = storage;
        setupInSlot(bank.at(slot), storage.type, nullptr, false);
        edit.slots |= 1u << slot;
    }
    edit.rows = true;
    if (rows)
    {
        edit.routingTable = *rows;
        edit.wholeRows = true;
    }
    return edit;
}

void Zone::applyProcessorSlotsEdit(ProcessorSlotsEdit& edit) noexcept
{
    if (edit.slots == 0)
        return;
    adoptQueuedReservations(engine ? engine->memoryPool.get() : nullptr, edit.reservations);
    if (edit.landValueLag && valueLag.active)
        onAllVoicesEnded();
    // A zone that holds no descriptions reads "None" in every slot, and so do the edit's copies
    // of the slots it does not name (any install since would have left the zone holding some);
    // a shared set is never written, so it is still the one the edit copied. Either way the
    // zone takes the edit's four whole, and its own slots are not written in place.
    const bool adopt = !processorDescription.held() || processorDescription.shared();
    if (adopt)
        processorDescription.swap(edit.description);
    for (std::size_t s = 0; s < processorStorage.size(); ++s)
    {
        if (!(edit.slots & (1u << s)))
            continue;
        // A ramp into the replaced record would go on writing over the new one.
        const auto* begin = reinterpret_cast<const unsigned char*>(&processorStorage[s]);
        const auto* at = reinterpret_cast<const unsigned char*>(valueLag.destination);
        if (valueLag.active && std::less_equal<>{}(begin, at) &&
            std::less<>{}(at, begin + sizeof(processorStorage[s])))
        {
            valueLag.active = false;
            valueLag.destination = nullptr;
        }
        processorStorage[s] = edit.storage[s];
        previousIsKeytracked[s] = edit.previousIsKeytracked[s];
        if (!adopt)
            processorDescription.swapSlot(s, edit.description);
    }
    if (!edit.rows)
        return;
    for (std::size_t r = 0; r < routingTable.routes.size(); ++r)
    {
        auto& live = routingTable.routes[r];
        auto& made = edit.routingTable.routes[r];
        if (edit.wholeRows)
        {
            // Rows kept in zones carry no editor payload, so this assignment allocates nothing.
            std::swap(live, made);
            continue;
        }
        live.applicationMode = made.applicationMode;
        if (live.target && made.target)
            live.target->index = made.target->index;
    }
    if (edit.wholeRows)
        onRoutingChanged();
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
        // An empty slot reads "None" already while the zone holds no descriptions.
        if (type != 0 || processorDescription.held())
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

void ZoneProcessorEdits::add(Engine& engine, const AddressSet& targets,
                             const std::function<Zone::ProcessorSlotsEdit(const Zone&)>& prepare)
{
    // An edit replaces whole slots and rows when it is installed: it must start from the zone
    // with every earlier edit in it, not from the zone as it was before those still queued.
    if (engine.messageController)
        engine.messageController->settleQueuedAudioHalves();
    for (const auto& a : targets)
        if (const auto* zone = engine.zoneAt(a.part, a.group, a.zone))
            edits.emplace_back(a, prepare(*zone));
}

void ZoneProcessorEdits::install(Engine& engine) noexcept
{
    for (auto& [a, edit] : edits)
        if (auto* zone = engine.zoneAt(a.part, a.group, a.zone))
            zone->applyProcessorSlotsEdit(edit);
    for (const auto slot : refreshSlots)
        if (slot >= 0)
            engine.postProcessorRefresh(slot);
}

void scheduleZoneProcessorEdits(Engine& engine, std::shared_ptr<ZoneProcessorEdits> edits,
                                std::function<void(Engine&)> reply)
{
    auto* target = &engine;
    engine.messageController->postAudioAndReplyCallbacks(
        [edits](Engine& e) { edits->install(e); },
        [edits, target, reply = std::move(reply)](const Engine&)
        {
            edits->edits.clear(); // the replaced descriptions go here, not on the audio thread
            if (reply)
                reply(*target);
        });
}
} // namespace klvn::engine
