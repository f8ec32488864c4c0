/*
 * Gives four editor payloads their JSON forms and reads them back. The report, text map and
 * keyswitch readers fill a local record and move it into the caller's only as the last step, so an
 * error halfway changes nothing there. The status reader gets the same effect by assigning only
 * once the whole value has been converted.
 */
#include "json/EditorPayloadsJson.h"
#include <tao/json/value.hpp>

#include "json_records/JsonRules.h"
#include "protocol/EngineToClientReaders.h"
#include "protocol/PayloadConversion.h"

namespace klvn::json
{
namespace
{
std::string text(const tao::json::value& v)
{
    return std::string(textFromJson(v));
}
} // namespace

// The writers are the payload conversions the message senders use, so that a message and its
// named form never differ.
tao::json::value importReportToJson(const ImportReport& report)
{
    return messaging::client::payloadToJson(report);
}

void importReportFromJson(const tao::json::value& v, ImportReport& report)
{
    ImportReport read;
    for (const auto& element : v.get_array())
    {
        const auto& triple =
            arrayOfExactSize(element, 3, "std::tuple<std::string, std::string, std::string>");
        read.emplace_back(text(triple[0]), text(triple[1]), text(triple[2]));
    }
    report = std::move(read);
}

tao::json::value stringMapToJson(const TextMap& map)
{
    return messaging::client::payloadToJson(map);
}

void stringMapFromJson(const tao::json::value& v, TextMap& map)
{
    TextMap read;
    for (const auto& [key, value] : v.get_object())
        read.try_emplace(key, text(value));
    map = std::move(read);
}

tao::json::value engineStatusToJson(const messaging::client::EngineStatus& status)
{
    return messaging::client::payloadToJson(status);
}

void engineStatusFromJson(const tao::json::value& v, messaging::client::EngineStatus& status)
{
    status = messaging::client::payloadFromJson<messaging::client::EngineStatus>(v);
}

// The pair fixes the order the reader relies on: the part number first, then the array of key
// states.
tao::json::value partKeyswitchMapToJson(std::int16_t part, const KeyswitchStates& states)
{
    return messaging::client::payloadToJson(std::make_pair(part, states));
}

void partKeyswitchMapFromJson(const tao::json::value& v, PartKeyswitchMap& map)
{
    const auto& pair = arrayOfExactSize(v, 2, "std::pair<short, std::array<int, 128ul> >");
    PartKeyswitchMap read{numberFromJson<std::int16_t>(pair[0]), {}};
    // The expected length comes from the array that is filled, so the check and the loop below
    // agree: a list of 127 values raises here, before the loop could index past its end.
    const auto& states = arrayOfExactSize(pair[1], read.second.size(), "std::array<int, 128ul>");
    for (std::size_t k = 0; k < read.second.size(); ++k)
        read.second[k] = numberFromJson<std::int32_t>(states[k]);
    map = std::move(read);
}
} // namespace klvn::json
