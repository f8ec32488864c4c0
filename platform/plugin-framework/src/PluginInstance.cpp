#include "framework/PluginInstance.h"

#include "framework/FlushDenormals.h"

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
    : info_(registration.info), events_(EventQueue::kDefaultCapacity), pieceEvents_(EventQueue::kDefaultCapacity) {
    if (!registration.create) throw std::invalid_argument("plug-in registration has no create function");
    if (info_.outputChannels == 0) throw std::invalid_argument("plug-in declares no output channel");
    plugin_ = registration.create();
    if (!plugin_) throw std::runtime_error("plug-in object could not be created");
    params_ = std::make_unique<ParamMap>(plugin_->params());

    changes_.reserve(kParamChangeCapacity);
    lateBase_.assign(params_->size(), kNone);
    lateMod_.assign(params_->size(), kNone);
    scratch_.assign(std::size_t(info_.outputChannels) * kMaxPieceFrames, 0.0f);
    pieceChannels_.assign(info_.outputChannels, nullptr);
    for (RestoreSlot& slot : restoreSlots_) slot.values.assign(params_->size(), std::nullopt);
}

PluginInstance::~PluginInstance() = default;

bool PluginInstance::activate(double sampleRate, uint32_t maxBlockSize) {
    if (!std::isfinite(sampleRate) || sampleRate <= 0.0 || sampleRate > kMaxSampleRate) return false;
    const uint32_t block = (maxBlockSize == 0 || maxBlockSize > kMaxPieceFrames) ? kMaxPieceFrames : maxBlockSize;
    std::lock_guard lock(pluginLock_);
    if (!plugin_->initialize(float(sampleRate), block)) return false;
    sampleRate_ = float(sampleRate);
    maxBlock_ = block;
    initialized_ = true;
    active_ = true;
    return true;
}

void PluginInstance::deactivate() {
    std::lock_guard lock(pluginLock_);
    active_ = false;
    applyPendingRestore();
}

void PluginInstance::startProcessing() {
    std::lock_guard lock(pluginLock_);
    ScopedFlushDenormals ftz;
    plugin_->reset();
    processing_ = true;
}

void PluginInstance::stopProcessing() {
    std::lock_guard lock(pluginLock_);
    processing_ = false;
    ScopedFlushDenormals ftz;
    applyPendingRestore();
}

void PluginInstance::reset() {
    std::lock_guard lock(pluginLock_);
    ScopedFlushDenormals ftz;
    plugin_->reset();
}

void PluginInstance::addEvent(const Event& event) { events_.push(event); }

void PluginInstance::addParamValue(uint32_t time, std::size_t index, double plain) {
    if (index >= params_->size() || !std::isfinite(plain)) return;
    const ParamChange change{time, uint32_t(index), false, (*params_)[index].clampPlain(plain)};
    if (changes_.size() == changes_.capacity()) {
        lateBase_[index] = change.value;
        return;
    }
    auto pos = changes_.end();
    while (pos != changes_.begin() && (pos - 1)->time > time) --pos;
    changes_.insert(pos, change);
}

void PluginInstance::addParamModulation(uint32_t time, std::size_t index, double offset) {
    if (index >= params_->size() || !std::isfinite(offset)) return;
    const ParamChange change{time, uint32_t(index), true, float(offset)};
    if (changes_.size() == changes_.capacity()) {
        lateMod_[index] = change.value;
        return;
    }
    auto pos = changes_.end();
    while (pos != changes_.begin() && (pos - 1)->time > time) --pos;
    changes_.insert(pos, change);
}

void PluginInstance::applyParamChange(const ParamChange& change) {
    Param& param = (*params_)[change.index];
    if (change.modulation) param.setModulation(change.value);
    else param.setBaseValue(change.value);
}

ProcessStatus PluginInstance::processBlock(float* const* outputs, uint32_t outputChannels, uint32_t frames) {
    if (outputs == nullptr) outputChannels = 0;
    std::lock_guard lock(pluginLock_);
    ScopedFlushDenormals ftz;
    ProcessStatus status = ProcessStatus::Normal;

    const std::size_t changeCount = changes_.size();
    std::size_t nextChange = 0;
    std::size_t nextEvent = 0;
    uint32_t pos = 0;
    while (pos < frames) {
        while (nextChange < changeCount && changes_[nextChange].time <= pos) applyParamChange(changes_[nextChange++]);

        uint32_t end = pos + std::min(frames - pos, maxBlock_);
        if (nextChange < changeCount && changes_[nextChange].time < end) end = changes_[nextChange].time;
        const uint32_t length = end - pos;

        // Events at or past the block's end belong to its last piece.
        std::size_t count = 0;
        while (nextEvent < events_.size() && (events_[nextEvent].time < end || end == frames)) {
            Event event = events_[nextEvent++];
            event.time -= pos;
            pieceEvents_[count++] = event;
        }

        for (uint32_t c = 0; c < info_.outputChannels; ++c) {
            float* host = c < outputChannels ? outputs[c] : nullptr;
            pieceChannels_[c] = host != nullptr ? host + pos : scratch_.data() + std::size_t(c) * kMaxPieceFrames;
        }
        AudioBuffer buffer(pieceChannels_.data(), info_.outputChannels, length);
        if (plugin_->process(buffer, EventList(pieceEvents_.data(), count)) != ProcessStatus::Normal)
            status = ProcessStatus::Error;

        for (uint32_t c = info_.outputChannels; c < outputChannels; ++c)
            if (outputs[c] != nullptr) std::memset(outputs[c] + pos, 0, sizeof(float) * length);
        pos = end;
    }

    // Changes at or past the end (and every change of an empty block) hold from the next block on.
    while (nextChange < changeCount) applyParamChange(changes_[nextChange++]);
    changes_.clear();
    for (std::size_t i = 0; i < params_->size(); ++i) {
        if (!std::isnan(lateBase_[i])) (*params_)[i].setBaseValue(lateBase_[i]);
        if (!std::isnan(lateMod_[i])) (*params_)[i].setModulation(lateMod_[i]);
        lateBase_[i] = lateMod_[i] = kNone;
    }

    if (frames > 0) {
        events_.clear();
    } else {
        // No piece to apply them in: they open the next block instead of being lost.
        for (std::size_t i = 0; i < events_.size(); ++i) events_[i].time = 0;
    }

    applyPendingRestore();
    return status;
}

