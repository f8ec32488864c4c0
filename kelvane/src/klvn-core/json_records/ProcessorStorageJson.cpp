/*
 * Converts a processor slot's storage to JSON and back, and brings parameters stored under an
 * older layout up to date while reading. The type is settled first, because it decides between the
 * short form of an empty slot and the full form of a typed one. For a typed slot the parameters,
 * flags and version are all read before the upgrade step, which takes its input from them. Reading
 * works on a copy that replaces the caller's storage only at the end.
 */
#include "json_records/ProcessorStorageJson.h"
#include <tao/json/value.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "dsp/processor/ProcessorRegistry.h"
#include "json_records/JsonRules.h"
#include "json_records/StreamContext.h"
#include "json_records/TypedSlotJson.h"

namespace klvn::json
{
using dsp::processor::ProcessorStorage;

namespace
{
constexpr std::string_view pitchQualifiedName{
    "klvn::dsp::processor::ProcessorStorage::GroupProcessorPitch"};

const tao::json::value& requiredKey(const tao::json::value& o, std::string_view key)
{
    const auto* found = findMember(o, key);
    if (!found)
        throw std::out_of_range(fmt::format("JSON object key \"{}\" not found", key));
    return *found;
}

// The default stands in only for a number that was read and is not finite; when the key is absent,
// the member stays as it is and is not checked.
void readFloatKeep(const tao::json::value& o, std::string_view key, float& member, float dflt)
{
    if (readIfPresent(o, key, member))
        member = finiteOr(member, dflt);
}

void upgradeStoredParameters(ProcessorStorage& s)
{
    // Versions are counted per processor type, so s.type must already hold the type that was read.
    const int16_t current = dsp::processor::getProcessorStreamingVersion(s.type);
    if (!slotVersionNeedsUpgrade(s.streamingVersion, current))
        return;
    // One word per float parameter: 1 for tempo sync, 2 for deactivated, 4 for key tracking. Sync
    // and tracking belong to the whole slot, so they repeat in each word: in a synced, untracked
    // slot with only parameter 3 deactivated, flags[3] is 3 and the others are 1.
    std::array<int32_t, dsp::processor::maxProcessorFloatParams> flags{};
    for (std::size_t i = 0; i < flags.size(); ++i)
        flags[i] =
            (s.isTemposynced ? 1 : 0) + (s.deactivated[i] ? 2 : 0) + (s.isKeytracked ? 4 : 0);
    if (const auto remap = dsp::processor::remapParametersForStreamingVersion(s.type))
    {
        remap(static_cast<uint16_t>(s.streamingVersion), s.floatParams, s.intParams, flags);
        // A hook meets stored values of any size; keep the parameters finite.
        for (auto& f : s.floatParams)
            f = finiteOr(f, 0.f);
    }
    // Raised even when the type has no hook, so that a later save labels the parameters with the
    // current version.
    s.streamingVersion = current;
}

void readStorage(const tao::json::value& v, ProcessorStorage& s)
{
    (void)v.get_object();
    // A name that is not recognised becomes type 0 and so takes the same path as an empty slot.
    const auto type =
        dsp::processor::fromProcessorStreamingName(slotTypeNameFromJson(v)).value_or(0);
    if (type == 0)
    {
        // The reset must come before the flag is read, or it would overwrite the value just
        // stored. It also drops the parameters the slot held before.
        s = ProcessorStorage{};
        readBoolOr(v, "procTypeConsistent", s.procTypeConsistent, true);
        return;
    }

    // Supplies the fallbacks for non-finite "mix" and "out" values only; absent keys do not
    // consult it.
    const ProcessorStorage d{};
    s.type = type;
    readFloatKeep(v, "mix", s.mix, d.mix);
    readFloatKeep(v, "out", s.outputLevel, d.outputLevel);

    // The bound takes the smaller size, so surplus stored elements are ignored. A non-finite
    // element becomes 0, not the value the slot held before.
    const auto& floats = requiredKey(v, "floatParams").get_array();
    for (std::size_t i = 0; i < std::min(floats.size(), s.floatParams.size()); ++i)
        s.floatParams[i] = finiteOr(numberFromJson<float>(floats[i]), 0.f);

    const auto& ints = requiredKey(v, "intParams").get_array();
    for (std::size_t i = 0; i < std::min(ints.size(), s.intParams.size()); ++i)
        s.intParams[i] = numberFromJson<int32_t>(ints[i]);

    if (const auto* deactivated = findMember(v, "deactivated"))
    {
        const auto& flags = deactivated->get_array();
        for (std::size_t i = 0; i < std::min(flags.size(), s.deactivated.size()); ++i)
            s.deactivated[i] = booleanFromJson(flags[i]);
    }

    // Unlike "mix" or "deactivated", an absent pitch does not keep the slot's earlier setting.
    if (const auto* pitch = findMember(v, "pitchControl"))
        s.pitchControl = ProcessorStorage::fromStringGroupProcessorPitch(
            enumNameFromJson(*pitch, pitchQualifiedName));
    else
        s.pitchControl = 0;

    readBoolOr(v, "isActive", s.isActive, false);
    readBoolOr(v, "isKeytracked", s.isKeytracked, false);
    readBoolOr(v, "isTemposynced", s.isTemposynced, false);
    // The earlier version must not survive here: it would label the newly read parameters with a
    // layout they were not stored in.
    if (!readIfPresent(v, "streamingVersion", s.streamingVersion))
        s.streamingVersion = -1;
    readBoolOr(v, "procTypeConsistent", s.procTypeConsistent, true);

    // Has to follow the reads above, since it uses the type, both parameter arrays, the three
    // flags and the version.
    upgradeStoredParameters(s);
}

} // namespace

tao::json::value processorStorageToJson(const ProcessorStorage& s)
{
    tao::json::value out = tao::json::empty_object;
    if (s.type == 0)
    {
        // The reader takes an absent flag as true, so only false has to be written; a consistent
        // empty slot can stay {}.
        if (!s.procTypeConsistent)
        {
            out.try_emplace("type", "none");
            out.try_emplace("procTypeConsistent", false);
        }
        return out;
    }

    tao::json::value floats = tao::json::empty_array;
    for (const auto f : s.floatParams)
        floats.push_back(floatToJson(f));
    tao::json::value ints = tao::json::empty_array;
    for (const auto i : s.intParams)
        ints.push_back(static_cast<int64_t>(i));
    tao::json::value deactivated = tao::json::empty_array;
    for (const bool b : s.deactivated)
        deactivated.push_back(b);

    out.try_emplace("type", std::string(dsp::processor::getProcessorStreamingName(s.type)));
    out.try_emplace("mix", floatToJson(s.mix));
    out.try_emplace("out", floatToJson(s.outputLevel));
    out.try_emplace("isKeytracked", s.isKeytracked);
    out.try_emplace("isTemposynced", s.isTemposynced);
    out.try_emplace("isActive", s.isActive);
    out.try_emplace("procTypeConsistent", s.procTypeConsistent);
    out.try_emplace("floatParams", std::move(floats));
    out.try_emplace("intParams", std::move(ints));
    out.try_emplace("deactivated", std::move(deactivated));
    out.try_emplace("pitchControl",
                    enumToJson(ProcessorStorage::toStringGroupProcessorPitch(s.pitchControl)));
    out.try_emplace("streamingVersion", static_cast<int64_t>(s.streamingVersion));
    return out;
}

void processorStorageFromJson(const tao::json::value& v, ProcessorStorage& storage)
{
    // Read into a copy so that a failure part-way leaves the slot as it was.
    ProcessorStorage copy = storage;
    readStorage(v, copy);
    storage = copy;
}

// Empty slots are written too, so an element's position in the array is its slot number.
tao::json::value processorStorageArrayToJson(const std::array<ProcessorStorage, 4>& slots)
{
    tao::json::value out = tao::json::empty_array;
    for (const auto& s : slots)
        out.push_back(processorStorageToJson(s));
    return out;
}
} // namespace klvn::json
