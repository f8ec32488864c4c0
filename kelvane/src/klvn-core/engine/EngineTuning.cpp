// The engine's tuning: the user's tuning mode mapped onto the tuning provider, the static table
// built from SCL and KBM texts (from the client, or from stored state), the MTS-ESP poll and the
// tuning sends.
#include <string>
#include <utility>

#include <tao/json/value.hpp>

#include "engine/Engine.h"
#include "messaging/ClientSend.h"
#include "tuning/TuningManager.h"
#include "tuning/TuningProvider.h"

namespace klvn::engine
{
namespace
{
using messaging::client::EngineToClientMessageId;
using ProviderMode = tuning::TuningProvider::Mode;

constexpr std::int64_t mtsPollIntervalNanos{500'000'000};

tao::json::value enumJson(std::string_view name)
{
    tao::json::value v = tao::json::empty_object;
    v.try_emplace("e", std::string(name));
    return v;
}
} // namespace

void Engine::resetTuningFromTuningMode() noexcept
{
    auto& provider = *tuningProvider;
    switch (runtimeConfig.tuningMode)
    {
    case TWELVE_TET:
        provider.setMode(ProviderMode::EQUAL_TEMPERAMENT);
        break;
    case MTS_CONTINUOUS:
    case MTS_NOTE_ON:
        // The source is asked even when none is connected; the kit then answers for itself.
        provider.setMode(ProviderMode::MTS_ESP);
        break;
    case SCL_KBM:
        if (provider.isTableValid())
        {
            provider.setMode(ProviderMode::STATIC_TABLE);
        }
        else
        {
            runtimeConfig.tuningMode = TWELVE_TET;
            provider.setMode(ProviderMode::EQUAL_TEMPERAMENT);
        }
        break;
    default:
        break;
    }
}

void Engine::resetTuningFromSclKbm()
{
    auto& controller = *messageController;
    messaging::client::sendStringToClient(EngineToClientMessageId::editedColormap, editedColormap,
                                          controller);
    if (!sclContents.empty())
    {
        tuning::StaticTuningTable table;
        std::string error;
        if (tuning::TuningManager::buildStaticTable(sclContents, kbmContents, table, error))
        {
            tuningProvider->setStaticTable(table);
        }
        else
        {
            tuningProvider->clearStaticTable();
            controller.reportErrorToClient(
                "Tuning Error",
                "The scale stored in this session did not parse, so tuning has reverted to "
                "12-TET. " +
                    error);
        }
    }
    else
    {
        tuningProvider->clearStaticTable();
    }
    resetTuningFromTuningMode();
    sendTuningTextsToClient();
    sendTuningStatusToClient();
}

void Engine::applySclKbmTexts(const std::string& scl, const std::string& kbm)
{
    auto& controller = *messageController;
    const std::string sclText =
        scl.empty() && !kbm.empty() ? tuning::TuningManager::defaultScale() : scl;
    const auto reply = [](const Engine& e)
    {
        e.sendTuningTextsToClient();
        e.sendTuningStatusToClient();
    };

    if (sclText.empty() && kbm.empty())
    {
        sclContents.clear();
        kbmContents.clear();
        controller.postAudioAndReplyCallbacksUnlocked(
            [](Engine& e)
            {
                e.tuningProvider->clearStaticTable();
                e.resetTuningFromTuningMode();
            },
            reply);
        return;
    }

    tuning::StaticTuningTable table;
    std::string error;
    if (!tuning::TuningManager::buildStaticTable(sclText, kbm, table, error))
    {
        controller.reportErrorToClient("Tuning Error", error);
        return;
    }
    sclContents = sclText;
    kbmContents = kbm;
    // The finished table travels inside the audio half; the audio thread only copies it.
    controller.postAudioAndReplyCallbacksUnlocked(
        [table](Engine& e)
        {
            e.tuningProvider->setStaticTable(table);
            e.runtimeConfig.tuningMode = SCL_KBM;
            e.resetTuningFromTuningMode();
        },
        reply);
}

void Engine::pollMTSSource(std::int64_t nowNanos)
{
    if (nowNanos - lastTuningPollNanos < mtsPollIntervalNanos)
        return;
    lastTuningPollNanos = nowNanos;
    mtsSourcePresent.store(tuningProvider->hasMTSSource());
    tuningScaleLength.store(tuningProvider->notesPerPeriod(false));
}

void Engine::sendTuningStatusToClient() const
{
    messaging::client::sendToClient(
        EngineToClientMessageId::tuningStatus,
        tao::json::value::array(
            {enumJson(toStringTuningMode(runtimeConfig.tuningMode)),
             enumJson(toStringTuningZoneResolution(runtimeConfig.tuningZoneResolution))}),
        *messageController);
}

void Engine::sendTuningTextsToClient() const
{
    messaging::client::sendTuningTextsToClient(EngineToClientMessageId::sclKbmTexts, sclContents,
                                               kbmContents, *messageController);
}

void Engine::setMpeTuningAwareness(bool aware) noexcept
{
    runtimeConfig.mpeTuningAwareness = aware;
    // Playing voices take their pitch afresh.
    markTreeChanged();
}

void Engine::setPitchBendTuningAwareness(bool aware) noexcept
{
    runtimeConfig.pitchBendTuningAwareness = aware;
    // Playing voices take their pitch afresh.
    markTreeChanged();
}

void Engine::setOmniFlavor(OmniFlavor flavor)
{
    runtimeConfig.omniFlavor = flavor;
    onPartConfigurationUpdated();
}
} // namespace klvn::engine
