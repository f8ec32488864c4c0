/*
 * The sampler engine's message hub: one per engine, constructed, started, stopped and owned by
 * `klvn::engine::Engine`, which it reaches only through `ControllerOwner`.
 *
 * It joins four kinds of thread:
 *  - client threads (editor, plug-in main thread, browser workers) queue encoded client messages
 *    with `queueMessageFromClient`; the editor registers a receiver with `registerClient`;
 *  - the serialization thread, owned here, runs `runSerialization`: every client message handler,
 *    every serial half of a callback pair and every send to the client;
 *  - the audio thread exchanges fixed records with the serialization thread through lock-free
 *    rings (`drainSerialToAudioRing` and the `post...` operations marked "audio thread");
 *  - the engine's block render marks the audio thread alive (`audioBlockCounter`, `audioRunning`).
 *
 * Audio side: a process call and the serialization thread running audio halves inline exclude
 * each other through `audioSideOwner` (claimed without waiting by either side); the liveness view
 * only chooses between running inline and queueing.
 *
 * Locks: the engine mutex (owned by the engine) is held by the serialization thread for each
 * client message and each audio-to-serial record; `clientMutex` is taken inside it, never the other
 * way round; `inboundMutex` is never held together with the engine mutex. The audio thread takes
 * no lock except a try-lock of the engine mutex to run a kind-2 audio half, or any audio half
 * while the engine is paused (the serialization thread may then be replacing the tree under the
 * mutex): when that fails the record and everything behind it wait for the next block, so the
 * audio thread never waits for a long handler.
 *
 * Nothing reachable from the audio thread allocates, logs or formats text.
 *
 * Data members are public: the engine, the plug-in front and the client message handlers read and
 * write them as the hand-off protocol describes; each member's comment says which thread may.
 */
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <source_location>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "messaging/AudioSerialMessage.h"
#include "messaging/ControllerOwner.h"
#include "messaging/AudioSerialRing.h"

namespace klvn::engine
{
class Engine;
}

namespace klvn::messaging
{
class MessageController
{
  public:
    /// The client's receiver: called on the serialization thread with `clientMutex` held, with one
    /// encoded engine-to-client message. It must only copy the bytes and return; it must not call
    /// back into `registerClient`, `unregisterClient` or a send.
    using ClientCallback = std::function<void(const std::string& encodedMessage)>;
    using HostRequestHook = std::function<void(std::uint64_t requestMask)>;

    static constexpr std::size_t serialToAudioSize{1024};
    static constexpr std::size_t audioToSerialSize{16384};
    static constexpr std::size_t audioToHostSize{1024};
    /// At most this many reports wait for a client that is not registered, and at most this many
    /// encoded bytes in all; the oldest give way. A single report larger than the byte bound is
    /// still kept on its own.
    static constexpr std::size_t maxBufferedMessages{256};
    static constexpr std::size_t maxBufferedBytes{4u << 20};
    /// Audio-to-serial slots kept free for callback returns and objects to destroy: refresh
    /// notices that would eat into them are coalesced into flags instead of taking a slot.
    static constexpr std::size_t essentialReserve{4096};
    /// Callback returns and objects to destroy that the audio thread holds back, in order, while
    /// the audio-to-serial ring is full.
    static constexpr std::size_t audioSpillSize{4096};
    static constexpr int quietWaitsBeforeStopped{4};
    static constexpr std::chrono::milliseconds waitTimeout{50};
    /// Pause instructions a process call spends at most on a taken audio side before it plays
    /// silence: a few microseconds even where one pause lasts over 100 cycles.
    static constexpr int processCallClaimPauses{32};
    /// How long an undo capture waits at most for a running process call to give up the audio
    /// side (a few host buffers).
    static constexpr std::chrono::milliseconds settleTimeout{50};

    explicit MessageController(ControllerOwner& owner);
    /// The controller must be stopped first (the engine does so); a controller that is still
    /// running is stopped here as a last resort. Frees every callback-pair record with its
    /// callables and destroys objects still waiting in the rings to be destroyed.
    ~MessageController();

