#include "json/SelectionStateJson.h"
#include <tao/json.hpp>

#include "json/JsonRules.h"
#include "json/ZoneAddressJson.h"

namespace klvn::json
{
tao::json::value intSetToJson(const GroupIndexSet& set)
{
    tao::json::value out = tao::json::empty_array;
    for (const auto i : set)
        out.get_array().push_back(static_cast<std::int64_t>(i));
    return out;
}

void intSetFromJson(const tao::json::value& v, GroupIndexSet& set)
{
    for (const auto& element : v.get_array())
        set.insert(numberFromJson<std::int32_t>(element));
}

void zoneAddressSetFromJson(const tao::json::value& v, engine::AddressSet& set)
{
    for (const auto& element : v.get_array())
    {
        engine::ZoneAddress address;
        readZoneAddress(element, address);
        set.insert(address);
    }
}

tao::json::value selectionStateToJson(const SelectionState& state)
{
    return {{"zones", zoneAddressSetToJson(state.zones)},
            {"groups", zoneAddressSetToJson(state.groups)},
            {"dgroups", zoneAddressSetToJson(state.dgroups)},
            {"leadZone", zoneAddressToJson(state.leadZone)},
            {"leadGroup", zoneAddressToJson(state.leadGroup)},
            {"collapsedGroups", intSetToJson(state.collapsedGroups)}};
}

void selectionStateFromJson(const tao::json::value& v, SelectionState& state)
{
    (void)v.get_object();
    if (const auto* zones = v.find("zones"))
        zoneAddressSetFromJson(*zones, state.zones);
    if (const auto* groups = v.find("groups"))
        zoneAddressSetFromJson(*groups, state.groups);
    if (const auto* dgroups = v.find("dgroups"))
        zoneAddressSetFromJson(*dgroups, state.dgroups);
    if (const auto* lead = v.find("leadZone"))
        readZoneAddress(*lead, state.leadZone);
    if (const auto* lead = v.find("leadGroup"))
        readZoneAddress(*lead, state.leadGroup);
    if (const auto* collapsed = v.find("collapsedGroups"))
        intSetFromJson(*collapsed, state.collapsedGroups);
}

void repointSelectionToPart(SelectionState& state, std::int32_t part)
{
    const auto repointed = [part](const engine::AddressSet& set)
    {
        engine::AddressSet out;
        for (auto address : set)
        {
            if (address.part >= 0)
                address.part = part;
            out.insert(address);
        }
        return out;
    };
    state.zones = repointed(state.zones);
    state.groups = repointed(state.groups);
    state.dgroups = repointed(state.dgroups);
    for (auto* lead : {&state.leadZone, &state.leadGroup})
        if (lead->part >= 0)
            lead->part = part;
}
} // namespace klvn::json
