/*
 * What the message controller asks of the engine that owns it.
 *
 * The controller sits below the engine: it knows the engine only as this interface and as the
 * opaque `klvn::engine::Engine &` it hands to callback halves, so that the transport never
 * depends on the engine's tree or on the services built over it.
 *
 * Threads: every operation runs on the serialization thread with the engine mutex held (the
 * mutex the engine hands to the controller), except `ownerMutex`, `ownerAudioPauseCount` and
 * `owningEngine`, which any thread may call.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string_view>

namespace klvn::engine
{
class Engine;
}

namespace klvn::messaging
{
class ControllerOwner
{
  public:
    /// The engine whose callback halves the controller runs.
    virtual engine::Engine& owningEngine() noexcept = 0;
    /// Non-recursive; see the controller's lock order.
    virtual std::mutex& ownerMutex() noexcept = 0;
    /// While above 0 the engine renders silence; raised and lowered by the pause halves.
    virtual std::atomic<std::int32_t>& ownerAudioPauseCount() noexcept = 0;

    /// Decodes, validates and runs one client message; never throws.
    virtual void carryOutClientMessage(std::string_view encoded) noexcept = 0;
    /// Engine-to-client message 4.
    virtual void sendEngineStatusToClient() = 0;
    /// At most every 0.5 s: publishes the tuning's notes per period.
    virtual void pollTuningScaleLength() = 0;
    /// Answers of the audio thread's refresh records.
    virtual void sendAllPartsStructureToClient() = 0;
    virtual void sendSelectionStateToClient() = 0;
    virtual void sendPartStructureToClient(std::int16_t part) = 0;
    virtual void purgeUnreferencedSamples() = 0;
    /// A part's macro value (parts and macros 0..15); throws std::out_of_range otherwise.
    virtual float currentMacroValue(std::int16_t part, std::int16_t macro) const = 0;
    /// Right after an audio half ran (on the thread that owns the audio state at that moment):
    /// the tree may have changed. By default nothing.
    virtual void onAudioHalfRan() noexcept {}
    /// Once per serialization pass, engine mutex held: the owner's own upkeep (by default none).
    virtual void serviceSerializationPass() {}
    /// Any thread, without locks: the owner has upkeep for the next pass (a waiting pass then
    /// runs within one wait timeout). By default never.
    virtual bool serializationUpkeepPending() const noexcept { return false; }

  protected:
    ~ControllerOwner() = default;
};
} // namespace klvn::messaging