    MessageController(const MessageController&) = delete;
    MessageController& operator=(const MessageController&) = delete;

    // ---- Lifetime (engine constructor and destructor, host's thread) ----------------------------

    /// Sets `running` and starts the serialization thread (once; later calls do nothing). Throws
    /// std::system_error when the thread cannot be created.
    void start();
    /// Clears `running`, wakes the loop and joins the thread. A dispatch in progress finishes
    /// first; queued messages are never handled. Does nothing when not started or already stopped.
    /// Must not be called from the serialization thread (the join would fail with
    /// std::system_error).
    void stop();

    // ---- Client side (client threads) -----------------------------------------------------------

    /// Editor constructor, user-interface thread: installs the receiver, queues client message 0
    /// so that the full state is sent, delivers the buffered reports, then marks the client
    /// connected.
    void registerClient(ClientCallback callback);
    /// Editor destructor, user-interface thread: removes the receiver under `clientMutex`.
    void unregisterClient();
    /// Any client thread: appends a copy of the encoded message to the inbound queue and wakes the
    /// serialization thread. Never waits for the message to be handled.
    void queueMessageFromClient(std::string_view encodedMessage);
    /// Counts the calling thread as a client thread (the editor's thread when it registers, each
    /// browser worker once when it starts). Entries are never removed.
    void addClientThread(std::thread::id thread);
    bool isClientThread(std::thread::id thread) const;

    /// Keeps an encoded message 0 or 1 for the next client, dropping the oldest kept ones beyond
    /// the bounds. `clientMutex` held.
    void bufferForNextClient(std::string encodedMessage);

    // ---- Serialization loop ---------------------------------------------------------------------

    /// Body of the serialization thread; returns when `running` is false.
    void runSerialization();
    /// True on this controller's serialization thread.
    bool onSerializationThread() const noexcept;

    // ---- Hand-off to the audio thread (serialization thread) ------------------------------------

    /// Kind 1 (`runWithoutLock`) or 2 (`runUnderEngineMutex`). Engine mutex held. While the audio
    /// thread is taken to be stopped and this thread can claim the audio side (no process call is
    /// running), the audio half runs here at once, after every audio half still queued, in order;
    /// the serial half follows at once when nothing earlier is still waiting for its serial half,
    /// else it is queued behind those. Otherwise the pair is queued and its serial half runs in a
    /// later pass, after the audio half ran at a block boundary. The caller keeps nothing.
    void scheduleAudioThreadCallback(SerialToAudioKind kind, AudioHalf audioHalf,
                                     SerialHalf serialHalf);
    /// Kind 2: for structure edits; the audio half runs under the engine mutex.
    void postAudioAndReplyCallbacks(const AudioHalf& audioHalf, const SerialHalf& serialHalf);
    /// Kind 1: for single-value edits; the audio half runs without the engine mutex (except while
    /// the engine is paused, when it waits for the mutex as kind 2 does) and must only write
    /// trivially copyable values.
    void postAudioAndReplyCallbacksUnlocked(const AudioHalf& audioHalf,
                                            const SerialHalf& serialHalf);
    /// Before an undo capture reads the tree: runs here, in order, every audio half still queued
    /// for the audio thread, so that the capture sees the edits made before it. When a process
    /// call holds the audio side this waits for it to end (at most `settleTimeout`); a process
    /// call that starts meanwhile renders that one call silent, as with any inline half. The
    /// serial halves keep their turn behind the returns not yet handled. False when a record had
    /// to stay queued (host ring full, or the audio side never came free). Engine mutex held.
    bool settleQueuedAudioHalves();
    /// Raises the engine's pause counter at a block boundary, then runs `serialHalf` here. Pair it
    /// with `restartAudioThreadFromSerial` once the replacement is done.
    void stopAudioThreadThenRunOnSerial(const SerialHalf& serialHalf);
    /// Lowers the engine's pause counter at the next block boundary.
    void restartAudioThreadFromSerial();
    /// Asks the host (through the plug-in's process call) to mark its project as changed.
    void postUndoRedoRefresh();
    /// Queues a record for the audio thread, keeping order. When the ring is full the record waits
    /// in a serialization-side backlog that moves into the ring as the audio thread makes room.
    void postToAudioThread(const AudioSerialMessage& message);

