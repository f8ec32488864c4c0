#include "engine/Engine.h"
#include "utils/MemberMetadata.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "browser/Browser.h"
#include "browser/BrowserDB.h"
#include "dsp/StaticTables.h"
#include "engine/Clipboard.h"
#include "infrastructure/PlatformPaths.h"
#include "messaging/ClientSend.h"
#include "messaging/CoreSends.h"
#include "engine/Group.h"
#include "engine/Patch.h"
#include "engine/EngineRun.h"
#include "modulation/GroupMatrixEndpoints.h"
#include "modulation/ModulationCurves.h"
#include "sample/SampleManager.h"
#include "utils/Logging.h"
#include "voice/PreviewVoice.h"
#include "engine/VoiceMatrixEndpoints.h"
#include "engine/EngineVoices.h"

namespace klvn::engine
{
namespace
{
// The voices' context's `voiceEnded`: a voice of one of the engine's slots ended, so the voice
// start finds its slot again, and the voice manager hears of it.
void voiceEndedInSlot(voice::VoiceContext& context, voice::Voice& v) noexcept
{
    auto& playback = *static_cast<Engine&>(context).playback;
    if (v.slotIndex >= 0)
        playback.firstFreeSlot =
            std::min(playback.firstFreeSlot, static_cast<std::size_t>(v.slotIndex));
    if (playback.responder.voiceEndCallback)
        playback.responder.voiceEndCallback(&v);
}
} // namespace

NotYetAvailable::NotYetAvailable(std::string_view operation)
    : std::runtime_error(std::string(operation) + " is not yet available")
{
}

Engine::Engine(EngineServices s)
    : undoHistory(std::move(s.undoHistory)), selectionManager(std::move(s.selectionManager)),
      clipboardStorage(std::make_unique<Clipboard>()), clipboard(*clipboardStorage), services(s),
      playback(std::make_unique<EngineVoices>(*this)),
      fileSystem(services.options.userDataFileSystem)
{
    if (!undoHistory || !selectionManager || !services.dispatchClientMessage ||
        !services.sendSelectionStateToClient || !services.sendFullRefreshToClient)
        throw std::invalid_argument("the engine needs every service built over it");
    services.options.userDataFileSystem.reset();

    // The members are built: the tuning provider first, then the responders, the voice manager
    // (key table cleared, voice-end callback installed) and the random generator. The voices'
    // context names the slots' modulation objects, what a slot's voice does at its end and at
    // its start (the binding of its slot's matrix), the engine the voices' processors belong to
    // and the tuning's provider.
    slotEndpoints = playback->endpoints.data();
    slotMatrices = playback->matrices.data();
    slotCount = maxVoices;
    voiceEnded = &voiceEndedInSlot;
    bindMatrix = &voice_endpoints::bindVoiceMatrix;
    processorEngine = this;
    tuningProvider = tuning.provider.get();
    constructionStep("members");
    if (services.options.rngSeed)
        rng.seed(*services.options.rngSeed);
    else
        rng.seedFromClock();

    // Only the low 10 bits of a draw over the whole 32-bit range are kept.
    id.index = static_cast<std::int32_t>(rng.fullRange() & 1023u);
    constructionStep("identity");

    // Default-initialised, so that the zones' run records stay untouched (engine/EngineRun.h).
    runState = std::make_unique_for_overwrite<EngineRun>();

    for (std::int16_t p = 0; p < numParts; ++p)
    {
        for (std::int16_t m = 0; m < macrosPerPart; ++m)
        {
            auto& macro = partMacros[static_cast<std::size_t>(p)][static_cast<std::size_t>(m)];
            macro.part = p;
            macro.index = m;
            macro.name = Macro::defaultName(m);
        }
    }

    messageController = std::make_unique<messaging::MessageController>(*this);
    messages = messageController.get();
    constructionStep("message controller");

    // Interpolation kernel, decibels, powers of two, the first envelope-time table and the pitch
    // tables; each is filled once per process and only read afterwards.
    dsp::prepareEngineStaticTables();
    constructionStep("static tables");

    sampleManager =
        std::make_unique<sample::SampleManager>(messageController->threadCheckOverrides);
    sampleManager->raiseError = [this](const std::string& title, const std::string& message)
    { messageController->reportErrorToClient(title, message); };
    sampleManager->informUI = [this](const std::string& text)
    { messageController->sendLongOperationStatus(text, -1); };
    constructionStep("sample manager");

    patch = std::make_unique<Patch>();
    patch->parentEngine = this;
    constructionStep("patch");

    auto userDirectory = findUserDataDirectory();
    if (!userDirectory)
    {
        userDirectory = userDataFileSystem().temporaryDirectory();
        messageController->reportErrorToClient("Cannot create documents dir",
                                               "Unable to create documents directory. Using " +
                                                   userDirectory->string());
    }
    constructionStep("user data directory");

    defaultsProvider = std::make_unique<infrastructure::DefaultsProvider>(
        infrastructure::DefaultsProvider::keyNameFor,
        // The provider hands its title first; the line shows the message first.
        [](const std::string& title, const std::string& message)
        { KLVN_LOG_WARNING("Defaults Parse Error :" + message + " " + title); },
        *userDirectory, "Kelvane");
    constructionStep("defaults");

    browserDB = std::make_unique<browser::BrowserDB>(*userDirectory, *messageController);
    constructionStep("browser database");

    browser = std::make_unique<browser::Browser>(
        *browserDB, *defaultsProvider, *userDirectory,
        [this](const std::string& title, const std::string& message)
        { messageController->reportErrorToClient(title, message); });
    constructionStep("browser");

    playback->voices.fill(nullptr);
    playback->manager.voiceTableForPort(internalPort);
    constructionStep("voice table");

    playback->storage = std::make_unique_for_overwrite<EngineVoices::VoiceSlot[]>(maxVoices);
    playback->processorStorage =
        std::make_unique_for_overwrite<EngineVoices::SlotProcessorBuffers[]>(maxVoices);
    constructionStep("voice storage");

    // The selection manager is built over the engine by the services and handed in.
    constructionStep("selection manager");

    // Empty; audio is not running yet, so the pool allocates on whichever thread uses it.
    memoryPool = std::make_unique<MemoryPool>();
    processorPool = memoryPool.get();
    constructionStep("memory pool");

    dsp::secondEnvelopeTimeTable.initialize();
    constructionStep("second envelope-time table");

    messageController->start();
    // From here on a failing step must stop and join the thread before the members it may use
    // are released, which happens right after this guard goes.
    struct StopSerializationOnFailure
    {
        Engine& engine;
        bool armed{true};
        ~StopSerializationOnFailure()
        {
            if (!armed)
                return;
            try
            {
                engine.messageController->stop();
            }
            catch (...)
            {
            }
            engine.shutdownStep("serialization thread");
        }
    } serializationGuard{*this};
    constructionStep("serialization thread");

    browserDB->writeDebugMessage("KLVN Startup " + std::string(buildVersionText));
    constructionStep("startup debug line");

    // The member tables are built here, before any audio block can look one up.
    runMemberMetaDataWarmup();
    constructionStep("metadata initialisers");

    modulation::ModulationCurves::initializeCurves();
    constructionStep("modulation curves");

    // Every voice endpoint is registered, then every group endpoint through a reference set
    // built with the engine, which is not kept.
    voice_endpoints::registerAll(*this);
    {
        const modulation::GroupMatrixEndpoints groupReference(this);
    }
    constructionStep("endpoint registration");

    for (auto& endpoints : playback->endpoints)
        endpoints = std::make_unique<voice::modulation::MatrixEndpoints>();
    constructionStep("voice endpoints");
    // A voice start binds its slot's matrix by code, allocating nothing and leaving the
    // matrix's value maps empty.
    for (auto& matrix : playback->matrices)
        matrix = voice::modulation::makeVoiceModMatrix();
    (void)voice::modulation::MatrixEndpoints::Sources::instance();
    // The code table a voice start binds its rows' sources by is built here, off the audio
    // thread.
    (void)voice::modulation::MatrixEndpoints::sourceCodes();
    (void)voice::modulation::startPosAdjustmentMetaData();
    (void)voice::modulation::samplePlayingGateMetaData();
    (void)voice::modulation::pitchShiftMetaData();
    (void)voice::modulation::finePitchShiftMetaData();
    (void)voice::modulation::retriggerMetaData();
    constructionStep("voice matrices");

    previewVoice = std::make_unique<voice::PreviewVoice>();
    constructionStep("preview voice");

    const auto flavor = defaultsProvider->getUserDefaultValue(
        infrastructure::DefaultKeys::omniFlavor, static_cast<std::int32_t>(OMNI), true);
    runtimeConfig.omniFlavor =
        flavor >= OMNI && flavor <= CHANNEL_OCTAVE ? static_cast<OmniFlavor>(flavor) : OMNI;
    constructionStep("omni flavour");

    onPartConfigurationUpdated();
    constructionStep("part configurations");

    serializationGuard.armed = false;
}

Engine::~Engine()
{
    // Voices first, while nothing else runs: each still in use leaves its zone and the voice
    // manager before its slot is destroyed, so no zone is left pointing at a destroyed voice.
    for (auto& v : playback->voices)
    {
        if (!v)
            continue;
        if (v->isVoiceAssigned)
            v->cleanupVoice();
        v->~Voice();
        v = nullptr;
    }
    shutdownStep("voices");

    // Then everything that runs on its own, before anything it uses goes.
    try
    {
        messageController->stop();
        shutdownStep("serialization thread");
        messageController->threadCheckOverrides.fetch_add(1);
        browser.reset();
        shutdownStep("browser");
        browserDB.reset();
        shutdownStep("browser database");
        if (sampleManager)
            sampleManager->purgeUnreferencedSamples();
        shutdownStep("unreferenced samples");
    }
    catch (...)
    {
    }

    if (patch)
        for (auto& part : patch->parts)
            if (part)
                part->groups.clear();
    shutdownStep("groups");

    selectionManager.reset();
    messages = nullptr;
    messageController.reset();
    shutdownStep("message controller");

    playback->storage.reset();
    playback->processorStorage.reset();
    for (auto it = playback->matrices.rbegin(); it != playback->matrices.rend(); ++it)
        it->reset();
    for (auto it = playback->endpoints.rbegin(); it != playback->endpoints.rend(); ++it)
        it->reset();
    shutdownStep("voice storage");

    // The rest in reverse order of the members' declaration in the engine's design: sample
    // manager, memory pool, patch, undo history, registries, clipboard, preview voice, then (as
    // members) the voices with their manager and responders, the tuning provider and environment
    // texts.
    sampleManager.reset();
    processorPool = nullptr;
    memoryPool.reset();
    shutdownStep("memory pool");
    patch.reset();
    undoHistory.reset();
    previewVoice.reset();
    defaultsProvider.reset();
    shutdownStep("services");
}

EngineVoices::EngineVoices(Engine& engine) : responder(engine), monoResponder(engine) {}

EngineVoices::~EngineVoices() = default;

void Engine::constructionStep(std::string_view step)
{
    if (services.options.lifecycleObserver)
        services.options.lifecycleObserver(step, *this);
}

void Engine::shutdownStep(std::string_view step) noexcept
{
    try
    {
        if (services.options.lifecycleObserver)
            services.options.lifecycleObserver(step, *this);
    }
    catch (...)
    {
    }
}

infrastructure::UserDataFileSystem& Engine::userDataFileSystem()
{
    if (!fileSystem)
        fileSystem = std::make_shared<infrastructure::PlatformUserDataFileSystem>();
    return *fileSystem;
}

std::optional<std::filesystem::path> Engine::findUserDataDirectory()
{
    return infrastructure::findUserDataDirectory(
        userDataFileSystem(), [this](const std::string& title, const std::string& message)
        { messageController->reportErrorToClient(title, message); });
}

// ---- Audio thread
// ---------------------------------------------------------------------------------

void Engine::beginBlock() noexcept
{
    auto& controller = *messageController;
    // Without an editor nobody reads the load meter, and the block reads no clock.
    loadMeter.blockTimed = controller.clientConnected.load(std::memory_order_relaxed);
    if (loadMeter.blockTimed)
        loadMeter.blockStartNanos = loadMeter.monotonicNanos();
    // The audio thread owns the pool from here on: it never allocates blocks itself.
    memoryPool->setGrowthDeferred(true);
    // The liveness marks the serialization thread polls. The audio thread alone counts blocks,
    // and neither mark orders anything else (the process call's claim on the audio side does),
    // so both are plain stores: a locked add and an exchange would each drain the store buffer
    // that the last block's voices filled, in every block.
    auto& counter = controller.audioBlockCounter;
    counter.store(counter.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    controller.audioRunning.store(true, std::memory_order_relaxed);
    if (controller.audioStoppedByHost.load(std::memory_order_relaxed))
        controller.audioStoppedByHost.store(false);
    // Within a run of blocks the ring waits for the run's end: the voices rendered ahead read
    // the settings of its first block. A pause (the tree may be replaced under it) ends the run
    // here, so that this block takes the ring's records at once.
    if (audioPauseCount.load() > 0)
        runState->end();
    if (!runState->continues())
        controller.drainSerialToAudioRing(*this);
    blockBegunPaused = audioPauseCount.load(std::memory_order_acquire) > 0;
}

void Engine::setBlocksPerRun(int blocks) noexcept
{
    runState->setLongest(blocks);
}

bool Engine::renderBlock() noexcept
{
    beginBlock();
    return renderBegunBlock();
}

void Engine::setPartMacroValue(std::int32_t part, std::int32_t macro, float hostValue) noexcept
{
    if (!std::isfinite(hostValue))
        return;
    partMacros[static_cast<std::size_t>(part)][static_cast<std::size_t>(macro)].setValueFromPlugin(
        hostValue);
    messageController->postMacroChanged(part, macro);
}

void Engine::publishTransport() noexcept
{
    publishedTransport.tempo.store(transport.tempo, std::memory_order_relaxed);
    publishedTransport.timeSignatureDenominator.store(transport.timeSignatureDenominator,
                                                      std::memory_order_relaxed);
    publishedTransport.timeSignatureNumerator.store(transport.timeSignatureNumerator,
                                                    std::memory_order_relaxed);
    publishedTransport.hostSongPositionBeats.store(transport.hostSongPositionBeats,
                                                   std::memory_order_relaxed);
    publishedTransport.runningPositionBeats.store(transport.runningPositionBeats,
                                                  std::memory_order_relaxed);
}

// ---- Serialization thread
// ---------------------------------------------------------------------------

void Engine::sendEngineStatusToClient()
{
    messaging::client::EngineStatus status;
    status.isAudioRunning = messageController->audioRunning.load();
    status.sampleRate = sampleRate;
    status.runningEnvironment = runningEnvironment;
    status.runningHost = runningHost;
    messaging::client::sendEngineStatusToClient(status, *messageController);
}

void Engine::sendFullRefreshToClient()
{
    services.sendFullRefreshToClient(*this);
}

void Engine::sendEngineStaticData()
{
    sendEngineStatusToClient();
}

void Engine::pollTuningScaleLength()
{
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
    tuning.pollMTSSource(now);
}

void Engine::sendAllPartsStructureToClient()
{
    // The structure names collapsed groups, which the selection keeps: the services build it.
    if (!services.sendAllPartsStructureToClient)
        throw NotYetAvailable("The engine structure");
    services.sendAllPartsStructureToClient(*this);
}

void Engine::sendPartKeyswitchMapToClient(std::int16_t part)
{
    if (part < 0 || part >= numParts)
        return;
    std::array<std::int32_t, 128> states{};
    patch->parts[static_cast<std::size_t>(part)]->keyswitchKeyStates(states);
    messaging::client::sendPerPartTableToClient(
        messaging::client::EngineToClientMessageId::partKeyswitchMap, part, states,
        *messageController);
}

void Engine::sendPartStructureToClient(std::int16_t part)
{
    if (part < 0 || part >= numParts)
        return;
    sendPartKeyswitchMapToClient(part);
    sendAllPartsStructureToClient();
}

void Engine::sendPartKeyswitchStateToClient(std::int16_t part)
{
    sendPartStructureToClient(part);
}

void Engine::sendSelectionStateToClient()
{
    services.sendSelectionStateToClient(*this);
}

void Engine::carryOutClientMessage(std::string_view encoded) noexcept
{
    services.dispatchClientMessage(encoded, *this, *messageController);
}

void Engine::serviceSerializationPass()
{
    serviceMemoryPoolGrowth();
}

bool Engine::serializationUpkeepPending() const noexcept
{
    // The pool exists before the serialization thread starts and goes after it stopped.
    return memoryPool && memoryPool->hasGrowthRequests();
}

void Engine::serviceMemoryPoolGrowth()
{
    auto& controller = *messageController;
    if (memoryPool->growthDeferred() && !controller.audioRunning.load())
    {
        // Run inline only while this thread owns the audio side; should a process call have
        // come meanwhile, the half runs on the audio thread, which keeps the deferral.
        controller.postAudioAndReplyCallbacksUnlocked(
            [](Engine& e)
            {
                if (e.messageController->onSerializationThread())
                    e.memoryPool->setGrowthDeferred(false);
            },
            {});
    }

    auto chains = memoryPool->allocateRequestedGrowth();
    if (chains.empty())
        return;
    auto held = std::make_shared<std::vector<MemoryPool::BlockChain>>(std::move(chains));
    controller.postAudioAndReplyCallbacksUnlocked(
        [held](Engine& e) { e.memoryPool->adoptChains(*held); },
        // Chains a full class table refused are freed here, on this side.
        [held](const Engine&) { held->clear(); });
}

void Engine::purgeUnreferencedSamples()
{
    if (sampleManager)
        sampleManager->purgeUnreferencedSamples();
}

float Engine::currentMacroValue(std::int16_t part, std::int16_t macro) const
{
    if (part < 0 || part >= numParts || macro < 0 || macro >= macrosPerPart)
        throw std::out_of_range("macro address out of range");
    // The audio thread writes the value while this runs.
    auto& value = const_cast<float&>(
        partMacros[static_cast<std::size_t>(part)][static_cast<std::size_t>(macro)].value);
    return std::atomic_ref<float>(value).load(std::memory_order_relaxed);
}

Macro Engine::macroSnapshot(std::int16_t part, std::int16_t macro) const
{
    const float value = currentMacroValue(part, macro);
    const auto& source =
        partMacros[static_cast<std::size_t>(part)][static_cast<std::size_t>(macro)];
    Macro copy;
    copy.part = source.part;
    copy.index = source.index;
    copy.mode = source.mode;
    copy.steps = source.steps;
    copy.name = source.name;
    copy.value = value;
    return copy;
}

void Engine::replaceMacro(std::int16_t part, std::int16_t macro, const Macro& replacement)
{
    if (part < 0 || part >= numParts || macro < 0 || macro >= macrosPerPart)
        throw std::out_of_range("macro address out of range");
    auto& target = partMacros[static_cast<std::size_t>(part)][static_cast<std::size_t>(macro)];
    target.part = replacement.part;
    target.index = replacement.index;
    target.mode = replacement.mode;
    target.steps = replacement.steps;
    target.name = replacement.name;
    std::atomic_ref<float>(target.value).store(replacement.value, std::memory_order_relaxed);
}

// ---- Host's main thread
// ----------------------------------------------------------------------------

void Engine::onSampleRateChanged()
{
    // The band-limited step tables processors ask for at this rate and at twice it; the
    // processors' wave-table scale joins here with the processors.
    dsp::prepareRateTables(sampleRate);
    if (patch)
        patch->setSampleRate(sampleRate, sampleRateInv);
    if (previewVoice)
        previewVoice->setSampleRate(sampleRate, sampleRateInv);
    if (messageController)
        messageController->statusRefreshRequested.store(true);
}

void Engine::flushPendingMacroValues()
{
    // Running glides end at their targets, so that the streamed state holds final values.
    if (!patch)
        return;
    for (auto& part : patch->parts)
        if (part)
        {
            part->flushMacroGlide();
            part->finishLags();
        }
}

} // namespace klvn::engine
