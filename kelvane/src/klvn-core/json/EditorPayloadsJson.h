/*
 * JSON forms of the engine-to-editor payloads that carry no engine record of their own: the
 * import report (message 1), the text map (message 2), the engine status (message 4) and a
 * part's keyswitch map (message 21). The editor reads each payload into a fresh record.
 *
 *   import report:  [[kind, item, value], ...], every element a string
 *   text map:       {"key": "text", ...}
 *   engine status:  {"isAudioRunning": bool, "sampleRate": number, "runningEnvironment": text,
 *                    "runningHost": text}, all four keys written
 *   keyswitch map:  [part, [128 signed integers, key 0 first]]
 *
 * Reading: numbers by the number rule, texts by the text rule, booleans only as booleans, and
 * tuples of the wrong length raise the tuple-size error (json/JsonRules.h). An engine status
 * without a key keeps that member as a fresh record starts (not running, rate 0, empty texts);
 * a text map replaces the one given. A keyswitch map must hold exactly 128 values.
 * A failed read leaves the record given as it was.
 *
 * Threads: the serialization thread writes, the editor's user-interface thread reads; never
 * the audio thread (they allocate).
 */
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <tao/json/forward.hpp>

#include "protocol/EngineToClientPayloads.h"

namespace klvn::json
{
using ImportReport = std::vector<messaging::client::ImportWarning>;
using TextMap = std::map<std::string, std::string>;
using KeyswitchStates = std::array<std::int32_t, 128>;
/// A part and the state of each of its 128 keys (0 none, 1 latching, 2 engaged, 3 momentary).
using PartKeyswitchMap = std::pair<std::int16_t, KeyswitchStates>;

tao::json::value importReportToJson(const ImportReport& report);
void importReportFromJson(const tao::json::value& v, ImportReport& report);

tao::json::value stringMapToJson(const TextMap& map);
void stringMapFromJson(const tao::json::value& v, TextMap& map);

tao::json::value engineStatusToJson(const messaging::client::EngineStatus& status);
void engineStatusFromJson(const tao::json::value& v, messaging::client::EngineStatus& status);

tao::json::value partKeyswitchMapToJson(std::int16_t part, const KeyswitchStates& states);
void partKeyswitchMapFromJson(const tao::json::value& v, PartKeyswitchMap& map);
} // namespace klvn::json