    /// Runs the serial half of a returned pair (when set), then recycles the record. Engine mutex
    /// held.
    void completeCallbackOnSerial(AudioCallbackPair* pair);
    /// Acts on one record that came back from the audio thread. Engine mutex held.
    void handleAudioToSerialMessage(const AudioSerialMessage& message);
    /// Step 6 of a pass: drains the audio-to-serial ring whole, then the notices coalesced while it
    /// was full, then the records the serialization thread posted itself; each record under the
    /// engine mutex and inside a failure boundary that reports and goes on.
    void drainAudioToSerialRing();
    /// Step 7 of a pass: sends engine-to-client message 36 for each macro the host changed.
    void sendPendingMacroValueUpdates();
    /// End of a pass: reports records the audio thread had to give up since the last report
    /// (only possible when far more than both reserves are outstanding at once).
    void reportLostRecords();

    // ---- Audio-side ownership
    // ---------------------------------------------------------------------

    /// Who may touch the engine's audio-side state (voices, buses, the serial-to-audio ring's
    /// reading side) right now: the host's process call, or the serialization thread running
    /// audio halves inline. The liveness view above is only a hint of whether audio runs; this is
    /// what makes an inline audio half and a process call exclusive.
    enum class AudioSideOwner : std::uint8_t
    {
        none,
        processCall,
        serializationThread,
    };
    /// Audio thread, start of a host process call: claims the audio side. The serialization
    /// thread only holds it while it runs audio halves, which are as short as on the audio
    /// thread, so this retries with at most `processCallClaimPauses` pause instructions; false
    /// when it is still held, and the caller then renders silence for this call. Never blocks,
    /// never allocates.
    bool beginProcessCall() noexcept;
    /// Audio thread, end of a process call that `beginProcessCall` admitted.
    void endProcessCall() noexcept;
    /// The host stopped processing or deactivated the plug-in (any thread): the serialization
    /// thread takes the audio thread as stopped at once instead of after its quiet waits. The next
    /// rendered block clears it.
    void markAudioStoppedByHost() noexcept;

    // ---- Audio thread ---------------------------------------------------------------------------

    /// At every 16-sample block boundary: runs queued audio halves in order (kind 2, and every
    /// kind while the engine is paused, only when the engine mutex can be had without waiting;
    /// otherwise it and all later records wait for the next block), hands each pair back, and
    /// moves host notifications to `audioToHost`.
    void drainSerialToAudioRing(engine::Engine& engine) noexcept;

    /// Posts a record to the serialization thread. Callable from the audio thread, and from the
    /// serialization thread (audio halves run inline, loads), where the record goes to a list of
    /// its own and is handled in order after the ring. Never allocates on the audio thread; never
    /// overwrites a record not yet taken. Callback returns and objects to destroy are never lost;
    /// refresh notices that find no room are coalesced and still delivered.
    void postToSerialThread(const AudioSerialMessage& message) noexcept;
    void postStructureChanged() noexcept;
    void postSelectionRefresh(std::int32_t forZone, std::int32_t slot) noexcept;
    /// A macro's value changed (part and macro 0..15). Coalesced: a macro changed many times
    /// before the serialization thread looks is reported once. Any thread.
    void postMacroChanged(std::int32_t part, std::int32_t macro) noexcept;
    void postPurgeUnreferencedSamples() noexcept;
    void postPartStructureChanged(std::int32_t part) noexcept;
    void postNoteLearned(std::int32_t key) noexcept;
    /// Hands an object taken out of the tree to the serialization thread, which destroys it
    /// with `deleter` when `classNumber` is 0 (zone) or 1 (group).
    void postDestroyObject(void* object, ObjectDeleter deleter, std::int32_t classNumber) noexcept;
    template <typename T> void postDestroyObject(T* object, std::int32_t classNumber) noexcept
    {
        postDestroyObject(
            object, [](void* p) noexcept { delete static_cast<T*>(p); }, classNumber);
    }

