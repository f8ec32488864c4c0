#include "messaging/MessageController.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <fmt/format.h>

#include "messaging/CoreSends.h"
#include "utils/Logging.h"

namespace klvn::messaging
{
namespace
{
std::string oneLine(std::string_view text)
{
    std::string copy(text);
    std::replace(copy.begin(), copy.end(), '\n', ' ');
    return copy;
}

const char* severityWord(std::int32_t severity) noexcept
{
    switch (severity)
    {
    case 2:
        return "INFO";
    case 1:
        return "WARN";
    default:
        return "ERROR";
    }
}

// A report's severity as the level of its lines in the program's log.
logging::Level severityLevel(std::int32_t severity) noexcept
{
    switch (severity)
    {
    case 2:
        return logging::Level::info;
    case 1:
        return logging::Level::warning;
    default:
        return logging::Level::error;
    }
}
} // namespace

MessageController::MessageController(ControllerOwner& o) : owner(o), engine(o.owningEngine()) {}

MessageController::~MessageController()
{
    if (serializationThread && !onSerializationThread())
    {
        try
        {
            stop();
        }
        catch (...)
        {
        }
    }

    // Objects that audio halves took out of the tree and that never reached the serialization
    // thread are still owned by their records.
    AudioSerialMessage m;
    while (audioToSerial.pop(m))
        destroyPendingObject(m);
    for (; audioSpillCount > 0;
         --audioSpillCount, audioSpillHead = (audioSpillHead + 1) % audioSpillSize)
        destroyPendingObject(audioSpill[audioSpillHead]);
    for (const auto& posted : serialSidePosts)
        destroyPendingObject(posted);
    // The pair records (with their callables) go with `pairRecords`.
}

void MessageController::destroyPendingObject(const AudioSerialMessage& message) noexcept
{
    if (!message.is(AudioToSerialKind::destroyObject))
        return;
    const auto& owned = message.payload.owned;
    if (owned.object && owned.deleter && (owned.classNumber == 0 || owned.classNumber == 1))
        owned.deleter(owned.object);
}

// ---- Lifetime
// -------------------------------------------------------------------------------------

void MessageController::start()
{
    if (serializationThread)
        return; // already running
    running.store(true);
    try
    {
        serializationThread = std::make_unique<std::thread>([this] { runSerialization(); });
    }
    catch (...)
    {
        running.store(false);
        throw;
    }
}

void MessageController::stop()
{
    running.store(false);
    if (!serializationThread)
        return;
    {
        // Taking the mutex orders the store above before the loop's next check of its wait
        // condition, so the wake-up below cannot be missed.
        std::lock_guard guard(inboundMutex);
    }
    inboundCondition.notify_all();
    if (serializationThread->joinable())
        serializationThread->join();
    serializationThread.reset();
}

// ---- Client side
// ------------------------------------------------------------------------------------

void MessageController::addClientThread(std::thread::id thread)
{
    std::lock_guard guard(clientThreadsMutex);
    if (std::find(clientThreads.begin(), clientThreads.end(), thread) == clientThreads.end())
        clientThreads.push_back(thread);
}

bool MessageController::isClientThread(std::thread::id thread) const
{
    std::lock_guard guard(clientThreadsMutex);
    return std::find(clientThreads.begin(), clientThreads.end(), thread) != clientThreads.end();
}

void MessageController::registerClient(ClientCallback callback)
{
    addClientThread(std::this_thread::get_id());
    {
        std::lock_guard guard(clientMutex);
        clientCallback = std::move(callback);
    }
    client::queueClientConnected(*this);
    {
        std::lock_guard guard(clientMutex);
        if (clientCallback)
        {
            for (const auto& message : bufferedMessages)
                clientCallback(message);
        }
        bufferedMessages.clear();
        bufferedBytes = 0;
    }
    clientConnected.store(true);
}

void MessageController::bufferForNextClient(std::string encodedMessage)
{
    bufferedBytes += encodedMessage.size();
    bufferedMessages.push_back(std::move(encodedMessage));
    while (bufferedMessages.size() > 1 &&
           (bufferedMessages.size() > maxBufferedMessages || bufferedBytes > maxBufferedBytes))
    {
        bufferedBytes -= bufferedMessages.front().size();
        bufferedMessages.pop_front();
    }
}

void MessageController::unregisterClient()
{
    std::lock_guard guard(clientMutex);
    clientCallback = nullptr;
    clientConnected.store(false);
}

void MessageController::queueMessageFromClient(std::string_view encodedMessage)
{
    {
        std::lock_guard guard(inboundMutex);
        inboundQueue.emplace_back(encodedMessage);
    }
    inboundCondition.notify_one();
}

// ---- Serialization loop
// -------------------------------------------------------------------------------

bool MessageController::onSerializationThread() const noexcept
{
    return serializationThreadId.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

void MessageController::runSerialization()
{
    serializationThreadId.store(std::this_thread::get_id());
    while (running.load())
    {
        try
        {
            serializationPass();
        }
        catch (const std::exception& e)
        {
            reportErrorToClient("Serialization Error", e.what());
        }
        catch (...)
        {
            reportErrorToClient("Serialization Error", "unknown exception");
        }
    }
    serializationThreadId.store(std::thread::id{});
}

void MessageController::updateAudioLiveness(bool pending, bool& changed)
{
    const auto counter = audioBlockCounter.load();
    if (audioStoppedByHost.load())
    {
        // The host said so: no need to wait out the quiet passes.
        audioRunning.store(false);
        lastSeenBlockCounter = counter;
        quietWaitsLeft = quietWaitsBeforeStopped;
        changed = audioRunningSnapshot != false;
    }
    else if (!audioRunning.load())
    {
        if (counter != lastSeenBlockCounter)
        {
            audioRunning.store(true);
            changed = true;
        }
        else
        {
            quietWaitsLeft = quietWaitsBeforeStopped;
            changed = audioRunningSnapshot != false;
            lastSeenBlockCounter = counter;
        }
    }
    else if (counter != lastSeenBlockCounter || pending)
    {
        quietWaitsLeft = quietWaitsBeforeStopped;
        changed = audioRunningSnapshot != true;
        lastSeenBlockCounter = counter;
    }
    else if (quietWaitsLeft <= 1)
    {
        quietWaitsLeft = quietWaitsBeforeStopped;
        audioRunning.store(false);
        changed = true;
    }
    else
    {
        --quietWaitsLeft;
        changed = false;
    }
    audioRunningSnapshot = audioRunning.load();
    if (statusRefreshRequested.exchange(false))
        changed = true;
}

void MessageController::noticeAudioStarted(bool& changed)
{
    // The idle wait above updates the view only while no message is waiting; blocks that ran
    // meanwhile mean audio runs now, so the pairs of this pass queue for it. (Taking audio as
    // stopped still needs the quiet waits.)
    if (audioStoppedByHost.load())
        return;
    const auto counter = audioBlockCounter.load();
    if (counter == lastSeenBlockCounter)
        return;
    lastSeenBlockCounter = counter;
    quietWaitsLeft = quietWaitsBeforeStopped;
    audioRunning.store(true);
    audioRunningSnapshot = true;
    changed = true;
}

void MessageController::serializationPass()
{
    if (!running.load())
        return;
    flushSerialToAudioBacklog();

    std::string message;
    bool haveMessage{false};
    bool changed{false};
    {
        std::unique_lock lock(inboundMutex);
        while (running.load())
        {
            if (!inboundQueue.empty())
                break;
            if (!audioToSerial.empty() || coalescedAny.load() || changed ||
                owner.serializationUpkeepPending())
                break;
            const auto deadline = std::chrono::steady_clock::now() + waitTimeout;
            inboundCondition.wait_until(
                lock, deadline, [this] { return !running.load() || !inboundQueue.empty(); });
            const bool pending = !inboundQueue.empty() || !audioToSerial.empty();
            updateAudioLiveness(pending, changed);
        }
        if (!inboundQueue.empty())
        {
            message = std::move(inboundQueue.front());
            inboundQueue.pop_front();
            haveMessage = true;
        }
    }
    if (!running.load())
        return; // a message taken after `stop` began is dropped unhandled
    if (!audioRunningSnapshot)
        noticeAudioStarted(changed);
    if (!audioRunningSnapshot)
        runQueuedWorkWhileAudioStopped();

    if (haveMessage)
    {
        std::lock_guard engineLock(owner.ownerMutex());
        owner.carryOutClientMessage(message);
    }
    if (changed && clientConnected.load())
    {
        std::lock_guard engineLock(owner.ownerMutex());
        owner.sendEngineStatusToClient();
    }
    if (clientConnected.load())
    {
        std::lock_guard engineLock(owner.ownerMutex());
        owner.pollTuningScaleLength();
    }
    drainAudioToSerialRing();
    {
        std::lock_guard engineLock(owner.ownerMutex());
        owner.serviceSerializationPass();
    }
    sendPendingMacroValueUpdates();
    reportLostRecords();
}

// ---- Hand-off to the audio thread (serialization thread)
// -------------------------------------------

AudioCallbackPair* MessageController::takePairRecord()
{
    if (!callbackFreeList.empty())
    {
        auto* pair = callbackFreeList.back();
        callbackFreeList.pop_back();
        return pair;
    }
    pairRecords.push_back(std::make_unique<AudioCallbackPair>());
    return pairRecords.back().get();
}

void MessageController::scheduleAudioThreadCallback(SerialToAudioKind kind, AudioHalf audioHalf,
                                                    SerialHalf serialHalf)
{
    if (!audioRunningSnapshot && claimAudioSideForSerial())
    {
        // No process call can start until the audio side is released, and the caller holds the
        // engine mutex, so the kind makes no difference here. Audio halves queued earlier (for a
        // process call that has not come since) run first, so edits land in the order made.
        bool ranInline{false};
        try
        {
            if (runQueuedAudioHalvesInline())
            {
                ranInline = true;
                if (audioHalf)
                {
                    audioHalf(engine);
                    owner.onAudioHalfRan();
                }
            }
        }
        catch (...)
        {
            releaseAudioSideFromSerial();
            throw;
        }
        releaseAudioSideFromSerial();
        if (ranInline)
        {
            // Serial halves keep the order of their audio halves: behind any pair whose serial
            // half has not run yet, this one waits its turn too. Refresh notices (such as the
            // structure notice this audio half may just have posted) do not hold it back; they
            // are answered after it, as with every half that runs at once.
            if (callbackFreeList.size() == pairRecords.size())
            {
                if (serialHalf)
                    serialHalf(engine);
            }
            else
            {
                auto* pair = takePairRecord();
                pair->audioHalf = nullptr;
                pair->serialHalf = std::move(serialHalf);
                postFromSerialSide(AudioSerialMessage::withPair(
                    static_cast<std::int32_t>(AudioToSerialKind::callbackReturned), pair));
            }
            return;
        }
        // A queued record had to stay (host ring full): this pair queues behind it.
    }
    auto* pair = takePairRecord();
    pair->audioHalf = std::move(audioHalf);
    pair->serialHalf = std::move(serialHalf);
    postToAudioThread(AudioSerialMessage::withPair(static_cast<std::int32_t>(kind), pair));
}

void MessageController::postAudioAndReplyCallbacks(const AudioHalf& audioHalf,
                                                   const SerialHalf& serialHalf)
{
    scheduleAudioThreadCallback(SerialToAudioKind::runUnderEngineMutex, audioHalf, serialHalf);
}

void MessageController::postAudioAndReplyCallbacksUnlocked(const AudioHalf& audioHalf,
                                                           const SerialHalf& serialHalf)
{
    scheduleAudioThreadCallback(SerialToAudioKind::runWithoutLock, audioHalf, serialHalf);
}

bool MessageController::settleQueuedAudioHalves()
{
    const auto deadline = std::chrono::steady_clock::now() + settleTimeout;
    for (;;)
    {
        flushSerialToAudioBacklog();
        if (serialToAudio.empty() && serialToAudioBacklog.empty())
            return true;
        if (claimAudioSideForSerial())
        {
            bool done{false};
            try
            {
                done = runQueuedAudioHalvesInline();
            }
            catch (...)
            {
                releaseAudioSideFromSerial();
                throw;
            }
            releaseAudioSideFromSerial();
            // A record that cannot run now (host ring full) stays for the audio thread.
            return done;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::yield();
    }
}

void MessageController::stopAudioThreadThenRunOnSerial(const SerialHalf& serialHalf)
{
    postAudioAndReplyCallbacks(
        [this](engine::Engine&) { owner.ownerAudioPauseCount().fetch_add(1); }, serialHalf);
}

void MessageController::restartAudioThreadFromSerial()
{
    postAudioAndReplyCallbacks(
        [this](engine::Engine&) { owner.ownerAudioPauseCount().fetch_sub(1); }, {});
}

bool MessageController::claimAudioSideForSerial() noexcept
{
    auto expected = AudioSideOwner::none;
    return audioSideOwner.compare_exchange_strong(expected, AudioSideOwner::serializationThread,
                                                  std::memory_order_acquire,
                                                  std::memory_order_relaxed);
}

void MessageController::releaseAudioSideFromSerial() noexcept
{
    audioSideOwner.store(AudioSideOwner::none, std::memory_order_release);
}

bool MessageController::runQueuedAudioHalvesInline()
{
    for (;;)
    {
        flushSerialToAudioBacklog();
        AudioSerialMessage m;
        if (!serialToAudio.peek(m))
            return serialToAudioBacklog.empty();
        bool ran{false};
        try
        {
            ran = runSerialToAudioRecord(m, engine, true, true);
        }
        catch (...)
        {
            // The audio half failed: the record is taken and its pair recycled without its
            // serial half, and the failure goes to the caller's report.
            serialToAudio.drop();
            if (m.is(SerialToAudioKind::runWithoutLock) ||
                m.is(SerialToAudioKind::runUnderEngineMutex))
                callbackFreeList.push_back(m.payload.callbackPair);
            throw;
        }
        if (!ran)
            return false;
        serialToAudio.drop();
    }
}

void MessageController::runQueuedWorkWhileAudioStopped()
{
    if (serialToAudio.empty() && serialToAudioBacklog.empty())
        return;
    std::lock_guard engineLock(owner.ownerMutex());
    if (!claimAudioSideForSerial())
        return; // a process call is running after all; it takes the records itself
    try
    {
        runQueuedAudioHalvesInline();
    }
    catch (const std::exception& e)
    {
        reportErrorToClient("Engine Error", e.what());
    }
    catch (...)
    {
        reportErrorToClient("Engine Error", "unknown exception");
    }
    releaseAudioSideFromSerial();
}

void MessageController::postUndoRedoRefresh()
{
    postToAudioThread(AudioSerialMessage::make(SerialToAudioKind::hostMarkDirty));
}

void MessageController::flushSerialToAudioBacklog()
{
    while (!serialToAudioBacklog.empty() && serialToAudio.push(serialToAudioBacklog.front()))
        serialToAudioBacklog.pop_front();
}

void MessageController::postToAudioThread(const AudioSerialMessage& message)
{
    flushSerialToAudioBacklog();
    if (!serialToAudioBacklog.empty() || !serialToAudio.push(message))
        serialToAudioBacklog.push_back(message);
}

void MessageController::completeCallbackOnSerial(AudioCallbackPair* pair)
{
    try
    {
        if (pair->serialHalf)
            pair->serialHalf(engine);
    }
    catch (...)
    {
        callbackFreeList.push_back(pair);
        throw;
    }
    callbackFreeList.push_back(pair);
}

void MessageController::handleAudioToSerialMessage(const AudioSerialMessage& message)
{
    const auto& ints = message.payload.ints;
    switch (static_cast<AudioToSerialKind>(message.kind))
    {
    case AudioToSerialKind::callbackReturned:
        if (message.payload.callbackPair)
            completeCallbackOnSerial(message.payload.callbackPair);
        break;
    case AudioToSerialKind::structureChanged:
        owner.sendAllPartsStructureToClient();
        break;
    case AudioToSerialKind::selectionRefresh:
        owner.sendSelectionStateToClient();
        break;
    case AudioToSerialKind::macroChanged:
        if (ints.a >= 0 && ints.a < 16 && ints.b >= 0 && ints.b < 16)
        {
            macroChangePending = true;
            macroChanged[static_cast<std::size_t>(ints.a * 16 + ints.b)] = true;
        }
        break;
    case AudioToSerialKind::destroyObject:
        destroyPendingObject(message);
        break;
    case AudioToSerialKind::purgeUnreferencedSamples:
        owner.purgeUnreferencedSamples();
        break;
    case AudioToSerialKind::partStructureChanged:
        owner.sendPartStructureToClient(static_cast<std::int16_t>(ints.a));
        break;
    case AudioToSerialKind::noteLearned:
        client::sendLearnedNoteToClient(static_cast<std::int16_t>(ints.a), *this);
        break;
    case AudioToSerialKind::deferredLog:
        if (const auto& d = message.payload.deferredLog; d.log)
            d.log(d.a, d.b);
        break;
    default:
        break;
    }
}

void MessageController::handleRecordGuarded(const AudioSerialMessage& message)
{
    try
    {
        std::lock_guard engineLock(owner.ownerMutex());
        handleAudioToSerialMessage(message);
    }
    catch (const std::exception& e)
    {
        reportErrorToClient("Engine Error", e.what());
    }
    catch (...)
    {
        reportErrorToClient("Engine Error", "unknown exception");
    }
}

void MessageController::takeCoalescedNotices(std::vector<AudioSerialMessage>& into)
{
    if (!coalescedAny.exchange(false, std::memory_order_acquire))
        return;
    if (coalescedStructureChanged.exchange(false))
        into.push_back(AudioSerialMessage::make(AudioToSerialKind::structureChanged));
    const auto parts = coalescedPartStructure.exchange(0);
    for (std::int32_t part = 0; part < 32; ++part)
        if (parts & (1u << part))
            into.push_back(
                AudioSerialMessage::withInts(AudioToSerialKind::partStructureChanged, part));
    if (coalescedSelectionRefresh.exchange(false))
        into.push_back(AudioSerialMessage::withInts(AudioToSerialKind::selectionRefresh, 0, 0));
    for (std::int32_t i = 0; i < 256; ++i)
        if (coalescedMacroChanged[static_cast<std::size_t>(i)].exchange(false))
            into.push_back(
                AudioSerialMessage::withInts(AudioToSerialKind::macroChanged, i / 16, i % 16));
    if (coalescedPurge.exchange(false))
        into.push_back(AudioSerialMessage::make(AudioToSerialKind::purgeUnreferencedSamples));
    if (const auto key = coalescedLearnedNote.exchange(-1); key >= 0)
        into.push_back(AudioSerialMessage::withInts(AudioToSerialKind::noteLearned, key));
}

void MessageController::drainAudioToSerialRing()
{
    AudioSerialMessage m;
    while (audioToSerial.pop(m))
        handleRecordGuarded(m);

    std::vector<AudioSerialMessage> notices;
    takeCoalescedNotices(notices);
    for (const auto& notice : notices)
        handleRecordGuarded(notice);

    // Records this thread posted itself (inline audio halves, loads); handling one may post more.
    while (!serialSidePosts.empty())
    {
        m = serialSidePosts.front();
        serialSidePosts.pop_front();
        handleRecordGuarded(m);
    }
    flushSerialToAudioBacklog();
}

void MessageController::sendPendingMacroValueUpdates()
{
    if (!macroChangePending)
        return;
    for (std::int16_t part = 0; part < 16; ++part)
    {
        for (std::int16_t macro = 0; macro < 16; ++macro)
        {
            auto& flag = macroChanged[static_cast<std::size_t>(part * 16 + macro)];
            if (!flag)
                continue;
            flag = false;
            try
            {
                const float value = owner.currentMacroValue(part, macro);
                client::sendMacroValueToClient(part, macro, value, *this);
            }
            catch (const std::exception& e)
            {
                reportErrorToClient("Engine Error", e.what());
            }
        }
    }
    macroChangePending = false;
}

void MessageController::reportLostRecords()
{
    const auto lost = lostEssentialRecords.load();
    if (lost == reportedLostRecords)
        return;
    const auto newlyLost = lost - reportedLostRecords;
    reportedLostRecords = lost;
    reportErrorToClient(
        "Audio Hand-off Overflow",
        fmt::format("{} records from the audio thread found no room and were lost", newlyLost));
}

// ---- Audio thread
// -------------------------------------------------------------------------------------

void MessageController::drainSerialToAudioRing(engine::Engine& target) noexcept
{
    flushAudioSpill();
    AudioSerialMessage m;
    while (serialToAudio.peek(m))
    {
        if (!runSerialToAudioRecord(m, target, false, false))
            return;
        serialToAudio.drop();
    }
}

bool MessageController::runSerialToAudioRecord(const AudioSerialMessage& m, engine::Engine& target,
                                               bool engineMutexHeld, bool onSerialSide)
{
    const auto returned = [&](AudioCallbackPair* pair)
    {
        const auto back = AudioSerialMessage::withPair(
            static_cast<std::int32_t>(AudioToSerialKind::callbackReturned), pair);
        if (onSerialSide)
            postFromSerialSide(back);
        else
            postToSerialThread(back);
    };
    switch (static_cast<SerialToAudioKind>(m.kind))
    {
    case SerialToAudioKind::runWithoutLock:
    case SerialToAudioKind::runUnderEngineMutex:
    {
        auto* pair = m.payload.callbackPair;
        // While the engine is paused the tree is the serialization thread's, which replaces it
        // (a state load) holding the engine mutex: an unlocked half then needs the mutex too, so
        // that it never looks up its zones and groups in a tree that is being freed. Posted
        // before the replacement, it runs after it, in the new tree.
        const bool locked = m.is(SerialToAudioKind::runUnderEngineMutex) ||
                            owner.ownerAudioPauseCount().load(std::memory_order_acquire) > 0;
        std::unique_lock<std::mutex> engineLock;
        if (locked && !engineMutexHeld)
        {
            // Never wait for a handler: when the mutex is busy this record and every later one
            // stay queued, in order, until the next block boundary.
            engineLock = std::unique_lock(owner.ownerMutex(), std::try_to_lock);
            if (!engineLock.owns_lock())
                return false;
        }
        if (pair->audioHalf)
        {
            pair->audioHalf(target);
            owner.onAudioHalfRan();
        }
        returned(pair);
        return true;
    }
    case SerialToAudioKind::hostParamGesture:
    case SerialToAudioKind::hostParamValue:
    case SerialToAudioKind::hostRescanParams:
    case SerialToAudioKind::hostMarkDirty:
        // The plug-in empties `audioToHost` after every block; when it is full, the record
        // waits for the next block rather than being lost.
        return !hostEventsEnabled.load(std::memory_order_relaxed) || audioToHost.push(m);
    default:
        return true;
    }
}

bool MessageController::beginProcessCall() noexcept
{
    // The serialization thread holds the audio side only for the length of audio halves; a call
    // that still finds it taken after a few microseconds plays silence rather than wait longer.
    for (int i = 0;; ++i)
    {
        auto expected = AudioSideOwner::none;
        if (audioSideOwner.compare_exchange_weak(expected, AudioSideOwner::processCall,
                                                 std::memory_order_acquire,
                                                 std::memory_order_relaxed))
            return true;
        if (i == processCallClaimPauses)
            return false;
        processCallClaimWaits.fetch_add(1, std::memory_order_relaxed);
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
}

void MessageController::endProcessCall() noexcept
{
    audioSideOwner.store(AudioSideOwner::none, std::memory_order_release);
}

void MessageController::markAudioStoppedByHost() noexcept
{
    audioStoppedByHost.store(true);
}

bool MessageController::isEssential(const AudioSerialMessage& message) const noexcept
{
    return message.is(AudioToSerialKind::callbackReturned) ||
           message.is(AudioToSerialKind::destroyObject);
}

bool MessageController::flushAudioSpill() noexcept
{
    while (audioSpillCount > 0)
    {
        if (!audioToSerial.push(audioSpill[audioSpillHead]))
            return false;
        audioSpillHead = (audioSpillHead + 1) % audioSpillSize;
        --audioSpillCount;
    }
    return true;
}

void MessageController::postCoalesced(const AudioSerialMessage& message) noexcept
{
    const auto& ints = message.payload.ints;
    switch (static_cast<AudioToSerialKind>(message.kind))
    {
    case AudioToSerialKind::structureChanged:
        coalescedStructureChanged.store(true);
        break;
    case AudioToSerialKind::selectionRefresh:
        coalescedSelectionRefresh.store(true);
        break;
    case AudioToSerialKind::macroChanged:
        if (ints.a < 0 || ints.a >= 16 || ints.b < 0 || ints.b >= 16)
            return;
        coalescedMacroChanged[static_cast<std::size_t>(ints.a * 16 + ints.b)].store(true);
        break;
    case AudioToSerialKind::purgeUnreferencedSamples:
        coalescedPurge.store(true);
        break;
    case AudioToSerialKind::partStructureChanged:
        if (ints.a < 0 || ints.a >= 32)
            return;
        coalescedPartStructure.fetch_or(1u << ints.a);
        break;
    case AudioToSerialKind::noteLearned:
        coalescedLearnedNote.store(ints.a);
        break;
    default:
        return;
    }
    coalescedAny.store(true, std::memory_order_release);
}

void MessageController::postToSerialThread(const AudioSerialMessage& message) noexcept
{
    if (onSerializationThread())
    {
        // Audio halves run inline and loads on this thread: the audio thread owns the ring's
        // write side, so these go to a list of this thread's own, handled after the ring.
        postFromSerialSide(message);
        return;
    }

    if (isEssential(message))
    {
        if (flushAudioSpill() && audioToSerial.push(message))
            return;
        if (audioSpillCount < audioSpillSize)
        {
            audioSpill[(audioSpillHead + audioSpillCount) % audioSpillSize] = message;
            ++audioSpillCount;
            return;
        }
        lostEssentialRecords.fetch_add(1);
        return;
    }

    // Refresh notices leave the last slots to callback returns and objects to destroy.
    if (flushAudioSpill() && audioToSerial.freeSlots() > essentialReserve &&
        audioToSerial.push(message))
        return;
    postCoalesced(message);
}

void MessageController::postFromSerialSide(const AudioSerialMessage& message) noexcept
{
    try
    {
        serialSidePosts.push_back(message);
    }
    catch (...)
    {
        if (isEssential(message))
            lostEssentialRecords.fetch_add(1);
    }
}

void MessageController::postStructureChanged() noexcept
{
    postToSerialThread(AudioSerialMessage::make(AudioToSerialKind::structureChanged));
}

void MessageController::postSelectionRefresh(std::int32_t forZone, std::int32_t slot) noexcept
{
    postToSerialThread(
        AudioSerialMessage::withInts(AudioToSerialKind::selectionRefresh, forZone, slot));
}

void MessageController::postMacroChanged(std::int32_t part, std::int32_t macro) noexcept
{
    // Host automation can change every macro on every block: each macro is one flag, set however
    // often it changed, so the audio-to-serial ring never fills with macro records and the
    // serialization thread sends one message 36 per changed macro and pass. Callable from any
    // thread (process call, parameter flush, state save).
    if (part < 0 || part >= 16 || macro < 0 || macro >= 16)
        return;
    if (!coalescedMacroChanged[static_cast<std::size_t>(part * 16 + macro)].exchange(true))
        coalescedAny.store(true, std::memory_order_release);
}

void MessageController::postPurgeUnreferencedSamples() noexcept
{
    postToSerialThread(AudioSerialMessage::make(AudioToSerialKind::purgeUnreferencedSamples));
}

void MessageController::postPartStructureChanged(std::int32_t part) noexcept
{
    postToSerialThread(AudioSerialMessage::withInts(AudioToSerialKind::partStructureChanged, part));
}

void MessageController::postNoteLearned(std::int32_t key) noexcept
{
    postToSerialThread(AudioSerialMessage::withInts(AudioToSerialKind::noteLearned, key));
}

void MessageController::postDestroyObject(void* object, ObjectDeleter deleter,
                                          std::int32_t classNumber) noexcept
{
    auto m = AudioSerialMessage::make(AudioToSerialKind::destroyObject);
    m.payload.owned = {object, deleter, classNumber};
    postToSerialThread(m);
}

// ---- Sending to the client and user reports
// -------------------------------------------------------------

void MessageController::reportToClient(std::int32_t severity, std::string_view title,
                                       std::string_view message, std::string_view location,
                                       std::int32_t line) noexcept
{
    try
    {
        const auto level = severityLevel(severity);
        KLVN_LOG_AT(level, logChannelWarnings,
                    fmt::format("[[{}: {}]] (loc: {}:{})", severityWord(severity), oneLine(title),
                                location, line));
        KLVN_LOG_AT(level, logChannelWarnings, oneLine(message));
        client::sendUserReportToClient(
            {severity, std::string(title), std::string(message), std::string(location), line},
            *this);
    }
    catch (...)
    {
        // Out of memory while reporting; the report cannot be delivered.
    }
}

void MessageController::reportErrorToClient(std::string_view title, std::string_view message,
                                            std::string_view location, std::int32_t line) noexcept
{
    reportToClient(0, title, message, location, line);
}

void MessageController::reportErrorToClient(std::string_view title, std::string_view message,
                                            std::source_location where) noexcept
{
    reportToClient(0, title, message, where.file_name(), static_cast<std::int32_t>(where.line()));
}

void MessageController::reportWarningToClient(std::string_view title, std::string_view message,
                                              std::string_view location, std::int32_t line) noexcept
{
    reportToClient(1, title, message, location, line);
}

void MessageController::reportWarningToClient(std::string_view title, std::string_view message,
                                              std::source_location where) noexcept
{
    reportToClient(1, title, message, where.file_name(), static_cast<std::int32_t>(where.line()));
}

void MessageController::queueErrorReportFromWorker(std::string_view title, std::string_view message,
                                                   std::string_view location, std::int32_t line)
{
    client::queueWorkerErrorReport(*this, 0, title, message, location, line);
}

void MessageController::sendLongOperationStatus(std::string_view text, std::int32_t flag)
{
    client::sendLongOperationStatusToClient(flag, text, *this);
}
} // namespace klvn::messaging
