/*
 * Builds and tears down a group, takes in its zones, passes sample-rate changes on and keeps the
 * voice manager in step with the group's output settings. A zone receives its parent, engine and
 * rate before it enters the list, and the lists that follow the zones grow along with it. Edits of
 * the output record arrive as byte ranges, and the range touched decides whether the play mode is
 * handed over again or the part's channel answers are cleared. The engine is found through the
 * part and its patch, so a group outside that tree skips the steps that need one.
 */
#include "engine/Group.h"

#include <algorithm>
#include <iterator>

#include "engine/Engine.h"
#include "engine/Part.h"
#include "engine/Patch.h"
#include "engine/EngineVoices.h"

namespace klvn::engine
{
namespace
{
constexpr bool overlaps(int64_t position, int64_t size, int64_t first, int64_t last) noexcept
{
    return position <= last && position + size - 1 >= first;
}
} // namespace

Group::Group() : HasModulators<Group>(static_cast<const SampleRateSupport&>(*this))
{
    name = id.toString();
    for (std::size_t k = 0; k < followers.size(); ++k)
        followers[k].settings = &audioSourceStorage.followers[k];
    // The value pointers start on the group's own stored parameters, so a block can read through
    // them before any modulation has been bound.
    for (std::size_t k = 0; k < processorsPerGroup; ++k)
    {
        mixValue[k] = &processorStorage[k].mix;
        levelValue[k] = &processorStorage[k].outputLevel;
        for (std::size_t j = 0; j < dsp::processor::maxProcessorFloatParams; ++j)
            floatParamValue[k][j] = &processorStorage[k].floatParams[j];
    }
    for (std::size_t k = 0; k < egsPerGroup; ++k)
        egRetriggerValue[k] = &egRetriggerBase[k];
    for (std::size_t k = 0; k < modulatorsPerGroup; ++k)
        lfoRetriggerValue[k] = &lfoRetriggerBase[k];
}

Group::~Group()
{
    // The processors are built in place inside separate buffers, and freeing a buffer doesn't end
    // the object in it. They are ended here, while the buffers, which are members, still exist.
    for (auto*& p : processors)
    {
        dsp::processor::destroyProcessorInPlace(p);
        p = nullptr;
    }
    // The explicit loop fixes the order of deletion, which a vector's own destructor doesn't
    // promise.
    for (auto& zone : zones)
        zone.reset();
}

Engine* Group::getEngine() const noexcept
{
    if (!parentPart || !parentPart->parentPatch)
        return nullptr;
    return parentPart->parentPatch->parentEngine;
}

std::size_t Group::addZone(std::unique_ptr<Zone> zone)
{
    return addZone(std::move(zone), zones.size());
}

std::size_t Group::addZone(std::unique_ptr<Zone> zone, std::size_t index)
{
    zone->parentGroup = this;
    zone->engine = getEngine();
    zone->setSampleRate(sampleRate, sampleRateInv);
    // An index past the end appends: 9 in a group of 3 zones becomes 3.
    const auto at = std::min(index, zones.size());
    zones.insert(zones.begin() + static_cast<std::ptrdiff_t>(at), std::move(zone));
    // The note search's range index and the active-zone list keep room for every zone the
    // group has room for, so that neither grows while the zones render.
    reserveZones(zones.capacity());
    // The block code writes entries by index, so the list needs real size and not just room.
    // Existing entries stay, since growing `zones` moves the owning pointers and not the zones
    // themselves.
    if (activeZones.size() < zones.size())
        activeZones.resize(zones.size(), nullptr);
    return zones.size();
}

void Group::reserveZones(std::size_t count)
{
    zones.reserve(count);
    zoneRangeIndex.entries.reserve(count);
    activeZones.reserve(count);
}

void Group::onSampleRateChanged()
{
    // In an engine the whole post-load set-up runs again: the processors are rebuilt for the
    // new rate.
    applyModulatorRates();
    if (auto* e = getEngine())
        clearModRowsWithUnknownEndpoints(*e);
    for (auto& zone : zones)
        if (zone)
            zone->setSampleRate(sampleRate, sampleRateInv);
    // Twice the rate and half its reciprocal: 48000 gives 96000 and 1/96000.
    oversampledRate = 2.0 * sampleRate;
    oversampledRateInv = 0.5 * sampleRateInv;
}

bool Group::applyPlayModeToVoiceManager(Engine& engine)
{
    auto& vm = engine.playback->manager;
    const auto gid = polyphonyGroupId();
    const auto& o = outputInfo;
    vm.setPolyphonyGroupRepeatedKeyMode(gid, o.playMode == 3 ? 2 : 0);
    if (o.playMode == 1 || o.playMode == 2)
    {
        // The base of 2 gains 4, 8 or 16 for note priority 0, 1 or 2; another priority adds
        // nothing. Play mode 1 then takes off 1, which swaps the 2 for a 1: priority 2 gives 18 in
        // play mode 2 and 17 in play mode 1.
        std::int64_t features{2};
        switch (o.notePriority)
        {
        case 0:
            features = 6;
            break;
        case 1:
            features = 10;
            break;
        case 2:
            features = 18;
            break;
        default:
            break;
        }
        if (o.playMode == 1)
            features -= 1;
        vm.setPolyphonyGroupPlayMode(gid, 1, features);
        vm.ensurePolyphonyGroup(gid).monoPriority =
            o.notePriority == 2 ? 2 : (o.notePriority == 1 ? 1 : 0);
    }
    else
    {
        vm.setPolyphonyGroupPlayMode(gid, 0, 0);
        // A limit is held to 1..512, and a group without one gets 512, the number of voice slots.
        const std::int32_t limit =
            o.hasPolyLimit ? std::clamp<std::int32_t>(o.polyLimit, 1, 512) : 512;
        vm.setPolyphonyGroupVoiceLimit(gid, limit);
        // A lowered limit takes effect on voices already running: with 10 in use and a new limit
        // of 4, 6 are ended.
        if (const auto* info = vm.polyphonyGroupInfo(gid); info && info->used > limit)
            vm.endVoicesInGroup(gid, info->used - limit);
    }
    // The settings above have been handed over by now; without a part only the link to a parent is
    // left out.
    if (!parentPart)
        return false;
    return registerPolyphonyGroup(engine);
}

bool Group::registerPolyphonyGroup(Engine& engine)
{
    std::int64_t parent{-1};
    // The part's address serves as its id, just as the group's own address does for the group. -1
    // means no parent and is used when the part sets no limit.
    if (parentPart && parentPart->configuration.polyphonyLimit != 0)
        parent = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(parentPart.get()));
    return engine.playback->manager.setPolyphonyGroupParent(polyphonyGroupId(), parent);
}

