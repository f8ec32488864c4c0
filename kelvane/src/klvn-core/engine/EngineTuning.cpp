// The engine's tuning: the user's tuning mode mapped onto the tuning provider, the static table
// built from SCL and KBM texts (from the client, or from stored state), the MTS-ESP poll and the
// tuning sends.
#include "engine/EngineTuning.h"

#include <array>
#include <string>
#include <utility>

#include <tao/json/value.hpp>

#include "engine/Engine.h"
#include "messaging/ClientSend.h"
#include "tuning/TuningManager.h"
#include "tuning/TuningProvider.h"
#include "utils/NameTable.h"

namespace klvn::engine
{
namespace
{
using messaging::client::EngineToClientMessageId;
using ProviderMode = tuning::TuningProvider::Mode;

constexpr std::int64_t mtsPollIntervalNanos{500'000'000};

// A name's place in the table is its enumerator's value, so the order here must follow the
// enumeration. A name that is changed no longer matches state stored under the old one, which then
// reads as the default.
constexpr std::array<std::string_view, 4> tuningModeNames{"12t", "mts", "mtsno", "sclkbm"};
constexpr std::array<std::string_view, 2> resolutionNames{"k", "tp"};

// Wraps a stored name as an object with the single key "e", so "mts" becomes {"e":"mts"}.
tao::json::value enumJson(std::string_view name)
{
    tao::json::value v = tao::json::empty_object;
    v.try_emplace("e", std::string(name));
    return v;
}
} // namespace

std::string_view EngineTuning::toStringTuningMode(TuningMode mode) noexcept
{
    return utils::nameInTable(tuningModeNames, mode, "err");
}
std::string_view
EngineTuning::toStringTuningZoneResolution(TuningZoneResolution resolution) noexcept
{
    return utils::nameInTable(resolutionNames, resolution, "err");
}
// "err" is not in the table, so a mode written out as "err" reads back as MTS_CONTINUOUS rather
// than as an invalid value.
EngineTuning::TuningMode EngineTuning::fromStringTuningMode(std::string_view name) noexcept
{
    return static_cast<TuningMode>(
        utils::valueInTable<std::int32_t>(tuningModeNames, name, MTS_CONTINUOUS));
}
EngineTuning::TuningZoneResolution
EngineTuning::fromStringTuningZoneResolution(std::string_view name) noexcept
{
    return static_cast<TuningZoneResolution>(
        utils::valueInTable<std::int32_t>(resolutionNames, name, TUNED_PITCH));
}

// The engine is still under construction when this runs, as its tuning is its first member: only
// the reference may be kept here, and nothing of the engine read.
EngineTuning::EngineTuning(Engine& e)
    : provider(std::make_unique<tuning::TuningProvider>()), engine(e)
{
}

// Defined here because the header only declares TuningProvider, and the unique_ptr needs the
// complete type to delete it.
EngineTuning::~EngineTuning() = default;

void EngineTuning::resetFromTuningMode() noexcept
{
    auto& runtimeConfig = engine.runtimeConfig;
    auto& mapped = *provider;
    switch (runtimeConfig.tuningMode)
    {
    case TWELVE_TET:
        mapped.setMode(ProviderMode::EQUAL_TEMPERAMENT);
        break;
    case MTS_CONTINUOUS:
    case MTS_NOTE_ON:
        // The source is asked even when none is connected; the kit then answers for itself.
        mapped.setMode(ProviderMode::MTS_ESP);
        break;
    case SCL_KBM:
        // The fallback is written back into the runtime settings, not only to the provider, so
        // that a status sent afterwards names the mode in force.
        if (mapped.isTableValid())
        {
            mapped.setMode(ProviderMode::STATIC_TABLE);
        }
        else
        {
            runtimeConfig.tuningMode = TWELVE_TET;
            mapped.setMode(ProviderMode::EQUAL_TEMPERAMENT);
        }
        break;
    default:
        break;
    }
}

// The order matters: the table is settled first, because mapping the mode tests its validity, and
// the status goes last, because that mapping may have changed the mode.
void EngineTuning::resetFromSclKbm()
{
    auto& controller = *engine.messageController;
    messaging::client::sendStringToClient(EngineToClientMessageId::editedColormap,
                                          engine.editedColormap, controller);
    if (!sclContents.empty())
    {
        tuning::StaticTuningTable table;
        std::string error;
        if (tuning::TuningManager::buildStaticTable(sclContents, kbmContents, table, error))
        {
            provider->setStaticTable(table);
        }
        else
        {
            // With the table gone, a stored SCL_KBM mode falls back to TWELVE_TET in the mapping
            // below. The texts that failed are kept and still sent to the client.
            provider->clearStaticTable();
            controller.reportErrorToClient(
                "Tuning Error",
                "The scale stored in this session did not parse, so tuning has reverted to "
                "12-TET. " +
                    error);
        }
    }
    else
    {
        provider->clearStaticTable();
    }
    resetFromTuningMode();
    sendTextsToClient();
    sendStatusToClient();
}

void EngineTuning::applySclKbmTexts(const std::string& scl, const std::string& kbm)
{
    auto& controller = *engine.messageController;
    // The substituted scale is what gets stored and sent back, so a client that gave only a KBM
    // text receives the built-in scale's text with it.
    const std::string sclText =
        scl.empty() && !kbm.empty() ? tuning::TuningManager::defaultScale() : scl;
    const auto reply = [](const Engine& e)
    {
        e.tuning.sendTextsToClient();
        e.tuning.sendStatusToClient();
    };

    if (sclText.empty() && kbm.empty())
    {
        sclContents.clear();
        kbmContents.clear();
        controller.postAudioAndReplyCallbacksUnlocked(
            [](Engine& e)
            {
                // A mode of SCL_KBM becomes TWELVE_TET once the table is cleared; the other modes
                // stay as they are.
                e.tuning.provider->clearStaticTable();
                e.tuning.resetFromTuningMode();
            },
            reply);
        return;
    }

    // Built into a local first, so that a failure returns before the stored texts, the provider or
    // the mode are touched.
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
            // The table must be in place before the mode is mapped, or the validity test would
            // turn SCL_KBM straight back into TWELVE_TET.
            e.tuning.provider->setStaticTable(table);
            e.runtimeConfig.tuningMode = SCL_KBM;
            e.tuning.resetFromTuningMode();
        },
        reply);
}

