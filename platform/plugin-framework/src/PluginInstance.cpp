#include "framework/PluginInstance.h"

#include "framework/ScopedFlushDenormals.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace framework {

namespace {
constexpr float kNone = std::numeric_limits<float>::quiet_NaN();
}

PluginInstance::PluginInstance(const PluginRegistration& registration)
    : info(registration.info), events(EventQueue::kDefaultCapacity), pieceEvents(EventQueue::kDefaultCapacity) {
    if (!registration.create) throw std::invalid_argument("plug-in registration has no create function");
    if (info.outputChannels == 0) throw std::invalid_argument("plug-in declares no output channel");
    plugin = registration.create();
    if (!plugin) throw std::runtime_error("plug-in object could not be created");
    params = std::make_unique<ParamMap>(plugin->getParams());

    changes.reserve(kParamChangeCapacity);
    lateBase.assign(params->size(), kNone);
    lateMod.assign(params->size(), kNone);
    scratch.assign(std::size_t(info.outputChannels) * kMaxPieceFrames, 0.0f);
    pieceChannels.assign(info.outputChannels, nullptr);
    for (RestoreSlot& slot : restoreSlots) slot.values.assign(params->size(), std::nullopt);
}

PluginInstance::~PluginInstance() = default;

bool PluginInstance::activate(double sampleRate, uint32_t maxBlockSize) {
    if (!std::isfinite(sampleRate) || sampleRate <= 0.0 || sampleRate > kMaxSampleRate) return false;
    const uint32_t block = (maxBlockSize == 0 || maxBlockSize > kMaxPieceFrames) ? kMaxPieceFrames : maxBlockSize;
    std::lock_guard lock(pluginLock);
    if (!plugin->initialize(float(sampleRate), block)) return false;
    lastSampleRate = float(sampleRate);
    lastMaxBlock = block;
    initialized = true;
    active = true;
    return true;
}

void PluginInstance::deactivate() {
    std::lock_guard lock(pluginLock);
    active = false;
    applyPendingRestore();
}

void PluginInstance::startProcessing() {
    std::lock_guard lock(pluginLock);
    ScopedFlushDenormals ftz;
    plugin->reset();
    processing = true;
}

void PluginInstance::stopProcessing() {
    std::lock_guard lock(pluginLock);
    processing = false;
    ScopedFlushDenormals ftz;
    applyPendingRestore();
}

void PluginInstance::reset() {
    std::lock_guard lock(pluginLock);
    ScopedFlushDenormals ftz;
    plugin->reset();
}

void PluginInstance::addEvent(const Event& event) { events.push(event); }

void PluginInstance::addParamValue(uint32_t time, std::size_t index, double plain) {
    if (index >= params->size() || !std::isfinite(plain)) return;
    const ParamChange change{time, uint32_t(index), false, (*params)[index].clampPlain(plain)};
    if (changes.size() == changes.capacity()) {
        lateBase[index] = change.value;
        return;
    }
    auto pos = changes.end();
    while (pos != changes.begin() && (pos - 1)->time > time) --pos;
    changes.insert(pos, change);
}

void PluginInstance::addParamModulation(uint32_t time, std::size_t index, double offset) {
    if (index >= params->size() || !std::isfinite(offset)) return;
    const ParamChange change{time, uint32_t(index), true, float(offset)};
    if (changes.size() == changes.capacity()) {
        lateMod[index] = change.value;
        return;
    }
    auto pos = changes.end();
    while (pos != changes.begin() && (pos - 1)->time > time) --pos;
    changes.insert(pos, change);
}

void PluginInstance::applyParamChange(const ParamChange& change) {
    Param& param = (*params)[change.index];
    if (change.modulation) param.setModulation(change.value);
    else param.setBaseValue(change.value);
}

ProcessStatus PluginInstance::processBlock(float* const* outputs, uint32_t outputChannels, uint32_t frames) {
    if (outputs == nullptr) outputChannels = 0;
    std::lock_guard lock(pluginLock);
    ScopedFlushDenormals ftz;
    ProcessStatus status = ProcessStatus::Normal;

    const std::size_t changeCount = changes.size();
    std::size_t nextChange = 0;
    std::size_t nextEvent = 0;
    uint32_t pos = 0;
    while (pos < frames) {
        while (nextChange < changeCount && changes[nextChange].time <= pos) applyParamChange(changes[nextChange++]);

        uint32_t end = pos + std::min(frames - pos, lastMaxBlock);
        if (nextChange < changeCount && changes[nextChange].time < end) end = changes[nextChange].time;
        const uint32_t length = end - pos;

        // Events at or past the block's end belong to its last piece.
        std::size_t count = 0;
        while (nextEvent < events.size() && (events[nextEvent].time < end || end == frames)) {
            Event event = events[nextEvent++];
            event.time -= pos;
            pieceEvents[count++] = event;
        }

        for (uint32_t c = 0; c < info.outputChannels; ++c) {
            float* host = c < outputChannels ? outputs[c] : nullptr;
            pieceChannels[c] = host != nullptr ? host + pos : scratch.data() + std::size_t(c) * kMaxPieceFrames;
        }
        AudioBuffer buffer(pieceChannels.data(), info.outputChannels, length);
        if (plugin->process(buffer, EventList(pieceEvents.data(), count)) != ProcessStatus::Normal)
            status = ProcessStatus::Error;

        for (uint32_t c = info.outputChannels; c < outputChannels; ++c)
            if (outputs[c] != nullptr) std::memset(outputs[c] + pos, 0, sizeof(float) * length);
        pos = end;
    }

    // Changes at or past the end (and every change of an empty block) hold from the next block on.
    while (nextChange < changeCount) applyParamChange(changes[nextChange++]);
    changes.clear();
    for (std::size_t i = 0; i < params->size(); ++i) {
        if (!std::isnan(lateBase[i])) (*params)[i].setBaseValue(lateBase[i]);
        if (!std::isnan(lateMod[i])) (*params)[i].setModulation(lateMod[i]);
        lateBase[i] = lateMod[i] = kNone;
    }

    if (frames > 0) {
        events.clear();
    } else {
        // No piece to apply them in: they open the next block instead of being lost.
        for (std::size_t i = 0; i < events.size(); ++i) events[i].time = 0;
    }

    applyPendingRestore();
    return status;
}

