#include "framework/PluginInstance.h"

#include "framework/ScopedFlushDenormals.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace framework
{

namespace
{
constexpr float kNone = std::numeric_limits<float>::quiet_NaN();
}

PluginInstance::PluginInstance(const PluginRegistration& registration)
    : info(registration.info), events(EventQueue::kDefaultCapacity),
      pieceEvents(EventQueue::kDefaultCapacity)
{
    if (!registration.create)
        throw std::invalid_argument("plug-in registration has no create function");
    if (info.outputChannels == 0)
        throw std::invalid_argument("plug-in declares no output channel");
    plugin = registration.create();
    if (!plugin)
        throw std::runtime_error("plug-in object could not be created");
    params = std::make_unique<ParamMap>(plugin->getParams());

    changes.reserve(kParamChangeCapacity);
    lateBase.assign(params->size(), kNone);
    lateMod.assign(params->size(), kNone);
    scratch.assign(std::size_t(info.outputChannels) * kMaxPieceFrames, 0.0f);
    pieceChannels.assign(info.outputChannels, nullptr);
    for (RestoreSlot& slot : restoreSlots)
        slot.values.assign(params->size(), std::nullopt);
    publishedValues.assign(params->size(), std::nullopt);
}

PluginInstance::~PluginInstance() = default;

bool PluginInstance::activate(double sampleRate, uint32_t maxBlockSize)
{
    if (!std::isfinite(sampleRate) || sampleRate <= 0.0 || sampleRate > kMaxSampleRate)
        return false;
    const uint32_t block =
        (maxBlockSize == 0 || maxBlockSize > kMaxPieceFrames) ? kMaxPieceFrames : maxBlockSize;
    std::lock_guard lock(pluginLock);
    if (!plugin->initialize(float(sampleRate), block))
        return false;
    lastSampleRate = float(sampleRate);
    lastMaxBlock = block;
    initialized = true;
    active = true;
    return true;
}

void PluginInstance::deactivate()
{
    std::lock_guard lock(pluginLock);
    active = false;
    applyPendingRestore();
}

void PluginInstance::startProcessing()
{
    processing = true;
    reset();
}

void PluginInstance::stopProcessing()
{
    processing = false;
    // Only the main thread can hold the lock now, in a restore or a deactivation, and both
    // apply whatever is pending themselves.
    std::unique_lock lock(pluginLock, std::try_to_lock);
    if (lock.owns_lock())
        applyPendingRestore();
}

void PluginInstance::reset()
{
    std::unique_lock lock(pluginLock, std::try_to_lock);
    if (!lock.owns_lock())
    {
        resetPending = true;
        return;
    }
    resetPending = false;
    ScopedFlushDenormals ftz;
    plugin->reset();
}

void PluginInstance::addEvent(const Event& event)
{
    events.push(event);
}

void PluginInstance::addParamValue(uint32_t time, std::size_t index, double plain)
{
    if (index >= params->size() || !std::isfinite(plain))
        return;
    const ParamChange change{time, uint32_t(index), false, (*params)[index].clampPlain(plain)};
    if (changes.size() == changes.capacity())
    {
        lateBase[index] = change.value;
        return;
    }
    auto pos = changes.end();
    while (pos != changes.begin() && (pos - 1)->time > time)
        --pos;
    changes.insert(pos, change);
}

void PluginInstance::addParamModulation(uint32_t time, std::size_t index, double offset)
{
    if (index >= params->size() || !std::isfinite(offset))
        return;
    const ParamChange change{time, uint32_t(index), true, float(offset)};
    if (changes.size() == changes.capacity())
    {
        lateMod[index] = change.value;
        return;
    }
    auto pos = changes.end();
    while (pos != changes.begin() && (pos - 1)->time > time)
        --pos;
    changes.insert(pos, change);
}

void PluginInstance::applyParamChange(const ParamChange& change)
{
    Param& param = (*params)[change.index];
    if (change.modulation)
        param.setModulation(change.value);
    else
        param.setBaseValue(change.value);
}

ProcessStatus PluginInstance::processBlock(float* const* outputs, uint32_t outputChannels,
                                           uint32_t frames)
{
    if (outputs == nullptr)
        outputChannels = 0;
    std::unique_lock lock(pluginLock, std::try_to_lock);
    if (!lock.owns_lock())
    {
        // Another thread is inside the plug-in (a state restore on the main thread): silence
        // now, and what the host sent with this block opens the next one.
        for (uint32_t c = 0; c < outputChannels; ++c)
            if (outputs[c] != nullptr)
                std::memset(outputs[c], 0, sizeof(float) * frames);
        keepInputForNextBlock();
        return ProcessStatus::Normal;
    }
    ScopedFlushDenormals ftz;
    if (resetPending.exchange(false))
        plugin->reset();
    ProcessStatus status = ProcessStatus::Normal;

    const std::size_t changeCount = changes.size();
    std::size_t nextChange = 0;
    std::size_t nextEvent = 0;
    uint32_t pos = 0;
    while (pos < frames)
    {
        while (nextChange < changeCount && changes[nextChange].time <= pos)
            applyParamChange(changes[nextChange++]);

        uint32_t end = pos + std::min(frames - pos, lastMaxBlock);
        if (nextChange < changeCount && changes[nextChange].time < end)
            end = changes[nextChange].time;
        const uint32_t length = end - pos;

        // Events at or past the block's end belong to its last piece.
        std::size_t count = 0;
        while (nextEvent < events.size() && (events[nextEvent].time < end || end == frames))
        {
            Event event = events[nextEvent++];
            event.time -= pos;
            pieceEvents[count++] = event;
        }

        for (uint32_t c = 0; c < info.outputChannels; ++c)
        {
            float* host = c < outputChannels ? outputs[c] : nullptr;
            pieceChannels[c] =
                host != nullptr ? host + pos : scratch.data() + std::size_t(c) * kMaxPieceFrames;
        }
        AudioBuffer buffer(pieceChannels.data(), info.outputChannels, length);
        if (plugin->process(buffer, EventList(pieceEvents.data(), count)) != ProcessStatus::Normal)
            status = ProcessStatus::Error;

        for (uint32_t c = info.outputChannels; c < outputChannels; ++c)
            if (outputs[c] != nullptr)
                std::memset(outputs[c] + pos, 0, sizeof(float) * length);
        pos = end;
    }

    // Changes at or past the end (and every change of an empty block) hold from the next block on.
    while (nextChange < changeCount)
        applyParamChange(changes[nextChange++]);
    changes.clear();
    for (std::size_t i = 0; i < params->size(); ++i)
    {
        if (!std::isnan(lateBase[i]))
            (*params)[i].setBaseValue(lateBase[i]);
        if (!std::isnan(lateMod[i]))
            (*params)[i].setModulation(lateMod[i]);
        lateBase[i] = lateMod[i] = kNone;
    }

    if (frames > 0)
    {
        events.clear();
    }
    else
    {
        // No piece to apply them in: they open the next block instead of being lost.
        for (std::size_t i = 0; i < events.size(); ++i)
            events[i].time = 0;
    }

    applyPendingRestore();
    return status;
}

void PluginInstance::keepInputForNextBlock()
{
    // Both stay in time order; what the next block adds goes after them.
    for (std::size_t i = 0; i < events.size(); ++i)
        events[i].time = 0;
    for (ParamChange& change : changes)
        change.time = 0;
}

std::string PluginInstance::saveState()
{
    std::lock_guard main(mainLock);
    if (appliedSequence.load() != publishedSequence)
        return writeStateJson(*params, info.version, publishedValues);
    return writeStateJson(*params, info.version);
}

bool PluginInstance::acceptsState(std::string_view text) const
{
    ParamValues values;
    std::string message;
    return parseStateJson(text, *params, values, message);
}

bool PluginInstance::loadState(std::string_view text, std::string* error)
{
    ParamValues values;
    std::string message;
    if (!parseStateJson(text, *params, values, message))
    {
        if (error != nullptr)
            *error = message;
        return false;
    }

    std::lock_guard main(mainLock);
    if (initialized.load())
    {
        // Let the plug-in prepare, here on the main thread, for the values it is about to get.
        std::vector<float> after(params->size());
        for (std::size_t i = 0; i < after.size(); ++i)
        {
            const Param& p = (*params)[i];
            if (!values[i])
            {
                after[i] = p.value();
                continue;
            }
            // As value() will read once setBaseValue has taken the restored value.
            const float base = std::isfinite(*values[i]) ? p.clampPlain(*values[i]) : p.baseValue();
            after[i] = p.getKind() == ParamKind::Bool
                           ? base
                           : p.clampPlain(double(base) + double(p.modulation()));
        }
        plugin->prepareRestore(after);
    }

    // Handed over first, so that a process call starting from now on applies it at its end.
    publishRestore(values);
    if (!processing.load())
    {
        // Nobody processes: apply it here. Processing that starts meanwhile renders silence
        // until this is done, and finds nothing left to apply.
        std::lock_guard lock(pluginLock);
        applyPendingRestore();
    }
    return true;
}

void PluginInstance::publishRestore(const ParamValues& values)
{
    RestoreSlot& slot = restoreSlots[std::size_t(restoreBack)];
    std::copy(values.begin(), values.end(), slot.values.begin());
    std::copy(values.begin(), values.end(), publishedValues.begin());
    slot.sequence = ++publishedSequence;
    // Sequentially consistent with the processing flag: either the audio thread sees this
    // restore, or loadState sees that processing has stopped.
    restoreBack = restoreShared.exchange(restoreBack | kFreshRestore) & ~kFreshRestore;
}

void PluginInstance::applyPendingRestore()
{
    if ((restoreShared.load() & kFreshRestore) == 0)
        return;
    restoreFront = restoreShared.exchange(restoreFront) & ~kFreshRestore;
    const RestoreSlot& slot = restoreSlots[std::size_t(restoreFront)];
    for (std::size_t i = 0; i < slot.values.size(); ++i)
        if (slot.values[i])
            (*params)[i].setBaseValue(*slot.values[i]);
    if (initialized.load())
    {
        plugin->reinitialize(lastSampleRate, lastMaxBlock);
        ScopedFlushDenormals ftz;
        plugin->reset();
        resetPending = false;
    }
    appliedSequence.store(slot.sequence);
}

} // namespace framework
