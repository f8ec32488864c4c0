/*
 * Writes zones and groups as JSON objects and reads them back into live engine objects.
 * groupFromJson drives a group read: it takes the group's own members first, then replaces its
 * zones, handing each stored zone to zoneFromJson, and finally lets finishGroupRead connect the
 * result to the engine. The order matters, because converting older bend ranges needs both the
 * group's output values and its complete set of zones. The version of the stream being read
 * decides which conversions run.
 */
#include "json/ZoneGroupJson.h"
#include <tao/json/value.hpp>

#include <cstddef>
#include <stdexcept>
#include <string>

#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/ProcessorDescriptions.h"
#include "engine/Zone.h"
#include "json_records/GroupOutputJson.h"
#include "json_records/GroupTriggerConditionsJson.h"
#include "json_records/JsonRules.h"
#include "json_records/ModulatorStorageJson.h"
#include "json_records/ProcessorStorageJson.h"
#include "json/RoutingTableJson.h"
#include "json_records/StreamContext.h"
#include "json/ZoneMappingJson.h"
#include "json_records/ZoneOutputJson.h"
#include "json/ZoneMemberRepeats.h"
#include "json/ZoneVariantsJson.h"
#include "utils/Logging.h"

namespace klvn::json
{
namespace
{
template <typename Array, typename Write> tao::json::value arrayOf(const Array& items, Write write)
{
    tao::json::value out = tao::json::empty_array;
    for (const auto& item : items)
        out.get_array().push_back(write(item));
    return out;
}

// adsrStorageToJson fills an object it is handed; this wrapper returns one instead, which is the
// shape arrayOf needs.
tao::json::value adsrValue(const modulation::modulators::AdsrStorage& s)
{
    tao::json::value v = tao::json::empty_object;
    adsrStorageToJson(v, s);
    return v;
}

tao::json::value miscValue(const modulation::MiscSourceStorage& s)
{
    tao::json::value v = tao::json::empty_object;
    miscSourceStorageToJson(v, s);
    return v;
}

// Zones store "pbDown" as a negative number and say with "pbGrp" whether they follow the group
// from this version on; before it both ranges were magnitudes, negative meaning the group's range,
// and up to the second version below a zone repeated the group's value instead.
constexpr std::uint64_t firstStreamWithZoneBendDirections{0x20261014};
constexpr std::uint64_t lastStreamWithRepeatedGroupBends{0x20251111};

// Needs the group's output values already read and a zone in every slot. It may run only once per
// read: a second run would take the converted, negative pbDown as a sign to follow the group.
void migrateZoneBendRanges(engine::Group& group)
{
    const float groupUp = group.outputInfo.pbUp;
    const float groupDown = group.outputInfo.pbDown; // already negative
    for (auto& zone : group.zones)
    {
        auto& m = zone->mapping;
        // Example with group values 2 and -2: in a stream of this age a zone storing 2 and 2
        // matches on both sides, becomes -1 and -1, and ends with pbGrp true and the values 2 and
        // -2. A zone storing 5 and 2 ends with pbGrp false and the values 5 and -2.
        if (isVersionedReadAtMost(lastStreamWithRepeatedGroupBends))
        {
            if (m.pbUp == groupUp)
                m.pbUp = -1.f;
            // The zone still holds a magnitude and the group a negative number, hence the sign
            // change for the comparison.
            if (m.pbDown == -groupDown)
                m.pbDown = -1.f;
        }
        // Must be set before the negative markers are overwritten below; it is true only when both
        // directions follow the group.
        m.pbGrp = m.pbUp < 0.f && m.pbDown < 0.f;
        if (m.pbUp < 0.f)
            m.pbUp = groupUp;
        if (m.pbDown < 0.f)
            m.pbDown = groupDown;
        else
            m.pbDown = -m.pbDown;
    }
}

// For keys a document cannot do without: a missing one throws with its name in the message. The
// returned reference points into `v`, so `v` has to outlive it.
const tao::json::value& requiredMember(const tao::json::value& v, const char* key)
{
    const auto* found = findMember(v, key);
    if (!found)
        throw std::out_of_range(std::string("JSON object key \"") + key + "\" not found");
    return *found;
}
} // namespace

tao::json::value zoneToJson(const engine::Zone& zone)
{
    tao::json::value v = tao::json::empty_object;
    v["variantData"] = variantsToJson(zone.variantData);
    tao::json::value mapping = tao::json::empty_object;
    zoneMappingDataToJson(mapping, zone.mapping);
    v["mappingData"] = std::move(mapping);
    tao::json::value output = tao::json::empty_object;
    zoneOutputInfoToJson(output, zone.outputInfo);
    v["outputInfo"] = std::move(output);
    v["processorStorage"] = processorStorageArrayToJson(zone.processorStorage);
    v["routingTable"] = routingTableToJson(zone.routingTable);
    v["modulatorStorage"] = modulatorStorageArrayToJson(zone.modulatorStorage);
    v["miscSourceStorage"] = miscValue(zone.miscSourceStorage);
    audioSourceStorageToJson(v["audioSourceStorage"], zone.audioSourceStorage);
    v["egs"] = arrayOf(zone.egStorage, adsrValue);
    // Without a given name, a zone whose first variant is inactive keeps the name it shows.
    std::string given = zone.name;
    if (given.empty() && !zone.variantData.variants[0].active)
        given = zone.getName();
    v["givenName"] = std::move(given);
    return v;
}

// Of the keys looked up here only "processorStorage" is required; variants, mapping and output
// values are already in the zone when its absence throws.
void zoneFromJson(const tao::json::value& v, engine::Zone& zone)
{
    // The pointer is kept because the play mode is looked up in it again after the envelopes;
    // reading them later would overwrite the gate mode set from it.
    const auto* variants = firstPresent(v, {"variantData", "sampleData"});
    if (variants)
        variantsFromJson(*variants, zone.variantData);
    if (const auto* m = findMember(v, "mappingData"))
        zoneMappingDataFromJson(*m, zone.mapping);
    if (const auto* o = findMember(v, "outputInfo"))
        zoneOutputInfoFromJson(*o, zone.outputInfo);
    using Member = ZoneMemberRepeats::Member;
    readZoneMember(Member::processorStorage, requiredMember(v, "processorStorage"), zone);
    if (const auto* r = findMember(v, "routingTable"))
        readZoneMember(Member::routingTable, *r, zone);
    if (const auto* m = findMember(v, "modulatorStorage"))
        readZoneMember(Member::modulatorStorage, *m, zone);
    if (const auto* m = findMember(v, "miscSourceStorage"))
        readZoneMember(Member::miscSourceStorage, *m, zone);
    if (const auto* a = findMember(v, "audioSourceStorage"))
        readZoneMember(Member::audioSourceStorage, *a, zone);
    // The envelopes have two stored forms: separate keys for slots 0 and 1, or the "egs" array,
    // which is ignored when "aegStorage" is present. In the first form a missing "eg2Storage"
    // resets slot 1 to its defaults.
    if (const auto* aeg = findMember(v, "aegStorage"))
    {
        adsrStorageFromJson(*aeg, zone.egStorage[0]);
        if (const auto* eg2 = findMember(v, "eg2Storage"))
            adsrStorageFromJson(*eg2, zone.egStorage[1]);
        else
            zone.egStorage[1] = modulation::modulators::AdsrStorage{};
    }
    else if (const auto* egs = findMember(v, "egs"))
    {
        readSlots(*egs, zone.egStorage,
                  [](const tao::json::value& e, auto& slot) { adsrStorageFromJson(e, slot); });
    }
    else
    {
        // This does not stop the read: the zone keeps the envelopes it had.
        KLVN_LOG_WARNING("No EG storage in zone");
    }
    // Older streams had a one-shot play mode, which the amplitude envelope now expresses.
    if (variants && isVersionedReadAtMost(lastStreamWithOneshotPlayMode) &&
        variantsNameOneshotPlayMode(*variants))
        zone.egStorage[0].gateMode = modulation::modulators::AdsrStorage::GateMode::SampleGated;
    if (const auto* given = findMember(v, "givenName"))
        zone.name = std::string(textFromJson(*given));
    else
        zone.name.clear();
    zone.onRoutingChanged();
}

tao::json::value groupToJson(const engine::Group& group)
{
    tao::json::value v = tao::json::empty_object;
    // Leaving out empty slots moves later zones up: slots A, empty, B are stored as two elements,
    // and B reads back at index 1.
    tao::json::value zones = tao::json::empty_array;
    // An empty slot is left out: every element a reader meets is a zone document.
    for (const auto& zone : group.zones)
        if (zone)
            zones.get_array().push_back(zoneToJson(*zone));
    v["zones"] = std::move(zones);
    v["name"] = group.name;
    tao::json::value output = tao::json::empty_object;
    groupOutputInfoToJson(group.outputInfo, output);
    v["outputInfo"] = std::move(output);
    v["routingTable"] = routingTableToJson(group.routingTable);
    v["gegStorage"] = arrayOf(group.egStorage, adsrValue);
    v["modulatorStorage"] = modulatorStorageArrayToJson(group.modulatorStorage);
    v["miscSourceStorage"] = miscValue(group.miscSourceStorage);
    audioSourceStorageToJson(v["audioSourceStorage"], group.audioSourceStorage);
    v["processorStorage"] = processorStorageArrayToJson(group.processorStorage);
    v["triggerConditions"] = groupTriggerConditionsToJson(group.triggerConditions);
    v["mbl"] = group.mutedByLatch;
    // Written only when set; the reader takes an absent key as false.
    if (group.linkZoneSelection)
        v["lzs"] = true;
    return v;
}

void groupFromJson(const tao::json::value& v, engine::Group& group)
{
    // A document without its zones is refused before the group loses anything.
    const auto& zones = requiredMember(v, "zones").get_array();
    std::string name;
    if (readTextIfPresent(v, "name", name))
        group.name = std::move(name);
    if (const auto* egs = findMember(v, "gegStorage"))
        readSlots(*egs, group.egStorage,
                  [](const tao::json::value& e, auto& slot) { adsrStorageFromJson(e, slot); });
    const auto* output = findMember(v, "outputInfo");
    if (output)
        groupOutputInfoFromJson(*output, group.outputInfo);
    // The flag can stand in the output object or at the top level. It starts as false, and the
    // top-level "mbl" is read last, so it wins when both are present.
    group.mutedByLatch = false;
    if (output)
        readBoolIfPresent(*output, "mutedByLatch", group.mutedByLatch);
    readBoolIfPresent(v, "mbl", group.mutedByLatch);
    group.linkZoneSelection = flagOr(v, "lzs", false);
    if (const auto* p = findMember(v, "processorStorage"))
        readSlots(*p, group.processorStorage,
                  [](const tao::json::value& e, auto& slot) { processorStorageFromJson(e, slot); });
    if (const auto* r = findMember(v, "routingTable"))
    {
        // Reading into a fresh table keeps rows of the group's former one from surviving.
        group.routingTable = modulation::GroupRoutingTable{};
        routingTableFromJson(*r, group.routingTable);
    }
    if (const auto* t = findMember(v, "triggerConditions"))
        readGroupTriggerConditions(*t, group.triggerConditions);
    if (const auto* m = findMember(v, "modulatorStorage"))
        readSlots(*m, group.modulatorStorage,
                  [](const tao::json::value& e, auto& slot) { modulatorStorageFromJson(e, slot); });
    if (const auto* m = findMember(v, "miscSourceStorage"))
        miscSourceStorageFromJson(*m, group.miscSourceStorage);
    if (const auto* a = findMember(v, "audioSourceStorage"))
        audioSourceStorageFromJson(*a, group.audioSourceStorage);

    // This clears the live zones, not the local `zones`, which refers to the document. It comes
    // after the group's own members, so a failure in those leaves the old zones in place.
    group.zones.clear();
    for (const auto& element : zones)
    {
        // Older writers stored an empty zone slot as null; there is nothing to read in it.
        if (element.is_null())
            continue;
        // The zone belongs to the group before its document is read.
        group.addZone(std::make_unique<engine::Zone>());
        zoneFromJson(element, *group.zones.back());
    }
    if (isVersionedReadOlderThan(firstStreamWithZoneBendDirections))
        migrateZoneBendRanges(group);
    finishGroupRead(group);
}

// Without an engine only the modulation is rebuilt, and the triggers too when the group sits in a
// part, whose round robin state they are given. With an engine the zones also get their engine
// pointer and their samples.
void finishGroupRead(engine::Group& group)
{
    auto* engine = group.getEngine();
    if (!engine)
    {
        group.rebuildModulation();
        if (group.parentPart)
            group.rebuildTriggers(group.parentPart->roundRobin);
        return;
    }
    // Zones read alike share their slot descriptions.
    const engine::ProcessorDescriptions::ReadSharing sharing;
    // `sharing` stays in scope for the whole loop, so it covers all zones of the group. Empty
    // slots are skipped.
    for (auto& zone : group.zones)
        if (zone)
        {
            zone->engine = engine;
            zone->attachSamplesAfterUnstream(*engine);
        }
    // Rows naming endpoints this engine does not have are dropped; modulation, processors,
    // triggers and polyphony are set up for the group as read.
    group.clearModRowsWithUnknownEndpoints(*engine);
}
} // namespace klvn::json
