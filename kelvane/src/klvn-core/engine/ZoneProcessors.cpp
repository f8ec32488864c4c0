// The zone's four processor slots: retyping, descriptions, integer and keytrack changes, swaps
// and the routing rows that follow them. No processor is kept: whenever a type has to be asked
// for its defaults or descriptions, one is built in a buffer of its own and destroyed again.
#include "dsp/processor/Processor.h"
#include "engine/Engine.h"
#include "engine/ProcessorSlotBank.h"
#include "engine/Zone.h"
#include "messaging/MessageController.h"
#include "modulation/ModulationShared.h"
#include "utils/NameTable.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <string>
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

using slot_bank::validSlot;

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

// What the zone's slots do in the shared slot algorithms (engine/ProcessorSlotBank.h).
struct ZoneSlotRules
{
    using Table = voice::modulation::VoiceRoutingTable;
    using Bank = slot_bank::Bank<ZoneSlotRules>;
    static constexpr bool namesUnbuildable{true};
    static constexpr bool defaultsNeedRate{true};
    static bool isProcessorTarget(uint32_t gid) noexcept { return isProcessorTargetGroup(gid); }
    static void checkType(int32_t type) { refuseGroupOnlyType(type); }
    // Rows that scale a float parameter of the slot which does not allow it become additive.
    static void afterRetype(Table& table, int32_t slot, const proc::ProcessorControlDescription& d)
    {
        const auto mask = rowsThatMustAdd(table, slot, d);
        for (std::size_t r = 0; r < table.routes.size(); ++r)
            if (mask & (1u << r))
                table.routes[r].applicationMode = 0;
    }

    // The engine's rate once the zone is in one; before that the rate the zone was told.
    static double rateOf(const Zone& z) noexcept
    {
        return z.engine ? z.engine->sampleRate : z.sampleRate;
    }
    static double rateInvOf(const Zone& z) noexcept
    {
        return z.engine ? z.engine->sampleRateInv : z.sampleRateInv;
    }
    static Bank bankOf(Zone& z)
    {
        return {z.processorStorage,
                z.processorDescription.writable(),
                z.previousIsKeytracked,
                z.routingTable,
                z.engine,
                rateOf(z),
                rateInvOf(z)};
    }
    static Bank bankOf(const Zone& z, Zone::ProcessorSlotsEdit& edit)
    {
        return {edit.storage,
                edit.description.writable(),
                edit.previousIsKeytracked,
                edit.routingTable,
                z.engine,
                rateOf(z),
                rateInvOf(z),
                &edit.reservations};
    }
    // The edit starts as a copy of the zone's slots and rows, with nothing to install.
    static Zone::ProcessorSlotsEdit copyOf(const Zone& z)
    {
        Zone::ProcessorSlotsEdit edit;
        edit.storage = z.processorStorage;
        edit.description.writable() = z.processorDescription.all();
        edit.previousIsKeytracked = z.previousIsKeytracked;
        edit.routingTable = z.routingTable;
        return edit;
    }
};
} // namespace

proc::Processor* Zone::spawnTempProcessor(int32_t slot, int32_t type, proc::ProcessorBuffer& buffer,
                                          float* floats, int32_t* ints, bool initialise)
{
    if (!validSlot(slot))
        return nullptr;
    return slot_bank::spawnDescriber(ZoneSlotRules::bankOf(*this).at(slot), type, buffer, floats,
                                     ints, initialise);
}

void Zone::setupProcessorControlDescriptions(int32_t slot, int32_t type, proc::Processor* processor,
                                             bool clampParams)
{
    if (validSlot(slot))
        slot_bank::describeSlot(ZoneSlotRules::bankOf(*this).at(slot), type, processor,
                                clampParams);
}

const proc::ProcessorControlDescription& Zone::setProcessorType(int32_t slot, int32_t type)
{
    if (!validSlot(slot) || type < 0 || type >= proc::processorTypeCount)
        return processorDescription[validSlot(slot) ? static_cast<std::size_t>(slot) : 0];
    slot_bank::retype(ZoneSlotRules::bankOf(*this), slot, type);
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
    slot_bank::intChange(ZoneSlotRules::bankOf(*this), slot, intIndex, oldValue, moved);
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
        !slot_bank::keytrackRefresh(ZoneSlotRules::bankOf(*this), slot))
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
        slot_bank::swapOrCopy(ZoneSlotRules::bankOf(*this), from, to, copy);
}

