/*
 * Reads and writes a sample file's address as a JSON object, with the type as a name and the path
 * as UTF-8 text. Absent keys leave their members unchanged, so the caller's starting values act as
 * the defaults.
 */
#include "json/SampleFileAddressJson.h"

#include <stdexcept>

#include <tao/json.hpp>

#include "protocol/PayloadConversion.h"

namespace klvn::json
{
using messaging::client::payloadFromJson;

void readSampleFileAddress(const tao::json::value& v, sample::Sample::SampleFileAddress& address)
{
    const auto& o = v.get_object();
    if (auto it = o.find("type"); it != o.end())
    {
        const auto name = payloadFromJson<std::string>(it->second);
        const auto type = sample::Sample::sampleFileTypeFromName(name);
        // The type is handled first, so an unknown name throws before any member has been changed.
        if (!type)
            throw std::invalid_argument("Unknown sample file type '" + name + "'");
        address.type = *type;
    }
    if (auto it = o.find("path"); it != o.end())
    {
        const auto text = payloadFromJson<std::string>(it->second);
        // Going through std::u8string marks the bytes as UTF-8; a plain std::string would be taken
        // in the platform's native narrow encoding. The writer's u8string() call is the
        // counterpart.
        address.path = std::filesystem::path(std::u8string(text.begin(), text.end()));
    }
    if (auto it = o.find("md5sum"); it != o.end())
        address.md5sum = payloadFromJson<std::string>(it->second);
    if (auto it = o.find("preset"); it != o.end())
        address.preset = payloadFromJson<std::int32_t>(it->second);
    if (auto it = o.find("instrument"); it != o.end())
        address.instrument = payloadFromJson<std::int32_t>(it->second);
    if (auto it = o.find("region"); it != o.end())
        address.region = payloadFromJson<std::int32_t>(it->second);
}

tao::json::value sampleFileAddressToJson(const sample::Sample::SampleFileAddress& address)
{
    const auto path = address.path.u8string();
    return {{"type", std::string(sample::Sample::sampleFileTypeName(address.type))},
            {"path", std::string(path.begin(), path.end())},
            {"md5sum", address.md5sum},
            {"preset", address.preset},
            {"instrument", address.instrument},
            {"region", address.region}};
}
} // namespace klvn::json
