#include "plugin-clap/KLVNPlugin.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>

#include <fmt/format.h>

#include "plugin-clap/HostState.h"
#include "plugin-clap/PluginFactory.h"
#include "json/EngineState.h"
#include "client/ClientMessageDispatch.h"
#include "client/EngineStateMessages.h"
#include "json_records/StreamContext.h"
#include "utils/Logging.h"
#include "client/EngineServicesFactory.h"
#include "engine/Patch.h"

namespace klvn::clap_first::klvn_plugin
{
namespace
{
std::string environmentForWrapperFormat(const std::string& shortName)
{
    static const std::map<std::string, std::string> names{{"vst3", "VST3"},
                                                          {"auv2", "AUv2"},
                                                          {"auv3", "AUv3"},
                                                          {"aax", "AAX"},
                                                          {"standalone", "Standalone"}};
    const auto it = names.find(shortName);
    return it == names.end() ? shortName : it->second;
}
} // namespace

KLVNPlugin::KLVNPlugin(const clap_host_t* host, EditorWindowFactory editorWindows)
    : PluginBase(pluginDescriptor(), host)
{
    engine = std::make_unique<engine::Engine>(messaging::client::makeEngineServices());
    auto& controller = *engine->messageController;
    controller.hostEventsEnabled.store(true);
    {
        std::lock_guard lock(engine->engineMutex);
        engine->runningEnvironment = "CLAP";
        engine->runningHost = hostProxy.name() + " " + hostProxy.version();
        controller.hostRequestHook = [this](std::uint64_t mask)
        {
            if (!hostProxy.clapHost())
                return;
            pendingHostRequests.fetch_or(mask);
            hostProxy.requestCallback();
        };
    }
    if (editorWindows)
        window = editorWindows(*this);
    controller.queueMessageFromClient(messaging::client::encodeClientMessage(
        messaging::client::ClientToEngineMessageId::ResetToStartupPatch, false));
}

KLVNPlugin::~KLVNPlugin()
{
    // The window goes first: the editor it may still hold is the message controller's client,
    // and it hands the host's timers and fds back through this object.
    window.reset();
    // Then the engine: its serialization thread may still reach this object through the host
    // request hook until it is stopped.
    engine.reset();
}

// ---- Lifecycle
// --------------------------------------------------------------------------------------

bool KLVNPlugin::init()
{
    // A wrapper lives in this library and shares its log: handing the lines to the wrapper's
    // log would hand them back.
    if (!hostProxy.hostInformation())
        hostLog.attach(hostProxy.clapHost(), hostProxy.hostLog());
    resolveGuiHostExtensions();
    const auto* information = hostProxy.hostInformation();
    if (!information)
        return true;

    const auto* host = hostProxy.clapHost();
    std::string shortName;
    if (information->wrapper_format_short_name)
        if (const char* n = information->wrapper_format_short_name(host))
            shortName = n;

    std::string environment;
    std::string runningHost;
    {
        std::lock_guard lock(engine->engineMutex);
        if (!shortName.empty())
            engine->runningEnvironment = environmentForWrapperFormat(shortName);
        engine->runningHost.clear();
        if (information->host_name && shortName != "standalone")
            if (const char* n = information->host_name(host))
                engine->runningHost = n;
        environment = engine->runningEnvironment;
        runningHost = engine->runningHost;
    }
    KLVN_LOG_ALWAYS("    Running   = " + environment +
                    (runningHost.empty() ? "" : " in " + runningHost));
    return true;
}

bool KLVNPlugin::activate(double sampleRate, std::uint32_t, std::uint32_t)
{
    if (!std::isfinite(sampleRate) || sampleRate <= 0.0)
        return false;
    {
        // The serialization thread reads the rate when it reports the engine status.
        std::lock_guard lock(engine->engineMutex);
        // Notifies the engine (and down the tree) only when the rate changed.
        engine->setSampleRate(sampleRate);
    }

    engine->setVoiceDisplayIntervalForRate(sampleRate);

    const auto falloff = static_cast<float>(std::exp(-2.0 * std::numbers::pi * 60.0 / sampleRate));
    engine->patch->busses.forEachBus([falloff](engine::Bus& bus) { bus.vuFalloff = falloff; });

    active.store(true);
    return true;
}

void KLVNPlugin::deactivate()
{
    active.store(false);
    engine->messageController->markAudioStoppedByHost();
}

void KLVNPlugin::stopProcessing()
{
    engine->messageController->markAudioStoppedByHost();
}

clap_process_status KLVNPlugin::process(const clap_process_t* process)
{
    const ProcessFront front{blockPosition, heldMacroValues, pendingHostRequests, hostProxy};
    if (renderingOffline.load(std::memory_order_relaxed))
        awaitStateLoad(*engine, front, process ? process->out_events : nullptr,
                       awaitedUnstream.load(std::memory_order_acquire));
    return processHostBuffer(*engine, *engine, front, process);
}

const clap_plugin_render_t KLVNPlugin::renderExtension{
    [](const clap_plugin_t*) noexcept { return false; },
    [](const clap_plugin_t* p, clap_plugin_render_mode mode) noexcept
    {
        auto* self = static_cast<KLVNPlugin*>(nxa::clap_base::PluginBase::from(p));
        return self && self->setRenderMode(mode);
    }};

bool KLVNPlugin::setRenderMode(clap_plugin_render_mode mode) noexcept
{
    if (mode != CLAP_RENDER_REALTIME && mode != CLAP_RENDER_OFFLINE)
        return false;
    renderingOffline.store(mode == CLAP_RENDER_OFFLINE);
    return true;
}

void KLVNPlugin::onMainThread()
{
    const auto requests = pendingHostRequests.exchange(0);
    if (requests & requestParamsRescan)
        hostProxy.paramsRescan(CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_TEXT |
                               CLAP_PARAM_RESCAN_INFO);
    if (requests & requestStateDirty)
        hostProxy.stateMarkDirty();
}

void KLVNPlugin::reportException(const char* where, const char* what) noexcept
{
    if (!std::strcmp(where, "process"))
        return; // nothing is logged from the audio thread
    try
    {
        KLVN_LOG_WARNING(fmt::format("Exception in {}: {}", where, what));
    }
    catch (...)
    {
    }
}

void KLVNPlugin::reportHostMisbehaving(const std::string& message) noexcept
{
    try
    {
        KLVN_LOG_WARNING(message);
    }
    catch (...)
    {
    }
}

// ---- Ports
// ---------------------------------------------------------------------------------------------

std::uint32_t KLVNPlugin::audioPortsCount(bool isInput) const
{
    return isInput ? 0 : outputPortCount;
}

bool KLVNPlugin::audioPortsInfo(std::uint32_t index, bool isInput,
                                clap_audio_port_info_t* info) const
{
    if (isInput || index >= outputPortCount)
        return false;
    info->id = index == 0 ? 0 : firstFurtherOutputId + index - 1;
    copyBounded(index == 0 ? std::string("Main Out") : fmt::format("Out {}", index), info->name,
                sizeof info->name);
    info->flags = index == 0 ? CLAP_AUDIO_PORT_IS_MAIN : 0;
    info->channel_count = 2;
    info->port_type = CLAP_PORT_STEREO;
    info->in_place_pair = CLAP_INVALID_ID;
    return true;
}

std::uint32_t KLVNPlugin::notePortsCount(bool isInput) const
{
    return isInput ? 1 : 0;
}

bool KLVNPlugin::notePortsInfo(std::uint32_t, bool isInput, clap_note_port_info_t* info) const
{
    if (!isInput)
        return false;
    info->id = notePortId;
    info->supported_dialects =
        CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI | CLAP_NOTE_DIALECT_MIDI_MPE;
    info->preferred_dialect = CLAP_NOTE_DIALECT_CLAP;
    copyBounded("Note Input", info->name, sizeof info->name);
    return true;
}

// ---- Parameters
// ------------------------------------------------------------------------------------------

std::optional<engine::Macro> KLVNPlugin::macroFor(clap_id id) const
{
    const auto address = macroAddressOf(id);
    if (!address)
        return std::nullopt;
    std::lock_guard lock(engine->engineMutex);
    return engine->macroSnapshot(static_cast<std::int16_t>(address->part),
                                 static_cast<std::int16_t>(address->macro));
}

bool KLVNPlugin::paramsInfo(std::uint32_t index, clap_param_info_t* info) const
{
    if (index >= macroParamCount)
        return false;
    const auto id = macroParamId(index);
    const auto macro = macroFor(id);
    fillMacroParamInfo(*macro, *macroAddressOf(id), *info);
    return true;
}

bool KLVNPlugin::paramsValue(clap_id id, double* value)
{
    const auto macro = macroFor(id);
    if (!macro)
        return false;
    *value = macroHostValue(*macro);
    return true;
}

bool KLVNPlugin::paramsValueToText(clap_id id, double value, char* display, std::uint32_t size)
{
    if (!std::isfinite(value))
        return false;
    const auto macro = macroFor(id);
    if (!macro)
        return false;
    macroValueToText(*macro, value, display, size);
    return true;
}

bool KLVNPlugin::paramsTextToValue(clap_id id, const char* display, double* value)
{
    const auto macro = macroFor(id);
    if (!macro)
        return false;
    *value = macroTextToHostValue(*macro, display);
    return true;
}

void KLVNPlugin::paramsFlush(const clap_input_events_t* in, const clap_output_events_t*)
{
    if (!in || !in->size || !in->get)
        return;
    // While active the host flushes on its audio thread, which must not wait for the engine; on
    // the main thread the flush may wait for the message being handled.
    std::unique_lock lock(engine->engineMutex, std::defer_lock);
    if (active.load())
        lock.try_lock();
    else
        lock.lock();
    const bool hold = !lock.owns_lock() || engine->audioPauseCount.load() > 0;
    if (!hold)
        heldMacroValues.applyTo(*engine);

    const auto count = in->size(in);
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const auto* e = in->get(in, i);
        if (!e || e->space_id != CLAP_CORE_EVENT_SPACE_ID || e->type != CLAP_EVENT_PARAM_VALUE)
            continue;
        const auto* p = detail::eventAs<clap_event_param_value_t>(e);
        const auto address = p ? macroAddressOf(p->param_id) : std::nullopt;
        if (!address || !std::isfinite(p->value) || !std::isfinite(static_cast<float>(p->value)))
            continue;
        const auto value = static_cast<float>(p->value);
        if (hold)
            heldMacroValues.hold(*address, value);
        else
            engine->setPartMacroValue(address->part, address->macro, value);
    }
}

