/*
 * Converts zone addresses between JSON and the engine's record, one at a time or, for writing
 * only, as a whole set.
 */
#include "json/ZoneAddressJson.h"
#include <tao/json.hpp>

#include <string_view>

#include "protocol/PayloadConversion.h"

namespace klvn::json
{
namespace
{
// The short key wins when both are present; with neither, `member` keeps its value.
void readMember(const tao::json::value::object_t& o, std::string_view shortKey,
                std::string_view longKey, std::int32_t& member)
{
    auto it = o.find(std::string(shortKey));
    if (it == o.end())
        it = o.find(std::string(longKey));
    if (it != o.end())
        member = messaging::client::payloadFromJson<std::int32_t>(it->second);
}
} // namespace

void readZoneAddress(const tao::json::value& v, engine::ZoneAddress& address)
{
    const auto& o = v.get_object();
    readMember(o, "p", "part", address.part);
    readMember(o, "g", "group", address.group);
    readMember(o, "z", "zone", address.zone);
}

tao::json::value zoneAddressToJson(const engine::ZoneAddress& address)
{
    // A default address is written as {}, which restores it only when read into a fresh record,
    // since absent keys change nothing.
    if (address == engine::ZoneAddress{})
        return tao::json::empty_object;
    return {{"p", address.part}, {"g", address.group}, {"z", address.zone}};
}

tao::json::value zoneAddressSetToJson(const engine::AddressSet& addresses)
{
    // Starting from an empty array makes an empty set come out as [].
    auto out = tao::json::value::array({});
    auto& a = out.get_array();
    a.reserve(addresses.size());
    for (const auto& address : addresses)
        a.push_back(zoneAddressToJson(address));
    return out;
}
} // namespace klvn::json
