/*
 * The stored forms of a whole zone and a whole group: the zone document ("variantData",
 * "mappingData", "outputInfo", "processorStorage", "routingTable", "modulatorStorage",
 * "miscSourceStorage", "audioSourceStorage", "egs", "givenName") and the group document ("name",
 * "zones", "outputInfo", "routingTable", "gegStorage", "modulatorStorage", "miscSourceStorage",
 * "audioSourceStorage", "processorStorage", "triggerConditions", "mbl", "lzs"). The nested
 * records use their own writers and readers.
 *
 * These are the units in which zones and groups travel inside parts, on the clipboard, in
 * duplicates and in the undo steps that capture them.
 *
 * Threads: the caller's (the serialization thread in the engine), under that thread's stream
 * context. Readers fill the object they are given and keep members the document does not name;
 * failures are the JSON rules' exceptions, and what was read before a failure stays.
 */
#pragma once

#include <tao/json/forward.hpp>

namespace klvn::engine
{
class Zone;
class Group;
} // namespace klvn::engine

namespace klvn::json
{
tao::json::value zoneToJson(const engine::Zone& zone);
/// Ends with the zone's routing-derived source use recomputed. Does not attach samples.
void zoneFromJson(const tao::json::value& v, engine::Zone& zone);

tao::json::value groupToJson(const engine::Group& group);
/// Replaces the group's zones by the document's (a document without "zones" is refused before
/// anything changes; null elements are passed over); each new zone joins the group before its
/// document is read and, when the group reaches an engine, has its samples attached. Ends with
/// the group's post-load set-up in its engine (rows with unknown endpoints dropped, modulation,
/// processors, triggers and polyphony), or, outside an engine, its modulation and triggers
/// rebuilt.
void groupFromJson(const tao::json::value& v, engine::Group& group);
/// The end of `groupFromJson` for a group whose zones have been read: in an engine, each zone is
/// attached to its samples (zones read alike sharing their slot descriptions) and the group set
/// up there; outside one, its modulation and triggers are rebuilt. A group read outside any
/// engine that has since joined a part in one is finished so again, and ends as if it had been
/// read there.
void finishGroupRead(engine::Group& group);
} // namespace klvn::json