Zone::ProcessorSlotsEdit Zone::prepareProcessorType(int32_t slot, int32_t type) const
{
    return slot_bank::prepareType<ZoneSlotRules>(*this, slot, type);
}

Zone::ProcessorSlotsEdit
Zone::prepareFullProcessorStorage(int32_t slot, const proc::ProcessorStorage& storage) const
{
    return slot_bank::prepareFullStorage<ZoneSlotRules>(*this, slot, storage);
}

Zone::ProcessorSlotsEdit Zone::prepareProcessorSwap(int32_t from, int32_t to, bool copy) const
{
    return slot_bank::prepareSwap<ZoneSlotRules>(*this, from, to, copy);
}

Zone::ProcessorSlotsEdit Zone::prepareProcessorMemberChange(int32_t slot,
                                                            const proc::ProcessorStorage& storage,
                                                            int32_t intIndex, int32_t oldValue,
                                                            bool keytrack) const
{
    return slot_bank::prepareMemberChange<ZoneSlotRules>(*this, slot, storage, intIndex, oldValue,
                                                         keytrack);
}

Zone::ProcessorSlotsEdit
Zone::prepareRestoredProcessors(std::span<const std::pair<int32_t, proc::ProcessorStorage>> slots,
                                const voice::modulation::VoiceRoutingTable* rows) const
{
    return slot_bank::prepareRestored<ZoneSlotRules>(*this, slots, rows);
}

void Zone::applyProcessorSlotsEdit(ProcessorSlotsEdit& edit) noexcept
{
    if (edit.slots == 0)
        return;
    adoptQueuedReservations(engine ? engine->memoryPool.get() : nullptr, edit.reservations);
    if (edit.landRamp && valueLag.active)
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
        if (valueLag.active &&
            pointsInside(valueLag.destination, &processorStorage[s], sizeof(processorStorage[s])))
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

namespace
{
template <typename T> void appendBits(std::string& key, const T& value)
{
    const auto bits = std::bit_cast<std::array<char, sizeof(T)>>(value);
    key.append(bits.data(), bits.size());
}

// What describing the four slots after a read depends on: the engine the describers are built
// in, its rate and every member of each slot's setting (floats by their bits). Empty for slots
// that describe nothing, so that such a zone is left as the plain rebuild leaves it.
std::string readSharingKey(const Zone& z, double rate, double rateInv)
{
    std::string key;
    bool described{false};
    for (const auto& s : z.processorStorage)
    {
        if (proc::getProcessorGroupOnly(s.type))
            return {}; // the rebuild retypes the slot and reports it
        described = described || s.type != 0;
    }
    if (!described)
        return {};
    key.reserve(24 + z.processorStorage.size() * sizeof(proc::ProcessorStorage));
    appendBits(key, reinterpret_cast<std::uintptr_t>(z.engine));
    appendBits(key, rate);
    appendBits(key, rateInv);
    for (const auto& s : z.processorStorage)
    {
        appendBits(key, s.pitchControl);
        appendBits(key, s.type);
        appendBits(key, s.mix);
        appendBits(key, s.outputLevel);
        for (const auto f : s.floatParams)
            appendBits(key, f);
        for (const bool d : s.deactivated)
            key.push_back(d ? '1' : '0');
        for (const auto i : s.intParams)
            appendBits(key, i);
        key.push_back(s.isActive ? '1' : '0');
        key.push_back(s.isKeytracked ? '1' : '0');
        key.push_back(s.isTemposynced ? '1' : '0');
        appendBits(key, s.streamingVersion);
        key.push_back(s.procTypeConsistent ? '1' : '0');
    }
    return key;
}
} // namespace

void Zone::rebuildProcessorDescriptionsAfterRead()
{
    // A zone read alike with one described before in the same read takes its set.
    auto* sharing = ProcessorDescriptions::ReadSharing::current();
    const auto key = sharing ? readSharingKey(*this, ZoneSlotRules::rateOf(*this),
                                              ZoneSlotRules::rateInvOf(*this))
                             : std::string{};
    if (!key.empty())
    {
        if (const auto* described = sharing->find(key))
        {
            processorDescription.share(*described);
            return;
        }
    }
    describeSlotsAfterRead();
    if (!key.empty())
        sharing->remember(key, processorDescription);
}

void Zone::describeSlotsAfterRead()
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
} // namespace klvn::engine
