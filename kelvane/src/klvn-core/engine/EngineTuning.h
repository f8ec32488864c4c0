/*
 * The engine's tuning: the user's tuning mode and its stored names, the per-note retuning the
 * note search, the parts and the voices ask (the tuning provider), the static table built from
 * SCL and KBM texts (from the client, or from stored state), the MTS-ESP poll and the tuning
 * messages to the client. The engine holds one, `Engine::tuning`, as its first member, so that
 * the provider is built before everything else of the engine (its client registers with the
 * MTS-ESP kit then) and destroyed after it.
 *
 * The mode, the zone resolution and the two awareness flags are the engine's runtime settings
 * (`Engine::runtimeConfig`), written only by kind-1 audio halves; the provider's setters run in
 * audio halves or while the audio thread is kept out of the engine. The texts and the poll are
 * the serialization thread's.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "voice/VoiceContext.h"

namespace klvn::tuning
{
class TuningProvider;
}

namespace klvn::engine
{
class Engine;

class EngineTuning
{
  public:
    /// The user's tuning choice and the kept zone resolution (the runtime settings' record,
    /// voice/VoiceContext.h).
    using TuningMode = voice::RuntimeConfig::TuningMode;
    using enum voice::RuntimeConfig::TuningMode;
    using TuningZoneResolution = voice::RuntimeConfig::TuningZoneResolution;
    using enum voice::RuntimeConfig::TuningZoneResolution;
    /// Stored names; "err" outside the enumeration.
    static std::string_view toStringTuningMode(TuningMode mode) noexcept;
    static std::string_view toStringTuningZoneResolution(TuningZoneResolution resolution) noexcept;
    /// An unknown name reads as the enumeration's default (MTS_CONTINUOUS, TUNED_PITCH).
    static TuningMode fromStringTuningMode(std::string_view name) noexcept;
    static TuningZoneResolution fromStringTuningZoneResolution(std::string_view name) noexcept;

    /// Builds the provider (equal temperament, no table).
    explicit EngineTuning(Engine& engine);
    ~EngineTuning();
    EngineTuning(const EngineTuning&) = delete;
    EngineTuning& operator=(const EngineTuning&) = delete;

    /// The per-note retuning; never null.
    std::unique_ptr<tuning::TuningProvider> provider;

    /// The SCL and KBM texts the tuning table was last built from (stored in the host state);
    /// serialization thread.
    std::string sclContents;
    std::string kbmContents;
    /// Whether the provider saw a connected MTS-ESP source at the last poll.
    std::atomic<bool> mtsSourcePresent{false};
    /// The tuning's notes per period as last polled; read by the editor side.
    std::atomic<std::int32_t> scaleLength{12};

    /// Audio thread (or audio stopped): maps the tuning mode onto the provider; SCL_KBM without
    /// a valid table falls back to TWELVE_TET.
    void resetFromTuningMode() noexcept;
    /// Serialization thread, while stored state is applied: rebuilds the tuning table from
    /// `sclContents` and `kbmContents` (reporting a text that no longer builds and clearing the
    /// table), maps the tuning mode onto the provider and sends the colour map, the texts and
    /// the tuning status to the client.
    void resetFromSclKbm();
    /// Serialization thread (client message 96): builds the table from the texts (an empty SCL
    /// text with a KBM text uses the built-in scale; both empty clears the table) and hands it to
    /// the audio thread, switching the tuning mode to SCL_KBM; then sends the texts and the
    /// tuning status. A text that does not build is reported and changes nothing.
    void applySclKbmTexts(const std::string& scl, const std::string& kbm);
    /// Serialization thread: at most every 0.5 s (by the monotonic clock in ns) stores whether
    /// the provider sees an MTS-ESP source in `mtsSourcePresent` and its notes per period in
    /// `scaleLength`.
    void pollMTSSource(std::int64_t nowNanos);
    /// Engine-to-client message 39 (tuning mode and zone resolution) and 40 (the SCL and KBM
    /// texts). Serialization thread.
    void sendStatusToClient() const;
    void sendTextsToClient() const;
    /// Audio thread (kind-1 audio half): whether the voices' tuning follows MPE pitch and the
    /// channel's bend; playing voices take their pitch afresh.
    void setMpeTuningAwareness(bool aware) noexcept;
    void setPitchBendTuningAwareness(bool aware) noexcept;

  private:
    Engine& engine;
    std::int64_t lastPollNanos{0};
};
} // namespace klvn::engine