// ---- State
// ------------------------------------------------------------------------------------------------

bool KLVNPlugin::stateSave(const clap_ostream_t* stream)
{
    std::string text;
    try
    {
        // The serialization thread changes the tree only while it holds the engine mutex, so the
        // saved state is one consistent picture. Macro glides the audio thread may be running
        // meanwhile are left to it: the stream stores their targets.
        std::lock_guard lock(engine->engineMutex);
        json::ScopedStreamReason reason(json::StreamReason::DAW);
        text = json::streamEngineState(*engine, false);
    }
    catch (const std::exception& e)
    {
        KLVN_LOG_WARNING(std::string("Streaming exception [") + e.what() + "]");
        return false;
    }
    text.push_back('\0');
    if (text.size() > HostStateBytes::maxSavedStateBytes)
    {
        // Written, it would be refused when the host hands it back: the session would come back
        // without its instrument. Nothing is written, and the user is told while the session is
        // still open.
        const auto message = fmt::format(
            "The session's state is {} bytes long, more than the {} bytes a state may hold, and "
            "was not saved. Remove groups or zones to save it.",
            text.size(), HostStateBytes::maxSavedStateBytes);
        KLVN_LOG_WARNING(message);
        try
        {
            engine->messageController->queueErrorReportFromWorker("State Too Large to Save",
                                                                  message, __FILE__, __LINE__);
        }
        catch (const std::exception&)
        {
            // The report is lost; the log has it.
        }
        return false;
    }
    return writeWholeStream(*stream, text);
}

