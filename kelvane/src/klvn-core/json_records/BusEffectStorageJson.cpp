/*
 * Stores bus effect slots as JSON and builds and reads the payload that carries one slot with its
 * parameter descriptions. Reading a slot resolves its type first, then the parameters and flags,
 * and last brings old parameters up to the type's current version. The public readers work on a
 * separate record and assign it at the end, so a throw leaves the caller's data unchanged.
 */
#include "json_records/BusEffectStorageJson.h"
#include <tao/json/value.hpp>

#include <algorithm>
#include <cmath>
#include <string>

#include "json_records/JsonRules.h"
#include "json_records/ParamMetaDataJson.h"
#include "json_records/TypedSlotJson.h"
#include "utils/Logging.h"

namespace klvn::json
{
using engine::AvailableBusEffects;
using engine::BusEffectStorage;

namespace
{
constexpr std::size_t numParams{BusEffectStorage::numParams};

// Elements past the twelfth are ignored, and a shorter array leaves the remaining parameters as
// they were: with 3 elements, only indices 0 to 2 change.
void readParams(const tao::json::value& v, std::array<float, numParams>& params)
{
    const auto& a = v.get_array();
    const auto n = std::min(a.size(), numParams);
    for (std::size_t i = 0; i < n; ++i)
    {
        const float f = numberFromJson<float>(a[i]);
        // numberFromJson lets infinity and NaN through, and the running effect reads these values
        // directly, so they become 0 here.
        params[i] = std::isfinite(f) ? f : 0.f;
    }
}

void readDeact(const tao::json::value& v, std::array<bool, numParams>& deact)
{
    const auto& a = v.get_array();
    const auto n = std::min(a.size(), numParams);
    for (std::size_t i = 0; i < n; ++i)
        deact[i] = booleanFromJson(a[i]);
}

void readSlot(const tao::json::value& v, BusEffectStorage& s)
{
    (void)v.get_object();
    const auto name = slotTypeNameFromJson(v);
    s.type = BusEffectStorage::fromStreamingName(name);
    if (s.type == AvailableBusEffects::none)
    {
        // A type this build does not know (a newer file's, say) cannot run; saving again would
        // drop it, so it is reported.
        if (name != "none")
            KLVN_LOG_WARNING("Unknown bus effect type '" + std::string(name) +
                             "': the slot is left empty");
        // Clears what the previous effect left in the slot. The early return skips the version
        // step, so `streamingVersion` keeps its earlier value.
        s.isActive = true;
        s.temposync = false;
        s.params.fill(0.f);
        s.deact.fill(false);
        return;
    }

    // "p" is the key the writer uses; "params" is consulted only when "p" is absent.
    if (const auto* p = v.find("p"))
        readParams(*p, s.params);
    else if (const auto* params = v.find("params"))
        readParams(*params, s.params);
    // An absent flag means active, even if the slot was inactive before; an absent "temposync"
    // below keeps the slot's value instead.
    if (!readBoolIfPresent(v, "isActive", s.isActive))
        s.isActive = true;
    if (const auto* d = v.find("deact"))
        readDeact(*d, s.deact);
    readBoolIfPresent(v, "temposync", s.temposync);
    if (!readIfPresent(v, "streamingVersion", s.streamingVersion))
        s.streamingVersion = -1;

    // Runs after the parameters and version are read, because the hook rewrites the former
    // according to the latter. A version-1 phaser with parameter 10 at 3 ends with 5 there,
    // parameter 5 at 1, and version 2; storing that version keeps a later load from mapping the 5
    // on to 4.
    const auto info = BusEffectStorage::streamingInfoOf(s.type);
    if (slotVersionNeedsUpgrade(s.streamingVersion, info.streamingVersion))
    {
        if (info.upgrade)
            info.upgrade(static_cast<uint16_t>(s.streamingVersion), s.params.data());
        s.streamingVersion = info.streamingVersion;
    }
}
} // namespace

tao::json::value busEffectStorageToJson(const BusEffectStorage& s)
{
    tao::json::value v = tao::json::empty_object;
    // Comparing names rather than types also catches numbers outside the known types, which
    // streamingNameOf reports as "none"; both give {}.
    if (BusEffectStorage::streamingNameOf(s.type) == "none")
        return v;
    v.try_emplace("t", std::string(BusEffectStorage::streamingNameOf(s.type)));
    v.try_emplace("isActive", s.isActive);
    v.try_emplace("temposync", s.temposync);
    tao::json::value p = tao::json::empty_array;
    for (float f : s.params)
        p.push_back(floatToJson(f));
    v.try_emplace("p", std::move(p));
    tao::json::value d = tao::json::empty_array;
    for (bool b : s.deact)
        d.push_back(b);
    v.try_emplace("deact", std::move(d));
    v.try_emplace("streamingVersion", static_cast<int64_t>(s.streamingVersion));
    return v;
}

void busEffectStorageFromJson(const tao::json::value& v, BusEffectStorage& storage)
{
    // Read into a copy so that a failure part-way leaves the slot as it was.
    BusEffectStorage copy = storage;
    readSlot(v, copy);
    storage = copy;
}

tao::json::value busEffectStorageArrayToJson(const BusEffectSlots& slots)
{
    tao::json::value a = tao::json::empty_array;
    for (const auto& s : slots)
        a.push_back(busEffectStorageToJson(s));
    return a;
}

tao::json::value busEffectSlotDescriptionToJson(const BusEffectSlotDescription& description)
{
    tao::json::value descriptions = tao::json::empty_array;
    for (const auto& md : description.first)
        descriptions.push_back(paramMetaDataToJson(md));
    // The description is positional: element 0 holds the parameter descriptions, element 1 the
    // slot. busEffectPayloadFromJson relies on this order.
    return tao::json::value::array(
        {std::move(descriptions), busEffectStorageToJson(description.second)});
}

tao::json::value busEffectPayloadToJson(const BusEffectPayload& payload)
{
    const auto& [bus, part, slot, description] = payload;
    return tao::json::value::array({bus, part, slot, busEffectSlotDescriptionToJson(description)});
}

void busEffectPayloadFromJson(const tao::json::value& v, BusEffectPayload& payload)
{
    // Starts from defaults rather than from `payload`, so nothing of the old contents survives a
    // successful read.
    BusEffectPayload fresh{};
    auto& [bus, part, slot, description] = fresh;
    const auto& a =
        arrayOfExactSize(v, 4,
                         "std::tuple<int, int, int, "
                         "std::pair<std::array<nxa::basic_blocks::params::ParamMetaData, 12>, "
                         "klvn::engine::BusEffectStorage>>");
    bus = numberFromJson<int32_t>(a[0]);
    part = numberFromJson<int32_t>(a[1]);
    slot = numberFromJson<int32_t>(a[2]);
    const auto& d =
        arrayOfExactSize(a[3], 2,
                         "std::pair<std::array<nxa::basic_blocks::params::ParamMetaData, 12>, "
                         "klvn::engine::BusEffectStorage>");
    const auto& descriptions = d[0].get_array();
    // The bound protects the fixed array of twelve; descriptions missing from a shorter list stay
    // at their defaults.
    for (std::size_t i = 0; i < std::min(descriptions.size(), numParams); ++i)
        paramMetaDataFromJson(descriptions[i], description.first[i]);
    busEffectStorageFromJson(d[1], description.second);
    payload = std::move(fresh);
}
} // namespace klvn::json