void EngineTuning::pollMTSSource(std::int64_t nowNanos)
{
    // The interval runs from the last poll that went through: after one at 2.0 s, a call at 2.4 s
    // returns here and one at 2.5 s polls.
    if (nowNanos - lastPollNanos < mtsPollIntervalNanos)
        return;
    lastPollNanos = nowNanos;
    mtsSourcePresent.store(provider->hasMTSSource());
    scaleLength.store(provider->notesPerPeriod(false));
}

// The array is read by position: the mode first, then the zone resolution.
void EngineTuning::sendStatusToClient() const
{
    messaging::client::sendToClient(
        EngineToClientMessageId::tuningStatus,
        tao::json::value::array(
            {enumJson(toStringTuningMode(engine.runtimeConfig.tuningMode)),
             enumJson(toStringTuningZoneResolution(engine.runtimeConfig.tuningZoneResolution))}),
        *engine.messageController);
}

void EngineTuning::sendTextsToClient() const
{
    messaging::client::sendTuningTextsToClient(EngineToClientMessageId::sclKbmTexts, sclContents,
                                               kbmContents, *engine.messageController);
}

void EngineTuning::setMpeTuningAwareness(bool aware) noexcept
{
    engine.runtimeConfig.mpeTuningAwareness = aware;
    // Playing voices take their pitch afresh.
    engine.markTreeChanged();
}

void EngineTuning::setPitchBendTuningAwareness(bool aware) noexcept
{
    engine.runtimeConfig.pitchBendTuningAwareness = aware;
    // Playing voices take their pitch afresh.
    engine.markTreeChanged();
}
} // namespace klvn::engine