    // ---- Sending to the client and user reports (serialization thread) -------------------------

    /// Logs the report on the "warnings" channel and sends it as engine-to-client message 0;
    /// while no client is registered the report is kept until one registers. Never throws.
    void reportToClient(std::int32_t severity, std::string_view title, std::string_view message,
                        std::string_view location, std::int32_t line) noexcept;
    void reportErrorToClient(std::string_view title, std::string_view message,
                             std::string_view location, std::int32_t line) noexcept;
    void reportErrorToClient(std::string_view title, std::string_view message,
                             std::source_location where = std::source_location::current()) noexcept;
    void reportWarningToClient(std::string_view title, std::string_view message,
                               std::string_view location, std::int32_t line) noexcept;
    void
    reportWarningToClient(std::string_view title, std::string_view message,
                          std::source_location where = std::source_location::current()) noexcept;
    /// For threads other than the serialization thread: queues the report (severity error) as
    /// client message 132, which the serialization thread turns into `reportToClient`.
    void queueErrorReportFromWorker(std::string_view title, std::string_view message,
                                    std::string_view location, std::int32_t line);
    /// Sends engine-to-client message 3 with (flag, text): 1 starts a long operation, -1 reports
    /// progress, 0 (with an empty text) ends it.
    void sendLongOperationStatus(std::string_view text, std::int32_t flag);

    // ---- Members
    // ---------------------------------------------------------------------------------

    ControllerOwner& owner;
    engine::Engine& engine;

    /// While above 0, checks that an operation runs on the serialization thread pass on any
    /// thread; the engine raises it once at shutdown, after the thread has stopped.
    std::atomic<std::int32_t> threadCheckOverrides{0};

    // Client side.
    std::atomic<bool> clientConnected{false};
    ClientCallback clientCallback; // guarded by clientMutex
    std::mutex clientMutex;
    mutable std::mutex clientThreadsMutex;
    std::vector<std::thread::id> clientThreads; // guarded by clientThreadsMutex
    /// Encoded messages 0 and 1 produced while no client is registered, oldest first; guarded by
    /// clientMutex. Bounded by `maxBufferedMessages` and `maxBufferedBytes`: a host session that
    /// never opens the editor keeps only the newest reports (each was logged when it was made).
    std::deque<std::string> bufferedMessages;
    std::size_t bufferedBytes{0}; // guarded by clientMutex; the sizes of `bufferedMessages`

    // Audio liveness.
    std::atomic<bool> audioRunning{false};           // set by the audio thread each block
    std::atomic<std::uint64_t> audioBlockCounter{0}; // audio thread adds 1 per block
    std::atomic<bool> statusRefreshRequested{false}; // set by the engine after a rate change
    std::uint64_t lastSeenBlockCounter{0};           // serialization thread only
    /// Written by the serialization thread; also read by `scheduleAudioThreadCallback`, which
    /// any thread that holds the engine mutex to make an edit may call (the host's thread too).
    std::atomic<bool> audioRunningSnapshot{false};
    std::int32_t quietWaitsLeft{quietWaitsBeforeStopped}; // serialization thread only
    std::atomic<bool> audioStoppedByHost{false}; // set by stop/deactivate, cleared per block
    std::atomic<AudioSideOwner> audioSideOwner{AudioSideOwner::none};
    /// Pauses process calls spent waiting for the audio side, in all; the audio thread adds them.
    std::atomic<std::uint64_t> processCallClaimWaits{0};

    // Plug-in services.
    HostRequestHook hostRequestHook;
    std::mutex unstreamMutex;
    std::condition_variable unstreamCondition;
    /// Engine-state loads finished (message 3, successful or not), from 1743: changed under
    /// unstreamMutex, which `unstreamCondition` waits on; atomic so that an offline process call
    /// can tell without the mutex when a load it waits for is in place.
    std::atomic<std::uint64_t> unstreamCounter{1743};
    /// Host-state loads the plug-in front read on the host's thread already: each replaces the
    /// engine's state when called (serialization thread, audio stopped) and throws as the load
    /// would. The front appends one and queues message 3 with an empty text; that message's
    /// handler takes the oldest. Guarded by unstreamMutex.
    std::deque<std::function<void(engine::Engine&)>> preparedHostStates;