std::string PluginInstance::saveState() {
    std::lock_guard main(mainLock);
    if (appliedSequence.load() != publishedSequence && lastPublished >= 0)
        return writeStateJson(*params, info.version, restoreSlots[std::size_t(lastPublished)].values);
    return writeStateJson(*params, info.version);
}

bool PluginInstance::loadState(std::string_view text, std::string* error) {
    ParamValues values;
    std::string message;
    if (!parseStateJson(text, *params, values, message)) {
        if (error != nullptr) *error = message;
        return false;
    }

    std::lock_guard main(mainLock);
    if (!processing.load()) {
        // A hand-over nobody picked up is older than this state.
        const int stale = pendingRestore.exchange(-1, std::memory_order_acq_rel);
        if (stale >= 0) restoreSlots[std::size_t(stale)].busy.store(false, std::memory_order_release);
        applyRestoreDirectly(values);
        return true;
    }

    // Let the plug-in prepare, here on the main thread, for the values it is about to receive.
    std::vector<float> after(params->size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        const Param& p = (*params)[i];
        if (!values[i]) {
            after[i] = p.value();
            continue;
        }
        // As value() will read once setBaseValue has taken the restored value.
        const float base = std::isfinite(*values[i]) ? p.clampPlain(*values[i]) : p.baseValue();
        after[i] = p.getKind() == ParamKind::Bool ? base : p.clampPlain(double(base) + double(p.modulation()));
    }
    plugin->prepareRestore(after);

    // Hand the values to the audio thread. Of the three slots at most one is pending and one
    // being applied, so a free one always exists.
    int index = -1;
    for (std::size_t i = 0; i < restoreSlots.size() && index < 0; ++i)
        if (!restoreSlots[i].busy.load(std::memory_order_acquire)) index = int(i);
    if (index < 0) {
        applyRestoreDirectly(values);
        return true;
    }
    RestoreSlot& slot = restoreSlots[std::size_t(index)];
    slot.busy.store(true, std::memory_order_relaxed);
    std::copy(values.begin(), values.end(), slot.values.begin());
    slot.sequence = ++publishedSequence;
    lastPublished = index;
    const int superseded = pendingRestore.exchange(index, std::memory_order_acq_rel);
    if (superseded >= 0) restoreSlots[std::size_t(superseded)].busy.store(false, std::memory_order_release);

    // Processing may have stopped meanwhile, leaving nobody to pick the values up.
    if (!processing.load()) {
        const int taken = pendingRestore.exchange(-1, std::memory_order_acq_rel);
        if (taken >= 0) {
            RestoreSlot& back = restoreSlots[std::size_t(taken)];
            applyRestoreDirectly(back.values);
            back.busy.store(false, std::memory_order_release);
        }
    }
    return true;
}

void PluginInstance::applyValues(const ParamValues& values) {
    for (std::size_t i = 0; i < values.size() && i < params->size(); ++i)
        if (values[i]) (*params)[i].setBaseValue(*values[i]);
}

void PluginInstance::reinitializeAfterRestore() {
    if (!initialized.load()) return;
    plugin->initialize(lastSampleRate, lastMaxBlock);
    ScopedFlushDenormals ftz;
    plugin->reset();
}

void PluginInstance::applyRestoreDirectly(const ParamValues& values) {
    std::lock_guard lock(pluginLock);
    applyValues(values);
    reinitializeAfterRestore();
    appliedSequence.store(publishedSequence);
}

void PluginInstance::applyPendingRestore() {
    const int index = pendingRestore.exchange(-1, std::memory_order_acq_rel);
    if (index < 0) return;
    RestoreSlot& slot = restoreSlots[std::size_t(index)];
    applyValues(slot.values);
    reinitializeAfterRestore();
    appliedSequence.store(slot.sequence);
    slot.busy.store(false, std::memory_order_release);
}

}  // namespace framework
