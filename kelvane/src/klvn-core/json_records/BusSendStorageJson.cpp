/*
 * Writes and reads a bus's send record and the message payload that wraps it. Reading runs on a
 * copy that replaces the caller's record once the whole object has been converted, and the send
 * flag is worked out from the levels instead of being taken from the document.
 */
#include "json_records/BusSendStorageJson.h"
#include <tao/json/value.hpp>

#include <algorithm>
#include <cmath>

#include "json_records/JsonRules.h"
#include "protocol/PayloadConversion.h"

namespace klvn::json
{
using engine::BusSendStorage;

namespace
{
constexpr std::string_view auxLocationTypeName{"engine::Bus::BusSendStorage::AuxLocation"};
constexpr std::size_t numSends{engine::numBusSends};

// Can throw with `s` half filled, so it must be given a copy. The bare get_object call is there
// for its throw when `v` is no object.
void readSends(const tao::json::value& v, BusSendStorage& s)
{
    (void)v.get_object();
    readBoolIfPresent(v, "supportsSends", s.supportsSends);
    if (const auto* locations = v.find("auxLocation"))
    {
        const auto& a = locations->get_array();
        // With two elements, sends 2 and 3 keep their values; with six, the last two are ignored.
        for (std::size_t i = 0; i < std::min(a.size(), numSends); ++i)
            s.auxLocation[i] =
                BusSendStorage::fromStringAuxLocation(enumNameFromJson(a[i], auxLocationTypeName));
    }
    if (const auto* levels = v.find("sendLevels"))
    {
        const auto& a = levels->get_array();
        for (std::size_t i = 0; i < std::min(a.size(), numSends); ++i)
            s.sendLevels[i] = finiteOr(numberFromJson<float>(a[i]), 0.f);
    }
    readFiniteFloatOr(v, "level", s.level, 1.f);
    // An absent key must clear the flag: the writer leaves out false, so keeping the old value
    // would leave a muted bus muted.
    if (!readBoolIfPresent(v, "mute", s.mute))
        s.mute = false;
    if (!readBoolIfPresent(v, "solo", s.solo))
        s.solo = false;
    readFiniteFloatOr(v, "pan", s.pan, 0.f);
    if (const auto* output = v.find("pluginOutputBus"))
    {
        // The 16-bit number rule: an integer keeps its low 16 bits, a double is truncated first.
        const auto bus = static_cast<uint16_t>(numberFromJson<uint32_t>(*output));
        // The range test sees the narrowed number: 21 gives 0, while 65541 has already become 5
        // and is kept.
        s.pluginOutputBus = bus < engine::numPluginOutputs ? bus : 0;
    }
    s.recomputeHasSends();
}
} // namespace

tao::json::value busSendStorageToJson(const BusSendStorage& s)
{
    tao::json::value v = tao::json::empty_object;
    v.try_emplace("supportsSends", s.supportsSends);
    tao::json::value locations = tao::json::empty_array;
    for (auto location : s.auxLocation)
    {
        // Names are compared, not values, so a location outside the enumeration, which is also
        // named "post_vca", is written as {} too.
        const auto name = BusSendStorage::toStringAuxLocation(location);
        locations.push_back(name == BusSendStorage::toStringAuxLocation(BusSendStorage::post_vca)
                                ? tao::json::value(tao::json::empty_object)
                                : enumToJson(name));
    }
    v.try_emplace("auxLocation", std::move(locations));
    tao::json::value levels = tao::json::empty_array;
    for (float l : s.sendLevels)
        levels.push_back(floatToJson(l));
    v.try_emplace("sendLevels", std::move(levels));
    v.try_emplace("pluginOutputBus", static_cast<uint64_t>(s.pluginOutputBus));
    // The defaults left out here must equal those readSends assumes for absent keys, or a write
    // and read would change the record.
    addUnlessDefault(v, "mute", false, s.mute);
    addUnlessDefault(v, "solo", false, s.solo);
    addUnlessDefault(v, "level", 1.f, s.level);
    addUnlessDefault(v, "pan", 0.f, s.pan);
    return v;
}

void busSendStorageFromJson(const tao::json::value& v, BusSendStorage& storage)
{
    // Read into a copy so that a failure part-way leaves the storage as it was.
    BusSendStorage copy = storage;
    readSends(v, copy);
    storage = copy;
}

tao::json::value busSendPayloadToJson(const BusSendPayload& payload)
{
    return tao::json::value::array(
        {std::get<0>(payload), std::get<1>(payload), busSendStorageToJson(std::get<2>(payload))});
}

void busSendPayloadFromJson(const tao::json::value& v, BusSendPayload& payload)
{
    payload = messaging::client::payloadFromJson<BusSendPayload>(v);
}
} // namespace klvn::json