    // Hand-off to the audio thread.
    bool macroChangePending{false};                  // serialization thread only
    std::array<bool, 256> macroChanged{};            // serialization thread only; part * 16 + macro
    std::deque<AudioCallbackPair*> callbackFreeList; // serialization thread only; used as a stack
    AudioSerialRing<serialToAudioSize> serialToAudio;
    AudioSerialRing<audioToSerialSize> audioToSerial;
    AudioSerialRing<audioToHostSize> audioToHost;
    std::atomic<bool> hostEventsEnabled{false};

    // Inbound side.
    std::deque<std::string> inboundQueue; // guarded by inboundMutex
    std::mutex inboundMutex;
    std::condition_variable inboundCondition;
    std::atomic<bool> running{false};
    std::unique_ptr<std::thread> serializationThread;
    std::atomic<std::thread::id> serializationThreadId{};

  private:
    AudioCallbackPair* takePairRecord();
    void flushSerialToAudioBacklog();
    void handleRecordGuarded(const AudioSerialMessage& message);
    void takeCoalescedNotices(std::vector<AudioSerialMessage>& into);
    bool isEssential(const AudioSerialMessage& message) const noexcept;
    bool flushAudioSpill() noexcept;
    void postCoalesced(const AudioSerialMessage& message) noexcept;
    void destroyPendingObject(const AudioSerialMessage& message) noexcept;
    void updateAudioLiveness(bool pending, bool& changed);
    void noticeAudioStarted(bool& changed);
    /// Runs one serial-to-audio record on the side that owns the audio state; false when it must
    /// wait (the engine mutex is busy, or the host ring is full) and stays queued.
    bool runSerialToAudioRecord(const AudioSerialMessage& message, engine::Engine& target,
                                bool engineMutexHeld, bool onSerialSide);
    /// Serialization thread, engine mutex held, audio side claimed: runs every queued record in
    /// order. False when one had to stay queued.
    bool runQueuedAudioHalvesInline();
    bool claimAudioSideForSerial() noexcept;
    void releaseAudioSideFromSerial() noexcept;
    /// A pass with audio taken as stopped runs what is still queued for the audio thread.
    void runQueuedWorkWhileAudioStopped();
    /// Appends to the serialization thread's own list of records (no ring involved).
    void postFromSerialSide(const AudioSerialMessage& message) noexcept;
    void serializationPass();

    // Every pair record ever made, owned here; the free list and the rings hold plain pointers.
    std::vector<std::unique_ptr<AudioCallbackPair>> pairRecords; // serialization thread only

    // Serial-to-audio records waiting for room in the ring, oldest first (serialization thread).
    std::deque<AudioSerialMessage> serialToAudioBacklog;
    // Audio-to-serial records posted by the serialization thread itself (serialization thread).
    std::deque<AudioSerialMessage> serialSidePosts;

    // Audio thread only: essential records waiting for room in `audioToSerial`, oldest first.
    std::array<AudioSerialMessage, audioSpillSize> audioSpill{};
    std::size_t audioSpillHead{0};
    std::size_t audioSpillCount{0};

    // Refresh notices coalesced while `audioToSerial` had no room: set by the audio thread,
    // taken by the serialization thread.
    std::atomic<bool> coalescedAny{false};
    std::atomic<bool> coalescedStructureChanged{false};
    std::atomic<bool> coalescedSelectionRefresh{false};
    std::atomic<bool> coalescedPurge{false};
    std::atomic<std::uint32_t> coalescedPartStructure{0}; // bit per part
    std::atomic<std::int32_t> coalescedLearnedNote{-1};
    std::array<std::atomic<bool>, 256> coalescedMacroChanged{};
    std::atomic<std::uint64_t> lostEssentialRecords{0};
    std::uint64_t reportedLostRecords{0}; // serialization thread only
};
} // namespace klvn::messaging
