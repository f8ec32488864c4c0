/*
 * Maps a zone address to a small JSON object and back; the reader fills a local address through
 * readMember and assigns it once all three numbers have been read.
 */
#include "json/ZoneAddressJson.h"
#include <tao/json/value.hpp>

#include <string_view>

#include "protocol/PayloadConversion.h"

namespace klvn::json
{
namespace
{
void readMember(const tao::json::value::object_t& o, std::string_view shortKey,
                std::string_view longKey, std::int32_t& member)
{
    // The long key is looked up only when the short one is absent: {"p": 2, "zone": 5} reads as
    // part 2, group -1, zone 5.
    auto it = o.find(std::string(shortKey));
    if (it == o.end())
        it = o.find(std::string(longKey));
    member = it != o.end() ? messaging::client::payloadFromJson<std::int32_t>(it->second) : -1;
}
} // namespace

void readZoneAddress(const tao::json::value& v, engine::ZoneAddress& address)
{
    const auto& o = v.get_object();
    // Read into a copy so that a value that fails part-way changes nothing.
    engine::ZoneAddress r;
    readMember(o, "p", "part", r.part);
    readMember(o, "g", "group", r.group);
    readMember(o, "z", "zone", r.zone);
    address = r;
}

tao::json::value zoneAddressToJson(const engine::ZoneAddress& address)
{
    // Only the address with all defaults is shortened; part 2 with group and zone -1 still writes
    // all three keys.
    if (address == engine::ZoneAddress{})
        return tao::json::empty_object;
    return {{"p", address.part}, {"g", address.group}, {"z", address.zone}};
}

tao::json::value zoneAddressSetToJson(const engine::AddressSet& addresses)
{
    auto out = tao::json::value::array({});
    auto& a = out.get_array();
    a.reserve(addresses.size());
    for (const auto& address : addresses)
        a.push_back(zoneAddressToJson(address));
    return out;
}
} // namespace klvn::json
