/*
 * Payload readers and names shared by the client messages: zone addresses (single, lists read
 * as sets), container elements and sample file addresses.
 */
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <vector>
#include <tao/json/value.hpp>
#include "engine/Engine.h"
#include "protocol/PayloadConversion.h"
#include "sample/compound/CompoundElement.h"
#include "undo_manager/UndoItems.h"
#include "json_records/BusEffectStorageJson.h"
#include "json_records/BusSendStorageJson.h"
#include "json_records/MacroJson.h"
#include "json/MissingResolutionWorkItemJson.h"
#include "json/PartConfigurationJson.h"
#include "json/PartNamesJson.h"
#include "json/ZoneAddressJson.h"
#include "json_records/CompoundElementJson.h"
#include "json_records/SampleFileAddressJson.h"

namespace klvn::messaging::client
{
using ZoneAddress = engine::ZoneAddress;
// The record readers fill an object passed by reference, while a payload conversion returns a
// value; this specialization and the two below bridge that difference. A field that the reader
// does not assign keeps its default-constructed value.
template <> struct PayloadConversion<ZoneAddress>
{
    static ZoneAddress fromJson(const tao::json::value& v)
    {
        ZoneAddress a;
        json::readZoneAddress(v, a);
        return a;
    }
};
template <> struct PayloadConversion<sample::compound::CompoundElement>
{
    static sample::compound::CompoundElement fromJson(const tao::json::value& v)
    {
        sample::compound::CompoundElement e;
        json::readCompoundElement(v, e);
        return e;
    }
};
template <> struct PayloadConversion<sample::Sample::SampleFileAddress>
{
    static sample::Sample::SampleFileAddress fromJson(const tao::json::value& v)
    {
        sample::Sample::SampleFileAddress a;
        json::sampleFileAddressFromJson(v, a);
        return a;
    }
};
/// Part, then group, then zone.
struct ZoneAddressOrder
{
    // `std::tie` compares the fields in turn, so (0, 2, 5) comes before (1, 0, 0) and (1, 0, 2)
    // before (1, 1, 0). Addresses that agree in all three fields are equivalent, which is what
    // makes the set drop duplicates.
    bool operator()(const ZoneAddress& a, const ZoneAddress& b) const noexcept
    {
        return std::tie(a.part, a.group, a.zone) < std::tie(b.part, b.group, b.zone);
    }
};
using ZoneAddressSet = std::set<ZoneAddress, ZoneAddressOrder>;
/// A list read as a set: sorted, duplicates dropped.
template <typename T, typename Order> struct PayloadConversion<std::set<T, Order>>
{
    // Elements are converted one by one, so an element that fails to convert fails the whole list.
    // The addresses (1,0,2), (0,3,1), (1,0,2) give a set of two, with (0,3,1) first; the order
    // sent by the client is lost.
    static std::set<T, Order> fromJson(const tao::json::value& v)
    {
        std::set<T, Order> out;
        // `get_array` throws when the value is not an array, so an absent payload is an error
        // here, while an empty list gives an empty set.
        for (const auto& e : v.get_array())
            out.insert(PayloadConversion<T>::fromJson(e));
        return out;
    }
};
using I16 = std::int16_t;
using I32 = std::int32_t;
using sample::compound::CompoundElement;
} // namespace klvn::messaging::client
