/*
 * The payload type of each engine-to-client message, by id.
 *
 * `EngineToClientPayload<id>::type` names the one type that message carries; the checked form of
 * `sendToClient` accepts only that type, and the editor decodes the id into it. Tuples and pairs
 * travel as JSON arrays in element order, records as objects, lists as arrays.
 *
 * Ids whose payloads are engine records (envelopes, mappings, variants, structure entries, bus
 * effects, macros, tuning status and the like) get their entry next to those records when they
 * are built; until then the primary template is incomplete, so sending such an id with the
 * checked form does not compile.
 */
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <tao/json/forward.hpp>

#include "protocol/EngineToClientMessageId.h"

namespace klvn::messaging::client
{
/// A user report: (severity 0 error / 1 warning / 2 information, title, message, source
/// location, source line).
using UserReport = std::tuple<std::int32_t, std::string, std::string, std::string, std::int32_t>;
/// One import warning: three texts.
using ImportWarning = std::tuple<std::string, std::string, std::string>;

/// The object of engine-to-client message 4.
struct EngineStatus
{
    bool isAudioRunning{false};
    double sampleRate{0.0};
    std::string runningEnvironment;
    std::string runningHost;
};

template <EngineToClientMessageId Id> struct EngineToClientPayload; // defined per id below

#define KLVN_ENGINE_TO_CLIENT_PAYLOAD(idName, ...)                                                 \
    template <> struct EngineToClientPayload<EngineToClientMessageId::idName>                      \
    {                                                                                              \
        using type = __VA_ARGS__;                                                                  \
    }

KLVN_ENGINE_TO_CLIENT_PAYLOAD(userReport, UserReport);
KLVN_ENGINE_TO_CLIENT_PAYLOAD(importWarnings, std::vector<ImportWarning>);
KLVN_ENGINE_TO_CLIENT_PAYLOAD(reservedStringMap, std::map<std::string, std::string>);
KLVN_ENGINE_TO_CLIENT_PAYLOAD(longOperationStatus, std::pair<std::int32_t, std::string>);
KLVN_ENGINE_TO_CLIENT_PAYLOAD(engineStatus, EngineStatus);
KLVN_ENGINE_TO_CLIENT_PAYLOAD(partKeyswitchMap,
                              std::pair<std::int16_t, std::array<std::int32_t, 128>>);
KLVN_ENGINE_TO_CLIENT_PAYLOAD(learnedNote, std::int16_t);
KLVN_ENGINE_TO_CLIENT_PAYLOAD(selectedPart, std::int16_t);
KLVN_ENGINE_TO_CLIENT_PAYLOAD(otherTabSelection, std::map<std::string, std::string>);
KLVN_ENGINE_TO_CLIENT_PAYLOAD(browserRefresh, bool);
KLVN_ENGINE_TO_CLIENT_PAYLOAD(browserWorkerProgress, std::pair<std::int32_t, std::int32_t>);
KLVN_ENGINE_TO_CLIENT_PAYLOAD(macroValue, std::tuple<std::int16_t, std::int16_t, float>);
KLVN_ENGINE_TO_CLIENT_PAYLOAD(instrumentLoadResult, std::pair<std::string, bool>);
KLVN_ENGINE_TO_CLIENT_PAYLOAD(sclKbmTexts, std::pair<std::string, std::string>);
KLVN_ENGINE_TO_CLIENT_PAYLOAD(mpeTuningAwareness, bool);
KLVN_ENGINE_TO_CLIENT_PAYLOAD(pitchBendTuningAwareness, bool);
KLVN_ENGINE_TO_CLIENT_PAYLOAD(omniFlavor, std::int32_t);
KLVN_ENGINE_TO_CLIENT_PAYLOAD(editedColormap, std::string);
KLVN_ENGINE_TO_CLIENT_PAYLOAD(samplePath, std::string);
KLVN_ENGINE_TO_CLIENT_PAYLOAD(audioTripsReply, std::int64_t);

template <EngineToClientMessageId Id>
using EngineToClientPayload_t = typename EngineToClientPayload<Id>::type;
} // namespace klvn::messaging::client

namespace tao::json
{
template <> struct traits<klvn::messaging::client::EngineStatus>
{
    template <template <typename...> class Traits>
    static void assign(basic_value<Traits>& v, const klvn::messaging::client::EngineStatus& s)
    {
        v = {{"isAudioRunning", s.isAudioRunning},
             {"sampleRate", s.sampleRate},
             {"runningEnvironment", s.runningEnvironment},
             {"runningHost", s.runningHost}};
    }
    // Read by the conversion in protocol/EngineToClientReaders.h.
};
} // namespace tao::json
