/*
 * The sampler engine: the root of the patch tree and the owner of the message controller.
 *
 * The plug-in creates exactly one engine on the heap on the host's main thread and destroys it
 * there. The constructor starts the serialization thread as its last step, once everything that
 * thread may touch exists; the destructor stops and joins it before anything else is torn down.
 *
 * Threads:
 *  - `renderBlock` runs on the audio thread, once per 16-sample block;
 *  - the senders and the operations that client messages start run on the serialization thread,
 *    holding `engineMutex`;
 *  - the audio thread holds `engineMutex` only while a kind-2 audio half runs, and only when it
 *    could take it without waiting.
 *
 * This holds the engine's messaging and liveness side. The patch tree, samples, voices, tuning,
 * selection and the other services join as they are built; operations of theirs that the
 * messaging core already calls throw `klvn::engine::NotYetAvailable`, which the message boundary
 * reports to the client as a user report.
 */
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/macro.h"
#include "messaging/MessageController.h"

namespace klvn::engine
{
/// Raised by engine operations whose part of the system is not built yet. The message boundary
/// turns it into an error report, so a client asking for such an operation gets an answer.
class NotYetAvailable : public std::runtime_error
{
  public:
    explicit NotYetAvailable(std::string_view operation);
};

class Engine
{
  public:
    static constexpr int blockSize{16};
    static constexpr int numParts{16};
    static constexpr int macrosPerPart{16};

    /// Builds the engine and, as its last step, starts the serialization thread.
    Engine();
    /// Stops and joins the serialization thread first, then frees everything else. Must not be
    /// called from the serialization thread.
    ~Engine();

    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    // ---- Audio thread ---------------------------------------------------------------------------

    /// Renders one 16-sample block. Marks the audio thread alive, advances the sample position,
    /// drains the serial-to-audio ring, then renders silence while `audioPauseCount` is above 0.
    /// Posts a sample purge when one was requested. Returns true. Allocates nothing.
    bool renderBlock() noexcept;

    /// Host parameter events: converts the host value (normalised 0..1) by the macro's mode and
    /// steps, stores it as the macro's value and tells the serialization thread, which sends the
    /// value to the client (message 36). The caller keeps part and macro within 0..15; a value
    /// that is not finite is ignored.
    void setPartMacroValue(std::int32_t part, std::int32_t macro, float hostValue) noexcept;

    // ---- Serialization thread, engine mutex held ------------------------------------------------

    /// Engine-to-client message 4: audio running flag, sample rate and the two environment texts.
    void sendEngineStatusToClient();
    /// The answer to client messages 0 and 2: everything the client shows, in refresh order.
    void sendFullRefreshToClient();
    /// The static part of the full refresh: processor list, engine status, bus effects and sends.
    void sendEngineStaticData();
    /// At most every 0.5 s: publishes the tuning's notes per period in `tuningScaleLength`.
    void pollTuningScaleLength();
    /// Engine-to-client message 8, the structure of all 16 parts (answer to `structureChanged`).
    void sendAllPartsStructureToClient();
    /// For a part 0 to 15: engine-to-client messages 21 and 8. Any other part: nothing.
    void sendPartStructureToClient(std::int16_t part);
    /// Resends the selection state and the lead data (answer to `selectionRefresh`).
    void sendSelectionStateToClient();
    /// Drops every sample that no zone holds any more (answer to `purgeUnreferencedSamples`).
    void purgeUnreferencedSamples();
    /// The current value of a part's macro, for engine-to-client message 36. Any thread; a part or
    /// macro outside 0..15 throws std::out_of_range.
    float currentMacroValue(std::int16_t part, std::int16_t macro) const;

    // ---- Host's main thread, audio not processing -----------------------------------------------

    /// After the plug-in wrote a new sample rate: rebuilds what depends on it and asks the
    /// serialization thread to send the engine status again.
    void onSampleRateChanged();

    // ---- Members ---------------------------------------------------------------------------------

    /// Non-recursive. Held by the serialization thread for each client message and each
    /// audio-to-serial record; by the audio thread only to run a kind-2 audio half.
    std::mutex engineMutex;
    /// While above 0 the block renders silence (the serial-to-audio ring is still drained).
    /// Raised and lowered only by the audio halves of `stopAudioThreadThenRunOnSerial` and
    /// `restartAudioThreadFromSerial`, and lowered once by the engine-state load when it finishes.
    std::atomic<std::int32_t> audioPauseCount{0};

    /// Written by the plug-in in its constructor and init; sent with the engine status.
    std::string runningEnvironment{"Unknown"};
    std::string runningHost;

    double sampleRate{1.0};
    double sampleRateInv{1.0};

    /// Sample frames rendered; audio thread only.
    std::uint64_t sampleCounter{0};
    /// Set on the audio thread when samples may have become unreferenced; the next block posts a
    /// purge to the serialization thread. Audio thread only.
    bool samplePurgeRequested{false};

    /// The 16 macros of each part. Their values are written by the audio thread (host automation)
    /// and read elsewhere through atomic accesses of `Macro::value`.
    std::array<std::array<Macro, macrosPerPart>, numParts> partMacros{};

    /// The tuning's notes per period as last polled; read by the editor side.
    std::atomic<std::int32_t> tuningScaleLength{12};

    std::unique_ptr<messaging::MessageController> messageController;

  private:
    std::int64_t lastTuningPollNanos{0};
};
} // namespace klvn::engine
