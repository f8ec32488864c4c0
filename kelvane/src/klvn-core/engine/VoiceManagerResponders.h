/*
 * The engine's answers to the voice manager (nxa/voicemanager/VoiceManager.h), under the voice
 * manager's names: `VoiceManagerResponder` searches the zones a note starts, starts their voices
 * (engine/EngineNoteSearch.cpp) and controls running voices (engine/EngineVoiceControl.cpp);
 * `MonoVoiceManagerResponder` takes the channel-wide state. `EngineVoiceManager` is the voice
 * manager they answer; naming it needs no voice header (the manager holds voices by pointer).
 *
 * Per note event the voice manager calls `openNoteZoneSearch`, then, when it takes the matches,
 * `startVoicesForZones` with one instruction per match, then `closeNoteZoneSearch`.
 *
 * Audio thread; nothing allocates, locks or logs (warnings go to the serialization thread as
 * records). Both live in the engine's voices (engine/EngineVoices.h).
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "engine/VoiceCreation.h"
#include "nxa/voicemanager/VoiceManager.h"

namespace klvn::voice
{
class Voice;
}

namespace klvn::engine
{
class Engine;
class Part;

struct VoiceManagerResponder
{
    using VoiceInitInstruction = nxa::voicemanager::VoiceInitInstruction;
    using VoiceInitInfo = nxa::voicemanager::VoiceInitInfo;

    explicit VoiceManagerResponder(Engine& e) noexcept : engine(e) {}
    /// Installed by the voice manager; called with each voice that ended.
    void setVoiceEndCallback(std::function<void(voice::Voice*)> callback)
    {
        voiceEndCallback = std::move(callback);
    }

    // ---- Note on: search and voice start --------------------------------------------------------

    /// Searches the zones the note starts (in the engine's present voice creation mode), writes
    /// one polyphony key per match into `zoneGroups` (room for 512; may be null) and keeps the
    /// matches for the voice start. Returns the match count, 0..512.
    std::int32_t openNoteZoneSearch(std::uint64_t* zoneGroups, std::uint16_t port,
                                    std::uint16_t channel, std::uint16_t key, std::int32_t noteId,
                                    float velocity) noexcept;
    /// Starts one voice per kept match whose instruction is not skip, gliding from the voice an
    /// instruction names as its previous one; entry i of `started` is the voice of match i, or
    /// null. `count` is not read. Returns the number of voices started.
    std::int32_t startVoicesForZones(std::int32_t count, const VoiceInitInstruction* instructions,
                                     voice::Voice** started, std::uint16_t port,
                                     std::uint16_t channel, std::uint16_t key, std::int32_t noteId,
                                     float velocity) noexcept;
    /// Ends the note's search: its matches are no longer taken.
    void closeNoteZoneSearch(std::uint16_t port, std::uint16_t channel, std::uint16_t key,
                             std::int32_t noteId, float velocity) noexcept;

    // ---- Running voices -------------------------------------------------------------------------

    /// Note-off (or all-notes-off with velocity 0): the voice goes into its release.
    void gateOffVoice(voice::Voice* v, float velocity) noexcept;
    /// Quick end: a dormant voice stops at once, any other playing voice fades over a few
    /// blocks. A voice that does not play is left alone.
    void fadeOutVoice(voice::Voice* v) noexcept;
    /// What a new voice needs to glide from `v`: its key, its present pitch (its key when it
    /// does not play) and whether it is gated; for a null voice the record's defaults.
    void fillVoiceStartRecord(VoiceInitInfo& out, voice::Voice* v) noexcept;
    /// Moves a sounding voice to a new key, gliding when its group has a glide time.
    void setVoiceKeyPitch(voice::Voice* v, std::uint16_t port, std::uint16_t channel,
                          std::uint16_t key) noexcept;
    /// The same, gliding only when `legato` is set.
    void setVoiceKeyPitchLegato(voice::Voice* v, std::uint16_t channel, std::uint16_t key,
                                bool legato) noexcept;
    /// Moves the voice to the key and starts it again (gated; a dormant voice picks a new
    /// variant).
    void restartVoiceOnKey(voice::Voice* v, std::uint16_t port, std::uint16_t channel,
                           std::uint16_t key) noexcept;
    /// Re-use of a sounding voice for a repeated key is not offered: logs a warning.
    void retriggerVoiceForRepeatedKey(voice::Voice* v, std::uint16_t port, std::uint16_t channel,
                                      std::uint16_t key, std::int32_t noteId) noexcept;
    /// Per-voice values 0..127 (stored / 127) and the per-note bend 0..16383.
    void setVoicePolyPressure(voice::Voice* v, std::int8_t value) noexcept;
    void setVoiceMemberPressure(voice::Voice* v, std::int8_t value) noexcept;
    void setVoiceMemberTimbre(voice::Voice* v, std::int8_t value) noexcept;
    void setVoiceMemberPitchBend(voice::Voice* v, std::uint16_t value) noexcept;
    /// A host note expression 0..6 (others ignored) through the voice's smoother.
    void setVoiceNoteExpression(voice::Voice* v, std::int32_t expressionId, double value) noexcept;

    Engine& engine;
    std::function<void(voice::Voice*)> voiceEndCallback;

    /// The search's matches, and the start records the voice start reads (each a copy of a
    /// match followed by a value set to -1).
    std::array<ZoneMatch, maxZoneMatches> matches{};
    struct StartRecord
    {
        ZoneMatch match{};
        std::int32_t trailing{-1};
    };
    std::array<StartRecord, maxZoneMatches> startRecords{};
    bool transactionReady{false};
    std::int32_t matchCount{0};

  private:
    /// The search of a note-on or note-off (`mappedKey` is the retuned key, `velocity127`
    /// 0..127): fills `out` (room for 512) and returns the number of matches.
    std::int32_t findZonesForNote(std::int16_t channel, std::int32_t mappedKey, std::int16_t key,
                                  std::int32_t noteId, std::int32_t velocity127,
                                  ZoneMatch* out) noexcept;
    /// Ends `v` quickly in the choke passes of a voice start.
    void chokeVoice(voice::Voice* v, bool ungate) noexcept;
    /// The note-on or note-off search over one part; false when the note turned out to be a
    /// latch keyswitch (the whole search then starts nothing).
    bool searchPart(Part& part, std::int64_t partIndex, std::int16_t channel,
                    std::int32_t mappedKey, std::int16_t key, std::int32_t noteId,
                    std::int32_t velocity127, ZoneMatch* out, std::int32_t& count,
                    bool& capped) noexcept;
    std::array<voice::Voice*, maxZoneMatches> startedThisCall{};
};

/// The engine's answer to the voice manager's channel-wide state: into every active part that
/// answers the channel (as the engine's `applyChannel...` operations).
struct MonoVoiceManagerResponder
{
    explicit MonoVoiceManagerResponder(Engine& e) noexcept : engine(e) {}
    void applyChannelPitchBend(std::int16_t channel, std::int32_t value) noexcept;
    void applyChannelController(std::int16_t channel, std::int32_t controller,
                                std::int32_t value) noexcept;
    void applyChannelPressure(std::int16_t channel, std::int32_t value) noexcept;
    Engine& engine;
};

struct EngineVoiceManagerConfig
{
    using voice_t = voice::Voice;
    /// `Engine::maxVoices`.
    static constexpr std::size_t maxVoiceCount{512};
};
using EngineVoiceManager =
    nxa::voicemanager::VoiceManager<EngineVoiceManagerConfig, VoiceManagerResponder,
                                    MonoVoiceManagerResponder>;
} // namespace klvn::engine
