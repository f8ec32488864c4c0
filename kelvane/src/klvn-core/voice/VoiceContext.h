/*
 * klvn::voice::VoiceContext: what every voice reads of the engine that plays it, in one record
 * declared with the voice, so that the voice reads it without knowing the engine: the host's
 * transport, the random source the voices, groups and processors share, the tree's generation,
 * the count of sounding voices and the voice display's dirty flag; and, filled when the engine is
 * built, its voice slots' modulation objects, what it does when a voice of a slot ends, the
 * message controller the voices post to, what the voices' processors are built with and the
 * engine's tuning: its provider and runtime settings.
 *
 * The engine is built on it (a base of `engine::Engine`), so these are the engine's own members
 * under the same names: the engine's code reads and writes them as it always has, and a voice,
 * which holds a pointer to the record, reads them through that one pointer as it read them
 * through its pointer to the engine, with no further step in its block.
 *
 * Threads: as each member says; the audio thread reads them while it renders.
 */
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "nxa/basic_blocks/dsp/RNG.h"

namespace klvn::engine
{
class Engine;
} // namespace klvn::engine

namespace klvn::dsp::processor
{
class ProcessorMemoryPool;
} // namespace klvn::dsp::processor

namespace klvn::messaging
{
class MessageController;
} // namespace klvn::messaging

namespace klvn::tuning
{
class TuningProvider;
} // namespace klvn::tuning

namespace klvn::voice
{
class Voice;
struct ZoneContext;
namespace modulation
{
struct MatrixEndpoints;
struct VoiceModMatrix;
} // namespace modulation

/// The host's transport as the process call last stored it (audio thread).
struct Transport
{
    /// Bits of `status`.
    static constexpr std::int32_t playing{2};
    static constexpr std::int32_t recording{4};
    static constexpr std::int32_t loopActive{8};

    std::uint16_t timeSignatureNumerator{4};
    std::uint16_t timeSignatureDenominator{4};
    std::int32_t status{0};
    double tempo{120.0}; // beats per minute, always above 0
    double hostSongPositionBeats{0.0};
    double runningPositionBeats{0.0};
    double barStartBeats{0.0};
    double hostSongPositionSeconds{0.0};
    double runningPositionSeconds{0.0};
};

/// The engine's runtime settings. Written only by kind-1 audio halves; read on the audio thread
/// (a voice reads the tuning's), and on the serialization thread by the serial half that follows
/// the write.
struct RuntimeConfig
{
    /// The user's tuning choice; stored names "12t", "mts", "mtsno", "sclkbm".
    enum TuningMode : std::int32_t
    {
        TWELVE_TET = 0,
        MTS_CONTINUOUS = 1, // followed while notes sound
        MTS_NOTE_ON = 2,    // taken when a voice starts
        SCL_KBM = 3         // the static table built from the SCL and KBM texts
    };
    /// Kept and sent with the tuning status; stored names "k", "tp".
    enum TuningZoneResolution : std::int32_t
    {
        KEYS = 0,
        TUNED_PITCH = 1
    };
    /// How parts answer MIDI channels; stored names "omni", "mpe", "choct".
    enum OmniFlavor : std::int32_t
    {
        OMNI = 0,
        MPE = 1,
        CHANNEL_OCTAVE = 2
    };

    TuningMode tuningMode{MTS_CONTINUOUS};
    TuningZoneResolution tuningZoneResolution{TUNED_PITCH};
    bool mpeTuningAwareness{true};
    bool pitchBendTuningAwareness{true};
    OmniFlavor omniFlavor{OMNI};
};

struct VoiceContext
{
    /// Audio thread (set by the process call before each block); read while rendering.
    Transport transport;
    /// Shared by voices, groups and processors through a pointer; seeded from the clock (or the
    /// engine's construction options' seed) when the engine is built.
    nxa::basic_blocks::dsp::RNG rng;
    /// Moves on whenever the tree may have changed (after every audio half); the note search
    /// rebuilds a group's zone range index when it lags behind, and a playing voice reads the
    /// stored settings of its pitch and increments again. Code that changes zones, groups, parts
    /// or the engine's settings outside an audio half (tests, tools) calls
    /// `engine::Engine::markTreeChanged`.
    std::uint64_t treeGeneration{1};
    /// Voices that play: +1 for every voice started in a slot, -1 at each clean-up. Written on
    /// the audio thread, read elsewhere.
    std::atomic<std::int32_t> activeVoiceCount{0};
    /// Voice-display publication: set when a voice's quick fade completes and by stop-all-sounds
    /// (see `engine::Engine`'s display members). Audio thread.
    bool voiceDisplayDirty{false};

    /// Each voice slot's modulation endpoints and runtime matrix (`slotCount` of each), which the
    /// voice built in the slot binds at its start; null and 0 until the engine has its slots.
    const std::unique_ptr<modulation::MatrixEndpoints>* slotEndpoints{nullptr};
    const std::unique_ptr<modulation::VoiceModMatrix>* slotMatrices{nullptr};
    std::size_t slotCount{0};
    /// Called by `Voice::cleanupVoice` when a voice ends, with this record: the engine lets its
    /// slot be found again and tells the voice manager. Null: nothing is told.
    void (*voiceEnded)(VoiceContext& context, Voice& voice) noexcept {nullptr};
    /// Called by a voice's start in a slot: binds the slot's endpoints and matrix to the voice
    /// and the zone it plays (the engine's `voice_endpoints::bindVoiceMatrix`: it reads the zone's
    /// group, part and macros). Null: nothing is bound.
    void (*bindMatrix)(modulation::MatrixEndpoints& endpoints, modulation::VoiceModMatrix& matrix,
                       ZoneContext& zone, Voice& voice){nullptr};
    /// Where a voice start posts its deferred log records to the serialization thread; null
    /// while the engine has no message controller.
    messaging::MessageController* messages{nullptr};
    /// What a voice builds its processors with: the engine they belong to, as the processors
    /// know it (by name only), and its memory pool (null while the engine has none).
    engine::Engine* processorEngine{nullptr};
    dsp::processor::ProcessorMemoryPool* processorPool{nullptr};
    /// The engine's tuning as a voice reads it: the per-note retuning (the engine's
    /// `tuning.provider`, set when the engine is built; never null after that) and the runtime
    /// settings (`engine::Engine::runtimeConfig`).
    tuning::TuningProvider* tuningProvider{nullptr};
    RuntimeConfig runtimeConfig;
};
} // namespace klvn::voice
