/*
 * The sampler engine: the root of the patch tree and the owner of the message controller.
 *
 * The plug-in creates exactly one engine on the heap on the host's main thread and destroys it
 * there. The constructor starts the serialization thread as its last step, once everything that
 * thread may touch exists; the destructor stops and joins it before anything else is torn down.
 *
 * Threads:
 *  - `beginBlock` and `renderBegunBlock` (or `renderBlock`, both in one) run on the audio thread,
 *    once per 16-sample block;
 *  - the senders and the operations that client messages start run on the serialization thread,
 *    holding `engineMutex`;
 *  - the audio thread holds `engineMutex` only while a kind-2 audio half runs, and only when it
 *    could take it without waiting.
 *
 * Runs of blocks (EngineRun.h): between two host events the process call may ask for a run of
 * up to `setBlocksPerRun` blocks (16 unless set), in which a group's voices render every block of
 * the run at its first. The serial-to-audio ring is drained only at a run's first block, so an
 * edit, an undo, a panic, an audio half, a pause request, a state load or a `terminateAll` posted
 * during a run waits until the run's end: it lands at most 15 blocks later than block by block
 * (240 frames, 5 ms at 48 kHz), within 16 blocks of its posting (256 frames, 5.3 ms at 48 kHz).
 * A pause found at a block start ends the run at once: that block drains the ring and renders
 * silence, and no run starts while the pause lasts.
 *
 * An operation whose service the engine was built without (see EngineServices.h) throws
 * `klvn::engine::NotYetAvailable`, which the message boundary reports to the client as a user
 * report.
 */
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "engine/Clipboard.h"
#include "engine/EndpointRegistries.h"
#include "engine/HeldNotes.h"
#include "engine/LoadMeter.h"
#include "json_records/Macro.h"
#include "engine/MemoryPool.h"
#include "engine/ObjectID.h"
#include "engine/Part.h"
#include "engine/EngineTuning.h"
#include "engine/Patch.h"
#include "engine/SharedUIMemoryState.h"
#include "engine/Transport.h"
#include "engine/VoiceCreation.h"
#include "infrastructure/DefaultsProvider.h"
#include "engine/EngineServices.h"
#include "engine/ZoneAddress.h"
#include "messaging/ControllerOwner.h"
#include "messaging/MessageController.h"
#include "nxa/basic_blocks/dsp/RNG.h"
#include "utils/MoveableOnly.h"
#include "utils/SampleRateSupport.h"
#include "voice/VoiceContext.h"

namespace klvn::sample
{
class SampleManager;
}
namespace klvn::browser
{
class BrowserDB;
class Browser;
} // namespace klvn::browser
namespace klvn::voice
{
class PreviewVoice;
class Voice;
} // namespace klvn::voice

