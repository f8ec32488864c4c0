#include "engine/Engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "messaging/client/detail/client_serial_impl.h"
#include "utils/logging.h"

namespace klvn::engine
{
NotYetAvailable::NotYetAvailable(std::string_view operation)
    : std::runtime_error(std::string(operation) + " is not yet available")
{
}

Engine::Engine()
{
    for (std::int16_t p = 0; p < numParts; ++p)
    {
        for (std::int16_t m = 0; m < macrosPerPart; ++m)
        {
            auto &macro = partMacros[static_cast<std::size_t>(p)][static_cast<std::size_t>(m)];
            macro.part = p;
            macro.index = m;
            macro.name = Macro::defaultName(m);
        }
    }
    messageController = std::make_unique<messaging::MessageController>(*this);

    // Last: from here on the serialization thread may touch everything built above.
    messageController->start();
}

Engine::~Engine()
{
    // First: nothing below may go while a handler or serial half could still be using it.
    try
    {
        messageController->stop();
    }
    catch (...)
    {
    }
}

// ---- Audio thread ---------------------------------------------------------------------------------

bool Engine::renderBlock() noexcept
{
    auto &controller = *messageController;
    controller.audioBlockCounter.fetch_add(1);
    controller.audioRunning.store(true);
    sampleCounter += blockSize;
    controller.drainSerialToAudioRing(*this);

    if (audioPauseCount.load() > 0)
        return true; // silence while a part or the whole engine is being replaced

    if (samplePurgeRequested)
    {
        samplePurgeRequested = false;
        controller.postPurgeUnreferencedSamples();
    }
    return true;
}

void Engine::setPartMacroValue(std::int32_t part, std::int32_t macro, float hostValue) noexcept
{
    if (!std::isfinite(hostValue))
        return;
    auto &m = partMacros[static_cast<std::size_t>(part)][static_cast<std::size_t>(macro)];
    float value{0.f};
    if (m.mode == Macro::TOGGLE)
    {
        value = hostValue > 0.5f ? 1.f : 0.f;
    }
    else
    {
        const bool bipolar = m.mode == Macro::BIPOLAR;
        value = bipolar ? std::clamp(2.f * hostValue - 1.f, -1.f, 1.f) : std::clamp(hostValue, 0.f, 1.f);
        if (m.steps >= 2)
        {
            const float unit = bipolar ? (value + 1.f) * 0.5f : value;
            const int steps = m.steps;
            const int index = std::clamp(static_cast<int>(static_cast<float>(steps) * unit), 0, steps - 1);
            const float stepped = static_cast<float>(index) / static_cast<float>(steps - 1);
            value = bipolar ? stepped * 2.f - 1.f : stepped;
        }
    }
    std::atomic_ref<float>(m.value).store(value, std::memory_order_relaxed);
    messageController->postMacroChanged(part, macro);
}

// ---- Serialization thread ---------------------------------------------------------------------------

void Engine::sendEngineStatusToClient()
{
    messaging::client::EngineStatus status;
    status.isAudioRunning = messageController->audioRunning.load();
    status.sampleRate = sampleRate;
    status.runningEnvironment = runningEnvironment;
    status.runningHost = runningHost;
    messaging::client::sendToClient<messaging::client::EngineToClientMessageId::engineStatus>(status,
                                                                                            *messageController);
}

void Engine::sendFullRefreshToClient()
{
    // The sections of the refresh whose records are not built yet join here in refresh order.
    sendEngineStaticData();
}

void Engine::sendEngineStaticData() { sendEngineStatusToClient(); }

void Engine::pollTuningScaleLength()
{
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    if (now - lastTuningPollNanos < 500'000'000)
        return;
    lastTuningPollNanos = now;
    // Twelve notes per period: equal temperament, the only tuning there is so far.
    tuningScaleLength.store(12);
}

void Engine::sendAllPartsStructureToClient() { throw NotYetAvailable("The engine structure"); }

void Engine::sendPartStructureToClient(std::int16_t part)
{
    if (part < 0 || part >= numParts)
        return;
    throw NotYetAvailable("The part structure");
}

void Engine::sendSelectionStateToClient() { throw NotYetAvailable("The selection state"); }

void Engine::purgeUnreferencedSamples() { throw NotYetAvailable("Purging unreferenced samples"); }

float Engine::currentMacroValue(std::int16_t part, std::int16_t macro) const
{
    if (part < 0 || part >= numParts || macro < 0 || macro >= macrosPerPart)
        throw std::out_of_range("macro address out of range");
    // The audio thread writes the value while this runs.
    auto &value = const_cast<float &>(partMacros[static_cast<std::size_t>(part)][static_cast<std::size_t>(macro)].value);
    return std::atomic_ref<float>(value).load(std::memory_order_relaxed);
}

// ---- Host's main thread ----------------------------------------------------------------------------

void Engine::onSampleRateChanged() { messageController->statusRefreshRequested.store(true); }
} // namespace klvn::engine
