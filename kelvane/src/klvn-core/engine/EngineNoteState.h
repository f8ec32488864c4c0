/*
 * klvn::engine::EngineNoteState: what the engine's note entry points keep between notes (the
 * search mode, the held notes, the pedal per channel, the counters the voice start steps). The
 * engine derives from it, so the members read as the engine's own (`engine.heldNotes`).
 *
 * Plain values; audio thread only. Nothing allocates.
 */
#pragma once

#include <array>
#include <cstdint>

#include "json_records/GroupTriggerConditions.h"
#include "engine/HeldNotes.h"

namespace klvn::engine
{
struct EngineNoteState
{
    /// The mode of the present zone search: the voice manager sets note-off around the search
    /// of a note release and pedal-up around that of a sustain-pedal release.
    VoiceCreationMode voiceCreationMode{VoiceCreationMode::ON_NOTE_ON};
    /// How long the released note (or the pedal) was held, and the dice values its parts drew
    /// at its start; written by the note entry points before a release or pedal-up search.
    double releaseHeldSeconds{0.0};
    std::array<float, HeldNotes::partCount> releasePartDice{};
    /// The pressed notes, for their release triggers.
    HeldNotes heldNotes;
    /// The engine's own view of the sustain pedal (controller 64) per channel.
    struct PedalState
    {
        bool down{false};
        std::int64_t pressedAt{0}; // `sampleCounter` when it went down
    };
    std::array<PedalState, 16> pedalStates{};
    /// Steps once per call of the voice start that started a voice (0..5).
    std::int32_t alternationCounter{0};
    /// The serial of the next voice.
    std::uint64_t voiceSerialCounter{1};
    /// The last stamp a group gave its outside pitch inputs (`Group::outsidePitchStamp`): each
    /// stamp is given once, so that no two groups' stamps are alike.
    std::uint64_t outsidePitchStamps{0};

    /// Voice-display publication (see `SharedUIMemoryState`): set when a voice's quick fade
    /// completes and by stop-all-sounds; republished every `displayIntervalBlocks` blocks while a
    /// voice sounds. The plug-in's activation sets the interval from the rate (about 30 per
    /// second) and `blocksSinceDisplay` to it, so that the first check publishes. The flag,
    /// `voiceDisplayDirty`, is the voices' context's. Audio thread.
    bool periodicVoiceDisplay{true};
    std::int32_t displayIntervalBlocks{10'000'000};
    std::int32_t blocksSinceDisplay{0};
    /// The counters as the last publication saw them.
    std::uint64_t voiceCreationCountAtDisplay{0};
    std::uint64_t voiceSequenceAtDisplay{0};
    /// Calls of the voice start (the note search adds to it); audio thread.
    std::uint64_t voiceCreationCount{0};
    /// The sequence number the next voice gets; audio thread.
    std::uint64_t voiceSequence{0};
};
} // namespace klvn::engine
