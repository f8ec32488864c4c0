/*
 * Stores the mixer's buses as JSON and reads them back into existing records. The bus set is built
 * from the single-bus functions, and one array helper serves the effect slots, the part buses and
 * the aux buses. Values that follow from the stored ones are recomputed at the end of each read,
 * first per bus and then for the whole set.
 */
#include "json/PatchBussesJson.h"
#include <tao/json/value.hpp>

#include <algorithm>
#include <cstddef>

#include "json_records/BusEffectStorageJson.h"
#include "json_records/BusSendStorageJson.h"

namespace klvn::json
{
namespace
{
// The first `count` elements of an array into `records`, one reader call each.
template <typename Records, typename Read>
void readBusArray(const tao::json::value& v, Records& records, Read&& read)
{
    // The shorter of the two lengths decides. For 16 records, an array of 20 has its last four
    // elements ignored, and an array of 3 leaves the other 13 records as they were.
    const auto& elements = v.get_array();
    const auto n = std::min(elements.size(), records.size());
    for (std::size_t i = 0; i < n; ++i)
        read(elements[i], records[i]);
}
} // namespace

tao::json::value busToJson(const engine::Bus& bus)
{
    return tao::json::value{
        {"busSendStorage", busSendStorageToJson(bus.busSendStorage)},
        {"busEffectStorage", busEffectStorageArrayToJson(bus.busEffectStorage)}};
}

void busFromJson(const tao::json::value& v, engine::Bus& bus)
{
    const auto& o = v.get_object();
    if (const auto it = o.find("busSendStorage"); it != o.end())
        busSendStorageFromJson(it->second, bus.busSendStorage);
    if (const auto it = o.find("busEffectStorage"); it != o.end())
        readBusArray(it->second, bus.busEffectStorage,
                     [](const tao::json::value& e, engine::BusEffectStorage& s)
                     { busEffectStorageFromJson(e, s); });
    // Derived from the sends, so it runs after they are read, and also when the key was absent.
    bus.busSendStorage.recomputeHasSends();
}

tao::json::value bussesToJson(const engine::Patch::Busses& busses)
{
    tao::json::value parts = tao::json::empty_array;
    for (const auto& b : busses.partBusses)
        parts.get_array().push_back(busToJson(b));
    tao::json::value aux = tao::json::empty_array;
    for (const auto& b : busses.auxBusses)
        aux.get_array().push_back(busToJson(b));
    return tao::json::value{{"mainBus", busToJson(busses.mainBus)},
                            {"partBusses", std::move(parts)},
                            {"auxBusses", std::move(aux)}};
}

void bussesFromJson(const tao::json::value& v, engine::Patch::Busses& busses)
{
    const auto& o = v.get_object();
    if (const auto it = o.find("mainBus"); it != o.end())
        busFromJson(it->second, busses.mainBus);
    const auto readBus = [](const tao::json::value& e, engine::Bus& b) { busFromJson(e, b); };
    if (const auto it = o.find("partBusses"); it != o.end())
        readBusArray(it->second, busses.partBusses, readBus);
    if (const auto it = o.find("auxBusses"); it != o.end())
        readBusArray(it->second, busses.auxBusses, readBus);
    // Solo and routing depend on the buses together, so they are worked out once, after the last
    // bus. An exception above skips all three calls.
    busses.reconfigureSolo();
    busses.rebuildOutputRouting();
    busses.requestWakeAll();
}
} // namespace klvn::json