namespace klvn::engine
{
class EngineRun;
struct EngineVoices;
struct RunNoteOns;
struct RunReleases;

/// Raised by engine operations whose service the engine was built without. The message
/// boundary turns it into an error report, so a client asking for such an operation gets an
/// answer.
class NotYetAvailable : public std::runtime_error
{
  public:
    explicit NotYetAvailable(std::string_view operation);
};

class Engine final : public messaging::ControllerOwner,
                     public MoveableOnly<Engine>,
                     public SampleRateSupport,
                     public voice::VoiceContext
{
  public:
    static constexpr int blockSize{16};
    static constexpr int numParts{16};
    static constexpr int macrosPerPart{16};

    /// Builds the engine around the services built over it and, as its last step, starts the
    /// serialization thread.
    explicit Engine(EngineServices services);
    /// Stops and joins the serialization thread first, then frees everything else. Must not be
    /// called from the serialization thread.
    ~Engine();

    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // ---- Audio thread ---------------------------------------------------------------------------

    /// The block boundary: marks the audio thread alive, drains the serial-to-audio ring (the
    /// queued audio halves run here) and notes in `blockBegunPaused` whether the block meets a
    /// pause. The plug-in's process call hands the block's host events over after this and
    /// before `renderBegunBlock`, so they see what the audio halves changed.
    void beginBlock() noexcept;
    /// Renders the 16-sample block `beginBlock` began: advances the sample position; when the
    /// block met a pause it stops there, touching nothing of the tree (which the serialization
    /// thread may be replacing; no voice advances and no bus is written, so the block's silence
    /// is for its reader to write) and publishing only the memory totals; otherwise renders the
    /// patch (parts, groups, zones, voices, buses) and the preview voice, posts a sample purge
    /// when one was requested and publishes the bus levels, the group activity, the voice display
    /// (while a client is attached), the load and the memory totals. Returns true. Allocates
    /// nothing.
    bool renderBegunBlock() noexcept;
    /// Whether the block `beginBlock` began last met a pause (`audioPauseCount` above 0 after the
    /// ring was drained): it holds no sound, and until a block begins unpaused the audio thread
    /// reads nothing of the tree, not even `patch`. Audio thread.
    bool blockBegunPaused{false};
    /// One whole block without host events: `beginBlock`, then `renderBegunBlock`.
    bool renderBlock() noexcept;
    /// The engine's audio block: `renderBlock`.
    bool processAudio() noexcept { return renderBlock(); }
    /// The engine's run of blocks (see EngineRun.h): the process call asks for its length.
    EngineRun& blockRun() noexcept { return *runState; }
    /// The longest run of blocks a group's voices render ahead (1 to 16, 16 when the engine is
    /// built; 1 renders every block on its own). Not saved: tests and benchmarks set it, before
    /// the audio thread renders or on it.
    void setBlocksPerRun(int blocks) noexcept;

    /// A voice in a slot for the zone `match` names, from `allocateVoiceForZone`; null when no
    /// slot can be had or the match names no zone. The voice takes the match's channel, key and
    /// note id; the caller fills in the rest of the note and starts it.
    voice::Voice* initiateVoice(const ZoneMatch& match) noexcept;

    /// Host parameter events: converts the host value (normalised 0..1) by the macro's mode and
    /// steps, stores it as the macro's value and tells the serialization thread, which sends the
    /// value to the client (message 36). The caller keeps part and macro within 0..15; a value
    /// that is not finite is ignored.
    void setPartMacroValue(std::int32_t part, std::int32_t macro, float hostValue) noexcept;

    /// A note starts (velocity 0..1). While note learning is armed the key is sent to the client
    /// instead and learning is disarmed; otherwise the note is held (for its release trigger) and
    /// goes to the voice manager. A channel outside 0..15 or a key outside 0..127 is refused.
    void noteOn(std::int16_t port, std::int16_t channel, std::int16_t key, std::int32_t noteId,
                double velocity, float retune) noexcept;
    /// Whether a note-on (a channel in 0..15, a key in 0..127) taken later in the run that begins
    /// now touches no voice that may render ahead in it, nor anything such a voice reads, given
    /// the note-ons before it in `earlier` (which it joins when it does): it starts voices only
    /// in poly groups that re-use and end no voice of their key, with room for every voice the
    /// run's note-ons may start under every limit (so that none is stolen), and re-sends channel
    /// state the parts already hold. Its exclusive groups choke either no voice sounding now or
    /// a known set, whatever velocity, round robin or variant the note meets: the voices of each
    /// other group of their number that sounds now and surely starts no voice of the note, when
    /// a group of the number surely starts one. Those voices join the run's list of releases
    /// and chokes, `blockRun().releases` (the list the process call clears before it counts the
    /// run and hands to `noteOffKeepsRun`; taken from the engine so that the call stays short),
    /// with the note's block `block` (1 or more); a dormant one, or one the list holds already,
    /// is refused. Exact, not complete: what it does not know answers false, and the run ends
    /// before the note. Allocates nothing; writes only that list.
    bool noteOnKeepsRun(std::int16_t channel, std::int16_t key, int block,
                        RunNoteOns& earlier) const noexcept;
    /// Whether a note-off (a port of 0 or more, a channel in 0..15, a key in 0..127; note id
    /// -1 for none) taken at block `block` of the run that begins now does nothing to a voice
    /// that may render ahead in it but release voices that the voice manager holds now, gated,
    /// in poly groups, with no pedal down: no group sounds on release, no note-on before it in
    /// the run (`earlier`) is of its key, and the voice manager finds no other effect on a
    /// voice (`VoiceManager::noteOffOnlyReleases`). The voices it releases join `releases`
    /// (those an earlier note-off of the run releases already are left to it: this one finds
    /// them released). Exact, not complete: what it does not know answers false, and the run
    /// ends before the note. Allocates nothing; writes only `releases`.
    bool noteOffKeepsRun(std::int16_t port, std::int16_t channel, std::int16_t key,
                         std::int32_t noteId, float releaseVelocity, int block,
                         const RunNoteOns& earlier, RunReleases& releases) const noexcept;
    /// A note is released (velocity 0..1); -1 in any field matches every value. The release
    /// voices of groups that sound on release start first, with the press's velocity and held
    /// time; then the note-off goes to the voice manager. Other out-of-range values are refused.
    void noteOff(std::int16_t port, std::int16_t channel, std::int16_t key, std::int32_t noteId,
                 double velocity) noexcept;
    /// One MIDI 1.0 message: program changes are stored in the parts; note on and off are held
    /// and released as `noteOn` and `noteOff` do (values divided by 127, note id -1); everything
    /// else goes to the voice manager, and controller 64 also moves the engine's own pedal state
    /// (down above 64, up at 32 or less), whose release plays the pedal-up groups. Controllers
    /// 120 and 123 forget the held notes. A channel message whose data bytes have the top bit set
    /// is refused.
    void processMIDI1Message(std::int16_t port, std::uint8_t status, std::uint8_t data1,
                             std::uint8_t data2) noexcept;
    /// A note expression (CLAP expression id 0..6) for the playing voices that match port,
    /// channel, key and note id (-1 matches everything) through the voice manager's routing.
    void routeNoteExpression(std::int16_t port, std::int16_t channel, std::int16_t key,
                             std::int32_t noteId, std::int32_t expressionId, double value) noexcept;
    /// Every active part that answers the channel stores the program (0..127).
    void applyProgramChange(std::int16_t channel, std::int16_t program) noexcept;
    /// The sustain pedal of `channel` went up after `seconds`: advances the round robins of the
    /// pedal-up groups that pass their conditions, then plays and at once releases one note per
    /// root key of their zones on the internal port (velocity 1), leaving the voice manager's
    /// key-down table as it was.
    void triggerPedalUpVoices(std::int16_t channel, double seconds) noexcept;
    /// Some active part holds a group that sounds on key release.
    bool anyGroupTriggersOnRelease() const noexcept;
    /// Stores the transport into `publishedTransport`.
    void publishTransport() noexcept;

    // ---- Serialization thread, engine mutex held ------------------------------------------------

    /// Engine-to-client message 4: audio running flag, sample rate and the two environment texts.
    void sendEngineStatusToClient() override;
    /// The answer to client messages 0 and 2: everything the client shows, in refresh order (built
    /// by the services over the engine).
    void sendFullRefreshToClient();
    /// The static part of the full refresh: processor list, engine status, bus effects and sends.
    void sendEngineStaticData();
    /// At most every 0.5 s: publishes the tuning's notes per period in `tuning.scaleLength`.
    void pollTuningScaleLength() override;
    /// Engine-to-client message 8, the structure of all 16 parts (answer to `structureChanged`).
    void sendAllPartsStructureToClient() override;
    /// For a part 0 to 15: engine-to-client messages 21 and 8. Any other part: nothing.
    void sendPartStructureToClient(std::int16_t part) override;
    /// Resends the selection state and the lead data (answer to `selectionRefresh`).
    void sendSelectionStateToClient() override;
    /// Drops every sample that no zone holds any more (answer to `purgeUnreferencedSamples`).
    void purgeUnreferencedSamples() override;
    /// The current value of a part's macro, for engine-to-client message 36. Any thread; a part or
    /// macro outside 0..15 throws std::out_of_range.
    float currentMacroValue(std::int16_t part, std::int16_t macro) const override;
    /// A copy of a part's macro with its current value, read atomically. Any thread but the audio
    /// thread; a part or macro outside 0..15 throws std::out_of_range.
    Macro macroSnapshot(std::int16_t part, std::int16_t macro) const;
    /// Replaces a part's macro whole (its value atomically). Serialization thread, engine mutex
    /// held, audio thread stopped; a part or macro outside 0..15 throws std::out_of_range.
    void replaceMacro(std::int16_t part, std::int16_t macro, const Macro& replacement);
    /// The entry points of the services built over the engine (the stored forms of a part's
    /// selection among them); each may be empty.
    const EngineServices& serviceEntryPoints() const noexcept { return services; }

    // ---- Host's main thread, audio not processing -----------------------------------------------

    /// After `setSampleRate` stored a new rate: rebuilds what depends on it, hands the rate to
    /// the patch (and down the tree) and to the preview voice, and asks the serialization thread
    /// to send the engine status again.
    void onSampleRateChanged() override;

    // ---- Zones' processor slots and voices (audio thread) ---------------------------------------

    /// Asks the serialization thread to send the selection state again after processor slot
    /// `slot` of a zone changed (an audio-to-serial record of kind 3 with the zone flag).
    void postProcessorRefresh(std::int32_t slot) noexcept;
    /// Ends every voice of `zone` / of every zone of `group`, in list order.
    void terminateVoicesForZone(Zone& zone) noexcept;
    void terminateVoicesForGroup(Group& group) noexcept;

    // ---- Host's main thread or serialization thread, engine mutex held --------------------------

    /// Ends every part's running macro glide at its target, and every part's lags, as before an
    /// undo capture or a patch save. Run with audio stopped or in the audio half of a callback
    /// pair: the audio block advances the same glides. (A stream stores a glide's target
    /// whether or not it ended: a host-state save never calls this.)
    void flushPendingMacroValues();
    /// Ends every playing voice at once (no fade) and forgets every held note, so that no later
    /// release finds a press from before; used before the engine state is replaced.
    void stopAllSounds();
    /// Empties every part before an engine state is read: the selection manager is replaced by
    /// a new one; each part's zones are removed one at a time (their voices ended at once, each
    /// dropped from its group's playing zones), then its groups; with `purge` the samples no one
    /// holds any more are dropped. Audio stopped (or an audio half); it frees memory.
    void clearAllParts(bool purge);

    // ---- Members
    // ---------------------------------------------------------------------------------

    /// The tuning mode's provider, the SCL and KBM texts and the MTS-ESP poll
    /// (engine/EngineTuning.h). Declared first, so that it is built before every other member and
    /// destroyed after them.
    EngineTuning tuning{*this};

    /// Non-recursive. Held by the serialization thread for each client message and each
    /// audio-to-serial record; by the audio thread only to run a kind-2 audio half.
    std::mutex engineMutex;
    /// While above 0 the block renders silence and the tree is the serialization thread's (the
    /// serial-to-audio ring is still drained, each audio half only under the engine mutex). Raised
    /// and lowered only by the audio halves of `stopAudioThreadThenRunOnSerial` and
    /// `restartAudioThreadFromSerial`, on the side that holds the audio side, so that within a
    /// process call it changes only at block boundaries.
    std::atomic<std::int32_t> audioPauseCount{0};

    /// Written by the plug-in in its constructor and init; sent with the engine status.
    std::string runningEnvironment{"Unknown"};
    std::string runningHost;

    // The sample rate (`sampleRate`, `sampleRateInv`, from SampleRateSupport) is written by the
    // plug-in's activation through `setSampleRate`; read by the audio thread and, under
    // `engineMutex`, by the serialization thread.

    // The transport (`transport`), the random source (`rng`), the tree's generation
    // (`treeGeneration`), the count of sounding voices (`activeVoiceCount`) and the voice
    // display's dirty flag (`voiceDisplayDirty`) are the voices' context (voice/VoiceContext.h),
    // the engine's base, which the voices read without the engine.
    PublishedTransport publishedTransport;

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
    /// After activation: the display interval for the rate and a fresh publication count.
    void setVoiceDisplayIntervalForRate(double rate) noexcept;

    /// Runtime setting: the next played key is sent to the client instead of starting a note.
    /// Audio thread.
    bool noteLearnArmed{false};

    /// The tree: buses, the 16 parts with their groups and zones, and the blocks the plug-in
    /// copies to the host. Built in the constructor, never replaced.
    std::unique_ptr<Patch> patch;
    /// Undo and redo steps; serialization thread. Never null.
    std::shared_ptr<undo::UndoHistory> undoHistory;
    /// The user's selection; serialization thread. Never null.
    std::shared_ptr<selection::SelectionManager> selectionManager;
    /// The user defaults, once a user directory has been chosen for them; empty until then.
    std::unique_ptr<infrastructure::DefaultsProvider> defaultsProvider;

    /// Sample frames rendered; audio thread only.
    std::uint64_t sampleCounter{0};
    /// Set on the audio thread when samples may have become unreferenced; the next block posts a
    /// purge to the serialization thread. Audio thread only.
    bool samplePurgeRequested{false};

    /// The 16 macros of each part. Their values are written by the audio thread (host automation)
    /// and read elsewhere through atomic accesses of `Macro::value`.
    std::array<std::array<Macro, macrosPerPart>, numParts> partMacros{};

    std::unique_ptr<messaging::MessageController> messageController;

    // ---- The tree and its lookups ---------------------------------------------------------------
    // The 16 parts live in `patch->parts`. Structure changes happen in kind-2 audio halves (or
    // while audio is stopped); value edits in kind-1 audio halves.

    /// True when the part, read as unsigned, is at most 15 and the group index names one of that
    /// part's groups; the zone field is ignored. Never throws, logs or changes anything.
    bool isValidGroupAddress(const ZoneAddress& address) const noexcept;
    /// isValidGroupAddress, and the zone index names one of that group's zones.
    bool isValidZoneAddress(const ZoneAddress& address) const noexcept;

    /// The zone or group an address names, or null when it names none. Any thread that may read
    /// the tree; allocates nothing.
    Zone* zoneAt(std::int32_t part, std::int32_t group, std::int32_t zone) noexcept;
    const Zone* zoneAt(std::int32_t part, std::int32_t group, std::int32_t zone) const noexcept;
    Group* groupAt(std::int32_t part, std::int32_t group) noexcept;
    const Group* groupAt(std::int32_t part, std::int32_t group) const noexcept;

    /// Every part's configuration and the omni flavour to the voice manager.
    void onPartConfigurationUpdated();

    // ---- The clipboard and the part keyswitch states --------------------------------------------
    // Serialization thread, engine mutex held. The clipboard's copies and pastes, the structure
    // edits and the sample loading are classes of the areas above the engine that they use
    // (structure_edits/ClipboardEdits.h, StructureEdits.h, SampleLoading.h); the selection of
    // added items, the structure as the editor shows it and the part names live beside the
    // selection (selection/EngineSelection.h).

    /// The engine's one clipboard; never saved, left alone by every load.
    Clipboard clipboard;
    /// Engine-to-client message 21 and then 8 for a part 0..15; nothing for any other part.
    void sendPartKeyswitchStateToClient(std::int16_t part);
    /// Engine-to-client message 21 alone (the part's 128 per-key keyswitch states) for a part
    /// 0..15; nothing for any other part.
    void sendPartKeyswitchMapToClient(std::int16_t part);

  private:
    // What the message controller asks of its owner.
    Engine& owningEngine() noexcept override { return *this; }
    std::mutex& ownerMutex() noexcept override { return engineMutex; }
    std::atomic<std::int32_t>& ownerAudioPauseCount() noexcept override { return audioPauseCount; }
    void carryOutClientMessage(std::string_view encoded) noexcept override;
    void onAudioHalfRan() noexcept override { markTreeChanged(); }
    void serviceSerializationPass() override;
    bool serializationUpkeepPending() const noexcept override;

    /// The entry points of the services; the selection and undo history it held now live in the
    /// public members above, so its own pointers are empty.
    EngineServices services;

  public:
    // ---- Runtime settings -----------------------------------------------------------------------

    /// How parts answer MIDI channels (the runtime settings' record, voice/VoiceContext.h).
    using OmniFlavor = voice::RuntimeConfig::OmniFlavor;
    using enum voice::RuntimeConfig::OmniFlavor;
    /// Stored names; "wtf" outside the enumeration.
    static std::string_view toStringOmniFlavor(OmniFlavor flavor) noexcept;
    /// An unknown name reads as OMNI.
    static OmniFlavor fromStringOmniFlavor(std::string_view name) noexcept;

    /// Runtime settings (`runtimeConfig`) are the voices' context's (voice/VoiceContext.h).
    using RuntimeConfig = voice::RuntimeConfig;
    /// Stores the flavour, then has the parts re-evaluate their channels.
    void setOmniFlavor(OmniFlavor flavor);

    /// The editor's edited colour map; serialization thread only.
    std::string editedColormap;
    /// Selections that only the editor interprets (key to value); serialization thread only.
    std::map<std::string, std::string> otherTabSelections;

    // Audio thread.
    /// Ends every voice at once (`immediately`) or releases every voice.
    void stopSounds(bool immediately) noexcept;

    // ---- Identity, owned services and voice slots -----------------------------------------------
    // Built in the constructor in this order: the members below (random generator, the voices
    // with their voice manager and responders), the identity, the message controller, the static
    // tables, the sample manager, the patch, the user-data directory, the defaults, the browser
    // database and the browser, the voice slots, the serialization thread, the per-voice modulation
    // objects and the preview voice. Torn down by the destructor voices first, then the
    // serialization thread and the browser's threads, then the tree and the services.

    static constexpr std::size_t maxVoices{512};
    /// The voice manager's port for notes the engine raises itself (pedal-up triggers).
    static constexpr std::int16_t internalPort{0x7FF0};

    /// Kind 7; the index is drawn at random (0..1023) during construction, -1 before.
    ObjectID id{-1, ObjectID::engineKind};
    /// The audio thread's run of blocks and its voice records (288 KB), built with the engine.
    std::unique_ptr<EngineRun> runState;
    /// The voices: their slots, the voice manager and its responders (engine/EngineVoices.h,
    /// which the units that play voices include). Built first in the constructor, never null.
    std::unique_ptr<EngineVoices> playback;

    std::unique_ptr<sample::SampleManager> sampleManager;
    std::unique_ptr<browser::BrowserDB> browserDB;
    std::unique_ptr<browser::Browser> browser;

    // ---- Note state (audio thread) --------------------------------------------------------------

    /// The mode of the present zone search: the voice manager sets note-off around the search
    /// of a note release and pedal-up around that of a sustain-pedal release.
    VoiceCreationMode voiceCreationMode{VoiceCreationMode::ON_NOTE_ON};
    /// How long the released note (or the pedal) was held, and the dice values its parts drew
    /// at its start; written by the note entry points before a release or pedal-up search.
    double releaseHeldSeconds{0.0};
    std::array<float, numParts> releasePartDice{};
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
    /// Moves `treeGeneration` on (the voices' context's): code that changes zones, groups, parts
    /// or the engine's settings outside an audio half (tests, tools) calls it.
    void markTreeChanged() noexcept { ++treeGeneration; }
    /// The last stamp a group gave its outside pitch inputs (`Group::outsidePitchStamp`): each
    /// stamp is given once, so that no two groups' stamps are alike.
    std::uint64_t outsidePitchStamps{0};

    /// A voice built in a slot for `zone`: the first free slot, else the first whose voice is
    /// fading or dormant (ended first); null when every slot holds a sounding voice. The voice
    /// has the engine's rate, the match's zone path and the next serial, and is counted in
    /// `activeVoiceCount`. Audio thread; allocates nothing.
    voice::Voice* allocateVoiceForZone(Zone& zone, const ZoneMatch& match) noexcept;
    /// The zones a sustain-pedal release starts for (channel, key): the pedal-up groups of the
    /// parts that answer the channel, zones whose root key is the key. Fills `out` (room for
    /// 512) and returns the count; matches beyond 512 are dropped.
    std::int32_t findPedalUpZonesForNote(std::int16_t channel, std::int16_t key,
                                         ZoneMatch* out) noexcept;
    /// Keeps the dice value a part drew for a note in the note's held-note entry, for the note's
    /// release search.
    void storeNoteDiceValue(std::int16_t channel, std::int16_t key, std::int32_t noteId,
                            std::int32_t partIndex, float value) noexcept;
    /// Asks the serialization thread to send the part's keyswitch states and structure.
    void requestPartStructureRefresh(std::int16_t part) noexcept;
    /// Channel-wide MIDI state into every active part that answers the channel: pitch bend
    /// 0..16383, controller values and channel pressure 0..127 (stored / 127). A controller
    /// outside 0..127 changes nothing.
    void applyChannelPitchBend(std::int16_t channel, std::int32_t value) noexcept;
    void applyChannelController(std::int16_t channel, std::int32_t controller,
                                std::int32_t value) noexcept;
    void applyChannelPressure(std::int16_t channel, std::int32_t value) noexcept;
    /// Whether sending the channel's stored bend and controllers to the parts again (as the voice
    /// manager does before a note-on's voices start) would change nothing any part holds: every
    /// active part that answers the channel holds the unit value of each stored controller and,
    /// for a stored bend, rests on it (`Part::restsOnPitchBend`). Reads only.
    bool partsHoldChannelState(std::int16_t channel) const noexcept;
    /// What the trigger conditions of `part` read for a note.
    TriggerInputs triggerInputsFor(const Part& part) const noexcept;
    std::unique_ptr<voice::PreviewVoice> previewVoice;

    /// The modulation endpoint registries (engine/EndpointRegistries.h): filled while the engine
    /// is built, read only afterwards.
    EndpointRegistries endpoints;

    /// The directory for the user defaults, the browser database and the user folders, or
    /// nothing when none can be found or made (reported to the client). Raises only when the
    /// plug-in module's path cannot be obtained.
    std::optional<std::filesystem::path> findUserDataDirectory();

    /// Text of the build in the start-up debug line.
    static constexpr std::string_view buildVersionText{"0.1.0"};

    // ---- Memory pool and the memory the editor shows --------------------------------------------

    /// The blocks processors take their delay lines and large buffers from; built empty after the
    /// selection manager, destroyed after every voice and processor. While the audio thread runs,
    /// its growth is deferred: the serialization thread allocates requested blocks and an audio
    /// half links them in (`serviceMemoryPoolGrowth`). Never null after construction.
    std::unique_ptr<MemoryPool> memoryPool;

    /// What the block render publishes for the editor (engine/SharedUIMemoryState.h).
    SharedUIMemoryState sharedUIMemoryState;

    /// The load meter (engine/LoadMeter.h); audio thread.
    LoadMeter loadMeter;

    /// Serialization thread, engine mutex held, once per pass: while audio is taken as stopped,
    /// ends the pool's growth deferral (on this thread, owning the audio side); then allocates
    /// the blocks the pool asked for and hands them to an audio half that links them in. The
    /// list is kept alive by the serial half and freed on this side.
    void serviceMemoryPoolGrowth();
    /// End of each block (audio thread): stores the sample memory and the pool's total.
    void publishMemoryTotals() noexcept;

  private:
    infrastructure::UserDataFileSystem& userDataFileSystem();
    /// Tells the construction options' observer that a step of construction is done; the
    /// observer may throw, which abandons the construction.
    void constructionStep(std::string_view step);
    /// The same for shutdown; nothing the observer throws gets out.
    void shutdownStep(std::string_view step) noexcept;

    std::shared_ptr<infrastructure::UserDataFileSystem> fileSystem;
};
} // namespace klvn::engine
