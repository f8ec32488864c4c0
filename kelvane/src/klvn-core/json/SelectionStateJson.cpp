/*
 * Turns selection records into JSON values and back. The writers sort every set and produce the
 * third of the three layouts known here. The readers for sets and part records add to what they
 * are given and may leave it half filled when they throw. selectionManagerFromJson therefore reads
 * into local copies, picks the layout from the stream context, and hands the result to the caller
 * at the end.
 */
#include "json/SelectionStateJson.h"
#include <tao/json/value.hpp>

#include <algorithm>
#include <vector>

#include "json_records/JsonRules.h"
#include "json_records/StreamContext.h"
#include "json/ZoneAddressJson.h"

namespace klvn::json
{
namespace
{
// A set is written in ascending order, so that the same selection always gives the same bytes.
tao::json::value sortedAddressesToJson(const engine::AddressSet& set)
{
    std::vector<engine::ZoneAddress> sorted(set.begin(), set.end());
    std::sort(sorted.begin(), sorted.end());
    tao::json::value out = tao::json::empty_array;
    for (const auto& address : sorted)
        out.get_array().push_back(zoneAddressToJson(address));
    return out;
}

// Documents before this version kept part 0's selection alone, at the top of the record.
constexpr std::uint64_t firstStreamWithPartSelections{0x20240724};
// Documents up to this version kept each member as an array of 16, one per part.
constexpr std::uint64_t lastStreamWithSelectionArrays{0x20260528};
constexpr std::size_t selectionParts{PatchPathsRecord::numParts};

// The first 16 elements of an array member.
std::size_t perPartCount(const tao::json::value& v)
{
    // A stored array of 20 elements gives 16 and one of 3 gives 3, so surplus elements are ignored
    // and the parts without an element are not read.
    return std::min(v.get_array().size(), selectionParts);
}

void tabsFromJson(const tao::json::value& v, OtherTabSelections& tabs)
{
    // emplace does not replace an existing key: when `tabs` already holds a text for a key, that
    // text stays and the stored one is dropped.
    for (const auto& [key, text] : v.get_object())
        tabs.emplace(key, text.get_string());
}

void readFirstLayout(const tao::json::value& v, SelectionManagerRecord& record)
{
    record.selectedPart = 0;
    auto& part0 = record.parts[0];
    if (const auto* zones = v.find("zones"))
        zoneAddressSetFromJson(*zones, part0.zones);
    if (const auto* groups = v.find("groups"))
        zoneAddressSetFromJson(*groups, part0.groups);
    if (const auto* lead = v.find("leadZone"))
        readZoneAddress(*lead, part0.leadZone);
}

void readSecondLayout(const tao::json::value& v, SelectionManagerRecord& record)
{
    // The document has one array per member, the record one struct per part, so the arrays are
    // turned round here: element 3 of "zones" goes to prepared[3].zones. Parts beyond the end of
    // an array stay empty in that member.
    std::array<SelectionState, selectionParts> prepared{};
    const auto perPartSets =
        [&v, &prepared](const char* key, engine::AddressSet SelectionState::*set)
    {
        const auto* stored = v.find(key);
        if (!stored)
            return;
        const auto& a = stored->get_array();
        for (std::size_t p = 0; p < perPartCount(*stored); ++p)
            zoneAddressSetFromJson(a[p], prepared[p].*set);
    };
    perPartSets("zones", &SelectionState::zones);
    perPartSets("groups", &SelectionState::groups);
    perPartSets("dgroups", &SelectionState::dgroups);
    if (const auto* leads = v.find("leadZone"))
        for (std::size_t p = 0; p < perPartCount(*leads); ++p)
            readZoneAddress(leads->get_array()[p], prepared[p].leadZone);
    if (const auto* collapsed = v.find("collapsedGroups"))
        for (std::size_t p = 0; p < perPartCount(*collapsed); ++p)
            intSetFromJson(collapsed->get_array()[p], prepared[p].collapsedGroups);
    // This layout has no lead group: each part keeps the one it had.
    for (std::size_t p = 0; p < selectionParts; ++p)
    {
        // The lead group has to be copied before the move below, which replaces the whole part,
        // its old lead group included.
        prepared[p].leadGroup = record.parts[p].leadGroup;
        record.parts[p] = std::move(prepared[p]);
    }
}

void readThirdLayout(const tao::json::value& v, SelectionManagerRecord& record)
{
    if (const auto* state = v.find("state"))
        for (std::size_t p = 0; p < perPartCount(*state); ++p)
            selectionStateFromJson(state->get_array()[p], record.parts[p]);
}
} // namespace

tao::json::value intSetToJson(const GroupIndexSet& set)
{
    std::vector<std::int32_t> sorted(set.begin(), set.end());
    // An unordered_set has no fixed iteration order, hence the sorted copy: {5, -1, 2} is written
    // as [-1, 2, 5].
    std::sort(sorted.begin(), sorted.end());
    tao::json::value out = tao::json::empty_array;
    for (const auto i : sorted)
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
    return {{"zones", sortedAddressesToJson(state.zones)},
            {"groups", sortedAddressesToJson(state.groups)},
            {"dgroups", sortedAddressesToJson(state.dgroups)},
            {"leadZone", zoneAddressToJson(state.leadZone)},
            {"leadGroup", zoneAddressToJson(state.leadGroup)},
            {"collapsedGroups", intSetToJson(state.collapsedGroups)}};
}

// Nothing is cleared first: stored addresses join those already in the sets. Start from a default
// state to get just what was stored.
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

tao::json::value patchPathToJson(const PatchPathEntry& entry)
{
    return {{"p", entry.path}, {"mono", entry.monolith}};
}

void patchPathFromJson(const tao::json::value& v, PatchPathEntry& entry)
{
    (void)v.get_object();
    // Starting from a default entry makes an absent key reset its member, unlike
    // patchPathsFromJson, which starts from a copy and so keeps the old value.
    PatchPathEntry read;
    readTextIfPresent(v, "p", read.path);
    readBoolIfPresent(v, "mono", read.monolith);
    entry = std::move(read);
}

tao::json::value patchPathsToJson(const PatchPathsRecord& paths)
{
    tao::json::value parts = tao::json::empty_array;
    // Entry 0 is the multi and has its own key, so the loop starts at 1: part 0 is entry 1 and
    // becomes element 0 of "parts".
    for (std::size_t p = 1; p < paths.entries.size(); ++p)
        parts.get_array().push_back(patchPathToJson(paths.entries[p]));
    return {{"name", paths.multiName},
            {"multi", patchPathToJson(paths.entries[0])},
            {"parts", std::move(parts)}};
}

void patchPathsFromJson(const tao::json::value& v, PatchPathsRecord& paths)
{
    (void)v.get_object();
    auto read = paths;
    readTextIfPresent(v, "name", read.multiName);
    if (const auto* multi = v.find("multi"))
        patchPathFromJson(*multi, read.entries[0]);
    // The count is capped at 16, so p + 1 reaches at most 16, the last index of the 17 entries.
    if (const auto* parts = v.find("parts"))
        for (std::size_t p = 0; p < perPartCount(*parts); ++p)
            patchPathFromJson(parts->get_array()[p], read.entries[p + 1]);
    paths = std::move(read);
}

tao::json::value otherTabSelectionToJson(const OtherTabSelections& tabs)
{
    tao::json::value out = tao::json::empty_object;
    for (const auto& [key, text] : tabs)
        out.get_object().emplace(key, text);
    return out;
}

tao::json::value selectionManagerToJson(const SelectionManagerRecord& record,
                                        const OtherTabSelections& tabs, bool withTabs)
{
    tao::json::value state = tao::json::empty_array;
    for (const auto& part : record.parts)
        state.get_array().push_back(selectionStateToJson(part));
    tao::json::value out{{"state", std::move(state)},
                         {"selectedPart", static_cast<std::int64_t>(record.selectedPart)},
                         {"files", patchPathsToJson(record.paths)}};
    if (withTabs)
        out["tabs"] = otherTabSelectionToJson(tabs);
    return out;
}

void selectionManagerFromJson(const tao::json::value& v, SelectionManagerRecord& record,
                              OtherTabSelections& tabs)
{
    (void)v.get_object();
    // Everything is read into copies; they replace the caller's only once the whole record has
    // been read.
    SelectionManagerRecord read;
    // The tabs start from the caller's map because stored entries are merged into it. `read`
    // starts from defaults, so a part missing from the document comes out empty instead of keeping
    // the caller's selection.
    auto readTabs = tabs;
    if (const auto* stored = v.find("tabs"))
        tabsFromJson(*stored, readTabs);
    const auto& context = streamContext();
    // The version counts only in a versioned read; any other read takes the third layout. In a
    // versioned read 0x20240723 gives the first layout, 0x20240724 to 0x20260528 the second, and
    // 0x20260529 the third.
    const bool firstLayout =
        context.versionedRead && context.streamVersion < firstStreamWithPartSelections;
    if (!firstLayout)
        if (const auto* part = v.find("selectedPart"))
            read.selectedPart = numberFromJson<std::int16_t>(*part);
    if (firstLayout)
        readFirstLayout(v, read);
    else if (context.versionedRead && context.streamVersion <= lastStreamWithSelectionArrays)
        readSecondLayout(v, read);
    else
        readThirdLayout(v, read);
    if (const auto* files = v.find("files"))
        patchPathsFromJson(*files, read.paths);
    // The cast turns negative numbers into large ones, so one comparison covers both ends: -1
    // becomes 65535 and is reset to 0, as is 16, while 15 stays.
    if (static_cast<std::uint16_t>(read.selectedPart) >= selectionParts)
        read.selectedPart = 0;
    record = std::move(read);
    tabs = std::move(readTabs);
}

void repointSelectionToPart(SelectionState& state, std::int32_t part)
{
    // An address is a key of its set and cannot be changed in place, so a new set is built.
    // Addresses that differ only in their part merge: with `part` 0, (2, 1, 3) and (5, 1, 3) both
    // become (0, 1, 3), which is kept once.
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
    // The two leads are edited in place through pointers. collapsedGroups needs no change, as it
    // holds plain indexes without a part.
    for (auto* lead : {&state.leadZone, &state.leadGroup})
        if (lead->part >= 0)
            lead->part = part;
}
} // namespace klvn::json