std::string PluginInstance::saveState() {
    std::lock_guard main(mainLock_);
    if (appliedSequence_.load() != publishedSequence_ && lastPublished_ >= 0)
        return writeStateJson(*params_, info_.version, restoreSlots_[std::size_t(lastPublished_)].values);
    return writeStateJson(*params_, info_.version);
}

bool PluginInstance::loadState(std::string_view text, std::string* error) {
    ParamValues values;
    std::string message;
    if (!parseStateJson(text, *params_, values, message)) {
        if (error != nullptr) *error = message;
        return false;
    }

    std::lock_guard main(mainLock_);
    if (!processing_.load()) {
        // A hand-over nobody picked up is older than this state.
        const int stale = pendingRestore_.exchange(-1, std::memory_order_acq_rel);
        if (stale >= 0) restoreSlots_[std::size_t(stale)].busy.store(false, std::memory_order_release);
        applyRestoreDirectly(values);
        return true;
    }

    // Let the plug-in prepare, here on the main thread, for the values it is about to receive.
    std::vector<float> after(params_->size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        const Param& p = (*params_)[i];
        if (!values[i]) {
            after[i] = p.value();
            continue;
        }
        // As value() will read once setBaseValue has taken the restored value.
        const float base = std::isfinite(*values[i]) ? p.clampPlain(*values[i]) : p.baseValue();
        after[i] = p.kind() == ParamKind::Bool ? base : p.clampPlain(double(base) + double(p.modulation()));
    }
    plugin_->prepareRestore(after);

    // Hand the values to the audio thread. Of the three slots at most one is pending and one
    // being applied, so a free one always exists.
    int index = -1;
    for (std::size_t i = 0; i < restoreSlots_.size() && index < 0; ++i)
        if (!restoreSlots_[i].busy.load(std::memory_order_acquire)) index = int(i);
    if (index < 0) {
        applyRestoreDirectly(values);
        return true;
    }
    RestoreSlot& slot = restoreSlots_[std::size_t(index)];
    slot.busy.store(true, std::memory_order_relaxed);
    std::copy(values.begin(), values.end(), slot.values.begin());
    slot.sequence = ++publishedSequence_;
    lastPublished_ = index;
    const int superseded = pendingRestore_.exchange(index, std::memory_order_acq_rel);
    if (superseded >= 0) restoreSlots_[std::size_t(superseded)].busy.store(false, std::memory_order_release);

    // Processing may have stopped meanwhile, leaving nobody to pick the values up.
    if (!processing_.load()) {
        const int taken = pendingRestore_.exchange(-1, std::memory_order_acq_rel);
        if (taken >= 0) {
            RestoreSlot& back = restoreSlots_[std::size_t(taken)];
            applyRestoreDirectly(back.values);
            back.busy.store(false, std::memory_order_release);
        }
    }
    return true;
}

void PluginInstance::applyValues(const ParamValues& values) {
    for (std::size_t i = 0; i < values.size() && i < params_->size(); ++i)
        if (values[i]) (*params_)[i].setBaseValue(*values[i]);
}

void PluginInstance::reinitializeAfterRestore() {
    if (!initialized_.load()) return;
    plugin_->initialize(sampleRate_, maxBlock_);
    ScopedFlushDenormals ftz;
    plugin_->reset();
}

void PluginInstance::applyRestoreDirectly(const ParamValues& values) {
    std::lock_guard lock(pluginLock_);
    applyValues(values);
    reinitializeAfterRestore();
    appliedSequence_.store(publishedSequence_);
}

void PluginInstance::applyPendingRestore() {
    const int index = pendingRestore_.exchange(-1, std::memory_order_acq_rel);
    if (index < 0) return;
    RestoreSlot& slot = restoreSlots_[std::size_t(index)];
    applyValues(slot.values);
    reinitializeAfterRestore();
    appliedSequence_.store(slot.sequence);
    slot.busy.store(false, std::memory_order_release);
}

}  // namespace framework