bool KLVNPlugin::stateLoad(const clap_istream_t* stream)
{
    auto bytes = readWholeStream(*stream);
    switch (bytes.outcome)
    {
    case HostStateBytes::Outcome::readError:
        KLVN_LOG_WARNING(fmt::format(
            "The host's state stream failed after {} bytes. State not loaded", bytes.size));
        return false;
    case HostStateBytes::Outcome::tooLarge:
        KLVN_LOG_WARNING(
            fmt::format("Received a state of more than {} bytes. State not loaded", bytes.size));
        return false;
    case HostStateBytes::Outcome::complete:
        break;
    }
    if (bytes.size == 0)
    {
        KLVN_LOG_WARNING("Received stream size 0. Invalid state");
        return false;
    }

    std::shared_ptr<json::PreparedEngineState> prepared;
    try
    {
        // The whole state is parsed and read here, on this thread, into records apart from the
        // engine, so that a state the engine would refuse is refused to the host, before the
        // engine is touched, instead of failing later on the serialization thread. What was read
        // is what the serialization thread installs: the text is parsed once.
        prepared =
            std::make_shared<json::PreparedEngineState>(json::prepareEngineState(bytes.text()));
    }
    catch (const std::exception& e)
    {
        KLVN_LOG_WARNING(std::string("Received an invalid state (") + e.what() +
                         "). State not loaded");
        return false;
    }
    bytes = {}; // the text is read: it need not wait with the load

    auto& controller = *engine->messageController;
    {
        std::unique_lock lock(controller.unstreamMutex);
        const std::uint64_t before = controller.unstreamCounter.load();
        // The loads finish in the order queued: this one after those still waiting before it.
        awaitedUnstream.store(std::max(awaitedUnstream.load(), before) + 1,
                              std::memory_order_release);
        // Message 3 with an empty text installs the state read here.
        controller.preparedHostStates.emplace_back(
            [prepared](engine::Engine& e) { json::unstreamEngineState(e, std::move(*prepared)); });
        controller.queueMessageFromClient(messaging::client::encodeClientMessage(
            messaging::client::ClientToEngineMessageId::UnstreamEngineState, std::string()));
        if (controller.unstreamCounter.load() == before)
            controller.unstreamCondition.wait_for(lock, std::chrono::milliseconds(100));
    }
    controller.queueMessageFromClient(messaging::client::encodeClientMessage(
        messaging::client::ClientToEngineMessageId::HostCallbackRequest, std::uint64_t{1}));
    return true;
}
} // namespace klvn::clap_first::klvn_plugin