void Group::resetPartGroupCache() noexcept
{
    if (parentPart)
        parentPart->clearChannelAnswers();
}

void Group::onOutputInfoChanged(Group& group, int64_t position, int64_t size) noexcept
{
    // Poly limit flag and count, glide rate mode, play mode and note priority decide how the
    // voice manager treats the group's notes; the MIDI channel feeds the part's channel cache.
    if (overlaps(position, size, 27, 31) || overlaps(position, size, 48, 51) ||
        overlaps(position, size, 56, 63))
    {
        ++group.voiceSettingRefreshes;
        // Edits arrive in audio halves: only a group the voice manager knows already (groups
        // register when they join a part in an engine) is updated here, so nothing allocates.
        if (auto* e = group.getEngine();
            e && e->playback->manager.polyphonyGroupInfo(group.polyphonyGroupId()))
            group.applyPlayModeToVoiceManager(*e);
    }
    else if (overlaps(position, size, 40, 41))
    {
        ++group.channelObjectRefreshes;
        group.resetPartGroupCache();
    }
}
const char* Group::routingPathName(int16_t path) noexcept
{
    static constexpr const char* names[]{"Ser 1 : Linear",
                                         "Ser 2 : > { 1 | 2 } > { 3 | 4 } >",
                                         "Ser 3 : > 1 > { 2 | 3 } > 4 >",
                                         "Par 1 : > { 1 | 2 | 3 |4 } >",
                                         "Par 2 : > { { 1>2 } | { 3 > 4 } } >",
                                         "Par 3 : > { 1 | 2 | 3 } > 4 >",
                                         "Bypass"};
    // The bound follows the length of the name list, and the texts are static, so the returned
    // pointer stays valid.
    return path >= 0 && path < static_cast<int16_t>(std::size(names)) ? names[path] : "ERROR";
}

} // namespace klvn::engine
